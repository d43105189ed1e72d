#!/usr/bin/env bash
# Writes what every command of mirovar-cli prints for the real files, the demo and a generated
# configuration into one folder, a file per run (standard output, then standard error and the
# exit status), so that two builds can be compared with diff -r:
#   scripts/outputs.sh build/cli/mirovar-cli OUT [REALDATA] [GENERATED]
# REALDATA defaults to ../shared/realdata beside the repository; GENERATED is a folder that
# `TreeBench --generate 1 FOLDER` filled (skipped when not given). Log lines keep their
# times, so --log is left out.
set -uo pipefail
cli=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
real=${3:-$here/../shared/realdata}
generated=${4:-}
demo=$(dirname "$cli")/../demo
mkdir -p "$out"

n=0
run() {  # run NAME ARGS...: one output file NAME
    local name=$1
    shift
    n=$((n + 1))
    {
        "$cli" "$@" 2>"$out/.stderr"
        echo "== exit $?"
        cat "$out/.stderr"
    } >"$out/$name" </dev/null
}

sqltext="SELECT T1._IDRRef, T1._Fld100, T2._Code FROM dbo._Reference12 T1 JOIN _Document34 T2 ON 1=1"
printf '%s\n' "$sqltext" >"$out/.query.sql"

files=()
for f in "$real"/*.cf "$real"/*.epf "$generated"/*.cf; do
    [ -f "$f" ] && files+=("$f")
done
for f in "${files[@]}"; do
    b=$(basename "$f")
    [ "$(dirname "$f")" = "$generated" ] && b=gen-$b
    run "$b.list" list "$f"
    run "$b.tree" tree "$f"
    run "$b.tree-all" tree "$f" --all
    run "$b.tree-json" tree "$f" --all --json
    run "$b.extract-root" extract "$f" root --inflate
done

stored() {  # stored NAME ARGS...: every command that reads the two stored values
    local b=$1
    shift
    run "$b.dbtree" dbtree "$@" --name "База"
    run "$b.dbtree-json" dbtree "$@" --json
    run "$b.map" map "$@"
    run "$b.map-csv" map "$@" --csv
    run "$b.map-json" map "$@" --json
    run "$b.views" views "$@"
    run "$b.views-pg" views "$@" --postgresql
    run "$b.translate" translate "$@" "$out/.query.sql"
    run "$b.translate-pg" translate "$@" --postgresql "$out/.query.sql"
    run "$b.find-ref" find "$@" _Reference
    run "$b.find-text" find "$@" а
}
for d in "$real"/*-infobase "$generated"/later; do
    [ -d "$d" ] || continue
    b=$(basename "$d")
    [ "$(dirname "$d")" = "$generated" ] && b=gen-$b
    stored "$b" --infobase "$d"
done
[ -f "$demo/demo.config" ] && stored demo --metadata "$demo/demo.config" --dbnames "$demo/demo.dbnames"
[ -f "$generated/big.config" ] &&
    stored gen-big --metadata "$generated/big.config" --dbnames "$generated/big.dbnames"
if [ -f "$real/82-DBNames.deflated" ] && [ -f "$real/81-001_rus.cf" ]; then
    run mismatched.dbtree dbtree --metadata "$real/81-001_rus.cf" --dbnames "$real/82-DBNames.deflated"
fi

run bases bases "$real/ibases.v8i"
run bases-json bases "$real/ibases.v8i" --json
run missing tree /nonexistent/no-such-file.cf
run usage frobnicate
run help --help
rm -f "$out/.stderr"
echo "outputs.sh: $n runs written to $out"
