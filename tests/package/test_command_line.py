"""--help and --version answer without a display; any other argument is refused before one is looked for."""
import os
import subprocess
from pathlib import Path

import pytest

PROGRAM = os.environ["SOUNDGLASS_PROGRAM"]
VERSION = os.environ["SOUNDGLASS_VERSION"]

# No display at all, and an X display that cannot be reached: neither may matter here.
DISPLAYS = {
    "none": {},
    "unreachable": {"DISPLAY": ":4242", "QT_QPA_PLATFORM": "xcb"},
}

HELP_MENTIONS = [
    "Usage: soundglass",
    "level meters", "waveform", "band meters", "spectrum",
    "Tab, Shift+Tab", "Left, Right, Up, Down", "Home, End", "Page Up, Page Down", "Enter, Space", "Alt+F4",
    "SOUNDGLASS_WAVE_STATS", "SOUNDGLASS_LOG_BOXES", "PULSE_SERVER", "QT_QPA_PLATFORM", "DISPLAY",
    "0  the window was closed", "1  the display was lost", "2  no display", "3  the program's built-in resources",
    "4  too few file descriptors", "off for\n0, an empty value",
]


def run(args, display):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(DISPLAYS[display])
    return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=20)


@pytest.mark.parametrize("display", DISPLAYS)
@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_names_keys_environment_and_exit_codes(option, display):
    result = run([option], display)
    assert (result.returncode, result.stderr) == (0, "")
    missing = [text for text in HELP_MENTIONS if text not in result.stdout]
    assert missing == []
    assert [line for line in result.stdout.splitlines() if len(line) > 79] == []


@pytest.mark.parametrize("display", DISPLAYS)
def test_version_is_the_version_resource(display):
    result = run(["--version"], display)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"soundglass {VERSION}\n", "")


@pytest.mark.parametrize("display", DISPLAYS)
@pytest.mark.parametrize("args, says", [
    (["--bogus"], "unknown option '--bogus'"),
    (["-platform", "offscreen"], "unknown option '-platform'"),
    (["song.wav"], "unexpected argument 'song.wav'"),
    (["--versions"], "unknown option '--versions'"),
])
def test_other_arguments_are_refused_before_the_display_is_looked_for(args, says, display):
    result = run(args, display)
    assert result.returncode == 2
    assert result.stdout == ""
    assert says in result.stderr and "--help" in result.stderr
    assert "display" not in result.stderr


def test_without_arguments_the_display_is_still_required():
    result = run([], "none")
    assert result.returncode == 2
    assert "no display" in result.stderr


def manualText():
    """The manual page as man shows it, on one long line per paragraph."""
    source = Path(os.environ["SOUNDGLASS_SOURCE_DIR"]) / "packaging/soundglass.1"
    env = {**os.environ, "MANWIDTH": "1000", "MAN_KEEP_FORMATTING": "", "LANG": "C.UTF-8"}
    return subprocess.run(["man", "-l", str(source)], env=env, check=True, capture_output=True, text=True).stdout


def documents():
    source = Path(os.environ["SOUNDGLASS_SOURCE_DIR"])
    return {
        "--help": run(["--help"], "none").stdout,
        "manual page": manualText(),
        "README.md": (source / "README.md").read_text(),
        "package README": (source / "packaging/README").read_text(),
    }


# What the keys and the display choice really do, and the old wordings that said otherwise.
EVERY_DOCUMENT_SAYS = ["a fifth of its range of 1 to 10, rounded down", "shows no focus", "WAYLAND_DISPLAY",
                       "off for 0"]
NO_DOCUMENT_SAYS = ["a larger step", "the other button", "the other one", "xcb (X11) unless set"]
ALSO_SAYS = {
    "manual page": ["SEE ALSO", "What the bands show", "10.2 to 12.2 kHz", "QT_SCALE_FACTOR", "dark", "AT-SPI",
                    "Wayland"],
    "README.md": ["Wayland", "QT_SCALE_FACTOR", "dark desktop theme", "Screen readers", "AT-SPI",
                  "Left Channel 5, 10.2 to 12.2 kHz", "10.2-12.2"],
    "package README": ["10.2 to 12.2 kHz", "AT-SPI", "dark desktop theme", "playback mix"],
}


def test_the_documents_say_what_the_keys_and_the_display_do():
    wrong = {}
    for name, text in documents().items():
        flat = " ".join(text.replace("\u2010\n", "").split())  # man's hyphenation, and line breaks
        missing = [t for t in EVERY_DOCUMENT_SAYS + ALSO_SAYS.get(name, []) if t not in flat]
        stale = [t for t in NO_DOCUMENT_SAYS if t in flat]
        if missing or stale:
            wrong[name] = {"missing": missing, "stale": stale}
    assert wrong == {}
