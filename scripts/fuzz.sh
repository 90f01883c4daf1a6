#!/usr/bin/env bash
# Runs the libFuzzer harnesses of build/fuzz.
#   scripts/fuzz.sh regression   every harness once over each file of its committed corpus
#   scripts/fuzz.sh run          every harness for FUZZ_SECONDS (default 60); new inputs go
#                                to build/fuzz/corpus/<harness>, findings to
#                                build/fuzz/artifacts, never into the repository
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths throughout: the connection harness works in a directory of its own.
repo=$(pwd)

mode=${1:-regression}
bin=$repo/build/fuzz/fuzz
harnesses=()
for dir in fuzz/corpus/*/; do
  name=$(basename "$dir")
  if [ -x "$bin/fuzz_$name" ]; then harnesses+=("$name"); fi
done
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz: no harness built in $bin" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for name in "${harnesses[@]}"; do
  dict=()
  if [ -f "fuzz/$name.dict" ]; then dict=("-dict=$repo/fuzz/$name.dict"); fi
  case "$mode" in
    regression)
      mapfile -t files < <(find "$repo/fuzz/corpus/$name" -type f | sort)
      if "$bin/fuzz_$name" "${files[@]}" >"build/fuzz/$name.regression.log" 2>&1; then
        echo "fuzz regression: $name, ${#files[@]} inputs, ok"
      else
        echo "fuzz regression: $name FAILED (build/fuzz/$name.regression.log)" >&2
        tail -40 "build/fuzz/$name.regression.log" >&2
        status=1
      fi
      ;;
    run)
      mkdir -p "build/fuzz/corpus/$name" build/fuzz/artifacts
      echo "fuzz: $name for ${FUZZ_SECONDS:-60} s"
      if ! "$bin/fuzz_$name" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
        -close_fd_mask=2 -artifact_prefix="$repo/build/fuzz/artifacts/$name-" "${dict[@]}" \
        "$repo/build/fuzz/corpus/$name" "$repo/fuzz/corpus/$name" >"build/fuzz/$name.run.log" 2>&1; then
        echo "fuzz: $name FOUND A FAILURE (build/fuzz/$name.run.log)" >&2
        grep -m5 -E 'ERROR|SUMMARY|runtime error' "build/fuzz/$name.run.log" >&2 || true
        status=1
      fi
      grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' \
        "build/fuzz/$name.run.log" | tr '\n' ' ' || true
      echo
      ;;
    *)
      echo "usage: $0 regression|run" >&2
      exit 2
      ;;
  esac
done
exit $status
