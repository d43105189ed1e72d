#!/usr/bin/env bash
# Installs what is needed, builds, and shows the metadata tree of the bundled demo
# configuration; with --db, the tree with database names that a processing run builds from
# the demo infobase's stored values instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cli=build/cli/mirovar-cli
demo=build/demo
if [ "${1:-}" = "--db" ]; then
    "$cli" dbtree --metadata "$demo/demo.config" --dbnames "$demo/demo.dbnames" --name "Демо"
else
    "$cli" tree "$demo/demo.cf"
fi
