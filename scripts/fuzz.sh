#!/usr/bin/env bash
# Builds one libFuzzer target with clang under the address and undefined-
# behaviour sanitizers and runs it on its corpus for a number of seconds.
#
#   scripts/fuzz.sh NAME SECONDS [libFuzzer options...]
#
# NAME is one of: filter search import rtf fontini color searchfile utf8 (fuzz/fuzz_NAME.cpp).
# The build lives in build-fuzz/ (FUZZ_BUILD_DIR to change it), apart from the
# normal build. New inputs the fuzzer finds go to build-fuzz/corpus/NAME; the
# seeds in fuzz/corpus/NAME are only read. A crashing input is written to
# build-fuzz/crashes/NAME/ and the script ends with the fuzzer's status.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 NAME SECONDS [libFuzzer options...]" >&2
  exit 2
fi
name=$1
seconds=$2
shift 2

root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/fuzz/fuzz_$name.cpp" ]; then
  echo "no fuzz target '$name' (fuzz/fuzz_$name.cpp)" >&2
  exit 2
fi
case $seconds in
  ''|*[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;;
esac

# The fuzz build alone needs clang; the normal build stays on the default compiler.
if ! command -v clang++ >/dev/null 2>&1; then
  EXTRA_PACKAGES="clang" "$root/scripts/install-deps.sh"
fi

build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$build"
# Several fuzzers may run at once; they configure and build one at a time.
(
  flock 9
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQAKB_FUZZ=ON >/dev/null
  cmake --build "$build" --target "fuzz_$name" -j"${FUZZ_JOBS:-4}"
) 9>"$build/.build-lock"

corpus=$build/corpus/$name
crashes=$build/crashes/$name
mkdir -p "$corpus" "$crashes"
args=(-max_total_time="$seconds" -artifact_prefix="$crashes/" -print_final_stats=1)
if [ -f "$root/fuzz/$name.dict" ]; then
  args+=(-dict="$root/fuzz/$name.dict")
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "$build/bin/fuzz_$name" "${args[@]}" "$@" "$corpus" "$root/fuzz/corpus/$name"
