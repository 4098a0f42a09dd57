"""Capture that keeps up with the sound server, one case a row: bursts of default-sink switches
(back to back from one client, or one client each) end with the program's one stream on the final
default sink's monitor within a second, and no stream of it after "Stop", nor a stray one after
the next "Sample"; the captured default sink unloaded moves the capture to the server's new
default sink; with no server reachable, "Sample" shows the usual box and standard error names the
address tried."""
import subprocess
import time

import pytest

from helpers import CONTROLS, focus, isLit, key, moduleOf, pactl, streamsOf, waitFor

LEFT_LEVEL = CONTROLS["IDC_LEVEL_LEFT"]
NO_SOURCE_BOX = "message box: Error unable to set recording WAVEOUT device"


def levelLit(app):
    return isLit(app.picture().at(LEFT_LEVEL.at(0.1, 0.5)))


def startCapture(app, check):
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    started = waitFor(lambda: streamsOf(app.process.pid) == ["playback.monitor"], 3)
    check(started, f"the capture starts on playback.monitor ({streamsOf(app.process.pid)})")


def stopLeavesNoStream(app, check, what):
    app.press("IDC_STOP")
    check(app.waitLines("Close", 5), f"Stop closes the device ({what})")
    time.sleep(1)
    left = streamsOf(app.process.pid)
    check(left == [], f"no stream of the program 1 s after Stop ({what}: {left})")


def switchBurst(how, switches):
    """Switches the default sink from playback to other and back, switches times in all: from one
    client all at once ("pipelined") or each when the last is answered ("in turn"), or with one
    pactl each ("a client each")."""
    def run(launch, program, sound, setDefaultSinks, check, **_):
        pactl("load-module", "module-null-sink", "sink_name=other", "rate=44100", "channels=2")
        sound.keep("other")
        sinks = [("other", "playback")[i % 2] for i in range(switches)]
        final = sinks[-1] + ".monitor"
        app = launch([program], SOUNDGLASS_LOG_BOXES="1")
        startCapture(app, check)
        if how == "pipelined":
            done = subprocess.run([setDefaultSinks, *sinks]).returncode == 0
        elif how == "in turn":
            done = subprocess.run([setDefaultSinks, "--in-turn", *sinks]).returncode == 0
        else:
            done = all(subprocess.run(["pactl", "set-default-sink", s]).returncode == 0 for s in sinks)
        switched = time.monotonic()
        check(done, "the server took every switch")
        check(pactl("get-default-sink").strip() == sinks[-1], f"{sinks[-1]} is the default sink")
        onFinal = waitFor(lambda: streamsOf(app.process.pid) == [final], 3, step=0.01)
        delay = time.monotonic() - switched
        print(f"measured: on {final} after {delay:.3f} s")
        check(onFinal and delay < 1, f"the one stream is on {final} within 1 s ({delay:.3f} s; "
                                     f"{streamsOf(app.process.pid)}; the program said {app.lines('soundglass:')})")
        time.sleep(1)
        streams = streamsOf(app.process.pid)
        check(streams == [final], f"exactly one stream, on {final}, a second later ({streams})")
        stopLeavesNoStream(app, check, "after the burst")
        app.press("IDC_SAMPLE")
        app.waitLines("Open", 5, count=2)
        time.sleep(1)
        streams = streamsOf(app.process.pid)
        check(streams == [final], f"the next Sample has one stream, on {final} ({streams})")
        stopLeavesNoStream(app, check, "after the next capture")
        check(not app.lines("message box:"), "no error box came up")
        check(app.close() == 0, "Alt+F4 ends the program with exit code 0")
    return run


def defaultSinkUnloaded(launch, program, sound, tone, check, **_):
    remaining = [line.split("\t")[1] for line in pactl("list", "short", "sinks").splitlines()
                 if line.split("\t")[1] != "playback"]
    for sink in remaining:
        tone(sink, 30, "sine", "1000", "vol", "0.5")
    app = launch([program], SOUNDGLASS_LOG_BOXES="1")
    startCapture(app, check)
    time.sleep(1)
    check(not levelLit(app), f"silence while the tone plays only into {remaining}")
    pactl("unload-module", moduleOf("sink_name=playback"))
    unloaded = time.monotonic()
    lit = waitFor(lambda: levelLit(app), 3, step=0.01)
    delay = time.monotonic() - unloaded
    newDefault = pactl("get-default-sink").strip()
    print(f"measured: the tone on {newDefault} shows after {delay:.3f} s")
    check(lit and delay < 1.5, f"the tone on the new default sink {newDefault} shows within 1.5 s ({delay:.3f} s; "
                               f"the program said {app.lines('soundglass:')})")
    streams = streamsOf(app.process.pid)
    check(streams == [f"{newDefault}.monitor"], f"the one stream is on {newDefault}.monitor ({streams})")
    stopLeavesNoStream(app, check, "after the sink went")
    check(not app.lines("message box:"), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")


def noServer(launch, program, work, check, **_):
    address = f"unix:{work}/nowhere"
    app = launch([program], log="noserver.log", PULSE_SERVER=address, SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    boxed = waitFor(lambda: any(line.endswith(NO_SOURCE_BOX) for line in app.lines()), 5)
    check(boxed, f"the usual error box ({app.lines('message box:')})")
    boxes = waitFor(app.otherWindows, 5)
    named = [line for line in app.lines("soundglass:") if address in line]
    print("measured:", app.lines("soundglass:"))
    check(named, f"standard error names {address} ({app.lines('soundglass:')})")
    if boxes:
        focus(boxes[0])
        key("Return")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")


CASES = {
    "A-B-A from one client, pipelined": switchBurst("pipelined", 2),
    "three from one client, pipelined": switchBurst("pipelined", 3),
    "A-B-A from one client, in turn": switchBurst("in turn", 2),
    "three from one client, in turn": switchBurst("in turn", 3),
    "twenty from one client, in turn": switchBurst("in turn", 20),
    "twenty, a client each": switchBurst("a client each", 20),
    "twenty-one, a client each": switchBurst("a client each", 21),
    "the default sink unloaded": defaultSinkUnloaded,
    "no server": noServer,
}


@pytest.mark.parametrize("case", CASES)
def testTheCaptureKeepsUpWithTheServer(case, launch, program, sound, tone, setDefaultSinks, work, check):
    CASES[case](launch=launch, program=program, sound=sound, tone=tone, setDefaultSinks=setDefaultSinks,
                work=work, check=check)
