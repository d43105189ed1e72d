#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh DIR [CMAKE OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2  # progress on stderr: stdout stays the result
