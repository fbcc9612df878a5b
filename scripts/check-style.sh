#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what
# clang-format makes of it with the repository's .clang-format, and prints
# the command that formats them.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_root"

command -v clang-format >/dev/null 2>&1 || bash scripts/ensure-packages.sh clang-format

mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.h' '*.cpp' '*.c')
[ "${#files[@]}" -gt 0 ] || exit 0

# One clang-format process for all files; it names each drifted file in its
# warnings.
mapfile -t drifted < <(clang-format --style=file --dry-run "${files[@]}" 2>&1 \
  | sed -nE 's/^(.*):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' | sort -u)

if [ "${#drifted[@]}" -gt 0 ]; then
  echo "check-style: not formatted as .clang-format asks:" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  echo "fix with:  clang-format -i ${drifted[*]}" >&2
  exit 1
fi
