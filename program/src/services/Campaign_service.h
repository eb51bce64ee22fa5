// The campaign: the game, its variables and the game scripts it answers through.
#pragma once

#include <cstdint>
#include <string>

class Game;
class qorScene;
struct Party;

class Campaign_service {
  public:
    virtual ~Campaign_service() = default;
    virtual void delete_game() = 0;
    virtual std::int64_t skill_modifier(int troop, int skill) = 0; // game script 27's value; none: 0
    // Game scripts 21 (companion limit), 22 (prisoner limit) and 43 (upgrade experience): run with
    // the result register preset to value; true when a script ran, value then holding its answer.
    // False: the engine's own formula.
    virtual bool party_companion_limit(int party, std::int64_t& value) = 0;
    virtual bool party_prisoner_limit(int party, std::int64_t& value) = 0;
    virtual bool upgrade_xp(int troop, std::int64_t& value) = 0;
    // Experience for a troop record with its level-ups (the battle library's rules); false when there
    // are no such rules, and the caller adds the points to the record as they are.
    virtual bool add_troop_experience(int troop, int points) = 0;

    // Putting a game on the campaign map: the game's module's map file read; every live party and map
    // event placed on the map, which is then set up (false, with the placement text in error, when a
    // party stands on no map face); the map scene of the game just set up filled, then the module's
    // game_start (a new game only) and game_launch scripts run.
    virtual void load_map_file(const Game& game) = 0;
    virtual bool set_up_map(Game& game, std::string& error) = 0;
    virtual void prepare_map_view(Game& game) = 0;
    // A removed party's entity taken out of the map scene.
    virtual void release_party_entity(Party& party) = 0;
    // The game windows: every tutorial mark cleared (a new campaign), every window made anew.
    virtual void clear_tutorial_marks() = 0;
    virtual void reset_windows() = 0;
    // What saving and loading tell the player, in its colour.
    virtual void display_message(const char* text, std::uint32_t colour) = 0;
    // The campaign map's scene, whose entities the map forms of the prop rows name; null while none.
    virtual qorScene* map_scene() = 0;
};
