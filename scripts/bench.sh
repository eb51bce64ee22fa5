#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program (or those named as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${SORV_RELEASE_BUILD_DIR:-build/release}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORV_BUILD_BENCH=ON "${launcher[@]}"
cmake --build "$build"
if [ $# -gt 0 ]; then progs=("$@"); else progs=($(cd "$build/bench" && ls bench_* 2>/dev/null)); fi
for p in "${progs[@]}"; do
  echo "== $p"
  "$build/bench/$p"
done
