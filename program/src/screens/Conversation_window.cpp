/*
 * Runs a talk between the player and a partner, with the spoken line, the player's answers and a
 * view of the speaker. The free functions prepare the shared conversation state and, where needed,
 * a mission whose scene holds the speakers. build() makes the widgets once, and
 * refresh_sentences() moves the talk on and refills them. Each frame update() handles the relation
 * overlay, steps the mission, turns a click into an answer and then moves the camera. The result
 * code of a line either ends the talk through leave() or opens another window through
 * route_result(), which comes back here afterwards.
 */
#include "program/src/screens/Conversation_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int key_pad_confirm = key_right_trigger;
constexpr int conversation_scene = 1;
constexpr int conversation_template = 1;
// Entry 0 belongs to the player and entry 1 to the partner. Companions use entries 2 to 16,
// fifteen places, and the heroes of the other party start at 17.
constexpr int first_companion_entry = 2;
constexpr int first_other_hero_entry = 17;
// Three frames of 0.1 move a new mission on by 0.3 before the talk opens.
constexpr int set_up_frames = 3;
constexpr float set_up_frame_time = 0.1f;
constexpr float camera_fov = 0.6109f; // 35 degrees
constexpr float camera_near = 0.1f;
constexpr float camera_far = 500.0f;
constexpr int max_name_length = 256;
// Bits of a line's speaker word: the first marks a line spoken by the player, the second an answer
// that may run over several lines.
constexpr std::uint32_t player_speaks = 0x10000;
constexpr std::uint32_t answer_may_wrap = 0x80000;

// End codes of a line, as route_result() reads them. A code without a case there opens no window,
// and the talk goes on.
enum Result : int {
    result_end = 1,
    result_inventory_own = 2,
    result_exchange = 3,
    result_trade = 4,
    result_party_give = 5,
    result_party_six = 6,
    result_party_seven = 7,
    result_party_sell = 9,
    result_party_hire = 10,
    result_sheet_one = 11,
    result_sheet_two = 12,
    result_notes = 16,
};

// Gives an empty string without a game or for a troop outside the table, so callers need no check
// of their own. Longer names are cut to 256 characters.
qorString troop_display_name(int troop) {
    const Game* game = current_game;
    if (!game || troop < 0 || troop >= game->troop_count) return qorString();
    qorString name = game->troops[troop].get_name();
    if (name.length() > max_name_length) name.erase(max_name_length, name.length() - max_name_length);
    return name;
}

qorString stripped(const qorString& text) {
    return text.strip_tags();
}

bool agent_in_use(int id) {
    return id >= 0 && has_current_mission() && current_mission().agent_at(id) != nullptr;
}

// The last agent in pool order whose troop is the troop, -1 for none.
int last_agent_of_troop(int troop) {
    if (troop < 0 || !has_current_mission()) return -1;
    const Mission& mission = current_mission();
    int found = -1;
    for (int id = 0; id < agent_id_limit; ++id)
        if (const Agent* agent = mission.agent_at(id); agent && agent->troop_no == troop) found = id;
    return found;
}

bool is_hero_troop(int troop) {
    const Game* game = current_game;
    return game && game->is_hero_troop(troop);
}

// The aspect is the widget's height over its width, corrected by the shape of the screen. Without
// a widget, or with one of no width, 0.75 stands in, which also avoids a division by zero.
void set_perspective(qorCamera& camera, const qorWidget_base* widget) {
    const float aspect = widget && widget->size_x > 0
                             ? widget->size_y / widget->size_x * static_cast<float>(UI_manager.screen_width) /
                                   std::max(1.0f, static_cast<float>(UI_manager.screen_height))
                             : 0.75f;
    camera.set_perspective_vertical(camera_fov, aspect, camera_near, camera_far);
}

// These helpers differ in how they treat w: scaled() and added() keep that of the first vector,
// subtracted() sets it to 0 because a difference is a direction, and blended() mixes it like the
// other parts.
qorVector scaled(const qorVector& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w};
}

qorVector added(const qorVector& a, const qorVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

qorVector subtracted(const qorVector& a, const qorVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

qorVector blended(const qorVector& a, const qorVector& b, float g) {
    return {a.x * (1 - g) + b.x * g, a.y * (1 - g) + b.y * g, a.z * (1 - g) + b.z * g,
            a.w * (1 - g) + b.w * g};
}

// An agent with a body entity is measured from its body frame, others from their plain position.
// The head height is added along z in both cases.
qorVector head_point(const Agent& agent) {
    qorVector p = agent.body_entity ? agent.body_frame.o : agent.position;
    p.z += agent.get_head_height();
    return p;
}

} // namespace

// Estimates the width from the character count, at 0.39 of the text size each, and adds a text
// line for each overflow of the room. With S = 0.04 the text size is 0.026 and the room 0.92; 100
// characters need 1.014, so one line is added, the height becomes 0.066 and the text starts at
// 0.04. An answer that fits or may not wrap keeps the height S and is set near the middle.
Answer_layout layout_answer(int characters, bool may_wrap, float S, float sentence_x) {
    Answer_layout out;
    const float t = 0.65f * S;
    out.text_size = t;
    out.height = S;
    float width = static_cast<float>(characters) * t * 0.39f;
    const float room = 23.5f * S - 0.02f;
    if (width > room && may_wrap && room > 0) {
        out.text_flags = 0x100;
        // The guard bounds the loop when the room is tiny compared with the text.
        for (int guard = 0; width > room && guard < 4096; ++guard) {
            width -= room;
            out.height += t;
        }
        out.text_x = 0.02f;
        // The text starts one text line below the button's top, and the further lines run down
        // from there.
        out.text_y = out.height - t;
    } else {
        out.text_flags = 0x10;
        out.text_x = sentence_x;
        out.text_y = 0.5f * S - 0.3f * t;
    }
    return out;
}

// Maps the relation onto the bar: -100 gives 0.02, 0 gives 0.125 and 100 gives 0.23. One point
// beyond either end is still accepted. Outside that the result is false and x is left as it was.
bool relation_marker_x(int relation, float& x) {
    if (relation < -101 || relation > 101) return false;
    x = static_cast<float>(relation + 100) * 0.005f * 0.21f + 0.02f;
    return true;
}

// An override that names an existing agent wins. Otherwise the speaker's troop decides, and the
// partner's agent is the last resort.
int get_conversation_speaker_agent() {
    if (agent_in_use(conversation.speaker_agent_override)) return conversation.speaker_agent_override;
    const int troop = conversation.get_speaker_troop();
    // Several agents can share an ordinary troop, so a search by troop might find the wrong one.
    // It is used for heroes, when no partner agent is known, or when the speaker is overridden.
    if (is_hero_troop(troop) || conversation.partner_agent == -1 || conversation.speaker_override > 0) {
        const int found = last_agent_of_troop(troop);
        if (found >= 0) return found;
    }
    return conversation.partner_agent;
}

// On a line of the player the partner listens, otherwise the player does. The result is -1 without
// a game, when no agent of the troop is found, or when the listener is no hero although a partner
// agent is set, since a search by troop could then pick a stranger.
int get_conversation_listener_agent() {
    const Game* game = current_game;
    if (!game) return -1;
    const int line = conversation.current_line;
    const bool player_line =
        line >= 0 && line < conversation.line_count &&
        (conversation.lines[static_cast<std::size_t>(line)].speaker_word & player_speaks);
    const int troop = player_line ? conversation.partner_troop : game->player_troop;
    if (!is_hero_troop(troop) && conversation.partner_agent != -1) return -1;
    return last_agent_of_troop(troop);
}

// Prepares the scene's entry table for one talk and returns how many heroes found no place. The
// entries belong to the shared scene, so all of them are emptied first; otherwise the troops of an
// earlier talk would appear again.
int fill_conversation_entries(Game& game, Site& scene, int troop, int seed, int party) {
    for (Site_entry& entry : scene.entries) {
        entry.troops.clear();
        entry.face_key = site_no_face_key;
    }
    scene.entries[0].troops.push_back(game.player_troop);
    scene.entries[1].troops.push_back(troop);
    scene.entries[1].face_key = seed;
    int left_out = 0;
    // Companions stop short of the other side's entries, and those stop at the table's end.
    const auto fill = [&](const Party& from, int entry, int end, bool skip_partner) {
        // Stack 0 is passed over in both parties. Stacks that are not heroes are skipped, and so
        // is the partner among the player's companions, since entry 1 already holds that troop.
        for (int i = 1; i < from.stack_count; ++i) {
            const int hero = from.stacks[static_cast<std::size_t>(i)].troop;
            if (!game.is_hero_troop(hero) || (skip_partner && hero == troop)) continue;
            // entry is the lambda's own copy, so each party counts from its own start. A sixteenth
            // companion would reach 17, the other party's first place, and is counted as left out
            // instead.
            if (entry < end)
                scene.entries[entry++].troops.push_back(hero);
            else
                ++left_out;
        }
    };
    fill(game.parties.get(game.main_party_id), first_companion_entry, first_other_hero_entry, true);
    // The player's own party must not be placed a second time as the other side.
    if (party > 0 && party != game.main_party_id)
        fill(game.parties.get(party), first_other_hero_entry, site_entry_count, false);
    if (left_out > 0)
        post_warning_line("%d heroes do not fit the conversation scene and stay out of it.", left_out);
    return left_out;
}

// Puts both sides into the conversation scene, starts a mission there and then the talk. If the
// game has no such scene the talk still starts, with partner_agent left as it was.
void start_conversation_scene(int troop, int seed, int party, int context) {
    Game& game = *current_game;
    if (game.scene_count > conversation_scene) {
        fill_conversation_entries(game, game.scenes[conversation_scene], troop, seed, party);
        start_conversation_mission(meta_mission, conversation_template, conversation_scene);
        finish_mission_start(meta_mission);
        for (int i = 0; i < set_up_frames; ++i)
            current_mission().update_frame(set_up_frame_time, true);
        // The search needs the mission's agents, so it comes after the start and the set-up
        // frames.
        conversation.partner_agent = last_agent_of_troop(troop);
    }
    conversation.start(troop, -1, party, context, 1);
}

// Like start_conversation_scene(), but with a template and scene chosen by the caller, and without
// touching the scene's entries.
void start_mission_conversation(int troop, int mission_template, int scene, int value) {
    start_mission_with_template(meta_mission, mission_template, scene, value);
    finish_mission_start(meta_mission);
    for (int i = 0; i < set_up_frames; ++i)
        current_mission().update_frame(set_up_frame_time, true);
    conversation.partner_agent = last_agent_of_troop(troop);
    // The mask reduces the side code to 0 or 1, so that it picks one of the first two side
    // parties.
    conversation.start(troop, -1, meta_mission.side_parties[meta_mission.player_side_code & 1], 0, 1);
}

// Starts a talk inside the running mission, so no scene is set up. If the agent is gone nothing
// changes. The partner is recorded in the conversation and in the mission, and both have to name
// the same agent.
void start_battle_conversation(Mission& mission, int agent) {
    Agent* partner = mission.agent_at(agent);
    if (!partner) return;
    // The partner gives up what it was doing and decides afresh once the talk is over.
    partner->ai.goal_kind = 0;
    partner->set_ai_state(0);
    conversation.partner_agent = agent;
    mission.conversation_partner = agent;
    conversation.start(partner->troop_no, agent, -1, 0, 0);
}

void Conversation_window::close() {
    root = nullptr;
    scene_widget = nullptr;
    close_and_clear_screen();
}

void Conversation_window::build() {
    const Game& game = *current_game;
    UI_manager.clear_screen();
    root = add_window_root("conversation", false);
    set_screen_background(*root, find_resource_mesh_copy("conversation_window"));
    board = new qorContainer_widget(qorString("board"));
    board->set_position(0.32f, 0.45f);
    board->set_size(0.64f, 0.26f);
    apply_widget_definition(qorString("conv_bo_board"), board);
    root->add_child(board);
    sentence_text = add_text_label(*board, qorString(), 0.02f, 0.02f, 0.6f, 0.03f);
    apply_widget_definition(qorString("conv_t_partner"), sentence_text);
    sentence_text->set_text_flags(0x100);
    speaker_name_text = add_text_label(*board, qorString(), 0.02f, 0.21f, 0.6f, 0.035f);
    apply_widget_definition(qorString("conv_t_utterer_name"), speaker_name_text);

    const float step = game_variable("conv_sentence_y_a");
    const float min_y = game_variable("conv_choices_min_y");
    choices_container = new qorContainer_widget(qorString("choices"));
    choices_container->set_size(0.62f, 0.4f);
    apply_widget_definition(qorString("conv_bo_choices"), choices_container);
    // Placed after the definition is applied, so this position replaces one from there.
    // refresh_sentences() sets the height back to 0 once there are answers to lay out.
    choices_container->set_position(0.0f, -std::max(1024.0f * step, min_y));
    choices_bar = add_scroll_bar(*root, 0.95f, 0.05f, 0.015f, 0.38f);
    apply_widget_definition(qorString("conv_s_choices"), choices_bar);
    choices_scroll_area = add_scrollable(choices_container, choices_bar, 0.32f, 0.05f, 0.62f, 0.38f);
    apply_widget_definition(qorString("conv_sc_choices"), choices_scroll_area);
    root->add_child(choices_scroll_area);
    continue_text =
        add_text_label(*root, language_string_table.get_text("ui_press_left_mouse_button_to_continue"), 0.34f,
                       0.38f, 0.6f, 0.03f);
    apply_widget_definition(qorString("conv_t_press_mouse"), continue_text);

    talk_overlay = new qorContainer_widget(qorString("talk_overlay"));
    talk_overlay->set_position(0.03f, 0.3f);
    talk_overlay->set_size(0.25f, 0.21f);
    talk_overlay->set_mesh_fill(find_resource_mesh_copy("message_window"), widget_slot_background);
    root->add_child(talk_overlay);
    relation_bar = add_widget(*talk_overlay, "relation_bar", "talk_relation_bar", 0.01f, 0.04f, 0.23f, 0.02f);
    relation_pointer =
        add_widget(*talk_overlay, "relation_pointer", "talk_reln_pointer", 0.1f, 0.04f, 0.03f, 0.03f);
    // Five lines run downwards, from 0.172 to 0.052 in steps of 0.03.
    for (int i = 0; i < 5; ++i) {
        overlay_texts[i] = add_text_label(*talk_overlay, qorString(), 0.01f,
                                          0.172f - 0.03f * static_cast<float>(i), 0.23f, 0.03f);
        overlay_texts[i]->set_text_flags(4);
        overlay_texts[i]->set_text_size(0.021f, 0.021f);
    }
    notes_link = add_text_label(*talk_overlay, language_string_table.get_text("ui_click_to_view_notes"),
                                0.01f, 0.001f, 0.22f, 0.02f);
    notes_link->set_text_flags(8);
    talk_overlay->hide();
    current_game->talk_overlay_refresh = 1;

    const float S = game_variable("conv_sentence_size_y");
    const float ratio = game_variable("conv_sentence_width_ratio");
    const float height = game_variable("conv_sentence_button_height");
    // All the buttons are made here, hidden and with a filler text. refresh_sentences() reuses
    // them and makes none, so max_answers limits how many answers can be shown.
    for (int i = 0; i < max_answers; ++i) {
        choice_buttons[i] = add_dialog_button(
            *choices_container, qorString("hello"), game_variable("conv_sentence_x"),
            -static_cast<float>(i + 1) * step, height > 0 ? height : S, ratio, height > 0 ? height : S);
        choice_buttons[i]->hide();
    }

    // The partner's picture, or the scene through the window's camera.
    scene_widget = nullptr;
    picture_widget = nullptr;
    const int partner = conversation.partner_troop;
    // An empty text or "0" means that the troop has no picture. A partner outside the troop table
    // is treated the same way, which leads to the scene view if a mission has one.
    const qorString picture =
        partner >= 0 && partner < game.troop_count ? game.troops[partner].third_text : qorString("0");
    if ((picture.is_empty() || picture.equals_c_string("0")) && has_current_mission() &&
        current_mission().scene) {
        scene_widget = new qorScene_widget;
        scene_widget->scene = current_mission().scene;
        scene_widget->set_position(0.008f, 0.29f);
        scene_widget->set_size(0.291f, 0.453f);
        // Drawn after the page it sits on, which would otherwise cover it.
        scene_widget->view.flags |= context_clear_depth | context_draw_last;
        set_perspective(camera, scene_widget);
        make_identity_frame(smoothed_frame);
        // With the timer at 0 the first blend has full weight, so the camera jumps from the
        // identity frame to the speaker instead of gliding in from the origin.
        blend_timer = 0;
        camera_started = 1;
        scene_widget->view.camera = camera;
        root->add_child(scene_widget);
    } else if (!picture.is_empty() && !picture.equals_c_string("0")) {
        picture_widget =
            add_widget(*root, "conversation_mesh", picture.c_str(), 0.008f, 0.29f, 0.291f, 0.453f);
    }
    // With no answers counted and a choice of -1, the refresh shows the current line without
    // moving the talk on or touching the result.
    choice_count = 0;
    int ignored = -1;
    refresh_sentences(-1, ignored);
    // After an exchange the inventory returns here and the window is built again. The partner's
    // agents, horses excepted, then take on the changed equipment. The mark is cleared so that
    // later builds skip this.
    if (reequip_troop >= 0 && has_current_mission()) {
        Mission& mission = current_mission();
        for (int id = 0; id < agent_id_limit; ++id)
            if (Agent* agent = mission.agent_at(id);
                agent && agent->troop_no == reequip_troop && !agent->is_horse_agent())
                mission.refresh_agent_equipment(*agent);
        reequip_troop = -1;
    }
}

// Moves the talk on and fills the window again. choice is the index of an answer, -2 for a click
// to continue, or -1 to show the present state. result is written just where a line has run its
// course, so the caller should preset it to -1.
void Conversation_window::refresh_sentences(int choice, int& result) {
    if (choice_count >= 2 && choice >= 0 && choice < choice_count) {
        conversation.choose_line(conversation.choices[choice]);
        // The end code is read before the partner's lines are taken, because that step moves the
        // talk on from the line just chosen.
        result = conversation.end_code();
        conversation.take_partner_lines();
    } else if (choice_count == 1 && choice != -1) {
        // The player's only line shows as said; its end and the partner's lines come with the next click.
        conversation.choose_line(conversation.choices[0]);
    } else if (choice_count == 0 && choice == -2) {
        result = conversation.end_code();
        conversation.take_partner_lines();
    }
    speaker_troop = conversation.get_speaker_troop();
    if (speaker_name_text)
        speaker_name_text->set_text(safe_format("%s:", {troop_display_name(speaker_troop)}));
    if (sentence_text) sentence_text->set_text(stripped(conversation.get_current_text()));
    for (qorSimple_button* button : choice_buttons)
        if (button) button->hide();
    // The clamp keeps the count within the array of buttons. With fewer than two answers there is
    // nothing to choose, so the buttons stay hidden and the prompt to continue is shown.
    choice_count = std::clamp(conversation.collect_player_choices(), 0, max_answers);
    if (choice_count < 2) {
        if (continue_text) continue_text->show();
        return;
    }
    if (continue_text) continue_text->hide();
    const float S = game_variable("conv_sentence_size_y");
    const float step = game_variable("conv_sentence_y_a");
    const float sentence_x = game_variable("conv_sentence_x");
    // The answers run down from the top of their container, which is as tall as they need (at least
    // "conv_choices_min_y"): this kit places a child from its parent's bottom edge, so the answer
    // offsets below the top become heights above the bottom.
    int shown = 0;
    for (int g = 0; g < choice_count; ++g)
        shown += choice_buttons[g] ? 1 : 0;
    // Three answers with a step of 0.04 need 0.12; a larger conv_choices_min_y wins. Since total
    // covers all steps, the last button does not fall below the container's bottom edge.
    const float total = std::max(game_variable("conv_choices_min_y"), static_cast<float>(shown) * step);
    float y = 0;
    for (int g = 0; g < choice_count; ++g) {
        qorSimple_button* button = choice_buttons[g];
        if (!button) continue;
        const qorString text = stripped(conversation.choice_text(g));
        const Answer_layout layout = layout_answer(
            text.length(), (conversation.choice_speaker_word(g) & answer_may_wrap) != 0, S, sentence_x);
        button->show();
        button->set_text(text);
        button->set_text_flags(layout.text_flags);
        button->set_text_position(layout.text_x, layout.text_y);
        button->set_size(S * game_variable("conv_sentence_width_ratio"), layout.height);
        button->set_mesh_origin(game_variable("conv_sentence_text_x"), 0.0f);
        button->set_text_size(layout.text_size, layout.text_size);
        // The button's meshes are one line tall: a wrapped answer stretches them to its height.
        const float stretch = S > 0 ? layout.height / S : 1.0f;
        for (const auto& [name, slot] :
             {std::pair{"dlg_button", widget_slot_up}, {"dlg_button_down", widget_slot_down}})
            if (qorMesh* mesh = find_resource_mesh_copy(name)) {
                mesh->scale(qorVector{1.0f, stretch, 1.0f, 1.0f});
                button->set_mesh(mesh, slot);
            }
        y += step;
        // y has already grown by one step, so the first answer sits one step under the top, which
        // leaves room for the button itself.
        button->set_position(0.01f, total - y);
    }
    if (choices_container) {
        choices_container->set_size(choices_container->size_x, total);
        choices_container->set_position(choices_container->position_x, 0.0f);
    }
    if (choices_bar) choices_bar->set_int_value(1000000);
    if (choices_scroll_area) fit_scroll_content(*choices_scroll_area);
}

namespace {

// The talk's camera is close: agents keep the detail of a view twice as near.
constexpr float conversation_camera_zoom = 2.0f;
// The game key that leaves a talk at once in edit mode (Tab unless rebound).
constexpr int game_key_leave_conversation = 18;
// Whether the pointer is over the partner's picture: the scene view, else the fixed picture's box.
constexpr float scene_view_right = 0.289f;
constexpr float scene_view_bottom = 0.39f;
constexpr float picture_box_margin = 0.1f;
// The AI's movement mode that turns the partner toward its target, the player.
constexpr int partner_movement_mode = 2;

} // namespace

// Aims the camera at the speaker's head from a short distance and eases towards that view. F
// points from the speaker to the camera and becomes the camera's z axis. Without a mission or a
// speaking agent the camera keeps its last frame.
void Conversation_window::update_camera(float dt) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    const int s = get_conversation_speaker_agent();
    const Agent* speaker = mission.agent_at(s);
    if (!speaker) return;
    const Agent* listener = mission.agent_at(get_conversation_listener_agent());
    qorVector P = head_point(*speaker);
    qorVector F;
    // While the partner speaks, the camera stands on the line to the player, at most 1.0 from the
    // partner's head. If the player is 0.6 away it moves out just 0.6 and does not pass beyond the
    // player.
    if (s == conversation.partner_agent && mission.agent_at(mission.player_agent)) {
        F = subtracted(mission.agent_at(mission.player_agent)->position, speaker->position);
        const float L = F.normalize();
        P = added(P, scaled(F, std::min(L, 1.0f)));
    } else {
        // The speaker's forward axis: a companion or the player is seen from in front, at head height.
        F = speaker->body_frame.y_axis;
        F.w = 0;
        F.normalize();
        P = added(P, F);
        if (listener) {
            qorVector Q = head_point(*listener);
            Q.z -= 0.1f;
            Q.x += 0.01f;
            Q.y += 0.01f;
            qorVector c = subtracted(Q, P);
            const float U = c.normalize();
            // A listener's head within 1.4 of the camera point would crowd the view. The camera
            // then moves 0.5 sideways, away from the listener. H0 is the speaker's head, so
            // deriving F from it again keeps the speaker in the centre.
            if (U < 1.4f) {
                qorVector side = subtracted(c, scaled(F, dot_product(F, c)));
                side.normalize();
                const qorVector H0 = subtracted(P, F);
                P = subtracted(P, scaled(side, 0.5f));
                // The subtractions work on directions and points alike, so w is set back to 1 to
                // keep P a point.
                P.w = 1;
                F = subtracted(P, H0);
                F.normalize();
            }
        }
    }
    const qorVector up{0, 0, 1, 0};
    // Building the side axis from the world's up direction keeps it level, so the view does not
    // roll. The third axis completes the right angles.
    qorVector side = cross_product(up, F);
    side.normalize();
    const qorVector third = cross_product(F, side);
    qorFrame target;
    target.x_axis = side;
    target.y_axis = third;
    target.z_axis = F;
    target.o = P;
    target.o.w = 1;
    const qorVector moved = subtracted(P, smoothed_frame.o);
    const qorVector turned = subtracted(F, smoothed_frame.z_axis);
    // The timer rises by 2 per unit of time and the weight g is 1 minus the timer, so a settled
    // camera comes to rest and ignores small movements. A larger shift lowers the timer by 4: with
    // dt = 0.02 it falls from 1 to 0.92, g becomes 0.08, and the later rise brings it to 0.96.
    // While the shift lasts g keeps growing, and the camera catches up with increasing speed.
    if (moved.length() > 0.3f || turned.length() > 0.1f) blend_timer -= 4.0f * dt;
    float g = std::clamp(1.0f - blend_timer, 0.0f, 1.0f);
    if (camera_started == 0) {
        camera_started = 1;
        g = std::clamp(g * dt * 1.5f, 0.0f, 1.0f);
    }
    smoothed_frame.x_axis = blended(smoothed_frame.x_axis, target.x_axis, g);
    smoothed_frame.y_axis = blended(smoothed_frame.y_axis, target.y_axis, g);
    smoothed_frame.z_axis = blended(smoothed_frame.z_axis, target.z_axis, g);
    smoothed_frame.o = blended(smoothed_frame.o, target.o, g);
    // Blending the axes one by one leaves them neither of unit length nor at right angles, so the
    // frame is repaired before use.
    smoothed_frame.orthonormalize();
    camera_frame = smoothed_frame;
    camera.frame = smoothed_frame;
    // The talk's camera is the mission's: the agents' detail, the listener and the sky follow it.
    mission.set_camera_frame(smoothed_frame, conversation_camera_zoom);
    blend_timer = std::clamp(blend_timer + 2.0f * dt, 0.0f, 1.0f);
    set_perspective(camera, scene_widget);
    if (scene_widget) scene_widget->view.camera = camera;
}

namespace {

// Where the talk's hiring request hires from while nothing else named a source: the partner's party, else
// the first party whose leading stack is the partner (a hero talked to in a town leads her own band).
int hiring_source(const Game& game) {
    if (game.parties.is_valid_id(conversation.partner_party)) return conversation.partner_party;
    // Ids below next_id can be unused, so each is checked before its party is read. The player's
    // party is excluded because it cannot hire from itself.
    for (int id = 0; id < game.parties.next_id; ++id)
        if (id != game.main_party_id && game.parties.is_valid_id(id) &&
            game.parties.get(id).stack_troop(0) == conversation.partner_troop)
            return id;
    return -1;
}

} // namespace

// Opens the window that a result code asks for and returns whether there was one. For other codes,
// including the -1 of an ordinary frame, it returns false and changes nothing.
bool Conversation_window::route_result(int result) {
    Game& game = *current_game;
    // Setting return_window to the conversation brings the player back here. A troop of -2 leaves
    // the window's subject as it is, which is why real troops and -1 can both be passed on.
    auto open = [&](int id, int mode, int troop) {
        if (Game_window* w = window_manager.window(id)) {
            w->return_window = window_conversation;
            w->open_mode = mode;
            if (troop != -2) w->subject_troop = troop;
        }
        window_manager.switch_to_window(id);
    };
    const int partner = conversation.partner_troop;
    switch (result) {
    case result_notes:
        if (Game_window* w = window_manager.window(window_notes)) w->return_window = window_conversation;
        window_manager.switch_to_window(window_notes);
        return true;
    case result_trade:
        // A merchant's goods are the module's to choose (its scripts stock them with random
        // merchandise): the trade opens on what the partner holds.
        open(window_inventory, 2, partner);
        return true;
    case result_exchange:
        // Remembered for the next build(), which refreshes the equipment of this troop's agents
        // after the exchange.
        reequip_troop = partner;
        open(window_inventory, 4, game.screen_troop != 0 ? game.screen_troop : partner);
        return true;
    case result_inventory_own:
        open(window_inventory, 1, -2);
        return true;
    case result_party_give:
    case result_party_six:
    case result_party_seven:
        open(window_party, result == result_party_give ? 1 : result, -2);
        return true;
    case result_party_sell:
    case result_party_hire:
        // A valid source set beforehand is kept. The search runs just for a hiring request that
        // has none.
        if (result == result_party_hire && !game.parties.is_valid_id(game.mercenary_source_party))
            game.mercenary_source_party = hiring_source(game);
        open(window_party, result == result_party_sell ? 2 : 3, partner);
        return true;
    case result_sheet_one:
    case result_sheet_two:
        open(window_character, result == result_sheet_one ? 1 : 2, partner);
        return true;
    default:
        return false;
    }
}

// Frees the partner from facing the player, then goes on to the pending game action if no return
// window is set, or else to that window.
void Conversation_window::leave() {
    if (has_current_mission())
        if (Agent* partner = current_mission().agent_at(conversation.partner_agent))
            partner->ai.target_agent = -1;
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(return_window);
}

// The order matters: the overlay comes first because a click on the partner may claim the frame
// for the notes, the mission moves next, then the answers are read, and the camera follows the
// agents' new positions. r stays -1 until something asks to leave the talk.
void Conversation_window::update(float dt) {
    Game& game = *current_game;
    int r = -1;
    UI_manager.flush_queued_messages();
    game.talk_overlay_refresh = 0; // raised by the build for its first frame only
    if (choices_scroll_area && choices_bar && UI_manager.wheel_sum != 0)
        choices_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
    float x = UI_manager.mouse_x;
    const float y = UI_manager.mouse_y;
    // Converts the pointer about the screen's centre to match the scaled layout. At 16:9 the
    // factor is 1.333, so x = 0.2 becomes 0.1; at 4:3 the factor is 1 and nothing changes.
    if (UI_manager.is_scaled_layout())
        x = (x - 0.5f) * 0.75f * static_cast<float>(UI_manager.screen_width) /
                std::max(1.0f, static_cast<float>(UI_manager.screen_height)) +
            0.5f;
    const bool released =
        input_manager.key_pressed(key_mouse_left) || input_manager.key_pressed(key_pad_confirm);
    // The scene view is tested against fixed limits, the picture against its own box, and without
    // either the pointer is not at the partner.
    const bool at_partner = (scene_widget && x < scene_view_right && y > scene_view_bottom) ||
                            (!scene_widget && picture_widget && x < picture_widget->size_x &&
                             y > picture_widget->position_y + picture_box_margin);
    if (talk_overlay) {
        if (speaker_troop != game.player_troop && game.relation_bar_shown && at_partner) {
            talk_overlay->show();
            float marker = 0;
            const bool visible = relation_marker_x(game.shown_relation, marker);
            if (visible) {
                relation_pointer->set_position(marker, 0.04f);
                relation_pointer->show();
                relation_bar->show();
                // The click opens the notes on the speaker. As r is now set, the same click does
                // not also move the talk on further down.
                if (released) {
                    game.note_request = 1;
                    game.note_request_troop = speaker_troop;
                    r = result_notes;
                }
            } else {
                relation_pointer->hide();
                relation_bar->hide();
            }
            // The texts are copied once per request. The widgets keep them, so they stay visible
            // until new ones are marked as used.
            if (game.conversation_text_used) {
                for (int i = 0; i < 5; ++i)
                    overlay_texts[i]->set_text(game.conversation_texts[i]);
                game.conversation_text_used = 0;
            }
        } else {
            talk_overlay->hide();
        }
    }
    if (has_current_mission()) {
        Mission& mission = current_mission();
        mission.conversation_running = 1;
        // The partner stands facing the player while the talk runs.
        if (Agent* partner = mission.agent_at(conversation.partner_agent)) {
            // Set again on each frame, before the mission steps, so that the partner's AI works
            // with the player as its target and with no movement flags left over.
            partner->ai.target_agent = mission.player_agent;
            partner->ai.movement_mode = partner_movement_mode;
            partner->control.movement_flags = 0;
            update_animation(*partner, 0.0f);
        }
        mission.update_frame(dt, false);
        if (Agent* player = mission.agent_at(mission.player_agent)) {
            player->set_head_meshes_render_mask_full();
            // Cleared after the mission's frame, so no action or movement flags of the player are
            // carried on from it during the talk.
            player->control.action_flags = 0;
            player->control.movement_flags = 0;
        }
    }
    if (r == -1) {
        if (choice_count > 1) {
            // refresh_sentences() changes choice_count, so the loop reads it anew on each pass. It
            // stops as soon as an answer has produced a result.
            for (int i = 0; i < choice_count && r == -1; ++i)
                if (took_click(choice_buttons[i])) refresh_sentences(i, r);
        } else if (released) {
            // With one answer or none, a click anywhere moves the talk on, and refresh_sentences()
            // tells the two cases apart by the count.
            refresh_sentences(-2, r);
        }
    }
    if (scene_widget) update_camera(dt);
    // Every code but the end keeps this talk alive, even when another window opens over it. In
    // edit mode the leave key comes before such a code.
    if (r != result_end) {
        if (config.enable_edit_mode && key_bindings.went_down(game_key_leave_conversation, input_manager)) {
            leave();
            return;
        }
        route_result(r);
        return;
    }
    leave();
}
