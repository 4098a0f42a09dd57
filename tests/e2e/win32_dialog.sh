#!/usr/bin/env bash
# soundglass.exe under Wine and Xvfb: the dialog is shown, its version resource reads 1.0.0.1,
# and Alt+F4 closes it with exit code 0. Expects WINEPREFIX to name a prepared prefix.
source "$(dirname "$0")/lib.sh"
bin=${1:?usage: win32_dialog.sh WIN32_BUILD_DIR}
: "${WINEPREFIX:?a prepared WINEPREFIX is needed}"
export WINEDEBUG=-all
start_display
cleanups+=("wineserver -k")

version=$(wine "$bin/version_of.exe" "$(winepath -w "$bin/soundglass.exe")" | tr -d '\r')
check "the version resource reads 1.0.0.1 (was '$version')" test "$version" = "1.0.0.1"

launch "$work/out.log" wine "$bin/soundglass.exe"
read -r ox oy < <(window_origin "$window")
screenshot "$work/dialog.png"
at() { pixel "$work/dialog.png" $((ox + $1)) $((oy + $2)); }
check "the picture band is plain" test "$(at 160 100)" = "$(at 300 50)"
check "the left level meter is white inside" test "$(at "$(dux 100)" "$(duy 161)")" = "255,255,255"

close_dialog
finish
