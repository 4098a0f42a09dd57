"""The zip of the exe: the program with its licence, and the icon in the exe's resources."""
import re
import struct
import subprocess
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD, VERSION, WIN32, cpack, res_entries

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION = 3, 5, 14, 16
pytestmark = pytest.mark.skipif(not WIN32, reason="no win32 build tree given")


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    return cpack(WIN32, "ZIP", tmp_path_factory.mktemp("zip"))


def test_zip_holds_the_exe_and_its_licence(package):
    top = f"soundglass-{VERSION}-win32"
    assert package.name == f"{top}.zip"
    names = zipfile.ZipFile(package).namelist()
    assert sorted(names) == sorted(f"{top}/{name}" for name in ("soundglass.exe", "LICENSE", "README.md"))


def test_exe_carries_the_icon_beside_the_same_dialog_as_the_linux_build(package, tmp_path):
    exe = tmp_path / "soundglass.exe"
    exe.write_bytes(zipfile.ZipFile(package).read(f"soundglass-{VERSION}-win32/soundglass.exe"))
    res = tmp_path / "soundglass.res"
    subprocess.run(["i686-w64-mingw32-windres", "-i", str(exe), "-O", "res", "-o", str(res)], check=True)
    resources = res_entries(res.read_bytes())

    group = resources[(RT_GROUP_ICON, 1)]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    assert (reserved, kind) == (0, 1)
    sizes = []
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        assert (RT_ICON, icon_id) in resources
        sizes.append((width or 256, height or 256))
    assert sorted(sizes) == [(s, s) for s in (16, 24, 32, 48, 256)]

    linux = res_entries((BUILD / "soundglass.res").read_bytes())
    for key in ((RT_DIALOG, 101), (RT_VERSION, 1), (RT_GROUP_ICON, 1)):
        assert resources[key] == linux[key], key


def imports(exe):
    """{DLL (lower case): names} of what the exe imports, from objdump's reading of its import table."""
    table = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(exe)], check=True, capture_output=True,
                           text=True).stdout
    section = table.split("The Import Tables", 1)[1].split("\nThe ", 1)[0]
    found, dll = {}, None
    for line in section.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = found.setdefault(named.group(1).lower(), set())
        elif dll is not None and re.match(r"\s+[0-9a-f]+\s+\d+\s+\S+$", line):
            dll.add(line.split()[2])
    return found


def xp_exports():
    known = {}
    for line in (Path(__file__).parent / "xp_sp3_exports.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            dll, names = line.split(":", 1)
            known.setdefault(dll.strip().lower(), set()).update(names.split())
    return known


def test_exe_imports_only_what_windows_xp_has(package, tmp_path):
    """The loader refuses an exe before WinMain when a DLL lacks an import it names."""
    exe = tmp_path / "soundglass.exe"
    exe.write_bytes(zipfile.ZipFile(package).read(f"soundglass-{VERSION}-win32/soundglass.exe"))
    known, found = xp_exports(), imports(exe)
    assert "GetTickCount" in found.get("kernel32.dll", set()), f"the import table was not read: {found}"
    assert {dll: sorted(names - known.get(dll, set())) for dll, names in found.items()
            if names - known.get(dll, set())} == {}

    # Shipped stripped: the symbols and debug sections would double its size.
    sections = subprocess.run(["i686-w64-mingw32-objdump", "-h", str(exe)], check=True, capture_output=True,
                              text=True).stdout
    assert re.findall(r"\s(\.debug\w*)\s", sections) == []
