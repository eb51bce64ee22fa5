// The program context: what its null providers answer, and how a provider is put in and taken out.
#include "program/src/services/Null_providers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

namespace {

std::vector<int> unlocked;

class Noting_achievements : public Null_achievement_service {
  public:
    void unlock_achievement(int achievement) override { unlocked.push_back(achievement); }
};

class Pressed_key : public Null_input_service {
  public:
    bool key_pressed(int key_code) override { return key_code == 63; }
};

} // namespace

// What a run without the program gets: no module, no language templates, no input, no report, the
// start going on past the language question, and the machine's own processors and locale.
TEST(Program_context, StartsWithTheNullProviders) {
    const Program_context context;
    EXPECT_STREQ(context.module().module_name(), "");
    EXPECT_FALSE(context.module().module_exists("Native"));
    EXPECT_FALSE(context.module().set_current_module("Native"));
    EXPECT_FALSE(context.module().restore_module_data()) << "nothing restored: nothing to say so";
    std::string failed = "kept";
    EXPECT_FALSE(context.language().export_language_templates(true, failed));
    EXPECT_EQ(failed, "kept");
    EXPECT_FALSE(context.input().key_down(1));
    EXPECT_FALSE(context.input().key_pressed(1));
    EXPECT_FALSE(context.input().gamepad_poll());
    EXPECT_NE(context.dialogs().language_question(), 1) << "1 would end the program";
    EXPECT_EQ(context.system().build_system_report(), "");
    EXPECT_EQ(context.system().process_affinity_mask(), system_affinity_mask());
    EXPECT_NE(context.system().process_affinity_mask(), 0u);
    EXPECT_EQ(context.system().user_locale(), environment_locale());
}

// Without a mission, a game, a graphics manager or a resource manager: empty pools and no subjects, the
// engine's own formulas, every frame drawn by the shell, and no texture loader.
// Without a game or a session the mission finds no parties, no player items, no next mission, no edit
// mode and no slot teams, and the scene set-up keeps the weights it started with.
TEST(Program_context, TheNullMissionFindsNothingAroundTheBattle) {
    const Program_context context;
    Mission_service& mission = context.mission();
    std::int32_t list[4] = {5, 6, 0, 0};
    std::int32_t count = 2;
    mission.collect_party_tree(1, list, count, 4);
    EXPECT_EQ(count, 2) << "no party is added";
    EXPECT_EQ(list[2], 0);
    EXPECT_EQ(mission.player_party(), -1);
    EXPECT_EQ(mission.player_inventory(), nullptr);
    EXPECT_EQ(mission.player_equipment(), nullptr);
    EXPECT_FALSE(mission.next_mission_pending()) << "reinforcements are not held back";
    EXPECT_EQ(mission.edit_marker_visibility(), -1) << "the markers are left as they are";
    for (const int player : {-1, 0, 3})
        EXPECT_EQ(mission.player_slot_team(player), -1) << player;
    float weights[16];
    for (int i = 0; i < 16; ++i)
        weights[i] = 0.2f;
    mission.compute_terrain_weights(0, weights);
    for (const float w : weights)
        EXPECT_EQ(w, 0.2f);
}

TEST(Program_context, TheNullMissionCampaignGraphicsAndResourcesAnswerAsNothingThere) {
    const Program_context context;
    Mission_service& mission = context.mission();
    EXPECT_EQ(mission.agent_count(), 0);
    EXPECT_EQ(mission.mission_object_count(), 0);
    EXPECT_FALSE(mission.is_agent_in_use(0));
    EXPECT_FALSE(mission.is_mission_object_in_use(0));
    EXPECT_EQ(mission.mission_object_kind(0), -1) << "no prop kind matches a kind asked for";
    EXPECT_EQ(mission.object_slots(0, 0), nullptr);
    EXPECT_EQ(mission.player_agent(), -1);
    EXPECT_EQ(mission.agent_life_state(0), -1);
    EXPECT_FALSE(mission.player_enemies_remain());
    for (const int id :
         {mission.agent_troop(0), mission.agent_horse_item_kind(0), mission.last_agent_of_troop(0),
          mission.mission_scene(), mission.agent_item_wield_bone(0, 0)})
        EXPECT_EQ(id, -1);
    EXPECT_EQ(mission.mission_script_value(), nullptr);
    int skin = 7, seed = 9;
    mission.agent_face(0, skin, seed);
    EXPECT_EQ(skin, 7) << "a face asked of no agent is left as it was";
    EXPECT_EQ(seed, 9);

    Campaign_service& campaign = context.campaign();
    std::int64_t value = 12;
    EXPECT_FALSE(campaign.party_companion_limit(0, value));
    EXPECT_FALSE(campaign.party_prisoner_limit(0, value));
    EXPECT_FALSE(campaign.upgrade_xp(0, value));
    EXPECT_EQ(value, 12) << "the engine's own value stands";
    EXPECT_EQ(campaign.skill_modifier(0, 0), 0);
    EXPECT_FALSE(campaign.add_troop_experience(0, 10)) << "the caller adds the points itself";
    float point[2] = {0.0f, 0.0f};
    campaign.random_point_in_region(3.0f, 4.0f, 10.0f, point);
    EXPECT_EQ(point[0], 3.0f);
    EXPECT_EQ(point[1], 4.0f);
    point[0] = point[1] = 0.0f;
    EXPECT_FALSE(campaign.random_point_on_terrain(5.0f, 6.0f, 10.0f, point, true));
    EXPECT_EQ(point[0], 5.0f);
    EXPECT_EQ(point[1], 6.0f);
    EXPECT_EQ(campaign.find_map_face(0.0f, 0.0f), -1);
    EXPECT_EQ(campaign.map_manifold(), nullptr);
    EXPECT_EQ(campaign.spawn_party_near(0.0f, 0.0f, 1, 5.0f), -1);
    EXPECT_FALSE(campaign.place_party_near(0.0f, 0.0f, 1, 5.0f));

    Graphics_service& graphics = context.graphics();
    EXPECT_TRUE(graphics.device_state_ready());
    EXPECT_FALSE(graphics.draws_frames()) << "the shell hands the frame's lists back";
    EXPECT_FALSE(graphics.draw_frame());
    EXPECT_FALSE(graphics.frame_signature().has_value()) << "every frame is drawn";
    EXPECT_GE(graphics.init_main_effect(), 0) << "a negative answer is a fatal error";
    EXPECT_FALSE(graphics.renderer_uses_depth_or_hdr());

    Resource_service& resources = context.resources();
    EXPECT_FALSE(resources.start_texture_loader());
    EXPECT_FALSE(resources.set_shader_flag("def_shader", 1u));
}

TEST(Program_context, RoutesToTheInstalledProviderUntilItIsReset) {
    Program_context context;
    Noting_achievements achievements;
    Pressed_key input;
    unlocked.clear();
    context.set_achievements(achievements);
    context.set_input(input);
    context.achievements().unlock_achievement(20);
    EXPECT_EQ(unlocked, std::vector<int>{20});
    EXPECT_TRUE(context.input().key_pressed(63));
    EXPECT_FALSE(context.input().key_pressed(64));
    EXPECT_FALSE(context.input().key_down(63)) << "what the provider leaves is the null one's";

    context.reset();
    context.achievements().unlock_achievement(21);
    EXPECT_EQ(unlocked, std::vector<int>{20}) << "the null provider unlocks nothing";
    EXPECT_FALSE(context.input().key_pressed(63));
}
