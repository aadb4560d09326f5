#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, then runs each for a bounded time.
#   tests/tools/fuzz.sh [SECONDS] [BUILD_DIR]     SECONDS per target, 60 by default
# Targets: table, index, report, colour, csv (tests/fuzz/fuzz_inputs.h). Seeds: the fixtures'
# tables and tests/fuzz/corpus/; inputs found along the way go to BUILD_DIR/corpus/.
# A crash is written to BUILD_DIR/crashes/TARGET/ and the script fails: keep the file in
# tests/fuzz/crashes/TARGET/ (the tests run every file there) and mend the fault.
# Exits 77 (skipped) when clang with libFuzzer is not installed. The targets run at
# the same time. With FUZZ_BUILD_ONLY=1 it only builds them (and a missing clang is no
# failure): the normal build does that, so the test run only fuzzes.
set -euo pipefail
seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${2:-$here/build-fuzz}"

skip=77
[ -n "${FUZZ_BUILD_ONLY:-}" ] && skip=0
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped"
  exit "$skip"
fi
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$probe/probe.cc"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz: clang++ has no libFuzzer (libclang-rt-14-dev); skipped"
  exit "$skip"
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPOOL_FUZZ=ON -DSPOOL_TESTS=OFF -DSPOOL_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzz_table fuzz_index fuzz_report fuzz_colour \
  fuzz_csv
[ -n "${FUZZ_BUILD_ONLY:-}" ] && exit 0

# The targets write their files under TMPDIR: a memory file system where there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

fuzz() {
  local target="$1" corpus="$build/corpus/$1" crashes="$build/crashes/$1"
  mkdir -p "$corpus" "$crashes"
  local seeds=("$here/tests/fuzz/corpus/$target") existing=()
  [ "$target" = table ] && seeds=("$here/tests/fuzz/corpus/table" "$here/tests/fixtures/dbf")
  for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "${existing[@]}" > "$build/fuzz_$target.log" 2>&1
}

targets=(table index report colour csv)
declare -A running
for target in "${targets[@]}"; do
  echo "fuzz: $target for ${seconds}s"
  fuzz "$target" &
  running[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
  if ! wait "${running[$target]}"; then
    echo "fuzz: $target FAILED; see $build/fuzz_$target.log and $build/crashes/$target/"
    tail -n 40 "$build/fuzz_$target.log"
    failed=$((failed + 1))
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/fuzz_$target.log" |
      sed "s/^/fuzz: $target /"
  fi
done
passed=$((${#targets[@]} - failed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
