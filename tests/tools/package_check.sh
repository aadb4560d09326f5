#!/usr/bin/env bash
# The install and the .deb, checked as a user would meet them: `cmake --install` into a
# fresh prefix and the package CPack makes unpacked with dpkg-deb; in each, init makes a
# catalogue from the installed supplied files and export reads it; the man pages (gzipped)
# name the supplied files where the install put them; the package depends on the package
# of every library the installed binaries link (as ldd shows them) and on the printer's
# font; and Debian's checker, lintian, finds no error and no warning in it (nor, in a
# build that is optimised and not instrumented, a binary built without hardening).
#   tests/tools/package_check.sh BUILD_DIR
set -euo pipefail
build="$1"
command -v dpkg-deb >/dev/null || { echo "no dpkg-deb" >&2; exit 77; }
command -v lintian >/dev/null || { echo "no lintian (tools/install-needs.sh test installs it)" >&2; exit 1; }
work="$(mktemp -d /tmp/spool-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT

check_tree() {  # a prefix with bin/ and share/, and the prefix it was installed for
  local prefix="$1" installed_for="$2"
  for f in bin/spoolchronicle bin/spoolchronicle-tool share/spoolchronicle/KESTREL.DAT \
           share/spoolchronicle/COLOUR.SET share/spoolchronicle/KESLIST.FRM \
           share/man/man1/spoolchronicle.1.gz share/man/man1/spoolchronicle-tool.1.gz \
           share/doc/spoolchronicle/copyright share/doc/spoolchronicle/changelog.gz \
           share/bash-completion/completions/spoolchronicle-tool \
           libexec/spoolchronicle/spoolchronicle-jcard \
           libexec/spoolchronicle/spoolchronicle-shell-labels; do
    [ -f "$prefix/$f" ] || { echo "missing $prefix/$f" >&2; exit 1; }
  done
  "$prefix/bin/spoolchronicle-tool" init "$prefix/catalogue" >/dev/null
  cmp "$prefix/share/spoolchronicle/KESTREL.DAT" "$prefix/catalogue/KESTREL.DAT"
  local header
  header="$("$prefix/bin/spoolchronicle-tool" -C "$prefix/catalogue" export | head -c 14)"
  [ "$header" = "TNUM,TITLE,STA" ] || { echo "export gave: $header" >&2; exit 1; }
  # jcard runs the installed spoolchronicle-jcard (the supplied table has no tapes).
  local said
  said="$("$prefix/bin/spoolchronicle-tool" -C "$prefix/catalogue" jcard 2>&1)" ||
    { echo "jcard gave: $said" >&2; exit 1; }
  [[ $said == *"no document written"* ]] || { echo "jcard gave: $said" >&2; exit 1; }
  said="$("$prefix/bin/spoolchronicle-tool" -C "$prefix/catalogue" shell-labels 2>&1)" ||
    { echo "shell-labels gave: $said" >&2; exit 1; }
  [[ $said == *"no document written"* ]] || { echo "shell-labels gave: $said" >&2; exit 1; }
  # The supplied files come from the install, not from the source tree.
  mv "$prefix/share/spoolchronicle" "$prefix/share/moved"
  if "$prefix/bin/spoolchronicle-tool" init "$prefix/other" >/dev/null 2>&1; then
    echo "init found supplied files outside $prefix" >&2
    exit 1
  fi
  mv "$prefix/share/moved" "$prefix/share/spoolchronicle"
  gzip -dc "$prefix/share/man/man1/spoolchronicle.1.gz" |
    grep -q "^\.B $installed_for/share/spoolchronicle/" ||
    { echo "spoolchronicle.1 does not name $installed_for/share/spoolchronicle" >&2; exit 1; }
}

# The package of each library a binary links itself (its NEEDED entries, found where ldd
# shows them loaded), one a line; the libraries those load come with those packages.
library_packages() {
  local soname lib package
  for soname in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    lib="$(ldd "$1" | sed -n "s|^[[:space:]]*$soname => \(/[^ ]*\) .*|\1|p")"
    [ -n "$lib" ] || { echo "ldd finds no $soname for ${1##*/}" >&2; return 1; }
    package="$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$(realpath "$lib")" 2>/dev/null ||
      dpkg -S "${lib#/usr}" 2>/dev/null)" || { echo "no package holds $lib" >&2; return 1; }
    echo "${package%%:*}"
  done
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix" "$work/prefix"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb="$(ls "$work"/deb/*.deb)"
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr" /usr
depends=",$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/ //g'),"
for binary in "$work"/root/usr/bin/*; do
  packages="$(library_packages "$binary")"
  for package in $packages fonts-dejavu-core; do
    case "$depends" in
      *",$package,"* | *"|$package,"* | *",$package|"*) ;;
      *) echo "${binary##*/} needs $package, which the package does not depend on: $depends" >&2
         exit 1 ;;
    esac
  done
done

# Debian's checker: no error, no warning; and the hardening of an optimised build.
said="$(lintian --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)"
type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
sanitized="$(sed -n 's/^SPOOL_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")"
wrong="$(grep -E '^[EW]: ' <<<"$said" || true)"
if [ "$type" != Debug ] && [ "$sanitized" != ON ]; then
  wrong+="$(grep -E '^I: .* hardening-' <<<"$said" || true)"
fi
[ -z "$wrong" ] || { echo "lintian on $(basename "$deb"):" >&2; echo "$wrong" >&2; exit 1; }
echo "install and package: fine ($(basename "$deb"), lintian finds nothing wrong)"
