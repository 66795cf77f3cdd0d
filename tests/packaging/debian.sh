#!/usr/bin/env bash
# The Debian packages, as a Debian user meets them:
#  - built as the `deb` preset builds them (cpack, one package per install
#    component): libquorvel0, libquorvel-dev, quorvel, python3-quorvel;
#  - each package's fields, files, control files (shlibs, symbols, the
#    ldconfig trigger, the Python scripts) and binaries checked, and lintian
#    run on each: any error fails;
#  - built once more from nothing: the same bytes;
#  - as root: installed with apt; the tool flattens the sample, Debian's own
#    python3 imports the module and flattens with the system library (no
#    QUORVEL_LIBRARY), a C program is built with pkg-config and a CMake
#    project with find_package against the installed files; then purged,
#    and nothing of them may be left behind. (Not root: this part is skipped.)
#
# Usage: tests/packaging/debian.sh [WORK_DIR]   (default build/packaging/debian)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$src/build/packaging/debian}
# shellcheck source=tests/packaging/common.sh
. "$src/tests/packaging/common.sh"

deb_version=$version-1
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
packages=(libquorvel0 libquorvel-dev quorvel python3-quorvel)
deb_file() {
  local a=$arch
  [ "$1" = python3-quorvel ] && a=all
  echo "$work/build/${1}_${deb_version}_$a.deb"
}

rm -rf "$work"
mkdir -p "$work"

build_packages() {
  (cd "$src" && cmake --preset deb -B "$work/build" >/dev/null)
  cmake --build "$work/build" >/dev/null
  (cd "$work/build" && cpack -G DEB >/dev/null)
}

step "build the packages (deb preset)"
build_packages
for p in "${packages[@]}"; do
  [ -f "$(deb_file "$p")" ] || fail "cpack made no $(basename "$(deb_file "$p")")"
done

step "fields"
# field PKG NAME: the control field's value.
field() { dpkg-deb -f "$(deb_file "$1")" "$2"; }
for p in "${packages[@]}"; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package is $(field "$p" Package)"
  [ "$(field "$p" Version)" = "$deb_version" ] || fail "$p: Version is $(field "$p" Version)"
  [ "$(field "$p" Source)" = quorvel ] || fail "$p: Source is not quorvel"
  [ "$(field "$p" Priority)" = optional ] || fail "$p: Priority is not optional"
  [ -n "$(field "$p" Maintainer)" ] || fail "$p: no Maintainer"
  desc=$(field "$p" Description)
  [ "$(printf '%s\n' "$desc" | wc -l)" -ge 3 ] || fail "$p: no extended description"
done
# package:section:architecture:multi-arch
for want in libquorvel0:libs:$arch:same libquorvel-dev:libdevel:$arch:same \
            quorvel:text:$arch:foreign python3-quorvel:python:all:no; do
  IFS=: read -r p section a ma <<<"$want"
  got="$(field "$p" Section):$(field "$p" Architecture):$(field "$p" Multi-Arch)"
  [ "$got" = "$section:$a:$ma" ] ||
    fail "$p: Section:Architecture:Multi-Arch are $got, not $section:$a:$ma"
done
# depends PKG TEXT...: the Depends field names each TEXT.
depends() {
  local p=$1 d
  shift
  d=$(field "$p" Depends)
  for want in "$@"; do
    [[ ", $d," == *", $want"[\ ,]* ]] || fail "$p: Depends ($d) lacks $want"
  done
}
depends libquorvel0 libc6 libstdc++6
depends libquorvel-dev "libquorvel0 (= $deb_version)"
depends quorvel "libquorvel0 (>= $version)" libc6
depends python3-quorvel "libquorvel0 (>= $version)" python3

step "files"
for p in "${packages[@]}"; do
  dpkg-deb -c "$(deb_file "$p")" >"$work/$p.listing"
  awk '$1 !~ /^d/ { print $6 }' "$work/$p.listing" | sed 's|^\./||' | sort >"$work/$p.files"
  awk '{ print $6 }' "$work/$p.listing" | sed 's|^\./||; s|/$||' | sort >"$work/$p.paths"
done
docs() { printf '%s\n' "usr/share/doc/$1/changelog.Debian.gz" "usr/share/doc/$1/changelog.gz" \
  "usr/share/doc/$1/copyright" "usr/share/lintian/overrides/$1"; }
# same_files PKG: the package holds exactly the files given on standard input.
same_files() {
  sort >"$work/$1.want"
  diff -u "$work/$1.want" "$work/$1.files" >&2 || fail "$1 does not hold the files it should"
}
{
  docs libquorvel0
  printf '%s\n' "$libdir/libquorvel.so.0" "$libdir/libquorvel.so.$version"
} | same_files libquorvel0
{
  docs libquorvel-dev
  printf '%s\n' usr/include/quorvel.h "$libdir/libquorvel.so" "$libdir/libquorvel.a" \
    "$libdir/pkgconfig/quorvel.pc" "$libdir/cmake/quorvel/quorvelConfig.cmake" \
    "$libdir/cmake/quorvel/quorvelConfigVersion.cmake" \
    "$libdir/cmake/quorvel/quorvelTargets.cmake" \
    "$libdir/cmake/quorvel/quorvelTargets-release.cmake"
} | same_files libquorvel-dev
{
  docs quorvel
  printf '%s\n' usr/bin/quorvel usr/share/man/man1/quorvel.1.gz
} | same_files quorvel
{
  docs python3-quorvel
  (cd "$src/python" && find quorvel -name __pycache__ -prune -o \( -name '*.py' -o -name py.typed \) -print) |
    sed 's|^|usr/lib/python3/dist-packages/|'
  echo "usr/lib/python3/dist-packages/quorvel-$version.dist-info/METADATA"
} | same_files python3-quorvel
grep -q -- " ./$libdir/libquorvel.so.0 -> libquorvel.so.$version\$" "$work/libquorvel0.listing" ||
  fail "libquorvel0: libquorvel.so.0 is not a link to libquorvel.so.$version"
grep -q -- " ./$libdir/libquorvel.so -> libquorvel.so.0\$" "$work/libquorvel-dev.listing" ||
  fail "libquorvel-dev: libquorvel.so is not a link to libquorvel.so.0"
for p in "${packages[@]}"; do
  awk '{ print $2 }' "$work/$p.listing" | grep -vqx root/root && fail "$p: a file not owned by root"
done
# No two packages hold the same file (they are installed together).
cat "$work"/*.files | sort | uniq -d | grep . && fail "files held by two packages"

dpkg-deb -x "$(deb_file libquorvel0)" "$work/unpacked"
for p in libquorvel-dev quorvel python3-quorvel; do dpkg-deb -x "$(deb_file "$p")" "$work/unpacked"; done
u=$work/unpacked
readelf -d "$u/$libdir/libquorvel.so.$version" | grep -q 'Library soname: \[libquorvel.so.0\]' ||
  fail "the library's SONAME is not libquorvel.so.0"
readelf -d "$u/usr/bin/quorvel" | grep -Eq '\((RUNPATH|RPATH)\)' &&
  fail "the packaged tool carries a library search path"
for f in "$u/usr/bin/quorvel" "$u/$libdir/libquorvel.so.$version"; do
  file "$f" | grep -q ', stripped' || fail "$f is not stripped"
done
[ "$(sed -n 's/^prefix=//p' "$u/$libdir/pkgconfig/quorvel.pc")" = /usr ] ||
  fail "the packaged quorvel.pc does not name the prefix /usr"
# gzip -9n: no name and no time in the header (flags byte 0, mtime 0).
for f in "$u/usr/share/man/man1/quorvel.1.gz" "$u"/usr/share/doc/*/changelog*.gz; do
  [ "$(od -An -tx1 -j3 -N5 "$f" | tr -d ' \n')" = 0000000000 ] ||
    fail "$f is not compressed with gzip -n"
done
zcat "$u/usr/share/man/man1/quorvel.1.gz" | cmp -s - "$src/tools/quorvel.1" ||
  fail "the packaged manual page is not tools/quorvel.1"
zcat "$u/usr/share/doc/quorvel/changelog.gz" | cmp -s - "$src/CHANGELOG.md" ||
  fail "the packaged changelog.gz is not CHANGELOG.md"
zcat "$u/usr/share/doc/quorvel/changelog.Debian.gz" | head -1 | grep -qF "quorvel ($deb_version) " ||
  fail "changelog.Debian.gz does not start with version $deb_version"
head -1 "$u/usr/share/doc/quorvel/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable (DEP-5)"

step "control files"
ctl() { dpkg-deb --ctrl-tarfile "$(deb_file "$1")" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' '; }
[ "$(ctl libquorvel0)" = "control md5sums shlibs symbols triggers " ] ||
  fail "libquorvel0's control files are $(ctl libquorvel0)"
[ "$(ctl python3-quorvel)" = "control md5sums postinst prerm " ] ||
  fail "python3-quorvel's control files are $(ctl python3-quorvel)"
for p in libquorvel-dev quorvel; do
  [ "$(ctl "$p")" = "control md5sums " ] || fail "$p's control files are $(ctl "$p")"
done
ctl_file() { dpkg-deb --ctrl-tarfile "$(deb_file "$1")" | tar -xO "./$2"; }
expect_output "libquorvel0's triggers" "activate-noawait ldconfig" ctl_file libquorvel0 triggers
expect_output "libquorvel0's shlibs" "libquorvel 0 libquorvel0 (>= $version)" \
  ctl_file libquorvel0 shlibs
ctl_file libquorvel0 symbols >"$work/symbols"
[ "$(head -1 "$work/symbols")" = "libquorvel.so.0 libquorvel0 #MINVER#" ] ||
  fail "the symbols file does not start with the library and package"
# Every exported function, each once, with a version no newer than this one.
sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' "$work/symbols" | sort >"$work/symbols.names"
nm -D --defined-only "$u/$libdir/libquorvel.so.$version" | awk '{ print $3 }' | sort >"$work/exported"
diff -u "$work/exported" "$work/symbols.names" >&2 ||
  fail "the symbols file does not list exactly the library's exported functions"
sed -n 's/^ [A-Za-z0-9_]*@Base //p' "$work/symbols" | while read -r v; do
  dpkg --compare-versions "$v" le "$version" || fail "a symbol of version $v, newer than $version"
done

step "lintian"
for p in "${packages[@]}"; do
  status=0
  lintian --fail-on error --display-info "$(deb_file "$p")" >"$work/lintian-$p.txt" 2>&1 ||
    status=$?
  grep -v '^running with root privileges' "$work/lintian-$p.txt" || echo "$p: no lintian tags"
  [ "$status" = 0 ] || fail "lintian reports errors in $p (status $status)"
done

step "reproducible: built again from nothing, the same bytes"
(cd "$work/build" && sha256sum ./*.deb) >"$work/sums"
rm -rf "$work/build"
build_packages
(cd "$work/build" && sha256sum --quiet -c "$work/sums") || fail "a second build gave other bytes"

if [ "$(id -u)" != 0 ]; then
  step "installing the packages is skipped (not root)"
  exit 0
fi

step "install with apt"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'installed$'; then
    fail "$p is installed already; this check installs and purges it (dpkg --purge $p)"
  fi
done
# What exists before, to find what the packages leave behind.
cat "$work"/*.paths | sort -u | while read -r path; do
  [ -e "/$path" ] || [ -L "/$path" ] || echo "$path"
done >"$work/new-paths"
purge() { dpkg --purge "${packages[@]}" >/dev/null; }
trap purge EXIT
debs=()
for p in "${packages[@]}"; do debs+=("$(deb_file "$p")"); done
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}" \
  >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt" >&2; fail "apt-get install failed"; }
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
done
ldconfig -p | grep -Eq "libquorvel.so.0 .*=> (/usr)?/lib/$multiarch/libquorvel.so.0\$" ||
  fail "ldconfig's cache does not list libquorvel.so.0 (the trigger did not run)"

step "the installed tool"
cd "$work"
clean_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" LANG=C.UTF-8)
expect_output "quorvel --version" "quorvel $version (libquorvel $version)" \
  "${clean_env[@]}" /usr/bin/quorvel --version
"${clean_env[@]}" /usr/bin/quorvel flatten "$sample" "$work/flat_tool.pdf"
expect_output "the tool's output" "fields: 0
annotations: 0" "${clean_env[@]}" /usr/bin/quorvel count "$work/flat_tool.pdf"
ldd /usr/bin/quorvel | grep -Eq "libquorvel.so.0 => (/usr)?/lib/$multiarch/libquorvel.so.0 " ||
  fail "the installed tool does not load the system library"
if command -v man >/dev/null; then
  expect_output "man -w quorvel" /usr/share/man/man1/quorvel.1.gz "${clean_env[@]}" man -w quorvel
fi

step "Debian's python3 imports the installed module"
(cd / && "${clean_env[@]}" /usr/bin/python3 -c '
import importlib.metadata, os, sys, quorvel
quorvel.flatten(sys.argv[1], sys.argv[2])
print(quorvel.__file__)
print(quorvel.__version__, quorvel.version(), importlib.metadata.version("quorvel"))
with open("/proc/self/maps") as maps:
    print(sorted({os.path.realpath(l.split()[-1]) for l in maps if "libquorvel" in l}))
' "$sample" "$work/flat_python.pdf") >"$work/python.txt" || fail "the Python module failed"
expect_output "the module, its version, the library it loaded" \
  "/usr/lib/python3/dist-packages/quorvel/__init__.py
$version $version $version
['/usr/lib/$multiarch/libquorvel.so.$version']" cat "$work/python.txt"
expect_output "the Python module's output" "fields: 0
annotations: 0" /usr/bin/quorvel count "$work/flat_python.pdf"
if command -v py3compile >/dev/null; then
  ls /usr/lib/python3/dist-packages/quorvel/__pycache__/__init__.*.pyc >/dev/null ||
    fail "the module was not compiled when it was installed"
fi

step "a C program built with pkg-config, a CMake project with find_package"
# shellcheck disable=SC2046
"${clean_env[@]}" cc -std=c99 -Wall -Wextra -Werror -o "$work/example_pc" \
  "$src/examples/flatten_example.c" $("${clean_env[@]}" pkg-config --cflags --libs quorvel)
expect_output "pkg-config example" "$example_output" \
  "${clean_env[@]}" "$work/example_pc" "$sample" "$work/flat_pc.pdf"
ldd "$work/example_pc" | grep -Eq "libquorvel.so.0 => (/usr)?/lib/$multiarch/libquorvel.so.0 " ||
  fail "the pkg-config example does not load the system library"
"${clean_env[@]}" cmake -S "$src/tests/packaging/cmake_consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
"${clean_env[@]}" cmake --build "$work/consumer" >/dev/null
expect_output "find_package example (shared)" "$example_output" \
  "$work/consumer/example_shared" "$sample" "$work/flat_cmake.pdf"
expect_output "find_package example (static)" "$example_output" \
  "$work/consumer/example_static" "$sample" "$work/flat_static.pdf"
grep -q "/usr/lib/$multiarch/cmake/quorvel" "$work/consumer/CMakeCache.txt" ||
  fail "find_package did not find the installed CMake package"

step "purge: nothing left behind"
trap - EXIT
purge
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'not-installed' ||
    [ -z "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" ] || fail "$p is still known to dpkg"
  ls /var/lib/dpkg/info/"$p".* /var/lib/dpkg/info/"$p":* 2>/dev/null && fail "dpkg keeps files of $p"
done
while read -r path; do
  if [ -e "/$path" ] || [ -L "/$path" ]; then fail "left behind: /$path"; fi
done <"$work/new-paths"
ldconfig -p | grep -q libquorvel && fail "ldconfig's cache still lists libquorvel"
step "Debian package checks passed"
