#!/usr/bin/env bash
# Whole-process measurement of Zantrel with the All Units window, on a virtual display:
#   - CPU with no unit attached: the main window alone, idle;
#   - CPU with 8 simulated units streaming 10 frames/s each and the All Units window open
#     (--all-units), and in the same runs without it, so the window's own share shows.
# CPU is the share of one core used by the whole process over a window, read from the
# kernel's run time of each of its threads (nanoseconds): an idle window's few milliseconds
# a minute are below the clock ticks of /proc/PID/stat. The runs of the three cases take
# turns, so a drift of the machine's speed touches them alike. Each figure is the median
# over the runs, with the smallest and largest in brackets. With --baseline, another build
# (an earlier commit's) takes its turn in the same runs for the cases it has (no unit, and
# 8 units with the main window alone), for a before-and-after in one run.
#
# Usage: bench/all-units-whole-process.sh [--binary PATH] [--baseline PATH] [--runs N]
#                                         [--seconds S] [--idle-seconds S]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$root/build/bin/Zantrel"
baseline=""
runs=5
seconds=20
idle_seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --idle-seconds) idle_seconds="$2"; shift 2 ;;
    *) echo "usage: $0 [--binary PATH] [--baseline PATH] [--runs N] [--seconds S]" \
         "[--idle-seconds S]" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "no $binary: build first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no $baseline" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "needs xdotool (scripts/setup.sh installs it)" >&2; exit 1; }

source "$root/scripts/virtual-display.sh"
start_virtual_display
work="$(mktemp -d)"
app=""
trap '[ -z "$app" ] || kill "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$root/bench/summarise.sh"

# Run time of every thread of a process so far, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

# Starts `program` with `units` simulated units (0: none, and no port named) and its
# further arguments; sets `app` to its process id. With several units the main window asks
# which one to follow: the first is taken, as Return in the dialog takes it.
start_program() {
  local program="$1" units="$2"; shift 2
  if [ "$units" -eq 0 ]; then
    env -u ZANTREL_SIMULATE -u ZANTREL_PORTS "$program" "$@" >/dev/null 2>&1 &
    app=$!
    return
  fi
  ZANTREL_SIMULATE="$units" "$program" "$@" >/dev/null 2>&1 &
  app=$!
  # Return through the server's keyboard (press and release) to the dialog, which has the
  # focus; a key sent to the dialog's window alone could be left down once it is gone.
  timeout 20 xdotool search --sync --onlyvisible --name "Select Power Meter Devices" >/dev/null
  sleep 0.3
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "Select Power Meter Devices" >/dev/null || return 0
    sleep 0.1
  done
  echo "the unit selection dialog did not close" >&2
  exit 1
}

# Measures the running program over `seconds`: appends its CPU share (% of one core) to `file`.
measure() {
  local seconds="$1" file="$2" before after start end
  before="$(cpu_ns "$app")"; start="$(date +%s%N)"
  sleep "$seconds"
  after="$(cpu_ns "$app")"; end="$(date +%s%N)"
  kill "$app"; wait "$app" 2>/dev/null || true; app=""
  awk -v c="$((after - before))" -v t="$((end - start))" 'BEGIN { printf "%.4f\n", 100 * c / t }' \
    >>"$file"
}

# One case of a run: starts `program` with `units` units (and further arguments), lets it
# start and connect, measures it over `seconds` into `file` and says so as `what`.
#   measure_case WHAT FILE SECONDS PROGRAM UNITS [ARGS...]
measure_case() {
  local what="$1" file="$2" seconds="$3"; shift 3
  start_program "$@"
  sleep 3  # start-up and connections
  measure "$seconds" "$file"
  echo "run $run: $what: $(tail -n1 "$file")% of one core"
}

: >"$work/idle"; : >"$work/open"; : >"$work/closed"; : >"$work/idle-before"; : >"$work/closed-before"
for run in $(seq "$runs"); do
  measure_case "no unit" "$work/idle" "$idle_seconds" "$binary" 0
  [ -z "$baseline" ] ||
    measure_case "no unit, baseline" "$work/idle-before" "$idle_seconds" "$baseline" 0
  measure_case "8 units at 10/s, All Units open" "$work/open" "$seconds" "$binary" 8 --all-units
  measure_case "8 units at 10/s, main window only" "$work/closed" "$seconds" "$binary" 8
  [ -z "$baseline" ] ||
    measure_case "8 units at 10/s, main window only, baseline" "$work/closed-before" "$seconds" \
      "$baseline" 8
done

echo
echo "CPU with no unit (% of one core, target 0.05):                  $(summarise <"$work/idle")"
echo "CPU, 8 units at 10/s, All Units open (% of one core, target 5): $(summarise <"$work/open")"
echo "CPU, 8 units at 10/s, main window only (% of one core):         $(summarise <"$work/closed")"
if [ -n "$baseline" ]; then
  echo "baseline: CPU with no unit (% of one core):                     $(summarise <"$work/idle-before")"
  echo "baseline: CPU, 8 units at 10/s, main window only:               $(summarise <"$work/closed-before")"
fi
