# shellcheck shell=bash
# Shared by scripts/test-db.sh and scripts/test-cluster.sh (sourced, not run):
# finding the server's programs, picking ports, the test account, and telling
# whether a server process lives and waiting for its end.

# Prints the path of the first of the named programs found on PATH or in
# /usr/sbin (where Debian puts the server, outside an ordinary user's PATH).
find_program() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      command -v "$name"
      return 0
    fi
    if [ -x "/usr/sbin/$name" ]; then
      echo "/usr/sbin/$name"
      return 0
    fi
  done
  return 1
}

pid_alive() {
  local pid=$1 state
  kill -0 "$pid" 2>/dev/null || return 1
  # A zombie (nobody reaped it yet) has ended all the same.
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
  [ "$state" != "Z" ]
}

# Waits until process PID has ended, at most SECONDS; fails when it still
# runs then.
wait_process_end() {
  local pid=$1 quarters=$(($2 * 4)) waited=0
  while pid_alive "$pid"; do
    [ "$waited" -lt "$quarters" ] || return 1
    sleep 0.25
    waited=$((waited + 1))
  done
}

# Prints a loopback port that nothing answers on right now and that is none
# of the ports given; fails after 50 tries. A server may still lose a race
# for it, so a caller that can tries another one.
free_port() {
  local port _
  for _ in $(seq 1 50); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [[ " $* " != *" $port "* ]]; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The account the tests connect with: all rights on KORBANIX only, over the
# socket and over TCP on loopback.
test_user=moltrabeck

# Prints a fresh password for the test account.
new_password() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

# Prints the SQL that creates the test account with PASSWORD.
test_account_sql() {
  local password=$1
  cat <<SQL
CREATE USER '$test_user'@'localhost' IDENTIFIED BY '$password';
CREATE USER '$test_user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON KORBANIX.* TO '$test_user'@'localhost';
GRANT ALL PRIVILEGES ON KORBANIX.* TO '$test_user'@'127.0.0.1';
SQL
}
