// An arrow, bolt, bullet, stone or thrown weapon in flight, with its whole path sampled at launch.
#pragma once

#include "program/src/agents/Blow.h"
#include "program/src/agents/Id_pool.h"
#include "program/src/data/Item.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class qorCapsule;
class qorEntity;
class qorMeta_mesh;
struct Item_kind;

constexpr int missile_trajectory_samples = 500;
constexpr float missile_sample_interval = 0.02f;

// Missile states.
constexpr std::int32_t missile_flying = 0;
constexpr std::int32_t missile_removed = 1;
constexpr std::int32_t missile_stuck_in_ground = 2;
constexpr std::int32_t missile_stuck_in_agent = 3;
constexpr std::int32_t missile_stuck_in_object = 4;
constexpr std::int32_t missile_stuck_in_shield = 5;

class Missile : public Pooled_record {
  public:
    Missile();
    // Flying missiles are also held by value in the Mission's list; the copy takes every field.
    Missile(const Missile& other) = default;
    Missile& operator=(const Missile& other) = default;

    std::int32_t sample_before = 0;
    std::int32_t sample_after = 1;
    std::uint8_t predicted = 0; // a client's own missile shown before its host confirms it
    std::uint8_t above_water = 0;
    std::int32_t state = missile_flying;
    std::int32_t stuck_object = -1;
    std::int32_t stuck_agent = -1;
    std::int32_t stuck_bone = -1;
    qorFrame stuck_frame;
    qorVector visual_start;
    qorVector launch_position;
    qorVector position;
    qorVector previous_position;
    qorVector launch_direction;
    qorVector visual_velocity;
    qorVector aim_direction;
    qorVector trajectory[missile_trajectory_samples];
    qorEntity* entity = nullptr;
    float reserved = 0.0f;
    std::int32_t shooter = -1;
    float launch_speed = 0.0f;
    float base_damage = 0.0f;
    qorTimer flight_timer{mission_clock};
    Item launcher;
    Item ammo;
    std::int32_t hit_horse = 0;
    float spin_rate = 0.0f;
    std::int32_t whistle_state = 0;
    std::int32_t whistle_channel = -1;
    float whistle_time = 0.0f;
    std::int32_t removal_countdown = 0;
    Attack_record attack;

    // The pool's reset: entity, the predicted flag, state, removal countdown and the three stuck
    // links; the flight timer is left alone.
    void reset() override;

    // The thrown weapon itself for thrown launchers, else the ammunition; none without a launcher.
    const Item* get_damage_item() const;
    int get_damage_item_kind() const;
    // The ammunition kind's length in metres, 0.8 without ammunition.
    float get_length() const;
    // Velocity and direction of the path at the current samples.
    qorVector get_velocity() const;
    qorVector get_direction() const;
    // From the previous position to the position plus the length along the direction, radius 0.01.
    void set_sweep_capsule(qorCapsule& capsule, const qorVector& direction) const;

    // Flight; see program/src/combat/Missile_flight.cpp. The whole path is sampled once at launch.
    void compute_trajectory();
    void fly(float dt);
    // Whether the segment from a to b meets the terrain: on contact the missile sticks in the ground.
    bool hit_terrain(const qorVector& a, const qorVector& b);

    // The five endings; each sets the state and the stuck frame and places the entity.
    void stick_in_ground(const qorVector& point);
    void stick_in_agent(int agent, int bone, const qorVector& point);
    void stick_in_mission_object(int object, const qorFrame& object_frame, const qorVector& point);
    void stick_in_shield(int agent);
    void remove();
    void update_entity();
    // Hands the stuck mesh to what was struck and takes the entity out of the scene.
    void end_flight();
    void refresh_mesh();
    // A copy (the caller's) of the damage item's mesh turned as it lies in flight; null without one.
    qorMeta_mesh* create_mesh() const;
    qorFrame get_mesh_rotation() const;
    bool has_mesh() const;
};

// The ranged attack class of a kind: its capability word masked with 0xff000 (0 without a kind).
std::uint32_t ranged_attack_class(const Item_kind* kind);
