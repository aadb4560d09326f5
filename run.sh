#!/usr/bin/env bash
# Builds SpoolChronicle and starts it in this terminal on a catalogue folder (default:
# ./catalogue). The supplied KESTREL.DAT and COLOUR.SET are copied into the folder when
# they are missing there; an existing one is never overwritten.
set -euo pipefail
# SPOOL_JOBS caps the build's jobs, as for ./test.sh (default: every core).
jobs="${SPOOL_JOBS:-$(nproc)}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="${1:-$here/catalogue}"
"$here/tools/install-needs.sh"
echo "Building SpoolChronicle (the first build takes a minute or so)..." >&2
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's progress on one line of the terminal (its whole output in build/build.log).
progress() {
  local line shown=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$here/build/build.log"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" != "$shown" ]; then
      shown="${BASH_REMATCH[1]}"
      if [ -t 2 ]; then printf '\rBuilding SpoolChronicle: %3s%%' "$shown" >&2; fi
    fi
  done
  if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}
: >"$here/build/build.log"
if ! cmake --build "$here/build" --target spoolchronicle -j"$jobs" 2>&1 | progress; then
  cat "$here/build/build.log" >&2
  exit 1
fi
mkdir -p "$folder"
for f in KESTREL.DAT COLOUR.SET KESLIST.FRM; do
  if [ -e "$here/data/$f" ] && [ ! -e "$folder/$f" ]; then cp "$here/data/$f" "$folder/$f"; fi
done
cd "$folder"
exec "$here/build/spoolchronicle"
