// The ground brushes of edit mode: the brush step of each frame on the battle screen, and the dialog's
// brush, colour and ground-layer controls with "Clear All".
#include "platform/window/Message_box.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Dialog_control;
using platform::Dialog_control_kind;
using platform::Rect;

namespace {

// Applies ground brushes to the battle's terrain and runs the dialog controls that set them up.
// The dialog's methods write radius, weight, hardness, elevate mode and paint colour into the
// game's shared Edit_state, with one brush slot for each ground sub-mode, and
// edit_mode_ground_brush_frame reads them back to build the brush it hands to terrain_generator.
// The colour trackbars and the combined list also serve Edit Objects and Edit Weather, so their
// handlers look at the sub-mode before acting. Controls are looked up by id, so
// build_ground_and_weather_controls has to run before the other dialog methods.
constexpr int middle_mouse = 0xE2;
constexpr double level_height_limit = 10000.0;
constexpr const char* clear_all_question = "This action will clear all texture and height data of the "
                                           "terrain that are added manually. Are you sure?";

Edit_state* edit_state() {
    return current_game ? &current_game->edit_state : nullptr;
}

// The brush of the sub-mode: texture paint in 1, elevate in 2, colour paint otherwise.
int brush_index(int submode) {
    // Selects the slot in brush_radius, brush_weight and brush_hardness. Sub-modes without a brush
    // also land on slot 2, so outside the ground modes a caller gets the colour brush's values.
    return submode == edit_ground_texture_paint ? 0 : submode == edit_ground_elevate ? 1 : 2;
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool terrain_edits_allowed(const Mission& mission) {
    // The result is only passed to the generator as an argument; by itself it stops neither the
    // brush nor Clear All.
    return mission.site >= 0 && (mission.site_flags & site_flag_terrain_from_map) == 0;
}

std::uint32_t swatch_colour(int r, int g, int b) {
    // Packs the channels as 0x00RRGGBB: (255, 128, 0) becomes 0xFF8000. The masks keep a value
    // outside 0 to 255 from spilling into the neighbouring channel.
    return static_cast<std::uint32_t>(r & 0xFF) << 16 | static_cast<std::uint32_t>(g & 0xFF) << 8 |
           static_cast<std::uint32_t>(b & 0xFF);
}

const int brush_controls[] = {edc_radius_caption, edc_radius,       edc_radius_value,     edc_weight_caption,
                              edc_weight,         edc_weight_value, edc_hardness_caption, edc_hardness,
                              edc_hardness_value, edc_clear_all};
const int elevate_controls[] = {edc_elevate_up,    edc_elevate_down, edc_elevate_smooth,
                                edc_elevate_level, edc_level_height, edc_meters};
const int colour_controls[] = {edc_colour_1,       edc_colour_2,       edc_colour_3, edc_colour_1_value,
                               edc_colour_2_value, edc_colour_3_value, edc_swatch};
// Edit Weather's lighting item, or Edit Objects' part, and its fourth value.
const int item_controls[] = {edc_value_4, edc_value_4_number, edc_combined_list};
// The colour trackbars and their fields, and each one's row.
const int colour_rows[][2] = {{edc_colour_1, 0},       {edc_colour_2, 1},       {edc_colour_3, 2},
                              {edc_colour_1_value, 0}, {edc_colour_2_value, 1}, {edc_colour_3_value, 2},
                              {edc_swatch, 3},         {edc_value_4, 4},        {edc_value_4_number, 4},
                              {edc_combined_list, 5},  {edc_update_weather, 6}};
constexpr int colour_row_height = 26;
// In Edit Objects the scene-object list and the add controls take the top of the right column: the
// colours go below the panels there, and the form grows to hold them.
constexpr int form_height = 400;
constexpr int parts_band_top = 404;
// 404 + 6 * 26 + 4 = 564. Six rows are enough because row 6, Update Weather, is hidden in Edit
// Objects; the lowest one shown, row 5, ends at 404 + 130 + 20 = 554.
constexpr int form_height_with_parts = parts_band_top + 6 * colour_row_height + 4;

} // namespace

void Edit_mode_dialog::build_ground_and_weather_controls() {
    using K = Dialog_control_kind;
    // Use the returned reference at once, as is done for read_only and colour below: the next add
    // grows the list and may move its controls.
    auto add = [this](int id, K kind, const char* text, Rect place) -> Dialog_control& {
        form_.controls.emplace_back(id, kind, text, place);
        return form_.controls.back();
    };
    auto trackbar = [&](int id, Rect place, int low, int high) {
        Dialog_control& bar = add(id, K::track_bar, "", place);
        bar.minimum = low;
        bar.maximum = high;
    };
    const char* captions[3] = {"Radius:", "Weight:", "Hardness:"};
    for (int i = 0; i < 3; ++i) {
        const int y = 130 + 26 * i;
        // The ids are reached in steps of 3, so the enum must keep caption, trackbar and value
        // together for each setting, in the order radius, weight, hardness.
        add(edc_radius_caption + 3 * i, K::label, captions[i], {0, y, 70, 20});
        // Hardness may go down to 0, while radius and weight stop at 1, which for the weight means
        // 0.01.
        trackbar(edc_radius + 3 * i, {72, y, 170, 20}, i == 2 ? 0 : 1, 100);
        add(edc_radius_value + 3 * i, K::text_edit, "", {248, y, 52, 20}).read_only = true;
    }
    add(edc_clear_all, K::button, "Clear All", {0, 210, 146, 22});
    add(edc_ground_layer, K::drop_down_list, "", {154, 210, 146, 20});
    const char* modes[4] = {"Up", "Down", "Smooth", "Level"};
    // The captions must follow the order of the ids from edc_elevate_up, because the handler takes
    // the elevate mode from the id's distance to it.
    for (int i = 0; i < 4; ++i)
        add(edc_elevate_up + i, K::push_check_box, modes[i], {75 * i, 240, 72, 22});
    add(edc_level_height, K::text_edit, "0", {0, 268, 100, 20});
    add(edc_meters, K::label, "meters", {106, 268, 60, 20});
    for (int i = 0; i < 3; ++i) {
        trackbar(edc_colour_1 + i, {310, colour_row_height * i, 190, 20}, 0, 255);
        add(edc_colour_1_value + i, K::number_edit, "255", {506, 26 * i, 54, 20});
    }
    add(edc_swatch, K::colour_swatch, "", {310, 78, 250, 20}).colour = swatch_colour(255, 255, 255);
    trackbar(edc_value_4, {310, 104, 190, 20}, 0, 255);
    add(edc_value_4_number, K::number_edit, "0", {506, 104, 54, 20});
    add(edc_combined_list, K::drop_down_list, "", {310, 130, 250, 20});
    add(edc_update_weather, K::button, "Update Weather", {310, 156, 146, 22});
}

// Without a current game the controls stay as they were built. Otherwise the sub-mode decides
// whether the colour bars are left to the weather methods, set to white without being applied, or
// set to white and applied.
void Edit_mode_dialog::initialise_ground_and_weather() {
    Edit_state* edit = edit_state();
    if (!edit) return;
    // The brush trackbars always start from Ground Texture Paint's values.
    control(edc_weight).position = static_cast<int>(edit->brush_weight[0] * 100.0f);
    control(edc_hardness).position = static_cast<int>(edit->brush_hardness[0] * 100.0f);
    control(edc_radius).position = static_cast<int>(edit->brush_radius[0]);
    std::fill(edit->paint_colour, edit->paint_colour + 3, 1.0f);
    weather_item = weather_fog;
    chosen_part = 0;
    painted_layer = 0;
    control(edc_combined_list).items.clear();
    listed_part_object_ = no_listed_part_object;
    if (edit->submode == edit_weather) {
        fill_weather_list();
        show_weather_values();
    } else if (edit->submode == edit_objects) {
        // Only the trackbars: the chosen part keeps its colour until one is moved.
        fill_part_list();
        // The positions are written directly because colour_trackbar_moved would go on to
        // apply_part_colour and recolour the chosen part.
        for (int i = 0; i < 3; ++i)
            control(edc_colour_1 + i).position = 255;
        show_colour_positions();
    } else {
        // Each call also refreshes the fields and the swatch; the last one sees all three bars at
        // 255 and so settles the swatch on white.
        for (int i = 0; i < 3; ++i)
            colour_trackbar_moved(edc_colour_1 + i, 255);
    }
    // Runs after painted_layer was zeroed and replaces the 0 with the first listed layer, if there
    // is one.
    fill_ground_layer_list();
}

void Edit_mode_dialog::show_ground_and_weather_controls(int submode) {
    // A range test, so the three ground sub-modes must stay consecutive numbers with texture paint
    // first and colour paint last.
    const bool brushes = submode >= edit_ground_texture_paint && submode <= edit_ground_color_paint;
    for (int id : brush_controls)
        control(id).visible = brushes;
    control(edc_ground_layer).visible = submode == edit_ground_texture_paint;
    for (int id : elevate_controls)
        control(id).visible = submode == edit_ground_elevate;
    for (int id : colour_controls)
        control(id).visible =
            submode == edit_objects || submode == edit_ground_color_paint || submode == edit_weather;
    for (int id : item_controls)
        control(id).visible = submode == edit_objects || submode == edit_weather;
    control(edc_update_weather).visible = submode == edit_weather;
    const int top = submode == edit_objects ? parts_band_top : 0;
    for (const auto& [id, row] : colour_rows)
        control(id).rect.y = top + colour_row_height * row;
    form_.height = submode == edit_objects ? form_height_with_parts : form_height;
    // Visibility and layout need only the argument; the pressed elevate button and the level
    // height come from the state and are left alone without a game.
    const Edit_state* edit = edit_state();
    if (!edit) return;
    for (int i = 0; i < 4; ++i)
        control(edc_elevate_up + i).checked = edit->elevate_mode == i;
    control(edc_level_height).text = formatted("%g", edit->level_height);
}

// Lists the layers by ground name and keeps each one's index as the item's data. Without a running
// mission or terrain layers the list ends up empty with nothing selected.
void Edit_mode_dialog::fill_ground_layer_list() {
    Dialog_control& list = control(edc_ground_layer);
    list.items.clear();
    list.selected = -1;
    Mission* mission = running_mission();
    if (!mission || !mission->terrain_layers) return;
    const Terrain_layers& block = *mission->terrain_layers;
    // The last two layers are not offered: a layer_count of 6 lists at most indices 0 to 3. The
    // second bound caps i whatever the count says.
    for (int i = 0; i < block.layer_count - 2 && i < terrain_block_layers; ++i) {
        const int spec = block.layers[i].ground_spec;
        // A skipped layer makes rows and layer indices differ: if layer 1 is skipped, the second
        // row carries 2. That is why painted_layer is taken from the item's data and not from its
        // row.
        if (spec < 0 || spec >= terrain_ground_spec_count) continue;
        list.items.push_back({terrain_ground_specs()[spec].name.c_str(), i});
    }
    if (list.items.empty()) return;
    list.selected = 0;
    painted_layer = list.items.front().data;
}

void Edit_mode_dialog::show_brush_values() {
    const Edit_state* edit = edit_state();
    if (!edit) return;
    const int b = brush_index(edit->submode);
    control(edc_radius).position = static_cast<int>(edit->brush_radius[b]);
    control(edc_weight).position = static_cast<int>(edit->brush_weight[b] * 100.0f);
    control(edc_hardness).position = static_cast<int>(edit->brush_hardness[b] * 100.0f);
    control(edc_radius_value).text = formatted("%1.0f", edit->brush_radius[b]);
    control(edc_weight_value).text = formatted("%1.2f", edit->brush_weight[b]);
    control(edc_hardness_value).text = formatted("%1.2f", edit->brush_hardness[b]);
}

// Stores the value in the current sub-mode's slot only, so the other two brushes keep theirs. An
// id that is neither radius nor weight is taken as hardness, so callers must pass one of the
// three.
void Edit_mode_dialog::brush_trackbar_moved(int id, int position) {
    Edit_state* edit = edit_state();
    Dialog_control& bar = control(id);
    // Clamped first so that the bar, the state and the text all receive the same value.
    position = std::clamp(position, bar.minimum, bar.maximum);
    bar.position = position;
    const int b = brush_index(edit->submode);
    if (id == edc_radius) {
        edit->brush_radius[b] = static_cast<float>(position);
        control(edc_radius_value).text = formatted("%1.0f", edit->brush_radius[b]);
    } else if (id == edc_weight) {
        // Position 35 is stored as 0.35; show_brush_values multiplies by 100 for the way back.
        edit->brush_weight[b] = static_cast<float>(position) * 0.01f;
        control(edc_weight_value).text = formatted("%1.2f", edit->brush_weight[b]);
    } else {
        edit->brush_hardness[b] = static_cast<float>(position) * 0.01f;
        control(edc_hardness_value).text = formatted("%1.2f", edit->brush_hardness[b]);
    }
}

// Returns whether a field's text differed from its bar, which lets colour_trackbar_moved tell a
// real change from a repeated notice of the same position.
bool Edit_mode_dialog::show_colour_positions() {
    // Every field shows its trackbar: a part or an item chosen since may have moved the others.
    bool text_changed = false;
    for (const int bar : {edc_colour_1, edc_colour_2, edc_colour_3, edc_value_4}) {
        // The value fields follow the order of the bars, so edc_colour_2 leads to
        // edc_colour_1_value + 1. The fourth bar is outside that run and is paired by name.
        Dialog_control& field =
            control(bar == edc_value_4 ? edc_value_4_number : edc_colour_1_value + (bar - edc_colour_1));
        const std::string text = std::to_string(control(bar).position);
        if (field.text == text) continue;
        field.text = text;
        text_changed = true;
    }
    control(edc_swatch).colour = swatch_colour(control(edc_colour_1).position, control(edc_colour_2).position,
                                               control(edc_colour_3).position);
    return text_changed;
}

// Refreshes the controls, then passes the bars on to what the sub-mode edits: the paint colour,
// the chosen part or the weather item. In other sub-modes only the controls change.
void Edit_mode_dialog::colour_trackbar_moved(int id, int position) {
    Dialog_control& bar = control(id);
    bar.position = std::clamp(position, bar.minimum, bar.maximum);
    const bool text_changed = show_colour_positions();
    const int t1 = control(edc_colour_1).position;
    const int t2 = control(edc_colour_2).position;
    const int t3 = control(edc_colour_3).position;
    Edit_state* edit = edit_state();
    if (!edit) return;
    if (edit->submode == edit_ground_color_paint) {
        // The bars run from 0 to 255 and the brush colour from 0 to 1, so position 51 gives 0.2.
        edit->paint_colour[0] = static_cast<float>(t1) / 255.0f;
        edit->paint_colour[1] = static_cast<float>(t2) / 255.0f;
        edit->paint_colour[2] = static_cast<float>(t3) / 255.0f;
    } else if (edit->submode == edit_objects) {
        apply_part_colour();
    } else if (edit->submode == edit_weather) {
        apply_weather_values();
        // The sun's shadow follows a moved direction at once.
        if (weather_item == weather_sun_dir && text_changed) rebuild_outdoor_terrain_graphics();
    }
}

// Turns typed text into a trackbar position: empty text counts as 0, "300" is held to 255, and
// five or more characters give 255 without being parsed, so atoi never meets a number too large
// for an int.
void Edit_mode_dialog::colour_value_typed(int id, const std::string& text) {
    Dialog_control& field = control(id);
    field.text = text;
    // Digits only, so a long text is merely a large number.
    const int value = text.empty() ? 0 : text.size() > 4 ? 255 : std::clamp(std::atoi(text.c_str()), 0, 255);
    const int bar = id == edc_value_4_number ? edc_value_4 : edc_colour_1 + (id - edc_colour_1_value);
    control(bar).position = value;
    if (id == edc_colour_1_value || id == edc_colour_2_value) field.text = std::to_string(value);
}

// Cancelling, or having no layers or height grid, leaves the terrain and the modified flag as they
// were. The heights are applied after the clearing, so that they reflect it.
void Edit_mode_dialog::clear_all_ground_edits() {
    Edit_state* edit = edit_state();
    Mission* mission = running_mission();
    if (!edit || !mission) return;
    if (platform::ask_ok_cancel("Warning", clear_all_question, platform::Box_icon::warning) !=
        platform::Box_answer::ok)
        return;
    if (!mission->terrain_layers || !mission->scene || !mission->scene->terrain_height_grid) return;
    terrain_generator.clear_manual_edits(*mission->terrain_layers, terrain_edits_allowed(*mission));
    edit->modified = 1;
    terrain_generator.apply_edited_heights(true);
}

// Returns true when the control is one handled here, even if the action changes nothing, and false
// otherwise.
bool Edit_mode_dialog::handle_ground_and_weather(const Dialog_action& action) {
    Edit_state* edit = edit_state();
    const int id = action.control;
    switch (action.kind) {
    case Dialog_action_kind::pressed:
    case Dialog_action_kind::toggled:
        if (id == edc_ground_texture_paint || id == edc_ground_elevate || id == edc_ground_color_paint) {
            // Set before the two calls below, because show_brush_values picks its slot from the
            // sub-mode.
            edit->submode = id == edc_ground_texture_paint ? edit_ground_texture_paint
                            : id == edc_ground_elevate     ? edit_ground_elevate
                                                           : edit_ground_color_paint;
            update_mode_buttons();
            show_brush_values();
            return true;
        }
        if (id == edc_edit_weather) {
            edit->submode = edit_weather;
            update_mode_buttons();
            show_weather_values();
            return true;
        }
        if (id >= edc_elevate_up && id <= edc_elevate_level) {
            // The distance from Up is the mode, so edc_elevate_level gives 3. The loop then leaves
            // only that button pressed, which makes four separate check boxes act as one choice.
            edit->elevate_mode = id - edc_elevate_up;
            for (int i = 0; i < 4; ++i)
                control(edc_elevate_up + i).checked = edit->elevate_mode == i;
            return true;
        }
        if (id == edc_clear_all) {
            clear_all_ground_edits();
            return true;
        }
        if (id == edc_update_weather) {
            if (edit->submode == edit_weather) update_weather();
            return true;
        }
        return false;
    case Dialog_action_kind::moved:
        if (id == edc_radius || id == edc_weight || id == edc_hardness) {
            brush_trackbar_moved(id, action.item);
            return true;
        }
        if ((id >= edc_colour_1 && id <= edc_colour_3) || id == edc_value_4) {
            colour_trackbar_moved(id, action.item);
            return true;
        }
        return false;
    case Dialog_action_kind::text_changed:
        if ((id >= edc_colour_1_value && id <= edc_colour_3_value) || id == edc_value_4_number) {
            colour_value_typed(id, action.text);
            return true;
        }
        if (id == edc_level_height) {
            control(id).text = action.text;
            // The typed text stays in the field, but level_height changes only for a non-zero
            // value strictly between the limits. Typing 0 or 20000 leaves the earlier height in
            // force.
            const double value = read_decimal_prefix(action.text.c_str());
            if (value != 0.0 && value > -level_height_limit && value < level_height_limit)
                edit->level_height = static_cast<float>(value);
            return true;
        }
        return false;
    case Dialog_action_kind::selection_made: {
        Dialog_control& list = control(id);
        // Keeps -1 or a row past the end from indexing the ground and weather lists; such an
        // action still counts as handled.
        const bool valid = action.item >= 0 && action.item < static_cast<int>(list.items.size());
        if (id == edc_ground_layer) {
            if (valid) {
                list.selected = action.item;
                painted_layer = list.items[static_cast<std::size_t>(action.item)].data;
            }
            return true;
        }
        // The combined list holds object parts or weather items, so the id alone does not tell
        // what was chosen; the sub-mode does.
        if (id == edc_combined_list && edit->submode == edit_objects) {
            choose_part(action.item);
            return true;
        }
        if (id == edc_combined_list && edit->submode == edit_weather) {
            if (valid) {
                list.selected = action.item;
                weather_item = list.items[static_cast<std::size_t>(action.item)].data;
                show_weather_values();
            }
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Brushes once per frame at the point where the mouse ray meets the ground. It needs a mission
// with a scene, terrain layers and a height grid, and returns at once without them.
void edit_mode_ground_brush_frame(Tactical_window& window) {
    if (!current_game || !has_current_mission()) return;
    Mission& mission = current_mission();
    Edit_state& edit = current_game->edit_state;
    if (!mission.scene || !mission.scene->terrain_height_grid || !mission.terrain_layers) return;
    const bool right = input_manager.key_down(edit_keys::right_mouse);
    const bool middle = input_manager.key_down(middle_mouse);
    // A button held with the mouse at rest adds nothing, so a stroke builds up with movement and
    // not with time.
    const bool moved = input_manager.mouse_moved_x != 0 || input_manager.mouse_moved_y != 0;
    if ((right || middle) && moved) {
        qorVector start;
        qorVector end;
        window.camera.mouse_ray(static_cast<float>(UI_manager.cursor_x),
                                static_cast<float>(UI_manager.cursor_y), start, end);
        qorVector ground;
        if (pick_ground_point(mission, start, end, ground)) {
            // Texture paint is the default kind. Elevate and colour paint also set edited, which
            // the last line of this function needs before it applies heights.
            int kind = brush_texture_paint;
            if (edit.submode == edit_ground_elevate || edit.submode == edit_ground_color_paint) {
                kind = edit.submode == edit_ground_elevate ? brush_elevate : brush_colour_paint;
                window.screen.edited = 1;
            }
            const int b = brush_index(edit.submode);
            Ground_brush brush;
            brush.radius = edit.brush_radius[b];
            brush.weight = edit.brush_weight[b];
            brush.hardness = edit.brush_hardness[b];
            brush.elevate_mode = edit.elevate_mode;
            brush.level_height = edit.level_height;
            std::copy(edit.paint_colour, edit.paint_colour + 3, brush.paint_colour);
            // The generator is told only whether the middle button is down, so holding both
            // buttons counts as the middle one.
            terrain_generator.apply_brush(*mission.terrain_layers, ground, edit_mode_dialog().painted_layer,
                                          kind, terrain_edits_allowed(mission), middle, brush);
            edit.modified = 1;
        }
    }
    const bool released =
        input_manager.key_pressed(edit_keys::right_mouse) || input_manager.key_pressed(middle_mouse);
    // Heights are applied on this button event and not on each brushed frame.
    if (released && window.screen.edited) terrain_generator.apply_edited_heights(false);
}
