#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Only missing packages are installed; sudo is used when not running as root.
# EXTRA_PACKAGES adds packages a tool script needs (scripts/fuzz.sh: clang).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libsqlite3-dev libsodium-dev
  fonts-farsiweb fonts-noto-core
)
if [ -n "${EXTRA_PACKAGES:-}" ]; then
  read -r -a _extra <<<"$EXTRA_PACKAGES"
  PACKAGES+=("${_extra[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
