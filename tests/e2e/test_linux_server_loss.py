"""The sound server killed during a capture: the program says so once on standard error, the
dialog stays responsive without spinning, "Stop" works, and once the server is back "Sample"
captures again."""
import os
import signal
import time

from helpers import cpuTicks, waveStats


def testCaptureSurvivesTheServer(launch, program, sound, tone, check):
    app = launch([program], SOUNDGLASS_WAVE_STATS="1", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    time.sleep(1)
    os.kill(sound.pid(), signal.SIGKILL)
    time.sleep(1)
    before = cpuTicks(app.process.pid)
    time.sleep(2)
    ticks = cpuTicks(app.process.pid) - before
    # Clock ticks are 1/100 s: under a quarter of a core over the two seconds.
    check(ticks < 50, f"no busy loop after the server died ({ticks} ticks in 2 s)")
    check(app.running(), "the program is still running")
    said = app.lines("soundglass: the sound server went away")
    check(len(said) == 1, f"said once on standard error ({said})")

    app.press("IDC_STOP")
    check(app.waitLines("wave-in:", 5), "Stop closes the device")
    check(app.screen.exists(app.window), "the window still answers")

    sound.stop()
    sound.start()
    tone("playback", 10, "sine", "440", "vol", "0.5")
    app.press("IDC_SAMPLE")
    time.sleep(2)
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5, count=2)
    print("second capture:", stats and stats[1])
    buffers = waveStats(stats[1])["buffers"] if stats else 0
    check(buffers > 300, f"the second capture received buffers ({buffers})")
    check(not app.lines("message box:"), "no error box came up")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
