// Where a multiplayer script places the next agent of a team: a random sample of the first 64 entry
// points scored by the team markers, the living agents, three fixed entry points and the height above
// the ground, the terms chosen by flag bits.
#pragma once

#include <cstdint>

class Mission;

constexpr std::uint32_t entry_all_enemies = 0x1;
constexpr std::uint32_t entry_height_above_ground = 0x2;
constexpr std::uint32_t entry_team_0_far_from_32 = 0x8;
constexpr std::uint32_t entry_team_1_far_from_0 = 0x10;
constexpr std::uint32_t entry_team_1_far_from_66 = 0x20;
constexpr std::uint32_t entry_team_0_near_0 = 0x40;
constexpr std::uint32_t entry_team_0_near_66 = 0x80;
constexpr std::uint32_t entry_team_1_near_32 = 0x100;
constexpr std::uint32_t entry_team_0_not_low = 0x200;
constexpr std::uint32_t entry_team_1_not_low = 0x400;
constexpr std::uint32_t entry_far_enemy_penalty = 0x800;
constexpr std::uint32_t entry_half_crowding = 0x1000;

// The best entry point's index, or -1 when none was scored; draws from the shared generator.
int choose_entry_point(const Mission& mission, std::int64_t team, std::uint32_t flags);
// The score of one entry point with the random factor left out (the product of the terms).
float entry_point_terms(const Mission& mission, int entry, std::int64_t team, std::uint32_t flags);
