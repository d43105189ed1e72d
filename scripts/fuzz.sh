#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 60 seconds, every target; 0 builds
# the targets and writes their seeds only)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzContainer FuzzParser FuzzModel FuzzDBNames FuzzConnectionString FuzzBaseList FuzzCli FuzzTranslate FuzzOneCD)

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DMIROVAR_FUZZ=ON -DMIROVAR_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" MakeSeeds MakeOneCDSeeds -j "$(nproc)"

corpus=$build/corpus
"$build/fuzz/MakeSeeds" "$corpus/FuzzContainer" "$corpus/FuzzParser" "$corpus/FuzzModel" \
    "$corpus/FuzzDBNames" "$corpus/FuzzConnectionString" "$corpus/FuzzBaseList" "$corpus/FuzzCli" \
    "$corpus/FuzzTranslate"
"$build/tools/onecdwriter/MakeOneCDSeeds" "$corpus/FuzzOneCD"
[ "$seconds" -gt 0 ] || exit 0
# Undefined behaviour and every sanitizer report end the run with a finding.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=halt_on_error=1
run_target() {
    local target=$1
    local dict=()
    [ "$target" = FuzzParser ] && dict=(-dict=fuzz/parser.dict)
    # The whole command-line road takes inputs as large as the hostile seeds (a deflate bomb
    # of 1 MB), under a memory limit low enough that amplification is a finding.
    local limits=(-rss_limit_mb=2048 -max_len=262144)
    [ "$target" = FuzzCli ] && limits=(-rss_limit_mb=1024 -max_len=2097152)
    mkdir -p "$build/artifacts/$target" "$corpus/$target"
    "$build/fuzz/$target" "${dict[@]}" "${limits[@]}" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" "$corpus/$target" >"$build/$target.log" 2>&1
}
# MIROVAR_FUZZ_JOBS targets run side by side (default: one at a time); the results are
# reported in the order of the targets.
parallel=${MIROVAR_FUZZ_JOBS:-1}
declare -A pids
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    echo "== $target: ${seconds}s"
    run_target "$target" &
    pids[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
    log=$build/$target.log
    if ! wait "${pids[$target]}"; then
        tail -n 60 "$log"
        echo "$target failed; the input is in $build/artifacts/$target/" >&2
        failed=1
        continue
    fi
    echo "== $target"
    grep -E '^(Done|stat::(number_of_executed_units|peak_rss_mb))' "$log"
done
exit "$failed"
