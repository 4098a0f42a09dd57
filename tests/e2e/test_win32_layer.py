"""The winmm layer's own test program (tests/winmm) under Wine: its tests without a sound
server, then those that need one, with a tone played into the default sink and nothing into the
virtual microphone."""
import subprocess


def run(win32Dir, *args):
    # Only stdout is read: Wine's helpers keep stderr open for seconds after the program ends.
    result = subprocess.run(["wine", win32Dir / "tests" / "winmm" / "winmm_tests.exe", *args], stdout=subprocess.PIPE,
                            text=True, timeout=240)
    print(result.stdout.replace("\r", ""))
    return result.returncode


def testWithoutSound(wine, win32Dir, work, monkeypatch, check):
    monkeypatch.setenv("PULSE_SERVER", f"unix:{work}/no-server")
    code = run(win32Dir)
    check(code == 0, f"the tests pass (exit code {code})")


def testWithSound(sound, wine, tone, win32Dir, check):
    tone("playback", 60, "sine", "1000", "vol", "0.5")
    code = run(win32Dir, "Sound")
    check(code == 0, f"the tests pass (exit code {code})")
