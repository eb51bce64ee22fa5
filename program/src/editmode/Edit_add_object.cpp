// Adding scene objects: the preview of the chosen kind on the ground under the mouse, and the object
// added where it stands or one metre ahead of the camera.
#include "platform/window/Key_codes.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>
#include <vector>

namespace {

constexpr float two_pi = 6.2831853f;
// Starting distance of the nearest-hit search; a contact this far away or farther is not accepted.
constexpr float no_ground = 1000000.0f;
constexpr std::int64_t key_repeat_ticks = 35000; // 0.35 s
// The scene's query skips parts carrying any of the mask's flags: the ground pick skips none.
constexpr std::uint32_t skip_no_parts = 0;

// The battle screen's fields of the add step.
struct Add_state {
    std::int32_t plant_variant = 0;
    // Starts at -1, which equals no real variant, so the first plant chosen counts as not yet
    // previewed.
    std::int32_t previewed_plant_variant = -1;
    // Kept from the last successful pick, because a held manipulation places the preview without
    // picking the ground again.
    qorVector last_ground_point{0.0f, 0.0f, 0.0f, 1.0f};
    // Clock value at which the arrow key went down; 0 means that no press is being timed.
    std::uint32_t down_pressed = 0;
    std::uint32_t up_pressed = 0;
    qorFrame preview_frame; // the preview's own frame, its axes without its scale
    // Where the cursor stood when a held manipulation of the preview began.
    bool holding = false;
    int held_cursor_x = 0;
    int held_cursor_y = 0;
};
Add_state add_state;

// Only the low 32 bits are kept. Unsigned subtraction still gives the right span across a wrap:
// from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ticks.
std::uint32_t clock_low_word() {
    return static_cast<std::uint32_t>(Clocks[application_clock]);
}

// The press time of a held key; a tap steps once, a held key again every frame after 0.35 s.
bool step_key(int key, std::uint32_t& pressed) {
    // Worked out before the press time is updated below, so it judges the earlier press. A key
    // that went down at tick 1000 begins to repeat once the clock is past 36000.
    const bool step = input_manager.key_down(key) && pressed != 0 &&
                      static_cast<std::int64_t>(clock_low_word() - pressed) > key_repeat_ticks;
    if (input_manager.key_went_down(key)) pressed = clock_low_word();
    if (input_manager.key_pressed(key)) pressed = 0;
    return step || input_manager.key_went_down(key);
}

// Upright and facing the camera's heading; the origin kept.
void face_camera_heading(qorFrame& axes, const qorFrame& camera) {
    const qorFrame front = camera_front_frame(camera);
    axes.x_axis = front.x_axis;
    axes.y_axis = front.y_axis;
    axes.z_axis = front.z_axis;
}

void turn_about_up_randomly(qorFrame& axes) {
    axes.rotate_about_z(two_pi * random_float());
}

// Gives 0 for a kind outside the table and for a kind with no more than one variant, so the random
// draw is made only where there is a choice.
int plant_variant_for(int kind) {
    if (kind < 0 || kind >= flora_kind_table.count) return 0;
    const int count = flora_kind_table.kinds[kind].variant_count;
    return count > 1 ? random_int(count) : 0;
}

// Replaces the preview's meshes with those of the chosen kind and notes what was built, which is
// how the frame step knows when to call this again. Scale, height and heading start over here, so
// adjustments made by hand to the previous kind's height and rotation are lost.
void rebuild_preview(Mission& mission, Edit_state& edit, const qorFrame& camera) {
    qorEntity& preview = *mission.preview_entity;
    preview.release_meshes();
    int variant = edit.category == category_plants ? add_state.plant_variant : 0;
    std::vector<qorMesh*> meshes;
    qorMeta_mesh* mesh_set = nullptr;
    mission.collect_preview_meshes(edit.category, edit.kind, variant, meshes, mesh_set);
    for (const qorMesh* mesh : meshes) {
        // The entity gets its own copies, so releasing its meshes at the next rebuild leaves the
        // collected originals alone.
        preview.add_mesh(qorMesh::create_copy(*mesh));
        preview.update_bounds();
    }
    if (mesh_set) preview.add_meta_mesh(clone_meta_mesh(*mesh_set));
    edit.previewed_category = edit.category;
    edit.previewed_kind = edit.kind;
    add_state.previewed_plant_variant = add_state.plant_variant;
    if (edit.randomize_scale) edit.preview_scale = random_preview_scale(random_float());
    edit.preview_height_offset = 0.0f;
    qorFrame& axes = add_state.preview_frame;
    // Resets the axes before the optional random turn, so turns do not pile up from one kind to
    // the next.
    face_camera_heading(axes, camera);
    if (edit.randomize_rotation) turn_about_up_randomly(axes);
    preview.set_frame_and_scale(axes, edit.preview_scale);
    if (edit.category == category_plants) add_state.plant_variant = plant_variant_for(edit.kind);
}

} // namespace

qorVector random_preview_scale(float r) {
    // For example, r = 0.5 gives 0.75 + 0.375 = 1.125 on all three axes.
    const float s = 0.75f + 0.75f * r;
    return {s, s, s, 1.0f};
}

// Collects the parts along the segment first, then collides a capsule of zero radius with each
// face part and keeps the contact closest to start. The point is written only on a hit, so the
// caller's value survives a miss.
bool pick_ground_point(const Mission& mission, const qorVector& start, const qorVector& end,
                       qorVector& point) {
    if (!mission.scene) return false;
    qorCapsule ray;
    ray.set_segment(start, end, 0.0f);
    // Static per thread so that the list's storage can be reused by the picks made every frame.
    thread_local std::vector<qorBody_part*> parts;
    mission.scene->collect_bodies_along_segment(start, end, skip_no_parts, parts);
    float best = no_ground;
    bool hit = false;
    for (qorBody_part* part : parts) {
        if (part->get_type() != body_part_face) continue;
        Body_contact contact;
        if (collide_body_parts(ray, *part, 1, &contact) <= 0) continue;
        const float d = contact.point.subtract(start).length();
        if (d < best) {
            best = d;
            point = contact.point;
            point.w = 1.0f;
            hit = true;
        }
    }
    return hit;
}

// Spawns first and touches the edit state only once the new id proves valid, so a failed spawn
// leaves the selection and the modified flag as they were.
int add_edit_object(Mission& mission, Edit_state& edit, const qorFrame& frame, int plant_variant) {
    if (edit.category == -1 || edit.kind == -1) return -1;
    const int variant = edit.category == category_plants ? plant_variant : 0;
    qorFrame upright = frame;
    upright.o.w = 1.0f;
    const int id = mission.spawn_mission_object(edit.category, edit.kind, variant, upright, 0, -1.0f);
    if (!mission.mission_objects.is_valid(id)) return -1;
    edit.selected_object = id;
    edit.selection.assign(1, id);
    // The spawn call receives no scale, so it is written into the record afterwards and must then
    // be applied to the object explicitly.
    Mission_object_record& object = *mission.mission_objects.record_at(id);
    object.scale[0] = edit.preview_scale.x;
    object.scale[1] = edit.preview_scale.y;
    object.scale[2] = edit.preview_scale.z;
    mission.apply_object_frame_and_scale(id);
    edit.modified = 1;
    return id;
}

// Runs in a fixed order: arrow keys change the kind, the preview is rebuilt if needed,
// manipulation keys are tried, and only a frame without manipulation picks the ground and may add
// an object.
void edit_mode_add_object_frame(Tactical_window& window) {
    if (!current_game || !has_current_mission()) return;
    Mission& mission = current_mission();
    Edit_state& edit = current_game->edit_state;
    Edit_mode_dialog& dialog = edit_mode_dialog();
    qorEntity* preview = mission.preview_entity;
    if (!preview) return;
    // Hidden at the start of each frame and shown again only where it gets a place, so it
    // disappears when the mouse ray meets no ground.
    preview->visible = 0;
    if (step_key(key_down_arrow, add_state.down_pressed)) dialog.step_kind_selection(+1);
    if (step_key(key_up_arrow, add_state.up_pressed)) dialog.step_kind_selection(-1);
    if (edit.category != edit.previewed_category || edit.kind != edit.previewed_kind ||
        (edit.category == category_plants && add_state.plant_variant != add_state.previewed_plant_variant))
        rebuild_preview(mission, edit, window.camera.frame);

    window.screen.manipulating = 0;
    bool manipulating = false;
    // Only the height is read back from this position; the horizontal place always comes from the
    // ground point.
    qorVector position{0.0f, 0.0f, edit.preview_height_offset, 1.0f};
    qorFrame axes = add_state.preview_frame;
    qorVector scale = edit.preview_scale;
    // The most recently selected object's frame is offered to the manipulation step as a
    // reference, or null when there is no valid selection.
    const qorFrame* last_axes = nullptr;
    if (!edit.selection.empty() && mission.mission_objects.is_valid(edit.selection.back()))
        last_axes = &mission.mission_objects.record_at(edit.selection.back())->frame;
    const Manipulation_result result =
        apply_manipulation_keys(read_manipulation_keys(window.screen.yaw), position, axes, scale,
                                manipulating, edit.rotation_template, last_axes);
    window.screen.manipulating = manipulating ? 1 : 0;
    // The manipulation worked on local copies, so each part is taken over only if the result
    // reports it as changed.
    if (result.moved) edit.preview_height_offset = position.z;
    if (result.rotated) {
        add_state.preview_frame.x_axis = axes.x_axis;
        add_state.preview_frame.y_axis = axes.y_axis;
        add_state.preview_frame.z_axis = axes.z_axis;
    }
    if (result.scaled) edit.preview_scale = scale;
    if (result.moved || result.rotated || result.scaled) {
        // The cursor stays where the manipulation began: the preview does not wander off.
        if (!add_state.holding) {
            add_state.held_cursor_x = UI_manager.cursor_x;
            add_state.held_cursor_y = UI_manager.cursor_y;
            add_state.holding = true;
        }
        if (ui_input_source)
            ui_input_source->set_cursor_position(add_state.held_cursor_x, add_state.held_cursor_y);
        // The UI's own cursor is set along with the device's, because the mouse ray below is built
        // from it once the keys are let go.
        UI_manager.cursor_x = add_state.held_cursor_x;
        UI_manager.cursor_y = add_state.held_cursor_y;
        // Rebuilt from the stored ground point each time, so the offset is not added twice: ground
        // at 12 with an offset of 1.5 stays at 13.5 however many frames the key is held.
        add_state.preview_frame.o = add_state.last_ground_point;
        add_state.preview_frame.o.z += edit.preview_height_offset;
        preview->set_frame_and_scale(add_state.preview_frame, edit.preview_scale);
        preview->visible = 1;
        dialog.show_object_properties();
        return;
    }
    add_state.holding = false;
    qorVector start;
    qorVector end;
    window.camera.mouse_ray(static_cast<float>(UI_manager.cursor_x), static_cast<float>(UI_manager.cursor_y),
                            start, end);
    qorVector ground;
    const bool hit = pick_ground_point(mission, start, end, ground);
    if (hit) {
        add_state.last_ground_point = ground;
        add_state.preview_frame.o = ground;
        add_state.preview_frame.o.z += edit.preview_height_offset;
        preview->set_frame_and_scale(add_state.preview_frame, edit.preview_scale);
        preview->visible = 1;
    }
    // A click counts only when the ray met the ground, whereas a double-click request goes ahead
    // without a hit, since it brings its own frame.
    const bool clicked = hit && input_manager.key_went_down(edit_keys::right_mouse);
    if (!clicked && !edit.add_on_double_click) {
        dialog.show_object_properties();
        return;
    }
    qorFrame frame = add_state.preview_frame;
    if (edit.add_on_double_click) {
        frame = edit.camera_front_frame;
        // Cleared before the object is added, so a failed attempt is not repeated on the next
        // frame.
        edit.add_on_double_click = 0;
    }
    if (add_edit_object(mission, edit, frame, add_state.plant_variant) < 0) return;
    dialog.fill_object_list();
    refresh_edit_labels(window);
    // Drawn after the object is added, so the object has the scale the preview showed and the new
    // value is for the next one.
    if (edit.randomize_scale) edit.preview_scale = random_preview_scale(random_float());
    if (edit.randomize_rotation) {
        const qorVector origin = add_state.preview_frame.o;
        // Starting from a fresh frame drops any turn made by hand; only the place is carried over
        // to the next object.
        add_state.preview_frame = qorFrame{};
        add_state.preview_frame.o = origin;
        turn_about_up_randomly(add_state.preview_frame);
    }
    preview->set_frame_and_scale(add_state.preview_frame, edit.preview_scale);
    if (edit.category == category_plants) add_state.plant_variant = plant_variant_for(edit.kind);
    dialog.show_object_properties();
}
