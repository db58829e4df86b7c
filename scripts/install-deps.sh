#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program, the tests and the
# Debian package need.
# Only missing packages are installed; sudo is used when not running as root.
# EXTRA_PACKAGES adds packages a tool script needs (scripts/fuzz.sh: clang).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libsqlite3-dev libsodium-dev
  # The PDF writer: cairo keeps each word's characters beside its glyphs and
  # embeds the fonts fontconfig and FreeType find.
  libcairo2-dev libfontconfig-dev libfreetype-dev
  fonts-farsiweb fonts-noto-core
  # The tests read the text back out of the PDF files the program writes.
  poppler-utils
  # A team's knowledge base on a database server: the client library the
  # program speaks to it with, and the server itself (with pg_trgm from
  # contrib), which the tests start in a temporary folder.
  postgresql-15 libpq-dev postgresql-contrib
  # Installing and packaging: the checks of the desktop files, the Debian package.
  desktop-file-utils appstream dpkg-dev file
)
if [ -n "${EXTRA_PACKAGES:-}" ]; then
  read -r -a _extra <<<"$EXTRA_PACKAGES"
  PACKAGES+=("${_extra[@]}")
fi

# One query for all of them keeps the common case (nothing missing) quick.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<<"$installed"; then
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
