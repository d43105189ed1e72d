#!/usr/bin/env bash
# Installs what is needed, checks the format, builds, and runs every test: the normal build against a
# PostgreSQL server of its own, the core once more without Qt (the layers stay apart), the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and a short run of each
# fuzz target.
# The trees are built one after another, each with every core; the checks that take long then
# run side by side (the plain tests, the sanitizer tests and the fuzz runs), each against a
# server of its own, and their outputs follow one another once all have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The sources stay in the repository's format (.clang-format).
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
# No folder includes one that includes it back; the core includes no window, frame or test.
python3 scripts/layers.py

# The servers and the logs live as long as this script, also when a test fails. The servers'
# folders are their own (the server may run as another user).
work=$(mktemp -d /tmp/mirovar-test.XXXXXX)
declare -A pg=([plain]=$(mktemp -u /tmp/mirovar-pg.XXXXXX) [asan]=$(mktemp -u /tmp/mirovar-pg.XXXXXX))
cleanup() {
    for server in plain asan; do
        if [ -e "${pg[$server]}" ]; then bash scripts/pg-test-server.sh stop "${pg[$server]}"; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
for server in plain asan; do
    bash scripts/pg-test-server.sh start "${pg[$server]}"
done
export MIROVAR_REQUIRE_PG=1
# The scripted Microsoft SQL Server is part of the repository: its tests fail if it cannot start.
export MIROVAR_REQUIRE_MSSQL=1
# The real files lie beside the repository where they are given (CI has them); there a test
# that needs them fails instead of skipping.
if [ -d ../shared/realdata ]; then
    export MIROVAR_REALDATA=$(cd ../shared/realdata && pwd) MIROVAR_REQUIRE_REALDATA=1
fi

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The core, its tools and its tests without Qt: the proof that they build so. The tree is never
# run, so it is built unoptimised and without debug information. The benchmarks are built
# once, in the first tree.
bash scripts/build.sh build-core -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DMIROVAR_GUI=OFF -DMIROVAR_BENCH=OFF
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DMIROVAR_SANITIZE=ON -DMIROVAR_BENCH=OFF
# The fuzz targets and their seeds; they run below.
bash scripts/fuzz.sh 0

run_plain() {
    eval "$(bash scripts/pg-test-server.sh env "${pg[plain]}")"
    ctest --test-dir build --output-on-failure -j "$(nproc)"
}
run_asan() {
    eval "$(bash scripts/pg-test-server.sh env "${pg[asan]}")"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
        ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
}
# The fuzz runs last a fixed time whatever they are given: they yield the processor to the
# tests, one per core, so that none is starved into the timeout of a slow input.
run_fuzz() {
    MIROVAR_FUZZ_JOBS=${MIROVAR_FUZZ_JOBS:-$(nproc)} nice -n 10 \
        bash scripts/fuzz.sh "${MIROVAR_FUZZ_SECONDS:-60}"
}
checks=(plain asan fuzz)
declare -A pids
for check in "${checks[@]}"; do
    "run_$check" >"$work/$check.log" 2>&1 &
    pids[$check]=$!
done
failed=()
for check in "${checks[@]}"; do
    wait "${pids[$check]}" || failed+=("$check")
done
for check in "${checks[@]}"; do
    echo "==== $check"
    cat "$work/$check.log"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]}" >&2
    exit 1
fi
echo "All tests passed."
