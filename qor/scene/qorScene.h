// Everything in one 3D world: entities, the collision body parts filed in a uniform grid over the
// ground plane, the static collision manifold, the terrain height grid, the navigation mesh's
// faces, lights, particle systems, batch meshes and the view values every context of the scene
// inherits. Owners drive it once a frame with update_entities.
#pragma once

#include "qor/core/qorVector.h"
#include "qor/render/Render_context.h"
#include "qor/scene/qorPool.h"

#include <cstdint>
#include <vector>

class AI_mesh;
class qorBody_part;
class Face_part_block;
class qorCapsule;
class qorEntity;
class qorManifold;
class qorMaterial;
class qorMesh;
class qorParticle_system;
class qorRigid_body;
struct AI_mesh_face;
struct Scene_light;

struct Entity_grid_link;

// An entity's entry in one of its cells. The entity's id and body bounds ride along, kept equal to the
// entity's own (qorEntity::set_body_bounds), and a cell's entries lie side by side, so that a box query
// reads the cells' entries alone and touches only the entities it answers.
struct Cell_entity_entry {
    qorEntity* entity = nullptr;
    Entity_grid_link* back = nullptr; // the entity's link to this entry
    std::int32_t entity_id = 0;
    float body_min[3] = {};
    float body_max[3] = {};

    void set_bounds(const qorVector& low, const qorVector& high) {
        body_min[0] = low.x;
        body_min[1] = low.y;
        body_min[2] = low.z;
        body_max[0] = high.x;
        body_max[1] = high.y;
        body_max[2] = high.z;
    }
};

struct Grid_cell;

// An entity's link to its entry in one of its cells (from the entity link pool), chained per entity.
// The entry moves within its cell's list when another leaves; the index follows it.
struct Entity_grid_link {
    Entity_grid_link* next = nullptr;
    Grid_cell* cell = nullptr;
    std::int32_t index = 0; // of the entry in the cell's entities
    std::int32_t column = 0;
    std::int32_t row = 0;
};

// A part in a cell's sorted list: its filing number beside it, so that merging cells reads no part.
struct Filed_part {
    std::uint64_t number = 0;
    qorBody_part* part = nullptr;
    bool operator==(const Filed_part&) const = default;
    bool operator<(const Filed_part& other) const {
        return number != other.number ? number < other.number : part < other.part;
    }
};

// The parts of the gathered entries in filing order, each once; with sort false the entries are
// already in order (one cell).
void merge_filed_parts(std::vector<Filed_part>& gathered, bool sort, std::vector<qorBody_part*>& out);

struct Grid_cell {
    std::vector<Filed_part> sorted_parts; // ascending filing numbers; queries merge these
    std::vector<qorBody_part*> part_list; // the same parts in the order they were filed
    std::vector<AI_mesh_face*> ai_faces;
    std::vector<Cell_entity_entry> entities; // in no particular order

    // Keeps the order; an equal pointer is not refused.
    void add_part(qorBody_part* part);
    // The first occurrence, from sorted_parts only.
    void remove_part(qorBody_part* part);
};

// Height samples at the corners of a square grid: sample (i, j) stands at (x0 + i s, y0 + j s).
// Generated terrain also files the collision faces of the cell whose first corner the sample is.
constexpr std::uint32_t height_sample_split = 1;    // the cell is two collision triangles
constexpr std::uint32_t height_sample_diagonal = 2; // split along c0-c2
struct Terrain_height_sample {
    float height = 0.0f;
    std::uint32_t flags = 0;
    std::int32_t face0 = -1; // collision-manifold face of triangle 0 (the whole cell when not split)
    std::int32_t face1 = -1;
};

struct Terrain_height_grid {
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    std::int32_t columns = 0; // cells along x; samples 0..columns
    std::int32_t rows = 0;    // cells along y; samples 0..rows
    float cell_size = 1.0f;
    std::vector<std::vector<Terrain_height_sample>> samples; // [column][row]

    // columns + 1 by rows + 1 samples of height 0, flags 0, no faces.
    void resize(int cell_columns, int cell_rows);
    void allocate(int cell_columns, int cell_rows) { resize(cell_columns, cell_rows); }
    float height(int column, int row) const { return samples[column][row].height; }
    // The ground height at (x, y) on the cell's triangles and, when asked, the collision face there;
    // a point outside the grid takes the nearest edge cell with its own fractions.
    float sample(float x, float y, std::int32_t* out_face = nullptr) const;
};

// Flag masks of the queries: a part whose flags meet the mask is skipped.
constexpr std::uint32_t ground_height_mask = 0x200302;
constexpr std::uint32_t line_of_sight_mask = 0x200114;

// Answer of get_ground_height when no face lies under or over the point.
constexpr float no_ground_height = 100000.0f;

// A batch mesh takes particle quads until it holds this many vertices.
constexpr int batch_mesh_vertex_limit = 16000;

// Largest grid exponent on an axis: 1024 x 1024 cells.
constexpr int max_grid_exponent = 10;

struct Grid_cell_index {
    int column = 0;
    int row = 0;
};

class qorScene {
  public:
    std::int32_t grid_exponent[2] = {};
    std::int32_t cell_count[2] = {};
    float grid_min[2] = {};
    float grid_max[2] = {};
    float cell_size[2] = {};
    std::vector<Grid_cell> cells; // column-major: column x, row y at x * cell_count[1] + y
    qorPool entity_link_pool;
    std::vector<qorBody_part*> body_parts;              // owned
    std::vector<Face_part_block*> face_part_blocks;     // owned; their faces are in body_parts too
    Terrain_height_grid* terrain_height_grid = nullptr; // owned
    qorVector ambient_colour{0.0f, 0.0f, 0.0f, 1.0f};
    qorVector ground_ambient_colour{0.0f, 0.0f, 0.0f, 1.0f};
    qorEntity* backdrop_entity = nullptr;
    std::uint32_t screen_tint = 0; // ARGB; drawn over full-scene contexts when alpha is not 0
    qorEntity* far_flora_entity = nullptr;
    std::int32_t shadow_count = 0;
    float shadow_distance = 1000.0f;
    std::vector<qorEntity*> active_entities;
    std::vector<qorEntity*> pending_entities; // created since the last update
    std::vector<qorEntity*> flora_entities;   // also in one of the two lists above
    std::int32_t next_entity_id = 1;
    qorManifold* collision_manifold = nullptr; // owned
    AI_mesh* ai_mesh = nullptr;                // not owned
    std::vector<Scene_light*> lights;          // owned
    std::vector<qorMesh*> batch_meshes;        // owned
    Scene_view_settings view_settings;
    qorVector unit_vector{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t word = 0;
    qorVector camera_position;                         // written by the owner before drawing
    std::vector<qorParticle_system*> particle_systems; // owned; the first live_particle_systems are in use
    std::int32_t live_particle_systems = 0;
    std::int32_t clock_index = 0;
    float lod_distance_factor = 100000.0f;
    float character_detail_factor = 1.0f; // the battle's agents' detail for the screen and the options
    std::uint32_t sun_flag = 0;

    // The default scene of render-to-texture views: -1000..1000, one cell, application clock.
    qorScene();
    qorScene(float min_x, float min_y, float max_x, float max_y, int exponent_x, int exponent_y, int clock);
    ~qorScene(); // destroy
    qorScene(const qorScene&) = delete;
    qorScene& operator=(const qorScene&) = delete;

    // Back to the constructed state but for the grid geometry, colours, view settings and distances.
    void clear();
    void delete_all_entities();

    // Entities.
    qorEntity* create_entity(int type_id);
    qorEntity* create_flora_entity(int type_id);
    // Bits 4-7 of every flora entity's flags = detail + 1 (the video options' flora detail).
    void apply_flora_lod_detail(int detail);
    void add_entity(qorEntity* entity);
    void remove_entity(int id);
    void detach_entity(qorEntity* entity);
    qorEntity* find_entity_by_id(int id) const;
    void update_entities(float dt);
    // Every active entity of the type or a type derived from it.
    void collect_entities_of_type(int type_id, std::vector<qorEntity*>& out) const;
    // The entities filed in the box's cells whose body bounds overlap the box, by entity id, each once.
    void collect_entities_in_box(const qorVector& low, const qorVector& high,
                                 std::vector<qorEntity*>& out) const;
    // A strategic entity of the scene-prop kind with its visual and collision body, after which the
    // kind's initialisation triggers run; none and a warning for a kind outside the table.
    qorEntity* create_scene_prop(int kind_index, const qorFrame& frame, const qorVector& scale);
    void release_carried_references(qorEntity* entity);
    int request_entity_textures();

    // Lights.
    Scene_light* add_light();
    // A new directional light shining along the direction (normalised here) in the colour's rgb, the
    // rest as a constructed light has it.
    Scene_light* add_directional_light(qorVector direction, const qorVector& colour);
    Scene_light* find_sun_light() const;
    void get_shadow_light_colour(qorVector& out) const;
    void get_light_at(const qorVector& point, qorVector& out_direction, qorVector& out_colour) const;

    // Drawing: fills the context with what its camera sees, fades flora, keeps the number of entity
    // ground shadows near the budget and, when allowed and a water surface was drawn, fills the
    // context's nested context with the mirrored scene.
    void render(Render_context& context, bool allow_reflections);
    // The entities whose id mod divisor is remainder, without levels of detail, particles or effects.
    void render_subset(Render_context& context, int remainder, int divisor);
    void render_reflection(Render_context& context, float height);

    // Particle systems and batch meshes.
    qorParticle_system* acquire_particle_system();
    void compact_particle_systems();
    void remove_all_particle_systems();
    qorMesh* get_batch_mesh(qorMaterial* material);

    // Grid.
    void setup_grid(float min_x, float min_y, float max_x, float max_y, int exponent_x, int exponent_y);
    Grid_cell_index get_cell(const qorVector& point) const;
    Grid_cell& cell_at(int column, int row) {
        return cells[static_cast<std::size_t>(column) * cell_count[1] + row];
    }
    const Grid_cell& cell_at(int column, int row) const {
        return cells[static_cast<std::size_t>(column) * cell_count[1] + row];
    }
    void file_entity(qorEntity* entity);
    void link_entity_to_cell(qorEntity* entity, int column, int row);
    void unfile_entity(qorEntity* entity);
    void file_body_part(qorBody_part* part);
    void file_body_part_tree(qorBody_part* part);
    void add_body_part(qorBody_part* part);
    void refile_body_part(qorBody_part* part);
    void refile_body_part_tree(qorBody_part* part);
    // Files the part in the grid and its faces in the collision manifold; answers the rigid body
    // made for it, or none while there is no physics world.
    qorRigid_body* register_body(qorBody_part* part, const qorFrame& frame, bool keyframed);
    // Every part whose box overlaps [a, b] and whose flags miss the mask, sorted by address, once.
    void collect_bodies_in_area(const qorVector& a, const qorVector& b, std::uint32_t mask,
                                std::vector<qorBody_part*>& out) const;
    // Takes the manifold and files one face part per manifold face; the parts filed for the manifold
    // it replaces go first.
    void set_collision_manifold(qorManifold* manifold);
    void clear_grid();
    void free_grid();

    // Queries.
    void get_ground_height(const qorVector& point, float& out_height, qorBody_part** out_face) const;
    float get_ground_height_at(const qorVector& point) const;
    void collect_parts_at_point(const qorVector& point, bool box_in_3d, std::uint32_t mask,
                                std::vector<qorBody_part*>& out) const;
    void collect_bodies_along_segment(const qorVector& start, const qorVector& end, std::uint32_t mask,
                                      std::vector<qorBody_part*>& out) const;
    // The cells the segment's ground projection crosses, in order.
    void collect_cells_along_segment(const qorVector& start, const qorVector& end,
                                     std::vector<Grid_cell_index>& out) const;
    bool is_line_clear(const qorVector& start, const qorVector& end, float max_distance,
                       qorBody_part** out_blocking) const;
    bool line_clear_of_terrain(const qorVector& start, const qorVector& end) const;
    // The height of the first collision face filed in the point's grid cell that contains it seen
    // from above; false when none does.
    bool get_ground_height_in_cell(const qorVector& point, float& out_height) const;
    // The scene's lights summed at a point: colour and a unit direction the light travels. flags: 1
    // no occlusion test, 2 skip the sun, 4 skip the other lights.
    void gather_light(const qorVector& point, const qorVector& normal, std::uint32_t flags,
                      float sun_strength, qorVector& out_colour, qorVector& out_direction) const;
    // Every manifold vertex whose light is below -0.1 takes the gathered light's mean.
    void update_manifold_vertex_light(std::uint32_t flags);
    // Ground for a point without any: the first face filed in the grid (cell by cell) whose normal z is
    // 0.35 or more, else the most upward face, else none. Composites are searched through.
    qorBody_part* find_fallback_ground_face() const;

    // Navigation mesh. set_ai_mesh empties every cell's faces, then files each face of the mesh (not
    // owned; null only lets go of the one filed).
    void set_ai_mesh(AI_mesh* mesh);
    // The face of the filed mesh under a point, or null.
    AI_mesh_face* find_ai_mesh_face(const qorVector& point) const;
    // Files one face in the cells its corners span; takes it out of every cell it is filed in.
    void file_ai_face(AI_mesh_face* face);
    void unfile_ai_face(const AI_mesh_face* face);
    void clear_ai_faces();

  private:
    void construct(float min_x, float min_y, float max_x, float max_y, int exponent_x, int exponent_y,
                   int clock);
    void clear_references_to(qorEntity* entity);
    bool erase_entity(std::vector<qorEntity*>& list, qorEntity* entity);
    void unlink_cell_range(qorBody_part* part, int column, int row);
    void cell_range(qorBody_part* part, Grid_cell_index& low, Grid_cell_index& high) const;
};
