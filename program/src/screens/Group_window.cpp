/*
 * Moves one troop between the nine groups and lets the player rename a group. The window is pushed
 * first and filled afterwards by open_for_troop, which needs a root and a current game. From then
 * on update compares the list's value with the last one it saw, writes a changed choice into the
 * troop's record and hands renaming to the question window. The new name goes straight into the
 * game's names, and refresh copies them back into the list. List entries run against group
 * numbers, so entry and group must be converted wherever they meet.
 */
#include "program/src/screens/Group_window.h"

#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Window_builders.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"

#include <algorithm>

namespace {

constexpr float list_x = 0.036f;
constexpr float list_y = 0.02f;
constexpr float list_scale = 0.5f; // half the combo box's width
constexpr float default_button_h = 0.035f;

// Null without a game, for a negative id such as -1, and for an id at or past troop_count. The
// pointer leads into the game's own troops, so a write through it changes the game.
Troop* troop_record(int troop_id) {
    Game* game = current_game;
    return game && troop_id >= 0 && troop_id < game->troop_count ? &game->troops[troop_id] : nullptr;
}

// Zero and negative values count as not set, so a button is never given an empty height.
float height_or_default(const char* key) {
    const float h = game_variable(key);
    return h > 0.0f ? h : default_button_h;
}

// Group k stands at list entry 8 - k.
int group_of_entry(int entry) {
    // The clamp keeps the result usable as an index into group_names: entry 2 gives group 6, and
    // an entry of -1 is taken as 0 and gives group 8.
    return Group_window::group_count - 1 - std::clamp(entry, 0, Group_window::group_count - 1);
}

} // namespace

int troop_group(int troop_id) {
    const Troop* record = troop_record(troop_id);
    // A class outside 0..8 is reported as group 0, but the record is only read here and keeps its
    // value.
    if (!record || record->troop_class < 0 || record->troop_class >= Group_window::group_count) return 0;
    return record->troop_class;
}

bool open_group_window(int troop_id) {
    // The cast is checked before the push, so a failure leaves the window stack as it was.
    auto* window = dynamic_cast<Group_window*>(window_manager.window(window_group));
    if (!window) return false;
    window_manager.push_window(window_group);
    window->open_for_troop(troop_id);
    return true;
}

// The null pointers mark the controls as not made yet; refresh and update_information test them
// and skip the work until open_for_troop has run.
void Group_window::build() {
    build_options("group", 0.3f, 0.25f, 0.375f, 0.33f);
    group_list = nullptr;
    info_text = nullptr;
    rename_button = close_button = nullptr;
}

void Group_window::open_for_troop(int troop_id) {
    if (!root || !current_game) return;
    Game& game = *current_game;
    troop = troop_id;
    group = troop_group(troop_id);
    group_name = game.group_names[group];
    group_list = add_listbox(*root, qorString(), list_x, list_y, list_scale);
    for (int entry = 0; entry < group_count; ++entry)
        group_list->add_item(game.group_names[group_of_entry(entry)]);
    // The same reversal the other way round: group 3 selects entry 5.
    group_list->set_int_value(group_count - 1 - group);
    // Taken after the selection is set, so update does not mistake the initial entry for a choice
    // by the player.
    shown_list_value = group_list->get_int_value();
    rename_button = add_medium_button(*root, translated_ui_text(qorString("ui_group_rename")), 0.2f, 0.1f,
                                      height_or_default("party_b_rename_h"));
    apply_widget_definition(qorString("party_b_rename"), rename_button);
    close_button = add_short_button(*root, translated_ui_text(qorString("ui_group_close")), 0.2f, 0.03f,
                                    height_or_default("party_b_close_h"));
    apply_widget_definition(qorString("party_b_close"), close_button);
    info_text = new qorWidget_base;
    info_text->set_position(0.2f, 0.2f);
    info_text->set_size(0.16f, 0.1f);
    apply_widget_definition(qorString("party_b_group_information"), info_text);
    root->add_child(info_text);
    update_information();
}

// Reads the group from the list and not from the group field, so update may call it before that
// field is set. An unknown troop gives an empty name.
void Group_window::update_information() {
    if (!info_text || !group_list || !current_game) return;
    const Troop* record = troop_record(troop);
    const qorString name = record ? record->get_name() : qorString();
    const qorString& chosen = current_game->group_names[group_of_entry(group_list->get_int_value())];
    info_text->set_text(
        safe_format(language_string_table.get_text("ui_party_b_group_information").c_str(), {name, chosen}));
}

void Group_window::update(float) {
    const int clicked = clicked_option();
    // A move from entry 5 to entry 7 ends with group 1 in the troop's record. Storing the value in
    // shown_list_value at the end makes each change count once.
    if (group_list && current_game && group_list->get_int_value() != shown_list_value) {
        const int value = group_list->get_int_value();
        update_information();
        group = group_of_entry(value);
        if (Troop* record = troop_record(troop)) record->troop_class = group;
        group_name = current_game->group_names[group];
        shown_list_value = value;
    }
    // Stands after the list check, so a new choice made in the same frame as this click is still
    // stored before the window is popped.
    if (clicked >= 0) {
        selected = clicked;
        window_manager.pop_window();
        return;
    }
    if (took_click(rename_button) && current_game) {
        auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question));
        if (!question) return;
        // The answer lands in the game's own name of the group: the names outlive the question.
        question->ask_for_text(language_string_table.get_text("ui_enter_new_name"),
                               language_string_table.get_text("ui_ok"),
                               language_string_table.get_text("ui_cancel"), group_name, nullptr,
                               &current_game->group_names[group]);
        window_manager.switch_to_window(window_question);
        return;
    }
    if (took_click(close_button)) window_manager.pop_window();
}

void Group_window::refresh() {
    if (!current_game) return;
    if (group_list) {
        // Bounded by the item count as well, because entries are overwritten in place and none are
        // added.
        for (int entry = 0; entry < group_count && entry < static_cast<int>(group_list->items.size());
             ++entry)
            group_list->items[static_cast<std::size_t>(entry)] =
                current_game->group_names[group_of_entry(entry)];
        group_list->built = 0; // the item buttons are made again with the new names
    }
    // This copy is what the next rename question is given, so it has to follow the new name.
    group_name = current_game->group_names[std::clamp(group, 0, group_count - 1)];
    update_information();
}

void Group_window::close() {
    group_list = nullptr;
    info_text = nullptr;
    rename_button = close_button = nullptr;
    Selection_window::close();
}
