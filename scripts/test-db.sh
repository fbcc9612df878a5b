#!/usr/bin/env bash
# A throwaway MariaDB server for the test suite.
#
#   scripts/test-db.sh start DIR   start a server whose files all live in DIR,
#                                  load sql/schema.sql and write DIR/env
#   scripts/test-db.sh stop DIR    shut that server down and wait for it
#   scripts/test-db.sh run -- CMD  start a server in a fresh temporary folder,
#                                  run CMD with its settings exported, stop the
#                                  server and remove the folder whatever way
#                                  CMD ends; exits with CMD's exit status
#   scripts/test-db.sh run --keep DIR -- CMD
#                                  the same with the server in DIR, which stays
#                                  up when CMD exits 0
#
# MOLTRABECK_DB_SERVER_OPTIONS, when set, adds its words to the server's
# command line (for example --innodb-rollback-on-timeout=ON).
#
# The server listens on DIR/mysqld.sock and on a free TCP port of 127.0.0.1
# only. DIR/env holds the settings the tests need; `. DIR/env` exports them:
# MYSQL_UNIX_PORT and MYSQL_TCP_PORT make the client library find this server
# through its own defaults, MOLTRABECK_TEST_USER and MOLTRABECK_TEST_PASSWORD
# are the account the tool connects with (all rights on KORBANIX only).
# Works without standard input, as root or as an ordinary user.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() {
  echo "test-db: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 start|stop DIR | run [--keep DIR] -- CMD [ARG...]" >&2
  exit 2
}

# shellcheck source=scripts/server-programs.sh
. "$repo_root/scripts/server-programs.sh"
# shellcheck source=scripts/packages.sh
. "$repo_root/scripts/packages.sh"

# The server, its installer and the client programs; installs Debian's
# packages when one of them is missing.
locate_programs() {
  server=$(find_program mariadbd mysqld || true)
  installer=$(find_program mariadb-install-db mysql_install_db || true)
  admin=$(find_program mariadb-admin mysqladmin || true)
  client=$(find_program mariadb mysql || true)
  if [ -z "$server" ] || [ -z "$installer" ] || [ -z "$admin" ] || [ -z "$client" ]; then
    bash "$repo_root/scripts/ensure-packages.sh" "${server_packages[@]}" \
      || die "no MariaDB server available and the packages $(comma_list "${server_packages[@]}") could not be installed"
    server=$(find_program mariadbd mysqld) || die "mariadbd not found after installing mariadb-server"
    installer=$(find_program mariadb-install-db mysql_install_db) || die "mariadb-install-db not found"
    admin=$(find_program mariadb-admin mysqladmin) || die "mariadb-admin not found"
    client=$(find_program mariadb mysql) || die "mariadb client not found"
  fi
}

# Runs the SQL on standard input as the server's administrator.
admin_sql() {
  "$client" --no-defaults --socket="$dir/mysqld.sock" --user="$admin_user"
}

start() {
  [ -e "$dir/data" ] && die "$dir/data exists already; stop that server and use a fresh directory"
  locate_programs
  mkdir -p "$dir/data" "$dir/tmp"
  dir=$(cd "$dir" && pwd)
  # A unix socket path holds at most 107 bytes.
  [ ${#dir} -le 90 ] || die "$dir is too long a path for the server's socket; use a shorter one"

  local run_as=() admin_user_opt=()
  admin_user=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    run_as=(--user=root)
  fi
  admin_user_opt=(--auth-root-authentication-method=socket --auth-root-socket-user="$admin_user")

  # The system tables are created under the same table-name rule as the
  # server runs with: names compared without case, as the tool writes
  # Korbanix.Kbx321Bew for the database KORBANIX.
  if ! "$installer" --no-defaults "${run_as[@]}" "${admin_user_opt[@]}" \
      --datadir="$dir/data" --skip-test-db --skip-name-resolve \
      --lower-case-table-names=1 >"$dir/install.log" 2>&1 </dev/null; then
    cat "$dir/install.log" >&2
    die "mariadb-install-db failed"
  fi

  # A server that loses the race for its port starts again on another one.
  local _ port pid=
  for _ in 1 2 3 4 5; do
    port=$(free_port) || die "no free TCP port found on 127.0.0.1"
    "$server" --no-defaults "${run_as[@]}" \
      --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/mysqld.err" \
      --bind-address=127.0.0.1 --port="$port" --skip-name-resolve \
      --lower-case-table-names=1 \
      --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
      ${MOLTRABECK_DB_SERVER_OPTIONS:-} \
      </dev/null >>"$dir/server.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/server.pid"

    local waited=0
    while pid_alive "$pid"; do
      if "$admin" --no-defaults --socket="$dir/mysqld.sock" --user="$admin_user" \
          --connect-timeout=2 ping >/dev/null 2>&1 </dev/null; then
        break
      fi
      sleep 0.25
      waited=$((waited + 1))
      if [ "$waited" -ge 240 ]; then
        kill -TERM "$pid" 2>/dev/null || true
        tail -n 30 "$dir/mysqld.err" >&2 || true
        die "the server did not answer within 60 seconds"
      fi
    done
    if pid_alive "$pid"; then
      break
    fi
    wait "$pid" 2>/dev/null || true
    pid=
    if ! grep -q 'Address already in use' "$dir/mysqld.err" 2>/dev/null; then
      tail -n 30 "$dir/mysqld.err" >&2 || true
      die "the server did not start"
    fi
    : >"$dir/mysqld.err"
  done
  [ -n "$pid" ] || die "the server did not start: no free port after 5 attempts"

  local password
  password=$(new_password)
  test_account_sql "$password" | admin_sql || die "creating the test account failed"
  admin_sql <"$repo_root/sql/schema.sql" || die "loading sql/schema.sql failed"

  cat >"$dir/env" <<ENV
export MYSQL_UNIX_PORT=$dir/mysqld.sock
export MYSQL_TCP_PORT=$port
export MOLTRABECK_TEST_USER=$test_user
export MOLTRABECK_TEST_PASSWORD=$password
ENV
  cat "$dir/env"
}

stop() {
  [ -f "$dir/server.pid" ] || die "no server recorded in $dir"
  locate_programs
  local pid
  pid=$(cat "$dir/server.pid")
  admin_user=$(id -un)
  if pid_alive "$pid"; then
    "$admin" --no-defaults --socket="$dir/mysqld.sock" --user="$admin_user" \
      --connect-timeout=5 shutdown </dev/null >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null || true
  fi
  if ! wait_process_end "$pid" 60; then
    echo "test-db: server $pid still running after 60 seconds; terminating it" >&2
    kill -TERM "$pid" 2>/dev/null || true
    wait_process_end "$pid" 30 || kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

run_dir=
remove_run_server() {
  if [ -n "$run_dir" ]; then
    if [ -f "$run_dir/server.pid" ]; then
      dir=$run_dir
      stop || echo "test-db: stopping the server in $run_dir failed" >&2
    fi
    rm -rf "$run_dir"
    run_dir=
  fi
}

# run KEEP_DIR CMD...: KEEP_DIR empty for a temporary server.
run() {
  local keep_dir=$1
  shift
  if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir"
    run_dir=$(cd "$keep_dir" && pwd)
  else
    run_dir=$(mktemp -d "${TMPDIR:-/tmp}/moltrabeck-db.XXXXXX")
  fi
  trap remove_run_server EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  dir=$run_dir
  start >/dev/null
  # shellcheck disable=SC1091
  . "$run_dir/env"
  local status=0
  "$@" || status=$?
  if [ -n "$keep_dir" ] && [ "$status" -eq 0 ]; then
    run_dir=
  fi
  remove_run_server
  return "$status"
}

if [ "${1:-}" = run ]; then
  shift
  keep_dir=
  if [ "${1:-}" = --keep ]; then
    [ $# -ge 2 ] || usage
    keep_dir=$2
    shift 2
  fi
  [ "${1:-}" = -- ] || usage
  shift
  [ $# -ge 1 ] || usage
  run "$keep_dir" "$@"
  exit $?
fi

[ $# -eq 2 ] || usage
dir=$2
case $1 in
  start) mkdir -p "$dir"; start ;;
  stop) stop ;;
  *) usage ;;
esac
