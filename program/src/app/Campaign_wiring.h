// The campaign map's services to the subsystems below it, and the --campaign start: a new campaign
// through the savegame loader once the module is loaded.
#pragma once

#include <memory>
#include <string>

class Game;

void install_campaign_hooks();
// Putting a game on the campaign map: the module's map file and the map scene; the parties and events
// placed (false, with the placement text in error, when a party stands on no face); the map view of a
// new or loaded game filled, then the module's game_start (a new game) and game_launch scripts run.
void load_campaign_map_file(const Game& game);
bool set_up_campaign_map(Game& game, std::string& error);
void prepare_campaign_map_view(Game& game);
// The next module load is followed by a new campaign.
void request_campaign_start();
// Whether a requested campaign start has not yet made its game.
bool campaign_start_requested();
// One loader step a frame while a requested campaign start runs; the new game replaces game when
// it stands.
void run_campaign_start();
