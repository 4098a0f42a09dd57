# Private Wine prefix helpers, sourced by the scripts.

# wine_prefix_start DIR: makes a 32-bit prefix in DIR/prefix with Wine's own fonts in it.
wine_prefix_start() {
  local dir=$1
  export WINEPREFIX="$dir/prefix" WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  mkdir -p "$dir"
  wineboot -i >"$dir/wineboot.log" 2>&1 || { echo "wine: wineboot failed (see $dir/wineboot.log)" >&2; return 1; }
  wineserver -w
  # Debian's Wine does not find its own fonts unless they are in the prefix.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

# wine_prefix_stop: ends the wineserver and its helpers of this prefix.
wine_prefix_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}
