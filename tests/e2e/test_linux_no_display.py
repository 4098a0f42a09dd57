"""Without a reachable display, or with a Qt platform that does not exist, the program says so and
exits with code 2, neither crashing nor hanging."""
import os
import subprocess

import pytest

from helpers import freeDisplayNumber

UNREACHABLE = f":{freeDisplayNumber()}"
# (case, DISPLAY or None for none, QT_QPA_PLATFORM or None, the message expected)
CASES = [
    ("no DISPLAY", None, None, "soundglass: no display"),
    ("an unreachable display", UNREACHABLE, None, f"cannot open the display {UNREACHABLE}"),
    ("a platform Qt does not have", UNREACHABLE, "nosuchplatform",
     "QT_QPA_PLATFORM=nosuchplatform names no platform that Qt has"),
]


@pytest.mark.parametrize("case, display, platform, message", CASES, ids=[c[0] for c in CASES])
def testRefusesWithoutDisplay(program, check, case, display, platform, message):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    if display:
        env["DISPLAY"] = display
    if platform:
        env["QT_QPA_PLATFORM"] = platform
    try:
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=10)
        code, out = run.returncode, run.stdout + run.stderr
    except subprocess.TimeoutExpired:
        code, out = "a time-out", ""
    check(code == 2, f"{case}: exit code 2 (was {code})")
    check(message in out, f"{case}: a clear message ({out.strip()!r})")
