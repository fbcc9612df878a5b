#!/usr/bin/env bash
# Throughput, CPU and memory benchmark of moltrabeck against an older build of
# itself and against the server's bulk load of the same rows.
#
#   bench/run.sh [--types "dta 40p 50p 62p"] [--sizes "10000 100000"]
#                [--extra-tables "0"] [--prior-rows N] [--buffer-pool SIZE]
#                [--rounds N] [--build-dir DIR]
#                [--baseline REV] [--out DIR] [--chart FILE]
#
#   --types     booking file types to measure (default: all four)
#   --sizes     bookings per file (default: 10000 100000); "10 100" are the
#               small files a terminal delivers every few minutes
#   --extra-tables
#               other tables the KORBANIX schema holds besides the tool's
#               five, one measurement per count (default: 0); a site's
#               schema holds hundreds to thousands
#   --prior-rows
#               rows of other terminals the bookings table holds through
#               every round, as a site's table does (default: 0, an empty
#               table); with rows, a variant's table is emptied of the
#               file's rows alone (DELETE), and each measurement waits until
#               the server has purged what was deleted
#   --buffer-pool
#               the server's InnoDB buffer pool (default: the test server's
#               32M for an empty table, 1G with prior rows, as a site gives
#               a table of that size)
#   --rounds    rounds per type and size; medians count (default: 3;
#               --repeat is its old name)
#   --build-dir the tool's build directory; an existing build is rebuilt as
#               configured, a new one is configured RelWithDebInfo without
#               tests (default: build-bench)
#   --baseline  the revision compared against, built in a temporary git
#               worktree that is removed again (default: 0f23166, v1.0.0)
#   --out       where the results go (default: bench/results)
#   --chart     the chart's PNG (default: <out>/bench.png)
#
# For every count of extra tables, type and size it generates a booking file
# (bench/gen_bookings.awk) and the master data the file refers to, on a
# throwaway local server (scripts/test-db.sh, reached through its Unix
# socket). One unmeasured run of the tool fills the table; its rows, exported
# with SELECT ... INTO OUTFILE, are the rows every other variant has to
# produce. Then, round by round, each
# variant runs once, the order rotating from round to round so that a trend of
# the machine favours none of them:
#
#   tool                the tool on the file, into an empty table
#   baseline            the baseline build on the file, into an empty table
#   LOAD DATA           the exported rows through the mariadb client, one
#                       LOAD DATA LOCAL INFILE in one transaction, into an
#                       empty table: the server's bulk path, which reports
#                       nothing about the rows it skips
#   tool re-import      the tool on the file again, every booking already in
#                       the table (each one reported as existing)
#   baseline re-import  the same with the baseline build
#   tool mixed          the tool on the file, every tenth booking (B0, B10,
#                       B20, ...) already in the table: a file delivered
#                       again with new bookings among the old ones
#   baseline mixed      the same with the baseline build
#
# Before each measurement the server is given time to finish its background
# work. Every run must leave exactly the exported rows (compared without the
# auto-increment column), and every re-import must report each booking, every
# mixed run each tenth booking and no other, as existing (as far as the
# rotating run log keeps the reports); otherwise the benchmark stops.
#
# Measured per run: wall time (process start, connect and commit included),
# user+system CPU of the client process and its peak resident memory (GNU
# time), and the server's CPU (/proc/<pid>/stat of mariadbd before and after),
# printed with the wall time. Per count of extra tables, type and size, an
# unmeasured run of the tool and of the baseline with the server's general
# log on tells the statements each sends before its first booking (connect,
# settings, server facts, master-data lookups, preparing), printed and kept
# in statements.tsv.
# Reported per type, size and variant: medians over the rounds of wall time,
# bookings per second (bookings / median wall time), client and server CPU
# per booking in microseconds, and peak memory. Per type and size, from the
# same medians: the tool's speed-up over the baseline, its time against LOAD
# DATA's, and its re-import's and mixed run's time against its fresh import's.
#
# Output in --out: rounds.tsv (every measurement), results.tsv (the medians),
# statements.tsv, results.md (the same as markdown tables with the ratios, and
# the machine) and the chart.
#
# Exit status: 0 when the targets hold, 3 when one is missed, 1 on any other
# failure. The targets, on medians, at 10000 bookings for every type and at
# 100000 for 62p: the tool imports at least 30 (dta), 10 (40p, 50p) or 5 (62p)
# times as fast as the baseline; it takes at most 1.25 times as long as LOAD
# DATA; its re-import is not slower than the baseline's and takes at most 2
# times as long as its fresh import, its mixed run at most 1.3 times; at 10
# and 100 bookings, with any count of extra tables, the tool takes at most as
# long as the baseline and at most 1.2 times as long as LOAD DATA; and, over
# all sizes, its peak memory (fresh, re-import and mixed) stays within
# 10 % of that of the fresh import of the smallest file. Not part of the test
# suite.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
types=(dta 40p 50p 62p)
sizes=(10000 100000)
extras=(0)
prior_rows=0
buffer_pool=
rounds=3
build_dir=$repo_root/build-bench
baseline_rev=0f23166
out_dir=$repo_root/bench/results
chart=
terminal=BENCH

die() {
  echo "bench: $*" >&2
  exit 1
}

args=("$@")
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || [[ $1 =~ ^(-h|--help)$ ]] || die "$1 needs a value (see --help)"
  case $1 in
    --types) read -r -a types <<<"$2"; shift 2 ;;
    --sizes) read -r -a sizes <<<"$2"; shift 2 ;;
    --extra-tables) read -r -a extras <<<"$2"; shift 2 ;;
    --prior-rows) prior_rows=$2; shift 2 ;;
    --buffer-pool) buffer_pool=$2; shift 2 ;;
    --rounds | --repeat) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --baseline) baseline_rev=$2; shift 2 ;;
    --out) out_dir=$2; shift 2 ;;
    --chart) chart=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds needs a positive number"
[ ${#types[@]} -gt 0 ] && [ ${#sizes[@]} -gt 0 ] && [ ${#extras[@]} -gt 0 ] \
  || die "--types, --sizes and --extra-tables need at least one value"
for type in "${types[@]}"; do
  [[ $type =~ ^(dta|40p|50p|62p)$ ]] || die "unknown type $type"
done
for size in "${sizes[@]}"; do
  [[ $size =~ ^[1-9][0-9]*$ ]] || die "--sizes needs positive numbers, not $size"
done
for extra in "${extras[@]}"; do
  [[ $extra =~ ^(0|[1-9][0-9]*)$ ]] || die "--extra-tables needs counts of tables, not $extra"
done
[[ $prior_rows =~ ^(0|[1-9][0-9]*)$ ]] || die "--prior-rows needs a count of rows, not $prior_rows"
if [ -z "$buffer_pool" ] && [ "$prior_rows" -gt 0 ]; then buffer_pool=1G; fi
[ -z "$buffer_pool" ] || [[ $buffer_pool =~ ^[1-9][0-9]*[KMG]?$ ]] || die "--buffer-pool needs a size such as 1G"
# The runs start in a directory of their own: every path absolute.
mkdir -p "$out_dir" "$build_dir"
out_dir=$(cd "$out_dir" && pwd)
build_dir=$(cd "$build_dir" && pwd)
[ -n "$chart" ] || chart=$out_dir/bench.png
mkdir -p "$(dirname "$chart")"
chart=$(cd "$(dirname "$chart")" && pwd)/$(basename "$chart")

export LC_ALL=C

baseline_label=$baseline_rev
[ "$baseline_rev" != 0f23166 ] || baseline_label=v1.0.0

# The variants in their order of report; labels as the tables and the chart
# show them.
variants=(tool baseline load-data tool-mixed baseline-mixed tool-reimport baseline-reimport)
declare -A label=(
  [tool]="tool" [baseline]="$baseline_label" [load-data]="LOAD DATA"
  [tool-reimport]="tool re-import" [baseline-reimport]="$baseline_label re-import"
  [tool-mixed]="tool mixed" [baseline-mixed]="$baseline_label mixed"
)
# A mixed run finds every mixed_step-th booking of the file in the table.
mixed_step=10

# What a booking costs the old one-statement-at-a-time design, in bookings per
# second (fresh import; a re-import costs about as much), and the bulk load:
# enough for an estimate of the run time.
declare -A old_rate=([dta]=550 [40p]=4000 [50p]=3300 [62p]=12000)
bulk_rate=100000
estimate() {
  local lowest=0 highest=0 type size
  for type in "${types[@]}"; do
    for size in "${sizes[@]}"; do
      # Baseline fresh, re-import and mixed, the tool at least as fast as the
      # bulk load and at most as slow as the baseline, plus the bulk loads.
      lowest=$((lowest + rounds * (3 * size / old_rate[$type] + 4 * size / bulk_rate + 7)))
      highest=$((highest + rounds * (6 * size / old_rate[$type] + size / bulk_rate + 7) + size / old_rate[$type]))
    done
  done
  lowest=$((lowest * ${#extras[@]}))
  highest=$((highest * ${#extras[@]}))
  echo "$((lowest / 60 + 2)) to $((highest / 60 + 2))"
}

tool=$build_dir/moltrabeck
ini_tool=$build_dir/moltrabeck-ini

# First the packages and both builds; then the script runs once more against a
# throwaway server (scripts/test-db.sh run stops it however the run ends), with
# the builds in MOLTRABECK_BENCH_WORK.
if [ -z "${MOLTRABECK_BENCH_WORK:-}" ]; then
  # shellcheck source=scripts/packages.sh
  . "$repo_root/scripts/packages.sh"
  bash "$repo_root/scripts/ensure-packages.sh" "${base_packages[@]}" time gnuplot-nox \
    || die "required packages are missing"

  echo "Types ${types[*]}, sizes ${sizes[*]}, extra tables ${extras[*]}, $prior_rows prior rows, $rounds rounds:" \
    "about $(estimate) minutes after the builds."

  work=$(mktemp -d "${TMPDIR:-/tmp}/moltrabeck-bench.XXXXXX")
  cleanup() {
    if [ -d "$work/baseline-src" ]; then
      git -C "$repo_root" worktree remove --force "$work/baseline-src" || true
    fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  echo "Building the tool in $build_dir ..."
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$repo_root" -B "$build_dir" -DMOLTRABECK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
      || die "configuring the tool failed"
  fi
  cmake --build "$build_dir" --target moltrabeck moltrabeck-ini -j2 >/dev/null || die "building the tool failed"
  [ -x "$tool" ] && [ -x "$ini_tool" ] || die "the build produced no $tool / $ini_tool"

  echo "Building $baseline_label ($baseline_rev) in a temporary worktree ..."
  commit=$(git -C "$repo_root" rev-parse --verify --quiet "$baseline_rev^{commit}") \
    || die "$baseline_rev is no revision of this repository"
  git -C "$repo_root" worktree add --quiet --detach "$work/baseline-src" "$commit" >/dev/null \
    || die "no worktree for $baseline_rev"
  cmake -S "$work/baseline-src" -B "$work/baseline-build" -DMOLTRABECK_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || die "configuring $baseline_rev failed"
  cmake --build "$work/baseline-build" --target moltrabeck -j2 >/dev/null || die "building $baseline_rev failed"
  baseline=$(find "$work/baseline-build" -type f -name moltrabeck -perm -u+x | head -n 1)
  [ -n "$baseline" ] || die "the build of $baseline_rev produced no moltrabeck"
  mv "$baseline" "$work/baseline-moltrabeck"
  git -C "$repo_root" worktree remove --force "$work/baseline-src"
  rm -rf "$work/baseline-build"

  echo "Starting a throwaway server ..."
  status=0
  server_options=${MOLTRABECK_DB_SERVER_OPTIONS:-}
  [ -z "$buffer_pool" ] || server_options="$server_options --innodb-buffer-pool-size=$buffer_pool"
  MOLTRABECK_DB_SERVER_OPTIONS=$server_options \
    bash "$repo_root/scripts/test-db.sh" run -- env MOLTRABECK_BENCH_WORK="$work" bash "$0" ${args[@]+"${args[@]}"} \
    || status=$?
  exit "$status"
fi

work=$MOLTRABECK_BENCH_WORK
baseline=$work/baseline-moltrabeck
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
export MYSQL_PWD=$MOLTRABECK_TEST_PASSWORD
server_pid=$(cat "$(dirname "$MYSQL_UNIX_PORT")/server.pid")
clock_ticks=$(getconf CLK_TCK)

admin() { env -u MYSQL_PWD mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)" --batch --skip-column-names -e "$1"; }
# The tool's connection: Unix socket, test account, latin1.
client=(mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$MOLTRABECK_TEST_USER"
  --default-character-set=latin1 --batch --skip-column-names)
sql() { "${client[@]}" KORBANIX -e "$1"; }

admin "SET GLOBAL local_infile = ON"
# The rows are written by the server and read back by the client: a server
# that may only write into one directory writes there (unset or empty means
# anywhere).
export_dir=$(admin "SELECT @@secure_file_priv")
case $export_dir in
  NULL | '') export_dir=$work ;;
esac

# The tree the tool expects around its working directory.
tree=$work/tree
run_dir=$tree/work/run
run_log=$tree/Vellantra_php/log/MtrabeckLog.txt
run_log_backup=$tree/Vellantra_php/log/MtrabeckLog.bak
mkdir -p "$tree/Files" "$tree/Vellantra_php/log" "$run_dir"
MYSQL_PWD='' "$ini_tool" write --login "$MOLTRABECK_TEST_USER" --pass "$MOLTRABECK_TEST_PASSWORD" \
  "$tree/Files/Vellantra.Ini" >/dev/null

# Master data for everything the files name.
# shellcheck source=bench/master_data.sh
. "$repo_root/bench/master_data.sh"
bench_master_data_sql "$terminal" | "${client[@]}" KORBANIX

# The content of the bookings table without its auto-increment column (whose
# values depend on how the rows were inserted): row count and an
# order-independent sum of the rows' checksums.
columns=$(admin "SELECT GROUP_CONCAT(CONCAT('IFNULL(', COLUMN_NAME, ', 0x00)') ORDER BY ORDINAL_POSITION)
  FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'KORBANIX' AND TABLE_NAME = 'Kbx321Bew'
  AND EXTRA NOT LIKE '%auto_increment%'")
[ -n "$columns" ] && [ "$columns" != NULL ] || die "the bookings table has no columns"
# The fresh import numbers the rows in file order: exported in that order,
# the n-th row is the n-th booking's.
row_order=$(admin "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'KORBANIX'
  AND TABLE_NAME = 'Kbx321Bew' AND EXTRA LIKE '%auto_increment%'")
[ -n "$row_order" ] || die "the bookings table has no auto-increment column"
content() {
  sql "SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS(0x1f, $columns))), 0) FROM Korbanix.Kbx321Bew
    WHERE BewTID = '$terminal'"
}

# The rows of other terminals a site's table holds: half of them on
# terminals whose names sort before the file's, half after, so that the
# file's keys land among them in the unique key. Badges, times and readers
# vary as a fleet's do.
fill_prior_rows() {
  [ "$prior_rows" -gt 0 ] || return 0
  echo "Filling the bookings table with $prior_rows rows of other terminals ..."
  admin "INSTALL SONAME 'ha_sequence'" 2>/dev/null || true
  admin "USE KORBANIX; INSERT INTO Korbanix.Kbx321Bew (BewSch, BewTID, BewLID, BewIDN, BewKst, BewDtm, BewUhr, BewArt, BewSrc)
    SELECT 'PRIOR', CONCAT(IF(seq % 2, 'A', 'T'), LPAD(seq % 200, 3, '0')), CAST(1 + seq % 32 AS CHAR),
      LPAD(seq % 5000, 8, '0'), CONCAT('KST', 1 + seq % 40), DATE_FORMAT(t, '%Y%m%d000000'),
      DATE_FORMAT(t, '%Y%m%d%H%i%s'), 'KOM', 'dta'
    FROM (SELECT seq, '2026-01-01' + INTERVAL seq MINUTE AS t FROM seq_1_to_$prior_rows) AS s" \
    || die "the prior rows could not be filled"
  [ "$(prior_count)" -eq "$prior_rows" ] || die "the table holds $(prior_count) prior rows, not $prior_rows"
  wait_for_purge
}
prior_count() { sql "SELECT COUNT(*) FROM Korbanix.Kbx321Bew WHERE BewTID <> '$terminal'"; }

# Waits (at most 120 s) until the server has purged the rows deleted before:
# while it purges, inserts into the same index take several times as long.
wait_for_purge() {
  local length
  for _ in $(seq 1 240); do
    length=$(admin "SHOW GLOBAL STATUS LIKE 'Innodb_history_list_length'" | cut -f2)
    [ -n "$length" ] || return 0
    [ "$length" -gt 0 ] || return 0
    sleep 0.5
  done
  echo "bench: the server still had $length transactions to purge after 120 s" >&2
}

# Takes the file's rows out of the table, and only them: an empty table by
# TRUNCATE as before, a filled one by DELETE and the purge after it.
empty_table() {
  if [ "$prior_rows" -eq 0 ]; then
    sql "TRUNCATE TABLE Korbanix.Kbx321Bew"
    return
  fi
  sql "DELETE FROM Korbanix.Kbx321Bew WHERE BewTID = '$terminal'"
  wait_for_purge
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
# Waits (at most 20 s) until the server has been idle for half a second, so
# that the background work a run leaves (page flushing, purge) is not charged
# to the next one.
settle() {
  local before after
  for _ in $(seq 1 40); do
    before=$(server_ticks)
    sleep 0.5
    after=$(server_ticks)
    [ $((after - before)) -gt 1 ] || return 0
  done
}

# Runs one variant on the prepared table; sets wall, client_cpu, server_cpu
# and peak_kib.
measure() {
  local variant=$1 status=0 start end ticks_before ticks_after command
  case $variant in
    tool | tool-*) command=("$tool" "$name" "$type" "$terminal") ;;
    baseline | baseline-*) command=("$baseline" "$name" "$type" "$terminal") ;;
    load-data)
      command=("${client[@]}" --local-infile=1 KORBANIX -e "SET autocommit = 0;
        LOAD DATA LOCAL INFILE '$rows_file' INTO TABLE Korbanix.Kbx321Bew CHARACTER SET latin1; COMMIT;")
      ;;
  esac
  rm -f "$run_log_backup"
  : >"$run_log"
  settle
  ticks_before=$(server_ticks)
  start=$EPOCHREALTIME
  (cd "$run_dir" && /usr/bin/time -v -o "$work/time.txt" "${command[@]}" >"$work/run.out" 2>&1) || status=$?
  end=$EPOCHREALTIME
  ticks_after=$(server_ticks)
  [ "$status" -eq 0 ] || die "${label[$variant]} ended with $status on $name ($(head -c 300 "$work/run.out"))"
  wall=$(elapsed "$start" "$end")
  server_cpu=$(awk -v t=$((ticks_after - ticks_before)) -v hz="$clock_ticks" 'BEGIN { printf "%.2f", t / hz }')
  client_cpu=$(awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { sum += $2 }
    END { printf "%.2f", sum }' "$work/time.txt")
  peak_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
}

# Whether the run log reports every step-th booking (B0, B<step>, ... below
# B<size>) as existing, in order, and no other. A large run takes the log past
# its rotation size: with one rotation the backup holds the run's start and
# the count must be complete; after more, the backup that held the start is
# gone and the reports still kept must be the last ones, without a gap.
reported_as_existing() {
  local step=$1 logs=()
  [ ! -f "$run_log_backup" ] || logs+=("$run_log_backup")
  logs+=("$run_log")
  awk -v size="$size" -v step="$step" '
    /^Start : / { started = 1 }
    /: Buchungssatz existiert bereits\r?$/ {
      id = $2; sub(/:$/, "", id); sub(/^B/, "", id); id += 0
      if (n == 0) first = id
      else if (id != last + step) gap = 1
      if (id % step) gap = 1
      last = id; n++
    }
    END {
      count = int((size - 1) / step) + 1
      exit !(!gap && n > 0 && last == (count - 1) * step && (!started || (first == 0 && n == count)))
    }' "${logs[@]}"
}

# Fills the table with the rows of a file of exported rows.
load_rows() {
  empty_table
  "${client[@]}" --local-infile=1 KORBANIX -e "LOAD DATA LOCAL INFILE '$1'
    INTO TABLE Korbanix.Kbx321Bew CHARACTER SET latin1"
}

# Brings the table into the state the variant starts from, runs it and checks
# what it left.
table_full=no
one_run() {
  local variant=$1
  case $variant in
    *-reimport) [ "$table_full" = yes ] || load_rows "$rows_file" ;;
    *-mixed) load_rows "$mixed_rows_file" ;;
    *) empty_table ;;
  esac
  table_full=no
  measure "$variant"
  [ "$(content)" = "$expected" ] || die "${label[$variant]} left other rows than expected in $type $size"
  if [[ $variant == *-reimport ]] && ! reported_as_existing 1; then
    die "${label[$variant]} did not report every booking of $type $size as existing"
  fi
  if [[ $variant == *-mixed ]] && ! reported_as_existing "$mixed_step"; then
    die "${label[$variant]} did not report exactly every ${mixed_step}th booking of $type $size as existing"
  fi
  table_full=yes
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$type" "$size" "$extra" "$variant" "$round" "$wall" "$client_cpu" \
    "$server_cpu" "$peak_kib" >>"$out_dir/rounds.tsv"
  printf '  round %d  %-22s %9.3f s  server CPU %6.2f s\n' "$round" "${label[$variant]}" "$wall" "$server_cpu"
}

# Gives the KORBANIX schema exactly $1 other tables besides the tool's five
# (bench_extra_1, bench_extra_2, ...), each an InnoDB table with a key and a
# few rows, as a site's other tables are.
extra_tables() {
  local want=$1 have
  have=$(admin "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'korbanix'
    AND TABLE_NAME LIKE 'bench\\_extra\\_%'")
  if [ "$have" -lt "$want" ]; then
    echo "Creating $((want - have)) extra tables ..."
    for ((k = have + 1; k <= want; k++)); do
      echo "CREATE TABLE Korbanix.bench_extra_$k (Nr INT NOT NULL PRIMARY KEY, Name VARCHAR(40), Wert DECIMAL(10, 2))
        ENGINE=InnoDB DEFAULT CHARSET=latin1; INSERT INTO Korbanix.bench_extra_$k VALUES (1, 'a', 1), (2, 'b', 2);"
    done | env -u MYSQL_PWD mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)"
  fi
  for ((k = have; k > want; k--)); do
    echo "DROP TABLE Korbanix.bench_extra_$k;"
  done | env -u MYSQL_PWD mariadb --no-defaults --socket="$MYSQL_UNIX_PORT" --user="$(id -un)"
  admin "FLUSH TABLES"
}

# The statements a program ($1) sends before its first booking, from the
# server's general log of one unmeasured run into an empty table: sets
# before_first (all of them) and lookups_first (the master-data lookups among
# them); the connect itself is not counted.
statements_before_first_booking() {
  empty_table
  admin "SET GLOBAL general_log = 0; TRUNCATE TABLE mysql.general_log; SET GLOBAL log_output = 'TABLE';
    SET GLOBAL general_log = 1"
  (cd "$run_dir" && "$1" "$name" "$type" "$terminal" >/dev/null) || die "$1 failed on $name"
  admin "SET GLOBAL general_log = 0"
  read -r before_first lookups_first < <(admin "SELECT thread_id, command_type,
      REPLACE(REPLACE(REPLACE(argument, '\t', ' '), '\n', ' '), '\r', ' ') FROM mysql.general_log" | awk -F'\t' '
    $2 ~ /^(Query|Prepare|Execute)$/ { thread[NR] = $1; text[NR] = $3; rows = NR }
    END {
      for (i = 1; i <= rows && !first; i++) if (toupper(text[i]) ~ /^INSERT +INTO +KORBANIX\.KBX321BEW/) first = i
      for (i = 1; i < first; i++) if (thread[i] == thread[first]) {
        all++
        if (toupper(text[i]) ~ /FROM +KORBANIX\.KBX/) lookups++
      }
      print all + 0, lookups + 0
    }')
  admin "TRUNCATE TABLE mysql.general_log"
  empty_table
}

fill_prior_rows
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'type\tbookings\textra_tables\tvariant\tround\twall_s\tclient_cpu_s\tserver_cpu_s\tpeak_rss_kib\n' \
  >"$out_dir/rounds.tsv"
printf 'type\tbookings\textra_tables\tprogram\tstatements_before_first_booking\tof_them_lookups\n' \
  >"$out_dir/statements.tsv"
for extra in "${extras[@]}"; do
  extra_tables "$extra"
  for type in "${types[@]}"; do
    for size in "${sizes[@]}"; do
      name=bench-$size.$type
      echo "$type, $size bookings, $extra extra tables:"
      awk -v type="$type" -v count="$size" -v terminal="$terminal" -f "$repo_root/bench/gen_bookings.awk" \
        >"$run_dir/$name"

      for program in tool baseline; do
        program_path=$tool
        [ "$program" = tool ] || program_path=$baseline
        statements_before_first_booking "$program_path"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$type" "$size" "$extra" "${label[$program]}" "$before_first" \
          "$lookups_first" >>"$out_dir/statements.tsv"
        printf '  %-8s %4d statements before the first booking, %d of them master-data lookups\n' \
          "${label[$program]}" "$before_first" "$lookups_first"
      done

      # The rows every variant has to produce, from one unmeasured run.
      empty_table
      : >"$run_log"
      (cd "$run_dir" && "$tool" "$name" "$type" "$terminal" >/dev/null) || die "the tool failed on $name"
      expected=$(content)
      [ "${expected%%$'\t'*}" -eq "$size" ] || die "the tool imported ${expected%%$'\t'*} of $size bookings of $type"
      rows_file=$export_dir/rows-$size.$type
      rm -f "$rows_file"
      admin "SELECT * INTO OUTFILE '$rows_file' CHARACTER SET latin1 FROM Korbanix.Kbx321Bew
        WHERE BewTID = '$terminal' ORDER BY $row_order"
      # The rows of B0, B<step>, B<2 step>, ...: one row a line, as the export
      # escapes line breaks within a field.
      mixed_rows_file=$work/mixed-rows-$size.$type
      awk -v step="$mixed_step" '(NR - 1) % step == 0' "$rows_file" >"$mixed_rows_file"
      table_full=yes

      for ((round = 1; round <= rounds; round++)); do
        for ((i = 0; i < ${#variants[@]}; i++)); do
          one_run "${variants[(i + round - 1) % ${#variants[@]}]}"
        done
      done
      rm -f "$run_dir/$name" "$rows_file" "$mixed_rows_file"
      [ "$prior_rows" -eq 0 ] || [ "$(prior_count)" -eq "$prior_rows" ] \
        || die "the rows of other terminals changed during $type $size"
    done
  done
done

# Medians per type, size, count of extra tables and variant, in the order of
# the run.
awk -F'\t' -v OFS='\t' -v labels="$(for v in "${variants[@]}"; do printf '%s=%s\t' "$v" "${label[$v]}"; done)" '
  function median(list,   values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; j--) {
        t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
      }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  BEGIN {
    n = split(labels, pairs, "\t")
    for (i = 1; i <= n; i++) if (split(pairs[i], kv, "=") == 2) name[kv[1]] = kv[2]
    print "type", "bookings", "extra_tables", "variant", "label", "rounds", "wall_s", "bookings_per_s",
      "client_cpu_us_per_booking", "server_cpu_us_per_booking", "peak_rss_kib", "server_cpu_ms_per_run"
  }
  NR > 1 {
    key = $1 SUBSEP $2 SUBSEP $3 SUBSEP $4
    if (!(key in count)) order[++keys] = key
    count[key]++; wall[key] = wall[key] " " $6; client[key] = client[key] " " $7
    server[key] = server[key] " " $8; rss[key] = rss[key] " " $9
  }
  END {
    for (k = 1; k <= keys; k++) {
      key = order[k]; split(key, f, SUBSEP)
      w = median(wall[key])
      printf "%s\t%s\t%s\t%s\t%s\t%d\t%.3f\t%.0f\t%.1f\t%.1f\t%.0f\t%.0f\n", f[1], f[2], f[3], f[4], name[f[4]],
        count[key], w, f[2] / w, median(client[key]) * 1e6 / f[2], median(server[key]) * 1e6 / f[2], median(rss[key]),
        median(server[key]) * 1e3
    }
  }' "$out_dir/rounds.tsv" >"$out_dir/results.tsv"

server_version=$(admin 'SELECT VERSION()')
machine="$(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1),\
 $(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory, load average\
 $load_at_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end; server $server_version,\
 buffer pool $(admin 'SELECT @@innodb_buffer_pool_size DIV 1048576') MiB; $prior_rows rows of other terminals in the table; tool $(git -C "$repo_root" describe \
  --always --dirty) ($build_type); $(date -u '+%Y-%m-%d %H:%M UTC'); medians of $rounds rounds"
{
  echo "Machine: $machine"
  echo
  echo "| type | bookings | extra tables | variant | wall [s] | bookings/s | client CPU [µs/booking] | server CPU [µs/booking] | server CPU [ms/run] | peak RSS [KiB] |"
  echo "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' 'NR > 1 { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $5, $7, $8, $9, $10,
    $12, $11 }' "$out_dir/results.tsv"
  echo
  echo "| type | bookings | extra tables | statements before the first booking: tool | $baseline_label |"
  echo "|---|---:|---:|---:|---:|"
  awk -F'\t' -v baseline="$baseline_label" '
    NR > 1 {
      group = $1 SUBSEP $2 SUBSEP $3
      if (!(group in seen)) { seen[group] = 1; order[++groups] = group }
      count[group, $4 == "tool" ? "tool" : "baseline"] = $5 " (" $6 " lookups)"
    }
    END {
      for (g = 1; g <= groups; g++) {
        split(order[g], f, SUBSEP)
        printf "| %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], count[order[g], "tool"], count[order[g], "baseline"]
      }
    }' "$out_dir/statements.tsv"
  echo
  echo "| type | bookings | extra tables | speed-up over $baseline_label | tool / LOAD DATA | re-import / fresh | mixed / fresh |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  # Times against times of the same run; a blank where a variant is missing.
  awk -F'\t' '
    function ratio(a, b) { return (a in wall && b in wall && wall[b] > 0) ? sprintf("%.2f", wall[a] / wall[b]) : "" }
    NR > 1 {
      group = $1 SUBSEP $2 SUBSEP $3
      if (!(group in seen)) { seen[group] = 1; order[++groups] = group }
      wall[group, $4] = $7
    }
    END {
      for (g = 1; g <= groups; g++) {
        k = order[g]; split(k, f, SUBSEP)
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], ratio(k SUBSEP "baseline", k SUBSEP "tool"),
          ratio(k SUBSEP "tool", k SUBSEP "load-data"), ratio(k SUBSEP "tool-reimport", k SUBSEP "tool"),
          ratio(k SUBSEP "tool-mixed", k SUBSEP "tool")
      }
    }' "$out_dir/results.tsv"
} >"$out_dir/results.md"

# Chart: bookings per second of every variant, one group per type and size,
# on a logarithmic scale (the variants lie two orders of magnitude apart).
awk -F'\t' -v OFS='\t' -v variants="${variants[*]}" '
  BEGIN { n = split(variants, v, " ") }
  NR > 1 {
    group = $1 " " ($2 % 1000 ? $2 : $2 / 1000 "k") ($3 > 0 ? " +" $3 : "")
    if (!(group in seen)) { seen[group] = 1; order[++groups] = group }
    rate[group, $4] = $8; name[$4] = $5
  }
  END {
    printf "group"; for (i = 1; i <= n; i++) printf "\t%s", name[v[i]]; print ""
    for (g = 1; g <= groups; g++) {
      printf "%s", order[g]; for (i = 1; i <= n; i++) printf "\t%s", rate[order[g], v[i]]; print ""
    }
  }' "$out_dir/results.tsv" >"$work/chart.dat"
groups=$(($(wc -l <"$work/chart.dat") - 1))
# The axis starts at a power of ten at least three times below the slowest
# variant, so that its bar stays visible, and ends a little above the fastest.
read -r floor ceiling < <(awk -F'\t' 'NR > 1 && (min == "" || $8 < min) { min = $8 }
  NR > 1 && $8 > max { max = $8 }
  END { p = 1; while (p * 30 <= min) p *= 10; print p, int(max * 1.6) }' "$out_dir/results.tsv")
# Each program in one hue, its mixed run lighter, its re-import lightest; the
# bulk load grey.
gnuplot <<GNUPLOT || die "gnuplot failed"
set terminal pngcairo size 1200,560 font "sans,11"
set output "$chart"
set title "moltrabeck: bookings per second, higher is better\n{/*0.8 median of $rounds round(s); \
$(nproc) CPUs, MariaDB ${server_version%%-*}, $(date -u +%Y-%m-%d)}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set logscale y 10
set format y "%.0s%c"
set yrange [$floor:$ceiling]
set xrange [-0.6:$groups - 0.4]
set ylabel "bookings/s (log scale)"
set grid ytics
set key below center horizontal maxrows 1 Left reverse samplen 1.5 width -3
set xtics nomirror
set datafile separator "\t"
colours = "#1f5fa8 #d9731a #8c8c8c #5a8fd0 #e89a52 #a9c9ee #f7cfa3"
plot for [i=2:$((${#variants[@]} + 1))] "$work/chart.dat" using i:xtic(1) title columnhead(i) \
  linecolor rgb word(colours, i - 1)
GNUPLOT

echo
cat "$out_dir/results.md"
echo
echo "Results: $out_dir/results.tsv, $out_dir/rounds.tsv, $out_dir/results.md; chart: $chart"

# The targets, on the medians.
missed=()
checked=no
declare -A minimum_speedup=([dta]=30 [40p]=10 [50p]=10 [62p]=5)
declare -A wall_of rss_of
while IFS=$'\t' read -r type size extra variant _ _ w _ _ _ rss _; do
  wall_of[$type $size $extra $variant]=$w
  rss_of[$type $size $extra $variant]=$rss
done < <(tail -n +2 "$out_dir/results.tsv")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
for extra in "${extras[@]}"; do
  for type in "${types[@]}"; do
    smallest=
    for size in "${sizes[@]}"; do
      [ -n "$smallest" ] && [ "$size" -ge "$smallest" ] || smallest=$size
    done
    for size in "${sizes[@]}"; do
      group="$type $size $extra"
      what="$type $size"
      [ "$extra" -eq 0 ] || what="$what, $extra extra tables"
      tool_wall=${wall_of[$group tool]}
      if [ "$size" -eq 10000 ] || { [ "$type" = 62p ] && [ "$size" -eq 100000 ]; }; then
        checked=yes
        speedup=$(ratio "${wall_of[$group baseline]}" "$tool_wall")
        below "$speedup" "${minimum_speedup[$type]}" \
          && missed+=("$what: $speedup times as fast as $baseline_label, not ${minimum_speedup[$type]}")
        to_bulk=$(ratio "$tool_wall" "${wall_of[$group load-data]}")
        below 1.25 "$to_bulk" && missed+=("$what: $to_bulk times the time of LOAD DATA, more than 1.25")
        again=$(ratio "${wall_of[$group tool-reimport]}" "${wall_of[$group baseline-reimport]}")
        below 1 "$again" && missed+=("$what: re-import $again times the time of $baseline_label's")
        again=$(ratio "${wall_of[$group tool-reimport]}" "$tool_wall")
        below 2 "$again" && missed+=("$what: re-import $again times the time of the fresh import, more than 2")
        mixed=$(ratio "${wall_of[$group tool-mixed]}" "$tool_wall")
        below 1.3 "$mixed" && missed+=("$what: mixed run $mixed times the time of the fresh import, more than 1.3")
      fi
      # A small file, as terminals deliver every few minutes: no slower than
      # the baseline and close to the bulk load, however many tables the
      # schema holds.
      if [ "$size" -eq 10 ] || [ "$size" -eq 100 ]; then
        checked=yes
        to_baseline=$(ratio "$tool_wall" "${wall_of[$group baseline]}")
        below 1 "$to_baseline" && missed+=("$what: $to_baseline times the time of $baseline_label, more than 1")
        to_bulk=$(ratio "$tool_wall" "${wall_of[$group load-data]}")
        below 1.2 "$to_bulk" && missed+=("$what: $to_bulk times the time of LOAD DATA, more than 1.2")
      fi
      first_kib=${rss_of[$type $smallest $extra tool]}
      for variant in tool tool-reimport tool-mixed; do
        kib=${rss_of[$group $variant]}
        if [ "$kib" -gt $((first_kib * 11 / 10)) ]; then
          missed+=("$what: ${label[$variant]} peak memory $kib KiB against $first_kib KiB for $smallest bookings")
        fi
      done
    done
  done
done
echo
if [ ${#missed[@]} -gt 0 ]; then
  printf 'TARGET MISSED: %s\n' "${missed[@]}"
  exit 3
elif [ "$checked" = yes ]; then
  echo "Targets met."
else
  echo "Peak memory flat; the speed targets apply at 10, 100 and 10000 bookings (62p also 100000), not measured here."
fi
