// What the game data and the scripts ask of the battle library's rules above them. The combat library
// answers (program/src/app/Game_data_wiring.cpp installs its provider).
#pragma once

class Combat_rule_service {
  public:
    virtual ~Combat_rule_service() = default;
    // Experience for a troop record with its level-ups; false when there are no such rules, and the
    // caller adds the points to the record as they are.
    virtual bool add_troop_experience(int troop, int points) = 0;
};
