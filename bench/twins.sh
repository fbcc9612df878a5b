#!/usr/bin/env bash
# How often two runs that import the same bookings at once deadlock, by the
# way the bookings are sent, against one INSERT per booking.
#
#   bench/twins.sh [--rounds N] [--build-dir DIR] [--ways "shipped bulk reference"]
#                  [--levels "REPEATABLE-READ READ-COMMITTED"]
#
#   --rounds     pairs per delivery and isolation level (default: 10)
#   --build-dir  a configured test build (default: build); the tool, its
#                test build and moltrabeck-ini are built there
#   --ways       shipped: the installed program's way; bulk: every batch by
#                bulk execution (MOLTRABECK_TEST_ALL_BULK); reference: one
#                INSERT per booking (MOLTRABECK_TEST_ONE_BY_ONE)
#   --levels     the server's transaction_isolation for the runs
#   --held-at    the first run's booking (line) whose key the third session
#                holds (default: 200, its last)
#
# Each round writes 200 dta bookings in a random order (random badges in
# the key's order), stores a fifth of them, and starts the first run of the
# pair while a third session holds an uncommitted row of the first run's
# last booking, so that the first run waits there with every other booking
# inserted. The second run starts once the first waits, and meets the
# first run's rows; the third session rolls back two seconds later. The
# deliveries: "same", the same file twice; "half", a second file sharing
# half of the first one's bookings (the others new). Counted per way,
# delivery and level: the pairs in which a run met a deadlock (1213 on its
# console). Nothing is timed; the figures are counts.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=10
build_dir=$repo_root/build
ways="shipped bulk reference"
levels="REPEATABLE-READ READ-COMMITTED"
held_at=200
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --ways) ways=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --held-at) held_at=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--build-dir DIR] [--ways LIST] [--levels LIST] [--held-at N]" >&2; exit 2 ;;
  esac
done

if [ -z "${MOLTRABECK_TWINS_WORK:-}" ]; then
  cmake --build "$build_dir" --target moltrabeck moltrabeck-testing moltrabeck-ini -j2 >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
  bash "$repo_root/scripts/test-db.sh" run -- env MOLTRABECK_TWINS_WORK="$work" bash "$0" ${args[@]+"${args[@]}"} \
    || status=$?
  exit "$status"
fi

work=$MOLTRABECK_TWINS_WORK
terminal=BENCH
shipped_tool=$build_dir/moltrabeck
testing_tool=$build_dir/tests/support/moltrabeck-testing
export MYSQL_PWD=$MOLTRABECK_TEST_PASSWORD
admin() { env -u MYSQL_PWD mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" --batch --skip-column-names -e "$1"; }
client=(mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$MOLTRABECK_TEST_USER"
  --default-character-set=latin1 --batch --skip-column-names)

tree=$work/tree
run_dir=$tree/work/run
mkdir -p "$tree/Files" "$tree/Vellantra_php/log" "$run_dir"
MYSQL_PWD='' "$build_dir/moltrabeck-ini" write --login "$MOLTRABECK_TEST_USER" --pass "$MOLTRABECK_TEST_PASSWORD" \
  "$tree/Files/Vellantra.Ini" >/dev/null
# Master data for everything the files name.
# shellcheck source=bench/master_data.sh
. "$repo_root/bench/master_data.sh"
bench_master_data_sql "$terminal" | "${client[@]}" KORBANIX

awk -v type=dta -v count=300 -v terminal="$terminal" -f "$repo_root/bench/gen_bookings.awk" >"$work/all.dta"

# Runs the tool of way $1 on file $2 in the run folder; console and exit
# status to $3.
run_way() {
  local way=$1 file=$2 out=$3 status=0
  case $way in
    shipped) (cd "$run_dir" && "$shipped_tool" "$file" dta "$terminal") >"$out" 2>&1 || status=$? ;;
    bulk) (cd "$run_dir" && env MOLTRABECK_TEST_ALL_BULK=1 "$testing_tool" "$file" dta "$terminal") >"$out" 2>&1 \
      || status=$? ;;
    reference) (cd "$run_dir" && env MOLTRABECK_TEST_ONE_BY_ONE=1 "$testing_tool" "$file" dta "$terminal") \
      >"$out" 2>&1 || status=$? ;;
  esac
  echo "exit $status" >>"$out"
}

# Waits until some session waits for a row lock (at most 10 s).
wait_for_lock_wait() {
  local tries=0
  while [ "$(admin "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'")" -lt "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || return 0
    sleep 0.05
  done
}

# One pair: way $1, delivery $2, round $3 (the seed of the order). Prints
# "deadlock" or "none".
pair() {
  local way=$1 delivery=$2 seed=$3
  shuf --random-source=<(yes "$seed") -n 200 <(head -n 200 "$work/all.dta") >"$run_dir/first.dta"
  if [ "$delivery" = same ]; then
    cp "$run_dir/first.dta" "$run_dir/second.dta"
  else
    { head -n 100 "$run_dir/first.dta"; tail -n 100 "$work/all.dta"; } \
      | shuf --random-source=<(yes "x$seed") >"$run_dir/second.dta"
  fi
  sed -n "${held_at}p" "$run_dir/first.dta" >"$run_dir/last.dta"
  awk 'NR % 5 == 1' "$run_dir/first.dta" | grep -v -F -x -f "$run_dir/last.dta" >"$run_dir/before.dta" || true

  admin "TRUNCATE TABLE Korbanix.Kbx321Bew; DROP TABLE IF EXISTS Korbanix.TwinHold"
  run_way reference last.dta "$work/setup.out"
  admin "CREATE TABLE Korbanix.TwinHold AS SELECT * FROM Korbanix.Kbx321Bew; UPDATE Korbanix.TwinHold SET BewNr = 0;
    TRUNCATE TABLE Korbanix.Kbx321Bew"
  run_way reference before.dta "$work/setup.out"

  env -u MYSQL_PWD mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" -e "START TRANSACTION;
    INSERT INTO Korbanix.Kbx321Bew SELECT * FROM Korbanix.TwinHold; DO SLEEP(2); ROLLBACK" &
  local holder=$!
  sleep 0.3
  run_way "$way" first.dta "$work/first.out" &
  local first=$!
  wait_for_lock_wait 1
  local started=$SECONDS
  run_way "$way" second.dta "$work/second.out" &
  local second=$!
  wait "$second" || true
  local waited=$((SECONDS - started))
  wait "$first" "$holder" || true
  if [ -n "${MOLTRABECK_TWINS_SHOW:-}" ]; then
    echo "--- $way $delivery $seed: the second run took ${waited}s" >&2
    cat "$work/first.out" "$work/second.out" >&2
  fi
  if grep -q 1213 "$work/first.out" "$work/second.out"; then echo deadlock; else echo none; fi
}

printf 'level\tdelivery\tway\tpairs\tdeadlocked\n'
for level in $levels; do
  admin "SET GLOBAL tx_isolation = '$level'"
  for delivery in same half; do
    for way in $ways; do
      deadlocks=0
      for round in $(seq 1 "$rounds"); do
        [ "$(pair "$way" "$delivery" "$round")" = deadlock ] && deadlocks=$((deadlocks + 1))
      done
      printf '%s\t%s\t%s\t%d\t%d\n' "$level" "$delivery" "$way" "$rounds" "$deadlocks"
    done
  done
done
