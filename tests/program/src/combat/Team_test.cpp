/*
 * Dirties a team with twelve divisions and altered fields, then checks that reset() stores the
 * number, leaves nine divisions and restores their defaults. division_at() is checked at both
 * ends: 8 gives the address of the last division itself, while 9 and -1 give null.
 */
#include "program/src/combat/Team.h"

#include <gtest/gtest.h>

TEST(Team, ResetGivesNineFreshDivisionsInPlaceOfAnyOthers) {
    Team team;
    team.divisions.resize(12);
    team.divisions[3].leader = 5;
    team.divisions[3].member_count = 9;
    team.reset(6);
    EXPECT_EQ(team.number, 6);
    ASSERT_EQ(team.divisions.size(), 9u);
    const Division& division = team.divisions[3];
    EXPECT_EQ(division.leader, -1);
    EXPECT_EQ(division.member_count, 0);
    EXPECT_EQ(division.weapon_order, 3);
    EXPECT_EQ(division.fire_at_will, 1);
    EXPECT_EQ(division.spacing_code, 4);
    EXPECT_EQ(division.rows, 2);
    EXPECT_EQ(division.order_position.x, 20.0f);
    EXPECT_EQ(division.order_direction.y, 0.001f);
    EXPECT_EQ(division.saved_position.z, 20.0f);
    EXPECT_EQ(division.merge_link, -1);
    EXPECT_EQ(division.formation_data.size(), 4096u);
    EXPECT_EQ(team.division_at(9), nullptr);
    EXPECT_EQ(team.division_at(-1), nullptr);
    EXPECT_EQ(team.division_at(8), &team.divisions[8]);
}
