#!/usr/bin/env bash
# Builds the benchmark in Release and runs it: the program's own procedures, run through
# their keys on catalogues of growing size, timed against the sqlite3 shell on the same
# rows and against the floors, in one run; prints the tables and the growth.
#   ./bench.sh                  1,000, 10,000, 100,000 and 1,000,000 tapes, 5 runs each
#   ./bench.sh 1000000          one size (or a list: 1000,100000)
#   ./bench.sh 1000000 3        and the number of runs
#   ./bench.sh 1000000 3 --only tool   the companion command's rows alone (and the floors)
# The growth plot (each time against the catalogue size) is written to build-release/growth.svg.
# It needs about 5 GB free under /tmp for a million tapes, and a few minutes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$here/build-release"
"$here/tools/install-needs.sh" bench
if ! command -v sqlite3 >/dev/null; then
  echo "Installing: sqlite3" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends sqlite3 ||
    echo "bench.sh: no sqlite3; its columns stay empty" >&2
fi
mkdir -p "$dir"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSPOOL_TESTS=OFF -DSPOOL_BENCH=ON >/dev/null
if ! cmake --build "$dir" --target spool_bench -j"$(nproc)" >"$dir/build.log" 2>&1; then
  cat "$dir/build.log" >&2
  exit 1
fi
args=()
[ -n "${1:-}" ] && args+=(--tapes "$1")
[ -n "${2:-}" ] && args+=(--runs "$2")
[ $# -gt 2 ] && args+=("${@:3}")
exec "$dir/spool_bench" --plot "$dir/growth.svg" "${args[@]}"
