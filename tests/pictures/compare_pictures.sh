#!/usr/bin/env bash
# The pictures, meters and single lines that print_pictures writes must be the same, byte for
# byte, from the linux build and from the exe under Wine (each prints its own face colour as
# "face"). Expects WINEPREFIX to name a prepared prefix; starts and stops its own X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/xvfb.sh"
native=${1:?usage: compare_pictures.sh PRINT_PICTURES PRINT_PICTURES_EXE}
exe=${2:?}
: "${WINEPREFIX:?WINEPREFIX must name a prepared Wine prefix}"
work=$(mktemp -d /tmp/soundglass-pictures.XXXXXX)
status=1
cleanup() {
  wineserver -k 2>/dev/null || true
  xvfb_stop "$work/x"
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "outputs kept in $work"; fi
}
trap cleanup EXIT
export WINEDEBUG=-all
xvfb_start "$work/x"
"$native" >"$work/linux.txt"
wine "$exe" | tr -d '\r' >"$work/win32.txt"
status=0
for f in linux win32; do
  count=$(grep -c '^meters:' "$work/$f.txt" || true)
  lines=$(grep -c '^line ' "$work/$f.txt" || true)
  echo "$f: $count buffers, $lines single lines"
  if [ "$count" -ne 26 ] || [ "$lines" -ne 8070 ]; then echo "FAILED: $f printed an incomplete table"; status=1; fi
done
if cmp -s "$work/linux.txt" "$work/win32.txt"; then
  echo "ok: the pictures, meters and lines agree bit for bit"
else
  status=1
  echo "FAILED: the builds differ; first differences (< linux, > win32):"
  diff "$work/linux.txt" "$work/win32.txt" | head -n 10 | cut -c1-200 || true
fi
exit "$status"
