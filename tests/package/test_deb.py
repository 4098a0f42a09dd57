"""The .deb of the linux program: what it holds, and what Debian's checkers say of it."""
import gzip
import re
import subprocess
from urllib.parse import urlsplit
from xml.etree import ElementTree

import pytest

from conftest import BUILD, ICON_SIZES, VERSION, cpack, png_size

APP_ID = "org.soundglass.Soundglass"
DOC = "usr/share/doc/soundglass"


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    return cpack(BUILD, "DEB", tmp_path_factory.mktemp("deb"))


@pytest.fixture(scope="module")
def root(deb, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    return root


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_name_and_control_fields(deb):
    assert deb.name == f"soundglass_{VERSION}_amd64.deb"
    assert [field(deb, f) for f in ("Package", "Version", "Architecture", "Section")] == \
           ["soundglass", VERSION, "amd64", "sound"]
    depends = [d.split()[0] for d in field(deb, "Depends").split(", ")]
    missing = [p for p in ("libqt6gui6", "libqt6core6", "libpulse0", "libxcb1",
                           "libstdc++6", "libc6", "fonts-liberation2") if p not in depends]
    assert missing == []
    assert "libqt6widgets6" not in depends, "windows are Qt GUI windows, without Qt Widgets"
    recommends = field(deb, "Recommends")
    assert "pulseaudio" in recommends
    assert "fonts-wine" in recommends, "the dialog's font as the classic dialog shows it"


@pytest.mark.parametrize("path", [
    "usr/bin/soundglass",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    "usr/share/icons/hicolor/scalable/apps/soundglass.svg",
    "usr/share/man/man1/soundglass.1.gz",
    f"{DOC}/copyright",
    f"{DOC}/changelog.gz",
])
def test_holds(root, path):
    assert (root / path).is_file()


def test_icons_in_every_hicolor_size(root):
    sizes = {}
    for size in ICON_SIZES:
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/soundglass.png"
        sizes[size] = png_size(icon.read_bytes()) if icon.is_file() else None
    assert sizes == {size: (size, size) for size in ICON_SIZES}


def test_changelog_names_this_version(root):
    first = gzip.decompress((root / DOC / "changelog.gz").read_bytes()).decode().splitlines()[0]
    assert first.startswith(f"soundglass ({VERSION}) ")


def test_desktop_entry_is_valid(root):
    entry = root / f"usr/share/applications/{APP_ID}.desktop"
    result = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
    # Each finding is "FILE: KIND: message"; hints are advice, errors and warnings are faults. The
    # messages' wording is the tool's and may change with its version.
    findings = [line.split(": ", 2)[1:] for line in (result.stdout + result.stderr).splitlines()
                if line.startswith(f"{entry}: ")]
    assert (result.returncode, [f for f in findings if f[0] != "hint"]) == (0, [])


def test_desktop_entry_matches_windows_by_its_id(root):
    entry = (root / f"usr/share/applications/{APP_ID}.desktop").read_text().splitlines()
    assert [line for line in entry if line.startswith("StartupWMClass=")] == [f"StartupWMClass={APP_ID}"]


@pytest.mark.parametrize("command", ["validate", "validate-tree"])
def test_appstream_metainfo_is_valid(root, command):
    target = root if command == "validate-tree" else root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
    result = subprocess.run(["appstreamcli", command, "--pedantic", "--no-net", "--no-color", str(target)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


# Addresses reserved for examples and tests, which point nowhere a user could go.
PLACEHOLDER_HOST = re.compile(r"(^|\.)(example(\.(com|net|org))?|invalid|test|localhost)$")


def test_metainfo_and_control_point_at_no_placeholder_address(root, deb):
    metainfo = ElementTree.parse(root / f"usr/share/metainfo/{APP_ID}.metainfo.xml").getroot()
    addresses = [e.text.strip() for e in metainfo.iter() if e.text and "://" in e.text]
    addresses += [v for e in metainfo.iter() for v in e.attrib.values() if "://" in v]
    addresses += [a for a in [field(deb, "Homepage")] if a]
    assert [a for a in addresses if PLACEHOLDER_HOST.search(urlsplit(a).hostname or "")] == []


# A lintian finding: "E: soundglass: tag-name detail" (E, W, I; P pedantic, X experimental, O overridden).
LINTIAN_TAG = re.compile(r"^([EWIPXO]): soundglass(?: \w+)?: (\S+)", re.M)


def test_lintian_finds_nothing_down_to_information(deb):
    result = subprocess.run(["lintian", "--display-info", "--fail-on", "error,warning,info", str(deb)],
                            capture_output=True, text=True)
    tags = LINTIAN_TAG.findall(result.stdout)
    assert [tag for tag in tags if tag[0] in "EWI"] == [], result.stdout + result.stderr
    assert result.returncode == 0, result.stdout + result.stderr


def readelf(path, *options):
    return subprocess.run(["readelf", "-W", *options, str(path)], check=True, capture_output=True, text=True).stdout


# What each hardening flag leaves in the linked program.
@pytest.mark.parametrize("flag, options, sign", [
    ("relro", ["--program-headers"], re.compile(r"^\s*GNU_RELRO\b", re.M)),
    ("bindnow", ["--dynamic"], re.compile(r"\(FLAGS\)\s.*\bBIND_NOW\b|\(FLAGS_1\)\s.*\bNOW\b")),
    ("stack protector", ["--dyn-syms"], re.compile(r"\b__stack_chk_fail\b")),
    ("fortify", ["--dyn-syms"], re.compile(r"\b__\w+_chk\b")),
])
def test_program_is_hardened(root, flag, options, sign):
    assert sign.search(readelf(root / "usr/bin/soundglass", *options)), flag


def test_doc_is_the_users_readme(root):
    assert sorted(p.name for p in (root / DOC).iterdir()) == ["README", "changelog.gz", "copyright"]
    readme = (root / DOC / "README").read_text()
    missing = [text for text in ("level meters", "band meters", "playback mix", "PulseAudio", "Tab, Shift+Tab",
                                 "Page Up, Page Down", "Alt+F4", "PULSE_SERVER", "WAYLAND_DISPLAY",
                                 "10.2 to 12.2 kHz") if text not in readme]
    assert missing == []
    assert "scripts/test" not in readme and "ctest" not in readme, "the developers' README"


def test_apt_can_resolve_what_it_depends_on(deb):
    result = subprocess.run(["apt-get", "install", "--simulate", "-q", str(deb)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"Inst soundglass ({VERSION}" in result.stdout or "soundglass is already the newest" in result.stdout


def test_unpacked_program_answers_version_without_a_display(root):
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    result = subprocess.run([str(root / "usr/bin/soundglass"), "--version"], env=env, capture_output=True,
                            text=True, timeout=20)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"soundglass {VERSION}\n", "")
