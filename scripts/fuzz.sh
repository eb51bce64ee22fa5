#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the Fuzz build type) in build/fuzz, or in the fuzz build
# SORV_FUZZ_BUILD_DIR names (CI: the one scripts/test.sh made with SORV_TEST_WITH_FUZZ=1, which holds
# the tests too), and runs each for a short time on its seed corpus (fuzz/corpus/<target>/), one per
# core at a time. Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# Exits non-zero when a target crashes; the crashing input is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${1:-20}
shift || true
build=${SORV_FUZZ_BUILD_DIR:-build/fuzz}
cache=$build/CMakeCache.txt
if [ -f "$cache" ] && grep -q '^SORV_BUILD_FUZZ:BOOL=ON' "$cache"; then
  # Already a fuzz build (CI's holds the tests too): keep its configuration, build what is missing.
  if ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
    echo "$build is not a clang build; the fuzz targets need clang" >&2
    exit 1
  fi
else
  launcher=()
  if [ "${SORV_COMPILER_CACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
    -DSORV_BUILD_TESTS=OFF -DSORV_BUILD_FUZZ=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target fuzz_targets

if [ $# -gt 0 ]; then targets=("$@"); else targets=($(cd "$build/fuzz" && ls *_fuzz 2>/dev/null)); fi
mkdir -p "$build/artifacts" "$build/logs"
# Each target runs its full time on one core; as many run side by side as there are cores
# (SORV_FUZZ_JOBS sets it), so the whole run takes about targets / jobs x seconds.
jobs=${SORV_FUZZ_JOBS:-$(nproc)}
run_target() {
  local t=$1
  local seeds=fuzz/corpus/$t
  local work=$build/corpus/$t # new inputs go here, never into the committed seeds
  local log=$build/logs/$t.log
  mkdir -p "$work" "$seeds"
  rm -f "$log.crashed"
  if UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" >"$log" 2>&1; then
    echo "== $t (${seconds}s): no crash"
  else
    touch "$log.crashed"
    { echo "== $t (${seconds}s): crashed"; cat "$log"; } >&2
  fi
}
export -f run_target
export build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}
failed=()
for t in "${targets[@]}"; do
  if [ -f "$build/logs/$t.log.crashed" ]; then failed+=("$t"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "No crash in: ${targets[*]}"
