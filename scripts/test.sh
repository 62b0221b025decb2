#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, a bounded fuzzing run of the frame decoder, and the package check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

summary=()
total_passed=0
total_failed=0

# Runs ctest in a build tree and adds its counts to the totals.
run_ctest() {
  local name="$1"; shift
  local log
  log="$(mktemp)"
  local status=0
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1 || true)"
  if [ -z "$line" ]; then
    echo "test: $name: ctest printed no result line"
    total_failed=$((total_failed + 1))
    summary+=("$name: no result")
  else
    local failed all
    failed="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
    all="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
    summary+=("$name: $((all - failed)) passed, $failed failed")
  fi
  rm -f "$log"
  return $status
}

overall=0

echo "== plain build"
bash scripts/build.sh build -DZANTREL_TESTS=ON -DZANTREL_BENCH=ON -DZANTREL_GUI=ON
run_ctest "plain" --test-dir build -j2 || overall=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZANTREL_SANITIZE="address;undefined" -DZANTREL_BENCH=OFF \
  -DZANTREL_TESTS=ON
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "asan+ubsan" --test-dir build-asan -j2 || overall=1

echo "== ThreadSanitizer (threaded tests)"
bash scripts/build.sh build-tsan -DZANTREL_SANITIZE=thread -DZANTREL_GUI=OFF -DZANTREL_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  run_ctest "tsan" --test-dir build-tsan -L threads -j2 || overall=1

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzzing the frame decoder (bounded)"
  CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DZANTREL_FUZZ=ON -DZANTREL_GUI=OFF \
    -DZANTREL_BENCH=OFF
  corpus="$(mktemp -d)"
  if build-fuzz/tests/fuzz/fuzz_feed_bytes -max_total_time="${ZANTREL_FUZZ_SECONDS:-30}" \
       -print_final_stats=0 "$corpus" >build-fuzz/fuzz.log 2>&1; then
    summary+=("fuzz: 1 passed, 0 failed"); total_passed=$((total_passed + 1))
  else
    tail -n 40 build-fuzz/fuzz.log
    summary+=("fuzz: 0 passed, 1 failed"); total_failed=$((total_failed + 1)); overall=1
  fi
  rm -rf "$corpus"
fi

if [ -x scripts/check-package.sh ]; then
  echo "== package check"
  if bash scripts/check-package.sh build; then
    summary+=("package: 1 passed, 0 failed"); total_passed=$((total_passed + 1))
  else
    summary+=("package: 0 passed, 1 failed"); total_failed=$((total_failed + 1)); overall=1
  fi
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ -d build/test-output ]; then
  echo "Screenshots and other artefacts for people to look at: $root/build/test-output"
fi
echo "Total: $total_passed passed, $total_failed failed"
exit $overall
