// Screens of the bundled module that run missions: the live scene behind the main menu, which the
// module's script chooses, and which the menu keeps running across its builds; the talk face to face
// in the ferry scene, opened by the engine for an encounter and by the town menu for Ilvara; the
// custom battle designer, whose Start puts both sides on the marsh field.
#include "Marsh_battle_fixture.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Game_menu.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Menu_window.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"

namespace {

int template_named(const char* id) {
    return find_by_id(
        mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); }, id);
}

int scene_named(const Game& game, const char* id) {
    return find_by_id(
        game.scene_count, [&](int i) { return std::string(game.scenes[i].id.c_str()); }, id);
}

constexpr int ilvara = 6;

// The agent of the troop in the current mission, or -1.
int agent_of(int troop) {
    Mission& mission = current_mission();
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        if (const Agent* agent = mission.agents.record_at(id);
            agent->troop_no == troop && !agent->is_horse_agent())
            return id;
    return -1;
}

// The talk runs in the ferry crossing under the conversation template: the player at entry 0 and
// the partner at entry 1, 2.5 m apart and facing each other.
void expect_face_to_face(const Game& game, int partner) {
    ASSERT_TRUE(has_current_mission());
    Mission& mission = current_mission();
    EXPECT_EQ(mission.template_index, 1);
    EXPECT_EQ(template_named("conversation_encounter"), 1) << "the engine talks with template 1";
    EXPECT_EQ(mission.site, scene_named(game, "scn_ferry_crossing"));
    EXPECT_EQ(mission.site, 1) << "in scene 1";
    const int other_id = agent_of(partner);
    const Agent* player = mission.agent_at(agent_of(game.player_troop));
    const Agent* other = mission.agent_at(other_id);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(conversation.partner_agent, other_id);
    const float dx = other->position.x - player->position.x;
    const float dy = other->position.y - player->position.y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 2.5f, 0.3f);
    EXPECT_GT(player->movement_dir.x * dx + player->movement_dir.y * dy, 0.0f)
        << "the player looks at the partner";
    EXPECT_LT(other->movement_dir.x * dx + other->movement_dir.y * dy, 0.0f) << "the partner looks back";
}

} // namespace

// The module's script picks the town walk in the reed village; the menu starts it, shows it through
// the scripted camera, which the template's start trigger placed over the village, and runs one
// mission frame a menu frame. A second build shows the running mission again without asking the
// script.
TEST_F(Marsh_battle, TheMainMenuRunsTheTownWalkBehindItsButtons) {
    ASSERT_NE(game, nullptr);
    create_all_windows();
    auto& menu = *static_cast<Initial_window*>(window_manager.window(window_initial));
    window_manager.switch_to_window(window_initial);
    ASSERT_TRUE(has_current_mission());
    Mission& mission = current_mission();
    EXPECT_EQ(mission.template_index, template_named("town_walk"));
    EXPECT_EQ(mission.site, scene_named(*game, "scn_reed_village"));
    EXPECT_EQ(menu.scene_started, 1);
    ASSERT_NE(menu.scene_view, nullptr);
    EXPECT_EQ(menu.scene_view->scene, mission.scene);
    EXPECT_EQ(game->screen_scene, -1);
    EXPECT_EQ(game->screen_template, -1);
    EXPECT_EQ(menu.root->meshes[0], nullptr) << "no picture behind a live scene";
    ASSERT_FALSE(menu.root->children.empty());
    EXPECT_EQ(menu.root->children.front(), menu.scene_view) << "drawn before the buttons";
    ASSERT_NE(menu.background, nullptr);
    EXPECT_TRUE(menu.background->state_flags & widget_hidden);

    const std::int32_t frames = mission.frame_count;
    const int serial = mission.mission_number;
    menu.update(0.05f);
    EXPECT_EQ(mission.frame_count, frames + 1);
    qorFrame scripted;
    float field_of_view = 0.0f;
    ASSERT_TRUE(compute_mission_camera_frame(mission, scripted, field_of_view));
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.x, -2.0f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.y, -26.0f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.frame.o.z, 3.5f, 1e-3f);
    EXPECT_NEAR(menu.scene_view->view.camera.fov, field_of_view * 0.017453292f, 1e-5f);
    // Looking north over the village and a little down.
    EXPECT_LT(menu.scene_view->view.camera.frame.z_axis.y, -0.9f);
    EXPECT_GT(menu.scene_view->view.camera.frame.z_axis.z, 0.1f);

    window_manager.switch_to_window(window_initial);
    ASSERT_NE(menu.scene_view, nullptr);
    EXPECT_EQ(&current_mission(), &mission);
    EXPECT_EQ(mission.mission_number, serial) << "the running mission is shown, not started again";
    EXPECT_EQ(game->screen_scene, -1) << "the script was not asked again";
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}

// An encounter's talk (the engine's way: entries filled by the program, template 1 in scene 1).
TEST_F(Marsh_battle, AnEncounterTalkStandsThePartnerBeforeThePlayer) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    start_conversation_scene(ilvara, -1, -1, 3);
    expect_face_to_face(*game, ilvara);
}

// "Talk to Ilvara" fills the ferry scene's entries and asks for the conversation template there; the
// menu's next frame opens the conversation, whose picture is that scene through the talk camera.
TEST_F(Marsh_battle, TalkingToIlvaraOpensTheFerrySceneInTheConversation) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    create_all_windows();
    int town = -1;
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == "town") town = i;
    ASSERT_GE(town, 0);
    Game_menu& menu = game_menus[town];
    int talk = -1;
    for (int i = 0; i < menu.item_count; ++i)
        if (menu.items[i].id == "mno_town_talk_ilvara") talk = i;
    ASSERT_GE(talk, 0);
    game->current_menu = town;
    Game_window* window = window_manager.window(window_menu);
    window->return_window = NO_RETURN_WINDOW;
    window_manager.switch_to_window(window_menu);
    menu.items[talk].consequences.run(menu_caller_code);
    window->update(0.0f);
    ASSERT_EQ(window_manager.current_window_id(), window_conversation);
    expect_face_to_face(*game, ilvara);
    auto& talk_window = *static_cast<Conversation_window*>(window_manager.window(window_conversation));
    ASSERT_NE(talk_window.scene_widget, nullptr) << "the partner in 3D, not a picture";
    EXPECT_EQ(talk_window.scene_widget->scene, current_mission().scene);
    // The talk camera glides to a metre before her head, looking at it: nobody rides in a talk.
    for (int i = 0; i < 60; ++i)
        talk_window.update(0.016f);
    const Agent* partner = current_mission().agent_at(conversation.partner_agent);
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->horse_id, -1);
    const qorFrame& camera = talk_window.camera.frame;
    EXPECT_NEAR(camera.o.y, partner->position.y - 1.0f, 0.05f);
    EXPECT_NEAR(camera.o.z, partner->position.z + 1.5f, 0.05f);
    // A battle after the talk: the talk's mark goes with its mission, so the AI engages again.
    EXPECT_EQ(current_mission().conversation_running, 1);
    prepare_encounter();
    start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
    EXPECT_EQ(current_mission().conversation_running, 0);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}

// The designer names the sides; Start fills the marsh field's entry lists (the raiders and riders at
// entries 1 and 2, levies and archers with the player at 3), asks for the custom battle there and ends
// the presentation with action 13, which starts it: both teams stand on the field.
TEST_F(Marsh_battle, TheDesignersStartPutsBothSidesOnTheMarshField) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    create_all_windows();
    window_manager.switch_to_window(window_quick_battle);
    auto& designer = *static_cast<Quick_battle_window*>(window_manager.window(window_quick_battle));
    ASSERT_EQ(designer.runtime.overlays.size(), 4u);
    std::vector<std::string> texts;
    for (const auto& overlay : designer.runtime.overlays) {
        qorString text;
        overlay->get_text(text);
        texts.emplace_back(text.c_str());
    }
    EXPECT_EQ(texts[0], "Custom Battle");
    EXPECT_EQ(texts[2], "Start");
    EXPECT_EQ(texts[3], "Back");
    const auto start = static_cast<std::size_t>(app_globals.registers[72]); // where the designer keeps it
    ASSERT_LT(start, designer.runtime.overlays.size());
    designer.runtime.overlays[start]->event_bits |= 0x10000;
    designer.update(0.016f);
    EXPECT_EQ(game->top_pending_action(), 13);
    Clocks[application_clock] += ticks_per_unit / 10;
    designer.update(0.016f);
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    ASSERT_TRUE(has_current_mission());
    Mission& mission = current_mission();
    EXPECT_EQ(mission.template_index, template_named("custom_battle"));
    EXPECT_EQ(mission.site, field_site());
    std::map<int, int> troops_of_team[2];
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent* agent = mission.agents.record_at(id);
        if (agent->is_horse_agent() || agent->team < 0 || agent->team > 1) continue;
        ++troops_of_team[agent->team][agent->troop_no];
    }
    EXPECT_EQ(troops_of_team[1], (std::map<int, int>{{5, 8}, {4, 4}})) << "the raiders and their riders";
    EXPECT_EQ(troops_of_team[0][game->player_troop], 1);
    EXPECT_EQ(troops_of_team[0][levy], 6);
    EXPECT_EQ(troops_of_team[0][archer], 4);
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}
