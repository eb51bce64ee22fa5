/*
 * Holds the state of a multiplayer session: a fixed array of player slots, the teams and map
 * settings, and the tables of replicated values. A slot goes from free to connecting in open and
 * to active in activate, with set_state keeping the session's counts in step, and a leave timer
 * marks it as leaving. Messages wait in each slot's outgoing queue until an echoed packet serial
 * confirms them. Setters of replicated values compare old with new and stamp real changes with the
 * coming packet's number, noting them in a log so that writers need not search whole tables.
 * Resets come in two depths: a full one for a new session and a lighter one between maps that
 * keeps the players connected.
 */
#include "program/src/multiplayer/Multiplayer_session.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Mission_link.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Player_spawn.h"
#include "program/src/multiplayer/Replication.h"

#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

qorString lower_case(const qorString& s) {
    std::string t(s.c_str());
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return qorString(t.c_str());
}

std::int32_t float_bits(float f) {
    std::int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

float bits_float(std::int32_t i) {
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// Holds the mutex for the length of a scope, or does nothing when given null, so that the setters
// work with and without a session lock. Copying is forbidden because a copy would unlock a second
// time.
struct Optional_lock {
    explicit Optional_lock(std::recursive_mutex* m) : m_(m) {
        if (m_) m_->lock();
    }
    ~Optional_lock() {
        if (m_) m_->unlock();
    }
    Optional_lock(const Optional_lock&) = delete;
    Optional_lock& operator=(const Optional_lock&) = delete;
    std::recursive_mutex* m_;
};

} // namespace

double network_now() {
    // Only the main thread writes the clock; the network threads read it too.
    return static_cast<double>(application_clock_now()) / static_cast<double>(ticks_per_unit);
}

// ---- Multiplayer_player

void Multiplayer_player::set_state(int new_state) {
    // The old state is taken out of the counts before the new one is added, so setting the same
    // state twice changes nothing. Going from connecting to active leaves in_use_count as it was
    // and raises active_count by one. Writing state directly would make the counts drift.
    if (session_) {
        if (state == slot_active) --session_->active_count;
        if (state != slot_free) --session_->in_use_count;
        if (new_state == slot_active) ++session_->active_count;
        if (new_state != slot_free) ++session_->in_use_count;
    }
    // is_player_active reads the state without the session lock.
    std::atomic_ref<std::int32_t>(state).store(new_state, std::memory_order_release);
}

// Clears only what belongs to one map. Name, player id, connection and queues stay, which lets
// reset_for_hosting call this on connected players.
void Multiplayer_player::reset_game_state() {
    agent = -1;
    team = 2;
    troop = -1;
    position = Position_record{};
    position.v[0] = position.v[1] = position.v[2] = position.v[3] = 0.0f;
    std::fill(std::begin(status_words), std::end(status_words), 0);
    clear_spawn_equipment();
    // A request left by the last map or the slot's last player must not place an agent unasked.
    spawn_requested = 0;
    spawn_entry = 0;
    small_vectors[0].clear();
    small_vectors[1].clear();
}

void Multiplayer_player::reset() {
    reset_game_state();
    admission_kind = 0;
    name = "UNASSIGNED";
    name_lower = "unassigned";
    gender = 0;
    banner = -1;
    // Goes through set_state, not a plain assignment, so that the slot leaves the session's
    // counts.
    set_state(slot_free);
    join_time = 0.0;
    leaving = false;
    leave_deadline = 0;
    player_id = 0;
    std::fill(std::begin(face_code), std::end(face_code), 0);
    blood_stain_level = 0;
    particles = 0;
    last_receive_time = 0.0;
    last_send_time = 0.0;
    acks.clear();
    ack_carriers.clear();
    held_packets.clear();
    held_references.clear();
    ping = 0;
    ping_probe_time = -1000.0;
    ping_sum = 0;
    ping_samples = 0;
    ping_reply_pending = false;
    ping_shown_time = 0.0;
    bandwidth = 100000;
    smoothed_packet_bits = 200;
    // Has to follow the two lines above, from which it works out the interval and the packet
    // budget.
    update_send_rate();
    bytes_sent_this_second = 0;
    bytes_per_second = 0;
    packets_sent_this_second = 0;
    packets_sent_last_second = 0;
    packets_lost_this_second = 0;
    std::fill(std::begin(ping_sample_values), std::end(ping_sample_values), -1.0f);
    std::fill(std::begin(ping_sample_words), std::end(ping_sample_words), 0);
    gold = 0;
    std::fill(std::begin(counters), std::end(counters), 0);
    player_flag = 0;
    slots.resize(0);
    mute = 0;
    mute_mirror = 0;
    ready = 0;
    random_word[0] = random_word[1] = 0;
    last_received_serial = 0;
    last_serial_time = 0.0;
    serial_allowance = 0.0;
    confirmed_serial = 0;
    partial = false;
    outgoing.clear();
    delayed.clear();
    delayed_release_time = 0.0;
    // Hands the records back to the slot's own pool, so the next player in this slot reuses their
    // memory.
    sent_records.release_all();
    for (auto& t : field_send)
        t.clear();
    for (auto& m : pending_fields)
        m.clear();
    replication_resume = 0;
    position_records.clear();
    next_send_time = 0.0;
    client_clock_stamp = (std::uint64_t{0x80000000u} << 32) | 1u;
    mission_clock_at_stamp = 0.0;
    last_control_flags = 0;
    last_action_word = 0;
    connection_id = 0;
    pending_datagrams.clear();
    received_datagrams.clear();
    peer_slot_number = 0;
    peer_address = 0;
    peer_port = 0;
    answered = true;
    reply_credit = false;
    open_time = 0.0;
    dropped_datagrams = 0;
    malformed = 0;
    // Marks when the slot became free; add_player_slot prefers slots whose mark lies before the
    // current tick.
    reuse_start = application_clock_now();
}

void Multiplayer_player::open(std::int32_t id, std::uint32_t address, std::uint16_t port) {
    // The reset comes first, since it would wipe the connection id, address and port set below.
    reset();
    const double now = network_now();
    // Both times start at now, as the 0.0 left by the reset would look like a very long silence.
    last_receive_time = now;
    last_send_time = now;
    open_time = now;
    set_state(slot_connecting);
    leaving = false;
    connection_id = id;
    peer_address = address;
    peer_port = port;
}

// Turns a connecting slot into a player from the join data. It checks no limits itself;
// admit_player does that before calling.
void Multiplayer_player::activate(int kind, const Player_join_data& join) {
    set_state(slot_active);
    join_time = network_now();
    leaving = false;
    admission_kind = kind;
    player_id = join.player_id;
    name = join.name;
    name_lower = lower_case(join.name);
    gender = join.gender;
    banner = join.banner;
    std::copy(std::begin(join.face_code), std::end(join.face_code), std::begin(face_code));
    blood_stain_level = join.blood_stain_level;
    particles = join.particles;
    const int word = random_int(1024);
    random_word[0] = word;
    random_word[1] = word;
    small_vectors[0].clear();
    small_vectors[1].clear();
    position_records.clear();
    // Zero lies in the past for any running clock, so a new player starts with the whole chat
    // budget whatever the slot's last player used.
    std::fill(std::begin(chat_free_at), std::end(chat_free_at), 0.0);
    chat_next = 0;
}

// Limits chat to chat_line_budget lines in any window. The ring holds the time at which each line
// may be used again, and chat_next points at the oldest. With a budget of 3 and a window of 10,
// lines at 0, 1 and 2 pass and one at 5 is refused until 10. A refused line does not move the
// ring.
bool Multiplayer_player::take_chat_line(double now) {
    double& line = chat_free_at[chat_next];
    if (now < line) return false;
    line = now + chat_window_seconds;
    chat_next = (chat_next + 1) % chat_line_budget;
    return true;
}

void Multiplayer_player::queue_message(const Network_message& message) {
    // A leaving slot takes no more messages, so a farewell has to be queued before
    // start_leave_timer is called.
    if (leaving) return;
    if (!(session_ && session_->client_mode) && !in_use()) return;
    outgoing.emplace_back(message, Network_message::Queue_copy{});
    if (session_) ++session_->queued_messages;
}

// Stricter than queue_message, which also serves slots that are still connecting: here the player
// must be active and ready. On a client the readiness that counts is that of its own slot, not of
// the slot the message is queued on.
void Multiplayer_player::send_message(const Network_message& message) {
    if (leaving || !session_) return;
    if (session_->client_mode) {
        if (session_->own_slot < 0) return;
        if (session_->slot(session_->own_slot).ready != 1) return;
    } else if (state != slot_active || ready != 1) {
        return;
    }
    outgoing.emplace_back(message, Network_message::Queue_copy{});
    ++session_->queued_messages;
}

void Multiplayer_player::queue_delayed_message(const Network_message& message, double release_time) {
    delayed.push_back(message);
    // One release time serves the whole list, so a later call also moves the release of messages
    // already waiting.
    delayed_release_time = release_time;
}

// Drops the messages at the head of the queue that the other side has confirmed. With first
// serials 5, 6, 9 and 0, an echo of 7 removes the first two. Serial 0 means not sent yet and ends
// the scan, and the maximum keeps a late, lower echo from taking confirmed_serial back.
void Multiplayer_player::confirm_sent_up_to(std::uint32_t echo) {
    confirmed_serial = std::max(confirmed_serial, echo);
    std::size_t n = 0;
    while (n < outgoing.size() && outgoing[n].first_packet_serial != 0 &&
           outgoing[n].first_packet_serial <= echo)
        ++n;
    outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(n));
}

// Derives the pause between packets and their size from the bandwidth and the smoothed packet
// size. The values of a fresh slot, 200 bits and 100000, give an interval of 1/30 and a budget of
// 1350 bytes.
void Multiplayer_player::update_send_rate() {
    const double b = smoothed_packet_bits;
    const double w = bandwidth > 0 ? bandwidth : 1;
    double interval = std::max(b / 8.0 + 300.0, b / 4.0) / w;
    interval = std::clamp(interval, 1.0 / 30.0, 0.1);
    int budget = std::max(static_cast<int>(1.2 * b / 8.0), static_cast<int>(w * interval));
    budget = std::clamp(budget, 300, 1350);
    // Raising the budget to its minimum can exceed a slow link, so the interval is stretched past
    // its upper clamp. At a bandwidth of 2000 the budget of 300 every 0.1 would need 3000, so the
    // interval becomes 0.15.
    if (budget / interval > w) interval = budget / w;
    send_interval = static_cast<float>(interval);
    packet_budget = budget;
}

void Multiplayer_player::record_equipment() {
    if (has_current_mission())
        record_player_equipment(current_mission(), *this);
    else
        clear_spawn_equipment();
}

int Multiplayer_player::equipment_cost() const {
    return has_current_mission() ? player_equipment_cost(current_mission(), *this) : 0;
}

void Multiplayer_player::grow_position_records(int count) {
    // The table only grows, and a count above 4096 is ignored instead of being cut down.
    if (count > static_cast<int>(position_records.size()) && count <= 4096)
        position_records.resize(static_cast<std::size_t>(count));
}

void Multiplayer_player::grow_field_send_table(int kind, int count) {
    if (kind < 0 || kind >= replicated_object_kinds || count > (1 << 20)) return;
    // Without a session the table keeps the field count it already has; grow then does nothing if
    // that is still below one.
    const int per_object = session_ ? session_->fields_per_object[kind] : field_send[kind].per_object();
    field_send[kind].grow(count, per_object);
}

// States are stored field by field: those of all objects for field 0, then for field 1, and so on.
// A different number of fields makes the old layout meaningless, so the table starts afresh.
void Field_send_table::grow(int count, int per_object) {
    if (per_object < 1) return;
    if (per_object != per_object_) {
        clear();
        per_object_ = per_object;
    }
    // Rounds up to whole objects: 60 entries of 28 fields need 3 objects.
    const int objects = (count + per_object - 1) / per_object;
    if (objects <= objects_) return;
    std::vector<Field_send_state> grown(static_cast<std::size_t>(objects) *
                                        static_cast<std::size_t>(per_object));
    // Each field's run has to be copied separately because its start moves with the object count.
    // Going from 2 to 3 objects, field 1 moves from index 2 to index 3.
    for (int f = 0; f < per_object_; ++f)
        std::copy_n(states_.begin() + static_cast<std::ptrdiff_t>(f) * objects_, objects_,
                    grown.begin() + static_cast<std::ptrdiff_t>(f) * objects);
    states_ = std::move(grown);
    objects_ = objects;
}

void Field_send_table::clear() {
    states_.clear();
    objects_ = 0;
}

void Sent_packet_record::clear() {
    serial = 0;
    send_time = 0.0;
    message_serials.clear();
    fields.clear();
    position_copies.clear();
}

// Takes a record from the free list before allocating one. Nothing is cleared here, so a reused
// record may still hold its last packet's data. The records are held by pointer, so a reference
// stays valid while the lists grow.
Sent_packet_record& Sent_packet_pool::acquire() {
    if (free_.empty()) {
        in_use_.push_back(std::make_unique<Sent_packet_record>());
    } else {
        in_use_.push_back(std::move(free_.back()));
        free_.pop_back();
    }
    return *in_use_.back();
}

void Sent_packet_pool::release_at(std::size_t position) {
    if (position >= in_use_.size()) return;
    free_.push_back(std::move(in_use_[position]));
    // Erasing in place, not swapping with the last, keeps the records in the order they were
    // acquired.
    in_use_.erase(in_use_.begin() + static_cast<std::ptrdiff_t>(position));
}

// Returns the position the record had, where its successor now stands, so that a loop can go on
// from there. For a record not in use it returns the count of those in use.
std::size_t Sent_packet_pool::release(const Sent_packet_record& record) {
    for (std::size_t i = 0; i < in_use_.size(); ++i) {
        if (in_use_[i].get() != &record) continue;
        release_at(i);
        return i;
    }
    return in_use_.size();
}

void Sent_packet_pool::release_all() {
    for (auto& r : in_use_)
        free_.push_back(std::move(r));
    in_use_.clear();
}

qorVector Multiplayer_player::view_position() const {
    const Battle_context* battle = session_ && session_->context ? battle_of(*session_->context) : nullptr;
    // A living agent gives the position; a dead or missing one, or a session without a battle,
    // falls back to the slot's last position record.
    if (const Agent* a = battle ? battle->agent_at(agent) : nullptr; a && a->life_state == life_alive)
        return {a->position.x, a->position.y, a->position.z, 0.0f};
    return {position.v[0], position.v[1], position.v[2], 0.0f};
}

void Multiplayer_player::clear_spawn_equipment() {
    std::fill(std::begin(spawn_items), std::end(spawn_items), -1);
    std::fill(std::begin(spawn_flags), std::end(spawn_flags), 0);
}

// Sets the item and marks it as set, which spawn_flag reports, while store_spawn_item changes the
// item and leaves the mark alone. Both ignore an index out of range.
void Multiplayer_player::set_spawn_item(int i, int item) {
    if (i < 0 || i >= spawn_equipment_count) return;
    spawn_items[i] = item;
    spawn_flags[i] = 1;
}

void Multiplayer_player::store_spawn_item(int i, int item) {
    if (i >= 0 && i < spawn_equipment_count) spawn_items[i] = item;
}

bool Multiplayer_player::spawn_flag(int i) const {
    return i >= 0 && i < spawn_equipment_count && spawn_flags[i] > 0;
}

// ---- Multiplayer_session

int module_agent_field_count() {
    // This is the stride of the kind 0 tables, so entries laid out under one value cannot be read
    // under another. The session takes it only in its two resets, right after clearing those
    // tables.
    return module_settings.can_crouch ? 29 : 28;
}

Multiplayer_session::Multiplayer_session() : slots_(new Multiplayer_player[multiplayer_slot_count]) {
    for (int i = 0; i < multiplayer_slot_count; ++i)
        slots_[static_cast<std::size_t>(i)] = Multiplayer_player(this);
    reset();
}

void Multiplayer_session::reset() {
    for (int i = 0; i < multiplayer_slot_count; ++i)
        slot(i).reset();
    // The slot resets have already counted themselves out; zeroing makes the counts exact whatever
    // they held before.
    active_count = 0;
    in_use_count = 0;
    for (Team_record& t : teams)
        t = Team_record{};
    for (auto& t : replicated)
        t.clear();
    for (auto& t : client_replicated)
        t.clear();
    ++replicated_generation;
    fields_per_object[0] = module_agent_field_count();
    // The map settings stay: a host announces its map, starts the battle on it and only then opens
    // its session, which starts from this reset.
    kick_list.clear();
    drop_list.clear();
    receive_pass = false;
}

// Prepares the next map with the players still connected. Only the kind 0 tables are emptied, the
// other kinds keep their values, and the announced next settings become the current ones.
void Multiplayer_session::reset_for_hosting(bool server) {
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        slot(i).reset_game_state();
        slot(i).held_packets.clear();
        slot(i).held_references.clear();
    }
    replicated[0].clear();
    client_replicated[0].clear();
    ++replicated_generation;
    fields_per_object[0] = module_agent_field_count();
    for (Team_record& t : teams)
        t = Team_record{};
    // Must follow the loop above, which would otherwise wipe the factions again.
    teams[0].faction = next_team_words[0];
    teams[1].faction = next_team_words[1];
    current_map = next_map;
    current_map_word = next_map_word;
    current_map_type = next_map_type;
    if (server) current_extra_word = next_extra_word;
    map_change_pending = false;
}

// Opens the first slot that was free before this tick and returns its index, or -1 when none is
// free. A slot reset in this same tick is passed over at first, which gives it a little time
// before it is used again.
int Multiplayer_session::add_player_slot(std::int32_t connection_id, std::uint32_t address,
                                         std::uint16_t port) {
    const std::int64_t now = application_clock_now();
    double largest = -10000000.0;
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = slot(i);
        if (p.state != slot_free) continue;
        if (p.reuse_start < now) {
            p.open(connection_id, address, port);
            return i;
        }
        largest = std::max(largest, static_cast<double>(now - p.reuse_start) / ticks_per_unit);
    }
    // Reached only when each free slot was released in this tick. Of those it takes the first
    // within 0.1 of the one free longest; if all were released just now, that is the first free
    // slot.
    const double threshold = largest - 0.1;
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        Multiplayer_player& p = slot(i);
        if (p.state != slot_free) continue;
        if (static_cast<double>(now - p.reuse_start) / ticks_per_unit >= threshold) {
            p.open(connection_id, address, port);
            return i;
        }
    }
    return -1;
}

// Kinds 1 and 2 each have their own limit on active players, kind 3 has none, and other kinds are
// refused. The slot being admitted is normally still connecting and so not yet counted: with a
// limit of 16 and 15 active it gets in, with 16 it does not.
bool Multiplayer_session::admit_player(int kind, const Player_join_data& join, int slot_index) {
    if (!valid_slot(slot_index)) return false;
    if (kind == 1) {
        if (active_count >= player_limit[0]) return false;
    } else if (kind == 2) {
        if (active_count >= player_limit[1]) return false;
    } else if (kind != 3) {
        return false;
    }
    slot(slot_index).activate(kind, join);
    reset_team(slot_index);
    return true;
}

// An agent of -1 matches the first active player who has none, so callers should pass a real
// agent.
int Multiplayer_session::find_player_by_agent(int agent) const {
    for (int i = 0; i < multiplayer_slot_count; ++i)
        if (slot(i).state == slot_active && slot(i).agent == agent) return i;
    return -1;
}

void Multiplayer_session::start_leave_timer(int i) {
    if (!valid_slot(i)) return;
    slot(i).leaving = true;
    // The deadline lies three clock units ahead, leaving time for the farewell message to go out.
    // A repeated call moves it further.
    slot(i).leave_deadline = application_clock_now() + 3 * ticks_per_unit;
}

void Multiplayer_session::send_disconnect(int i, bool client) {
    if (!valid_slot(i)) return;
    Multiplayer_player& p = slot(i);
    // A slot already leaving gets no second message, but its timer is still started again below.
    if (!p.leaving && (client || p.in_use())) {
        Network_message m;
        m.init();
        if (client)
            Network_manager::build_c2s_disconnect(m);
        else
            Network_manager::build_s2c_disconnect(m);
        p.queue_message(m);
    }
    start_leave_timer(i);
}

void Multiplayer_session::log_player_exit(int i, const char* what) const {
    // Only active slots are logged, so this has to run before the slot is reset and loses its
    // name.
    if (!valid_slot(i) || slot(i).state != slot_active) return;
    // Names of admitted players are valid names (letters, digits and a few marks): safe in a log line.
    char line[160];
    std::snprintf(line, sizeof line, "Player %s (slot %d) %s.\n", slot(i).name.c_str(), i, what);
    Engine_log.write_c_string(line);
}

void Multiplayer_session::kick_player(int i, bool client) {
    if (!valid_slot(i)) return;
    Multiplayer_player& p = slot(i);
    // A client has no kick message to send: a server would read type 61 as unknown.
    if (!client && !p.leaving && p.in_use()) {
        log_player_exit(i, "was kicked");
        Network_message m;
        m.init();
        Network_manager::build_s2c_kick(m);
        p.queue_message(m);
    }
    start_leave_timer(i);
}

void Multiplayer_session::draw_mission_seed(bool server) {
    // The word takes effect when reset_for_hosting copies it to current_map_word, so it must be
    // drawn before that.
    if (server) next_map_word = random_draw();
}

void Multiplayer_session::ensure_server_name() {
    if (!server_name().is_empty()) return;
    // The mask keeps the number from being negative and the result lies between 1 and 9999. A
    // masked draw of 20000 leaves 2 and gives Server3.
    const int n = ((random_draw() & 0x7FFF) % 9999) + 1;
    char text[16];
    std::snprintf(text, sizeof text, "Server%d", n);
    server_name() = text;
}

// ---- replicated values

Replicated_value* Multiplayer_session::replicated_entry(int kind, int object, int field) {
    // Finds an entry, growing the table to reach it, so even a read can enlarge the table. With 29
    // fields, object 3 and field 5 give index 92. The field must be below the kind's field count
    // or it lands in the next object, and the pointer holds only until the table next grows.
    if (kind < 0 || kind >= replicated_object_kinds || object < 0 || field < 0) return nullptr;
    const std::int64_t index = static_cast<std::int64_t>(fields_per_object[kind]) * object + field;
    if (index >= (1 << 22)) return nullptr;
    ++replicated_generation; // the caller may change the value
    resize_replication_table(kind, static_cast<int>(index) + 1);
    return &replicated[kind][static_cast<std::size_t>(index)];
}

namespace {
// New entries take their field's default with stamp 0.
void grow_table(std::vector<Replicated_value>& table, int kind, int per_object, int count) {
    const std::size_t old = table.size();
    // A smaller count never shrinks the table, so entries in use keep their values.
    if (count <= static_cast<int>(old)) return;
    table.resize(static_cast<std::size_t>(count));
    for (std::size_t i = old; i < table.size(); ++i)
        reset_replicated_value(kind, static_cast<int>(i % static_cast<std::size_t>(per_object)), table[i]);
}
} // namespace

void Multiplayer_session::resize_replication_table(int kind, int count) {
    if (kind < 0 || kind >= replicated_object_kinds || count < 0) return;
    ++replicated_generation;
    grow_table(replicated[kind], kind, fields_per_object[kind], count);
}

void Multiplayer_session::resize_client_replication(int kind, int count) {
    if (kind < 0 || kind >= replicated_object_kinds || count < 0) return;
    grow_table(client_replicated[kind], kind, fields_per_object[kind], count);
}

namespace {
// A host change log longer than this is dropped whole: the writers then look over their tables once.
constexpr std::size_t change_log_limit = std::size_t{1} << 20;

// Valid only while e still points into the table, so it has to be taken before anything can resize
// it.
std::size_t entry_index(const Multiplayer_session& s, int kind, const Replicated_value* e) {
    return static_cast<std::size_t>(e - s.replicated[kind].data());
}

// Floats are compared by the field they go out as: a change within one step is nothing the client
// could tell apart, so it is not stamped (the value is still kept).
void set_word(Multiplayer_session& s, int kind, int object, int field, int word, std::int32_t value,
              bool force, bool compare_as_float) {
    // The lock is held from the lookup to the stamp, since the entry pointer would dangle if
    // another thread grew the table in between.
    Optional_lock lock(s.session_lock);
    Replicated_value* e = s.replicated_entry(kind, object, field);
    if (!e) return;
    const std::int32_t old = e->words[word];
    e->words[word] = value;
    const bool changed = compare_as_float
                             ? replicated_float_changed(kind, field, bits_float(old), bits_float(value))
                             : old != value;
    // The stamp is one above the packet counter, so the change counts as newer than the packets
    // numbered so far. With force an unchanged value is stamped as well.
    if (changed || force) s.stamp_replicated(kind, entry_index(s, kind, e), s.packet_counter + 1);
}
} // namespace

// Marks an entry as changed and notes it in the kind's log. Several changes before the counter
// moves share one stamp and so take one log entry.
void Multiplayer_session::stamp_replicated(int kind, std::size_t index, std::uint32_t stamp) {
    Replicated_value& e = replicated[kind][index];
    if (e.change_stamp == stamp) return; // noted when it took this stamp
    e.change_stamp = stamp;
    std::vector<std::int32_t>& log = change_log[kind];
    if (log.size() >= change_log_limit) {
        // The start counts the entries dropped, so start plus position keeps rising across a
        // clear. After the first drop of 1048576 entries, the new first entry has position
        // 1048576.
        change_log_start[kind] += log.size();
        log.clear();
    }
    // Noted as the object and its field, so that no reader has to divide.
    const std::size_t per_object = static_cast<std::size_t>(std::max(1, fields_per_object[kind]));
    // Index 92 with 29 fields is noted as object 3, field 5. The field must fit in
    // change_log_field_bits or it would spill into the object number.
    log.push_back(
        static_cast<std::int32_t>((index / per_object) << change_log_field_bits | (index % per_object)));
}

void Multiplayer_session::set_replicated_int(int kind, int object, int field, std::int32_t value,
                                             bool force) {
    set_word(*this, kind, object, field, 0, value, force, false);
}

void Multiplayer_session::set_replicated_word1(int kind, int object, int field, std::int32_t value,
                                               bool force) {
    set_word(*this, kind, object, field, 1, value, force, false);
}

void Multiplayer_session::set_replicated_float(int kind, int object, int field, float value, bool force) {
    // The float is kept as its bits in word 2 and turned back only for the comparison.
    set_word(*this, kind, object, field, 2, float_bits(value), force, true);
}

void Multiplayer_session::set_replicated_word3(int kind, int object, int field, std::int32_t value,
                                               bool force) {
    set_word(*this, kind, object, field, 3, value, force, false);
}

void Multiplayer_session::set_replicated_vector(int kind, int object, int field, const float v[4],
                                                bool force) {
    Optional_lock lock(session_lock);
    Replicated_value* e = replicated_entry(kind, object, field);
    if (!e) return;
    // Compared before the copy overwrites the old vector. The field decides what counts as a
    // change, and the new value is kept either way.
    const bool changed = replicated_vector_changed(kind, field, e->vector, v);
    std::copy(v, v + 4, e->vector);
    if (changed || force) stamp_replicated(kind, entry_index(*this, kind, e), packet_counter + 1);
}

void Multiplayer_session::set_replicated_pair(int kind, int object, int field, const float v[2], bool force) {
    Optional_lock lock(session_lock);
    Replicated_value* e = replicated_entry(kind, object, field);
    if (!e) return;
    // Compared exactly, unlike the full vector, so the smallest difference is stamped. The other
    // two components are not touched.
    const bool changed = e->vector[0] != v[0] || e->vector[1] != v[1];
    e->vector[0] = v[0];
    e->vector[1] = v[1];
    if (changed || force) stamp_replicated(kind, entry_index(*this, kind, e), packet_counter + 1);
}

// Changes the value without a stamp or log entry, so it is not noted as a change to send; the set_
// functions do that.
void Multiplayer_session::store_replicated_int(int kind, int object, int field, std::int32_t value) {
    Optional_lock lock(session_lock);
    if (Replicated_value* e = replicated_entry(kind, object, field)) e->words[0] = value;
}

void Multiplayer_session::store_replicated_vector(int kind, int object, int field, const float v[4]) {
    Optional_lock lock(session_lock);
    if (Replicated_value* e = replicated_entry(kind, object, field)) std::copy(v, v + 4, e->vector);
}

// Gives zeros when the object or field is out of range. It takes the lock and cannot be const,
// because the lookup may grow the table.
void Multiplayer_session::get_replicated_vector(int kind, int object, int field, float out[4]) {
    Optional_lock lock(session_lock);
    const Replicated_value* e = replicated_entry(kind, object, field);
    for (int i = 0; i < 4; ++i)
        out[i] = e ? e->vector[i] : 0.0f;
}
