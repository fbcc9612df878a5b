#!/usr/bin/env bash
# check_no_test_switches.sh TEST_BUILD PROGRAM...
#
# Fails when a program holds the name of a test switch: only the tool's test
# build (TEST_BUILD) reads them, so that nothing in an operator's
# environment changes what the installed program does. The test build must
# hold every name, so that the check is seen to find them.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

switches=(MOLTRABECK_TEST_NO_BULK MOLTRABECK_TEST_ALL_BULK MOLTRABECK_TEST_ONE_BY_ONE MOLTRABECK_TEST_LOCK_WAIT)

test_build=$1
shift
for name in "${switches[@]}"; do
    grep -qaF "$name" "$test_build" || fail "$test_build does not hold $name: the check would find nothing"
done

for program in "$@"; do
    [ -s "$program" ] || fail "$program missing or empty"
    found=$(grep -aoE 'MOLTRABECK_TEST_[A-Z_]*' "$program" | sort -u | tr '\n' ' ' || true)
    [ -z "$found" ] || fail "$program holds test switch names: $found"
done
echo "no test switch in: $*"
