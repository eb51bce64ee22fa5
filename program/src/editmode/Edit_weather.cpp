// Edit Weather: the scene's fog, ambient colours, sun and sky light and the renderer's post-effect
// vectors on the dialog's colour trackbars, live; "Update Weather" logs the post-effect values as a
// module record or recomputes the sun's shadow map.
#include "platform/window/Message_box.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using platform::Dialog_control;

namespace {

constexpr float min_fog_value = 0.0001f;
constexpr float max_fog_reciprocal = 10000.0f;
constexpr float ground_light_share = 0.33f; // of the sun in the ground light, as the scene set-up has it

struct Weather_entry {
    const char* text;
    int item;
};
constexpr Weather_entry weather_entries[] = {
    {"Fog", weather_fog},
    {"Ambient", weather_ambient},
    {"SunLight", weather_sun_light},
    {"SkyLight", weather_sky_light},
    {"SunDir", weather_sun_dir},
    {"SkyDir", weather_sky_dir},
    {"PostFX", weather_post_fx},
    {"PFX-1", weather_pfx_1},
    {"PFX-2", weather_pfx_2},
    {"PFX-3", weather_pfx_3},
    {"GroundAmbient", weather_ground_ambient},
};

qorScene* running_scene() {
    Mission* mission = running_mission();
    return mission ? mission->scene : nullptr;
}

// Goes by position in the scene's list: this dialog takes light 0 as the sun and light 1 as the
// sky. Null when the scene has fewer lights.
Scene_light* scene_light(qorScene& scene, std::size_t index) {
    return index < scene.lights.size() ? scene.lights[index] : nullptr;
}

bool has_sky_light(qorScene& scene) {
    const Scene_light* sky = scene_light(scene, 1);
    return sky && sky->kind == scene_light_directional;
}

// The post-effect vector of an item (6 to 9) and its maxima.
float* postfx_vector(int item) {
    // The post-effect items must stay consecutive from weather_post_fx on, since the difference is
    // the row. Other items would index outside, so callers reach this just from the post-effect
    // cases.
    return graphics_manager.postfx.editor_vectors[item - weather_post_fx];
}
const float* postfx_limits(int item) {
    return graphics_manager.postfx.editor_limits + 4 * (item - weather_post_fx);
}

int to_trackbar(float value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(static_cast<int>(value), 0, 255);
}

// The device's half: the shadow bounds over the terrain and the map made again.
void rebuild_sun_shadow_map() {
    Mission* mission = running_mission();
    if (!mission || !mission->scene) return;
    // Bounds are reset even when no map follows; the map is made for scenes not indoor, and on
    // outdoor terrain just with effects enabled.
    shadow_reset_bounds(*mission->scene);
    if ((effects_enabled || (mission->site_flags & site_flag_outdoor_terrain) == 0) &&
        (mission->site_flags & site_flag_indoor) == 0) {
        const Terrain_generator& g = terrain_generator;
        // The inclusive ends take in the vertices on the far edges; setup must wait until the last
        // point is in the bounds.
        for (int x = 0; x <= g.count_x; ++x)
            for (int y = 0; y <= g.count_y; ++y)
                shadow_add_point_to_bounds(g.vertex(x, y).position);
        shadow_setup();
    }
}

} // namespace

// Relights and rebuilds the ground where the scene stands on the generated terrain, then has the
// shadow map made again. Does nothing when both effects and environment shadows are off.
void rebuild_outdoor_terrain_graphics() {
    Mission* mission = running_mission();
    if (!mission || !mission->scene) return;
    if (!effects_enabled && !scene_options.enable_environment_shadows) return;
    // Without effects the ground carries the sun's light in its vertex colours: relit with the
    // scene's sun as it is now.
    if ((mission->site_flags & site_flag_outdoor_terrain) && terrain_generator.scene == mission->scene) {
        if (const Scene_light* sun = mission->scene->find_sun_light())
            terrain_generator.sun_colour = sun->get_diffuse();
        terrain_generator.take_sun_from_scene();
        // Pieces are counted row by row, but the marks lie in rows of terrain_max_pieces: with
        // three pieces across, i = 7 is row 2, column 1. Marks have to be set before
        // rebuild_marked_pieces runs.
        for (int i = 0; i < terrain_generator.pieces_x * terrain_generator.pieces_y; ++i)
            terrain_generator.piece_rebuild[(i / terrain_generator.pieces_x) * terrain_max_pieces +
                                            i % terrain_generator.pieces_x] = 0x7FFF;
        terrain_generator.rebuild_marked_pieces();
    }
    // The map is device work: queued for the device's thread when one draws, else done now.
    if (!post_device_work(directx_run_task, reinterpret_cast<std::uintptr_t>(&rebuild_sun_shadow_map), 0))
        rebuild_sun_shadow_map();
}

void Edit_mode_dialog::fill_weather_list() {
    Dialog_control& list = control(edc_combined_list);
    list.items.clear();
    for (const Weather_entry& entry : weather_entries)
        list.items.push_back({entry.text, entry.item});
    sort_list_items(list);
    // The parts are listed again once the list is theirs again.
    listed_part_object_ = no_listed_part_object;
    list.selected = -1;
    for (std::size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].data == weather_item) list.selected = static_cast<int>(i);
}

// Turns the chosen item's live values into trackbar positions, while apply_weather_values goes the
// other way. Items with three components leave t[3] below 0, so the fourth trackbar keeps its
// place.
void Edit_mode_dialog::show_weather_values() {
    qorScene* scene = running_scene();
    if (!scene) return;
    if ((weather_item == weather_sky_light || weather_item == weather_sky_dir) && !has_sky_light(*scene)) {
        platform::show_message_box("", "no sky light!?", platform::Box_icon::warning);
        // Falls back to fog and refills the list so that its selected row agrees with the item.
        weather_item = weather_fog;
        fill_weather_list();
    }
    float t[4] = {-1.0f, -1.0f, -1.0f, -1.0f}; // below 0: that trackbar is left
    auto from = [&t](const float* v, float scale, float offset) {
        for (int i = 0; i < 3; ++i)
            t[i] = v[i] * scale + offset;
    };
    const Scene_light* sun = scene_light(*scene, 0);
    const Scene_light* sky = scene_light(*scene, 1);
    switch (weather_item) {
    case weather_fog: {
        // Packed with red, green and blue in the lower three bytes, blue lowest: 0xFF405060 puts
        // the bars at 64, 80 and 96.
        const std::uint32_t c = scene->view_settings.fog_colour;
        t[0] = static_cast<float>((c >> 16) & 0xFF);
        t[1] = static_cast<float>((c >> 8) & 0xFF);
        t[2] = static_cast<float>(c & 0xFF);
        // The bar's full length stands for a density of 0.1: 0.05 gives 127.5, shown as 127.
        t[3] = scene->view_settings.fog_density * 10.0f * 255.0f;
        break;
    }
    case weather_ambient:
        from(&scene->ambient_colour.x, 255.0f, 0.0f);
        break;
    case weather_sun_light:
        // The bar spans 0 to 4 per channel, hence the quarter scale: 2.0 gives 127.5, shown as
        // 127.
        if (sun) from(sun->diffuse, 0.25f * 255.0f, 0.0f);
        break;
    case weather_sky_light:
        if (sky) from(sky->diffuse, 255.0f, 0.0f);
        break;
    case weather_sun_dir:
        // Signed components need the offset: 0 lands on 127, which apply_weather_values turns back
        // into 0.
        if (sun) from(sun->direction, 128.0f, 127.0f);
        break;
    case weather_sky_dir:
        if (sky) from(sky->direction, 128.0f, 127.0f);
        break;
    case weather_pfx_3:
        // The active vector is the source for this item, so it is copied into the editor's first
        // and then shown like the others.
        std::copy(graphics_manager.postfx.active.params3, graphics_manager.postfx.active.params3 + 4,
                  postfx_vector(weather_item));
        [[fallthrough]];
    case weather_post_fx:
    case weather_pfx_1:
    case weather_pfx_2: {
        const float* v = postfx_vector(weather_item);
        const float* limits = postfx_limits(weather_item);
        // A zero limit shows 0 instead of dividing by it.
        for (int i = 0; i < 4; ++i)
            t[i] = limits[i] != 0.0f ? v[i] * 255.0f / limits[i] : 0.0f;
        break;
    }
    case weather_ground_ambient:
        from(&scene->ground_ambient_colour.x, 255.0f, 0.0f);
        break;
    default:
        break;
    }
    const int bars[4] = {edc_colour_1, edc_colour_2, edc_colour_3, edc_value_4};
    const int fields[4] = {edc_colour_1_value, edc_colour_2_value, edc_colour_3_value, edc_value_4_number};
    for (int i = 0; i < 4; ++i) {
        if (t[i] < 0.0f) continue;
        control(bars[i]).position = to_trackbar(t[i]);
        // The text comes from the clamped position, so number and bar agree.
        control(fields[i]).text = std::to_string(control(bars[i]).position);
    }
}

void Edit_mode_dialog::apply_weather_values() {
    qorScene* scene = running_scene();
    if (!scene) return;
    const int t1 = control(edc_colour_1).position;
    const int t2 = control(edc_colour_2).position;
    const int t3 = control(edc_colour_3).position;
    const int t4 = control(edc_value_4).position;
    const float c[4] = {static_cast<float>(t1) / 255.0f, static_cast<float>(t2) / 255.0f,
                        static_cast<float>(t3) / 255.0f, static_cast<float>(t4) / 255.0f};
    Scene_light* sun = scene_light(*scene, 0);
    Scene_light* sky = scene_light(*scene, 1);
    auto set3 = [&c](float* target, float scale) {
        for (int i = 0; i < 3; ++i)
            target[i] = c[i] * scale;
    };
    switch (weather_item) {
    case weather_fog: {
        const std::uint32_t colour = 0xFF000000u + static_cast<std::uint32_t>(t1) * 65536u +
                                     static_cast<std::uint32_t>(t2) * 256u + static_cast<std::uint32_t>(t3);
        // Bar 255 gives 0.1 and a fog end of 10; bar 0 would give 0, so the floor makes it 0.0001
        // with an end of 10000.
        const float value = std::max(c[3] / 10.0f, min_fog_value);
        Scene_view_settings& v = scene->view_settings;
        v.fog_enabled = 1;
        v.fog_colour = colour;
        v.fog_density = value;
        v.fog_end = std::clamp(1.0f / value, 0.0f, max_fog_reciprocal);
        break;
    }
    case weather_ambient:
        scene->ambient_colour = {c[0], c[1], c[2], 1.0f};
        break;
    case weather_sun_light:
        if (sun) set3(sun->diffuse, 4.0f);
        break;
    case weather_sky_light:
        if (sky) set3(sky->diffuse, 1.0f);
        break;
    case weather_sun_dir:
    case weather_sky_dir: {
        Scene_light* light = weather_item == weather_sun_dir ? sun : sky;
        if (!light) break;
        // Maps 0 to -1, 127 to 0 and 254 to 1.
        qorVector d{static_cast<float>(t1) / 127.0f - 1.0f, static_cast<float>(t2) / 127.0f - 1.0f,
                    static_cast<float>(t3) / 127.0f - 1.0f, 0.0f};
        // The sun's direction is brought to unit length, with (0, 1, 0) taken when the three bars
        // at 127 leave no direction. The sky's is stored as read.
        if (weather_item == weather_sun_dir) {
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = length > 1e-10f ? qorVector{d.x / length, d.y / length, d.z / length, 0.0f}
                                : qorVector{0.0f, 1.0f, 0.0f, 0.0f};
        }
        light->direction[0] = d.x;
        light->direction[1] = d.y;
        light->direction[2] = d.z;
        break;
    }
    case weather_post_fx:
    case weather_pfx_1:
    case weather_pfx_2:
    case weather_pfx_3: {
        float* v = postfx_vector(weather_item);
        const float* limits = postfx_limits(weather_item);
        for (int i = 0; i < 4; ++i)
            v[i] = c[i] * limits[i];
        // This item is also written to the active parameters; the other three go to the editor's
        // vectors here.
        if (weather_item == weather_pfx_3) std::copy(v, v + 4, graphics_manager.postfx.active.params3);
        break;
    }
    case weather_ground_ambient: {
        // Each colour bar scales ambient plus a share of the sun set by the fourth bar: ambient
        // 0.2, sun 1.0 and full bars give 0.2 + 0.33 = 0.53. The product is stored, and
        // show_weather_values reads that back, not the factors.
        const qorVector a = scene->ambient_colour;
        const qorVector g = sun ? sun->get_diffuse().scaled(ground_light_share) : qorVector{};
        scene->ground_ambient_colour = {c[0] * (a.x + c[3] * g.x), c[1] * (a.y + c[3] * g.y),
                                        c[2] * (a.z + c[3] * g.z), 1.0f};
        break;
    }
    default:
        break;
    }
}

// A new sun direction needs ground and shadows redone. With another item chosen, the post-effect
// vectors are logged, whichever item it is.
void Edit_mode_dialog::update_weather() {
    if (weather_item == weather_sun_dir) {
        rebuild_outdoor_terrain_graphics();
        return;
    }
    const float(&v)[4][4] = graphics_manager.postfx.editor_vectors;
    char text[1024];
    // The first vector contributes just its first component, as an integer, clamped before the
    // cast because a float outside int's range has no defined conversion.
    std::snprintf(text, sizeof text,
                  "(\"latest_postfx_params\", %d, %d, [%.4f, %.4f, %.4f, %.4f], [%.4f, %.4f, %.4f, %.4f], "
                  "[%.4f, %.4f, %.4f, %.4f])",
                  0, static_cast<int>(std::isfinite(v[0][0]) ? std::clamp(v[0][0], -1e9f, 1e9f) : 0.0f),
                  v[1][0], v[1][1], v[1][2], v[1][3], v[2][0], v[2][1], v[2][2], v[2][3], v[3][0], v[3][1],
                  v[3][2], v[3][3]);
    // One write: the log's pieces are kept apart by a space.
    const std::string line = std::string("Current PostFX Parameters: ") + text + "\n";
    Engine_log.write_c_string(line.c_str());
}
