// The windows that open over the current screen and answer it: the question window (0) and the
// selection window (1). The opener fills the window, opens it with switch_to_window or push_window, and
// reads the answer in a later frame of its own; answer targets must outlive the question (members of
// the opening window, or globals).
#pragma once

#include "program/src/screens/Game_window.h"

#include <vector>

class qorCombo_button;
class qorPopup;
class qorText_box;
class qorWidget_base;

// Kinds of question (the window's open_mode).
enum Question_kind : int {
    question_message = 0,
    question_two_buttons = 1,
    question_two_long_buttons = 2,
    question_text = 3,
    question_text_and_choice = 4,
};

// From a question window's build to its close: no widget shows its tooltip.
extern bool& question_open; // the windows' own: made and ended with them

class Yes_no_window : public Game_window {
  public:
    // Owned by the UI screen from the build to the close.
    qorPopup* root = nullptr;
    qorWidget_base* title_widget = nullptr;
    qorWidget_base* question_widget = nullptr;
    qorText_box* text_box = nullptr;
    qorWidget_base* choice_label_widget = nullptr;
    qorCombo_button* choice_box = nullptr;
    qorWidget_base* first_button = nullptr;
    qorWidget_base* second_button = nullptr;
    // Where the answer goes (null: nowhere). answer: 0 first button, 1 second.
    int* answer = nullptr;
    qorString* text_answer = nullptr;
    int* choice_answer = nullptr; // holds the initial choice
    qorString initial_text;
    qorString choice_label;
    std::vector<qorString> choice_items; // freed after the answer
    qorString title;
    qorString first_caption;
    qorString second_caption;

    // The openers: each sets the texts, clears every target it does not set and the kind; the caller
    // then opens window 0.
    void show_message(const qorString& title_text, const qorString& message);
    void ask(const qorString& question, const qorString& first, const qorString& second, int* answer_target);
    void ask_for_text(const qorString& question, const qorString& first, const qorString& second,
                      const qorString& initial, int* answer_target, qorString* text_target);
    void ask_with_choice(const qorString& title_text, const qorString& question, const qorString& first,
                         const qorString& second, const qorString& initial, const qorString& label,
                         std::vector<qorString> items, int* answer_target, qorString* text_target,
                         int* choice_target);

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return false; }

  private:
    void clear_targets();
};

class Selection_window : public Game_window {
  public:
    static constexpr int max_options = 6;
    qorPopup* root = nullptr;
    qorWidget_base* prompt_widget = nullptr;
    qorWidget_base* option_buttons[max_options] = {};
    std::int32_t selected = -1;
    std::int32_t option_count = 0;
    qorString option_texts[max_options];

    void set_options(const qorString& prompt, int count, const qorString (&texts)[max_options]);

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return false; }

  protected:
    // The root popup named name with the prompt and the option buttons.
    void build_options(const char* name, float x, float y, float width, float height);
    // The highest option clicked in this frame, -1 for none.
    int clicked_option();
};

// The UI's root popup of a modal window at (x, y) of size (w, h), the "message_window" picture
// stretched over it, above the screen below.
qorPopup* add_modal_root(const char* name, float x, float y, float width, float height);
