#!/usr/bin/env bash
# clang-tidy's bug-prone and performance checks (.clang-tidy) over every source file in
# src/, with the compile commands of the release build (build it first). A file is
# checked again only when it, anything it includes, the checks or clang-tidy changed
# since it last passed: a full run takes minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/release
PASSED=$BUILD/tidy-passed
mkdir -p "$PASSED"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "tidy: no $BUILD/compile_commands.json; run make build first" >&2
  exit 1
fi

# The key of one source file: the checks, the tool, and every file its last compile
# read (the compiler's dependency list), by content.
key_of() {
  local source=$1 depfile
  depfile=$(ls "$BUILD"/CMakeFiles/*.dir/"$source".o.d 2>/dev/null | head -1)
  {
    clang-tidy --version
    cat .clang-tidy
    if [ -n "$depfile" ]; then
      sed -e '1d' -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed '/^$/d' | xargs cat
    else
      echo "no dependency list"  # never built: always checked
      date +%s%N
    fi
  } | sha1sum | cut -d' ' -f1
}

check_one() {
  local source=$1 key stamp
  key=$(key_of "$source")
  stamp="$PASSED/$(echo "$source" | tr '/' '_')"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then return 0; fi
  if clang-tidy -p "$BUILD" --quiet "$source" 2>/dev/null; then
    echo "$key" >"$stamp"
  else
    return 1
  fi
}
export BUILD PASSED
export -f key_of check_one

git ls-files 'src/*.cpp' | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'check_one "$1"' _ {}
