#!/bin/sh
# Fails when the program imports Qt's icon theme lookup (QIcon::fromTheme and its kin): it reads
# the themes' indexes and keeps what it found for the process's life (0.4 MiB of private memory
# measured while capturing), for the one icon the window shows, which the layer reads from the
# theme's files itself (qt/window_hints.cpp).
# Usage: asks_no_icon_theme.sh PROGRAM
set -eu
imports=$(nm -D -C --undefined-only "$1") || { echo "no symbols read from $1"; exit 1; }
echo "$imports" | grep -q "QWindow::setIcon" || { echo "$1 sets no window icon: is it the program?"; exit 1; }
theme=$(echo "$imports" | grep -E "QIcon::([a-zA-Z]*[Tt]heme[a-zA-Z]*)\(" || true)
if [ -n "$theme" ]; then
  echo "the program asks Qt's icon theme:"
  echo "$theme"
  exit 1
fi
echo "the program imports none of Qt's icon theme calls"
