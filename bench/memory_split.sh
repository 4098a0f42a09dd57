#!/usr/bin/env bash
# Where the resident memory of the program goes while it captures a tone, beside cava on the same
# monitor source in the same run, under a private X server and sound server: peak resident memory
# (VmHWM) of both and their ratio, and the program's resident pages split by what backs them
# (shared libraries and plugins, other files such as fonts and caches, anonymous memory, shared
# memory of the X server and sound server), each as min / median / max over the runs.
# SPLIT_KEEP=DIR keeps the last run's /proc/PID/smaps there, for a look mapping by mapping.
# Usage: memory_split.sh SOUNDGLASS [SECONDS [RUNS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
program=$(realpath "${1:?usage: memory_split.sh SOUNDGLASS [SECONDS [RUNS]]}")
seconds=${2:-10}
runs=${3:-3}

start_display
start_sound_server

cat >"$work/cava.conf" <<CONF
[general]
framerate = 60
[input]
method = pulse
source = playback.monitor
[output]
method = raw
raw_target = /dev/stdout
data_format = ascii
CONF

peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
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
  HOME="$work" cava -p "$work/cava.conf" >/dev/null 2>&1 </dev/null &
  cava=$!
  launch "$work/out.log" "$program"
  press IDC_SAMPLE
  sleep "$seconds"
  echo "$(peak_kib "$pid") $(peak_kib "$cava") $(split_kib "$pid")" >>"$results"
  [ -n "${SPLIT_KEEP:-}" ] && mkdir -p "$SPLIT_KEEP" && cp "/proc/$pid/smaps" "$SPLIT_KEEP/smaps"
  press IDC_STOP
  sleep 0.3
  xdotool windowfocus --sync "$window" key alt+F4 || true
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill -TERM "$cava" 2>/dev/null || true
  wait "$cava" 2>/dev/null || true
  kill "$player" 2>/dev/null || true  # sox ends on the broken pipe
  wait "$player" 2>/dev/null || true
done

# Columns of $results (KiB): program peak, cava peak, then the program's resident libraries
# (their copied-on-write pages counted as anonymous, as the kernel counts them), other files,
# anonymous memory, shared memory.
summary() {  # summary LABEL COLUMN [PEER_COLUMN]: min, median, max in MiB (or of the ratio)
  awk -v label="$1" -v col="$2" -v peer="${3:-0}" '
    { v[n++] = (peer ? ($peer > 0 ? $col / $peer : 0) : $col / 1024) }
    END {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      med = (n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2)
      printf "  %-40s %8.2f %8.2f %8.2f\n", label, v[0], med, v[n - 1] }' "$results"
}

echo "$runs runs, each $seconds s into a capture, program and cava in the same run; min / median / max"
printf "  %-40s %8s %8s %8s\n" "" min median max
summary "soundglass peak resident (VmHWM, MiB)" 1
summary "cava peak resident (VmHWM, MiB)" 2
summary "peak ratio soundglass / cava" 1 2
summary "soundglass library pages, clean (MiB)" 3
summary "soundglass other file pages (MiB)" 4
summary "soundglass anonymous incl. copied (MiB)" 5
summary "soundglass shared memory (MiB)" 6
