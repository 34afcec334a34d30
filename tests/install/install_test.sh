#!/bin/sh
# tests/install/install_test.sh BUILD SOURCE WORK FLAGS CC CMAKE: installs BUILD into WORK/prefix
# and checks the tree: the library's SONAME and version links, the header, the modules in their
# own folder, moxconv (which finds them), the pkg-config file (a host built and run with it) and
# the CMake package (a host configured, built and run with it).
set -eu
build=$1 src=$2 work=$3 flags=$4 cc=$5 cmake=$6
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "install test: $*"; exit 1; }
link=$(find "$prefix" -name libmoxcv2.so)
[ -n "$link" ] && [ -L "$link" ] || fail "no libmoxcv2.so link"
lib=$(dirname "$link")
soname=$(readelf -d "$lib/libmoxcv2.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -L "$lib/$soname" ] || fail "SONAME '$soname' has no link"
real=$(readlink "$lib/$soname")
[ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "the versioned file is missing"
[ -f "$prefix/include/moxcv2/moxcv2.h" ] || fail "no header"
[ -f "$lib/moxcv2/wtlumhid.so" ] || fail "no security module in $lib/moxcv2"
[ ! -e "$lib/moxcv2/testdoubles" ] && ! ls "$lib/moxcv2" | grep -q '^td' || fail "test doubles installed"
for dictionary in "$build"/modules/*.ocr; do
  [ ! -e "$dictionary" ] || [ -f "$lib/moxcv2/${dictionary##*/}" ] || fail "no ${dictionary##*/}"
done
[ -x "$prefix/bin/moxconv" ] || fail "no moxconv"

export PKG_CONFIG_PATH="$lib/pkgconfig"
moduledir=$(pkg-config --variable=moduledir moxcv2)
# shellcheck disable=SC2046
"$cc" $flags -o "$work/host" "$src/host.c" $(pkg-config --cflags --libs moxcv2) \
  -Wl,-rpath,"$(pkg-config --variable=libdir moxcv2)"
"$work/host" "$moduledir" "$work/host.pdf"
qpdf --check --password=user "$work/host.pdf" >/dev/null || fail "the pkg-config host's PDF"

mkdir -p "$work/cmakehost"
cat >"$work/cmakehost/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(cmakehost C)
find_package(moxcv2 0.1 REQUIRED)
add_executable(host $src/host.c)
target_link_libraries(host PRIVATE moxcv2::moxcv2)
file(WRITE \${CMAKE_BINARY_DIR}/moduledir.txt "\${MOXCV2_MODULE_DIR}/")
CMAKE
"$cmake" -S "$work/cmakehost" -B "$work/cmakehost/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/cmakehost.log"
"$cmake" --build "$work/cmakehost/build" >>"$work/cmakehost.log"
"$work/cmakehost/build/host" "$(cat "$work/cmakehost/build/moduledir.txt")" "$work/cmakehost.pdf"
qpdf --check --password=user "$work/cmakehost.pdf" >/dev/null || fail "the CMake host's PDF"

# The installed moxconv encrypts without -m: it found lib/moxcv2/ from its own place.
printf 'P5\n8 8\n255\n%64s' "" >"$work/page.pgm"
"$prefix/bin/moxconv" --password secret -r 72 -o "$work/moxconv.pdf" "$work/page.pgm" \
  >"$work/moxconv.log" || fail "the installed moxconv failed: $(cat "$work/moxconv.log")"
grep -q "changepath $lib/moxcv2/: 0" "$work/moxconv.log" || fail "moxconv did not find its modules"
grep -q "/Encrypt" "$work/moxconv.pdf" || fail "the installed moxconv did not encrypt"
echo "installed tree: $soname, host built with pkg-config and with the CMake package"
