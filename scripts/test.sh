#!/usr/bin/env bash
# Sets up, builds (sanitised test build) and runs every test.
# SORV_TEST_BUILD_DIR names the build folder (build/test). With SORV_TEST_WITH_FUZZ=1 the folder is
# configured with clang in the Fuzz build type: the same objects then serve the tests and the fuzz
# targets, which are built with them and which scripts/fuzz.sh runs from that folder (CI does this).
# ccache is used when installed, unless SORV_COMPILER_CACHE=0; without it the build precompiles the
# common headers and compiles the files in unity batches instead (cmake/sorvantel.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${SORV_TEST_BUILD_DIR:-build/test}
config=(-DCMAKE_BUILD_TYPE=Test)
compilers=()
if [ "${SORV_TEST_WITH_FUZZ:-0}" = 1 ]; then
  config=(-DCMAKE_BUILD_TYPE=Fuzz -DSORV_BUILD_FUZZ=ON)
  compilers=(CC=clang CXX=clang++)
fi
launcher=()
if [ "${SORV_COMPILER_CACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
env "${compilers[@]}" cmake -S . -B "$build" -G Ninja "${config[@]}" "${launcher[@]}"
start=$SECONDS
cmake --build "$build"
echo "Build: $((SECONDS - start)) s"
start=$SECONDS
# A test that fails at random is a fault to mend: no entry runs twice. The entries labelled slow (long
# runs that show nothing the default suite does not) run with scripts/test-slow.sh.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE slow
echo "Tests: $((SECONDS - start)) s"
