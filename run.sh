#!/usr/bin/env bash
# Builds SpoolChronicle and starts it in this terminal on a catalogue folder (default:
# ./catalogue). The supplied KESTREL.DAT and COLOUR.SET are copied into the folder when
# they are missing there; an existing one is never overwritten.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="${1:-$here/catalogue}"
"$here/tools/install-needs.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$here/build" --target spoolchronicle -j"$(nproc)" >"$here/build/build.log" 2>&1; then
  cat "$here/build/build.log" >&2
  exit 1
fi
mkdir -p "$folder"
for f in KESTREL.DAT COLOUR.SET KESLIST.FRM; do
  if [ -e "$here/data/$f" ] && [ ! -e "$folder/$f" ]; then cp "$here/data/$f" "$folder/$f"; fi
done
cd "$folder"
exec "$here/build/spoolchronicle"
