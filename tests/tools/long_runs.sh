#!/usr/bin/env bash
# The long reliability runs, which the normal test run keeps short:
#   tests/tools/long_runs.sh [TRIALS] [KEYS] [FUZZ_SECONDS]
# 500 crash trials, a storm of 100,000 keys and 300 s of fuzzing per target by default,
# and the unit tests too slow for the normal run (named DISABLED_, e.g. the exported page
# of a quarter of a million tapes scrolled to its end in chromium).
# Builds what it needs in build-reliability/ (and build-fuzz/ for the fuzzers). A run
# prints its seed; `spool_crash_trials N --seed S` or `spool_key_storm N --seed S` repeats it.
set -euo pipefail
trials="${1:-500}"
keys="${2:-100000}"
fuzz_seconds="${3:-300}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$here/build-reliability"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${SPOOL_JOBS:-$(nproc)}" --target spool_headless spool_crash_trials spool_key_storm \
  spoolchronicle-tool spool_tests
status=0
# The failure reports of the runs go to a log of the build's, not the user's.
export XDG_STATE_HOME="$build/test-state"
"$build/spool_crash_trials" "$trials" || status=1
"$build/spool_key_storm" "$keys" || status=1
"$build/spool_tests" --gtest_also_run_disabled_tests --gtest_filter='*.DISABLED_*' || status=1
if [ "$fuzz_seconds" -gt 0 ]; then
  "$here/tests/tools/fuzz.sh" "$fuzz_seconds" "$here/build-fuzz" || [ $? -eq 77 ] || status=1
fi
exit $status
