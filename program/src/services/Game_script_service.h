// What the game data asks of the module's game scripts above it: their answers in place of the engine's
// own formulas. The script library answers (program/src/app/Game_data_wiring.cpp installs its provider).
#pragma once

#include <cstdint>

class Game_script_service {
  public:
    virtual ~Game_script_service() = default;
    virtual std::int64_t skill_modifier(int troop, int skill) = 0; // game script 27's value; none: 0
    // Game scripts 21 (companion limit), 22 (prisoner limit) and 43 (upgrade experience): run with
    // the result register preset to value; true when a script ran, value then holding its answer.
    // False: the engine's own formula.
    virtual bool party_companion_limit(int party, std::int64_t& value) = 0;
    virtual bool party_prisoner_limit(int party, std::int64_t& value) = 0;
    virtual bool upgrade_xp(int troop, std::int64_t& value) = 0;
};
