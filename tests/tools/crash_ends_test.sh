#!/usr/bin/env bash
# A Windows program that crashes ends at once under tools/wine-test, with
# the fault line its test programs print, in 32-bit and 64-bit builds
# alike: no debugger attaches and holds it until ctest's time limit.
# tests/tools/crash_ends_test.sh PROGRAM (tests/tools/crash_probe.cpp).
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")

# Far below the 120 s an attached debugger holds a program; a program that
# ends as it should takes a second or two.
output=$(timeout 60 "$here/../../tools/wine-test" "$1" 2>&1)
status=$?
echo "$output"
if [ "$status" = 124 ]; then
  echo "crash_ends_test: the crashed program was still running after 60 s" >&2
  exit 1
fi
if [ "$status" = 0 ]; then
  echo "crash_ends_test: the program did not crash" >&2
  exit 1
fi
if ! grep -q '^fault: unhandled exception 0xc0000005' <<<"$output"; then
  echo "crash_ends_test: no fault line in the output" >&2
  exit 1
fi
if grep -q 'WineDbg attached' <<<"$output"; then
  echo "crash_ends_test: a debugger attached to the crashed program" >&2
  exit 1
fi
echo "crash_ends_test: the crash ended the program with status $status"
