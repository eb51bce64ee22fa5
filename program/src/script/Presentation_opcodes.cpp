// Vectors in position registers, presentations and their overlays, the item information panel, map
// info lines, the difficulty average and the experience of levels.
#include "program/src/data/Game.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Presentation_opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorWidget_base.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>

namespace {

// The context id word set_menu_presentation requires; calls from other contexts change nothing.
constexpr std::int32_t caller_game_menu = 8;

// Looked up at each use and null while no presentation runs, so handlers test it unless an overlay
// check has already passed.
Presentation_runtime* runtime() {
    return current_presentation_runtime;
}

// Checks the id together with its tag before fetching the text. On false the text is untouched and
// the handler must stop.
bool string_operand(const Opcode_call& call, int i, qorString& text) {
    if (!check_string_id(call.int_value(i), call.tag[i])) return false;
    text = operand_text(call, i);
    return true;
}

// A position register operand; null after the validator refused it.
const qorFrame* position_register(const Opcode_call& call, int i) {
    const int n = call.int_value(i);
    // The result is const; handlers that write a register index the array again after this check.
    return check_register_id(n) ? &position_registers()[n] : nullptr;
}

// The rows that take a register without checking it: an id outside the registers changes nothing.
const qorFrame* unchecked_position_register(const Opcode_call& call, int i) {
    const int n = call.int_value(i);
    // Both ends are tested because the operand may be negative, and nothing is reported on a miss.
    return n >= 0 && n < position_register_count ? &position_registers()[n] : nullptr;
}

// Once this passes, the handlers below use runtime() without a null test, so it has to come first
// in them.
bool overlay_operand(const Opcode_call& call, int i) {
    return check_overlay_id(call.int_value(i));
}

// A container operand: -1 or a scroll area of the running presentation. Any other overlay is refused
// as an invalid id: it has no inner container to take overlays.
bool container_operand(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    // Accepted before the overlay check, so -1 passes even with no presentation running. A caller
    // that hasn't checked an overlay too must test runtime() itself.
    if (id == -1) return true;
    if (!check_overlay_id(id)) return false;
    // Reached after the overlay id has passed, which is what makes runtime() usable here.
    if (runtime()->scroll_area(id)) return true;
    report_script_error_format("SCRIPT ERROR ON OPCODE %d: Invalid Overlay ID: %d", vm_current_opcode, id);
    return false;
}

// A negative id means nothing was created; the destination then keeps its old value.
void store_created(Opcode_call& call, int id) {
    if (id >= 0) call.store(id);
}

// Rounds to the nearest fixed-point value: 2.5 at a multiplier of 100 is stored as 250.
void store_fixed(Opcode_call& call, float value) {
    call.store(round_to_int64(value * static_cast<float>(fixed_point_multiplier())));
}

// ---- 800-802

void store_vector_length(Opcode_call& call) {
    // Takes the register's origin as the vector: (3, 4, 0) has length 5, stored as 500 at a
    // multiplier of 100.
    if (const qorFrame* r = position_register(call, 1))
        store_fixed(call, std::sqrt(vector_length_squared(r->o)));
}

void store_dot_product(Opcode_call& call) {
    const qorFrame* a = position_register(call, 1);
    const qorFrame* b = a ? position_register(call, 2) : nullptr;
    // Sums x, y and z and leaves w out: (1, 2, 3) with (4, 5, 6) gives 32, stored as 3200 at a
    // multiplier of 100.
    if (b) store_fixed(call, a->o.x * b->o.x + a->o.y * b->o.y + a->o.z * b->o.z);
}

void set_cross_product(Opcode_call& call) {
    // The destination is checked before the inputs, and all three must pass before anything is
    // written.
    if (!check_register_id(call.int_value(0))) return;
    const qorFrame* a = position_register(call, 1);
    const qorFrame* b = a ? position_register(call, 2) : nullptr;
    if (!b) return;
    // Copies, because the destination may be one of the inputs: writing d.x in place would spoil
    // the terms of d.y and d.z.
    const qorVector u = a->o, v = b->o;
    qorVector& d = position_registers()[call.int_value(0)].o;
    // Right-handed order: x (1, 0, 0) with y (0, 1, 0) gives z (0, 0, 1), and swapping the inputs
    // flips the sign. The destination's w and axes are kept.
    d.x = u.y * v.z - u.z * v.y;
    d.y = u.z * v.x - u.x * v.z;
    d.z = u.x * v.y - u.y * v.x;
}

// ---- 900-903

void start_presentation(Opcode_call& call) {
    const int presentation = call.int_value(0);
    if (!check_presentation_id(presentation) || !current_game) return;
    // Only queues the request on the game; the presentation isn't running when this opcode
    // returns, so overlays can't be added to it from here.
    current_game->push_pending_action(screen_request_show_presentation, presentation);
}

void set_menu_presentation(Opcode_call& call) {
    const int presentation = call.int_value(0);
    if (!check_presentation_id(presentation)) return;
    // The id is checked first, so a bad one is refused in every context, while a valid one from
    // another context is dropped silently.
    if (call.context.id_word == caller_game_menu && current_game)
        current_game->menu_presentation = presentation;
}

void set_presentation_duration(Opcode_call& call) {
    // The operand is in hundredths: 250 sets a duration of 2.5. Without a running presentation it
    // is ignored.
    if (Presentation_runtime* r = runtime()) r->duration = static_cast<float>(call.value[0]) * 0.01f;
}

void presentation_is_shown(Opcode_call& call) {
    const int presentation = call.int_value(0);
    if (!check_presentation_id(presentation)) {
        // Set explicitly, so that a bad id reads as not shown and doesn't leave an earlier result
        // standing.
        call.result = false;
        return;
    }
    // Three-way answer: negative means the game windows don't decide, and the running presentation
    // is compared instead; zero and positive are final.
    const int in_mission = program_context().game_windows().mission_presentation_shown(presentation);
    if (in_mission >= 0)
        call.result = in_mission != 0;
    else
        call.result = runtime() && runtime()->presentation == presentation;
}

// ---- Creation

void add_text_overlay(Opcode_call& call) {
    // Operand 0 is the destination for the new overlay's id, as in the other creations, so the
    // text starts at operand 1.
    qorString text;
    // The text is checked before the runtime, so a bad string id is refused even when no
    // presentation runs.
    if (!string_operand(call, 1, text) || !runtime()) return;
    store_created(call, runtime()->add_text_overlay(text, static_cast<std::uint32_t>(call.int_value(2))));
}

void add_button_overlay(Opcode_call& call) {
    qorString text;
    // Same order as for a text overlay; operand 2 is passed on as an unsigned word.
    if (!string_operand(call, 1, text) || !runtime()) return;
    store_created(call, runtime()->add_button_overlay(text, static_cast<std::uint32_t>(call.int_value(2))));
}

void add_image_overlay(Opcode_call& call) {
    // The mesh id must pass before the runtime sees it.
    if (!check_mesh_id(call.int_value(1)) || !runtime()) return;
    store_created(call, runtime()->add_image_overlay(call.int_value(1)));
}

void add_image_button_overlay(Opcode_call& call) {
    // Both meshes are needed. The tests stop at the first failure, so a bad first mesh hides a bad
    // second one.
    if (!check_mesh_id(call.int_value(1)) || !check_mesh_id(call.int_value(2)) || !runtime()) return;
    if (call.op.opcode() == op_add_toggle_button_overlay)
        store_created(call, runtime()->add_toggle_button_overlay(call.int_value(1), call.int_value(2)));
    else
        store_created(call, runtime()->add_image_button_overlay(call.int_value(1), call.int_value(2)));
}

// Shared by the slider and the progress overlay. Operands 1 and 2 go to the runtime as given, with
// no check here.
void add_slider_overlay(Opcode_call& call) {
    if (Presentation_runtime* r = runtime())
        store_created(call, call.op.opcode() == op_add_slider_overlay
                                ? r->add_slider_overlay(call.int_value(1), call.int_value(2))
                                : r->add_progress_overlay(call.int_value(1), call.int_value(2)));
}

// Like the slider, passes its two numbers on unchecked.
void add_number_box_overlay(Opcode_call& call) {
    if (Presentation_runtime* r = runtime())
        store_created(call, r->add_number_box_overlay(call.int_value(1), call.int_value(2)));
}

// The creations without operands of their own.
void add_plain_overlay(Opcode_call& call) {
    Presentation_runtime* r = runtime();
    if (!r) return;
    // The five opcodes registered with this body each have a case, so the default isn't reached
    // through them. Registering another opcode here without a case would create nothing and store
    // nothing.
    switch (call.op.opcode()) {
    case op_add_combo_button_overlay:
        store_created(call, r->add_combo_button_overlay());
        break;
    case op_add_text_box_overlay:
        store_created(call, r->add_text_box_overlay());
        break;
    case op_add_simple_text_box_overlay:
        store_created(call, r->add_simple_text_box_overlay());
        break;
    case op_add_listbox_overlay:
        store_created(call, r->add_listbox_overlay());
        break;
    case op_add_combo_label_overlay:
        store_created(call, r->add_combo_label_overlay());
        break;
    default:
        break;
    }
}

void add_tableau_overlay(Opcode_call& call) {
    const int mesh = call.int_value(1), tableau = call.int_value(2), value = call.int_value(3);
    // A mesh of -1 is let through and handed on as it is; other values must be valid mesh ids. The
    // tableau has no such exception.
    if (mesh != -1 && !check_mesh_id(mesh)) return;
    if (!check_tableau_id(tableau) || !runtime()) return;
    // The operands are the same for both opcodes; only the kind of overlay differs.
    if (call.op.opcode() == op_add_tableau_button_overlay)
        store_created(call, runtime()->add_tableau_button_overlay(mesh, tableau, value));
    else
        store_created(call, runtime()->add_tableau_image_overlay(mesh, tableau, value));
}

void add_game_button_overlay(Opcode_call& call) {
    qorString text;
    if (!string_operand(call, 1, text) || !runtime()) return;
    // Of the two opcodes registered here, the other one is the inventory button.
    if (call.op.opcode() == op_add_game_button_overlay)
        store_created(call, runtime()->add_game_button_overlay(text));
    else
        store_created(call, runtime()->add_inventory_button_overlay(text));
}

void add_item_overlay(Opcode_call& call) {
    // Operand 1 is an item kind, checked before the runtime is tested.
    if (!check_item_kind_id(call.int_value(1)) || !runtime()) return;
    store_created(call, runtime()->add_item_overlay(call.int_value(1)));
}

void set_current_container(Opcode_call& call) {
    // The runtime is tested as well because a container of -1 passes with no presentation running.
    if (container_operand(call, 0) && runtime()) runtime()->set_current_container(call.int_value(0));
}

// ---- Changes (a checked overlay means a running presentation)

void set_overlay_text(Opcode_call& call) {
    qorString text;
    // The overlay is checked first, so a bad overlay id stops the call before the text is looked
    // up.
    if (overlay_operand(call, 0) && string_operand(call, 1, text)) {
        if (call.op.opcode() == op_set_overlay_text)
            runtime()->set_overlay_text(call.int_value(0), text);
        else if (call.op.opcode() == op_add_overlay_item)
            runtime()->add_overlay_item(call.int_value(0), text);
        else if (call.op.opcode() == op_set_overlay_tooltip)
            runtime()->set_overlay_tooltip(call.int_value(0), text);
        else
            runtime()->set_overlay_material(call.int_value(0), text);
    }
}

// One body for nine opcodes that begin with an overlay id. How many operands follow depends on the
// opcode: none are used for focus, two for the button mode and one for the rest.
void set_overlay_word(Opcode_call& call) {
    if (!overlay_operand(call, 0)) return;
    Presentation_runtime& r = *runtime();
    const int id = call.int_value(0);
    // The narrowed form that the colour and alpha cases use; value, visibility, depth and button
    // mode take call.value directly.
    const auto word = static_cast<std::uint32_t>(call.int_value(1));
    switch (call.op.opcode()) {
    case op_set_overlay_color:
        r.set_overlay_color(id, word);
        break;
    case op_set_overlay_alpha:
        r.set_overlay_alpha(id, word);
        break;
    case op_set_overlay_highlight_color:
        r.set_overlay_highlight_color(id, word);
        break;
    case op_set_overlay_highlight_alpha:
        r.set_overlay_highlight_alpha(id, word);
        break;
    case op_set_overlay_value:
        r.set_overlay_value(id, call.value[1]);
        break;
    case op_set_overlay_visible:
        // Nonzero counts as visible, not just 1.
        r.set_overlay_visible(id, call.value[1] != 0);
        break;
    case op_set_overlay_depth:
        r.set_overlay_depth(id, call.value[1]);
        break;
    case op_set_overlay_button_mode:
        r.set_overlay_button_mode(id, call.value[1], call.value[2]);
        break;
    case op_focus_overlay:
        r.focus_overlay(id);
        break;
    default:
        break;
    }
}

void set_overlay_point(Opcode_call& call) {
    if (!overlay_operand(call, 0)) return;
    const int id = call.int_value(0);
    const int op = call.op.opcode();
    // Size and position refuse a bad register through the validator; view size and mesh rotation
    // skip it silently. Moving an opcode from one group to the other changes what a script sees on
    // a bad id.
    const bool checked = op == op_set_overlay_size || op == op_set_overlay_position;
    const qorFrame* reg = checked ? position_register(call, 1) : unchecked_position_register(call, 1);
    if (!reg) return;
    Presentation_runtime& r = *runtime();
    if (op == op_set_overlay_size) {
        r.set_overlay_size(id, reg->o.x, reg->o.y);
    } else if (op == op_set_overlay_position) {
        r.set_overlay_position(id, reg->o.x, reg->o.y);
    } else if (op == op_set_overlay_view_size) {
        r.set_overlay_view_size(id, reg->o.x, reg->o.y);
    } else {
        // The last opcode of the four, the mesh rotation. It takes the three axes as rows with
        // their w and leaves the origin out.
        const float rows[3][4] = {{reg->x_axis.x, reg->x_axis.y, reg->x_axis.z, reg->x_axis.w},
                                  {reg->y_axis.x, reg->y_axis.y, reg->y_axis.z, reg->y_axis.w},
                                  {reg->z_axis.x, reg->z_axis.y, reg->z_axis.z, reg->z_axis.w}};
        r.set_overlay_mesh_rotation(id, rows);
    }
}

void set_overlay_range(Opcode_call& call) {
    // The limits go over unconverted along with the multiplier, so the multiplier must be usable
    // before the call.
    if (overlay_operand(call, 0) && multiplier_usable())
        runtime()->set_overlay_range(call.int_value(0), call.value[1], call.value[2],
                                     fixed_point_multiplier());
}

void animate_overlay(Opcode_call& call) {
    if (!overlay_operand(call, 0)) return;
    // The opcode's distance from the colour opcode is the kind the runtime receives, so the
    // animation opcodes must stay consecutive and in order.
    const int kind = call.op.opcode() - op_animate_overlay_color;
    // Milliseconds to seconds: 1500 gives 1.5.
    const float seconds = static_cast<float>(call.value[1]) / 1000.0f;
    float x = 0.0f, y = 0.0f;
    // Operand 2 has two readings. From kind 4 on it names a register whose origin gives x and y;
    // below that it is a plain word, and x and y stay 0.
    if (kind >= 4) {
        const qorFrame* reg = position_register(call, 2);
        if (!reg) return;
        x = reg->o.x;
        y = reg->o.y;
    }
    // The word is passed for every kind; from kind 4 on it is just the register's number, and the
    // target is in x and y.
    runtime()->animate_overlay(call.int_value(0), kind, seconds,
                               static_cast<std::uint32_t>(call.int_value(2)), x, y);
}

void store_overlay_position(Opcode_call& call) {
    const qorFrame* reg = position_register(call, 0);
    // Both ids must pass before the register is written. The overlay check also covers the use of
    // w below without a null test.
    if (!reg || !overlay_operand(call, 1)) return;
    const qorWidget_base* w = runtime()->overlay(call.int_value(1));
    qorVector& o = position_registers()[call.int_value(0)].o;
    // The absolute position is stored, not one relative to a container. z is cleared, while w and
    // the axes are kept.
    o.x = w->absolute_x;
    o.y = w->absolute_y;
    o.z = 0.0f;
}

// The second operand may be -1 or a scroll area. The overlay check comes first and covers the
// runtime, which a container of -1 would not.
void move_overlay(Opcode_call& call) {
    if (overlay_operand(call, 0) && container_operand(call, 1))
        runtime()->move_overlay(call.int_value(0), call.int_value(1));
}

void store_overlay_scroll(Opcode_call& call) {
    if (!overlay_operand(call, 1) || !multiplier_usable()) return;
    std::int64_t value = 0;
    // The runtime may answer false, and then the destination keeps its value. The multiplier is
    // handed over, so value comes back ready to store.
    if (runtime()->get_overlay_scroll(call.int_value(1), fixed_point_multiplier(), value)) call.store(value);
}

void set_overlay_scroll(Opcode_call& call) {
    // The value goes over unconverted with its multiplier, as for the range.
    if (overlay_operand(call, 0) && multiplier_usable())
        runtime()->set_overlay_scroll(call.int_value(0), call.value[1], fixed_point_multiplier());
}

// ---- 960-991

void set_interface_shown(Opcode_call& call) {
    // The flag is the reverse of the operand: 0 hides the interface and sets it to 1, nonzero
    // shows it and sets it to 0.
    if (current_game) current_game->interface_hidden = call.value[0] == 0 ? 1 : 0;
}

void show_item_information(Opcode_call& call) {
    const bool with_modifier = call.op.opcode() == op_show_modified_item_information;
    const int kind = call.int_value(0);
    const int modifier = with_modifier ? call.int_value(1) : 0;
    // Index of the register operand. The modified form has the modifier at 1, which moves the
    // register from 1 to 2 and the value from 2 to 3.
    const int at = with_modifier ? 2 : 1;
    if (!check_item_kind_id(kind)) return;
    const qorFrame* reg = position_register(call, at);
    if (!reg) return;
    const std::int64_t value = call.value[at + 1];
    // A negative value or modifier ends the call without a report, unlike a bad item kind or
    // register. The plain form's modifier is 0 and always passes.
    if (value < 0 || modifier < 0) return;
    program_context().game_windows().show_item_information(kind, modifier, reg->o.x, reg->o.y, -1, -1,
                                                           static_cast<int>(value));
}

void reset_tooltip(Opcode_call&) {
    UI_manager.reset_tooltip(nullptr, true);
}

// The text is checked before the game, so a bad string id is refused even with no game running.
void add_map_info_line(Opcode_call& call) {
    qorString text;
    if (!string_operand(call, 0, text) || !current_game) return;
    Game& game = *current_game;
    // The list has room for its fixed number of lines; a further line is not added.
    if (game.map_info_line_count_used < 0 || game.map_info_line_count_used >= map_info_line_count) return;
    // Text and colour sit in parallel arrays under the same index. The count goes up last, once
    // both entries are filled; setting one without the other would pair a line with an old colour.
    game.map_info_lines[game.map_info_line_count_used] = text;
    game.map_info_colours[game.map_info_line_count_used] = static_cast<std::uint32_t>(call.int_value(1));
    ++game.map_info_line_count_used;
}

void store_difficulty_average(Opcode_call& call) {
    if (!current_game) return;
    // Must precede the read below, or the average stored would be the one from the last update.
    current_game->update_difficulty_average();
    const float average = current_game->campaign_values.difficulty_average;
    // Truncated, not rounded: 12.9 is stored as 12. The multiplier isn't applied.
    call.store(truncate_to_int64(static_cast<double>(average)));
}

// The experience a level starts at; a level outside 0..63 is left to the body, which stores nothing.
// The body's and the runner's read.
bool read_level_experience(std::int64_t level, std::int64_t, std::int64_t& value) { // 991
    // Tested on the full 64-bit value before it is used as an index, so a huge level can't wrap
    // into range. On false, value is untouched.
    if (level < 0 || level >= 64) return false;
    value = troop_level_experience[level];
    return true;
}

void store_level_experience(Opcode_call& call) {
    std::int64_t value = 0;
    // Passes 0 for the parameter the read ignores. A level outside the table leaves the
    // destination as it was.
    if (read_level_experience(call.value[1], 0, value)) call.store(value);
}

} // namespace

// Opcodes sharing a body must be among those its branches know: several bodies treat every opcode
// they don't test for as their last case.
void register_presentation_opcodes() {
    constexpr const char* family = "presentation";
    register_opcode_body(op_store_vector_length, store_vector_length, family);
    register_opcode_body(op_store_dot_product, store_dot_product, family);
    register_opcode_body(op_set_cross_product, set_cross_product, family);
    register_opcode_body(op_start_presentation, start_presentation, family);
    register_opcode_body(op_set_menu_presentation, set_menu_presentation, family);
    register_opcode_body(op_set_presentation_duration, set_presentation_duration, family);
    // Reports a bad presentation id, then asks the game windows whether the mission shows it: a read would
    // skip the report and the window provider. It stays with its body.
    register_opcode_body(op_presentation_is_shown, presentation_is_shown, family);
    register_opcode_body(op_add_text_overlay, add_text_overlay, family);
    register_opcode_body(op_add_image_overlay, add_image_overlay, family);
    register_opcode_body(op_add_button_overlay, add_button_overlay, family);
    register_opcode_body(op_add_image_button_overlay, add_image_button_overlay, family);
    register_opcode_body(op_add_slider_overlay, add_slider_overlay, family);
    register_opcode_body(op_add_progress_overlay, add_slider_overlay, family);
    register_opcode_body(op_add_combo_button_overlay, add_plain_overlay, family);
    register_opcode_body(op_add_text_box_overlay, add_plain_overlay, family);
    register_opcode_body(op_add_toggle_button_overlay, add_image_button_overlay, family);
    register_opcode_body(op_add_simple_text_box_overlay, add_plain_overlay, family);
    // Lists the opcodes one by one, so these need not have consecutive numbers; set_overlay_text
    // compares them by name.
    for (int op : {op_set_overlay_text, op_add_overlay_item, op_set_overlay_tooltip, op_set_overlay_material})
        register_opcode_body(op, set_overlay_text, family);
    for (int op : {op_set_overlay_color, op_set_overlay_alpha, op_set_overlay_highlight_color,
                   op_set_overlay_highlight_alpha, op_set_overlay_value, op_set_overlay_visible,
                   op_focus_overlay, op_set_overlay_depth, op_set_overlay_button_mode})
        register_opcode_body(op, set_overlay_word, family);
    for (int op : {op_set_overlay_size, op_set_overlay_position, op_set_overlay_view_size,
                   op_set_overlay_mesh_rotation})
        register_opcode_body(op, set_overlay_point, family);
    register_opcode_body(op_set_overlay_range, set_overlay_range, family);
    // A range, because animate_overlay derives its kind by subtraction from the first of these
    // numbers.
    for (int op = op_animate_overlay_color; op <= op_animate_overlay_position; ++op)
        register_opcode_body(op, animate_overlay, family);
    register_opcode_body(op_add_tableau_button_overlay, add_tableau_overlay, family);
    register_opcode_body(op_add_tableau_image_overlay, add_tableau_overlay, family);
    register_opcode_body(op_add_game_button_overlay, add_game_button_overlay, family);
    register_opcode_body(op_add_inventory_button_overlay, add_game_button_overlay, family);
    register_opcode_body(op_add_number_box_overlay, add_number_box_overlay, family);
    register_opcode_body(op_add_listbox_overlay, add_plain_overlay, family);
    register_opcode_body(op_add_item_overlay, add_item_overlay, family);
    register_opcode_body(op_set_current_container, set_current_container, family);
    register_opcode_body(op_store_overlay_position, store_overlay_position, family);
    register_opcode_body(op_add_combo_label_overlay, add_plain_overlay, family);
    register_opcode_body(op_move_overlay, move_overlay, family);
    register_opcode_body(op_store_overlay_scroll, store_overlay_scroll, family);
    register_opcode_body(op_set_overlay_scroll, set_overlay_scroll, family);
    register_opcode_body(op_set_interface_shown, set_interface_shown, family);
    register_opcode_body(op_show_item_information, show_item_information, family);
    register_opcode_body(op_reset_tooltip, reset_tooltip, family);
    register_opcode_body(op_show_modified_item_information, show_item_information, family);
    register_opcode_body(op_add_map_info_line, add_map_info_line, family);
    // Updates the game's difficulty average before storing it: a read would skip the update. It stays
    // with its body.
    register_opcode_body(op_store_difficulty_average, store_difficulty_average, family);
    // The one registration here that also gives a read function. It suits this opcode because the
    // read touches nothing but its result, and the body goes through the same function, so both
    // give the same value.
    register_opcode_body(op_store_level_experience, store_level_experience, family, handler_read_object,
                         read_level_experience);
}
