#!/usr/bin/env bash
# clang-tidy over every source file of src/ in a build folder's compile
# database (.clang-tidy says which checks, and why those). Prints only what
# clang-tidy finds, then one line saying how it went.
#
#   scripts/lint.sh [BUILD]    BUILD defaults to build; JOBS, CLANG_TIDY and
#                              RUN_CLANG_TIDY may be set in the environment.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
jobs="${JOBS:-$(nproc)}"
tidy="${CLANG_TIDY:-clang-tidy-19}"
runner="${RUN_CLANG_TIDY:-run-clang-tidy-19}"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json missing: configure $build first" >&2
  exit 2
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
start=$SECONDS
status=0
"$runner" -p "$build" -j "$jobs" -quiet -clang-tidy-binary "$tidy" "$here/src/" >"$log" 2>&1 || status=$?
files=$(grep -c '^\[ *[0-9]*/[0-9]*\]' "$log" || true)
# Drop the runner's progress lines and clang's counts of the warnings it
# filtered out (system headers, checks that are off).
grep -v -E '^\[ *[0-9]+/[0-9]+\]|^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|^$|^Running clang-tidy for ' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy failed on src/ ($files files, $((SECONDS - start)) s)" >&2
  exit 1
fi
echo "lint: clang-tidy clean on src/ ($files files, $((SECONDS - start)) s)"
