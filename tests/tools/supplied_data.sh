#!/usr/bin/env bash
# The supplied tables in data/ are exactly what the layout makes of them.
#   supplied_data.sh MAKER DATA_DIR
set -euo pipefail
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$1" "$made"
status=0
for file in KESTREL.DAT COLOUR.SET; do
  if ! cmp "$made/$file" "$2/$file"; then
    echo "data/$file is not what the layout makes: run spool_make_data data" >&2
    status=1
  fi
done
exit $status
