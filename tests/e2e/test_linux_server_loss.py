"""The device gone during a capture: the sound server killed, or the output that --sink names
unloaded. The capture goes on in silence by the clock (the meters fall to zero, the buffers keep
their pace, standard error says so once) without a busy loop, and when the server or the output
is back it resumes on its own, "Sample" standing until "Stop": the tone shows again, with no
click (the meters never above the tone's level, no buffer dropped, none made twice), on exactly
one stream, and none after "Stop"."""
import os
import signal
import time

from helpers import CONTROLS, cpuTicks, isLit, moduleOf, pactl, streamsOf, waitFor, waveStats

TONE = ("sine", "1000", "vol", "0.5")
LEVELS = [CONTROLS["IDC_LEVEL_LEFT"], CONTROLS["IDC_LEVEL_RIGHT"]]
BUFFERS_A_SECOND = 44100 * 4 / 512


def levels(app):
    """How far each level meter is lit, as a fraction of its width, along its middle row."""
    picture = app.picture()
    return [sum(isLit(picture.at(bar.at(i / bar.width, 0.5))) for i in range(1, bar.width - 1)) / (bar.width - 2)
            for bar in LEVELS]


def watchLevels(app, until, seconds):
    """Samples the meters until until(levels) holds; the time it took (None if never) and the
    highest level seen meanwhile."""
    started, highest = time.monotonic(), 0.0
    while time.monotonic() - started < seconds:
        seen = levels(app)
        highest = max(highest, *seen)
        if until(seen):
            return time.monotonic() - started, highest
        time.sleep(0.02)
    return None, highest


def atZero(seen):
    return max(seen) == 0


def showsTone(seen):
    return min(seen) > 0.3


def checkResumed(app, check, what, toneLevel, took, highest, source):
    print(f"measured: {what}: the tone shows after {took} s, highest level {highest:.3f} (the tone's {toneLevel:.3f})")
    check(took is not None and took < 3, f"{what}: the tone shows within 3 s ({took} s)")
    check(highest <= toneLevel + 0.03, f"{what}: no click: the meters never above the tone's level "
                                       f"({highest:.3f} against {toneLevel:.3f})")
    time.sleep(1)
    streams = streamsOf(app.process.pid)
    check(streams == [source], f"{what}: exactly one stream, on {source} ({streams})")


def stopAndCheckPace(app, check, what, opened, count, steady):
    """Stop, and what the capture's statistics say: no frame dropped, and no more buffers than
    the time allows (the silence ends when the stream is back); with steady, as many as the time
    allows too (the silence kept the pace while the device was gone). A new stream's first
    seconds depend on the server: a null sink loaded afresh renders in blocks of up to 2 s."""
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5, count=count)
    closed = time.monotonic()
    check(stats, f"{what}: Stop closes the device")
    time.sleep(1)
    left = streamsOf(app.process.pid)
    check(left == [], f"{what}: no stream of the program 1 s after Stop ({left})")
    if not stats:
        return
    fields = waveStats(stats[-1])
    expected = (closed - opened) * BUFFERS_A_SECOND
    print(f"measured: {what}: {stats[-1]} (about {expected:.0f} buffers in the time)")
    check(fields["buffers"] < 1.05 * expected, f"{what}: no buffer made twice ({fields['buffers']} in "
                                               f"{closed - opened:.1f} s)")
    if steady:
        check(fields["buffers"] > 0.95 * expected, f"{what}: the buffers kept their pace ({fields['buffers']} in "
                                                   f"{closed - opened:.1f} s)")
    check(fields["dropped"] == 0, f"{what}: no frame dropped ({fields['dropped']})")


def stoppedWhileGone(app, check, what, takeAway, count):
    """Sample, then the device taken away, and Stop while it is gone: the silence kept the pace."""
    app.press("IDC_SAMPLE")
    opened = time.monotonic()
    time.sleep(2)
    takeAway()
    took, _ = watchLevels(app, atZero, 5)
    check(took is not None and took < 1.5, f"{what}: the meters fall to zero within 1.5 s ({took} s)")
    time.sleep(1)
    stopAndCheckPace(app, check, what, opened, count, steady=True)


def testCaptureSurvivesTheServer(launch, program, sound, tone, check):
    tone("playback", 30, *TONE)
    app = launch([program], SOUNDGLASS_WAVE_STATS="1", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    opened = time.monotonic()
    took, _ = watchLevels(app, showsTone, 5)
    check(took is not None, "the tone shows")
    toneLevel = max(levels(app))

    os.kill(sound.pid(), signal.SIGKILL)
    took, _ = watchLevels(app, atZero, 5)
    print(f"measured: meters at zero {took} s after the server was killed")
    check(took is not None and took < 1.5, f"the meters fall to zero within 1.5 s of the server's end ({took} s)")
    time.sleep(0.5)
    before = cpuTicks(app.process.pid)
    time.sleep(2)
    ticks = cpuTicks(app.process.pid) - before
    # Clock ticks are 1/100 s: under a quarter of a core over the two seconds.
    check(ticks < 50, f"no busy loop after the server died ({ticks} ticks in 2 s)")
    check(app.running(), "the program is still running")
    said = app.lines("soundglass: the sound server went away")
    check(len(said) == 1, f"said once on standard error ({app.lines('soundglass:')})")
    check(atZero(levels(app)), "the meters stay at zero")

    sound.stop()
    starting = time.monotonic()
    sound.start()
    tone("playback", 30, *TONE)
    playing = time.monotonic()
    took, highest = watchLevels(app, showsTone, 5)
    print(f"measured: the server took {playing - starting:.2f} s to start")
    checkResumed(app, check, "the server back", toneLevel, took, highest, "playback.monitor")
    stopAndCheckPace(app, check, "the server back", opened, 1, steady=False)

    stoppedWhileGone(app, check, "Stop with the server gone", lambda: os.kill(sound.pid(), signal.SIGKILL), 2)
    said = app.lines("soundglass: the sound server went away")
    check(len(said) == 2, f"each loss said once ({said})")
    check(not app.lines("message box:"), "no error box came up")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def loadOther(sound):
    pactl("load-module", "module-null-sink", "sink_name=other", "rate=44100", "channels=2")
    sound.keep("other")


def testCaptureWaitsForTheNamedSink(launch, program, sound, tone, check):
    loadOther(sound)
    tone("other", 30, *TONE)
    app = launch([program, "--sink", "other"], SOUNDGLASS_WAVE_STATS="1", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    opened = time.monotonic()
    took, _ = watchLevels(app, showsTone, 5)
    check(took is not None, "the tone on other shows")
    toneLevel = max(levels(app))

    pactl("unload-module", moduleOf("sink_name=other"))
    took, _ = watchLevels(app, atZero, 5)
    print(f"measured: meters at zero {took} s after other was unloaded")
    check(took is not None and took < 1.5, f"the meters fall to zero within 1.5 s of the sink's end ({took} s)")
    time.sleep(1)
    check(atZero(levels(app)), "the meters stay at zero")
    said = app.lines("soundglass: the sink other went away")
    check(len(said) == 1, f"said once on standard error ({app.lines('soundglass:')})")

    loadOther(sound)
    tone("other", 30, *TONE)
    took, highest = watchLevels(app, showsTone, 5)
    checkResumed(app, check, "the sink back", toneLevel, took, highest, "other.monitor")
    stopAndCheckPace(app, check, "the sink back", opened, 1, steady=False)

    stoppedWhileGone(app, check, "Stop with the sink gone", lambda: pactl("unload-module", moduleOf("sink_name=other")),
                     2)
    check(not app.lines("message box:"), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")
