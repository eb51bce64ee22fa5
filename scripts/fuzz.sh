#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a short time on its seed
# corpus (fuzz/corpus/<target>/). Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# Exits non-zero when a target crashes; the crashing input is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${1:-20}
shift || true
build=${SORV_FUZZ_BUILD_DIR:-build/fuzz}
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_FLAGS_FUZZ="$flags" -DCMAKE_CXX_FLAGS_FUZZ="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS_FUZZ="-fsanitize=address,undefined" \
  -DSORV_BUILD_TESTS=OFF -DSORV_BUILD_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

if [ $# -gt 0 ]; then targets=("$@"); else targets=($(cd "$build/fuzz" && ls *_fuzz 2>/dev/null)); fi
mkdir -p "$build/artifacts"
failed=()
for t in "${targets[@]}"; do
  echo "== $t (${seconds}s)"
  seeds=fuzz/corpus/$t
  work=$build/corpus/$t # new inputs go here, never into the committed seeds
  mkdir -p "$work" "$seeds"
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds"; then
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "No crash in: ${targets[*]}"
