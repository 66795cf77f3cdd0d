#!/usr/bin/env bash
# Packaging checks, as a user of an installed quorvel meets them:
#  - a release build with the static library, installed with --prefix, then
#    moved elsewhere (everything must still be found relative to itself);
#  - a C program built with pkg-config against it, and a C-only CMake
#    project with find_package (shared and static), both run on the sample;
#  - the Debian package: built with cpack, its fields and file list checked,
#    the tool run from the unpacked files;
#  - quorvel as a subproject (add_subdirectory): the parent's build type is
#    left alone and its installation has no quorvel tool;
#  - the Python package installed into a fresh virtual environment without a
#    network, and its tests run against the installed library.
#
# Usage: tests/packaging/check.sh [WORK_DIR]   (default build/packaging)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$src/build/packaging}
python=${PYTHON:-python3}
[ -x /usr/bin/python3 ] && python=${PYTHON:-/usr/bin/python3}
sample=$src/samples/sample.pdf

step() { printf '\n--- %s ---\n' "$*"; }
fail() { printf 'packaging check FAILED: %s\n' "$*" >&2; exit 1; }
# expect_output "what" "expected" command...: runs it, compares its stdout.
expect_output() {
  local what=$1 want=$2
  shift 2
  local got
  got=$("$@") || fail "$what: exit status $?"
  [ "$got" = "$want" ] || fail "$what: expected
$want
got
$got"
}
example_output="libquorvel $(sed -n 's/^#define QUORVEL_VERSION_STRING "\(.*\)"/\1/p' "$src/include/quorvel.h")
before: 3 fields, 9 annotations
after: 0 fields, 0 annotations"

rm -rf "$work"
mkdir -p "$work"

step "release build with the static library, installed and moved"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_STATIC=ON \
  >/dev/null
cmake --build "$work/build"
cmake --install "$work/build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
prefix=$work/moved
for f in bin/quorvel lib/libquorvel.so.0 lib/libquorvel.a include/quorvel.h \
         lib/pkgconfig/quorvel.pc lib/cmake/quorvel/quorvelConfig.cmake \
         share/man/man1/quorvel.1 share/doc/quorvel/LICENSE; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
! grep -rq "$work/staged" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" ||
  fail "the installed package files name the prefix they were installed to"
expect_output "installed tool" "fields: 3
annotations: 9" "$prefix/bin/quorvel" count "$sample"

step "C consumer built with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
expect_output "pkg-config prefix" "$prefix" \
  sh -c 'cd / && realpath "$(pkg-config --variable=prefix quorvel)"'
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/example_pc" "$src/examples/flatten_example.c" \
  $(pkg-config --cflags --libs quorvel) -Wl,-rpath,"$(pkg-config --variable=libdir quorvel)"
expect_output "pkg-config example" "$example_output" \
  "$work/example_pc" "$sample" "$work/flat_pc.pdf"

step "CMake consumer with find_package"
cmake -S "$src/tests/packaging/cmake_consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer"
expect_output "find_package example (shared)" "$example_output" \
  "$work/consumer/example_shared" "$sample" "$work/flat_cmake.pdf"
expect_output "find_package example (static)" "$example_output" \
  "$work/consumer/example_static" "$sample" "$work/flat_static.pdf"
! ldd "$work/consumer/example_static" | grep -q libquorvel ||
  fail "the static example loads libquorvel.so"
ldd "$work/consumer/example_shared" | grep -q "$prefix/lib/libquorvel.so.0" ||
  fail "the shared example does not load the installed library"

step "Debian package"
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/quorvel_*.deb)
dpkg-deb -c "$deb" >"$work/deb-listing"
awk '{print $6}' "$work/deb-listing" | sed 's|^\./||' >"$work/deb-files"
grep -q -- 'libquorvel.so -> libquorvel.so.0$' "$work/deb-listing" || fail "no libquorvel.so link"
for f in usr/bin/quorvel usr/include/quorvel.h usr/lib/libquorvel.so.0 usr/lib/libquorvel.so \
         usr/lib/libquorvel.a usr/lib/pkgconfig/quorvel.pc \
         usr/lib/cmake/quorvel/quorvelConfig.cmake usr/lib/cmake/quorvel/quorvelTargets.cmake \
         usr/share/man/man1/quorvel.1 usr/share/doc/quorvel/LICENSE; do
  grep -qx "$f" "$work/deb-files" || fail "the package lacks $f"
done
grep -v '/$' "$work/deb-files" | grep -vq '^usr/' && fail "the package has files outside /usr"
for field in Package Version Architecture Maintainer Depends Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
done
dpkg-deb -f "$deb" Depends | grep -q libstdc++ || fail "the package does not depend on libstdc++"
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/deb-control"
grep -qx './shlibs' "$work/deb-control" || fail "the package has no shlibs file"
dpkg-deb -x "$deb" "$work/unpacked"
expect_output "packaged tool" "fields: 3
annotations: 9" "$work/unpacked/usr/bin/quorvel" count "$sample"

step "subproject (add_subdirectory)"
cmake -S "$src/tests/packaging/subproject" -B "$work/parent" -G Ninja \
  -DQUORVEL_SOURCE_DIR="$src" >/dev/null
cmake --build "$work/parent"
cmake --install "$work/parent" --prefix "$work/parent-installed" >/dev/null
[ -x "$work/parent-installed/bin/parent_app" ] || fail "the parent's program is not installed"
[ -e "$work/parent-installed/bin/quorvel" ] && fail "the subproject installed the quorvel tool"
[ -e "$work/parent-installed/share/man/man1/quorvel.1" ] &&
  fail "the subproject installed the manual page"
[ -e "$work/parent-installed/lib/libquorvel.so.0" ] ||
  [ -e "$work/parent-installed/lib64/libquorvel.so.0" ] ||
  fail "the subproject did not install the library the parent's program needs"
expect_output "parent program" "$example_output" \
  "$work/parent/parent_app" "$sample" "$work/flat_parent.pdf"

step "Python package in a fresh virtual environment, offline"
"$python" -m venv --system-site-packages "$work/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/python" -m pip install -q "$src/python"
(cd / && "$work/venv/bin/python" -c 'import quorvel, sys; sys.exit(not quorvel.__file__.startswith(sys.prefix))') ||
  fail "quorvel is not imported from the virtual environment"
(cd / && QUORVEL_LIBRARY=$prefix/lib/libquorvel.so.0 PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/python/tests")

step "packaging checks passed"
