"""Without a reachable display the program says so and exits non-zero, neither crashing nor hanging."""
import os
import subprocess

import pytest

from helpers import freeDisplayNumber

UNREACHABLE = f":{freeDisplayNumber()}"
# (case, DISPLAY or None for none, the message expected)
CASES = [
    ("no DISPLAY", None, "soundglass: no display"),
    ("an unreachable display", UNREACHABLE, f"cannot open the display {UNREACHABLE}"),
]


@pytest.mark.parametrize("case, display, message", CASES, ids=[c[0] for c in CASES])
def testRefusesWithoutDisplay(program, check, case, display, message):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    if display:
        env["DISPLAY"] = display
    try:
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=10)
        code, out = run.returncode, run.stdout + run.stderr
    except subprocess.TimeoutExpired:
        code, out = "a time-out", ""
    check(code == 2, f"{case}: exit code 2 (was {code})")
    check(message in out, f"{case}: a clear message ({out.strip()!r})")
