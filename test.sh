#!/usr/bin/env bash
# Builds SpoolChronicle with its tests and runs every test.
#   ./test.sh            the normal build (build/)
#   ./test.sh sanitize   the same tests built with address and undefined-behaviour sanitizers
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/install-needs.sh" test
if [ "${1:-}" = sanitize ]; then
  dir="$here/build-sanitize"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSPOOL_SANITIZE=ON >/dev/null
else
  dir="$here/build"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure -j"$(nproc)"
