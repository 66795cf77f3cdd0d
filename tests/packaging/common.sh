# shellcheck shell=bash disable=SC2034,SC2154
# Shared by the packaging check scripts (sourced; $src is the checkout).

sample=$src/samples/sample.pdf
version=$(sed -n 's/^#define QUORVEL_VERSION_STRING "\(.*\)"/\1/p' "$src/include/quorvel.h")
# What examples/flatten_example.c prints for the sample.
example_output="libquorvel $version
before: 3 fields, 9 annotations
after: 0 fields, 0 annotations"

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
