// Script opcodes of the session's team records, a player's item choices, kicks and bans, and the
// server settings that the options screen and the server list show.
#include "program/src/multiplayer/Multiplayer_opcodes.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"

#include "program/src/data/String_tables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"

#include <limits>
#include <mutex>
#include <string>

namespace {

// One hour, in the seconds that network_now() counts; ban_player_id adds it to the current time.
constexpr double temporary_ban_seconds = 3600.0;
// Bounds the slot operand of player_item_counted before it indexes spawn_flags.
constexpr int choice_slots = spawn_equipment_count;
constexpr int highest_script_access = 2; // players above it cannot be kicked or banned by scripts

Network_context& net() {
    return network_context();
}

// True for both kinds of host, so opcodes guarded by it do nothing on a client or in single
// player.
bool is_server_role() {
    const int role = network_role();
    return role == network_mode_server || role == network_mode_dedicated;
}

bool is_multiplayer() {
    return network_role() != network_mode_none;
}

// Null when the check refuses the id, so the slot is looked up only with a checked index. Callers
// must test the pointer before using it.
Multiplayer_player* checked_player(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    return check_player_id(id) ? &net().session.slot(id) : nullptr;
}

// ---- team records

// A word of a team the check passes; the body's and the runner's read.
template <int word> std::int64_t team_word(int team) {
    // The team indexes the array directly, so callers check it first: store_team_word with
    // check_team_id, read_team_word with is_team_id.
    return net().session.teams[team].words[word];
}

// The team is operand 1 here, while the setters below take theirs from operand 0. A refused team
// leaves the destination as it was.
template <int word> void store_team_word(Opcode_call& call) { // 450, 452, 454, 455
    const int team = call.int_value(1);
    if (check_team_id(team)) call.store(team_word<word>(team));
}

// The runner's read (a the team, by its low 32 bits), which leaves a team the check refuses to the body:
// reported, nothing stored.
template <int word> bool read_team_word(std::int64_t team, std::int64_t, std::int64_t& value) {
    // Only the low 32 bits count, so 4294967297 (2^32 + 1) reads team 1. On a refusal value stays
    // untouched and false is returned.
    const int id = static_cast<std::int32_t>(team);
    if (!is_team_id(id)) return false;
    value = team_word<word>(id);
    return true;
}

// The sign test looks at the full 64-bit operand before it is narrowed to the 32-bit word. Only
// word 2 is registered with it; there a negative value leaves the old word in place.
template <int word, bool only_non_negative> void set_team_word(Opcode_call& call) { // 451, 453, 456
    const int team = call.int_value(0);
    if (!check_team_id(team)) return;
    const std::int64_t value = call.value[1];
    if (only_non_negative && value < 0) return;
    net().session.teams[team].words[word] = static_cast<std::int32_t>(value);
}

// Writes next_team_words, not the faction that opcode 458 reads, so a script that sets a faction
// and reads it back at once still gets the current one.
void set_team_faction(Opcode_call& call) { // 457
    if (!is_multiplayer()) return;
    const std::int64_t team = call.value[0];
    // The range is tested on the whole 64-bit value, because that same value is the array index
    // below. A team outside 0 and 1 is ignored before the faction is even checked.
    if (team < 0 || team > 1) return;
    const int faction = call.int_value(1);
    if (check_faction_id(faction)) net().session.next_team_words[team] = faction;
}

// The faction of team 0 or 1 (the whole value) in a multiplayer game; any other case stores nothing,
// unreported. The body's and the runner's read.
bool read_team_faction(std::int64_t team, std::int64_t, std::int64_t& value) {
    // The team range is tested before the array is touched, and the same test serves the body and
    // the runner, so both refuse the same cases.
    if (!is_multiplayer() || team < 0 || team > 1) return false;
    value = net().session.teams[team].faction;
    return true;
}

// Goes through read_team_faction so that the two paths cannot differ. The local starts at 0 but is
// stored only when the read succeeded.
void store_team_faction(Opcode_call& call) { // 458
    std::int64_t value = 0;
    if (read_team_faction(call.value[1], 0, value)) call.store(value);
}

// ---- item choices

void rebuild_player_items(Opcode_call& call) { // 459
    // The player id is checked in any role, before the role test, so a bad id is handled alike on
    // a client and on a host.
    Multiplayer_player* p = checked_player(call, 0);
    if (p && is_server_role()) p->record_equipment();
}

// Both the player and its agent must pass their checks before the cost is worked out, and only a
// host stores one. Otherwise the destination keeps its old value.
void store_player_equipment_cost(Opcode_call& call) { // 460
    const Multiplayer_player* p = checked_player(call, 1);
    if (!p || !check_agent_id(p->agent)) return;
    if (is_server_role()) call.store(p->equipment_cost());
}

// Answers through call.result instead of storing to an operand. With a refused player, a slot out
// of range or a role other than host, the result is left as it was on entry.
void player_item_counted(Opcode_call& call) { // 461
    const Multiplayer_player* p = checked_player(call, 0);
    if (!p || !is_server_role()) return;
    const std::int64_t slot = call.value[1];
    if (slot >= 0 && slot < choice_slots) call.result = p->spawn_flags[slot] > 0;
}

// ---- kicks and bans

// The player in operand 0 when scripts may act on it: checked, not the host's slot, not above access 2.
Multiplayer_player* kickable_player(const Opcode_call& call, int& id) {
    // The id is written before any test, so it is set even when null is returned; callers use it
    // only after a non-null result.
    id = call.int_value(0);
    Multiplayer_player* p = checked_player(call, 0);
    // The null test must come first, since admission_kind is read through the pointer. An access
    // of 2 can still be kicked, 3 cannot.
    if (!p || id == 0 || p->admission_kind > highest_script_access) return nullptr;
    return p;
}

// The player and role are tested first, and the session lock is held only around the removal
// itself.
void kick_player(Opcode_call& call) { // 465
    int id = 0;
    if (!kickable_player(call, id) || !is_server_role()) return;
    Network_context& n = net();
    std::lock_guard<std::recursive_mutex> lock(n.session_lock);
    n.session.kick_player(id, false);
}

// Operand 1 above 0 makes the ban temporary; 0 or less makes it permanent. A permanent ban also
// needs operand 2 to pass the player check, but that player takes no other part in the ban.
void ban_player(Opcode_call& call) { // 466
    int id = 0;
    const Multiplayer_player* p = kickable_player(call, id);
    if (!p) return;
    const bool temporary = call.value[1] > 0;
    if (!temporary && !check_player_id(call.int_value(2))) return;
    if (!is_server_role()) return;
    Network_context& n = net();
    std::lock_guard<std::recursive_mutex> lock(n.session_lock);
    // The ban comes before the kick because player_id is read from the slot, and removing the
    // player resets that slot.
    ban_player_id(n, p->player_id, temporary);
    n.session.kick_player(id, false);
}

// Copies the id and name out of the slot, so that opcode 468 can ban the player after the slot has
// been emptied. There is one record, so a second call replaces the first.
void remember_ban(Opcode_call& call) { // 467
    int id = 0;
    const Multiplayer_player* p = kickable_player(call, id);
    if (!p || !is_server_role()) return;
    Pending_ban& ban = net().session.pending_ban;
    ban.player = id;
    ban.player_id = p->player_id;
    ban.name = p->name;
    ban.pending = true;
}

// Carries out what remember_ban recorded, as a temporary ban. With nothing pending, or off the
// host, it returns and leaves the record alone.
void ban_remembered(Opcode_call&) { // 468
    Network_context& n = net();
    Pending_ban& ban = n.session.pending_ban;
    if (!ban.pending || !is_server_role()) return;
    // Cleared before the ban is made, so one remembered player is banned once even when the opcode
    // runs again.
    ban.pending = false;
    std::lock_guard<std::recursive_mutex> lock(n.session_lock);
    ban_player_id(n, ban.player_id, true);
    // The ban rests on the stored id and needs no connected player; the kick follows only when the
    // remembered slot is valid and active.
    if (Multiplayer_session::valid_slot(ban.player) && n.session.slot(ban.player).state == slot_active)
        n.session.kick_player(ban.player, false);
}

// Gives the opcode a body that leaves the call and the session unchanged.
void does_nothing(Opcode_call&) {} // 473

// ---- server settings

std::int32_t* options() {
    // The bare array without a bounds check; the word numbers used with it here are fixed at
    // compile time.
    return net().manager.server_options;
}

// An option word in any role; the body's and the runner's read.
template <int word> bool read_option(std::int64_t, std::int64_t, std::int64_t& value) {
    // Cannot fail, unlike read_multiplayer_option, so words 8 and 9 can be read in single player
    // too.
    value = options()[word];
    return true;
}

template <int word> void store_option(Opcode_call& call) { // 475, 476
    std::int64_t value = 0;
    read_option<word>(0, 0, value);
    call.store(value);
}

// An option word in a multiplayer game; in single player nothing is stored. The body's and the runner's
// read.
template <int word> bool read_multiplayer_option(std::int64_t, std::int64_t, std::int64_t& value) {
    // Refuses before reading, so value keeps what the caller put there.
    if (!is_multiplayer()) return false;
    value = options()[word];
    return true;
}

template <int word> void store_multiplayer_option(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_multiplayer_option<word>(0, 0, value)) call.store(value);
}

// Sets the word when the value lies in [low, high).
template <int word, int low, int high> void set_multiplayer_option(Opcode_call& call) {
    // The 64-bit operand is compared before it is narrowed, so a huge value cannot wrap into the
    // range. With <4, 0, 101> the values 0 to 100 are taken; 101 is ignored and word 4 stays.
    const std::int64_t value = call.value[0];
    if (is_multiplayer() && value >= low && value < high) options()[word] = static_cast<std::int32_t>(value);
}

// Words 5, 0 and 7 travel together in the server options message to every player.
template <int word, int high> void set_announced_option(Opcode_call& call) { // 479, 483, 488
    // The lower bound is fixed at 0 and high is excluded: <7, 5> takes 0 to 4.
    const std::int64_t value = call.value[0];
    if (!is_multiplayer() || value < 0 || value >= high) return;
    Network_context& n = net();
    // The two words not being set are sent with their current values. The order 5, 0, 7 is the
    // argument order of the call below.
    std::int32_t o[3] = {n.manager.server_options[5], n.manager.server_options[0],
                         n.manager.server_options[7]};
    // Maps the option word to its place in o. Setting word 0 to 3 gives index 1, so the call gets
    // the old word 5, then 3, then the old word 7.
    o[word == 5 ? 0 : word == 0 ? 1 : 2] = static_cast<std::int32_t>(value);
    Network_manager::set_server_options(n, o[0], o[1], o[2]);
}

// Any non-zero operand, a negative one included, is stored as 1.
void set_server_option_6(Opcode_call& call) { // 486
    if (is_multiplayer()) options()[listed_option_word] = call.value[0] != 0 ? 1 : 0;
}

// The password is a secret: it is stored and never written to the log.
void set_server_password(Opcode_call& call) { // 484
    // The operand's tag goes with its value to both the check and the lookup, so the text fetched
    // is the one that was checked.
    if (!is_multiplayer() || !check_string_id(call.int_value(0), call.tag[0])) return;
    const qorString& text = string_tables.get_text(call.value[0], call.tag[0]);
    // A text that fails the character test leaves the previous password in force. The status
    // document reports a password whenever this text is not empty.
    if (App_globals::is_plain_name(text.c_str())) net().session.texts[3] = text;
}

void set_server_name(Opcode_call& call) { // 489
    if (!is_multiplayer() || !check_string_id(call.int_value(0), call.tag[0])) return;
    // Option word 8 decides whether scripts may rename the server; at 0 the request is dropped and
    // the name stays.
    if (options()[8] == 0) return;
    const qorString& text = string_tables.get_text(call.value[0], call.tag[0]);
    // A reference into the session, so both assignments below change the live name. An unusable
    // text is replaced by "Server" and a random number instead of keeping the old name.
    qorString& name = net().session.server_name();
    // An empty name passes the character test but names no server.
    if (text.length() > 0 && App_globals::is_valid_name(text.c_str()))
        name = text;
    else
        name = qorString(("Server" + std::to_string(random_int(10000))).c_str());
}

// The player limit in a multiplayer game; in single player nothing is stored. The body's and the
// runner's read.
bool read_player_limit(std::int64_t, std::int64_t, std::int64_t& value) { // 490
    if (!is_multiplayer()) return false;
    // The first of two entries that set_player_limit writes together; the status document shows
    // the second.
    value = net().session.player_limit[0];
    return true;
}

void store_player_limit(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_player_limit(0, 0, value)) call.store(value);
}

// Takes 2 to 200, both included, and ignores other values. Both entries are set so that the
// opcode's read and the status document agree.
void set_player_limit(Opcode_call& call) { // 491
    const std::int64_t value = call.value[0];
    if (!is_multiplayer() || value < 2 || value > 200) return;
    Multiplayer_session& s = net().session;
    s.player_limit[0] = s.player_limit[1] = static_cast<std::int32_t>(value);
}

// The text comes from operand_text and not from the plain table lookup that the password and name
// use.
void set_welcome_text(Opcode_call& call) { // 492
    if (is_multiplayer() && check_string_id(call.int_value(0), call.tag[0]))
        net().session.texts[1] = operand_text(call, 0);
}

// Registers the body and the runner's read from one word number, so the two cannot end up on
// different words.
template <int word> void register_team_word_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_team_word<word>, family, handler_read_object, read_team_word<word>);
}

// For options readable in any role. Choosing the other helper would make the opcode store nothing
// in single player.
template <int word> void register_option_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_option<word>, family, handler_read_object, read_option<word>);
}

// For options that exist only in a multiplayer game; both the body and the read refuse in single
// player.
template <int word> void register_multiplayer_option_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_multiplayer_option<word>, family, handler_read_object,
                         read_multiplayer_option<word>);
}

} // namespace

// Takes no lock itself; both callers here hold session_lock across it. A temporary ban made at
// time 500 expires at 4100, while a permanent one gets infinity, which no clock value reaches.
void ban_player_id(Network_context& n, std::int64_t player_id, bool temporary) {
    const double expiry =
        temporary ? network_now() + temporary_ban_seconds : std::numeric_limits<double>::infinity();
    Network_manager::add_temporary_ban(n, player_id, expiry);
    // Marks the entry that the call above added at the end of the list, so nothing may add another
    // ban between these two lines.
    n.session.ban_temporary.back() = temporary;
}

// Ties each opcode to its body. The template arguments hold the real rules, the word number and
// the accepted range, so a read and its setter must be given the same word.
void register_server_setting_opcodes() {
    constexpr const char* family = "multiplayer server";
    register_team_word_read<1>(op_store_team_word_1, family);
    register_opcode_body(op_set_team_word_1, set_team_word<1, false>, family);
    register_team_word_read<2>(op_store_team_word_2, family);
    register_opcode_body(op_set_team_word_2, set_team_word<2, true>, family);
    // Word 0 gets a read but no setter in this table.
    register_team_word_read<0>(op_store_team_word_0, family);
    register_team_word_read<3>(op_store_team_word_3, family);
    register_opcode_body(op_set_team_word_3, set_team_word<3, false>, family);
    register_opcode_body(op_set_team_faction, set_team_faction, family);
    register_opcode_body(op_store_team_faction, store_team_faction, family, handler_read_object,
                         read_team_faction);
    register_opcode_body(op_rebuild_player_items, rebuild_player_items, family);
    register_opcode_body(op_store_player_equipment_cost, store_player_equipment_cost, family);
    register_opcode_body(op_player_item_counted, player_item_counted, family);
    register_opcode_body(op_kick_player, kick_player, family);
    register_opcode_body(op_ban_player, ban_player, family);
    register_opcode_body(op_remember_ban, remember_ban, family);
    register_opcode_body(op_ban_remembered, ban_remembered, family);
    register_opcode_body(op_next_mission_no_op, does_nothing, family);
    // Words 8 and 9 use the any-role read and have no setter here, though word 8 also controls
    // set_server_name.
    register_option_read<8>(op_store_server_option_8, family);
    register_option_read<9>(op_store_server_option_9, family);
    // A switch: the range [0, 2) accepts 0 and 1. Its read is registered at the end of the list.
    register_opcode_body(op_set_server_option_11, set_multiplayer_option<11, 0, 2>, family);
    register_multiplayer_option_read<7>(op_store_server_option_7, family);
    register_opcode_body(op_set_server_option_7, set_announced_option<7, 5>, family);
    register_multiplayer_option_read<2>(op_store_server_option_2, family);
    register_opcode_body(op_set_server_option_2, set_multiplayer_option<2, 0, 2>, family);
    register_multiplayer_option_read<5>(op_store_server_option_5, family);
    register_opcode_body(op_set_server_option_5, set_announced_option<5, 4>, family);
    register_opcode_body(op_set_server_password, set_server_password, family);
    register_multiplayer_option_read<6>(op_store_server_option_6, family);
    register_opcode_body(op_set_server_option_6, set_server_option_6, family);
    register_multiplayer_option_read<0>(op_store_server_option_0, family);
    register_opcode_body(op_set_server_option_0, set_announced_option<0, 4>, family);
    register_opcode_body(op_set_server_name, set_server_name, family);
    register_opcode_body(op_store_player_limit, store_player_limit, family, handler_read_object,
                         read_player_limit);
    register_opcode_body(op_set_player_limit, set_player_limit, family);
    register_opcode_body(op_set_welcome_text, set_welcome_text, family);
    register_multiplayer_option_read<10>(op_store_server_option_10, family);
    register_opcode_body(op_set_server_option_10, set_multiplayer_option<10, 0, 2>, family);
    register_multiplayer_option_read<4>(op_store_server_option_4, family);
    // Words 4 and 3 take 0 to 100, since the upper bound 101 is excluded.
    register_opcode_body(op_set_server_option_4, set_multiplayer_option<4, 0, 101>, family);
    register_multiplayer_option_read<3>(op_store_server_option_3, family);
    register_opcode_body(op_set_server_option_3, set_multiplayer_option<3, 0, 101>, family);
    register_multiplayer_option_read<11>(op_store_server_option_11, family);
}
