#!/usr/bin/env bash
# The test command: installs what the build and the tests need, checks the
# include layering, the formatting of the sources and every shell script,
# builds into build/, starts a throwaway database server and runs the whole
# suite; then runs the suite once more built with AddressSanitizer and UBSan
# (build-asan/), runs the whole-run tests under Wine against the Windows
# program unpacked from the Windows zip (tests/wine/run.sh --zip), runs the
# cluster tests against three nodes (scripts/test-cluster.sh) and gives each
# fuzz target a short run (fuzz/run.sh).
# Exits non-zero when any of them fails. Needs no standard input.
#
# Each stage is one function; add a stage by writing its function and
# calling it from main.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_root"

build_dir=build
jobs=2
# Our own builds stop at a warning; a user's build only shows it (see
# docs/design.md). Exported for the builds the stages leave to other
# scripts: the Windows build (scripts/build-windows.sh, through
# tests/wine/run.sh) and the fuzz build (fuzz/run.sh).
export MOLTRABECK_WERROR=ON

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
packages=("${base_packages[@]}" "${test_packages[@]}")
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
packages+=(clang libclang-rt-14-dev)
# Release checks: manual pages and the Debian package.
packages+=(mandoc lintian)
# The cluster stage: the replication provider and the state-transfer tool.
packages+=("${cluster_packages[@]}")

# The style, layering and script checks: seconds, so they run before the
# long build.
packages+=(clang-format shellcheck)
# The settings file's tests: certificates of their own, the monitoring
# file read by the exposition format's parser, and the alerting rules of
# docs/prometheus checked and tested by promtool (package prometheus).
packages+=(openssl python3-prometheus-client prometheus)

check_sources() {
  local status=0
  bash scripts/check-layers.sh || status=$?
  bash scripts/check-style.sh || status=$?
  check_scripts || status=$?
  return "$status"
}

# Every shell script of the repository (by name or by its #! line), free of
# what shellcheck rates a warning or worse; each faulty one is named.
check_scripts() {
  local file failed=0
  while IFS= read -r -d '' file; do
    case $file in
      *.sh) ;;
      *) head -n1 "$file" | grep -Eq '^#!.*\b(ba)?sh\b' || continue ;;
    esac
    if ! shellcheck -S warning "$file" >/dev/null 2>&1; then
      echo "test.sh: shellcheck -S warning reports on $file:" >&2
      shellcheck -S warning "$file" >&2 || true
      failed=1
    fi
  done < <(git ls-files -z --cached --others --exclude-standard 2>/dev/null ||
    find . \( -name .git -o -name 'build*' \) -prune -o -type f -print0)
  return "$failed"
}

install_packages() {
  bash scripts/ensure-packages.sh "${packages[@]}"
}

# The suite's builds carry line tables only (-g1): enough for the
# sanitizers' reports and a debugger's backtrace, and a third less compile
# time than full debug information. The sanitized build is optimised
# lightly (-O1), as the sanitizers recommend, which halves its compile time.
build() {
  cmake -S . -B "$build_dir" -DMOLTRABECK_TESTS=ON -DMOLTRABECK_WERROR="$MOLTRABECK_WERROR" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &&
  cmake --build "$build_dir" -j"$jobs"
}

# with_database STAGE...: runs the stages, each whatever the others gave,
# inside one throwaway database server (scripts/test-db.sh run starts it,
# exports its settings and stops it however the stages end). Fails when any
# stage failed.
with_database() {
  bash scripts/test-db.sh run -- bash "$0" --stages "$@"
}

run_stages() {
  local stage status=0
  for stage in "$@"; do
    timed "$stage" || status=$?
  done
  return "$status"
}

# timed STAGE: runs the stage and says on standard error how long it took,
# so that a slow stage shows up in the log of every run.
timed() {
  local start=$SECONDS status=0
  "$@" || status=$?
  echo "test.sh: $1 took $((SECONDS - start)) s (exit $status)" >&2
  return "$status"
}

# Two tests at a time: the tests of the shared server take turns (resource
# "korbanix"), and so do those that start a server of their own (resource
# "private_server"), but one of each runs beside the other, and the tests
# without a server fill the gaps.
test_jobs=2

run_tests() {
  ctest --test-dir "$build_dir" -LE cluster -j"$test_jobs" --output-on-failure
}

# --- Checked runs: the sanitized suite and the fuzz smoke test -------------
# Any sanitizer report ends the reporting process with an abort, so it fails
# its test; the whole-run tests start the sanitized tool of the same build,
# which inherits these settings.
sanitized_build_dir=build-asan
fuzz_smoke_seconds=5

build_sanitized() {
  cmake -S . -B "$sanitized_build_dir" -DMOLTRABECK_TESTS=ON -DMOLTRABECK_SANITIZE=ON \
    -DMOLTRABECK_WERROR="$MOLTRABECK_WERROR" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" &&
  cmake --build "$sanitized_build_dir" -j"$jobs"
}

# The differential test runs in the plain pass only: it compares answers of
# the server, which the sanitizers do not change, and its minute of runs
# would take several under them; every path it drives is run sanitized by
# the whole-run tests.
run_sanitized_tests() {
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$sanitized_build_dir" -LE 'cluster|differential' -j"$test_jobs" --output-on-failure
}

fuzz_smoke() {
  bash fuzz/run.sh "$fuzz_smoke_seconds"
}
# ---------------------------------------------------------------------------

# --- The Windows program under Wine ----------------------------------------
# Builds moltrabeck.exe (the first build also compiles the Windows client
# library into a cache folder), packs the Windows zip, checks what it holds
# and runs the whole-run tests (label "tool") against the moltrabeck.exe
# unpacked from it, on the database started above. Where Wine cannot be
# installed the stage says so and passes without running anything.
wine_tests() {
  MOLTRABECK_BUILD_DIR=$build_dir bash tests/wine/run.sh --zip -L tool
}
# ---------------------------------------------------------------------------

# --- A three-node cluster ---------------------------------------------------
# The tests labelled "cluster" against three nodes on loopback that
# scripts/test-cluster.sh starts and stops again whatever happens.
cluster_tests() {
  bash scripts/test-cluster.sh run -- ctest --test-dir "$build_dir" -L cluster --output-on-failure
}
# ---------------------------------------------------------------------------

main() {
  timed install_packages
  timed check_sources
  timed build
  timed build_sanitized
  local status=0
  with_database run_tests run_sanitized_tests wine_tests || status=$?
  timed cluster_tests || status=$?
  timed fuzz_smoke || status=$?
  return "$status"
}

if [ "${1:-}" = --stages ]; then
  shift
  run_stages "$@" </dev/null
else
  main "$@" </dev/null
fi
