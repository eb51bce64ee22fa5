#!/usr/bin/env bash
# The long runs that stay out of the default suite (the ctest entries labelled slow): the soak, nine
# programs left running for half a minute each side by side, and rounds of windowed starts beside a copy
# killed while it saves. Builds the folder scripts/test.sh set up
# (SORV_TEST_BUILD_DIR, build/test by default) and runs those entries only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SORV_TEST_BUILD_DIR:-build/test}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "test-slow.sh: $build is not set up; run scripts/test.sh first." >&2
  exit 2
fi
cmake --build "$build"
start=$SECONDS
ctest --test-dir "$build" --output-on-failure -L slow
echo "Slow tests: $((SECONDS - start)) s"
