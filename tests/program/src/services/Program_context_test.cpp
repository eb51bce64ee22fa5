// The program context: what its null providers answer, and how a provider is put in and taken out.
#include "program/src/services/Null_providers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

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
// Without a session or a campaign map the mission finds no next mission, no slot agents or teams, and the
// scene set-up keeps the weights it started with.
TEST(Program_context, TheNullSurroundingsFindNothingAroundTheBattle) {
    const Program_context context;
    Mission_surroundings_service& surroundings = context.mission_surroundings();
    EXPECT_FALSE(surroundings.next_mission_pending()) << "reinforcements are not held back";
    for (const int player : {-1, 0, 3}) {
        EXPECT_EQ(surroundings.player_slot_team(player), -1) << player;
        EXPECT_EQ(surroundings.player_slot_agent(player), -1) << player;
    }
    float weights[16];
    for (int i = 0; i < 16; ++i)
        weights[i] = 0.2f;
    surroundings.compute_terrain_weights(0, weights);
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

    Graphics_service& graphics = context.graphics();
    EXPECT_TRUE(graphics.device_state_ready());
    EXPECT_FALSE(graphics.draws_frames()) << "the shell hands the frame's lists back";
    EXPECT_FALSE(graphics.draw_frame());
}

// Without a UI manager or windows: the mission window is not on top.
TEST(Program_context, TheNullUiAnswersAsNoWindowThere) {
    const Program_context context;
    Ui_service& ui = context.ui();
    EXPECT_EQ(ui.mission_presentation_shown(0), -1) << "the running presentation answers";
    // No inventory window to show the tooltip.
    ui.show_item_information(1, 0, 0.5f, 0.5f, -1, -1, 100);
}

// Without a network session: single player, no player slot active, no texts, no face keys.
TEST(Program_context, TheNullNetworkAnswersAsSinglePlayer) {
    const Program_context context;
    Session_service& session = context.session();
    Script_session_service& script = context.script_session();
    EXPECT_EQ(session.network_role(), 0);
    EXPECT_FALSE(session.is_player_active(0));
    std::uint64_t keys[4] = {1, 2, 3, 4};
    EXPECT_FALSE(script.local_player_face_keys(keys));
    EXPECT_EQ(keys[0], 1u) << "the keys are left as they were";
    for (const std::string& text :
         {session.player_name(0), script.server_password(), script.server_name(), script.welcome_text()})
        EXPECT_EQ(text, "");
    // The lock guards nothing, and there is no thread to stop.
    session.lock_network();
    session.unlock_network();
    script.set_next_mission(1, 2, 3);
    session.stop_network_thread();
}

TEST(Program_context, RoutesToTheInstalledProviderUntilItIsReset) {
    Program_context context;
    Pressed_key input;
    context.set_input(input);
    EXPECT_TRUE(context.input().key_pressed(63));
    EXPECT_FALSE(context.input().key_pressed(64));
    EXPECT_FALSE(context.input().key_down(63)) << "what the provider leaves is the null one's";

    context.reset();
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
