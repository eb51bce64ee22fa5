/*
 * Runs the modal question and selection windows. An opener such as ask stores texts, answer
 * pointers and the kind in open_mode; build then creates the widgets that kind needs, update polls
 * them each frame, writes the answer through the stored pointers and pops the window, and close
 * takes the popup down. An opener must therefore run before the window is built. The selection
 * window follows the same path but keeps its answer in its own selected field. Both get their
 * popup from add_modal_root and give it up through remove_root.
 */
#include "platform/window/Key_codes.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

constexpr float selection_text_size = 0.04f;

// A widget of the question window laid out by its definition "yes_no_" + name.
template <class Widget> Widget* defined(qorPopup& root, const char* name, Widget* widget) {
    qorString definition("yes_no_");
    definition.append_c_string(name);
    apply_widget_definition(definition, widget);
    root.add_child(widget);
    return widget;
}

// The text goes in last, when the definition has laid the widget out and the popup already holds
// it.
qorWidget_base* defined_text(qorPopup& root, const char* name, const qorString& text) {
    qorWidget_base* widget = defined(root, name, new qorWidget_base);
    widget->set_text(text);
    return widget;
}

qorWidget_base* medium_button(qorPopup& root, const char* name, const qorString& caption) {
    return add_defined_medium_button(root, name, caption, -1.0f, -1.0f, 0.0f);
}

qorWidget_base* longer_button(qorPopup& root, const char* name, const qorString& caption) {
    return add_defined_longer_button(root, name, caption, -1.0f, -1.0f, 0.0f);
}

// Takes a modal window's popup away, on top or not.
void remove_root(qorPopup*& root) {
    // The pointer is taken by reference and nulled at the end, so a second call does nothing. A
    // popup that is no longer among the roots is not deleted here, just forgotten.
    if (!root) return;
    auto& roots = UI_manager.roots;
    if (const auto at = std::find(roots.begin(), roots.end(), root); at != roots.end()) {
        if (at + 1 == roots.end()) {
            UI_manager.delete_top_root();
        } else {
            // Another popup lies above this one, so delete_top_root would remove the wrong one. It
            // is unlisted by hand, and the manager must forget the widget before the memory goes.
            roots.erase(at);
            UI_manager.forget_widget(root);
            delete root;
        }
    }
    root = nullptr;
}

} // namespace

// Hands the new popup to the UI manager and also returns it. The windows here keep that pointer,
// because remove_root searches the manager's roots for exactly this popup when they close.
qorPopup* add_modal_root(const char* name, float x, float y, float width, float height) {
    auto* root = new qorPopup(qorString(name));
    root->set_position(x, y);
    root->set_size(width, height);
    root->set_mesh_fill(copy_ui_mesh("message_window"), widget_slot_background);
    UI_manager.add_root(root);
    return root;
}

// ---- Question window

void Yes_no_window::clear_targets() {
    // The window object is reused from question to question. A pointer left from the last one
    // would let the next answer overwrite a variable of an earlier opener.
    answer = nullptr;
    text_answer = nullptr;
    choice_answer = nullptr;
    choice_items.clear();
}

// Sets no target, so the click that dismisses the message is not reported anywhere. The button's
// caption is left to build.
void Yes_no_window::show_message(const qorString& title_text, const qorString& message) {
    clear_targets();
    title = title_text;
    text = message;
    open_mode = question_message;
}

// Nothing is written to the target here. An opener that polls it has to preset a value other than
// 0 and 1, as the profile window does with -1, to tell a pending question from an answered one.
void Yes_no_window::ask(const qorString& question, const qorString& first, const qorString& second,
                        int* answer_target) {
    clear_targets();
    title = qorString();
    text = question;
    first_caption = first;
    second_caption = second;
    answer = answer_target;
    open_mode = question_two_buttons;
}

void Yes_no_window::ask_for_text(const qorString& question, const qorString& first, const qorString& second,
                                 const qorString& initial, int* answer_target, qorString* text_target) {
    ask(question, first, second, answer_target);
    // These lines must follow ask, which clears text_answer and sets the kind to two buttons; set
    // earlier, they would be lost.
    initial_text = initial;
    text_answer = text_target;
    open_mode = question_text;
}

void Yes_no_window::ask_with_choice(const qorString& title_text, const qorString& question,
                                    const qorString& first, const qorString& second, const qorString& initial,
                                    const qorString& label, std::vector<qorString> items, int* answer_target,
                                    qorString* text_target, int* choice_target) {
    ask_for_text(question, first, second, initial, answer_target, text_target);
    // The title comes after the nested openers because ask empties it, and the kind comes last
    // because each of them sets its own.
    title = title_text;
    choice_label = label;
    choice_items = std::move(items);
    choice_answer = choice_target;
    open_mode = question_text_and_choice;
}

void Yes_no_window::build() {
    // Replaces whatever caption an earlier question left behind, since show_message does not set
    // one.
    if (open_mode == question_message) first_caption = language_string_table.get_text("ui_ok");
    root = add_modal_root("yes_no", 0.25f, 0.2f, 0.5f, 0.44f);
    title_widget = defined_text(*root, "text_title", title);
    // A kind creates only some of these widgets. The rest must be null, because update reads a
    // null second_button as a one-button window and skips a missing text or choice box.
    question_widget = nullptr;
    text_box = nullptr;
    choice_label_widget = nullptr;
    choice_box = nullptr;
    first_button = second_button = nullptr;
    switch (open_mode) {
    case question_two_buttons:
        question_widget = defined_text(*root, "text_question", text);
        first_button = medium_button(*root, "button1", first_caption);
        second_button = medium_button(*root, "button2", second_caption);
        break;
    case question_two_long_buttons:
        question_widget = defined_text(*root, "text_question", text);
        first_button = longer_button(*root, "button1_longer", first_caption);
        second_button = longer_button(*root, "button2_longer", second_caption);
        break;
    case question_text:
    case question_text_and_choice:
        question_widget = defined_text(*root, "text_question_with_text_box", text);
        first_button = medium_button(*root, "button1", first_caption);
        second_button = medium_button(*root, "button2", second_caption);
        // The kit's framed single-line box, white until its definition colours the text; the
        // definition's width draws its frame (a bare box drew the text straight on the window).
        text_box = new qorText_box_simple;
        text_box->set_color(0xffffffff);
        text_box->set_highlight_color(0xffffffff);
        defined(*root, "generic_text_box", text_box);
        // The initial text is what the first button returns if the player types nothing.
        text_box->set_text(initial_text);
        // The box takes the keyboard focus as a click gives it: editing, so that typing goes in and a
        // click on a button elsewhere ends the typing and reaches the button.
        text_box->take_focus();
        if (open_mode == question_text_and_choice) {
            choice_label_widget = defined_text(*root, "text_generic_combo", choice_label);
            choice_box = defined(*root, "generic_combo", new qorCombo_button);
            for (const qorString& item : choice_items)
                choice_box->add_item(item);
            // The target doubles as input: its current value picks the starting choice. The items
            // are added first so that the value has an entry to refer to.
            if (choice_answer) choice_box->set_int_value(*choice_answer);
        }
        break;
    default:
        // The plain message lands here. It makes no second button, which is what lets Enter
        // dismiss it in update.
        question_widget = defined_text(*root, "text_question", text);
        first_button = medium_button(*root, "button", first_caption);
        break;
    }
    question_open = true;
}

void Yes_no_window::update(float) {
    bool first = took_click(first_button);
    // Enter counts only in a one-button window; with two buttons the first has to be clicked.
    // Escape stands for the second button and does nothing here when there is none. If both
    // buttons are hit in one frame, the first wins.
    if (!first && !second_button && first_button) first = input_manager.key_went_down(key_enter);
    bool second = false;
    if (!first && second_button)
        second = took_click(second_button) || input_manager.key_went_down(key_escape);
    if (!first && !second) return;
    // The typed text and the choice are copied only for the first button. The second writes 1 to
    // answer and leaves the opener's text and choice as they were. The widgets are read before the
    // pop, since close drops them.
    if (first) {
        if (answer) *answer = 0;
        if (text_answer && text_box) text_box->get_text(*text_answer);
        if (choice_answer && choice_box) *choice_answer = choice_box->get_int_value();
    } else if (answer) {
        *answer = 1;
    }
    choice_items.clear();
    // Clearing alone would keep the vector's capacity, so this asks for the memory back as well.
    choice_items.shrink_to_fit();
    first_button = nullptr;
    window_manager.pop_window();
}

void Yes_no_window::close() {
    // The text box took the focus in build and goes away with the popup, so the focus must not
    // keep pointing at it.
    UI_manager.focused = nullptr;
    question_open = false;
    title_widget = question_widget = choice_label_widget = first_button = second_button = nullptr;
    text_box = nullptr;
    choice_box = nullptr;
    remove_root(root);
}

// ---- Selection window

void Selection_window::set_options(const qorString& prompt, int count,
                                   const qorString (&texts)[max_options]) {
    text = prompt;
    for (int i = 0; i < max_options; ++i)
        option_texts[i] = texts[i];
    // Keeps the count within the button array: 9 becomes 6 and -2 becomes 0. Resetting selected to
    // -1 marks the question as unanswered until a click.
    option_count = std::clamp(count, 0, max_options);
    selected = -1;
}

void Selection_window::build() {
    build_options("selection", 0.25f, 0.2f, 0.5f, 0.44f);
}

// Takes the popup's name and rectangle as parameters so that a derived window can reuse the
// layout. Entries past option_count stay null.
void Selection_window::build_options(const char* name, float x, float y, float width, float height) {
    root = add_modal_root(name, x, y, width, height);
    prompt_widget = new qorWidget_base;
    prompt_widget->set_position(0.05f, 0.29f);
    prompt_widget->set_size(0.4f, 0.1f);
    root->add_child(prompt_widget);
    prompt_widget->set_text(text);
    std::fill(std::begin(option_buttons), std::end(option_buttons), nullptr);
    // Bottom-aligned: the last option always stands at 0.05.
    for (int i = 0; i < option_count; ++i) {
        // Counts slots from the bottom. With 2 options, i = 0 gives 0.3 - 4 * 0.05 = 0.10 and i =
        // 1 gives 0.05; with 6 options the first stands at 0.30.
        const float y = 0.3f - static_cast<float>(i - option_count + max_options) * 0.05f;
        option_buttons[i] = add_longer_button(*root, option_texts[i], 0.05f, y, selection_text_size);
    }
}

int Selection_window::clicked_option() {
    int clicked = -1;
    // The loop does not stop at the first hit, so with options 1 and 3 clicked in the same frame
    // the result is 3.
    for (int i = 0; i < option_count; ++i)
        if (took_click(option_buttons[i])) clicked = i;
    return clicked;
}

void Selection_window::update(float) {
    // Without options there is nothing to click, and this window does not close itself.
    if (option_count < 1) return;
    const int clicked = clicked_option();
    if (clicked < 0) return;
    // The answer stays in the window after it closes, and the opener reads it from here. It holds
    // until set_options resets it.
    selected = clicked;
    window_manager.pop_window();
}

void Selection_window::close() {
    prompt_widget = nullptr;
    std::fill(std::begin(option_buttons), std::end(option_buttons), nullptr);
    remove_root(root);
}
