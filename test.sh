#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
# --sanitize: the same in build-sanitize/, every program built with the
# address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=build
OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  BUILD=build-sanitize
  OPTIONS+=(-DQAKB_SANITIZE=ON)
  shift
fi
./scripts/install-deps.sh
cmake -S . -B "$BUILD" "${OPTIONS[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
