#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the repository's .clang-format.
# Format before committing with: bash scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "format: ${#files[@]} files checked"
