#!/usr/bin/env bash
# Sets up, builds the release program and runs it on the bundled module. Arguments go to the program:
#   bash scripts/run.sh                      the launcher, then the game's main menu
#   bash scripts/run.sh --skip-launcher      straight into the main menu of the module chosen last
#   bash scripts/run.sh -sm Duzeza           a module by its folder name under Modules/
#   bash scripts/run.sh --skip-launcher --scene scn_reed_village   one of the module's scenes
#   bash scripts/run.sh --skip-launcher --battle                   the bundled battle (Tab leaves it)
#   bash scripts/run.sh --skip-launcher --campaign                 a new campaign on the map window
#   bash scripts/run.sh --skip-launcher --edit scn_reed_village    the edit mode over a battle there
#   bash scripts/run.sh --skip-launcher --window 31                the face generator
#   bash scripts/run.sh --help               every option
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${SORV_RELEASE_BUILD_DIR:-build/release}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# A configured folder reconfigures itself when a CMake file changes: configure only the first time.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
# Building the program also links the bundled content (Modules/, Data/, languages/, CommonRes/) beside it.
# That link step runs every time: its lines are left out, so the build is quiet when nothing needs building.
cmake --build "$build" --target sorvantel_program_folder 2>&1 |
  { grep -v -e 'Re-checking globbed directories' -e 'link_program_folder.cmake' -e 'ninja: no work to do' || true; }
exec "$build/game/sorvantel" "$@"
