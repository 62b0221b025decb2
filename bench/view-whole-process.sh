#!/usr/bin/env bash
# Whole-process measurement of Zantrel on a virtual display, with a simulated unit streaming
# reading frames at a fixed rate:
#   - CPU: share of one core used by the process over a window, at 10 and 213 frames/s;
#   - latency: from a reading frame entering the program to its pixels on the display server,
#     per repaint (the program writes it when ZANTREL_LATENCY_LOG names a file), at 213/s;
#   - memory: resident set size over a long run at 213 frames/s.
# Each figure is the median over the runs, with the smallest and largest in brackets.
#
# With --functions the unit's measurement functions are all on (offset, table, averaging over
# 16 readings, relative, limits), as the window remembers them for the unit.
#
# Usage: bench/view-whole-process.sh [--binary PATH] [--runs N] [--seconds S] [--memory-minutes M]
#                                    [--functions]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$root/build/bin/Zantrel"
runs=3
seconds=20
memory_minutes=10
functions=0
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --memory-minutes) memory_minutes="$2"; shift 2 ;;
    --functions) functions=1; shift ;;
    *) echo "usage: $0 [--binary PATH] [--runs N] [--seconds S] [--memory-minutes M]" \
            "[--functions]" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "no $binary: build first" >&2; exit 1; }

source "$root/scripts/virtual-display.sh"
start_virtual_display
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
ticks="$(getconf CLK_TCK)"

# The program's own settings go to a folder of the run's, with the unit's functions all on
# when asked for.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Local AppWizard-Generated Applications"
if [ "$functions" -eq 1 ]; then
  cat >"$XDG_CONFIG_HOME/Local AppWizard-Generated Applications/Corvane Pelomar II.conf" <<'CONF'
[MeasurementFunctions]
SIM0001\offsetOn=true
SIM0001\offsetDb=3
SIM0001\tableOn=true
SIM0001\table="800:1;900:2;1000:3.5"
SIM0001\tableName=coupler.csv
SIM0001\averageCount=16
SIM0001\relativeOn=true
SIM0001\referenceDbm=10
SIM0001\limitsOn=true
SIM0001\upperLimitDbm=20
SIM0001\lowerLimitDbm=5
CONF
fi

cpu_ticks() { cut -d' ' -f14,15 "/proc/$1/stat" | awk '{ print $1 + $2 }'; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }

# Starts the program on a unit streaming `rate` frames a second; prints its process id.
start_program() {
  local rate="$1" latency_log="$2"
  printf '[unit]\nrate = %s\n' "$rate" >"$work/unit.sim"
  ZANTREL_SIMULATE="$work/unit.sim" ZANTREL_LATENCY_LOG="$latency_log" "$binary" >/dev/null 2>&1 &
  echo $!
}

source "$root/bench/summarise.sh"

# CPU runs go without the latency probe: its round trip to the display server per repaint
# would be counted as the program's own work.
for rate in 10 213; do
  : >"$work/cpu-$rate"
  for run in $(seq "$runs"); do
    app="$(start_program "$rate" "")"
    sleep 3  # start-up and connection
    before="$(cpu_ticks "$app")"
    sleep "$seconds"
    after="$(cpu_ticks "$app")"
    kill "$app"; wait "$app" 2>/dev/null || true
    awk -v u="$((after - before))" -v t="$ticks" -v s="$seconds" \
      'BEGIN { printf "%.2f\n", 100 * u / t / s }' >>"$work/cpu-$rate"
    echo "rate $rate/s run $run: CPU $(tail -n1 "$work/cpu-$rate")% of one core"
  done
done

: >"$work/p50-213"
: >"$work/p99-213"
for run in $(seq "$runs"); do
  log="$work/latency-$run"
  app="$(start_program 213 "$log")"
  sleep 3
  : >"$log"
  sleep "$seconds"
  cp "$log" "$log.window"
  kill "$app"; wait "$app" 2>/dev/null || true
  sort -n "$log.window" | awk '{ v[NR] = $1 } END { if (NR) {
    printf "%.2f\n", v[int(NR * 0.5) + (NR * 0.5 > int(NR * 0.5))] / 1000 > "/dev/stderr"
    i = int(NR * 0.99); if (i < NR * 0.99) i++; printf "%.2f\n", v[i] / 1000 } }' \
    >>"$work/p99-213" 2>>"$work/p50-213"
  echo "rate 213/s run $run: latency p50 $(tail -n1 "$work/p50-213") ms," \
       "p99 $(tail -n1 "$work/p99-213") ms, $(wc -l <"$log.window") repaints in ${seconds}s"
done

echo
echo "CPU at 10 frames/s (% of one core):   $(summarise <"$work/cpu-10")"
echo "CPU at 213 frames/s (% of one core):  $(summarise <"$work/cpu-213")"
echo "latency at 213 frames/s, p50 (ms):    $(summarise <"$work/p50-213")"
echo "latency at 213 frames/s, p99 (ms):    $(summarise <"$work/p99-213")"

if [ "$memory_minutes" -gt 0 ]; then
  app="$(start_program 213 "")"
  sleep 5
  first="$(rss_kb "$app")"
  samples="$first"
  for _ in $(seq "$memory_minutes"); do sleep 60; samples="$samples $(rss_kb "$app")"; done
  last="$(rss_kb "$app")"
  kill "$app"; wait "$app" 2>/dev/null || true
  echo "resident memory at 213 frames/s over $memory_minutes min (kB): $samples;" \
       "change $((last - first)) kB"
fi
