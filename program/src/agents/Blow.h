// A hit on its way to an agent, and the attack record an attacker (or a missile) carries.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class Missile;

constexpr std::int32_t blow_flag_couched = 0x10;
constexpr std::int32_t blow_flag_silent = 0x20;
constexpr std::int32_t blow_flag_crushed_through = 0x40;
constexpr std::int32_t blow_flag_couched_on_foot = 0x100;

struct Blow {
    std::int32_t flags = 0;
    std::int32_t attacker = -1; // agent id, -1 none
    qorVector position{0.0f, 0.0f, 0.0f, 0.0f};
    qorVector push_direction{1.0f, 0.0f, 0.0f, 0.0f};
    qorVector direction{1.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t bone = 0;
    std::int32_t thrust = 1; // the weapon's thrust damage applies
    float raw_damage = 0.0f;
    float damage = 0.0f; // after armour, 0..500
    std::int32_t absorbed = 0;
    std::int32_t damage_type = 0; // 0 cut, 1 pierce, 2 blunt
    std::int32_t weapon = -1;     // item kind, -1 for fists, kicks and falls
    std::uint32_t weapon_word = 0;
    Missile* missile = nullptr; // the missile that struck, ended by the victim's update
    std::uint8_t from_missile = 0;
    std::uint8_t knock_back = 0;        // always pushes (kicks)
    std::uint8_t always_interrupts = 0; // whatever the threshold (kicks)
    std::uint8_t spare_byte = 0;        // left alone by clear_action_record
    qorVector missile_direction;        // left alone by clear_action_record
    qorVector missile_position;         // left alone by clear_action_record
    std::int32_t kill_icon = 0;
};

// Back to the defaults; the spare byte and the two missile vectors keep their values.
void clear_action_record(Blow& blow);

struct Attack_record {
    std::int32_t direction = -1; // 0 thrust, 1 from the right, 2 from the left, 3 overhead; -1 none
    std::int32_t hit_horse = 0;
    std::int32_t hit_object = 0;
    std::int32_t agents_hit = 0;
    float damage_factor = 1.0f;
    float hold_time = 0.0f;
    std::int32_t crushed_through = 0;
    std::int32_t blocked = 0;
    qorFrame prev_sword_frame;
    qorFrame cur_sword_frame; // its second axis points along the weapon
};
