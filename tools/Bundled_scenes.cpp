#include "tools/Bundled_scenes.h"

#include "program/src/data/Site.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace {

Mission_object placed(std::uint32_t meta_type, int kind, const char* id, float x, float y, float turn = 0) {
    Mission_object object;
    object.meta_type = meta_type;
    object.kind = kind;
    object.id = id;
    object.frame.rotate_about_z(turn);
    object.frame.o = {x, y, 0.0f, 1.0f};
    object.start_frame = object.frame;
    // An entry point's number is its variation; the kind repeats it.
    if (meta_type == meta_type_entry_point) object.variation = kind;
    return object;
}

// The navigation mesh of square faces of the given size 0.25 above the ground (height answers it at
// a point), from (x0, y0) on. face_group answers a face's group from its corners, or -1 for a hole.
template <class Group, class Height>
void write_grid_ai_mesh(qorIO_Stream& out, float x0, float y0, float size, int columns, int rows,
                        Group face_group, Height height) {
    AI_mesh mesh;
    std::map<std::pair<int, int>, AI_mesh_vertex*> vertices;
    std::map<std::pair<AI_mesh_vertex*, AI_mesh_vertex*>, AI_mesh_edge*> edges;
    const auto vertex = [&](int i, int j) {
        AI_mesh_vertex*& v = vertices[{i, j}];
        if (!v) {
            v = mesh.new_vertex();
            const float x = x0 + size * static_cast<float>(i), y = y0 + size * static_cast<float>(j);
            v->position = {x, y, height(x, y) + 0.25f, 0.0f};
        }
        return v;
    };
    const auto edge = [&](AI_mesh_vertex* a, AI_mesh_vertex* b) {
        AI_mesh_edge*& e = edges[{std::min(a, b), std::max(a, b)}];
        if (!e) {
            e = mesh.new_edge();
            e->vertex_a = a;
            e->vertex_b = b;
        }
        return e;
    };
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            const float low_x = x0 + size * static_cast<float>(i), low_y = y0 + size * static_cast<float>(j);
            const int group = face_group(low_x, low_y, low_x + size, low_y + size);
            if (group < 0) continue;
            AI_mesh_vertex* const c[4] = {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1),
                                          vertex(i, j + 1)};
            AI_mesh_edge* const s[4] = {edge(c[0], c[1]), edge(c[1], c[2]), edge(c[2], c[3]),
                                        edge(c[3], c[0])};
            mesh.new_face(4, c, s)->group = group;
        }
    mesh.write(out);
}

float flat_ground(float, float) {
    return 0.0f;
}

// Whether the square [x0, x1] x [y0, y1] reaches within r of (cx, cy).
bool square_meets_circle(float x0, float y0, float x1, float y1, float cx, float cy, float r) {
    const float dx = std::clamp(cx, x0, x1) - cx;
    const float dy = std::clamp(cy, y0, y1) - cy;
    return dx * dx + dy * dy < r * r;
}

// The village: 4 m squares over the middle of the marsh, none under the huts or the pond; the square
// that runs through the gate, between its posts, is group 1, which scripts may close.
void write_village_ai_mesh(Site& village) {
    village.ai_mesh_stream.clear();
    write_grid_ai_mesh(
        village.ai_mesh_stream, -30.0f, -28.0f, 4.0f, 15, 15,
        [](float x0, float y0, float x1, float y1) {
            if (square_meets_circle(x0, y0, x1, y1, 6.0f, 4.0f, 2.2f) ||
                square_meets_circle(x0, y0, x1, y1, -8.0f, 5.0f, 2.2f))
                return -1;
            if (x1 > -7.0f && x0 < 1.0f && y1 > -8.0f && y0 < -2.0f) return -1; // the pond
            const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
            return std::fabs(cx) < 2.0f && std::fabs(cy + 10.0f) < 2.0f ? 1 : 0;
        },
        flat_ground);
}

// The crossing: a landing of 2 m squares round the ferry post, open where the post stands.
void write_crossing_ai_mesh(Site& crossing) {
    crossing.ai_mesh_stream.clear();
    write_grid_ai_mesh(
        crossing.ai_mesh_stream, -9.0f, 5.0f, 2.0f, 9, 7,
        [](float x0, float y0, float x1, float y1) {
            return square_meets_circle(x0, y0, x1, y1, 0.0f, 12.0f, 0.3f) ? -1 : 0;
        },
        flat_ground);
}

// A scene's terrain code and outer terrain, from the module's scene list.
bool read_terrain_code(const std::string& scenes_file, const char* id, Site& out) {
    qorInput_text_file_stream in;
    if (!in.open(scenes_file.c_str())) {
        std::fprintf(stderr, "cannot read %s\n", scenes_file.c_str());
        return false;
    }
    qorString word;
    std::int32_t version = 0, count = 0;
    in.read_string(word).read_string(word).read_int(version).read_int(count);
    for (std::int32_t i = 0; i < count; ++i) {
        Site site;
        site.read(in);
        if (site.id.equals_c_string(id)) {
            out.terrain_code = site.terrain_code;
            out.outer_terrain = site.outer_terrain;
            return true;
        }
    }
    std::fprintf(stderr, "%s has no scene %s\n", scenes_file.c_str(), id);
    return false;
}

// The ground a scene's terrain code and stored paint (when it has one) make, as the game makes it.
struct Generated_ground {
    std::unique_ptr<Terrain_generator> generator = std::make_unique<Terrain_generator>();
    qorScene scene{0.0f, 0.0f, 1024.0f, 1024.0f, 5, 5, 0};
};

bool generate_ground(Site& site, const std::string& scenes_file, Generated_ground& ground) {
    if (!read_terrain_code(scenes_file, site.id.c_str(), site)) return false;
    ground.generator->code.parse(site.terrain_code.c_str());
    ground.generator->code.words[3] &= ~(1u << 30); // shade_occluded: not for generation
    Terrain_layers block;
    bool stored = false;
    if (site.ground_paint_stream.buffer.length() > 0) {
        qorString error;
        site.ground_paint_stream.rewind();
        if (!block.read_checked(site.ground_paint_stream, error)) {
            std::fprintf(stderr, "the ground paint of %s does not read: %s\n", site.id.c_str(),
                         error.c_str());
            return false;
        }
        stored = true;
    }
    ground.generator->generate(&ground.scene, &block, !stored);
    if (!ground.scene.terrain_height_grid) {
        std::fprintf(stderr, "the terrain of %s made no height grid\n", site.id.c_str());
        return false;
    }
    return true;
}

// The forest's mesh is built from the ground its terrain code and stored paint make, as the game
// builds it: a step of 2 for small polygons, 3 for the coarsest.
bool write_forest_ai_mesh(Site& forest, const std::string& scenes_file) {
    Generated_ground ground;
    if (!generate_ground(forest, scenes_file, ground)) return false;
    AI_mesh mesh;
    mesh.build_from_terrain(*ground.scene.terrain_height_grid,
                            ground.generator->code.polygon_size() == 0 ? 3 : 2);
    forest.ai_mesh_stream.clear();
    mesh.write(forest.ai_mesh_stream);
    return true;
}

// The marsh field: flat generated ground of 168 x 128 m whose playable area (24 m in from every side)
// is a 120 x 80 m field. The two sides start 70 m apart facing each other, a fence across the whole
// field between them with one gap, a reed hut on either side of the fence. Its navigation mesh of
// 2 m squares leaves out the squares under the huts and the fence, so the way across is the gap.
constexpr float marsh_fence_x = 84.0f;
constexpr float marsh_gap_low = 76.0f, marsh_gap_high = 80.0f;
constexpr float marsh_huts[2][2] = {{78.0f, 88.0f}, {90.0f, 42.0f}};

bool fill_marsh_field_scene(Site& field, const std::string& scenes_file) {
    field.id = "scn_marsh_field";
    Generated_ground ground;
    if (!generate_ground(field, scenes_file, ground)) return false;
    const Terrain_height_grid& grid = *ground.scene.terrain_height_grid;
    const auto height = [&grid](float x, float y) { return grid.sample(x, y); };
    constexpr float quarter_turn = 1.5707964f;
    field.objects = {
        placed(meta_type_entry_point, 0, "", 49, 64, -quarter_turn),
        placed(meta_type_entry_point, 1, "", 119, 64, quarter_turn),
        placed(meta_type_entry_point, 2, "", 119, 70, quarter_turn),
        placed(meta_type_entry_point, 3, "", 49, 70, -quarter_turn),
        placed(meta_type_scene_prop, 0, "spr_reed_hut", marsh_huts[0][0], marsh_huts[0][1], 0.4f),
        placed(meta_type_scene_prop, 0, "spr_reed_hut", marsh_huts[1][0], marsh_huts[1][1], 2.0f),
        // Beside the player's start: a chest to open, a lever to use and a post to break. The chest stands
        // off the line the player faces at the start, or every battle would open on its prompt.
        placed(meta_type_scene_prop, 7, "spr_marsh_chest", 51, 60),
        placed(meta_type_scene_prop, 8, "spr_marsh_lever", 53, 61),
        placed(meta_type_scene_prop, 9, "spr_marsh_post", 53, 67),
    };
    // Reed beds: a few near the start, merged into the ground's flora cells as the camera nears them,
    // and a stand across the field that stays unbuilt until someone walks there.
    const float reeds[][2] = {{58, 56}, {60, 58}, {57, 59}, {62, 55},  {44, 74},  {42, 72},
                              {45, 77}, {64, 76}, {66, 74}, {150, 26}, {152, 29}, {148, 31}};
    for (const auto& r : reeds)
        field.objects.push_back(placed(meta_type_plant, 0, "reed_bed", r[0], r[1], r[0] * 0.37f));
    // Fence lengths of 4 m from one side of the field to the other, but for the gap.
    for (float y = 24.0f; y < 104.0f; y += 4.0f)
        if (y + 4.0f <= marsh_gap_low || y >= marsh_gap_high)
            field.objects.push_back(
                placed(meta_type_scene_prop, 5, "spr_reed_fence", marsh_fence_x, y + 2.0f, quarter_turn));
    for (Mission_object& object : field.objects) {
        object.frame.o.z = height(object.frame.o.x, object.frame.o.y);
        object.start_frame = object.frame;
    }
    field.ai_mesh_stream.clear();
    write_grid_ai_mesh(
        field.ai_mesh_stream, 24.0f, 24.0f, 2.0f, 60, 40,
        [](float x0, float y0, float x1, float y1) {
            for (const auto& hut : marsh_huts)
                if (square_meets_circle(x0, y0, x1, y1, hut[0], hut[1], 2.2f)) return -1;
            const bool on_fence_line = x1 > marsh_fence_x - 0.1f && x0 < marsh_fence_x + 0.1f;
            const bool in_gap = y0 >= marsh_gap_low && y1 <= marsh_gap_high;
            return on_fence_line && !in_gap ? -1 : 0;
        },
        height);
    return true;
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

bool write_bundled_scenes(const std::string& folder, const std::string& scenes_file) {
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
        // The reed banner beside the entry, its cloth across the camera's first view.
        placed(meta_type_scene_prop, 6, "spr_reed_banner", -2.5f, -12.0f),
        // A board on the other side showing the forest river from above.
        placed(meta_type_scene_prop, 11, "spr_forest_board", 3.5f, -11.0f),
    };
    village.objects[5].variation = 1;
    write_village_ai_mesh(village);

    Site crossing;
    crossing.id = "scn_ferry_crossing";
    crossing.objects = {
        placed(meta_type_scene_prop, 2, "spr_ferry_post", 0, 12),
        placed(meta_type_entry_point, 0, "", 0, -10),
        placed(meta_type_passage, 0, "", 0, 14),
        placed(meta_type_plant, 0, "reed_bed", -9, 9),
    };
    crossing.objects[0].scale[2] = 1.5f;
    // The talk: the partner (entry 1) faces the player (entry 0) at 2.5 m; the player's companions
    // (2-16) stand in two rows behind the player, the other side's heroes (17-31) behind the partner.
    crossing.objects.push_back(placed(meta_type_entry_point, 1, "", 0, -7.5f, 3.14159265f));
    for (int i = 0; i < 15; ++i) {
        const float x = static_cast<float>(i % 8) * 1.4f - 4.9f;
        const float row = static_cast<float>(i / 8) * 1.4f;
        crossing.objects.push_back(placed(meta_type_entry_point, 2 + i, "", x, -11.5f - row));
        crossing.objects.push_back(placed(meta_type_entry_point, 17 + i, "", x, -6.0f + row, 3.14159265f));
    }
    write_crossing_ai_mesh(crossing);

    Site forest;
    fill_forest_river_scene(forest);
    if (!write_forest_ai_mesh(forest, scenes_file)) return false;
    Site field;
    if (!fill_marsh_field_scene(field, scenes_file)) return false;
    return write_scene(folder, village) && write_scene(folder, crossing) && write_scene(folder, forest) &&
           write_scene(folder, field);
}
