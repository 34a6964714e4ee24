#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, in a build directory of their own) and runs
# each from its seed corpus for a bounded time. The corpus is copied to a
# temporary directory first, so a run never changes the repository.
#
#   fuzz/run.sh                  each target for FUZZ_SECONDS (default 60)
#   FUZZ_SECONDS=600 fuzz/run.sh longer runs
#   fuzz/run.sh header ignore    only the named targets
#
# A crash or a broken property leaves its input in build/fuzz/findings/ and
# makes the script fail.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config header options ignore quote style years owner)
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

if [ -z "$cxx" ]; then
  echo "fuzz: clang++ not found" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_WERROR=ON \
  -DQUILLMARK_BUILD_TESTS=OFF -DQUILLMARK_BUILD_FUZZ=ON \
  "-DQUILLMARK_SANITIZE=address;undefined" >/dev/null || exit 1
cmake --build "$build" --target "${targets[@]/#/fuzz_}" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/findings
mkdir -p "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
for t in "${targets[@]}"; do
  corpus=$work/$t
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$t/." "$corpus/" -R
  log=$work/$t.log
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
    "$corpus" >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $status -eq 0 ]; then
    echo "PASS fuzz_$t: ${execs:-?} executions in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs"
    passed=$((passed + 1))
  else
    echo "FAIL fuzz_$t: status $status after ${execs:-?} executions"
    grep -E '^(==[0-9]+==ERROR|property violated|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -20
    tail -40 "$log" > "$findings/$t.log"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
