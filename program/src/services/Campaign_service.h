// What the game data, the mission and the shell's module switch ask of the campaign map above them:
// putting a game on the map, a removed party's entity, the map's scene, the terrain mix around a party a
// battle is set up at, and the map let go of with its module. The campaign library answers
// (program/src/app/Campaign_wiring.cpp installs its provider).
#pragma once

#include <string>

class Game;
class qorScene;
struct Party;

class Campaign_service {
  public:
    virtual ~Campaign_service() = default;
    // Putting a game on the campaign map: the game's module's map file read; every live party and map
    // event placed on the map, which is then set up (false, with the placement text in error, when a
    // party stands on no map face); the map scene of the game just set up filled, then the module's
    // game_start (a new game only) and game_launch scripts run.
    virtual void load_map_file(const Game& game) = 0;
    virtual bool set_up_map(Game& game, std::string& error) = 0;
    virtual void prepare_map_view(Game& game) = 0;
    // A removed party's entity taken out of the map scene.
    virtual void release_party_entity(Party& party) = 0;
    // The campaign map's scene, whose entities the map forms of the prop rows name; null while none.
    virtual qorScene* map_scene() = 0;
    // The 16 terrain weights of the party's surroundings on the campaign map, which the scene set-up
    // and the battle's weather read.
    virtual void compute_terrain_weights(int party, float (&weights)[16]) = 0;
    // The map belongs to the module: a module switch lets go of it, and the next module reads its own.
    virtual void release_map() = 0;
};
