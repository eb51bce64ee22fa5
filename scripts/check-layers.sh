#!/usr/bin/env bash
# Holds the libraries to their layer order: a library may include only headers of the libraries
# listed before it in the root CMakeLists.txt (SORV_LIBRARY_DIRS), and the program's wiring and entry
# point (program/src/app) sit above them all. Prints every include that reaches a library listed later,
# or the program's wiring from a library, and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=$(sed -n '/^set(SORV_LIBRARY_DIRS/,/^)/p' CMakeLists.txt | sed '1d;$d' | tr -d ' ')
layers=$(printf '%s\nprogram/src/app' "$layers")
dirs=()
for dir in $layers; do [ -d "$dir" ] && dirs+=("$dir"); done
grep -rn --include='*.h' --include='*.cpp' '^#include "' "${dirs[@]}" |
  awk -v layers="$layers" '
    BEGIN { n = split(layers, order, "\n"); for (i = 1; i <= n; i++) rank[order[i]] = i }
    function layer_of(path,   i, best) {
      best = 0
      for (i = 1; i <= n; i++) if (index(path, order[i] "/") == 1) best = i
      return best
    }
    {
      split($0, parts, ":"); file = parts[1]; line = parts[2]
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      from = layer_of(file); to = layer_of(target)
      if (from && to > from) {
        printf "%s:%s: includes %s, from %s, listed after %s\n", file, line, target, order[to], order[from]
        bad = 1
      }
    }
    END { exit bad }'
echo "Layers: every include reaches only the libraries listed before its own"
