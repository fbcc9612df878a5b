# shellcheck shell=bash
# The Debian packages the scripts install through scripts/ensure-packages.sh,
# named once (sourced, not run). A script adds what only it needs.
# shellcheck disable=SC2034  # each sourcing script uses some of them

# Building the two programs.
build_packages=(cmake g++ pkg-config libmariadb-dev)
# A throwaway database server (scripts/test-db.sh) and its client.
server_packages=(mariadb-server mariadb-client)
# What the demo needs: the build and a server.
base_packages=("${build_packages[@]}" "${server_packages[@]}")
# The tests: GoogleTest, and the parsers the journal tests read it with.
test_packages=(libgtest-dev python3 jq)
# A cluster (scripts/test-cluster.sh): the replication provider and the
# state-transfer tool, besides the server.
cluster_packages=(galera-4 rsync)

# Prints the names given, separated by ", ", for messages.
comma_list() {
  local IFS=,
  local joined="$*"
  echo "${joined//,/, }"
}
