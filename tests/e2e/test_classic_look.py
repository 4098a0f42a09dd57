"""The linux dialog's controls look exactly as the exe's classic controls under Wine: both
programs shot under the same Xvfb at scale 1 with no window manager, the exe in a Wine prefix
of its own with the theme off and the system colours set to the stand-in's, in eight states
(idle with the focus on Sample, on Stop, on the slider; the thumb held mid-drag; Stop held
pressed; capturing a steady tone with each of the three focus states). Each control is held to
0 differing pixels in the exe's rectangle, outside the text's glyph boxes; the text inside
them too, where Wine's Tahoma draws it (counted apart). While capturing, the fills follow
what each program recorded at its moment: the span between the two fills' ends is left out."""
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from helpers import CONTROLS, ROOT, band, dux, duy, focus, key, xdotool

# The stand-in's GetSysColor values, by the names Wine's registry gives them.
COLOURS = {
    "ButtonFace": (240, 240, 240), "ButtonHilight": (255, 255, 255), "ButtonLight": (227, 227, 227),
    "ButtonShadow": (160, 160, 160), "ButtonDkShadow": (105, 105, 105), "ButtonText": (0, 0, 0),
    "Window": (255, 255, 255), "WindowText": (0, 0, 0), "WindowFrame": (100, 100, 100),
    "Hilight": (0, 120, 215), "HilightText": (255, 255, 255), "GrayText": (109, 109, 109),
}
TEXT, FILL = COLOURS["WindowText"], COLOURS["Hilight"]
STATES = ["idle, Sample focused", "idle, Stop focused", "idle, slider focused", "thumb held mid-drag",
          "Stop held pressed", "capturing, Sample focused", "capturing, Stop focused", "capturing, slider focused"]
PICTURE_BAND = 200  # the waveform and spectrum views above the controls: not controls
LEVELS = ["IDC_LEVEL_LEFT", "IDC_LEVEL_RIGHT"]
BANDS = [band(row, i) for row in ("left", "right", "both") for i in range(10)]
SLIDER = CONTROLS["IDC_REFRESH"]


class Box:
    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height

    def pixels(self):
        return {(x, y) for y in range(self.top, self.top + self.height) for x in range(self.left, self.left + self.width)}


def templateBoxes():
    """Every control of the template, ids or not, as (kind, box): group boxes and statics have no
    ids of their own."""
    line = re.compile(r'^\s*CONTROL\s+"([^"]*)",\s*(\w+),\s*"([^"]*)",([^,]*),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*$', re.M)
    boxes = []
    for m in line.finditer((ROOT / "app" / "soundglass.rc").read_text()):
        text, ident, cls, style = m.groups()[:4]
        x, y, cx, cy = map(int, m.groups()[4:])
        kind = {"msctls_progress32": "band meters" if "PBS_VERTICAL" in style else "level meters",
                "msctls_trackbar32": "trackbar", "Static": "statics"}.get(
            cls, "group boxes" if "BS_GROUPBOX" in style else "push buttons")
        boxes.append((kind, Box(dux(x), duy(y), dux(cx), duy(cy))))
    return boxes


BOXES = templateBoxes()
KINDS = ["level meters", "band meters", "trackbar", "group boxes", "push buttons", "statics", "face"]


def areas(size):
    """The pixels each kind of control is compared over: its controls' rectangles, a group box's
    without the controls inside it, the face everything else below the picture band."""
    taken = {kind: set() for kind in KINDS}
    for kind, box in BOXES:
        taken[kind] |= box.pixels()
    others = set().union(*(taken[k] for k in KINDS if k != "group boxes"))
    taken["group boxes"] -= others
    everything = Box(0, PICTURE_BAND, size[0], size[1] - PICTURE_BAND).pixels()
    taken["face"] = everything - others - taken["group boxes"]
    return taken


def glyphBoxes(images, compared):
    """Each control's text's ink box in either picture, a pixel wider all round; a group box's
    text lies in the cell's rows at its top. (The focus rectangle inverts the thumb's white to
    black: the controls inside a group box are no part of it.)"""
    boxes = set()
    for kind, box in BOXES:
        if kind not in ("group boxes", "push buttons", "statics"):
            continue
        rows = 14 if kind == "group boxes" else box.height
        region = Box(box.left, box.top, box.width, rows).pixels() & compared[kind]
        ink = [(x, y) for (x, y) in region for image in images if image.getpixel((x, y)) == TEXT]
        if ink:
            xs, ys = [x for x, _ in ink], [y for _, y in ink]
            boxes |= Box(min(xs) - 1, min(ys) - 1, max(xs) - min(xs) + 3, max(ys) - min(ys) + 3).pixels()
    return boxes


def fillSpans(images):
    """The pixels between where the two pictures' bar fills end, bar by bar: while capturing, the
    fill's length is what each program recorded at its moment."""
    spans = set()
    for box in [CONTROLS[i] for i in LEVELS] + BANDS:
        vertical = box.height > box.width
        ends = []
        for image in images:
            if vertical:
                x = box.left + box.width // 2
                lit = [y for y in range(box.top, box.top + box.height) if image.getpixel((x, y)) == FILL]
                ends.append(min(lit) if lit else box.top + box.height - 2)
            else:
                y = box.top + box.height // 2
                lit = [x for x in range(box.left, box.left + box.width) if image.getpixel((x, y)) == FILL]
                ends.append(max(lit) + 1 if lit else box.left + 2)
        low, high = min(ends), max(ends)
        if vertical:
            spans |= Box(box.left + 2, low, box.width - 4, high - low).pixels()
        else:
            spans |= Box(low, box.top + 2, high - low, box.height - 4).pixels()
    return spans


@pytest.fixture
def classicPrefix(work, monkeypatch):
    """A Wine prefix of the test's own, theme off, the stand-in's colours."""
    folder = work / "wine"
    colours = "".join(f'"{name}"="{r} {g} {b}"\n' for name, (r, g, b) in COLOURS.items())
    settings = work / "classic.reg"
    settings.write_text("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager]\n"
                        '"ThemeActive"="0"\n"DllName"=-\n\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\n' + colours)
    script = f'source "{ROOT}/scripts/lib/wine.sh" && wine_prefix_start "{folder}" && wine regedit "{settings}" && wineserver -w'
    subprocess.run(["bash", "-c", script], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    monkeypatch.setenv("WINEPREFIX", str(folder / "prefix"))
    monkeypatch.setenv("WINEDEBUG", "-all")
    yield
    subprocess.run(["wineserver", "-k"], check=False, stderr=subprocess.DEVNULL)


def shootStates(app, work, name):
    """The eight states, in order, as client-area pictures (kept in work)."""
    shots = []

    def shoot():
        time.sleep(0.5)
        image = app.clientImage().convert("RGB")
        image.save(work / f"{name}-{len(shots)}.png")
        if os.environ.get("SOUNDGLASS_SHOTS"):
            image.save(Path(os.environ["SOUNDGLASS_SHOTS"]) / f"classic-{name}-{len(shots)}.png")
        shots.append(image)

    def at(control, x, y):
        xdotool("mousemove", "--window", app.window, control.left + x, control.top + y)

    shoot()
    focus(app.window)
    key("Tab")
    shoot()
    key("Tab")
    shoot()
    at(SLIDER, 13, 20)  # the thumb's middle at 1
    xdotool("mousedown", 1)
    for x in range(17, 78, 4):
        at(SLIDER, x, 20)
        time.sleep(0.02)
    shoot()
    xdotool("mouseup", 1)
    key("Home")
    stop = CONTROLS["IDC_STOP"]
    at(stop, stop.width // 2, stop.height // 2)
    xdotool("mousedown", 1)
    shoot()
    xdotool("mouseup", 1)
    app.press("IDC_SAMPLE")
    time.sleep(1.5)
    shoot()
    key("Tab")
    shoot()
    key("Tab")
    shoot()
    return shots


def testControlsAreDrawnAsTheExesClassicControls(screen, sound, tone, classicPrefix, launch, program, win32Dir,
                                                 work, check):
    tone("playback", 120, "sine", "5200", "vol", "0.5")
    shots = {}
    for name, args in (("exe", ["wine", win32Dir / "soundglass.exe"]), ("linux", [program])):
        app = launch(args, log=f"{name}.log")
        shots[name] = shootStates(app, work, name)
        check(app.close() == 0, f"the {name} program ends with exit code 0")
    size = shots["exe"][0].size
    if not check(all(image.size == size for images in shots.values() for image in images),
                 f"both client areas are {size}"):
        return
    compared = areas(size)
    textTotal = textArea = 0
    for index, state in enumerate(STATES):
        pair = [shots["exe"][index], shots["linux"][index]]
        text = glyphBoxes(pair, compared)
        left = fillSpans(pair) if state.startswith("capturing") else set()
        differing = {(x, y) for y in range(PICTURE_BAND, size[1]) for x in range(size[0])
                     if pair[0].getpixel((x, y)) != pair[1].getpixel((x, y))}
        for kind in KINDS:
            area = compared[kind] - text - left
            wrong = sorted(area & differing, key=lambda p: (p[1], p[0]))
            check(not wrong, f"{kind}, {state}: {len(wrong)} of {len(area)} pixels differ"
                             + (f" (first at {wrong[0]})" if wrong else "")
                             + (f", {len(compared[kind] & left)} left out between the fills' ends" if left & compared[kind] else ""))
        textTotal += len(text & differing)
        textArea += len(text)
    print(f"measured: text {textTotal} of {textArea} pixels in the glyph boxes differ over the eight states")
    check(textTotal == 0, f"the text is drawn as the exe draws it ({textTotal} of {textArea} pixels differ)")
