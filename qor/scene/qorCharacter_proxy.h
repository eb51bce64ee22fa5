// A character proxy: a capsule that is swept through the physics world, slides along what it
// touches and pushes dynamic bodies. Contact points are offered to collectors that may drop them, so
// the caller decides what the capsule may stand on or is stopped by. The kinematic proxy moves
// without a world (unit tests, runs without physics).
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <memory>

class qorBody_part;
class qorPhantom;

// The kind of the other shape of a contact. `shape_mesh_without_triangle` is a mesh contact whose
// triangle is not known (Bullet reports no part index for it); movement drops such points since the
// triangle's own normal cannot be checked.
enum qorProxy_shape_kind : std::int32_t {
    shape_kind_convex = 0,
    shape_kind_triangle = 1,
    shape_kind_mesh_without_triangle = 10,
};

struct qorProxy_contact {
    qorVector position;                 // world
    qorVector normal;                   // unit, from the other body towards the proxy
    float distance = 0.0f;              // negative while penetrating
    std::int32_t layer = 0;             // the other collidable's layer
    const qorBody_part* part = nullptr; // the game's body part behind the other collidable
    std::int32_t shape_kind = shape_kind_convex;
    qorVector triangle[3]; // a triangle's vertices in the other body's space
    qorFrame other_frame;  // the other body's rotation and origin
};

// Decides on each point; a kept point is stored by the collector and acts on the proxy.
class qorProxy_collector {
  public:
    virtual ~qorProxy_collector() = default;
    virtual bool add_point(const qorProxy_contact& contact) = 0;
};

struct qorCharacter_proxy_info {
    qorVector position;
    qorVector velocity;
    qorVector end_a{0.0f, 0.0f, 0.75f, 0.0f}; // capsule end points in the proxy's frame
    qorVector end_b{0.0f, 0.0f, 1.45f, 0.0f};
    float radius = 0.25f;
    float keep_distance = 0.05f;
    float keep_contact_tolerance = 0.1f;
    float max_slope = 1.5707964f; // radians; steeper planes are walls
    float mass = 100.0f;
    float penetration_recovery_speed = 10.0f;
    float max_solver_speed = 10.0f;
    std::int32_t max_cast_iterations = 3;
    std::uint32_t filter_word = 0x20000;
};

class qorCharacter_proxy {
  public:
    qorVector position;
    qorVector velocity;
    float penetration_recovery_speed = 10.0f;

    virtual ~qorCharacter_proxy() = default;
    virtual void set_position(const qorVector& p) { position = p; }
    // The capsule's rotation (a horse's capsule follows its heading) and position.
    virtual void set_transform(const qorFrame& frame) {
        rotation = frame;
        position = frame.o;
        position.w = 0.0f;
    }
    virtual void set_layer(std::int32_t layer) { this->layer = layer; }
    std::int32_t get_layer() const { return layer; }
    // One step: start points (what the capsule touches now) go to start, the casts' hits to cast.
    virtual void integrate(float dt, float inverse_dt, const qorVector& gravity, qorProxy_collector* cast,
                           qorProxy_collector* start) = 0;
    // Up to capacity closest points of the capsule where it stands now, nearest first.
    virtual int closest_points(qorProxy_contact* out, int capacity, float max_distance) = 0;
    virtual qorPhantom* phantom() const { return nullptr; }
    // Asks ahead for what placing the proxy reads, for a caller that will place it soon: stage 0 the
    // proxy's own lines, stage 1 (once those have come) its collision object.
    virtual void prefetch_placement(int /*stage*/) const {}

  protected:
    qorFrame rotation;
    std::int32_t layer = 0;
};

class qorKinematic_proxy : public qorCharacter_proxy {
  public:
    void integrate(float dt, float, const qorVector&, qorProxy_collector*, qorProxy_collector*) override;
    int closest_points(qorProxy_contact*, int, float) override { return 0; }
};

// A capsule ghost in the physics manager's world; null without a world.
std::unique_ptr<qorCharacter_proxy> create_bullet_character_proxy(const qorCharacter_proxy_info& info,
                                                                  std::int32_t layer);
