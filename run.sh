#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo data folder beside the
# built program if there is none, and starts the program on it.
# A new demo folder gets a generated administrator password: it is printed
# after everything else, just before the program starts, on lines of its own.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

BIN=build/bin
password=""
if [ ! -f "$BIN/Database/Data.db" ]; then
  echo "Creating the demo data folder in $BIN"
  # init prints a JSON object; its "generatedPassword" is shown once, below.
  report=$("$BIN/qakb-cli" --data "$BIN" init --sample)
  password=$(sed -n 's/^ *"generatedPassword": *"\([^"]*\)".*/\1/p' <<<"$report")
  if [ -z "$password" ]; then
    # No generated password to show: pass on what init said.
    printf '%s\n' "$report"
  fi
fi

if [ -n "$password" ]; then
  cat <<EOF

==================================================================
 Administrator of the new demo data folder ($BIN)
   user name: modir
   password:  $password
 This password is shown only now and stored only as a hash.
 Log in on the entry window with Ctrl+Alt+A. To change the password:
   in the program, log in and choose "تغییر کلمه عبور" in the
   settings menu "تظیمات", or run
   $BIN/qakb-cli --data $BIN passwd modir
==================================================================

EOF
fi

if [ -x "$BIN/qakb" ]; then
  exec "$BIN/qakb" "$@"
else
  exec "$BIN/qakb-cli" --data "$BIN" subjects
fi
