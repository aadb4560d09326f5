#!/usr/bin/env bash
# No include runs back up the layers. The libraries stand in one order, and each folder of
# them may include only its own headers and those of the folders before it; above them the
# program, then its procedures, may include the libraries (and the procedures each other);
# the companion command may include only the few libraries it is linked with.
#   check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"
libraries=(common services/dos services/table layout services/screen services/print services/report
  services/runtime)
procedures=(shell tapes labels utilities settings)
status=0
# check WHERE ALLOWED...: every include in WHERE (a folder or a file) names a header under
# one of the ALLOWED folders, or one of the ALLOWED headers.
check() {
  local where=$1
  shift
  while IFS=: read -r file line text; do
    local target ok=0
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$text")
    for allowed in "$@"; do
      [[ $target == "$allowed"/* || $target == "$allowed" ]] && ok=1
    done
    if ((ok == 0)); then
      echo "$file:$line: includes $target, which $where may not"
      status=1
    fi
  done < <(grep -rn '^#include "' "$where" /dev/null || true)
}
for ((i = 0; i < ${#libraries[@]}; i++)); do
  check "${libraries[i]}" "${libraries[@]:0:i+1}"
done
check program "${libraries[@]}" program
for folder in "${procedures[@]}"; do
  check "$folder" "${libraries[@]}" program "${procedures[@]}"
done
check main.cc "${libraries[@]}" program
# Its shared pieces never reach into a command; the commands may use each other's registry.
check tool/shared common services/dos services/table layout tool/shared
check tool/commands common services/dos services/table layout tool/shared tool/commands
check tool/main.cc tool/shared tool/commands
# The J-cards' drawing stands on nothing of ours; their executable reads the table as the
# companion command does.
check jcard jcard
check jcard_command jcard_command jcard common services/dos services/table layout tool/shared
exit $status
