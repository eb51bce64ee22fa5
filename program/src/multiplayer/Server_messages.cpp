// The server's session, scene, player, chat and script messages: their builders, and the client's
// readers. A reader reads its message to the end whatever it holds; it applies the message only when
// it is new and names nothing outside the tables (a peer's ids are never trusted).
#include "program/src/multiplayer/Server_messages.h"

#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "program/src/multiplayer/Session_scripts.h"
#include "program/src/services/Program_context.h"

#include "platform/net/Net_platform.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorError.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int stage_loading = 8;
constexpr int stage_downloading = 9;
// Both scene_unloadable and scene_mismatch leave this result code, so the code alone does not tell
// the two endings apart.
constexpr int scene_unloadable_code = 8;
// Scene confirmations a joining client makes before it gives up on a host whose scene never matches.
constexpr int scene_load_tries = 3;
constexpr int max_client_name = 256; // the client takes longer names than servers send
// The count travels in 5 bits, so it is 0 to 31. The reader's array has 1 << 5 = 32 places and
// holds whatever count arrives; the builder clamps to 31. Widening the field changes all three
// together, but also the message layout that both ends must share.
constexpr int division_count_bits = 5;
constexpr int answer_delay_bits = 10;

// ---- id fields

void write_slot(Bit_stream& s, const Id_bit_widths& w, int slot) {
    // The last argument makes -1 the lowest value of the field, so "no slot" can be sent: -1 goes
    // out as 0 and slot 5 as 6. read_slot must pass the same offset, or each slot would arrive
    // shifted by one.
    s.write_int(slot, w.slot_id_bits, -1);
}
void write_team(Bit_stream& s, const Id_bit_widths& w, int team) {
    s.write_int(team, w.team_id_bits, -1);
}
void write_faction(Bit_stream& s, const Id_bit_widths& w, int faction) {
    // No offset here, unlike slots, teams and troops: a faction has no "none" value on the wire,
    // and faction_ok accordingly starts at 0.
    s.write_int(faction, w.faction_id_bits);
}
void write_troop(Bit_stream& s, const Id_bit_widths& w, int troop) {
    s.write_int(troop, w.troop_id_bits, -1);
}

int read_slot(Bit_stream& s, const Id_bit_widths& w) {
    return static_cast<int>(s.read_uint(w.slot_id_bits, -1));
}
int read_team(Bit_stream& s, const Id_bit_widths& w) {
    return static_cast<int>(s.read_uint(w.team_id_bits, -1));
}
int read_faction(Bit_stream& s, const Id_bit_widths& w) {
    return static_cast<int>(s.read_uint(w.faction_id_bits));
}
int read_troop(Bit_stream& s, const Id_bit_widths& w) {
    return static_cast<int>(s.read_uint(w.troop_id_bits, -1));
}

// Must pass before a slot from the wire goes to session.slot(); the readers test it after the
// whole message is read.
bool slot_ok(int slot) {
    return Multiplayer_session::valid_slot(slot);
}
// Lets -1 through, which suits a player's team field but not an index: read_team_info indexes the
// team table and so makes its own 0 to 3 test.
bool team_ok(int team) {
    return team >= -1 && team <= 3;
}
// The upper bound is the count held by this manager, not the width of the field: a field of n bits
// can carry ids past the end of the table.
bool faction_ok(const Network_manager& m, int faction) {
    return faction >= 0 && faction < m.id_counts.factions;
}
bool troop_ok(const Network_manager& m, int troop) {
    return troop >= -1 && troop < m.id_counts.troops;
}

// A well-formed message that names something outside the tables: read, dropped and counted.
bool drop_bad_ids(Message_context& m) {
    ++m.net.manager.drops.bad_ids;
    // True because the bytes themselves were sound; a reader returns false only for a message it
    // could not read to its end.
    return true;
}

qorString lower_case(const char* text) {
    std::string t(text);
    // The cast to unsigned char is needed: std::tolower is undefined for negative values other
    // than EOF, and a char above 127, as in UTF-8 text, is negative where char is signed.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return qorString(t.c_str());
}

// The texts of a message; a text longer than its limit makes the message malformed.
struct Scene_texts {
    char scene_name[short_text_limit];
    char server_name[long_text_limit];
    bool scene_name_whole = true; // false when a NUL cut the name short of its length on the wire
    bool read(Bit_stream& s) {
        const int at = s.cursor();
        if (!s.read_string(scene_name, sizeof scene_name)) return false;
        // Compares the bits the name should have taken with those the cursor moved. "abc" takes 3
        // * 8 + 16 = 40 bits. If five characters were sent with a NUL as the fourth, the cursor
        // moved 56 bits while strlen still gives 40, and the name is marked as cut.
        scene_name_whole = static_cast<int>(std::strlen(scene_name)) * 8 + 16 == s.cursor() - at;
        return s.read_string(server_name, sizeof server_name);
    }
};

// What becomes of a scene the server names: its index, a download, or the end of the attempt (a
// name a NUL cut short names some other scene, and is refused like the other bad names).
// Returns the lookup's result.
int look_up_scene(const Scene_texts& t, std::uint64_t text_hash, std::uint64_t objects_hash) {
    // -2 is neither an index (0 and up) nor the -1 that starts a download, so both callers fall
    // through to scene_unloadable.
    if (!t.scene_name_whole) return -2;
    return find_or_load_session_scene(t.scene_name, text_hash, objects_hash);
}

void scene_unloadable(Message_context& m, const char* name) {
    UI_manager.display_message(qorString("Unable to load scene objects!"), failure_colour);
    UI_manager.display_message(qorString(name), failure_colour);
    // Both callers set the pending flag before the lookup, so it has to be taken back here, or the
    // session would still be waiting to change to a scene it cannot load.
    m.net.session.map_change_pending = false;
    m.net.manager.active = false;
    m.net.manager.stage = 0;
    m.net.manager.result_code = scene_unloadable_code;
}

// The host answered this join's scene confirmations with its scene again, scene_load_tries times: its
// scene does not match the files it gives, and asking again would go on for ever. The join ends and
// the files that did not match are removed.
void scene_mismatch(Message_context& m, const char* name) {
    UI_manager.display_message(qorString("The server's scene does not match the files it sent:"),
                               failure_colour);
    UI_manager.display_message(qorString(name), failure_colour);
    // Runs before the new announcement is stored: read_load_scene returns right after this call,
    // so the session's next_map fields keep what they held.
    remove_downloaded_scene(m.net, name);
    m.net.session.map_change_pending = false;
    m.net.manager.active = false;
    m.net.manager.stage = 0;
    m.net.manager.result_code = scene_unloadable_code;
}

void start_download(Message_context& m, const char* name) {
    m.net.manager.server_count = 0; // the received byte count while a download runs
    begin_scene_download(m.net, name);
}

// ---- readers

bool read_load_scene(Message_context& m) {
    Bit_stream& s = m.stream;
    const Network_manager& mgr = m.net.manager;
    const int scene_id = s.read_u16(16);
    const std::uint64_t text_hash = static_cast<std::uint64_t>(read_raw64(s));
    const std::uint64_t objects_hash = static_cast<std::uint64_t>(read_raw64(s));
    const std::int32_t map_word = static_cast<std::int32_t>(s.read_uint(32));
    const int map_type = s.read_u16(16);
    const int faction_0 = read_faction(s, mgr.id_widths);
    const int faction_1 = read_faction(s, mgr.id_widths);
    Scene_texts t;
    if (!t.read(s)) return false;
    // Two outcomes in one line: a message that ran out of bytes gives false, while a repeat that
    // was read whole gives true and changes nothing.
    if (s.read_failed() || !m.is_new) return !s.read_failed();
    // Checked before the confirmation is looked at, so a message with bad factions neither uses up
    // scene_confirmed nor counts as a mismatch.
    if (!faction_ok(mgr, faction_0) || !faction_ok(mgr, faction_1)) return drop_bad_ids(m);
    Network_client_state& client = m.net.manager.client;
    // The flag is used up by the first answer. A further announcement counts as a mismatch only if
    // the client has confirmed a scene again in between.
    if (client.scene_confirmed) {
        // The answer to a confirmation: the scene this client loaded is not the host's. A map change
        // names a new map (its own map word), so only the same answer again counts on.
        client.scene_confirmed = false;
        // The separators keep neighbouring numbers apart: hashes 12 and 3 give "12|3", hashes 1
        // and 23 give "1|23", where plain joining would give "123" for both. The server's scene id
        // and the factions are left out, so a change in those alone still counts as the same
        // answer.
        const std::string key = std::string(t.scene_name) + '|' + std::to_string(text_hash) + '|' +
                                std::to_string(objects_hash) + '|' + std::to_string(map_word) + '|' +
                                std::to_string(map_type);
        // Counts equal answers in a row. Answers A, A, A give 1, 2, 3, and the third ends the
        // join; A, B, B give 1, 1, 2, and the client goes on trying.
        client.scene_mismatches = key == client.mismatched_scene ? client.scene_mismatches + 1 : 1;
        client.mismatched_scene = key;
        if (client.scene_mismatches >= scene_load_tries) {
            scene_mismatch(m, t.scene_name);
            return true;
        }
    }
    Multiplayer_session& session = m.net.session;
    // This is the server's id for now. When the scene is found here, the client's own index
    // replaces it below, since the lookup goes by name and hashes and not by this id.
    session.next_map = scene_id;
    session.next_map_word = map_word;
    session.next_map_type = map_type;
    session.next_team_words[0] = faction_0;
    session.next_team_words[1] = faction_1;
    // Set before the lookup because scene_unloadable clears it again. When a download starts here
    // the flag stays set, whereas read_join_reply clears it in that case.
    session.map_change_pending = true;
    session.server_name() = t.server_name;
    const int found = look_up_scene(t, text_hash, objects_hash);
    if (found >= 0) {
        session.next_map = found;
    } else if (found == -1) {
        start_download(m, t.scene_name);
        if (program_context().game_windows().battle_shows_messages()) {
            // The progress lines' text, with nothing received yet.
            const qorString line =
                safe_format(language_string_table.get_text("ui_downloading_map").c_str(), {0});
            UI_manager.display_message(line, 0xFFFFFFFF);
        }
    } else {
        // Reached with -2 or another negative result below -1: the scene can be neither used nor
        // downloaded, and the whole connection attempt is closed.
        scene_unloadable(m, t.scene_name);
    }
    return true;
}

bool read_server_options(Message_context& m) {
    Bit_stream& s = m.stream;
    // The widths bound the values: 1 bit gives 0 or 1, 2 bits give 0 to 3 and 3 bits give 0 to 7,
    // so no range test follows. The order is that of the builder's arguments.
    const std::int32_t option_6 = static_cast<std::int32_t>(s.read_uint(1));
    const std::int32_t option_1 = static_cast<std::int32_t>(s.read_uint(2));
    const std::int32_t option_8 = static_cast<std::int32_t>(s.read_uint(3));
    if (s.read_failed()) return false;
    if (m.is_new) {
        // The names count options from one and the array counts from zero, so option_6 goes to
        // index 5, option_1 to 0 and option_8 to 7.
        m.net.manager.server_options[5] = option_6;
        m.net.manager.server_options[0] = option_1;
        m.net.manager.server_options[7] = option_8;
        // The host took the scene this client confirmed.
        m.net.manager.client.scene_confirmed = false;
        // Starts the count afresh for the next scene. The remembered key can stay: with the count
        // at 0, the same scene again gives 0 + 1 = 1, just as a different one does.
        m.net.manager.client.scene_mismatches = 0;
    }
    return true;
}

bool read_team_info(Message_context& m) {
    Bit_stream& s = m.stream;
    const Network_manager& mgr = m.net.manager;
    const int team = read_team(s, mgr.id_widths);
    const int faction = read_faction(s, mgr.id_widths);
    std::int32_t values[4];
    // 13 bits hold 0 to 8191, and the offset moves that to -1000 to 7191. The first two values can
    // therefore be negative; the other two run from 0 to 8191.
    values[0] = static_cast<std::int32_t>(s.read_uint(13, -1000));
    values[1] = static_cast<std::int32_t>(s.read_uint(13, -1000));
    values[2] = static_cast<std::int32_t>(s.read_uint(13));
    values[3] = static_cast<std::int32_t>(s.read_uint(13));
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    // team_ok would let -1 pass, and teams[-1] lies before the table, hence the stricter range.
    if (team < 0 || team > 3 || !faction_ok(mgr, faction)) return drop_bad_ids(m);
    Team_record& record = m.net.session.teams[team];
    std::copy(std::begin(values), std::end(values), record.words);
    record.faction = faction;
    return true;
}

bool read_player_info(Message_context& m) {
    Bit_stream& s = m.stream;
    const Network_manager& mgr = m.net.manager;
    const int slot = read_slot(s, mgr.id_widths);
    // One byte more than the limit, for the closing NUL of a name of full length.
    char name[max_client_name + 1];
    if (!s.read_string(name, sizeof name)) return false;
    const int gender = static_cast<int>(s.read_uint(1));
    // 10 bits with an offset of -1 give -1 to 1022, where -1 means no banner.
    const int banner = static_cast<int>(s.read_uint(10, -1));
    std::int64_t face[4];
    for (std::int64_t& f : face)
        f = read_raw64(s);
    const int team = read_team(s, mgr.id_widths);
    const int troop = read_troop(s, mgr.id_widths);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    // All three ids are judged before the slot is touched, so a bad troop cannot leave a
    // half-written player behind.
    if (!slot_ok(slot) || !team_ok(team) || !troop_ok(mgr, troop)) return drop_bad_ids(m);
    Multiplayer_player& p = m.net.session.slot(slot);
    // The reset comes first: done after the assignments below, it could wipe values that had just
    // arrived.
    p.reset_game_state();
    p.set_state(slot_active);
    p.name = name;
    // The lowered copy has to be renewed whenever the name is set, or the two would describe
    // different players; read_join_reply does the same for the client's own slot.
    p.name_lower = lower_case(name);
    p.gender = gender;
    p.banner = banner;
    std::copy(std::begin(face), std::end(face), p.face_code);
    p.team = team;
    p.troop = troop;
    // Together with slot_active this satisfies active_and_ready, which the chat rules ask of a
    // listener.
    p.ready = 1;
    return true;
}

bool read_player_counters(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    const std::int32_t counter_2 = static_cast<std::int32_t>(s.read_uint(13, -1000));
    const std::int32_t counter_3 = static_cast<std::int32_t>(s.read_uint(13));
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot)) return drop_bad_ids(m);
    Multiplayer_player& p = m.net.session.slot(slot);
    // The values fit 16 bits without loss: the first is at most 7191 and the second at most 8191,
    // both below 32767. The names count from one, the array from zero.
    p.counters[1] = static_cast<std::int16_t>(counter_2);
    p.counters[2] = static_cast<std::int16_t>(counter_3);
    return true;
}

bool read_player_team(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    const int team = read_team(s, m.net.manager.id_widths);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    // A team of -1 is accepted and stored, so a player can be taken off a team with this message.
    if (!slot_ok(slot) || !team_ok(team)) return drop_bad_ids(m);
    m.net.session.slot(slot).team = team;
    return true;
}

bool read_player_troop(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    const int troop = read_troop(s, m.net.manager.id_widths);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot) || !troop_ok(m.net.manager, troop)) return drop_bad_ids(m);
    m.net.session.slot(slot).troop = troop;
    return true;
}

bool read_player_left(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot)) return drop_bad_ids(m);
    Multiplayer_session& session = m.net.session;
    session.slot(slot).set_state(slot_free);
    const int per_player = session.fields_per_object[1];
    // Asks for entries up to and including this slot before they are blanked. With 2 fields per
    // player, slot 3 asks for (3 + 1) * 2 = 8 entries.
    session.resize_client_replication(1, (slot + 1) * per_player);
    std::vector<Replicated_value>& players = session.client_replicated[1];
    // A player's values sit side by side, two to a slot: slot 3 owns entries 6 and 7. Setting them
    // to default keeps the next player in the slot from starting with the old values. The size
    // test covers a fields_per_object below 2, where the table may end before these entries.
    for (int field = 2 * slot; field <= 2 * slot + 1; ++field)
        if (field < static_cast<int>(players.size()))
            players[static_cast<std::size_t>(field)] = Replicated_value{};
    // When the player leaving is this client's own, a countdown still running for it is ended too.
    if (slot == session.own_slot) end_countdown_now();
    return true;
}

bool read_player_gold(Message_context& m) {
    // 17 bits carry at most 131071. The message holds no slot: it is about the receiver's own
    // player.
    const std::int32_t gold = static_cast<std::int32_t>(m.stream.read_uint(17));
    if (m.stream.read_failed()) return false;
    Multiplayer_session& session = m.net.session;
    // Before the client is let in, own_slot is negative. The gold is then ignored, and not counted
    // as a bad id, because the server named nothing wrong.
    if (m.is_new && slot_ok(session.own_slot)) session.slot(session.own_slot).gold = gold;
    return true;
}

// Both chat messages have one layout, slot then text, so a single body reads them and the template
// argument only picks where the line is posted. On a client the post shows the line and goes no
// further.
template <bool team> bool read_chat(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    char text[chat_text_limit];
    if (!s.read_string(text, sizeof text) || s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot)) return drop_bad_ids(m);
    if (team)
        Network_manager::post_team_chat(m.net, slot, text);
    else
        Network_manager::post_chat(m.net, slot, text);
    return true;
}

// The number of values is not in the message: each count from 0 to 4 has its own message type, and
// the reader table binds the type to the matching instance. Places past the count stay zero.
template <int count> bool read_script_event(Message_context& m) {
    Bit_stream& s = m.stream;
    const std::int32_t event = static_cast<std::int32_t>(s.read_uint(7));
    std::int32_t values[4] = {};
    for (int i = 0; i < count; ++i)
        values[i] = s.read_int(32);
    if (s.read_failed()) return false;
    if (m.is_new) run_script_event(m.net, 0, event, values, nullptr);
    return true;
}

bool read_script_event_string(Message_context& m) {
    Bit_stream& s = m.stream;
    const std::int32_t event = static_cast<std::int32_t>(s.read_uint(7));
    char text[chat_text_limit];
    if (!s.read_string(text, sizeof text) || s.read_failed()) return false;
    // run_script_event takes values and a text together, so a text event passes four zeros, and a
    // number event passes a null text.
    const std::int32_t none[4] = {};
    if (m.is_new) run_script_event(m.net, 0, event, none, text);
    return true;
}

bool read_order_announcement(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    const int order = static_cast<int>(s.read_uint(5));
    const int count = static_cast<int>(s.read_uint(division_count_bits));
    std::int32_t divisions[1 << division_count_bits];
    // The loop needs no bound of its own, as the 5-bit count cannot pass the array. If the bytes
    // run out midway, the test after the loop rejects the message before a division is used.
    for (int i = 0; i < count; ++i)
        divisions[i] = s.read_int(32);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot)) return drop_bad_ids(m);
    // The order number and the divisions are not checked here; announce_order judges them, and a
    // refusal from it is counted like a bad slot.
    if (!announce_order(slot, order, divisions, count)) return drop_bad_ids(m);
    return true;
}

// The message has no body, so there is nothing to read and no failure to report; a repeat must
// still be ignored, or it would clear the mission a second time.
bool read_clear_mission(Message_context& m) {
    if (m.is_new) clear_mission_agents_and_objects();
    return true;
}

bool read_player_agent(Message_context& m) {
    Bit_stream& s = m.stream;
    const int slot = read_slot(s, m.net.manager.id_widths);
    // Width and offset come from the shared codec, as in build_s2c_player_agent, so both ends
    // change together.
    const int agent = static_cast<int>(s.read_uint(agent_id_codec.bits, agent_id_codec.offset));
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    if (!slot_ok(slot)) return drop_bad_ids(m);
    // Stored as well as bound, because alive() looks at the agent kept in the slot when it decides
    // who hears whom.
    m.net.session.slot(slot).agent = agent;
    bind_player_agent(slot, agent);
    return true;
}

bool read_server_info(Message_context& m) {
    Bit_stream& s = m.stream;
    const Id_bit_widths& w = m.net.manager.id_widths;
    Server_entry e;
    char server_name[short_text_limit];
    char module_name[short_text_limit];
    char map_name[short_text_limit];
    char map_type_name[short_text_limit];
    if (!s.read_string(server_name, sizeof server_name)) return false;
    e.multiplayer_version = static_cast<std::int32_t>(s.read_uint(14));
    e.module_version = static_cast<std::int32_t>(s.read_uint(14));
    if (!s.read_string(module_name, sizeof module_name)) return false;
    e.map_id = s.read_u16(16);
    if (!s.read_string(map_name, sizeof map_name)) return false;
    e.map_type_id = s.read_u16(16);
    if (!s.read_string(map_type_name, sizeof map_type_name)) return false;
    // The two player counts travel in slot fields, since write_server_info writes them with
    // write_slot; they must be read with the same width and offset.
    e.players = read_slot(s, w);
    e.max_players = read_slot(s, w);
    e.has_password = static_cast<std::int32_t>(s.read_uint(1));
    e.dedicated = static_cast<std::int32_t>(s.read_uint(1));
    // Each setting is a 1 bit followed by 32 bits, and a 0 bit ends the list: two settings take 2
    // * 33 + 1 = 67 bits. The second test stops the loop when the bytes run out, before another
    // value is stored.
    while (s.read_uint(1) != 0 && !s.read_failed()) {
        // No honest server sends more: the list would not fit its message.
        if (static_cast<int>(e.module_settings.size()) >= max_module_settings) return false;
        e.module_settings.push_back(s.read_int(32));
    }
    // The sender's answer delay is read and dropped. It still has to be read so that the message
    // ends where it should and a missing tail is noticed below.
    s.read_float(answer_delay_bits, 0.0f, 0.001f);
    if (s.read_failed()) return false;
    Multiplayer_session& session = m.net.session;
    Network_manager& mgr = m.net.manager;
    // An answer that arrives when the client is no longer browsing is read but leaves the list and
    // the kick list alone.
    if (!m.is_new || !session.browsing) return true;
    const Multiplayer_player& sender = session.slot(m.slot);
    // The address and port are those of the link the answer came over; the message itself carries
    // neither.
    e.address = format_dotted_address(sender.peer_address).c_str();
    e.port = sender.peer_port;
    // Address and port together identify a server, so one that answers twice is listed once, while
    // two servers on one machine with different ports are both listed.
    const bool known =
        std::any_of(mgr.server_list.begin(), mgr.server_list.end(), [&](const Server_entry& o) {
            return o.port == e.port && std::string(o.address.c_str()) == e.address.c_str();
        });
    if (!known) {
        // With ping samples the mean is used, in whole milliseconds: a sum of 205 over 2 samples
        // gives 102. Without samples the ping is worked out from the time of the probe.
        if (sender.ping_samples > 0) {
            e.ping = sender.ping_sum / sender.ping_samples;
        } else {
            // For servers from version 1121 on, 0.2 s is taken off the measured time. An answer
            // 0.35 s after the probe gives about 150 ms from such a server and about 350 ms from
            // an older one.
            const double late = e.multiplayer_version >= 1121 ? 0.2 : 0.0;
            const double ms = (s.receive_time - sender.ping_probe_time - late) * 1000.0;
            // Tested as a double first, because converting a value outside the range of int32 is
            // undefined. Zero, negative, huge and NaN results all end as 0.
            e.ping = ms > 0.0 && ms < 2.0e9 ? static_cast<std::int32_t>(ms) : 0;
        }
        e.server_name = server_name;
        e.module_name = module_name;
        e.map_name = map_name;
        e.map_type_name = map_type_name;
        // The entry is moved from and must not be used after this line.
        mgr.server_list.push_back(std::move(e));
        if (mgr.expected_servers > 0) --mgr.expected_servers;
        // Brings shown_servers up to date from where copying last stopped: with 5 servers and
        // servers_copied at 4, one entry is added. Entries shown earlier are not added again.
        for (; mgr.servers_copied < mgr.server_list.size(); ++mgr.servers_copied)
            mgr.shown_servers.push_back(mgr.server_list[mgr.servers_copied]);
    }
    // Done for known servers too, since the slot has served its purpose once the answer is in. The
    // search keeps a slot from being queued twice.
    if (std::find(session.kick_list.begin(), session.kick_list.end(), m.slot) == session.kick_list.end())
        session.kick_list.push_back(m.slot);
    return true;
}

bool read_join_reply(Message_context& m) {
    Bit_stream& s = m.stream;
    Network_manager& mgr = m.net.manager;
    const bool accepted = s.read_uint(1) != 0;
    // The first bit decides the layout: a refusal holds just a 32-bit code, an acceptance holds
    // the slot and the scene.
    if (!accepted) {
        const std::int32_t code = s.read_int(32);
        if (s.read_failed()) return false;
        if (!m.is_new) return true;
        Network_client_state& c = mgr.client;
        // A busy host's refusal of the link (not of the player), while this client has not been let in
        // yet: the link is let go and the join sent again once the host's allowance has come back, a
        // limited number of times.
        if (code == join_refused_busy && m.slot == 0 && !m.net.session.browsing &&
            m.net.session.own_slot < 0 && c.join_retries < join_retry_limit &&
            c.join_request.type == c2s_join_request) {
            // Only the link is reset on this path. active, stage and result_code stay as they are,
            // so the attempt goes on and no refusal is reported until the retries are used up.
            ++c.join_retries;
            c.join_retry_time = network_now() + join_retry_interval;
            m.net.session.slot(0).reset();
            return true;
        }
        // A final refusal: the code becomes the result of the attempt.
        mgr.active = false;
        mgr.stage = 0;
        mgr.result_code = code;
        return true;
    }
    const int slot = read_slot(s, mgr.id_widths);
    const int kind = static_cast<int>(s.read_uint(2));
    // The same scene facts as in read_load_scene but in another order: here the random word and
    // both hashes follow the factions. The order must match build_s2c_join_accepted field by
    // field.
    Scene_announcement a;
    a.scene_id = s.read_u16(16);
    a.map_word = static_cast<std::int32_t>(s.read_uint(32));
    a.map_type = s.read_u16(16);
    a.factions[0] = read_faction(s, mgr.id_widths);
    a.factions[1] = read_faction(s, mgr.id_widths);
    const std::int32_t random_word = s.read_int(32);
    a.text_hash = static_cast<std::uint64_t>(read_raw64(s));
    a.objects_hash = static_cast<std::uint64_t>(read_raw64(s));
    Scene_texts t;
    if (!t.read(s)) return false;
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    // Slot 0 is this client's link to the server: it can never be the client's own player slot.
    if (slot <= 0 || slot >= multiplayer_slot_count || !faction_ok(mgr, a.factions[0]) ||
        !faction_ok(mgr, a.factions[1]))
        return drop_bad_ids(m);
    Multiplayer_session& session = m.net.session;
    session.own_slot = slot;
    Multiplayer_player& own = session.slot(slot);
    // Cleared before it is filled, so nothing of an earlier user of the slot remains.
    own.reset();
    own.set_state(slot_active);
    // The reply does not repeat the player's name or face, so they are taken from the client's own
    // join data.
    const Player_join_data local = local_join_data(m.net);
    own.name = local.name;
    own.name_lower = lower_case(local.name.c_str());
    std::copy(std::begin(local.face_code), std::end(local.face_code), own.face_code);
    own.admission_kind = kind;
    session.next_map = a.scene_id;
    session.next_map_word = a.map_word;
    session.next_map_type = a.map_type;
    session.next_team_words[0] = a.factions[0];
    session.next_team_words[1] = a.factions[1];
    session.map_change_pending = true;
    // Kept on the slot the reply came from, the link to the server, and not on the client's own
    // player slot. Both words start out equal.
    session.slot(m.slot).random_word[0] = random_word;
    session.slot(m.slot).random_word[1] = random_word;
    session.server_name() = t.server_name;
    const int found = look_up_scene(t, a.text_hash, a.objects_hash);
    if (found >= 0) {
        session.next_map = found;
        // The stage depends on the lookup: loading when the scene is here, downloading when it is
        // not. For an unusable scene, scene_unloadable sets it back to 0.
        mgr.stage = stage_loading;
    } else if (found == -1) {
        mgr.stage = stage_downloading;
        start_download(m, t.scene_name);
        // The flag was set above for all outcomes; it is taken back here because the scene's files
        // have yet to arrive. The next_map fields keep the announcement.
        session.map_change_pending = false;
    } else {
        scene_unloadable(m, t.scene_name);
    }
    return true;
}

// ---- chat

bool alive(const Multiplayer_player& p) {
    return p.agent >= 0 && agent_alive(p.agent);
}

bool active_and_ready(const Multiplayer_player& p) {
    return p.state == slot_active && p.ready != 0;
}

// Used on both sides. It shows the line to the local player if that player may hear it; a client
// stops there, while a host goes on to send the text to each slot that may hear the speaker.
template <bool team> void post_chat_line(Network_context& net, int speaker, const char* text) {
    if (!slot_ok(speaker)) return;
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    Multiplayer_session& session = net.session;
    Multiplayer_player& p = session.slot(speaker);
    std::string line;
    // Team 2 is tested first, so its members get the spectator mark whether or not they have a
    // living agent. A living player of another team gets no mark, and the line starts with the
    // name in brackets.
    if (p.team == 2)
        line = std::string("*") + language_string_table.get_text("ui_capital_spec").c_str() + "* ";
    else if (!alive(p))
        line = std::string("*") + language_string_table.get_text("ui_capital_dead").c_str() + "* ";
    line += "[";
    line += p.name.c_str();
    line += "] ";
    line += text;
    // The same rule decides the local display and the sending, so host and clients cannot disagree
    // about who may hear a line.
    const auto hears = team ? Network_manager::can_hear_team_chat : Network_manager::can_hear_chat;
    // Muting affects the local display only: a host that has muted a player still passes the
    // player's lines on.
    if (slot_ok(session.own_slot) && hears(net, speaker, session.own_slot) && p.mute == 0)
        UI_manager.display_message(qorString(line.c_str()), team ? team_chat_colour : chat_colour);
    if (net.manager.is_client()) return;
    Network_message m;
    m.init();
    // The bare text is sent, without mark or name. Each client comes through this function itself
    // and builds them from its own player table.
    if (team)
        net.manager.build_s2c_team_chat(m, speaker, text);
    else
        net.manager.build_s2c_chat(m, speaker, text);
    // The speaker is not left out: can_hear_chat is true for an active, ready player listening to
    // itself, so its own line comes back from the host. A speaker the rule refuses, such as one
    // not ready, does not get it.
    for (int i = 1; i < multiplayer_slot_count; ++i)
        if (hears(net, speaker, i)) session.slot(i).send_message(m);
}

void write_server_info(Network_context& net, Network_message& m, double request_time, int type) {
    Multiplayer_session& session = net.session;
    const Id_bit_widths& w = net.manager.id_widths;
    // Two message types share this body, so the type is the caller's.
    m.type = static_cast<std::uint16_t>(type);
    m.expiry_class = 2;
    Bit_stream s;
    s.write_string(session.server_name(), short_text_limit);
    s.write_int(multiplayer_version, 14);
    s.write_int(compatible_module_version, 14);
    s.write_string(current_module_name.c_str(), short_text_limit);
    s.write_u16(static_cast<std::uint16_t>(session.current_map), 16);
    s.write_string(script_name(37, session.current_map).c_str(), short_text_limit);
    s.write_u16(static_cast<std::uint16_t>(session.current_map_type), 16);
    s.write_string(script_name(38, session.current_map_type).c_str(), short_text_limit);
    write_slot(s, w, session.active_count);
    write_slot(s, w, session.player_limit[1]);
    // Only whether the text is set goes out, as one bit, not the text itself.
    s.write_int(session.texts[3].is_empty() ? 0 : 1, 1);
    s.write_int(0, 1);
    // A script that answers every index would overflow the message: the list ends at 64 settings or
    // where the next one would leave no room for the rest.
    constexpr int setting_bits = 33;
    // What must still fit after the last setting: the 0 bit that ends the list and the 10-bit
    // delay, 11 bits in all. A setting is written only if at least 33 + 11 = 44 bits are free.
    constexpr int tail_bits = 1 + answer_delay_bits;
    std::int64_t value = 0;
    for (int i = 0; module_setting(session.current_map_type, i, value); ++i) {
        if (i >= max_module_settings ||
            s.length_bits() + setting_bits + tail_bits > Network_message::max_payload_bits) {
            Engine_log.write_c_string(
                "WARNING: the module settings of the server information were cut short.\n");
            break;
        }
        s.write_int(1, 1);
        s.write_int(static_cast<std::int32_t>(value), 32); // the low word: the message's field is 32 bits
    }
    // Ends the list in both cases, whether the script had no more settings or the loop broke off;
    // without it the reader would take the first bit of the delay for another setting.
    s.write_int(0, 1);
    double delay = request_time > 0.0 ? network_now() - request_time : 0.0;
    // Written as a negated test so that NaN also becomes 0, along with negative delays from a
    // request time ahead of the clock.
    if (!(delay > 0.0)) delay = 0.0;
    // Capped at 1 second: 10 bits in steps of 0.001 reach 1.023, so a longer delay would not fit
    // the field.
    s.write_float(static_cast<float>(std::min(delay, 1.0)), answer_delay_bits, 0.0f, 0.001f);
    m.append_stream(s);
}

} // namespace

// The message type is the index, and an entry not named here keeps what the caller put in it. The
// five script event types must stay consecutive, because the builder forms the type as
// s2c_script_event_0 plus the count.
void install_server_message_readers(Message_reader (&client)[64]) {
    client[s2c_load_scene] = read_load_scene;
    client[s2c_server_options] = read_server_options;
    client[s2c_team_info] = read_team_info;
    client[s2c_player_info] = read_player_info;
    client[s2c_player_counters] = read_player_counters;
    client[s2c_player_team] = read_player_team;
    client[s2c_player_troop] = read_player_troop;
    client[s2c_player_left] = read_player_left;
    client[s2c_player_gold] = read_player_gold;
    client[s2c_team_chat] = read_chat<true>;
    client[s2c_chat] = read_chat<false>;
    client[s2c_script_event_0] = read_script_event<0>;
    client[s2c_script_event_0 + 1] = read_script_event<1>;
    client[s2c_script_event_0 + 2] = read_script_event<2>;
    client[s2c_script_event_0 + 3] = read_script_event<3>;
    client[s2c_script_event_0 + 4] = read_script_event<4>;
    client[s2c_script_event_string] = read_script_event_string;
    client[s2c_order_announcement] = read_order_announcement;
    client[s2c_clear_mission] = read_clear_mission;
    client[s2c_player_agent] = read_player_agent;
    client[s2c_server_info] = read_server_info;
    client[s2c_server_info_2] = read_server_info;
    client[s2c_join_reply] = read_join_reply;
}

// ---- builders

void Network_manager::build_s2c_load_scene(Network_message& m, const Scene_announcement& a) const {
    // The fields are written in the order in which read_load_scene takes them. The stream holds no
    // field names, so a change on one side alone would shift everything after it.
    m.type = s2c_load_scene;
    Bit_stream s;
    s.write_u16(static_cast<std::uint16_t>(a.scene_id), 16);
    write_raw64(s, static_cast<std::int64_t>(a.text_hash));
    write_raw64(s, static_cast<std::int64_t>(a.objects_hash));
    s.write_int(a.map_word, 32);
    s.write_u16(static_cast<std::uint16_t>(a.map_type), 16);
    write_faction(s, id_widths, a.factions[0]);
    write_faction(s, id_widths, a.factions[1]);
    s.write_string(a.scene_name, short_text_limit);
    s.write_string(a.server_name, long_text_limit);
    m.append_stream(s);
}

void Network_manager::build_s2c_server_options(Network_message& m, std::int32_t option_6,
                                               std::int32_t option_1, std::int32_t option_8) {
    m.type = s2c_server_options;
    Bit_stream s;
    // The values must fit 1, 2 and 3 bits, that is at most 1, 3 and 7; nothing here clamps them.
    s.write_int(option_6, 1);
    s.write_int(option_1, 2);
    s.write_int(option_8, 3);
    m.append_stream(s);
}

void Network_manager::build_s2c_team_info(Network_message& m, int team, const Team_record& r) const {
    m.type = s2c_team_info;
    Bit_stream s;
    write_team(s, id_widths, team);
    write_faction(s, id_widths, r.faction);
    // The offset of -1000 makes room for negative values and must equal the one in read_team_info.
    // A value of -20 is sent as 980.
    s.write_int(r.words[0], 13, -1000);
    s.write_int(r.words[1], 13, -1000);
    s.write_int(r.words[2], 13);
    s.write_int(r.words[3], 13);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_info(Network_message& m, int slot, const Multiplayer_player& p) const {
    m.type = s2c_player_info;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    // Names go out under short_text_limit, although read_player_info has room for more.
    s.write_string(p.name, short_text_limit);
    // Reduced to 0 or 1 first, as the field is a single bit and another nonzero value would not
    // fit it.
    s.write_int(p.gender != 0 ? 1 : 0, 1);
    s.write_int(p.banner, 10, -1);
    for (std::int64_t code : p.face_code)
        write_raw64(s, code);
    write_team(s, id_widths, p.team);
    write_troop(s, id_widths, p.troop);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_counters(Network_message& m, int slot,
                                                const Multiplayer_player& p) const {
    m.type = s2c_player_counters;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    s.write_int(p.counters[1], 13, -1000);
    s.write_int(p.counters[2], 13);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_team(Network_message& m, int slot, int team) const {
    m.type = s2c_player_team;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    write_team(s, id_widths, team);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_troop(Network_message& m, int slot, int troop) const {
    m.type = s2c_player_troop;
    // Troop, chat and order messages choose this mode; the other builders here leave resend_mode
    // as they find it in the message.
    m.resend_mode = resend_after_confirmation;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    write_troop(s, id_widths, troop);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_left(Network_message& m, int slot) const {
    m.type = s2c_player_left;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_gold(Network_message& m, std::int32_t gold) {
    m.type = s2c_player_gold;
    Bit_stream s;
    // 131071 is the most 17 bits can carry. The message names no slot, so it must be sent only to
    // the player who owns the gold.
    s.write_int(gold, 17);
    m.append_stream(s);
}

void Network_manager::build_s2c_team_chat(Network_message& m, int slot, const char* text) const {
    m.type = s2c_team_chat;
    m.resend_mode = resend_after_confirmation;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    s.write_string(text, chat_text_limit);
    m.append_stream(s);
}

void Network_manager::build_s2c_chat(Network_message& m, int slot, const char* text) const {
    build_s2c_team_chat(m, slot, text);
    // Has to come after the call, since build_s2c_team_chat writes its own type; the body and the
    // resend mode are shared.
    m.type = s2c_chat;
}

void Network_manager::build_s2c_script_event(Network_message& m, int event, const std::int32_t* values,
                                             int count) {
    // The count becomes part of the type, so it must stay within 0 to 4: a count of 7 would
    // otherwise name a type beyond the five script events. It is cut to 4, and the first four
    // values are sent.
    count = std::clamp(count, 0, 4);
    m.type = static_cast<std::uint16_t>(s2c_script_event_0 + count);
    Bit_stream s;
    s.write_int(event, 7);
    for (int i = 0; i < count; ++i)
        s.write_int(values[i], 32);
    m.append_stream(s);
}

void Network_manager::build_s2c_script_event_string(Network_message& m, int event, const char* text) {
    m.type = s2c_script_event_string;
    Bit_stream s;
    s.write_int(event, 7);
    s.write_string(text, chat_text_limit);
    m.append_stream(s);
}

void Network_manager::build_s2c_order_announcement(Network_message& m, int slot, int order,
                                                   const std::int32_t* divisions, int count) const {
    // Keeps the count inside its 5-bit field. Of 40 divisions the first 31 are sent and the rest
    // are dropped, so the count always agrees with the values that follow.
    count = std::clamp(count, 0, (1 << division_count_bits) - 1);
    m.type = s2c_order_announcement;
    m.resend_mode = resend_after_confirmation;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    s.write_int(order, 5);
    s.write_int(count, division_count_bits);
    for (int i = 0; i < count; ++i)
        s.write_int(divisions[i], 32);
    m.append_stream(s);
}

void Network_manager::build_s2c_player_agent(Network_message& m, int slot, int agent) const {
    m.type = s2c_player_agent;
    Bit_stream s;
    write_slot(s, id_widths, slot);
    // The codec's offset applies on both ends; read_player_agent undoes it with the same pair.
    s.write_int(agent, agent_id_codec.bits, agent_id_codec.offset);
    m.append_stream(s);
}

void Network_manager::build_s2c_server_info(Network_context& net, Network_message& m, double request_time) {
    write_server_info(net, m, request_time, s2c_server_info);
}

void Network_manager::build_s2c_server_info_2(Network_context& net, Network_message& m, double request_time) {
    write_server_info(net, m, request_time, s2c_server_info_2);
}

void Network_manager::build_s2c_join_accepted(Network_message& m, int slot, int admission_kind,
                                              std::int32_t random_word, const Scene_announcement& a) const {
    m.type = s2c_join_reply;
    Bit_stream s;
    // The leading 1 marks an acceptance; build_s2c_join_refused writes 0 in the same place, and
    // the reader picks the layout by it.
    s.write_int(1, 1);
    write_slot(s, id_widths, slot);
    s.write_int(admission_kind, 2);
    s.write_u16(static_cast<std::uint16_t>(a.scene_id), 16);
    s.write_int(a.map_word, 32);
    s.write_u16(static_cast<std::uint16_t>(a.map_type), 16);
    write_faction(s, id_widths, a.factions[0]);
    write_faction(s, id_widths, a.factions[1]);
    s.write_int(random_word, 32);
    write_raw64(s, static_cast<std::int64_t>(a.text_hash));
    write_raw64(s, static_cast<std::int64_t>(a.objects_hash));
    s.write_string(a.scene_name, short_text_limit);
    s.write_string(a.server_name, long_text_limit);
    m.append_stream(s);
}

void Network_manager::build_s2c_join_refused(Network_message& m, std::int32_t code) {
    m.type = s2c_join_reply;
    Bit_stream s;
    s.write_int(0, 1);
    // A full 32 bits, so the code arrives unchanged, negative values included; the client compares
    // it with join_refused_busy to decide on a retry.
    s.write_int(code, 32);
    m.append_stream(s);
}

void Network_manager::post_team_chat(Network_context& net, int speaker, const char* text) {
    post_chat_line<true>(net, speaker, text);
}

void Network_manager::post_chat(Network_context& net, int speaker, const char* text) {
    post_chat_line<false>(net, speaker, text);
}

bool Network_manager::can_hear_team_chat(Network_context& net, int speaker, int listener) {
    if (!slot_ok(speaker) || !slot_ok(listener)) return false;
    const Multiplayer_player& s = net.session.slot(speaker);
    const Multiplayer_player& l = net.session.slot(listener);
    // The listener must be active and ready and on the speaker's team, and that team must count as
    // friendly to itself; otherwise sharing a team gives no shared chat.
    if (!active_and_ready(l) || l.team != s.team || !team_self_friendly(s.team)) return false;
    // The living are heard by all who passed the tests above, the dead only by the dead: with a
    // dead speaker, a living listener gets false and a dead one true.
    return alive(s) || !alive(l);
}

bool Network_manager::can_hear_chat(Network_context& net, int speaker, int listener) {
    if (!slot_ok(speaker) || !slot_ok(listener)) return false;
    const Multiplayer_player& l = net.session.slot(listener);
    if (!active_and_ready(l)) return false;
    // The same rule as for team chat, without the team tests, so dead players cannot pass news to
    // living ones.
    return alive(net.session.slot(speaker)) || !alive(l);
}

bool Network_client::read_player_state(Bit_stream& packet) {
    Player_state_record& r = net_.manager.client.player_state;
    // Everything is read into locals and stored only after the failure test, so a packet that ends
    // early leaves the last good record whole.
    const std::uint64_t clock = packet.read_varint64();
    const bool has_state = packet.read_uint(1) != 0;
    if (!has_state) {
        if (packet.read_failed()) return false;
        // Without a state only the clock and the flag change. Position, speed and direction keep
        // their old values, so has_state must be looked at before they are used as new.
        r.server_clock_estimate = clock;
        r.has_state = false;
        return true;
    }
    const std::uint64_t stamp = packet.read_varint64();
    // The arguments are bits, lowest value and step: 17 bits from -50 in steps of 0.01 reach
    // 1260.71. By the same sum, the speeds run from -5 to 7.75 and 46.15, and the direction from
    // -4 to 6.23.
    const qorVector position = packet.read_vec3(17, -50.0f, 0.01f);
    const float speed_0 = packet.read_float(8, -5.0f, 0.05f);
    const float speed_1 = packet.read_float(10, -5.0f, 0.05f);
    const float direction = packet.read_float(10, -4.0f, 0.01f);
    if (packet.read_failed()) return false;
    r.server_clock_estimate = clock;
    r.has_state = true;
    r.confirmed_stamp = stamp;
    r.position[0] = position.x;
    r.position[1] = position.y;
    r.position[2] = position.z;
    r.speed[0] = speed_0;
    r.speed[1] = speed_1;
    r.direction = direction;
    return true;
}
