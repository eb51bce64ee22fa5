// The campaign map's services to the subsystems below it, and the --campaign start: a new campaign
// through the savegame loader once the module is loaded.
#pragma once

#include <memory>

class Game;

void install_campaign_hooks();
// The next module load is followed by a new campaign.
void request_campaign_start();
// Whether a requested campaign start has not yet made its game.
bool campaign_start_requested();
// One loader step a frame while a requested campaign start runs; the new game replaces game when
// it stands.
void run_campaign_start(std::unique_ptr<Game>& game);
