#!/usr/bin/env bash
# Builds SpoolChronicle with its tests and runs every test.
#   ./test.sh            the normal build (build/)
#   ./test.sh sanitize   the same tests built with address and undefined-behaviour sanitizers
#   ./test.sh tidy       builds everything with clang-tidy's checks (.clang-tidy), no tests
# Warnings are errors in all of them.
set -euo pipefail
# SPOOL_JOBS caps the build and test jobs (default: every core).
jobs="${SPOOL_JOBS:-$(nproc)}"
export JOBS="$jobs"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/install-needs.sh" test
if [ "${1:-}" = sanitize ]; then
  dir="$here/build-sanitize"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSPOOL_SANITIZE=ON -DSPOOL_WERROR=ON \
    >/dev/null
elif [ "${1:-}" = tidy ]; then
  cmake -S "$here" -B "$here/build-tidy" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPOOL_CLANG_TIDY=ON \
    -DSPOOL_WERROR=ON >/dev/null
  exec cmake --build "$here/build-tidy" -j"$jobs"
else
  dir="$here/build"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPOOL_WERROR=ON >/dev/null
fi
cmake --build "$dir" -j"$jobs"
cd "$dir"
ctest --output-on-failure -j"$jobs"
