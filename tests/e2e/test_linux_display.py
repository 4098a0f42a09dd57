"""What the dialog shows of a tone of 5.2 kHz (near bin 15, in band 1 counting from 0) at half
scale on the left channel alone, read from screenshots at the template's positions; and the
slider at 10 lowering the redraw rate ten-fold while the level meters keep theirs."""
import random
import time

from helpers import BLACK, CONTROLS, FACE, band, focus, isLit, key, waveStats

LEFT, RIGHT = CONTROLS["IDC_LEVEL_LEFT"], CONTROLS["IDC_LEVEL_RIGHT"]
LIT, EMPTY = isLit, lambda colour: colour == FACE  # an empty bar shows the face inside its edge
# Bars in the first screenshot: (what, client pixel, what its colour must be).
BARS = [
    ("the left level meter is lit at a quarter", LEFT.at(0.25, 0.5), LIT),
    ("the left level meter is dark at three quarters", LEFT.at(0.75, 0.5), EMPTY),
    ("the right level meter is at 0", RIGHT.at(0.01, 0.5), EMPTY),
    ("left band 1 is up", band("left", 1).at(1 / 3, 0.5), LIT),
    ("right band 1 is at 0", band("right", 1).at(1 / 3, 0.5), EMPTY),
    ("both-channel band 1 is up", band("both", 1).at(1 / 3, 0.5), LIT),
    ("left band 6 is at 0", band("left", 6).at(1 / 3, 0.5), EMPTY),
]
# Black trace pixels in rectangles (x, y, width, height) of the 320 x 200 waveform view (left
# baseline y = 50, right y = 150) in the first screenshot: (what, rectangle, test of the count).
TRACES = [
    ("the left trace swings above its baseline", (2, 25, 318, 20), lambda n: n > 20),
    ("the left trace swings below its baseline", (2, 56, 318, 20), lambda n: n > 20),
    ("the right trace is the flat baseline", (2, 150, 318, 1), lambda n: n == 318),
]
RIGHT_TRACE_OFF_BASELINE = (2, 100, 318, 50)
# The spectrum view draws the left spectrum's line i at x = 330 + i, the right one's from x = 404.
LEFT_BIN_15 = (344, 60, 3, 1)
RIGHT_SPECTRUM = (404, 0, 64, 199)


def testToneOnTheLeftAndTheRefreshDivider(launch, program, sound, tone, check):
    tone("playback", 30, "sine", "5200", "remix", "1", "0", "vol", "0.5")
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    app.press("IDC_SAMPLE")
    time.sleep(1.5)

    first = app.picture()
    for what, point, colourTest in BARS:
        check(colourTest(first.at(point)), f"{what} ({first.at(point)} at {point})")
    for what, rectangle, countTest in TRACES:
        count = first.count(BLACK, *rectangle)
        check(countTest(count), f"{what} ({count} black pixels)")
    # The spectrum shows the real part of each bin, so the line rises and falls with the tone's
    # phase against the buffer: a few shots in a row can all miss it. Shots at uneven intervals
    # do not keep step with that phase.
    shots = 24
    pause = random.Random(15)
    leftLines = rightLines = rightTraceOff = 0
    for shot in range(shots):
        picture = first if shot == 0 else app.picture()
        rightTraceOff += picture.count(BLACK, *RIGHT_TRACE_OFF_BASELINE) > 0
        leftLines += picture.count(BLACK, *LEFT_BIN_15) > 0
        rightLines += picture.count(BLACK, *RIGHT_SPECTRUM)
        time.sleep(pause.uniform(0.02, 0.09))
    check(leftLines > 0, f"the left spectrum shows its bin-15 line ({leftLines} of {shots} shots)")
    check(rightLines == 0, f"the right spectrum stays empty ({rightLines} black pixels)")
    check(rightTraceOff == 0, f"the right trace never leaves its baseline ({rightTraceOff} of {shots} shots)")

    time.sleep(1.5)
    app.press("IDC_STOP")
    app.waitLines("wave-in:", 5)
    focus(app.window)
    # Clicking Stop focused it; the next tab stop is the slider.
    for name in ("Tab", "End"):
        key(name)
        time.sleep(0.1)
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    time.sleep(3)
    app.press("IDC_STOP")
    lines = app.waitLines("wave-in:", 5, count=2) or ["wave-in:", "wave-in:"]
    print("divider 1: ", lines[0])
    print("divider 10:", lines[1])
    divider1, divider10 = waveStats(lines[0]), waveStats(lines[1])

    def perBuffer(stats, name):
        return stats.get(name, 0) / stats["buffers"] if stats.get("buffers") else 0

    copies1, copies10 = perBuffer(divider1, "window_copies"), perBuffer(divider10, "window_copies")
    levels1, levels10 = perBuffer(divider1, "horizontal_bar_moves"), perBuffer(divider10, "horizontal_bar_moves")
    check(1.9 < copies1 <= 2.01, f"divider 1: two pictures copied per buffer ({copies1:.3f})")
    check(0.18 < copies10 < 0.22, f"divider 10: a tenth of that ({copies10:.3f})")
    check(1.99 < levels1 <= 2.01 and 1.99 < levels10 <= 2.01,
          f"the level meters move with every buffer ({levels1:.3f}, {levels10:.3f})")
    check(divider10.get("dropped") == 0, f"no frame dropped while no screenshot was taken ({divider10.get('dropped')})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
