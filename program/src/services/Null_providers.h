// The providers of a run without the program above the shell (headless, tests): each method does what
// the program does when there is nothing of that kind. A test that needs one behaviour derives from the
// null provider and overrides that method.
#pragma once

#include "program/src/services/Program_context.h"

class Null_edit_mode_service : public Edit_mode_service {
  public:
    void update_edit_mode(Battle_screen& screen, float dt) override;
    void leave_edit_mode(bool edited) override;
    Game_window* create_terrain_gen_window() override; // none
};

// No module data: no folder to enter, no modules listed, none can be made current, no game, tables,
// tableaus or language tables to let go of or read.
class Null_module_service : public Module_service {
  public:
    void list_module_folders(qorString (&names)[32], int& count) override; // both left as they are
    bool set_current_module(const char* name) override;                    // false
    void clear_game() override;
    void free_module_tables() override;
    void clear_tableau_materials() override;
    void reload_language_tables() override;
};

// No session: no network thread runs, no ids to size.
class Null_session_module_service : public Session_module_service {
  public:
    bool network_thread_running() override; // false
    void request_network_stop() override;
    bool wait_for_network_thread(int timeout_ms) override; // true
    void update_id_bit_widths() override;
};

// No driver: no render commands wait, no session thread to stop.
class Null_driver_service : public Driver_service {
  public:
    void drain_render_commands() override;
    void end_session_by_player() override;
};

// No head builder: no heads to build or let go of.
class Null_head_builder_service : public Head_builder_service {
  public:
    void build_generator_head() override;
    void release_heads() override;
};

// No mission: empty pools, no player agent, no entities; what asks of an agent gets -1 or nothing; no
// mission is made or deleted.
class Null_mission_service : public Mission_service {
  public:
    void create_mission() override;
    void destroy_mission() override;
    int agent_count() override;                          // 0
    bool is_agent_in_use(int agent) override;            // false
    qorVector agent_position(int agent) override;        // the origin
    int mission_object_count() override;                 // 0
    bool is_mission_object_in_use(int object) override;  // false
    int mission_object_kind(int object) override;        // -1
    Slot_array* object_slots(int kind, int id) override; // null
    qorEntity* prop_instance_entity(int instance) override;
    qorEntity* agent_body_entity(int agent) override;
    qorEntity* missile_entity(int missile) override;
    int agent_item_wield_bone(int agent, int equipment_slot) override; // -1
    int player_agent() override;                                       // -1
    void heal_player_agent() override;
    int agent_life_state(int agent) override;                       // -1
    int teams_with_members() override;                              // 0
    bool player_enemies_remain() override;                          // false
    float seconds_since_counts_changed() override;                  // 0
    int agent_troop(int agent) override;                            // -1
    int agent_horse_item_kind(int agent) override;                  // -1
    void agent_face(int agent, int& skin, int& face_seed) override; // both left as they are
    int last_agent_of_troop(int troop) override;                    // -1
    int mission_scene() override;                                   // -1
    float* mission_script_value() override;                         // null
};

// No campaign map: nothing to put a game on (the weights stay as they are).
class Null_campaign_service : public Campaign_service {
  public:
    void load_map_file(const Game& game) override;
    bool set_up_map(Game& game, std::string& error) override; // true: nothing to place
    void prepare_map_view(Game& game) override;
    void release_party_entity(Party& party) override;
    qorScene* map_scene() override; // null
    void compute_terrain_weights(int party, float (&weights)[16]) override;
    void release_map() override;
};

// No game scripts: the engine's formulas hold.
class Null_game_script_service : public Game_script_service {
  public:
    std::int64_t skill_modifier(int troop, int skill) override;          // 0
    bool party_companion_limit(int party, std::int64_t& value) override; // false
    bool party_prisoner_limit(int party, std::int64_t& value) override;  // false
    bool upgrade_xp(int troop, std::int64_t& value) override;            // false
};

// No battle rules: experience is added as it is.
class Null_combat_rule_service : public Combat_rule_service {
  public:
    bool add_troop_experience(int troop, int points) override; // false
};

// No game windows: no game to end, nothing to clear, make, show or push, no battle screen entities,
// no window on top.
class Null_game_window_service : public Game_window_service {
  public:
    void destroy_game() override;
    void clear_tutorial_marks() override;
    void reset_windows() override;
    void show_item_information(int item_kind, int modifier, float x, float y, int a, int b,
                               int value) override;
    int mission_presentation_shown(int presentation) override; // -1
    bool order_panel_shown() override;                         // false
    bool battle_shows_messages() override;                     // false
    bool question_window_on_top() override;                    // false
    void show_message_box(const qorString& text, const qorString& title) override;
    void ask_question(const qorString& text, const qorString& yes, const qorString& no, int* answer) override;
    void open_group_window(int troop) override;
    int current_window() override;             // -1
    const qorCamera* battle_camera() override; // null
};

// Before the program's start-up: nothing to apply once the module has loaded, no campaign to start.
class Null_program_start_service : public Program_start_service {
  public:
    void module_loaded() override;
    void loaded_frame() override;
};

// Single player: no session, no network thread, no player slot active, no agent a player's, the combat
// speed the middle one; no slot takes an agent, no player spawns and no next mission waits.
class Null_session_service : public Session_service {
  public:
    int network_role() override; // 0
    void lock_network() override;
    void unlock_network() override;
    bool is_player_active(int player) override;                              // false
    std::string player_name(int player) override;                            // empty
    int find_player_by_agent(int agent) override;                            // -1
    bool is_player_ready(int slot) override;                                 // false
    int player_agent(int slot) override;                                     // -1
    void player_camera_position(int slot, qorVector& out) override;          // out left as it is
    int player_rank(int slot) override;                                      // 0
    int player_blood_stains(int slot) override;                              // 0
    int combat_speed_option() override;                                      // 2, the middle speed
    bool player_face(int player_slot, int& troop, Face_code& face) override; // false
    int player_team(int slot) override;                                      // -1
    void set_player_slot_agent(int slot, int agent) override;
    void release_player_slot_agent(int player, int agent) override;
    void server_spawn_pass() override;
    bool map_change_pending() override;            // false
    bool friendly_fire() override;                 // false
    bool melee_friendly_fire() override;           // false
    int ally_damage_percent() override;            // 0
    int attacker_damage_percent() override;        // 0
    float player_ping_seconds(int agent) override; // 0
    int local_player_slot() override;              // -1
    std::int32_t map_seed_word() override;         // 0
};

// No session: no local player's face keys, no player slots, no session texts; a next mission goes
// nowhere.
class Null_session_script_service : public Session_script_service {
  public:
    bool local_player_face_keys(std::uint64_t (&keys)[4]) override; // false, keys left as they are
    Slot_array* player_slots(int slot) override;                    // null
    std::string server_password() override;                         // empty
    std::string server_name() override;                             // empty
    std::string welcome_text() override;                            // empty
    void set_next_mission(int mission_template, int scene, std::int32_t value) override;
};

// No session: nothing about objects or agents is stored or sent.
class Null_host_message_service : public Host_message_service {
  public:
    void set_replicated_int(int kind, int object, int field, std::int32_t value, bool forced) override;
    void store_replicated_int(int kind, int object, int field, std::int32_t value) override;
    void replicate_agent_float(int agent, int field, float value) override;
    void set_position_offset(Agent& agent, const qorVector& offset) override;
    void send_agent_sound(int slot, int kind, int agent, int sound, bool own, const qorVector& where,
                          float pitch, int message_class) override;
    void send_sound_at_position(int slot, int sound, bool own, const qorVector& where, float pitch,
                                int message_class) override;
    void send_division_leader(int slot, int division, int agent) override;
    void send_order_announcement(int slot, const Order_message& message) override;
    void send_arrow_hit_sound(int slot) override;
    void send_knock_back(int slot, int agent, const qorVector& push) override;
    void send_agent_killed(const Agent_killed_message& message) override;
    void send_agent_faded(int agent) override;
    void send_rider_change(int agent, int partner, const std::int32_t* cells) override;
    void send_hit_effect(int slot, int victim, const qorVector& from_victim, int attacker,
                         const qorVector& from_attacker, const qorVector& direction, float damage,
                         int damage_type) override;
    void send_mission_object_hit(int object, int attacker, const qorFrame& frame, int hit_points,
                                 bool from_missile) override;
    void send_create_missile(const Missile& missile) override;
    void send_missile_removed(int missile) override;
    void send_missile_stuck_in_ground(int missile, const qorFrame& frame) override;
    void send_missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame) override;
    void send_missile_stuck_in_object(int missile, int object, const qorFrame& frame) override;
    void send_missile_stuck_in_shield(int missile, int agent, const qorFrame& frame) override;
    void send_jump(Agent& agent) override;
    void send_kick(Agent& agent) override;
    void send_fall(Agent& agent, bool hard) override;
    void send_rider_link(Agent& rider, Agent& horse) override;
    void send_cell_step(Agent& agent, int axis, int step) override;
    void send_remove_agent(int agent) override;
    void send_remove_mission_object(int object) override;
    void send_create_agent(int agent) override;
    void send_create_mission_object(int object, int creation_flags, int parent) override;
    void send_object_sound(int object, int sound, int sound_flags) override;
    void send_animate_mission_object(int object, const qorFrame& target, float duration, float turn) override;
    void send_stop_mission_object(int object) override;
    void send_mission_object_frame(int object, const qorFrame& frame) override;
    void send_clear_mission() override;
    void send_player_agent(int player, int agent) override;
    void send_particle_system(int kind, const qorFrame& frame, int count, float radius) override;
    void reset_replicated_agent(int agent) override;
    void send_action_delay(int player, float seconds) override;
    void send_agent_factor(int kind, int agent, float factor) override;
};

// No session: nothing is sent to a host or predicted.
class Null_client_link_service : public Client_link_service {
  public:
    void send_chat(bool team, const char* text) override;
    void send_random_index(int index) override;
    void send_use_mission_object(int object, bool stop) override;
    void send_order_position(const qorVector& position) override;
    void record_prediction_event(int channel, int code, int flag) override;
    bool prediction_echoes_action(int channel, int value) override; // false
    void empty_prediction_rings() override;
    void client_prediction_step() override;
    void predict_frame_time(float& prediction_dt) override; // left as it is
};

// The whole session at rest in one, for a test or tool that stands in for the session: it answers
// every part (Program_context::set_network installs it on each).
class Null_network_service : public Null_session_service,
                             public Null_session_script_service,
                             public Null_host_message_service,
                             public Null_client_link_service {};

// No mission and no battle screen: no inventory or equipment copy to change, no charge on the AI's own,
// no camera, no formations; agents, bodies, divisions, props and particles are left as they are.
class Null_battle_mission_service : public Battle_mission_service {
  public:
    void replace_player_item(const Item& old_item, const Item& new_item) override;
    Item* player_equipment_copy(int slot) override; // null
    bool auto_charge_allowed(int team) override;    // false
    void clear_camera_smoothing() override;
    void update_formations() override;
    void remove_agent(int agent, bool tell_clients) override;
    void change_division_members(int team_record, int division, int delta) override;
    void spawn_item_object(int item_kind, int modifier, const qorFrame& frame, float lifetime,
                           const qorVector& impulse, const qorVector& at) override;
    void add_corpse(Agent& agent, bool snap, bool force) override;
    qorParticle_system* create_particle_emitter(int kind, const qorFrame& frame, int count) override; // null
    void drop_wielded_items(Agent& agent) override;
    void spawn_stuck_missile_item(const Item& item, const qorFrame& frame) override;
    bool can_use_mission_object(Agent& agent, int object) override; // true: a use lasts while its key is held
    void set_used_mission_object(Agent& agent, int object) override;
    void complete_mission_object_use(Agent& agent, int object) override;
    void refresh_player_agent_meshes() override;
    bool choose_equipment(int troop, const Equipment_choice& choice, Item (&out)[10]) override; // false
};

// No combat rules: no armour (a blow lands whole), no label changes.
class Null_combat_service : public Combat_service {
  public:
    bool apply_armour(Agent& victim, Blow& blow) override; // false
    void update_agent_label(Agent& agent) override;
};
