// Questions scripts ask about the campaign: troops' money, levels, attributes and hit points; troop
// counts of parties; the conversation's partner and speakers; party AI values and template
// counters; random picks of quests, parties, troops and item kinds; the hour of the day.
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <cmath>
#include <utility>

const Party_template* party_template_read(std::int64_t id) {
    // is_party_template_id in one test: the count is never negative, and a negative id is a large
    // unsigned one.
    const std::uint32_t index = static_cast<std::uint32_t>(id);
    return index < static_cast<std::uint32_t>(party_template_count) ? &party_templates[index] : nullptr;
}

namespace {

constexpr std::uint32_t quest_started = 0x100;
constexpr int two_index_try_limit = 100000;

Game& game() {
    return *current_game;
}

const Troop& troop_of(std::int32_t id) {
    return game().troops[id];
}

Party& party_of(std::int32_t id) {
    return game().parties.get(id);
}

bool has_main_party() {
    return current_game && game().parties.is_valid_id(game().main_party_id);
}

// dest = a field of the troop (operand 1).
template <class Read> void store_troop_field(Opcode_call& call, Read read) {
    const std::int32_t troop = call.int_value(1);
    if (check_troop_id(troop)) call.store(read(troop_of(troop)));
}

// dest = a field of the party (operand 1).
template <class Read> void store_party_field(Opcode_call& call, Read read) {
    const std::int32_t party = call.int_value(1);
    if (check_party_id(party)) call.store(read(party_of(party)));
}

// The rows that once reached their record without a check: a bad id is reported and 0 stored.
template <bool (*check)(int), class Read>
void store_checked_or_zero(Opcode_call& call, int operand, Read read) {
    const std::int32_t id = call.int_value(operand);
    call.store(check(id) ? read(id) : 0);
}

// Fields of a troop and of a party these opcodes store, the body's and the runner's read.
struct Troop_money { // 2149
    std::int64_t operator()(const Troop& t) const { return t.money; }
};
struct Troop_level { // 2171
    std::int64_t operator()(const Troop& t) const { return t.level; }
};
struct Troop_faction { // 2173
    std::int64_t operator()(const Troop& t) const { return t.faction; }
};
struct Party_faction { // 2204
    std::int64_t operator()(const Party& p) const { return p.faction; }
};
struct Party_script_ai_behaviour { // 2290
    std::int64_t operator()(const Party& p) const { return p.default_behaviour; }
};
struct Party_script_ai_object { // 2291
    std::int64_t operator()(const Party& p) const { return p.default_target; }
};
struct Party_ai_behaviour { // 2293
    std::int64_t operator()(const Party& p) const { return p.behaviour; }
};
struct Party_ai_object { // 2294
    std::int64_t operator()(const Party& p) const { return p.behaviour_target; }
};
struct Party_troop_total { // 2156
    std::int64_t operator()(const Party& p) const { return p.num_troops(); }
};
struct Party_member_total { // 2157
    std::int64_t operator()(const Party& p) const { return p.num_members(); }
};

// dest = a field of the troop (operand 1): nothing stored for an invalid troop.
template <class Field> void register_troop_read(int opcode, const char* family) {
    register_opcode_body(
        opcode, [](Opcode_call& c) { store_troop_field(c, Field{}); }, family, handler_read_object,
        read_troop_field<Field>);
}

// dest = a field of the party (operand 1): nothing stored for a party not in use.
template <class Field> void register_party_read(int opcode, const char* family) {
    register_opcode_body(
        opcode, [](Opcode_call& c) { store_party_field(c, Field{}); }, family, handler_read_object,
        read_party_field<Field>);
}

// dest = a field of the party (operand 1): 0 stored for a party not in use, which the read leaves to
// the body.
template <class Field> void register_party_total(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            store_checked_or_zero<check_party_id>(c, 1, [](int p) { return Field{}(party_of(p)); });
        },
        family, handler_read_object, read_party_field<Field>);
}

// ---- Troops

void store_main_party_troop_count(Opcode_call& call) { // 2158
    const std::int32_t troop = call.int_value(1);
    if (!has_main_party()) return call.store(0);
    const int main = game().main_party_id;
    call.store(game().count_troops_of_kind(main, troop, false) +
               game().count_troops_of_kind(main, troop, true));
}

// For each regular prisoner stack of the main party, the count of the stack at the same index of the
// operand's party (the same stacks when the operand is the main party).
void store_main_party_prisoner_total(Opcode_call& call) { // 2159
    const std::int32_t other = call.int_value(1);
    std::int64_t sum = 0;
    if (has_main_party() && game().parties.is_valid_id(other)) {
        const Party& main = party_of(game().main_party_id);
        const Party& counted = party_of(other);
        for (int i = main.count_member_stacks(); i < main.stack_count; ++i) {
            if (game().is_hero_troop(main.stacks[static_cast<std::size_t>(i)].troop)) continue;
            if (i < counted.stack_count) sum += counted.stacks[static_cast<std::size_t>(i)].count;
        }
    }
    call.store(sum);
}

// A troop's soldiers (or prisoners) in a party, over all its stacks; the body's and the runner's read.
template <bool prisoners> std::int64_t party_troop_count(std::int32_t party, std::int32_t troop) {
    return game().count_troops_of_kind(party, troop, prisoners);
}

template <bool prisoners> void store_party_troop_count(Opcode_call& call) { // 2160, 2161
    const std::int32_t troop = call.int_value(1);
    store_checked_or_zero<check_party_id>(
        call, 2, [troop](int party) { return party_troop_count<prisoners>(party, troop); });
}

// The runner's read of 2160 and 2161 (a the troop, b the party), which leaves a party not in use to the
// body: reported, then 0 stored. The troop is not checked: a number no troop has counts no soldier.
template <bool prisoners>
bool read_party_troop_count(std::int64_t troop, std::int64_t party, std::int64_t& value) {
    if (!party_read_in_use(party)) return false;
    value = party_troop_count<prisoners>(static_cast<std::int32_t>(party), static_cast<std::int32_t>(troop));
    return true;
}

// The items of a kind a troop holds, its equipment too; the body's and the runner's read.
std::int64_t item_count(const Troop& record, std::int32_t kind) {
    std::int64_t n = 0;
    const int capacity = record.get_inventory_capacity();
    for (int i = 0; i < capacity && i < troop_inventory_size; ++i)
        n += record.inventory[i].kind == kind;
    for (const Item& item : record.equipment)
        n += item.kind == kind;
    return n;
}

// The empty inventory slots of a troop, the body's and the runner's read.
struct Troop_free_inventory { // 2167
    std::int64_t operator()(const Troop& record) const {
        std::int64_t n = 0;
        const int capacity = record.get_inventory_capacity();
        for (int i = 0; i < capacity && i < troop_inventory_size; ++i)
            n += record.inventory[i].kind == -1;
        return n;
    }
};

void store_troop_item_count(Opcode_call& call) { // 2165
    const std::int32_t kind = call.int_value(1);
    store_checked_or_zero<check_troop_id>(call, 2,
                                          [kind](int troop) { return item_count(troop_of(troop), kind); });
}

// The runner's read of 2165 (a the kind, b the troop), which leaves an invalid troop to the body:
// reported, then 0 stored.
bool read_item_count(std::int64_t kind, std::int64_t troop, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record) return false;
    value = item_count(*record, static_cast<std::int32_t>(kind));
    return true;
}

void store_troop_free_inventory(Opcode_call& call) { // 2167
    store_checked_or_zero<check_troop_id>(call, 1,
                                          [](int troop) { return Troop_free_inventory{}(troop_of(troop)); });
}

void store_skill_level(Opcode_call& call) { // 2170
    const std::int32_t troop = call.int_value(2);
    if (check_troop_id(troop)) call.store(game().get_troop_skill_level(troop, call.int_value(1), true));
}

// An attribute and a proficiency of a troop by index (in range), the body's and the runner's read.
struct Troop_attribute { // 2172
    std::int64_t operator()(const Troop& t, int i) const {
        return static_cast<std::int64_t>(t.attributes[i]);
    }
};
struct Troop_proficiency { // 2176
    std::int64_t operator()(const Troop& t, int i) const { return truncate_to_int64(t.proficiencies[i]); }
};

template <int count, class Read> void store_indexed(Opcode_call& call, Read read) { // 2172, 2176
    const std::int32_t troop = call.int_value(1);
    if (!check_troop_id(troop)) return;
    const std::int64_t index = call.value[2];
    if (index >= 0 && index < count) call.store(read(troop_of(troop), static_cast<int>(index)));
}

// The runner's read of 2172 and 2176: an index out of range is left to the body, which stores nothing.
template <int count, class Field>
bool read_troop_indexed(std::int64_t troop, std::int64_t index, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record || index < 0 || index >= count) return false;
    value = Field{}(*record, static_cast<int>(index));
    return true;
}

template <int count, class Field> void register_troop_indexed(int opcode, const char* family) {
    register_opcode_body(
        opcode, [](Opcode_call& c) { store_indexed<count>(c, Field{}); }, family, handler_read_object,
        read_troop_indexed<count, Field>);
}

// Hit points, or their percent of the maximum when absolute is 0; the body's and the runner's read.
struct Troop_health { // 2175
    std::int64_t operator()(const Troop& troop, std::int64_t absolute) const {
        if (absolute != 0) return truncate_to_int64(troop.hit_points);
        const float percent = troop.hit_points * 100.0f / static_cast<float>(troop.get_max_hit_points());
        return truncate_to_int64(percent);
    }
};

void store_health(Opcode_call& call) { // 2175
    store_troop_field(call, [&call](const Troop& troop) { return Troop_health{}(troop, call.value[2]); });
}

bool read_health(std::int64_t troop, std::int64_t absolute, std::int64_t& value) {
    const Troop* record = troop_read(troop);
    if (!record) return false;
    value = Troop_health{}(*record, absolute);
    return true;
}

// Hit points a hero lacks count 15 in a hundred, rounded up; other stacks count their wounded.
void store_wound_total(Opcode_call& call) { // 2180
    std::int64_t total = 0;
    if (has_main_party()) {
        const Party& main = party_of(game().main_party_id);
        for (int i = 0; i < main.count_member_stacks(); ++i) {
            const Troop_stack& stack = main.stacks[static_cast<std::size_t>(i)];
            const Troop* troop = game().troop_record(stack.troop);
            if (troop && troop->is_hero())
                total += truncate_to_int64(
                    std::ceil(0.15f * (static_cast<float>(troop->get_max_hit_points()) - troop->hit_points)));
            else
                total += stack.wounded;
        }
    }
    call.store(total);
}

// Faction a's relation with faction b (a valid id), the body's and the runner's read.
std::int64_t relation_of(const Faction& a, std::int32_t b) {
    const std::vector<float>& relations = a.relations;
    const float relation =
        b < static_cast<int>(relations.size()) ? relations[static_cast<std::size_t>(b)] : 0.0f;
    return static_cast<std::int32_t>(round_to_int64(relation * 100.0f));
}

void store_faction_relation(Opcode_call& call) { // 2190
    const std::int32_t a = call.int_value(1);
    const std::int32_t b = call.int_value(2);
    if (check_faction_id(a) && check_faction_id(b)) call.store(relation_of(game().factions[a], b));
}

// The runner's read of 2190: both factions must pass their checks, a's first.
bool read_faction_relation(std::int64_t a, std::int64_t b, std::int64_t& value) {
    const Faction* record = faction_read(a);
    if (!record || !faction_read(b)) return false;
    value = relation_of(*record, static_cast<std::int32_t>(b));
    return true;
}

// ---- The conversation

void store_partner_agent(Opcode_call& call) { // 2199
    const int troop = conversation.partner_troop;
    const bool hero = current_game && game().is_hero_troop(troop);
    if (!hero && conversation.partner_agent != -1) return call.store(conversation.partner_agent);
    call.store(program_context().mission().last_agent_of_troop(troop));
}

// The conversation's partner troop and its faction (-1 without one), and the encounter's parties (-1
// without a game); the bodies' and the runner's reads.
std::int64_t partner_troop() { // 2200
    return conversation.partner_troop;
}

std::int64_t partner_faction() { // 2201
    const Troop* troop = current_game ? game().troop_record(conversation.partner_troop) : nullptr;
    return troop ? troop->faction : -1;
}

std::int64_t encounter_party() { // 2202
    return current_game ? game().encounter_party : -1;
}

std::int64_t encounter_helper() { // 2203
    return current_game ? game().encounter_helper : -1;
}

std::int64_t mission_scene() { // 2211
    return program_context().mission().mission_scene();
}

// Zoom switched off by the module: the body's test and the runner's.
bool read_zoom_disabled(std::int64_t, std::int64_t, std::int64_t& value) {
    value = module_settings.disable_zoom != 0;
    return true;
}

void store_partner_quest(Opcode_call& call) { // 2240
    std::int64_t found = -1;
    for (int q = current_game ? game().quest_count - 1 : -1; q >= 0; --q) {
        const Quest& quest = game().quests[q];
        if ((quest.state_words[0] & quest_started) && (quest.flags & quest_flag_repeatable) &&
            static_cast<std::int32_t>(quest.state_words[1]) == conversation.partner_troop) {
            found = q;
            break;
        }
    }
    call.store(found);
}

// The constant both ten opcodes store.
std::int64_t ten() { // 2154, 2155
    return 10;
}

// ---- The mission

// The mission's script value in fixed point; without one the runner leaves the statement to the body,
// which stores nothing. The body's and the runner's read.
bool read_mission_script_value(std::int64_t, std::int64_t, std::int64_t& stored) {
    const float* value = program_context().mission().mission_script_value();
    if (!value) return false;
    stored = truncate_to_int64(*value * static_cast<float>(fixed_point_multiplier()));
    return true;
}

void store_mission_script_value(Opcode_call& call) { // 2220
    std::int64_t value = 0;
    if (read_mission_script_value(0, 0, value)) call.store(value);
}

void set_mission_script_value(Opcode_call& call) { // 2221
    float* value = program_context().mission().mission_script_value();
    if (value && multiplier_usable())
        *value = static_cast<float>(call.value[0]) / static_cast<float>(fixed_point_multiplier());
}

// ---- Random picks

void store_random_quest(Opcode_call& call) { // 2250
    call.store(current_game ? game().random_unstarted_quest(call.int_value(1), call.int_value(2)) : -1);
}

// The flag that tells 2251 from 2252 only bounds the step count from below, and it is at least 1.
void store_random_upgrade(Opcode_call& call) { // 2251, 2252
    if (current_game) call.store(game().random_upgrade_of_troop(call.int_value(1)));
}

void store_random_index(Opcode_call& call) { // 2254
    if (current_game) call.store(game().random_index_except_encounter(call.int_value(1), call.int_value(2)));
}

void store_two_random_indexes(Opcode_call& call) { // 2255
    if (!current_game) return;
    const int first = call.int_value(0);
    const int end = call.int_value(1);
    const int r1 = game().random_index_except_encounter(first, end);
    int r2 = r1;
    // A range of one index draws nothing, so every retry would give r1 again. A range whose every
    // index is -1 or the encounter party gives 0 after each search's full count of draws: retrying
    // it would take ten thousand million draws for the same answer.
    const std::int64_t span = static_cast<std::int64_t>(end) - first;
    const auto usable = [](std::int64_t q) { return q != -1 && q != game().encounter_party; };
    const bool hopeless = span == 2 && !usable(first) && !usable(static_cast<std::int64_t>(first) + 1);
    if (span > 1 && !hopeless) {
        r2 = game().random_index_except_encounter(first, end);
        for (int attempt = 1; r2 == r1 && attempt < two_index_try_limit; ++attempt)
            r2 = game().random_index_except_encounter(first, end);
    }
    game_session().registers[0] = r1;
    game_session().registers[1] = r2;
}

template <int a, int b, int c> void store_random_item_kind(Opcode_call& call) { // 2257-2259
    static constexpr int types[4] = {a, b, c, -1};
    if (current_game) call.store(game().random_item_kind_of_types(types));
}

// ---- Quests

// The quest values, the body's and the runner's read (which leaves an invalid quest to the body:
// reported, then 0 stored).
struct Quest_value_c { // 2261
    std::int64_t operator()(const Quest& q) const { return static_cast<std::int64_t>(q.state_words[2]); }
};
struct Quest_value_b { // 2262
    std::int64_t operator()(const Quest& q) const { return q.quest_value_b; }
};
struct Quest_value_a { // 2263
    std::int64_t operator()(const Quest& q) const { return q.state_id; }
};

template <class Field> void store_quest_value(Opcode_call& call) { // 2261-2263
    store_checked_or_zero<check_quest_id>(call, 1, [](int quest) { return Field{}(game().quests[quest]); });
}

template <class Field> void register_quest_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_quest_value<Field>, family, handler_read_object,
                         read_quest_field<Field>);
}

// ---- Time

// The hour of the campaign's day (0 without a game); the body's and the runner's read.
std::int64_t hour_of_day() {
    return campaign_hours() % 24;
}

void store_hour_of_day(Opcode_call& call) { // 2271
    call.store(hour_of_day());
}

bool read_hour_of_day(std::int64_t, std::int64_t, std::int64_t& value) {
    value = hour_of_day();
    return true;
}

// The whole hours and days the campaign map's calendar has handled, which run its routines.
struct Handled_hours { // 2270
    std::int64_t operator()(const Game& g) const { return g.elapsed_hours; }
};
struct Handled_days { // 2272
    std::int64_t operator()(const Game& g) const { return g.elapsed_days; }
};

// Nothing stored without a game.
template <class Field> void store_handled(Opcode_call& call) {
    if (current_game) call.store(Field{}(game()));
}

// The runner's read of 2270 and 2272, which leaves the case without a game to the body.
template <class Field> bool read_handled(std::int64_t, std::int64_t, std::int64_t& value) {
    if (!current_game) return false;
    value = Field{}(game());
    return true;
}

// Night on the campaign clock: before 4:00 and from 20:00; the body's and the runner's test.
bool night_now() {
    const float hours = static_cast<float>(Clocks[campaign_clock]) / static_cast<float>(ticks_per_unit);
    const float hour = std::fmod(hours, 24.0f);
    return hour < 4.0f || hour >= 20.0f;
}

void is_night(Opcode_call& call) { // 2273
    call.result = night_now();
}

bool read_is_night(std::int64_t, std::int64_t, std::int64_t& value) {
    value = night_now();
    return true;
}

// ---- Parties

// The distance between two parties on the map, rounded; the body's and the runner's read.
std::int64_t party_distance(const Party& a, const Party& b) {
    const float dx = a.position[0] - b.position[0];
    const float dy = a.position[1] - b.position[1];
    return round_to_int64(std::sqrt(dx * dx + dy * dy));
}

void store_party_distance(Opcode_call& call) { // 2281
    const std::int32_t a = call.int_value(1);
    const std::int32_t b = call.int_value(2);
    if (check_party_id(a) && check_party_id(b)) call.store(party_distance(party_of(a), party_of(b)));
}

// The runner's read of 2281: both parties must pass their checks, a's first.
bool read_party_distance(std::int64_t a, std::int64_t b, std::int64_t& value) {
    const Party* first = party_read_in_use(a);
    const Party* second = first ? party_read_in_use(b) : nullptr;
    if (!second) return false;
    value = party_distance(*first, *second);
    return true;
}

void swap_stacks(Opcode_call& call) { // 2285
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    const std::int64_t a = call.value[1];
    const std::int64_t b = call.value[2];
    if (a < 0 || b < 0 || a >= record.stack_count || b >= record.stack_count || a == b) return;
    std::swap(record.stacks[static_cast<std::size_t>(a)], record.stacks[static_cast<std::size_t>(b)]);
    if (party == game().main_party_id && a < stack_random_table_size && b < stack_random_table_size)
        std::swap(game().stack_random_table[a], game().stack_random_table[b]);
}

void store_script_ai_target(Opcode_call& call) { // 2292
    const std::int32_t reg = call.int_value(0);
    const std::int32_t party = call.int_value(1);
    if (!check_register_id(reg) || !check_party_id(party)) return;
    qorFrame& frame = position_registers()[reg];
    make_identity_frame(frame);
    frame.o = qorVector{party_of(party).default_point[0], party_of(party).default_point[1], 0.0f, 1.0f};
}

// A counter of a party template, the body's and the runner's read.
template <std::int32_t Party_template::*counter> struct Template_counter { // 2300-2302
    std::int64_t operator()(const Party_template& t) const { return t.*counter; }
};

// dest = a counter of the template; 0 after the report of an invalid one, which the read leaves to the
// body.
template <std::int32_t Party_template::*counter>
void register_template_counter(int opcode, const char* family) {
    register_opcode_body(
        opcode,
        [](Opcode_call& c) {
            store_checked_or_zero<check_party_template_id>(
                c, 1, [](int t) { return Template_counter<counter>{}(party_templates[t]); });
        },
        family, handler_read_object, read_party_template_field<Template_counter<counter>>);
}

// Calls visit(id) for each party in use whose template, sign-extended, equals value; in id order.
template <class Visit> void for_template_parties(std::int64_t value, Visit visit) {
    if (!current_game) return;
    const Hash_vector<Party>& parties = game().parties;
    for (int id = 0; id < parties.next_id; ++id)
        if (parties.is_valid_id(id) && static_cast<std::int64_t>(parties.get(id).party_template) == value)
            if (!visit(id)) return;
}

void store_template_party_count(Opcode_call& call) { // 2310
    std::int64_t n = 0;
    for_template_parties(call.value[1], [&n](int) { return ++n, true; });
    call.store(n);
}

void store_random_template_party(Opcode_call& call) { // 2311
    int count = 0;
    for_template_parties(call.value[1], [&count](int) { return ++count, true; });
    if (count == 0) {
        call.store(-1);
        call.result = false;
        return;
    }
    const int k = random_int(count);
    int index = 0, found = -1;
    for_template_parties(call.value[1], [&](int id) {
        if (index++ != k) return true;
        found = id;
        return false;
    });
    call.store(found);
}

} // namespace

void register_campaign_query_opcodes() {
    constexpr const char* family = "campaign query";
    register_troop_read<Troop_money>(op_store_troop_money, family);
    register_value_read<ten>(op_store_ten, family);
    register_value_read<ten>(op_store_ten_too, family);
    register_party_total<Party_troop_total>(op_store_party_troop_total, family);
    register_party_total<Party_member_total>(op_store_party_member_total, family);
    // A walk of the main party's stacks, as the wound total below: they stay with their bodies.
    register_opcode_body(op_store_main_party_troop_count, store_main_party_troop_count, family);
    register_opcode_body(op_store_main_party_prisoner_total, store_main_party_prisoner_total, family);
    register_opcode_body(op_store_party_troop_member_count, store_party_troop_count<false>, family,
                         handler_read_object, read_party_troop_count<false>);
    register_opcode_body(op_store_party_troop_prisoner_count, store_party_troop_count<true>, family,
                         handler_read_object, read_party_troop_count<true>);
    register_opcode_body(op_store_troop_item_count, store_troop_item_count, family, handler_read_object,
                         read_item_count);
    register_opcode_body(op_store_troop_free_inventory, store_troop_free_inventory, family,
                         handler_read_object, read_troop_field<Troop_free_inventory>);
    // Runs the module's skill modifier script: an inline read must not run a script.
    register_opcode_body(op_store_troop_skill_level, store_skill_level, family);
    register_troop_read<Troop_level>(op_store_troop_level, family);
    register_troop_indexed<troop_attribute_count, Troop_attribute>(op_store_troop_attribute, family);
    register_troop_read<Troop_faction>(op_store_troop_faction, family);
    register_opcode_body(op_store_troop_health, store_health, family, handler_read_object, read_health);
    register_troop_indexed<troop_proficiency_count, Troop_proficiency>(op_store_troop_proficiency, family);
    register_opcode_body(op_store_main_party_wound_total, store_wound_total, family);
    register_opcode_body(op_store_faction_relation, store_faction_relation, family, handler_read_object,
                         read_faction_relation);
    register_opcode_body(
        op_set_speaker_troop,
        [](Opcode_call& c) {
            if (check_troop_id(c.int_value(0))) conversation.speaker_override = c.int_value(0);
        },
        family);
    register_opcode_body(
        op_set_speaker_agent,
        [](Opcode_call& c) {
            if (check_agent_id(c.int_value(0))) conversation.speaker_agent_override = c.int_value(0);
        },
        family);
    // For a hero, or a partner with no agent, asks the mission for the troop's last agent, a walk of every
    // agent: it stays with its body.
    register_opcode_body(op_store_partner_agent, store_partner_agent, family);
    register_value_read<partner_troop>(op_store_partner_troop, family);
    register_value_read<partner_faction>(op_store_partner_faction, family);
    register_value_read<encounter_party>(op_store_encounter_party, family);
    register_value_read<encounter_helper>(op_store_encounter_party_2, family);
    register_party_read<Party_faction>(op_store_party_faction, family);
    register_opcode_body(
        op_set_encounter_party,
        [](Opcode_call& c) {
            if (check_party_id(c.int_value(0))) game().encounter_party = c.int_value(0);
        },
        family);
    register_value_read<mission_scene>(op_store_mission_scene, family);
    register_opcode_body(op_store_mission_script_value, store_mission_script_value, family,
                         handler_read_object, read_mission_script_value);
    register_opcode_body(op_set_mission_script_value, set_mission_script_value, family);
    register_opcode_body(
        op_zoom_disabled,
        [](Opcode_call& c) {
            std::int64_t value = 0;
            read_zoom_disabled(0, 0, value);
            c.result = value != 0;
        },
        family, handler_test_object, read_zoom_disabled);
    // Runs the module's join cost script: an inline read must not run a script.
    register_opcode_body(
        op_store_troop_join_cost,
        [](Opcode_call& c) {
            if (check_troop_id(c.int_value(1))) c.store(get_join_cost(c.int_value(1)));
        },
        family);
    // Scans every quest, last first, for the partner's started repeatable one: no one field a read could
    // take. It stays with its body.
    register_opcode_body(op_store_partner_quest, store_partner_quest, family);
    register_opcode_body(op_store_random_quest, store_random_quest, family);
    register_opcode_body(op_store_random_upgrade, store_random_upgrade, family);
    register_opcode_body(op_store_random_upgrade_too, store_random_upgrade, family);
    register_opcode_body(op_store_random_index, store_random_index, family);
    register_opcode_body(op_store_two_random_indexes, store_two_random_indexes, family);
    register_opcode_body(op_store_random_horse, store_random_item_kind<item_type_horse, -1, -1>, family);
    register_opcode_body(
        op_store_random_melee_weapon,
        store_random_item_kind<item_type_one_handed, item_type_two_handed, item_type_polearm>, family);
    register_opcode_body(
        op_store_random_armour,
        store_random_item_kind<item_type_head_armor, item_type_body_armor, item_type_foot_armor>, family);
    register_quest_read<Quest_value_c>(op_store_quest_value_c, family);
    register_quest_read<Quest_value_b>(op_store_quest_value_b, family);
    register_quest_read<Quest_value_a>(op_store_quest_value_a, family);
    register_opcode_body(op_store_handled_hours, store_handled<Handled_hours>, family, handler_read_object,
                         read_handled<Handled_hours>);
    register_opcode_body(op_store_hour_of_day, store_hour_of_day, family, handler_read_object,
                         read_hour_of_day);
    register_opcode_body(op_store_handled_days, store_handled<Handled_days>, family, handler_read_object,
                         read_handled<Handled_days>);
    register_opcode_body(op_is_night, is_night, family, handler_test_object, read_is_night);
    register_opcode_body(op_store_party_distance, store_party_distance, family, handler_read_object,
                         read_party_distance);
    register_opcode_body(op_swap_party_stacks, swap_stacks, family);
    register_party_read<Party_script_ai_behaviour>(op_store_party_script_ai_behaviour, family);
    register_party_read<Party_script_ai_object>(op_store_party_script_ai_object, family);
    register_opcode_body(op_store_party_script_ai_target, store_script_ai_target, family);
    register_party_read<Party_ai_behaviour>(op_store_party_ai_behaviour, family);
    register_party_read<Party_ai_object>(op_store_party_ai_object, family);
    register_template_counter<&Party_template::created_count>(op_store_template_created_count, family);
    register_template_counter<&Party_template::removed_count>(op_store_template_removed_count, family);
    register_template_counter<&Party_template::emptied_count>(op_store_template_emptied_count, family);
    // Counts the template's parties by a walk of every party: it stays with its body.
    register_opcode_body(op_store_template_party_count, store_template_party_count, family);
    register_opcode_body(op_store_random_template_party, store_random_template_party, family);
}
