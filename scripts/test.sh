#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the layer check, the plain build
# (GCC; every test and a short run of every benchmark), the same tests under AddressSanitizer
# + UndefinedBehaviorSanitizer (clang), the threaded tests (link, session, window, logging,
# servers) under ThreadSanitizer (clang), a bounded fuzzing run of every parser we own (the
# frame decoder, the SCPI server's lines, the offset-table CSV, the simulation file, the HTTP
# request heads; with AddressSanitizer + UndefinedBehaviorSanitizer), the systemd service's sandbox and
# command line, the alert rules (promtool), and the package check. The
# window's tests run on a real X server (a virtual display). Each build tree builds only
# what it runs. Ends with "Total: N passed, N failed".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

summary=()
total_passed=0
total_failed=0
skipped=()
overall=0
started=$SECONDS

# Adds one check's outcome to the totals.
count() {
  local name="$1" passed="$2" failed="$3"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$name: $passed passed, $failed failed ($(( SECONDS - phase_start )) s)")
  [ "$failed" -eq 0 ] || overall=1
}

# Runs ctest in a build tree and adds its counts to the totals. A skipped test is not counted
# as passed: it is named in the summary.
run_ctest() {
  local name="$1"; shift
  local log status=0 line
  log="$(mktemp)"
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1 || true)"
  local -a tree_skipped
  mapfile -t tree_skipped < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "test: $name: ctest printed no result line"
    count "$name" 0 1
    return
  fi
  local failed all
  failed="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  all="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  [ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
  skipped+=("${tree_skipped[@]/#/$name: }")
  count "$name" "$((all - failed - ${#tree_skipped[@]}))" "$failed"
}

# One check that passes or fails as a whole.
run_check() {
  local name="$1"; shift
  if "$@"; then count "$name" 1 0; else count "$name" 0 1; fi
}

# Configures and builds a tree: build_tree DIR TARGET [cmake options...]
build_tree() {
  local dir="$1" target="$2"; shift 2
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)" --target "$target"
}
export -f build_tree
export root

# The tests wait on units, timers and sockets far more than they compute: while one tree's
# tests run, the next trees are built beside them at the lowest priority, so the tests still
# get the processor whenever they want it. The build's output goes to DIR.log.
#   build_in_background DIR TARGET [cmake options...]   (sets $background to its process)
build_in_background() {
  nice -n 19 bash -c 'build_tree "$@"' build "$@" >"$1.log" 2>&1 &
  background=$!
}

# Waits for a build started with build_in_background; a failed one ends the test command, as a
# failed build in the foreground does.  wait_for_build PID DIR
wait_for_build() {
  if ! wait "$1"; then
    tail -n 60 "$2.log"
    echo "test: building $2 failed (the whole log: $2.log)"
    exit 1
  fi
  tail -n 1 "$2.log"
}

# Most tests wait on the unit, timers and threads rather than compute, so every tree's run
# starts more of them at once than there are cores (the thread sanitizer's run leaves the
# processor idle most of the time at two).
# Sanitizer trees: built with clang (its sanitizers build in two thirds of GCC's time, and a
# second compiler's warnings come for free), light optimisation, line tables for the reports,
# assertions on.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
                 -DZANTREL_BENCH=OFF -DZANTREL_TESTS=ON)

# One virtual display for every tree's window tests.
source "$root/scripts/virtual-display.sh"
start_virtual_display
# Ending early, the builds under way in the background end too.
trap 'kill "$xvfb" $(jobs -p) 2>/dev/null || true' EXIT

echo "== layers"
phase_start=$SECONDS
run_check "layers" bash scripts/check-layers.sh

echo "== plain build"
phase_start=$SECONDS
build_tree build all -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DZANTREL_TESTS=ON -DZANTREL_BENCH=ON \
  -DZANTREL_TEST_SET=all -DZANTREL_TEST_PLATFORM=xcb
CC=clang CXX=clang++ build_in_background build-asan zantrel_tests -DZANTREL_SANITIZE="address;undefined" \
  "${sanitizer_flags[@]}" -DZANTREL_TEST_SET=all -DZANTREL_TEST_PLATFORM=xcb
asan_build=$background
run_ctest "plain" --test-dir build -j4

echo "== the service unit and the alert rules"
phase_start=$SECONDS
run_check "service unit" bash scripts/check-service.sh build
phase_start=$SECONDS
run_check "alert rules" bash scripts/check-monitoring.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
phase_start=$SECONDS
wait_for_build "$asan_build" build-asan
# The thread sanitizer's tree is built while these tests run, then the fuzzers', which are
# wanted last.
CC=clang CXX=clang++ build_in_background build-tsan zantrel_tests -DZANTREL_SANITIZE=thread \
  "${sanitizer_flags[@]}" -DZANTREL_TEST_SET=threads -DZANTREL_TEST_PLATFORM=xcb
tsan_build=$background
(
  background=""
  trap 'kill $background 2>/dev/null; exit 1' TERM
  while kill -0 "$tsan_build" 2>/dev/null; do sleep 1; done
  CC=clang CXX=clang++ build_in_background build-fuzz zantrel_fuzzers -DZANTREL_FUZZ=ON \
    -DZANTREL_TESTS=OFF -DZANTREL_BENCH=OFF -DZANTREL_SANITIZE="address;undefined" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
  wait "$background"
) &
fuzz_build=$!
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "asan+ubsan" --test-dir build-asan -j4

echo "== ThreadSanitizer (threaded tests)"
phase_start=$SECONDS
wait_for_build "$tsan_build" build-tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp" \
  run_ctest "tsan" --test-dir build-tsan -L threads -j4

echo "== fuzzing every parser we own (bounded)"
phase_start=$SECONDS
wait_for_build "$fuzz_build" build-fuzz
# The time is shared between the harnesses; each starts from an empty corpus of its own.
fuzz() {
  local name="$1" seconds="$2"; shift 2
  local corpus status=0
  corpus="$(mktemp -d)"
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "build-fuzz/tests/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="build-fuzz/$name-" "$@" "$corpus" \
    >"build-fuzz/$name.log" 2>&1 || { tail -n 40 "build-fuzz/$name.log"; status=1; }
  rm -rf "$corpus"
  return $status
}
source "$root/tests/fuzz/targets.sh"
fuzz_seconds="${ZANTREL_FUZZ_SECONDS:-30}"
fuzz_share=$(( (fuzz_seconds + ${#fuzz_targets[@]} - 1) / ${#fuzz_targets[@]} ))
# As many harnesses at once as there are cores, each on one.
fuzz_at_once="$(nproc)"
for ((first = 0; first < ${#fuzz_targets[@]}; first += fuzz_at_once)); do
  phase_start=$SECONDS
  batch=("${fuzz_targets[@]:first:fuzz_at_once}")
  pids=()
  for target in "${batch[@]}"; do
    set_fuzz_options "$target"
    fuzz "$target" "$fuzz_share" "${fuzz_options[@]}" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    run_check "${batch[i]//_/ }" wait "${pids[i]}"
  done
done

echo "== package and installation medium"
phase_start=$SECONDS
run_check "package" bash scripts/check-package.sh build

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ -d build/test-output ]; then
  echo "Screenshots and other artefacts for people to look at: $root/build/test-output"
fi
echo "Skipped: ${#skipped[@]}"
[ ${#skipped[@]} -eq 0 ] || printf '  %s\n' "${skipped[@]}"
echo "Time: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
echo "Total: $total_passed passed, $total_failed failed"
exit $overall
