// The navigation mesh of a battle scene: vertices, edges and convex faces of three or four corners laid
// over the walkable ground, in pooled records chained in creation order. The scene files the faces in
// its grid cells (qorScene::set_ai_mesh) so that the face under a point is found quickly; the battle AI
// walks from face to face through shared edges, paying for uphill slopes.
#pragma once

#include "qor/core/qorVector.h"
#include "qor/scene/Search_heap.h"
#include "qor/scene/qorPool.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;
class qorMesh;
class qorMaterial;
class qorScene;
class qorString;
struct qorFrame;
struct Terrain_height_grid;
struct AI_mesh_face;

struct AI_mesh_vertex {
    AI_mesh_vertex* next = nullptr;
    qorVector position;
    std::uint8_t selected = 0;
    std::int32_t index = 0; // scratch number, written when the mesh is written or copied

    static void init_item(void* item) { *static_cast<AI_mesh_vertex*>(item) = AI_mesh_vertex{}; }
};

// The records put first what the path search reads, so that a step of it touches as few cache lines
// as it can.
struct AI_mesh_edge {
    AI_mesh_face* faces[2] = {};
    float cost[2][2] = {}; // per face side: (first scale, second scale)
    AI_mesh_edge* next = nullptr;
    AI_mesh_vertex* vertex_a = nullptr;
    AI_mesh_vertex* vertex_b = nullptr;
    std::int32_t num_faces = 0;
    std::uint8_t selected = 0;
    float slope[2] = {1.0f, 1.0f}; // per face side
    std::int32_t index = 0;        // scratch number
    qorVector midpoint;

    static void init_item(void* item) { *static_cast<AI_mesh_edge*>(item) = AI_mesh_edge{}; }
    // Stores the face in the next free place; false when both are taken.
    bool attach(AI_mesh_face* face);
    // Takes out the face (its first occurrence), the second moving up; nothing when it is absent.
    void detach(const AI_mesh_face* face);
};

// Laid out in whole cache lines: what a search reads of every face it meets (and the corner count)
// in the first, the neighbours and edges it reads of the faces it expands in the second.
struct alignas(64) AI_mesh_face {
    qorVector centre;
    AI_mesh_face* reached_from = nullptr; // path search bookkeeping
    std::int32_t search_mark = 0;         // path search bookkeeping
    std::uint8_t enabled = 1;             // the path search never enters a face whose byte is 0
    std::uint8_t selected = 0;
    std::int32_t num_vertices = 0; // 3 or 4
    AI_mesh_face* next = nullptr;
    std::int32_t extra_count = 1;
    std::int32_t group = 0; // scripts switch faces on and off by group

    alignas(64) AI_mesh_face* neighbours[4] = {}; // across edge i, or null
    AI_mesh_edge* edges[4] = {};                  // edge i joins corner i and corner i + 1

    qorVector normal{0.0f, 0.0f, 1.0f, 0.0f};
    AI_mesh_vertex* vertices[4] = {}; // anticlockwise seen from above

    void init() { *this = AI_mesh_face{}; }
    static void init_item(void* item) { static_cast<AI_mesh_face*>(item)->init(); }
    // unit((corner 1 - corner 0) x (corner 2 - corner 0)); (0, 1, 0) for a degenerate face.
    qorVector corner_normal() const;
    // The height of the face's plane at x, y (through corner 0).
    float plane_height(float x, float y) const;
    // Whether p lies inside the face seen from above (edges count as inside).
    bool contains_xy(const qorVector& p) const;
    // Inside seen from above and less than 1.5 above or below the plane.
    bool holds_point(const qorVector& p) const;
};

// A point of a path and the edge crossed there.
struct Path_slot {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    const AI_mesh_edge* edge = nullptr;
};

// A face the path search or the step search has opened.
struct AI_open_entry {
    AI_mesh_face* face;
    float cost;         // g of the best-first search, the ordering key of the step search
    std::int32_t steps; // of the step search
};

// The longest path a search writes, and the longest parent chain it walks before cutting.
constexpr int ai_path_limit = 1024;

// Operations of higher subsystems that AI_mesh::remove_face reaches: the battle state clears the face
// from its agents and divisions.
struct AI_mesh_hooks {
    // Null: every face goes at once (the mesh is emptied for a new read or build).
    void (*face_removed)(const AI_mesh_face* face) = nullptr;
};
extern AI_mesh_hooks ai_mesh_hooks;

// The program-wide pools of the three record kinds; blocks are kept until the program ends.
qorPool& ai_mesh_vertex_pool();
qorPool& ai_mesh_edge_pool();
qorPool& ai_mesh_face_pool();

// The search measure: how far p lies outside the face seen from above plus how far above or below its
// plane (nothing within 1 below to 0.1 above).
float ai_face_distance(const AI_mesh_face& face, const qorVector& p);

// Selection modes.
constexpr std::int32_t ai_select_vertices = 0;
constexpr std::int32_t ai_select_edges = 1;
constexpr std::int32_t ai_select_faces = 2;

class AI_mesh {
  public:
    qorPool_list vertices;
    qorPool_list edges;
    qorPool_list faces;
    std::int32_t selection_mode = ai_select_vertices;
    void* picked = nullptr; // the element the editor picked last
    qorVector light_direction;
    std::int32_t build_step = 1;
    qorScene* scene = nullptr;            // whose cells file the faces (qorScene::set_ai_mesh)
    qorMaterial* face_material = nullptr; // "ui_font", looked up once
    // Every search (path, reach and neighbourhood) takes three values; the faces' search marks at or
    // below the current value are unvisited, so nothing is cleared between searches.
    std::int32_t search_stamp = 0;
    // Kept between searches: the path search's nodes (in the order they open) and its heap over
    // them; the step search's heap.
    std::vector<AI_open_entry> open_list;
    std::vector<search_heap::Slot> open_heap;

    AI_mesh();
    ~AI_mesh(); // hands the records back to the pools and leaves the scene
    AI_mesh(const AI_mesh&) = delete;
    AI_mesh& operator=(const AI_mesh&) = delete;

    AI_mesh_vertex* first_vertex() const { return static_cast<AI_mesh_vertex*>(vertices.head); }
    AI_mesh_edge* first_edge() const { return static_cast<AI_mesh_edge*>(edges.head); }
    AI_mesh_face* first_face() const { return static_cast<AI_mesh_face*>(faces.head); }
    bool is_empty() const { return faces.count == 0 && edges.count == 0 && vertices.count == 0; }

    AI_mesh_vertex* new_vertex();
    AI_mesh_edge* new_edge();
    AI_mesh_face* new_face();
    // A face of n corners by their positions in the vertex list, attached to the edges at the given
    // positions in the edge list (negative: none). Null when a position lies outside the lists.
    AI_mesh_face* new_face(int n, const int vertex_positions[4], const int edge_positions[4]);
    // The same with the records themselves; filed in the scene at once when the mesh is filed.
    AI_mesh_face* new_face(int n, AI_mesh_vertex* const corners[4], AI_mesh_edge* const sides[4]);
    // Empties the mesh (and the scene's cells when it is filed), telling the hooks that every face
    // goes.
    void clear();

    // The stream form, text or binary. The block is outside input: counts must fit in what is left,
    // faces have 3 or 4 corners, indices lie within the counts and no edge takes a third face. A
    // block that breaks a rule leaves the mesh empty and answers false with what was wrong in error.
    bool read(qorIO_Stream& stream, qorString* error = nullptr);
    void write(qorIO_Stream& stream);

    // Centres, neighbours, midpoints, then the face normals; run after every read and build.
    void update_derived_data();
    void compute_face_normals();
    void compute_edge_costs();

    // A grid of walkable quads 0.25 above the ground every step cells, cut where it runs through hills.
    void build_from_terrain(const Terrain_height_grid& grid, int step);
    void build_vertex_debug_mesh(qorMesh& mesh);
    void build_edge_debug_mesh(qorMesh& mesh);
    void build_face_debug_mesh(qorMesh& mesh);

    // Searches; see AI_mesh_search.cpp. Faces are the mesh's own: the searches write their marks and
    // parents through read-only pointers that the battle keeps.
    // The face holding p among the neighbours of start, depth levels deep; null when none does.
    AI_mesh_face* find_face_near(const qorVector& p, const AI_mesh_face* start, int depth_limit);
    // Whether walking straight from s in face start to t crosses edges (away from their ends) into
    // face goal within step_limit steps.
    bool is_straight_walk(const AI_mesh_face* start, const qorVector& s, const AI_mesh_face* goal,
                          const qorVector& t, int step_limit);
    // Best-first search from start to goal: faces and crossing slots (ai_path_limit places each, on
    // the lane fraction of every edge, the last slot at the last face's centre). horseback selects
    // the edges' cost pair element (0 on foot, 1 horses and riders).
    bool find_path(const AI_mesh_face* start, const AI_mesh_face* goal, const AI_mesh_face** out_faces,
                   Path_slot* out_slots, std::int32_t& out_count, std::int32_t& out_expansions, int horseback,
                   float lane);
    // Whether goal lies at most step_limit + 1 face steps from start.
    bool is_reachable_within(const AI_mesh_face* start, const AI_mesh_face* goal, int step_limit);

    // Editing.
    void select_all(int mode, bool value);
    // Takes the face out of its edges, its neighbours' links, the scene's cells, the battle (through
    // the hooks) and the list.
    void remove_face(AI_mesh_face* face);
    void copy_selection(const qorFrame& frame);
    void paste(const qorFrame& frame);
    bool split_face_at_selected_diagonal();
    bool split_selected_edge();

  private:
    // Cuts a four-corner face along the diagonal between the two corners; false when they are not
    // opposite corners of it.
    bool split_face_diagonal(AI_mesh_face* face, const AI_mesh_vertex* a, const AI_mesh_vertex* b);
    // Splits the edge at its midpoint and fans its faces from there; answers the new vertex. The new
    // half of the edge is selected when select_half is set.
    AI_mesh_vertex* split_edge(AI_mesh_edge* edge, bool select_half);
    AI_mesh_edge* edge_between(AI_mesh_vertex* a, AI_mesh_vertex* b);
    void file_face(AI_mesh_face* face);
    // Empties the mesh without telling anyone (the mesh itself goes).
    void release_records();
    // Opens a search: the new stamp, after clearing every mark once the stamp passed 1e9.
    std::int32_t start_search();
    // The open list's storage, with room for every face.
    AI_open_entry* prepare_open_list();
};

// The edit clipboard's lists, one for the whole program.
struct AI_mesh_clipboard {
    qorPool_list vertices{&ai_mesh_vertex_pool()};
    qorPool_list edges{&ai_mesh_edge_pool()};
    qorPool_list faces{&ai_mesh_face_pool()};
    void clear();
};
AI_mesh_clipboard& ai_mesh_clipboard();
