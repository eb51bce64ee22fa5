// Edit Objects: the selected object's parts (its entity's meshes, then the meshes of the current level
// of each of its mesh sets) in the combined list, and the chosen part's material colour on the colour
// trackbars. A light the object's entity carries takes the colour too.
#include "program/src/data/Game.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/missions/Mission.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using platform::Dialog_control;

namespace {

// A light's colour is the trackbar's tenth, in whole steps.
constexpr int light_colour_divisor = 10;

const qorEntity* part_entity(const Mission& mission, int object) {
    if (!mission.mission_objects.is_valid(object)) return nullptr;
    return mission.mission_objects.record_at(object)->entity;
}

// Every part of the entity in list order: (mesh set or -1, mesh within the set's level or entity, part).
void for_each_part(const qorEntity& entity, const std::function<void(int, int, int, qorMesh*)>& visit) {
    // The running number counts null meshes too: with two entity meshes and a set whose level
    // holds three, the set's parts are 2 to 4. It depends on the current level, so a set changing
    // level can shift the numbers after it.
    int part = 0;
    for (std::size_t i = 0; i < entity.meshes.size(); ++i)
        visit(-1, static_cast<int>(i), part++, entity.meshes[i]);
    for (std::size_t s = 0; s < entity.meta_meshes.size(); ++s) {
        const qorMeta_mesh* set = entity.meta_meshes[s];
        // A skipped set takes no part numbers, yet later sets keep their own index.
        if (!set || set->current_level < 0 || set->current_level >= meta_mesh_levels) continue;
        const std::vector<qorMesh*>& level = set->levels[set->current_level];
        for (std::size_t m = 0; m < level.size(); ++m)
            visit(static_cast<int>(s), static_cast<int>(m), part++, level[m]);
    }
}

const Edit_state* selected_object_state() {
    return current_game ? &current_game->edit_state : nullptr;
}

// Truncated, on the trackbars' range; a pack's value that is no number reads 0.
int colour_position(float value) {
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, 0.0f, 255.0f)) : 0;
}

} // namespace

qorMaterial* get_selected_part_material(const Mission& mission, int object, int part) {
    const qorEntity* entity = part_entity(mission, object);
    if (!entity) return nullptr;
    qorMaterial* found = nullptr;
    bool reached = false;
    // for_each_part cannot be stopped early, so the flag makes later visits do nothing. A number
    // beyond the last part does not raise it, and the last part's material is returned; a part
    // without a mesh gives null.
    for_each_part(*entity, [&](int, int, int n, qorMesh* mesh) {
        if (reached) return;
        found = mesh ? mesh->material : nullptr;
        reached = n == part;
    });
    return found;
}

void Edit_mode_dialog::fill_part_list() {
    const Edit_state* edit = selected_object_state();
    const int object = edit ? edit->selected_object : -1;
    // Rebuilds just when the selected object changes. fill_weather_list resets this marker after
    // taking over the shared list, which forces a rebuild here.
    if (object == listed_part_object_) return;
    listed_part_object_ = object;
    Dialog_control& list = control(edc_combined_list);
    list.items.clear();
    list.selected = -1;
    const Mission* mission = running_mission();
    const qorEntity* entity = mission && object >= 0 ? part_entity(*mission, object) : nullptr;
    if (!entity) return;
    for_each_part(*entity, [&list](int set, int mesh, int part, qorMesh*) {
        // Entity meshes read as "3"; set meshes show set, mesh and part number, so mesh 0 of set 1
        // that is part 5 reads "1-0(5)".
        char text[48];
        if (set < 0)
            std::snprintf(text, sizeof text, "%d", mesh);
        else
            std::snprintf(text, sizeof text, "%d-%d(%d)", set, mesh, part);
        list.items.push_back({text, part});
    });
    sort_list_items(list);
    // Sorting may have moved the rows, so the chosen part is found by the number stored in data,
    // not by its row.
    for (std::size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].data == chosen_part) list.selected = static_cast<int>(i);
}

// Reads the material's specular fields back onto the trackbars; with no game, mission or material
// they stay as they were.
void Edit_mode_dialog::show_part_material() {
    const Edit_state* edit = selected_object_state();
    const Mission* mission = running_mission();
    if (!edit || !mission) return;
    const qorMaterial* material = get_selected_part_material(*mission, edit->selected_object, chosen_part);
    if (!material) return;
    control(edc_colour_1).position = colour_position(material->specular_red);
    control(edc_colour_2).position = colour_position(material->specular_green);
    control(edc_colour_3).position = colour_position(material->specular_blue);
    control(edc_value_4).position = colour_position(material->specular_power);
    show_colour_positions();
}

// The reverse of show_part_material. The material and the light are handled separately, so a part
// without a material still lets the light take the colour.
void Edit_mode_dialog::apply_part_colour() {
    const Edit_state* edit = selected_object_state();
    Mission* mission = running_mission();
    if (!edit || !mission || edit->selected_object < 0) return;
    const int t[3] = {control(edc_colour_1).position, control(edc_colour_2).position,
                      control(edc_colour_3).position};
    if (qorMaterial* material = get_selected_part_material(*mission, edit->selected_object, chosen_part)) {
        material->specular_red = static_cast<float>(t[0]);
        material->specular_green = static_cast<float>(t[1]);
        material->specular_blue = static_cast<float>(t[2]);
        material->specular_power = static_cast<float>(control(edc_value_4).position);
    }
    // Only a strategic entity carries a light.
    const auto* entity =
        dynamic_cast<const qorStrategic_entity*>(part_entity(*mission, edit->selected_object));
    if (!entity || !entity->attached_light) return;
    Scene_light& light = *entity->attached_light;
    for (int i = 0; i < 3; ++i) {
        // Integer division before the cast: position 255 gives 25 and 9 gives 0.
        light.diffuse[i] = static_cast<float>(t[i] / light_colour_divisor);
        light.specular[i] = light.diffuse[i];
    }
    // Called once both new colours are in place.
    light.update_intensity();
}

void Edit_mode_dialog::choose_part(int item) {
    Dialog_control& list = control(edc_combined_list);
    if (item < 0 || item >= static_cast<int>(list.items.size())) return;
    list.selected = item;
    // The part number comes from the row's data, because the sorted list's rows need not follow
    // part order.
    chosen_part = list.items[static_cast<std::size_t>(item)].data;
    show_part_material();
}
