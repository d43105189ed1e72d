#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and the demo: a private data folder, a Unix
# socket in it and a free loopback port; as root it runs as the postgres user.
# Usage: scripts/pg-test-server.sh start DIR | env DIR | stop DIR
#   start  creates DIR (it must not exist) and starts the server
#   env    prints the MIROVAR_PG_* variables that tests and the demo read, for eval
#   stop   stops the server and removes DIR
set -euo pipefail
command=${1:?usage: pg-test-server.sh start|env|stop DIR}
dir=${2:?usage: pg-test-server.sh start|env|stop DIR}
user=mirovar
# Characters that a connection string must carry unchanged.
password="p;w}d\"'=1"

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pg-test-server: PostgreSQL server not installed (Debian package postgresql)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "$command" in
start)
    [ ! -e "$dir" ] || { echo "pg-test-server: $dir exists" >&2; exit 1; }
    mkdir -p "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown -R postgres: "$dir"
    chmod 700 "$dir"
    printf '%s\n' "$password" >"$dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
    as_owner "$bindir/initdb" -D "$dir/data" -U "$user" --pwfile="$dir/pwfile" \
        --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pwfile"
    port=$((40000 + RANDOM % 20000))
    for _ in $(seq 1 50); do
        if ! port_in_use "$port" &&
            as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
                -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir/socket -c fsync=off" \
                start >/dev/null; then
            echo "$port" >"$dir/port"
            echo "pg-test-server: listening on 127.0.0.1:$port" >&2
            exit 0
        fi
        port=$((port + 1))
    done
    cat "$dir/server.log" >&2 || true
    echo "pg-test-server: could not start" >&2
    exit 1
    ;;
env)
    printf 'export MIROVAR_PG_HOST=127.0.0.1 MIROVAR_PG_PORT=%q MIROVAR_PG_USER=%q MIROVAR_PG_PASSWORD=%q\n' \
        "$(cat "$dir/port")" "$user" "$password"
    ;;
stop)
    if [ -d "$dir/data" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: pg-test-server.sh start|env|stop DIR" >&2
    exit 1
    ;;
esac
