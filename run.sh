#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo data folder beside the
# built program if there is none, and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

BIN=build/bin
if [ ! -f "$BIN/Database/Data.db" ]; then
  echo "Creating the demo data folder in $BIN (the administrator password is printed once below)"
  "$BIN/qakb-cli" --data "$BIN" init --sample
fi

if [ -x "$BIN/qakb" ]; then
  exec "$BIN/qakb" "$@"
else
  exec "$BIN/qakb-cli" --data "$BIN" subjects
fi
