#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks what a user gets:
# the C libraries with their sonames, the producers with their settings files
# in a folder of their own, every installed program and library resolving its
# libraries from the prefix alone, every program starting from it, and one
# consumer program per library (the class API included) built against the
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

# Nothing of the build tree or the caller's environment may help the loader.
unset LD_LIBRARY_PATH
unresolved=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  missing=$(ldd "$file" 2>&1 | grep 'not found' || true)
  if [ -n "$missing" ]; then
    echo "install check: $file: $missing" >&2
    unresolved=1
  fi
done < <(find "$prefix" -type f -print0)
[ "$unresolved" = 0 ] || fail "installed files need libraries the loader does not find"
echo "  every installed ELF file resolves its libraries"

# Each program once from the prefix, with no producer and no display: a
# console program answers --help; a window program that is still running when
# the bound runs out has started. A loader failure (127) or a crash fails. The
# programs start side by side, so the window programs' bounds run out together.
empty=$work/empty
mkdir -p "$empty"
programs=()
for program in "$prefix"/bin/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  programs+=("$name")
  (
    status=0
    cd "$empty" && GENICAM_GENTL64_PATH= QT_QPA_PLATFORM=offscreen timeout 20 "$program" --help \
      </dev/null >"$work/$name.log" 2>&1 || status=$?
    echo "$status" >"$work/$name.status"
  ) &
done
wait
for name in "${programs[@]}"; do
  status=$(cat "$work/$name.status")
  if [ "$status" = 127 ] || { [ "$status" -gt 128 ] && [ "$status" != 124 ]; }; then
    cat "$work/$name.log" >&2
    fail "$name does not start from the prefix (status $status)"
  fi
  echo "  $name starts (status $status)"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=gentldir lorixc)" -ef "$gentl" ] || fail "lorixc.pc names another producer folder"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/consumer-pkgconfig" "$here/Consumer.c" "$here/Transform.c" \
  $(pkg-config --cflags --libs lorixc lrximagetransform) \
  -Wl,-rpath,"$(pkg-config --variable=libdir lorixc)"
echo "  pkg-config consumer: $("$work/consumer-pkgconfig")"
cc -Wall -Wextra -Werror -o "$work/consumer-lrxc-pkgconfig" "$here/LrxCConsumer.c" \
  $(pkg-config --cflags --libs lrxc) -Wl,-rpath,"$(pkg-config --variable=libdir lrxc)"
echo "  pkg-config consumer: $("$work/consumer-lrxc-pkgconfig")"
# The class API's package brings the C library it calls; the run path comes
# from the libraries themselves.
c++ -Wall -Wextra -Werror -std=c++17 -o "$work/consumer-lorixcpp-pkgconfig" "$here/ClassApiConsumer.cpp" \
  $(pkg-config --cflags --libs lorixcpp) -Wl,-rpath,"$(pkg-config --variable=libdir lorixcpp)"
echo "  pkg-config consumer: $(cd "$empty" && GENICAM_GENTL64_PATH= "$work/consumer-lorixcpp-pkgconfig")"

cmake -S "$here" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/consumer" >/dev/null
echo "  find_package consumer: $("$work/consumer/consumer")"
echo "  find_package consumer: $("$work/consumer/consumer-lrxc")"
echo "  find_package consumer: $(cd "$empty" && GENICAM_GENTL64_PATH= "$work/consumer/consumer-lorixcpp")"
