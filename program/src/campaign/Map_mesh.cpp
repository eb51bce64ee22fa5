/*
 * Reads the campaign map from a text stream, makes a scene over it and answers where a point lies
 * on it. Data moves in two steps: load_map_mesh fills the mesh and its manifold, then
 * build_map_scene derives edge costs and regions and hands the manifold to the scene. Point
 * queries need that scene, while face heights and vertex rings need just the manifold. The mesh,
 * scene, view and loaded flag live in one context object, so release_map can renew them together.
 */
#include "program/src/campaign/Map_mesh.h"

#include "program/src/campaign/Map_view.h"
#include "program/src/data/Game.h"
#include "program/src/data/Save_input_stream.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/Context_parts.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The campaign map as one whole: the mesh, the scene over it, whether a game's map is set up, and what
// the player sees of it. None of it reads another part while it is made or ended.
struct Campaign_map_state {
    Map_mesh mesh;
    std::unique_ptr<qorScene> scene;
    bool loaded = false;
    Map_view view;
};

Context_object<Campaign_map_state> campaign_map_part("the campaign map");

} // namespace

// These references name places inside the part's storage, and constinit rejects a binding made at
// run time, so static initialization elsewhere cannot meet them unbound.
constinit Map_mesh& map_mesh = campaign_map_part.storage.object.mesh;
constinit std::unique_ptr<qorScene>& map_scene = campaign_map_part.storage.object.scene;
constinit bool& map_loaded = campaign_map_part.storage.object.loaded;
constinit Map_view& map_view = campaign_map_part.storage.object.view;

// Defined here because the unique_ptr member needs qorManifold complete to delete it, and the
// header only declares that class.
Map_mesh::Map_mesh() = default;

Map_mesh::~Map_mesh() = default;

void log_warning(const char* format, ...) {
    char text[max_message_length + 1] = "WARNING: ";
    const std::size_t prefix = std::strlen(text);
    va_list args;
    va_start(args, format);
    // The extra byte held back is for the newline. Overlong text is cut by vsnprintf, so the
    // strcat below still fits: prefix, text, newline and terminator fill the array at most
    // exactly.
    std::vsnprintf(text + prefix, sizeof text - prefix - 1, format, args);
    va_end(args);
    std::strcat(text, "\n");
    // One item: the log puts a blank after each.
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string(text);
}

// The bridge is compared as a whole code, the water by class: 8 and 16 count as water, but 15 is
// no bridge although its low three bits are 7.
bool is_water_or_bridge(int code) {
    return (code & terrain_class_mask) == terrain_water_class || code == terrain_bridge;
}

bool is_land_or_bridge(int code) {
    const int c = code & terrain_class_mask;
    return (c >= 2 && c <= 6) || code == terrain_bridge;
}

// Tests the whole code, not the class: 10 is slow while 2, of the same class, is not.
bool is_slow_terrain(int code) {
    return code >= 10 && code <= 13;
}

void read_map_mesh(qorIO_Stream& stream, Map_mesh& mesh) {
    mesh.own_manifold = std::make_unique<qorManifold>();
    mesh.manifold = mesh.own_manifold.get();
    qorManifold& m = *mesh.manifold;
    // Marks and generation belong to the old faces. Starting both over makes the next search size
    // its marks anew, with no stamp left that could pass for a reached face.
    mesh.faces.clear();
    mesh.search_marks.clear();
    mesh.open_heap.clear();
    mesh.search_generation = 0;
    mesh.file_name = stream.file_name.length() > 0 ? stream.file_name.c_str() : "map.txt";
    const char* file = mesh.file_name.c_str();
    // The counts are checked against what the file can still hold before anything is sized by them.
    std::int32_t vertex_count = 0;
    stream.read_int(vertex_count);
    // Each vertex is three numbers, so a damaged count is caught here before it can cause a huge
    // allocation.
    if (vertex_count < 0 || !stream_can_hold(stream, vertex_count, 12, 3))
        fatal_error("%s: %d vertices do not fit in the file", file, vertex_count);
    m.vertices.resize(static_cast<std::size_t>(vertex_count));
    for (std::int32_t i = 0; i < vertex_count; ++i) {
        Manifold_vertex& v = m.vertices[static_cast<std::size_t>(i)];
        stream.read_float(v.position.x).read_float(v.position.y).read_float(v.position.z);
        // A NaN makes every ordered comparison false, so it would slip through later bounds and
        // height tests instead of failing them.
        if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.position.z))
            fatal_error("%s: vertex %d has a coordinate that is not a finite number", file, i);
        v.light = -1.0f;
    }
    std::int32_t face_count = 0;
    stream.read_int(face_count);
    // Counted by the smallest face: three leading numbers and three corners make six.
    if (face_count < 0 || !stream_can_hold(stream, face_count, 24, 6))
        fatal_error("%s: %d faces do not fit in the file", file, face_count);
    m.faces.resize(static_cast<std::size_t>(face_count));
    mesh.faces.resize(static_cast<std::size_t>(face_count));
    for (std::int32_t i = 0; i < face_count; ++i) {
        Manifold_face& face = m.faces[static_cast<std::size_t>(i)];
        Map_face& nav = mesh.faces[static_cast<std::size_t>(i)];
        std::int32_t corners = 0;
        stream.read_int(nav.terrain).read_int(nav.second_value).read_int(corners);
        // Must come before the corners are read, since the count drives the writes into
        // face.vertices and the navigation keeps four sides a face.
        if (corners < 3 || corners > 4)
            fatal_error("%s: face %d has %d corners (3 or 4 are allowed)", file, i, corners);
        face.corner_count = corners;
        for (int k = 0; k < corners; ++k) {
            stream.read_int(face.vertices[k]);
            if (face.vertices[k] < 0 || face.vertices[k] >= vertex_count)
                fatal_error("%s: face %d names vertex %d of %d", file, i, face.vertices[k], vertex_count);
        }
    }
    m.build_adjacency();
}

void load_map_mesh(const Game& game) {
    // Neither this function nor build_map_scene sets the flag. Set between the two calls, it would
    // make build_map_scene return without building anything.
    if (map_loaded) return;
    // The game being loaded, which is not the current one until its loading is over.
    const std::string path = game.get_module_file_path("map.txt");
    qorInput_text_file_stream stream;
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
    read_map_mesh(stream, map_mesh);
}

void build_map_scene() {
    // own_manifold is empty once a scene has taken it, so a second call without a fresh read
    // changes nothing.
    if (map_loaded || !map_mesh.own_manifold) return;
    qorManifold& m = *map_mesh.manifold;
    m.compute_bounds();
    // The scene's old manifold is the mesh's previous one: it goes with the scene.
    map_scene = std::make_unique<qorScene>(m.bounds_min.x, m.bounds_min.y, m.bounds_max.x, m.bounds_max.y, 5,
                                           5, campaign_clock);
    // Costs come before regions: build_regions joins faces across sides whose cost is below
    // impassable_cost.
    map_mesh.compute_edge_costs(terrain_class_mask, terrain_water_class, terrain_blocked_class);
    map_mesh.build_regions(terrain_class_mask, terrain_water_class, terrain_bridge);
    // Ownership passes to the scene, but map_mesh.manifold keeps pointing at the same object, so
    // it is valid only as long as the scene keeps that manifold.
    map_scene->set_collision_manifold(map_mesh.own_manifold.release());
    Engine_log.write_c_string("map mesh built.\n");
}

void release_map() {
    // Outside the context's life there is no map to free.
    if (campaign_map_part.made()) campaign_map_part.remake();
}

int find_map_face(float x, float y, qorQuad** part_out) {
    if (part_out) *part_out = nullptr;
    if (!map_scene) return -1;
    const qorVector point{x, y, 0.0f, 1.0f};
    const Grid_cell_index at = map_scene->get_cell(point);
    const qorManifold* m = map_scene->collision_manifold;
    const int face_count = m ? static_cast<int>(m->faces.size()) : 0;
    qorQuad* best = nullptr;
    float best_height = 0.0f;
    // Only the parts listed in the point's grid cell are looked at. The box test rejects most
    // cheaply before the exact test, and the type test must precede the cast to qorQuad.
    for (qorBody_part* part : map_scene->cell_at(at.column, at.row).part_list) {
        if (part->flags & 0x200100u) continue;
        if (x < part->bounds_min.x || x > part->bounds_max.x || y < part->bounds_min.y ||
            y > part->bounds_max.y)
            continue;
        if (part->get_type() != body_part_face) continue;
        auto* quad = static_cast<qorQuad*>(part);
        if (quad->manifold_face < 0 || quad->manifold_face >= face_count) continue;
        if (!quad->point_in_face_xy(point)) continue;
        const float h = quad->face_height_at(point);
        // The test for no best yet lets ground below zero win: with faces at -5 and -2, the first
        // is taken despite the initial 0, then -2 replaces it. At equal heights the earlier part
        // stays.
        if (!best || h > best_height) {
            best = quad;
            best_height = h;
        }
    }
    if (part_out) *part_out = best;
    return best ? best->manifold_face : -1;
}

// Solves the plane through the first corner for z. With corner (0, 0, 10), normal (0.6, 0, 0.8)
// and x = 4, y = 0 the result is 10 - 2.4 / 0.8 = 7. The point is not tested against the outline,
// so outside the face the plane is simply extended.
float map_face_height(int face, float x, float y) {
    const qorManifold* m = map_mesh.manifold;
    if (!m || face < 0 || face >= static_cast<int>(m->faces.size())) return 0.0f;
    const Manifold_face& f = m->faces[static_cast<std::size_t>(face)];
    const qorVector& p = m->vertices[static_cast<std::size_t>(f.vertices[0])].position;
    const qorVector& n = f.normal;
    // A vertical plane has no single height at a point, and dividing by zero would follow; the
    // corner's height stands in.
    if (n.z == 0.0f) return p.z;
    return p.z - ((y - p.y) * n.y + (x - p.x) * n.x) / n.z;
}

float map_ground_height(float x, float y) {
    if (!map_scene) return -1000000.0f;
    float height = 0.0f;
    map_scene->get_ground_height(qorVector{x, y, 100.0f, 1.0f}, height, nullptr);
    // No ground becomes a very low number, so it loses when a caller takes the higher of two
    // surfaces.
    return height >= no_ground_height ? -1000000.0f : height;
}

// Indexed by the whole code, not the class: 1 and 9 are both of the blocked class but have
// different materials. Codes in the gaps or outside the table get the default material.
qorMaterial* map_material_for_terrain(int code) {
    static const char* const names[24] = {
        "map_ocean",  "map_mountain", "map_steppe", "map_plain",       "map_snow",
        "map_desert", nullptr,        "map_bridge", "map_river",       "map_mountain_forest",
        nullptr,      nullptr,        nullptr,      nullptr,           nullptr,
        nullptr,      nullptr,        nullptr,      nullptr,           nullptr,
        nullptr,      "map_shore",    "map_foam",   "map_reverse_foam"};
    // Looked up each time (only the terrain meshes' build asks): the packs may be reloaded in between,
    // which frees the materials.
    if (code < 0 || code >= 24 || !names[code]) return resource_manager.get_default_material();
    return resource_manager.get_material(names[code]);
}

// Turns around the vertex from face to face, crossing edges that touch it and noting each edge's
// other end. A closed ring gives start_face back; an open one gives the face at its border.
// start_face also comes back with a count of 0 when no step was possible.
int Map_mesh::collect_vertex_ring(int vertex, int start_face, std::int32_t* out_vertices, int& out_count,
                                  int max_out) const {
    out_count = 0;
    if (!manifold || !valid_face(start_face)) return start_face;
    const qorManifold& m = *manifold;
    const int edge_count = static_cast<int>(m.edges.size());
    int previous = -1;
    int face = start_face;
    // A ring has at most as many steps as faces; a damaged mesh cannot walk forever.
    for (int step = 0; step < face_count(); ++step) {
        const Manifold_face& f = m.faces[static_cast<std::size_t>(face)];
        int taken = -1;
        // There is no break, so the last fitting side wins. On the first face this picks the
        // direction; afterwards the face just left is excluded, which keeps the walk from turning
        // back.
        for (int k = 0; k < std::min(f.corner_count, 4); ++k) {
            const int e = f.edges[k];
            if (e < 0 || e >= edge_count) continue;
            const Manifold_edge& edge = m.edges[static_cast<std::size_t>(e)];
            // A border edge has no face beyond it, so the walk ends there and that edge's far end
            // is not listed.
            if (edge.face_count != 2) continue;
            const int other = edge.first_face == face ? edge.second_face : edge.first_face;
            if (other == previous) continue;
            if (edge.first_vertex != vertex && edge.second_vertex != vertex) continue;
            taken = e;
        }
        if (taken < 0) return face;
        const Manifold_edge& edge = m.edges[static_cast<std::size_t>(taken)];
        const int far_end = edge.first_vertex == vertex ? edge.second_vertex : edge.first_vertex;
        bool known = false;
        for (int i = 0; i < out_count; ++i)
            known = known || out_vertices[i] == far_end;
        // A full array drops further vertices but does not stop the walk, so the returned face
        // does not depend on max_out.
        if (!known && out_count < max_out) out_vertices[out_count++] = far_end;
        previous = face;
        face = edge.first_face == face ? edge.second_face : edge.first_face;
        if (face == start_face || !valid_face(face)) return face;
    }
    // Reached only when the step limit runs out, as when the walk circles through faces that do
    // not include start_face.
    return face;
}
