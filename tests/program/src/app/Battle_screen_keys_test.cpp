// The battle screen's own keys and requests in the bundled module's town walk: a talk asked for by the
// talk prompt or by a script begins the conversation with that agent's troop before the conversation
// window opens, and the quick-save key saves the game into its slot while the walk goes on. In the marsh
// battle with cheats on, Ctrl+F4 fells the first standing enemy and the next press the next one, and
// Ctrl+Alt+F4 fells them all.
#include "Marsh_battle_fixture.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game_session.h"
#include "program/src/agents/Agent.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/script/Opcodes.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int ilvara = 6;

int template_named(const char* id) {
    return find_by_id(
        mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); }, id);
}

int scene_named(const Game& game, const char* id) {
    return find_by_id(
        game.scene_count, [&](int i) { return std::string(game.scenes[i].id.c_str()); }, id);
}

std::string slot_path(int slot) {
    char path[512];
    get_savegame_file_name(path, slot, "Duzeza");
    return path;
}

class Town_walk_screen : public Marsh_battle {
  protected:
    // The town walk in the reed village on the battle screen, with Ilvara walking there too.
    Tactical_window& open_town_walk() {
        meta_mission.init();
        create_all_windows();
        start_mission_with_template(meta_mission, template_named("town_walk"),
                                    scene_named(*game, "scn_reed_village"), 0);
        finish_mission_start(meta_mission);
        window_manager.switch_to_window(window_tactical);
        Mission& mission = current_mission();
        ilvara_agent = Bundled_module_session::spawn_soldier(mission, ilvara, 0, 0.0f, -20.0f, 0.0f);
        return *static_cast<Tactical_window*>(window_manager.window(window_tactical));
    }
    void TearDown() override {
        input_manager.key_state[key_f12] = 0;
        input_manager.previous_key_state[key_f12] = 0;
        battle_screen_globals().conversation_request = -1;
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
        Marsh_battle::TearDown();
    }
    int ilvara_agent = -1;
};

// The marsh battle on the battle screen with cheats on; keys are pressed for one frame of the screen.
class Marsh_battle_screen : public Marsh_battle {
  protected:
    Tactical_window& open_marsh_battle() {
        prepare_encounter();
        create_all_windows();
        start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
        finish_mission_start(meta_mission);
        window_manager.switch_to_window(window_tactical);
        config.cheat_mode = 1;
        return *static_cast<Tactical_window*>(window_manager.window(window_tactical));
    }
    static void press(Tactical_window& battle, std::initializer_list<int> keys) {
        for (const int code : keys) {
            input_manager.key_state[code] = 1;
            input_manager.previous_key_state[code] = 0;
        }
        battle.update(0.016f);
        for (const int code : keys)
            input_manager.key_state[code] = input_manager.previous_key_state[code] = 0;
    }
    static void frames(Tactical_window& battle, int count) {
        for (int i = 0; i < count; ++i)
            battle.update(0.016f);
    }
    // The player's standing enemies, in id order.
    static std::vector<int> standing_enemies(Mission& mission) {
        std::vector<int> ids;
        const Agent* player = mission.agent_at(mission.player_agent);
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
            const Agent* agent = mission.agent_at(id);
            if (player && agent && !agent->is_horse_agent() && agent->life_state == life_alive &&
                agent->is_enemy_of(*player))
                ids.push_back(id);
        }
        return ids;
    }
    void TearDown() override {
        config.cheat_mode = cheat_mode_before_;
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
        Marsh_battle::TearDown();
    }

  private:
    int cheat_mode_before_ = config.cheat_mode;
};

} // namespace

// The talk prompt's action key stores the agent as the conversation request; script operation 1920 stores
// the troop's last agent. Either way the battle screen's next frame begins the talk with her troop before
// window 12 opens, so the window shows her first sentence, not what an earlier talk left.
TEST_F(Town_walk_screen, ATalkRequestBeginsTheConversationBeforeItsWindowOpens) {
    ASSERT_NE(game, nullptr);
    for (const bool by_script : {false, true}) {
        SCOPED_TRACE(by_script ? "script operation 1920" : "talk prompt");
        Tactical_window& battle = open_town_walk();
        ASSERT_GE(ilvara_agent, 0);
        Mission& mission = current_mission();
        conversation.current_text = "what an earlier talk left";
        conversation.partner_troop = -1;
        if (by_script) {
            Statement_block block;
            block.operations = std::make_unique<Operation[]>(1);
            block.count = 1;
            Operation& op = block.operations[0];
            op.opcode_word = op_set_conversation_agent;
            op.operand_count = 1;
            op.operands[0] = ilvara;
            block.run(0);
        } else {
            battle_screen_globals().conversation_request = ilvara_agent;
        }
        ASSERT_EQ(battle_screen_globals().conversation_request, ilvara_agent);
        battle.update(0.016f);
        ASSERT_EQ(window_manager.current_window_id(), window_conversation);
        EXPECT_EQ(battle_screen_globals().conversation_request, -1);
        EXPECT_EQ(window_manager.window(window_conversation)->return_window, window_tactical);
        EXPECT_EQ(conversation.partner_troop, ilvara);
        EXPECT_EQ(conversation.partner_agent, ilvara_agent);
        EXPECT_EQ(conversation.context_values[0], ilvara_agent);
        EXPECT_EQ(conversation.partner_party, -1);
        EXPECT_EQ(mission.conversation_partner, ilvara_agent) << "her AI turns to the player";
        EXPECT_EQ(std::string(conversation.get_current_text().c_str()),
                  "Well met, traveller. The reeds have spoken of you.");
    }
}

// F12 in the town walk saves the game into its slot (the first free one for a game never saved) and the
// walk goes on; the save, loaded again, holds the game as it was: the script variables, the main party's
// troops and the campaign's time.
TEST_F(Town_walk_screen, TheQuickSaveKeyWritesTheSlotThatRestoresTheSameGame) {
    ASSERT_NE(game, nullptr);
    Tactical_window& battle = open_town_walk();
    for (int slot = 0; slot < savegame_slot_count; ++slot) // what earlier tests of this run saved
        std::filesystem::remove(slot_path(slot));
    ASSERT_LT(game->save_slot, 0);
    global_variables().set(7, 4321);
    game->add_troops_to_party(game->main_party_id, levy, 6, false);
    const Party& main_party = game->parties.get(game->main_party_id);
    const int stacks = main_party.stack_count;
    const std::int32_t levies = main_party.stacks[static_cast<std::size_t>(stacks - 1)].count;
    input_manager.key_state[key_f12] = 1;
    input_manager.previous_key_state[key_f12] = 0;
    battle.update(0.016f);
    EXPECT_EQ(window_manager.current_window_id(), window_tactical);
    ASSERT_EQ(game->save_slot, 0);
    ASSERT_TRUE(std::filesystem::exists(slot_path(0)));
    global_variables().set(7, 0);

    // The walk's game is kept aside while the save loads into a session of its own.
    std::unique_ptr<Game> playing = game_session().release_game();
    Savegame_loader loading;
    loading.mode = 1;
    loading.slot = 0;
    Savegame_load_result result;
    while ((result = loading.load_savegame_step()) == Savegame_load_result::running) {
    }
    ASSERT_EQ(result, Savegame_load_result::done) << loading.error;
    std::unique_ptr<Game> restored = game_session().release_game();
    game_session().set_game(std::move(playing));
    EXPECT_EQ(global_variables().get(7), 4321);
    const Party& again = restored->parties.get(restored->main_party_id);
    ASSERT_EQ(again.stack_count, stacks);
    EXPECT_EQ(again.stacks[static_cast<std::size_t>(stacks - 1)].troop, levy);
    EXPECT_EQ(again.stacks[static_cast<std::size_t>(stacks - 1)].count, levies);
    EXPECT_EQ(restored->troop_count, game->troop_count);
    std::filesystem::remove(slot_path(0));
}

// Ctrl+F4 strikes the first enemy on his feet; the frame deals the blow and he falls. One the scripts
// keep from dying (as the marsh battle's captain: a knock-down instead) lies alive for a while when
// struck, and a second press strikes the next enemy on his feet, not him again. Ctrl+Alt+F4 strikes
// every enemy on his feet: all are down, the spared ones knocked down.
TEST_F(Marsh_battle_screen, CtrlF4StrikesTheFirstEnemyOnHisFeetAndCtrlAltF4EveryOne) {
    ASSERT_NE(game, nullptr);
    Tactical_window& battle = open_marsh_battle();
    Mission& mission = current_mission();
    frames(battle, 5);
    const std::vector<int> before = standing_enemies(mission);
    ASSERT_GE(before.size(), 4u) << "the raiders stand";
    ASSERT_NE(mission.agent_at(mission.player_agent), nullptr);
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [&](int id) { return mission.agent_at(id)->knock_down_only != 0; }),
              1)
        << "the scripts spare the raiders' captain";
    // The first enemy spared as the captain is, wherever the pool put the captain.
    Agent& spared = *mission.agent_at(before[0]);
    spared.knock_down_only = 1;
    const auto on_feet = [&] {
        std::vector<int> ids = standing_enemies(mission);
        std::erase_if(ids, [&](int id) { return mission.agent_at(id)->knocked_down(); });
        return ids;
    };
    const auto down = [&](int id) {
        const Agent& agent = *mission.agent_at(id);
        return agent.life_state != life_alive || (agent.knock_down_only && agent.knocked_down());
    };

    press(battle, {key_left_ctrl, key_f4});
    frames(battle, 3);
    EXPECT_EQ(spared.life_state, life_alive) << "spared";
    EXPECT_TRUE(spared.knocked_down()) << "and knocked down";
    EXPECT_EQ(on_feet(), std::vector<int>(before.begin() + 1, before.end()));

    const float lying = spared.action_channels[lower_channel].progress;
    press(battle, {key_left_ctrl, key_f4});
    frames(battle, 3);
    EXPECT_TRUE(down(before[1])) << "the next enemy is down";
    EXPECT_GT(spared.action_channels[lower_channel].progress, lying) << "no second blow for the one lying";
    EXPECT_EQ(on_feet(), std::vector<int>(before.begin() + 2, before.end()));

    press(battle, {key_left_ctrl, key_left_alt, key_f4});
    frames(battle, 3);
    EXPECT_TRUE(on_feet().empty()) << on_feet().size() << " still on their feet";
    for (const int id : before)
        EXPECT_TRUE(down(id)) << id;
    ASSERT_NE(mission.agent_at(mission.player_agent), nullptr);
    EXPECT_EQ(mission.agent_at(mission.player_agent)->life_state, life_alive) << "the player is spared";
}
