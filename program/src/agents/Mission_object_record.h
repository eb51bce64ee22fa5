// A battle's run-time record of an object in the scene (a prop, entry point, placed or dropped item,
// plant or passage): its frames, a move in progress, what it is, its entity and its lifetime. The
// scene file's Mission_object is what the scene set-up copies into one of these.
#pragma once

#include "program/src/agents/Id_pool.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorEntity;
class qorScene;
struct Battle_context;

class Mission_object_record : public Pooled_record {
  public:
    Mission_object_record();

    Slot_array slots;        // scripts' slots of the prop instance; emptied for each new object
    std::int32_t origin = 0; // 2 for objects of meta types 6-10 spawned at run time
    std::int32_t word = -1;
    qorFrame frame;
    qorFrame second_frame;
    qorFrame placed_frame;
    qorFrame animation_target_frame;
    qorFrame animation_start_frame;
    std::int32_t parent = -1; // the object this one follows
    float scale[3] = {1.0f, 1.0f, 1.0f};
    std::int32_t animation_marker = -1; // -1 while not moving
    float animation_duration = 1.0f;
    qorTimer animation_timer{mission_clock};
    float last_progress = 0.0f;
    float rotation_angle = 0.0f; // degrees about the frame's first axis over the move
    float accumulated_angle = 0.0f;
    std::int32_t rotating = 0;
    float current_angle = 0.0f;
    float base_angle = 0.0f;
    qorTimer second_timer{mission_clock};
    std::int32_t meta_type = 0;
    std::int32_t sub_kind_id = 0;
    qorString name;
    std::int32_t variation_id = 0;
    std::int32_t variation_2 = 0;
    qorEntity* entity = nullptr;
    float hit_points_max = 0.0f;
    float hit_points = 0.0f;
    std::int32_t team = -1;                 // a prop's own side: its team's blows leave its hit points alone
    std::int32_t do_prune = 0;              // 1 when the object has a lifetime
    qorTimer lifetime_timer{mission_clock}; // its start is the removal time
    std::vector<std::int32_t> attached;     //
    std::int32_t sound_handle = -1;
    std::int32_t script_word = 0; // a value scripts set and read
    std::int32_t counter_a = 0;   // two values scripts read
    std::int32_t counter_b = 0;
    qorTimer timer{mission_clock}; // a timer scripts set
    // A run-time item's word (modifier, hit points or units used), which a pick-up gives back.
    std::uint32_t item_word = 0;

    // The pool's reset is empty: a new object is filled by the Mission.
    void reset() override {}
    // The start values of a fresh object.
    void reset_fields();
    // reset_fields, then the object's name and numbers by meta type and the frame it starts at.
    void fill(int type, int kind, int variation, const qorFrame& start, const char* kind_name);
    // do_prune and the removal time, seconds from now.
    void set_lifetime(float seconds);
    // Every body part of the entity stops colliding (body-part flag 2) or collides again.
    void set_body_collision(bool on);

    // Timed moves. A move runs from the current frame to the target over duration seconds, turning
    // rotation degrees about the frame's first axis on the way; marker names it (-1: not moving).
    // A duration or angle that is not finite ends the move at the next update.
    void animate_to_frame(const qorFrame& target, float duration, int marker, float rotation);
    void stop_animation();
    // Advances the move; with dt > 0 the prop kind hears event -45 with the hundredths left, and at
    // the end of a move event -46.
    void update_animation(float dt);
    // Keeps the place relative to the parent's entity when that moved this frame.
    void follow_parent(const Battle_context& battle);
    // Full hit points; with do_settle the object sits 0.1 m over the ground under it, riding on a
    // carrier it finds there.
    void settle_on_ground(bool do_settle, const qorScene* scene);
    // Moves the object and its body; agents standing on a moving platform prop look for their
    // ground again.
    void set_position(const qorFrame& new_frame, Battle_context& battle);
    // Starts a module sound at the entity (the channel is kept in sound_handle); without an
    // entity nothing plays.
    void play_sound(int sound, int sound_flags);

  private:
    // The frame given to the entity with the object's scale.
    void show_frame();
    // The rotation reached so far of a running move becomes part of the base.
    void bank_rotation();
    void fire_kind_triggers(int event) const;
};

constexpr bool is_spawned_item_meta_type(int type) {
    return type >= 6 && type <= 8;
}

// The owner kind of a mission object's entity, whose owner id is then the object's id.
constexpr std::int32_t mission_object_entity_kind = 12;

// Scene-prop kind flag: a platform agents stand on, which carries them when it moves.
constexpr std::uint64_t prop_kind_moving_platform = 0x200000;
