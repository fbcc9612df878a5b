#!/usr/bin/env bash
# Builds the whole tree, tests included, once per CMake build type (Release,
# RelWithDebInfo, MinSizeRel, Debug) with warnings as errors, and fails when
# any of them stops or its log holds a warning (the linker's as well as the
# compiler's). The test command builds at its own optimisation levels only;
# a warning that another level brings up (GCC's flow analysis differs
# between -O0, -O2, -O3 and -Os) shows up here instead, before a user's
# build meets it.
#
# Usage: scripts/check-build-types.sh [BUILD_TYPE...]   (default: all four)
# Each type builds into build-types/<type>/ (kept for the next run, so a
# second run compiles only what changed); its log is build-types/<type>.log.
# Takes a while from scratch: four whole builds.
# Environment: JOBS (parallel compile jobs, default 2).
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_root"

jobs=${JOBS:-2}
out=build-types
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release RelWithDebInfo MinSizeRel Debug)

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
bash scripts/ensure-packages.sh "${build_packages[@]}" "${test_packages[@]}" </dev/null

warning='(^|[^a-z_])warning:'
error='(^|[^a-z_])error:'
mkdir -p "$out"
failed=()
for type in "${types[@]}"; do
  case $type in
    Release | RelWithDebInfo | MinSizeRel | Debug) ;;
    *) echo "check-build-types: unknown build type $type" >&2; exit 2 ;;
  esac
  log=$out/$type.log
  start=$SECONDS
  status=0
  { cmake -S . -B "$out/$type" -DCMAKE_BUILD_TYPE="$type" -DMOLTRABECK_TESTS=ON -DMOLTRABECK_WERROR=ON &&
    cmake --build "$out/$type" -j"$jobs"; } >"$log" 2>&1 || status=$?
  # -Werror stops the compiler at its first warning; the linker and CMake
  # only print theirs.
  if [ "$status" -eq 0 ] && grep -qiE "$warning" "$log"; then
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "FAIL $type ($((SECONDS - start)) s, log $log):"
    if grep -qiE "$warning|$error" "$log"; then
      grep -iE -A4 "$warning|$error" "$log" | head -n 40 || true
    else
      tail -n 20 "$log"
    fi
    failed+=("$type")
  else
    echo "ok   $type ($((SECONDS - start)) s)"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "check-build-types: warnings or errors in: ${failed[*]}" >&2
  exit 1
fi
