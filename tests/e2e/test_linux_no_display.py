"""Without a reachable display (also when QT_QPA_PLATFORM names it), or with a Qt platform that does
not exist, the program says so (with the system's error where a socket failed) and exits with
code 2, neither crashing nor hanging."""
import os
import subprocess

import pytest

from helpers import freeDisplayNumber

UNREACHABLE = f":{freeDisplayNumber()}"
NOWHERE = "/nonexistent/soundglass-wayland"
NO_FILE = "No such file or directory"  # a socket that fails is named with the system's error
# (case, the display variables set, the message expected)
CASES = [
    ("no DISPLAY", {}, "soundglass: no display"),
    ("an unreachable display", {"DISPLAY": UNREACHABLE}, f"cannot open the display {UNREACHABLE}"),
    ("an unreachable Wayland display", {"WAYLAND_DISPLAY": NOWHERE}, f"cannot reach the Wayland display {NOWHERE}"),
    ("a Wayland display without a runtime folder", {"WAYLAND_DISPLAY": "wayland-97", "XDG_RUNTIME_DIR": ""},
     "XDG_RUNTIME_DIR is not set"),
    ("neither reachable", {"WAYLAND_DISPLAY": NOWHERE, "DISPLAY": UNREACHABLE},
     f"cannot reach the Wayland display {NOWHERE} ({NO_FILE}); cannot open the display {UNREACHABLE} ({NO_FILE})"),
    ("Wayland named, with no compositor", {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": NOWHERE},
     f"no display: cannot reach the Wayland display {NOWHERE}"),
    ("Wayland then X named, neither reachable", {"QT_QPA_PLATFORM": "wayland;xcb", "WAYLAND_DISPLAY": NOWHERE,
                                                  "DISPLAY": UNREACHABLE},
     f"cannot reach the Wayland display {NOWHERE} ({NO_FILE}); cannot open the display {UNREACHABLE} ({NO_FILE})"),
    ("a platform Qt does not have", {"QT_QPA_PLATFORM": "nosuchplatform", "DISPLAY": UNREACHABLE},
     "QT_QPA_PLATFORM=nosuchplatform names no platform that Qt has"),
]


@pytest.mark.parametrize("case, display, message", CASES, ids=[c[0] for c in CASES])
def testRefusesWithoutDisplay(program, check, case, display, message):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(display)
    try:
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=10)
        code, out = run.returncode, run.stdout + run.stderr
    except subprocess.TimeoutExpired:
        code, out = "a time-out", ""
    check(code == 2, f"{case}: exit code 2 (was {code})")
    check(message in out, f"{case}: a clear message ({out.strip()!r})")
