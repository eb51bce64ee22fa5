#include "program/src/multiplayer/Replication.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Agent_state_handlers.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Replicated_agent_fields.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

static_assert(agent_field_signed_32 == Bit_stream::signed_32);

// The selection's view of the agent rows.
constexpr std::array<Replicated_field_spec, agent_replicated_field_count> agent_specs = [] {
    std::array<Replicated_field_spec, agent_replicated_field_count> specs{};
    for (int f = 0; f < agent_replicated_field_count; ++f) {
        const Replicated_agent_field& row = replicated_agent_fields[f];
        specs[static_cast<std::size_t>(f)] = {row.weight, row.cost_bits, row.skip_own, row.reapply_seconds};
    }
    return specs;
}();
constexpr Replicated_field_spec player_specs[replicated_player_fields] = {{150, 18}, {1, 15}};
constexpr float player_view_factor = 1000.0f;
// The position field: the offset from the corner of the agent's 20 m cell.
constexpr Agent_field_codec position_codec = replicated_agent_fields[agent_field_position].codec;
constexpr int position_bits = position_codec.bits;
constexpr float position_min = position_codec.min;
constexpr float position_step = position_codec.step;
// Room kept for the players' fields when agent fields fill the candidate list.
constexpr int agent_candidate_limit = replication_candidate_limit - replicated_player_entries;

Replication_scratch scratch_instance;

float as_float(std::int32_t word) {
    return std::bit_cast<float>(word);
}

std::int32_t as_word(float value) {
    return std::bit_cast<std::int32_t>(value);
}

// Integer agent fields: width and offset; Bit_stream::signed_32 for two's complement.
Int_codec int_codec(int field) {
    const Agent_field_codec& c = replicated_agent_fields[field].codec;
    return {c.bits, c.offset};
}

bool float_codec(int field, Float_codec& codec) {
    const Agent_field_codec& c = replicated_agent_fields[field].codec;
    if (c.kind != Agent_field_codec_kind::real) return false;
    codec = {c.bits, c.min, c.step};
    return true;
}

// The value a field of an agent has now, for the fields the host polls.
bool polled_value(const Agent& a, int field, std::int32_t& value) {
    if (field >= agent_field_item_flags_0 && field < agent_field_item_kind_0) {
        value = static_cast<std::int32_t>(a.items[field - agent_field_item_flags_0].word);
        return true;
    }
    if (field >= agent_field_item_kind_0 && field < agent_field_alternate_0) {
        value = a.items[field - agent_field_item_kind_0].kind;
        return true;
    }
    if (field >= agent_field_alternate_0 && field < agent_field_couched_lance) {
        value = a.item_alternative_usages[field - agent_field_alternate_0];
        return true;
    }
    switch (field) {
    case agent_field_walk_state:
        value = a.walk_state;
        return true;
    case agent_field_wielded_right:
    case agent_field_wielded_left:
        value = a.wielded_item[field - agent_field_wielded_right];
        return true;
    case agent_field_acceleration_state:
        value = a.acceleration_state;
        return true;
    case agent_field_strafe_state:
        value = a.strafe_state;
        return true;
    case agent_field_horse_turn_state:
        value = a.horse_turn_state;
        return true;
    case agent_field_hit_points:
        value = a.hit_points_int;
        return true;
    case agent_field_couched_lance:
        value = a.couched_lance_mode;
        return true;
    case agent_field_group_no:
        value = a.group_no;
        return true;
    case agent_field_crouch_mode:
        value = a.crouch_mode;
        return true;
    default:
        return false;
    }
}

// Agents the tables cover: the pool's records, at most the ids the wire can name.
int agent_count(const Battle_context* battle) {
    return battle ? std::min(battle->agents.capacity, replicated_agent_limit) : 0;
}

Replicated_field_value handler_value(int field, const Replicated_value& v) {
    Replicated_field_value out;
    switch (replicated_agent_fields[field].codec.kind) {
    case Agent_field_codec_kind::vector3:
        out.vector = {v.vector[0], v.vector[1], v.vector[2], 0.0f};
        break;
    case Agent_field_codec_kind::real:
        out.real = as_float(v.words[2]);
        break;
    case Agent_field_codec_kind::integer:
        out.integer = v.words[0];
        break;
    }
    return out;
}

bool reapplied_field(int field) {
    return replicated_agent_fields[field].reapply_seconds > 0.0f;
}

// Reads a received value into the entry, stamped with the packet's serial; false (entry unchanged)
// when the stream ended inside it.
bool take_value(Bit_stream& d, int kind, int field, Replicated_value& e, std::uint32_t serial, float now) {
    Replicated_value v = e;
    read_replicated_value(d, kind, field, v);
    if (d.read_failed()) return false;
    if (v.change_stamp < serial) {
        v.change_stamp = serial;
        v.applied_time = now;
    }
    e = v;
    return true;
}

// A candidate's priority and cost beside its position, so that the partition passes read them in
// order instead of through the positions.
struct Selection_key {
    float priority;
    std::int32_t cost_bits;
};
Selection_key selection_keys[replication_candidate_limit];
// The chosen candidates in the order they go out.
std::int32_t write_order[replication_candidate_limit];

// Choose a candidate in order from first while the running cost stays below the budget.
void take_in_order(Replication_scratch& s, int first, int end, std::int64_t running, int budget) {
    for (int i = first; i < end; ++i) {
        running += selection_keys[i].cost_bits;
        if (running >= budget) return;
        s.selected[s.selected_count++] = s.positions[i];
    }
}

// The staleness of a field changed at s, last sent at l, in the frame of counter n: d^4 for a change
// d frames (at most 30) after the last send, else the unacknowledged send's age term. Both are worked
// out and one is picked, so that a run of fields takes no branch.
inline std::uint32_t staleness_term(std::uint32_t l, std::uint32_t s, std::uint32_t n) {
    const std::uint32_t d = std::min<std::uint32_t>(s - l, 30);
    const std::uint32_t changed = d * d * d * d;
    const std::int64_t c = std::clamp<std::int64_t>(static_cast<std::int64_t>(n) - l - 3, 1, 99);
    const std::int64_t e = std::min<std::int64_t>(static_cast<std::int64_t>(l) - s, 200);
    const std::uint32_t sent = static_cast<std::uint32_t>(e * c * c);
    return s > l ? changed : sent;
}

// A client this far behind the change log is no longer waited for: it looks over its tables once.
constexpr std::uint64_t change_log_lag_limit = 1 << 16;

// Drops the front of the change logs that every client writing replication has read.
void trim_change_logs(Multiplayer_session& s) {
    for (int kind = 0; kind < replicated_object_kinds; ++kind) {
        std::vector<std::int32_t>& log = s.change_log[kind];
        const std::uint64_t start = s.change_log_start[kind];
        const std::uint64_t end = start + log.size();
        std::uint64_t keep = end;
        for (int i = 1; i < multiplayer_slot_count; ++i) {
            const Multiplayer_player& p = s.slot(i);
            if (p.state != slot_active || p.ready != 1) continue;
            const std::uint64_t read = p.change_log_read[kind];
            if (read >= start && read < end && end - read <= change_log_lag_limit)
                keep = std::min(keep, read);
        }
        if (keep == start) continue;
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(keep - start));
        s.change_log_start[kind] = keep;
    }
}

// Splits an entry index into its object and field without a division: exact for indices below
// 2^20 and at most 32 fields an object.
struct Index_split {
    std::uint32_t per_object = 1;
    std::uint64_t magic = std::uint64_t{1} << 32;
    explicit Index_split(int fields)
        : per_object(static_cast<std::uint32_t>(std::max(1, fields))),
          magic((std::uint64_t{1} << 32) / per_object + 1) {}
    std::uint32_t object(std::size_t u) const { return static_cast<std::uint32_t>((u * magic) >> 32); }
};

// Brings the slot's pending masks of a kind up to date: the entries its send-state table has just
// grown over (a new or reset client is owed everything stamped), then what the change log noted
// since the slot last read it. A slot the log has left behind looks over the whole table.
void gather_pending_fields(Multiplayer_session& s, Multiplayer_player& p, int kind, std::size_t known) {
    const std::vector<Replicated_value>& table = s.replicated[kind];
    const std::size_t per_object = static_cast<std::size_t>(std::max(1, s.fields_per_object[kind]));
    std::vector<std::uint32_t>& masks = p.pending_fields[kind];
    const std::size_t objects = (table.size() + per_object - 1) / per_object;
    if (masks.size() < objects) masks.resize(objects, 0);
    const std::vector<std::int32_t>& log = s.change_log[kind];
    const std::uint64_t start = s.change_log_start[kind];
    const std::uint64_t end = start + log.size();
    std::uint64_t read = p.change_log_read[kind];
    if (read < start || read > end) {
        known = 0;
        read = end;
    }
    for (std::size_t u = known; u < table.size(); ++u)
        if (table[u].change_stamp != 0) masks[u / per_object] |= 1u << (u % per_object);
    if (read < end) {
        std::vector<std::uint32_t>& merged = s.merged_changes[kind];
        if (s.merged_from[kind] != read || s.merged_to[kind] != end) {
            merged.clear();
            for (std::uint64_t i = read; i < end; ++i) {
                const std::uint32_t noted =
                    static_cast<std::uint32_t>(log[static_cast<std::size_t>(i - start)]);
                const std::size_t object = noted >> change_log_field_bits;
                if (object >= merged.size()) merged.resize(object + 1, 0);
                merged[object] |= 1u << (noted & ((1u << change_log_field_bits) - 1u));
            }
            s.merged_from[kind] = read;
            s.merged_to[kind] = end;
        }
        // Fields past the table's fields of an object name nothing.
        const std::uint32_t fields_mask = per_object >= 32 ? ~0u : (1u << per_object) - 1u;
        // Only from the first object with a change to the last: the client's masks are cold, and a
        // frame changes few of the players'.
        std::size_t n = std::min(masks.size(), merged.size());
        std::size_t object = 0;
        while (object < n && merged[object] == 0)
            ++object;
        while (n > object && merged[n - 1] == 0)
            --n;
        for (; object < n; ++object)
            masks[object] |= merged[object] & fields_mask;
    }
    p.change_log_read[kind] = end;
}

// The fields of a kind's objects first..end (clamped to the client's tables) whose mask bit is set, in index
// order, appended to the gathered lists with where their send states lie; the send states are asked
// for on the way: a client's are cold by the time its next packet is built.
struct Gathered_fields {
    std::uint32_t* u;
    std::uint32_t* object;
    std::uint32_t* state; // the send state's place in the client's table
    std::size_t count = 0;
};

void gather_fields(const Multiplayer_player& p, int kind, const Replicated_value* table, int per_object,
                   std::size_t first, std::size_t end, std::size_t entries, Gathered_fields& g) {
    const std::vector<std::uint32_t>& masks = p.pending_fields[kind];
    const Field_send_table& states = p.field_send[kind];
    end = std::min({end, masks.size(), static_cast<std::size_t>(states.objects())});
    if (first >= end) return;
    const Field_send_state* const state_base = &states.at(0, 0);
    const std::uint32_t objects = static_cast<std::uint32_t>(states.objects());
    // Bits past the fields of an object (left from a table of more fields an object) name nothing.
    const std::uint32_t fields_mask = per_object >= 32 ? ~0u : (1u << per_object) - 1u;
    std::size_t count = g.count;
    for (std::size_t a = first; a < end; ++a) {
        std::uint32_t mask = masks[a] & fields_mask;
        const std::size_t at = a * static_cast<std::size_t>(per_object);
        while (mask != 0) {
            const std::uint32_t f = static_cast<std::uint32_t>(std::countr_zero(mask));
            mask &= mask - 1;
            const std::size_t u = at + f;
            if (u >= entries) break;
            const std::uint32_t state = f * objects + static_cast<std::uint32_t>(a);
            __builtin_prefetch(state_base + state);
            __builtin_prefetch(&table[u].change_stamp);
            g.u[count] = static_cast<std::uint32_t>(u);
            g.object[count] = static_cast<std::uint32_t>(a);
            g.state[count] = state;
            ++count;
        }
    }
    g.count = count;
}

// Calls visit(u, object, field) for every pending field of the objects first..end in increasing
// index order; visit answers false to stop. A field the client has (acknowledged, or never stamped)
// is dropped from the mask first. The pending fields are gathered before they are looked at, with
// their entries and send states fetched ahead: a client's send states are cold by the time its next
// packet is built.
template <typename Visit>
bool visit_pending_fields(Multiplayer_player& p, const std::vector<Replicated_value>& table, int kind,
                          int per_object, std::size_t first, std::size_t end, Visit&& visit) {
    thread_local std::vector<std::uint32_t> lists[3];
    std::vector<std::uint32_t>& masks = p.pending_fields[kind];
    const Field_send_table& states = p.field_send[kind];
    if (states.per_object() != per_object || first >= end) return true;
    const std::size_t room = (end - first) * static_cast<std::size_t>(per_object);
    if (lists[0].size() < room) {
        for (std::vector<std::uint32_t>& list : lists)
            list.resize(room);
    }
    Gathered_fields g{lists[0].data(), lists[1].data(), lists[2].data()};
    gather_fields(p, kind, table.data(), per_object, first, end, table.size(), g);
    for (std::size_t i = 0; i < g.count; ++i) {
        const int object = static_cast<int>(g.object[i]);
        const int field = static_cast<int>(g.u[i] - g.object[i] * static_cast<std::uint32_t>(per_object));
        const std::uint32_t stamp = table[g.u[i]].change_stamp;
        if (stamp == 0 || states.at(object, field).acked_serial >= stamp) {
            masks[g.object[i]] &= ~(1u << field);
            continue;
        }
        if (!visit(static_cast<std::size_t>(g.u[i]), object, field)) return false;
    }
    return true;
}

} // namespace

Battle_context* battle_of(Network_context& net) {
    if (net.battle) return net.battle;
    return has_current_battle() ? &current_battle() : nullptr;
}

const Replicated_field_spec& replicated_field_spec(int kind, int field) {
    static constexpr Replicated_field_spec none{};
    if (kind == replicated_kind_agent && field >= 0 && field < agent_replicated_field_count)
        return agent_specs[field];
    if (kind == 1 && field >= 0 && field < replicated_player_fields) return player_specs[field];
    return none;
}

Replication_scratch& replication_scratch() {
    return scratch_instance;
}

namespace {

// The block's compare of the partition: bit j of lower is key j's priority below p, unequal its
// priority neither below nor equal to p (an unordered one is neither); the costs of the keys not
// below are added to sum.
void compare_block(const Selection_key* keys, int n, float p, std::uint64_t& lower, std::uint64_t& unequal,
                   std::int64_t& sum) {
    lower = 0;
    unequal = 0;
    int j = 0;
#if defined(__SSE2__)
    // Four keys from two loads: their priorities and costs apart. A block's 64 costs of at most
    // 2^26 each cannot overflow a lane; wider costs take the plain loop.
    const __m128 pivot = _mm_set1_ps(p);
    __m128i costs = _mm_setzero_si128();
    for (; j + 4 <= n; j += 4) {
        const __m128 a = _mm_loadu_ps(&keys[j].priority);
        const __m128 b = _mm_loadu_ps(&keys[j + 2].priority);
        const __m128 priority = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i cost = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 below = _mm_cmplt_ps(priority, pivot);
        const __m128 equal = _mm_cmpeq_ps(priority, pivot);
        lower |= static_cast<std::uint64_t>(_mm_movemask_ps(below)) << j;
        unequal |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_or_ps(below, equal)) ^ 15) << j;
        costs = _mm_add_epi32(costs, _mm_andnot_si128(_mm_castps_si128(below), cost));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), costs);
    sum += static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; j < n; ++j) {
        const Selection_key& k = keys[j];
        const std::uint64_t below = k.priority < p ? 1u : 0u;
        lower |= below << j;
        unequal |= ((1u - below) & (k.priority == p ? 0u : 1u)) << j;
        sum += k.cost_bits & static_cast<std::int32_t>(below - 1u);
    }
}

// The selection over keys already in selection_keys, beside the positions first..end.
void select_from_keys(int budget, int first, int end, bool narrow_costs) {
    Replication_scratch& s = scratch_instance;
    Selection_key* keys = selection_keys;
    while (first < end) {
        const int length = end - first;
        int pivot = first;
        if (length > 1) {
            Random_seed = Random_seed * 214013u + 2531011u;
            pivot = first + static_cast<int>((Random_seed >> 16) & 32767u) % length;
        }
        const float p = keys[pivot].priority;
        // Lower priorities to the front in their order, each swapped with the first of the back part;
        // c starts the back part (p or more), whose cost is summed on the way. A swap only writes
        // positions already passed, so a block's comparisons can all be made before its swaps.
        int c = first;
        std::int64_t sum = 0;
        bool all_equal = true;
        for (int block = first; block < end; block += 64) {
            const int n = std::min(64, end - block);
            std::uint64_t lower = 0;
            std::uint64_t unequal = 0;
            if (narrow_costs) {
                compare_block(keys + block, n, p, lower, unequal, sum);
            } else {
                for (int j = 0; j < n; ++j) {
                    const Selection_key& k = keys[block + j];
                    const std::uint64_t below = k.priority < p ? 1u : 0u;
                    lower |= below << j;
                    unequal |= ((1u - below) & (k.priority == p ? 0u : 1u)) << j;
                    sum += k.cost_bits & static_cast<std::int32_t>(below - 1u);
                }
            }
            all_equal = all_equal && unequal == 0;
            while (lower != 0) {
                const int i = block + std::countr_zero(lower);
                lower &= lower - 1;
                std::swap(s.positions[i], s.positions[c]);
                std::swap(keys[i], keys[c]);
                ++c;
            }
        }
        if (sum > budget) {
            if (all_equal && c == first) {
                take_in_order(s, first, end, 0, budget);
                return;
            }
            first = c;
            continue;
        }
        std::copy(s.positions + c, s.positions + end, s.selected + s.selected_count);
        s.selected_count += end - c;
        const int limit = std::min(static_cast<int>(static_cast<float>(budget) * 0.9f), budget - 100);
        if (sum < limit && length > 1) {
            budget -= static_cast<int>(sum);
            end = c;
            continue;
        }
        take_in_order(s, first, c, sum, budget);
        return;
    }
}

// Whether every cost lies within what a lane of compare_block can sum.
bool narrow(int cost) {
    return cost >= -(1 << 26) && cost <= (1 << 26);
}

} // namespace

void select_replication_candidates(int budget, int first, int end) {
    Replication_scratch& s = scratch_instance;
    bool narrow_costs = true;
    for (int i = first; i < end; ++i) {
        const Replication_candidate& c = s.candidates[s.positions[i]];
        selection_keys[i] = {c.priority, c.cost_bits};
        narrow_costs = narrow_costs && narrow(c.cost_bits);
    }
    select_from_keys(budget, first, end, narrow_costs);
}

std::uint32_t replication_staleness(const Field_send_state& state, std::uint32_t s, std::uint32_t n) {
    return staleness_term(state.last_sent_serial, s, n);
}

namespace {

// Where a client looks from: its agent in use (position and look direction), else its slot's
// position record with no direction.
struct Viewpoint {
    qorVector from;
    qorVector look;
    bool has_look = false;
};

Viewpoint viewpoint_of(const Battle_context* battle, const Multiplayer_session& session, int slot) {
    Viewpoint v;
    const Multiplayer_player& p = session.slot(slot);
    if (const Agent* own = battle ? battle->agent_at(p.agent) : nullptr) {
        v.from = own->position;
        v.look = own->control.look_dir;
        v.has_look = true;
    } else {
        v.from = {p.position.v[0], p.position.v[1], p.position.v[2], 0.0f};
    }
    return v;
}

float view_factor_from(const Battle_context* battle, const Viewpoint& view, int agent) {
    const Agent* a = battle ? battle->agent_at(agent) : nullptr;
    if (!a) return 10.0f;
    if (battle->player_agent == agent) return 10000.0f;
    const float dx = a->position.x - view.from.x;
    const float dy = a->position.y - view.from.y;
    const float dz = a->position.z - view.from.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < 10.0f) return 1000.0f;
    const float r = 70.0f / (d + 10.0f);
    float f = r * r;
    if (view.has_look) {
        const float c = (view.look.x * dx + view.look.y * dy + view.look.z * dz) / d;
        if (c > 0.5f)
            f *= 3.0f * c + 1.0f;
        else if (c < 0.0f)
            f *= 0.2f;
    }
    return f;
}

// The agents' places as the frame's change detection left them, packed for the view factors that
// every client's packet takes of all of them. Rebuilt for a new detection pass, counter, session or
// battle: the frame step detects changes right before it sends, and agents do not move between.
struct Agent_places {
    std::uint64_t pass = 0;
    std::uint32_t counter = 0;
    const Multiplayer_session* session = nullptr;
    const Battle_context* battle = nullptr;
    int count = 0;
    int player_agent = -1;
    float x[replicated_agent_limit] = {};
    float y[replicated_agent_limit] = {};
    float z[replicated_agent_limit] = {};
    std::uint8_t in_use[replicated_agent_limit] = {};
};
thread_local Agent_places agent_places;
std::atomic<std::uint64_t> detection_passes{0};

const Agent_places& places_of(const Battle_context* battle, const Multiplayer_session& session, int count) {
    Agent_places& k = agent_places;
    count = std::min(count, replicated_agent_limit);
    const std::uint64_t pass = detection_passes.load(std::memory_order_relaxed);
    if (k.pass == pass && k.counter == session.packet_counter && k.session == &session &&
        k.battle == battle && k.count == count)
        return k;
    k.pass = pass;
    k.counter = session.packet_counter;
    k.session = &session;
    k.battle = battle;
    k.count = count;
    k.player_agent = battle ? battle->player_agent : -1;
    for (int a = 0; a < count; ++a) {
        const Agent* agent = battle ? battle->agent_at(a) : nullptr;
        k.in_use[a] = agent ? 1 : 0;
        k.x[a] = agent ? agent->position.x : 0.0f;
        k.y[a] = agent ? agent->position.y : 0.0f;
        k.z[a] = agent ? agent->position.z : 0.0f;
    }
    return k;
}

// view_factor_from for every agent of the places at once (four at a time where the processor has
// the instructions: the same operations in the same order, each rounded alike).
void view_factors(const Agent_places& k, const Viewpoint& view, float* out) {
    const float lx = view.has_look ? view.look.x : 0.0f;
    const float ly = view.has_look ? view.look.y : 0.0f;
    const float lz = view.has_look ? view.look.z : 0.0f;
    int a = 0;
#if defined(__SSE2__)
    const __m128 fx = _mm_set1_ps(view.from.x), fy = _mm_set1_ps(view.from.y), fz = _mm_set1_ps(view.from.z);
    const __m128 vlx = _mm_set1_ps(lx), vly = _mm_set1_ps(ly), vlz = _mm_set1_ps(lz);
    const __m128 ten = _mm_set1_ps(10.0f), seventy = _mm_set1_ps(70.0f), near = _mm_set1_ps(1000.0f);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 three = _mm_set1_ps(3.0f), behind = _mm_set1_ps(0.2f);
    for (; a + 4 <= k.count; a += 4) {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(k.x + a), fx);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(k.y + a), fy);
        const __m128 dz = _mm_sub_ps(_mm_loadu_ps(k.z + a), fz);
        const __m128 d =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        const __m128 r = _mm_div_ps(seventy, _mm_add_ps(d, ten));
        __m128 f = _mm_mul_ps(r, r);
        if (view.has_look) {
            const __m128 c = _mm_div_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(vlx, dx), _mm_mul_ps(vly, dy)), _mm_mul_ps(vlz, dz)), d);
            const __m128 ahead = _mm_cmpgt_ps(c, half);
            const __m128 back = _mm_cmplt_ps(c, zero);
            const __m128 turn = _mm_or_ps(
                _mm_and_ps(ahead, _mm_add_ps(_mm_mul_ps(three, c), one)),
                _mm_andnot_ps(ahead, _mm_or_ps(_mm_and_ps(back, behind), _mm_andnot_ps(back, one))));
            f = _mm_mul_ps(f, turn);
        }
        const __m128 close = _mm_cmplt_ps(d, ten);
        _mm_storeu_ps(out + a, _mm_or_ps(_mm_and_ps(close, near), _mm_andnot_ps(close, f)));
    }
#endif
    for (; a < k.count; ++a) {
        const float dx = k.x[a] - view.from.x;
        const float dy = k.y[a] - view.from.y;
        const float dz = k.z[a] - view.from.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float r = 70.0f / (d + 10.0f);
        const float c = (lx * dx + ly * dy + lz * dz) / d;
        const float turn = !view.has_look ? 1.0f : c > 0.5f ? 3.0f * c + 1.0f : c < 0.0f ? 0.2f : 1.0f;
        out[a] = d < 10.0f ? 1000.0f : r * r * turn;
    }
    for (int a = 0; a < k.count; ++a)
        if (!k.in_use[a]) out[a] = 10.0f;
    if (k.player_agent >= 0 && k.player_agent < k.count && k.in_use[k.player_agent])
        out[k.player_agent] = 10000.0f;
}

} // namespace

float replication_view_factor(const Battle_context* battle, const Multiplayer_session& session, int agent,
                              int slot) {
    return view_factor_from(battle, viewpoint_of(battle, session, slot), agent);
}

bool replicated_float_changed(int kind, int field, float before, float after) {
    Float_codec c;
    if (kind == replicated_kind_agent && float_codec(field, c))
        return rounded_float_field(before, c.bits, c.min, c.step) !=
               rounded_float_field(after, c.bits, c.min, c.step);
    return before != after;
}

bool replicated_vector_changed(int kind, int field, const float before[3], const float after[3]) {
    for (int i = 0; i < 3; ++i) {
        const bool differs =
            kind == replicated_kind_agent && field == agent_field_position
                ? truncated_float_field(before[i], position_bits, position_min, position_step) !=
                      truncated_float_field(after[i], position_bits, position_min, position_step)
                : before[i] != after[i];
        if (differs) return true;
    }
    return false;
}

void reset_replicated_value(int kind, int field, Replicated_value& v) {
    v = Replicated_value{};
    if (kind != replicated_kind_agent || field < 0 || field >= agent_replicated_field_count) return;
    v.words[0] = replicated_agent_fields[field].initial;
}

void write_replicated_value(Bit_stream& s, int kind, int field, const Replicated_value& v) {
    if (kind != replicated_kind_agent) {
        if (field == 0)
            s.write_int(v.words[0], 13);
        else
            s.write_int(v.words[3], 10);
        return;
    }
    const Agent_field_codec& c = replicated_agent_fields[field].codec;
    switch (c.kind) {
    case Agent_field_codec_kind::vector3:
        s.write_vec3(v.vector[0], v.vector[1], v.vector[2], c.bits, c.min, c.step);
        break;
    case Agent_field_codec_kind::real:
        s.write_float(as_float(v.words[2]), c.bits, c.min, c.step);
        break;
    case Agent_field_codec_kind::integer:
        s.write_int(v.words[0], c.bits, c.offset == Bit_stream::signed_32 ? 0 : c.offset);
        break;
    }
}

void read_replicated_value(Bit_stream& s, int kind, int field, Replicated_value& v) {
    if (kind != replicated_kind_agent) {
        if (field == 0)
            v.words[0] = s.read_int(13, Bit_stream::signed_32);
        else
            v.words[3] = s.remaining_bits() < 10 ? 0 : static_cast<std::int32_t>(s.read_uint(10));
        return;
    }
    const Agent_field_codec& c = replicated_agent_fields[field].codec;
    switch (c.kind) {
    case Agent_field_codec_kind::vector3: {
        const qorVector p = s.read_vec3(c.bits, c.min, c.step);
        v.vector[0] = p.x;
        v.vector[1] = p.y;
        v.vector[2] = p.z;
        break;
    }
    case Agent_field_codec_kind::real:
        v.words[2] = as_word(s.read_float(c.bits, c.min, c.step));
        break;
    case Agent_field_codec_kind::integer:
        v.words[0] = s.read_int(c.bits, c.offset);
        break;
    }
}

std::string describe_replicated_value(int kind, int field, const Replicated_value& v) {
    char text[160];
    if (kind != replicated_kind_agent) {
        std::snprintf(text, sizeof text, "player %d = %d", field, field == 0 ? v.words[0] : v.words[3]);
        return text;
    }
    if (field < 0 || field >= agent_replicated_field_count) {
        std::snprintf(text, sizeof text, "agent field %d", field);
        return text;
    }
    const Replicated_agent_field& row = replicated_agent_fields[field];
    switch (row.codec.kind) {
    case Agent_field_codec_kind::vector3:
        std::snprintf(text, sizeof text, "%s = (%g, %g, %g)", row.name, static_cast<double>(v.vector[0]),
                      static_cast<double>(v.vector[1]), static_cast<double>(v.vector[2]));
        break;
    case Agent_field_codec_kind::real:
        std::snprintf(text, sizeof text, "%s = %g", row.name, static_cast<double>(as_float(v.words[2])));
        break;
    case Agent_field_codec_kind::integer:
        std::snprintf(text, sizeof text, "%s = %d", row.name, v.words[0]);
        break;
    }
    return text;
}

// ---- host

namespace {

// A client moves another player's or the host's agents by its own steps from their replicated
// movement states (acceleration and strafe states, a horse's speed and turn). Here the agent may
// stand blocked by its neighbours while it means to move, or come to rest sooner than the client's
// copy: its position does not change, so it would not go out again before a client's re-application
// 3 s later, and the client's copy walks on meanwhile (half a metre in a marching rank). While an
// agent means to move, and for a second after it stopped meaning to, its unchanged position is
// stamped again every few frames.
constexpr std::uint32_t standing_position_refresh_frames = 3;
constexpr std::uint32_t settling_frames = 60;

void refresh_standing_position(Multiplayer_session& s, const Agent& a, int id, std::uint32_t counter) {
    if (a.horse_id != -1 && !a.is_horse_agent()) return; // a rider goes with its horse
    const std::size_t fields = static_cast<std::size_t>(s.fields_per_object[replicated_kind_agent]);
    const std::vector<Replicated_value>& table = s.replicated[replicated_kind_agent];
    const std::size_t at = static_cast<std::size_t>(id) * fields;
    const std::uint32_t stamp = table[at + agent_field_position].change_stamp;
    if (stamp == 0 || counter - stamp < standing_position_refresh_frames) return;
    const auto recent = [&](int field) {
        const std::uint32_t changed = table[at + static_cast<std::size_t>(field)].change_stamp;
        return changed != 0 && counter - changed < settling_frames;
    };
    bool moving = false;
    if (a.is_horse_agent())
        moving = as_float(table[at + agent_field_speed_y].words[2]) != 0.0f || a.horse_turn_state != 0 ||
                 recent(agent_field_speed_y) || recent(agent_field_horse_turn_state);
    else
        moving = a.acceleration_state != 0 || a.strafe_state != 0 || recent(agent_field_acceleration_state) ||
                 recent(agent_field_strafe_state);
    if (moving) s.stamp_replicated(replicated_kind_agent, at + agent_field_position, counter);
}

} // namespace

void Network_server::detect_replicated_changes() {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    const std::uint32_t counter = ++s.packet_counter;
    detection_passes.fetch_add(1, std::memory_order_relaxed);
    const int fields = s.fields_per_object[replicated_kind_agent];
    const Battle_context* battle = battle_of(net_);
    const int agents = agent_count(battle);
    std::vector<Replicated_value>& table = s.replicated[replicated_kind_agent];
    s.resize_replication_table(replicated_kind_agent, agents * fields);
    for (int id = 0; id < agents; ++id) {
        const Agent* a = battle->agent_at(id);
        if (!a) continue;
        for (int f = 0; f < fields; ++f) {
            std::int32_t value;
            if (!polled_value(*a, f, value)) continue;
            const std::size_t u = static_cast<std::size_t>(id * fields + f);
            Replicated_value& e = table[u];
            if (e.words[0] == value) continue;
            e.words[0] = value;
            s.stamp_replicated(replicated_kind_agent, u, counter);
        }
        refresh_standing_position(s, *a, id, counter);
    }
    s.resize_replication_table(1, replicated_player_entries);
    std::vector<Replicated_value>& players = s.replicated[1];
    for (int i = 0; i < multiplayer_slot_count; ++i) {
        const Multiplayer_player& p = s.slot(i);
        const std::size_t score = static_cast<std::size_t>(i * 2);
        if (players[score].words[0] != p.counters[0]) {
            players[score].words[0] = p.counters[0];
            s.stamp_replicated(1, score, counter);
        }
        Replicated_value& ping = players[score + 1];
        if (ping.words[3] != static_cast<std::int16_t>(p.ping)) {
            ping.words[3] = static_cast<std::int16_t>(p.ping);
            s.stamp_replicated(1, score + 1, counter);
        }
    }
    ++s.replicated_generation; // polled values were stored
    trim_change_logs(s);
}

void Network_server::reset_replicated_field(int kind, int index) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    if (kind < 0 || kind >= replicated_object_kinds || index < 0) return;
    std::vector<Replicated_value>& table = s.replicated[kind];
    if (index >= static_cast<int>(table.size())) return;
    ++s.replicated_generation;
    reset_replicated_value(kind, index % s.fields_per_object[kind], table[static_cast<std::size_t>(index)]);
}

void Network_server::fields_acknowledged(int slot, const Sent_packet_record& record) {
    Lock lock(net_.session_lock);
    if (!Multiplayer_session::valid_slot(slot)) return;
    Multiplayer_player& p = net_.session.slot(slot);
    // Where each kind's send states lie: an entry's state is field x objects + object from there.
    struct Kind_states {
        Field_send_state* base = nullptr;
        std::size_t size = 0;
        std::uint32_t objects = 0;
        Index_split split{1};
    } kinds[replicated_object_kinds];
    for (int kind = 0; kind < replicated_object_kinds; ++kind) {
        Field_send_table& states = p.field_send[kind];
        Kind_states& k = kinds[kind];
        k.size = states.size();
        k.base = k.size > 0 ? &states.at(0, 0) : nullptr;
        k.objects = static_cast<std::uint32_t>(states.objects());
        k.split = Index_split(states.per_object());
    }
    // The client's send states are cold here: every one is found and asked for first, then raised.
    thread_local std::vector<Field_send_state*> found;
    if (found.size() < record.fields.size()) found.resize(record.fields.size());
    Field_send_state** const out = found.data();
    std::size_t count = 0;
    // The record has been out of the cache since its packet was written: its entries are asked for
    // a few lines ahead of the one read.
    const Replicated_field_entry* const fields = record.fields.data();
    const std::size_t entries = record.fields.size();
    constexpr std::size_t ahead = 8 * 64 / sizeof(Replicated_field_entry);
    for (std::size_t i = 0; i < std::min(entries, ahead); i += 64 / sizeof(Replicated_field_entry))
        __builtin_prefetch(fields + i);
    for (std::size_t i = 0; i < entries; ++i) {
        if (i % (64 / sizeof(Replicated_field_entry)) == 0 && i + ahead < entries)
            __builtin_prefetch(fields + i + ahead);
        const Replicated_field_entry& e = fields[i];
        const std::uint32_t kind = static_cast<std::uint32_t>(e.kind);
        if (kind >= static_cast<std::uint32_t>(replicated_object_kinds) || e.index < 0) continue;
        const Kind_states& k = kinds[kind];
        const std::size_t u = static_cast<std::size_t>(e.index);
        if (u >= k.size) continue;
        const std::uint32_t object = k.split.object(u);
        const std::uint32_t field = static_cast<std::uint32_t>(u) - object * k.split.per_object;
        Field_send_state* const state = k.base + static_cast<std::size_t>(field) * k.objects + object;
        __builtin_prefetch(state);
        out[count++] = state;
    }
    // A field stays in the client's pending mask: the next pass finds it acknowledged and drops it
    // there, among the states it fetches ahead anyway.
    const std::uint32_t serial = record.serial;
    for (std::size_t i = 0; i < count; ++i)
        out[i]->acked_serial = std::max(out[i]->acked_serial, serial);
}

namespace {

// A replicated value in its codec as one run of bits, low bits first, and its width: what
// write_replicated_value writes.
struct Field_bits {
    std::uint64_t bits = 0;
    int width = 0;
};

// The quantised fields of the codecs, taken with a multiplication by the step's reciprocal where
// that cannot decide otherwise than the division the codec is defined by: its quotient is within a
// few units in the last place of the exact one, so a fraction clear of every boundary by 2^-40 of
// the quotient floors (and rounds) the same. Anywhere else the codec's own function decides.
struct Quantiser {
    int bits;
    float min;
    float step;
    double reciprocal;
    std::uint32_t mask;
    constexpr Quantiser() : Quantiser(1, 0.0f, 1.0f) {}
    constexpr Quantiser(int n, float low, float size)
        : bits(n), min(low), step(size), reciprocal(1.0 / static_cast<double>(size)),
          mask(n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u) {}

    std::uint32_t truncated(float value) const {
        const double d = (static_cast<double>(value) - min) * reciprocal;
        if (std::fabs(d) < 0x1p40) {
            const double i = std::floor(d);
            const double f = d - i;
            const double margin = std::max(1.0, std::fabs(d)) * 0x1p-40;
            if (f > margin && f < 1.0 - margin)
                return static_cast<std::uint32_t>(static_cast<std::int64_t>(d)) & mask;
        }
        return truncated_float_field(value, bits, min, step);
    }
    std::uint32_t rounded(float value) const {
        const double d = (static_cast<double>(value) - min) * reciprocal;
        if (std::fabs(d) < 0x1p40) {
            const double i = std::floor(d);
            const double f = d - i;
            const double margin = std::max(1.0, std::fabs(d)) * 0x1p-40;
            if ((f > margin && f < 0.5 - margin) || (f > 0.5 + margin && f < 1.0 - margin))
                return static_cast<std::uint32_t>(static_cast<std::int64_t>(f > 0.5 ? i + 1.0 : i)) & mask;
        }
        return rounded_float_field(value, bits, min, step);
    }
};

constexpr Quantiser position_quantiser{position_bits, position_min, position_step};
// The float fields' quantisers by field (the others keep an unused one).
constexpr std::array<Quantiser, agent_replicated_field_count> real_quantisers = [] {
    std::array<Quantiser, agent_replicated_field_count> q{};
    for (int f = 0; f < agent_replicated_field_count; ++f) {
        const Agent_field_codec& c = replicated_agent_fields[f].codec;
        if (c.kind == Agent_field_codec_kind::real) q[static_cast<std::size_t>(f)] = {c.bits, c.min, c.step};
    }
    return q;
}();

Field_bits agent_field_bits(int field, const Replicated_value& v) {
    switch (replicated_agent_fields[field].codec.kind) {
    case Agent_field_codec_kind::vector3:
        return {position_quantiser.truncated(v.vector[0]) |
                    std::uint64_t{position_quantiser.truncated(v.vector[1])} << position_bits |
                    std::uint64_t{position_quantiser.truncated(v.vector[2])} << 2 * position_bits,
                3 * position_bits};
    case Agent_field_codec_kind::real: {
        const Quantiser& q = real_quantisers[static_cast<std::size_t>(field)];
        return {q.rounded(as_float(v.words[2])), q.bits};
    }
    case Agent_field_codec_kind::integer:
        break;
    }
    const Int_codec c = int_codec(field);
    const std::uint32_t offset =
        c.offset == Bit_stream::signed_32 ? 0u : static_cast<std::uint32_t>(c.offset);
    const std::uint32_t mask = c.bits >= 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1u;
    return {(static_cast<std::uint32_t>(v.words[0]) - offset) & mask, c.bits};
}

Field_bits player_field_bits(int field, const Replicated_value& v) {
    if (field == 0) return {static_cast<std::uint32_t>(v.words[0]) & 0x1FFFu, 13};
    return {static_cast<std::uint32_t>(v.words[3]) & 0x3FFu, 10};
}

// Each field's width in its codec, by kind.
const std::array<std::array<int, agent_replicated_field_count>, replicated_object_kinds> field_widths = [] {
    std::array<std::array<int, agent_replicated_field_count>, replicated_object_kinds> w{};
    for (int f = 0; f < agent_replicated_field_count; ++f)
        w[0][static_cast<std::size_t>(f)] = agent_field_bits(f, Replicated_value{}).width;
    for (int f = 0; f < replicated_player_fields; ++f)
        w[1][static_cast<std::size_t>(f)] = player_field_bits(f, Replicated_value{}).width;
    return w;
}();

// Asks for the cache lines of size bytes from at, to read (write 0) or to write (1).
void prefetch_range(const void* at, std::size_t size, int write) {
    const char* const begin = static_cast<const char*>(at);
    for (std::size_t offset = 0; offset < size; offset += 64) {
        if (write)
            __builtin_prefetch(begin + offset, 1);
        else
            __builtin_prefetch(begin + offset, 0);
    }
}

// A gap below 2^16 as Bit_stream::write_varint4 writes it: groups of 4 bits, each with a bit that
// says another follows.
inline __attribute__((always_inline)) Field_bits gap_bits(std::uint32_t gap) {
    const std::uint32_t more1 = gap > 15u ? 1u : 0u;
    const std::uint32_t more2 = gap > 255u ? 1u : 0u;
    const std::uint32_t more3 = gap > 4095u ? 1u : 0u;
    const std::uint32_t bits = (gap & 15u) | more1 << 4 | (gap >> 4 & 15u) << 5 | more2 << 9 |
                               (gap >> 8 & 15u) << 10 | more3 << 14 | (gap >> 12 & 15u) << 15;
    return {bits, static_cast<int>(5 * (1 + more1 + more2 + more3))};
}

// What the agent candidates of one client's packet are taken with.
struct Agent_candidate_pass {
    int own;       // the client's agent, or -1
    int own_horse; // the horse it rides, or -1
    std::uint32_t counter;
    const float* factors; // view factors of every agent
};

// The priority pass writes candidates and keys four at a time as these layouts have them.
static_assert(sizeof(Replication_candidate) == 16 && offsetof(Replication_candidate, cost_bits) == 4 &&
              offsetof(Replication_candidate, kind) == 8 && offsetof(Replication_candidate, index) == 12);
static_assert(sizeof(Selection_key) == 8 && offsetof(Selection_key, cost_bits) == 4);
static_assert(replicated_kind_agent == 0);

// The terms of the agent candidates, side by side for the priority pass, with what the writer
// needs of each.
struct Candidate_terms {
    std::uint32_t index[replication_candidate_limit];
    float view[replication_candidate_limit];
    float weight[replication_candidate_limit];
    std::int32_t cost[replication_candidate_limit];
    std::uint32_t stamp[replication_candidate_limit];
    std::uint32_t last_sent[replication_candidate_limit];
    std::uint32_t state[replication_candidate_limit]; // the send state's place in the client's table
    std::uint8_t field[replication_candidate_limit];
};
Candidate_terms candidate_terms;

// What the agents' section is written from.
struct Agent_section {
    const Candidate_terms& terms;
    const std::int32_t* order; // the chosen candidates in index order
    Field_send_state* states;  // the client's agent send states
    const Replicated_value* table;
    std::uint64_t* wire;
    std::uint32_t* wire_generation;
    std::uint32_t generation;
    std::uint32_t counter;
};

// Writes the first count chosen agent fields (fewer once the packet reaches the section's limit):
// their entries and position copies into the record's room, their send states stamped, each gap
// and value as one run of bits. The count written.
__attribute__((noinline)) int write_agent_section(const Agent_section& a, int count,
                                                  Replicated_field_entry* entries,
                                                  std::array<float, 4>* copies, std::size_t& copy,
                                                  Bit_stream::Appender& out) {
    const Candidate_terms& t = a.terms;
    // The values not yet in their codec this generation first, so that the loop below makes no call.
    for (int j = 0; j < count; ++j) {
        const std::uint32_t u = t.index[a.order[j]];
        if (a.wire_generation[u] != a.generation) {
            a.wire[u] = agent_field_bits(t.field[a.order[j]], a.table[u]).bits;
            a.wire_generation[u] = a.generation;
        }
    }
    const int* const widths = field_widths[replicated_kind_agent].data();
    // A field's run is at most 20 bits of gap and 33 of value, and the section ends with the run
    // that reaches its limit.
    constexpr std::int64_t longest_run = 53;
    const bool in_room = out.make_room(std::min<std::int64_t>(
        static_cast<std::int64_t>(count) * longest_run,
        std::max<std::int64_t>(0, replication_section_stop_bits - out.length_bits()) + longest_run));
    std::size_t copied = copy;
    std::uint32_t previous = ~0u;
    int j = 0;
    while (j < count) {
        const int i = a.order[j];
        const std::uint32_t u = t.index[i];
        const int field = t.field[i];
        entries[j].kind = replicated_kind_agent;
        entries[j].index = static_cast<std::int32_t>(u);
        ++j;
        if (field == agent_field_position)
            std::memcpy(copies[copied++].data(), a.table[u].vector, sizeof a.table[u].vector);
        a.states[t.state[i]].last_sent_serial = a.counter;
        const Field_bits gap = gap_bits((u - previous) & 0xFFFFu);
        const std::uint64_t run = gap.bits | a.wire[u] << gap.width;
        const int width = gap.width + widths[field];
        if (in_room)
            out.append_in_room(run, width);
        else
            out.append(run, width);
        previous = u;
        if (out.length_bits() >= replication_section_stop_bits) break;
    }
    copy = copied;
    return j;
}

// The client's agent candidates' terms from the gathered fields (the agent start on, wrapping to 0
// at wrap); their count, and in wrap_at the count before the wrap. A field the client has
// (acknowledged, or never stamped) is dropped from its pending mask instead; the skipped fields of
// its own agent stay pending but are no candidates. A full list (may_fill) stops at the agent that
// would overfill it, where the client's next pass resumes.
template <bool may_fill>
__attribute__((noinline)) int take_agent_candidates(Multiplayer_player& p, const Replicated_value* table,
                                                    int per_object, const Gathered_fields& g,
                                                    std::size_t wrap, const Agent_candidate_pass& pass,
                                                    int& wrap_at) {
    Candidate_terms& t = candidate_terms;
    std::uint32_t* const masks = p.pending_fields[replicated_kind_agent].data();
    const Field_send_state* const state_base =
        g.count > 0 ? &p.field_send[replicated_kind_agent].at(0, 0) : nullptr;
    std::uint32_t skipped_own = 0; // the fields never sent about the client's own agent
    const int spec_count = std::min(per_object, agent_replicated_field_count);
    for (int f = 0; f < spec_count; ++f)
        if (agent_specs[f].skip_own) skipped_own |= 1u << f;
    const std::uint32_t own = static_cast<std::uint32_t>(pass.own);
    const std::uint32_t own_horse = static_cast<std::uint32_t>(pass.own_horse);
    const std::uint32_t fields = static_cast<std::uint32_t>(per_object);
    thread_local std::vector<std::size_t> dropped;
    if (dropped.size() < g.count) dropped.resize(g.count);
    std::uint32_t drops = 0;
    int n = 0;
    wrap_at = -1;
    std::uint32_t agent = ~0u;
    for (std::size_t i = 0; i < g.count; ++i) {
        if (i == wrap) wrap_at = n;
        const std::uint32_t u = g.u[i];
        const std::uint32_t a = g.object[i];
        const std::uint32_t f = u - a * fields;
        const std::uint32_t stamp = table[u].change_stamp;
        const Field_send_state state = state_base[g.state[i]];
        // Worked out without branches: whether the field is owed, and whether it is skipped.
        const std::uint32_t owed =
            static_cast<std::uint32_t>(stamp != 0) & static_cast<std::uint32_t>(state.acked_serial < stamp);
        // The masks are cleared after the loop: a store here that the next field's load of the same
        // mask waited on would chain every field's loads to the one before.
        dropped[drops] = i;
        drops += owed ^ 1u;
        if constexpr (may_fill) {
            if (owed != 0 && a != agent) {
                agent = a;
                if (n + per_object > agent_candidate_limit) {
                    p.replication_resume = static_cast<std::int32_t>(a);
                    if (wrap_at < 0) wrap_at = n; // stopped before it wrapped
                    break;
                }
            }
        }
        const std::uint32_t skipped =
            (static_cast<std::uint32_t>(a == own) | static_cast<std::uint32_t>(a == own_horse)) &
            (skipped_own >> (f & 31u));
        const Replicated_field_spec& spec = agent_specs[f];
        t.index[n] = u;
        t.view[n] = pass.factors[a];
        t.weight[n] = static_cast<float>(spec.weight);
        t.cost[n] = spec.cost_bits;
        t.stamp[n] = stamp;
        t.last_sent[n] = state.last_sent_serial;
        t.state[n] = g.state[i];
        t.field[n] = static_cast<std::uint8_t>(f);
        n += static_cast<int>(owed & ~skipped & 1u);
    }
    if (wrap_at < 0) wrap_at = n;
    for (std::uint32_t k = 0; k < drops; ++k) {
        const std::size_t i = dropped[k];
        masks[g.object[i]] &= ~(1u << (g.u[i] - g.object[i] * fields));
    }
    return n;
}

// The agent candidates and the selection's keys of the first n terms, each priority view x weight
// x staleness_term(last_sent, stamp, counter), four at a time where the processor has the
// instructions: every term below 2^24 is exact in a float, so the products round as the scalar
// ones do.
__attribute__((noinline)) void candidate_priorities(Candidate_terms& t, int n, std::uint32_t counter) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i biased_counter = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(counter)), bias);
    const __m128i counter_v = _mm_set1_epi32(static_cast<int>(counter));
    const __m128i thirty = _mm_set1_epi32(30);
    const __m128i biased_thirty = _mm_xor_si128(thirty, bias);
    const __m128i biased_four = _mm_xor_si128(_mm_set1_epi32(4), bias);
    const __m128i biased_102 = _mm_xor_si128(_mm_set1_epi32(102), bias);
    const __m128i biased_200 = _mm_xor_si128(_mm_set1_epi32(200), bias);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i three = _mm_set1_epi32(3);
    const __m128i ninety_nine = _mm_set1_epi32(99);
    const __m128i two_hundred = _mm_set1_epi32(200);
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.stamp + i));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.last_sent + i));
        const __m128i biased_s = _mm_xor_si128(s, bias);
        const __m128i biased_l = _mm_xor_si128(l, bias);
        // A change after the last send: d = min(s - l, 30), d^4.
        const __m128i changed_after = _mm_cmpgt_epi32(biased_s, biased_l);
        const __m128i gap = _mm_sub_epi32(s, l);
        const __m128i d = select(_mm_cmplt_epi32(_mm_xor_si128(gap, bias), biased_thirty), gap, thirty);
        const __m128 df = _mm_cvtepi32_ps(d);
        const __m128 d2 = _mm_mul_ps(df, df);
        const __m128 changed = _mm_mul_ps(d2, d2);
        // Else the unacknowledged send: c = clamp(n - l - 3, 1, 99) (1 when l is past n),
        // e = min(l - s, 200), e c^2.
        const __m128i age = _mm_sub_epi32(counter_v, l);
        const __m128i biased_age = _mm_xor_si128(age, bias);
        __m128i c = select(_mm_cmplt_epi32(biased_age, biased_four), one, _mm_sub_epi32(age, three));
        c = select(_mm_cmpgt_epi32(biased_age, biased_102), ninety_nine, c);
        c = select(_mm_cmpgt_epi32(biased_l, biased_counter), one, c);
        const __m128i lead = _mm_sub_epi32(l, s);
        const __m128i e = select(_mm_cmplt_epi32(_mm_xor_si128(lead, bias), biased_200), lead, two_hundred);
        const __m128 cf = _mm_cvtepi32_ps(c);
        const __m128 sent = _mm_mul_ps(_mm_cvtepi32_ps(e), _mm_mul_ps(cf, cf));
        const __m128 stale = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(changed_after), changed),
                                       _mm_andnot_ps(_mm_castsi128_ps(changed_after), sent));
        const __m128 view_weight = _mm_mul_ps(_mm_loadu_ps(t.view + i), _mm_loadu_ps(t.weight + i));
        const __m128 priority = _mm_mul_ps(view_weight, stale);
        // The selection's keys (priority, cost) and the candidates (priority, cost, kind 0, index),
        // four of each.
        const __m128 cost = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cost + i)));
        const __m128 index = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.index + i)));
        const __m128 kind_index_low = _mm_unpacklo_ps(_mm_setzero_ps(), index);
        const __m128 kind_index_high = _mm_unpackhi_ps(_mm_setzero_ps(), index);
        const __m128 keys_low = _mm_unpacklo_ps(priority, cost);
        const __m128 keys_high = _mm_unpackhi_ps(priority, cost);
        _mm_storeu_ps(&selection_keys[i].priority, keys_low);
        _mm_storeu_ps(&selection_keys[i + 2].priority, keys_high);
        float* const candidates = &scratch_instance.candidates[i].priority;
        _mm_storeu_ps(candidates, _mm_movelh_ps(keys_low, kind_index_low));
        _mm_storeu_ps(candidates + 4, _mm_movehl_ps(kind_index_low, keys_low));
        _mm_storeu_ps(candidates + 8, _mm_movelh_ps(keys_high, kind_index_high));
        _mm_storeu_ps(candidates + 12, _mm_movehl_ps(kind_index_high, keys_high));
    }
#endif
    for (; i < n; ++i) {
        const float priority =
            t.view[i] * t.weight[i] * static_cast<float>(staleness_term(t.last_sent[i], t.stamp[i], counter));
        scratch_instance.candidates[i] = {priority, t.cost[i], replicated_kind_agent,
                                          static_cast<std::int32_t>(t.index[i])};
        selection_keys[i] = {priority, t.cost[i]};
    }
    scratch_instance.count = n;
}

// The client's agent candidates into the scratch and the selection's keys, from the agent start on
// and wrapping to 0; the count of candidates before the wrap (0 when start is 0).
int add_agent_candidates(Multiplayer_player& p, const std::vector<Replicated_value>& table, int per_object,
                         int start, int agents, const Agent_candidate_pass& pass) {
    const Field_send_table& states = p.field_send[replicated_kind_agent];
    if (states.per_object() != per_object) return 0;
    // The pending fields: their entries, objects and send state places.
    thread_local std::vector<std::uint32_t> gathered[3];
    const std::size_t room = static_cast<std::size_t>(agents) * static_cast<std::size_t>(per_object);
    if (gathered[0].size() < room) {
        for (std::vector<std::uint32_t>& list : gathered)
            list.resize(room);
    }
    Gathered_fields g{gathered[0].data(), gathered[1].data(), gathered[2].data()};
    gather_fields(p, replicated_kind_agent, table.data(), per_object, static_cast<std::size_t>(start),
                  static_cast<std::size_t>(agents), table.size(), g);
    const std::size_t wrap = start == 0 ? 0 : g.count;
    gather_fields(p, replicated_kind_agent, table.data(), per_object, 0, static_cast<std::size_t>(start),
                  table.size(), g);
    // The list cannot fill while every gathered field fits with room for one more agent's.
    int wrap_at = 0;
    const int n = g.count + static_cast<std::size_t>(per_object) <= agent_candidate_limit
                      ? take_agent_candidates<false>(p, table.data(), per_object, g, wrap, pass, wrap_at)
                      : take_agent_candidates<true>(p, table.data(), per_object, g, wrap, pass, wrap_at);
    candidate_priorities(candidate_terms, n, pass.counter);
    return start == 0 ? 0 : wrap_at;
}

} // namespace

void Network_server::write_replication(int slot, Bit_stream& packet, Sent_packet_record& record) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    Multiplayer_player& p = s.slot(slot);
    const std::uint32_t counter = s.packet_counter;
    const Battle_context* battle = battle_of(net_);
    const int fields = s.fields_per_object[replicated_kind_agent];
    // The client's own lists have been out of the cache since its last packet: they are asked for
    // now, and the view factors worked out while they come.
    for (int kind = 0; kind < replicated_object_kinds; ++kind)
        prefetch_range(p.pending_fields[kind].data(), p.pending_fields[kind].size() * sizeof(std::uint32_t),
                       0);
    prefetch_range(record.fields.data(), record.fields.capacity() * sizeof(Replicated_field_entry), 1);
    prefetch_range(record.position_copies.data(),
                   record.position_copies.capacity() * sizeof(record.position_copies[0]), 1);
    const std::vector<Replicated_value>& agent_table = s.replicated[replicated_kind_agent];
    const int agents = static_cast<int>(agent_table.size()) / fields;
    const Viewpoint viewpoint = viewpoint_of(battle, s, slot);
    const Agent_places& places = places_of(battle, s, agents);
    // Every agent's view factor: the ids past the places (a table grown beyond the ids the wire
    // names) one by one.
    thread_local std::vector<float> factors;
    if (factors.size() < static_cast<std::size_t>(std::max(agents, replicated_agent_limit)))
        factors.resize(static_cast<std::size_t>(std::max(agents, replicated_agent_limit)));
    view_factors(places, viewpoint, factors.data());
    for (int a = places.count; a < agents; ++a)
        factors[static_cast<std::size_t>(a)] = view_factor_from(battle, viewpoint, a);

    for (int kind = 0; kind < replicated_object_kinds; ++kind) {
        const std::size_t known =
            p.field_send[kind].per_object() == s.fields_per_object[kind] ? p.field_send[kind].size() : 0;
        p.grow_field_send_table(kind, static_cast<int>(s.replicated[kind].size()));
        gather_pending_fields(s, p, kind, known);
    }
    Replication_scratch& x = scratch_instance;
    x.count = 0;
    x.selected_count = 0;

    // Agent candidates, only where a field is pending; from where the last full pass stopped so that
    // no agent waits forever.
    int own = -1;
    int own_horse = -1;
    if (const Agent* a = battle ? battle->agent_at(p.agent) : nullptr) {
        own = a->id;
        if (!a->is_horse_agent()) own_horse = a->horse_id;
    }
    const int start = agents > 0 ? p.replication_resume % agents : 0;
    p.replication_resume = 0;
    const Agent_candidate_pass pass{own, own_horse, counter, factors.data()};
    int wrap_at = add_agent_candidates(p, agent_table, fields, start, agents, pass);
    if (start == 0) wrap_at = 0;
    const int agent_candidates = x.count;
    const std::vector<Replicated_value>& player_table = s.replicated[1];
    Field_send_table& player_states = p.field_send[1];
    visit_pending_fields(p, player_table, 1, replicated_player_fields, 0, multiplayer_slot_count,
                         [&](std::size_t u, int object, int f) {
                             const Replicated_field_spec& spec = player_specs[f];
                             Replication_candidate& c = x.candidates[x.count++];
                             c.priority =
                                 player_view_factor * static_cast<float>(spec.weight) *
                                 static_cast<float>(replication_staleness(
                                     player_states.at(object, f), player_table[u].change_stamp, counter));
                             c.cost_bits = spec.cost_bits;
                             c.kind = 1;
                             c.index = static_cast<std::int32_t>(u);
                             selection_keys[x.count - 1] = {c.priority, c.cost_bits};
                             return true;
                         });

    int budget = p.packet_budget * 8;
    if (budget < packet.length_bits() + 500) budget = replication_section_stop_bits;
    for (int i = 0; i < x.count; ++i)
        x.positions[i] = i;
    // The keys are in place beside the positions; every field's cost is a narrow one.
    select_from_keys(budget - packet.length_bits(), 0, x.count, true);
    // Sections list their fields by increasing index: candidates were added in index order, the
    // agents' from start on and then wrapping to 0, so three runs of candidates give that order.
    std::uint8_t* const chosen = x.chosen;
    std::memset(chosen, 0, static_cast<std::size_t>(x.count));
    for (int i = 0; i < x.selected_count; ++i)
        chosen[x.selected[i]] = 1;
    std::int32_t* const order = write_order;
    const Candidate_terms& terms = candidate_terms;
    int ordered = 0;
    int positions = 0; // the chosen position fields
    for (const auto& [from, to] : {std::pair{wrap_at, agent_candidates}, std::pair{0, wrap_at}}) {
        for (int i = from; i < to; ++i) {
            order[ordered] = i;
            ordered += chosen[i];
            positions += chosen[i] & (terms.field[i] == agent_field_position ? 1 : 0);
        }
    }
    const int agent_ordered = ordered;
    for (int i = agent_candidates; i < x.count; ++i) {
        order[ordered] = i;
        ordered += chosen[i];
    }

    // Each value in its codec, kept while the tables stay unchanged: every client of a send pass is
    // written from the same values.
    for (int kind = 0; kind < replicated_object_kinds; ++kind) {
        if (s.wire_bits[kind].size() < s.replicated[kind].size()) {
            s.wire_bits[kind].resize(s.replicated[kind].size());
            s.wire_generation[kind].resize(s.replicated[kind].size(), 0);
        }
    }
    const std::uint32_t generation = s.replicated_generation;
    // The record's entries, as many as it can hold of the chosen, and the copies of the positions
    // among them, written in place.
    const std::size_t first_entry = record.fields.size();
    const std::size_t entry_limit = std::min(static_cast<std::size_t>(ordered),
                                             static_cast<std::size_t>(std::max<std::ptrdiff_t>(
                                                 0, static_cast<std::ptrdiff_t>(sent_record_field_limit) -
                                                        static_cast<std::ptrdiff_t>(first_entry))));
    record.fields.resize(first_entry + entry_limit);
    Replicated_field_entry* const entries = record.fields.data() + first_entry;
    std::size_t entry = 0;
    const std::size_t first_copy = record.position_copies.size();
    record.position_copies.resize(first_copy + static_cast<std::size_t>(positions));
    std::array<float, 4>* const copies = record.position_copies.data() + first_copy;
    std::size_t copy = 0;
    Bit_stream::Appender out(packet);
    {
        // The agents' section, from what the candidate pass kept of each.
        Field_send_table& states = p.field_send[replicated_kind_agent];
        const Agent_section section{terms,
                                    order,
                                    states.objects() > 0 ? &states.at(0, 0) : nullptr,
                                    s.replicated[replicated_kind_agent].data(),
                                    s.wire_bits[replicated_kind_agent].data(),
                                    s.wire_generation[replicated_kind_agent].data(),
                                    generation,
                                    counter};
        const int count = static_cast<int>(std::min(static_cast<std::size_t>(agent_ordered), entry_limit));
        entry = static_cast<std::size_t>(write_agent_section(section, count, entries, copies, copy, out));
        out.append(0, 5); // the gap 0 that ends the section
    }
    {
        // The players' section.
        const Index_split split(replicated_player_fields);
        Field_send_table& states = p.field_send[replicated_kind_player];
        const Replicated_value* const table = s.replicated[replicated_kind_player].data();
        std::uint64_t* const wire = s.wire_bits[replicated_kind_player].data();
        std::uint32_t* const wire_generation = s.wire_generation[replicated_kind_player].data();
        std::int64_t previous = -1;
        for (int j = agent_ordered; j < ordered && entry < entry_limit; ++j) {
            const int u = x.candidates[order[j]].index;
            const std::uint32_t object = split.object(static_cast<std::size_t>(u));
            const int field = u - static_cast<int>(object * split.per_object);
            entries[entry].kind = replicated_kind_player;
            entries[entry].index = u;
            ++entry;
            states.at(static_cast<int>(object), field).last_sent_serial = counter;
            const Field_bits gap = gap_bits(static_cast<std::uint32_t>(u - previous) & 0xFFFFu);
            Field_bits value{wire[u], field_widths[replicated_kind_player][static_cast<std::size_t>(field)]};
            if (wire_generation[u] != generation) {
                value = player_field_bits(field, table[u]);
                wire[u] = value.bits;
                wire_generation[u] = generation;
            }
            out.append(gap.bits | value.bits << gap.width, gap.width + value.width);
            previous = u;
            if (out.length_bits() >= replication_section_stop_bits) break;
        }
        out.append(0, 5); // the gap 0 that ends the section
    }
    record.fields.resize(first_entry + entry);
    record.position_copies.resize(first_copy + copy);
}

// ---- client

void Network_client::reset_replicated_field(int kind, int index) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    if (kind < 0 || kind >= replicated_object_kinds || index < 0) return;
    std::vector<Replicated_value>& table = s.client_replicated[kind];
    if (index >= static_cast<int>(table.size())) return;
    reset_replicated_value(kind, index % s.fields_per_object[kind], table[static_cast<std::size_t>(index)]);
}

bool Network_client::read_replication(Bit_stream& d) {
    Lock lock(net_.session_lock);
    Multiplayer_session& s = net_.session;
    const std::uint32_t r = static_cast<std::uint32_t>(d.packet_serial);
    const float t = static_cast<float>(static_cast<double>(Clocks[mission_clock]) / ticks_per_unit);
    Battle_context* battle = battle_of(net_);
    const int fields = s.fields_per_object[replicated_kind_agent];
    const int agents = agent_count(battle);
    s.resize_client_replication(replicated_kind_agent, agents * fields);
    bool well_formed = true;

    // Agent section. An index past the ids the wire can name is a hostile or broken peer.
    std::vector<Replicated_value>& table = s.client_replicated[replicated_kind_agent];
    std::int64_t p = -1;
    const std::int64_t agent_limit = static_cast<std::int64_t>(replicated_agent_limit) * fields;
    for (;;) {
        const std::uint32_t gap = d.read_varint4();
        if (d.read_failed()) {
            well_formed = false;
            break;
        }
        if (gap == 0) break;
        p += gap;
        if (p >= agent_limit) {
            well_formed = false;
            break;
        }
        s.resize_client_replication(replicated_kind_agent, static_cast<int>(p) + 1);
        // A value cut off by the end of the packet is not taken.
        if (!take_value(d, replicated_kind_agent, static_cast<int>(p % fields),
                        table[static_cast<std::size_t>(p)], r, t)) {
            well_formed = false;
            break;
        }
    }

    // Apply what arrived; re-apply the fields of a period that have not come for that long.
    for (int id = 0; battle && id < agents; ++id) {
        Agent* a = battle->agent_at(id);
        if (!a) continue;
        for (int f = 0; f < fields; ++f) {
            const std::size_t u = static_cast<std::size_t>(id * fields + f);
            if (u >= table.size()) break;
            Replicated_value& e = table[u];
            if (e.change_stamp == 0 || !a->accepts_message_kind(f)) continue;
            if (e.change_stamp != r) {
                if (!reapplied_field(f) || !(t - e.applied_time > agent_specs[f].reapply_seconds)) continue;
                e.applied_time = t;
            }
            apply_agent_field(*a, f, handler_value(f, e));
        }
    }
    if (!well_formed) return false;

    // Player section.
    s.resize_client_replication(1, replicated_player_entries);
    std::vector<Replicated_value>& players = s.client_replicated[1];
    p = -1;
    for (;;) {
        const std::uint32_t gap = d.read_varint4();
        if (d.read_failed()) return false;
        if (gap == 0) break;
        p += gap;
        if (p >= replicated_player_entries) return false;
        Replicated_value& e = players[static_cast<std::size_t>(p)];
        if (!take_value(d, 1, static_cast<int>(p % replicated_player_fields), e, r, t)) return false;
        const int slot = static_cast<int>(p / replicated_player_fields);
        if (e.change_stamp != r) continue;
        if (p % replicated_player_fields == 0)
            s.slot(slot).counters[0] = static_cast<std::int16_t>(e.words[0]);
        else
            s.slot(slot).ping = static_cast<std::uint16_t>(e.words[3]);
    }
    return true;
}
