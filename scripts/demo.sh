#!/usr/bin/env bash
# Installs what is needed, builds, and opens the bundled demo configuration in Mirovar.
# Without a display it prints the demo's metadata tree with mirovar-cli instead.
#   --db   prints the tree with database names that a processing run builds from the demo
#          infobase's stored values
#   --sql  starts a throwaway PostgreSQL server holding the demo infobase (its stored values
#          and its empty data tables) and opens the SQL window connected to it, ready for
#          "Обработка" (without a display: runs mirovar-cli sql against it); the server stops
#          when the program ends
#   --sql --mssql  the same with Microsoft SQL Server, which cannot run here: the scripted
#          server of tools/tds-responder.py serves the demo infobase (its stored values as a
#          folder), reached through the real FreeTDS driver; it stops when the program ends
#   --file opens the demo as a file infobase (build/demo/demo.1CD, written with the two
#          stored values) in the SQL window and runs it (without a display: prints the tree
#          mirovar-cli dbtree --infobase builds from it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cli=build/cli/mirovar-cli
demo=build/demo
display=${DISPLAY:-}${WAYLAND_DISPLAY:-}

case "${1:-}" in
--db)
    exec "$cli" dbtree --metadata "$demo/demo.config" --dbnames "$demo/demo.dbnames" --name "Демо"
    ;;
--file)
    if [ -n "$display" ]; then
        exec build/app/mirovar "$demo/demo.1CD"
    fi
    echo "No display: the tree that a processing run builds from the demo file infobase." >&2
    exec "$cli" dbtree --infobase "$demo/demo.1CD" --name "Демо"
    ;;
--sql)
    if [ "${2:-}" = "--mssql" ]; then
        work=$(mktemp -d /tmp/mirovar-demo-mssql.XXXXXX)
        responder=
        trap '[ -z "$responder" ] || kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT
        mkdir -p "$work/infobase/config" "$work/infobase/params"
        cp "$demo/demo.config" "$work/infobase/config/metadata"
        cp "$demo/demo.dbnames" "$work/infobase/params/DBnames"
        export TDS_RESPONDER_PASSWORD=Demo-$RANDOM$RANDOM
        python3 tools/tds-responder.py --infobase "$work/infobase" --database demo --port 0 \
            --user sa >"$work/port" &
        responder=$!
        # The first line of its output is the port it listens on.
        for _ in $(seq 100); do
            [ -s "$work/port" ] && break
            kill -0 "$responder" 2>/dev/null || { echo "the TDS responder did not start" >&2; exit 1; }
            sleep 0.1
        done
        port=$(head -n1 "$work/port")
        [ -n "$port" ] || { echo "the TDS responder did not start" >&2; exit 1; }
        echo "Demo infobase: Microsoft SQL Server (the TDS responder) at 127.0.0.1,$port, database demo, user sa" >&2
        export MIROVAR_PASSWORD=$TDS_RESPONDER_PASSWORD
        connection=(--server "127.0.0.1,$port" --database demo --user sa)
        if [ -n "$display" ]; then
            build/app/mirovar --sql "${connection[@]}"
        else
            echo "No display: the tree that a processing run builds from the demo infobase." >&2
            "$cli" sql "${connection[@]}" --name "Демо"
        fi
        exit 0
    fi
    pgdir=$(mktemp -u /tmp/mirovar-demo-pg.XXXXXX)
    trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
    bash scripts/pg-test-server.sh start "$pgdir"
    eval "$(bash scripts/pg-test-server.sh env "$pgdir")"
    hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
    table="(filename varchar(128) not null primary key, creation timestamp not null,
            modified timestamp not null, attributes integer not null, datasize bigint not null,
            binarydata bytea)"
    export PGPASSWORD=$MIROVAR_PG_PASSWORD
    psql=(psql -q -v ON_ERROR_STOP=1 -h "$MIROVAR_PG_HOST" -p "$MIROVAR_PG_PORT" -U "$MIROVAR_PG_USER")
    "${psql[@]}" -d postgres -c 'create database demo'
    "${psql[@]}" -d demo <<SQL
create table config $table;
create table params $table;
insert into config values ('metadata', now(), now(), 0, $(stat -c %s "$demo/demo.config"),
    decode('$(hex "$demo/demo.config")', 'hex'));
insert into params values ('DBnames', now(), now(), 0, $(stat -c %s "$demo/demo.dbnames"),
    decode('$(hex "$demo/demo.dbnames")', 'hex'));
SQL
    # Its data tables, empty, so that the views of "Представления" have tables to select from.
    "${psql[@]}" -d demo -f "$demo/demo.tables.sql"
    unset PGPASSWORD
    echo "Demo infobase: PostgreSQL at $MIROVAR_PG_HOST:$MIROVAR_PG_PORT, database demo, user $MIROVAR_PG_USER" >&2
    export MIROVAR_PASSWORD=$MIROVAR_PG_PASSWORD
    connection=(--postgresql --server "$MIROVAR_PG_HOST:$MIROVAR_PG_PORT" --database demo
                --user "$MIROVAR_PG_USER")
    if [ -n "$display" ]; then
        build/app/mirovar --sql "${connection[@]}"
    else
        echo "No display: the tree that a processing run builds from the demo infobase." >&2
        "$cli" sql "${connection[@]}" --name "Демо"
    fi
    ;;
*)
    if [ -n "$display" ]; then
        exec build/app/mirovar "$demo/demo.cf"
    fi
    echo "No display: the demo's tree as the metadata window shows it." >&2
    exec "$cli" tree "$demo/demo.cf"
    ;;
esac
