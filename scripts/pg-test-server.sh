#!/usr/bin/env bash
# A throwaway PostgreSQL on 127.0.0.1 for the server tests.
#   pg-test-server.sh start DIR   -> starts it, writes DIR/env (variables for the tests)
#   pg-test-server.sh stop DIR    -> stops it and removes DIR
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?folder}
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)

as_owner() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$*"; else bash -c "$*"; fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  port=$(( 20000 + RANDOM % 20000 ))
  password="ondrevel-test-$RANDOM$RANDOM"
  as_owner "echo '$password' > '$dir/pw' && '$PGBIN/initdb' -D '$dir/data' -U postgres --pwfile='$dir/pw' \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >'$dir/initdb.log' 2>&1"
  as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -l '$dir/server.log' -w -t 60 \
    -o \"-p $port -k '$dir' -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null"
  cat > "$dir/env" <<ENV
export ONDREVEL_TEST_PGHOST=127.0.0.1
export ONDREVEL_TEST_PGPORT=$port
export ONDREVEL_TEST_PGUSER=postgres
export ONDREVEL_TEST_PGPASSWORD=$password
ENV
  chmod 0644 "$dir/env"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -m immediate stop >/dev/null 2>&1" || true
  fi
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
