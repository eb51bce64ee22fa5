#!/usr/bin/env bash
# scripts/run.sh on a machine where everything is installed and built: one package query for the whole
# list, no CMake configure once the build folder is configured, and the program answers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/build/game"
calls=$work/calls
# Stand-ins that note each call: every package is installed, every build is up to date.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$CALLS"
for a in "$@"; do
  case $a in -*) ;; *) echo "$a install ok installed" ;; esac
done
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
STUB
cat >"$work/build/game/sorvantel" <<'STUB'
#!/usr/bin/env bash
echo "sorvantel 0.800 $*"
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake" "$work/build/game/sorvantel"

fail() {
  echo "FAIL: $1" >&2
  echo "calls:" >&2
  cat "$calls" >&2 || true
  exit 1
}

run() {
  : >"$calls"
  CALLS=$calls PATH="$work/bin:$PATH" SORV_RELEASE_BUILD_DIR="$work/build" bash "$repo/scripts/run.sh" --version
}

# Not configured yet: one configure, then the build.
out=$(run) || fail "run.sh failed"
[ "$out" = "sorvantel 0.800 --version" ] || fail "unexpected output '$out'"
[ "$(grep -c '^dpkg-query' "$calls")" -eq 1 ] || fail "one package query for all packages"
[ "$(grep -c '^cmake -S' "$calls")" -eq 1 ] || fail "the first start configures"

# Configured: no configure, one package query, the build step only.
touch "$work/build/build.ninja"
out=$(run) || fail "run.sh failed"
[ "$out" = "sorvantel 0.800 --version" ] || fail "unexpected output '$out'"
[ "$(grep -c '^dpkg-query' "$calls")" -eq 1 ] || fail "one package query for all packages"
[ "$(grep -c '^cmake -S' "$calls")" -eq 0 ] || fail "no configure of a configured folder"
[ "$(grep -c '^cmake --build' "$calls")" -eq 1 ] || fail "the build step runs"
echo "run.sh: one package query, no configure when configured"
