"""What the package tests share: the build trees, and a way to read a PNG's size without PIL."""
import os
import struct
import subprocess
from pathlib import Path

BUILD = Path(os.environ["SOUNDGLASS_BUILD_DIR"])
SOURCE = Path(os.environ["SOUNDGLASS_SOURCE_DIR"])
VERSION = os.environ["SOUNDGLASS_VERSION"]
WIN32 = os.environ.get("SOUNDGLASS_WIN32_DIR", "")
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def cpack(tree, generator, out):
    """Packages a build tree into out; returns the one package file made."""
    subprocess.run(["cpack", "-G", generator, "--config", str(Path(tree) / "CPackConfig.cmake"), "-B", str(out)],
                   check=True, capture_output=True, text=True, timeout=240)
    made = sorted(p for p in out.iterdir() if p.is_file())
    assert len(made) == 1, made
    return made[0]


def res_entries(data):
    """The resources of a binary .res file as {(type, name): bytes}, ordinals as ints."""
    def name_at(offset):
        if data[offset:offset + 2] == b"\xff\xff":
            return struct.unpack_from("<H", data, offset + 2)[0]
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")

    entries, offset = {}, 0
    while offset < len(data):
        size, header = struct.unpack_from("<II", data, offset)
        kind = name_at(offset + 8)
        name = name_at(offset + 8 + (4 if isinstance(kind, int) else 2 * len(kind) + 2))
        if size:
            entries[(kind, name)] = data[offset + header:offset + header + size]
        offset = (offset + header + size + 3) & ~3
    return entries
