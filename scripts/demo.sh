#!/usr/bin/env bash
# Installs what is needed, builds, and shows the element listing of the bundled demo
# configuration file, then the listing of its nested "metadata" container.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cli=build/cli/mirovar-cli
demo=build/demo/demo.cf
echo "== $demo"
"$cli" list "$demo"
nested=$(mktemp)
trap 'rm -f "$nested"' EXIT
"$cli" extract "$demo" metadata --inflate -o "$nested"
echo "== its metadata element, inflated"
"$cli" list "$nested"
