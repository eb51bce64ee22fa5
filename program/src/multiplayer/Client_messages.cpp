// The clients' messages to a server: their builders, the server's handlers, and the host operations
// the handlers run (join validation, scene confirmation, the full state, broadcasts, bans). A handler
// reads its message to the end whatever it holds; it applies the message only when it is new, its
// sender may send it, and every id it names is inside the tables. Every drop is counted.
#include "program/src/multiplayer/Client_messages.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "program/src/multiplayer/Session_scripts.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Replication.h"
#include "program/src/multiplayer/Server_messages.h"

#include "qor/core/App_globals.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by the reader and the builder of the random index, which must agree; ten bits hold 0 to
// 1023.
constexpr int random_index_bits = 10;
constexpr int event_bits = 7;
constexpr int max_slot_number = multiplayer_slot_count - 1;
// Bans keep and compare the low 24 bits of a player id: 0x12345678 is held as 0x345678.
constexpr std::int64_t ban_id_mask = 0xFFFFFF;
// When the list is this long, a new ban pushes out the one added first.
constexpr std::size_t max_temporary_bans = 1024;
// The master server hears of a new player at most this long after the join.
constexpr double heartbeat_interval = 300.0;
constexpr double join_report_delay = 40.0;
constexpr double server_info_delay = 0.2;

bool is_server_mode(const Network_manager& m) {
    return m.is_server();
}

// Counts a message its sender may not send now. The answer is true because the message was read
// whole, and the rest of the packet can still be handled.
bool drop_refused(Message_context& m) {
    ++m.net.manager.drops.refused_messages;
    return true;
}

// Counts a message naming something outside the tables, or sent by a player without an agent; the
// stream stays usable, as above.
bool drop_bad_ids(Message_context& m) {
    ++m.net.manager.drops.bad_ids;
    return true;
}

Multiplayer_player& sender(Message_context& m) {
    return m.net.session.slot(m.slot);
}

// New, from an active slot: what most rows ask before they apply.
bool from_active_player(Message_context& m) {
    return sender(m).state == slot_active;
}

// Changes A to Z alone and copies other bytes unchanged, so UTF-8 text survives. At most size - 1
// characters are copied and the end is always written, so size must be at least 1.
void ascii_lower(const char* text, char* out, std::size_t size) {
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

// Compares every character up to the longer text's end, so the time taken does not tell how much of
// a guessed password was right.
bool same_secret(const char* a, const char* b) {
    const std::size_t la = std::strlen(a);
    const std::size_t lb = std::strlen(b);
    const std::size_t n = std::max(la, lb);
    unsigned difference = la == lb ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned ca = i < la ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned cb = i < lb ? static_cast<unsigned char>(b[i]) : 0u;
        // Differences are gathered and never cleared: "cat" against "car" leaves 0x74 ^ 0x72 = 6,
        // so the answer is false, yet the loop still runs to its end.
        difference |= ca ^ cb;
    }
    return difference == 0;
}

// Puts together what a client is told about a scene; the name and the two hashes are looked up
// from the scene number, the rest is given by the caller.
Scene_announcement scene_of(Network_context& net, int scene, std::int32_t map_word, std::int32_t map_type,
                            std::int32_t faction_0, std::int32_t faction_1) {
    Scene_announcement a;
    a.scene_id = scene;
    a.map_word = map_word;
    a.map_type = map_type;
    a.factions[0] = faction_0;
    a.factions[1] = faction_1;
    scene_identity(scene, a.scene_name, a.text_hash, a.objects_hash);
    a.server_name = net.session.server_name();
    return a;
}

// The scene being played now. During a pending map change a client is measured against
// expected_scene instead.
Scene_announcement current_scene(Network_context& net) {
    const Multiplayer_session& s = net.session;
    return scene_of(net, s.current_map, s.current_map_word, s.current_map_type, s.teams[0].faction,
                    s.teams[1].faction);
}

// ---- join

struct Join_request {
    Player_join_data join;
    char name[short_text_limit] = {};
    char password[short_text_limit] = {};
};

// Fills the request in the order the fields were sent. A string that does not read ends it at
// once, since nothing after it could be placed; the other fields share the check at the end.
bool read_join_fields(Bit_stream& s, Join_request& r) {
    r.join.player_id = read_raw64(s);
    if (!s.read_string(r.name, sizeof r.name) || !s.read_string(r.password, sizeof r.password)) return false;
    r.join.name = r.name;
    r.join.gender = static_cast<std::int32_t>(s.read_uint(1));
    // The offset of -1 lets a player send no banner.
    r.join.banner = static_cast<std::int32_t>(s.read_uint(10, -1));
    for (std::int64_t& f : r.join.face_code)
        f = read_raw64(s);
    r.join.blood_stain_level = static_cast<std::int32_t>(s.read_uint(2));
    r.join.particles = static_cast<std::int32_t>(s.read_uint(1));
    return !s.read_failed();
}

// Queues the reason first and then sends the disconnect, so the peer can be told why before its
// slot is let go.
void refuse_join(Network_context& net, int slot, int code) {
    Network_message reply;
    reply.init();
    Network_manager::build_s2c_join_refused(reply, code);
    net.session.slot(slot).queue_message(reply);
    net.session.send_disconnect(slot, false);
}

// Turns a connecting peer into a player: the limiter, then the refusal rules, then a place in the
// session. Refusals after the limiter get a reply with a code; those before it are just counted.
bool read_join_request(Message_context& m) {
    Join_request r;
    if (!read_join_fields(m.stream, r)) return false;
    if (!m.is_new) return true;
    Network_context& net = m.net;
    Network_manager& mgr = net.manager;
    Multiplayer_player& p = sender(m);
    // A player already in the game cannot take a new name and id by joining again, nor a refused
    // peer try again on the slot that is leaving.
    if (p.state != slot_connecting || p.leaving || m.slot == net.session.own_slot) return drop_refused(m);
    const double now = network_now();
    // Asked before the name and password are looked at, so an address over its limit gets neither
    // a check nor a reply.
    if (!mgr.join_limiter.allows(p.peer_address, now)) {
        ++mgr.drops.join_flood;
        return true;
    }
    char lower[short_text_limit];
    // Names are compared in lower case, so "Anna" and "ANNA" cannot both be in the game.
    ascii_lower(r.name, lower, sizeof lower);
    // Code 0 means no objection. The session is asked to admit the player only then, and its
    // refusal is reported as a full server.
    int code = Network_manager::join_refusal(net, lower, r.join.player_id, r.password);
    if (code == 0 && !net.session.admit_player(1, r.join, m.slot)) code = join_refused_full;
    if (code != 0) {
        // Failed joins alone count towards the limit; a successful one records nothing.
        mgr.join_limiter.record_refusal(p.peer_address, now);
        refuse_join(net, m.slot, code);
        return true;
    }
    Network_message reply;
    reply.init();
    mgr.build_s2c_join_accepted(reply, m.slot, 1, p.random_word[0], current_scene(net));
    p.queue_message(reply);
    // Moves the last heartbeat back so that the next falls due soon. At now = 1000 the bound is
    // 740, and 740 + 300 = 1040 is 40 seconds after the join. The minimum keeps an older time, so
    // a heartbeat due sooner is not put off.
    mgr.server.last_heartbeat_time =
        std::min(mgr.server.last_heartbeat_time, now - heartbeat_interval + join_report_delay);
    return true;
}

// ---- scene confirmation

bool read_scene_loaded(Message_context& m) {
    Bit_stream& s = m.stream;
    const Id_bit_widths& w = m.net.manager.id_widths;
    Scene_announcement a;
    // The order and widths below mirror build_c2s_scene_loaded; a change to one needs the same
    // change in the other.
    a.text_hash = static_cast<std::uint64_t>(read_raw64(s));
    a.objects_hash = static_cast<std::uint64_t>(read_raw64(s));
    a.map_word = static_cast<std::int32_t>(s.read_uint(32));
    a.map_type = s.read_u16(16);
    a.factions[0] = static_cast<std::int32_t>(s.read_uint(w.faction_id_bits));
    a.factions[1] = static_cast<std::int32_t>(s.read_uint(w.faction_id_bits));
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    Network_context& net = m.net;
    Network_server server(net);
    Multiplayer_player& p = sender(m);
    // A client with another scene is told again which one to load and stays as it was; it becomes
    // ready when a later confirmation matches.
    if (!server.check_scene_loaded(a)) {
        Network_message load;
        load.init();
        net.manager.build_s2c_load_scene(load, server.expected_scene());
        p.queue_message(load);
        return true;
    }
    // The world goes once per confirmed scene: a ready player repeating its confirmation (any
    // client may send new serials at will) would otherwise have the whole state resent each time.
    if (p.ready == 1) return true;
    // Set before the state is sent: send_full_state passes over players that are not ready, and
    // this player's own information and counters must be among what it gets.
    p.ready = 1;
    const std::int32_t* options = net.manager.server_options;
    Network_message message;
    message.init();
    Network_manager::build_s2c_server_options(message, options[5], options[0], options[7]);
    p.send_message(message);
    p.position_records.clear();
    server.send_full_state(m.slot);
    // The other players learn of the newcomer from this broadcast; the full state above went to
    // the newcomer alone.
    message.init();
    net.manager.build_s2c_player_info(message, m.slot, p);
    server.broadcast_message(message);
    // The scripts are told last, when the player's state has already been sent.
    if (is_server_mode(net.manager)) player_ready(net, m.slot);
    return true;
}

// ---- the player's own settings

bool read_random_index(Message_context& m) {
    const std::int32_t index = static_cast<std::int32_t>(m.stream.read_uint(random_index_bits));
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    Multiplayer_player& p = sender(m);
    // Kept even when no battle is running; the agent and the ring are touched only if there is
    // one.
    p.random_word[1] = index;
    // The shot the client released: its agent takes the release at its next update, and the host
    // draws the spread from the player's ring where the client's stands.
    if (Battle_context* battle = battle_of(m.net)) {
        if (Agent* a = battle->agent_at(p.agent)) a->remote_release = 1;
        // Slots past the number of rings have no ring of their own, so the bound must be checked
        // before indexing.
        if (m.slot < shared_random_ring_count) battle->shared_random_rings[m.slot].head = index;
    }
    return true;
}

bool read_display_preferences(Message_context& m) {
    // Two bits give 0 to 3, the range send_display_preferences clamps to before sending.
    const std::int32_t level = static_cast<std::int32_t>(m.stream.read_uint(2));
    const std::int32_t particles = static_cast<std::int32_t>(m.stream.read_uint(1));
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    sender(m).blood_stain_level = level;
    sender(m).particles = particles;
    return true;
}

bool read_player_flag(Message_context& m) {
    const std::int32_t flag = static_cast<std::int32_t>(m.stream.read_uint(1));
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    sender(m).player_flag = flag;
    return true;
}

bool read_pick_up_item(Message_context& m) {
    const int object =
        static_cast<int>(m.stream.read_uint(mission_object_id_codec.bits, mission_object_id_codec.offset));
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    // The agent comes from the sender's slot and not from the message, so a player acts for its
    // own agent alone. The handlers below follow the same rule.
    const int agent = sender(m).agent;
    // A player without an agent, dead or not yet spawned, may still send this; the message is
    // counted and dropped.
    if (agent < 0) return drop_bad_ids(m);
    // The game checks the object id against its mission before it touches anything.
    Network_manager::pick_up_item(m.net, agent, object);
    return true;
}

bool read_drop_wielded_item(Message_context& m) {
    // This message has no payload, so there is nothing to read or to check before its age.
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    const int agent = sender(m).agent;
    if (agent < 0) return drop_bad_ids(m);
    Network_server(m.net).drop_wielded_item(agent);
    return true;
}

bool read_order_position(Message_context& m) {
    // Read with the same codec that build_c2s_order_position writes with, so the position arrives
    // rounded to the codec's step.
    const qorVector position =
        m.stream.read_vec3(frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    const int agent = sender(m).agent;
    if (agent < 0) return drop_bad_ids(m);
    Network_server(m.net).set_order_position(agent, position);
    return true;
}

bool read_use_mission_object(Message_context& m) {
    Bit_stream& s = m.stream;
    // The object comes first and the cancel bit second, as build_c2s_use_mission_object writes
    // them.
    const int object =
        static_cast<int>(s.read_uint(mission_object_id_codec.bits, mission_object_id_codec.offset));
    const int cancel = static_cast<int>(s.read_uint(1));
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    const int agent = sender(m).agent;
    if (agent < 0) return drop_bad_ids(m);
    // The mission checks the object and the agent before it touches anything.
    Network_server(m.net).start_using_mission_object(agent, object, cancel);
    return true;
}

// ---- script events

template <int count> bool read_script_event(Message_context& m) {
    // The number of values is not in the payload: it is part of the message type, and each type
    // has its own instance of this reader. With count 2 the stream holds the event and two words,
    // and the last two values stay 0. The array limits count to 4.
    Bit_stream& s = m.stream;
    const std::int32_t event = static_cast<std::int32_t>(s.read_uint(event_bits));
    std::int32_t values[4] = {};
    for (int i = 0; i < count; ++i)
        values[i] = s.read_int(32);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    // Events with numbers pass a null text; the string event below passes text and four zeros.
    run_script_event(m.net, m.slot, event, values, nullptr);
    return true;
}

bool read_script_event_string(Message_context& m) {
    Bit_stream& s = m.stream;
    const std::int32_t event = static_cast<std::int32_t>(s.read_uint(event_bits));
    // The builder writes with the same limit, chat_text_limit, which bounds the text at both ends.
    char text[chat_text_limit];
    if (!s.read_string(text, sizeof text) || s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!from_active_player(m)) return drop_refused(m);
    const std::int32_t none[4] = {};
    run_script_event(m.net, m.slot, event, none, text);
    return true;
}

// ---- chat

template <bool team> bool read_chat(Message_context& m) {
    char text[chat_text_limit];
    if (!m.stream.read_string(text, sizeof text) || m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    Multiplayer_player& p = sender(m);
    // Markup characters would let one player's line pose as the game's own text.
    if (!from_active_player(m) || p.mute != 0 || std::strpbrk(text, "<>") != nullptr) return drop_refused(m);
    // Asked last, so a line refused above is not put to the chat pace at all.
    if (!p.take_chat_line(network_now())) {
        ++m.net.manager.drops.chat_flood;
        return true;
    }
    if (team)
        Network_manager::post_team_chat(m.net, m.slot, text);
    else
        Network_manager::post_chat(m.net, m.slot, text);
    return true;
}

// ---- the browser's request

template <int answer_type> bool read_server_info_request(Message_context& m) {
    // Answers a peer that is not in the game. The template argument picks which of the two answers
    // is built, and the checks are the same for both.
    const int slot_number = m.stream.read_u16(16);
    if (m.stream.read_failed()) return false;
    if (!m.is_new) return true;
    if (slot_number > max_slot_number) return drop_bad_ids(m);
    Multiplayer_player& p = sender(m);
    // A player in the game would lose every queued message to one datagram.
    if (p.state == slot_active) return drop_refused(m);
    // One answer waits per slot, however often the request comes.
    const bool waiting = std::any_of(p.delayed.begin(), p.delayed.end(),
                                     [](const Network_message& d) { return d.type == answer_type; });
    // The test looks for this answer's own type, so one answer of each kind can wait on a slot at
    // once.
    if (waiting) return drop_refused(m);
    // The number the peer gave for itself is stored on the slot before the answer is built.
    p.peer_slot_number = static_cast<std::uint16_t>(slot_number);
    // Throws away whatever was queued for this slot, which is why an active player was turned away
    // above.
    p.outgoing.clear();
    Network_message answer;
    answer.init();
    if (answer_type == s2c_server_info)
        Network_manager::build_s2c_server_info(m.net, answer, m.stream.receive_time);
    else
        Network_manager::build_s2c_server_info_2(m.net, answer, m.stream.receive_time);
    // Held back for 0.2 seconds; until it leaves the delayed list, a repeated request is refused
    // by the test above.
    p.queue_delayed_message(answer, network_now() + server_info_delay);
    return true;
}

} // namespace

// Fills the server's table, indexed by message type. Entries without a line here keep what they
// held.
void install_client_message_handlers(Message_reader (&server)[64]) {
    server[c2s_scene_loaded] = read_scene_loaded;
    server[c2s_pick_up_item] = read_pick_up_item;
    server[c2s_drop_wielded_item] = read_drop_wielded_item;
    server[c2s_order_position] = read_order_position;
    server[c2s_use_mission_object] = read_use_mission_object;
    server[c2s_random_index] = read_random_index;
    server[c2s_display_preferences] = read_display_preferences;
    // The five script types must stay consecutive: build_c2s_script_event adds the number of
    // values to the first one, and the instance set here must read that same number.
    server[c2s_script_event_0] = read_script_event<0>;
    server[c2s_script_event_0 + 1] = read_script_event<1>;
    server[c2s_script_event_0 + 2] = read_script_event<2>;
    server[c2s_script_event_0 + 3] = read_script_event<3>;
    server[c2s_script_event_0 + 4] = read_script_event<4>;
    server[c2s_script_event_string] = read_script_event_string;
    server[c2s_team_chat] = read_chat<true>;
    server[c2s_chat] = read_chat<false>;
    server[c2s_player_flag] = read_player_flag;
    server[c2s_join_request] = read_join_request;
    server[c2s_server_info_request] = read_server_info_request<s2c_server_info>;
    server[c2s_server_info_request_2] = read_server_info_request<s2c_server_info_2>;
}

// ---- join validation and bans

bool Join_refusal_limiter::allows(std::uint32_t address, double now) const {
    // An address without an entry may try. One with an entry may try while its count is below the
    // limit, or once the window since its first refusal has passed. Nothing is changed here; the
    // stale count is reset by the next recorded refusal.
    for (const Entry& e : table)
        if (e.used && e.address == address) return e.count < limit || now - e.first_time >= window;
    return true;
}

void Join_refusal_limiter::record_refusal(std::uint32_t address, double now) {
    Entry* oldest = nullptr;
    // Gives the address's entry, or null with oldest set to the one whose first refusal lies
    // furthest back, which is then taken over for the new address.
    Entry* found = find_address_entry(
        table, address, [](const Entry& e) { return e.first_time; }, oldest);
    if (!found) {
        found = oldest;
        *found = Entry{address, 0, now, true};
    }
    // The window runs from the first refusal and later ones do not extend it. With a window of 60,
    // refusals at 0 and 50 share a count, and one at 70 starts again at 1.
    if (now - found->first_time >= window) {
        found->count = 0;
        found->first_time = now;
    }
    ++found->count;
}

// Adds a ban that ends at expiry, in the same clock as network_now, and queues the player id for
// the session as well.
void Network_manager::add_temporary_ban(Network_context& net, std::int64_t player_id, double expiry) {
    std::vector<Temporary_ban>& bans = net.manager.temporary_bans;
    const double now = network_now();
    // Ended bans go first, so a running one is pushed out only when the list is full of running
    // ones.
    std::erase_if(bans, [now](const Temporary_ban& b) { return b.expiry <= now; });
    // Bans are appended, so the front is the one added earliest, whatever its expiry.
    if (bans.size() >= max_temporary_bans) bans.erase(bans.begin());
    bans.push_back({static_cast<std::int32_t>(player_id & ban_id_mask), expiry});
    // The two lists run side by side, the second telling whether the first's entry is temporary;
    // both must grow together.
    net.session.ban_queue.push_back(player_id);
    net.session.ban_temporary.push_back(true);
}

bool Network_manager::is_banned(const Network_context& net, std::int64_t player_id) {
    const std::int32_t bits = static_cast<std::int32_t>(player_id & ban_id_mask);
    const double now = network_now();
    // The expiry is tested here too, because ended bans stay in the list until the next one is
    // added.
    return std::any_of(
        net.manager.temporary_bans.begin(), net.manager.temporary_bans.end(),
        [&](const Temporary_ban& b) { return b.id_bits >= 0 && b.id_bits == bits && b.expiry > now; });
}

// Gives the first reason against a join, or 0. The order is ban or unusable name, then password,
// then name in use, so a peer with a wrong password is not told whether the name is taken.
int Network_manager::join_refusal(const Network_context& net, const char* name_lower, std::int64_t player_id,
                                  const char* password) {
    // An empty or invalid name is answered with the same code as a ban.
    if (name_lower[0] == '\0' || !App_globals::is_valid_name(name_lower) || is_banned(net, player_id))
        return join_refused_banned;
    const qorString& server_password = net.session.texts[3];
    // An empty server password means that none is asked for, and whatever the client sent is
    // ignored.
    if (!server_password.is_empty() && !same_secret(password, server_password.c_str()))
        return join_refused_password;
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = net.session.slot(i);
        // Only active slots hold a name; the caller must pass it in lower case already, since the
        // comparison is exact.
        if (p.state == slot_active && std::strcmp(p.name_lower.c_str(), name_lower) == 0)
            return join_refused_name_taken;
    }
    return 0;
}

// ---- host operations

void Network_server::broadcast_message(const Network_message& message) {
    // No slot has the number -1, so nobody is left out.
    broadcast_message_except(message, -1);
}

void Network_server::broadcast_message_except(const Network_message& message, int slot) {
    // Starts at 1: slot 0 is not sent broadcasts.
    for (int i = 1; i < multiplayer_slot_count; ++i)
        if (i != slot) net_.session.slot(i).send_message(message);
}

// While a map change is pending, clients are already loading the next scene, so their
// confirmations are measured against it and not against the one still current.
Scene_announcement Network_server::expected_scene() const {
    const Multiplayer_session& s = net_.session;
    if (s.map_change_pending)
        return scene_of(net_, s.next_map, s.next_map_word, s.next_map_type, s.next_team_words[0],
                        s.next_team_words[1]);
    return current_scene(net_);
}

// Compares content, not names: both hashes, the map word and type, and both factions in order. The
// same scene with the factions swapped does not match.
bool Network_server::check_scene_loaded(const Scene_announcement& loaded) const {
    const Scene_announcement e = expected_scene();
    return loaded.text_hash == e.text_hash && loaded.objects_hash == e.objects_hash &&
           loaded.map_word == e.map_word && loaded.map_type == e.map_type &&
           loaded.factions[0] == e.factions[0] && loaded.factions[1] == e.factions[1];
}

// Sends one player the teams, the ready players and then the mission. An invalid slot is ignored.
void Network_server::send_full_state(int slot) {
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_session& s = net_.session;
    const Network_manager& mgr = net_.manager;
    Multiplayer_player& to = s.slot(slot);
    // Its queue grows by the teams and two messages a ready player at once, and then by the information
    // of each player still to come: made room for in one step.
    std::size_t ready = 0;
    for (int i = 0; i < multiplayer_slot_count; ++i)
        ready += s.slot(i).state == slot_active && s.slot(i).ready != 0 ? 1 : 0;
    // Two messages for the teams, two for each ready player and one for each other slot: with 3
    // ready players that is 2 + 6 + (slot count - 3) on top of what is queued.
    to.outgoing.reserve(to.outgoing.size() + 2 + 2 * ready + (multiplayer_slot_count - ready));
    Network_message m;
    for (int team = 0; team < 2; ++team) {
        m.init();
        mgr.build_s2c_team_info(m, team, s.teams[team]);
        to.send_message(m);
    }
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = s.slot(i);
        // The same condition as in the count above; the two must change together or the reserved
        // room no longer fits.
        if (p.state != slot_active || p.ready == 0) continue;
        m.init();
        mgr.build_s2c_player_info(m, i, p);
        to.send_message(m);
        m.init();
        mgr.build_s2c_player_counters(m, i, p);
        to.send_message(m);
    }
    // The mission goes after the players, because a client creating an agent takes the body's
    // gender from the player's slot.
    if (has_current_mission()) send_mission_state(net_, current_mission(), slot);
}

// ---- builders

void Network_manager::confirm_loaded_scene(Network_context& net) {
    // The lock is recursive, so a caller that already holds it on this thread may come in here.
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    Network_message m;
    m.init();
    net.manager.build_c2s_scene_loaded(m, current_scene(net));
    // On a client, slot 0 is the way to the server; messages for it are queued there.
    net.session.slot(0).queue_message(m);
    net.manager.client.scene_confirmed = true;
}

void Network_manager::send_display_preferences(Network_context& net, int blood_stain_level, int particles) {
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    // Tested under the lock, so the role cannot be read while another thread holding the lock
    // changes it.
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    // The level travels in two bits, so a 4 would not fit; it is sent as 3.
    build_c2s_display_preferences(m, std::clamp(blood_stain_level, 0, 3), particles);
    net.session.slot(0).queue_message(m);
}

// Not static, unlike most builders here, because the width of the faction ids comes from this
// manager's tables. The map's name and number are not sent; the server compares the hashes.
void Network_manager::build_c2s_scene_loaded(Network_message& m, const Scene_announcement& a) const {
    m.type = c2s_scene_loaded;
    Bit_stream s;
    write_raw64(s, static_cast<std::int64_t>(a.text_hash));
    write_raw64(s, static_cast<std::int64_t>(a.objects_hash));
    s.write_int(a.map_word, 32);
    s.write_u16(static_cast<std::uint16_t>(a.map_type), 16);
    s.write_int(a.factions[0], id_widths.faction_id_bits);
    s.write_int(a.factions[1], id_widths.faction_id_bits);
    m.append_stream(s);
}

void Network_manager::build_c2s_pick_up_item(Network_message& m, int object) {
    m.type = c2s_pick_up_item;
    Bit_stream s;
    // Uses the shared object codec, offset included, which read_pick_up_item must use as well.
    s.write_int(object, mission_object_id_codec.bits, mission_object_id_codec.offset);
    m.append_stream(s);
}

void Network_manager::build_c2s_random_index(Network_message& m, int index) {
    m.type = c2s_random_index;
    Bit_stream s;
    s.write_int(index, random_index_bits);
    m.append_stream(s);
}

void Network_manager::build_c2s_display_preferences(Network_message& m, int blood_stain_level,
                                                    int particles) {
    m.type = c2s_display_preferences;
    Bit_stream s;
    s.write_int(blood_stain_level, 2);
    // Any nonzero value is brought to 1 first, since the field is one bit and a 2 would not fit
    // it.
    s.write_int(particles != 0 ? 1 : 0, 1);
    m.append_stream(s);
}

// Puts the number of values into the message type and not the payload: count 2 gives
// c2s_script_event_0 + 2. The values array must hold at least count entries.
void Network_manager::build_c2s_script_event(Network_message& m, int event, const std::int32_t* values,
                                             int count) {
    // Without the clamp, a count of 5 would give a type outside the five script types.
    count = std::clamp(count, 0, 4);
    m.type = static_cast<std::uint16_t>(c2s_script_event_0 + count);
    Bit_stream s;
    s.write_int(event, event_bits);
    for (int i = 0; i < count; ++i)
        s.write_int(values[i], 32);
    m.append_stream(s);
}

// Has a type of its own, since the numbered types leave no room for text.
void Network_manager::build_c2s_script_event_string(Network_message& m, int event, const char* text) {
    m.type = c2s_script_event_string;
    Bit_stream s;
    s.write_int(event, event_bits);
    s.write_string(text, chat_text_limit);
    m.append_stream(s);
}

void Network_manager::build_c2s_team_chat(Network_message& m, const char* text) {
    m.type = c2s_team_chat;
    Bit_stream s;
    s.write_string(text, chat_text_limit);
    m.append_stream(s);
}

void Network_manager::build_c2s_chat(Network_message& m, const char* text) {
    // Both kinds of chat have the same payload, so the team builder writes it and the type is
    // replaced afterwards; read_chat relies on the two staying alike.
    build_c2s_team_chat(m, text);
    m.type = c2s_chat;
}

void Network_manager::build_c2s_order_position(Network_message& m, const qorVector& position) {
    m.type = c2s_order_position;
    Bit_stream s;
    // Reader and builder share the codec's constants, so a change to the codec reaches both at
    // once.
    s.write_vec3(position, frame_origin_codec.bits, frame_origin_codec.min, frame_origin_codec.step);
    m.append_stream(s);
}

void Network_manager::build_c2s_player_flag(Network_message& m, int flag) {
    m.type = c2s_player_flag;
    Bit_stream s;
    s.write_int(flag != 0 ? 1 : 0, 1);
    m.append_stream(s);
}

void Network_manager::build_c2s_use_mission_object(Network_message& m, int object, int cancel) {
    m.type = c2s_use_mission_object;
    Bit_stream s;
    s.write_int(object, mission_object_id_codec.bits, mission_object_id_codec.offset);
    s.write_int(cancel != 0 ? 1 : 0, 1);
    m.append_stream(s);
}

// The slot number is the sender's own; the server keeps it as the peer's number for the answer.
void Network_manager::build_c2s_server_info_request(Network_message& m, int slot_number) {
    m.type = c2s_server_info_request;
    m.expiry_class = 1;
    Bit_stream s;
    s.write_u16(static_cast<std::uint16_t>(slot_number), 16);
    m.append_stream(s);
}

void Network_manager::build_c2s_scene_file_request(Network_message& m, int scene, int chunk) {
    m.type = c2s_scene_file_request;
    Bit_stream s;
    s.write_u16(static_cast<std::uint16_t>(scene), 16);
    // The offset of -1 lets a chunk of -1 be sent beside the ordinary numbers from 0 up.
    s.write_s16(static_cast<std::int16_t>(chunk), 16, -1);
    m.append_stream(s);
}
