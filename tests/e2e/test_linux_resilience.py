"""The program against peers that misbehave, one case a row.

The sound server: bursts of default-sink switches (back to back from one client, or one client
each) end with the program's one stream on the final default sink's monitor within a second, and
no stream of it after "Stop", nor a stray one after the next "Sample"; the captured default sink
unloaded moves the capture to the server's new default sink; with no server reachable, "Sample"
shows the usual box and standard error names the address tried.

Start-up and end: against a Wayland socket, a session bus or an accessibility bus that accepts
and stays silent, or a Wayland peer that speaks no Wayland, the dialog comes up on X within 4 s,
Sample records, and SIGTERM ends the program within 2 s. SIGTERM, SIGHUP and SIGINT end it within
2 s while its UI thread is stuck (on a stopped X server). With no X server, such a Wayland peer is
refused with exit code 2 and the reason, and so is a stopped X server with no Wayland, within
1.5 s. With too few file descriptors it says so and exits with code 4; a low soft limit under a
higher hard one is raised and the program runs. SOUNDGLASS_WAVE_STATS=0 or empty prints no
statistics."""
import os
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

from helpers import App, CONTROLS, focus, isLit, key, moduleOf, pactl, streamsOf, waitFor

HERE = Path(__file__).resolve().parent
LEFT_LEVEL = CONTROLS["IDC_LEVEL_LEFT"]
NO_SOURCE_BOX = "message box: Error unable to set recording WAVEOUT device"
TONE = ("sine", "1000", "vol", "0.5")
NO_ACCESSIBILITY = "does not answer; running without accessibility"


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


def startPeer(processes, work, kind, argument, env=None):
    """silent_peer.py KIND ARGUMENT, once it serves."""
    process = processes.start(["/usr/bin/python3", HERE / "silent_peer.py", kind, str(argument)],
                              stdout=subprocess.PIPE, env=env)
    if not select.select([process.stdout], [], [], 10)[0] or process.stdout.readline().strip() != b"ready":
        pytest.fail(f"the {kind} peer did not start")
    return process


def privateSessionBus(processes, work):
    """A dbus-daemon of its own; its address."""
    address = f"unix:path={work}/session-bus"
    bus = processes.start(["dbus-daemon", "--session", "--nofork", f"--address={address}", "--print-address=1"],
                          stdout=subprocess.PIPE)
    if not select.select([bus.stdout], [], [], 10)[0] or not bus.stdout.readline():
        pytest.fail("the session bus did not start")
    return address


def silentWayland(processes, work):
    startPeer(processes, work, "silent", work / "wayland-silent")
    return {"WAYLAND_DISPLAY": str(work / "wayland-silent")}


def silentSessionBus(processes, work):
    startPeer(processes, work, "silent", work / "bus-silent")
    return {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={work}/bus-silent", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def silentAccessibilityBus(processes, work):
    startPeer(processes, work, "silent", work / "a11y-silent")
    session = privateSessionBus(processes, work)
    startPeer(processes, work, "a11y-bus", f"unix:path={work}/a11y-silent",
              env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": session})
    return {"DBUS_SESSION_BUS_ADDRESS": session, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


# (case, what sets it up and gives the program's environment, how often standard error says
# that accessibility is off)
PEERS = [
    ("a silent Wayland display", silentWayland, 0),
    ("a silent session bus", silentSessionBus, 1),
    ("a silent accessibility bus", silentAccessibilityBus, 1),
]


def start(processes, screen, work, program, env, name, seconds):
    """The program, and its dialog once shown; None when it is not shown within seconds."""
    log = work / f"{name}.log"
    process = processes.start([str(program)], log=log, env={**os.environ, "SOUNDGLASS_WAVE_STATS": "1",
                                                         "SOUNDGLASS_DEBUG_OUTPUT": "1", **env})
    started = time.monotonic()
    window = screen.waitWindow("Soundglass", seconds)
    print(f"measured: dialog after {time.monotonic() - started:.2f} s")
    return App(process, log, screen, window) if window else App(process, log, screen, None)


def endsWithin(process, number, seconds):
    """The exit code after the signal, or None; and how long it took."""
    sent = time.monotonic()
    process.send_signal(number)
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        code = None
    return code, time.monotonic() - sent


@pytest.mark.parametrize("case, setUp, notices", PEERS, ids=[p[0] for p in PEERS])
def testSilentPeersAtStartUp(processes, screen, work, program, sound, tone, check, case, setUp, notices):
    tone("playback", 30, *TONE)
    env = setUp(processes, work)
    app = start(processes, screen, work, program, env, "peer", 4)
    if not check(app.window is not None, f"{case}: the dialog shows within 4 s (exit code {app.process.poll()})"):
        return
    check("libqxcb" in Path(f"/proc/{app.process.pid}/maps").read_text(), f"{case}: on X")
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), f"{case}: Sample opens a record stream")
    code, took = endsWithin(app.process, signal.SIGTERM, 2)
    print(f"measured: {case}: SIGTERM to exit {took:.3f} s")
    check(code == 0, f"{case}: SIGTERM ends it within 2 s with exit code 0 (was {code})")
    said = sum(NO_ACCESSIBILITY in line for line in app.lines())
    check(said == notices, f"{case}: said {notices} time(s) that it runs without accessibility ({said}): "
                           f"{app.lines()}")


# (kind of peer, what the program says of it)
BAD_WAYLAND = [("silent", "does not answer (no answer within 500 ms)"),
               ("garbage", "does not speak the Wayland protocol")]


@pytest.mark.parametrize("kind, says", BAD_WAYLAND, ids=[b[0] for b in BAD_WAYLAND])
def testABadWaylandPeerAloneIsRefused(processes, work, program, check, kind, says):
    socket = work / f"wayland-{kind}"
    startPeer(processes, work, kind, socket)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    for named in ({}, {"QT_QPA_PLATFORM": "wayland"}):
        started = time.monotonic()
        try:
            run = subprocess.run([program], env={**env, "WAYLAND_DISPLAY": str(socket), **named}, capture_output=True,
                                 text=True, timeout=10)
            code, out = run.returncode, run.stderr
        except subprocess.TimeoutExpired:
            code, out = "a time-out", ""
        print(f"measured: a {kind} Wayland peer {named}: exit {code} after {time.monotonic() - started:.2f} s")
        check(code == 2, f"a {kind} Wayland peer {named}: exit code 2 (was {code})")
        check(f"no display: the Wayland display {socket} {says}" in out, f"and says why ({out.strip()!r})")


STUCK_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]


@pytest.mark.parametrize("number", STUCK_SIGNALS, ids=[s.name for s in STUCK_SIGNALS])
def testSignalEndsAStuckProgram(processes, screen, work, program, sound, tone, check, number):
    """With the X server stopped, the UI thread waits on its next round trip and never reads the
    signal's byte; the capture is stopped all the same and the program ends."""
    tone("playback", 30, *TONE)
    app = start(processes, screen, work, program, {}, "stuck", 20)
    if not check(app.window is not None, "the dialog shows"):
        return
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), "Sample opens a record stream")
    os.kill(screen.server.pid, signal.SIGSTOP)
    try:
        time.sleep(0.3)
        code, took = endsWithin(app.process, number, 2)
    finally:
        os.kill(screen.server.pid, signal.SIGCONT)
    print(f"measured: {number.name} with the X server stopped: to exit {took:.3f} s")
    check(code == 0, f"{number.name}: exit code 0 within 2 s (was {code})")
    check(app.lines("wave-in:"), "the capture was stopped and its device closed")
    check(waitFor(lambda: not streamsOf(app.process.pid), 1), "no record stream of it remains")


def testAHungXServerIsRefused(processes, screen, program, check):
    """An X server that takes the connection and never answers (stopped), and no Wayland."""
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    display = env["DISPLAY"]
    os.kill(screen.server.pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        try:
            run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=10)
            code, out = run.returncode, run.stderr
        except subprocess.TimeoutExpired:
            code, out = "a time-out", ""
        took = time.monotonic() - started
    finally:
        os.kill(screen.server.pid, signal.SIGCONT)
    print(f"measured: a stopped X server: exit {code} after {took:.2f} s")
    check(code == 2 and took < 1.5, f"exit code 2 within 1.5 s (was {code} after {took:.2f} s)")
    check(f"no display: the X display {display} does not answer" in out, f"and says why ({out.strip()!r})")


def descriptorLimit(soft, hard):
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


# (case, soft and hard limit of open descriptors, whether the program runs)
LIMITS = [("ulimit -n 12", 12, 12, False), ("ulimit -n 16", 16, 16, False),
          ("a soft limit of 12 under a hard one of 4096", 12, 4096, True)]


@pytest.mark.parametrize("case, soft, hard, runs", LIMITS, ids=[c[0] for c in LIMITS])
def testFewDescriptors(processes, screen, work, program, sound, tone, check, case, soft, hard, runs):
    tone("playback", 30, *TONE)
    log = work / "limit.log"
    process = processes.start([str(program)], log=log, env={**os.environ, "SOUNDGLASS_WAVE_STATS": "1"},
                              preexec_fn=descriptorLimit(soft, hard))
    if not runs:
        try:
            code = process.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        out = log.read_text(errors="replace")
        print(f"measured: {case}: exit {code}: {out.strip()!r}")
        check(code == 4, f"{case}: exit code 4 (was {code})")
        check("too few file descriptors" in out and f"the limit is {soft}" in out, f"{case}: says why ({out!r})")
        return
    window = screen.waitWindow("Soundglass", 20)
    if not check(window is not None, f"{case}: the dialog shows (exit code {process.poll()})"):
        return
    app = App(process, log, screen, window)
    time.sleep(0.5)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(process.pid) == ["playback.monitor"], 5), f"{case}: Sample records")
    limit = [line for line in Path(f"/proc/{process.pid}/limits").read_text().splitlines() if "open files" in line]
    print(f"measured: {case}: {limit}")
    check(limit and limit[0].split()[3] == str(hard), f"{case}: the soft limit was raised to the hard one ({limit})")
    check(app.close() == 0, f"{case}: Alt+F4 ends it with exit code 0")


# (value of SOUNDGLASS_WAVE_STATS, whether the statistics line is printed)
SWITCHES = [("0", False), ("", False), ("1", True)]


@pytest.mark.parametrize("value, on", SWITCHES, ids=[f"'{v}'" for v, _ in SWITCHES])
def testStatisticsSwitch(launch, program, sound, tone, check, value, on):
    tone("playback", 30, *TONE)
    app = launch([program], SOUNDGLASS_WAVE_STATS=value)
    app.press("IDC_SAMPLE")
    time.sleep(1)
    app.press("IDC_STOP")
    check(app.waitLines("Close", 5), f"SOUNDGLASS_WAVE_STATS='{value}': Stop closes the device")
    time.sleep(0.3)
    lines = app.lines("wave-in:")
    check(bool(lines) == on, f"SOUNDGLASS_WAVE_STATS='{value}': statistics {'printed' if on else 'not printed'} "
                             f"({lines})")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")
