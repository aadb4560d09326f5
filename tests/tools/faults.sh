#!/usr/bin/env bash
# Counts the one-place faults of tests/tools/faults.txt that the tests catch. The commit
# (HEAD unless named) is exported to a folder of its own and built there once; then each
# fault is put in, the tree rebuilt and every test but the fuzzing run run, and the fault
# taken out again. The working tree is never touched.
#   tests/tools/faults.sh [commit] [fault name...]
# Prints one line per fault (caught, UNSEEN, or did not build) and the counts; the log of a
# fault's test run is kept under the folder's logs/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
commit="${1:-HEAD}"
shift || true
jobs="${FAULT_JOBS:-8}"
work="${FAULT_DIR:-/tmp/spool-faults-$(git -C "$here" rev-parse --short "$commit")}"
mkdir -p "$work/logs"
rm -rf "$work/src"
mkdir "$work/src"
git -C "$here" archive "$commit" | tar -x -C "$work/src"
# A fault whose text is not found exactly once would be put in elsewhere, or nowhere.
python3 "$here/tests/tools/faults.py" --check "$here/tests/tools/faults.txt" "$work/src"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPOOL_BENCH=ON \
  >/dev/null
cmake --build "$work/build" -j"$jobs" >"$work/logs/build.log" 2>&1
run_tests() {
  (cd "$work/build" && ctest -E fuzz_smoke -j"$jobs" --timeout 120 >"$1" 2>&1)
}
if ! run_tests "$work/logs/clean.log"; then
  echo "the tests fail without any fault: see $work/logs/clean.log" >&2
  exit 1
fi
python3 "$here/tests/tools/faults.py" "$here/tests/tools/faults.txt" "$work" "$jobs" "$@"
