#!/usr/bin/env bash
# A throwaway three-node MariaDB Galera cluster on loopback for the cluster
# tests and for trying the tool against a cluster by hand.
#
#   scripts/test-cluster.sh start DIR          start nodes 1..3 in DIR/node1..3,
#                                              load sql/schema.sql, write DIR/env
#   scripts/test-cluster.sh stop DIR           shut every node down and wait
#   scripts/test-cluster.sh run -- CMD [ARG]   start a cluster in a fresh
#                                              directory, run CMD with its env,
#                                              stop it and remove the directory
#                                              whatever happens; CMD's status
#   scripts/test-cluster.sh start-node DIR N   start node N again (after a kill)
#                                              and wait until it is Synced
#   scripts/test-cluster.sh bootstrap DIR N    make node N, left alone, the
#                                              primary component again
#
# Node 1 founds the cluster, nodes 2 and 3 join it by an rsync state
# transfer. Each node has its own data directory, socket, client port and
# group-communication ports on 127.0.0.1, a 64 MB buffer pool and a 64 MB
# write-set cache, and refuses tables without a primary key
# (wsrep_mode=REQUIRED_PRIMARY_KEY). A node keeps a binary log for the
# cluster's sake, so the test account may create triggers only with
# log_bin_trust_function_creators on (the tests hold a booking with one).
# DIR/env exports what the tests need:
# MOLTRABECK_CLUSTER_DIR, MOLTRABECK_CLUSTER_NODE<n>_SOCKET, _PORT and _PID
# (n = 1..3), MYSQL_UNIX_PORT and MYSQL_TCP_PORT of node 1, and the test
# account MOLTRABECK_TEST_USER / MOLTRABECK_TEST_PASSWORD as
# scripts/test-db.sh creates it. Run as root, the nodes run as the user mysql
# (an rsync state transfer fails for a server running as root).
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
nodes=(1 2 3)
cluster_name=moltrabeck-test
start_timeout_s=120
remove_dir=
stop_timeout_s=60

die() {
  echo "test-cluster: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 start|stop DIR | start-node|bootstrap DIR N | run -- COMMAND [ARG...]" >&2
  exit 2
}

# shellcheck source=scripts/server-programs.sh
. "$repo_root/scripts/server-programs.sh"
# shellcheck source=scripts/packages.sh
. "$repo_root/scripts/packages.sh"

locate_programs() {
  local provider_dir packages=("${server_packages[@]}" "${cluster_packages[@]}")
  bash "$repo_root/scripts/ensure-packages.sh" "${packages[@]}" \
    || die "the packages $(comma_list "${packages[@]}") are needed"
  server=$(find_program mariadbd mysqld) || die "mariadbd not found"
  installer=$(find_program mariadb-install-db mysql_install_db) || die "mariadb-install-db not found"
  client=$(find_program mariadb mysql) || die "mariadb client not found"
  provider=
  for provider_dir in /usr/lib/galera /usr/lib/galera-4 /usr/lib64/galera-4 /usr/lib64/galera; do
    if [ -f "$provider_dir/libgalera_smm.so" ]; then
      provider=$provider_dir/libgalera_smm.so
      break
    fi
  done
  [ -n "$provider" ] || die "libgalera_smm.so not found (package galera-4)"
}

# Four loopback ports per node that nothing answers on and that differ from
# each other: client, group communication, incremental and full transfer.
pick_ports() {
  local all=() port
  while [ ${#all[@]} -lt $((4 * ${#nodes[@]})) ]; do
    port=$(free_port "${all[@]}") || die "no free TCP ports found on 127.0.0.1"
    all+=("$port")
  done
  local n
  for n in "${nodes[@]}"; do
    local i=$(((n - 1) * 4))
    echo "client_port=${all[i]}" >"$dir/node$n/ports"
    {
      echo "gcomm_port=${all[i + 1]}"
      echo "ist_port=${all[i + 2]}"
      echo "sst_port=${all[i + 3]}"
    } >>"$dir/node$n/ports"
  done
}

# Sets client_port, gcomm_port, ist_port and sst_port of node N.
node_ports() {
  client_port='' gcomm_port='' ist_port='' sst_port=''
  # shellcheck disable=SC1090
  . "$dir/node$1/ports"
}

gcomm_port_of() {
  (node_ports "$1" && echo "$gcomm_port")
}

# Runs the SQL on standard input on node N as the server's administrator.
admin_sql() {
  "$client" --no-defaults --socket="$dir/node$1/mysqld.sock" --user="$admin_user" --connect-timeout=2 \
    --batch --skip-column-names
}

status_value() {
  echo "SHOW GLOBAL STATUS LIKE '$2'" | admin_sql "$1" 2>/dev/null | awk '{print $2}'
}

# The server options of node N; the extra arguments follow them.
node_options() {
  local n=$1 peers=() m
  node_ports "$n"
  for m in "${nodes[@]}"; do
    [ "$m" = "$n" ] || peers+=("127.0.0.1:$(gcomm_port_of "$m")")
  done
  local peer_list
  peer_list=$(IFS=,; echo "${peers[*]}")
  options=(--no-defaults "${run_as[@]}"
    --datadir="$dir/node$n/data" --tmpdir="$dir/node$n/tmp"
    --socket="$dir/node$n/mysqld.sock" --pid-file="$dir/node$n/mysqld.pid"
    --log-error="$dir/node$n/mysqld.err"
    --bind-address=127.0.0.1 --port="$client_port" --skip-name-resolve
    --lower-case-table-names=1
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --default-storage-engine=InnoDB
    --wsrep-on=ON --wsrep-provider="$provider"
    --wsrep-cluster-name="$cluster_name" --wsrep-node-name="node$n"
    --wsrep-cluster-address="gcomm://$peer_list"
    --wsrep-node-address="127.0.0.1:$gcomm_port"
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm_port;ist.recv_addr=127.0.0.1:$ist_port;gcache.size=64M"
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst_port"
    --wsrep-mode=REQUIRED_PRIMARY_KEY
    --log-bin-trust-function-creators=ON
    "${@:2}")
}

# Starts node N in the background with the extra options given.
launch_node() {
  local n=$1
  node_options "$@"
  "$server" "${options[@]}" </dev/null >>"$dir/node$n/server.out" 2>&1 &
  # A node killed on purpose is no news for this shell.
  disown $!
  echo $! >"$dir/node$n/server.pid"
}

# Waits until node N is Synced (and, with a size given, sees that many
# nodes); fails when the node ends or the time is up.
wait_synced() {
  local n=$1 size=${2:-} pid waited=0
  pid=$(cat "$dir/node$n/server.pid")
  while :; do
    pid_alive "$pid" || {
      tail -n 30 "$dir/node$n/mysqld.err" >&2 || true
      die "node $n ended while starting"
    }
    if [ "$(status_value "$n" wsrep_local_state_comment)" = Synced ] \
        && { [ -z "$size" ] || [ "$(status_value "$n" wsrep_cluster_size)" = "$size" ]; }; then
      return 0
    fi
    sleep 0.25
    waited=$((waited + 1))
    if [ "$waited" -ge $((start_timeout_s * 4)) ]; then
      tail -n 30 "$dir/node$n/mysqld.err" >&2 || true
      die "node $n was not Synced within $start_timeout_s seconds"
    fi
  done
}

# The position a killed node's data directory holds, so that it rejoins by
# an incremental transfer instead of a full copy; empty when unknown.
recovered_position() {
  local n=$1
  node_options "$n" --wsrep-recover --log-error="$dir/node$n/recover.err"
  rm -f "$dir/node$n/recover.err"
  timeout "$start_timeout_s" "$server" "${options[@]}" </dev/null >/dev/null 2>&1 || true
  sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' "$dir/node$n/recover.err" 2>/dev/null | tail -n 1
}

ownership() {
  if [ "$(id -u)" -eq 0 ]; then
    chown -R mysql:mysql "$@"
  fi
}

setup_identity() {
  admin_user=$(id -un)
  run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    id mysql >/dev/null 2>&1 || die "the user mysql is missing (package mariadb-server creates it)"
    run_as=(--user=mysql)
  fi
}

write_env() {
  local password=$1 n
  {
    echo "export MOLTRABECK_CLUSTER_DIR=$dir"
    for n in "${nodes[@]}"; do
      node_ports "$n"
      echo "export MOLTRABECK_CLUSTER_NODE${n}_SOCKET=$dir/node$n/mysqld.sock"
      echo "export MOLTRABECK_CLUSTER_NODE${n}_PORT=$client_port"
      echo "export MOLTRABECK_CLUSTER_NODE${n}_PID=$dir/node$n/server.pid"
    done
    node_ports 1
    echo "export MYSQL_UNIX_PORT=$dir/node1/mysqld.sock"
    echo "export MYSQL_TCP_PORT=$client_port"
    echo "export MOLTRABECK_TEST_USER=$test_user"
    echo "export MOLTRABECK_TEST_PASSWORD=$password"
  } >"$dir/env"
}

start() {
  [ -e "$dir/node1" ] && die "$dir/node1 exists already; stop that cluster and use a fresh directory"
  locate_programs
  setup_identity
  # A start that fails half way leaves nothing running.
  trap 'status=$?; if [ $status -ne 0 ]; then stop >/dev/null 2>&1 || true; [ -z "$remove_dir" ] || rm -rf "$dir"; fi' EXIT
  local n
  for n in "${nodes[@]}"; do
    mkdir -p "$dir/node$n/data" "$dir/node$n/tmp"
  done
  dir=$(cd "$dir" && pwd)
  [ ${#dir} -le 85 ] || die "$dir is too long a path for the servers' sockets; use a shorter one"
  chmod 755 "$dir"
  pick_ports

  if ! "$installer" --no-defaults "${run_as[@]}" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$admin_user" \
      --datadir="$dir/node1/data" --skip-test-db --skip-name-resolve \
      --lower-case-table-names=1 >"$dir/install.log" 2>&1 </dev/null; then
    cat "$dir/install.log" >&2
    die "mariadb-install-db failed"
  fi
  ownership "$dir"

  launch_node 1 --wsrep-new-cluster
  wait_synced 1
  for n in "${nodes[@]:1}"; do
    launch_node "$n"
    wait_synced "$n"
  done
  wait_synced 1 "${#nodes[@]}"

  local password
  password=$(new_password)
  test_account_sql "$password" | admin_sql 1 || die "creating the test account failed"
  admin_sql 1 <"$repo_root/sql/schema.sql" || die "loading sql/schema.sql failed"
  write_env "$password"
  cat "$dir/env"
}

start_node() {
  local n=$1
  [ -f "$dir/node$n/ports" ] || die "no node $n recorded in $dir"
  locate_programs
  setup_identity
  if [ -f "$dir/node$n/server.pid" ] && pid_alive "$(cat "$dir/node$n/server.pid")"; then
    die "node $n is running"
  fi
  local position
  position=$(recovered_position "$n")
  # A node that does not get Synced in time is not left behind.
  trap 'status=$?; if [ $status -ne 0 ]; then stop_node '"$n"' >/dev/null 2>&1 || true; fi' EXIT
  ownership "$dir/node$n"
  if [ -n "$position" ]; then
    launch_node "$n" --wsrep-start-position="$position"
  else
    launch_node "$n"
  fi
  wait_synced "$n"
}

bootstrap() {
  local n=$1
  setup_identity
  locate_programs
  echo "SET GLOBAL wsrep_provider_options = 'pc.bootstrap=YES'" | admin_sql "$n" \
    || die "node $n refused to become the primary component"
  wait_synced "$n"
}

stop_node() {
  local n=$1 pid
  [ -f "$dir/node$n/server.pid" ] || return 0
  pid=$(cat "$dir/node$n/server.pid")
  pid_alive "$pid" && kill -TERM "$pid" 2>/dev/null || true
  if ! wait_process_end "$pid" "$stop_timeout_s"; then
    echo "test-cluster: node $n ($pid) still running after $stop_timeout_s seconds; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/node$n/server.pid"
}

stop() {
  local n pids=()
  # The joiners first, so that the founder does not wait for them.
  for n in 3 2 1; do
    stop_node "$n" &
    pids+=($!)
  done
  local status=0 pid
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  # A state transfer's rsync daemon outlives a node killed in the middle.
  kill_leftover_rsync
  return "$status"
}

# rsync daemons a killed joiner left behind, found by their configuration
# file inside this cluster's directory.
kill_leftover_rsync() {
  local pid cmdline
  for pid in $(pgrep -x rsync 2>/dev/null || true); do
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
    if [[ "$cmdline" == *"$dir/"* ]]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

run_command() {
  [ $# -ge 1 ] || usage
  dir=$(mktemp -d "${TMPDIR:-/tmp}/mbc.XXXXXX")
  remove_dir=1
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start >/dev/null
  trap 'stop >/dev/null || true; rm -rf "$dir"' EXIT
  local status=0
  (
    # shellcheck disable=SC1091
    . "$dir/env"
    "$@"
  ) || status=$?
  return "$status"
}

case ${1:-} in
  start)
    [ $# -eq 2 ] || usage
    dir=$2
    mkdir -p "$dir"
    start
    ;;
  stop)
    [ $# -eq 2 ] || usage
    dir=$2
    stop
    ;;
  start-node | bootstrap)
    [ $# -eq 3 ] || usage
    dir=$2
    case $3 in 1 | 2 | 3) ;; *) usage ;; esac
    if [ "$1" = start-node ]; then
      start_node "$3"
    else
      bootstrap "$3"
    fi
    ;;
  run)
    [ "${2:-}" = "--" ] || usage
    shift 2
    run_command "$@"
    ;;
  *) usage ;;
esac
