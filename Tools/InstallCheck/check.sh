#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks what a user gets:
# the C libraries with their sonames, the producers with their settings files
# in a folder of their own, and a small consumer program built against the
# installation twice, through pkg-config and through find_package, and run.
#   Tools/InstallCheck/check.sh [build tree]   (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/default}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=$prefix/${libdir:-lib}

for library in LorixC LrxC LrxImageTransform; do
  [ -e "$build/lib/lib$library.so" ] || continue
  soname=$(objdump -p "$libdir/lib$library.so" | awk '$1 == "SONAME" { print $2 }')
  [ -n "$soname" ] && [ -f "$libdir/$soname" ] || fail "lib$library.so has no soname or no file by it"
  echo "  $libdir/lib$library.so -> $soname"
done
gentl=$libdir/lorix/gentl
shopt -s nullglob
producers=("$gentl"/*.cti)
[ ${#producers[@]} -gt 0 ] || fail "no producer in $gentl"
for cti in "${producers[@]}"; do
  [ -f "${cti%.cti}.xml" ] || fail "$cti has no settings file beside it"
  echo "  $cti with $(basename "${cti%.cti}.xml")"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=gentldir lorixc)" -ef "$gentl" ] || fail "lorixc.pc names another producer folder"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/consumer-pkgconfig" "$here/Consumer.c" "$here/Transform.c" \
  $(pkg-config --cflags --libs lorixc lrximagetransform) \
  -Wl,-rpath,"$(pkg-config --variable=libdir lorixc)"
echo "  pkg-config consumer: $("$work/consumer-pkgconfig")"

cmake -S "$here" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/consumer" >/dev/null
echo "  find_package consumer: $("$work/consumer/consumer")"
