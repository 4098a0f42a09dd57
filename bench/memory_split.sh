#!/usr/bin/env bash
# Where the resident memory of the program goes while it captures a tone, beside cava on the same
# monitor source in the same run, under a private X server and sound server: peak resident memory
# (VmHWM) of both and their ratio, and the program's resident pages split by what backs them
# (shared libraries and plugins, other files such as fonts and caches, anonymous memory, shared
# memory of the X server and sound server), each as min / median / max over the runs; and
# resident, proportional and private dirty memory (smaps_rollup) of the program and, in the same
# run, of bench/bare_window: a bare Qt GUI program with one raster window that paints text, the
# floor of a program built on Qt's GUI classes (BARE_WINDOW names another build of it), and how
# far the program lies above it, run by run.
# SPLIT_KEEP=DIR keeps the last run's /proc/PID/smaps there (smaps, and bare.smaps of the bare
# window), for a look mapping by mapping.
# Usage: memory_split.sh SOUNDGLASS [SECONDS [RUNS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
source "$root/bench/peer.sh"
program=$(realpath "${1:?usage: memory_split.sh SOUNDGLASS [SECONDS [RUNS]]}")
seconds=${2:-10}
runs=${3:-3}
bare=$(realpath "${BARE_WINDOW:-$root/build/linux/bench/bare_window}")

start_display
start_sound_server


# Resident KiB by backing: libraries (*.so*), other files, anonymous, shared memory (memfd, shm).
split_kib() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = $6
      if (name == "" || name ~ /^\[/) kind = "anon"
      else if (name ~ /^\/memfd:|^\/dev\/shm|^\/SYSV/) kind = "shm"
      else if (name ~ /\.so(\.[0-9.]+)?$/) kind = "lib"
      else kind = "file"
    }
    /^Rss:/ { rss[kind] += $2 }
    /^Anonymous:/ { if (kind == "lib" || kind == "file") { copied += $2 } }
    END { printf "%d %d %d %d", rss["lib"] - copied, rss["file"], rss["anon"] + copied, rss["shm"] }' "/proc/$1/smaps"
}

results="$work/results"
: >"$results"
for run in $(seq 1 "$runs"); do
  play_tone playback $((seconds + 20)) sine 440 sine 2500 vol 0.5
  player=$!
  start_cava
  "$bare" >"$work/bare.log" 2>&1 &
  bare_pid=$!
  cleanups+=("kill_child KILL $bare_pid")
  launch "$work/out.log" "$program"
  press IDC_SAMPLE
  sleep "$seconds"
  echo "$(peak_kib "$pid") $(peak_kib "$cava") $(split_kib "$pid") $(rollup_kib "$pid")$(rollup_kib "$bare_pid")" >>"$results"
  [ -n "${SPLIT_KEEP:-}" ] && mkdir -p "$SPLIT_KEEP" && cp "/proc/$bare_pid/smaps" "$SPLIT_KEEP/bare.smaps"
  kill -TERM "$bare_pid"
  wait "$bare_pid" 2>/dev/null || true
  [ -n "${SPLIT_KEEP:-}" ] && mkdir -p "$SPLIT_KEEP" && cp "/proc/$pid/smaps" "$SPLIT_KEEP/smaps"
  press IDC_STOP
  sleep 0.3
  end_run "$player"
done

# Columns of $results (KiB): program peak, cava peak, then the program's resident libraries
# (their copied-on-write pages counted as anonymous, as the kernel counts them), other files,
# anonymous memory, shared memory; then the program's resident, proportional and private dirty
# memory, and the bare window's.
summary() {  # summary LABEL COLUMN [PEER_COLUMN]: in MiB, or the ratio with a peer column
  spread "$results" "$1" "$2" "${3:-0}" 1024
}

difference() {  # difference LABEL COLUMN BARE_COLUMN: in MiB, run by run
  awk -v a="$2" -v b="$3" '{ print ($a - $b) }' "$results" >"$work/difference"
  spread "$work/difference" "$1" 1 0 1024
}

echo "$runs runs, each $seconds s into a capture, program and cava in the same run; min / median / max"
printf "  %-40s %9s %9s %9s\n" "" min median max
summary "soundglass peak resident (VmHWM, MiB)" 1
summary "cava peak resident (VmHWM, MiB)" 2
summary "peak ratio soundglass / cava" 1 2
summary "soundglass library pages, clean (MiB)" 3
summary "soundglass other file pages (MiB)" 4
summary "soundglass anonymous incl. copied (MiB)" 5
summary "soundglass shared memory (MiB)" 6
summary "soundglass resident (MiB)" 7
summary "soundglass proportional (MiB)" 8
summary "soundglass private dirty (MiB)" 9
summary "bare window resident (MiB)" 10
summary "bare window proportional (MiB)" 11
summary "bare window private dirty (MiB)" 12
difference "resident above bare window (MiB)" 7 10
difference "private dirty above bare window (MiB)" 9 12
summary "resident ratio soundglass / bare" 7 10
summary "private dirty ratio soundglass / bare" 9 12
