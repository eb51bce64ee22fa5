/*
 * Runs the general options screen from one table of rows, and holds the tab header, tab switching,
 * wheel and network helpers that option screens call. build makes a label and a control for each
 * table row; update takes the controls' activated events, writes the values into config at once
 * and then refreshes the labels computed from it. The table, the rows vector and handling_order
 * share the same indices, so a row cannot be added or moved in one of them alone. close empties
 * the rows and the widget pointers, which is why the updaters test for null.
 */
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Mission.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/shell/Config.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorTab_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Chooses the widget in add_row_control. Sliders read the row's float option and the other kinds
// its int option, so the kind and the pointer that is set must agree.
enum Row_kind { row_slider, row_check_box, row_arrows, row_drop_down };
// Which computed texts depend on a row's option. The last value also makes build place the troop
// number beside that row.
enum Row_refresh { refresh_nothing, refresh_difficulty, refresh_difficulty_and_size };

// One line of the screen. Exactly one of float_option and int_option is set in each row, and
// store_row_value relies on that.
struct Row_spec {
    // For a check box this key becomes the caption of the box itself; for the other kinds it goes
    // to a separate label widget.
    const char* label_key;
    const char* label_name; // null: a check box carries its own label
    // Also the name Options_window::control searches for, so it has to be unique in the table.
    const char* control_name;
    Row_kind kind;
    // A pointer to a member, applied to the global config whenever the row is loaded or stored, so
    // the table itself holds no values.
    float Config::*float_option;
    int Config::*int_option;
    // The list only points at its strings' array. That array lives as long as option_rows because
    // the table is initialised in place at namespace scope; a copied Row_spec would still point at
    // the table's array.
    std::initializer_list<const char*> items;
    // Read only for row_arrows.
    bool reversed;
    Row_refresh refresh;
};

// A row's index gives its height on the panel: row 0 stands at 0.81 and each later one 0.04 lower.
// Inserting a row shifts all rows after it, the numbers in handling_order and the row that the
// battle size number must line up with.
const Row_spec option_rows[] = {
    {"ui_music_volume",
     "music_volume_text",
     "music_volume_slider",
     row_slider,
     &Config::music_volume,
     nullptr,
     {},
     false,
     refresh_nothing},
    {"ui_sound_volume",
     "sound_volume_text",
     "sound_volume_slider",
     row_slider,
     &Config::sound_volume,
     nullptr,
     {},
     false,
     refresh_nothing},
    {"ui_mouse_sensitivity",
     "mouse_sensitivity_text",
     "mouse_sensitivity_slider",
     row_slider,
     &Config::mouse_sensitivity,
     nullptr,
     {},
     false,
     refresh_nothing},
    {"ui_invert_mouse_y_axis",
     nullptr,
     "invert_mouse",
     row_check_box,
     nullptr,
     &Config::invert_mouse,
     {},
     false,
     refresh_nothing},
    {"ui_control_block_direction",
     "control_block_dir_text",
     "defend_dir_control_button",
     row_arrows,
     nullptr,
     &Config::defend_direction_control,
     {"ui_automatic_recommended", "ui_by_mouse_movement", "ui_by_keyboard"},
     false,
     refresh_difficulty},
    {"ui_control_attack_direction",
     "control_attack_dir_text",
     "attack_dir_control_button",
     row_arrows,
     nullptr,
     &Config::attack_direction_control,
     {"ui_by_relative_enemy_position", "ui_by_inverse_mouse_movement", "ui_by_mouse_movement",
      "ui_by_keyboard"},
     false,
     refresh_difficulty},
    {"ui_lance_control",
     "lance_control_text",
     "lance_control_button",
     row_arrows,
     nullptr,
     &Config::lance_control,
     {"ui_automatic_recommended", "ui_manual_easy", "ui_manual_hard"},
     false,
     refresh_difficulty},
    {"ui_damage_to_player",
     "damage_to_player_text",
     "combat_difficulty_button",
     row_arrows,
     nullptr,
     &Config::combat_difficulty,
     {"ui_reduced_to_1_over_4_easiest", "ui_reduced_to_1_over_2_easy", "ui_normal"},
     false,
     refresh_difficulty},
    {"ui_damage_to_friends",
     "damage_to_friends_text",
     "friend_combat_difficulty_button",
     row_arrows,
     nullptr,
     &Config::friend_combat_difficulty,
     {"ui_reduced_to_1_over_2_easiest", "ui_reduced_to_3_over_4_easy", "ui_normal"},
     false,
     refresh_difficulty},
    {"ui_combat_ai",
     "combat_ai_text",
     "combat_ai_button",
     row_arrows,
     nullptr,
     &Config::reduce_combat_ai,
     {"ui_good", "ui_average_caps", "ui_poor"},
     true,
     refresh_difficulty},
    {"ui_campaign_ai",
     "campaign_ai_text",
     "campaign_ai_button",
     row_arrows,
     nullptr,
     &Config::reduce_campaign_ai,
     {"ui_good", "ui_average_caps", "ui_poor"},
     true,
     refresh_difficulty},
    {"ui_combat_speed",
     "combat_speed_text",
     "combat_speed_button",
     row_arrows,
     nullptr,
     &Config::combat_speed,
     {"ui_combat_speed_slowest", "ui_combat_speed_slower", "ui_combat_speed_normal", "ui_combat_speed_faster",
      "ui_combat_speed_fastest"},
     false,
     refresh_difficulty},
    {"ui_battle_size",
     "battle_size_desc_text",
     "battle_size_slider",
     row_slider,
     &Config::battle_size,
     nullptr,
     {},
     false,
     refresh_difficulty_and_size},
    {"ui_turn_camera_with_horse",
     "turn_camera_with_horse_text",
     "turn_camera_with_horse_button",
     row_drop_down,
     nullptr,
     &Config::turn_camera_with_horse_in_first_person,
     {"ui_turn_never", "ui_turn_ranged_only", "ui_turn_melee_only", "ui_turn_always"},
     false,
     refresh_nothing},
    {"ui_show_attack_direction",
     nullptr,
     "attack_dir",
     row_check_box,
     nullptr,
     &Config::display_attack_direction,
     {},
     false,
     refresh_nothing},
    {"ui_show_targeting_reticule",
     nullptr,
     "reticule",
     row_check_box,
     nullptr,
     &Config::display_targeting_reticule,
     {},
     false,
     refresh_nothing},
    {"ui_show_names_of_friendly_troops",
     nullptr,
     "show_labels",
     row_check_box,
     nullptr,
     &Config::display_labels,
     {},
     false,
     refresh_nothing},
    {"ui_report_damage",
     nullptr,
     "show_damage",
     row_check_box,
     nullptr,
     &Config::verbose_damage,
     {},
     false,
     refresh_nothing},
    {"ui_report_shot_difficulty",
     nullptr,
     "show_shot_difficulty",
     row_check_box,
     nullptr,
     &Config::verbose_shot_difficulty,
     {},
     false,
     refresh_nothing},
    {"ui_report_casualties",
     nullptr,
     "show_casualties",
     row_check_box,
     nullptr,
     &Config::verbose_casualties,
     {},
     false,
     refresh_nothing},
    {"ui_report_experience",
     nullptr,
     "show_experience",
     row_check_box,
     nullptr,
     &Config::verbose_experience,
     {},
     false,
     refresh_nothing},
};
// Now 21, and also the size of handling_order. If the table grows without a new number there, the
// array is filled up with a trailing 0: row 0 is visited twice and the new row's changes are not
// taken.
constexpr int option_row_count = static_cast<int>(std::size(option_rows));

// The order the rows' changes are taken in each frame.
constexpr int handling_order[option_row_count] = {0,  1, 2,  12, 7,  8,  9,  10, 11, 4, 5,
                                                  15, 6, 14, 16, 17, 18, 19, 20, 13, 3};

// With 21 rows the last one stands at 0.81 - 20 x 0.04 = 0.01, just above the lower edge of the
// panel's content.
constexpr float first_row_y = 0.81f;
constexpr float row_step = 0.04f;
constexpr std::uint32_t label_text_flags = 4;
constexpr std::uint32_t centred_text = 16;

// Makes the widget for the row's kind, loads it with the option's present value and returns it as
// the base type, through which store_row_value later reads it back. The result is null only for a
// kind outside the enum, and update skips a null control.
qorWidget_base* add_row_control(qorContainer_widget& content, const Row_spec& spec, float y, float offset,
                                std::uint32_t colour) {
    switch (spec.kind) {
    case row_slider: {
        // The offset from the layout shifts this control to the right together with the width
        // build gives the label.
        qorSlider_widget* slider = add_slider(content, spec.control_name, offset + 0.503f, y - 0.002f, 0.02f);
        slider->set_float_value(config.*spec.float_option);
        return slider;
    }
    case row_check_box: {
        // A check box carries its own caption and stands at the left edge, so the horizontal
        // offset does not apply to it.
        qorCheck_box_widget* box =
            add_check_box(content, spec.control_name, qorString(spec.label_key), 0.057f, y, 0.025f);
        box->set_color(colour);
        box->set_int_value(config.*spec.int_option);
        return box;
    }
    case row_arrows: {
        qorCombo_label_widget* arrows =
            add_combo_label(content, spec.control_name, offset + 0.45f, y - 0.006f, 0.02f);
        arrows->name = spec.control_name;
        // Set for the two AI rows, whose items run from good down to poor. Only the direction of
        // the arrows is turned round; the item order and the stored value stay as the table has
        // them.
        if (spec.reversed) arrows->left_decrements = 0;
        // The items go in before the value is set, so the value refers to an entry that is already
        // in the list.
        for (const char* item : spec.items)
            arrows->add_item(language_string_table.get_text(item));
        arrows->set_int_value(config.*spec.int_option);
        return arrows;
    }
    case row_drop_down: {
        qorCombo_button* drop =
            add_combo_button(content, spec.control_name, offset + 0.505f, y - 0.006f, 0.02f);
        for (const char* item : spec.items)
            drop->add_item(language_string_table.get_text(item));
        drop->set_int_value(config.*spec.int_option);
        return drop;
    }
    }
    return nullptr;
}

// The counterpart of add_row_control. The choice rests on float_option alone, not on the kind, so
// a row without a float option must have an int option.
void store_row_value(const Row_spec& spec, const qorWidget_base& control) {
    if (spec.float_option)
        config.*spec.float_option = control.get_float_value();
    else
        config.*spec.int_option = control.get_int_value();
}

} // namespace

// Takes its layout from the game variables and returns the text colour along with the widgets, so
// a screen has to add the header before it colours its own labels.
Options_header add_options_header(qorPopup& root, int current_tab) {
    Options_header header;
    header.text_colour = game_variable_hex("options_window_text_color");
    header.tabs = new qorTab_widget(qorString("options_tab"), current_tab, game_variable("tab_item_size_x"));
    header.tabs->set_position(game_variable("tab_posx"), game_variable("tab_posy"));
    header.tabs->set_size(game_variable("tab_sizex"), game_variable("tab_sizey"));
    // Each tab's id is the id of the window it opens; follow_options_tab hands the chosen id
    // straight to the window manager.
    header.tabs->add_tab(qorString("ui_general_options"), window_options);
    header.tabs->add_tab(qorString("ui_video_options"), window_graphics_options);
    header.tabs->add_tab(qorString("ui_controls"), window_controls);
    // The captions stand on the tab pictures, dark for the tabs not shown: they take the pages' text
    // colour, not the widgets' black.
    for (qorWidget_base* tab : header.tabs->tabs)
        tab->set_color(header.text_colour);
    root.add_child(header.tabs);
    header.logo =
        add_widget(root, "logo", "tessaran_logo", game_variable("options_game_logo_pos_x"),
                   game_variable("options_game_logo_pos_y"), game_variable("options_game_logo_size_x"),
                   game_variable("options_game_logo_size_y"));
    return header;
}

// Taking the event consumes it, so one click on a tab switches once. A null tab row, as after
// close, counts as no click.
bool follow_options_tab(qorTab_widget* tabs) {
    if (!tabs || !tabs->take_event(widget_event_activated)) return false;
    const int from = tabs->current_id, to = tabs->chosen_id;
    Game_window* old_window = window_manager.window(from);
    Game_window* new_window = window_manager.window(to);
    // Copied before the switch so that Done on any tab leads to where the options were opened
    // from. Opened from window A, then general to video to Done, the way back is still A and not
    // the general screen.
    if (new_window && old_window) new_window->return_window = old_window->return_window;
    window_manager.switch_to_window(to);
    return true;
}

void scroll_options_panel(qorVertical_scrollable_widget* panel) {
    if (UI_manager.wheel_sum == 0 || !panel || !panel->vertical_bar) return;
    panel->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
    panel->vertical_bar->post_event(widget_event_activated);
}

// With network role 0, or with no mission running, nothing advances. The screen's update has to
// call this every frame, since it moves the mission by one frame's time only.
void advance_network_mission(float dt) {
    if (current_network_role() != 0 && has_current_mission()) current_mission().update_frame(dt, true);
}

// Scales 0..1 to 0..120, rounds, then adds 30. For example 0.505 gives 60.6, rounded to 61, so 91
// is shown; 0.504 gives 60.48, rounded to 60, so 90.
int battle_size_troops(float battle_size) {
    // Half-way values go down: 0.5 x 120 = 60 exactly, but 60.5 would give 60.
    const float scaled = battle_size * 120.0f;
    // Floor with a strict comparison instead of std::round, which would take an exact half away
    // from zero.
    const float whole = std::floor(scaled);
    const int rounded = static_cast<int>(scaled - whole > 0.5f ? whole + 1.0f : whole);
    return rounded + 30;
}

// The number is computed from config, not from the slider, so the slider's value must have been
// stored first.
void Options_window::update_battle_size_label() {
    if (!battle_size_text) return;
    battle_size_text->set_text(safe_format("%d", {battle_size_troops(config.battle_size)}));
}

void Options_window::update_difficulty_label() {
    if (!difficulty_text) return;
    // Nothing in this function shows the text again once it is hidden; the next build makes a new
    // widget.
    if (!current_game) {
        difficulty_text->hide();
        return;
    }
    difficulty_text->set_text(
        safe_format(language_string_table.get_text("ui_difficulty_rating_percentage").c_str(),
                    {current_game->difficulty_rating()}));
}

// Searches the rows that are built now and finds each name through the row's table index. After
// close the rows are empty and every name gives null.
qorWidget_base* Options_window::control(const char* name) const {
    for (const Option_row& row : rows)
        if (std::strcmp(option_rows[row.row].control_name, name) == 0) return row.control;
    return nullptr;
}

// The header comes first because its text colour is used for everything below, and the rows come
// before the scroll content is fitted, since the fitting needs their extent.
void Options_window::build() {
    // The object is used again for the next opening, and a 1 left from the last close would stop
    // update before it follows the tabs.
    closing = 0;
    UI_manager.clear_screen();
    root = add_window_root("options", false);
    root->set_mesh_fill(find_resource_mesh_copy("options_window"), widget_slot_background);
    header = add_options_header(*root, window_options);
    done_button = add_defined_medium_button(*root, "done_button", qorString("ui_done"),
                                            game_variable("options_done_button_posx"),
                                            game_variable("options_done_button_posy"), 0.025f);

    difficulty_text = add_text_widget(
        *root, "difficulty_rating_text", qorString(), game_variable("options_difficulty_pos_x"),
        game_variable("options_difficulty_pos_y"), game_variable("options_difficulty_size"));
    difficulty_text->set_text_flags(centred_text);
    difficulty_text->set_size(0.165f, 0.132f);
    difficulty_text->set_color(header.text_colour);
    update_difficulty_label();

    panel = add_vertical_scrollable(*root, "scrollable_widget", 0.0f, 0.05f, 0.76f, 0.6f);
    const float offset = game_variable("options_right_control_offset_x");
    // Pushing from an empty vector keeps rows[r] equal to table row r, which update relies on when
    // it walks handling_order.
    rows.clear();
    battle_size_text = nullptr;
    for (int r = 0; r < option_row_count; ++r) {
        const Row_spec& spec = option_rows[r];
        const float y = first_row_y - row_step * static_cast<float>(r);
        Option_row row;
        row.row = r;
        if (spec.label_name) {
            row.label = add_text_widget(*panel->content, spec.label_name, qorString(spec.label_key), 0.05f, y,
                                        0.025f);
            row.label->set_size(offset + 0.39f, 0.03f);
            row.label->set_text_flags(label_text_flags);
            row.label->set_color(header.text_colour);
        }
        row.control = add_row_control(*panel->content, spec, y, offset, header.text_colour);
        rows.push_back(row);
        // The number's height is fixed at 0.33, the height of table row 12: 0.81 - 12 x 0.04. If
        // the battle size row moves in the table, that height has to move with it.
        if (spec.refresh == refresh_difficulty_and_size) {
            battle_size_text = add_text_widget(*panel->content, "battle_size_text", qorString(),
                                               offset + 0.733f, 0.33f, 0.02f);
            battle_size_text->set_color(header.text_colour);
            update_battle_size_label();
        }
    }
    fit_scroll_content(*panel);
    if (current_game) current_game->update_difficulty_average();
}

// The pointers are dropped before the screen is cleared, so nothing here keeps a pointer to a
// widget of the cleared screen.
void Options_window::close() {
    closing = 1;
    root = nullptr;
    panel = nullptr;
    difficulty_text = battle_size_text = nullptr;
    done_button = nullptr;
    header = Options_header{};
    rows.clear();
    close_and_clear_screen();
}

// Row changes are stored before Done and the tabs are looked at, so a change made in the same
// frame as a click that leaves the screen still counts.
void Options_window::update(float dt) {
    scroll_options_panel(panel);
    advance_network_mission(dt);
    // False before the first build and after close, when there are no controls to ask.
    if (rows.size() == static_cast<std::size_t>(option_row_count)) {
        for (int r : handling_order) {
            qorWidget_base* control = rows[static_cast<std::size_t>(r)].control;
            if (!control || !control->take_event(widget_event_activated)) continue;
            const Row_spec& spec = option_rows[r];
            // Stored before the labels are refreshed, because both of them read the options and
            // not the control.
            store_row_value(spec, *control);
            if (spec.refresh != refresh_nothing) update_difficulty_label();
            if (spec.refresh == refresh_difficulty_and_size) update_battle_size_label();
        }
    }
    if (took_click(done_button)) {
        // Set before the switch so that the check below ends this update, and a tab event of the
        // same frame cannot open a second window.
        closing = 1;
        apply_video_changes_left_by_tab();
        window_manager.switch_to_window(return_window);
    }
    if (closing == 1) return;
    follow_options_tab(header.tabs);
}
