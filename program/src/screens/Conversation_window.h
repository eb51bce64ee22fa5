// Window 12, a conversation: the partner's sentence with the speaker's name, the player's answers as a
// column of buttons (or a line asking for a click when there is at most one), a small overlay with the
// relation bar and the conversation's note lines, and the conversation scene seen through a camera on
// the speaking agent, or the partner's fixed picture. An answer may end the talk or send the player to
// another screen, which comes back here.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/core/qorFrame.h"
#include "qor/render/qorCamera.h"

#include <cstdint>

class Game;
class Mission;
class Site;
class qorContainer_widget;
class qorPopup;
class qorScene_widget;
class qorScrollable_widget;
class qorScrollbar_widget;
class qorSimple_button;
class qorWidget_base;

// How an answer button is laid out: its height and its text's flags and place.
struct Answer_layout {
    float height = 0;
    float text_size = 0;
    std::uint32_t text_flags = 0;
    float text_x = 0, text_y = 0;
};
// S = "conv_sentence_size_y", x = "conv_sentence_x"; a wrapping answer grows one text height per
// overflow of the room on one line.
Answer_layout layout_answer(int characters, bool may_wrap, float S, float sentence_x);
// The relation marker's x for a relation value; false when the value hides the marker.
bool relation_marker_x(int relation, float& x);

class Conversation_window : public Game_window {
  public:
    static constexpr int max_answers = 1024;

    qorPopup* root = nullptr;
    qorScene_widget* scene_widget = nullptr;
    qorWidget_base* speaker_name_text = nullptr;
    qorWidget_base* sentence_text = nullptr;
    qorWidget_base* continue_text = nullptr;
    qorContainer_widget* board = nullptr;
    qorScrollable_widget* choices_scroll_area = nullptr;
    qorScrollbar_widget* choices_bar = nullptr;
    qorContainer_widget* choices_container = nullptr;
    qorSimple_button* choice_buttons[max_answers] = {};
    std::int32_t choice_count = 0;
    qorFrame smoothed_frame;
    float blend_timer = 0;
    std::int32_t camera_started = 0;
    qorContainer_widget* talk_overlay = nullptr;
    qorWidget_base* relation_pointer = nullptr;
    qorWidget_base* relation_bar = nullptr;
    qorWidget_base* overlay_texts[5] = {};
    qorWidget_base* notes_link = nullptr;
    qorWidget_base* picture_widget = nullptr;
    std::int32_t reequip_troop = -1;
    std::int32_t speaker_troop = -1;
    // Where the camera stands, as the last update placed it (also the scene widget's).
    qorFrame camera_frame;
    qorCamera camera;

    void close() override;
    void build() override;
    void update(float dt) override;
    bool closes_lower_windows() const override { return true; }

    // Applies an answer (-1 none, -2 continue without one) and lays the sentence and answers out
    // again; result takes the engine's result when the answer was taken.
    void refresh_sentences(int choice, int& result);
    void update_camera(float dt);
    // The screen an answer's result opens; false when the result keeps the window.
    bool route_result(int result);

  private:
    void leave();
};

// The agent that speaks the current line (or the partner agent, possibly -1) and the one listening.
int get_conversation_speaker_agent();
int get_conversation_listener_agent();
// Entry 0 the player, 1 the partner with the seed, 2-16 the main party's heroes, 17-127 the other
// party's (party above 0 and not the main party); heroes past their entries stay out, with one warning
// line. Answers how many stayed out.
int fill_conversation_entries(Game& game, Site& scene, int troop, int seed, int party);
// The conversation scene: entries of scene 1 filled with the player, the partner, the companions and
// the other side's heroes, the talk mission started, three frames run, the talk begun.
void start_conversation_scene(int troop, int seed, int party, int context);
// The prepared mission (template, scene, entry value) with a conversation with the troop in it.
void start_mission_conversation(int troop, int mission_template, int scene, int value);
// The talk prompt or a script asked the running mission for a talk with the agent: the conversation
// begins with its troop (the agent as the first context value, start state 0) before the window
// opens, and the mission keeps the agent as the partner its AI turns to.
void start_battle_conversation(Mission& mission, int agent);
