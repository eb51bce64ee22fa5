// The program context: what its null providers answer, and how a provider is put in and taken out.
#include "program/src/services/Null_providers.h"
#include "program/src/services/System_service.h"
#include "qor/core/qorString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include <string>
#include <thread>
#include <sys/wait.h>
#include <vector>

namespace {

class Native_module : public Null_module_service {
  public:
    bool set_current_module(const char* name) override { return std::string(name) == "Native"; }
};

} // namespace

// What a run without the program gets: no module; the machine's own processors are there to be read.
TEST(Program_context, StartsWithTheNullProviders) {
    const Program_context context;
    EXPECT_FALSE(context.module().set_current_module("Native"));
    qorString names[32];
    int count = 3;
    context.module().list_module_folders(names, count);
    EXPECT_EQ(count, 3) << "no module data: nothing listed, the count left as it is";
    EXPECT_FALSE(context.session_module().network_thread_running());
    EXPECT_TRUE(context.session_module().wait_for_network_thread(0)) << "no thread: nothing to wait for";
    EXPECT_NE(system_affinity_mask(), 0u);
    EXPECT_EQ(context.edit_mode().create_terrain_gen_window(), nullptr) << "no edit mode, no terrain window";
}

// The language question's restart starts the program through this: the executable runs, and one that
// does not exist is reported.
TEST(Program_context, AnExecutableIsStartedWithoutArgumentsAndAMissingOneFails) {
    ASSERT_TRUE(spawn_executable("/bin/true"));
    int status = -1;
    ASSERT_GT(::waitpid(-1, &status, 0), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(spawn_executable("/nonexistent/sorvantel-test-program"));
}

// The clock runs on; a clock a test holds answers until it is let go.
TEST(Program_context, TheClockRunsOnAndAHeldClockAnswersUntilLetGo) {
    const std::uint32_t before = monotonic_milliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t after = monotonic_milliseconds();
    EXPECT_GE(after - before, 20u);
    hold_milliseconds([] { return std::uint32_t{7}; });
    EXPECT_EQ(monotonic_milliseconds(), 7u);
    EXPECT_EQ(monotonic_milliseconds(), 7u);
    hold_milliseconds(nullptr);
    EXPECT_LT(monotonic_milliseconds() - after, 60000u) << "the machine's clock again";
}

// Without a campaign map the scene set-up keeps the weights it started with.
TEST(Program_context, TheNullCampaignMapLeavesTheBattleSceneAsItIs) {
    const Program_context context;
    float weights[16];
    for (int i = 0; i < 16; ++i)
        weights[i] = 0.2f;
    context.campaign().compute_terrain_weights(0, weights);
    for (const float w : weights)
        EXPECT_EQ(w, 0.2f);
    EXPECT_EQ(context.campaign().map_scene(), nullptr);
}

// Without a mission, a game, a graphics manager or a resource manager: empty pools and no subjects, the
// engine's own formulas, every frame drawn by the shell, and no texture loader.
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

    Game_script_service& scripts = context.game_scripts();
    std::int64_t value = 12;
    EXPECT_FALSE(scripts.party_companion_limit(0, value));
    EXPECT_FALSE(scripts.party_prisoner_limit(0, value));
    EXPECT_FALSE(scripts.upgrade_xp(0, value));
    EXPECT_EQ(value, 12) << "the engine's own value stands";
    EXPECT_EQ(scripts.skill_modifier(0, 0), 0);
    EXPECT_FALSE(context.combat_rules().add_troop_experience(0, 10)) << "the caller adds the points itself";
}

// Without game windows: the mission window is not on top.
TEST(Program_context, TheNullGameWindowsAnswerAsNoWindowThere) {
    const Program_context context;
    Game_window_service& ui = context.game_windows();
    EXPECT_EQ(ui.mission_presentation_shown(0), -1) << "the running presentation answers";
    // No inventory window to show the tooltip.
    ui.show_item_information(1, 0, 0.5f, 0.5f, -1, -1, 100);
}

// Without a network session: single player, no player slot active or on a team, no slot agents or
// script slots, no map word, no next mission, no texts, no face keys.
TEST(Program_context, TheNullNetworkAnswersAsSinglePlayer) {
    const Program_context context;
    Session_service& session = context.session();
    Session_script_service& script = context.session_scripts();
    EXPECT_EQ(session.network_role(), 0);
    EXPECT_FALSE(session.is_player_active(0));
    EXPECT_FALSE(session.map_change_pending()) << "reinforcements are not held back";
    for (const int player : {-1, 0, 3}) {
        session.set_player_slot_agent(player, 5);
        EXPECT_EQ(session.player_team(player), -1) << player;
        EXPECT_EQ(session.player_agent(player), -1) << player;
        EXPECT_EQ(script.player_slots(player), nullptr) << player;
    }
    EXPECT_EQ(session.map_seed_word(), 0);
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
    context.driver().end_session_by_player();
}

TEST(Program_context, RoutesToTheInstalledProviderUntilItIsReset) {
    Program_context context;
    Native_module module;
    context.set_module(module);
    EXPECT_TRUE(context.module().set_current_module("Native"));
    EXPECT_FALSE(context.module().set_current_module("Other"));

    context.reset();
    EXPECT_FALSE(context.module().set_current_module("Native"));
}

// A battle without a session or a mission: the combat rules see no friendly fire, no shares, no ping, no
// charge on the AI's own and no player copy; riding sees no local slot.
TEST(Program_context, TheNullBattleAnswersAsNoSessionAndNoMission) {
    const Program_context context;
    Session_service& session = context.session();
    EXPECT_FALSE(session.friendly_fire());
    EXPECT_FALSE(session.melee_friendly_fire());
    EXPECT_EQ(session.ally_damage_percent(), 0);
    EXPECT_EQ(session.attacker_damage_percent(), 0);
    EXPECT_EQ(session.player_ping_seconds(3), 0.0f);
    EXPECT_EQ(session.local_player_slot(), -1) << "no slot may match an agent without a player";
    Battle_mission_service& mission = context.battle_mission();
    for (const int slot : {-1, 0, 9})
        EXPECT_EQ(mission.player_equipment_copy(slot), nullptr) << slot;
    EXPECT_FALSE(mission.auto_charge_allowed(1));
}
