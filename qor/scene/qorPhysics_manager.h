// The bridge to the rigid-body kit: a physics world with the shapes and rigid bodies made for body
// parts, phantoms, collision layers, fixed-length stepping and the ragdoll slots. Each battle owns one,
// makes its world at its set-up and ends it with the battle; physics_manager() is the current battle's.
// Without a world every operation that would touch it does nothing, so the engine runs without
// physics. Everything runs on the thread of the mission frame.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <string>
#include <vector>

class btCollisionObject;
class qorBody_part;
class qorPhantom;
class qorPhysics_shape;
class qorRigid_body;
class qorScene;
struct Physics_world;
struct Ragdoll_system;

// Layers of a collidable's filter word (its low five bits).
constexpr int layer_ragdoll_bone = 9;
constexpr int layer_terrain = 5;
constexpr int layer_capsule_body = 15;

// Whether the world's filter lets two layers collide.
bool layers_collide(int a, int b);

// The kit's report filter: false for the texts that never reach the log.
bool physics_report_is_logged(const char* text);
// Writes a kit report to the log as "HK: " + text + "\n" unless the filter drops it.
void report_physics_message(const char* text);

struct Ragdoll_slot {
    std::int32_t state = 0; // 0 free, 1 in use and moving, 2 in use and at rest
    Ragdoll_system* system = nullptr;
    std::vector<qorRigid_body*> bones;  // creation order; owned by the system
    std::vector<qorRigid_body*> extras; // capsule bodies that follow the ragdoll; in rigid_bodies
};

// What a ragdoll bone's contact filter sees of one new contact point.
struct Ragdoll_contact {
    enum Other_shape { triangle, mesh, other };
    qorVector normal;   // unit, pointing from the other body toward the bone
    qorVector position; // world
    int other_layer = 0;
    Other_shape shape = other;
    qorVector corners[3]; // the touched triangle in the other body's space
    qorFrame other_rotation;
    bool keep_other_contacts = false;
};

// The bone's contact rule; ground_scene answers the terrain rule's ground face (may be null).
bool ragdoll_contact_kept(const Ragdoll_contact& contact, const qorScene* ground_scene);

class qorPhysics_manager {
  public:
    std::vector<Ragdoll_slot> ragdoll_slots;
    std::int32_t ragdoll_count = 0;
    std::int32_t substeps = 0; // world steps made by the last step
    Physics_world* world = nullptr;
    std::vector<qorRigid_body*> extra_bodies; // capsule bodies made with the register flag
    std::vector<qorRigid_body*> rigid_bodies; // owned while listed; each knows its body part
    std::vector<qorPhantom*> phantoms;        // owned while listed
    float accumulator = 0.0f;
    // The scene whose ground faces answer the ragdolls' terrain rule; set by the mission.
    const qorScene* ground_scene = nullptr;
    bool kit_running = false;

    qorPhysics_manager();
    ~qorPhysics_manager();
    qorPhysics_manager(const qorPhysics_manager&) = delete;
    qorPhysics_manager& operator=(const qorPhysics_manager&) = delete;

    // Kit lifetime (program start and shutdown).
    void init();
    void shutdown();

    // World.
    void create_world(const qorVector& min_corner, const qorVector& max_corner);
    void clear_world();
    void reset();
    bool has_world() const { return world != nullptr; }
    // The box the world was made for; false without a world.
    bool world_box(qorVector& min_corner, qorVector& max_corner) const;
    void step(float frame_time, bool fine);

    // Bodies and phantoms. The manager owns what it lists: removing deletes.
    qorRigid_body* add_rigid_body(qorRigid_body* body, qorBody_part* part);
    bool remove_rigid_body(qorRigid_body* body);
    qorRigid_body* find_body_record(const qorBody_part* part) const;
    void set_collision_filter_info(btCollisionObject* collidable, std::uint32_t word);
    void update_collision_layer(qorRigid_body* body, std::uint32_t flags);
    void add_phantom(qorPhantom* phantom);
    void remove_phantom(qorPhantom* phantom);
    // A ghost capsule between two points (pushing nothing) on the layer; not yet in the world.
    static qorPhantom* create_capsule_phantom(const qorVector& a, const qorVector& b, float radius,
                                              int layer);
    // A character proxy: a ghost capsule of the height standing on its position.
    static qorPhantom* create_character_proxy(const qorVector& position, float radius, float height,
                                              int layer);
    void set_character_proxy_position(qorPhantom* proxy, const qorVector& position);
    void set_linear_velocity(qorRigid_body* body, const qorVector& velocity);
    void set_angular_velocity(qorRigid_body* body, const qorVector& velocity);
    void apply_point_impulse(qorRigid_body* body, const qorVector& impulse, const qorVector& point);
    // A dynamic body's mass (its inertia follows from its shape) and its friction; a fixed or
    // keyframed body keeps mass 0 and takes only the friction. A mass not above 0 is left as it is.
    void set_mass_and_friction(qorRigid_body* body, float mass, float friction);
    static qorFrame get_rigid_body_frame(const qorRigid_body* body);
    static qorVector get_linear_velocity(const qorRigid_body* body);
    // Places the body's frame (a keyframed body: no velocity follows).
    void set_rigid_body_frame(qorRigid_body* body, const qorFrame& frame);
    // The body's layer; re-added to the world so its pairs see the new filter.
    void set_rigid_body_layer(qorRigid_body* body, int layer);
    // Takes a listed phantom out of the world (it stays listed and owned); false when it was not in.
    bool take_phantom_out_of_world(qorPhantom* phantom);

    // The rigid body of a registered body part placed by the frame (dynamic with flag 0x20000, else
    // keyframed or fixed), in the world with its layer; null without a world.
    qorRigid_body* create_body_for_part(qorBody_part* part, const qorFrame& frame, bool keyframed);
    // A fixed body of a triangle mesh (terrain pieces), not yet in the world.
    static qorRigid_body* create_fixed_mesh_body(const std::vector<qorVector>& vertices,
                                                 const std::vector<std::int32_t>& indices);

    // Ragdolls.
    int get_free_ragdoll_slot();
    Ragdoll_system* create_ragdoll_system(int slot);
    qorRigid_body* create_ragdoll(int slot, qorRigid_body* parent, float mass, const qorFrame& bone_frame,
                                  float radius, float length, const qorFrame& shape_frame,
                                  const qorVector& twist_axis, float cone_min, float cone_max,
                                  const qorVector& plane_axis, float plane_min, float plane_max,
                                  float twist_min, float twist_max, bool keep_other_contacts);
    qorRigid_body* create_capsule_rigid_body(int slot, float radius, float length, float mass,
                                             const qorFrame& frame, const qorFrame& shape_frame,
                                             bool register_body);
    void add_ragdoll_to_world(int slot);
    void check_ragdoll_speed(int slot);
    bool is_ragdoll_at_rest(int slot);
    int free_ragdoll_slot(int slot);

  private:
    void free_all_ragdoll_slots();
};

// The physics the engine works on: the current battle's, else the process's own (between battles, in
// tests and tools). Never null. It holds no state of its own: it points at the current battle's physics.
extern qorPhysics_manager* current_physics_manager;
inline qorPhysics_manager& physics_manager() {
    return *current_physics_manager;
}
// The physics physics_manager() answers from here on; null for the process's own.
void set_current_physics(qorPhysics_manager* physics);

// Makes a battle's physics current while it lives (a battle that lets go of its bodies while another is
// current), then the one before.
class Scoped_physics {
  public:
    explicit Scoped_physics(qorPhysics_manager& physics) : before_(current_physics_manager) {
        current_physics_manager = &physics;
    }
    ~Scoped_physics() { current_physics_manager = before_; }
    Scoped_physics(const Scoped_physics&) = delete;
    Scoped_physics& operator=(const Scoped_physics&) = delete;

  private:
    qorPhysics_manager* before_;
};

// The kit shape of a body part's local geometry; the caller owns it.
qorPhysics_shape* make_physics_shape(qorBody_part* part, const qorFrame& frame);
// A triangle mesh with a bounding-volume tree; an empty index list takes the vertices by threes.
qorPhysics_shape* make_mesh_shape(const std::vector<qorVector>& vertices,
                                  const std::vector<std::int32_t>& indices);
