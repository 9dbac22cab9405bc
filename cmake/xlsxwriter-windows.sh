#!/usr/bin/env bash
# Builds the workbook library (libxlsxwriter) for the Windows build, once,
# into WIN_BUILD/xlsxwriter (lib/libxlsxwriter.a, include/), where the
# Windows build's configuration finds it: the release Debian ships for
# Linux, from Debian's source package, compiled with the MinGW-w64 toolchain
# against Debian's MinGW zlib (libz-mingw-w64-dev). The source tarball is
# kept in WIN_BUILD/xlsxwriter/src; without it, apt-get fetches it, which
# needs the "deb-src" lines of the Debian archive (.ci/run adds them).
# Usage: cmake/xlsxwriter-windows.sh WIN_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
mkdir -p "${1:?Windows build directory}"
out=$(cd "$1" && pwd -P)/xlsxwriter
if [ -f "$out/lib/libxlsxwriter.a" ] && [ -f "$out/include/xlsxwriter.h" ]; then
  exit 0
fi
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || {
  echo "xlsxwriter-windows: no MinGW zlib (/usr/x86_64-w64-mingw32/lib/libz.a): apt-get install libz-mingw-w64-dev" >&2
  exit 1
}
mkdir -p "$out/src"
cd "$out/src"
tarball=$(ls libxlsxwriter_*.orig.tar.gz 2>/dev/null | head -n 1 || true)
if [ -z "$tarball" ]; then
  echo "xlsxwriter-windows: fetching Debian's source package of libxlsxwriter" >&2
  apt-get source --download-only libxlsxwriter >&2 || {
    echo "xlsxwriter-windows: apt-get source failed: the Debian archive's deb-src lines are needed (see .ci/run)" >&2
    exit 1
  }
  tarball=$(ls libxlsxwriter_*.orig.tar.gz | head -n 1)
fi
rm -rf source build
mkdir source
tar xzf "$tarball" -C source --strip-components=1
cmake -S source -B build -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF \
      -DCMAKE_INSTALL_PREFIX="$out" >&2
cmake --build build -j "${JOBS:-4}" >&2
cmake --install build >&2
rm -rf source build
echo "xlsxwriter-windows: built $out/lib/libxlsxwriter.a" >&2
