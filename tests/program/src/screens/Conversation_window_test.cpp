#include "tests/program/src/screens/screens_test_support.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"

#include <cmath>
#include <memory>

namespace {

constexpr std::uint32_t partner = 1;

// Partner 1 greets (state 0 -> 1); the player may ask (-> 2) or leave (-> 6); asked, the partner
// answers (-> 3) and the player has one line left (-> 6).
class Talk : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("conversation_window", 1.0f, 0.75f);
        set_game_variable("conv_sentence_size_y", "0.03");
        set_game_variable("conv_sentence_y_a", "0.04");
        set_game_variable("conv_sentence_width_ratio", "20");
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(2);
        game.troop_count = 2;
        game.troops[0].name = "Aylin";
        game.troops[1].name = "Ilvara";
        game.troops[0].custom_name = game.troops[1].custom_name = 1;
        game.player_troop = 0;
        conversation.lines.clear();
        add_line(partner, 0, 1, "Welcome, traveller.");
        add_line(speaker_player | partner, 1, 2, "What is this place?");
        add_line(speaker_player | partner, 1, conversation_end_state, "Farewell.");
        add_line(partner, 2, 3, "The ferry.");
        add_line(speaker_player | partner, 3, conversation_end_state, "Thank you.");
        for (int id : {6, 7, 8, 11, 21})
            probe(id);
    }
    void TearDown() override {
        conversation.lines.clear();
        conversation.line_count = 0;
        Screens_test::TearDown();
    }
    void add_line(std::uint32_t word, std::uint32_t in, std::uint32_t out, const char* text) {
        Dialog_line line;
        line.speaker_word = word;
        line.input_state = in;
        line.output_state = out;
        line.text = text;
        conversation.lines.push_back(std::move(line));
        conversation.line_count = static_cast<int>(conversation.lines.size());
    }
    Conversation_window& talk() {
        return *static_cast<Conversation_window*>(window_manager.window(window_conversation));
    }
    void open() {
        conversation.start(static_cast<int>(partner), -1, -1, 0, 1);
        talk().return_window = 6;
        window_manager.switch_to_window(window_conversation);
    }
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }
    void release_click() {
        input_manager.previous_key_state[key_mouse_left] = 1;
        input_manager.key_state[key_mouse_left] = 0;
        frame();
    }
};

TEST_F(Talk, AnswersThenTheContinueLineThenTheEnd) {
    open();
    EXPECT_STREQ(talk().sentence_text->display_text.c_str(), "Welcome, traveller.");
    EXPECT_STREQ(talk().speaker_name_text->display_text.c_str(), "Ilvara:");
    ASSERT_EQ(talk().choice_count, 2);
    EXPECT_STREQ(talk().choice_buttons[0]->display_text.c_str(), "What is this place?");
    EXPECT_STREQ(talk().choice_buttons[1]->display_text.c_str(), "Farewell.");
    EXPECT_TRUE(talk().continue_text->state_flags & widget_hidden);
    // Answers are spaced by the fixed step.
    EXPECT_FLOAT_EQ(talk().choice_buttons[1]->position_y - talk().choice_buttons[0]->position_y, -0.04f);
    release_click(); // a click anywhere does nothing while there are answers
    EXPECT_EQ(conversation.state, 1);
    talk().choice_buttons[0]->event_bits |= widget_event_activated;
    frame();
    EXPECT_STREQ(talk().sentence_text->display_text.c_str(), "The ferry.");
    EXPECT_EQ(talk().choice_count, 1);
    EXPECT_FALSE(talk().continue_text->state_flags & widget_hidden) << "one answer: the continue line";
    EXPECT_EQ(window_manager.current_window_id(), window_conversation);
    release_click(); // takes the single answer: the player's line shows as said
    EXPECT_EQ(conversation.state, conversation_end_state);
    EXPECT_STREQ(talk().speaker_name_text->display_text.c_str(), "Aylin:");
    EXPECT_STREQ(talk().sentence_text->display_text.c_str(), "Thank you.");
    EXPECT_EQ(talk().choice_count, 0);
    EXPECT_EQ(window_manager.current_window_id(), window_conversation) << "its end waits for a click";
    release_click();
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// The build marks the conversation's first frame; that frame ends the mark, and a rebuild marks it again.
TEST_F(Talk, TheBuildsFirstFrameMarkLastsOneFrame) {
    Game& game = *current_game;
    open();
    EXPECT_EQ(game.talk_overlay_refresh, 1);
    frame();
    EXPECT_EQ(game.talk_overlay_refresh, 0);
    frame();
    EXPECT_EQ(game.talk_overlay_refresh, 0);
    window_manager.switch_to_window(window_conversation);
    EXPECT_EQ(game.talk_overlay_refresh, 1);
    frame();
    EXPECT_EQ(game.talk_overlay_refresh, 0);
}

TEST_F(Talk, WithoutAnswersAClickEndsWithTheEnginesResult) {
    conversation.lines.clear();
    add_line(partner, 0, conversation_end_state, "Begone.");
    open();
    EXPECT_EQ(talk().choice_count, 0);
    EXPECT_FALSE(talk().continue_text->state_flags & widget_hidden);
    release_click();
    EXPECT_EQ(window_manager.current_window_id(), 6);

    // A state that is not the end: the result is the newest pending action, none here; the window stays.
    conversation.lines.clear();
    add_line(partner, 0, 4, "Hm.");
    open();
    release_click();
    EXPECT_EQ(window_manager.current_window_id(), window_conversation);
}

TEST_F(Talk, LongAnswersWrapOnlyWithTheirFlag) {
    const float S = 0.03f, t = 0.65f * S, room = 23.5f * S - 0.02f;
    const int one_line = static_cast<int>(room / (t * 0.39f)); // fits
    struct Case {
        int characters;
        bool wraps;
        float height;
        std::uint32_t flags;
    } cases[] = {
        {one_line, true, S, 0x10},
        {400, false, S, 0x10},
        {one_line + 2, true, S + t, 0x100},
        {static_cast<int>(2.5f * room / (t * 0.39f)), true, S + 2 * t, 0x100},
    };
    for (const Case& c : cases) {
        const Answer_layout layout = layout_answer(c.characters, c.wraps, S, 0.05f);
        EXPECT_NEAR(layout.height, c.height, 1e-6f) << c.characters;
        EXPECT_EQ(layout.text_flags, c.flags) << c.characters;
    }
}

// The answer boards are one line tall; a wrapped answer stretches them to its height, across the same
// width, in both the up and the down image.
TEST_F(Talk, AWrappedAnswersBoardsStretchToItsHeight) {
    add_piece("dlg_button", 0.6f, 0.03f);
    add_piece("dlg_button_down", 0.6f, 0.03f);
    conversation.lines.clear();
    add_line(partner, 0, 1, "Welcome, traveller.");
    add_line(speaker_player | partner, 1, conversation_end_state, "Farewell.");
    add_line(speaker_player | partner | 0x80000, 1, conversation_end_state,
             "Tell me everything about the salt roads, the reed marshes, the ferries, the bands and the "
             "lords who ride between them.");
    open();
    ASSERT_EQ(talk().choice_count, 2);
    const float S = 0.03f;
    for (int answer = 0; answer < 2; ++answer) {
        const qorSimple_button& button = *talk().choice_buttons[answer];
        EXPECT_GT(button.size_y, answer == 0 ? S - 1e-6f : S + 0.01f) << answer;
        for (int slot : {int(widget_slot_up), int(widget_slot_down)}) {
            qorMesh* mesh = button.meshes[slot];
            ASSERT_NE(mesh, nullptr) << answer << " " << slot;
            qorVector lo, hi;
            mesh->compute_bounding_box();
            mesh->get_bounding_box(lo, hi, false);
            EXPECT_NEAR(hi.y - lo.y, button.size_y, 1e-5f) << answer << " " << slot;
            EXPECT_NEAR(hi.x - lo.x, 0.6f, 1e-5f) << answer << " " << slot;
        }
    }
}

TEST_F(Talk, RelationMarker) {
    struct Case {
        int relation;
        bool shown;
        float x;
    } cases[] = {{-100, true, 0.02f},   {0, true, 0.125f}, {100, true, 0.23f},
                 {101, true, 0.23105f}, {102, false, 0},   {-102, false, 0}};
    for (const Case& c : cases) {
        float x = -1;
        EXPECT_EQ(relation_marker_x(c.relation, x), c.shown) << c.relation;
        if (c.shown) {
            EXPECT_NEAR(x, c.x, 1e-6f) << c.relation;
        }
    }
}

TEST_F(Talk, ResultsRouteToTheirScreens) {
    open();
    current_game->screen_troop = 0;
    struct Case {
        int result;
        int window; // -1: the window stays
        int mode;
        int troop; // -2: not set
    } cases[] = {
        {2, 7, 1, -2},    {3, 7, 4, 1},  {4, 7, 2, 1},   {5, 8, 1, -2},  {6, 8, 6, -2},
        {7, 8, 7, -2},    {9, 8, 2, 1},  {10, 8, 3, 1},  {11, 11, 1, 1}, {12, 11, 2, 1},
        {16, 21, -1, -2}, {8, -1, 0, 0}, {13, -1, 0, 0}, {14, -1, 0, 0}, {15, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        window_manager.switch_to_window(window_conversation);
        for (int id : {7, 8, 11, 21}) {
            window_manager.window(id)->subject_troop = -7;
            window_manager.window(id)->open_mode = -1;
        }
        const bool routed = talk().route_result(c.result);
        EXPECT_EQ(routed, c.window >= 0);
        if (c.window < 0) {
            EXPECT_EQ(window_manager.current_window_id(), window_conversation);
            continue;
        }
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        const Game_window* opened = window_manager.window(c.window);
        EXPECT_EQ(opened->return_window, window_conversation);
        if (c.mode >= 0) {
            EXPECT_EQ(opened->open_mode, c.mode);
        }
        EXPECT_EQ(opened->subject_troop, c.troop == -2 ? -7 : c.troop);
    }
    EXPECT_EQ(talk().reequip_troop, 1) << "the exchange re-equips the partner on return";
}

// The talk scene: the player's agent at the origin, the partner's two metres along x and its horse beside
// it.
class Talk_in_a_scene : public Talk {
  protected:
    void SetUp() override {
        Talk::SetUp();
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        player = add_agent(0, 0.0f);
        partner_agent = add_agent(static_cast<int>(partner), 2.0f);
        horse = add_agent(static_cast<int>(partner), 2.0f);
        mission->agent_at(horse)->is_horse = 1;
        mission->player_agent = player;
        conversation.start(static_cast<int>(partner), -1, -1, 0, 1);
        conversation.partner_agent = partner_agent;
    }
    void TearDown() override {
        set_current_mission(nullptr);
        mission.reset();
        Talk::TearDown();
    }
    int add_agent(int troop, float x) {
        const int id = mission->agents.allocate();
        Agent& agent = *mission->agents.record_at(id);
        agent.id = id;
        agent.troop_no = troop;
        agent.life_state = life_alive;
        agent.position = {x, 0.0f, 0.0f, 1.0f};
        return id;
    }
    Agent& agent(int id) { return *mission->agent_at(id); }

    std::unique_ptr<Mission> mission;
    int player = -1, partner_agent = -1, horse = -1;
};

// The camera looks from a metre before the speaker's head towards it; it keeps still while its aim moves
// less than 0.3 and glides, not jumps, after a larger move.
TEST_F(Talk_in_a_scene, TheCameraKeepsStillForASmallMoveAndGlidesAfterALargeOne) {
    constexpr float dt = 0.016f;
    Conversation_window& w = talk();
    make_identity_frame(w.smoothed_frame);
    w.blend_timer = 0.0f;
    w.camera_started = 1;
    w.update_camera(dt);
    EXPECT_NEAR(w.camera.frame.o.x, 1.0f, 1e-4f) << "the first frame stands at the aim";
    EXPECT_NEAR(w.camera.frame.o.z, 1.5f, 1e-4f) << "at head height";
    EXPECT_NEAR(w.camera.frame.z_axis.x, -1.0f, 1e-4f) << "looking from the speaker to the player";
    for (int i = 0; i < 100; ++i)
        w.update_camera(dt);
    EXPECT_NEAR(w.camera.frame.o.x, 1.0f, 1e-4f);

    agent(partner_agent).position.x = 2.2f; // the aim moves 0.2
    for (int i = 0; i < 100; ++i)
        w.update_camera(dt);
    EXPECT_NEAR(w.camera.frame.o.x, 1.0f, 1e-4f) << "a move under 0.3 leaves the camera still";

    agent(partner_agent).position.x = 4.0f; // the aim moves 2
    w.update_camera(dt);
    const float first_step = w.camera.frame.o.x - 1.0f;
    EXPECT_GT(first_step, 0.0f) << "it follows";
    EXPECT_LT(first_step, 0.5f) << "a glide, not a jump";
    for (int i = 0; i < 200; ++i)
        w.update_camera(dt);
    EXPECT_LT(std::fabs(w.camera.frame.o.x - 3.0f), 0.3f) << "it arrives within the still zone";
    EXPECT_FLOAT_EQ(w.camera_frame.o.x, w.camera.frame.o.x);
}

// A speaker other than the partner (here the player, set by a script) is seen from a metre before its
// face at head height, along its forward axis; the talk's view counts as twice as near for the detail.
TEST_F(Talk_in_a_scene, ASpeakerBesidesThePartnerIsSeenFromBeforeItsFace) {
    constexpr float dt = 0.016f;
    qorScene scene;
    mission->scene = &scene;
    Agent& speaker = agent(player);
    speaker.body_frame.x_axis = {0.0f, -1.0f, 0.0f, 0.0f};
    speaker.body_frame.y_axis = {1.0f, 0.0f, 0.0f, 0.0f}; // facing the partner
    speaker.body_frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    conversation.speaker_agent_override = player;
    Conversation_window& w = talk();
    make_identity_frame(w.smoothed_frame);
    w.blend_timer = 0.0f;
    w.camera_started = 1;
    w.update_camera(dt);
    EXPECT_NEAR(w.camera.frame.o.x, 1.0f, 1e-4f);
    EXPECT_NEAR(w.camera.frame.o.y, 0.0f, 1e-4f);
    EXPECT_NEAR(w.camera.frame.o.z, speaker.get_head_height(), 1e-4f) << "level with the face";
    EXPECT_NEAR(w.camera.frame.z_axis.x, 1.0f, 1e-4f);
    EXPECT_NEAR(w.camera.frame.z_axis.z, 0.0f, 1e-4f);
    const float talk_detail = scene.character_detail_factor;
    mission->update_agent_detail(w.camera.frame.o, 1.0f);
    EXPECT_FLOAT_EQ(talk_detail, 2.0f * scene.character_detail_factor);
    conversation.speaker_agent_override = -1;
    mission->scene = nullptr;
}

// While the talk runs the player's agent takes no orders from the keys held when it began, and the
// partner stands turned to the player (the AI's movement toward its target) with no keys held.
TEST_F(Talk_in_a_scene, ThePlayerAndThePartnerStandStillWhileTheTalkRuns) {
    open();
    agent(player).control.action_flags = action_get_on_horse;
    agent(player).control.movement_flags = move_forward;
    agent(partner_agent).ai.movement_mode = 0;
    agent(partner_agent).control.movement_flags = move_forward | move_left;
    frame();
    EXPECT_EQ(agent(player).control.action_flags, 0);
    EXPECT_EQ(agent(player).control.movement_flags, 0);
    EXPECT_EQ(agent(partner_agent).ai.target_agent, player);
    EXPECT_EQ(agent(partner_agent).ai.movement_mode, 2);
    EXPECT_EQ(agent(partner_agent).control.movement_flags, 0);
}

// In edit mode the key bound to leaving a talk (Tab unless the player bound another) ends it at once.
TEST_F(Talk_in_a_scene, EditModeLeavesByTheBoundKey) {
    config.enable_edit_mode = 1;
    constexpr int key_q = 0x10;
    struct Case {
        const char* what;
        int bound; // -1 the default
        int pressed;
        bool leaves;
    } cases[] = {{"the default Tab", -1, key_tab, true},
                 {"rebound to Q: Q", key_q, key_q, true},
                 {"rebound to Q: Tab", key_q, key_tab, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key_bindings.set_defaults();
        if (c.bound >= 0) key_bindings.assign(18, c.bound);
        open();
        press_key(c.pressed);
        frame();
        EXPECT_EQ(window_manager.current_window_id(), c.leaves ? 6 : window_conversation);
    }
    key_bindings.set_defaults();
    config.enable_edit_mode = 0;
}

// Over the partner's fixed picture the pointer shows the relation bar as it does over the scene view.
TEST_F(Talk, ThePartnersPictureBoxShowsTheRelationBar) {
    current_game->troops[partner].third_text = "talk_portrait";
    current_game->relation_bar_shown = 1;
    current_game->shown_relation = 20;
    open();
    ASSERT_EQ(talk().scene_widget, nullptr);
    ASSERT_NE(talk().picture_widget, nullptr);
    struct Case {
        float x, y;
        bool shown;
    } cases[] = {{0.1f, 0.5f, true}, {0.1f, 0.35f, false}, {0.5f, 0.5f, false}};
    for (const Case& c : cases) {
        UI_manager.mouse_x = c.x;
        UI_manager.mouse_y = c.y;
        frame();
        EXPECT_EQ(!(talk().talk_overlay->state_flags & widget_hidden), c.shown) << c.x << ", " << c.y;
    }
}

// After an exchange (inventory mode 4) the partner's agents take the troop's equipment on the return, and
// only then; its horse is left alone.
TEST_F(Talk_in_a_scene, AnExchangeReequipsThePartnerOnceOnTheReturn) {
    open();
    Item worn;
    worn.kind = 3;
    agent(partner_agent).items[0] = worn;
    agent(horse).items[0] = worn;
    ASSERT_TRUE(talk().route_result(3));
    EXPECT_EQ(window_manager.window(window_inventory)->open_mode, 4);
    window_manager.switch_to_window(window_conversation);
    EXPECT_EQ(agent(partner_agent).items[0].kind, current_game->troops[partner].equipment[0].kind)
        << "the troop's (empty) equipment";
    EXPECT_EQ(agent(horse).items[0].kind, 3);
    EXPECT_EQ(talk().reequip_troop, -1);

    agent(partner_agent).items[0] = worn;
    window_manager.switch_to_window(window_inventory);
    window_manager.switch_to_window(window_conversation);
    EXPECT_EQ(agent(partner_agent).items[0].kind, 3) << "once";
}

// Talking in battle: the partner drops its goal and its AI starts over from state 0 with a fresh decision
// interval, so that it decides anew once the talk ends.
TEST_F(Talk_in_a_scene, ABattleConversationSetsThePartnersAiToStateZero) {
    Agent& partner = agent(partner_agent);
    partner.ai.state = 7;
    partner.ai.goal_kind = 0x20 | 0x2;
    partner.ai.decision_interval = 0.0f;
    start_battle_conversation(*mission, partner_agent);
    EXPECT_EQ(partner.ai.state, 0);
    EXPECT_EQ(partner.ai.goal_kind, 0);
    EXPECT_GT(partner.ai.decision_interval, 0.0f);
    EXPECT_EQ(mission->conversation_partner, partner_agent);
}

// The main party's heroes take entries 2-16 and the other party's 17-127; the rest stay out rather
// than spill into the other side's entries or past the table.
TEST_F(Talk, ConversationEntriesKeepEachSideInItsOwnRange) {
    Game& game = *current_game;
    constexpr int heroes = 140;
    game.troops = std::make_unique<Troop[]>(heroes);
    game.troop_count = heroes;
    for (int i = 0; i < heroes; ++i)
        game.troops[i].flags = troop_flag_hero;
    game.troops[139].flags = 0;
    game.main_party_id = game.create_party();
    const int other = game.create_party();
    Party& main = game.parties.get(game.main_party_id);
    main.add_troops(game, 0, 1, 0, 0, true);
    for (int t = 1; t <= 20; ++t) // 20 heroes, 1 of them the partner
        main.add_troops(game, t, 1, 0, 0, true);
    Party& far_side = game.parties.get(other);
    far_side.add_troops(game, 139, 5, 0, 0, true); // no hero: not a stack of its own entry
    for (int t = 21; t <= 139; ++t)
        far_side.add_troops(game, t, 1, 0, 0, true);
    Site scene;
    scene.entries[20].troops.push_back(99); // whatever was there before goes

    const int left_out = fill_conversation_entries(game, scene, 5, 1234, other);

    EXPECT_EQ(scene.entries[0].troops, std::vector<std::int32_t>{0});
    EXPECT_EQ(scene.entries[1].troops, std::vector<std::int32_t>{5});
    EXPECT_EQ(scene.entries[1].face_key, 1234);
    EXPECT_EQ(scene.entries[2].troops, std::vector<std::int32_t>{1});
    EXPECT_EQ(scene.entries[6].troops, std::vector<std::int32_t>{6}); // the partner skipped
    EXPECT_EQ(scene.entries[16].troops, std::vector<std::int32_t>{16});
    EXPECT_EQ(scene.entries[17].troops, std::vector<std::int32_t>{21}); // not a companion
    EXPECT_EQ(scene.entries[127].troops, std::vector<std::int32_t>{131});
    // 4 companions (17-20) and 7 of the other side's heroes (132-138) stay out.
    EXPECT_EQ(left_out, 11);

    game.parties.get(other).stack_count = 1;
    EXPECT_EQ(fill_conversation_entries(game, scene, 5, -1, game.main_party_id), 4);
    EXPECT_TRUE(scene.entries[17].troops.empty());
    EXPECT_TRUE(scene.entries[20].troops.empty());
}

} // namespace
