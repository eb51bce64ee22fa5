// A party on the campaign map, kept in the Game's party table and addressed by id.
#pragma once

#include "program/src/data/Notes.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;

constexpr int party_reserved_stacks = 32;
constexpr int party_max_stacks = 512;

// So many soldiers of one troop kind.
struct Troop_stack {
    std::int32_t count = 0;
    std::int32_t troop = -1;
    std::int32_t flags = 0; // bit 0: prisoners
    std::int32_t moved_in = 0;
    std::int32_t wounded = 0;
    std::int32_t upgrade_ready = 0;
    float xp = 0;
};

struct Party {
    // 0 free, 1 live, 2 marked for removal (taken out by Game::remove_pending_parties).
    std::int32_t in_use = 0;
    std::int32_t id = -1;
    qorString name;
    std::uint8_t name_set = 0;
    qorString string_id;
    float position[4] = {}; // x, y, z, w on the campaign map
    float direction[2] = {1, 0};
    float heading_offset[2] = {0.1f, 0};
    float heading = 0;
    qorString extra_string;
    float radius = 0.15f;
    float visibility = -1000;
    std::int32_t detected = 0;
    std::int32_t faction = -1;
    std::int32_t ai_bits = 0;
    std::int32_t truce_sensitive = -1;
    std::int32_t terrain_bonus = 0;
    std::int32_t bonus_terrain = -1;
    float attraction = 0;
    float morale = 0.7f;
    float starvation = 0;
    float saved_float = 0; // kept for the save only
    std::int32_t map_event = -1;
    std::int32_t party_template = 0; // the template the party was spawned from
    std::int32_t template_value = 0;
    std::int32_t banner_icon = 0;
    std::int32_t extra_icon = 0;
    float bob_amplitude = 0;
    float bob_frequency = 0;
    float spin_rate = 0;
    float pulse_rate = 0;
    std::uint32_t flags = 0;
    std::uint32_t flags2 = 0;
    std::vector<Troop_stack> stacks; // at least party_reserved_stacks entries
    std::int32_t stack_count = 0;
    std::int32_t initiative_by_strength = 0;
    float base_speed = 0;
    float speed_multiplier = 1;
    std::uint8_t changed = 1;
    std::uint8_t icon_dirty = 1;
    std::vector<std::int32_t> attached; // ids of the parties attached to this one
    std::int32_t attached_to = -1;      // the party this one travels with, -1 for none
    std::uint8_t attached_as_escort = 0;
    std::int32_t default_behaviour = 0;
    std::int32_t default_target = 0;
    float default_point[2] = {};
    float patrol_spread = 10.0f;
    std::int32_t behaviour = 0;
    std::int32_t behaviour_target = 0;
    float behaviour_point[2] = {};
    std::vector<std::int32_t> particle_kinds;
    std::uint8_t particles_dirty = 0;
    Notes notes;
    Slot_array slots;
    qorTimer truce_timer{campaign_clock};

    Party() { stacks.resize(party_reserved_stacks); }

    std::uint64_t flag_word() const { return flags | (static_cast<std::uint64_t>(flags2) << 32); }

    // The record shared by parties.txt (text_form: the first part only, then attraction from the
    // flags) and save games. Counts the bytes left cannot hold stop the stream (see
    // Save_input_stream). False on a count out of range; the stream names the reason when checked.
    bool read_record(qorIO_Stream& stream, bool text_form);
    void write_record(qorIO_Stream& stream) const;
};
