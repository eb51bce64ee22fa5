// Placed objects of a scene: a frame and scale, meshes and meta meshes to draw, a collision body
// part and the links the scene's grid keeps. Type ids encode derivation in their bits: 0 entity,
// 1 mesh entity, 5 static entity (1 + bit 2), 9 strategic entity (1 + bit 3).
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorBody_part;
class qorMaterial;
class qorIO_Stream;
class qorMesh;
class Render_context;
class qorSkeleton;
class qorMeta_mesh;
class qorParticle_system;
class qorScene;
class qorRigid_body;
struct Entity_grid_link;
struct Scene_light;

enum Entity_type_id : int {
    entity_type_entity = 0,
    entity_type_mesh = 1,
    entity_type_static = 5,
    entity_type_strategic = 9,
};

// Entity flags.
constexpr std::uint32_t entity_shadow_mode_mask = 0x3;
constexpr std::uint32_t entity_lod_bits_mask = 0xF0;
constexpr std::uint32_t entity_no_view_culling = 0x100;

// What drawing an entity reports: a time-animated (water) surface and the depth of its first point.
struct Entity_render_info {
    std::uint8_t has_animated = 0;
    float depth = 0.0f;
};

// Body part flags the strategic entity's end of frame reads.
constexpr std::uint32_t body_part_moveable_flags = 0x8E0000;
constexpr std::uint32_t body_part_static_unless_moving = 0x800000;
constexpr std::uint32_t body_part_dynamic_physics = 0x20000;

// The level the debug menu forces on every entity in edit mode: -1 none, -2 leaves the values alone.
extern int entity_debug_forced_lod; // process-wide: a debug switch

// The first extra body part of a carrier (a ship deck, a siege tower) carries this flag.
constexpr std::uint32_t body_part_carrier_flag = 0x40000;

class qorEntity {
  public:
    qorScene* scene = nullptr;
    std::int32_t id = 0;
    std::int32_t owner_id = -1;  // the game object shown (a scene prop instance: its mission object)
    std::int32_t owner_kind = 0; // the creator's object kind (missiles 2, scene-prop instances 12)
    Entity_grid_link* grid_links = nullptr;
    qorFrame previous_frame;
    qorFrame frame;                    // its axes carry the scale
    qorBody_part* body_part = nullptr; // owned
    qorVector body_min;                // written through set_body_bounds once filed in a scene's grid
    qorVector body_max;
    float shadow_radius = 0.01f;
    Bounding_box bounds;                         // of the meshes and meta meshes in the scaled local space
    std::vector<qorMeta_mesh*> meta_meshes;      // owned
    std::vector<qorMesh*> meshes;                // owned
    std::vector<qorBody_part*> extra_body_parts; // registered with the scene, which owns them
    qorRigid_body* rigid_body = nullptr;
    std::uint8_t physics_active = 0;
    std::uint8_t dynamic_physics = 0;
    qorMesh* shadow_mesh = nullptr; // owned
    qorMesh* blob_shadow_mesh = nullptr;
    std::uint8_t visible = 1;
    std::uint8_t moved = 0;
    std::uint8_t moved_last_frame = 0;
    std::int32_t resting_entity = -1; // id of the entity a corpse lies on, -1 none
    float lod_value = 1.0f;
    std::uint32_t flags = 0;
    qorVector scale{1.0f, 1.0f, 1.0f, 0.0f};
    qorEntity* linked_child = nullptr; // follows this one and goes with it

    qorEntity() = default;
    virtual ~qorEntity(); // destroy
    qorEntity(const qorEntity&) = delete;
    qorEntity& operator=(const qorEntity&) = delete;

    virtual int get_type_id() const { return entity_type_entity; }
    virtual qorString get_type_name() const { return "entity"; }
    // Joins the active list: the body part goes where the frame says.
    virtual void update_placement();
    virtual void update_bounds();
    virtual float& get_radius() { return bounds.radius; }
    virtual void set_radius(float radius, bool rebuild);
    virtual void end_of_frame(float dt);
    virtual void tick(float dt) { (void)dt; }
    virtual void set_lod_value(float value) { lod_value = value; }
    // Draws the meshes and meta meshes with the entity frame.
    virtual void render(Render_context& context, Entity_render_info& out);
    // The level-of-detail value from the debug level, the entity's level bits or the distance.
    virtual void select_lod(const qorVector& eye_position);
    virtual bool is_dynamic() const { return false; }
    virtual bool is_static() const { return false; }
    virtual qorVector get_position() const { return frame.o; }
    qorVector get_body_max() const { return body_max; }
    qorVector get_body_min() const { return body_min; }
    // The body bounds, and their copies in the scene grid's cell entries the entity is filed in.
    void set_body_bounds(const qorVector& low, const qorVector& high);
    virtual bool is_moving() const { return moved || moved_last_frame || physics_active; }
    // A scene file's record: body name, axes then origin, mesh count and mesh names. The count is
    // outside input: a bad one is fatal, naming the file and the record.
    virtual void read(qorIO_Stream& stream);
    virtual void unused_operation(int) {}
    virtual void set_shadow_flags(std::uint32_t value) { flags = (flags & ~entity_shadow_mode_mask) | value; }
    virtual void release_meshes();
    virtual void set_frame(const qorFrame& f) { frame = f; }
    virtual void set_frame_and_mark_moved(const qorFrame& f) {
        frame = f;
        moved = 1;
    }
    // The frame with its axes carrying the scale; meshes mirror when the scale does.
    virtual void set_frame_and_scale(const qorFrame& f, const qorVector& new_scale);
    virtual void move_and_rescale(const qorFrame& f, const qorVector& new_scale);
    bool has_animated_textures() const;

    void add_mesh(qorMesh* mesh);
    void add_meta_mesh(qorMeta_mesh* meta_mesh);
    // The first meta mesh stops its animation driver and shows its vertex animation at that time;
    // nothing without one.
    void set_mesh_anim_time(float time);
    // A carrier: its first extra body part carries body_part_carrier_flag.
    bool has_special_first_body_part() const;
    // Queues the on-demand textures of every mesh and every level of every meta mesh; answers how
    // many were queued (none while on-demand loading is off).
    virtual int load_ondemand_textures();

    // The frame a light-facing camera sees the entity from: axis 2 towards the light at the entity,
    // the origin one bounding radius from the bounds centre along it; answers the light's colour.
    void compute_shadow_frame(qorFrame& out, qorVector& light_colour) const;
    // Draws the entity from the light into its 256 x 256 shadow image (made on first use).
    void render_shadow_texture();
    qorMaterial* shadow_material = nullptr; // the shadow image; the render-target pool owns it
    std::unique_ptr<Render_context> shadow_context;
    std::int32_t attached_entity_id = -1; // its part set joins the shadow image
};

class qorMesh_entity : public qorEntity {
  public:
    int get_type_id() const override { return entity_type_mesh; }
    qorString get_type_name() const override { return "mesh_entity"; }
};

class qorStatic_entity : public qorMesh_entity {
  public:
    int get_type_id() const override { return entity_type_static; }
    qorString get_type_name() const override { return "static_entity"; }
    bool is_static() const override { return true; }
};

constexpr int entity_shadow_face_capacity = 64;

class qorStrategic_entity : public qorMesh_entity {
  public:
    float shadow_detail = 0.0f;
    float shadow_weight = 0.0f;
    float blob_shadow_weight = 0.0f;
    qorEntity* carrier = nullptr; // carries this one (a ship deck, a siege tower)
    std::uint32_t words[2] = {};
    qorTimer shadow_timer{application_clock};
    qorTimer shadow_refresh_timer{application_clock};
    std::int32_t shadow_drawn = 0;
    std::int32_t shadow_faces[entity_shadow_face_capacity] = {};
    std::int32_t shadow_face_count = 0;
    qorVector shadow_faces_origin{-100000000.0f, 0.0f, 0.0f, 0.0f};
    float shadow_strength = 1.0f;
    std::int32_t word = -1;
    Scene_light* attached_light = nullptr;             // a light of the scene that follows the entity
    std::vector<qorParticle_system*> particle_systems; // owned
    std::int32_t render_count = 0;
    qorSkeleton* skeleton = nullptr; // owned

    qorStrategic_entity();
    ~qorStrategic_entity() override;

    int get_type_id() const override { return entity_type_strategic; }
    qorString get_type_name() const override { return "strategic_entity"; }
    bool is_dynamic() const override { return true; }
    void end_of_frame(float dt) override;
    // Carried movement: follows the carrier's move, keeping the rotation.
    void tick(float dt) override;
    void render(Render_context& context, Entity_render_info& out) override;
    void read(qorIO_Stream& stream) override { qorEntity::read(stream); }
    virtual void set_color(std::uint32_t colour);
    virtual void merge_color(std::uint32_t colour);
    virtual void add_particle_system(qorParticle_system* system);
    virtual void remove_particle_systems_of_kind(int kind_index);
    virtual void remove_all_particle_systems();
    virtual void stop_particle_systems();
    virtual int find_particle_system(int kind_index) const;
    virtual qorRigid_body* add_body_part_with_physics(qorBody_part* part, const qorFrame& f, bool keyframed);
    // Follows or leads the physics body; carries the attachments and the linked child along.
    void sync_with_physics(float dt);
    // Blends the textured shadow into the blob shadow with distance (1.0 full, 0 none).
    void set_distance_fade(float detail);

    // Ground shadows: the ground faces under the entity, the shadow meshes laid over them, drawing.
    void gather_shadow_faces();
    void build_shadow_mesh(qorMesh*& slot, bool textured);
    void render_ground_shadow(Render_context& context, bool textured, bool blob);
    // Draws a shadow when the context, the options, the sun, the weights and the distance allow.
    void consider_ground_shadow(Render_context& context);
};

// The entity of a type id (0, 1, 5, 9); null for any other id.
qorEntity* create_entity_of_type(int type_id);

// Draws the skeleton's bone attachments at the bone frames and its skinned meshes.
void render_entity_parts(Render_context& context, qorSkeleton& skeleton, const qorFrame& frame,
                         float lod_value);

// Whether type t is type a or derives from it, by the bits of the ids.
bool entity_type_derives_from(int t, int a);
