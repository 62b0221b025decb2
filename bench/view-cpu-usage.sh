#!/usr/bin/env bash
# Whole-process measurement: CPU use of Zantrel on a virtual display while a simulated unit
# streams reading frames at a given rate, and whether the view keeps up (no growing queue:
# the process's memory stays flat). Usage: bench/view-cpu-usage.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"
binary="$build/src/shell/Zantrel"
[ -x "$binary" ] || { echo "no $binary: build first" >&2; exit 1; }

display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ]; do display_number=$((display_number + 1)); done
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
sleep 1

ticks="$(getconf CLK_TCK)"
for rate in 10 200; do
  simfile="$(mktemp --suffix=.sim)"
  printf '[unit]\nrate = %s\n' "$rate" >"$simfile"
  ZANTREL_SIMULATE="$simfile" "$binary" >/dev/null 2>&1 &
  app=$!
  sleep 3  # start-up and connection
  read -r -a before < <(cut -d' ' -f14,15 "/proc/$app/stat")
  rss_before="$(awk '/VmRSS/ {print $2}' "/proc/$app/status")"
  sleep "$seconds"
  read -r -a after < <(cut -d' ' -f14,15 "/proc/$app/stat")
  rss_after="$(awk '/VmRSS/ {print $2}' "/proc/$app/status")"
  used=$(( (after[0] + after[1]) - (before[0] + before[1]) ))
  percent="$(awk -v u="$used" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * u / t / s }')"
  echo "rate ${rate}/s: CPU ${percent}% of one core over ${seconds}s; resident memory ${rss_before} kB -> ${rss_after} kB"
  kill "$app"; wait "$app" 2>/dev/null || true
  rm -f "$simfile"
done
