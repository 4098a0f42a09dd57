"""The committed icon files are what the SVG renders to, so an edited SVG cannot ship with stale pictures."""
import subprocess

from conftest import ICON_SIZES, SOURCE, png_size

ICONS = SOURCE / "packaging/icons"


def test_committed_pngs_and_ico_are_a_fresh_render_of_the_svg(tmp_path):
    subprocess.run([str(ICONS / "render"), str(tmp_path), str(tmp_path / "soundglass.ico")], check=True, timeout=120)
    stale = [p.name for p in sorted(tmp_path.iterdir()) if p.suffix == ".png" and
             p.read_bytes() != (ICONS / p.name).read_bytes()]
    assert stale == []
    assert (tmp_path / "soundglass.ico").read_bytes() == (SOURCE / "app/soundglass.ico").read_bytes()


def test_each_png_has_the_size_in_its_name():
    sizes = {size: png_size((ICONS / f"soundglass-{size}.png").read_bytes()) for size in ICON_SIZES}
    assert sizes == {size: (size, size) for size in ICON_SIZES}
