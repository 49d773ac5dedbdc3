#!/usr/bin/env bash
# Runs every harness of BUILD/fuzz/bin at once, each for SECONDS seconds, on
# a working corpus of its own (BUILD/fuzz-corpus/<name>, kept between runs)
# that starts from the seeds of fuzz/corpus/<name>; the seeds are read,
# never written. A harness uses fuzz/dict/<name>.dict when there is one,
# else fuzz/dict/json.dict. Fails when any harness stops on a finding; the
# inputs that caused it are in BUILD/fuzz-crashes/<name>/ (emptied at the
# start of each run), the log of each run in BUILD/fuzz-logs/<name>.log.
#
#   fuzz/run.sh BUILD SECONDS [libFuzzer options...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD SECONDS [options]}" && pwd)"
seconds="${2:?usage: fuzz/run.sh BUILD SECONDS [options]}"
shift 2

harnesses=("$build"/fuzz/bin/fuzz_*)
if [ ! -x "${harnesses[0]}" ]; then
  echo "fuzz: no harnesses in $build/fuzz/bin" >&2
  exit 2
fi
for exe in "${harnesses[@]}"; do
  if [ ! -d "$here/corpus/${exe##*/fuzz_}" ]; then
    echo "fuzz: ${exe##*/} has no seeds: fuzz/corpus/${exe##*/fuzz_} is missing" >&2
    exit 2
  fi
done
crashes="$build/fuzz-crashes"
logs="$build/fuzz-logs"
mkdir -p "$crashes" "$logs"

# Leaks and UB fail an input like a crash does; a hang is an input slower
# than -timeout seconds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# Named outright: the runtime's own search of PATH does not always find it,
# and a report without file and line is half a report.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi

declare -A pids
for exe in "${harnesses[@]}"; do
  name="${exe##*/fuzz_}"
  dict="$here/dict/$name.dict"
  [ -f "$dict" ] || dict="$here/dict/json.dict"
  rm -rf "${crashes:?}/$name"
  mkdir -p "$build/fuzz-corpus/$name" "$crashes/$name"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$crashes/$name/" "$@" \
    "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$logs/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=()
for name in $(printf '%s\n' "${!pids[@]}" | sort); do
  if wait "${pids[$name]}"; then
    summary="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.log" | tail -n 1)"
    echo "fuzz: $name: ${summary:-done}"
  else
    failed+=("$name")
    echo "fuzz: $name FOUND A FAULT; log: $logs/$name.log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|.*fuzz check failed|.*Test unit written)' \
      "$logs/$name.log" | head -n 8 >&2
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: faults found by ${failed[*]}; their inputs are in $crashes" >&2
  exit 1
fi
echo "fuzz: no faults in ${#pids[@]} harnesses; any crash input would be in $crashes"
