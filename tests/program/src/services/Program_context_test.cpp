// The program context: what its null providers answer, and how a provider is put in and taken out.
#include "program/src/services/Null_providers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <sys/wait.h>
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

// What a run without the program gets: no module, no input, no process started; the machine's own
// processors are there to be read.
TEST(Program_context, StartsWithTheNullProviders) {
    const Program_context context;
    EXPECT_STREQ(context.module().module_name(), "");
    EXPECT_FALSE(context.module().set_current_module("Native"));
    EXPECT_FALSE(context.input().key_down(1));
    EXPECT_FALSE(context.input().key_pressed(1));
    EXPECT_NE(system_affinity_mask(), 0u);
    EXPECT_FALSE(context.system().start_executable("/bin/true")) << "no process is started";
    EXPECT_EQ(context.edit_mode().create_terrain_gen_window(), nullptr) << "no edit mode, no terrain window";
}

// The program's system provider starts processes through this: the executable runs, and one that does
// not exist is reported.
TEST(Program_context, AnExecutableIsStartedWithoutArgumentsAndAMissingOneFails) {
    ASSERT_TRUE(spawn_executable("/bin/true"));
    int status = -1;
    ASSERT_GT(::waitpid(-1, &status, 0), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(spawn_executable("/nonexistent/sorvantel-test-program"));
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
    EXPECT_EQ(campaign.spawn_party_near(0.0f, 0.0f, 1, 5.0f), -1);
    EXPECT_FALSE(campaign.place_party_near(0.0f, 0.0f, 1, 5.0f));

    Graphics_service& graphics = context.graphics();
    EXPECT_TRUE(graphics.device_state_ready());
    EXPECT_FALSE(graphics.draws_frames()) << "the shell hands the frame's lists back";
    EXPECT_FALSE(graphics.draw_frame());
    EXPECT_GE(graphics.init_main_effect(), 0) << "a negative answer is a fatal error";
    EXPECT_FALSE(graphics.renderer_uses_depth_or_hdr());

    Resource_service& resources = context.resources();
    EXPECT_FALSE(resources.set_shader_flag("def_shader", 1u));
}

// Without a UI manager or windows: no window wishes for a cursor (the shell then shows it), the device
// cursor is not in use and the mission window is not on top.
TEST(Program_context, TheNullUiAnswersAsNoWindowThere) {
    const Program_context context;
    Ui_service& ui = context.ui();
    bool wants_cursor = false;
    EXPECT_FALSE(ui.window_cursor_wish(wants_cursor));
    EXPECT_FALSE(wants_cursor) << "the wish is left as it was";
    EXPECT_FALSE(ui.device_cursor_in_use());
    EXPECT_EQ(ui.mission_presentation_shown(0), -1) << "the running presentation answers";
    // The shutdown's steps have nothing to do.
    ui.show_item_information(1, 0, 0.5f, 0.5f, -1, -1, 100);
    ui.delete_all_windows();
}

// Without a network session: single player, no player slot or team record active, no texts, no face
// keys; a battle cannot be hosted and no map change is announced, so the map asked for stays as it was.
TEST(Program_context, TheNullNetworkAnswersAsSinglePlayer) {
    const Program_context context;
    Network_service& network = context.network();
    EXPECT_EQ(network.network_role(), 0);
    EXPECT_FALSE(network.in_multiplayer()) << "pause requests are heard";
    EXPECT_FALSE(network.is_player_active(0));
    EXPECT_FALSE(network.is_team_record_active(0));
    std::uint64_t keys[4] = {1, 2, 3, 4};
    EXPECT_FALSE(network.local_player_face_keys(keys));
    EXPECT_EQ(keys[0], 1u) << "the keys are left as they were";
    for (const std::string& text :
         {network.player_name(0), network.server_password(), network.server_name(), network.welcome_text()})
        EXPECT_EQ(text, "");
    EXPECT_FALSE(network.start_hosting()) << "the battle start fails: no socket";
    EXPECT_FALSE(network.map_change_pending());
    int map = 7, map_type = 2;
    const std::int32_t word = 5;
    network.adopt_next_map(&word, map, map_type);
    EXPECT_EQ(map, 7);
    EXPECT_EQ(map_type, 2);
    // The lock guards nothing, and there is no thread to stop.
    network.lock_network();
    network.unlock_network();
    network.set_next_mission(1, 2, 3);
    EXPECT_FALSE(network.map_change_pending()) << "a script's next mission has no session to go to";
    network.stop_network_thread();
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

// A battle without a session, a mission or a battle screen: the combat rules see no friendly fire, no
// shares, no ping, no charge on the AI's own and no player copy; riding sees no local slot.
TEST(Program_context, TheNullBattleAnswersAsNoSessionAndNoMission) {
    const Program_context context;
    Battle_service& battle = context.battle();
    EXPECT_FALSE(battle.friendly_fire());
    EXPECT_FALSE(battle.melee_friendly_fire());
    EXPECT_EQ(battle.ally_damage_percent(), 0);
    EXPECT_EQ(battle.attacker_damage_percent(), 0);
    EXPECT_EQ(battle.player_ping_seconds(3), 0.0f);
    for (const int slot : {-1, 0, 9})
        EXPECT_EQ(battle.player_equipment_copy(slot), nullptr) << slot;
    EXPECT_FALSE(battle.auto_charge_allowed(1));
    EXPECT_EQ(battle.local_player_slot(), -1) << "no slot may match an agent without a player";
}
