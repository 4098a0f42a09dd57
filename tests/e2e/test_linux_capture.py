"""Capture over a private sound server. "Sample" records the playback mix for this program alone:
the server's default source, and every other program's stream, stay as they were; buffers arrive
at about 344.5 a second with nothing dropped; the program's stream is on the playback mix during
the capture and gone after "Stop". The playback mix follows the default sink, or is the sink named
with --sink, waited for while it is gone; an unknown sink gives the error box and the list of
sinks; a stopped server never holds the dialog for long. With no server reachable, "Sample" shows
the recording-source error box and the dialog goes on working."""
import os
import signal
import subprocess
import time

import pytest

from helpers import (CONTROLS, Pinger, cpuTicks, defaultSource, focus, isLit, key, moduleOf, pactl,
                     recordStreams, streamsOf, waitFor, waveStats)

SECONDS = int(os.environ.get("CAPTURE_SECONDS", "10"))
LEFT_LEVEL = CONTROLS["IDC_LEVEL_LEFT"]


def levelLit(app):
    """The left level meter shows a signal (lit at a tenth of its length)."""
    return isLit(app.picture().at(LEFT_LEVEL.at(0.1, 0.5)))


@pytest.mark.parametrize("switch, traced", [("1", True), ("0", False), ("", False), (None, False)])
def testDebugOutputReachesStandardErrorOnlyWhenAsked(launch, program, sound, check, switch, traced):
    app = launch([program], SOUNDGLASS_DEBUG_OUTPUT=switch)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), "Sample opens a record stream")
    app.press("IDC_STOP")
    check(waitFor(lambda: not streamsOf(app.process.pid), 5), "Stop ends it")
    time.sleep(0.2)
    shown = ["Open " in app.lines(), "Close " in app.lines()]
    check(shown == [traced, traced], f"SOUNDGLASS_DEBUG_OUTPUT={switch!r}: open and close traced {shown}")
    app.close()


def testSampleAndStopLeaveTheDefaultsAlone(launch, program, sound, tone, processes, check):
    tone("playback", SECONDS + 10, "sine", "1000", "vol", "0.5")
    # Another program recording from the default source, as a call or a recorder would.
    recorder = processes.start(["parec", "--latency-msec=20"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    waitFor(lambda: streamsOf(recorder.pid), 5)
    before = defaultSource()
    check(before == "mic", f"the microphone is the default source before the start ({before})")
    check(streamsOf(recorder.pid) == ["mic"], f"the other recorder records mic ({streamsOf(recorder.pid)})")
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    check(streamsOf(app.process.pid) == [], "no stream of the program before Sample")
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    time.sleep(0.3)
    check(defaultSource() == before, f"the default source is unchanged during the capture ({defaultSource()})")
    check(streamsOf(app.process.pid) == ["playback.monitor"],
          f"the program records the playback mix ({streamsOf(app.process.pid)})")
    check(streamsOf(recorder.pid) == ["mic"], f"the other recorder is not moved ({streamsOf(recorder.pid)})")
    check("Open " in app.lines(), "the device's open notice is traced")
    time.sleep(SECONDS)
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5)
    time.sleep(0.3)
    check(defaultSource() == before, f"the default source is unchanged after Stop ({defaultSource()})")
    check(streamsOf(app.process.pid) == [], f"the program's stream is gone after Stop ({streamsOf(app.process.pid)})")
    check(streamsOf(recorder.pid) == ["mic"], f"the other recorder is still on mic ({streamsOf(recorder.pid)})")
    check("Close " in app.lines(), "the close notice is traced")
    print("measured:", stats and stats[0])
    fields = waveStats(stats[0]) if stats else {}
    rate, dropped = fields.get("rate", 0), fields.get("dropped")
    check(330 < rate < 360, f"about 344.5 buffers a second (was {rate})")
    check(dropped == 0, f"no frame dropped (was {dropped})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
    check(defaultSource() == before, f"the default source is unchanged after the program ({defaultSource()})")


def testTheLatencyLineComesOnlyWhenAskedFor(launch, program, sound, tone, check):
    """SOUNDGLASS_LATENCY_STATS adds a line with a sample from every frame flushed while buffers
    arrive; without it there is no line (and nothing is kept for it)."""
    tone("playback", 20, "sine", "1000", "vol", "0.5")
    for asked in (True, False):
        env = {"SOUNDGLASS_LATENCY_STATS": "1"} if asked else {}
        app = launch([program], log=f"latency-{asked}.log", SOUNDGLASS_WAVE_STATS="1", **env)
        app.press("IDC_SAMPLE")
        app.waitLines("Open", 5)
        time.sleep(2)
        app.press("IDC_STOP")
        check(app.waitLines("wave-in:", 5), f"Stop closes the device (asked: {asked})")
        latency = app.lines("latency:")
        if asked:
            print("measured:", latency)
            fields = dict(item.split("=", 1) for item in latency[0].split()[1:]) if latency else {}
            flushes = int(fields.get("flushes", 0))
            # Frames come at the display's rate (60 a second here) while buffers keep changing them.
            check(flushes > 60, f"a sample from each frame of the two seconds ({flushes})")
        else:
            check(latency == [], f"no latency line unless asked for ({latency})")
        code = app.close()
        check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testThePlaybackMixFollowsTheDefaultSink(launch, program, sound, tone, check):
    pactl("load-module", "module-null-sink", "sink_name=other", "rate=44100", "channels=2")
    sound.keep("other")
    tone("other", 30, "sine", "1000", "vol", "0.5")
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    time.sleep(1)
    check(not levelLit(app), "silence while the tone plays into a sink that is not the default")
    pactl("set-default-sink", "other")
    switched = time.monotonic()
    lit = waitFor(lambda: levelLit(app), 3, step=0.01)
    delay = time.monotonic() - switched
    check(lit and delay < 0.5, f"the tone in the new default sink shows in the meters within 0.5 s ({delay:.3f} s)")
    defaultSink = pactl("get-default-sink").strip()
    check(streamsOf(app.process.pid) == ["other.monitor"],
          f"the program's one stream is on the new sink's monitor ({streamsOf(app.process.pid)}; "
          f"the default sink is {defaultSink}; the program said {app.lines('soundglass:')})")
    check(defaultSource() == "mic", f"the default source is unchanged ({defaultSource()})")
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5)
    print("measured:", stats and stats[0])
    dropped = waveStats(stats[0]).get("dropped") if stats else None
    check(dropped == 0, f"no frame dropped across the switch ({dropped})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testTheNamedSinkIsThePlaybackMixAndComesBack(launch, program, sound, tone, check):
    """--sink other: the program records other.monitor while playback stays the default sink; other
    unloaded, the capture waits for it without spinning and says so once; loaded again, the
    recording is back on its monitor."""
    def loadOther():
        pactl("load-module", "module-null-sink", "sink_name=other", "rate=44100", "channels=2")
        sound.keep("other")
        tone("other", 30, "sine", "1000", "vol", "0.5")

    loadOther()
    app = launch([program, "--sink", "other"], SOUNDGLASS_WAVE_STATS="1", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    recording = waitFor(lambda: streamsOf(app.process.pid) == ["other.monitor"], 3)
    defaultSink = pactl("get-default-sink").strip()
    check(recording and defaultSink == "playback",
          f"the program records other.monitor while playback is the default sink "
          f"({streamsOf(app.process.pid)}; {defaultSink}; the program said {app.lines('soundglass:')})")
    check(waitFor(lambda: levelLit(app), 3, step=0.01), "the tone on other shows in the meters")
    pactl("unload-module", moduleOf("sink_name=other"))
    time.sleep(0.5)
    check(app.running(), "the program is still running")
    check(streamsOf(app.process.pid) == [], f"its stream is on no other source ({streamsOf(app.process.pid)})")
    before = cpuTicks(app.process.pid)
    time.sleep(2)
    ticks = cpuTicks(app.process.pid) - before
    # Clock ticks are 1/100 s: under a quarter of a core over the two seconds.
    check(ticks < 50, f"no busy loop after the sink went away ({ticks} ticks in 2 s)")
    check(streamsOf(app.process.pid) == [], f"no stream while other is gone ({streamsOf(app.process.pid)})")
    said = app.lines("soundglass: the sink other")
    check(len(said) == 1, f"said once on standard error ({said})")
    loadOther()
    back = waitFor(lambda: streamsOf(app.process.pid) == ["other.monitor"], 3, step=0.01)
    check(back, f"the recording is back on other.monitor ({streamsOf(app.process.pid)})")
    check(waitFor(lambda: levelLit(app), 3, step=0.01), "the tone on the new other shows in the meters")
    app.press("IDC_STOP")
    check(app.waitLines("wave-in:", 5), "Stop closes the device")
    time.sleep(0.5)
    check(streamsOf(app.process.pid) == [], f"no stream after Stop ({streamsOf(app.process.pid)})")
    check(not app.lines("message box:"), "no error box came up")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


@pytest.mark.parametrize("args, env", [(["--sink", "nosuch"], {}), (["--sink=nosuch"], {}),
                                       ([], {"SOUNDGLASS_SINK": "nosuch"})])
def testAnUnknownSinkShowsTheBoxAndListsTheSinks(args, env, launch, program, sound, check):
    app = launch([program, *args], SOUNDGLASS_LOG_BOXES="1", **env)
    app.press("IDC_SAMPLE")
    text = "message box: Error unable to set recording WAVEOUT device"
    check(waitFor(lambda: any(line.endswith(text) for line in app.lines()), 5), "the error box is shown")
    said = [line for line in app.lines("soundglass:") if "nosuch" in line]
    print("measured:", said)
    check(len(said) == 1 and all(f" {sink}" in said[0] for sink in ("playback", "micfeed")),
          f"standard error names the sink and lists playback and micfeed, once ({app.lines('soundglass:')})")
    check(streamsOf(app.process.pid) == [], f"nothing is recorded ({streamsOf(app.process.pid)})")
    boxes = waitFor(app.otherWindows, 5)
    if boxes:
        focus(boxes[0])
        key("Return")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testAStoppedServerNeverHoldsTheDialog(launch, program, sound, tone, check):
    tone("playback", 30, "sine", "1000", "vol", "0.5")
    app = launch([program], SOUNDGLASS_WAVE_STATS="1", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    time.sleep(0.5)
    pinger = Pinger(app.window)
    os.kill(sound.pid(), signal.SIGSTOP)
    try:
        time.sleep(0.5)
        stopped = time.monotonic()
        app.press("IDC_STOP")
        closed = waitFor(lambda: app.lines("wave-in:"), 2, step=0.01)
        delay = time.monotonic() - stopped
        check(closed and delay < 0.5, f"Stop closes the device within 0.5 s ({delay:.3f} s)")
        time.sleep(1.5)  # past the time in which the next attempts fail at once
        check(not app.lines("message box:"), "no box before Sample")
        pressed = time.monotonic()
        app.press("IDC_SAMPLE")
        text = "message box: Error unable to set recording WAVEOUT device"
        boxed = waitFor(lambda: any(line.endswith(text) for line in app.lines()), 3, step=0.01)
        delay = time.monotonic() - pressed
        check(boxed and delay < 1, f"the error box within 1 s of Sample ({delay:.3f} s)")
        boxes = waitFor(app.otherWindows, 2)
        time.sleep(0.5)
        if boxes:
            focus(boxes[0])
            key("Return")
        time.sleep(0.5)
        longest = pinger.stop()
        print(f"measured: the dialog answered every ping; the longest wait {longest:.3f} s ({pinger.answered} pings)")
        check(pinger.answered > 20, f"the dialog answered the window system throughout ({pinger.answered} pings)")
        check(longest < 0.5, f"the dialog never waited on the server for 0.5 s ({longest:.3f} s)")
        said = app.lines("soundglass: the sound server does not answer")
        check(said, "the silent server is named on standard error")
    finally:
        os.kill(sound.pid(), signal.SIGCONT)
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testNoServerShowsTheErrorBox(launch, program, work, check):
    app = launch([program], log="noserver.log", PULSE_SERVER=f"unix:{work}/nowhere", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    text = "message box: Error unable to set recording WAVEOUT device"
    check(waitFor(lambda: any(line.endswith(text) for line in app.lines()), 5), "the error box is shown")
    boxes = waitFor(app.otherWindows, 5)
    check(boxes, "the box is a window of its own")
    # While the box is up the dialog still takes clicks: Stop is handled (and does nothing).
    app.press("IDC_STOP")
    time.sleep(0.3)
    check(app.running(), "the dialog is still responsive")
    if boxes:
        focus(boxes[0])
        key("Return")
    time.sleep(0.5)
    check(not app.otherWindows(), "the box is gone after Return")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
