#!/usr/bin/env bash
# Installs what is needed, checks the format, builds, and runs every test: the normal build against a
# PostgreSQL server of its own, the core once more without Qt (the layers stay apart), the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and a short run of each
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The sources stay in the repository's format (.clang-format).
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
# No folder includes one that includes it back; the core includes no window, frame or test.
python3 scripts/layers.py

# The server lives as long as this script, also when a test fails.
pgdir=$(mktemp -u /tmp/mirovar-pg.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
bash scripts/pg-test-server.sh start "$pgdir"
eval "$(bash scripts/pg-test-server.sh env "$pgdir")"
export MIROVAR_REQUIRE_PG=1
# The scripted Microsoft SQL Server is part of the repository: its tests fail if it cannot start.
export MIROVAR_REQUIRE_MSSQL=1
# The real files lie beside the repository where they are given (CI has them); there a test
# that needs them fails instead of skipping.
if [ -d ../shared/realdata ]; then
    export MIROVAR_REALDATA=$(cd ../shared/realdata && pwd) MIROVAR_REQUIRE_REALDATA=1
fi

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash scripts/build.sh build-core -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVAR_GUI=OFF

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DMIROVAR_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh "${MIROVAR_FUZZ_SECONDS:-60}"
echo "All tests passed."
