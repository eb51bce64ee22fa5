/*
 * Keeps the model of the edit mode panel: a form of controls, refilled from the game's Edit_state
 * and the running mission, and changed by the actions passed to handle. The fill, show and sync
 * methods copy state into the controls; the apply methods, invert and object_list_changed carry
 * the user's input back to the selected object or the selection. List rows hold a pool id or a
 * table index as data, so sorting them does not break the link to what they stand for. The form is
 * built in the constructors, and initialise then fills it from the current state. The help window
 * at the end is a separate small dialog with its own form.
 */
#include "program/src/editmode/Edit_mode_dialog.h"

#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/editmode/Edit_ai_mesh.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Safe_format.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Dialog_control;
using platform::Dialog_control_kind;
using platform::Rect;

namespace {

// Most list entries that object_list_changed takes over as chosen. Entries past the 1024th count
// as not chosen, so their objects also drop out of the selection.
constexpr int selection_read_limit = 1024;
// Exclusive bound on typed positions and typed scales alike: 999999 is stored, 1000000 is not.
constexpr double position_limit = 1000000.0;

// Null while there is no game, so callers test the result before using it.
Edit_state* edit_state() {
    return current_game ? &current_game->edit_state : nullptr;
}

// The selected id can outlast its object, so the pool is asked before the record is fetched. Null
// means that there is no object to work on.
Mission_object_record* selected_record(Mission& mission, const Edit_state& edit) {
    return mission.mission_objects.is_valid(edit.selected_object)
               ? mission.mission_objects.record_at(edit.selected_object)
               : nullptr;
}

// The selected object that the panel's typed fields change: none in add-object mode.
Mission_object_record* panel_object(Edit_state*& edit, Mission*& mission) {
    // Both outputs are set before the tests, so either may be null when the result is null. A
    // record in return guarantees that both can be used.
    edit = edit_state();
    mission = running_mission();
    if (!edit || !mission || edit->add_object_mode) return nullptr;
    return selected_record(*mission, *edit);
}

// A language format with its one argument.
void format_name(char (&name)[128], const char* key, const Format_arg& arg) {
    // Without a translation the key itself serves as the format, so the label shows the key
    // instead of staying blank.
    const char* format = find_translation(key);
    safe_format(name, sizeof name, format ? format : key, std::span<const Format_arg>(&arg, 1));
}

// The values passed here come from floats, and the buffer holds the longest of them: a sign, 39
// digits, the point and six decimals make 47 characters.
std::string number_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The index is the submode's value: update_mode_buttons compares it with edit->submode, so this
// order must follow the numbering of the submodes.
const int mode_buttons[6] = {edc_edit_objects,       edc_ground_texture_paint, edc_ground_elevate,
                             edc_ground_color_paint, edc_edit_ai_mesh,         edc_edit_weather};

// Shown in Edit Objects only.
const int object_controls[] = {edc_selected_group,  edc_object_name,     edc_first_caption,
                               edc_first_number,    edc_second_caption,  edc_second_number,
                               edc_scale_x_caption, edc_scale_y_caption, edc_scale_z_caption,
                               edc_scale_x,         edc_scale_y,         edc_scale_z,
                               edc_invert_x,        edc_invert_y,        edc_invert_z,
                               edc_pos_x_caption,   edc_pos_y_caption,   edc_pos_z_caption,
                               edc_pos_x,           edc_pos_y,           edc_pos_z,
                               edc_object_list,     edc_add_group,       edc_category,
                               edc_kind_list,       edc_add_object,      edc_randomize_rotation,
                               edc_randomize_scale};

} // namespace

// Whole items move, so each keeps its data, but a row index taken before the sort no longer fits
// afterwards. Because the sort is stable, rows with equal text stay in the order they were added,
// which for scene objects is pool order.
void sort_list_items(Dialog_control& list) {
    std::stable_sort(list.items.begin(), list.items.end(),
                     [](const platform::Dialog_list_item& a, const platform::Dialog_list_item& b) {
                         return a.text < b.text;
                     });
}

// Chooses a language format by the object's meta type and fills in the one value that tells such
// objects apart. An id the pool does not hold gives an empty name. Plant and item kinds index
// global tables, so they are range-checked first and a bad one gives a fixed INVALID text.
void get_editor_name(const Mission& mission, int object, char (&name)[128]) {
    name[0] = '\0';
    if (!mission.mission_objects.is_valid(object)) return;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    const int type = record.meta_type;
    const int kind = record.sub_kind_id;
    if (type == static_cast<int>(meta_type_entry_point)) {
        format_name(name, "ui_entry_point_entrypointname", record.variation_id);
    } else if (type == static_cast<int>(meta_type_passage)) {
        // A passage is named by its second number, the one the panel captions "Menu Item No:",
        // whereas an entry point is named by its first.
        format_name(name, "ui_passage_menu_item_passagename", record.variation_2);
    } else if (type == static_cast<int>(meta_type_plant)) {
        if (kind < 0 || kind >= flora_kind_table.count)
            std::snprintf(name, sizeof name, "INVALID PLANT");
        else
            format_name(name, "ui_plant_plantname", flora_kind_table.kinds[kind].name);
    } else if (type == static_cast<int>(meta_type_item) || is_spawned_item_meta_type(type)) {
        if (kind < 0 || kind >= item_kind_count) {
            std::snprintf(name, sizeof name, "INVALID ITEM");
        } else {
            format_name(name, "ui_item_itemname", item_kinds[kind].name);
            // For kind 0 the record's own name follows in parentheses. The text so far is copied
            // out first because name is also the output buffer, and formatting it into itself
            // would read characters already being overwritten.
            if (kind == 0) {
                char item[128];
                std::memcpy(item, name, sizeof item);
                const Format_arg args[] = {Format_arg(item), Format_arg(record.name)};
                safe_format(name, sizeof name, "%s (%s)", args);
            }
        }
    } else if (type == static_cast<int>(meta_type_scene_prop) ||
               type == static_cast<int>(meta_type_runtime_prop)) {
        format_name(name, "ui_prop_propname", record.name);
    } else {
        format_name(name, "ui_unknown_unknownname", record.name);
    }
}

// Reads the number at the start of the text and ignores what follows: "12.5abc" gives 12.5 and
// "0x10" gives 0. Text without a digit, such as an empty field or a lone minus sign, gives 0.0, so
// a caller cannot tell it from a typed zero.
double read_decimal_prefix(const char* text) {
    // Only the characters of a plain decimal number: "nan", "inf" and hexadecimal never get read.
    std::string number;
    const char* c = text;
    while (*c == ' ' || *c == '\t')
        ++c;
    if (*c == '+' || *c == '-') number += *c++;
    bool digits = false;
    while (*c >= '0' && *c <= '9') {
        number += *c++;
        digits = true;
    }
    if (*c == '.') {
        number += *c++;
        while (*c >= '0' && *c <= '9') {
            number += *c++;
            digits = true;
        }
    }
    // Reached with a sign or a point but no digit as well, as in "-." or "+"; such text is not
    // handed to strtod.
    if (!digits) return 0.0;
    if (*c == 'e' || *c == 'E') {
        // The exponent is gathered apart and joined only once it has a digit, so "2e+" stays 2
        // while "2e3" becomes 2000.
        std::string exponent(1, *c++);
        if (*c == '+' || *c == '-') exponent += *c++;
        if (*c >= '0' && *c <= '9') {
            while (*c >= '0' && *c <= '9')
                exponent += *c++;
            number += exponent;
        }
    }
    // Well-formed digits can still overflow: "1e999" converts to infinity and is answered as 0.0,
    // which keeps non-finite values out of object frames and scales.
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

Edit_mode_dialog::Edit_mode_dialog() {
    build_form();
}

// The hooks carry what the panel asks of the rest of edit mode: leaving it, opening the help and
// refreshing the labels.
Edit_mode_dialog::Edit_mode_dialog(Edit_dialog_hooks hooks) : hooks_(std::move(hooks)) {
    build_form();
}

// Lays out the controls with placeholder texts and reads no game state, so it can run in the
// constructors. The X, Y and Z controls of a group are addressed as the first id plus 0, 1 or 2,
// here and in the methods below, so their ids must stay consecutive.
void Edit_mode_dialog::build_form() {
    form_.title = "Edit Mode";
    form_.width = 560;
    form_.height = 400;
    // The returned reference is meant for use before the next add, since a growing control list
    // may move its elements.
    auto add = [this](int id, Dialog_control_kind kind, const char* text, Rect place) -> Dialog_control& {
        form_.controls.emplace_back(id, kind, text, place);
        return form_.controls.back();
    };
    using K = Dialog_control_kind;
    add(edc_mode_group, K::group_box, "Mode:", {0, 0, 300, 20});
    add(edc_edit_objects, K::button, "Edit Objects", {0, 22, 146, 22});
    add(edc_ground_texture_paint, K::button, "Ground Texture Paint", {154, 22, 146, 22});
    add(edc_ground_elevate, K::button, "Ground Elevate", {0, 48, 146, 22});
    add(edc_ground_color_paint, K::button, "Ground Color Paint", {154, 48, 146, 22});
    add(edc_edit_ai_mesh, K::button, "Edit AI Mesh", {0, 74, 146, 22});
    add(edc_edit_weather, K::button, "Edit Weather", {154, 74, 146, 22});
    add(edc_close, K::button, "Close", {0, 100, 146, 22});
    add(edc_help, K::button, "Help", {154, 100, 146, 22});

    add(edc_selected_group, K::group_box, "Selected Object", {0, 130, 300, 20});
    add(edc_object_name, K::text_edit, "no object selected", {0, 152, 300, 20}).read_only = true;
    add(edc_first_caption, K::label, "Variation No:", {0, 178, 110, 20});
    add(edc_first_number, K::number_edit, "", {115, 176, 70, 20});
    add(edc_second_caption, K::label, "Variation No2:", {0, 202, 110, 20});
    add(edc_second_number, K::number_edit, "", {115, 200, 70, 20});
    const char* scale_captions[3] = {"Scale X:", "Scale Y:", "Scale Z:"};
    const char* position_captions[3] = {"Pos X:", "Pos Y:", "Pos Z:"};
    // One row per axis, 24 apart: for a = 1 the Scale Y field lands at 226 + 24 = 250 and the Pos
    // Y field at 324, with each caption 2 lower than its field.
    for (int a = 0; a < 3; ++a) {
        add(edc_scale_x_caption + a, K::label, scale_captions[a], {0, 228 + 24 * a, 58, 20});
        add(edc_scale_x + a, K::text_edit, "1.0", {60, 226 + 24 * a, 150, 20});
        add(edc_invert_x + a, K::button, "Invert", {216, 226 + 24 * a, 84, 20});
        add(edc_pos_x_caption + a, K::label, position_captions[a], {0, 302 + 24 * a, 58, 20});
        add(edc_pos_x + a, K::text_edit, "0.0", {60, 300 + 24 * a, 240, 20});
    }
    Dialog_control& objects = add(edc_object_list, K::list_box, "", {310, 0, 250, 170});
    objects.multi_select = true;
    add(edc_add_group, K::group_box, "Add Object", {310, 178, 250, 20});
    Dialog_control& categories = add(edc_category, K::drop_down_list, "", {310, 200, 250, 20});
    // The data is the category constant that fill_kind_list switches on, so the choice does not
    // depend on the order of the rows.
    categories.items = {{"Scene Props", category_scene_props},
                        {"Entry Point", category_entry_point},
                        {"Item Kinds", category_item_kinds},
                        {"Plants", category_plants},
                        {"Passage", category_passage}};
    categories.selected = 0;
    add(edc_kind_list, K::list_box, "", {310, 226, 250, 120});
    add(edc_add_object, K::push_check_box, "Add Object", {310, 352, 90, 22});
    add(edc_randomize_rotation, K::check_box, "Randomize Rotation", {406, 352, 154, 22});
    add(edc_randomize_scale, K::check_box, "Randomize Scale", {406, 376, 154, 22});
    add_ai_mesh_controls(form_);
    build_ground_and_weather_controls();
}

// The category is set before fill_kind_list because that method reads it. Filling the kinds also
// writes category and kind to the Edit_state, so initialising the panel replaces whatever kind was
// current with the first one of the first category.
void Edit_mode_dialog::initialise() {
    update_mode_buttons();
    control(edc_category).selected = 0;
    fill_kind_list();
    fill_object_list();
    show_object_properties();
    initialise_ground_and_weather();
}

// Brings the whole panel in line with the submode: button looks, the three switches, which
// controls are visible, and the weather or part list. It reads the submode from the Edit_state, so
// a caller must store the new one first.
void Edit_mode_dialog::update_mode_buttons() {
    const Edit_state* edit = edit_state();
    if (!edit) return;
    // A mode button is "down" while its mode is current: drawn as a checked push button.
    for (int i = 0; i < 6; ++i) {
        Dialog_control& button = control(mode_buttons[i]);
        // Changing the kind changes the button's behaviour as well as its look: as a check button
        // it can report toggled instead of pressed. That is why handle answers Edit Objects under
        // both actions.
        button.kind = i == edit->submode ? Dialog_control_kind::push_check_box : Dialog_control_kind::button;
        button.checked = i == edit->submode;
    }
    control(edc_add_object).checked = edit->add_object_mode != 0;
    control(edc_randomize_rotation).checked = edit->randomize_rotation != 0;
    control(edc_randomize_scale).checked = edit->randomize_scale != 0;
    show_controls_for_submode();
    if (edit->submode == edit_weather)
        fill_weather_list();
    else
        fill_part_list();
}

void Edit_mode_dialog::show_controls_for_submode() {
    const Edit_state* edit = edit_state();
    // Without an Edit_state the object controls are hidden, the AI mesh controls stay as they are,
    // and the ground and weather controls are set as for Edit Objects.
    const bool objects = edit && edit->submode == edit_objects;
    for (int id : object_controls)
        control(id).visible = objects;
    if (edit) show_ai_mesh_controls(form_, *edit);
    show_ground_and_weather_controls(edit ? edit->submode : edit_objects);
}

// Rebuilds the kinds of the chosen category, then stores the first row's kind and the category in
// the Edit_state, so that list and state agree without a further click. Each row's data is the
// index into the kind table, which is what edit->kind holds, not the row number.
void Edit_mode_dialog::fill_kind_list() {
    Dialog_control& list = control(edc_kind_list);
    list.items.clear();
    list.selected = -1;
    const Dialog_control& categories = control(edc_category);
    // With no valid category the list stays empty, and the kind and category in the Edit_state are
    // left alone.
    if (categories.selected < 0 || categories.selected >= static_cast<int>(categories.items.size())) return;
    const int category = categories.items[static_cast<std::size_t>(categories.selected)].data;
    switch (category) {
    case category_scene_props:
        for (int i = 0; i < scene_prop_kind_count; ++i) {
            // The label leaves out the first four characters of the id. The length test keeps the
            // pointer inside the string; an id of four characters or fewer gets an empty label.
            const char* id = scene_prop_kinds[i].id.c_str();
            list.items.push_back({std::strlen(id) > 4 ? id + 4 : "", i});
        }
        break;
    case category_entry_point:
        list.items.push_back({"Entry Point", 0});
        break;
    case category_item_kinds:
        for (int i = 0; i < item_kind_count; ++i)
            list.items.push_back({translated_text(item_kinds[i].id, "", item_kinds[i].name), i});
        break;
    case category_plants:
        for (int i = 0; i < flora_kind_table.count; ++i)
            list.items.push_back({flora_kind_table.kinds[i].name.c_str(), i});
        break;
    case category_passage:
        list.items.push_back({"Passage", 0});
        break;
    default:
        break;
    }
    sort_list_items(list);
    Edit_state* edit = edit_state();
    if (!edit) return;
    // Taken after the sort, so the first row may be any table index: if "Oak" is kind 0 and "Ash"
    // is kind 1, Ash heads the list and kind becomes 1. An empty list keeps the previous kind.
    if (!list.items.empty()) {
        list.selected = 0;
        edit->kind = list.items.front().data;
    }
    edit->category = category;
}

// Moves the kind selection by a signed number of rows, stopping at the ends instead of wrapping:
// with 5 rows, row 3 and step 4 give row 4. The category is stored again beside the kind, because
// a kind index only has meaning within its category.
void Edit_mode_dialog::step_kind_selection(int step) {
    Edit_state* edit = edit_state();
    Dialog_control& list = control(edc_kind_list);
    const Dialog_control& categories = control(edc_category);
    if (!edit || list.items.empty()) return;
    if (categories.selected >= 0 && categories.selected < static_cast<int>(categories.items.size()))
        edit->category = categories.items[static_cast<std::size_t>(categories.selected)].data;
    list.selected = std::clamp(list.selected + step, 0, static_cast<int>(list.items.size()) - 1);
    edit->kind = list.items[static_cast<std::size_t>(list.selected)].data;
}

// Rebuilds the list from the objects in the mission's pool, with the pool id as data. The old rows
// take their chosen marks with them, and sync_object_list sets them again from the selection. The
// anchor is reset because it is a row number, and rows may now stand for other objects.
void Edit_mode_dialog::fill_object_list() {
    Dialog_control& list = control(edc_object_list);
    list.items.clear();
    list_anchor_ = -1;
    Mission* mission = running_mission();
    if (!mission) return;
    for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
         mission->mission_objects.next_used(id)) {
        char name[128];
        get_editor_name(*mission, id, name);
        list.items.push_back({name, id});
    }
    sort_list_items(list);
}

// Carries the selection to the list, the opposite direction of object_list_changed. While there is
// no current object no row is marked, whatever the selection vector still holds.
void Edit_mode_dialog::sync_object_list() {
    const Edit_state* edit = edit_state();
    if (!edit) return;
    for (platform::Dialog_list_item& item : control(edc_object_list).items)
        item.chosen = edit->selected_object != -1 && std::find(edit->selection.begin(), edit->selection.end(),
                                                               item.data) != edit->selection.end();
}

// Shows one of three things: the object about to be added, the current object, or the empty
// defaults. Add-object mode is tested first, so the preview takes the panel even while an object
// is selected.
void Edit_mode_dialog::show_object_properties() {
    Edit_state* edit = edit_state();
    Mission* mission = running_mission();
    if (!edit || !mission) return;
    qorVector position;
    qorVector scale;
    int first = 0;
    int second = 0;
    int meta_type = 0;
    if (edit->add_object_mode) {
        control(edc_object_name).text = "New Object";
        position =
            mission->preview_entity ? mission->preview_entity->frame.o : qorVector{0.0f, 0.0f, 0.0f, 1.0f};
        // The height offset is kept apart from the preview entity's frame, so it is added here to
        // the position shown. Without a preview entity the position starts from the origin.
        position.z += edit->preview_height_offset;
        scale = edit->preview_scale;
        // The chosen category takes the place of a record's meta type, and the captions below are
        // picked by comparing it with the meta type constants.
        meta_type = edit->category;
    } else if (Mission_object_record* record = selected_record(*mission, *edit)) {
        char name[128];
        get_editor_name(*mission, edit->selected_object, name);
        control(edc_object_name).text = name;
        position = record->frame.o;
        scale = {record->scale[0], record->scale[1], record->scale[2], 0.0f};
        first = record->variation_id;
        second = record->variation_2;
        meta_type = record->meta_type;
    } else {
        control(edc_object_name).text = "no object selected";
        for (int a = 0; a < 3; ++a) {
            control(edc_pos_x + a).text = "0.0";
            control(edc_scale_x + a).text = "1.0";
        }
        return;
    }
    const float positions[3] = {position.x, position.y, position.z};
    const float scales[3] = {scale.x, scale.y, scale.z};
    for (int a = 0; a < 3; ++a) {
        // The 3 is only a least width; the precision stays at the default six decimals, so 1.5
        // shows as 1.500000.
        control(edc_pos_x + a).text = number_text("%3f", positions[a]);
        control(edc_scale_x + a).text = number_text("%3f", scales[a]);
    }
    // The cast shows the number unsigned, so -1 would appear as 4294967295, a text that
    // apply_number refuses.
    control(edc_first_number).text = std::to_string(static_cast<std::uint32_t>(first));
    control(edc_second_number).text = std::to_string(static_cast<std::uint32_t>(second));
    const bool entry_or_passage = meta_type == static_cast<int>(meta_type_entry_point) ||
                                  meta_type == static_cast<int>(meta_type_passage);
    // The captions follow the meaning of the numbers: entry points and passages keep an entry
    // number in the first, and only a passage has a menu item number in the second. For an entry
    // point the second caption is blank.
    control(edc_first_caption).text = entry_or_passage ? "Entry No:" : "Var No:";
    control(edc_second_caption).text = meta_type == static_cast<int>(meta_type_entry_point) ? ""
                                       : meta_type == static_cast<int>(meta_type_passage)   ? "Menu Item No:"
                                                                                            : "Var2 No:";
}

// Reads all three fields whichever one changed, and does nothing in add-object mode or without a
// selected object. A field without digits reads as 0.0 and is stored as 0, while a value at or
// beyond the limit leaves that coordinate as it was.
void Edit_mode_dialog::apply_positions() {
    Edit_state* edit = nullptr;
    Mission* mission = nullptr;
    Mission_object_record* record = panel_object(edit, mission);
    if (!record) return;
    float* coordinates[3] = {&record->frame.o.x, &record->frame.o.y, &record->frame.o.z};
    for (int a = 0; a < 3; ++a) {
        const double value = read_decimal_prefix(control(edc_pos_x + a).text.c_str());
        if (value > -position_limit && value < position_limit) *coordinates[a] = static_cast<float>(value);
    }
    edit->modified = 1;
}

// Works like apply_positions, except that a zero is refused. This also covers an empty field or a
// lone minus sign, since both read as 0.0, so a scale survives while its text is being retyped.
// Negative values are accepted and mirror the object.
void Edit_mode_dialog::apply_scales() {
    Edit_state* edit = nullptr;
    Mission* mission = nullptr;
    Mission_object_record* record = panel_object(edit, mission);
    if (!record) return;
    for (int a = 0; a < 3; ++a) {
        const double value = read_decimal_prefix(control(edc_scale_x + a).text.c_str());
        if (value != 0.0 && value > -position_limit && value < position_limit)
            record->scale[a] = static_cast<float>(value);
    }
    // Writing the record is not enough for a scale: this call applies the record's frame and scale
    // to the object.
    mission->apply_object_frame_and_scale(edit->selected_object);
    edit->modified = 1;
}

// Stores a typed variation number from 0 to 127 in the record, in variation_2 when second is set.
// Refused text, or the lack of a selected object, clears the field and changes nothing else, so
// the user sees that the entry was not taken.
void Edit_mode_dialog::apply_number(int id, bool second) {
    Edit_state* edit = edit_state();
    Mission* mission = running_mission();
    Dialog_control& field = control(id);
    Mission_object_record* record = edit && mission ? selected_record(*mission, *edit) : nullptr;
    const std::string& text = field.text;
    // Digits only, so signs, blanks and points are refused. Nine digits at most stay below 2^31,
    // so strtol cannot overflow: "007" gives 7, while "128" passes this test and fails the range
    // check below.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long value = digits ? std::strtol(text.c_str(), nullptr, 10) : -1;
    if (!record || value < 0 || value >= 128) {
        field.text.clear();
        return;
    }
    (second ? record->variation_2 : record->variation_id) = static_cast<std::int32_t>(value);
    edit->modified = 1;
}

// Flips the sign of one scale axis, where axis is 0, 1 or 2 for X, Y or Z. In add-object mode it
// acts on the scale of the next object and leaves the selected one alone; modified stays unset
// there because the scene itself has not changed.
void Edit_mode_dialog::invert(int axis) {
    Edit_state* edit = edit_state();
    Mission* mission = running_mission();
    if (!edit || !mission) return;
    if (edit->add_object_mode) {
        float* preview[3] = {&edit->preview_scale.x, &edit->preview_scale.y, &edit->preview_scale.z};
        *preview[axis] = -*preview[axis];
        // The preview shows the next object's scale at once.
        if (mission->preview_entity) {
            qorEntity& entity = *mission->preview_entity;
            qorFrame frame = entity.frame;
            const float old[3] = {entity.scale.x, entity.scale.y, entity.scale.z};
            // The preview entity's axes carry its old scale, so that is divided out before the new
            // one is applied; otherwise the two would multiply. With an old X scale of -2 the X
            // axis is multiplied by -0.5, which restores its unscaled length and direction. An
            // axis with scale 0 cannot be restored and is left as it is.
            qorVector* axes[3] = {&frame.x_axis, &frame.y_axis, &frame.z_axis};
            for (int a = 0; a < 3; ++a)
                if (old[a] != 0.0f) *axes[a] = axes[a]->scaled(1.0f / old[a]);
            entity.set_frame_and_scale(frame, edit->preview_scale);
        }
        return;
    }
    Mission_object_record* record = selected_record(*mission, *edit);
    if (!record) return;
    // The entity mirrors its meshes itself when its scale's sign product turns negative.
    record->scale[axis] = -record->scale[axis];
    mission->apply_object_frame_and_scale(edit->selected_object);
    edit->modified = 1;
}

// Merges the list's marks into the selection instead of replacing it: newly chosen ids are
// appended, and ids no longer chosen are removed. The current object becomes the last id added, or
// the last one remaining when nothing was added, or -1 when the selection is empty.
void Edit_mode_dialog::object_list_changed() {
    Edit_state* edit = edit_state();
    if (!edit) return;
    const Dialog_control& list = control(edc_object_list);
    std::vector<std::int32_t> chosen;
    for (const platform::Dialog_list_item& item : list.items)
        if (item.chosen && static_cast<int>(chosen.size()) < selection_read_limit)
            chosen.push_back(item.data);
    // Cleared first so that the test after the loops can tell whether an id was added.
    edit->selected_object = -1;
    for (std::int32_t id : chosen)
        if (std::find(edit->selection.begin(), edit->selection.end(), id) == edit->selection.end()) {
            edit->selection.push_back(id);
            edit->selected_object = id;
        }
    // Removal puts the last id in the gap, so the index stays put to test the id moved in. This
    // does not keep the order: with 5, 7, 9 selected and 5 unchosen, the selection becomes 9, 7
    // and the current object 7.
    for (std::size_t i = 0; i < edit->selection.size();) {
        if (std::find(chosen.begin(), chosen.end(), edit->selection[i]) == chosen.end()) {
            edit->selection[i] = edit->selection.back();
            edit->selection.pop_back();
        } else {
            ++i;
        }
    }
    if (edit->selected_object == -1 && !edit->selection.empty())
        edit->selected_object = edit->selection.back();
    hooks_.refresh_labels();
}

// Makes the object of this row the whole selection and sends the camera to it. Marks, anchor,
// selection and current object are all set here, without passing through object_list_changed. If
// the pool no longer holds the object, the camera stays where it is.
void Edit_mode_dialog::object_list_double_clicked(int item) {
    Edit_state* edit = edit_state();
    Mission* mission = running_mission();
    Dialog_control& list = control(edc_object_list);
    if (!edit || !mission || item < 0 || item >= static_cast<int>(list.items.size())) return;
    for (platform::Dialog_list_item& entry : list.items)
        entry.chosen = false;
    list.items[static_cast<std::size_t>(item)].chosen = true;
    // A later Shift click takes its range from this row, just as after a plain click.
    list_anchor_ = item;
    edit->selected_object = list.items[static_cast<std::size_t>(item)].data;
    edit->selection.assign(1, edit->selected_object);
    hooks_.refresh_labels();
    if (Mission_object_record* record = selected_record(*mission, *edit)) {
        // The mission camera flies there while its timer reads below 0.
        Battle_screen& screen = current_battle_screen();
        screen.fly_to_target = record->frame.o;
        screen.fly_to_target.w = 1.0f;
        screen.fly_to_timer.reset(-2.0f);
    }
    show_object_properties();
}

// Entry point for what the user does in the panel. Without an Edit_state or a running mission the
// action is dropped, so the code below can rely on both.
void Edit_mode_dialog::handle(const Dialog_action& action) {
    Edit_state* edit = edit_state();
    if (!edit || !running_mission()) return;
    // The AI mesh and the ground and weather handlers are asked first, and an action that either
    // one claims does not reach the switch below.
    if (handle_ai_mesh_action(*this, *edit, *running_mission(), action)) return;
    if (handle_ground_and_weather(action)) return;
    const int id = action.control;
    switch (action.kind) {
    case Dialog_action_kind::pressed:
        if (id == edc_close) {
            hooks_.leave();
        } else if (id == edc_help) {
            hooks_.open_help();
        } else if (id >= edc_invert_x && id <= edc_invert_z) {
            invert(id - edc_invert_x);
            show_object_properties();
        } else if (id == edc_edit_objects) {
            // The submode is stored before the refresh because update_mode_buttons reads it from
            // the Edit_state.
            edit->submode = edit_objects;
            update_mode_buttons();
            show_part_material();
        }
        return;
    case Dialog_action_kind::toggled:
        if (id == edc_add_object) {
            // For toggled actions the item is the new state, 0 meaning off. Scale and height
            // offset return to neutral both on entering and on leaving the mode, so one round of
            // adding does not affect the next.
            edit->add_object_mode = action.item;
            edit->preview_scale = {1.0f, 1.0f, 1.0f, 1.0f};
            edit->preview_height_offset = 0.0f;
            control(id).checked = action.item != 0;
            if (!edit->add_object_mode) show_object_properties();
        } else if (id == edc_randomize_rotation || id == edc_randomize_scale) {
            (id == edc_randomize_rotation ? edit->randomize_rotation : edit->randomize_scale) = action.item;
            control(id).checked = action.item != 0;
        } else if (id == edc_edit_objects) {
            // Toggling the button of the current mode does not switch the mode off: the submode is
            // stored again, and the refresh restores the check mark.
            edit->submode = edit_objects;
            update_mode_buttons();
            show_part_material();
        }
        return;
    case Dialog_action_kind::text_changed:
        // Positions and scales take effect with each change of the text, so the object follows the
        // typing. The text is stored in the control first because the apply methods read it from
        // there.
        if (id >= edc_pos_x && id <= edc_pos_z) {
            control(id).text = action.text;
            apply_positions();
        } else if (id >= edc_scale_x && id <= edc_scale_z) {
            control(id).text = action.text;
            apply_scales();
        } else if (id == edc_first_number || id == edc_second_number) {
            // Only kept for now; the number reaches the record when the field loses focus. On the
            // way to 120 the object therefore does not pass through 1 and 12.
            control(id).text = action.text;
        }
        return;
    case Dialog_action_kind::focus_lost:
        if (id == edc_first_number || id == edc_second_number) {
            control(id).text = action.text;
            apply_number(id, id == edc_second_number);
        }
        return;
    case Dialog_action_kind::selection_made:
        if (id == edc_category && action.item >= 0 &&
            action.item < static_cast<int>(control(id).items.size())) {
            // Set before the refill, which reads the category from this control and then resets
            // the kind to the first of the new list.
            control(id).selected = action.item;
            fill_kind_list();
        }
        return;
    case Dialog_action_kind::item_clicked: {
        Dialog_control& list = control(id);
        if (action.item < 0 || action.item >= static_cast<int>(list.items.size())) return;
        if (id == edc_kind_list) {
            list.selected = action.item;
            edit->kind = list.items[static_cast<std::size_t>(action.item)].data;
        } else if (id == edc_object_list) {
            // An extended selection: a plain click picks one, Ctrl toggles one, Shift takes the range
            // from the last plain click.
            if (action.text == "ctrl") {
                // A Ctrl click leaves the anchor alone, so a following Shift click still measures
                // from the last plain or double click.
                list.items[static_cast<std::size_t>(action.item)].chosen =
                    !list.items[static_cast<std::size_t>(action.item)].chosen;
            } else if (action.text == "shift" && list_anchor_ >= 0 &&
                       list_anchor_ < static_cast<int>(list.items.size())) {
                // The range replaces the earlier marks, and the anchor does not move: with the
                // anchor at row 2, a Shift click on row 5 marks 2 to 5, and another on row 1 then
                // marks 1 and 2. Without a usable anchor, Shift acts as a plain click and sets
                // one.
                const int low = std::min(list_anchor_, action.item);
                const int high = std::max(list_anchor_, action.item);
                for (int i = 0; i < static_cast<int>(list.items.size()); ++i)
                    list.items[static_cast<std::size_t>(i)].chosen = i >= low && i <= high;
            } else {
                for (platform::Dialog_list_item& item : list.items)
                    item.chosen = false;
                list.items[static_cast<std::size_t>(action.item)].chosen = true;
                list_anchor_ = action.item;
            }
            // The selection must be updated first, because the properties shown next are those of
            // its current object.
            object_list_changed();
            show_object_properties();
        }
        return;
    }
    case Dialog_action_kind::double_clicked:
        if (id == edc_kind_list) {
            // Only raises a request in the Edit_state; nothing is added to the scene here.
            edit->add_on_double_click = 1;
        } else if (id == edc_object_list) {
            object_list_double_clicked(action.item);
        }
        return;
    default:
        return;
    }
}

// ---- Help

const char* edit_mode_help_text() {
    // The literals join into one constant string that lives as long as the program, so callers may
    // keep the pointer. The key names are plain text, not derived from edit_keys, so a changed key
    // needs its line here changed as well.
    return "Common Keys\r\n"
           "-----------------\r\n"
           "Left Mouse Button: While pressed, mouse movements rotate\r\n"
           "the camera.\r\n"
           "H: Hides/unhides the highlights and user interface objects\r\n"
           "(Good for taking a screenshot).\r\n"
           "CTRL + Any movement key: Speeds up the camera\r\n"
           "movements, slows down the object movements.\r\n"
           "\r\n"
           "Edit Objects Mode\r\n"
           "----------------------\r\n"
           "Right Mouse Button: Selects objects.\r\n"
           "CTRL + Right Mouse Button: Selects multiple objects.\r\n"
           "Double Click on Scene Objects list: Selects the clicked\r\n"
           "object and moves the camera towards it.\r\n"
           "A,S,D,W: Moves the camera.\r\n"
           "C,E: Increases/decreases the height of the camera.\r\n"
           "G: While pressed, mouse movements move the selected\r\n"
           "object(s) parallel to the ground.\r\n"
           "T: While pressed, mouse movements increase/decrease the\r\n"
           "height of the selected object(s).\r\n"
           "X,Y,Z: While pressed, mouse movements rotate the selected\r\n"
           "object(s) with respect to the object's X, Y and Z axis.\r\n"
           "U: While pressed, mouse movements rotate the selected\r\n"
           "object(s) with respect to the \"Up\" axis of the world.\r\n"
           "R: Resets the selected object's rotation.\r\n"
           "B: Scale selected object.\r\n"
           "B + X: Scale selected object along X axis.\r\n"
           "B + Y: Scale selected object along Y axis.\r\n"
           "B + Z: Scale selected object along Z axis.\r\n"
           "Alt + B: Resets the selected object's scale.\r\n"
           "Delete: Deletes selected object(s).\r\n"
           "Space: Enables add object mode.\r\n"
           "\r\n"
           "Add Object Mode\r\n"
           "-------------------\r\n"
           "Right Mouse Button: Adds current object to scene.\r\n"
           "Space: Disables add object mode.\r\n"
           "T, U, X, Y, Z, R and B can also be used in this mode.\r\n"
           "\r\n"
           "Ground Elevate and Ground Paint Mode\r\n"
           "-----------------------------------------------\r\n"
           "Right Mouse Button: Elevates the ground up or down in\r\n"
           "\"Ground Elevate\" mode and paints the ground in \"Ground\r\n"
           "Paint\" mode.\r\n"
           "Midle Mouse Button: Clears the elevation in \"Ground Elevate\"\r\n"
           "mode and clears the paints in \"Ground Paint\" mode.\r\n"
           "\r\n"
           "Edit AI Mesh Mode\r\n"
           "---------------------\r\n"
           "Right Mouse Button: Selects AI mesh objects.\r\n"
           "CTRL + Right Mouse Button: Selects multiple AI mesh objects.\r\n"
           "1: Activates Vertex Editing Mode\r\n"
           "2: Activates Edge Editing Mode\r\n"
           "3: Activates Face Editing Mode\r\n"
           "G, T, X, Y, Z, B and Delete can also be used in this mode.\r\n"
           "\r\n"
           "Additional Help\r\n"
           "------------------\r\n"
           "- You can save your changes only when you leave the edit\r\n"
           "mode.\r\n"
           "\r\n"
           "- You can not undo your works, you can only discard changes\r\n"
           "while leaving the edit mode. So you should save your work\r\n"
           "occasionally by leaving the edit mode and re-entering it.\r\n"
           "\r\n"
           "- Scene files are located under [Current Module]\\SceneObj\r\n"
           "foler. When you save your changes, the related scene file\r\n"
           "under this folder will be updated.\r\n"
           "\r\n"
           "- Create AI Mesh button works only on outdoor scenes.";
}

namespace {

// A modal-style window with the help text and an OK button. Its result is 0 while it is open and 1
// once it is dismissed, and ended reports from that value alone.
class Edit_mode_help : public platform::Dialog_client {
  public:
    Edit_mode_help() {
        form_.title = "Edit Mode Help";
        form_.width = 430;
        form_.height = 380;
        // Control ids are local to this form: 1 is the text and 2 the button that handle looks
        // for.
        form_.controls.emplace_back(1, Dialog_control_kind::text_box, edit_mode_help_text(),
                                    Rect{0, 0, 430, 346});
        form_.controls.emplace_back(2, Dialog_control_kind::button, "OK", Rect{175, 354, 80, 24});
    }
    const platform::Dialog_form& form() const override { return form_; }
    // OK and a close request end the window in the same way; other actions have no effect.
    void handle(const Dialog_action& action) override {
        if ((action.kind == Dialog_action_kind::pressed && action.control == 2) ||
            action.kind == Dialog_action_kind::close_requested)
            result_ = 1;
    }
    // The result is written on each call, also while the window is still open, when it is 0; only
    // the return value says that the dialog is over.
    bool ended(int& result) const override {
        result = result_;
        return result_ != 0;
    }

  private:
    platform::Dialog_form form_;
    int result_ = 0;
};

} // namespace

// The class is local to this source file, so other code obtains the window here and sees only the
// Dialog_client interface. The caller owns it.
std::unique_ptr<platform::Dialog_client> make_edit_mode_help() {
    return std::make_unique<Edit_mode_help>();
}
