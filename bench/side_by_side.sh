#!/usr/bin/env bash
# Imports of different terminals started together, against the same files
# imported one after another (not part of the test command).
#
#   bash bench/side_by_side.sh [--build-dir DIR] [--terminals N] [--bookings N] [--rounds N]
#                              [--type TYPE] [--extra-tables N] [--no-journal]
#
#   bash bench/side_by_side.sh --bookings 10 --extra-tables 3000
#                              a fleet delivering small files to a site's
#                              schema: 16 files of 10 bookings
#
# Starts a throwaway MariaDB (scripts/test-db.sh), gives N terminals (default
# 16) master data and a file each (bench/gen_bookings.awk, of --type, default
# dta; default 10,000 bookings; the same badges and times for every terminal,
# so that their keys border each other in the bookings table's unique key),
# with --extra-tables other InnoDB tables in the KORBANIX schema besides the
# tool's five (default 0), and then, round by
# round into an emptied table: every file one after another, and every file
# at once. Prints the wall time of both per round, their medians and ratio,
# the server's row-lock waits and deadlocks during the runs side by side, and
# every run that did not end with 0, and whether the runs counters of the
# terminals' monitoring files add up to the runs made (each run writes
# one); "server CPU 1" and "2" are the CPU seconds the server spent one by
# one and side by side. Every run writes the run journal (unless
# --no-journal): at the end each of its lines must parse as JSON and there
# must be one line per run, each saying "done". Uses the build in
# --build-dir (default build), which it builds first.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$repo_root/build
terminals=16
bookings=10000
rounds=12
type=dta
extra_tables=0
journal=1
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$(cd "$2" && pwd); shift 2 ;;
    --terminals) terminals=$2; shift 2 ;;
    --bookings) bookings=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --type) type=$2; shift 2 ;;
    --extra-tables) extra_tables=$2; shift 2 ;;
    --no-journal) journal=0; shift ;;
    *)
      echo "usage: $0 [--build-dir DIR] [--terminals N] [--bookings N] [--rounds N] [--type TYPE]" \
        "[--extra-tables N] [--no-journal]" >&2
      exit 2
      ;;
  esac
done
[[ $type =~ ^(dta|40p|50p|62p)$ ]] || { echo "unknown type $type" >&2; exit 2; }
[[ $extra_tables =~ ^[0-9]+$ ]] || { echo "--extra-tables needs a count" >&2; exit 2; }

cmake --build "$build_dir" -j2 --target moltrabeck moltrabeck-ini >/dev/null
tool=$build_dir/moltrabeck

work=$(mktemp -d /tmp/mb-side.XXXXXX)
cleanup() {
  if [ -f "$work/db/server.pid" ]; then bash "$repo_root/scripts/test-db.sh" stop "$work/db" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bash "$repo_root/scripts/test-db.sh" start "$work/db" >/dev/null
# shellcheck source=/dev/null
. "$work/db/env"
admin() { mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" --batch --skip-column-names -e "$1"; }

run_dir=$work/tree/work/run
metrics_dir=$work/metrics
mkdir -p "$work/tree/Files" "$work/tree/Vellantra_php/log" "$run_dir" "$metrics_dir"
# Each run writes its terminal's monitoring file, as at a site that watches
# them; the counters are checked against the runs made at the end.
printf '[moltrabeck]\nmetrics-dir = %s\n' "$metrics_dir" >"$work/tree/Files/moltrabeck.cnf"
printf '%s\n' "$MOLTRABECK_TEST_PASSWORD" |
  "$build_dir/moltrabeck-ini" write --login "$MOLTRABECK_TEST_USER" --pass-stdin "$work/tree/Files/Vellantra.Ini" >/dev/null
journal_file=$work/journal/moltrabeck-journal.jsonl
if [ "$journal" -eq 1 ]; then
  mkdir -p "$work/journal"
  printf 'journal-dir = %s\n' "$work/journal" >>"$work/tree/Files/moltrabeck.cnf"
fi

names=()
{
  echo "INSERT INTO Korbanix.Kbx112Tta (TtaNum, TtaMnd, TtaDnc, TtaAps, TtaFcd) VALUES (1, 1, 3, '1', 'KOM');"
  for number in $(seq 1 40); do
    echo "INSERT INTO Korbanix.Kbx120Kid (KidNum, KidKst, KidMnd, KidLiz) VALUES ($number, 'KST$number', 1, 10);"
  done
  for i in $(seq 1 "$terminals"); do
    terminal=$(printf 'SB%02d' "$i")
    echo "INSERT INTO Korbanix.Kbx1140Trm (TrmNam, TrmSta, TrmTas, TrmMnd, TrmLiz) VALUES ('$terminal', NULL, 1, 1, 10);"
    for reader in $(seq 1 32); do
      echo "INSERT INTO Korbanix.Kbx401Zls (ZlsTrm, ZlsLes, ZlsKst) VALUES ('$terminal', $reader, '$reader');"
    done
  done
} | admin "$(cat)"
for i in $(seq 1 "$terminals"); do
  terminal=$(printf 'SB%02d' "$i")
  names+=("$terminal")
  awk -v type="$type" -v count="$bookings" -v terminal="$terminal" -f "$repo_root/bench/gen_bookings.awk" \
    >"$run_dir/$terminal.$type"
done
# The other tables of a site's schema, each with a key and a few rows.
for ((k = 1; k <= extra_tables; k++)); do
  echo "CREATE TABLE Korbanix.bench_extra_$k (Nr INT NOT NULL PRIMARY KEY, Name VARCHAR(40), Wert DECIMAL(10, 2))
    ENGINE=InnoDB DEFAULT CHARSET=latin1; INSERT INTO Korbanix.bench_extra_$k VALUES (1, 'a', 1), (2, 'b', 2);"
done | mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)"

now() { date +%s.%N; }
# CPU seconds the server has spent so far (user and system, all its threads).
server_pid=$(cat "$work/db/server.pid")
ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$server_pid/stat"; }
status_value() { admin "SHOW GLOBAL STATUS LIKE '$1'" | awk '{print $2}'; }

failures=0
runs=0
check_exit() {
  runs=$((runs + 1))
  if [ "$2" -ne 0 ]; then
    failures=$((failures + 1))
    echo "run of $1 ended with $2" >&2
  fi
}

one_after_another() {
  local terminal status
  for terminal in "${names[@]}"; do
    status=0
    (cd "$run_dir" && "$tool" "$terminal.$type" "$type" "$terminal" >/dev/null) || status=$?
    check_exit "$terminal" "$status"
  done
}

side_by_side() {
  local terminal status i
  local pids=()
  for terminal in "${names[@]}"; do
    (cd "$run_dir" && exec "$tool" "$terminal.$type" "$type" "$terminal" >/dev/null) &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    check_exit "${names[$i]}" "$status"
  done
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "server $(admin 'SELECT VERSION()'), $terminals terminals x $bookings $type bookings," \
  "$extra_tables extra tables, $rounds rounds"
printf '%-6s %14s %14s %7s %13s %13s %11s %10s\n' round "one by one [s]" "together [s]" ratio \
  "server CPU 1" "server CPU 2" "lock waits" deadlocks
sequential_times=()
together_times=()
lock_waits_total=0
for round in $(seq 1 "$rounds"); do
  admin "TRUNCATE TABLE Korbanix.Kbx321Bew"
  start=$(now)
  cpu=$(server_cpu)
  one_after_another
  sequential=$(echo "$(now) - $start" | bc)
  cpu_sequential=$(echo "$(server_cpu) - $cpu" | bc)

  admin "TRUNCATE TABLE Korbanix.Kbx321Bew"
  waits=$(status_value Innodb_row_lock_waits)
  deadlocks=$(status_value Innodb_deadlocks)
  start=$(now)
  cpu=$(server_cpu)
  side_by_side
  together=$(echo "$(now) - $start" | bc)
  cpu_together=$(echo "$(server_cpu) - $cpu" | bc)
  waits=$(($(status_value Innodb_row_lock_waits) - waits))
  deadlocks=$(($(status_value Innodb_deadlocks) - deadlocks))
  lock_waits_total=$((lock_waits_total + waits))

  rows=$(admin "SELECT COUNT(*) FROM Korbanix.Kbx321Bew")
  if [ "$rows" -ne $((terminals * bookings)) ]; then
    echo "round $round: $rows rows after the runs side by side, expected $((terminals * bookings))" >&2
    failures=$((failures + 1))
  fi
  sequential_times+=("$sequential")
  together_times+=("$together")
  printf '%-6s %14.3f %14.3f %7.2f %13.2f %13.2f %11d %10d\n' "$round" "$sequential" "$together" \
    "$(echo "$together / $sequential" | bc -l)" "$cpu_sequential" "$cpu_together" "$waits" "$deadlocks"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
sequential=$(median "${sequential_times[@]}")
together=$(median "${together_times[@]}")
printf 'median %14.3f %14.3f %7.2f\n' "$sequential" "$together" "$(echo "$together / $sequential" | bc -l)"
# Every run is counted in its terminal's file, also those started together:
# each terminal ran twice a round, and the counters of all files add up to
# the runs made.
counted=0
for file in "$metrics_dir"/moltrabeck_*.prom; do
  count=$(awk '/^moltrabeck_runs_total\{/ { sum += $NF } END { print sum + 0 }' "$file")
  if [ "$count" -ne $((2 * rounds)) ]; then
    echo "$file counts $count runs, expected $((2 * rounds))" >&2
    failures=$((failures + 1))
  fi
  counted=$((counted + count))
done
if [ "$counted" -ne "$runs" ]; then
  echo "the monitoring files count $counted runs, $runs were made" >&2
  failures=$((failures + 1))
fi
echo "$runs runs, $failures failures, $lock_waits_total row-lock waits side by side, $counted runs counted"

# One whole journal line per run, side by side as well: a line split or
# mixed with another run's would not parse.
if [ "$journal" -eq 1 ]; then
  if ! python3 - "$journal_file" "$runs" <<'PYTHON'; then
import json
import sys

path, runs = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as journal:
    lines = journal.read().split(b"\n")
if lines[-1] != b"":
    sys.exit("journal: the last line has no line feed")
classes = {}
for number, line in enumerate(lines[:-1], 1):
    try:
        entry = json.loads(line.decode("utf-8"))
    except ValueError as error:
        sys.exit("journal: line %d does not parse: %s" % (number, error))
    classes[entry["exit_class"]] = classes.get(entry["exit_class"], 0) + 1
print("journal: %d lines for %d runs, classes %s" % (len(lines) - 1, runs, classes))
if len(lines) - 1 != runs or classes != {"done": runs}:
    sys.exit("journal: expected one line per run, each done")
PYTHON
    failures=$((failures + 1))
  fi
fi
[ "$failures" -eq 0 ]
