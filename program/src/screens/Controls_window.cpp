/*
 * Lists the game keys beside their bound keys and lets the player rebind them. build() fills
 * row_keys, key_labels and key_buttons in step, so one index serves all three, and copies the
 * shared key_bindings into backup. A click on a row's button puts update() into a waiting state,
 * held in rebinding_key, until a key press arrives. Changes go straight into key_bindings: undo
 * copies backup over them, and done writes them out if changed is set. After a change of the
 * bindings update_key_texts() has to run, as it refreshes the rows and decides whether done and
 * undo can be pressed.
 */
#include "platform/window/Key_codes.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <cstring>

namespace {

constexpr float line = 0.035f;
constexpr std::uint32_t unbound_colour = 0xFFFF2200;
constexpr std::uint32_t bound_colour = 0xFF000000;
constexpr std::uint32_t centred_text = 16;
constexpr std::uint32_t right_aligned_text = 8;
// These are positions in the game key numbering. listed_game_keys() walks from 0 to last_plain_key
// and inserts the optional keys right after the jump key and the sixth order key.
constexpr int first_order_key = 23, sixth_order_key = 28, jump_key = 5, last_plain_key = 48;

qorWidget_base* section_header(qorContainer_widget& content, const char* key, float y, std::uint32_t colour) {
    qorWidget_base* header =
        add_text_label(content, language_string_table.get_text(key), 0.0f, y, 0.7f, line);
    header->set_text_flags(centred_text);
    header->set_color(colour);
    return header;
}

} // namespace

// The plain keys 0 to 48 give 49 entries. Crouching adds one and the extra orders add two, so the
// list holds between 49 and 52 keys, each optional key next to its relatives and not at the end.
std::vector<int> listed_game_keys(bool crouching, bool extra_orders) {
    std::vector<int> keys;
    for (int k = 0; k <= last_plain_key; ++k) {
        keys.push_back(k);
        if (k == jump_key && crouching) keys.push_back(game_key_crouch);
        if (k == sixth_order_key && extra_orders) {
            keys.push_back(game_key_order_7);
            keys.push_back(game_key_order_8);
        }
    }
    static_assert(sixth_order_key == first_order_key + 5);
    return keys;
}

void Controls_window::build() {
    closing = 0;
    rebinding_key = -1;
    UI_manager.clear_screen();
    root = add_window_root("controls", false);
    root->set_mesh_fill(find_resource_mesh_copy("options_window"), widget_slot_background);
    header = add_options_header(*root, window_controls);
    default_button = add_defined_medium_button(*root, "default_keys_button", qorString("ui_set_default_keys"),
                                               0.8f, 0.14f, 0.025f);
    undo_button = add_defined_medium_button(*root, "cancel_changes_button", qorString("ui_undo_changes"),
                                            0.8f, 0.09f, 0.025f);
    done_button = add_defined_medium_button(*root, "done_button", qorString("ui_done"), 0.8f, 0.04f, 0.025f);
    key_prompt =
        add_text_label(*root, language_string_table.get_text("ui_press_a_key"), 0.8f, 0.25f, 0.16f, 0.06f);
    key_prompt->set_color(header.text_colour);
    key_prompt->hide();
    panel = add_vertical_scrollable(*root, "controls_list", game_variable("control_options_scrollable_posx"),
                                    0.05f, game_variable("control_options_scrollable_sizex"), 0.6f);
    qorContainer_widget& content = *panel->content;

    row_keys = listed_game_keys(module_settings.can_crouch != 0, module_settings.use_advanced_formation != 0);
    const int n = static_cast<int>(row_keys.size());
    // The left column takes the odd row: 49 keys split into 25 and 24, 52 into 26 and 26.
    const int h = (n + 1) / 2;
    // Heights count up from the bottom of the content, so the layout starts at the top and
    // subtracts. The heading and the h key rows use h + 1 lines, which leaves 12 lines, or 0.42,
    // for the two sections below.
    const float top = static_cast<float>(h + 13) * line;
    section_header(content, "ui_battle_controls", top - 0.01f, header.text_colour);
    key_labels.clear();
    key_buttons.clear();
    float y = top - line;
    for (int r = 0; r < n; ++r) {
        // The second column starts again at the height of the first row.
        if (r == h) y = top - line;
        const float x = r < h ? 0.0f : 0.35f;
        qorWidget_base* label = add_text_label(content, game_key_name(row_keys[static_cast<std::size_t>(r)]),
                                               x, y, 0.17f, 0.025f);
        label->set_color(header.text_colour);
        key_labels.push_back(label);
        key_buttons.push_back(
            add_medium_button(content, qorString("          "), x + 0.18f, y + 0.002f, 0.029f));
        y -= line;
    }
    // With an odd count the right column ends one row above the left one, and y follows the right
    // column. The extra step keeps the next heading clear of the last row on the left.
    if (n % 2 != 0) y -= line;

    section_header(content, "ui_map_controls", y - 0.01f, header.text_colour);
    y -= line;
    // Map controls get a text where the game keys have a button, so they are shown here but cannot
    // be rebound.
    for (int i = 0; i < map_control_count; ++i) {
        qorWidget_base* label = add_text_label(content, map_control_name(i), 0.0f, y, 0.345f, 0.025f);
        label->set_color(header.text_colour);
        map_texts[i] = add_text_label(content, qorString(), 0.355f, y, 0.1f, 0.025f);
        map_texts[i]->set_text_flags(centred_text);
        map_texts[i]->set_color(header.text_colour);
        y -= line;
    }
    section_header(content, "ui_general_controls", y - 0.01f, header.text_colour);
    y -= line;
    qorWidget_base* screenshot = add_text_label(content, language_string_table.get_text("ui_take_screenshot"),
                                                0.0f, y, 0.345f, 0.025f);
    screenshot->set_text_flags(right_aligned_text);
    screenshot->set_color(header.text_colour);
    qorWidget_base* screenshot_key =
        add_text_label(content, qorString("Ctrl + Insert"), 0.355f, y, 0.1f, 0.025f);
    screenshot_key->set_text_flags(centred_text);
    screenshot_key->set_color(header.text_colour);
    fit_scroll_content(*panel);

    // The copy and the cleared flag come before update_key_texts(), which reads changed to decide
    // whether undo is enabled.
    std::memcpy(backup, key_bindings.codes, sizeof backup);
    changed = 0;
    update_key_texts();
}

// The widget pointers and lists are emptied before the screen is cleared, so nothing here keeps
// pointing at its widgets. row_keys may stay, since build() fills it afresh.
void Controls_window::close() {
    closing = 1;
    root = nullptr;
    panel = nullptr;
    key_prompt = nullptr;
    default_button = undo_button = done_button = nullptr;
    header = Options_header{};
    key_labels.clear();
    key_buttons.clear();
    std::fill(std::begin(map_texts), std::end(map_texts), nullptr);
    close_and_clear_screen();
}

void Controls_window::update_key_texts() {
    for (int i = 0; i < map_control_count; ++i)
        if (map_texts[i]) map_texts[i]->set_text(map_control_key_text(i, key_bindings));
    for (std::size_t r = 0; r < key_buttons.size(); ++r) {
        qorSimple_button* button = key_buttons[r];
        const int key = row_keys[r];
        const qorString text = game_key_binding_text(key, key_bindings);
        const Row_text_fit fit = fit_row_text(text, 0.029f, 3.7f, 0.072f, 0.085f);
        button->set_text_size(fit.size, fit.size);
        button->set_text_position(fit.x, fit.y);
        // A key counts as unbound when its first code is -1, whatever its other codes hold.
        button->set_color(key_bindings.codes[key][0] == -1 ? unbound_colour : bound_colour);
        button->set_text(text);
        button->set_int_value(0);
    }
    if (done_button) {
        // One unbound key is enough to block done, so the player has to bind it, undo, or restore
        // the defaults first.
        if (key_bindings.has_unbound_key(module_settings))
            done_button->disable();
        else
            done_button->enable();
    }
    if (undo_button) {
        if (changed)
            undo_button->enable();
        else
            undo_button->disable();
    }
}

// While rebinding_key is set, each path through the first branch returns, so no button or tab
// reacts until a key press has ended the wait.
void Controls_window::update(float dt) {
    advance_network_mission(dt);
    scroll_options_panel(panel);
    if (rebinding_key >= 0) {
        if (key_prompt) key_prompt->show();
        const int code = captured_key_code(input_manager);
        // -1 means that no key has been pressed yet; the prompt stays up and the next frame asks
        // again.
        if (code == -1) return;
        // Escape and the gamepad's start button cancel the wait, so neither can be bound here and
        // changed keeps its value.
        if (code != key_escape && code != key_gamepad_start) {
            key_bindings.assign(rebinding_key, code);
            changed = 1;
        }
        update_key_texts();
        rebinding_key = -1;
        return;
    }
    if (key_prompt) key_prompt->hide();
    // The click only records the key. Capture starts with the next frame, which also shows the
    // prompt.
    for (std::size_t r = 0; r < key_buttons.size(); ++r)
        if (took_click(key_buttons[r])) rebinding_key = row_keys[r];
    if (took_click(default_button)) {
        key_bindings.set_defaults();
        changed = 1;
        update_key_texts();
    }
    if (took_click(undo_button)) {
        std::memcpy(key_bindings.codes, backup, sizeof backup);
        changed = 0;
        update_key_texts();
    }
    if (took_click(done_button)) {
        closing = 1;
        if (changed) key_bindings.write();
        apply_video_changes_left_by_tab();
        window_manager.switch_to_window(return_window);
    }
    // Done has already chosen the next window and set closing, so the tabs must not choose another
    // in the same frame.
    if (closing == 0) follow_options_tab(header.tabs);
}
