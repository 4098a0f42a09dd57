#!/usr/bin/env bash
# The linux program under a private Xvfb: the dialog is shown with its controls where the
# template puts them, Alt+F4 closes it with exit code 0, and nothing is left running.
source "$(dirname "$0")/lib.sh"
program=${1:?usage: linux_dialog.sh SOUNDGLASS}
start_display

launch "$work/out.log" "$program"
read -r ox oy < <(window_origin "$window")
screenshot "$work/dialog.png"
at() { pixel "$work/dialog.png" $((ox + $1)) $((oy + $2)); }

face=240,240,240
check "the picture band is the dialog face" test "$(at 160 100)" = "$face"
# Sample button at (15,133) 50 x 14 dialog units: its face differs from the dialog's at the frame.
check "the Sample button stands at its place" test "$(at "$(dux 15)" "$(( $(duy 133) + 10 ))")" != "$face"
# The level meter (15,156) 300 x 10 and a band meter (85,252) 10 x 30: empty bars show their base.
check "the left level meter is empty at its place" test "$(at "$(dux 100)" "$(duy 161)")" = "255,255,255"
check "the both-channel band 1 is at its place" test "$(at "$(dux 90)" "$(duy 270)")" = "255,255,255"
check "left of band 1 lies outside the bar" test "$(at "$(dux 82)" "$(duy 270)")" != "255,255,255"

close_dialog
check "nothing is left running" bash -c "! pgrep -f '^$program\$' >/dev/null"
finish
