#!/usr/bin/env bash
# A throw-away PostgreSQL 15 server for the tests, started and stopped by the
# test command itself (tests/CMakeLists.txt: the "postgres" test fixture).
#
#   scripts/test-postgres.sh start STATE_DIR
#   scripts/test-postgres.sh stop STATE_DIR
#   scripts/test-postgres.sh halt STATE_DIR
#   scripts/test-postgres.sh resume STATE_DIR
#
# start makes a new cluster in a temporary folder under /tmp and starts it,
# listening on a Unix socket in that folder and on 127.0.0.1 at a free port.
# It writes into STATE_DIR:
#   conninfo  one line, the libpq connection string of the superuser over the
#             socket: host=/tmp/qakb-pg.XXXX port=N dbname=postgres user=NAME
#   url       the same server over TCP as a URL: postgresql://127.0.0.1:N/postgres?user=NAME
#   pgpass    a password file (mode 0600) holding the superuser's password
#             for TCP, which only password authentication accepts
#   cluster   the temporary folder, for stop
# stop stops that server and removes its folder; it is safe to run when
# start failed or never ran. halt stops the server at once (as a crash or a
# pulled cable would end its connections) and keeps its folder; resume starts
# it again on the same socket and port, for tests of a server that goes away
# and comes back.
#
# initdb and pg_ctl refuse to run as root: as root, the server runs as the
# system user qakbtest (made when missing); otherwise as the caller.
set -euo pipefail

PG_BIN=${QAKB_PG_BIN:-/usr/lib/postgresql/15/bin}
SERVER_USER=qakbtest

usage() {
  echo "usage: $0 start|stop|halt|resume STATE_DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
state=$2

# Runs a command as the user the server runs as.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$SERVER_USER" -- "$@"
  else
    "$@"
  fi
}

server_user_name() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "$SERVER_USER"
  else
    id -un
  fi
}

ensure_server_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  if ! id -u "$SERVER_USER" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SERVER_USER"
  fi
}

stop_server() {
  local cluster
  [ -f "$state/cluster" ] || return 0
  cluster=$(cat "$state/cluster")
  if [ -d "$cluster/data" ]; then
    as_server "$PG_BIN/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$cluster" in
    /tmp/qakb-pg.*) rm -rf -- "$cluster" ;;
  esac
  rm -f -- "$state/cluster" "$state/conninfo" "$state/url" "$state/pgpass"
}

# A TCP port on 127.0.0.1 that nothing answers on now. The server may still
# lose it to another program before it binds: start tries again then.
free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free TCP port found on 127.0.0.1" >&2
  return 1
}

start_server() {
  local cluster user port password started=0
  [ -x "$PG_BIN/initdb" ] || {
    echo "PostgreSQL 15 is not installed ($PG_BIN/initdb is missing): run scripts/install-deps.sh" >&2
    exit 1
  }
  stop_server # a server an interrupted run left behind
  mkdir -p -- "$state"
  ensure_server_user
  user=$(server_user_name)
  cluster=$(mktemp -d /tmp/qakb-pg.XXXXXX)
  echo "$cluster" >"$state/cluster"
  # The server's user owns the folder; the socket in it is reached by the
  # tests, which may run as another user (root).
  chmod 0755 "$cluster"
  [ "$(id -u)" -ne 0 ] || chown "$SERVER_USER" "$cluster"

  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$password" >"$cluster/pwfile"
  chmod 0600 "$cluster/pwfile"
  [ "$(id -u)" -ne 0 ] || chown "$SERVER_USER" "$cluster/pwfile"
  # Over the socket the test's own connections are trusted; over TCP the
  # server asks for a password, as a team's server would.
  as_server "$PG_BIN/initdb" -D "$cluster/data" -U "$user" --pwfile="$cluster/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$cluster/initdb.log" 2>&1 || {
    cat "$cluster/initdb.log" >&2
    echo "initdb failed" >&2
    exit 1
  }
  rm -f -- "$cluster/pwfile"

  for _ in 1 2 3 4 5; do
    port=$(free_port)
    if as_server "$PG_BIN/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 120 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$cluster -c fsync=off -c max_connections=200" \
      start >/dev/null; then
      started=1
      break
    fi
  done
  if [ "$started" -ne 1 ]; then
    cat "$cluster/server.log" >&2 || true
    echo "the test server did not start" >&2
    exit 1
  fi

  printf 'host=%s port=%s dbname=postgres user=%s\n' "$cluster" "$port" "$user" >"$state/conninfo"
  printf 'postgresql://127.0.0.1:%s/postgres?user=%s\n' "$port" "$user" >"$state/url"
  (umask 077 && printf '127.0.0.1:%s:*:%s:%s\n' "$port" "$user" "$password" >"$state/pgpass")
  echo "test server: $(cat "$state/conninfo")"
}

cluster_dir() {
  [ -f "$state/cluster" ] || {
    echo "no test server in $state" >&2
    exit 1
  }
  cat "$state/cluster"
}

halt_server() {
  local cluster
  cluster=$(cluster_dir)
  as_server "$PG_BIN/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null
}

resume_server() {
  local cluster port
  cluster=$(cluster_dir)
  port=$(sed -n 's/.* port=\([0-9]*\) .*/\1/p' "$state/conninfo")
  as_server "$PG_BIN/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 120 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$cluster -c fsync=off -c max_connections=200" \
    start >/dev/null
}

case "$action" in
  start) start_server ;;
  stop) stop_server ;;
  halt) halt_server ;;
  resume) resume_server ;;
  *) usage ;;
esac
