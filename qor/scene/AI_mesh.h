// The navigation mesh of a battle scene: vertices, edges and convex faces of three or four corners laid
// over the walkable ground, in pooled records chained in creation order. The scene files the faces in
// its grid cells (qorScene::set_ai_mesh) so that the face under a point is found quickly; the battle AI
// walks from face to face through shared edges, paying for uphill slopes.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorVector.h"
#include "qor/scene/Search_heap.h"
#include "qor/scene/qorPool.h"

#include <cstdint>
#include <string>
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
    std::int32_t mark = 0;  // work flag of the edit operations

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
    std::int32_t mark = 0;         // work flag of the edit operations
    qorVector midpoint;

    static void init_item(void* item) { *static_cast<AI_mesh_edge*>(item) = AI_mesh_edge{}; }
    // The edge's two corners in the winding of its first face: the corner at the edge's slot and the
    // next one. False (both null) without a face or when the face does not hold the edge.
    bool face_corners(AI_mesh_vertex*& corner, AI_mesh_vertex*& next_corner) const;
    bool joins(const AI_mesh_vertex* a, const AI_mesh_vertex* b) const {
        return (vertex_a == a && vertex_b == b) || (vertex_a == b && vertex_b == a);
    }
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
    std::uint8_t leaving = 0;      // set while AI_mesh::remove_faces takes it out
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

// What removing faces tells the program above: the battle state clears the face from its agents and
// divisions. The program installs its provider with the battle's wiring; the null one tells nobody.
class AI_mesh_host {
  public:
    virtual ~AI_mesh_host() = default;
    // Null: every face goes at once (the mesh is emptied for a new read or build).
    virtual void face_removed(const AI_mesh_face* face) = 0;
};

class Null_ai_mesh_host : public AI_mesh_host {
  public:
    void face_removed(const AI_mesh_face*) override {}
};

AI_mesh_host& ai_mesh_host();
// The provider lives at least as long as it is installed.
void set_ai_mesh_host(AI_mesh_host& provider);
// The null provider back (tests).
void reset_ai_mesh_host();

// Installs an AI mesh host for a scope, then puts back the one it found.
using Scoped_ai_mesh_host = Scoped_provider<AI_mesh_host, ai_mesh_host, set_ai_mesh_host>;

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
    // The same for many faces at once, with one pass over the face list.
    void remove_faces(std::vector<AI_mesh_face*>& doomed);

    // Editing by hand; see AI_mesh_select.cpp and AI_mesh_topology.cpp. The element under the ray
    // (start, unit direction), or null.
    AI_mesh_vertex* pick_vertex(const qorVector& start, const qorVector& direction) const;
    AI_mesh_edge* pick_edge(const qorVector& start, const qorVector& direction) const;
    AI_mesh_face* pick_face(const qorVector& start, const qorVector& direction) const;
    // Clears every edge mark and marks the edges with a selected end (mode 0), the selected edges (1)
    // or the edges of the selected faces (2).
    void mark_edges_of_selection(int mode);
    // Clears every vertex mark and marks both ends of every edge.
    void mark_used_vertices();
    // Each marks the selection of the mode (ai_mesh_mark_selection) and moves the marked vertices;
    // rotation and scale work about their plain average.
    void translate_marked(int mode, const qorVector& offset);
    void rotate_marked(int mode, const qorFrame& rotation);
    void scale_marked(int mode, const qorVector& factors);
    // The selection of the current mode carried over into another kind.
    void convert_selection_to_vertices();
    void convert_selection_to_edges();
    void convert_selection_to_faces();
    void set_selected_faces_id(std::int32_t id);
    // Deletes the selection of the current mode with whatever it leaves unused.
    void delete_selection();
    // Removes the edge with its faces, the edges those leave without a face and then every vertex
    // without an edge.
    void delete_edge(AI_mesh_edge* edge);
    // (next corner - corner) x the first face's normal, unit: in the face's plane, pointing out of
    // it across the edge. Zero without a face.
    qorVector edge_outward_normal(const AI_mesh_edge* edge) const;
    // A triangle of the three vertices turned like the faces around them, on existing edges where
    // they join; false, with nothing made, when one face already has all three or an edge it would
    // use carries two faces.
    bool make_triangle(AI_mesh_vertex* a, AI_mesh_vertex* b, AI_mesh_vertex* c);
    // Removes the faces, then the given edges (whose faces must all be among them) and the edges the
    // faces leave without a face, then every vertex without an edge.
    void delete_faces(std::vector<AI_mesh_face*>& doomed, std::vector<AI_mesh_edge*> doomed_edges = {});
    // Removes every vertex that no edge uses.
    void remove_unused_vertices();
    // Removes the listed edges (each once) with one pass over the edge list; their faces must be gone.
    void remove_edges(std::vector<AI_mesh_edge*>& doomed);
    void copy_selection(const qorFrame& frame);
    void paste(const qorFrame& frame);
    bool split_face_at_selected_diagonal();
    bool split_selected_edge();
    // The edge joining the two vertices (either way), or null.
    AI_mesh_edge* edge_between(const AI_mesh_vertex* a, const AI_mesh_vertex* b) const;

  private:
    // Cuts a four-corner face along the diagonal between the two corners; false when they are not
    // opposite corners of it.
    bool split_face_diagonal(AI_mesh_face* face, const AI_mesh_vertex* a, const AI_mesh_vertex* b);
    // Splits the edge at its midpoint and fans its faces from there; answers the new vertex. The new
    // half of the edge is selected when select_half is set.
    AI_mesh_vertex* split_edge(AI_mesh_edge* edge, bool select_half);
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

// ---- Edit operations over a mesh's selection (AI_mesh_select.cpp, AI_mesh_topology.cpp)
// Clears every vertex mark and marks the selected vertices (mode 0), the ends of the selected edges
// (1) or the corners of the selected faces (2).
void ai_mesh_mark_selection(AI_mesh& mesh, int mode);
// Widens the selection of the current mode by one ring.
void ai_mesh_grow_selection(AI_mesh& mesh);
// A one-metre strip out of every selected border edge; the new outer edges become the selection.
void ai_mesh_extrude(AI_mesh& mesh);
// Joins the two triangles on the edge (null: the only selected edge) into one quadrilateral.
bool ai_mesh_remove_edge(AI_mesh& mesh, AI_mesh_edge* edge);
// Takes the selected faces off the mesh along the selection's border, a metre along their normal.
void ai_mesh_break_selected(AI_mesh& mesh);
// A 6 m square face about the point.
void ai_mesh_create_new_face(AI_mesh& mesh, const qorVector& point);
// A face over the marked three or four vertices of the selection (two triangles for four).
bool ai_mesh_fill(AI_mesh& mesh);
bool ai_mesh_face_from_selection(AI_mesh& mesh);
// Joins the two selected vertices (or the ends of the selected edge) into one.
bool ai_mesh_weld(AI_mesh& mesh);
// What is wrong with the links of the mesh (faces on removed records, edges of a face that do not
// join its corners, more than two faces on an edge, links one way only); empty when nothing is.
std::string ai_mesh_link_error(const AI_mesh& mesh);
