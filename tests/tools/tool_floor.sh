#!/usr/bin/env bash
# The companion command stands on its own floor: it loads no terminal library and no
# drawing library, so it runs where neither is installed.
#   tool_floor.sh TOOL
set -euo pipefail
command -v ldd >/dev/null || { echo "no ldd" >&2; exit 77; }
libraries=$(ldd "$1")
if grep -iE 'curses|tinfo|cairo|pango|fontconfig|freetype' <<<"$libraries"; then
  echo "$1 loads the libraries above" >&2
  exit 1
fi
echo "no curses, no cairo: fine"
