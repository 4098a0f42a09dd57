#!/usr/bin/env python3
"""Holds three things to one another: the arrows between folders that the includes make, the ones
the build allows (cmake/layers.cmake) and the ones docs/design.md draws. The build already refuses
an include that climbs through the include path; this also sees one written as a relative path,
and a drawing or table that has drifted from the code.

Usage: layer_arrows.py SOURCE_DIR"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]).resolve()
CORE = ["app", "capture", "analysis", "display"]
STANDIN = ["start", "qt", "user", "gdi", "kernel", "resources", "media", "pulse", "testing"]
WIN32_HEADERS = {"windows.h", "mmsystem.h", "commctrl.h"}


def layer_of(path):
    parts = path.relative_to(ROOT).parts
    if parts[0] == "platform":
        return parts[1]
    return "core" if parts[0] in CORE else parts[0]


def included_layer(source, kind, name):
    """The layer an include reaches, None for the Win32 headers and the system's."""
    if kind == "<":
        return None
    beside = (source.parent / name).resolve()
    if beside.exists():
        return layer_of(beside)
    first = name.split("/")[0]
    if first in STANDIN:
        return first
    if first in CORE:
        return "core"
    if first in ("common", "winmm"):
        return first
    return "unknown:" + name


def include_arrows():
    arrows = {}
    sources = [p for folder in ["platform", "common", "winmm", *CORE] for p in (ROOT / folder).rglob("*")
               if p.suffix in (".h", ".cpp")]
    for source in sources:
        layer = layer_of(source)
        if layer == "include":
            continue
        for kind, name in re.findall(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', source.read_text(), re.M):
            reached = included_layer(source, kind, name)
            if kind == "<" and name in WIN32_HEADERS:
                continue
            if reached and reached != layer:
                arrows.setdefault(layer, set()).add(reached)
    return arrows


def build_arrows():
    text = (ROOT / "cmake/layers.cmake").read_text()
    return {layer: set(targets.split()) for layer, targets in re.findall(r"^set\(LAYER_ARROWS_(\w+) ([^)]*)\)", text, re.M)
            if targets.strip() != '""'}


def drawn_arrows():
    """The drawing is a block of lines "layer ──► a, b (a note)" in docs/design.md."""
    text = (ROOT / "docs/design.md").read_text()
    arrows = {}
    for layer, targets in re.findall(r"^(\w+)\s+──►\s+(.*)$", text, re.M):
        targets = re.sub(r"\(.*?\)", "", targets)
        arrows[layer] = {t.strip() for t in targets.split(",") if t.strip()}
    return {layer: targets for layer, targets in arrows.items() if targets}


def main():
    found, built, drawn = include_arrows(), build_arrows(), drawn_arrows()
    failures = []
    for layer in sorted(set(found) | set(built) | set(drawn)):
        f, b, d = found.get(layer, set()), built.get(layer, set()), drawn.get(layer, set())
        if not f <= b:
            failures.append(f"{layer} includes {sorted(f - b)}, which cmake/layers.cmake does not allow")
        if b != d:
            failures.append(f"{layer}: cmake/layers.cmake allows {sorted(b)}, docs/design.md draws {sorted(d)}")
        if b - f:
            failures.append(f"{layer}: allowed but never included: {sorted(b - f)} (drop the arrow)")
    for line in failures:
        print(line)
    if not failures:
        for layer in sorted(found):
            print(f"{layer} -> {', '.join(sorted(found[layer]))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
