#!/usr/bin/env bash
# Packaging checks, as a user of an installed quorvel meets them:
#  - a release build with the static library, installed with --prefix, then
#    moved elsewhere (everything must still be found relative to itself);
#  - a C program built with pkg-config against it, and a C-only CMake
#    project with find_package (shared and static), both run on the sample;
#  - the README's install steps for a prefix of one's own, run as written
#    with a new HOME (the blocks marked home-install): install to ~/.local,
#    the environment it names, the tool, a C program built with pkg-config,
#    the Python package, and a CMake consumer found through CMAKE_PREFIX_PATH;
#  - the Debian packages (tests/packaging/debian.sh): built, checked with
#    lintian, rebuilt to the same bytes, and (as root) installed, used and
#    purged;
#  - quorvel as a subproject (add_subdirectory): the parent's build type is
#    left alone and its installation has no quorvel tool;
#  - the Python package installed into a fresh virtual environment without a
#    network, and its tests run against the installed library, its command
#    line (python -m quorvel) compared with the installed tool.
#
# Usage: tests/packaging/check.sh [WORK_DIR]   (default build/packaging)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$src/build/packaging}
python=${PYTHON:-python3}
[ -x /usr/bin/python3 ] && python=${PYTHON:-/usr/bin/python3}
# shellcheck source=tests/packaging/common.sh
. "$src/tests/packaging/common.sh"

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
         share/man/man1/quorvel.1 share/doc/quorvel/LICENSE share/doc/quorvel/LICENSE.unicode; do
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

step "README install steps with a prefix of one's own (~/.local), with a new HOME"
# A copy of the sources, so that what the steps build and write stays out of
# the checkout; an environment that holds nothing of this script's.
home=$work/home
mkdir -p "$home" "$work/readme-tree"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/readme-tree" -xf -
awk '/^<!-- home-install -->$/ { want = 1; next }
     want == 1 && /^```sh$/ { want = 2; next }
     want == 2 && /^```$/ { want = 0; next }
     want == 2 { print }
     want == 1 { want = 0 }' "$src/README.md" >"$work/readme-steps.sh"
grep -q 'cmake --install build/release --prefix ~/.local' "$work/readme-steps.sh" ||
  fail "README.md has no home-install block with the install to ~/.local"
{
  echo 'set -euxo pipefail'
  cat "$work/readme-steps.sh"
  # What the steps promise besides: find_package through CMAKE_PREFIX_PATH.
  echo 'cmake -S tests/packaging/cmake_consumer -B consumer -G Ninja >/dev/null'
  echo 'cmake --build consumer >/dev/null'
  echo 'consumer/example_shared samples/sample.pdf flat_cmake.pdf'
  # Which library the C program and the Python package load.
  echo 'ldd flatten_example'
  echo '"$HOME"/.venvs/quorvel/bin/python -c "import quorvel; print(\"python library:\", quorvel.library_path())"'
} >"$work/readme-run.sh"
(cd "$work/readme-tree" &&
  env -i HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1 \
    bash "$work/readme-run.sh" >"$work/readme-out.txt" 2>"$work/readme-err.txt") || {
  tail -n 40 "$work/readme-err.txt" >&2
  fail "the README's install steps failed (the commands above)"
}
[ -x "$home/.local/bin/quorvel" ] || fail "the README's steps did not install into ~/.local"
grep -qx "fields: 3" "$work/readme-out.txt" || fail "the installed tool did not count the sample"
grep -qx "after: 0 fields, 0 annotations" "$work/readme-out.txt" ||
  fail "the C program built with pkg-config did not flatten the sample"
expect_output "the Python package's output (flat.pdf)" "fields: 0
annotations: 0" "$home/.local/bin/quorvel" count "$work/readme-tree/flat.pdf"
expect_output "the CMake consumer's output" "fields: 0
annotations: 0" "$home/.local/bin/quorvel" count "$work/readme-tree/flat_cmake.pdf"
grep -q "libquorvel.so.0 => $home/.local/lib/libquorvel.so.0 " "$work/readme-out.txt" ||
  fail "the C program does not load the library installed in ~/.local"
grep -qx "python library: $home/.local/lib/libquorvel.so.0" "$work/readme-out.txt" ||
  fail "the Python package does not load the library installed in ~/.local"
expect_output "the installed manual page's version" "quorvel $version" \
  sed -n '1s/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p' "$home/.local/share/man/man1/quorvel.1"
grep -q "^Version: $version\$" "$home"/.venvs/quorvel/lib/python3*/site-packages/quorvel-*.dist-info/METADATA ||
  fail "the Python package's version is not $version"

step "Debian packages"
"$src/tests/packaging/debian.sh" "$work/debian"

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
(cd / && QUORVEL_LIBRARY=$prefix/lib/libquorvel.so.0 QUORVEL_TOOL=$prefix/bin/quorvel \
  PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$src/python/tests")

step "packaging checks passed"
