// The Mission's own Team records and relation table are the ones agents and orders use.
#include "program/src/combat/Team_relations.h"
#include "program/src/missions/Mission.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Mission_command, AgentsAndOrdersReadTheMissionsTeamsAndRelations) {
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    const int a_id = mission->agents.allocate();
    const int b_id = mission->agents.allocate();
    Agent& a = *mission->agents.record_at(a_id);
    Agent& b = *mission->agents.record_at(b_id);
    a.is_horse = b.is_horse = 0;
    a.life_state = b.life_state = life_alive;
    a.team = 0;
    b.team = 1;
    EXPECT_TRUE(a.is_enemy_of(b));
    mission->team_relations[0].relation[1] = 1;
    EXPECT_TRUE(a.is_ally_of(b));
    b.team = 7;
    EXPECT_TRUE(a.is_neutral_to(b)) << "team 7 is neutral both ways";

    EXPECT_EQ(battle_team(250), &mission->teams[250]);
    EXPECT_EQ(battle_team(251), nullptr);
    a.group_no = 3;
    EXPECT_EQ(team_of(a), &mission->teams[3]);
    mission->teams[3].reset(3); // a mission start resets them
    mission->teams[3].divisions[0].weapon_order = 1;
    EXPECT_EQ(get_division_weapon_order(3, 0), 3);

    // A removed agent lets its voice channels go.
    b.voice_channel = 5;
    b.action_sound_channel = 6;
    mission->remove_agent(b_id, false);
    EXPECT_EQ(b.voice_channel, -1);
    EXPECT_EQ(b.action_sound_channel, -1);
    mission.reset();
}
