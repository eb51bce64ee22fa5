// The edited scene written back: the mission's props, navigation mesh and ground paint go into the
// scene's record, and the record into the module's scene object file.
#include "program/src/missions/Scene_save.h"

#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_layers.h"

#include <string>

// Carries the edits of a running mission into its scene record and from there to disk.
// save_edited_scene gives the order: the mesh's derived data, the paint and mesh streams, the
// props, then the file. The file comes last because save_scene_objects takes just a scene number
// and writes what the record holds by then. The props step also renumbers the live objects to
// match the new list, so that a second save in the same mission works.
bool write_ground_paint(qorIO_Stream& stream, const Terrain_layers& paint) {
    return paint.write(stream);
}

void store_edited_scene_data(Mission& mission) {
    Site& site = scene_site(mission.site);
    if ((site.flags & site_flag_outdoor_terrain) != 0) {
        // Emptied even when the mission has no paint layers, so an older block cannot stay in the
        // record. An empty stream is what generate_outdoor_ground takes as "no saved paint".
        site.ground_paint_stream.clear();
        if (mission.terrain_layers &&
            !write_ground_paint(site.ground_paint_stream, *mission.terrain_layers)) {
            site.ground_paint_stream.clear();
            post_warning_line(
                "The ground paint of scene %s has more layers or cells than a scene file holds; "
                "it is not saved.",
                site.id.c_str());
        }
    }
    site.ai_mesh_stream.clear();
    mission.ai_mesh.write(site.ai_mesh_stream);
}

void Mission::store_props_in_site() {
    Site& site = scene_site(this->site);
    const int stored = static_cast<int>(site.objects.size());
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        Mission_object_record& object = *mission_objects.record_at(id);
        // word is the object's index in site.objects. An object whose word lies outside the stored
        // list keeps its present kind and name. This pass has to finish before the list is cleared
        // below, since it reads the placed kinds from it.
        if (object.origin != 0 || object.word < 0 || object.word >= stored) continue;
        // Kinds changed while the mission ran are not what the author placed.
        const Mission_object& placed = site.objects[static_cast<std::size_t>(object.word)];
        object.sub_kind_id = placed.kind;
        object.name = placed.id;
    }
    site.objects.clear();
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        Mission_object_record& object = *mission_objects.record_at(id);
        if (object.origin != 0) continue;
        Mission_object copy;
        copy.meta_type = static_cast<decltype(copy.meta_type)>(object.meta_type);
        copy.kind = object.sub_kind_id;
        copy.frame = object.frame;
        copy.id = object.name;
        copy.variation = object.variation_id;
        copy.variation_2 = object.variation_2;
        for (int a = 0; a < 3; ++a)
            copy.scale[a] = object.scale[a];
        copy.origin = 0;
        // Taken before the push, so it is the index the copy is about to get: stored objects with
        // ids 0, 2 and 5 get words 0, 1 and 2.
        object.word = static_cast<std::int32_t>(site.objects.size());
        site.objects.push_back(copy);
    }
}

bool save_scene_objects(int scene) {
    Game* game = current_game;
    // The upper bound also refuses the spare record that setup_scene knows after the module's
    // scenes.
    if (!game || scene < 0 || scene >= game->scene_count) return false;
    Site& site = game->scenes[scene];
    const std::string path = game->get_module_file_path(game->get_scene_objects_path(scene).c_str());
    const std::uint8_t saved_before = site.saved;
    if (save_scene_objects_file(site, path.c_str(), 0)) return true;
    // The old file stays as it was, and so does the record's state.
    site.saved = saved_before;
    post_warning_line("Could not write the scene file %s", path.c_str());
    return false;
}

bool save_edited_scene(Mission& mission) {
    mission.ai_mesh.update_derived_data();
    store_edited_scene_data(mission);
    mission.store_props_in_site();
    return save_scene_objects(mission.site);
}
