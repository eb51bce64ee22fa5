// Turns a Terrain_code into a heightfield with river, ground layers and per-cell results. One
// object for the whole program; every generation overwrites its state. Every random number comes
// from the shared generator, reseeded from the code's seed words at fixed points, and every curve
// from the deterministic maths, so one code gives the same ground on every machine.
#pragma once

#include "qor/core/qorMath.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"
#include "qor/scene/Bulk_memory.h"
#include "qor/scene/Terrain_code.h"
#include "qor/scene/Terrain_flora.h"

#include <cstdint>
#include <vector>

class qorEntity;
class qorManifold;
class qorMaterial;
class qorMesh;
class qorMeta_mesh;
class qorRigid_body;
class qorScene;
struct Terrain_layers;

constexpr int terrain_max_cells = 250;
constexpr int terrain_min_cells = 40;
constexpr int terrain_layer_slots = 15;
constexpr std::uint32_t vertex_flag_river_bed = 4;
constexpr std::uint32_t vertex_flag_river_bank = 16;
constexpr int terrain_max_pieces = 4;             // along each axis
constexpr int terrain_piece_meshes = 16;          // layer slots 0-14 and the shadow overlay
constexpr float terrain_water_level = -0.3f;      // the river's surface
constexpr int terrain_piece_entity_type = 9;      // entities of pieces, river, far flora and grass
constexpr int terrain_batch_vertex_limit = 32000; // a flora batch past this starts another

struct Terrain_vertex {
    qorVector position; // z is the height
    std::int32_t mesh_index[2] = {-1, -1};
    float hill_factor = 1.0f; // 0.1 to 1.0
    std::uint32_t flags = 0;  // vertex_flag_river_bed, vertex_flag_river_bank
    qorVector normal;
    float u = 0.0f;
    float v = 0.0f;
    qorVector_2d flow{0.0f, 1.0f}; // river flow direction
    float sun_visibility = 1.0f;
    std::int32_t river_step = -1;
    float layer_weights[terrain_layer_slots] = {1.0f};
    float base_height = 0.0f; // the height before the stored elevation is added
    float elevation = 0.0f;
    std::uint32_t leveling = 0xFFFFFFFFu;
    float edge_factor = 1.0f; // 0 on the outermost vertex lines

    // Weight of k at least 0.01 and not hidden by the layers above it.
    bool is_layer_visible(int k) const;
};

struct Terrain_cell {
    std::int32_t diagonal = 0; // 0: triangles (c1, c3, c0) and (c1, c2, c3); 1: (c0, c1, c2), (c0, c2, c3)
    std::int32_t triangle_layers[2] = {0, 0};
    qorVector triangle_normals[2] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    std::int32_t mesh_index[2] = {-1, -1};
    float coverage[terrain_layer_slots] = {};
};

// A generator layer slot: 0-3 the base layers, 4-14 the block's paint layers.
struct Ground_layer {
    qorString name;
    std::int32_t ground_spec = -1;
    std::uint32_t spec_flags = 0;
    qorMaterial* material = nullptr;
    qorMaterial* detail_material = nullptr;
    float uv_scale = 1.0f;
};

// The edit mode's ground brushes.
enum Brush_kind : int { brush_texture_paint = 0, brush_elevate = 1, brush_colour_paint = 2 };
enum Elevate_mode : int { elevate_up = 0, elevate_down = 1, elevate_smooth = 2, elevate_level = 3 };
// The settings of the brush in use: radius (metres), weight 0.01 to 1, hardness 0 to 1.
struct Ground_brush {
    float radius = 2.0f;
    float weight = 1.0f;
    float hardness = 1.0f;
    std::int32_t elevate_mode = elevate_up;
    float level_height = 0.0f;
    float paint_colour[3] = {1.0f, 1.0f, 1.0f};
};

class Terrain_generator {
  public:
    Terrain_code code;
    Ground_layer layers[terrain_layer_slots];
    float size_x = 0.0f; // generated extents in metres
    float size_y = 0.0f;
    std::int32_t count_x = terrain_min_cells; // cells; the used vertex grid is one larger
    std::int32_t count_y = terrain_min_cells;
    std::int32_t river_widening = 2;
    qorScene* scene = nullptr; // not owned
    float cell_size = 2.0f;
    float slope_threshold = 0.19f;
    qorVector ground_colour;
    float valley_period = 0.0f;
    qorVector colour_noise_offset;
    std::uint8_t place_river = 0;
    std::int32_t piece_cells = 40;
    qorVector origin;
    // The shared seed right after the rocky jitter: it shows every draw of the ground steps.
    std::uint32_t seed_after_jitter = 0;

    // Lighting (the scene set-up copies the scene's ambient and first light into the first two).
    qorVector ambient_colour{0.2f, 0.2f, 0.2f, 0.0f};
    qorVector sun_colour{0.6f, 0.55f, 0.5f, 0.0f};
    qorVector sun_direction{0.0f, 0.0f, -1.0f, 0.0f}; // where the sunlight travels, from the scene
    qorVector scene_sun_colour;
    qorString outer_terrain_name; // a mesh set around the terrain; 3 characters or fewer: none

    // Flora.
    Flora_list tree_list;
    Flora_list other_list;
    Flora_list grass_list;
    Flora_list fourth_list;
    Grass_block grass_blocks[grass_block_grid * grass_block_grid]; // [x * 48 + y]
    std::int32_t grass_blocks_x = 0;
    std::int32_t grass_blocks_y = 0;
    qorEntity* far_flora_entity = nullptr;

    // Pieces and collision.
    std::int32_t pieces_x = 0;
    std::int32_t pieces_y = 0;
    qorEntity* piece_entities[terrain_max_pieces * terrain_max_pieces] = {}; // [row * 4 + column]
    qorMesh* piece_meshes[terrain_max_pieces * terrain_max_pieces][terrain_piece_meshes] = {};
    std::vector<qorVector> collision_vertices;
    std::vector<std::int32_t> collision_indices; // three per triangle
    qorRigid_body* ground_body = nullptr;
    bool ground_colour_flag = false;       // the render data's detail flag, passed to the ground colour
    std::vector<qorVector> ground_colours; // per used vertex [x * (count_y + 1) + y], while meshes are built
    // Per piece [row * 4 + column], a bit per layer slot whose mesh a brush stroke changed.
    std::uint16_t piece_rebuild[terrain_max_pieces * terrain_max_pieces] = {};

    Terrain_generator();

    Terrain_vertex& vertex(int x, int y) { return vertices[x * (terrain_max_cells + 1) + y]; }
    const Terrain_vertex& vertex(int x, int y) const { return vertices[x * (terrain_max_cells + 1) + y]; }
    Terrain_cell& cell(int x, int y) { return cells[x * terrain_max_cells + y]; }
    const Terrain_cell& cell(int x, int y) const { return cells[x * terrain_max_cells + y]; }
    bool inside(int x, int y) const { return x >= 0 && x <= count_x && y >= 0 && y <= count_y; }

    void reset();
    // Runs the pipeline; block is the scene's terrain block or null, init true when the scene file
    // had none stored.
    void generate(qorScene* target, Terrain_layers* block, bool init);

    // The pipeline's steps, public so that tests can run them on a grid they set up.
    void decode();
    void setup_base_layers();
    void init_grid(); // every used vertex and cell to its initial values, heights 0
    void generate_heightfield();
    void carve_river();
    void smooth();
    void compute_normals();
    // The normals of the vertices x0..x1, y0..y1 (clamped to the grid) from the cells around them.
    void compute_normals_in(int x0, int y0, int x1, int y1);
    void compute_layer_weights();
    void choose_cell_diagonals();
    void assign_triangle_layers();
    void rocky_jitter();
    void apply_block_layer(const Terrain_layers& block, int index);
    void compute_cell_coverage();
    // The cells from (x0, y0) up to but without (x1, y1), clamped to the grid.
    void compute_cell_coverage_in(int x0, int y0, int x1, int y1);
    void set_layer_ground_spec(int slot, int spec);

    // The highest layer 1-14 whose weight exceeds 0.4, else 0.
    static int dominant_layer(const Terrain_vertex& v);
    // Writes z and base_height alike.
    static void set_height(Terrain_vertex& v, float z) {
        v.position.z = z;
        v.base_height = z;
    }

    // Ground meshes, collision ground and pieces.
    void create_pieces();
    void build_collision_ground();
    // The per-layer piece meshes, the shadow overlay and the river; answers the river's entity.
    qorEntity* build_ground_meshes(bool colour_flag);
    void build_layer_piece_mesh(int layer, int partner, int piece_x, int piece_y, float shade_divisor);
    qorEntity* build_river_mesh();
    void create_terrain_piece_physics_body();
    // First cell of piece p along an axis and its cell count.
    int piece_first_cell(int p) const { return p * piece_cells; }
    int piece_cell_count(int p, int pieces, int count) const {
        return p == pieces - 1 ? count - p * piece_cells : piece_cells;
    }

    // Ground brushes. A stroke at the ground point: every vertex within reach gets the brush on its
    // cell of the block, then the changed layers reach the vertices and the marked piece meshes are
    // built again. Not allowed (a scene whose terrain comes from the map): nothing is stored.
    void apply_brush(Terrain_layers& block, const qorVector& point, int layer, int kind, bool allowed,
                     bool erase, const Ground_brush& brush);
    // One cell of the block (row, column = vertex x, y) at distance from the brush centre.
    void apply_brush_to_cell(Terrain_layers& block, int layer, int row, int column, float distance, int kind,
                             bool erase, bool inside, const Ground_brush& brush);
    // Heights of the vertices into the height grid and the collision ground; the physics body made
    // again when asked.
    void apply_edited_heights(bool rebuild_physics);
    // Every hand-made edit of the block dropped and the ground shown as generated.
    void clear_manual_edits(Terrain_layers& block, bool allowed);
    // The block's layers over the vertices of the rectangle, their normals and cover, then the marked
    // piece meshes built again.
    void refresh_brush_area(const Terrain_layers& block, int x0, int y0, int x1, int y1);
    void rebuild_marked_pieces();

    // Lighting.
    qorVector get_ground_colour(const qorVector& point, bool desert) const;
    qorVector light_vertex(const qorVector& normal, float sun_visibility) const;
    void compute_sun_visibility();
    float is_sunlit(const qorVector& point) const;
    void place_outer_terrain();
    void fit_outer_terrain_mesh(qorMesh& mesh) const;
    void take_sun_from_scene(); // pipeline step 20

    // Flora.
    static float is_flora_kind_allowed(const Terrain_flora_kind& kind, int region_type, int list_kind);
    void choose_flora_kinds();
    void select_flora_kinds(Flora_list& list, int list_kind, int count);
    void place_flora(Flora_list& list);
    // Flora placed by hand in a scene file; dropped when its list is full or its kind has no variant.
    void add_flora_instance(int kind, const qorFrame& frame, const qorVector& scale, int variant,
                            bool has_entity);
    void cell_of_position(float x, float y, int& column, int& row) const;
    int count_steep_cells() const;
    void register_flora_bodies(Flora_list& list, bool create);
    Flora_list* flora_lists_in_build_order(int i); // other, tree, fourth

    // Render data (after generate).
    qorEntity* build_render_data(bool create_bodies, bool detail, bool no_grass);
    void build_flora_batches(Flora_list& list);
    void build_grass_blocks();
    // Flora cells: the cell of a ground point, clamped to the grid; every cell near enough to the
    // camera built once and shown, the far ones hidden; one cell's batch built.
    void flora_cell_of(float x, float y, int& column, int& row) const;
    void update_flora_cells_for_view(const qorFrame& camera);
    void build_flora_cell_batch(int column, int row);
    void light_flora_instance(Flora_list& list, int index, bool detail);
    void light_flora_list(Flora_list& list, bool detail);
    // After a scene set-up or rebuild: shadow resources and the materials they change.
    void update_terrain_materials();

    // River pieces.
    struct Walk_result {
        int steps = 0;
        float lowest = 10000.0f;
    };
    Walk_result walk_river(int start_x, int start_y, int end_x, int end_y, std::uint32_t bed_flag,
                           float direction_weight, float slope_weight, bool write_coordinates);
    void widen_river(std::uint32_t source, bool eight_neighbours, std::uint32_t target);
    void set_bed_height(std::uint32_t flag, float height);
    void pull_towards_bed(std::uint32_t flag, float factor);
    void clear_flags(std::uint32_t mask);

  private:
    // [x][y], 251 x 251 and 250 x 250: megabytes each, on huge pages where the system has them.
    std::vector<Terrain_vertex, Bulk_allocator<Terrain_vertex>> vertices;
    std::vector<Terrain_cell, Bulk_allocator<Terrain_cell>> cells;
    std::vector<std::uint8_t> marks; // widening scratch, one per vertex
    std::vector<float> heights;      // heightfield scratch, [x][y]
    std::vector<float> hill_factors;
    std::vector<std::uint8_t> moved_vertices; // apply_edited_heights' scratch, one per collision vertex

    static std::size_t scratch_index(int x, int y) {
        return static_cast<std::size_t>(x) * (terrain_max_cells + 1) + static_cast<std::size_t>(y);
    }

    void place_bumps(float wavelength, float weight, float amplitude);
    void apply_bump(float x, float y, float radius, float height);
};

extern Terrain_generator terrain_generator; // process-wide: its buffers serve every terrain
