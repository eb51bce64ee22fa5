// Selecting, moving, turning, scaling and deleting scene objects, and their highlights.
#include "program/src/agents/Mission_object_record.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>

namespace {

// Ctrl trades this factor for slow_speed, a twentieth of it, in moves, turns and scaling alike.
// With G, 100 units of mouse travel shift the object 100 * 0.01 * 0.3 = 0.3, or 0.015 with Ctrl.
constexpr float normal_speed = 0.3f;
constexpr float slow_speed = 0.015f;

bool either_down(int first, int second) {
    return input_manager.key_down(first) || input_manager.key_down(second);
}

// Constant time, but the last id takes the freed place, so order is not kept. The list must not be
// empty.
void remove_swapping_last(std::vector<std::int32_t>& list, std::size_t index) {
    list[index] = list.back();
    list.pop_back();
}

// A direction given in the old axes, carried into the new ones.
qorVector carry(const qorFrame& old_axes, const qorFrame& new_axes, const qorVector& v) {
    return new_axes.rotate_to_parent(old_axes.rotate_to_local(v));
}

} // namespace

Manipulation_keys read_manipulation_keys(float camera_yaw) {
    using namespace edit_keys;
    Manipulation_keys keys;
    keys.dx = static_cast<float>(input_manager.mouse_moved_x);
    keys.dy = static_cast<float>(input_manager.mouse_moved_y);
    keys.ctrl = either_down(left_ctrl, right_ctrl);
    keys.alt = either_down(left_alt, right_alt);
    keys.left_shift = input_manager.key_down(left_shift);
    keys.g = input_manager.key_down(g);
    keys.t = input_manager.key_down(t);
    keys.r = input_manager.key_down(r);
    keys.x = input_manager.key_down(x);
    keys.y = input_manager.key_down(y);
    keys.z = input_manager.key_down(z);
    keys.u = input_manager.key_down(u);
    keys.b = input_manager.key_down(b);
    keys.b_pressed = input_manager.key_went_down(b);
    keys.camera_yaw = camera_yaw;
    return keys;
}

// Changes the caller's position, axes and scale in place and reports which of them were touched.
// Several keys can act in one call. manipulating is raised here but not lowered, so clearing it is
// left to the caller.
Manipulation_result apply_manipulation_keys(const Manipulation_keys& keys, qorVector& position,
                                            qorFrame& axes, qorVector& scale, bool& manipulating,
                                            qorFrame& rotation_template, const qorFrame* last_axes) {
    Manipulation_result result;
    const float s = keys.ctrl ? slow_speed : normal_speed;
    // Both mouse directions add up, so opposite travel cancels out. Travel of 30 and 10 gives 40 *
    // 0.0025 * 0.3 = 0.03 radians.
    const float angle = (keys.dy + keys.dx) * 0.0025f * s;
    if (keys.g) {
        qorAxes_2d ground{{1.0f, 0.0f}, {0.0f, 1.0f}};
        // Turned by the camera's yaw so that the object follows the mouse as seen in the view, not
        // along the world axes.
        rotate_axes_2d(ground, keys.camera_yaw);
        const float kx = keys.dx * 0.01f * s;
        const float ky = keys.dy * 0.01f * s;
        position.x += ground.a.x * kx - ground.b.x * ky;
        position.y += ground.a.y * kx - ground.b.y * ky;
        result.moved = manipulating = true;
    }
    if (keys.t) {
        // Alt sets the height to absolute zero, not to the ground below; without it the height
        // follows vertical mouse travel.
        if (keys.alt)
            position.z = 0.0f;
        else
            position.z -= s * 0.003f * keys.dy;
        result.moved = manipulating = true;
    }
    if (keys.r) {
        if (keys.left_shift) {
            // Starting from a fresh frame means that without a last selected object the template
            // falls back to default axes, not to those of an earlier capture.
            rotation_template = qorFrame{};
            if (last_axes) {
                rotation_template.x_axis = last_axes->x_axis;
                rotation_template.y_axis = last_axes->y_axis;
                rotation_template.z_axis = last_axes->z_axis;
            }
        }
        axes.x_axis = rotation_template.x_axis;
        axes.y_axis = rotation_template.y_axis;
        axes.z_axis = rotation_template.z_axis;
        result.rotated = true;
    }
    if (!keys.alt && !keys.b) {
        if (keys.x) axes.rotate_about_x(angle);
        if (keys.y) axes.rotate_about_y(angle);
        if (keys.z) axes.rotate_about_z(angle);
        if (keys.x || keys.y || keys.z) result.rotated = manipulating = true;
    }
    if (keys.u) {
        // Turns the three axes about the vertical: x and y components rotate and z stays. A
        // quarter turn takes an axis (1, 0, 0) to (0, 1, 0).
        const float c = std::cos(angle);
        const float sn = std::sin(angle);
        for (qorVector* axis : {&axes.x_axis, &axes.y_axis, &axes.z_axis}) {
            const float x = axis->x;
            const float y = axis->y;
            axis->x = x * c - y * sn;
            axis->y = x * sn + y * c;
        }
        result.rotated = manipulating = true;
    }
    // A factor near one, applied anew on each call, so scaling compounds. Travel of 100 gives an
    // angle of 0.075 and a factor of 0.99625; positive travel shrinks, negative grows.
    const float m = 1.0f - angle * 0.05f;
    if (keys.b && !keys.alt) {
        const bool any_axis = keys.x || keys.y || keys.z;
        if (!any_axis || keys.x) scale.x *= m;
        if (!any_axis || keys.y) scale.y *= m;
        if (!any_axis || keys.z) scale.z *= m;
        result.scaled = manipulating = true;
    }
    if (keys.b_pressed && keys.alt) {
        scale = {1.0f, 1.0f, 1.0f, 1.0f};
        result.scaled = manipulating = true;
    }
    return result;
}

// Run before listed ids are turned into records, since an object may have gone in the meantime. If
// the current object is gone, the last surviving id takes over, or -1 when none is left.
void drop_stale_selection(Edit_state& edit, const Mission& mission) {
    const std::size_t before = edit.selection.size();
    std::erase_if(edit.selection,
                  [&mission](std::int32_t id) { return !mission.mission_objects.is_valid(id); });
    if (edit.selected_object != -1 && !mission.mission_objects.is_valid(edit.selected_object))
        edit.selected_object = edit.selection.empty() ? -1 : edit.selection.back();
    else if (before != edit.selection.size() && edit.selected_object == -1 && !edit.selection.empty())
        edit.selected_object = edit.selection.back();
}

bool select_hovered_object(Edit_state& edit, int hovered, bool ctrl, Battle_screen& screen) {
    std::vector<std::int32_t>& list = edit.selection;
    if (ctrl && hovered == -1) return true;
    if (ctrl) {
        const auto found = std::find(list.begin(), list.end(), hovered);
        // Deselecting the current object hands its role to whatever is last after the swap: [4, 7,
        // 9] with 4 current becomes [9, 7] with 7 current.
        if (hovered == edit.selected_object && found != list.end()) {
            remove_swapping_last(list, static_cast<std::size_t>(found - list.begin()));
            edit.selected_object = list.empty() ? -1 : list.back();
            screen.hovered_object = edit.selected_object;
            screen.labels_dirty = 1;
            return true;
        }
        if (found != list.end()) {
            list.erase(found);
            screen.hovered_object = edit.selected_object;
            screen.labels_dirty = 1;
            return true;
        }
    } else {
        list.clear();
        edit.selected_object = -1;
        screen.labels_dirty = 1;
    }
    if (hovered != -1) {
        edit.selected_object = hovered;
        // Keeps ids unique: a second copy would be moved and turned twice by manipulate_selection.
        std::erase(list, hovered);
        list.push_back(hovered);
        screen.labels_dirty = 1;
    }
    return true;
}

void select_all_objects(Edit_state& edit, const Mission& mission) {
    edit.selection.clear();
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id))
        edit.selection.push_back(id);
    edit.selected_object = edit.selection.empty() ? -1 : edit.selection.front();
}

void delete_selected_objects(Edit_state& edit, Mission& mission) {
    drop_stale_selection(edit, mission);
    std::vector<std::int32_t>& list = edit.selection;
    while (!list.empty()) {
        // Takes the highest id first: [3, 8, 5] is removed as 8, 5, 3. Each id leaves the list
        // before its object is removed, so the list does not name an object already gone.
        const auto highest = std::max_element(list.begin(), list.end());
        const std::int32_t id = *highest;
        remove_swapping_last(list, static_cast<std::size_t>(highest - list.begin()));
        mission.remove_mission_object(id, true);
    }
    edit.modified = 1;
    edit.selected_object = -1;
}

// Runs the keys on copies of the current object's placement, then passes the resulting shift and
// turn on to the selected objects, so the group moves as one. Scaling goes to the current object
// alone.
Manipulation_result manipulate_selection(Edit_state& edit, Mission& mission, const Manipulation_keys& keys,
                                         bool& manipulating) {
    drop_stale_selection(edit, mission);
    Manipulation_result result;
    if (!mission.mission_objects.is_valid(edit.selected_object)) return result;
    Mission_object_record& current = *mission.mission_objects.record_at(edit.selected_object);
    // A copy, not a reference: the loop below can rewrite the current object's own record, and the
    // others still need the earlier placement.
    const qorFrame old_frame = current.frame;
    qorVector position = current.frame.o;
    qorFrame axes = current.frame;
    qorVector scale{current.scale[0], current.scale[1], current.scale[2], 1.0f};
    const qorFrame* last_axes =
        edit.selection.empty() ? nullptr : &mission.mission_objects.record_at(edit.selection.back())->frame;
    result =
        apply_manipulation_keys(keys, position, axes, scale, manipulating, edit.rotation_template, last_axes);
    // Plain R gives the objects the template's axes and leaves their positions; with left shift
    // the turn is carried round the current object instead.
    const bool template_only = keys.r && !keys.left_shift;
    for (std::int32_t id : edit.selection) {
        Mission_object_record& object = *mission.mission_objects.record_at(id);
        if (result.moved) {
            object.frame.o.add_in_place(position.subtract(old_frame.o));
            if (object.entity) object.entity->moved = 1;
        }
        if (result.rotated) {
            if (template_only) {
                object.frame.x_axis = axes.x_axis;
                object.frame.y_axis = axes.y_axis;
                object.frame.z_axis = axes.z_axis;
            } else {
                // Runs after the shift, so both ends of the offset have moved and it is still the
                // old one. An object 2 along x from the pivot ends 2 along y after a quarter turn
                // about z.
                const qorVector offset = object.frame.o.subtract(position);
                object.frame.o = position.add(carry(old_frame, axes, offset));
                object.frame.o.w = 1.0f;
                object.frame.x_axis = carry(old_frame, axes, object.frame.x_axis);
                object.frame.y_axis = carry(old_frame, axes, object.frame.y_axis);
                object.frame.z_axis = carry(old_frame, axes, object.frame.z_axis);
            }
            if (object.entity) object.entity->moved = 1;
        }
        mission.apply_object_frame_and_scale(id);
    }
    if (result.scaled) {
        current.scale[0] = scale.x;
        current.scale[1] = scale.y;
        current.scale[2] = scale.z;
        mission.apply_object_frame_and_scale(edit.selected_object);
    }
    return result;
}

qorFrame scaled_frame(const Mission_object_record& object) {
    qorFrame frame = object.frame;
    frame.x_axis = frame.x_axis.scaled(object.scale[0]);
    frame.y_axis = frame.y_axis.scaled(object.scale[1]);
    frame.z_axis = frame.z_axis.scaled(object.scale[2]);
    return frame;
}

// Keeps just the horizontal part of the view, so the frame stands upright when the camera is
// pitched. Looking along (0, 1, 0), the cross product with up gives right as (1, 0, 0).
qorFrame camera_front_frame(const qorFrame& camera) {
    qorFrame front;
    // The camera looks along minus its third axis.
    qorVector forward{-camera.z_axis.x, -camera.z_axis.y, 0.0f, 0.0f};
    forward.normalize();
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    qorVector right = cross_product(forward, up);
    right.normalize();
    front.x_axis = right;
    front.y_axis = forward;
    front.z_axis = up;
    front.o = camera.o.add(forward);
    front.o.w = 1.0f;
    return front;
}

namespace {

void append_object_meshes(qorMesh& highlight, const qorFrame& placement, const Mission_object_record& object,
                          std::uint32_t colour) {
    // An odd number of negative scales mirrors the shape and reverses its triangles, so
    // append_mesh is told: (-1, 1, 1) is mirrored, (-1, -1, 1) is not.
    const bool mirrored = object.scale[0] * object.scale[1] * object.scale[2] < 0.0f;
    const qorEntity& entity = *object.entity;
    for (const qorMesh* mesh : entity.meshes)
        if (mesh) highlight.append_mesh(*mesh, placement, 0, colour, mirrored);
    for (const qorMeta_mesh* set : entity.meta_meshes) {
        if (!set || set->current_level < 0 || set->current_level >= meta_mesh_levels) continue;
        for (const qorMesh* mesh : set->levels[set->current_level])
            if (mesh) highlight.append_mesh(*mesh, placement, 0, colour, mirrored);
    }
}

} // namespace

void add_object_highlight(qorMesh& highlight, const qorFrame& relative_to, const Mission& mission, int object,
                          std::uint32_t colour) {
    if (!mission.mission_objects.is_valid(object)) return;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    if (!record.entity) return;
    append_object_meshes(highlight, relative_to.frame_to_local(scaled_frame(record)), record, colour);
}

void draw_object_highlight(qorMesh& highlight, const Mission& mission, int object, std::uint32_t colour) {
    // Cleared before the checks, so an invalid object or one without an entity leaves an empty
    // highlight.
    highlight.clear_geometry();
    if (!mission.mission_objects.is_valid(object)) return;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    if (!record.entity) return;
    // Relative to the object's own unscaled frame, the placement comes down to its scale alone, so
    // the highlight has to be drawn at that frame.
    add_object_highlight(highlight, record.frame, mission, object, colour);
}
