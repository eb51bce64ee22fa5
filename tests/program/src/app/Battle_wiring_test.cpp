// What the battle wiring hands the animation, gait and riding code from the game data, the mission
// and the multiplayer session.
#include "program/src/app/Battle_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/missions/Mission.h"
#include "qor/render/qorMeta_mesh.h"
#include "program/src/multiplayer/Network_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Battle_wiring : public ::testing::Test {
  protected:
    void SetUp() override { install_battle_hooks(); }
    void TearDown() override {
        Game_variables.clear();
        item_kinds.reset();
        item_kind_count = 0;
        mission_templates.reset();
        mission_template_count = 0;
        network_context().session.own_slot = -1;
    }
};

TEST_F(Battle_wiring, FirearmGripReadsTheKindAndTheGameVariables) {
    const char* keys[3] = {"musket_left_hand_x_dif", "musket_left_hand_y_dif", "musket_left_hand_z_dif"};
    const char* values[3] = {"0.05", "-0.1", "0.25"};
    for (int i = 0; i < 3; ++i) {
        Game_variables.pairs[i].key = keys[i];
        Game_variables.pairs[i].value = values[i];
    }
    Game_variables.count = 3;
    qorVector offset;
    animation_hooks.left_hand_grip_offset(offset);
    EXPECT_FLOAT_EQ(offset.x, 0.05f);
    EXPECT_FLOAT_EQ(offset.y, -0.1f);
    EXPECT_FLOAT_EQ(offset.z, 0.25f);

    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kind_count = 2;
    item_kinds[0].flags = item_type_musket | 0x200 | 0x20000000; // wielded in the right hand
    item_kinds[1].flags = item_type_musket | 0x100;              // its other mode, in the left
    Agent agent;
    EXPECT_EQ(animation_hooks.right_hand_wield_bone(agent), -1) << "nothing wielded";
    agent.items[0].kind = 0;
    agent.wielded_item[0] = 0;
    EXPECT_EQ(animation_hooks.right_hand_wield_bone(agent), 19);
    agent.item_alternative_usages[0] = 1;
    EXPECT_EQ(animation_hooks.right_hand_wield_bone(agent), 14) << "the kind in its current mode";
    EXPECT_EQ(animation_hooks.right_hand_mesh(agent), nullptr) << "no model built";
    qorMeta_mesh gun;
    agent.body_meshes[item_mesh_entry] = &gun;
    EXPECT_EQ(animation_hooks.right_hand_mesh(agent), &gun);
    agent.body_meshes[item_mesh_entry] = nullptr;
    qorFrame frame;
    frame.o = {9.0f, 9.0f, 9.0f, 1.0f};
    agent.wielded_item[0] = -1;
    EXPECT_EQ(animation_hooks.right_hand_mesh(agent), nullptr);
    animation_hooks.right_hand_wield_frame(agent, frame);
    EXPECT_EQ(frame.o.x, 0.0f) << "no kind: the identity";
}

TEST_F(Battle_wiring, TemplateFlagAndLocalPlayerSlot) {
    Mission* previous = has_current_mission() ? &current_mission() : nullptr;
    Mission mission;
    set_current_mission(&mission);
    mission_templates = std::make_unique<Mission_template[]>(1);
    mission_template_count = 1;
    mission.template_index = 0;
    EXPECT_FALSE(gait_hooks.template_has_flag_2());
    mission_templates[0].flags = 0x2;
    EXPECT_TRUE(gait_hooks.template_has_flag_2());
    mission.template_index = 5; // no such template
    EXPECT_FALSE(gait_hooks.template_has_flag_2());
    set_current_mission(nullptr);
    EXPECT_FALSE(gait_hooks.template_has_flag_2());
    set_current_mission(previous);

    EXPECT_EQ(riding_hooks.local_player_slot(), -1);
    network_context().session.own_slot = 7;
    EXPECT_EQ(riding_hooks.local_player_slot(), 7);
}

} // namespace
