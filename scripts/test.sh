#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build, the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer) and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DMIROVAR_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh "${MIROVAR_FUZZ_SECONDS:-60}"
echo "All tests passed."
