#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not formatted as .clang-format says.
# Run from anywhere; prints the files that need `clang-format -i`.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format}
if ! command -v "$fmt" >/dev/null; then
  echo "check_format.sh: $fmt not found" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.c')
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted (run clang-format -i):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "all ${#files[@]} files formatted"
