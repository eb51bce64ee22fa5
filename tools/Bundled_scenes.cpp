#include "tools/Bundled_scenes.h"

#include "program/src/data/Site.h"
#include "qor/scene/Terrain_layers.h"

#include <cmath>
#include <cstdio>

namespace {

Mission_object placed(std::uint32_t meta_type, int kind, const char* id, float x, float y, float turn = 0) {
    Mission_object object;
    object.meta_type = meta_type;
    object.kind = kind;
    object.id = id;
    object.frame.rotate_about_z(turn);
    object.frame.o = {x, y, 0.0f, 1.0f};
    object.start_frame = object.frame;
    return object;
}

// A walkable square of two faces between the corners, every face in group 0.
Ai_mesh_lists square_ai_mesh(float low, float high) {
    Ai_mesh_lists mesh;
    mesh.vertices = {low, low, 0, high, low, 0, high, high, 0, low, high, 0};
    mesh.edges = {0, 1, 1, 2, 2, 3, 3, 0, 0, 2};
    mesh.faces.push_back({{0, 1, 2}, {0, 1, 4}, 0});
    mesh.faces.push_back({{0, 2, 3}, {4, 2, 3}, 0});
    return mesh;
}

bool write_scene(const std::string& folder, Site& site) {
    const std::string path = folder + "/" + site.id.c_str() + ".sco";
    if (save_scene_objects_file(site, path.c_str(), 0)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// The forest by the river: hand-placed trees and bushes around the entry point, a turf clearing
// painted into the stored terrain block and a mound raised by its elevation layer.
void fill_forest_river_scene(Site& forest) {
    forest.id = "scn_forest_river";
    forest.objects = {
        placed(meta_type_entry_point, 0, "", 150, 150),
        placed(meta_type_plant, 3, "forest_pine", 140, 158),
        placed(meta_type_plant, 3, "forest_pine", 163, 147, 1.0f),
        placed(meta_type_plant, 4, "forest_oak", 156, 165, 2.0f),
        placed(meta_type_plant, 5, "forest_bush", 145, 141),
    };
    forest.objects[2].variation = 1;
    Terrain_layers block;
    block.init_default_for_editing(150, 150);
    Terrain_layer& turf = block.layers[2]; // ground spec 2
    turf.allocate();
    Terrain_layer& elevation = block.layers[block.elevation_layer];
    elevation.allocate();
    for (int x = 0; x < block.size_x; ++x)
        for (int y = 0; y < block.size_y; ++y) {
            const float dx = static_cast<float>(x - 75);
            const float dy = static_cast<float>(y - 75);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < 12.0f) turf.set_value(x, y, 1.0f);
            const float mx = static_cast<float>(x - 100);
            const float my = static_cast<float>(y - 50);
            const float m = std::sqrt(mx * mx + my * my);
            if (m < 10.0f) elevation.set_value(x, y, 3.0f * (1.0f - m / 10.0f));
        }
    block.write(forest.ground_paint_stream);
}

} // namespace

bool write_bundled_scenes(const std::string& folder) {
    // Kinds are the indices of scene_props.txt, item_kinds1.txt and Data/flora_kinds.txt.
    Site village;
    village.id = "scn_reed_village";
    village.objects = {
        placed(meta_type_scene_prop, 0, "spr_reed_hut", 6, 4, 0.5f),
        placed(meta_type_scene_prop, 0, "spr_reed_hut", -8, 5, 2.1f),
        placed(meta_type_scene_prop, 1, "spr_salt_gate", 0, -10),
        placed(meta_type_entry_point, 0, "", 0, -16),
        placed(meta_type_entry_point, 1, "", 3, 0, 3.1f),
        placed(meta_type_plant, 0, "reed_bed", 14, 12),
        placed(meta_type_item, 7, "itm_smoked_eel", 5.5f, 3.5f),
        // Fire and water: a brazier beside the entry the figure stands at, a pond between the huts.
        placed(meta_type_scene_prop, 3, "spr_brazier", 2.5f, -13.0f),
        placed(meta_type_scene_prop, 4, "spr_pond", -3.0f, -5.0f),
    };
    village.objects[5].variation = 1;
    write_ai_mesh(square_ai_mesh(-30, 30), village.ai_mesh_stream);

    Site crossing;
    crossing.id = "scn_ferry_crossing";
    crossing.objects = {
        placed(meta_type_scene_prop, 2, "spr_ferry_post", 0, 12),
        placed(meta_type_entry_point, 0, "", 0, -10),
        placed(meta_type_passage, 0, "", 0, 14),
        placed(meta_type_plant, 0, "reed_bed", -9, 9),
    };
    crossing.objects[0].scale[2] = 1.5f;
    write_ai_mesh(square_ai_mesh(-20, 20), crossing.ai_mesh_stream);

    Site forest;
    fill_forest_river_scene(forest);
    return write_scene(folder, village) && write_scene(folder, crossing) && write_scene(folder, forest);
}
