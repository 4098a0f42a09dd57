"""The linux program as a desktop sees it: under a Wayland compositor alone (a headless weston),
and through the accessibility bus as a screen reader reads and drives it."""
import json
import os
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from PIL import Image
from Xlib import Xatom

from helpers import BLACK, CONTROLS, FACE, SHADOW, WHITE, band, focus, key, waitFor, xdotool

HERE = Path(__file__).resolve().parent
METER = CONTROLS["IDC_LEVEL_LEFT"]


def clientOrigin(image):
    """Where the dialog's client area lies on a screenshot: found by the top of the left level
    meter's edge, a run of shadow exactly as wide as the meter less its corner, which is white.
    (Its foot lies where the compositor's pointer stands at first.)"""
    for y in range(image.height):
        run = 0
        for x in range(image.width):
            pixel = image.getpixel((x, y))
            if run == METER.width - 1 and pixel == WHITE:
                return x - METER.width + 1 - METER.left, y - METER.top
            run = run + 1 if pixel == SHADOW else 0
    return None


def waylandShot(wayland, work, name, check):
    """What weston shows, kept in work as name (and in the folder SOUNDGLASS_SHOTS names, for
    people to look at); None when it took no screenshot."""
    for old in work.glob("wayland-screenshot-*.png"):
        old.unlink()
    subprocess.run(["weston-screenshooter"], env=wayland, cwd=work, timeout=20, check=False)
    shots = sorted(work.glob("wayland-screenshot-*.png"))
    if not check(bool(shots), "weston took a screenshot"):
        return None
    image = Image.open(shots[-1]).convert("RGB")
    image.save(work / name)
    if os.environ.get("SOUNDGLASS_SHOTS"):
        image.save(Path(os.environ["SOUNDGLASS_SHOTS"]) / name)
    return image


def testShownUnderWaylandAlone(program, wayland, work, check):
    log = work / "wayland.log"
    with open(log, "w") as out:
        app = subprocess.Popen([program], env={**wayland, "SOUNDGLASS_LOG_BOXES": "1"}, stdout=out,
                               stderr=subprocess.STDOUT)
    try:
        maps = Path(f"/proc/{app.pid}/maps")
        loaded = waitFor(lambda: app.poll() is None and "libqwayland" in maps.read_text(), 20)
        check(loaded, "the program runs on Qt's Wayland platform")
        time.sleep(2)
        check(app.poll() is None, f"and stays up (exit code {app.poll()}): {log.read_text(errors='replace')!r}")
        image = waylandShot(wayland, work, "wayland.png", check)
        if image is None:
            return
        origin = clientOrigin(image)
        if not check(origin is not None, "the dialog is on the screen"):
            return
        ox, oy = origin
        first = band("both", 0)
        for what, point, colour, same in [
            ("the picture band is the dialog face", (160, 100), FACE, True),
            ("the Sample button stands at its place", CONTROLS["IDC_SAMPLE"].at(0, 0.5), FACE, False),
            ("the first both-channel band's edge stands at its place", (first.left, first.at(0, 0.6)[1]), SHADOW, True),
            ("it is empty inside", first.at(0.5, 0.6), FACE, True),
            ("left of it lies outside the bar", (first.left - 1, first.at(0, 0.6)[1]), FACE, True),
            ("the right level meter is empty at its place", CONTROLS["IDC_LEVEL_RIGHT"].at(0.5, 0.5), FACE, True),
        ]:
            seen = image.getpixel((ox + point[0], oy + point[1]))
            check((seen == colour) == same, f"{what} ({seen} at {point})")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(10)


def testPicturesUnderWaylandAreOpaque(accessibilityBus, sound, tone, wayland, program, work, check):
    """The pictures are what drawing calls put on the window's surface; a compositor that honours
    alpha shows the desktop through any of them that are not opaque. Sample is pressed over the
    accessibility bus: there is no X server to send keys through."""
    tone("playback", 30, "sine", "1000", "vol", "0.7")
    env = {**{k: v for k, v in os.environ.items() if k != "DISPLAY"}, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
           "XDG_RUNTIME_DIR": wayland["XDG_RUNTIME_DIR"], "WAYLAND_DISPLAY": wayland["WAYLAND_DISPLAY"]}
    with open(work / "wayland.log", "w") as out:
        app = subprocess.Popen([program], env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        if not check(waitFor(lambda: tree(app.pid), 20, step=0.5) is not None, "the program is on the bus"):
            return
        # Found while the meters are still empty; the window stays where it is.
        origin = waitFor(lambda: (image := waylandShot(wayland, work, "wayland-idle.png", check)) and
                         clientOrigin(image), 10, step=0.5)
        if not check(origin is not None, "the dialog is on the screen"):
            return
        atspi(app.pid, "press", "Sample")
        time.sleep(2)
        ox, oy = origin
        # Waveform and spectrum: the face and the black pen's lines, and nothing of the desktop.
        # The spectrum shows the real part of each bin, so its lines rise and fall with the tone's
        # phase against the buffer: each view must show lines in one of a few shots, and no shot
        # may show anything but the face and lines.
        shown = {"waveform": 0, "spectrum": 0}
        for shot in range(6):
            image = waylandShot(wayland, work, "wayland-sampling.png", check)
            if image is None:
                return
            for what, left, right in [("waveform", 0, 320), ("spectrum", 330, 480)]:
                seen = {}
                for y in range(200):
                    for x in range(left, right):
                        colour = image.getpixel((ox + x, oy + y))
                        seen[colour] = seen.get(colour, 0) + 1
                others = {c: n for c, n in seen.items() if c not in (FACE, BLACK)}
                face, black = seen.get(FACE, 0), seen.get(BLACK, 0)
                if black > 100 and face > black:
                    shown[what] = max(shown[what], black)
                check(not others, f"the {what} is face and lines only ({sorted(others.items())[:5]})")
            if all(shown.values()):
                break
            time.sleep(0.13 + 0.05 * shot)
        for what, black in shown.items():
            check(black > 0, f"the {what} shows lines on the face ({black} black pixels at best)")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(10)


def testWaylandIsPreferredWhereBothDisplaysAnswer(program, wayland, screen, check):
    app = subprocess.Popen([program], env={**wayland, "DISPLAY": os.environ["DISPLAY"]}, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        maps = Path(f"/proc/{app.pid}/maps")
        loaded = waitFor(lambda: app.poll() is None and "libqwayland" in maps.read_text(), 20)
        check(loaded, "the program runs on Qt's Wayland platform")
        check(app.poll() is None and "libqxcb" not in maps.read_text(), "and not on X11")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(10)


@pytest.fixture
def waylandOnX(screen, work, request):
    """A weston shown in a window of the private Xvfb, so that the X pointer (xdotool) is the
    compositor's pointer, at the same coordinates; the environment a client needs to reach it."""
    run = work / "wayland-on-x"
    run.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env["XDG_RUNTIME_DIR"] = str(run)
    with open(work / "weston-on-x.log", "w") as log:
        weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman", "--socket=soundglass",
                                   "--width=800", "--height=600", "--debug", "--idle-time=0"],
                                  env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT)

    def end():
        weston.terminate()
        weston.wait(10)

    request.addfinalizer(end)
    if not waitFor(lambda: (run / "soundglass").exists(), 10):
        pytest.fail(f"weston did not start (see {work / 'weston-on-x.log'})")
    del env["DISPLAY"]
    env["WAYLAND_DISPLAY"] = "soundglass"
    return env


def darkPixels(image, left, top, right, bottom):
    """The points of a box of the screenshot that are nearly black: the boxes' glyphs."""
    return [(x, y) for y in range(max(top, 0), bottom) for x in range(left, right)
            if sum(image.getpixel((x, y))) < 150]


def testTheCaptionUnderWaylandOffersTheCloseBoxOnly(program, waylandOnX, work, check):
    """Weston leaves the title bar to the program. Right of the caption's text, in the rows just
    above the client area, the close box shows its glyph and the places of a minimise and a
    maximise box are plain; a drag on the caption moves the window by as much, and a click on
    the close box ends the program as a close does."""
    app = subprocess.Popen([program], env=waylandOnX, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        image = waitFor(lambda: (shot := waylandShot(waylandOnX, work, "caption.png", check)) and
                        clientOrigin(shot) and shot, 20, step=0.5)
        if not check(image is not None, "the dialog is on the screen"):
            return
        ox, oy = clientOrigin(image)
        # The picture band is the face from edge to edge.
        right = next(x for x in range(ox, image.width) if image.getpixel((x, oy + 100)) != FACE)
        width = right - ox
        top, bottom = oy - 26, oy - 2
        closeBox = darkPixels(image, right - 26, top, right, bottom)
        check(len(closeBox) > 10, f"the close box shows its glyph ({len(closeBox)} dark points)")
        others = darkPixels(image, right - 80, top, right - 28, bottom)
        check(not others, f"nothing stands where minimise and maximise would ({others[:5]})")
        if not closeBox:
            return
        # Weston follows the X pointer only once it has entered weston's window from outside.
        for point in [(900, 700), (790, 590)]:
            xdotool("mousemove", *point)
            time.sleep(0.1)
        grab = (ox + width // 4, oy - 8)
        xdotool("mousemove", *grab)
        time.sleep(0.1)
        xdotool("mousedown", 1)
        time.sleep(0.1)
        for step in range(1, 5):
            xdotool("mousemove", grab[0] + 15 * step, grab[1] + 10 * step)
            time.sleep(0.1)
        xdotool("mouseup", 1)
        time.sleep(0.5)
        moved = waitFor(lambda: (shot := waylandShot(waylandOnX, work, "caption-moved.png", check)) and
                        clientOrigin(shot), 5, step=0.5)
        check(moved == (ox + 60, oy + 40), f"the drag moved the window by as much ({(ox, oy)} to {moved})")
        check(app.poll() is None, "the program runs on after the drag")
        if not moved:
            return
        x = sum(p[0] for p in closeBox) // len(closeBox) + moved[0] - ox
        y = sum(p[1] for p in closeBox) // len(closeBox) + moved[1] - oy
        xdotool("mousemove", x - 3, y)
        time.sleep(0.1)
        xdotool("mousemove", x, y)
        time.sleep(0.1)
        xdotool("click", 1)
        check(waitFor(lambda: app.poll() is not None, 10), "a click on the close box ends the program")
        check(app.poll() == 0, f"with exit code 0 ({app.poll()})")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(10)


def atspi(pid, *command):
    run = subprocess.run(["/usr/bin/python3", HERE / "atspi_client.py", str(pid), *command],
                         capture_output=True, text=True, timeout=30)
    return run.returncode, run.stdout


def tree(pid):
    code, out = atspi(pid, "tree")
    return [json.loads(line) for line in out.splitlines()] if code == 0 else None


def testReadAndDrivenThroughTheAccessibilityBus(accessibilityBus, sound, tone, launch, program, check):
    tone("playback", 30, "sine", "1000", "vol", "0.7")
    app = launch([program], QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    items = waitFor(lambda: tree(app.process.pid), 20, step=0.5)
    if not check(items is not None, "the program is on the accessibility bus"):
        return
    top, children = items[0], items[1:]
    check((top["role"], top["name"]) == ("dialog", "Soundglass"), f"a dialog named Soundglass ({top})")
    check(len(children) == 41, f"with all 41 controls ({len(children)})")
    roles = {}
    for c in children:
        roles[c["role"]] = roles.get(c["role"], 0) + 1
    # Qt hands group boxes (its "grouping") to AT-SPI as panels.
    check(roles == {"push button": 2, "progress bar": 32, "slider": 1, "label": 2, "panel": 4},
          f"buttons, meters, slider, labels and group boxes ({roles})")
    byName = {(c["name"], c["role"]): c for c in children}
    check(len(byName) == 41 and all(c["name"] for c in children), "each with a name of its own")
    sample = byName.get(("Sample", "push button"), {})
    check("press" in [a.lower() for a in sample.get("actions", [])], f"Sample can be pressed ({sample})")
    slider = byName.get(("Refresh Delay", "slider"), {})
    check((slider.get("minimum"), slider.get("maximum")) == (1, 10), f"the slider runs 1..10 ({slider})")
    meter = byName.get(("L", "progress bar"), {})
    check(meter.get("value") == 0 and meter.get("maximum") == 512, f"the left level meter, empty ({meter})")
    meters = [c for c in children if c["role"] == "progress bar"]
    offering = {c["name"]: c.get("actions") for c in meters if c.get("actions", [])}
    check(len(meters) == 32 and offering == {}, f"no meter offers an action ({offering})")
    # What a screen reader says of a band: its name, then its description.
    said = {f'{c["name"]}, {c["description"]}' for c in meters if c["description"]}
    for band in ["Left Channel 5, 10.2 to 12.2 kHz", "Right Channel 1, 1.9 to 4.0 kHz",
                 "Both Channels 10, 20.5 to 21.9 kHz"]:
        check(band in said, f"a band described by its range: {band}")
    check(len(said) == 30, f"all 30 bands, and nothing else, described ({len(said)})")

    atspi(app.process.pid, "press", "Sample")

    def litMeters():
        return sorted(c["name"] for c in tree(app.process.pid) or []
                      if c.get("role") == "progress bar" and c.get("value", 0) > 0)

    # The level meters move with the first buffer, the bands with the first redraw; a snapshot
    # may fall between them, so wait for one that shows both.
    def levelsAndBands():
        n = litMeters()
        return n if "L" in n and any(m.startswith("Both Channels") for m in n) else None

    names = waitFor(levelsAndBands, 10, step=0.5) or litMeters()
    check("L" in names and "R" in names, f"pressing Sample starts the meters, heard on the bus ({names})")
    check(any(n.startswith("Both Channels") for n in names), "and the bands")

    atspi(app.process.pid, "set", "Refresh Delay", "4")
    value = waitFor(lambda: next((c.get("value") for c in tree(app.process.pid) or [] if c["name"] == "Refresh Delay"
                                  and c["role"] == "slider"), None) == 4, 10, step=0.3)
    check(value, "the slider is set to 4 through the bus")
    shot = app.picture()
    shot.image.save(Path(app.log).parent / "atspi.png")
    code = app.close()
    check(code == 0, f"Alt+F4 still ends it with exit code 0 (was {code})")


def focused(pid):
    """The names of the program's objects that say they are focused, the window's first."""
    items = tree(pid) or []
    return [c["name"] or c["role"] for c in items if c.get("focused")]


def testOneObjectIsFocusedAndEveryMoveIsHeard(accessibilityBus, launch, program, work, check):
    """After each Tab and arrow key exactly one object is focused, and a screen reader listening
    for focus hears the move, also onto the level meters, which show no focus."""
    app = launch([program], QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    if not check(waitFor(lambda: tree(app.process.pid), 20, step=0.5) is not None, "the program is on the bus"):
        return
    with open(work / "focus-events.log", "w") as log:
        listener = subprocess.Popen(["/usr/bin/python3", HERE / "atspi_client.py", str(app.process.pid), "listen"],
                                    stdout=subprocess.PIPE, stderr=log, text=True)
    try:
        check(listener.stdout.readline().strip() == "ready", "the listener is registered")
        heard = []
        reader = threading.Thread(target=lambda: heard.extend(json.loads(line)["name"] for line in listener.stdout),
                                  daemon=True)
        reader.start()
        focus(app.window)
        check(waitFor(lambda: focused(app.process.pid) == ["Sample"], 10), f"Sample alone ({focused(app.process.pid)})")
        for keyName, expected in [("Tab", "Stop"), ("Tab", "Refresh Delay"), ("Tab", "Sample"), ("Right", "Stop"),
                                  ("Right", "L"), ("Down", "R"), ("shift+Tab", "Stop"), ("Left", "Sample")]:
            before = len(heard)
            key(keyName)
            now = waitFor(lambda: (f := focused(app.process.pid)) == [expected] and f, 10, step=0.2)
            check(now, f"after {keyName}: {expected} alone is focused ({focused(app.process.pid)})")
            check(waitFor(lambda: heard[before:] and heard[-1] == expected, 10, step=0.2),
                  f"and a focus event said so ({heard[before:]})")
    finally:
        listener.terminate()
        listener.wait(10)
    check(app.close() == 0, "Alt+F4 still ends it")


DESKTOP_ENTRY = HERE.parent.parent / "packaging/org.soundglass.Soundglass.desktop"


def entryField(name):
    return next(line.split("=", 1)[1] for line in DESKTOP_ENTRY.read_text().splitlines()
                if line.startswith(name + "="))


def xprop(window, name):
    return subprocess.run(["xprop", "-id", str(window), name], capture_output=True, text=True, timeout=10).stdout


def iconSizes(window):
    return re.findall(r"Icon \((\d+) x (\d+)\)", xprop(window, "_NET_WM_ICON"))


def iconImages(app):
    """The images of the dialog's _NET_WM_ICON by size, each its ARGB values row by row."""
    connection = app.screen.connection
    found = connection.create_resource_object("window", app.window).get_full_property(
        connection.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    values, images = list(found.value) if found else [], {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        images[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return images


def icoImage(size):
    """The ARGB values of the program's icon file's image of that size, row by row."""
    ico = Image.open(HERE.parent.parent / "app/soundglass.ico")
    image = ico.ico.getimage((size, size)).convert("RGBA")
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in image.getdata()]


def alike(shown, drawn):
    """Pixels equal but for the rounding of a pass through premultiplied alpha, as Qt's pixmaps make."""
    return shown is not None and len(shown) == len(drawn) and all(
        abs((a >> shift & 255) - (b >> shift & 255)) <= 2 for a, b in zip(shown, drawn) for shift in (0, 8, 16, 24))


def testTheWindowIsTheMenuEntrysOnX11(launch, program, work, check):
    """The desktop matches a window to its menu entry by WM_CLASS (the entry's StartupWMClass) and
    shows its _NET_WM_ICON: the icon theme's where it has one, the program's own otherwise."""
    theme = work / "share/icons/hicolor"
    (theme / "48x48/apps").mkdir(parents=True)
    (theme / "index.theme").write_text("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                       "[48x48/apps]\nSize=48\nType=Fixed\n")
    Image.new("RGBA", (48, 48), (255, 0, 0, 255)).save(theme / "48x48/apps" / f"{entryField('Icon')}.png")
    # A theme's icon is offered at the sizes desktops ask for, made smaller where the theme has
    # only a larger image, never larger.
    small = [("16", "16"), ("24", "24"), ("32", "32"), ("48", "48")]
    for case, dataDirs, sizes in [("no theme icon: the program's own", work / "none", small),
                                  ("the theme's icon", work / "share", small)]:
        app = launch([program], XDG_DATA_DIRS=str(dataDirs))
        wmClass = re.findall(r'"([^"]*)"', xprop(app.window, "WM_CLASS"))
        check(len(wmClass) == 2 and wmClass[1] == entryField("StartupWMClass") == DESKTOP_ENTRY.stem,
              f"{case}: WM_CLASS {wmClass} has the entry's StartupWMClass, the desktop id")
        check(iconSizes(app.window) == sizes, f"{case}: _NET_WM_ICON in {sizes} ({iconSizes(app.window)})")
        if dataDirs == work / "none":
            images = iconImages(app)
            same = [size for size in (16, 48) if alike(images.get((size, size)), icoImage(size))]
            check(same == [16, 48], f"{case}: the 16 and 48 pixel images are the icon file's (alike: {same})")
        else:
            images = iconImages(app)
            red = [size for size in (16, 48) if set(images.get((size, size), [])) == {0xffff0000}]
            check(red == [16, 48], f"{case}: the 16 and 48 pixel images are the theme's (red: {red})")
        check(app.close() == 0, "Alt+F4 ends it")


def testTheAppIdUnderWaylandIsTheDesktopId(program, wayland, work, check):
    log = work / "wayland-protocol.log"
    with open(log, "w") as out:
        app = subprocess.Popen([program], env={**wayland, "WAYLAND_DEBUG": "1"}, stdout=out, stderr=subprocess.STDOUT)
    try:
        said = waitFor(lambda: re.findall(r'set_app_id\("([^"]*)"\)', log.read_text(errors="replace")), 20)
        check(said == [DESKTOP_ENTRY.stem], f"the app id is the desktop id ({said})")
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(10)
