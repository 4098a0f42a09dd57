#!/usr/bin/env bash
# What a user's machine pays for the whole program beside what it pays for its peers: each client
# on a private X server of its own, whose CPU counts with it, all on one private sound server with
# a steady tone playing into "playback":
#   - the program with its X server, at refresh dividers 1 and 10 (the slider moved with the
#     keyboard), and cava writing raw bars to nowhere over the same seconds;
#   - cava drawing in an 80x24 xterm: cava, the xterm and its X server;
#   - pavumeter (two level bars on the playback monitor) with its X server.
# CPU share of one core from utime + stime over the same seconds; the clients take turns, the order
# mirrored from run to run. Prints min / median / max over the runs of the ratios taken run by run
# (the program with its X server against each peer's stack, and the program alone against raw
# cava), the absolute shares, and the resident and private dirty memory (smaps_rollup) of the
# program at divider 1 and of bench/bare_window in the same seconds (BARE_WINDOW names another
# build of it). One pass under PulseAudio, one under PipeWire's PulseAudio server
# (WHOLE_STACK_SERVERS="pulseaudio" or "pipewire" runs one of them). SOUNDGLASS_DISPLAY (":81")
# keeps the four X servers to a range of their own: that display and the three after it.
# Usage: whole_stack.sh SOUNDGLASS [SECONDS [RUNS]]   (15 s and 3 runs unless told)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
source "$root/bench/peer.sh"
program=$(realpath "${1:?usage: whole_stack.sh SOUNDGLASS [SECONDS [RUNS]]}")
seconds=${2:-15}
runs=${3:-3}
bare=$(realpath "${BARE_WINDOW:-$root/build/linux/bench/bare_window}")
hz=$(getconf CLK_TCK)

# Columns of a pass's lines: server, run; at divider 1 the program, its X server, both, raw cava,
# window copies per buffer; the same at divider 10; cava in the xterm, the xterm, its X server, the
# three; pavumeter, its X server, both (CPU in % of a core); then resident, proportional and private
# dirty KiB of the program and of the bare window.
row() { spread "$results" "$1" "$2" "${3:-0}" "${4:-1}" "$server"; }  # over one server's lines
summarise() {
  local results=$1 server
  for server in $(awk '{print $1}' "$results" | uniq); do
    echo "$server:"
    printf "  %-40s %9s %9s %9s\n" "" min median max
    row "soundglass+X / cava+xterm+X, divider 1" 5 16
    row "soundglass+X / cava+xterm+X, divider 10" 10 16
    row "soundglass+X / pavumeter+X, divider 1" 5 19
    row "soundglass / raw cava, divider 1" 3 6
    row "soundglass / raw cava, divider 10" 8 11
    row "soundglass+X, divider 1 (% of a core)" 5
    row "soundglass+X, divider 10" 10
    row "cava+xterm+X" 16
    row "pavumeter+X" 19
    row "soundglass, divider 1" 3
    row "  its X server" 4
    row "soundglass, divider 10" 8
    row "  its X server" 9
    row "cava drawing in the xterm" 13
    row "  the xterm" 14
    row "  their X server" 15
    row "pavumeter" 17
    row "  its X server" 18
    row "raw cava beside divider 1" 6
    row "raw cava beside divider 10" 11
    row "window copies per buffer, divider 1" 7
    row "window copies per buffer, divider 10" 12
    row "soundglass resident (MiB)" 20 0 1024
    row "soundglass private dirty (MiB)" 22 0 1024
    row "bare window resident (MiB)" 23 0 1024
    row "bare window private dirty (MiB)" 25 0 1024
    row "resident ratio soundglass / bare" 20 23
    row "private dirty ratio soundglass / bare" 22 25
  done
}

if [ -z "${WHOLE_STACK_PASS:-}" ]; then
  # Each sound server in a session of its own, which stops everything it started.
  for server in ${WHOLE_STACK_SERVERS:-pulseaudio pipewire}; do
    echo "whole_stack: $runs runs under $server" >&2
    WHOLE_STACK_PASS=$server bash "$0" "$program" "$seconds" "$runs" >>"$work/results"
  done
  echo "$runs runs of $seconds s for each client, in turns; min / median / max of the run-by-run figures"
  summarise "$work/results"
  exit 0
fi

pass=$WHOLE_STACK_PASS
SOUND_SERVER=$pass start_sound_server
declare -A display
base=${SOUNDGLASS_DISPLAY:-}
base=${base#:}
for name in sg term meter bare; do
  SOUNDGLASS_DISPLAY=${base:+:$base} start_display "$name"
  display[$name]=$DISPLAY
  [ -z "$base" ] || base=$((base + 1))
done
export DISPLAY=${display[sg]}  # the session's helpers drive the program's dialog there
play_tone playback $((runs * 4 * (seconds + 20) + 30)) sine 440 sine 2500 vol 0.5

xserver() { cat "$work/$1/xvfb.pid"; }

# forget PID: drops the cleanups of a process already ended, whose PID may be another's by the end.
forget() {
  local i
  for i in "${!cleanups[@]}"; do [[ " ${cleanups[i]} " == *" $1 "* ]] && cleanups[i]=:; done
  return 0
}

# stop PID: ends a process this script started, and forgets it.
stop() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  forget "$1"
}

# records PID: waits up to 5 s for a record stream of PID on the playback monitor, so that a peer
# that failed to connect is not measured as a cheap one.
records() {
  local i source
  source=$(pactl list short sources | awk '$2 == "playback.monitor" {print $1}')
  for i in $(seq 1 50); do
    pactl list source-outputs 2>/dev/null | awk -v pid="$1" -v source="$source" '
      /^Source Output/ { on = "" }
      /^[ \t]*Source: / { on = $2 }
      index($0, "application.process.id = \"" pid "\"") && on == source { found = 1 }
      END { exit !found }' && return 0
    sleep 0.1
  done
  echo "whole_stack: process $1 records nothing from playback.monitor" >&2
  return 1
}

# Each phase leaves its ticks (and figures) in a variable of its own.
declare -A sg_ticks
soundglass_phase() {  # soundglass_phase DIVIDER
  local divider=$1 x raw bare_pid
  x=$(xserver sg)
  start_cava
  raw=$cava
  if [ "$divider" = 1 ]; then
    DISPLAY=${display[bare]} "$bare" >"$work/bare.log" 2>&1 &
    bare_pid=$!
    cleanups+=("kill_child KILL $bare_pid")
  fi
  SOUNDGLASS_WAVE_STATS=1 launch "$work/out.log" "$program"
  press IDC_SAMPLE
  set_divider "$divider"
  records "$pid"
  records "$raw"
  # A new record stream can take over a second for its first data: settle before measuring.
  sleep 3
  local a0 x0 c0 a1 x1 c1
  a0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$x"); c0=$(cpu_ticks "$raw")
  sleep "$seconds"
  a1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$x"); c1=$(cpu_ticks "$raw")
  if [ "$divider" = 1 ]; then memory="$(rollup_kib "$pid")$(rollup_kib "$bare_pid")"; fi
  stop_capture wave-in:
  end_program
  forget "$pid"
  stop "$raw"
  if [ "$divider" = 1 ]; then stop "$bare_pid"; fi
  local stats buffers copies
  stats=$(grep '^wave-in:' "$work/out.log" || echo "wave-in: no statistics")
  echo "  $pass run $run, divider $divider: $stats" >&2
  buffers=$(sed -n 's/.* buffers=\([0-9]*\).*/\1/p' <<<"$stats")
  copies=$(sed -n 's/.* window_copies=\([0-9]*\).*/\1/p' <<<"$stats")
  sg_ticks[$divider]="$((a1 - a0)) $((x1 - x0)) $((c1 - c0)) $(awk -v b="${buffers:-0}" -v w="${copies:-0}" \
    'BEGIN { printf "%.3f", (b > 0 ? w / b : 0) }')"
}

# cava drawing with its terminal output in an 80x24 xterm (a UTF-8 locale and a TrueType font,
# without which its bars draw nothing here).
term_phase() {
  local x term drawer i
  x=$(xserver term)
  cava_conf "$work/cava-term.conf" ncurses
  rm -f "$work/cava-term.pid"
  # shellcheck disable=SC2016  # the inner shell expands them
  env DISPLAY="${display[term]}" HOME="$work" LC_ALL=C.UTF-8 xterm -geometry 80x24 -fa 'Liberation Mono' -fs 9 \
    -e sh -c 'echo $$ >"$1"; exec cava -p "$2"' sh "$work/cava-term.pid" "$work/cava-term.conf" \
    >"$work/xterm.log" 2>&1 </dev/null &
  term=$!
  cleanups+=("kill_child TERM $term")
  for i in $(seq 1 50); do [ -s "$work/cava-term.pid" ] && break; sleep 0.1; done
  drawer=$(cat "$work/cava-term.pid" 2>/dev/null) || { echo "whole_stack: cava did not start in the xterm" >&2; return 1; }
  records "$drawer"
  sleep 3
  local c0 t0 x0 c1 t1 x1
  c0=$(cpu_ticks "$drawer"); t0=$(cpu_ticks "$term"); x0=$(cpu_ticks "$x")
  sleep "$seconds"
  c1=$(cpu_ticks "$drawer"); t1=$(cpu_ticks "$term"); x1=$(cpu_ticks "$x")
  stop "$term"
  # cava ends with its terminal; should it linger, it is ours to end.
  for i in $(seq 1 20); do kill -0 "$drawer" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$drawer" 2>/dev/null || true
  term_ticks="$((c1 - c0)) $((t1 - t0)) $((x1 - x0))"
}

meter_phase() {
  local x meter
  x=$(xserver meter)
  env DISPLAY="${display[meter]}" PULSE_SOURCE=playback.monitor pavumeter --record >"$work/meter.log" 2>&1 </dev/null &
  meter=$!
  cleanups+=("kill_child TERM $meter")
  records "$meter"
  sleep 3
  local m0 x0 m1 x1
  m0=$(cpu_ticks "$meter"); x0=$(cpu_ticks "$x")
  sleep "$seconds"
  m1=$(cpu_ticks "$meter"); x1=$(cpu_ticks "$x")
  stop "$meter"
  meter_ticks="$((m1 - m0)) $((x1 - x0))"
}

for run in $(seq 1 "$runs"); do
  order="sg1 term meter sg10"
  [ $((run % 2)) -eq 0 ] && order="sg10 meter term sg1"
  for phase in $order; do
    case $phase in
      sg1) soundglass_phase 1 ;;
      sg10) soundglass_phase 10 ;;
      term) term_phase ;;
      meter) meter_phase ;;
    esac
  done
  # shellcheck disable=SC2086
  awk -v server="$pass" -v run="$run" -v hz="$hz" -v s="$seconds" 'function p(t) { return 100 * t / hz / s }
    BEGIN {
      split(ARGV[1], a, " "); split(ARGV[2], b, " "); split(ARGV[3], t, " "); split(ARGV[4], m, " ")
      split(ARGV[5], k, " ")
      printf "%s %d", server, run
      printf " %.3f %.3f %.3f %.3f %s", p(a[1]), p(a[2]), p(a[1] + a[2]), p(a[3]), a[4]
      printf " %.3f %.3f %.3f %.3f %s", p(b[1]), p(b[2]), p(b[1] + b[2]), p(b[3]), b[4]
      printf " %.3f %.3f %.3f %.3f", p(t[1]), p(t[2]), p(t[3]), p(t[1] + t[2] + t[3])
      printf " %.3f %.3f %.3f", p(m[1]), p(m[2]), p(m[1] + m[2])
      printf " %s %s %s %s %s %s\n", k[1], k[2], k[3], k[4], k[5], k[6]
    }' "${sg_ticks[1]}" "${sg_ticks[10]}" "$term_ticks" "$meter_ticks" "$memory"
done
