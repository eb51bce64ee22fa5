// The scene object under the mouse: its pick shape, its label and its highlight.
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Finds the scene object the mouse points at and shows its tooltip and highlight. pick_object
// gives each visible object a sphere, tests the mouse ray against it, and tests a collision body
// as well where there is one; choose_picked_object then weighs the nearest sphere hit against the
// nearest body hit. draw_edit_mode_labels stores the result in the screen's hovered_object, writes
// the tooltip and moves the mission's hover entity. hover_memory lasts between calls, so the
// highlight mesh is redrawn only when the object, its scale or its origin changes.
constexpr float ray_radius = 0.0015f;
// Larger than a real hit, which cannot exceed the segment's length, so comparing with it is enough
// to recognise a miss.
constexpr float no_hit = 1e9f;
constexpr float bodiless_prop_radius_limit = 1.5f;

// The sphere is filled for each pickable object and at most one of the two bodies is set. Both
// pointers are borrowed and must not be deleted through the shape.
struct Pick_shape {
    qorVector centre; // world
    float radius = 0.0f;
    // The collision body that the ray must meet as well (the entity's, placed by its scaled frame).
    qorBody_part* body = nullptr;
    // A plant's: its variant's body, placed only once the ray meets the sphere around it.
    const qorBody_part* plant_body = nullptr;
};

// The length of the scale vector, not an average: a scale of (1, 1, 1) gives about 1.73. It is at
// least as large as the scale on each axis, so a sphere multiplied by it errs on the large side.
float scale_length(const Mission_object_record& object) {
    return std::sqrt(object.scale[0] * object.scale[0] + object.scale[1] * object.scale[1] +
                     object.scale[2] * object.scale[2]);
}

qorVector place(const qorFrame& frame, const qorVector& local) {
    // Only rotation and origin are added here; scale has an effect only if the caller passes a
    // scaled frame. w is then set to 1 to mark a point.
    qorVector world = frame.o.add(frame.rotate_to_parent(local));
    world.w = 1.0f;
    return world;
}

bool build_shape(Mission_object_record& object, Pick_shape& shape) {
    const int type = object.meta_type;
    const int kind = object.sub_kind_id;
    if (type == static_cast<int>(meta_type_scene_prop) || type == static_cast<int>(meta_type_runtime_prop)) {
        // A prop of unknown kind cannot be picked, whereas a plant of unknown kind still gets a
        // small sphere below.
        if (kind < 0 || kind >= scene_prop_kind_count) return false;
        const Scene_prop_kind& prop = scene_prop_kinds[kind];
        const qorFrame frame = scaled_frame(object);
        shape.centre = place(frame, {prop.center[0], prop.center[1], prop.center[2], 0.0f});
        shape.radius = prop.radius * scale_length(object);
        if (prop.body && object.entity && object.entity->body_part) {
            shape.body = object.entity->body_part;
        } else {
            // With no body to confirm the hit, a large sphere would catch the mouse far from the
            // prop, so a radius of 2 at scale 1, about 3.46, is cut to 1.5.
            shape.radius = std::min(shape.radius, bodiless_prop_radius_limit);
        }
        return true;
    }
    if (type == static_cast<int>(meta_type_entry_point)) {
        shape.centre = object.frame.o;
        shape.radius = 0.5f;
        return true;
    }
    if (type == static_cast<int>(meta_type_item)) {
        shape.centre = object.frame.o;
        shape.radius = 0.5f * scale_length(object);
        return true;
    }
    if (type == static_cast<int>(meta_type_plant)) {
        if (kind < 0 || kind >= flora_kind_table.count) {
            shape.centre = object.frame.o;
            shape.radius = 0.5f;
            return true;
        }
        const Flora_kind& flora = flora_kind_table.kinds[kind];
        if (flora.variant_count > 0) {
            // Brings the index into 0 to variant_count - 1 before it is used: -7 with 3 variants
            // gives -1, then 1. The result is written back, so picking can change the record.
            object.variation_id = std::abs(object.variation_id % flora.variant_count);
            const Flora_variant& variant = flora.variants[object.variation_id];
            if (variant.body && variant.body->top_part && !variant.body_box.is_empty()) {
                const Resource_box& box = variant.body_box;
                const qorVector middle{(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                                       (box.min[2] + box.max[2]) * 0.5f, 0.0f};
                // Half the box's diagonal reaches its corners from the middle: sides 3, 4 and 0
                // give 2.5, and a largest scale of 2 makes it 5. A scale below 1 does not shrink
                // the sphere.
                const qorVector diagonal{box.max[0] - box.min[0], box.max[1] - box.min[1],
                                         box.max[2] - box.min[2], 0.0f};
                // The body is scaled with the plant; the sphere must hold all of it.
                const float widest = std::max({std::fabs(object.scale[0]), std::fabs(object.scale[1]),
                                               std::fabs(object.scale[2]), 1.0f});
                shape.centre = place(scaled_frame(object), middle);
                shape.radius = 0.5f * diagonal.length() * widest;
                shape.plant_body = variant.body->top_part;
                return true;
            }
        }
        // Without a usable body the sphere sits one unit along the plant's own z axis, whatever
        // its scale.
        shape.centre = place(object.frame, {0.0f, 0.0f, 1.0f, 0.0f});
        shape.radius = 0.75f * scale_length(object);
        return true;
    }
    if (type == static_cast<int>(meta_type_passage)) {
        shape.centre = object.frame.o;
        shape.radius = (object.scale[0] + object.scale[1]) * 0.5f;
        return true;
    }
    return false;
}

// The ray meets the plant's body placed as the plant stands: its frame, its scale.
bool ray_meets_plant_body(qorCapsule& ray, const qorBody_part& source, const Mission_object_record& object) {
    // Works on a copy because scale and transform alter the part, and the source belongs to the
    // variant that other plants may share. Scaling comes before the transform so that it acts
    // along the plant's own axes.
    const std::unique_ptr<qorBody_part> body(copy_body_part_tree(source));
    body->scale({object.scale[0], object.scale[1], object.scale[2], 0.0f});
    body->transform(object.frame);
    return collide_body_parts(ray, *body, 0, nullptr) > 0;
}

// Where the segment first meets the sphere, as a distance from its start; no_hit when it misses.
float segment_sphere_distance(const qorVector& start, const qorVector& end, const qorVector& centre,
                              float radius) {
    const qorVector d = end.subtract(start);
    const float length = d.length();
    // Also keeps a zero-length segment from dividing by zero on the next line.
    if (length <= 0.0f || radius <= 0.0f) return no_hit;
    const qorVector u = d.scaled(1.0f / length);
    const qorVector m = start.subtract(centre);
    // With a unit direction the hit solves t * t + 2 * b * t + c = 0. Start 0, centre 5 along the
    // ray and radius 1 give b = -5, c = 24, disc = 1 and t = 4.
    const float b = dot_product(m, u);
    const float c = m.length_squared() - radius * radius;
    if (c <= 0.0f) return 0.0f; // the start lies inside
    const float disc = b * b - c;
    if (disc < 0.0f) return no_hit;
    const float t = -b - std::sqrt(disc);
    // A negative t means the sphere lies behind the start; one above length means it begins past
    // the end.
    return t >= 0.0f && t <= length ? t : no_hit;
}

} // namespace

int choose_picked_object(const Pick_hit& sphere, const Pick_hit& body, float& distance) {
    // A body wins only when it is more than a fifth nearer: with the sphere at 10, a body at 7.9
    // is chosen, but at 9 the sphere still is. This keeps small sphere-only objects pickable
    // beside large bodies.
    if (sphere.distance * 0.8f > body.distance) {
        distance = body.distance;
        return body.object;
    }
    distance = sphere.distance;
    return sphere.object;
}

int pick_object(Mission& mission, const qorVector& start, const qorVector& end, float& distance) {
    Pick_hit sphere_best;
    Pick_hit body_best;
    qorCapsule ray;
    ray.set_segment(start, end, ray_radius);
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        Mission_object_record& object = *mission.mission_objects.record_at(id);
        if (!object.entity || !object.entity->visible) continue;
        Pick_shape shape;
        if (!build_shape(object, shape)) continue;
        const float d = segment_sphere_distance(start, end, shape.centre, shape.radius + ray_radius);
        if (d >= no_hit) continue;
        // The cheap sphere test has already passed, so the body test runs on few objects. The
        // distance kept is still that of the sphere, so bodies are ranked by where the ray enters
        // their spheres.
        if (shape.body || shape.plant_body) {
            if (shape.body ? collide_body_parts(ray, *shape.body, 0, nullptr) <= 0
                           : !ray_meets_plant_body(ray, *shape.plant_body, object))
                continue;
            if (d < body_best.distance) body_best = {d, id};
        } else if (d < sphere_best.distance) {
            sphere_best = {d, id};
        }
    }
    return choose_picked_object(sphere_best, body_best, distance);
}

// Returns how many lines are in use. The others are empty strings, as are all three for an invalid
// object or unknown type, so a caller may skip blanks instead of counting.
int edit_label_lines(const Mission& mission, int object, char (&lines)[3][128]) {
    for (auto& line : lines)
        line[0] = '\0';
    if (!mission.mission_objects.is_valid(object)) return 0;
    const Mission_object_record& record = *mission.mission_objects.record_at(object);
    const char* name = record.name.c_str();
    // The name goes through "%s" so that a percent sign in it is not read as a format; long names
    // are cut to 127 characters.
    auto set = [&lines](int i, const char* text) { std::snprintf(lines[i], sizeof lines[i], "%s", text); };
    switch (record.meta_type) {
    case 0:
    case 10:
        set(0, "OBJECT");
        set(1, name);
        return 2;
    case 1:
        set(0, "ENTRY");
        // variation_id is the point number here and a passage's target further down, while for a
        // plant it is the variant index.
        std::snprintf(lines[1], sizeof lines[1], "point no: %d", record.variation_id);
        return 2;
    case 2:
        set(0, "ITEM");
        set(1, name);
        return 2;
    case 3:
        set(0, name);
        return 1;
    case 4:
        set(0, "FLORA");
        set(1, name);
        return 2;
    case 5:
        set(0, "PASSAGE");
        std::snprintf(lines[1], sizeof lines[1], "Menu item no: %d", record.variation_2);
        std::snprintf(lines[2], sizeof lines[2], "Target Entry Point: %d", record.variation_id);
        return 3;
    case 6:
    case 7:
    case 8:
        set(0, "SPAWNED ITEM");
        set(1, name);
        return 2;
    case 9:
        set(0, "SHIELD");
        return 1;
    default:
        return 0;
    }
}

namespace {

// What the hover highlight was last built for.
struct Hover_memory {
    // Matches no hovered object, so the first hover builds the highlight.
    std::int32_t object = -1;
    qorVector scale{0.0f, 0.0f, 0.0f, 0.0f};
    qorVector origin{-1.0f, -1.0f, -1.0f, -1.0f};
};
Hover_memory hover_memory;

bool same(const qorVector& a, const qorVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

void draw_edit_mode_labels(Tactical_window& window) {
    if (!has_current_mission() || !current_game) return;
    Mission& mission = current_mission();
    const Edit_state& edit = current_game->edit_state;
    Battle_screen& screen = window.screen;
    // Hidden first, so that each later path which does not show it again leaves no stale
    // highlight.
    if (mission.hover_entity) mission.hover_entity->visible = 0;
    if (screen.hide_highlights) {
        UI_manager.reset_tooltip(nullptr, true);
        UI_manager.set_tooltip_position(0.5f, 0.23f, 0);
        return;
    }
    qorVector start;
    qorVector end;
    window.camera.mouse_ray(static_cast<float>(UI_manager.cursor_x), static_cast<float>(UI_manager.cursor_y),
                            start, end);
    float distance = no_hit;
    const int hovered = pick_object(mission, start, end, distance);
    // The view's depth of field rests on the hovered object.
    if (window.scene_widget && window.camera.far > 0.0f) {
        // A hit at 50 with a far distance of 200 puts the focus at 0.25. At 1 or more the focus
        // keeps its last value, so it does not jump when nothing is hit.
        const float ratio = distance / window.camera.far;
        if (ratio < 0.0f)
            window.scene_widget->view.dof_focus = 0.0f;
        else if (ratio < 1.0f)
            window.scene_widget->view.dof_focus = ratio;
    }
    screen.hovered_object = hovered;
    UI_manager.reset_tooltip(nullptr, true);
    UI_manager.set_tooltip_position(0.1f, 0.13f, 0);
    if (hovered != -1) {
        const bool selected = hovered == edit.selected_object;
        char lines[3][128];
        edit_label_lines(mission, hovered, lines);
        for (int i = 0; i < 3; ++i) {
            if (!lines[i][0]) continue;
            const std::uint32_t colour =
                i == 0 ? (selected ? 0xFFAAAAFFu : 0xFFFFFFFFu) : (selected ? 0xFFAAFF22u : 0xFFFFDF4Fu);
            UI_manager.add_tooltip_line(qorString(lines[i]), i == 0 ? 0.03f : 0.027f, colour, false);
        }
        Mission_object_record& object = *mission.mission_objects.record_at(hovered);
        if (qorEntity* hover = mission.hover_entity) {
            hover->set_frame(object.frame);
            const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
            const qorVector origin = object.entity ? object.entity->frame.o : qorVector{};
            if (!screen.manipulating && !screen.hide_highlights) {
                // The entity's frame is set on each call, but the mesh is redrawn only when one of
                // these three differs.
                if (hovered != hover_memory.object || !same(scale, hover_memory.scale) ||
                    !same(origin, hover_memory.origin)) {
                    if (!hover->meshes.empty() && hover->meshes[0]) {
                        draw_object_highlight(*hover->meshes[0], mission, hovered, highlight_hovered);
                        // Culled by its box, which follows the rebuilt mesh only when asked.
                        hover->meshes[0]->compute_bounding_box();
                        hover->update_bounds();
                    }
                    hover_memory = {hovered, scale, origin};
                }
                hover->visible = 1;
            }
        }
    }
    screen.prompt_kind = prompt_none;
}

void refresh_edit_labels(Tactical_window& window) {
    draw_edit_mode_labels(window);
    window.screen.labels_dirty = 1;
}
