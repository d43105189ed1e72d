#!/usr/bin/env bash
# Installs what is needed, builds, and opens the bundled demo configuration in Mirovar.
# Without a display it prints the demo's metadata tree with mirovar-cli instead; --db prints
# the tree with database names that a processing run builds from the demo infobase's
# stored values.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cli=build/cli/mirovar-cli
demo=build/demo
if [ "${1:-}" = "--db" ]; then
    exec "$cli" dbtree --metadata "$demo/demo.config" --dbnames "$demo/demo.dbnames" --name "Демо"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/app/mirovar "$demo/demo.cf"
fi
echo "No display: the demo's tree as the metadata window shows it." >&2
exec "$cli" tree "$demo/demo.cf"
