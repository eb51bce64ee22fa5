// Connects agents and the combat code to what the mission and the combat rules answer them, and the
// scene's navigation mesh to the battle.
#pragma once

void install_battle_hooks();
