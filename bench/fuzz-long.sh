#!/usr/bin/env bash
# A long fuzzing run of every parser we own, one target after the other, each for the given
# time from an empty corpus of its own, with AddressSanitizer + UndefinedBehaviorSanitizer (the
# build-fuzz tree of the test command, built here when missing). Prints per target the
# executions, their rate and the crashes found (a crash ends a target's run; its input is kept
# in build-fuzz/long/).
#
# Usage: bench/fuzz-long.sh [--minutes N] [--runs N] [--jobs N] [--targets "NAME..."]
#   --minutes  the time per target (default 15)
#   --runs     ends a target's run sooner, once it has made this many executions
#   --jobs     fuzzes each target in this many processes at once that share one corpus
#              (libFuzzer's fork mode; executions are counted over all of them)
# Two runs with different --targets, or --jobs 2, use both cores of a small machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes=15
only=""
runs=()
jobs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --runs) runs=("-runs=$2"); shift 2 ;;
    --jobs) jobs=("-fork=$2"); shift 2 ;;
    --targets) only="$2"; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--runs N] [--jobs N] [--targets \"NAME...\"]" >&2
       exit 2 ;;
  esac
done
seconds="$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 1 ? 1 : s) }')"
cd "$root"
source "$root/tests/fuzz/targets.sh"
if [ -n "$only" ]; then read -r -a fuzz_targets <<<"$only"; fi

CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -G Ninja -DZANTREL_FUZZ=ON -DZANTREL_TESTS=OFF \
  -DZANTREL_BENCH=OFF -DZANTREL_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
cmake --build build-fuzz --target zantrel_fuzzers >/dev/null

out="build-fuzz/long"
mkdir -p "$out"
printf '%-22s %14s %12s %8s %8s\n' target executions "exec/s" crashes seconds
status=0
for target in "${fuzz_targets[@]}"; do
  set_fuzz_options "$target"
  corpus="$(mktemp -d)"
  rm -f "$out/$target"-*
  started=$SECONDS
  result=0
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    "${runs[@]}" "${jobs[@]}" -artifact_prefix="$out/$target-" "${fuzz_options[@]}" "$corpus" \
    >"$out/$target.log" 2>&1 || result=$?
  rm -rf "$corpus"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$target.log" | tail -n1)"
  if [ -z "$executions" ]; then
    # Fork mode tells only its running total, on its status lines ("#N: cov: ...").
    executions="$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$out/$target.log" | tail -n1)"
    [ -z "$executions" ] || rate=$(( executions / (SECONDS - started > 0 ? SECONDS - started : 1) ))
  fi
  crashes="$(find "$out" -maxdepth 1 -type f -name "$target-*" | wc -l)"
  if [ "$result" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  [ "$crashes" -eq 0 ] || status=1
  printf '%-22s %14s %12s %8s %8s\n' "$target" "${executions:-?}" "${rate:-?}" "$crashes" \
    "$(( SECONDS - started ))"
done
echo "logs and crashing inputs: $out"
exit $status
