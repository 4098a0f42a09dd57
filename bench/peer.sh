# The peer the benchmarks measure the program against, and what their runs share; sourced after
# scripts/lib/session.sh, whose $work, $pid and $window it uses.
#   cava_conf FILE [OUTPUT] the configuration of cava at 60 frames a second on the playback
#                          monitor, writing raw bars (unless OUTPUT names another output: ncurses)
#   start_cava             cava writing raw bars to nowhere; its PID in $cava
#   end_run PLAYER         Alt+F4 to the program (killed if it lingers), cava and the tone stopped
#   peak_kib PID           peak resident memory (VmHWM) in KiB
#   rollup_kib PID         resident, proportional and private dirty memory in KiB (smaps_rollup)
#   spread FILE LABEL COL [PEER_COL [SCALE [KEY]]]
#                          min, median and max of column COL of FILE (divided by PEER_COL when
#                          given and not 0, else by SCALE), over the lines whose first column is
#                          KEY when given

cava_conf() {
  local output=${2:-raw}
  cat >"$1" <<CONF
[general]
framerate = 60
[input]
method = pulse
source = playback.monitor
[output]
method = $output
CONF
  if [ "$output" = raw ]; then printf 'raw_target = /dev/stdout\ndata_format = ascii\n' >>"$1"; fi
}

start_cava() {
  cava_conf "$work/cava.conf"
  HOME="$work" cava -p "$work/cava.conf" >/dev/null 2>&1 </dev/null &
  cava=$!
  cleanups+=("kill_child TERM $cava")
}

end_run() {
  local player=$1 i
  end_program
  kill -TERM "$cava" 2>/dev/null || true
  wait "$cava" 2>/dev/null || true
  kill "$player" 2>/dev/null || true  # sox ends on the broken pipe
  wait "$player" 2>/dev/null || true
}

peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

rollup_kib() { awk '/^(Rss|Pss|Private_Dirty):/ {printf "%d ", $2}' "/proc/$1/smaps_rollup"; }

spread() {
  awk -v label="$2" -v col="$3" -v peer="${4:-0}" -v scale="${5:-1}" -v key="${6-}" '
    key == "" || $1 == key { v[n++] = (peer ? ($peer > 0 ? $col / $peer : 0) : $col / scale) }
    END {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      med = (n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2)
      printf "  %-40s %9.2f %9.2f %9.2f\n", label, v[0], med, v[n - 1] }' "$1"
}
