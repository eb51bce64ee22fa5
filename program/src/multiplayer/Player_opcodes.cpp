// Script opcodes of the player slots, the current profile, the web request and the script events.
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Multiplayer_opcodes.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Session_scripts.h"

#include "program/src/data/Game.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/App_globals.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr int choice_slots = spawn_equipment_count;
constexpr std::int64_t default_gold_limit = 1000000000;

Multiplayer_session& session() {
    return network_context().session;
}

bool is_server_role(int role) {
    return role == network_mode_server || role == network_mode_dedicated;
}

// The slot operand i names, after the player check (its message on failure); null then.
Multiplayer_player* checked_player(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    return check_player_id(id) ? &network_context().session.slot(id) : nullptr;
}

// The slot this side plays in a multiplayer game; null in single player or without one.
Multiplayer_player* local_player() {
    Multiplayer_session& s = session();
    if (network_role() == network_mode_none || !Multiplayer_session::valid_slot(s.own_slot)) return nullptr;
    return &s.slot(s.own_slot);
}

// ---- the current profile

Multiplayer_profile* current_profile() {
    Multiplayer_session& s = session();
    if (s.current_profile < 0 || s.current_profile >= static_cast<std::int32_t>(s.profiles.size()))
        return nullptr;
    return &s.profiles[static_cast<std::size_t>(s.current_profile)];
}

// The profile's banner; without a profile the runner leaves the statement to the body, which stores
// nothing. The body's and the runner's read.
bool read_profile_value(std::int64_t, std::int64_t, std::int64_t& value) { // 350
    const Multiplayer_profile* p = current_profile();
    if (!p) return false;
    value = p->banner;
    return true;
}

void store_profile_value(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_profile_value(0, 0, value)) call.store(value);
}

void set_profile_value(Opcode_call& call) { // 351
    if (Multiplayer_profile* p = current_profile()) p->banner = call.int_value(0);
}

// ---- the web request

// Bytes that no address may hold: blanks, control and non-ASCII bytes, quotes, angle brackets,
// backslash, braces, '|' and '^'.
bool unsafe_in_address(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '\\':
    case '{':
    case '}':
    case '|':
    case '^':
        return true;
    default:
        return false;
    }
}

std::string escape_unsafe(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (!unsafe_in_address(c)) {
            out += ch;
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

void send_web_request(Opcode_call& call) { // 380
    if (!check_string_id(call.int_value(0), call.tag[0])) return;
    start_http_request(
        web_request_address(string_tables.get_text(call.value[0], call.tag[0]).c_str(), call.value[1] != 0));
}

// ---- script events

// Game script 39 on this side for an event of the local player.
void run_local_event(std::int32_t event, const std::int32_t (&values)[4], const char* text) {
    Network_context& net = network_context();
    run_script_event(net, net.session.own_slot, event, values, text);
}

template <int count> void read_values(const Opcode_call& call, int first, std::int32_t (&values)[4]) {
    for (int i = 0; i < count; ++i)
        values[i] = call.int_value(first + i);
}

template <int count> void send_script_event(Opcode_call& call) { // 388-392
    const std::int32_t event = call.int_value(0);
    std::int32_t values[4] = {};
    read_values<count>(call, 1, values);
    Network_context& net = network_context();
    if (network_role() != network_mode_client) {
        run_local_event(event, values, nullptr);
        return;
    }
    Network_message m;
    m.init();
    Network_manager::build_c2s_script_event(m, event, values, count);
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    net.session.slot(0).send_message(m);
}

void send_script_event_string(Opcode_call& call) { // 393
    if (!check_string_id(call.int_value(1), call.tag[1])) return;
    const std::int32_t event = call.int_value(0);
    const qorString text = operand_text(call, 1);
    Network_context& net = network_context();
    if (network_role() != network_mode_client) {
        run_local_event(event, {}, text.c_str());
        return;
    }
    Network_message m;
    m.init();
    Network_manager::build_c2s_script_event_string(m, event, text.c_str());
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    net.session.slot(0).send_message(m);
}

template <int count> void send_player_event(Opcode_call& call) { // 394-398
    if (!is_server_role(network_role())) return;
    const int player = call.int_value(0);
    if (!check_player_id(player)) return;
    const std::int32_t event = call.int_value(1);
    std::int32_t values[4] = {};
    read_values<count>(call, 2, values);
    Network_context& net = network_context();
    if (player == net.session.own_slot) {
        run_local_event(event, values, nullptr);
        return;
    }
    Network_message m;
    m.init();
    Network_manager::build_s2c_script_event(m, event, values, count);
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    net.session.slot(player).send_message(m);
}

void send_player_event_string(Opcode_call& call) { // 399
    if (!is_server_role(network_role())) return;
    const int player = call.int_value(0);
    if (!check_player_id(player) || !check_string_id(call.int_value(2), call.tag[2])) return;
    const std::int32_t event = call.int_value(1);
    const qorString text = operand_text(call, 2);
    Network_context& net = network_context();
    if (player == net.session.own_slot) {
        run_local_event(event, {}, text.c_str());
        return;
    }
    Network_message m;
    m.init();
    Network_manager::build_s2c_script_event_string(m, event, text.c_str());
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    net.session.slot(player).send_message(m);
}

// ---- player slots

// Whether the slot the whole id names holds a player in play; any other id holds for nobody, unreported.
bool player_slot_active(std::int64_t id) {
    const Multiplayer_session& s = session();
    return id >= 0 && id < multiplayer_slot_count && s.slot(static_cast<int>(id)).state == slot_active &&
           s.slot(static_cast<int>(id)).ready == 1;
}

void player_is_active(Opcode_call& call) { // 401
    call.result = player_slot_active(call.value[0]);
}

// The runner's read of the same test: it answers for every id, as the body does.
bool read_player_slot_active(std::int64_t id, std::int64_t, std::int64_t& value) {
    value = player_slot_active(id);
    return true;
}

// The slot the id's low 32 bits name where the player check passes, without its message; null for any
// other id (the body then reports it).
const Multiplayer_player* player_read(std::int64_t id) {
    const int player = static_cast<std::int32_t>(id);
    return is_player_id(player) ? &network_context().session.slot(player) : nullptr;
}

// The runner's read (Object_read) of Field of the player named by a.
template <class Field> bool read_player_field(std::int64_t player, std::int64_t, std::int64_t& value) {
    const Multiplayer_player* p = player_read(player);
    if (!p) return false;
    value = Field{}(*p);
    return true;
}

// dest (operand 0) = Field of the player of operand 1, by its body and inline.
template <class Field> void register_player_read(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            if (const Multiplayer_player* p = checked_player(c, 1)) c.store(Field{}(*p));
        },
        family, handler_read_object, read_player_field<Field>);
}

// A condition on the player of operand 0 (Test not 0), by its body and inline.
template <class Test> void register_player_test(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            if (const Multiplayer_player* p = checked_player(c, 0)) c.result = Test{}(*p) != 0;
        },
        family, handler_test_object, read_player_field<Test>);
}

// Fields of a player its store and test opcodes read, the body and the runner alike.
// A 32-bit field, sign-extended.
template <std::int32_t Multiplayer_player::*field> struct Player_word {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.*field; }
};
template <int n> struct Player_counter {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.counters[n]; }
};
struct Player_ping {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.ping; }
};
struct Player_flag {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.player_flag != 0; }
};
struct Player_muted {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.mute != 0 ? 1 : 0; }
};
struct Player_address_bits {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.player_id & 0xFFFFFF; }
};
// The join value as its unsigned 32 bits.
struct Player_gender {
    std::int64_t operator()(const Multiplayer_player& p) const {
        return static_cast<std::uint32_t>(p.gender);
    }
};

void set_player_gold(Opcode_call& call) { // 408
    const int id = call.int_value(0);
    if (!check_player_id(id)) return;
    const std::int64_t value = call.value[1];
    if (value < 0) return;
    const std::int64_t limit = call.value[2] <= 0 ? default_gold_limit : call.value[2];
    const auto gold = static_cast<std::int32_t>(std::min(value, limit));
    Network_context& net = network_context();
    Multiplayer_player& p = net.session.slot(id);
    if (gold == p.gold) return;
    p.gold = gold;
    // The host's own slot sees its gold without a message; a client keeps its copy to itself.
    if (network_role() == network_mode_client || id <= 0) return;
    Network_message m;
    m.init();
    Network_manager::build_s2c_player_gold(m, gold);
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    p.send_message(m);
}

void set_player_item_choice(Opcode_call& call) { // 410
    Multiplayer_player* p = checked_player(call, 0);
    if (!p) return;
    const std::int64_t slot = call.value[1];
    if (slot < 0 || slot >= choice_slots) return;
    const int kind = call.int_value(2);
    if (!check_item_kind_id(kind)) return;
    p->store_spawn_item(static_cast<int>(slot), kind);
}

// A field of the slot this side plays; the runner leaves single player and a side without a slot to
// the body, which stores nothing. The body's and the runner's read.
template <class Field> bool read_local_field(std::int64_t, std::int64_t, std::int64_t& value) {
    const Multiplayer_player* p = local_player();
    if (!p) return false;
    value = Field{}(*p);
    return true;
}

template <class Field> void store_local_field(Opcode_call& call) { // 411, 412, 414
    std::int64_t value = 0;
    if (read_local_field<Field>(0, 0, value)) call.store(value);
}

template <class Field> void register_local_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_local_field<Field>, family, handler_read_object,
                         read_local_field<Field>);
}

void set_local_troop(Opcode_call& call) { // 413
    Multiplayer_player* p = local_player();
    if (!p) return;
    const std::int64_t troop = call.value[0];
    const std::int64_t troops = current_game ? current_game->troop_count : 0;
    if (troop != p->troop && troop < troops) p->troop = static_cast<std::int32_t>(troop);
}

// The slot this side plays, -1 in single player or without one; the body's and the runner's read.
bool read_local_player(std::int64_t, std::int64_t, std::int64_t& value) {
    const int own = session().own_slot;
    value = network_role() != network_mode_none && own >= 0 ? own : -1;
    return true;
}

void store_local_player(Opcode_call& call) { // 415
    std::int64_t value = 0;
    read_local_player(0, 0, value);
    call.store(value);
}

// A player's item choice in a slot (the whole value) in range; the body's and the runner's read.
bool item_choice(const Multiplayer_player& p, std::int64_t slot, std::int64_t& value) {
    if (slot < 0 || slot >= choice_slots) return false;
    value = p.spawn_items[slot];
    return true;
}

void store_player_item_choice(Opcode_call& call) { // 422
    if (!is_server_role(network_role())) return;
    const Multiplayer_player* p = checked_player(call, 1);
    if (!p) return;
    std::int64_t value = 0;
    if (item_choice(*p, call.value[2], value)) call.store(value);
}

// The runner's read (a the player, b the slot), which leaves a side that is not the server, a player
// the check refuses (reported) and a slot out of range to the body: nothing stored.
bool read_player_item_choice(std::int64_t player, std::int64_t slot, std::int64_t& value) {
    if (!is_server_role(network_role())) return false;
    const Multiplayer_player* p = player_read(player);
    return p && item_choice(*p, slot, value);
}

void set_player_admin(Opcode_call& call) { // 429
    if (Multiplayer_player* p = checked_player(call, 0)) p->admission_kind = call.value[1] != 0 ? 3 : 1;
}

// Holds for players above access level 2; on a host whose user plays also for that user's own slot. Any
// other id, checked or not, holds for nobody: an access right is never granted by default.
bool host_plays_in(int id) {
    return network_role() == network_mode_server && id == session().own_slot && id >= 0;
}

struct Player_admin {
    std::int64_t operator()(const Multiplayer_player& p) const { return p.admission_kind > 2; }
};

void player_is_admin(Opcode_call& call) { // 430
    if (host_plays_in(call.int_value(0))) return;
    const Multiplayer_player* p = checked_player(call, 0);
    call.result = p && Player_admin{}(*p) != 0;
}

// The runner's read of the same test; the host's own slot, which the body leaves holding before any
// check, goes to the body, as does every id the check refuses.
bool read_player_admin(std::int64_t id, std::int64_t, std::int64_t& value) {
    return !host_plays_in(static_cast<std::int32_t>(id)) && read_player_field<Player_admin>(id, 0, value);
}

template <int n> void set_player_value(Opcode_call& call) { // 432, 434, 436
    if (Multiplayer_player* p = checked_player(call, 0))
        p->counters[n] = static_cast<std::int16_t>(call.value[1]);
}

void set_player_flag_a(Opcode_call& call) { // 440
    Multiplayer_player* p = checked_player(call, 0);
    if (!p) return;
    const bool on = call.value[1] != 0;
    p->mute = on ? 1 : 0;
    if (network_role() != network_mode_client && call.value[2] != 0) p->mute_mirror = on ? 1 : 0;
}

} // namespace

std::string web_request_address(const char* text, bool encode) {
    qorString out;
    if (encode)
        app_globals.expand_template(out, text, "url");
    else
        app_globals.expand_template_encoded(out, text, escape_unsafe);
    return std::string(out.c_str(), static_cast<std::size_t>(out.length()));
}

void register_player_opcodes() {
    constexpr const char* family = "multiplayer player";
    register_opcode_body(op_store_profile_value, store_profile_value, family, handler_read_object,
                         read_profile_value);
    register_opcode_body(op_set_profile_value, set_profile_value, family);
    register_opcode_body(op_send_web_request, send_web_request, family);
    register_opcode_body(op_send_script_event, send_script_event<0>, family);
    register_opcode_body(op_send_script_event_1, send_script_event<1>, family);
    register_opcode_body(op_send_script_event_2, send_script_event<2>, family);
    register_opcode_body(op_send_script_event_3, send_script_event<3>, family);
    register_opcode_body(op_send_script_event_4, send_script_event<4>, family);
    register_opcode_body(op_send_script_event_string, send_script_event_string, family);
    register_opcode_body(op_send_player_event, send_player_event<0>, family);
    register_opcode_body(op_send_player_event_1, send_player_event<1>, family);
    register_opcode_body(op_send_player_event_2, send_player_event<2>, family);
    register_opcode_body(op_send_player_event_3, send_player_event<3>, family);
    register_opcode_body(op_send_player_event_4, send_player_event<4>, family);
    register_opcode_body(op_send_player_event_string, send_player_event_string, family);
    register_opcode_body(op_player_is_active, player_is_active, family, handler_test_object,
                         read_player_slot_active);
    register_player_read<Player_word<&Multiplayer_player::team>>(op_store_player_team, family);
    register_player_read<Player_word<&Multiplayer_player::troop>>(op_store_player_troop, family);
    register_player_read<Player_word<&Multiplayer_player::gold>>(op_store_player_gold, family);
    register_opcode_body(op_set_player_gold, set_player_gold, family);
    register_opcode_body(op_set_player_item_choice, set_player_item_choice, family);
    register_local_read<Player_word<&Multiplayer_player::team>>(op_store_local_team, family);
    register_local_read<Player_word<&Multiplayer_player::troop>>(op_store_local_troop, family);
    register_opcode_body(op_set_local_troop, set_local_troop, family);
    register_local_read<Player_word<&Multiplayer_player::gold>>(op_store_local_gold, family);
    register_opcode_body(op_store_local_player, store_local_player, family, handler_read_object,
                         read_local_player);
    register_opcode_body(op_store_player_item_choice, store_player_item_choice, family, handler_read_object,
                         read_player_item_choice);
    register_player_read<Player_word<&Multiplayer_player::banner>>(op_store_player_join_value_2, family);
    register_opcode_body(op_set_player_admin, set_player_admin, family);
    register_opcode_body(op_player_is_admin, player_is_admin, family, handler_test_object, read_player_admin);
    register_player_read<Player_counter<0>>(op_store_player_value_1, family);
    register_opcode_body(op_set_player_value_1, set_player_value<0>, family);
    register_player_read<Player_counter<1>>(op_store_player_value_2, family);
    register_opcode_body(op_set_player_value_2, set_player_value<1>, family);
    register_player_read<Player_counter<2>>(op_store_player_value_3, family);
    register_opcode_body(op_set_player_value_3, set_player_value<2>, family);
    register_player_read<Player_ping>(op_store_player_value_4, family);
    register_player_test<Player_flag>(op_player_flag_is_set, family);
    register_player_read<Player_muted>(op_store_player_flag_a, family);
    register_opcode_body(op_set_player_flag_a, set_player_flag_a, family);
    register_player_read<Player_address_bits>(op_store_player_address_bits, family);
    register_player_read<Player_gender>(op_store_player_join_value_1, family);
}

void register_multiplayer_opcodes() {
    // The program may wire the network more than once in a run (tests do); bodies go in once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    register_player_opcodes();
    register_server_setting_opcodes();
}
