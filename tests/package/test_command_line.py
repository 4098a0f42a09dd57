"""--help and --version answer without a display; any other argument is refused before one is looked for."""
import os
import subprocess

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
