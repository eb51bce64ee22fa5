/*
 * Gives each provider an implementation with nothing behind it: void methods have empty bodies and
 * the rest return a fixed value. No method reads its arguments, keeps state or calls another, so
 * the calls may come in any order and an action does not change a later answer. In general an id,
 * index or kind comes back as -1, a count as 0, a pointer as null and a question as false. Where a
 * neutral answer has to let the caller carry on, it is true instead. Parameters passed by
 * reference are left unwritten, so callers must set them beforehand.
 */
#include "program/src/services/Null_providers.h"

#include "qor/core/qorString.h"

void Null_edit_mode_service::update_edit_mode(Battle_screen&, float) {}
void Null_edit_mode_service::leave_edit_mode(bool) {}
// The result is null on every call, so a caller has to test it before using the window.
Game_window* Null_edit_mode_service::create_terrain_gen_window() {
    return nullptr;
}

// Neither the names nor the count is written. A caller that starts count at 0 sees an empty list;
// one that leaves it unset reads an indeterminate number.
void Null_module_service::list_module_folders(qorString (&)[32], int&) {}
bool Null_module_service::set_current_module(const char*) {
    return false;
}
void Null_module_service::clear_game() {}
void Null_module_service::free_module_tables() {}
void Null_module_service::clear_tableau_materials() {}
void Null_module_service::reload_language_tables() {}

bool Null_session_module_service::network_thread_running() {
    return false;
}

void Null_session_module_service::request_network_stop() {}

// Returns at once, whatever the timeout. True has to go with network_thread_running() giving
// false: with false here, a caller that repeats the wait until the thread has ended would not get
// out of its loop.
bool Null_session_module_service::wait_for_network_thread(int) {
    return true;
}

void Null_session_module_service::update_id_bit_widths() {}
void Null_driver_service::drain_render_commands() {}
void Null_driver_service::end_session_by_player() {}
void Null_head_builder_service::build_generator_head() {}
void Null_head_builder_service::release_heads() {}

// Nothing exists after this call either: agent_count() stays 0 and player_agent() stays -1.
void Null_mission_service::create_mission() {}
void Null_mission_service::destroy_mission() {}
// Zero makes a loop over the agents run no pass. The methods that take an agent number still
// accept any value, since they do not look at it.
int Null_mission_service::agent_count() {
    return 0;
}
bool Null_mission_service::is_agent_in_use(int) {
    return false;
}
// The zero vector is also a valid place, so the result alone cannot tell a missing agent from one
// standing at the origin; is_agent_in_use() tells them apart.
qorVector Null_mission_service::agent_position(int) {
    return qorVector{};
}
int Null_mission_service::mission_object_count() {
    return 0;
}
bool Null_mission_service::is_mission_object_in_use(int) {
    return false;
}
int Null_mission_service::mission_object_kind(int) {
    return -1;
}
Slot_array* Null_mission_service::object_slots(int, int) {
    return nullptr;
}
qorEntity* Null_mission_service::prop_instance_entity(int) {
    return nullptr;
}
qorEntity* Null_mission_service::agent_body_entity(int) {
    return nullptr;
}
qorEntity* Null_mission_service::missile_entity(int) {
    return nullptr;
}
int Null_mission_service::agent_item_wield_bone(int, int) {
    return -1;
}
// Must be checked before it serves as an array index. Handing it back to this provider is
// harmless: is_agent_in_use(-1) is false.
int Null_mission_service::player_agent() {
    return -1;
}
void Null_mission_service::heal_player_agent() {}
int Null_mission_service::agent_life_state(int) {
    return -1;
}
// Agrees with the empty agent pool, as does player_enemies_remain() below. A test that needs a
// battle still being fought has to override these together.
int Null_mission_service::teams_with_members() {
    return 0;
}
bool Null_mission_service::player_enemies_remain() {
    return false;
}
// The time does not advance between calls, so a condition such as "more than 3 seconds" stays
// false on every frame.
float Null_mission_service::seconds_since_counts_changed() {
    return 0.0f;
}
int Null_mission_service::agent_troop(int) {
    return -1;
}
int Null_mission_service::agent_horse_item_kind(int) {
    return -1;
}
// There is no return value to show that skin and face_seed were not filled in, so the caller's own
// starting values are what it goes on with.
void Null_mission_service::agent_face(int, int&, int&) {}
int Null_mission_service::last_agent_of_troop(int) {
    return -1;
}
int Null_mission_service::mission_scene() {
    return -1;
}
float* Null_mission_service::mission_script_value() {
    return nullptr;
}

void Null_campaign_service::load_map_file(const Game&) {}

// True lets the caller carry on and error is not touched. It does not promise a scene: map_scene()
// still returns null afterwards.
bool Null_campaign_service::set_up_map(Game&, std::string&) {
    return true;
}

void Null_campaign_service::prepare_map_view(Game&) {}
void Null_campaign_service::release_party_entity(Party&) {}

qorScene* Null_campaign_service::map_scene() {
    return nullptr;
}

// All sixteen weights keep the caller's values: an array filled with 1.0f beforehand is still all
// 1.0f.
void Null_campaign_service::compute_terrain_weights(int, float (&)[16]) {}
void Null_campaign_service::release_map() {}

// Unlike the limit methods below, this one has no flag for "no script answered", so the number
// itself must be neutral: 0 added to a skill of 4 leaves 4.
std::int64_t Null_game_script_service::skill_modifier(int, int) {
    return 0;
}
// False says that value was not set, and the engine's own figure holds. A caller that put 30 in
// value still finds 30 there.
bool Null_game_script_service::party_companion_limit(int, std::int64_t&) {
    return false;
}
bool Null_game_script_service::party_prisoner_limit(int, std::int64_t&) {
    return false;
}
bool Null_game_script_service::upgrade_xp(int, std::int64_t&) {
    return false;
}

// False leaves the adding to the caller. Nothing is added here, so answering true would lose the
// points.
bool Null_combat_rule_service::add_troop_experience(int, int) {
    return false;
}

void Null_game_window_service::destroy_game() {}
void Null_game_window_service::clear_tutorial_marks() {}
void Null_game_window_service::reset_windows() {}
void Null_game_window_service::show_item_information(int, int, float, float, int, int, int) {}
int Null_game_window_service::mission_presentation_shown(int) {
    return -1;
}
bool Null_game_window_service::order_panel_shown() {
    return false;
}
bool Null_game_window_service::battle_shows_messages() {
    return false;
}

bool Null_game_window_service::question_window_on_top() {
    return false;
}
void Null_game_window_service::show_message_box(const qorString&, const qorString&) {}
// The answer is not written, now or later: an int set to -1 before the call stays -1. Code that
// waits for it to change would wait without end, and question_window_on_top() stays false
// meanwhile.
void Null_game_window_service::ask_question(const qorString&, const qorString&, const qorString&, int*) {}
void Null_game_window_service::open_group_window(int) {}

int Null_game_window_service::current_window() {
    return -1;
}

const qorCamera* Null_game_window_service::battle_camera() {
    return nullptr;
}

void Null_program_start_service::module_loaded() {}
void Null_program_start_service::loaded_frame() {}

// Null_network_service inherits the bodies of this class and of the script, host message and
// client link classes below, so a changed answer here changes there too.
int Null_session_service::network_role() {
    return 0;
}
// No mutex is taken, so the call does not block and needs no matching unlock_network(). It also
// keeps no two threads apart; a test that shares data between threads needs its own lock.
void Null_session_service::lock_network() {}
void Null_session_service::unlock_network() {}
bool Null_session_service::is_player_active(int) {
    return false;
}
std::string Null_session_service::player_name(int) {
    return {};
}
int Null_session_service::find_player_by_agent(int) {
    return -1;
}
bool Null_session_service::is_player_ready(int) {
    return false;
}
// Two empty slots compare equal, as both give -1, so test for -1 before comparing the agents of
// two slots.
int Null_session_service::player_agent(int) {
    return -1;
}
void Null_session_service::player_camera_position(int, qorVector&) {}
int Null_session_service::player_rank(int) {
    return 0;
}
int Null_session_service::player_blood_stains(int) {
    return 0;
}
// Not 0 like the neighbouring numbers: the value picks a speed, and 2 is the middle one.
int Null_session_service::combat_speed_option() {
    return 2;
}
bool Null_session_service::player_face(int, int&, Face_code&) {
    return false;
}
int Null_session_service::player_team(int) {
    return -1;
}
// The pairing is dropped: after set_player_slot_agent(3, 7), player_agent(3) is still -1 and
// find_player_by_agent(7) is too.
void Null_session_service::set_player_slot_agent(int, int) {}
void Null_session_service::release_player_slot_agent(int, int) {}
void Null_session_service::server_spawn_pass() {}
bool Null_session_service::map_change_pending() {
    return false;
}
bool Null_session_service::friendly_fire() {
    return false;
}
bool Null_session_service::melee_friendly_fire() {
    return false;
}
int Null_session_service::ally_damage_percent() {
    return 0;
}
int Null_session_service::attacker_damage_percent() {
    return 0;
}
float Null_session_service::player_ping_seconds(int) {
    return 0.0f;
}
int Null_session_service::local_player_slot() {
    return -1;
}
std::int32_t Null_session_service::map_seed_word() {
    return 0;
}
bool Null_session_script_service::local_player_face_keys(std::uint64_t (&)[4]) {
    return false;
}
Slot_array* Null_session_script_service::player_slots(int) {
    return nullptr;
}
std::string Null_session_script_service::server_password() {
    return {};
}
std::string Null_session_script_service::server_name() {
    return {};
}
std::string Null_session_script_service::welcome_text() {
    return {};
}
void Null_session_script_service::set_next_mission(int, int, std::int32_t) {}
// The value is neither kept nor passed on, and forced makes no difference; whatever copy the
// caller holds is the only one.
void Null_host_message_service::set_replicated_int(int, int, int, std::int32_t, bool) {}
void Null_host_message_service::store_replicated_int(int, int, int, std::int32_t) {}
void Null_host_message_service::replicate_agent_float(int, int, float) {}
void Null_host_message_service::set_position_offset(Agent&, const qorVector&) {}
void Null_host_message_service::send_agent_sound(int, int, int, int, bool, const qorVector&, float, int) {}
void Null_host_message_service::send_sound_at_position(int, int, bool, const qorVector&, float, int) {}
void Null_host_message_service::send_division_leader(int, int, int) {}
void Null_host_message_service::send_order_announcement(int, const Order_message&) {}
void Null_host_message_service::send_arrow_hit_sound(int) {}
void Null_host_message_service::send_knock_back(int, int, const qorVector&) {}
void Null_host_message_service::send_agent_killed(const Agent_killed_message&) {}
void Null_host_message_service::send_agent_faded(int) {}
// The cells pointer is not followed, so null passes here. No length comes with it, so an override
// that reads the cells has to know their number by agreement with the caller.
void Null_host_message_service::send_rider_change(int, int, const std::int32_t*) {}
void Null_host_message_service::send_hit_effect(int, int, const qorVector&, int, const qorVector&,
                                                const qorVector&, float, int) {}
void Null_host_message_service::send_mission_object_hit(int, int, const qorFrame&, int, bool) {}
void Null_host_message_service::send_create_missile(const Missile&) {}
void Null_host_message_service::send_missile_removed(int) {}
void Null_host_message_service::send_missile_stuck_in_ground(int, const qorFrame&) {}
void Null_host_message_service::send_missile_stuck_in_agent(int, int, int, const qorFrame&) {}
void Null_host_message_service::send_missile_stuck_in_object(int, int, const qorFrame&) {}
void Null_host_message_service::send_missile_stuck_in_shield(int, int, const qorFrame&) {}
void Null_host_message_service::send_jump(Agent&) {}
void Null_host_message_service::send_kick(Agent&) {}
void Null_host_message_service::send_fall(Agent&, bool) {}
void Null_host_message_service::send_rider_link(Agent&, Agent&) {}
void Null_host_message_service::send_cell_step(Agent&, int, int) {}
void Null_host_message_service::send_remove_agent(int) {}
void Null_host_message_service::send_remove_mission_object(int) {}
void Null_host_message_service::send_create_agent(int) {}
void Null_host_message_service::send_create_mission_object(int, int, int) {}
void Null_host_message_service::send_object_sound(int, int, int) {}
void Null_host_message_service::send_animate_mission_object(int, const qorFrame&, float, float) {}
void Null_host_message_service::send_stop_mission_object(int) {}
void Null_host_message_service::send_mission_object_frame(int, const qorFrame&) {}
void Null_host_message_service::send_clear_mission() {}
void Null_host_message_service::send_player_agent(int, int) {}
void Null_host_message_service::send_particle_system(int, const qorFrame&, int, float) {}
void Null_host_message_service::reset_replicated_agent(int) {}
void Null_host_message_service::send_action_delay(int, float) {}
void Null_host_message_service::send_agent_factor(int, int, float) {}
void Null_client_link_service::send_chat(bool, const char*) {}
void Null_client_link_service::send_random_index(int) {}
void Null_client_link_service::send_use_mission_object(int, bool) {}
void Null_client_link_service::send_order_position(const qorVector&) {}
void Null_client_link_service::record_prediction_event(int, int, int) {}
// False even for an action just given to record_prediction_event(), because that call stores
// nothing to compare with.
bool Null_client_link_service::prediction_echoes_action(int, int) {
    return false;
}
void Null_client_link_service::empty_prediction_rings() {}
void Null_client_link_service::client_prediction_step() {}
// The frame time passes through unchanged: 0.016f going in is 0.016f coming out.
void Null_client_link_service::predict_frame_time(float&) {}
void Null_battle_mission_service::replace_player_item(const Item&, const Item&) {}
Item* Null_battle_mission_service::player_equipment_copy(int) {
    return nullptr;
}
bool Null_battle_mission_service::auto_charge_allowed(int) {
    return false;
}
void Null_battle_mission_service::clear_camera_smoothing() {}
void Null_battle_mission_service::update_formations() {}
// The agent stays as it was, so a loop that calls this until the agent is gone makes no progress.
void Null_battle_mission_service::remove_agent(int, bool) {}
void Null_battle_mission_service::change_division_members(int, int, int) {}
void Null_battle_mission_service::spawn_item_object(int, int, const qorFrame&, float, const qorVector&,
                                                    const qorVector&) {}
void Null_battle_mission_service::add_corpse(Agent&, bool, bool) {}
qorParticle_system* Null_battle_mission_service::create_particle_emitter(int, const qorFrame&, int) {
    return nullptr;
}
void Null_battle_mission_service::drop_wielded_items(Agent&) {}
void Null_battle_mission_service::spawn_stuck_missile_item(const Item&, const qorFrame&) {}
// True for any agent and object number, even one that is_mission_object_in_use() denies, so this
// does not replace a check that the object exists.
bool Null_battle_mission_service::can_use_mission_object(Agent&, int) {
    return true;
}
void Null_battle_mission_service::set_used_mission_object(Agent&, int) {}
void Null_battle_mission_service::complete_mission_object_use(Agent&, int) {}
void Null_battle_mission_service::refresh_player_agent_meshes() {}
// None of the ten items in out is written; false tells the caller not to take them as a choice.
bool Null_battle_mission_service::choose_equipment(int, const Equipment_choice&, Item (&)[10]) {
    return false;
}
// The blow comes in by reference so that an override can change it; here a damage of 30 stays 30.
bool Null_combat_service::apply_armour(Agent&, Blow&) {
    return false;
}
void Null_combat_service::update_agent_label(Agent&) {}
