// The Edit AI Mesh sub-mode: the per-frame step over the battle's navigation mesh and the dialog's
// panel that runs the selection conversions and the topology operations.
#include "program/src/editmode/Edit_ai_mesh.h"

#include "platform/window/Message_box.h"
#include "program/src/data/Edit_state.h"
#include "program/src/data/Game.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Dialog_control;
using platform::Dialog_control_kind;
using platform::Rect;

namespace {

constexpr float normal_speed = 0.3f;
// One twentieth of the normal speed, for fine work while Ctrl is held.
constexpr float slow_speed = 0.015f;
// Where "Create New Face" puts its square when the view meets no ground.
constexpr float new_face_distance = 10.0f;
constexpr float ground_reach = 1000.0f;

const char* const warning_caption = "Warning";
const char* const remove_failed =
    "Action not performed. You must select only 1 edge that has a neighborhood of 2 triangular faces.";
const char* const connect_failed =
    "Action not performed. You must select only 2 vertices that are members of "
    "a face and do not have any edge neighborhood.";
const char* const fill_failed =
    "Action not performed. You must select only 3 or 4 vertices (or edges that has 3 or 4 different edges) "
    "that are not a member of the same face and that are not members of any edges with 2 faces.";
const char* const weld_edge_failed = "Action not performed. You must select only 1 edge.";
const char* const weld_vertex_failed =
    "Action not performed. You must select only 2 vertices that are members of the same edge or that are "
    "members of any edge having a neighborhood to only one face.";
const char* const subdivide_failed = "Action not performed. You must select only 1 edge.";

// Enabled in which selection modes (bit 0 vertices, 1 edges, 2 faces).
struct Panel_button {
    int id;
    const char* caption;
    Rect place;
    // One bit per selection mode: 6 is 2 + 4, edges and faces, so converting to vertices is not
    // offered in vertex mode.
    unsigned modes;
};
constexpr unsigned all_modes = 7;
const Panel_button panel_buttons[] = {
    {edc_create_ai_mesh, "Create AI Mesh", {0, 130, 146, 22}, all_modes},
    {edc_create_new_face, "Create New Face", {154, 130, 146, 22}, all_modes},
    {edc_vertex_mode, "Vertex Mode", {0, 156, 96, 22}, all_modes},
    {edc_edge_mode, "Edge Mode", {102, 156, 96, 22}, all_modes},
    {edc_face_mode, "Face Mode", {204, 156, 96, 22}, all_modes},
    {edc_convert_to_vertices, "Convert Selection to Vertices", {0, 184, 300, 22}, 6},
    {edc_convert_to_edges, "Convert Selection to Edges", {0, 208, 300, 22}, 5},
    {edc_convert_to_faces, "Convert Selection to Faces", {0, 232, 300, 22}, 3},
    {edc_extrude, "Extrude", {0, 260, 96, 22}, 2},
    {edc_fill, "Fill", {102, 260, 96, 22}, 3},
    {edc_connect, "Connect", {204, 260, 96, 22}, 1},
    {edc_subdivide, "Subdivide", {0, 286, 96, 22}, 2},
    {edc_grow_selection, "Grow Selection", {102, 286, 96, 22}, all_modes},
    {edc_weld, "Weld", {204, 286, 96, 22}, 3},
    {edc_remove, "Remove", {0, 312, 96, 22}, 2},
    {edc_break_selected, "Break Selected", {102, 312, 198, 22}, 4},
};

// Indexed by selection mode, so the order must stay vertices, edges, faces.
const int selection_mode_buttons[3] = {edc_vertex_mode, edc_edge_mode, edc_face_mode};

bool either_down(int first, int second) {
    return input_manager.key_down(first) || input_manager.key_down(second);
}

// The view entity's three meshes from the mesh, those flagged.
void rebuild_views(AI_mesh& mesh, qorEntity* entity, Ai_mesh_views& views) {
    // The entity must already hold three meshes in the order vertices, edges, faces. If it does
    // not, or no materials are loaded, nothing is built, yet the flags are still cleared below.
    if (entity && entity->meshes.size() >= 3 && !resource_manager.materials.empty()) {
        if (views.flagged[0]) mesh.build_vertex_debug_mesh(*entity->meshes[0]);
        if (views.flagged[1]) mesh.build_edge_debug_mesh(*entity->meshes[1]);
        if (views.flagged[2]) mesh.build_face_debug_mesh(*entity->meshes[2]);
    }
    views = {};
}

// Where "Create New Face" puts its square: the ground in the middle of the view.
qorVector view_centre_point(const Mission& mission, const qorFrame& camera) {
    // The camera looks along its y axis, so this is the middle of the view.
    const qorVector ahead = camera.y_axis;
    const qorVector end = camera.o.add(ahead.scaled(ground_reach));
    qorVector point;
    if (pick_ground_point(mission, camera.o, end, point)) return point;
    point = camera.o.add(ahead.scaled(new_face_distance));
    point.w = 1.0f;
    return point;
}

} // namespace

// Shared by the frame step and the dialog panel: the panel only raises flags, and
// edit_mode_ai_mesh_frame does the rebuilding on its next run.
Ai_mesh_views& ai_mesh_views() {
    static Ai_mesh_views views;
    return views;
}

// Works only on its arguments and reads no input device itself; edit_mode_ai_mesh_frame gathers
// the input beforehand. The pick comes first, then the mode keys, then moving, turning, scaling
// and the clipboard keys, so later steps act on what the earlier ones selected.
Ai_mesh_frame_result step_ai_mesh_edit(AI_mesh& mesh, Edit_state& edit, const Ai_mesh_frame_input& in,
                                       Ai_mesh_views& views) {
    Ai_mesh_frame_result result;
    const Manipulation_keys& k = in.keys;
    // The mode is stored twice, and the edit state's copy is the one that counts at the start of
    // the frame.
    mesh.selection_mode = edit.ai_mesh_selection_mode;
    const int mode = mesh.selection_mode;
    // The range test also protects the flag array, which is indexed with the mode below.
    if (in.right_pressed && mode >= ai_select_vertices && mode <= ai_select_faces) {
        // A plain click clears the mode's selection before the toggle, so clicking a selected
        // element leaves it selected alone and clicking empty space leaves nothing. With Ctrl the
        // rest is kept and the toggle adds or removes one element.
        if (!k.ctrl) {
            mesh.select_all(mode, false);
            views.flagged[mode] = true;
        }
        if (mode == ai_select_vertices) {
            if (AI_mesh_vertex* v = mesh.pick_vertex(in.ray_start, in.ray_direction)) {
                v->selected = v->selected ? 0 : 1;
                // Forgets the vertex again when the click deselected it.
                mesh.picked = v->selected ? v : nullptr;
                views.flagged[0] = true;
            }
        } else if (mode == ai_select_edges) {
            if (AI_mesh_edge* e = mesh.pick_edge(in.ray_start, in.ray_direction)) {
                e->selected = e->selected ? 0 : 1;
                views.flagged[1] = true;
            }
        } else if (AI_mesh_face* f = mesh.pick_face(in.ray_start, in.ray_direction)) {
            f->selected = f->selected ? 0 : 1;
            views.flagged[2] = true;
            result.face_picked = true;
            // Shown as an unsigned number, so a group of -1 appears as 4294967295.
            result.picked_face_id = static_cast<std::uint32_t>(f->group);
        }
    }
    const float s = k.ctrl ? slow_speed : normal_speed;
    // Handled after the pick, so a click in the same frame still used the old mode, while the
    // operations below use the new one. If several mode keys go down together, the highest mode
    // wins.
    for (int m = 0; m < 3; ++m)
        if (in.mode_key[m]) {
            edit.ai_mesh_selection_mode = mesh.selection_mode = m;
            result.mode_changed = true;
            views.flag_all();
        }
    const int current = mesh.selection_mode;
    bool acted = false;
    if (k.g) {
        // The ground axes are turned by the camera's yaw so that the drag follows the view. With
        // yaw 0, dx = dy = 10 and normal speed, the move is (0.03, -0.03).
        qorAxes_2d ground{{1.0f, 0.0f}, {0.0f, 1.0f}};
        rotate_axes_2d(ground, k.camera_yaw);
        const float kx = k.dx * 0.01f * s;
        const float ky = k.dy * 0.01f * s;
        mesh.translate_marked(
            current, {ground.a.x * kx - ground.b.x * ky, ground.a.y * kx - ground.b.y * ky, 0.0f, 0.0f});
        acted = true;
    }
    if (k.t) {
        // Uses the raw vertical mouse movement: 20 units at normal speed move the selection by
        // -0.06 in height. Alt turns the move into zero.
        const float z = k.alt ? 0.0f : -s * 0.01f * static_cast<float>(in.raw_dy);
        mesh.translate_marked(current, {0.0f, 0.0f, z, 0.0f});
        acted = true;
    }
    // Both mouse directions add up, so movements of opposite sign cancel: dx = 100 with dy = 0
    // gives 100 * 0.005 * 0.3 = 0.15 radians.
    const float angle = (k.dy + k.dx) * 0.005f * s;
    // B is excluded because the axis keys then choose the axes to scale instead of the axes to
    // turn about.
    if (!k.alt && !k.b) {
        const bool held[3] = {k.x, k.y, k.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (!held[axis]) continue;
            // A new frame for each held axis, so every turn is applied on its own, in the order x,
            // y, z.
            qorFrame turn;
            if (axis == 0) turn.rotate_about_x(angle);
            if (axis == 1) turn.rotate_about_y(angle);
            if (axis == 2) turn.rotate_about_z(angle);
            mesh.rotate_marked(current, turn);
            acted = true;
        }
    }
    if (k.b && !k.alt) {
        // A factor just below or above 1, applied again each frame: a combined movement of 100 at
        // normal speed gives 1 - 0.0075 = 0.9925, so positive movement shrinks.
        const float m = 1.0f - (k.dy + k.dx) * 0.005f * s * 0.05f;
        // Without an axis key the scaling is uniform; otherwise each held axis is scaled
        // separately.
        if (!k.x && !k.y && !k.z) mesh.scale_marked(current, {m, m, m, 0.0f});
        if (k.x) mesh.scale_marked(current, {m, 1.0f, 1.0f, 0.0f});
        if (k.y) mesh.scale_marked(current, {1.0f, m, 1.0f, 0.0f});
        if (k.z) mesh.scale_marked(current, {1.0f, 1.0f, m, 0.0f});
        acted = true;
    }
    if (in.del) {
        mesh.delete_selection();
        acted = true;
    }
    if (in.copy) {
        mesh.copy_selection(in.camera_frame);
        acted = true;
    }
    if (in.paste) {
        mesh.paste(in.camera_frame);
        acted = true;
    }
    // Every operation above ends here, so a new one only has to set acted to get its views redrawn
    // and the edit marked as modified.
    if (acted) {
        views.flag_all();
        edit.modified = 1;
    }
    return result;
}

// Collects this frame's input, lets step_ai_mesh_edit change the mesh, then carries the result to
// the dialog and the debug views.
void edit_mode_ai_mesh_frame(Tactical_window& window) {
    if (!current_game || !has_current_mission()) return;
    Mission& mission = current_mission();
    Edit_state& edit = current_game->edit_state;
    if (mission.ai_mesh_entity && !window.screen.hide_highlights) mission.ai_mesh_entity->visible = 1;
    // Stored every frame because the panel's "Create New Face" handler has no camera and takes the
    // point from the edit state.
    edit.new_face_point = view_centre_point(mission, window.camera.frame);

    Ai_mesh_frame_input in;
    in.keys = read_manipulation_keys(window.screen.yaw);
    in.raw_dy = input_manager.mouse_y;
    in.right_pressed = input_manager.key_went_down(edit_keys::right_mouse);
    // The ray is needed only for picking, so it is left unset on frames without a press.
    if (in.right_pressed) {
        qorVector end;
        window.camera.mouse_ray(static_cast<float>(UI_manager.cursor_x),
                                static_cast<float>(UI_manager.cursor_y), in.ray_start, end);
        in.ray_direction = end.subtract(in.ray_start);
        // A direction has no position part, so w is cleared before normalizing.
        in.ray_direction.w = 0.0f;
        in.ray_direction.normalize();
    }
    const int mode_keys[3] = {edit_keys::one, edit_keys::two, edit_keys::three};
    for (int m = 0; m < 3; ++m)
        in.mode_key[m] = input_manager.key_went_down(mode_keys[m]);
    in.del = input_manager.key_went_down(edit_keys::del);
    const bool shift = either_down(edit_keys::left_shift, edit_keys::right_shift);
    in.copy = in.keys.ctrl && input_manager.key_went_down(edit_keys::c);
    // Ctrl+Shift+V is deliberately not taken as paste.
    in.paste = in.keys.ctrl && !shift && input_manager.key_went_down(edit_keys::v);
    in.camera_frame = window.camera.frame;

    Ai_mesh_views& views = ai_mesh_views();
    const Ai_mesh_frame_result result = step_ai_mesh_edit(mission.ai_mesh, edit, in, views);
    Edit_mode_dialog& dialog = edit_mode_dialog();
    if (result.face_picked)
        if (Dialog_control* id = dialog.form().find(edc_ai_mesh_id))
            id->text = std::to_string(result.picked_face_id);
    if (result.mode_changed) dialog.update_mode_buttons();
    // Flags raised by the panel since the last frame are served here too, even when the step
    // itself changed nothing.
    if (views.any()) {
        // Centres, neighbours and normals follow the edit, so the battle's searches see the new mesh.
        mission.ai_mesh.update_derived_data();
        rebuild_views(mission.ai_mesh, mission.ai_mesh_entity, views);
    }
}

// ---- The panel

void add_ai_mesh_controls(platform::Dialog_form& form) {
    // The controls are created hidden; show_ai_mesh_controls decides later which of them appear.
    for (const Panel_button& b : panel_buttons) {
        form.controls.emplace_back(b.id, Dialog_control_kind::button, b.caption, b.place);
        form.controls.back().visible = false;
    }
    form.controls.emplace_back(edc_ai_mesh_id_caption, Dialog_control_kind::label,
                               "AIMesh ID:", Rect{0, 340, 96, 20});
    form.controls.emplace_back(edc_ai_mesh_id, Dialog_control_kind::text_edit, "", Rect{102, 338, 198, 20});
    for (int id : {edc_ai_mesh_id_caption, edc_ai_mesh_id})
        form.find(id)->visible = false;
    // The sub-mode's own button works now that the panel exists.
    if (Dialog_control* mode = form.find(edc_edit_ai_mesh)) mode->enabled = true;
}

// Needs add_ai_mesh_controls to have run on this form, since the controls it looks up are used
// without a null test.
void show_ai_mesh_controls(platform::Dialog_form& form, const Edit_state& edit) {
    const bool shown = edit.submode == edit_ai_mesh;
    // Clamped because the mode is used as a shift count and compared with the three mode buttons.
    const int mode = std::clamp(edit.ai_mesh_selection_mode, 0, 2);
    for (const Panel_button& b : panel_buttons) {
        Dialog_control& control = *form.find(b.id);
        control.visible = shown;
        // In edge mode the tested bit is 2, so Extrude with mask 2 is enabled and Connect with
        // mask 1 is not.
        control.enabled = (b.modes & (1u << mode)) != 0;
    }
    for (int m = 0; m < 3; ++m) {
        Dialog_control& button = *form.find(selection_mode_buttons[m]);
        // The current mode's button becomes a checked push button so it stays visibly pressed; the
        // other two turn back into plain buttons.
        button.kind = m == mode ? Dialog_control_kind::push_check_box : Dialog_control_kind::button;
        button.checked = m == mode;
    }
    for (int id : {edc_ai_mesh_id_caption, edc_ai_mesh_id})
        form.find(id)->visible = shown && mode == ai_select_faces;
    // Emptied on every call, so the id of an earlier face does not linger in the field.
    form.find(edc_ai_mesh_id)->text.clear();
}

namespace {

void fail_with(const char* text) {
    platform::show_message_box(warning_caption, text, platform::Box_icon::warning);
}

// The id field's text as an unsigned 32-bit number; false for anything else.
bool read_face_id(const std::string& text, std::uint32_t& id) {
    // Ten digits are enough for 4294967295 and far too few to overflow the 64-bit parse. The digit
    // test rejects signs and spaces, which strtoull would accept.
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // Ten digits can still be too many: 9999999999 passes the length test and is turned away here,
    // with id left unchanged.
    if (value > 0xFFFFFFFFull) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

// Returns true when the action belonged to this panel and false when it did not, so the caller can
// tell whether it is still open.
bool handle_ai_mesh_action(Edit_mode_dialog& dialog, Edit_state& edit, Mission& mission,
                           const Dialog_action& action) {
    const int id = action.control;
    AI_mesh& mesh = mission.ai_mesh;
    Ai_mesh_views& views = ai_mesh_views();
    // The id is applied when the field loses focus, not on each keystroke; text that is no valid
    // number empties the field and leaves the faces alone.
    if (action.kind == Dialog_action_kind::focus_lost && id == edc_ai_mesh_id) {
        Dialog_control& field = *dialog.form().find(id);
        std::uint32_t value = 0;
        if (read_face_id(action.text, value)) {
            field.text = action.text;
            // The reverse of the cast made when a face is picked: 4294967295 is stored as -1 and
            // shown as 4294967295 again.
            mesh.set_selected_faces_id(static_cast<std::int32_t>(value));
            edit.modified = 1;
            views.flagged[2] = true;
        } else {
            field.text.clear();
        }
        return true;
    }
    if (action.kind != Dialog_action_kind::pressed && action.kind != Dialog_action_kind::toggled)
        return false;
    if (id == edc_edit_ai_mesh) {
        edit.submode = edit_ai_mesh;
        dialog.update_mode_buttons();
        return true;
    }
    // Relies on the ids of the panel's buttons lying between these two; a button numbered outside
    // the range would never reach the switch.
    if (id < edc_create_ai_mesh || id > edc_break_selected) return false;
    // Brought up to date first, because a press can arrive before the frame step has copied the
    // mode to the mesh.
    mesh.selection_mode = edit.ai_mesh_selection_mode;
    // Writes both copies of the mode together, so that dialog and mesh cannot disagree.
    const auto set_mode = [&](int mode) {
        edit.ai_mesh_selection_mode = mesh.selection_mode = mode;
        dialog.update_mode_buttons();
        views.flag_all();
    };
    const auto changed = [&] {
        edit.modified = 1;
        views.flag_all();
    };
    // A refused operation raises no flag and does not mark the edit as modified; the user only
    // gets the reason.
    const auto outcome = [&](bool success, const char* failure) {
        if (success)
            changed();
        else
            fail_with(failure);
    };
    switch (id) {
    case edc_create_ai_mesh:
        if (platform::ask_ok_cancel(warning_caption, "Are you sure?", platform::Box_icon::warning) ==
            platform::Box_answer::ok) {
            mission.create_ai_mesh();
            views.flag_all();
        }
        break;
    case edc_vertex_mode:
    case edc_edge_mode:
    case edc_face_mode:
        // Depends on the three ids being consecutive in the order vertex, edge, face, giving 0, 1
        // and 2.
        set_mode(id - edc_vertex_mode);
        break;
    case edc_convert_to_vertices:
        // The conversion runs while the mesh is still in the old mode; the switch to the target
        // mode comes after it. The same order holds for the other two conversions.
        mesh.convert_selection_to_vertices();
        set_mode(ai_select_vertices);
        break;
    case edc_convert_to_edges:
        mesh.convert_selection_to_edges();
        set_mode(ai_select_edges);
        break;
    case edc_convert_to_faces:
        mesh.convert_selection_to_faces();
        set_mode(ai_select_faces);
        break;
    case edc_grow_selection:
        ai_mesh_grow_selection(mesh);
        // Growing alters only the selection, so the edit is not marked as modified and just the
        // current mode's view is redrawn.
        views.flagged[std::clamp(mesh.selection_mode, 0, 2)] = true;
        break;
    case edc_extrude:
        ai_mesh_extrude(mesh);
        changed();
        break;
    case edc_break_selected:
        ai_mesh_break_selected(mesh);
        changed();
        break;
    case edc_create_new_face:
        // Uses the point left by the last frame step, not one worked out at the moment of the
        // press.
        ai_mesh_create_new_face(mesh, edit.new_face_point);
        changed();
        break;
    case edc_remove:
        outcome(ai_mesh_remove_edge(mesh, nullptr), remove_failed);
        break;
    case edc_connect:
        outcome(mesh.split_face_at_selected_diagonal(), connect_failed);
        break;
    case edc_fill:
        outcome(ai_mesh_fill(mesh), fill_failed);
        break;
    case edc_weld:
        // Welding is offered for both vertices and edges, so the failure text has to match the
        // mode in use.
        outcome(ai_mesh_weld(mesh),
                mesh.selection_mode == ai_select_edges ? weld_edge_failed : weld_vertex_failed);
        break;
    case edc_subdivide:
        outcome(mesh.split_selected_edge(), subdivide_failed);
        break;
    default:
        break;
    }
    return true;
}
