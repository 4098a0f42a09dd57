"""The whole program built with AddressSanitizer and UndefinedBehaviorSanitizer, attacked as a
hostile environment would: the X server killed during a capture, a long run of captures with
the sound server killed and restarted and a close while capturing, and SIGTERM on Wayland with
the compositor answering or stopped. The sanitizers report nothing, and nothing of the program
stays on the sound server."""
import os
import re
import signal
import subprocess
import time

import pytest

from helpers import CONTROLS, changedSettings, serverSettings, sanitizerReports, streamsOf, waitFor, xdotool, \
    SANITIZER_ENV

TONE = ("sine", "1000", "vol", "0.5")


def launchSanitized(launch, asanProgram):
    return launch([asanProgram], SOUNDGLASS_WAVE_STATS="1", **SANITIZER_ENV)


def startCapture(app, check, what="Sample opens a record stream"):
    app.press("IDC_SAMPLE")
    return check(waitFor(lambda: streamsOf(app.process.pid), 10), what)


def checkNothingLeft(app, check, settings):
    reports = sanitizerReports(app.log.read_text(errors="replace"))
    check(not reports, f"the sanitizers report nothing ({reports[:3]})")
    check(not streamsOf(app.process.pid), "no record stream of it remains")
    changed = changedSettings(settings, serverSettings())
    check(not changed, f"no setting of the server is left changed ({changed})")


# Under AddressSanitizer the loss of the display was a use-after-free in 5 runs of 8: three runs.
@pytest.mark.parametrize("attempt", range(3))
def testDisplayLostDuringCapture(launch, asanProgram, screen, sound, tone, check, attempt):
    tone("playback", 20, *TONE)
    settings = serverSettings()
    app = launchSanitized(launch, asanProgram)
    startCapture(app, check)
    time.sleep(1)
    killed = time.monotonic()
    screen.server.kill()
    try:
        code = app.process.wait(2)
    except subprocess.TimeoutExpired:
        code = None
    print(f"measured: gone {time.monotonic() - killed:.3f} s after the X server, exit code {code}")
    check(code is not None, f"the process is gone within 2 s of the X server (exit code {code})")
    check(app.lines("wave-in:"), "the capture was closed as the process ended")
    checkNothingLeft(app, check, settings)


def samplesAndStops(app, pairs, capturing=0.1, stopped=0.05):
    """Sample and Stop clicked that many times in one xdotool run."""
    window = app.window
    sample, stop = CONTROLS["IDC_SAMPLE"].at(0.5, 0.5), CONTROLS["IDC_STOP"].at(0.5, 0.5)
    steps = []
    for _ in range(pairs):
        steps += ["mousemove", "--window", window, *sample, "click", "1", "sleep", capturing,
                  "mousemove", "--window", window, *stop, "click", "1", "sleep", stopped]
    xdotool(*steps)


def testLongCaptureUnderTheSanitizers(launch, asanProgram, sound, tone, check):
    tone("playback", 60, *TONE)
    settings = serverSettings()
    app = launchSanitized(launch, asanProgram)

    samplesAndStops(app, 100)
    stats = app.waitLines("wave-in:", 10, count=100) or []
    check(len(stats) == 100, f"100 Sample/Stop pairs: 100 captures opened and closed (saw {len(stats)})")
    check(not streamsOf(app.process.pid), "after the last Stop no record stream remains")

    startCapture(app, check, "a capture runs before the server is killed")
    time.sleep(1)
    os.kill(sound.pid(), signal.SIGKILL)
    time.sleep(1)
    check(app.running(), "the program outlives the sound server")
    app.press("IDC_STOP")
    check(app.waitLines("wave-in:", 10, count=101), "Stop closes the lost device")

    sound.stop()
    sound.start()
    tone("playback", 20, *TONE)
    settings = serverSettings()
    startCapture(app, check, "once the server is back, Sample captures again")
    time.sleep(1)
    code = app.close()
    check(code == 0, f"Alt+F4 while capturing ends the program with exit code 0 (was {code})")
    checkNothingLeft(app, check, settings)


def suppressedLeaks(text):
    """LeakSanitizer's table of suppressed leaks: bytes by the suppression that matched."""
    table = text.split("Suppressions used:", 1)[1] if "Suppressions used:" in text else ""
    return {name: int(size) for count, size, name in re.findall(r"^\s*(\d+)\s+(\d+)\s+(\S+)\s*$", table, re.M)}


# (case, whether the compositor is stopped before the signal)
WAYLAND_ENDS = [("the compositor answering", False), ("the compositor stopped", True)]


@pytest.mark.parametrize("case, stopped", WAYLAND_ENDS, ids=[w[0] for w in WAYLAND_ENDS])
def testTerminatedOnWayland(asanProgram, wayland, work, processes, check, case, stopped):
    log = work / "wayland.log"
    # The protocol trace says when the window has its first picture; the suppressions used are
    # printed, to be read.
    env = {**wayland, **SANITIZER_ENV, "WAYLAND_DEBUG": "1",
           "LSAN_OPTIONS": SANITIZER_ENV["LSAN_OPTIONS"].replace("print_suppressions=0", "print_suppressions=1")}
    app = processes.start([str(asanProgram)], log=log, env=env)
    shown = waitFor(lambda: re.search(r"-> wl_surface@\d+\.attach\(wl_buffer@", log.read_text(errors="replace")), 30)
    if not check(shown, f"{case}: the window is shown on the compositor"):
        return
    time.sleep(0.5)
    if stopped:
        os.kill(wayland.compositor.pid, signal.SIGSTOP)
    try:
        time.sleep(0.3)
        sent = time.monotonic()
        app.send_signal(signal.SIGTERM)
        try:
            code = app.wait(2)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - sent
    finally:
        if stopped:
            os.kill(wayland.compositor.pid, signal.SIGCONT)
    text = log.read_text(errors="replace")
    print(f"measured: {case}: SIGTERM to exit {took:.3f} s, exit code {code}; leaks suppressed: "
          f"{suppressedLeaks(text)}")
    # LeakSanitizer ends a process whose leaks it reports with exit code 1, the code of a lost
    # display: a report is told apart by its text.
    check(code == 0, f"{case}: SIGTERM ends it within 2 s with exit code 0 (was {code})")
    reports = sanitizerReports(text)
    check(not reports, f"{case}: the sanitizers report nothing ({reports[:3]})")
