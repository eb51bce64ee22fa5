// Putting a new or loaded game on the campaign map.
#pragma once

#include <string>

class Game;

// Every live party on its map face (slot order), every map event's faces found again, the tracks'
// ground frames and the battles' troop counts rebuilt; then the map counts as set up. False, with
// the placement text in error, when a party stands on no face.
bool set_up_map(Game& game, std::string& error);
// Regions of the map's navigation graph.
int map_region_count();
