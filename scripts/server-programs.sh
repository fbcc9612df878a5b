# shellcheck shell=bash
# Shared by scripts/test-db.sh and scripts/test-cluster.sh (sourced, not run):
# finding the server's programs and telling whether a server process lives.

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
