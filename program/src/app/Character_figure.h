// The scene viewer's figure as the game builds its soldiers: the first troop of the module that owns
// head armour, dressed by the character model builder at entry point 0.
#pragma once

struct Scene_viewer_build;

void build_character_figure(Scene_viewer_build& build);
