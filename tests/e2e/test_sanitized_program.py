"""The whole program built with AddressSanitizer and UndefinedBehaviorSanitizer, attacked as a
hostile environment would: the X server killed during a capture, and a long run of captures with
the sound server killed and restarted and a close while capturing. The sanitizers report nothing,
and nothing of the program stays on the sound server."""
import os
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
