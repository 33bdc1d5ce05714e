#!/usr/bin/env bash
# A throwaway PostgreSQL on 127.0.0.1 for the server tests.
#   pg-test-server.sh start DIR   -> starts it, writes DIR/env (variables for the tests)
#   pg-test-server.sh stop DIR    -> stops it and removes DIR
#   pg-test-server.sh restart DIR -> restarts it (every session ends), same port
#   pg-test-server.sh halt DIR    -> stops it, keeping DIR (resume starts it again)
#   pg-test-server.sh resume DIR  -> starts a halted one again, same port
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?folder}
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)

as_owner() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/bash -c "$*"; else bash -c "$*"; fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  # The superuser's password is in files here: readable by their owner only.
  chmod 0700 "$dir"
  umask 077
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  password="ondrevel-test-$RANDOM$RANDOM"
  # Written by the shell itself, so the password never shows in a process's arguments.
  printf '%s\n' "$password" > "$dir/pw"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir/pw"
  as_owner "'$PGBIN/initdb' -D '$dir/data' -U postgres --pwfile='$dir/pw' \
    -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >'$dir/initdb.log' 2>&1; status=\$?; rm -f '$dir/pw'; exit \$status"
  # A port another program took meanwhile: another one.
  for attempt in 1 2 3 4 5; do
    port=$(( 20000 + RANDOM % 20000 ))
    printf '%s\n' "-p $port -k '$dir' -c listen_addresses=127.0.0.1 -c fsync=off" > "$dir/options"
    [ "$(id -u)" = 0 ] && chown postgres: "$dir/options"
    if as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -l '$dir/server.log' -w -t 60 -o \"\$(cat '$dir/options')\" start >/dev/null"; then
      break
    fi
    [ "$attempt" = 5 ] && exit 1
  done
  cat > "$dir/env" <<ENV
export ONDREVEL_TEST_PGHOST=127.0.0.1
export ONDREVEL_TEST_PGPORT=$port
export ONDREVEL_TEST_PGUSER=postgres
export ONDREVEL_TEST_PGPASSWORD=$password
ENV
  chmod 0600 "$dir/env"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -m immediate stop >/dev/null 2>&1" || true
  fi
  rm -rf "$dir"
  ;;
restart)
  as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -m fast -w -t 60 restart >/dev/null"
  ;;
halt)
  as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -m fast -w -t 60 stop >/dev/null"
  ;;
resume)
  as_owner "'$PGBIN/pg_ctl' -D '$dir/data' -l '$dir/server.log' -w -t 60 -o \"\$(cat '$dir/options')\" start >/dev/null"
  ;;
*) echo "usage: $0 start|stop|restart|halt|resume DIR" >&2; exit 2 ;;
esac
