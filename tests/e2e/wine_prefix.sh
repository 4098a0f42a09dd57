#!/usr/bin/env bash
# Makes (setup) or removes (cleanup) the Wine prefix the win32 tests share, in DIR.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/wine.sh"
action=${1:?usage: wine_prefix.sh setup|cleanup DIR}
dir=${2:?usage: wine_prefix.sh setup|cleanup DIR}
case "$action" in
  setup) rm -rf "$dir"; wine_prefix_start "$dir"; wineserver -k || true ;;
  cleanup) export WINEPREFIX="$dir/prefix"; wine_prefix_stop; rm -rf "$dir" ;;
esac
