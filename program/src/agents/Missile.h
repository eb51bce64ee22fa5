// An arrow, bolt, bullet, stone or thrown weapon in flight, with its whole path sampled at launch.
#pragma once

#include "program/src/agents/Blow.h"
#include "program/src/agents/Id_pool.h"
#include "program/src/data/Item.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class qorEntity;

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
};
