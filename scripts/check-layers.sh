#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own.
#
# The folders are layers, bottom first; a file may include its own folder
# and the folders below it, never one above (nor a sibling on the same
# level). Tests in tests/<folder>/ are held to the rule of that folder.
# Prints each offending file and include; exits 1 when there is any.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_root"

# The layer order, bottom first. Folders joined by "|" share a level and may
# not include each other.
layers=(base platform booking run config db import formats "app|tools")

status=0
git ls-files -z --cached --others --exclude-standard -- '*.h' '*.cpp' '*.c' \
  | xargs -0 awk -v order="${layers[*]}" '
    BEGIN {
      n = split(order, rank, " ")
      for (i = 1; i <= n; i++) {
        m = split(rank[i], names, "|")
        for (j = 1; j <= m; j++) level[names[j]] = i
      }
    }
    FNR == 1 {
      owner = FILENAME
      sub(/^tests\//, "", owner)
      sub(/\/.*/, "", owner)
    }
    !(owner in level) { nextfile }
    /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\// {
      included = $0
      sub(/^[^"]*"/, "", included)
      sub(/".*/, "", included)
      target = included
      sub(/\/.*/, "", target)
      if ((target in level) && target != owner && level[target] >= level[owner]) {
        printf "%s:%d: includes \"%s\": %s/ is not below %s/\n", FILENAME, FNR, included, target, owner > "/dev/stderr"
        bad = 1
      }
    }
    END { exit bad }
  ' || status=1

if [ "$status" -ne 0 ]; then
  echo "check-layers: a folder includes only folders below it (order: ${layers[*]})" >&2
fi
exit "$status"
