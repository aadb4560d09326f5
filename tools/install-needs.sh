#!/usr/bin/env bash
# Installs, from Debian's packages, what building (and with "test", testing) needs and the
# machine lacks. Run by run.sh, test.sh and .ci/run; does nothing when all is there.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -e /usr/include/ncursesw/curses.h ] || [ -e /usr/include/curses.h ] || need+=(libncurses-dev)
# spoolchronicle-tool: arguments, JSON and CSV.
[ -e /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -e /usr/include/csv.h ] || need+=(libcsv-dev)
# The spreadsheet's own format: written with libxlsxwriter, read with libzip and expat.
[ -e /usr/include/xlsxwriter.h ] || need+=(libxlsxwriter-dev)
[ -e /usr/include/zip.h ] || need+=(libzip-dev)
[ -e /usr/include/expat.h ] || need+=(libexpat1-dev)
# The pdf printer: cairo's PDF surface, fontconfig and the printer's font.
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -e /usr/include/cairo/cairo-pdf.h ] || need+=(libcairo2-dev)
[ -e /usr/include/fontconfig/fontconfig.h ] || need+=(libfontconfig-dev)
[ -e /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || need+=(fonts-dejavu-core)
# spoolchronicle-jcard: Pango on cairo for the J-cards' text, in DejaVu Sans.
[ -e /usr/include/pango-1.0/pango/pangocairo.h ] || need+=(libpango1.0-dev)
[ -e /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need+=(fonts-dejavu-core)
if [ "${1:-}" = test ]; then
  [ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v tmux >/dev/null || need+=(tmux)
  # The package's library dependencies, derived by CPack through dpkg-shlibdeps.
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  # The package checked as Debian checks its own.
  command -v lintian >/dev/null || need+=(lintian)
  command -v sqlite3 >/dev/null || need+=(sqlite3)
  command -v ogrinfo >/dev/null || need+=(gdal-bin)
  command -v dbfcreate >/dev/null || need+=(shapelib)
  [ -x /usr/bin/python3 ] || need+=(python3)
  /usr/bin/python3 -c 'import dbfread' 2>/dev/null || need+=(python3-dbfread)
  /usr/bin/python3 -c 'import dbf' 2>/dev/null || need+=(python3-dbf)
  # The fuzz targets: clang with its libFuzzer runtime.
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
  command -v npm >/dev/null || need+=(npm)
  # The checks of ./test.sh tidy.
  command -v clang-tidy >/dev/null || command -v clang-tidy-14 >/dev/null || need+=(clang-tidy)
  # The exported spreadsheet opened and saved again by two spreadsheets: gnumeric's
  # ssconvert and LibreOffice's Calc, without its desktop.
  command -v ssconvert >/dev/null || need+=(gnumeric)
  command -v soffice >/dev/null || need+=(libreoffice-calc-nogui)
  # The exported HTML page, loaded in a real browser.
  command -v chromium >/dev/null || need+=(chromium)
  # The documents read back (pdftotext, pdffonts, pdfinfo), UTF-8 through iconv, and a
  # locale compiled for the paper test.
  command -v pdftotext >/dev/null || need+=(poppler-utils)
  # The text filter of a print system (run as a plain program) that the utf-8 printer's
  # sheets go through in a test, with its table of fonts for UTF-8 text.
  [ -x /usr/lib/cups/filter/texttopdf ] && [ -e /usr/share/cups/charsets/pdf.utf-8 ] ||
    need+=(cups-filters)
  command -v iconv >/dev/null || need+=(libc-bin)
  [ -e /usr/share/i18n/locales/en_US ] || need+=(locales)
fi
if [ "${1:-}" = test ] || [ "${1:-}" = bench ]; then
  # The benchmark's text-to-PDF peer (its smoke run is a test).
  command -v enscript >/dev/null || need+=(enscript)
  command -v ps2pdf >/dev/null || need+=(ghostscript)
fi
install_node_peers() {
  # npm's dbffile, a .DBF peer of the tests, pinned by tests/peers/node/package-lock.json.
  local peers
  peers="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/peers/node"
  [ -d "$peers/node_modules/dbffile" ] && return 0
  npm ci --prefix "$peers" --no-audit --no-fund --silent
}
if [ ${#need[@]} -eq 0 ]; then
  if [ "${1:-}" = test ]; then install_node_peers; fi
  exit 0
fi
echo "Installing: ${need[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
if [ "${1:-}" = test ]; then install_node_peers; fi
