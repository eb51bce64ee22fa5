// The campaign map: one polygon mesh read from the module's map.txt, its navigation graph (edge
// costs, connected regions, A* paths) and the map scene that answers which face lies under a point.
#pragma once

#include "qor/scene/Search_heap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Game;
class qorIO_Stream;
class qorManifold;
class qorMaterial;
class qorScene;
class qorQuad;

// Terrain codes of the map faces; a code's class is code & 7.
constexpr int terrain_class_mask = 7;
constexpr int terrain_water_class = 0;
constexpr int terrain_blocked_class = 1;
constexpr int terrain_bridge = 7;
constexpr float impassable_cost = 1e9f;
constexpr std::int32_t bridge_region = 99999999;
constexpr int max_path_nodes = 1024;

bool is_water_or_bridge(int code);
bool is_land_or_bridge(int code);
// Neither parties nor battles leave tracks on these (the module's no_tracks_on_region).
bool no_tracks_on(int code);
// Parties move at 0.7 of their speed on these.
bool is_slow_terrain(int code);

// What the navigation keeps per face of the manifold, beside the manifold's own face record: one
// cache line a face, the first 48 bytes the copies of the manifold's face that a search reads.
struct alignas(64) Map_face {
    float centre[3] = {};
    std::int32_t terrain = 0;
    std::int32_t neighbours[4] = {-1, -1, -1, -1}; // -1 past the face's last side
    float edge_costs[4] = {};                      // per side; impassable_cost where no party may cross

    std::int32_t second_value = 0; // read with the face and kept as it is
    std::int32_t region = -1;      // connected region; bridge_region on bridge faces
    std::int32_t bridge_region_a = -1;
    std::int32_t bridge_region_b = -1;
};
static_assert(sizeof(Map_face) == 64);

// A search's marks on a face, kept apart from the faces so that the marks of a whole search lie in a
// few cache lines.
struct Map_search_mark {
    std::uint32_t stamp = 0; // at or below the search generation: not reached in this search
    std::int32_t parent = -1;
    float cost = 0.0f; // of the path to the face, once opened
};

class Map_mesh {
  public:
    qorManifold* manifold = nullptr;           // the mesh's manifold, wherever it is owned
    std::unique_ptr<qorManifold> own_manifold; // until the map scene takes it
    std::vector<Map_face> faces;
    std::string file_name;                     // the map file the faces were read from, for messages
    std::vector<Map_search_mark> search_marks; // one a face, sized by the first search
    std::uint32_t search_generation = 0;
    // Kept between searches: the open list's heap, its entries naming faces.
    std::vector<search_heap::Slot> open_heap;

    Map_mesh();
    ~Map_mesh();
    Map_mesh(const Map_mesh&) = delete;
    Map_mesh& operator=(const Map_mesh&) = delete;

    int face_count() const { return static_cast<int>(faces.size()); }
    bool valid_face(int face) const { return face >= 0 && face < face_count(); }

    // Per side with a neighbour: the 3D distance between the face centres, or impassable_cost when
    // either face is of the blocked class or one of the two is water and the other not. Gives the
    // face count.
    int compute_edge_costs(int class_mask, int water_class, int blocked_class);
    // Regions: faces joined by passable sides share one; bridge faces get bridge_region and the two
    // regions they join.
    void build_regions(int class_mask, int water_class, int bridge_code);
    bool faces_connected(int face_a, int face_b, bool allow_bridges) const;
    // A* from start to goal. nodes_out (max_path_nodes) from the start face on, points_out four floats
    // a node. False with count 0 when the goal was never reached; false with the path when it needed
    // a penalised side.
    bool find_map_path(int start, int goal, std::int32_t* nodes_out, float* points_out, int& count_out,
                       unsigned required_mask, unsigned forbidden_mask, bool exact);
    // Whether a walk along the straight line from (x, y) in start_face to the point reaches goal_face
    // within max_faces faces.
    bool straight_walk(int start_face, float x, float y, int goal_face, const float point[2],
                       unsigned required_mask, int max_faces) const;
    // The vertices around a vertex from start_face on; gives the face where the walk stopped.
    int collect_vertex_ring(int vertex, int start_face, std::int32_t* out_vertices, int& out_count,
                            int max_out) const;

  private:
    std::vector<std::int32_t> walk_back; // the parent chain of the last search, reused
};

// map.txt into the mesh, checked: fatal naming "map.txt" and the vertex or face at fault. Then the
// manifold's adjacency. The mesh gets a fresh manifold.
void read_map_mesh(qorIO_Stream& stream, Map_mesh& mesh);

// The one map of the running module: a part of the program context (the campaign map), made anew with
// it and by release_map.
extern Map_mesh& map_mesh;
extern std::unique_ptr<qorScene>& map_scene;
// Set once a game's map is set up; while set the mesh, scene and navigation are kept.
extern bool& map_loaded;

// Unless the map is loaded: a new mesh from the game's module's map.txt (fatal when it cannot be
// opened).
void load_map_mesh(const Game& game);
// Unless the map is loaded: the map scene over the mesh's bounds, edge costs, regions, the mesh as
// the scene's collision manifold.
void build_map_scene();
// The campaign map made anew: the mesh, the scene and the view freed, the flag cleared (a module change,
// tests).
void release_map();

// The face under a 2D point: the highest of the faces that contain it in the map plane; -1 for
// none. part_out, when given, gets its body part.
int find_map_face(float x, float y, qorQuad** part_out = nullptr);
// The height of a face's plane at (x, y).
float map_face_height(int face, float x, float y);
// The scene's ground height at (x, y) asked from z 100, or -1e6 when no ground lies there.
float map_ground_height(float x, float y);
// The height of a point on the map: the ground from 100 down, raised to the face's plane; 0 where
// neither is.
float height_on_face(int face, float x, float y);

qorMaterial* map_material_for_terrain(int code);

// "WARNING: " and the text as a line of the log: the map goes on.
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
