// One soldier or horse of a battle. Agents live in the battle's agent pool and are named by id
// everywhere (a horse and its rider, a division's leader, a missile's shooter); a record never moves
// and keeps its old values between its removal and the next spawn, which resets it.
#pragma once

#include "program/src/agents/Action_channel.h"
#include "program/src/agents/Agent_ai.h"
#include "program/src/agents/Agent_grid.h"
#include "program/src/agents/Agent_point_collector.h"
#include "program/src/agents/Blow.h"
#include "program/src/agents/Id_pool.h"
#include "program/src/data/Item.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorBody_part;
class qorCapsule;
class qorCharacter_proxy;
class qorEntity;
class qorMesh;
class qorMeta_mesh;
class qorPhantom;
class Missile;
struct Action_set;
struct Agent_killed_message;

// A timer that takes its first deadline only: arm_once does nothing while armed.
struct Armed_timer {
    qorTimer timer{mission_clock};
    std::uint8_t armed = 0;

    // Unless armed: the timer reads -seconds now (ticks truncated toward zero), armed = 1.
    void arm_once(float seconds);
};

// Movement-word bits (held keys).
constexpr std::int32_t move_forward = 0x1;
constexpr std::int32_t move_backward = 0x2;
constexpr std::int32_t move_left = 0x4;
constexpr std::int32_t move_right = 0x8;
constexpr std::int32_t move_walk = 0x100;
constexpr std::int32_t move_use = 0x40000;
// Action-word bits (one-shot requests).
constexpr std::int32_t action_get_off_horse = 0x1;
constexpr std::int32_t action_get_on_horse = 0x2;
constexpr std::int32_t action_horse_keys = 0x1c; // rear, spur and jump: what a rider hands its horse
constexpr std::int32_t action_toggle_alternate = 0x800;

// The agent's control input, filled by player input, the AI or the replication reader.
struct Agent_control {
    float look_dirf = 0.0f; // yaw, -pi..pi (replicated)
    qorVector look_dir{0.0f, 1.0f, 0.0f, 0.0f};
    float turn_rate = 0.0f;
    float turn_rate_time = 0.0f;
    std::int32_t action_flags = 0;
    std::int32_t movement_flags = 0;
    std::uint8_t instant_turn = 0;

    void reset();
    // The look yaw, clamped to 100 pi and wrapped into -pi..pi; the look vector follows it.
    void set_yaw(float yaw);
    // The look vector as given (not normalised); its yaw is not wrapped.
    void set_look_vector(const qorVector& v);
    // turn_rate grows with the yaw change times the frame time and decays to nothing within 0.5 s
    // of the last change.
    void update_turn_rate(float new_yaw);
    // z within -0.999..0.999 and (x, y) scaled so that the vector has length 1.
    void normalize_look();
};

constexpr int agent_item_slots = 10;
constexpr int agent_weapon_slots = 4;
constexpr int agent_body_mesh_count = 28;
constexpr int agent_splash_emitter_count = 4;
// The splash emitters' places: the ground effect (dust, snow or rain splashes), then three in water.
constexpr int splash_emitter_ground = 0;
constexpr int splash_emitter_water = 1;

// Controllers.
constexpr std::int32_t controller_none = 0;
constexpr std::int32_t controller_ai = 1;
constexpr std::int32_t controller_player = 2;
// Life states.
constexpr std::int32_t life_not_spawned = 0;
constexpr std::int32_t life_alive = 1;
constexpr std::int32_t life_left_battle = 2;
constexpr std::int32_t life_unconscious = 4;
constexpr std::int32_t life_killed = 5;
// Body states.
constexpr std::int32_t body_state_active = 2;
constexpr std::int32_t body_state_out = 3;
constexpr std::int32_t body_state_handed_over = 4;

// What a companion agent carries beside its record; no spawn makes one yet, so every agent's is null.
struct Agent_companion {
    std::uint8_t flag = 0; // set by scripts
};

// What one life of an agent starts from. The spawn's reset assigns a fresh one, so a reused record
// keeps nothing of its last occupant here; its timers start on the mission clock's current tick,
// which is the restart the reset asks for. The fields every scan over the agents reads come first:
// with the pool header they fill the record's first two cache lines (in use, horse, life state, team,
// position, crouch, velocity).
struct Agent_spawn_state {
    // Identity and state.
    qorVector movement_dir{0.0f, 1.0f, 0.0f, 0.0f}; // (-sin a, cos a, 0) of movement_dirf
    float movement_dirf = 0.0f;                     // replicated
    std::int32_t used_mission_object = -1;
    std::int32_t is_horse = -1; // 1 horse, 0 human, -1 between reset and spawn: neither
    std::int32_t skin_no = -1;
    std::int32_t life_state = life_not_spawned;
    std::int32_t agent_flags = 0; // bit 0: the local player's agent
    std::int32_t player_no = -1;
    std::uint8_t remote_release = 0;
    std::uint8_t crouch_mode = 0;
    std::int32_t team = -1; // 0-7

    // Placement, motion and client smoothing.
    qorVector position;
    qorVector smoothed_velocity;
    qorVector position_correction;
    float correction_budget = 0.0f;
    float direction_smoothing = 0.0f;
    float look_yaw_smoothing = 0.0f;
    float look_pitch_smoothing = 0.0f;
    float movement_blend[2] = {};
    qorFrame movement_frame;
    qorFrame body_frame;
    std::int32_t horse_id = -1;
    std::int32_t rider_id = -1;
    std::int32_t horse_owner_id = -1;
    std::int32_t stand_action = 1;
    std::int32_t walk_action = 74;
    std::int32_t motion_flags = 1; // bit 0: supported
    std::int32_t pushed_by = -1;
    qorTimer use_timer{mission_clock};
    // The melee swing's own state: rest before an attack, the yell of a held attack, the couched
    // lance's strike interval; see Melee_swing.cpp.
    float attack_rest = 0.0f;
    std::uint8_t voice_enabled = 0;
    std::uint8_t yell_pending = 0;
    qorTimer hold_yell_timer{mission_clock};
    qorTimer couched_hit_timer{mission_clock};
    float lean_angle = 0.0f;
    float lean_rate = 0.0f;
    std::int32_t controller = controller_none;
    std::int32_t hips_turn = 0;
    float scale = 1.0f;
    float lance_offset = 0.0f;
    float death_tilt = 0.0f;
    float turn_inertia = 0.0f;
    std::int32_t troop_no = -1;
    float head_turn = 0.0f;
    std::int32_t face_variant = -1;
    float push_offset[3] = {};
    float speed[2] = {};         // x sideways, y forward
    float desired_speed[2] = {}; //
    float gait_speed_ratio = 0.0f;
    std::int32_t walk_state = 1;
    std::uint8_t sprinting_before = 0;
    std::uint8_t sprinting = 0;
    std::uint8_t sprint_flag_2 = 0;
    float countdown = 0.0f;
    float couch_readiness = 1.0f;
    std::int32_t couched_lance_mode = 0;
    qorBody_part* ground_face = nullptr; // may stay null where no face lies under the agent
    std::int32_t ground_entity_frames = 0;
    float turn_rate_limit = 100.0f;
    qorVector ai_mesh_check_position{100000.0f, 10000.0f, 100000.0f, 0.0f};

    // Animation, model and team.
    Action_channel action_channels[2];
    const Action_set* action_set = nullptr;
    std::uint8_t grip_restored = 0;
    std::int32_t report_action_changes = 0;
    std::uint8_t footsteps_enabled = 1;
    std::int32_t stance_flags = 0;
    qorMeta_mesh* body_meshes[agent_body_mesh_count] = {}; // the model's mesh table; the entity owns them
    std::uint8_t label_flag = 0;
    void* splash_emitters[agent_splash_emitter_count] = {};
    std::int32_t party_no = -1;
    std::int32_t party_stack = -1; // set by the spawn
    std::int32_t group_no = -1;    // Team record followed (replicated)
    std::int32_t division = -1;    // -1: the troop's class
    qorTimer division_timer{mission_clock};
    std::int32_t led_division = -1;

    std::int32_t wielded_item[2] = {-1, -1}; // slot per hand, 0 right (replicated)
    std::int32_t last_wielded_item[2] = {-1, -1};
    std::int32_t two_handed = 0;
    std::int32_t item_alternative_usages[agent_weapon_slots] = {};
    float carried_weight = 1.0f;
    float riding_speed_factor = 1.0f;
    qorEntity* body_entity = nullptr;

    // Combat, blows, death and bookkeeping.
    std::int32_t scripted_attack_direction = -1; // -2 release
    std::int32_t scripted_attack_hold = 0;
    std::int32_t scripted_defence_direction = -1;
    float scripted_defence_duration = 0.0f;
    std::int32_t attacker_count = 0;
    std::int32_t attack_ready_action = -1;
    std::int32_t attack_release_action = -1;
    std::int32_t weapon_action_state = 0; // 0 idle, 1 readying, 2 released, 5 reloading, 6 recovering
    std::int32_t defence_state = 0;
    std::int32_t defence_released = 0;
    std::uint8_t ammo_warning_shown = 0;
    std::int32_t defend_action = -1;
    std::int32_t keep_action = -1;
    std::int32_t next_defend_code = -1;
    std::int32_t next_keep_code = -1;
    std::int32_t next_ready_code = -1;
    std::int32_t next_release_code = -1;
    std::int32_t next_attack_direction = 0;
    float defend_blend = 0.0f;
    std::int32_t kick_pending = 0;
    std::uint8_t kick_enabled = 1;
    std::int32_t reload_action = -1;
    float aim_spread = 0.0f;
    float aim_sway = 0.0f;
    // One merged mesh of the missiles stuck in the shield of each weapon slot, on the shield bone
    // (the skeleton owns it).
    qorMeta_mesh* shield_missile_meshes[agent_weapon_slots] = {};
    qorVector received_position;
    qorTimer received_position_timer{mission_clock};
    qorVector displayed_position;
    qorVector client_velocity;
    std::int32_t has_stored_blow = 0;
    std::uint8_t no_push = 0;           // blows never push the agent
    std::uint8_t items_unbreakable = 0; // shields take no wear
    std::int32_t death_shot_bone = -1;
    qorVector death_shot_direction{0.0f, 1.0f, 0.0f, 0.0f};
    float melee_damage_multiplier = 1.0f;
    float missile_damage_multiplier = 1.0f;
    float aiming_multiplier = 1.0f;
    float speed_multiplier = 1.0f;
    float reload_speed_multiplier = 1.0f;
    float use_time_multiplier = 1.0f;
    float maneuver_multiplier = 1.0f;
    qorVector free_velocity;
    qorVector world_velocity;
    float recent_turn = 0.0f;
    std::int32_t riding_posture = 1;
    float rider_steering = 0.0f;
    std::uint8_t steering_catch_up = 0;
    float horse_pitch = 0.0f;
    std::int32_t ai_weapon_mode = 0;
    float lower_progress = 1.0f;
    float previous_lower_progress = 1.0f;
    float yaw_rate = 0.0f;
    std::int32_t horse_turn_state = 0;   // -2..2 (replicated)
    std::int32_t acceleration_state = 0; // -1..1 (replicated)
    std::int32_t strafe_state = 0;       // -1..1 (replicated)
    std::int32_t spawn_kind = 0;
    std::int32_t killer = -1;
    std::uint8_t no_move_step = 0;
    float base_hit_points = 0.0f;
    float damage_taken = 0.0f;
    std::uint8_t block_flag = 0;
    std::uint8_t knock_down_only = 0; // a death knocks the agent down instead
    std::int32_t kill_count = 0;
    std::int32_t knockout_count = 0;
    std::int32_t bumped_agent = -1;
    std::uint8_t bump_reported = 0;
    float bump_until = 0.0f;
    std::int32_t regular_xp = 0;
    float swing_factor = 1.0f;
    float script_factor = 1.0f;
    std::uint8_t left_battle = 0;
    qorTimer body_state_timer{mission_clock};
    qorTimer ranged_ready_timer{mission_clock};
    qorTimer jump_timer{mission_clock};
    qorTimer horse_sound_timer{mission_clock};
    qorTimer voice_timer{mission_clock};
    qorTimer death_timer{mission_clock};
    qorTimer ai_turn_timer{mission_clock};
    std::int32_t ai_turn_command = 0;
    std::int32_t body_state = body_state_active;
    std::uint8_t body_handed_over = 0;
    std::int32_t death_horse = -1;
    void* saddle_link = nullptr;
    std::int32_t is_retreating = 0; // 1 fleeing, 2 a horse that threw its rider
    std::int32_t voice_channel = -1;
    std::int32_t sound_channel = -1;
    std::int32_t action_sound_channel = -1;
    std::int32_t cheer_count = 0;
    std::uint8_t label_dirty = 1;
    const AI_mesh_face* ai_mesh_face = nullptr;
    std::int32_t ragdoll_active = 0;
    std::int32_t impulse_bone = -1;
    qorVector impulse_direction;
    float impulse_countdown = 0.0f;
    std::uint8_t ragdoll_first_frame = 1;
    std::uint8_t horse_velocity_pending = 1;
    qorVector inherited_velocity;
    std::uint8_t ground_sound_played = 1;
    std::int32_t ragdoll_group = -1000;
    qorTimer ragdoll_timer{mission_clock};
    float last_frame_time = 0.0f;
    float smoothed_turn = 0.0f;
    std::int32_t carried_object = -1;
    float carried_object_offset[3] = {}; // centimetres from the body's first bone
    float look_weight = 0.0f;
    float look_weight_target = 0.0f;
    float blocked_speed = 0.0f;
    float twist_min = 0.0f;
    float twist_max = 0.0f;
    Agent_grid_entry grid_entry; // filled exactly while the agent is in the grid
    std::int32_t previous_movement_flags = 0;
    float rider_left_time = 10000000.0f;

    // What scripts keep on an agent. The script factors besides the seven multipliers above (melee
    // damage is the scripts' damage factor, aiming factor_b, reload speed factor_d, use time factor_e,
    // missile damage factor_f, maneuver factor_g, speed_multiplier their movement speed factor) is
    // factor_c; the flags, mode_a and drive_speed are read by the agent code.
    float factor_c = 1.0f;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    std::uint8_t flag_c = 0;
    std::unique_ptr<Agent_companion> companion; // null for agents that carry none
    std::int32_t mode_a = 0;                    // 0 or 2
    float drive_speed = 0.0f;
    // Values scripts store for the AI's order following and the agent code: an order value, a delay
    // in seconds, a switch of the update and placement, and two counters.
    std::int32_t order_value = 0;
    float ai_delay = 0.0f;
    std::uint8_t update_switch = 0;
    std::int32_t counter_b = 0;
    std::int32_t counter_c = 0;
};

class alignas(64) Agent : public Pooled_record, public Agent_spawn_state {
  public:
    Agent();
    ~Agent() override; // destroy
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // What the reset leaves alone: what the spawn fills itself (equipment, health through set_health),
    // the timers that keep running across spawns, what only the constructor builds (collectors, the AI
    // record, the attack record) and the arrays a spawn empties with their storage kept.
    std::int32_t coarse_cell[3] = {};
    std::vector<qorBody_part*> step_contacts;
    qorTimer control_timer{mission_clock};
    std::vector<qorBody_part*> contact_bodies;
    std::vector<std::int32_t> contact_agents;
    std::vector<qorMesh*> model_meshes;
    std::vector<std::int32_t> model_parts;
    Attack_record attack;
    qorTimer defence_choice_timer{mission_clock};
    qorTimer attack_choice_timer{mission_clock};
    qorTimer defence_hold_timer{mission_clock};
    qorTimer hips_timer{mission_clock};
    Item horse_item;
    std::int32_t riding_link_state = 0;
    qorTimer swing_direction_timer{mission_clock};
    qorTimer sprint_timer{mission_clock};
    qorTimer action_delay_timer{mission_clock};
    qorTimer defence_family_timer{mission_clock};
    qorTimer defence_timer{mission_clock};
    MyAgentPointCollector cast_collector;
    MyAgentPointCollector start_collector;
    qorCharacter_proxy* character_proxy = nullptr; // owned; freed with the record's destroy or reset

    // Equipment and body.
    Item items[agent_item_slots]; // 0-3 weapons, 4 head, 5 body, 6 foot, 7 hands, 8 horse, 9 extra
    std::uint8_t item_usable[agent_item_slots] = {};
    std::int32_t armour[3] = {}; // head, body, legs

    Agent_ai ai;

    qorTimer scripted_defence_timer{mission_clock};
    std::int32_t division_rank = 0; // place in its division's formation
    qorTimer attack_hold_timer{mission_clock};
    Blow stored_blow;
    std::uint8_t touching_enemy = 0;
    std::uint8_t slot_from_troop[agent_item_slots] = {}; // the slot's item came from the troop's equipment
    std::int32_t spawn_equipment[agent_item_slots] = {};
    std::int32_t spawn_record = 0;
    float hit_points = 0.0f;
    std::int32_t hit_points_int = 0; // hit_points rounded up (replicated)
    Armed_timer get_off_guard;
    qorTimer yell_timer{mission_clock};
    qorFrame ground_sound_frame;
    qorTimer hit_timer{mission_clock};
    Agent_control control;
    qorTimer alternate_key_timer{mission_clock};

    // What the spawn gave: the spawn record's alter flags and item overrides (slots taken from the
    // list instead of the troop), the health the agent can have, and the record's AI flag 0x10.
    std::int32_t alter_flags = 0;
    std::int32_t override_count = 0;
    std::int32_t overrides[agent_item_slots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float max_hit_points = 0.0f;
    std::int32_t ai_flag_marked = 0;

    // Relations of this agent to single agents, over the team table while has_relation_overrides.
    std::uint8_t has_relation_overrides = 0;
    std::vector<std::int32_t> relation_override_agents;
    std::vector<std::int32_t> relation_override_values;

    // Agents scripts remember until a mission time (seconds, parallel lists).
    std::vector<std::int32_t> timed_agents;
    std::vector<float> timed_agent_until;
    Slot_array slots; // scripts' slots of the agent; a new spawn starts them empty

    // The spawn's reset: a fresh Agent_spawn_state, the AI record's and the control's reset, health 0,
    // the stored blow cleared, the proxy freed; the fields above are left alone but for the emptied
    // arrays. A client's claim of a server's id runs
    // it as well, before that client's spawn runs it again.
    void reset() override;
    // Frees what the record holds outside itself; the record stays usable.
    void destroy();

    bool is_human() const { return is_horse == 0; }
    bool is_horse_agent() const { return is_horse == 1; }

    // Operations on single fields.
    void set_health(float value);
    float get_head_height() const;
    int get_used_mission_object() const { return used_mission_object; }
    int get_wielded_slot(int hand) const;
    int get_team() const;
    int get_team_record_index() const;
    void set_team_record_index(int value) { group_no = value; }
    int get_division() const;
    void set_division(int value);
    int get_riding_state() const;
    bool is_shown() const;
    void limit_action_progress(float value);
    void delay_next_action(float seconds);
    void clear_ai_path();
    // Enemies on foot or riding whose AI target is this agent; a rider counts twice.
    int count_attackers() const;
    void detach_body_entity();
    void set_heading_from_frame(const qorFrame& frame);
    void get_displayed_direction(float& x, float& y) const;
    void set_action_channel_time(int channel, float value);
    void get_ground_height_at(const qorVector& point, float& height, qorBody_part** face) const;
    void set_total_ammo(int kind, int target);
    void refill_ammunition();
    void set_head_meshes_render_mask_full();
    void set_head_meshes_render_mask_third_person();
    // The kind in a hand as it is used now (the next kind while its slot is in alternate mode), -1
    // for none; hand 1 holds nothing while two-handed.
    int get_wielded_item_kind(int hand) const;

    // Equipment and wielding; see Agent_equipment.cpp. Every wield change goes through
    // set_wielded_slot (it fires the wield triggers) and is followed by refresh_wielded_items.
    int get_hand_for_slot(int slot, bool right_hand_busy) const;
    void set_wielded_slot(int hand, int slot);
    void refresh_wielded_items();
    Item get_wielded_item(int hand) const;
    Item* get_wielded_item_ptr(int hand);
    void wield_slots(int right_slot, int left_slot);
    void toggle_wield_slot(int slot);
    void wield_next_item(int hand);
    void update_wielding();
    void set_alternative_usage(int slot, int value);
    void set_item_kind(int slot, int kind);
    void set_item_flags(int slot, std::uint32_t value);
    float get_equipment_weight() const;
    Item find_spare_shield() const;
    void get_shield_hit_points(int slot, int& hit_points, int& max_hit_points) const;
    int count_remaining_ammo() const;
    // The agent may take the item from the ground: not barred by its kind (second flag word 0x20), usable
    // by its troop, and ammunition only with a launcher for it in a weapon slot.
    bool can_pick_up(const Item& item) const;
    // A client's handlers of the replicated equipment fields; a peer value out of range is dropped
    // with a warning (false).
    bool receive_wielded_slot(int hand, int value);
    bool receive_item_kind(int slot, int kind);
    bool receive_item_flags(int slot, std::uint32_t value);
    bool receive_alternative_usage(int slot, int value);
    // The draw or put-back action and sound of a wield change, and the stance flags; see
    // Wield_actions.cpp.
    void play_wield_actions();
    // Shows, hides and times the weapon meshes of the model mesh table by plan_weapon_meshes; see
    // Carry_positions.cpp. The ammunition step sets the quivers' counts.
    void place_weapon_meshes();
    void update_ammo_meshes();
    void reset_wielded_item_mesh_animation();
    // A couched lance slides forward in the hand while the upper body blends into the couched pose.
    void update_couched_lance_offset();

    // Caps the raw damage at 1000, runs the armour step when asked and keeps the blow unless the
    // kept one does more damage (equal damage: the newer one); answers the new blow's damage
    // whether kept or not; see Agent_blows.cpp.
    float store_received_blow(const Blow& blow, bool compute);

    // Attack and defence codes by weapon and input, hit reactions; see Attack_actions.cpp. Codes come
    // back through the pointers, -1 when there is none.
    void get_melee_attack_actions(int hand, int direction, int* ready, int* release) const;
    bool can_attack_in_direction(int hand, int direction) const;
    void get_ranged_attack_actions(int hand, int direction, int* ready, int* release) const;
    void get_defend_actions(std::uint32_t defence_input, int* defend, int* keep) const;
    void choose_actions_from_input();
    void start_player_attack();
    void interrupt_ranged_ready();
    int choose_hit_reaction_action(int kind) const;
    // The attack direction when the input gives none; see Attack_direction.cpp.
    int choose_attack_direction(int hand);
    int find_look_target() const;
    int get_player_attack_direction(int target) const;
    // Raising, turning, holding and lowering a defence; see Defence_state.cpp.
    void update_defence();
    void start_defence(int current_defend_code);
    std::uint32_t choose_defence_input(int mode) const;
    int find_threatening_attacker() const;
    // The upper channel holds a couched-lance pose past a tenth of its animation.
    bool is_couching_lance() const;

    // The weapon step of a frame and the melee swing of the right-hand weapon; see Melee_swing.cpp.
    void update_weapon_action(float dt);
    void update_melee_swing(float dt);
    // The ranged weapon's state machine, its ammunition and the shot's spread; see
    // program/src/combat/Ranged_weapon.cpp. The ammunition of the right hand (slot -1) or a slot:
    // the item, the totals of remaining rounds and of maxima, and the slot it comes from (-1 none).
    void update_ranged_weapon(float dt);
    void choose_reload_action(int kind);
    int take_ammo(int count);
    void get_ammo_for_weapon(Item& out, int slot, int& total_remaining, int& total_max, int& ammo_slot) const;
    qorVector get_shot_deviation(const qorVector& direction, float spread) const;
    // The wielded weapon's launch speed and the shot; see program/src/combat/Missile_shots.cpp.
    float get_missile_speed() const;
    Item* release_shot();
    // The spread and the crosshair's sway of a ranged weapon, smoothed over the mission frame time;
    // see program/src/combat/Ranged_aim.cpp.
    void update_ranged_aim(float frame_time);
    // Merges a missile stuck in the held shield into that shield's mesh; see Missile_flight.cpp.
    void add_missile_to_shield(const Missile& missile, const qorFrame& frame);
    // The precise test of a capsule against the posed skeleton's bone capsules (last bone first; the
    // first touching bone wins); see Hit_sweep.cpp.
    bool hit_test_bones(const qorCapsule& capsule, qorVector& point, qorVector& normal, int& bone) const;
    // The kill-feed icon of a blow that strikes this agent, death and knock-down; see Death.cpp. A
    // client's death takes its kind, fall and impulse from the host's message.
    void get_kill_icon(Blow& blow) const;
    void die(int attacker, int kill_icon, const std::int32_t (&cells)[3], const qorVector& impulse,
             const Agent_killed_message* received = nullptr);
    int choose_fall_action(int attacker) const;
    int knock_down(int attacker);
    // On the ground in the fall a knock-down plays, and not yet up again (alive all the while).
    bool knocked_down() const;

    // Bodies after death: hand-over, fade-out and ragdolls; see Dying.cpp.
    void finish_dying();
    void fade_out_body();
    void end_ragdoll(bool force);
    void create_ragdoll();
    void pose_from_ragdoll();
    void apply_death_impulse(const qorVector& impulse, int bone);
    void keep_held_items_above_ground();
    void free_character_proxy();
    // The blood of hits; see Blood.cpp.
    void add_blood_stain(const qorVector& point, float damage);
    void create_blood_effects(float damage);

    // Heading wrapped into -pi..pi, with the movement vector that goes with it.
    void set_yaw(float heading);

    // A client's handlers of replicated fields; see Agent_state_handlers.cpp. Each moves the real
    // value and adds the jump to the smoothing field that the update decays.
    bool accepts_message_kind(int index) const;
    void apply_position_from_message(const qorVector& received);
    void set_direction_from_message(float angle);
    void set_control_yaw_from_message(float yaw);
    void set_control_pitch(float z);
    void set_control_pitch_from_message(float z);
    // False when the code names no action of the agent's set.
    bool set_lower_action_from_message(int code);
    bool set_upper_action_from_message(int code);
    bool set_next_action_from_message(int channel, int code);
    void set_health_from_message(int value);

    // Action channels; see Agent_actions.cpp. A code below -1 is a stop carrying the flag word -code.
    bool set_action(int channel, int code);
    // The action's record takes the upper body when it plays on channel 0.
    bool action_covers_upper_body(int code) const;
    float get_weapon_speed_factor(int hand, bool by_wielded_slot) const;
    // A channel's playback speed for an action's flag word (weapon speed flags, reload multiplier).
    float get_action_speed(std::uint32_t flags, bool reload) const;
    // The skeleton's animation channel of the action channel starts its animation again.
    void restart_animation_channel(int channel);

    // Relations over the team table and this agent's overrides; see Agent_relations.cpp.
    bool is_enemy_of(const Agent& other) const;
    bool is_ally_of(const Agent& other) const;
    bool is_neutral_to(const Agent& other) const;
    void set_team(int value);
    // Every entry of other in the overrides takes the relation, or the pair is appended; the overrides
    // count from then on. clear_relation_overrides empties them and the team table counts again.
    void set_relation_override(int other, int relation);
    void clear_relation_overrides();
    // The division the troop's class gives, whatever division the agent was put in.
    int get_default_division() const;
    // Whether a capsule of the radius from a to b touches a scene body near the agent (parts with
    // flags 0x8002 are passed over); the first contact point goes to hit.
    bool capsule_hits_scene(const qorVector& a, const qorVector& b, float radius, qorVector& hit) const;
    // While the upper body attacks: the weapon action state (1 readying, 2 released), else 0. While it
    // defends: the defence state (1 the defend code plays, 2 the keep code holds), else 0.
    int get_attack_action() const {
        return weapon_action_state == 1 || weapon_action_state == 2 ? weapon_action_state : 0;
    }
    int get_defend_action() const { return defence_state; }

    // The AI's hold on the navigation mesh and its control yaw; see Agent_ai_face.cpp.
    // The face under the agent, searched again only when it moved; leaving the path for a face that
    // shares no corner with the old one asks for a new path.
    const AI_mesh_face* update_ai_mesh_face();
    // The control yaw from input or the AI; the change goes into the look smoothing.
    void set_control_yaw(float yaw);

    // Movement goals and paths; see program/src/combat/Ai_paths.cpp.
    void set_movement_goal(const qorVector& position, const AI_mesh_face* face);
    void update_path_to_agent(int agent);
    void find_random_position_near(const qorVector& centre, float radius);
    void set_goal_near_point(const qorVector& centre, float radius, const AI_mesh_face* reference,
                             int step_limit);
    void set_goal_near_point_for_division(const qorVector& centre, float radius);
    bool compute_path();
    void advance_path_cursor(bool near_mode);
    // The lane of the agent's formation file, 0.2 to 0.8 of each edge it crosses.
    float get_lane_fraction() const;

    // The AI tick and its controls; see program/src/combat/Ai_tick.cpp.
    void update_ai(float& dt);
    void apply_ai_input(float dt, Agent_control& control);

    // Eyes and targets; see program/src/combat/Ai_targets.cpp.
    void get_eye_position(qorVector& eye, qorVector& direction) const;
    bool has_line_of_sight_to(int other, const qorBody_part* first_test);
    int find_nearest_enemy_entry(int agent) const;
    void collect_nearest_enemies();
    int choose_target();
    int choose_ranked_target();
    int choose_target_by_flags(std::uint32_t flags, float max_distance);
    bool is_target_candidate(int other, std::uint32_t flags, float max_distance, float& out_distance);
    int evaluate_target(int target, int& out_ally);
    bool sees_enemy();
    void update_alarm();

    // The think step: what the AI presses this step (Ai_think.cpp, Ai_movement.cpp, Ai_attacks.cpp);
    // previous_delayed is the delayed action word of the step before.
    void think(std::int32_t previous_delayed);
    // Weapon choice; see program/src/combat/Ai_weapons.cpp. Modes: 1 melee, 2 ranged, 3 polearm.
    bool has_weapon_for_mode(int mode);
    bool has_usable_shield() const;
    float rate_weapon(const Item& item, float distance, bool target_rides, bool blunt_only) const;
    float find_best_weapon_for_mode(int mode, float distance, bool target_rides, bool blunt_only,
                                    bool& already_wielded);
    void choose_weapon_for_situation();
    void switch_to_weapon_for_mode(int mode, float distance, bool target_rides, bool force);
    // Kicks: can_kick (the weapon lets the leg go) and start_kick are the movement control's
    // (Agent_movement_control.cpp), the hit test is program/src/combat/Kicks.cpp.
    bool can_kick() const;
    void start_kick();
    void test_kick_hit();
    // Flight: toward the point, or with the zero point toward the free scene edge; see Flee.cpp.
    void flee(const qorVector& point);
    // Out of the battle for good: gone from the field, its label refreshed.
    void leave_field();
    // The periodic decision among the sixteen AI states; see program/src/combat/Ai_decision.cpp.
    void decide_ai_state();
    void set_ai_state(int state);
    void force_charge_decision();
    void ai_charge_if_enemies_remain();
    // Order following, formation places and the fighting states' rules; see Ai_orders.cpp and
    // Ai_engagement.cpp. get_formation_position answers false without a division record.
    void follow_orders();
    bool get_formation_position(qorVector& out) const;
    int choose_closest_threat() const;

    // Sounds and voices; see Agent_sounds.cpp.
    void emit_sound(bool send, int kind, bool use_player_variant, int sound, int player_sound,
                    const qorVector& where, float pitch);
    void play_sound(bool send, int sound, int player_sound, float pitch_spread);
    int play_voice(bool send, int sound, bool second_kind);
    int play_skin_voice(bool send, int voice_kind);
    void play_step_sound(int step_kind, bool send);
    void play_water_step(float depth);
    void update_action_sound_keys();
    // The channels of the last voices and reload sound are let go (they play on, no longer followed).
    void detach_sound_channels();

    // Puts the agent on the ground at its position's x and y (z is found, the point jittered between
    // at most ground_tries searches), moving its grid entry and physics proxy; a new spawn also draws
    // its AI spread.
    void set_position(bool new_spawn, int ground_tries = 100);

    // The two frame operations; see Agent_update.cpp.
    void update(float dt);
    void post_update();
    void update_sprint_flag();
    void update_horse_pitch(float dt);
    void estimate_client_velocity(float* previous_dt);

  private:
    void decay_position_correction(float dt);
    void handle_alternate_key();
    void move_carried_object();
};

// Both ids name agents in use and neither is the other's enemy or ally.
bool are_agents_neutral(int a, int b);
// The action state lets the agent of the id jump (movement control and the mission input ask).
bool can_agent_jump(int id);
// The signed angle in the ground plane that turns a into b (both normalised first).
float signed_angle_2d(const qorVector& a, const qorVector& b);

// The action-code tests of a channel's playing action.
bool is_melee_release_action(const Action_channel& channel);
bool is_ranged_release_action(const Action_channel& channel);
