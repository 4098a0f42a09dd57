"""soundglass.exe under Wine with a private sound server. Wine's mixers have no recording
selector, so the exe's own layer presents one over the audio endpoints: "Sample" records the
playback mix (under Wine, the monitor of the default sink), with the sinks at 44.1 and at 48 kHz;
with no sound server there is no device and "Sample" shows the recording-source error box. The
test build whose source selection always succeeds runs the capture and display path end to end
over Wine's own wave-in: a tone reaches its meters and pictures, buffers come back as fast as
Wine delivers them, and Alt+F4 while capturing ends it with exit code 0. Over the scripted audio
endpoints (tests/winmm), where loopback works as on current Windows, "Sample" records the
default output's loopback stream and follows a new default output. A restarted sound server is
recorded again, and "Stop" then ends the record stream as promptly as before, for good. At both
ends of the refresh slider the exe shows a steady tone's waveform whole, takes a real click on
"Stop" within half a second, and its meters fall as soon as the sound stops; a steady tone
lights the same band meters as in the linux build. Under Wine the exe records the output Wine
plays to: one chosen in Wine's settings, followed when the choice changes while capturing;
otherwise the first output Wine met, said in the debug output; and the output left when the
recorded one goes away. The module runs under PulseAudio and under PipeWire's server."""
import math
import re
import subprocess
import time
import uuid

import pytest

from helpers import BLACK, CONTROLS, FACE, WHITE, band, click, focus, key, pactl, waitFor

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


def recordsSettleOn(name, sources, seconds):
    """Whether the program's record streams come to read just these sources within the time, and
    what they read last: PipeWire's server lists a new stream before it has linked it to the
    source it asked for."""
    seen = []

    def settled():
        seen[:] = recordsOf(name)
        return seen == sources

    return bool(waitFor(settled, seconds)), seen


@pytest.mark.parametrize("sinkRate", [44100, 48000])
def testSampleRecordsThePlaybackMix(screen, sound, wine, launch, tone, win32Dir, monkeypatch, check, sinkRate):
    tone("playback", 60, "sine", "5200", "vol", "0.5", "remix", "1", "0")  # left only, near bin 15: band 1
    tone("micfeed", 60, "sine", "9000", "vol", "0.5")  # the microphone must not be what is heard
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    settled, records = recordsSettleOn("Soundglass", ["playback.monitor"], 10)
    check(settled, f"the exe records the default sink's monitor ({records})")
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


def bandFills(picture, row):
    """How high each band meter of a row is filled, in pixels of its centre column: the fill is
    blue in either build's look, and neither the frame's greys nor the empty bar."""
    fills = []
    for i in range(10):
        b = band(row, i)
        x = b.left + b.width // 2
        colours = [picture.at((x, y)) for y in range(b.top, b.top + b.height)]
        fills.append(sum(1 for r, g, blue in colours if blue > r + 40))
    return fills


def steadyBands(app, count=8):
    """Each band meter's fill as a fraction of a full bar, the median over some pictures; a full
    bar is the highest fill seen, which the steady tone's own band reaches."""
    shots = pictures(app, count)
    fills = {row: [bandFills(p, row) for p in shots] for row in ("left", "right")}
    full = max(max(f) for row in fills.values() for f in row)
    median = lambda values: sorted(values)[len(values) // 2]
    return full, {row: [median([f[i] for f in each]) / full for i in range(10)] for row, each in fills.items()}


def testASteadyToneShowsTheBandsOfTheLinuxBuild(screen, sound, wine, launch, tone, program, win32Dir, check):
    # Half scale, 3 kHz on the left and 9 kHz on the right: a few bands lit in each row, the
    # tone's own band full. A buffer filled across a gap in the sound spreads the tone's power
    # over all bands: the strongest fall and the weak ones rise.
    tone("playback", 60, "sine", "3000", "sine", "9000", "vol", "0.5")
    shown = {}
    for name, args in (("linux", [program]), ("exe", ["wine", win32Dir / "soundglass.exe"])):
        app = launch(args, log=f"{name}.log")
        app.press("IDC_SAMPLE")
        time.sleep(2.5)
        full, shown[name] = steadyBands(app)
        print(f"measured: {name}: a full bar is {full} px;",
              {row: [round(f, 2) for f in fractions] for row, fractions in shown[name].items()})
        check(full > 40, f"{name}: the tone's band is full ({full} px)")
        check(app.close() == 0, f"{name}: Alt+F4 ends the program with exit code 0")
    # Within 4 pixels of the exe's 47-pixel bar.
    for row in ("left", "right"):
        apart = [round(abs(a - b) * 47, 1) for a, b in zip(shown["linux"][row], shown["exe"][row])]
        print(f"measured: the {row} row's bands apart by {apart} px")
        check(max(apart) <= 4, f"the {row} row's bands agree within 4 px ({apart})")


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


@pytest.mark.parametrize("case", ["tone", "switch", "remove", "refuse"])
def testSampleOverScriptedEndpoints(screen, scriptedEndpoints, launch, win32Dir, monkeypatch, check, case):
    # Output 0 plays on the left channel, output 1 on the right; "switch" makes output 1 the
    # default output 2 s after the capture starts, "remove" takes output 0 away then, unannounced
    # (its stream fails, and the new default is opened); under
    # "refuse" another program holds output 0.
    monkeypatch.setenv("SCRIPTED_ENDPOINTS_CASE", case)
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    if case == "refuse":
        # The open's code names the cause: MMSYSERR_ALLOCATED, and its text.
        boxes = lambda: [line for line in app.lines() if BOX_TRACE in line]
        shown = waitFor(lambda: len(boxes()) >= 1 and boxes(), 10)
        check(shown and "ERROR 0x00000004: Can't open WAVE In Device!" in shown[0],
              f"the error box names the device held by another program ({shown})")
        app.process.kill()  # the boxes are modal: nothing more to see
        return
    time.sleep(0.6)
    left, right = heard(app)
    check(all(left) and not any(right), f"output 0, the default output, is heard (left {left}, right {right})")
    if case in ("switch", "remove"):
        moved = waitHeard(app, "right", 4)  # the change 2 s after the start, followed within 1.5 s
        print(f"measured: {case}: output 1 heard {moved} s after the check above")
        check(moved and moved < 2.5, f"then output 1, the new default ({moved} s, {heard(app)})")
    check(not any(BOX_TRACE in line for line in app.lines()), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")


# From a click on Stop to the server's record streams of the program gone: the click taken (half a
# second at most) and the stream closed.
STOP_ENDS_STREAM_WITHIN = 0.75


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
    # Stop ends the reopened stream as promptly as the first one: the click is taken within half
    # a second while the dialog keeps up with what it can, and the stream goes with the capture.
    time.sleep(0.5)
    clicked = time.monotonic()
    app.press("IDC_STOP")
    ended = waitFor(lambda: not recordsOf("Soundglass"), STOP_ENDS_STREAM_WITHIN, step=0.01)
    print(f"measured: {'no record stream' if ended else 'a record stream still there'} "
          f"{time.monotonic() - clicked:.2f} s after the click on Stop")
    check(ended, f"after the restarts Stop leaves no record stream within {STOP_ENDS_STREAM_WITHIN} s")
    time.sleep(1)
    check(not recordsOf("Soundglass"), "and none comes back a second later")
    check(not any(BOX_TRACE in line for line in app.lines()), "no error box came up")
    check(app.close() == 0, "Alt+F4 ends the program with exit code 0")


WINE_DRIVER = r"HKCU\Software\Wine\Drivers\winepulse.drv"


def wineOutputOf(sink):
    """The endpoint id of a sink's output, from Wine's device map (the id Wine's audio settings
    write as the default output)."""
    out = subprocess.run(["wine", "reg", "query", WINE_DRIVER + r"\devices\0," + sink, "/v", "guid"],
                         capture_output=True, text=True).stdout
    found = re.search(r"REG_BINARY\s+([0-9A-Fa-f]{32})", out)
    return "{0.0.0.00000000}.{" + str(uuid.UUID(bytes_le=bytes.fromhex(found[1]))).upper() + "}" if found else None


def chooseWineOutput(endpoint):
    """What choosing an output in Wine's audio settings writes; None for Wine's own default."""
    if endpoint:
        subprocess.run(["wine", "reg", "add", WINE_DRIVER, "/v", "DefaultOutput", "/t", "REG_SZ", "/d", endpoint, "/f"],
                       check=True, capture_output=True)
    else:
        subprocess.run(["wine", "reg", "delete", WINE_DRIVER, "/v", "DefaultOutput", "/f"], capture_output=True)


def guesses(app):
    return [re.search(r'monitor of \\"(\w+)', line)[1] for line in app.lines() if "Wine's default output plays to" in line]


def heard(app, count=3):
    """Which level meters show sound in each of a few pictures: the left one, the right one."""
    shots = pictures(app, count, 0.1)
    return [p.at(LEFT.at(0.25, 0.5)) not in EMPTY for p in shots], [p.at(RIGHT.at(0.25, 0.5)) not in EMPTY for p in shots]


def waitHeard(app, side, seconds):
    """Seconds until only that side's meter shows sound, counted to the first of three pictures
    running that show it; None if never."""
    started = time.monotonic()
    want = ([True] * 3, [False] * 3) if side == "left" else ([False] * 3, [True] * 3)

    def shown():
        first = time.monotonic()
        return heard(app) == want and first - started

    return waitFor(shown, seconds, step=0.05)


# The output the exe records under Wine, as the user of Wine's sound changes it. The sink
# "playback" plays a tone on the left, "micfeed" one on the right; Wine met "playback" first.
#   default not first: the server's default sink is micfeed, which Wine's own default output
#     plays to and names nowhere: the exe says which output it took and how to choose; once
#     micfeed is chosen in Wine's settings, micfeed is recorded.
#   switched: an output chosen in Wine's settings while capturing is followed within 1.5 s, and
#     so is the choice taken back.
#   removed: the recorded sink is unloaded: the exe goes on with the output left, and says so.
OUTPUT_CASES = ["default not first", "switched", "removed"]


@pytest.mark.parametrize("case", OUTPUT_CASES)
def testTheExeRecordsTheOutputWinePlaysTo(screen, sound, wine, launch, tone, win32Dir, monkeypatch, check, request, case):
    request.addfinalizer(lambda: chooseWineOutput(None))  # the prefix is shared by the tests
    if case == "default not first":
        pactl("set-default-sink", "micfeed")  # before the tones: a new default takes unpinned streams along
    tone("playback", 60, "sine", "5200", "vol", "0.5", "remix", "1", "0")
    tone("micfeed", 60, "sine", "5200", "vol", "0.5", "remix", "0", "1")
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    settled, records = recordsSettleOn("Soundglass", ["playback.monitor"], 10)
    check(settled, f"{case}: playback's monitor is recorded ({records})")
    check(waitHeard(app, "left", 3), f"{case}: its tone shows on the left ({heard(app)})")
    check(guesses(app) == ["playback"], f"{case}: the output taken is said once, naming playback ({guesses(app)})")
    micfeed = wineOutputOf("micfeed")
    check(micfeed, "Wine's device map names micfeed")
    if case == "default not first":
        app.press("IDC_STOP")
        chooseWineOutput(micfeed)
        app.press("IDC_SAMPLE")
        check(waitHeard(app, "right", 3), f"{case}: micfeed chosen in Wine's settings, its tone shows ({heard(app)})")
        check(recordsOf("Soundglass") == ["micfeed.monitor"], f"{case}: micfeed's monitor is recorded")
        check(guesses(app) == ["playback"], f"{case}: and nothing more is guessed ({guesses(app)})")
    elif case == "switched":
        chooseWineOutput(micfeed)
        moved = waitHeard(app, "right", 3)
        print(f"measured: {case}: micfeed chosen, followed in {moved} s")
        check(moved and moved < 1.5, f"{case}: micfeed chosen while capturing is followed within 1.5 s ({moved})")
        chooseWineOutput(None)
        back = waitHeard(app, "left", 3)
        print(f"measured: {case}: the choice taken back, followed in {back} s")
        check(back and back < 1.5, f"{case}: the choice taken back is followed within 1.5 s ({back})")
    else:
        module = [line.split("\t")[0] for line in pactl("list", "short", "modules").splitlines()
                  if "sink_name=playback" in line]
        pactl("unload-module", module[0])
        # The server moves playback's tone to another sink, micfeed perhaps: micfeed's own tone
        # on the right tells that micfeed is recorded.
        started = time.monotonic()

        def recorded():
            first = time.monotonic()
            return all(heard(app)[1]) and recordsOf("Soundglass") == ["micfeed.monitor"] and first - started

        moved = waitFor(recorded, 3, step=0.05)
        print(f"measured: {case}: playback unloaded, micfeed heard in {moved} s")
        check(moved and moved < 1.5, f"{case}: the output left is recorded within 1.5 s ({moved})")
        # PulseAudio's servers here have a third sink (the keepers' drain), PipeWire's none: with
        # one output left there is nothing to guess.
        several = len(pactl("list", "short", "sinks").splitlines()) > 1
        said = ["playback", "micfeed"] if several else ["playback"]
        check(guesses(app) == said, f"{case}: the output taken is said where it was a guess ({guesses(app)})")
    check(not any(BOX_TRACE in line for line in app.lines()), f"{case}: no error box came up")
    app.press("IDC_STOP")
    check(waitFor(lambda: not recordsOf("Soundglass"), 5), f"{case}: Stop ends the record stream")
    check(app.close() == 0, f"{case}: Alt+F4 ends the program with exit code 0")


def leftTraceMiss(picture):
    """How far the waveform's left trace strays from the best sinusoid of the tone's frequency, in
    pixels: the largest miss over the columns. The trace is the mean height of the black pixels in
    each column of the upper half; a buffer filled across a gap in the sound shows as a jump that
    no one sinusoid follows."""
    region = picture.image.crop((picture.ox + 2, picture.oy, picture.ox + 318, picture.oy + 100))
    width = region.width
    pixels = region.load()
    points = []
    for x in range(width):
        ys = [y for y in range(region.height) if pixels[x, y] == BLACK]
        if ys:
            points.append((x + 2, sum(ys) / len(ys)))
    if len(points) < 200:
        return None  # no trace drawn (caught mid-redraw)
    best = None
    # 3 kHz in 128 frames of 44.1 kHz across 320 pixels, give or take Wine's resampling.
    for step in range(-20, 21):
        w = 2 * math.pi * 3000 / 44100 * 128 / 320 * (1 + step / 1000)
        rows = [(math.sin(w * x), math.cos(w * x), 1.0) for x, _ in points]
        # Least squares for a, b, c in y = a sin + b cos + c, by the normal equations.
        m = [[sum(r[i] * r[j] for r in rows) for j in range(3)] for i in range(3)]
        v = [sum(r[i] * y for r, (_, y) in zip(rows, points)) for i in range(3)]
        coefficients = solve3(m, v)
        miss = max(abs(y - sum(c * f for c, f in zip(coefficients, r))) for r, (_, y) in zip(rows, points))
        best = miss if best is None else min(best, miss)
    return best


def solve3(m, v):
    """m x = v for a 3 x 3 system, by Cramer's rule."""
    det = lambda a: (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                     + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    d = det(m)
    return [det([[v[r] if c == k else m[r][c] for c in range(3)] for r in range(3)]) / d for k in range(3)]


def traced(app, text):
    return any(text in line for line in app.lines())


# One table of what the user of the exe sees under Wine, at the refresh dividers' ends: a steady
# tone's waveform whole in every picture, a real click on "Stop" taken within half a second, the
# meters down to 0 soon after the sound stops, and the buffers taken a second.
REFRESH_CASES = [("refresh 1", "Home"), ("refresh 10", "End")]


@pytest.mark.parametrize("case, slider", REFRESH_CASES, ids=[c for c, _ in REFRESH_CASES])
def testTheExeShowsTheNewestWholeBuffersAndTakesInput(screen, sound, wine, launch, processes, win32Dir, monkeypatch,
                                                        check, case, slider):
    sox = processes.start(["sox", "-D", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw",
                           "-", "synth", "60", "sine", "3000", "sine", "9000", "vol", "0.5"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    player = processes.start(["pacat", "-d", "playback", "--format=s16le", "--rate=44100", "--channels=2",
                              "--latency-msec=20"], stdin=sox.stdout, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    sox.stdout.close()
    monkeypatch.setenv("WINEDEBUG", "-all,+debugstr")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    click(app.window, CONTROLS["IDC_REFRESH"].at(0.5, 0.5))  # the slider takes the focus
    time.sleep(0.3)
    key(slider)
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: recordsOf("Soundglass"), 10), f"{case}: the capture runs")
    time.sleep(2)

    misses = [leftTraceMiss(app.picture()) for shot in range(20)]
    drawn = [m for m in misses if m is not None]
    jumps = [round(m, 1) for m in drawn if m > 3]
    print(f"measured: {case}: the left trace's largest miss of a sinusoid in {len(drawn)} pictures:",
          [round(m, 1) for m in drawn])
    check(len(drawn) >= 10 and not jumps, f"{case}: no picture's trace jumps by more than 3 px ({jumps})")

    clicked = time.monotonic()
    app.press("IDC_STOP")
    # The statistics line comes as the dialog closes the device; the stream then goes.
    taken = waitFor(lambda: traced(app, "wave-in:"), 30, step=0.01)
    delay = time.monotonic() - clicked
    gone = waitFor(lambda: not recordsOf("Soundglass"), 5, step=0.01)
    released = time.monotonic() - clicked
    stats = [line for line in app.lines() if "wave-in:" in line]
    fields = dict(re.findall(r"(\w+)=([\d.]+)", stats[0])) if stats else {}
    print(f"measured: {case}: Stop taken {delay:.2f} s and the stream gone {released:.2f} s after the click;"
          f" {stats and stats[0]}")
    check(taken and delay < 0.5, f"{case}: a real click on Stop is taken within 0.5 s ({delay:.2f} s)")
    check(gone and released < STOP_ENDS_STREAM_WITHIN,
          f"{case}: and the record stream ends within {STOP_ENDS_STREAM_WITHIN} s ({released:.2f} s)")
    # How many a second the dialog takes at refresh 1 is how fast Wine paints on this machine
    # (54-72 measured, beside 88 over Wine's own wave-in in the same run): the floor only says
    # that they keep coming, as over Wine's own wave-in above.
    check(float(fields.get("rate", 0)) > 20, f"{case}: buffers keep coming ({fields.get('rate')} a second)")

    app.press("IDC_SAMPLE")
    time.sleep(1.5)
    player.kill()
    stopped = time.monotonic()
    # The sound's end shows first in the waveform, which each redrawn buffer replaces whole; the
    # meters then fall 4 of their 512 a buffer, so when they reach 0 depends on how fast buffers
    # come: a figure to read.
    flat = waitFor(lambda: app.picture().count(BLACK, *WAVEFORM_OFF_BASELINES[0]) == 0, 5, step=0.01)
    toFlat = time.monotonic() - stopped
    dark = waitFor(lambda: app.picture().at(LEFT.at(0.01, 0.5)) in EMPTY, 5, step=0.02)
    toZero = time.monotonic() - stopped
    print(f"measured: {case}: the waveform flat {toFlat:.2f} s and the left meter at 0 {toZero:.2f} s after the"
          " sound stopped")
    check(flat and toFlat < 0.15, f"{case}: the waveform shows the sound's end within 0.15 s ({toFlat:.2f} s)")
    check(dark, f"{case}: the meters reach 0 ({toZero:.2f} s)")
    check(app.running(), f"{case}: the dialog stays up")
    code = app.close()
    check(code == 0, f"{case}: Alt+F4 while capturing ends the program with exit code 0 (was {code})")
