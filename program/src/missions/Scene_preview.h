// A scene shown inside a tableau: its generated ground, its props and its plants built into the
// tableau scene being drawn, so that a board in one scene can show another. On ground that follows
// the campaign map the code varies with the main party's place as a battle there would.
#pragma once

#include "qor/scene/Terrain_code.h"

class Game;
class Site;

// Builds the scene (one with generated ground) into the newest tableau scene; nothing while no
// tableau is being drawn.
void setup_scene_preview(int scene);
// The code the site's preview is generated from: the site's own (with shade_occluded off), or on
// ground that follows the map, while a battle runs and the main party exists, the one a battle at the
// party's place would have.
Terrain_code scene_preview_code(const Site& site, const Game& game);
void register_scene_preview_opcode();
