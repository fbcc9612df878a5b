# shellcheck shell=bash
# The master data the benchmark's generated files name (sourced, not run).

# Prints the SQL that gives terminal $1 everything bench/gen_bookings.awk's
# files name: function-key table 1 with default key 1, the function keys 0
# to 16, cost centres 1 to 40 and the terminal's 32 readers.
bench_master_data_sql() {
  local terminal=$1 key number reader
  echo "INSERT INTO Korbanix.Kbx1140Trm (TrmNam, TrmSta, TrmTas, TrmMnd, TrmLiz) VALUES ('$terminal', NULL, 1, 1, 10);"
  echo "INSERT INTO Korbanix.Kbx112Tta (TtaNum, TtaMnd, TtaDnc, TtaAps, TtaFcd) VALUES (1, 1, 3, '1', 'KOM');"
  for key in 0 $(seq 2 16); do
    echo "INSERT INTO Korbanix.Kbx112Tta (TtaNum, TtaMnd, TtaDnc, TtaAps, TtaFcd) VALUES (1, 1, NULL, '$key', 'F$key');"
  done
  for number in $(seq 1 40); do
    echo "INSERT INTO Korbanix.Kbx120Kid (KidNum, KidKst, KidMnd, KidLiz) VALUES ($number, 'KST$number', 1, 10);"
  done
  for reader in $(seq 1 32); do
    echo "INSERT INTO Korbanix.Kbx401Zls (ZlsTrm, ZlsLes, ZlsKst) VALUES ('$terminal', $reader, '$reader');"
  done
}
