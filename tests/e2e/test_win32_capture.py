"""soundglass.exe under Wine with a private sound server. Wine's mixers have no recording
selector, so the exe's own layer presents one over the audio endpoints: "Sample" records the
playback mix (under Wine, the monitor of the default sink), with the sinks at 44.1 and at 48 kHz;
with no sound server there is no device and "Sample" shows the recording-source error box. The
test build whose source selection always succeeds runs the capture and display path end to end
over Wine's own wave-in: a tone reaches its meters and pictures, buffers come back as fast as
Wine delivers them, and Alt+F4 while capturing ends it with exit code 0. Over the scripted audio
endpoints (tests/winmm), where loopback works as on current Windows, "Sample" records the
default output's loopback stream and follows a new default output. A restarted sound server is
recorded again."""
import time

import pytest

from helpers import BLACK, CONTROLS, FACE, WHITE, band, focus, key, pactl, waitFor

# Wine records the server's default source, the virtual microphone fed by the sink "micfeed".
LEFT, RIGHT = CONTROLS["IDC_LEVEL_LEFT"], CONTROLS["IDC_LEVEL_RIGHT"]
WAVEFORM_OFF_BASELINES = [(2, 25, 318, 20), (2, 125, 318, 20)]  # above the left and right baselines
SPECTRUM = (330, 0, 148, 199)
EMPTY = (WHITE, FACE, (245, 245, 245))  # Wine paints the dialog face a little lighter than the layer does
BOX_TRACE = "MSGBOX_OnInit"


def litBands(picture, row):
    return [i for i in range(10) if any(picture.at(band(row, i).at(0.5, y)) not in EMPTY for y in (0.7, 0.85, 0.95))]


def pictures(app, count=8, every=0.2):
    """A few pictures of the dialog over some time. Wine's capture from the sound server now and then
    hands over one of its periods out of place (the device position runs on, the tone's phase jumps),
    and each such seam lights the upper bands for the fifth of a second their bars take to fall: the
    tone's band is looked for in every picture, the upper bands' darkness in at least one."""
    shots = []
    for shot in range(count):
        shots.append(app.picture())
        time.sleep(every)
    return shots


def recordsOf(name):
    """The sources the server's record streams of a program read, by the application name Wine gives
    them (the exe's product name)."""
    names = {f[0]: f[1] for f in (line.split("\t") for line in pactl("list", "short", "sources").splitlines()) if len(f) > 1}
    found, source = [], None
    for line in pactl("list", "source-outputs").splitlines():
        line = line.strip()
        if line.startswith("Source:"):
            source = names.get(line.split(":", 1)[1].strip())
        elif line == f'application.name = "{name}"':
            found.append(source)
    return found


@pytest.mark.parametrize("sinkRate", [44100, 48000])
def testSampleRecordsThePlaybackMix(screen, sound, wine, launch, tone, win32Dir, monkeypatch, check, sinkRate):
    tone("playback", 60, "sine", "5200", "vol", "0.5", "remix", "1", "0")  # left only, near bin 15: band 1
    tone("micfeed", 60, "sine", "9000", "vol", "0.5")  # the microphone must not be what is heard
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: recordsOf("Soundglass"), 10) == ["playback.monitor"],
          f"the exe records the default sink's monitor ({recordsOf('Soundglass')})")
    # Wine's own default output names no sink, and the server has several: the layer says which it
    # took and how to choose another.
    guess = [line for line in app.lines() if "Wine's default output plays to" in line]
    check(len(guess) == 1 and 'monitor of \\"playback' in guess[0] and "winecfg" in guess[0],
          f"the guess is said once, naming playback ({guess})")
    time.sleep(1.5)
    shots = pictures(app)
    left = [p.at(LEFT.at(0.25, 0.5)) for p in shots]
    check(all(c not in EMPTY for c in left), f"the left level meter shows the tone ({left})")
    right = [p.at(RIGHT.at(0.02, 0.5)) for p in shots]
    check(all(c in EMPTY for c in right), f"the right level meter stays dark ({right})")
    lit = [{row: litBands(p, row) for row in ("left", "right", "both")} for p in shots]
    rows = lambda row: [each[row] for each in lit]
    check(all(1 in bands for bands in rows("left")) and any(6 not in bands for bands in rows("left")),
          f"the left band row shows the tone in band 1 ({rows('left')})")
    check(all(bands == [] for bands in rows("right")), f"the right band row stays dark ({rows('right')})")
    # The both-channel row sees the tone interleaved with the silent right channel, at about half
    # its strength, near the foot of its bars, and now and then below the lowest point looked at.
    check(any(bands != [] for bands in rows("both")), f"the both-channel row shows the tone ({rows('both')})")
    check(not any(BOX_TRACE in line for line in app.lines()), "no error box came up")

    app.press("IDC_STOP")
    check(waitFor(lambda: not recordsOf("Soundglass"), 5), "Stop ends the record stream")
    time.sleep(1)
    check(not recordsOf("Soundglass"), "and none comes back")
    check(not any(BOX_TRACE in line for line in app.lines()), "Stop shows no box")
    check(app.running(), "the dialog stays up after Stop")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testSampleWithoutASoundServerShowsTheErrorBox(screen, wine, launch, win32Dir, work, monkeypatch, check):
    monkeypatch.setenv("PULSE_SERVER", f"unix:{work}/no-server")  # nothing listens there
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    trace = 'MSGBOX_OnInit L"Error unable to set recording WAVEOUT device\\n"'
    check(waitFor(lambda: any(trace in line for line in app.lines()), 10), "the error box shows the recording-source text")
    # Wine's box has no name; it is the topmost such window besides the dialog.
    unnamed = lambda: [w for w, name, _ in screen.windows() if name == "" and w != app.window]
    boxes = waitFor(unnamed, 5)
    check(boxes, "the box is a window of its own")
    if boxes:
        focus(boxes[-1])
        time.sleep(0.3)
        key("Return")
        time.sleep(0.5)
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def buffersPerSecond(app, seconds):
    """Buffers handed back to the device per second, from Wine's trace of waveInAddBuffer."""
    count = lambda: sum("waveInAddBuffer" in line for line in app.lines())
    first = count()
    time.sleep(seconds)
    return (count() - first) / seconds


def testCaptureEndToEnd(screen, sound, wine, launch, tone, win32Dir, monkeypatch, check):
    tone("micfeed", 60, "sine", "5200", "vol", "0.5")  # near bin 15: band 1
    monkeypatch.setenv("WINEDEBUG", "-all,+winmm")
    app = launch(["wine", win32Dir / "soundglass_capture_test.exe"])
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: any("waveInAddBuffer" in line for line in app.lines()), 10), "the capture runs")
    time.sleep(1.5)
    shots = pictures(app)
    picture = shots[0]
    empty = EMPTY
    fill = picture.at(LEFT.at(0.25, 0.5))
    check(fill not in empty, f"the left level meter shows the tone ({fill} at {LEFT.at(0.25, 0.5)})")
    check(picture.at(RIGHT.at(0.25, 0.5)) == fill, f"the right level meter too ({picture.at(RIGHT.at(0.25, 0.5))})")
    check(picture.at(LEFT.at(0.75, 0.5)) in empty, "the left level meter is dark at three quarters")
    for row in ("left", "right", "both"):
        lit = [[i for i in range(10) if p.count(fill, band(row, i).left, band(row, i).top, band(row, i).width,
                                                band(row, i).height) > 0] for p in shots]
        check(all(1 in bands for bands in lit) and any(6 not in bands for bands in lit),
              f"the {row} band row shows the tone in band 1 (bands lit: {lit})")
    for rectangle in WAVEFORM_OFF_BASELINES:
        count = picture.count(BLACK, *rectangle)
        check(count > 20, f"the waveform swings off its baseline in {rectangle} ({count} black pixels)")
    # A redraw may be caught half done: look at a few pictures.
    lines = [app.picture().count(BLACK, *SPECTRUM) for shot in range(5)]
    check(max(lines) > 0, f"the spectrum view shows lines ({lines} black pixels)")

    atDivider1 = buffersPerSecond(app, 3)
    focus(app.window)
    for name in ("Tab", "Tab", "End"):  # from the focused Sample button past Stop to the slider, to 10
        key(name)
        time.sleep(0.1)
    time.sleep(0.5)
    atDivider10 = buffersPerSecond(app, 3)
    print(f"measured: {atDivider1:.1f} buffers a second at refresh 1, {atDivider10:.1f} at refresh 10")
    # Wine's capture delivers in 10-ms periods and fills only the buffers queued at that moment:
    # two buffers of 128 frames make 200 a second at most, whatever the program does (the rest of
    # each period is lost). Below that the rate is how fast Wine paints the meters on this machine
    # (200 measured on one machine, 75-80 on a quiet other): a figure to read, not to assert.
    check(20 < atDivider10 <= 205, f"at refresh 10 buffers keep coming, at most Wine's 200 a second ({atDivider10:.1f})")
    check(atDivider1 > 20, f"at refresh 1 buffers keep coming ({atDivider1:.1f})")
    check(app.running(), "still capturing")
    code = app.close()
    check(code == 0, f"Alt+F4 while capturing ends the program with exit code 0 (was {code})")


@pytest.mark.parametrize("case", ["tone", "switch"])
def testSampleOverScriptedEndpoints(screen, scriptedEndpoints, launch, win32Dir, monkeypatch, check, case):
    # Output 0 plays on the left channel, output 1 on the right; "switch" makes output 1 the
    # default output 2 s after the capture starts.
    monkeypatch.setenv("SCRIPTED_ENDPOINTS_CASE", case)
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    time.sleep(0.6)
    meters = lambda shots: ([p.at(LEFT.at(0.25, 0.5)) not in EMPTY for p in shots],
                            [p.at(RIGHT.at(0.25, 0.5)) not in EMPTY for p in shots])
    left, right = meters(pictures(app, 3))
    check(all(left) and not any(right), f"output 0, the default output, is heard (left {left}, right {right})")
    if case == "switch":
        time.sleep(2.2)  # the switch 2 s after the start, followed within 1.5 s
        left, right = meters(pictures(app, 3))
        check(all(right) and not any(left), f"then output 1, the new default (left {left}, right {right})")
    check(not any(BOX_TRACE in line for line in app.lines()), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")


def testSampleTakenUpAgainAfterTheServerRestarts(screen, sound, wine, launch, tone, win32Dir, monkeypatch, check):
    # Wine's stream of a server that went away may stay open, delivering nothing: the layer
    # reopens a monitor that stays idle, so each restarted server is recorded again.
    toneLeft = ("sine", "5200", "vol", "0.5", "remix", "1", "0")
    tone("playback", 60, *toneLeft)
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    lit = lambda: app.picture().at(LEFT.at(0.25, 0.5)) not in EMPTY
    check(waitFor(lit, 10), "the tone shows")
    for trial in range(1, 4):
        sound.stop()
        check(waitFor(lambda: not lit(), 5), f"restart {trial}: the meter falls while the server is gone")
        sound.start()
        tone("playback", 60, *toneLeft)
        started = time.monotonic()
        shown = waitFor(lit, 10)
        check(shown, f"restart {trial}: the tone shows again ({time.monotonic() - started:.1f} s)")
    check(not any(BOX_TRACE in line for line in app.lines()), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")
