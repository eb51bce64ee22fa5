// Connects agents and the combat code to their steps, the multiplayer session and the mission's
// triggers.
#pragma once

void install_battle_hooks();
