// A party on the campaign map, kept in the Game's party table and addressed by id.
#pragma once

#include <cstdint>
#include <vector>

struct Party {
    // 0 free, 1 live, 2 marked for removal (taken out by Game::remove_pending_parties).
    std::int32_t in_use = 0;
    std::int32_t id = -1;
    std::int32_t attached_to = -1;      // the party this one travels with, -1 for none
    std::vector<std::int32_t> attached; // ids of the parties attached to this one
    float position[4] = {};             // x, y, z, w on the campaign map
    float radius = 0.15f;               // encounter radius
    std::int32_t behaviour = 0;         // current AI behaviour
    std::int32_t behaviour_target = 0;  // party or place the behaviour aims at
    std::int32_t party_template = 0;    // the template the party was spawned from
};
