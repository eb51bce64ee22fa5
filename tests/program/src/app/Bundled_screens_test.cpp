// Screens of the bundled module that run missions: the live scene behind the main menu, which the
// module's script chooses, and which the menu keeps running across its builds; the talk face to face
// in the ferry scene, opened by the engine for an encounter and by the town menu for Ilvara; the
// custom battle designer, whose choices and Start put both sides on the marsh field, and the custom
// battle's end and what follows it.
#include "Custom_battle_designer.h"
#include "Marsh_battle_fixture.h"
#include "program/src/driver/Start_window.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Game_session.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorVector.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorText_box.h"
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

    struct View_values {
        std::uint32_t flags, clear_colour;
        float zoom, focus;
    };
    auto values_of = [](const qorScene_widget& w) {
        return View_values{w.view.flags, w.view.clear_colour, w.view.dof_range, w.view.dof_focus};
    };
    const View_values first_view = values_of(*menu.scene_view);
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
    // Both builds: cleared to black, the view's zoom 5 and focus 0.01 of the far distance.
    for (const View_values& view : {first_view, values_of(*menu.scene_view)}) {
        EXPECT_EQ(view.flags & 0x300u, 0x300u);
        EXPECT_EQ(view.clear_colour, 0xFF000000u);
        EXPECT_FLOAT_EQ(view.zoom, 5.0f);
        EXPECT_FLOAT_EQ(view.focus, 0.01f);
    }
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

// A talk's own scene starts with no advantage and the player on side 0, and leaves the battle a script
// prepared before it (the record's template, scene and entry, its advantage and side) as it was.
TEST_F(Marsh_battle, ATalksSceneLeavesThePreparedBattleAlone) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    meta_mission.battle_advantage = 4;
    meta_mission.player_side_code = 1;
    meta_mission.mission_template = 7;
    meta_mission.mission_site = 3;
    meta_mission.mission_entry = 2;
    start_conversation_scene(ilvara, -1, -1, 3);
    expect_face_to_face(*game, ilvara);
    EXPECT_EQ(current_mission().battle_advantage, 0);
    EXPECT_EQ(current_mission().player_side_code, 0);
    EXPECT_EQ(meta_mission.battle_advantage, 4);
    EXPECT_EQ(meta_mission.player_side_code, 1);
    EXPECT_EQ(meta_mission.mission_template, 7);
    EXPECT_EQ(meta_mission.mission_site, 3);
    EXPECT_EQ(meta_mission.mission_entry, 2);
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

namespace {

std::map<int, int> troops_of_team(int team) {
    std::map<int, int> troops;
    Mission& mission = current_mission();
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent* agent = mission.agents.record_at(id);
        if (!agent->is_horse_agent() && agent->team == team) ++troops[agent->troop_no];
    }
    return troops;
}

std::string text_of(const qorWidget_base& widget) {
    qorString text;
    widget.get_text(text);
    return text.c_str();
}

} // namespace

// The designer shows its title, a caption and a control for each choice, with the troop kinds in the
// combos; each case makes its choices (none: the defaults), and Start fills the marsh field's entry
// lists from them, asks for the custom battle there and ends the presentation with action 13, which
// starts it: the player and the chosen soldiers on team 0, the chosen enemy on team 1.
TEST_F(Marsh_battle, TheDesignersChoicesSetTheSidesOnTheMarshField) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    struct Case {
        std::vector<std::pair<int, int>> choices; // register of the control, value
        std::map<int, int> own, enemy;
    };
    const Case cases[] = {
        {{}, {{levy, 10}}, {{raider, 12}}},
        {{{own_kind_reg, 2}, {own_count_reg, 7}, {foe_kind_reg, 1}, {foe_count_reg, 5}},
         {{archer, 7}},
         {{rider, 5}}},
        // Beyond the boxes' ranges: 30 at most, 1 at least.
        {{{own_kind_reg, 1}, {own_count_reg, 45}, {foe_kind_reg, 2}, {foe_count_reg, 0}},
         {{swordsman, 30}},
         {{swordsman, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own.begin()->second);
        Quick_battle_window& designer = open_designer();
        std::vector<std::string> texts;
        for (const auto& overlay : designer.runtime.overlays)
            texts.push_back(text_of(*overlay));
        ASSERT_GE(texts.size(), 12u);
        EXPECT_EQ(texts[0], "Custom Battle");
        EXPECT_EQ(texts[game_session().registers[start_reg]], "Start");
        EXPECT_EQ(texts[game_session().registers[back_reg]], "Back");
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Your soldiers:"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "The enemy:"), texts.end());
        auto* own_combo = dynamic_cast<qorCombo_button*>(
            designer.runtime.overlays[static_cast<std::size_t>(game_session().registers[own_kind_reg])]);
        ASSERT_NE(own_combo, nullptr);
        ASSERT_EQ(own_combo->items.size(), 4u);
        EXPECT_STREQ(own_combo->items[2].c_str(), "Reed Archers");
        for (const auto& [reg, value] : c.choices)
            choose(designer, reg, value);
        press_start(designer);
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        Mission& mission = current_mission();
        EXPECT_EQ(mission.template_index, template_named("custom_battle"));
        EXPECT_EQ(mission.site, field_site());
        std::map<int, int> own = c.own;
        own[game->player_troop] += 1;
        EXPECT_EQ(troops_of_team(0), own);
        EXPECT_EQ(troops_of_team(1), c.enemy);
        EXPECT_EQ(game->current_menu,
                  find_by_id(
                      game_menu_count, [](int i) { return std::string(game_menus[i].id.c_str()); },
                      "custom_battle_end"))
            << "what follows the battle";
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
    }
}

// The custom battle's template: the camera sweeps from high over the field to behind the player's side
// and hands back to the player's view; once a side has nobody left standing the outcome is set, told,
// and the field is left after 10 s. The game menu then tells the outcome; "Fight again" starts the
// same battle, "Back to the main menu" ends the game and the main menu opens.
TEST_F(Marsh_battle, TheCustomBattleEndsWhenASideIsGoneAndGoesBackToTheMenu) {
    ASSERT_NE(game, nullptr);
    meta_mission.init();
    struct Case {
        int fallen_team;
        int result;
        const char* told;
        const char* option;
    };
    const Case cases[] = {
        {1, 1, "Your company holds the field.", "mno_custom_battle_again"},
        {0, -1, "The enemy drove your company from the field.", "mno_custom_battle_leave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallen_team);
        Quick_battle_window& designer = open_designer();
        for (const auto& [reg, value] :
             {std::pair{own_kind_reg, 0}, {own_count_reg, 3}, {foe_kind_reg, 0}, {foe_count_reg, 2}})
            choose(designer, reg, value);
        press_start(designer);
        ASSERT_EQ(window_manager.current_window_id(), window_tactical);
        auto& battle = *static_cast<Tactical_window*>(window_manager.window(window_tactical));
        battle.update(1.0f / 60.0f);
        Mission& mission = current_mission();
        EXPECT_EQ(mission.camera_mode, 1) << "the sweep";
        EXPECT_NEAR(mission.get_camera_frame().o.z, 45.0f, 1.0f);
        for (int frame = 0; frame < 9 * 20; ++frame)
            battle.update(0.05f);
        EXPECT_EQ(mission.camera_mode, 0) << "the player's view again";
        EXPECT_EQ(mission.result, 0);

        const std::int32_t no_cells[3] = {-1, -1, -1};
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
            if (Agent* agent = mission.agents.record_at(id);
                agent->team == c.fallen_team && !agent->is_horse_agent() && agent->life_state == life_alive)
                agent->die(-1, 12, no_cells, qorVector{});
        int frames = 0;
        while (window_manager.current_window_id() == window_tactical && frames < 15 * 20) {
            battle.update(0.05f);
            ++frames;
            if (frames == 2 * 20) {
                EXPECT_EQ(mission.result, c.result);
            }
        }
        EXPECT_GE(frames, 10 * 20) << "the field is left after the countdown";
        ASSERT_EQ(window_manager.current_window_id(), window_menu);
        auto& menu = *static_cast<Menu_window*>(window_manager.window(window_menu));
        ASSERT_NE(menu.text_widget, nullptr);
        EXPECT_NE(text_of(*menu.text_widget).find(c.told), std::string::npos) << text_of(*menu.text_widget);

        const Game_menu& record = game_menus[game->current_menu];
        int button = -1;
        for (int i = 0; i < menu.shown_count; ++i)
            if (menu.buttons[i] && record.items[menu.button_items[i]].id == c.option) button = i;
        ASSERT_GE(button, 0);
        menu.buttons[button]->post_event(widget_event_activated);
        menu.update(0.016f); // the choice
        menu.update(0.016f); // the screen action it asked for
        if (c.result > 0) {
            ASSERT_EQ(window_manager.current_window_id(), window_tactical) << "the same battle again";
            EXPECT_EQ(troops_of_team(1), (std::map<int, int>{{raider, 2}}));
            EXPECT_EQ(troops_of_team(0), (std::map<int, int>{{levy, 3}, {game->player_troop, 1}}));
            EXPECT_EQ(current_mission().result, 0);
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            continue;
        }
        // The game is out of reach at once; the next window frame opens the loading window for the
        // main menu.
        EXPECT_EQ(current_game, nullptr);
        update_start_scene_window(0.016f);
        EXPECT_EQ(window_manager.current_window_id(), window_loading);
        EXPECT_EQ(window_manager.window(window_loading)->open_mode, 4);
        // The program's own frame step (it may keep copies of the start scene's meshes): its own end.
        delete_start_scene_window();
        UI_manager.clear_screen();
    }
}
