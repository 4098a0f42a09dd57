"""The committed icon files are what the SVG renders to, so an edited SVG cannot ship with stale pictures.

Pictures are compared as decoded pixels, never as files: the tools that render and pack them may
encode the same pixels differently from one package version to the next."""
import io
import struct
import subprocess

import pytest
from PIL import Image

from conftest import ICON_SIZES, SOURCE, png_size

ICONS = SOURCE / "packaging/icons"
ICO = SOURCE / "app/soundglass.ico"
# Windows picks the nearest of these for title bars, the taskbar and Explorer.
ICO_SIZES = [16, 24, 32, 48, 256]
# How far a channel of a fresh render may stray from the committed one: antialiasing and
# gradient rounding move by a step or two between renderer versions; an edit of the drawing moves
# far more, or many more pixels.
RENDER_TOLERANCE = 4


def rgba_pixels(image):
    """The pixels as premultiplied RGBA tuples, so that the colour of a transparent pixel, which
    no one sees and encoders may drop, does not count."""
    pixels = []
    for r, g, b, a in image.convert("RGBA").getdata():
        pixels.append((r * a // 255, g * a // 255, b * a // 255, a))
    return pixels


def png_pixels(path):
    with Image.open(path) as image:
        return image.size, rgba_pixels(image)


def ico_images(path):
    """{size: premultiplied pixels} of each image in an .ico, whether it is stored as PNG or DIB."""
    data = path.read_bytes()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind) == (0, 1), "not an icon file"
    images = {}
    with Image.open(io.BytesIO(data)) as ico:
        for i in range(count):
            width, height = struct.unpack_from("<BB", data, 6 + 16 * i)
            size = (width or 256, height or 256)
            image = ico.ico.getimage(size)
            assert image.size == size
            images[size] = rgba_pixels(image)
    return images


def differing(ours, theirs, tolerance=0):
    return sum(1 for a, b in zip(ours, theirs) if max(abs(x - y) for x, y in zip(a, b)) > tolerance)


@pytest.fixture(scope="module")
def fresh(tmp_path_factory):
    out = tmp_path_factory.mktemp("render")
    subprocess.run([str(ICONS / "render"), str(out), str(out / "soundglass.ico")], check=True, timeout=120)
    return out


def test_committed_pngs_are_what_the_svg_renders_to(fresh):
    stale = {}
    for size in ICON_SIZES:
        name = f"soundglass-{size}.png"
        (fresh_size, fresh_pixels), (size_, committed) = png_pixels(fresh / name), png_pixels(ICONS / name)
        assert fresh_size == size_ == (size, size), name
        count = differing(fresh_pixels, committed, RENDER_TOLERANCE)
        if count:
            stale[name] = count
    assert stale == {}, "pixels that differ from a fresh render of the SVG: run packaging/icons/render"


@pytest.mark.parametrize("ico", ["committed", "fresh"])
def test_ico_holds_each_size_as_its_png(fresh, ico):
    path, pngs = (ICO, ICONS) if ico == "committed" else (fresh / "soundglass.ico", fresh)
    images = ico_images(path)
    assert sorted(images) == [(s, s) for s in ICO_SIZES]
    mismatched = [size for size, pixels in images.items()
                  if differing(pixels, png_pixels(pngs / f"soundglass-{size[0]}.png")[1]) != 0]
    assert mismatched == []


def test_each_png_has_the_size_in_its_name():
    sizes = {size: png_size((ICONS / f"soundglass-{size}.png").read_bytes()) for size in ICON_SIZES}
    assert sizes == {size: (size, size) for size in ICON_SIZES}
