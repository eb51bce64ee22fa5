/*
 * Ties the rest of the program to the one default network context, in two ways. Battle and script
 * code calls a service object that reads or changes the session, passes host events on to the
 * message senders, and feeds the local player's prediction. The command line goes another way: a
 * request is recorded first, then opened once as a host or a join, and a failure is kept for the
 * caller to ask about. Much of the session is shared with the network threads, so many methods
 * hold the recursive session lock while they touch it. The install functions must run before the
 * service is asked for anything.
 */
#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/app/Mission_message_wiring.h"

#include "platform/system/Path_resolver.h"
#include "platform/system/Settings_store.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Missile.h"
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/combat/Orders.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Client_prediction.h"
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Player_spawn.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/shell/Module_list.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "program/src/shell/Sound_kind_table.h"

#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Registry_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

namespace {

// The id every join request carries: made once from the system's random source and kept in the
// settings store, since bans compare it across joins. It is never written to the log.
std::int64_t stored_player_id() {
    // The stored text counts only if it is a whole decimal number other than zero. A missing
    // value, "12x" or "0" falls through to a new id, which then replaces the stored one.
    platform::Settings_store store = logged_settings_key("Software\\Multiplayer");
    bool created = false;
    store.open_or_create(created);
    if (const auto text = store.read("player_id")) {
        char* end = nullptr;
        // The text is read as unsigned because it was written as unsigned: an id with its top bit
        // set, such as 18446744073709551615, comes back here and is returned as -1, the same 64
        // bits as when it was made.
        const unsigned long long v = std::strtoull(text->c_str(), &end, 10);
        if (end && *end == '\0' && v != 0) return static_cast<std::int64_t>(v);
    }
    std::random_device source;
    // Two 32-bit draws fill one 64-bit id, the first shifted into the high half. Draws of 1 and 2
    // give 4294967296 + 2 = 4294967298.
    const std::uint64_t id = (static_cast<std::uint64_t>(source()) << 32) | source();
    store.write("player_id", std::to_string(id));
    return static_cast<std::int64_t>(id);
}

// Gives the index of the first template whose id matches, or -1 when none does. The index is what
// the session keeps as its next map type.
int find_template_id(const std::string& id) {
    for (int i = 0; i < mission_template_count; ++i)
        if (mission_templates[i].id == id.c_str()) return i;
    return -1;
}

// The password a command-line host asks of joining players: "server_password" in the multiplayer
// settings, not an argument (every user of the machine can read a process's command line). Empty for
// none. A password the join dialog could not type is refused rather than hosted without one.
bool configured_server_password(std::string& password) {
    const platform::Settings_store store = logged_settings_key("Software\\Multiplayer");
    // The out string is filled before it is checked, so after a false return it still holds the
    // refused text and the caller must not go on with it.
    password = store.read("server_password").value_or("");
    if (App_globals::is_plain_name(password.c_str())) return true;
    std::fprintf(stderr,
                 "sorvantel: server_password in %s takes letters, digits and _ only, at most 49 of them\n",
                 store.file_path().c_str());
    return false;
}

// The password a command-line join gives the server: the environment's SORVANTEL_JOIN_PASSWORD, empty
// without it.
std::string join_password() {
    // getenv gives null when the variable is not set, and a std::string must not be built from
    // null, so that case becomes an empty password.
    const char* password = std::getenv("SORVANTEL_JOIN_PASSWORD");
    return password ? password : "";
}

// Checks everything that can be refused (password, scene, template) before it touches the session,
// so a bad argument leaves the mode and the next map as they were. Messages about refusals go to
// stderr; the caller turns a false result into a quit.
bool start_command_line_host(Command_line_session& s) {
    Network_context& net = network_context();
    std::string password;
    if (!configured_server_password(password)) return false;
    // With no game loaded the scene is -1, which takes the same exit as an unknown scene name. If
    // both scene and template are missing, the message names the scene.
    const int scene = current_game ? current_game->find_scene_id(s.scene.c_str()) : -1;
    const int mission = find_template_id(s.mission_template);
    if (scene < 0 || mission < 0) {
        std::fprintf(stderr, "sorvantel: the module has no %s '%s'\n",
                     scene < 0 ? "scene" : "mission template",
                     scene < 0 ? s.scene.c_str() : s.mission_template.c_str());
        return false;
    }
    {
        // Mode, password, next map and the pending flag change under one hold of the lock, so a
        // network thread that takes the lock cannot see the new map beside the old mission type.
        // The block ends before the battle is started, so this function does not hold the lock
        // during the start.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.manager.mode = s.dedicated ? network_mode_dedicated : network_mode_server;
        net.session.ensure_server_name();
        // Text 3 is the server password, the same entry that server_password() reads back for the
        // scripts. An empty string here means that no password is asked.
        net.session.texts[3] = password.c_str();
        net.session.next_map = scene;
        net.session.next_map_type = mission;
        net.session.map_change_pending = true;
    }
    if (!start_hosted_battle()) return false;
    char text[128];
    // The port is read back from the socket after the start, so the line shows the port really
    // bound; without a socket it shows 0.
    std::snprintf(text, sizeof text, "Hosting on port %d%s.\n",
                  static_cast<int>(net.socket ? net.socket->local_port() : 0),
                  s.dedicated ? " (dedicated)" : "");
    Engine_log.write_c_string(text);
    std::fputs(text, stdout);
    // Says that a password is needed but not what it is, since this text goes to both the log and
    // the console.
    if (!password.empty()) {
        constexpr const char* asked = "Joining players must give the server password.\n";
        Engine_log.write_c_string(asked);
        std::fputs(asked, stdout);
    }
    // Output to a pipe or a file is usually buffered, so without the flush a program waiting for
    // these lines might not see them while the host runs.
    std::fflush(stdout);
    return true;
}

// Fills in the identity and the threading choice before connecting, because connect_to_server is
// given the context and may use them at once. A false result prints nothing here; the caller
// reports it.
bool start_command_line_join(Command_line_session& s) {
    Network_context& net = network_context();
    net.player_id = stored_player_id();
    net.typed_name = s.name;
    net.single_threading = config.force_single_threading != 0;
    if (!Network_manager::connect_to_server(net, s.address.c_str(), s.port, join_password().c_str()))
        return false;
    char text[160];
    std::snprintf(text, sizeof text, "Joining %s:%d.\n", s.address.c_str(), static_cast<int>(s.port));
    Engine_log.write_c_string(text);
    std::fputs(text, stdout);
    std::fflush(stdout);
    return true;
}

// A copy taken under the session lock: the network threads change the session texts.
template <class Read> std::string session_text(Read read) {
    // The returned string is built before the lock guard is destroyed, so the copy is complete
    // while the texts still cannot change. The reader gets the session by reference and must not
    // keep it after it returns.
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return std::string(read(net.session).c_str());
}

// Word numbers are zero-based indexes into the manager's server_options array, hence 7 for the
// eighth option.
constexpr int combat_speed_option_word = 7; // the eighth server option, 0..4

// The server option words the combat rules read (the scripts' numbering).
constexpr int friendly_fire_option_word = 2;        // 1: blows on allies do damage
constexpr int ally_damage_option_word = 3;          // percent of an ally's blow the ally takes
constexpr int attacker_damage_option_word = 4;      // percent of it turned back on the attacker
constexpr int melee_friendly_fire_option_word = 10; // 1: players' melee blows strike allies

// Copies one option word out under the session lock. The index is not checked against the array,
// so callers must pass one of the word constants above, not a number from a script or a message.
std::int32_t locked_server_option(int word) {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return net.manager.server_options[word];
}

// The program's network session: the default network context's manager, session and threads, answering
// every part the libraries below ask of it.
class Program_network_service final : public Session_service,
                                      public Session_script_service,
                                      public Host_message_service,
                                      public Client_link_service {
  public:
    // The session: role, lock, thread, player slots and their agents, the spawn pass and the next mission.
    int network_role() override { return ::network_role(); } // the manager's modes are the frame step's roles
    // Each lock needs its own unlock on the same thread. The mutex is recursive, so a caller that
    // holds it may still use the methods here that lock for themselves.
    void lock_network() override { network_context().session_lock.lock(); }
    void unlock_network() override { network_context().session_lock.unlock(); }
    // The leading :: picks the free function. Without it the method would call itself without end.
    bool is_player_active(int player) override { return ::is_player_active(player); }
    std::string player_name(int player) override { return session_player_name(player); }
    int find_player_by_agent(int agent) override {
        return network_context().session.find_player_by_agent(agent);
    }
    bool is_player_ready(int slot) override {
        // The range test comes first and stops the evaluation, so slot() is not asked for an entry
        // outside the array. An inactive slot is not ready, whatever its ready word still holds.
        const Multiplayer_session& session = network_context().session;
        return Multiplayer_session::valid_slot(slot) && session.slot(slot).state == slot_active &&
               session.slot(slot).ready != 0;
    }
    int player_agent(int slot) override {
        // A result of -1 can mean two things: the slot is out of range, or it has no agent at the
        // moment, since releasing an agent stores -1.
        return Multiplayer_session::valid_slot(slot) ? network_context().session.slot(slot).agent : -1;
    }
    void player_camera_position(int slot, qorVector& out) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // For a slot out of range the out vector is left untouched, so the caller must give it a
        // usable value beforehand. Otherwise the three stored coordinates are copied with a fourth
        // component of 0.
        if (!Multiplayer_session::valid_slot(slot)) return;
        const Position_record& p = net.session.slot(slot).position;
        out = qorVector{p.v[0], p.v[1], p.v[2], 0.0f};
    }
    // The division leader preference ranks players by the score the scripts keep on their slots.
    int player_rank(int slot) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return Multiplayer_session::valid_slot(slot) ? static_cast<int>(net.session.slot(slot).counters[0])
                                                     : 0;
    }
    int player_blood_stains(int slot) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return Multiplayer_session::valid_slot(slot) ? net.session.slot(slot).blood_stain_level : 0;
    }
    int combat_speed_option() override {
        // The option word may hold any integer, so it is brought into 0..4 here: 7 becomes 4 and
        // -3 becomes 0. Callers can rely on that range.
        return std::clamp(network_context().manager.server_options[combat_speed_option_word], 0, 4);
    }
    bool player_face(int slot, int& troop, Face_code& face) override {
        if (!Multiplayer_session::valid_slot(slot)) return false;
        const Multiplayer_player& player = network_context().session.slot(slot);
        // A negative troop means there is no face to give. The outputs are written after this
        // test, so on false the caller's troop and face keep their old values.
        if (player.troop < 0) return false;
        troop = player.troop;
        for (int i = 0; i < 4; ++i)
            face.words[i] = static_cast<std::uint64_t>(player.face_code[i]);
        return true;
    }
    int player_team(int slot) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return Multiplayer_session::valid_slot(slot) ? static_cast<int>(net.session.slot(slot).team) : -1;
    }
    // A spawned agent's slot: the agent's creation, sent after it, binds it on every client.
    void set_player_slot_agent(int slot, int agent) override {
        // Overwrites whatever agent the slot named before. The agent itself is not checked, and a
        // slot out of range is ignored.
        Network_context& net = network_context();
        if (!Multiplayer_session::valid_slot(slot)) return;
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.slot(slot).agent = agent;
    }
    void release_player_slot_agent(int player, int agent) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        for (int slot = 0; slot < multiplayer_slot_count; ++slot) {
            Multiplayer_player& p = net.session.slot(slot);
            // With player -1 every active slot loses its agent, whatever the agent argument says.
            // With a player given, the slot is cleared only if it still names that agent: if slot
            // 2 already holds agent 40, releasing agent 31 for player 2 changes nothing, so a late
            // release cannot undo a newer spawn.
            const bool named = player == -1 ? p.state == slot_active : slot == player && p.agent == agent;
            if (named) p.agent = -1;
        }
    }
    void server_spawn_pass() override {
        // The pass may be asked for between missions, when there is no current mission to fetch,
        // so it then does nothing.
        if (has_current_mission()) current_mission().spawn_requested_player_agents();
    }
    bool map_change_pending() override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        return net.session.map_change_pending;
    }
    // The combat rules' server options; a client keeps the defaults: the host resolves blows.
    bool friendly_fire() override { return locked_server_option(friendly_fire_option_word) != 0; }
    bool melee_friendly_fire() override { return locked_server_option(melee_friendly_fire_option_word) != 0; }
    int ally_damage_percent() override {
        // Handed on as stored, in percent and not as a fraction, and without a range check.
        return static_cast<int>(locked_server_option(ally_damage_option_word));
    }
    int attacker_damage_percent() override {
        return static_cast<int>(locked_server_option(attacker_damage_option_word));
    }
    // A host gives a client's defender the time its ping took off the block timing.
    float player_ping_seconds(int agent) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // The agent is first turned into a session slot. An agent that no player holds gives an
        // invalid slot and so 0 seconds, which leaves its timing unchanged. The stored ping is in
        // milliseconds: 80 gives 0.08.
        const int slot = net.session.find_player_by_agent(agent);
        return Multiplayer_session::valid_slot(slot)
                   ? static_cast<float>(net.session.slot(slot).ping) * 0.001f
                   : 0.0f;
    }
    int local_player_slot() override { return network_context().session.own_slot; }
    std::int32_t map_seed_word() override { return network_context().session.current_map_word; }
    // What only scripts ask: the local face keys, the session's texts and the next mission.
    bool local_player_face_keys(std::uint64_t (&keys)[4]) override {
        const Multiplayer_session& session = network_context().session;
        // Until this program has a valid slot of its own there is no face to read, so the keys
        // stay untouched and the result is false.
        if (!Multiplayer_session::valid_slot(session.own_slot)) return false;
        const Multiplayer_player& player = session.slot(session.own_slot);
        for (int i = 0; i < 4; ++i)
            keys[i] = static_cast<std::uint64_t>(player.face_code[i]);
        return true;
    }
    // A player's slots stay with its session slot, in a battle or not.
    Slot_array* player_slots(int slot) override {
        // The pointer leads into the session's own record, so writes through it change the
        // session. The caller does not own it, and gets null for a slot out of range.
        return Multiplayer_session::valid_slot(slot) ? &network_context().session.slot(slot).slots : nullptr;
    }
    std::string server_password() override {
        return session_text([](Multiplayer_session& session) { return session.texts[3]; });
    }
    std::string server_name() override {
        return session_text([](Multiplayer_session& session) { return session.server_name(); });
    }
    std::string welcome_text() override {
        return session_text([](Multiplayer_session& session) { return session.texts[1]; });
    }
    // The template comes first here and the scene second, both plain ints that the compiler cannot
    // tell apart: the scene becomes next_map and the template next_map_type. The pending flag is
    // raised in the same hold of the lock as the values, so a reader of map_change_pending() that
    // sees true finds them complete.
    void set_next_mission(int mission_template, int scene, std::int32_t value) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        net.session.next_map = scene;
        net.session.next_map_type = mission_template;
        net.session.next_extra_word = value;
        net.session.map_change_pending = true;
        net.session.draw_mission_seed(net.manager.is_server());
    }
    // What a host sends its clients: replicated values and messages about agents, missiles, props and the
    // mission.
    void set_replicated_int(int kind, int object, int field, std::int32_t value, bool forced) override {
        network_context().session.set_replicated_int(kind, object, field, value, forced);
    }
    void store_replicated_int(int kind, int object, int field, std::int32_t value) override {
        network_context().session.store_replicated_int(kind, object, field, value);
    }
    void replicate_agent_float(int agent, int field, float value) override {
        network_context().session.set_replicated_float(replicated_kind_agent, agent, field, value, false);
    }
    void set_position_offset(Agent& agent, const qorVector& offset) override {
        // The replicated field takes four floats, so the offset is copied into a plain array with
        // a fourth value of 0. It goes out in the agent's position field.
        const float v[4] = {offset.x, offset.y, offset.z, 0.0f};
        network_context().session.set_replicated_vector(replicated_kind_agent, agent.id, agent_field_position,
                                                        v, false);
    }
    void send_agent_sound(int slot, int kind, int agent, int sound, bool, const qorVector& where, float pitch,
                          int message_class) override {
        host_messages().agent_sound(slot, kind, agent, sound, where, pitch, message_class);
    }
    void send_sound_at_position(int slot, int sound, bool, const qorVector& where, float pitch,
                                int message_class) override {
        host_messages().sound_at_position(slot, sound, where, pitch, message_class);
    }
    void send_division_leader(int slot, int division, int agent) override {
        host_messages().division_leader(slot, division, agent);
    }
    void send_order_announcement(int slot, const Order_message& message) override {
        host_messages().order_announcement(slot, message);
    }
    void send_arrow_hit_sound(int slot) override { host_messages().arrow_hit_sound(slot); }
    // The unnamed int is not passed on: the message carries the push and is addressed by slot
    // alone.
    void send_knock_back(int slot, int, const qorVector& push) override {
        host_messages().knock_back(slot, push);
    }
    void send_agent_killed(const Agent_killed_message& message) override {
        host_messages().agent_killed(message);
    }
    void send_agent_faded(int agent) override { host_messages().agent_faded(agent); }
    void send_rider_change(int agent, int partner, const std::int32_t* cells) override {
        host_messages().rider_change(agent, partner, cells);
    }
    void send_hit_effect(int slot, int victim, const qorVector& from_victim, int attacker,
                         const qorVector& from_attacker, const qorVector& direction, float damage,
                         int damage_type) override {
        host_messages().hit_effect(slot, victim, from_victim, attacker, from_attacker, direction, damage,
                                   damage_type);
    }
    void send_mission_object_hit(int object, int attacker, const qorFrame& frame, int hit_points,
                                 bool from_missile) override {
        host_messages().mission_object_hit(object, attacker, frame, hit_points, from_missile);
    }
    void send_create_missile(const Missile& missile) override { host_messages().create_missile(missile.id); }
    void send_missile_removed(int missile) override { host_messages().remove_missile(missile); }
    void send_missile_stuck_in_ground(int missile, const qorFrame& frame) override {
        host_messages().missile_stuck_in_ground(missile, frame);
    }
    void send_missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame) override {
        host_messages().missile_stuck_in_agent(missile, agent, bone, frame);
    }
    void send_missile_stuck_in_object(int missile, int object, const qorFrame& frame) override {
        host_messages().missile_stuck_in_object(missile, object, frame);
    }
    void send_missile_stuck_in_shield(int missile, int agent, const qorFrame& frame) override {
        host_messages().missile_stuck_in_shield(missile, agent, frame);
    }
    void send_jump(Agent& agent) override { host_messages().agent_jump(agent.id); }
    void send_kick(Agent& agent) override { host_messages().agent_kick(agent.id); }
    void send_fall(Agent& agent, bool hard) override { host_messages().agent_landed(agent.id, hard); }
    // A rider got on (the horse names it as its rider) or off: the rider's horse, then the horse's rider.
    void send_rider_link(Agent& rider, Agent& horse) override {
        // The direction is read from the horse, so its rider_id must be updated before this call.
        // When rider 5 mounts horse 9, rider_id is already 5 and the messages are rider_change(5,
        // 9) and rider_link(9, 5). After dismounting, with rider_id -1, they are rider_change(5,
        // -1) and rider_link(9, -1).
        const bool on = horse.rider_id == rider.id;
        host_messages().rider_change(rider.id, on ? horse.id : -1, rider.coarse_cell);
        host_messages().rider_link(horse.id, horse.rider_id);
    }
    void send_cell_step(Agent& agent, int axis, int step) override {
        host_messages().cell_step(agent.id, axis, step);
    }
    void send_remove_agent(int agent) override { host_messages().remove_agent(agent); }
    void send_remove_mission_object(int object) override { host_messages().remove_mission_object(object); }
    void send_create_agent(int agent) override { host_messages().create_agent(agent); }
    void send_create_mission_object(int object, int, int parent) override {
        host_messages().create_mission_object(object, parent);
    }
    void send_object_sound(int object, int sound, int sound_flags) override {
        host_messages().object_sound(object, sound, sound_flags);
    }
    void send_animate_mission_object(int object, const qorFrame& target, float duration,
                                     float turn) override {
        host_messages().animate_mission_object(object, target, duration, turn);
    }
    void send_stop_mission_object(int object) override { host_messages().stop_mission_object(object); }
    void send_mission_object_frame(int object, const qorFrame& frame) override {
        host_messages().mission_object_frame(object, frame);
    }
    void send_clear_mission() override {
        Network_context& net = network_context();
        // The message is local and needs nothing from the session, so it is built before the lock
        // is taken; only the broadcast needs the lock.
        Network_message m;
        m.init();
        Network_manager::build_s2c_clear_mission(m);
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        Network_server(net).broadcast_message(m);
    }
    // Only a server tells its players, and only of a slot in the session's range.
    void send_player_agent(int player, int agent) override {
        Network_context& net = network_context();
        if (!Multiplayer_session::valid_slot(player)) return;
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // The role is tested under the lock and before the message is built, so a client or a game
        // without a session leaves here with nothing sent.
        if (!net.manager.is_server()) return;
        Network_message m;
        m.init();
        net.manager.build_s2c_player_agent(m, player, agent);
        Network_server(net).broadcast_message(m);
    }
    void send_particle_system(int kind, const qorFrame& frame, int count, float radius) override {
        host_messages().particle_system(kind, frame, count, radius);
    }
    void reset_replicated_agent(int agent) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // Replicated fields of a kind lie in one flat row, object after object. With 10 fields for
        // each agent, agent 3 owns 30 to 39, and the loop resets just those. The server and the
        // client side each keep their own record of a field, so both are reset; otherwise an agent
        // that reuses the id could meet values left by the one before it.
        const int fields = net.session.fields_per_object[replicated_kind_agent];
        for (int f = 0; f < fields; ++f) {
            Network_server(net).reset_replicated_field(replicated_kind_agent, agent * fields + f);
            Network_client(net).reset_replicated_field(replicated_kind_agent, agent * fields + f);
        }
    }
    void send_action_delay(int player, float seconds) override {
        host_messages().action_delay(player, seconds);
    }
    void send_agent_factor(int kind, int agent, float factor) override {
        // The order of the arguments changes here: this method takes the kind first, the message
        // takes the agent first. Both are ints, so a mix-up would compile without a word.
        host_messages().agent_multiplier(agent, kind, factor);
    }
    // A client's messages to its host and the local player's prediction rings.
    void send_chat(bool team, const char* text) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // A program that is not a client has no host to send to, so it posts the line itself under
        // its own slot. A client sends the text to its host instead. The role is read inside the
        // lock, so it belongs to the same state as own_slot.
        if (::network_role() != network_mode_client) {
            if (team)
                Network_manager::post_team_chat(net, net.session.own_slot, text);
            else
                Network_manager::post_chat(net, net.session.own_slot, text);
            return;
        }
        Network_manager::send_chat(net, text, team);
    }
    void send_random_index(int index) override {
        Network_manager::send_random_index(network_context(), index);
    }
    void send_use_mission_object(int object, bool stop) override {
        Network_manager::send_use_mission_object(network_context(), object, stop ? 1 : 0);
    }
    void send_order_position(const qorVector& position) override {
        Network_manager::send_order_position(network_context(), position);
    }
    void record_prediction_event(int channel, int code, int flag) override {
        // Events are stamped with the mission clock and need the battle they belong to; without a
        // current battle they are dropped. The :: again avoids a call to this method itself.
        if (has_current_battle())
            ::record_prediction_event(*network_context().prediction, current_battle(), prediction_clock(),
                                      channel, code, flag);
    }
    bool prediction_echoes_action(int channel, int value) override {
        const Network_context& net = network_context();
        // The test uses the client's estimate of the server's clock, not the local mission clock,
        // because the echo is judged against server time.
        return ::prediction_echoes_action(
            *net.prediction, net.manager.client.player_state.server_clock_estimate, channel, value);
    }
    void empty_prediction_rings() override { network_context().prediction->empty(); }
    void client_prediction_step() override {
        if (has_current_mission())
            record_prediction_snapshot(*network_context().prediction, current_mission(), prediction_clock());
    }
    // The argument is both input and output. A client's frame time is replaced by one worked out
    // from the local clock and the server clock estimate; in the other roles it stays as given.
    void predict_frame_time(float& prediction_dt) override {
        Network_context& net = network_context();
        if (network_role() == network_mode_client)
            prediction_dt = predicted_frame_time(prediction_dt, prediction_clock(),
                                                 net.manager.client.player_state.server_clock_estimate);
        // Runs in every role and after the replacement, so the time kept with the prediction is
        // the one the frame will really use.
        set_last_snapshot_time(*net.prediction, prediction_dt);
    }
};

// It lives as long as the process: the context may reach it until its end.
Program_network_service network_provider;

} // namespace

std::uint64_t prediction_clock() {
    // The clock is signed and may be below zero. Cast directly, -1 would become
    // 18446744073709551615, a time far in the future, so negative values are raised to 0 first.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(Clocks[mission_clock], 0));
}

void request_hosting(const std::string& scene, const std::string& mission_template, bool dedicated) {
    Command_line_session& s = command_line_session();
    // The whole record is reset before it is filled, which also clears started and failed, so a
    // new request can be opened after an earlier one. This only records the wish;
    // open_requested_session() acts on it.
    s = Command_line_session{};
    network_context().logs_script_events = false;
    s.kind = Command_line_session::Kind::host;
    s.scene = scene;
    s.mission_template = mission_template;
    s.dedicated = dedicated;
}

void request_joining(const std::string& address, std::uint16_t port, const std::string& name) {
    Command_line_session& s = command_line_session();
    s = Command_line_session{};
    // Script events stay out of the log from the request until open_requested_session() has
    // started the session, which turns the logging on.
    network_context().logs_script_events = false;
    s.kind = Command_line_session::Kind::join;
    s.address = address;
    s.port = port;
    s.name = name;
}

// May be called again and again: it does nothing without a request or once the session has
// started. After a failure the kind goes back to none, so the start is not retried, while the
// failed flag stays for requested_session_failed() and the game is told to quit.
void open_requested_session() {
    Command_line_session& s = command_line_session();
    if (s.kind == Command_line_session::Kind::none || s.started) return;
    const bool ok =
        s.kind == Command_line_session::Kind::host ? start_command_line_host(s) : start_command_line_join(s);
    if (!ok) {
        std::fprintf(stderr, "sorvantel: the network session could not be started\n");
        s.failed = true;
        s.kind = Command_line_session::Kind::none;
        game_quit_requested = true;
        return;
    }
    s.started = true;
    network_context().logs_script_events = true;
}

// False also means that no attempt has been made yet, so ask after open_requested_session() has
// run. The flag lasts until the next request resets the record.
bool requested_session_failed() {
    return command_line_session().failed;
}

bool network_thread_running() {
    return Network_manager::is_thread_running(network_context());
}

// Only gives the signal and does not wait for the end. Follow it with wait_for_network_thread()
// before taking down anything the thread uses.
void request_network_stop() {
    Network_manager::signal_stop(network_context());
}

bool wait_for_network_thread(int timeout_ms) {
    // Everything except a timeout counts as success, so false means that the thread may still be
    // running.
    return wait_for_thread(network_context().thread, timeout_ms) != Wait_result::timed_out;
}

// Call again whenever the module's tables have been loaded or changed, since the counts are copied
// here and do not follow the tables. With no game loaded, factions and troops count as 0. The
// counts and the widths made from them are set under one lock, so that a thread holding it does
// not meet widths that belong to other counts.
void update_network_id_bit_widths() {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    Module_id_counts counts;
    counts.factions = current_game ? current_game->faction_count : 0;
    counts.troops = current_game ? current_game->troop_count : 0;
    counts.item_kinds = item_kind_count;
    counts.scene_prop_kinds = scene_prop_kind_count;
    counts.sounds = sound_kind_table.count;
    net.manager.id_counts = counts;
    net.manager.id_widths.update_id_bit_widths(counts);
}

void install_network_service() {
    // The context is given the object with static storage defined above, so nothing has to be
    // freed or kept alive by the caller.
    program_context().set_network(network_provider);
}

// The configuration and the settings store must be ready before this runs: the browser limits are
// copied from config once, and later changes there do not reach the browser through this function.
// The player id is set here for all sessions, and a command-line join reads it again from the same
// store.
void install_multiplayer_hooks() {
    install_multiplayer_opcodes();
    network_context().session.load_profiles(profiles_file_path());
    network_context().player_id = stored_player_id();
    // The master server is the user's to name (its handler folder, "master_server" in the
    // multiplayer settings); without one nothing is reported and an internet browse finds nothing.
    if (const auto master = logged_settings_key("Software\\Multiplayer").read("master_server"))
        set_master_server_address(*master);
    network_context().browser.max_connections = config.max_number_of_connections;
    network_context().browser.look_on_this_machine = config.look_for_server_on_this_machine != 0;
    install_network_service();
    register_player_spawn_opcodes();
}
