#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Mirovar needs.
# Idempotent and non-interactive: installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    clang-format                      # the test command checks the sources' format
    clang libclang-rt-14-dev          # fuzz targets (libFuzzer) and their sanitizers
    zlib1g-dev
    libdeflate-dev                    # the faster inflater of whole buffers
    libjemalloc-dev                   # the programs' allocator, on huge pages
    googletest libgtest-dev
    qt6-base-dev qt6-qpa-plugins      # the desktop program (Qt 6 Widgets) and its tests
    qt6-translations-l10n             # Qt's own texts in Russian
    xvfb xauth fonts-dejavu-core      # running the program without a display, and its fonts
    unixodbc-dev unixodbc             # the ODBC driver manager (loaded at run time) and its headers
    tdsodbc odbc-postgresql           # the drivers: Microsoft SQL Server (FreeTDS), PostgreSQL
    postgresql                        # the server that the tests and the SQL demo start
    python3                           # the layering check
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
# The package lists may be absent on a fresh machine or too old to name current versions.
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
