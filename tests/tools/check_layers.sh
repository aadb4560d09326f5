#!/usr/bin/env bash
# The libraries stand in one order and no include runs back up it: each folder below may
# include only its own headers and those of the folders before it in this list.
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"
layers=(common services/dos services/table services/screen services/runtime)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  allowed="${layers[*]:0:i+1}"
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$text")
    ok=0
    for layer in $allowed; do [[ $target == "$layer"/* ]] && ok=1; done
    if ((ok == 0)); then
      echo "$file:$line: includes $target, which is above ${layers[i]}"
      status=1
    fi
  done < <(grep -rn '^#include "' "${layers[i]}" || true)
done
exit $status
