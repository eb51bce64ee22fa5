// Script calls, parameter stores, the slot opcodes and the try_ends of counting loops run in the
// runner's decoded form and through their bodies and control steps (reference decoding): the same
// results, cells, slots, messages and interpreter words both ways, for valid and invalid objects, slot
// numbers out of range, literal destinations, missing scripts, the call depth limit, blocks nested too
// deep and loops whose try_end meets another block than the one it closes by position.
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Slot_lookup.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "tests/program/src/services/Test_network.h"
#include "tests/program/src/services/Test_windows.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Slot arrays of the objects the layer above keeps: agents (kind 5), players (8), team records (9) and
// prop instances (10), four of each; object 3 of each keeps none.
Slot_array hooked_slots[11][4];

constexpr int hooked_kinds[] = {5, 8, 9, 10};
constexpr int kind_count = 11;
constexpr std::int64_t slot_limit = 0xFFFFF;

struct Case {
    const char* name;
    std::vector<std::vector<Op>> scripts;
    std::vector<Op> top;
    std::int32_t inline_opcode; // a statement of this opcode must run inline when decoded
    std::uint8_t inline_handler = handler_operation; // and with this handler, when one is named
    std::int32_t multiplier = 0;                     // the fixed-point multiplier the session starts with
};

struct Outcome {
    bool result = false;
    std::vector<std::string> shown;
    std::string log;
    std::vector<std::int64_t> cells;
    std::vector<std::string> texts; // each string register and where its cursor stands
    std::int32_t words[5] = {};

    bool operator==(const Outcome&) const = default;
};

void record_slots(std::vector<std::int64_t>& cells, const Slot_array& slots) {
    cells.push_back(slots.count);
    for (int slot = -1; slot < 24; ++slot)
        cells.push_back(slots.get(slot));
    cells.push_back(slots.get(slot_limit));
}

// Text lengths either side of the runner's word and short-copy seams, the last two on both sides of
// the inline buffer; where the string registers holding them sit, and where the copies of them go.
constexpr int seam_lengths[] = {7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 127, 128};
constexpr int seam_length_count = 12;
constexpr int plain_seam_texts = 40;
constexpr int changed_seam_texts = 60;
constexpr int plain_seam_copies = 80;
constexpr int changed_seam_copies = 100;

// The battle's prop instances: how many, which are in use and their scene prop kinds. Every run starts
// with four, number 2 not in use, of kinds 1, 2, 1, 2; a statement's body may change them.
constexpr int max_props = 6;
int prop_count = 0;
bool prop_in_use[max_props] = {};
int prop_kinds[max_props] = {};

void reset_props() {
    prop_count = 4;
    for (int object = 0; object < max_props; ++object) {
        prop_in_use[object] = object < 4 && object != 2;
        prop_kinds[object] = object % 2 + 1;
    }
}

// Four agents at x = their id and the props above, agent 2 not in use.
// The mission's scene and script value as the case sets them (null: no script value).
int inline_mission_scene = -1;
float* inline_script_value = nullptr;

class Inline_pools : public Null_mission_service {
  public:
    int agent_count() override { return 4; }
    int mission_scene() override { return inline_mission_scene; }
    float* mission_script_value() override { return inline_script_value; }
    // An agent whose id + 1 is in reg127 has left (a body can take one out mid-loop).
    bool is_agent_in_use(int agent) override {
        return agent != 2 && game_session().registers[127] != agent + 1;
    }
    qorVector agent_position(int agent) override { return {static_cast<float>(agent), 0.0f, 0.0f}; }
    int mission_object_count() override { return prop_count; }
    bool is_mission_object_in_use(int object) override {
        return object >= 0 && object < prop_count && prop_in_use[object];
    }
    int mission_object_kind(int object) override {
        return object >= 0 && object < prop_count ? prop_kinds[object] : -1;
    }
    // As the mission's: nothing for an agent or a prop that is not in use, nor for a player (the
    // session keeps those).
    Slot_array* object_slots(int kind, int id) override {
        if (kind == slot_player) return nullptr;
        if ((kind == slot_agent || kind == slot_prop_instance) && id == 2) return nullptr;
        return id >= 0 && id < 3 ? &hooked_slots[kind][id] : nullptr;
    }
};

// The session's players 0, 1 and 3 active; 0 and 1 keep slots.
Slot_array* session_player_slots(int player) {
    return player >= 0 && player < 3 ? &hooked_slots[slot_player][player] : nullptr;
}

class Inline_forms : public Script_test {
  protected:
    Inline_pools pools;
    float wounded_thresholds[2] = {module_settings.player_wounded_treshold,
                                   module_settings.hero_wounded_treshold};
    decltype(Skill::flags) saved_skill_flags[skill_count] = {};

    void SetUp() override {
        Script_test::SetUp();
        program_context().set_mission(pools);
        test_network().role = [] { return 2; };
        test_network().player_active = [](int player) { return player < 4 && player != 2; };
        test_network().player_slot_arrays = session_player_slots;
        for (int k = 0; k < skill_count; ++k)
            saved_skill_flags[k] = skills[k].flags;
        skills[3].flags = 0x10;
        skills[5].flags = ~std::uint32_t{0x10};
        skills[41].flags = 0x11;
    }

    void TearDown() override {
        set_reference_decoding(false);
        item_kinds.reset();
        item_kind_count = 0;
        party_templates.reset();
        party_template_count = 0;
        skills[skill_inventory_management].max_level = 0;
        for (int k = 0; k < skill_count; ++k)
            skills[k].flags = saved_skill_flags[k];
        module_settings.player_wounded_treshold = wounded_thresholds[0];
        module_settings.hero_wounded_treshold = wounded_thresholds[1];
        Script_test::TearDown();
    }

    // A fresh campaign: four troops, factions, scenes and quests, item kinds and party templates, and
    // parties 0-3 of which 2 was removed; registers and globals 0-7 seeded.
    static void start_world() {
        reset_script_vm();
        reset_props();
        Engine_log.reset();
        shown.clear();
        game_session().set_game(std::make_unique<Game>());
        Game& g = *current_game;
        g.troops = std::make_unique<Troop[]>(4);
        g.troop_count = 4;
        g.factions = std::make_unique<Faction[]>(4);
        g.faction_count = 4;
        g.scenes = std::make_unique<Site[]>(4);
        g.scene_count = 4;
        g.quests = std::make_unique<Quest[]>(4);
        g.quest_count = 4;
        for (int p = 0; p < 4; ++p)
            g.create_party();
        g.parties.remove(2);
        // Party 0: two member stacks and a prisoner stack; party 3: one stack.
        Party& first = g.parties.get(0);
        first.set_stack_count(3);
        first.stacks[0] = {5, 1};
        first.stacks[1] = {7, 3};
        first.stacks[2] = {2, 0, 1};
        Party& last = g.parties.get(3);
        last.set_stack_count(1);
        last.stacks[0] = {4, 2};
        // The fields the other party reads take, party 0's told apart from party 3's.
        first.stacks[0].wounded = 1;
        first.stacks[0].upgrade_ready = 2;
        first.stacks[0].xp = 12.75f;
        first.stacks[1].wounded = 3;
        first.stacks[1].xp = 40.5f;
        first.stacks[2].wounded = 1;
        first.terrain = 4;
        first.value_a = 11;
        first.ratio_c = 0.25f;
        first.ratio_d = 1.5f;
        first.script_values[2] = 9;
        first.behaviour = behaviour_inside;
        first.behaviour_target = 3;
        first.flags = 0x105; // icon 5, and inactive
        first.attached_to = 3;
        last.attached = {0};
        g.parties.get(1).behaviour = behaviour_inside;
        g.parties.get(1).behaviour_target = 2;
        last.terrain = 6;
        last.value_a = -3;
        last.morale = 0.2f;
        last.stacks[0].wounded = 2;
        // Troop 1 a soldier (90 inventory slots), troop 2 a hero without inventory management (30).
        g.troops[1].equipment[0].kind = 3;
        g.troops[1].equipment[9].kind = 1;
        g.troops[1].inventory[0].kind = 2;
        g.troops[1].inventory[89].kind = 2;
        g.troops[1].inventory[90].kind = 3; // past its capacity
        g.troops[2].flags |= troop_flag_hero;
        g.troops[2].equipment[4].kind = 2;
        skills[skill_inventory_management].max_level = 10; // skill points raise the hero's capacity
        g.troops[2].inventory[29].kind = 1;
        g.troops[2].inventory[30].kind = 1; // past its capacity
        // The fields the other troop reads take, troop 0's told apart from troop 3's.
        g.troops[0].flags |= 0x4000005; // skin 5
        g.troops[2].flags |= 0x1000000;
        g.troops[3].flags |= 0x1000000;
        g.troops[0].experience = 120;
        g.troops[3].experience = 45;
        g.troops[0].record_word = 0xFFFFFFFE;
        g.troops[3].record_word = 7;
        for (int k = 0; k < troop_derived_value_count; ++k) {
            g.troops[0].derived_values[k] = 10 + k;
            g.troops[3].derived_values[k] = -k;
        }
        g.troops[0].site_and_entry = 0x80000005u;
        g.troops[0].site_and_entry_flag = 1;
        g.troops[3].site_and_entry = 12;
        // Troop 0 the player, wounded below 50 hit points; the others below 5.
        module_settings.player_wounded_treshold = 50.0f;
        module_settings.hero_wounded_treshold = 5.0f;
        for (int k = 0; k < trigger_parameter_count; ++k)
            trigger_parameters()[k] = 100 * (k + 1) - 50;
        g.troops[0].money = 500;
        g.troops[3].money = 7;
        g.troops[0].level = 12;
        g.troops[0].faction = 3;
        g.troops[3].faction = 2;
        g.troops[0].attributes[0] = 15; // 50 hit points at most
        g.troops[0].hit_points = 40.0f;
        g.troops[3].hit_points = 8.0f; // of 35
        g.troops[3].attributes[3] = 6;
        g.troops[0].proficiencies[0] = 75.9f;
        g.troops[3].proficiencies[6] = 120.5f;
        first.position[0] = 3.0f;
        first.position[1] = 4.0f;
        g.parties.get(1).position[0] = 1.0f;
        g.parties.get(1).position[1] = 1.5f;
        g.stack_random_table[0][0] = 1234; // party 0 is the main party
        g.stack_random_table[2][0] = 77;
        first.faction = 2;
        first.default_behaviour = 4;
        first.default_target = 7;
        last.default_target = 1;
        last.behaviour = 3;
        last.behaviour_target = -2;
        item_kinds = std::make_unique<Item_kind[]>(4);
        item_kind_count = 4;
        // The fields the item kind, faction and quest reads take, object 0's told apart from object 3's.
        Item_kind& kind = item_kinds[0];
        kind.price = 120;
        kind.difficulty = 9;
        kind.head_armor = 11;
        kind.body_armor = 22;
        kind.leg_armor = 33;
        kind.hit_points = 44;
        kind.weapon_length = 95;
        kind.speed_rating = 88;
        kind.missile_speed = 70;
        kind.max_ammo = 30;
        kind.abundance = 60;
        kind.weight = 2.5f;
        kind.thrust_damage = 0x21A; // 26, type 2
        kind.swing_damage = 0x11F;  // 31, type 1
        kind.flags = 0x305;         // type 5
        kind.capabilities = 0x8;
        kind.modifiers = std::uint64_t{1} << 3;
        kind.factions[0] = 3;
        kind.faction_count = 1;
        item_kinds[1].max_ammo = 20;
        g.troops[1].equipment[9].word = 5; // 5 used of 20
        item_kinds[3].head_armor = 4;
        item_kinds[3].missile_speed = -20;
        item_kinds[3].thrust_damage = 0x10C; // 12, type 1
        item_kinds[3].capabilities = 0x1;
        item_kinds[2].flags = 0x2;
        item_kinds[2].modifiers = 0x4;
        item_kinds[2].factions[0] = 1;
        item_kinds[2].faction_count = 1;
        g.factions[0].color = static_cast<std::int32_t>(0xFF102030u);
        g.factions[3].color = 0x00ABCDEF;
        g.factions[0].relations = {1.0f, 0.25f};
        g.factions[3].relations = {-0.5f};
        g.quests[0].state_words[0] = 0x500; // started, succeeded
        g.quests[0].state_words[2] = 4000000000u;
        g.quests[0].quest_value_b = -8;
        g.quests[0].state_id = 6;
        g.quests[2].state_words[0] = 0x1F00;
        g.quests[3].state_words[0] = 0x800; // failed
        party_templates = std::make_unique<Party_template[]>(4);
        party_template_count = 4;
        party_templates[0].created_count = 5;
        party_templates[0].removed_count = 2;
        party_templates[0].emptied_count = 1;
        party_templates[3].created_count = 9;
        party_templates[3].emptied_count = -4;
        for (auto& kind : hooked_slots)
            for (Slot_array& slots : kind)
                slots = Slot_array();
        for (int k = 0; k < 8; ++k) {
            game_session().registers[k] = k * 3 - 4;
            global_variables().set(k, 10 - k);
        }
        game_session().registers[7] = slot_limit + 1;
        seed_string_registers();
    }

    // s1 a plain text, s2 a template, s3 a line mark, s4 empty, s5 a zero byte inside, s6 read part
    // way (its cursor moved), s10 a long text; the others empty.
    static void seed_string_registers() {
        qorString* texts = game_session().string_registers;
        for (int k = 0; k < register_count; ++k)
            texts[k] = qorString();
        texts[1] = "yes";
        texts[2] = "<{s1}>";
        texts[3] = "one^two";
        texts[5] = "ab";
        texts[5].append_char('\0').append_c_string("cd");
        texts[6] = "first second";
        texts[6].cursor = 6;
        texts[10] = std::string(300, 'x').c_str();
        // From s40 plain texts of the lengths either side of the runner's word and short-copy seams,
        // from s60 the same ending in a byte expansion changes.
        for (int k = 0; k < seam_length_count; ++k) {
            std::string plain;
            for (int n = 0; n < seam_lengths[k]; ++n)
                plain += static_cast<char>('a' + n % 26);
            texts[plain_seam_texts + k] = plain.c_str();
            const char last = "^{\0"[k % 3];
            texts[changed_seam_texts + k] = (plain.substr(0, plain.size() - 1)).c_str();
            texts[changed_seam_texts + k].append_char(last);
        }
    }

    // Every slot array a case can reach, in a fixed order.
    static void record_all_slots(std::vector<std::int64_t>& cells) {
        Game& g = *current_game;
        for (int id = 0; id < 4; ++id) {
            record_slots(cells, g.troops[id].slots);
            record_slots(cells, g.factions[id].slots);
            record_slots(cells, g.scenes[id].slots);
            record_slots(cells, g.quests[id].slots);
            record_slots(cells, item_kinds[id].slots);
            record_slots(cells, party_templates[id].slots);
            if (g.parties.is_valid_id(id)) record_slots(cells, g.parties.get(id).slots);
        }
        for (int kind : hooked_kinds)
            for (const Slot_array& slots : hooked_slots[kind])
                record_slots(cells, slots);
    }

    Outcome run_case(const Case& c, bool reference) {
        set_reference_decoding(reference);
        start_world();
        define_scripts(c.scripts);
        game_session().fixed_point_multiplier = c.multiplier;
        Statement_block block;
        load_ops(block, c.top, "case block");
        Outcome outcome;
        outcome.result = block.run(3);
        outcome.shown = shown_texts();
        outcome.log = log_text();
        for (std::int64_t value : game_session().registers)
            outcome.cells.push_back(value);
        outcome.cells.push_back(global_variables().count);
        for (const qorString& text : game_session().string_registers)
            outcome.texts.push_back(std::string(text.c_str(), static_cast<std::size_t>(text.length())) + "|" +
                                    std::to_string(text.cursor));
        for (int k = 0; k < 40; ++k)
            outcome.cells.push_back(global_variables().get(k));
        record_all_slots(outcome.cells);
        outcome.words[0] = vm_current_statement;
        outcome.words[1] = vm_current_opcode;
        outcome.words[2] = vm_error_flag;
        outcome.words[3] = vm_or_chain;
        outcome.words[4] = vm_operand_fault;

        if (!reference) {
            bool took_inline = false;
            auto inline_here = [&c](std::uint8_t handler) {
                return c.inline_handler == handler_operation ? handler != handler_operation
                                                             : handler == c.inline_handler;
            };
            for (std::size_t i = 0; i < c.top.size(); ++i)
                if ((c.top[i].word & opcode_mask) == c.inline_opcode &&
                    inline_here(block.decoded_handler(static_cast<int>(i))))
                    took_inline = true;
            for (std::size_t s = 0; s < c.scripts.size(); ++s)
                for (std::size_t i = 0; i < c.scripts[s].size(); ++i)
                    if ((c.scripts[s][i].word & opcode_mask) == c.inline_opcode &&
                        inline_here(script_table.scripts[s].block.decoded_handler(static_cast<int>(i))))
                        took_inline = true;
            EXPECT_TRUE(took_inline) << c.name << ": no statement of opcode " << c.inline_opcode
                                     << " ran inline";
        }
        return outcome;
    }
};

// A failing statement inside a try block only skips to its end, so one block tries many statements.
std::vector<Op> tried(const std::vector<Op>& statements) {
    std::vector<Op> ops;
    for (const Op& op : statements) {
        ops.push_back(ops::try_begin());
        ops.push_back(op);
        ops.push_back(ops::add(reg(20), 1)); // counts the statements that held
        ops.push_back(ops::try_end());
    }
    return ops;
}

// Every slot opcode of a kind on a valid object (through literals, locals, registers and globals),
// on an invalid one, with slot numbers past the limit and with a literal destination.
std::vector<Op> slot_statements(int kind, std::int64_t object, std::int64_t invalid) {
    const std::int32_t set = op_troop_set_slot + kind;
    const std::int32_t get = op_troop_get_slot + kind;
    const std::int32_t eq = op_troop_slot_eq + kind;
    const std::int32_t ge = op_troop_slot_ge + kind;
    std::vector<Op> ops = {
        ops::assign(local(0), object),
        ops::assign(local(1), 5),
        {op_multiply, {local(1), 3}}, // a computed slot number: 15
    };
    const std::vector<Op> tried_ops = tried({
        {set, {object, 2, reg(1)}},
        {set, {local(0), local(1), global(3)}},
        {set, {object, 20, -9}},
        {set, {object, reg(7), 8}}, // past the limit: nothing
        {set, {object, -1, 8}},     // nothing
        {set, {invalid, 2, 1}},     // reported
        {get, {local(2), object, 2}},
        {get, {reg(12), local(0), local(1)}},
        {get, {global(12), object, 20}},
        {get, {reg(13), object, 21}}, // never written: 0
        {get, {reg(14), object, reg(7)}},
        {get, {reg(15), invalid, 2}},
        {get, {7, object, 2}}, // "Illegal lvalue"
        {eq, {object, 2, reg(1)}},
        {eq, {object, 2, 0}},
        {eq, {object, reg(7), 0}}, // an invalid slot holds nothing, not even 0
        {eq, {invalid, 2, 0}},
        negated({eq, {invalid, 2, 0}}),
        {ge, {local(0), local(1), global(3)}},
        {ge, {object, 20, -8}},
        {ge, {object, 20, -10}},
        negated({ge, {object, 2, -100}}),
        {ge, {object, -1, -100}},
        {ge, {invalid, 2, -100}},
    });
    ops.insert(ops.end(), tried_ops.begin(), tried_ops.end());
    ops.push_back(ops::assign(reg(21), local(2)));
    // At the top level a failing test ends the block with false.
    ops.push_back({ge, {object, 20, 0}});
    ops.push_back(ops::add(reg(22), 1));
    return ops;
}

std::vector<Case> slot_cases() {
    std::vector<Case> cases;
    static const char* const names[kind_count] = {"troops",    "parties", "factions", "scenes",
                                                  "templates", "agents",  "quests",   "item kinds",
                                                  "players",   "teams",   "props"};
    for (int kind = 0; kind < kind_count; ++kind) {
        // Party 3 is live and party 2 removed; hooked object 2 is not in use (for team records, 8 is
        // past them); object 3 of the hooked kinds keeps no slots.
        const std::int64_t object = kind == 1 ? 3 : 1;
        const std::int64_t invalid = kind == 9                                           ? 8
                                     : kind == 1 || kind == 5 || kind == 8 || kind == 10 ? 2
                                                                                         : 4;
        cases.push_back({names[kind], {}, slot_statements(kind, object, invalid), op_troop_set_slot + kind});
        cases.push_back({names[kind],
                         {},
                         slot_statements(kind, global(9), make_operand(4, invalid)),
                         op_troop_get_slot + kind});
    }
    // A valid object whose record keeps no slots.
    cases.push_back({"agent without slots", {}, slot_statements(5, 3, -1), op_agent_get_slot});
    return cases;
}

// Script 0 takes parameters into locals, cells and slots, and hands them on.
const std::vector<Op> taking_script = {
    {op_store_parameter_1, {local(0)}},
    {op_store_parameter_2, {reg(10)}},
    {op_store_parameter, {global(11), 3}},
    {op_store_parameter, {local(1), local(0)}}, // parameter number from a local
    {op_store_parameter, {reg(11), 0}},         // parameter 0 does not exist
    {op_store_parameter, {reg(11), 16}},
    {op_store_parameter_1, {9}}, // "Illegal lvalue"
    ops::add(global(1), local(0)),
    ops::add(global(1), local(1)),
    {op_troop_set_slot, {1, local(0), global(11)}},
};

// Script 0 reads its parameters only in its leading stores into locals, one of them by a literal
// number and one local stored twice: a call passing all three binds them itself.
const std::vector<Op> binding_script = {
    {op_store_parameter_1, {local(0)}}, {op_store_parameter, {local(2), 3}},
    {op_store_parameter_2, {local(1)}}, {op_store_parameter, {local(1), 1}}, // the later store holds
    ops::add(global(1), local(0)),      ops::add(global(1), local(1)),
    ops::add(global(1), local(2)),      ops::assign(reg(30), local(2)),
};

std::vector<Case> call_cases() {
    std::vector<Op> fifteen{{op_call_script, {1}}};
    std::vector<Op> store_all;
    for (int p = 1; p <= 15; ++p) {
        const std::int64_t values[] = {p, local(p % 3), reg(p % 8), global(p % 8), make_operand(4, p)};
        fifteen[0].operands.push_back(values[p % 5]);
        store_all.push_back({op_store_parameter, {reg(8 + p), p}});
    }
    std::vector<Op> too_deep;
    for (int k = 0; k < 130; ++k)
        too_deep.push_back(ops::try_begin());
    for (int k = 0; k < 130; ++k)
        too_deep.push_back(ops::try_end());

    return {
        {"parameters",
         {taking_script},
         {ops::assign(local(0), 6),
          ops::assign(local(2), 2),
          {op_call_script, {0, local(0), reg(2), global(4)}},
          {op_call_script, {0, 1}}, // parameter 2 missing
          {op_call_script, {0}},
          {op_call_script, {local(2), 1, 2}}, // script 2 does not exist: fails, the block ends
          ops::add(reg(22), 1)},
         op_call_script},
        {"leading parameter stores",
         {binding_script},
         {ops::assign(local(0), 6),
          ops::assign(local(2), -2),
          ops::assign(reg(2), 11),
          ops::assign(global(4), 13),
          {op_call_script, {0, local(0), reg(2), global(4)}},
          {op_call_script, {0, 5, make_operand(4, 7), local(2), 9}}, // an id's payload; one unread
          ops::add(reg(31), 1),
          {op_call_script, {0, 1, 2}}, // parameter 3 missing: the stores run one by one
          ops::add(reg(32), 1)},
         op_call_script},
        {"fifteen parameters",
         {{ops::assign(local(2), 0)}, store_all},
         {ops::assign(local(0), 4), ops::assign(local(1), -3), ops::assign(local(2), 7), fifteen[0]},
         op_store_parameter},
        {"flagged parameter stores", // control statements ignore the flags
         {{negated({op_store_parameter_1, {local(0)}}), ops::add(reg(20), local(0)),
           or_next({op_store_parameter_2, {reg(21)}})}},
         {{op_call_script, {0, 5, 6}}},
         op_store_parameter_2},
        {"parameter stores at the top level",
         {},
         {{op_store_parameter_1, {reg(1)}}, {op_store_parameter, {reg(1), 1}}, ops::add(reg(22), 1)},
         op_store_parameter_1},
        {"missing scripts",
         {taking_script},
         tried({{op_call_script, {1, 4, 5}},
                {op_call_script, {-1}},
                {op_call_script, {reg(5)}}, // 11
                {op_call_script, {global(0)}},
                negated({op_call_script, {0, 8, 9}}), // control statements ignore the flags
                {op_call_script, {}}}),
         op_call_script},
        {"callee results and errors",
         {{ops::eq(reg(1), reg(2))},                         // fails at its top level
          {{op_troop_get_slot, {reg(12), 9, 0}}},            // ends on a reported error
          {ops::try_begin(), ops::eq(1, 2), ops::try_end()}, // fails inside a try block only
          {or_next(ops::eq(1, 1))}},                         // leaves its "or" chain set
         {ops::try_begin(),
          {op_call_script, {0}},
          ops::add(reg(22), 1),
          ops::else_try(),
          ops::add(reg(23), 1),
          ops::try_end(),
          {op_call_script, {1}},
          {op_call_script, {2}},
          {op_call_script, {3}},
          ops::eq(1, 2), // skipped by the chain the callee left
          or_next(ops::eq(reg(1), reg(1))),
          {op_call_script, {2}}, // control statements run inside a chain
          ops::eq(1, 2),
          ops::add(reg(24), 1),
          {op_call_script, {0}}},
         op_call_script},
        {"call depth limit",
         {{ops::add(reg(25), 1), {op_call_script, {0, local(0)}}, ops::add(reg(26), 1)}},
         {ops::try_begin(), {op_call_script, {0, 1}}, ops::try_end(), ops::add(reg(27), 1)},
         op_call_script},
        {"callee nested too deep", {too_deep}, tried({{op_call_script, {0}}}), op_call_script},
    };
}

Op loop(std::int64_t counter, std::int64_t first, std::int64_t limit) {
    return {op_loop_range, {counter, first, limit}};
}

Op down(std::int64_t counter, std::int64_t lower, std::int64_t upper) {
    return {op_loop_range_backwards, {counter, lower, upper}};
}

// Negated ordering tests over locals, whose local form is the other test with the operands swapped.
// Counting loops whose try_end steps them from its own operands: limits in literals (their low 32
// bits) and locals read anew every pass, counters the body overwrites, loops of no pass, passes that
// fail part way, errors reported just before the try_end, loops in a called script, and try_ends that
// flagged statements and failure jumps pair with another block than the one they close by position.
std::vector<Case> ordering_and_loop_cases() {
    const std::vector<Op> counting = {
        ops::assign(local(5), 2),
        loop(local(0), 0, 4),
        ops::add(reg(20), local(0)),
        loop(local(1), 0, local(5)),
        ops::add(reg(21), local(1)),
        ops::try_end(),
        ops::assign(local(0), 10), // the loop goes on from its own value
        ops::add(local(5), 1),     // the inner loop's limit, read every pass
        ops::try_end(),
        ops::add(reg(22), local(0)),
        loop(local(2), 5, 5), // no pass
        ops::add(reg(23), 1),
        ops::try_end(),
        loop(local(3), -2, (std::int64_t{1} << 32) + 1), // limit 1
        ops::add(reg(24), local(3)),
        ops::try_end(),
        loop(local(4), 2147483645, 2147483647), // ends before the counter could wrap
        ops::add(reg(25), 1),
        ops::try_end(),
        loop(local(6), 0, 4),
        ops::gt(local(6), 1), // fails twice: on to the try_end
        ops::add(reg(26), 1),
        ops::try_end(),
        loop(local(7), 0, 2),
        {op_troop_get_slot, {reg(27), 9, 0}}, // reported just before the try_end
        ops::try_end(),
        loop(local(8), 0, 3), // the block ends with the loop's try_end
        ops::add(reg(28), local(8)),
        ops::try_end(),
    };
    const std::vector<Op> paired_otherwise = {
        ops::try_begin(),
        loop(local(0), 0, 3),
        ops::add(reg(33), 1),      // counts the passes
        ops::gt(2, local(0)),      // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::add(reg(28), local(0)),
        ops::try_end(), // unmatched at run time once the loop ended early
        ops::add(reg(29), 1),
        loop(local(1), 0, 2),
        negated(ops::try_end()), // closes the loop at run time
        ops::add(reg(30), 1),
        ops::try_end(), // unmatched
        ops::add(reg(31), local(1)),
    };
    const std::vector<Op> counting_script = {
        {op_store_parameter_1, {local(0)}},
        loop(local(1), 0, local(0)),
        ops::add(reg(32), local(1)),
        ops::try_end(),
    };
    // Counting loops stepped by their own try_ends around and inside blocks that other steps open,
    // step and close: a loop counting down (stepped by any try_end), statements through their
    // Operation, calls of a script with loops of its own (run in this loop) and of one nested too
    // deep (run on its own), try blocks on and off the stack, and failures that leave them early.
    const std::vector<Op> mixed = {
        loop(local(0), 0, 3),
        {op_loop_range_backwards, {local(1), 0, 3}},
        ops::add(reg(34), local(1)),
        {op_call_script, {0, local(1)}},
        {op_absolute, {reg(35), 0, 0, 0}}, // four operands: through its Operation
        ops::try_begin(),
        loop(local(2), 0, local(1)),
        ops::add(reg(36), local(2)),
        ops::try_begin(),
        {op_call_script, {1}}, // refused: ends only its try block
        ops::try_end(),
        ops::gt(local(2), 0), // fails on the first pass
        ops::add(reg(37), 1),
        ops::try_end(),
        {op_call_script, {0, 2}},
        ops::gt(local(1), 1), // fails part way: the try block ends early
        ops::add(reg(38), 1),
        ops::try_end(),
        ops::try_end(),
        or_next(ops::eq(local(0), 5)), // an "or" chain, through the Operations
        ops::eq(local(0), 1),
        ops::add(reg(39), local(0)),
        ops::try_end(),
        loop(local(3), 0, 2),
        ops::try_begin(),
        ops::add(reg(40), 1), // a try block kept off the stack inside the loop
        ops::try_end(),
        loop(local(4), 0, 2),
        ops::add(reg(41), local(3)),
        ops::try_end(),
        ops::gt(local(3), 0), // the outer loop's body fails on its first pass
        ops::add(reg(42), 1),
        ops::try_end(),
        ops::add(reg(43), local(0)),
    };
    // Tests over locals whose failure lands on their loop's step: each of the three, negated ones, a
    // failure on the last pass that ends the loop, an inner loop's, and one while a block opened at run
    // time only is the innermost (its failure is its own, and the try_end closes that block).
    const std::vector<Op> failing_into_steps = {
        loop(local(0), 0, 5),
        {op_greater_or_equal, {local(0), 2}}, // fails twice, then holds
        ops::add(reg(40), local(0)),
        ops::try_end(),
        loop(local(1), 0, 4),
        ops::gt(local(1), 2), // fails on all but the last pass
        ops::add(reg(41), 1),
        ops::try_end(),
        loop(local(2), 0, 4),
        ops::eq(local(2), 1),
        ops::add(reg(42), local(2)),
        ops::try_end(),
        loop(local(3), 0, 4),
        negated(ops::eq(local(3), 1)),
        ops::add(reg(43), local(3)),
        ops::try_end(),
        loop(local(4), 0, 3),
        negated({op_greater_or_equal, {local(4), 1}}), // not 4 >= 1 is 1 > 4
        ops::add(reg(44), 1),
        ops::try_end(),
        loop(local(5), 0, 3),
        ops::gt(2, local(5)), // the last pass fails into the step that ends the loop
        ops::add(reg(45), 1),
        ops::try_end(),
        ops::add(reg(45), local(5)),
        loop(local(6), 0, 2),
        loop(local(7), 0, 3),
        ops::gt(local(7), local(6)), // the inner loop's step, the outer loop going on after it ends
        ops::add(reg(46), local(7)),
        ops::try_end(),
        ops::add(reg(47), 1),
        ops::try_end(),
        loop(local(8), 0, 3),
        negated(ops::try_begin()), // a block at run time only
        ops::gt(local(8), 0),      // fails on the first pass with that block innermost
        ops::add(reg(48), 1),
        negated(ops::try_end()), // closes it at run time
        ops::try_end(),          // the loop's step, or closes the run-time block after the failure
        ops::add(reg(49), local(8)),
    };
    std::vector<Op> deep_script;
    for (int k = 0; k <= loop_stack_capacity; ++k)
        deep_script.push_back(ops::try_begin());
    deep_script.push_back(ops::add(reg(44), 1));
    // Negated ordering tests over locals and literals, equal and either way round.
    const std::vector<Op> ordering = tried({
        negated({op_greater_or_equal, {local(0), local(1)}}),
        negated({op_greater_or_equal, {local(1), local(0)}}),
        negated({op_greater_or_equal, {local(0), local(2)}}),
        negated({op_greater_or_equal, {local(0), 5}}),
        negated({op_greater_or_equal, {5, local(0)}}),
        negated({op_greater_or_equal, {local(0), 4}}),
        negated(ops::gt(local(0), local(1))),
        negated(ops::gt(local(1), local(0))),
        negated(ops::gt(local(0), local(2))),
        negated(ops::gt(local(0), 5)),
        negated(ops::gt(5, local(0))),
        negated(ops::gt(local(0), 4)),
    });
    std::vector<Op> ordering_block = {ops::assign(local(0), 5), ops::assign(local(1), -7),
                                      ops::assign(local(2), 5)};
    ordering_block.insert(ordering_block.end(), ordering.begin(), ordering.end());
    ordering_block.push_back(negated(ops::gt(local(0), local(1)))); // ends the block with false
    ordering_block.push_back(ops::add(reg(21), 1));
    return {
        {"negated ordering tests",
         {},
         ordering_block,
         op_greater,
         static_cast<std::uint8_t>(handler_greater_or_equal + local_form)},
        {"counting loops", {}, counting, op_try_end, handler_loop_next},
        {">= failing into its loop's step",
         {},
         failing_into_steps,
         op_greater_or_equal,
         handler_at_least_or_step},
        {"> failing into its loop's step", {}, failing_into_steps, op_greater, handler_greater_or_step},
        {"== failing into its loop's step", {}, failing_into_steps, op_equal, handler_equal_or_step},
        {"a negated >= failing into its loop's step",
         {},
         failing_into_steps,
         op_greater_or_equal,
         handler_greater_or_step},
        {"loops paired otherwise at run time", {}, paired_otherwise, op_try_end, handler_loop_next},
        {"a loop in a called script",
         {counting_script},
         {{op_call_script, {0, 3}}, {op_call_script, {0, -1}}, {op_call_script, {0, reg(2)}}}, // 3, none, 2
         op_try_end,
         handler_loop_next},
        {"loops among blocks that other steps open and close",
         {counting_script, deep_script},
         mixed,
         op_try_end,
         handler_loop_next},
    };
}

// else_try branches: taken after a branch that failed, skipped after one that ran, chains of them, one
// outside any block, flagged ones, one met while an "or" chain is open, and an error reported just
// before one. Loops started inline: counters and limits in locals, registers and global variables,
// ranges of no pass and negative starts, and a loop its body leaves by a failure outside the try.
std::vector<Case> branch_and_loop_start_cases() {
    const std::vector<Op> branches = {
        ops::try_begin(),
        ops::gt(local(0), 1), // fails: the first else_try runs its branch
        ops::add(reg(20), 1),
        ops::else_try(),
        ops::add(reg(21), 1),
        ops::else_try(), // skipped: the branch before ran
        ops::add(reg(22), 1),
        ops::try_end(),
        ops::try_begin(),
        ops::eq(local(0), 0), // holds: every else_try after it is skipped
        ops::add(reg(23), 1),
        ops::else_try(),
        ops::add(reg(24), 1),
        ops::else_try(),
        ops::add(reg(25), 1),
        ops::try_end(),
        ops::try_begin(),
        ops::gt(local(0), 5),
        ops::else_try(),
        ops::gt(local(0), 6), // this branch fails too
        ops::add(reg(26), 1),
        ops::else_try(),
        {op_troop_get_slot, {reg(27), 9, 0}}, // reported just before the try_end
        ops::try_end(),
        ops::try_begin(),
        or_next(ops::eq(local(0), 0)), // a satisfied chain meets an else_try
        ops::else_try(),
        ops::gt(local(0), 7),
        ops::add(reg(28), 1),
        ops::try_end(),
        ops::try_begin(),
        ops::gt(local(0), 9),
        negated(ops::else_try()), // flagged: runs as an else_try, but the jumps pass it by
        ops::add(reg(29), 1),
        ops::try_end(),
        ops::else_try(), // outside any block
        ops::add(reg(30), 1),
    };
    // Loops counting down from the upper bound less one to the lower: bounds in locals, registers and
    // globals, an empty range, negative bounds, a lower bound the body moves, a body that overwrites the
    // counter, a bound equal to the counter's own cell, nesting, and a try_end that a flagged statement
    // pairs with another block at run time.
    const std::vector<Op> counting_down = {
        ops::assign(local(5), 4),
        ops::assign(global(6), 1),
        down(local(0), 0, local(5)), // 3, 2, 1, 0
        ops::add(reg(40), local(0)),
        ops::try_end(),
        down(reg(41), reg(1), reg(2)), // registers: from -1 + 2 - 1 = 1 (reg 2) down to -1 (reg 1)
        ops::add(reg(42), reg(41)),
        ops::try_end(),
        down(global(7), global(6), 4), // globals: 3, 2, 1
        ops::add(global(8), global(7)),
        ops::try_end(),
        down(local(1), 3, 3), // no pass
        ops::add(reg(43), 1),
        ops::try_end(),
        down(local(2), -5, -2), // -3, -4, -5
        ops::add(reg(44), local(2)),
        ops::try_end(),
        down(local(3), 0, 6),
        ops::add(reg(45), 1),
        ops::assign(local(3), 100), // overwritten: the loop goes on from its own value
        ops::try_end(),
        ops::add(reg(46), local(3)),
        ops::assign(local(6), 0),
        down(local(4), local(6), 5),
        ops::add(local(6), 1), // the lower bound, read every pass: 4 then 3, 2 against 2
        ops::add(reg(47), local(4)),
        ops::try_end(),
        down(local(7), local(7), 3), // the lower bound read from the counter just stored
        ops::add(reg(48), 1),
        ops::try_end(),
        down(local(8), 0, 3),
        down(local(9), 0, local(8)), // nested: its upper bound the outer counter
        ops::add(reg(49), local(9)),
        ops::try_end(),
        ops::try_end(),
        ops::try_begin(),
        down(local(10), -2, 3),
        ops::add(reg(50), 1),      // counts the passes
        ops::gt(local(10), -2),    // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::add(reg(54), local(10)),
        ops::try_end(),                                  // unmatched at run time once the loop ended early
        down(local(11), 0, (std::int64_t{1} << 32) + 2), // upper bound 2 (its low 32 bits)
        ops::add(reg(51), local(11)),
        ops::try_end(),
        down(local(12), -2147483647, -2147483646), // one pass
        ops::add(reg(52), 1),
        ops::try_end(),
        down(local(13), 0, 3),
        ops::gt(local(13), 1), // fails on 1 and 0: on to the try_end
        ops::add(reg(53), 1),
        ops::try_end(),
    };
    const std::vector<Op> loop_starts = {
        ops::assign(global(3), 3),
        loop(reg(40), 0, 4), // register counter, literal limit
        ops::add(reg(41), reg(40)),
        ops::try_end(),
        loop(global(4), 1, global(3)), // global counter and limit
        ops::add(global(5), global(4)),
        ops::try_end(),
        loop(local(0), reg(2), 4), // a start read from a register (2)
        ops::add(reg(42), local(0)),
        ops::try_end(),
        loop(local(1), 3, 3), // no pass
        ops::add(reg(43), 1),
        ops::try_end(),
        loop(local(2), -3, -1), // negative values
        ops::add(reg(44), local(2)),
        ops::try_end(),
        loop(local(3), 0, (std::int64_t{1} << 32) + 2), // limit 2
        loop(local(4), local(3), 3),                    // a nested start read from the outer counter
        ops::add(reg(45), local(4)),
        ops::try_end(),
        ops::try_end(),
        loop(global(6), 0, reg(6)), // 14 passes, a register limit
        ops::add(reg(46), 1),
        ops::try_end(),
        loop(local(5), 0, 5),
        ops::add(reg(47), 1),
        ops::gt(local(5), 2), // leaves through its failure jump, which lands on the try_end
        ops::try_end(),
        ops::add(reg(48), local(5)),
        loop(local(7), 0, reg(3)), // a register limit (5) the body lowers: read anew every pass
        ops::add(reg(49), local(7)),
        ops::add(reg(3), -1),
        ops::try_end(),
        loop(reg(50), 0, 3),
        ops::add(reg(51), reg(50)),
        ops::assign(reg(50), 9), // the loop goes on from its own value
        ops::try_end(),
        loop(global(7), 0, 4),
        ops::gt(global(7), 1), // fails twice: on to the try_end
        ops::add(reg(52), 1),
        ops::try_end(),
        ops::try_begin(),
        loop(reg(53), 0, 2), // inside a try block
        ops::add(reg(54), 1),
        ops::try_end(),
        ops::try_end(),
        ops::try_begin(),
        loop(reg(55), 0, 3),
        ops::add(reg(56), 1),      // counts the passes
        ops::gt(2, reg(55)),       // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::try_end(),
        loop(local(6), 0, 3), // the block ends inside the loop
        ops::gt(1, local(6)),
    };
    // Try blocks of executed statements and else_trys alone, kept off the loop stack: inside a loop,
    // a branch through its Operation, failures at the top level inside one (the block goes on) and
    // outside (the block ends). They subtract: other tests replace the add's body, which takes its
    // runner handler away for the rest of the process.
    const std::vector<Op> plain_tries = {
        loop(local(1), 0, 4),
        ops::try_begin(),
        ops::gt(local(1), 1), // fails for 0 and 1
        {op_subtract, {reg(60), local(1)}},
        ops::else_try(),
        {op_troop_get_slot, {reg(61), 9, 0}}, // through its Operation, inside the block
        {op_subtract, {reg(62), 1}},
        ops::try_end(),
        ops::add(reg(63), 1),
        ops::try_end(),
        ops::try_begin(),
        ops::eq(local(1), 9), // fails at the top level: the block goes on after the try_end
        {op_subtract, {reg(64), 1}},
        ops::try_end(),
        ops::add(reg(65), 1),
        ops::gt(local(1), 9), // fails outside any block: the block ends
        ops::add(reg(66), 1),
    };
    // A called script's try block at its top level, and a failure after it that fails the call.
    const std::vector<Op> plain_try_script = {
        {op_store_parameter_1, {local(0)}},
        ops::try_begin(),
        {op_greater_or_equal, {local(0), global(2)}},
        ops::assign(reg(0), 1),
        ops::else_try(),
        ops::assign(reg(0), 2),
        ops::try_end(),
        ops::gt(local(0), 7),
        ops::add(reg(67), 1),
    };
    // The first call fails after its try block, inside this block's try (on the stack: it holds a
    // call); the last fails at the top level, which ends the block.
    const std::vector<Op> plain_try_calls = {
        ops::assign(global(2), 5), ops::try_begin(),         {op_call_script, {0, 3}},
        ops::add(reg(68), reg(0)), ops::try_end(),           {op_call_script, {0, 9}},
        ops::add(reg(69), reg(0)), {op_call_script, {0, 6}}, ops::add(reg(70), 1),
    };
    // Called scripts whose run ends past a failure inside a try block (kept off the stack, or on it
    // around a failing call) or a loop hold; the last, failing after its try block, does not. The
    // caller counts those that held.
    const std::vector<std::vector<Op>> ending_scripts = {
        {ops::try_begin(), ops::gt(0, 1), ops::try_end()},
        {loop(local(0), 0, 3), ops::gt(local(0), 5), ops::try_end()},
        {ops::try_begin(), {op_call_script, {3}}, ops::try_end()},
        {ops::try_begin(), ops::gt(0, 1), ops::try_end(), ops::gt(0, 1)},
    };
    std::vector<Op> ending_calls;
    for (int script = 0; script < 4; ++script) {
        const std::vector<Op> call = tried({{op_call_script, {script}}});
        ending_calls.insert(ending_calls.end(), call.begin(), call.end());
        ending_calls.push_back(ops::assign(reg(71 + script), reg(20)));
    }
    return {
        {"results of runs that end past a failure", ending_scripts, ending_calls, op_try_end,
         handler_try_shut},
        {"try blocks kept off the loop stack", {}, plain_tries, op_try_end, handler_try_shut},
        {"a called script's try block kept off the loop stack",
         {plain_try_script},
         plain_try_calls,
         op_try_begin,
         handler_try_open},
        {"else_try branches", {}, branches, op_else_try, handler_else_try},
        {"try blocks closed by their try_end", {}, branches, op_try_end, handler_try_close},
        {"else_try in a called script",
         {{{op_store_parameter_1, {local(0)}},
           ops::try_begin(),
           {op_greater_or_equal, {local(0), global(2)}},
           ops::assign(reg(0), 1),
           ops::else_try(),
           ops::assign(reg(0), 2),
           ops::try_end(),
           ops::add(reg(50), reg(0))}},
         {{op_call_script, {0, 7}}, {op_call_script, {0, 9}}, {op_call_script, {0, 8}}},
         op_else_try,
         handler_else_try},
        {"loops counting down", {}, counting_down, op_loop_range_backwards, handler_loop_down},
        {"loops counting down stepped by their try_end",
         {},
         counting_down,
         op_try_end,
         handler_loop_down_step},
        {"loop starts", {}, loop_starts, op_loop_range, handler_loop_range},
        {"loops over other cells stepped by their try_end", {}, loop_starts, op_try_end, handler_loop_step},
    };
}

// The object reads the runner makes itself (party stacks, troop slots, agents of the pools above) and its
// loops over parties and agents: valid objects through literals, locals, registers, globals and ids'
// payloads, invalid ones (reported by the body), indices out of range (no report, nothing stored),
// negated reads, literal destinations, reads in loops and in a called script.
constexpr std::uint8_t inline_read_object_local = handler_read_object + local_form;
constexpr std::uint8_t inline_test_object_local = handler_test_object + local_form;
constexpr std::uint8_t inline_slot_item_local = handler_slot_item + local_form;

std::vector<Case> object_read_cases() {
    const std::vector<Op> party_reads = tried({
        {op_store_party_member_stacks, {reg(30), 0}},
        {op_store_party_member_stacks, {local(1), local(0)}},
        {op_store_party_member_stacks, {global(12), 3}},
        {op_store_party_member_stacks, {reg(31), 2}}, // removed: reported
        {op_store_party_member_stacks, {reg(31), 9}}, // never given out
        {op_store_party_member_stacks, {reg(31), -1}},
        {op_store_party_member_stacks, {5, 0}}, // "Illegal lvalue"
        negated({op_store_party_member_stacks, {reg(32), 0}}),
        {op_store_stack_troop, {reg(33), 0, 0}},
        {op_store_stack_troop, {reg(34), local(0), 1}},
        {op_store_stack_count, {reg(35), 0, 1}},
        {op_store_stack_count, {reg(36), 3, reg(1)}}, // index -1: nothing stored, nothing said
        {op_store_stack_troop, {reg(37), 0, 2}},      // the prisoner stack, as the body reads it
        {op_store_stack_count, {reg(38), 0, 3}},      // past the stacks
        {op_store_stack_count, {reg(38), 2, 0}},      // removed party
        {op_store_stack_troop, {reg(39), make_operand(4, 3), 0}},
        {op_store_stack_count, {reg(40), 0, std::int64_t{1} << 32}}, // the index in all its bits
        negated({op_store_stack_count, {reg(41), 0, 1}}),
        {op_store_stack_troop, {global(13), local(0), local(1)}},
    });
    std::vector<Op> parties = {ops::assign(local(0), 0)};
    parties.insert(parties.end(), party_reads.begin(), party_reads.end());
    const std::vector<Op> walk = {
        {op_loop_parties, {local(1)}},
        {op_store_party_member_stacks, {local(2), local(1)}},
        ops::add(reg(42), 1),
        loop(local(3), 0, local(2)),
        {op_store_stack_troop, {local(4), local(1), local(3)}},
        {op_store_stack_count, {local(5), local(1), local(3)}},
        ops::add(reg(43), local(5)),
        ops::add(reg(44), local(4)),
        ops::try_end(),
        ops::try_end(),
        ops::add(reg(45), local(1)), // the loop leaves its cell at the last party
        {op_loop_parties, {reg(46)}},
        ops::add(reg(47), reg(46)),
        ops::try_end(),
        {op_loop_parties, {global(14)}},
        ops::eq(global(14), 1), // fails for parties 0 and 3
        ops::add(reg(48), 1),
        ops::try_end(),
        {op_loop_parties, {local(6)}},
        {op_store_party_member_stacks, {local(7), local(6)}},
        ops::gt(local(7), 1), // fails for parties 1 and 3: on to the try_end
        ops::add(reg(49), 1),
        ops::try_end(),
        ops::add(reg(50), 1),
        {op_store_party_member_stacks, {local(8), 1}},
        ops::gt(local(8), 0), // party 1 has none: the block ends
        ops::add(reg(51), 1),
    };
    const std::vector<Op> troop_reads = tried({
        {op_store_slot_count, {reg(30), 1}},
        {op_store_slot_count, {reg(31), local(2)}},
        {op_store_slot_count, {global(12), 0}},
        {op_store_slot_count, {local(4), local(2)}}, // over locals only
        {op_store_slot_count, {reg(32), 4}},         // invalid: reported
        {op_store_slot_count, {reg(32), -1}},
        {op_store_slot_count, {7, 1}}, // "Illegal lvalue"
        negated({op_store_slot_count, {reg(33), 1}}),
        {op_store_slot_item, {reg(34), 1, 0}},
        {op_store_slot_item, {reg(35), 1, 9}},
        {op_store_slot_item, {reg(36), 1, 10}},
        {op_store_slot_item, {reg(37), 1, 99}},
        {op_store_slot_item, {reg(38), 1, 100}}, // past the capacity: -1
        {op_store_slot_item, {reg(39), 2, 39}},
        {op_store_slot_item, {reg(40), 2, 40}},
        {op_store_slot_item, {reg(41), 1, -1}},
        {op_store_slot_item, {reg(42), 1, 1}}, // an empty slot
        {op_store_slot_item, {reg(43), 9, 0}}, // invalid troop: reported, -1 stored
        {op_store_slot_item, {reg(44), 1, (std::int64_t{1} << 32) + 10}}, // the slot's low 32 bits
        {op_store_slot_item, {reg(45), make_operand(4, 1), local(3)}},
        negated({op_store_slot_item, {reg(46), 1, 0}}),
        // A hero's equipment and its inventory by odd slot numbers.
        {op_store_slot_item, {reg(55), 2, 4}},
        {op_store_slot_item, {reg(56), 2, 9}},
        {op_store_slot_item, {reg(57), 2, -1}},
        {op_store_slot_item, {reg(58), 2, (std::int64_t{1} << 32) + 39}},
        {op_store_slot_item, {reg(59), 2, std::int64_t{1} << 31}},
        {op_store_slot_item, {reg(60), 1, -(std::int64_t{1} << 31)}},
    });
    std::vector<Op> troops = {ops::assign(local(2), 2), ops::assign(local(3), 9)};
    troops.insert(troops.end(), troop_reads.begin(), troop_reads.end());
    troops.push_back(ops::assign(reg(48), local(4)));
    const std::vector<Op> items = {
        loop(local(0), 0, 4),
        {op_store_slot_count, {local(1), local(0)}},
        loop(local(2), 0, local(1)),
        {op_store_slot_item, {local(3), local(0), local(2)}},
        {op_greater_or_equal, {local(3), 0}},
        ops::add(reg(50), 1),
        ops::add(reg(51), local(3)),
        ops::try_end(),
        ops::try_end(),
        ops::assign(local(4), 9),
        {op_store_slot_item, {local(5), local(4), local(2)}}, // invalid troop over locals: reported, -1
        ops::assign(reg(53), local(5)),
        ops::assign(local(4), -1),
        {op_store_slot_item, {local(6), local(4), 0}},
        ops::add(reg(53), local(6)),
        {op_store_slot_item, {reg(52), 1, 99}},
        {op_store_slot_count, {reg(5), 4}}, // invalid at the top level: reported, 0 stored, the block goes on
        ops::add(reg(54), 1),
    };
    // A walk over the hero's slots 0-49 whose capacity (30 at first: 40 slots) and items change on the
    // way: a store's skill points, a called script's item and skill points, and an item stored into a
    // slot the walk reaches later, each through its Operation.
    const std::vector<Op> changing_script = {
        {op_set_slot_item, {2, 44, 3}},
        {op_add_skill_points, {2, skill_inventory_management, 1}},
    };
    const std::vector<Op> changing_items = {
        loop(local(0), 0, 50),
        ops::try_begin(),
        ops::eq(local(0), 20),
        {op_add_skill_points, {2, skill_inventory_management, 1}}, // 36 slots: 46 in all
        ops::try_end(),
        ops::try_begin(),
        ops::eq(local(0), 30),
        {op_call_script, {0}}, // 42 slots: 52 in all
        ops::try_end(),
        ops::try_begin(),
        ops::eq(local(0), 35),
        {op_set_slot_item, {2, 41, 2}},
        ops::try_end(),
        {op_store_slot_item, {local(1), 2, local(0)}},
        {op_greater_or_equal, {local(1), 0}},
        ops::add(reg(50), 1),
        ops::add(reg(51), local(1)),
        ops::try_end(),
    };
    const std::vector<Op> agents = {
        {op_loop_agents, {local(0)}},
        ops::add(reg(30), local(0)),
        ops::gt(local(0), 0),
        ops::add(reg(31), 1),
        ops::try_end(),
        {op_loop_agents, {reg(32)}},
        ops::add(reg(33), reg(32)),
        ops::try_end(),
        {op_loop_agents, {local(1), 1, 100}}, // within a radius, no multiplier set: every agent
        ops::add(reg(34), 1),
        ops::try_end(),
        ops::add(reg(35), local(0)),
    };
    // Script 0 reads a troop's slots and a party's stacks from its parameters and answers in reg0.
    const std::vector<Op> reading_script = {
        {op_store_parameter_1, {local(0)}},
        {op_store_parameter_2, {local(1)}},
        {op_store_slot_count, {local(2)}}, // no troop operand: troop 0
        {op_store_slot_count, {local(2), local(0)}},
        {op_store_stack_count, {local(3), local(1), 0}},
        ops::assign(reg(0), local(2)),
        ops::add(reg(0), local(3)),
        {op_store_party_member_stacks, {local(4), local(1)}},
        ops::gt(local(4), 0), // fails for a party without stacks: the call fails
    };
    const std::vector<Op> calls = {
        {op_call_script, {0, 1, 0}},
        ops::add(reg(60), reg(0)),
        {op_call_script, {0, 2, 3}},
        ops::add(reg(60), reg(0)),
        ops::try_begin(),
        {op_call_script, {0, 9, 2}}, // invalid troop and party: reported in the callee
        ops::add(reg(61), 1),
        ops::try_end(),
        {op_call_script, {0, 1, 1}}, // no stacks: fails at the top level
        ops::add(reg(62), 1),
    };
    return {
        {"party stack reads", {}, parties, op_store_stack_troop, handler_read_object},
        {"party member stacks", {}, parties, op_store_party_member_stacks, handler_read_object},
        {"a walk over the parties' stacks", {}, walk, op_loop_parties, handler_loop_parties},
        {"troop slot reads", {}, troops, op_store_slot_item, handler_slot_item},
        {"troop slot counts", {}, troops, op_store_slot_count, handler_read_object},
        {"troop slot counts over locals", {}, troops, op_store_slot_count, inline_read_object_local},
        {"a walk over the troops' items", {}, items, op_store_slot_item, inline_slot_item_local},
        {"a walk over items that change on the way",
         {changing_script},
         changing_items,
         op_store_slot_item,
         inline_slot_item_local},
        {"a walk over the agents", {}, agents, op_loop_agents, handler_loop_agents},
        {"object reads in a called script",
         {reading_script},
         calls,
         op_store_stack_count,
         inline_read_object_local}, // over locals only
    };
}

// The other reads of a party's or a troop's field or of one of a party's stacks that the runner makes
// itself, each through literals, locals, registers, globals and an id's payload, on objects removed,
// never given out or without stacks, stack indices out of range, negated and into a literal; with what
// it reads of object 0 (into r30; a party's first stack or its first prisoner stack) and of object 3
// (into r31).
enum Object_read_kind {
    party_field,
    member_stack,
    prisoner_stack,
    troop_field,
    item_kind_field,
    faction_field,
    quest_field,
    party_template_field
};

bool is_stack_read(Object_read_kind kind) {
    return kind == member_stack || kind == prisoner_stack;
}

// What the body reports for an invalid object of the kind.
std::string invalid_line(std::int32_t opcode, Object_read_kind kind) {
    const char* what = kind == troop_field            ? ": Invalid Troop ID: "
                       : kind == item_kind_field      ? ": Invalid Item Kind ID: "
                       : kind == faction_field        ? ": Invalid Faction ID: "
                       : kind == quest_field          ? ": Invalid Quest ID: "
                       : kind == party_template_field ? ": Invalid Party Template ID: "
                                                      : ": Invalid Party ID: ";
    return "SCRIPT ERROR ON OPCODE " + std::to_string(opcode) + what;
}

constexpr std::int64_t unread = -7; // the seed of the registers the reads store into

struct Object_read_row {
    const char* name;
    const char* name_over_locals;
    std::int32_t opcode;
    Object_read_kind kind;
    std::int64_t first;            // of object 0
    std::int64_t last;             // of object 3
    std::int64_t invalid = unread; // what the body stores for an invalid object, unread for nothing
};

constexpr Object_read_row object_field_rows[] = {
    {"party members", "party members over locals", op_store_party_members, party_field, 12, 4},
    {"party prisoners", "party prisoners over locals", op_store_party_prisoners, party_field, 2, 0},
    {"party terrain", "party terrain over locals", op_store_party_terrain, party_field, 4, 6},
    {"party value a", "party value a over locals", op_store_party_value_a, party_field, 11, -3},
    {"party ratio c", "party ratio c over locals", op_store_party_ratio_c, party_field, 25, 0},
    {"party ratio d", "party ratio d over locals", op_store_party_ratio_d, party_field, 150, 0},
    {"party third value", "party third value over locals", op_store_party_third_script_value, party_field, 9,
     0},
    {"prisoner stacks", "prisoner stacks over locals", op_store_party_prisoner_stacks, party_field, 1, 0},
    {"party visit target", "party visit target over locals", op_store_party_visit_target, party_field, 3, -1},
    {"party morale", "party morale over locals", op_store_party_morale, party_field, 70, 20},
    {"party icon", "party icon over locals", op_store_party_icon, party_field, 5, 0},
    {"party attached to", "party attached to over locals", op_store_attached_to, party_field, 3, -1, -1},
    {"party attached count", "party attached count over locals", op_store_attached_count, party_field, 0, 1,
     0},
    {"stack wounded", "stack wounded over locals", op_store_stack_wounded, member_stack, 1, 2},
    {"stack xp", "stack xp over locals", op_store_stack_xp, member_stack, 12, 0},
    {"stack upgrade ready", "stack upgrade ready over locals", op_store_stack_upgrade_ready, member_stack, 2,
     0},
    {"prisoner stack troop", "prisoner stack troop over locals", op_store_prisoner_stack_troop,
     prisoner_stack, 0, unread},
    {"prisoner stack count", "prisoner stack count over locals", op_store_prisoner_stack_count,
     prisoner_stack, 2, unread},
    {"troop skin", "troop skin over locals", op_store_troop_skin, troop_field, 5, 0},
    {"troop xp", "troop xp over locals", op_store_troop_xp, troop_field, 120, 45},
    {"troop counter", "troop counter over locals", op_store_troop_counter, troop_field, -2, 7},
    {"troop field 0", "troop field 0 over locals", op_store_troop_field_0, troop_field, 10, 0},
    {"troop field 3", "troop field 3 over locals", op_store_troop_field_0 + 6, troop_field, 13, -3},
    {"troop field 10", "troop field 10 over locals", op_store_troop_field_0 + 20, troop_field, 20, -10},
    {"item kind weight", "item kind weight over locals", op_store_item_kind_weight, item_kind_field, 250, 0},
    {"item kind price", "item kind price over locals", op_store_item_kind_price, item_kind_field, 120, 10},
    {"item kind base price", "item kind base price over locals", op_store_item_kind_base_price,
     item_kind_field, 120, 10},
    {"item kind difficulty", "item kind difficulty over locals", op_store_item_kind_difficulty,
     item_kind_field, 9, 0},
    {"item kind head armour", "item kind head armour over locals", op_store_item_kind_head_armor,
     item_kind_field, 11, 4},
    {"item kind head armour too", "item kind head armour too over locals", op_store_item_kind_head_armor_too,
     item_kind_field, 11, 4},
    {"item kind body armour", "item kind body armour over locals", op_store_item_kind_body_armor,
     item_kind_field, 22, 0},
    {"item kind leg armour", "item kind leg armour over locals", op_store_item_kind_leg_armor,
     item_kind_field, 33, 0},
    {"item kind accuracy", "item kind accuracy over locals", op_store_item_kind_accuracy, item_kind_field, 33,
     0},
    {"item kind hit points", "item kind hit points over locals", op_store_item_kind_hit_points,
     item_kind_field, 44, 0},
    {"item kind length", "item kind length over locals", op_store_item_kind_length, item_kind_field, 95, 0},
    {"item kind speed rating", "item kind speed rating over locals", op_store_item_kind_speed_rating,
     item_kind_field, 88, 0},
    {"horse manoeuvre", "horse manoeuvre over locals", op_store_horse_manoeuvre, item_kind_field, 88, 0},
    {"item kind missile speed", "item kind missile speed over locals", op_store_item_kind_missile_speed,
     item_kind_field, 70, -20},
    {"horse speed", "horse speed over locals", op_store_horse_speed, item_kind_field, 70, -20},
    {"item kind max ammo", "item kind max ammo over locals", op_store_item_kind_max_ammo, item_kind_field, 30,
     0},
    // -0.2 scaled, truncated toward zero.
    {"item kind speed factor", "item kind speed factor over locals", op_store_item_kind_speed_factor,
     item_kind_field, 70, -19},
    {"item kind length in metres", "item kind length in metres over locals", op_store_item_kind_length_m,
     item_kind_field, 95, 100},
    {"item kind abundance", "item kind abundance over locals", op_store_item_kind_abundance, item_kind_field,
     60, 100},
    {"item kind thrust damage", "item kind thrust damage over locals", op_store_item_kind_thrust_damage,
     item_kind_field, 26, 12},
    {"horse charge", "horse charge over locals", op_store_horse_charge, item_kind_field, 26, 12},
    {"item kind thrust type", "item kind thrust type over locals", op_store_item_kind_thrust_type,
     item_kind_field, 2, 1},
    {"item kind swing damage", "item kind swing damage over locals", op_store_item_kind_swing_damage,
     item_kind_field, 31, 0},
    {"item kind swing type", "item kind swing type over locals", op_store_item_kind_swing_type,
     item_kind_field, 1, 0},
    {"item kind type", "item kind type over locals", op_store_item_kind_type, item_kind_field, 5, 0},
    {"faction colour", "faction colour over locals", op_store_faction_colour, faction_field, 0xFF102030,
     0x00ABCDEF},
    {"faction relation with 0", "faction relation with 0 over locals", op_store_faction_relation,
     faction_field, 100, -50},
    {"quest value c", "quest value c over locals", op_store_quest_value_c, quest_field, 4000000000, 0, 0},
    {"quest value b", "quest value b over locals", op_store_quest_value_b, quest_field, -8, 0, 0},
    {"quest value a", "quest value a over locals", op_store_quest_value_a, quest_field, 6, -1, 0},
    {"troop money", "troop money over locals", op_store_troop_money, troop_field, 500, 7},
    {"troop level", "troop level over locals", op_store_troop_level, troop_field, 12, 1},
    {"troop faction", "troop faction over locals", op_store_troop_faction, troop_field, 3, 2},
    // Index 0 when the operand is left out.
    {"troop attribute 0", "troop attribute 0 over locals", op_store_troop_attribute, troop_field, 15, 0},
    {"troop proficiency 0", "troop proficiency 0 over locals", op_store_troop_proficiency, troop_field, 75,
     0},
    // The percent of the maximum when the operand is left out: 8 of 35, truncated.
    {"troop health", "troop health over locals", op_store_troop_health, troop_field, 80, 22},
    {"party faction", "party faction over locals", op_store_party_faction, party_field, 2, -1},
    {"party script AI behaviour", "party script AI behaviour over locals", op_store_party_script_ai_behaviour,
     party_field, 4, 0},
    {"party script AI object", "party script AI object over locals", op_store_party_script_ai_object,
     party_field, 7, 1},
    {"party AI behaviour", "party AI behaviour over locals", op_store_party_ai_behaviour, party_field,
     behaviour_inside, 3},
    {"party AI object", "party AI object over locals", op_store_party_ai_object, party_field, 3, -2},
    {"party troop total", "party troop total over locals", op_store_party_troop_total, party_field, 14, 4, 0},
    {"party member total", "party member total over locals", op_store_party_member_total, party_field, 12, 4,
     0},
    // A soldier's 90 inventory slots, all empty.
    {"troop free inventory", "troop free inventory over locals", op_store_troop_free_inventory, troop_field,
     90, 90, 0},
    {"template created count", "template created count over locals", op_store_template_created_count,
     party_template_field, 5, 9, 0},
    {"template removed count", "template removed count over locals", op_store_template_removed_count,
     party_template_field, 2, 0, 0},
    {"template emptied count", "template emptied count over locals", op_store_template_emptied_count,
     party_template_field, 1, -4, 0},
};

// An id no object of the row's kind has: a removed party, a troop, item kind, faction or quest past the
// last.
std::int64_t missing_object(const Object_read_row& row) {
    return row.kind == party_field || is_stack_read(row.kind) ? 2 : 4;
}

std::vector<Op> object_field_statements(const Object_read_row& row) {
    const std::int32_t op = row.opcode;
    std::vector<Op> ops = {ops::assign(local(0), 0),      ops::assign(local(7), 0),
                           ops::assign(reg(24), 3),       ops::assign(global(20), 1),
                           ops::assign(local(1), unread), ops::assign(global(12), unread)};
    for (int k = 30; k < 46; ++k)
        ops.push_back(ops::assign(reg(k), unread));
    ops.push_back({op_set_fixed_point_multiplier, {100}});
    std::vector<Op> reads;
    if (!is_stack_read(row.kind)) {
        reads = {
            {op, {reg(30), 0}},
            {op, {reg(31), 3}},
            {op, {local(1), local(0)}}, // over locals only
            {op, {global(12), reg(24)}},
            {op, {reg(32), global(7)}},           // object 3
            {op, {reg(33), make_operand(4, 3)}},  // an id's payload
            {op, {reg(34), missing_object(row)}}, // reported, nothing stored
            {op, {reg(35), 9}},                   // never given out
            {op, {reg(36), -1}},
            {op, {reg(37), std::int64_t{1} << 32}}, // object 0 in the low bits, as the body takes it
            {op, {5, 0}},                           // "Illegal lvalue"
            negated({op, {reg(38), 0}}),            // stores, then fails
            {op, {reg(39), local(7)}},
        };
    } else {
        reads = {
            {op, {reg(30), 0, 0}},
            {op, {reg(31), 3, 0}},
            {op, {local(1), local(0), local(7)}}, // over locals only
            {op, {global(12), reg(24), 0}},
            {op, {reg(32), 0, global(20)}}, // index 1: out of range for the prisoner stacks
            {op, {reg(33), make_operand(4, 3), local(7)}},
            {op, {reg(34), 2, 0}}, // removed: reported, nothing stored
            {op, {reg(35), 9, 0}}, // never given out
            {op, {reg(36), -1, 0}},
            {op, {reg(37), 1, 0}},                        // no stacks: nothing stored, nothing said
            {op, {reg(38), 0, 2}},                        // past the members: the prisoner stack
            {op, {reg(39), 0, 3}},                        // past every stack
            {op, {reg(40), 0, reg(1)}},                   // index -1
            {op, {reg(41), 0, std::int64_t{1} << 32}},    // the index in all its bits
            {op, {reg(42), 0, -(std::int64_t{1} << 62)}}, // far below
            {op, {reg(43), std::int64_t{1} << 32, 0}},    // party 0 in the low bits
            {op, {5, 0, 0}},                              // "Illegal lvalue"
            negated({op, {reg(44), 0, 0}}),               // stores, then fails
            {op, {reg(45), 3, local(7)}},
        };
    }
    const std::vector<Op> tried_reads = tried(reads);
    ops.insert(ops.end(), tried_reads.begin(), tried_reads.end());
    ops.push_back(ops::assign(reg(50), local(1)));
    return ops;
}

// The tests of a party's or a troop's field the runner makes itself, each on objects 0, 3 and another
// (party 1, troop 2) through literals, locals, a register, a global and an id's payload, on ids of
// none, negated; with whether it holds for each of the three (into r30-r32).
struct Object_test_row {
    const char* name;
    const char* name_over_locals;
    std::int32_t opcode;
    Object_read_kind kind;
    bool reports;        // an invalid id is reported
    bool second_operand; // the party the first is inside
    bool first, last, other;
    std::int64_t second = 3; // the second operand, when there is one
};

constexpr Object_test_row object_test_rows[] = {
    {"party inside party 3", "party inside party 3 over locals", op_party_is_inside_party, party_field, true,
     true, true, false, false},
    {"party inside a party", "party inside a party over locals", op_party_is_inside_a_party, party_field,
     true, false, true, false, true},
    {"party active", "party active over locals", op_party_is_active, party_field, false, false, false, true,
     true},
    {"troop hero", "troop hero over locals", op_troop_is_hero, troop_field, true, false, false, false, true},
    {"troop slot 8 item", "troop slot 8 item over locals", op_troop_has_slot_8_item, troop_field, true, false,
     false, true, false},
    {"troop flag 26", "troop flag 26 over locals", op_troop_has_flag_0x4000000, troop_field, true, false,
     true, false, false},
    {"troop flag 24", "troop flag 24 over locals", op_troop_has_flag_0x1000000, troop_field, true, false,
     false, true, true},
    {"item kind has flags", "item kind has flags over locals", op_item_kind_has_flags, item_kind_field, true,
     true, true, false, true},
    {"item kind has capabilities", "item kind has capabilities over locals", op_item_kind_has_capabilities,
     item_kind_field, true, true, false, true, false},
    {"item kind allows modifier", "item kind allows modifier over locals", op_item_kind_allows_modifier,
     item_kind_field, true, true, true, false, false},
    {"item kind of faction 3", "item kind of faction 3 over locals", op_item_kind_has_faction,
     item_kind_field, true, true, true, true, false},
    // An invalid faction: reported, and the test holds.
    {"item kind of faction 9", "item kind of faction 9 over locals", op_item_kind_has_faction,
     item_kind_field, true, true, true, true, true, 9},
    {"troop wounded", "troop wounded over locals", op_troop_is_wounded, troop_field, true, false, true, false,
     true},
    {"quest started", "quest started over locals", op_quest_started, quest_field, true, false, true, false,
     true},
    {"quest completed", "quest completed over locals", op_quest_completed, quest_field, true, false, false,
     false, true},
    {"quest succeeded", "quest succeeded over locals", op_quest_succeeded, quest_field, true, false, true,
     false, true},
    {"quest failed", "quest failed over locals", op_quest_failed, quest_field, true, false, false, true,
     true},
    {"quest concluded", "quest concluded over locals", op_quest_concluded, quest_field, true, false, false,
     false, true},
};

std::vector<Op> object_test_statements(const Object_test_row& row) {
    const std::int64_t other = row.kind == party_field ? 1 : 2;
    const std::int64_t missing = row.kind == party_field ? 2 : 4;
    const auto test = [&row](std::int64_t object) {
        return row.second_operand ? Op{row.opcode, {object, row.second}} : Op{row.opcode, {object}};
    };
    std::vector<Op> ops = {ops::assign(local(0), 0),
                           ops::assign(reg(24), 3),
                           {op_set_slot_item, {3, 8, 2}}}; // troop 3's equipment slot 8
    const std::vector<Op> tests = {
        test(0),
        test(3),
        test(other),
        test(local(0)), // over locals only
        test(reg(24)),
        test(global(7)),
        test(make_operand(4, 3)), // an id's payload
        test(missing),
        test(9),
        test(-1),
        negated(test(0)),
        negated(test(3)),
        negated(test(missing)),
        test(std::int64_t{1} << 32), // object 0 in the low bits
    };
    for (std::size_t k = 0; k < tests.size(); ++k) {
        ops.push_back(ops::try_begin());
        ops.push_back(tests[k]);
        ops.push_back(ops::assign(reg(30 + static_cast<int>(k)), 1));
        ops.push_back(ops::try_end());
    }
    return ops;
}

// Each row in a block of its own; a walk over every party's prisoner stacks summing their counts and
// wounded, over locals only.
std::vector<Case> object_field_cases() {
    std::vector<Case> cases;
    for (const Object_read_row& row : object_field_rows) {
        cases.push_back({row.name, {}, object_field_statements(row), row.opcode, handler_read_object});
        cases.push_back(
            {row.name_over_locals, {}, object_field_statements(row), row.opcode, inline_read_object_local});
    }
    const std::vector<Op> prisoners = {
        {op_loop_parties, {local(1)}},
        {op_store_party_prisoner_stacks, {local(2), local(1)}},
        ops::add(reg(30), local(2)),
        loop(local(3), 0, local(2)),
        {op_store_prisoner_stack_count, {local(4), local(1), local(3)}},
        {op_store_prisoner_stack_troop, {local(5), local(1), local(3)}},
        ops::add(reg(31), local(4)),
        ops::add(reg(32), local(5)),
        ops::try_end(),
        loop(local(3), 0, 4),
        ops::assign(local(4), 10),
        {op_store_stack_wounded, {local(4), local(1), local(3)}}, // past the stacks: nothing stored
        ops::add(reg(33), local(4)),
        ops::try_end(),
        ops::try_end(),
    };
    cases.push_back({"a walk over the parties' prisoners",
                     {},
                     prisoners,
                     op_store_prisoner_stack_count,
                     inline_read_object_local});
    cases.push_back({"a walk over the parties' wounded",
                     {},
                     prisoners,
                     op_store_stack_wounded,
                     inline_read_object_local});
    // Relations of valid factions, and of pairs with a faction of none on either side.
    std::vector<Op> relations = {ops::assign(local(0), 3), ops::assign(local(1), 0)};
    for (int k = 30; k < 37; ++k)
        relations.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_relations = tried({
        {op_store_faction_relation, {reg(30), 0, 1}},
        {op_store_faction_relation, {reg(31), 3, 2}}, // past the relations it keeps: 0
        {op_store_faction_relation, {reg(32), 3, 4}}, // reported
        {op_store_faction_relation, {reg(33), 0, -1}},
        {op_store_faction_relation, {reg(34), 9, 5}}, // the first reported alone
        {op_store_faction_relation, {reg(35), local(0), local(1)}},
        {op_store_faction_relation, {reg(36), 2, std::int64_t{1} << 32}}, // faction 0 in the low bits
    });
    relations.insert(relations.end(), tried_relations.begin(), tried_relations.end());
    cases.push_back({"faction relations", {}, relations, op_store_faction_relation, handler_read_object});
    // A troop's attributes and proficiencies by index, in range and out of it, and its health as hit
    // points or a percent, the flag in all its bits.
    std::vector<Op> indexed = {ops::assign(local(0), 3), ops::assign(local(1), 6)};
    for (int k = 30; k < 42; ++k)
        indexed.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_indexed = tried({
        {op_store_troop_attribute, {reg(30), 3, 3}},
        {op_store_troop_attribute, {reg(31), 0, 4}}, // past the attributes: nothing stored
        {op_store_troop_attribute, {reg(32), 0, -1}},
        {op_store_troop_attribute, {reg(33), 0, std::int64_t{1} << 32}},
        {op_store_troop_attribute, {reg(34), 9, 0}}, // reported
        {op_store_troop_proficiency, {reg(35), local(0), local(1)}},
        {op_store_troop_proficiency, {reg(36), 0, 7}},
        {op_store_troop_health, {reg(37), 0, 1}},
        {op_store_troop_health, {reg(38), 3, std::int64_t{1} << 32}},
        {op_store_troop_health, {reg(39), 4, 1}}, // reported
        {op_store_troop_health, {reg(40), local(0), local(0)}},
        negated({op_store_troop_attribute, {reg(41), 3, 3}}), // stores, then fails
    });
    indexed.insert(indexed.end(), tried_indexed.begin(), tried_indexed.end());
    // A troop's soldiers in a party, the parties attached to a party by index and a troop's scene word
    // or its flag: valid pairs, either of them invalid, indices and flags out of range.
    constexpr std::int32_t count = op_store_party_troop_count;
    constexpr std::int32_t attached = op_store_attached_party;
    constexpr std::int32_t scene = op_store_troop_scene_word;
    std::vector<Op> pairs = {ops::assign(local(0), 0), ops::assign(local(1), 0), ops::assign(local(2), 3),
                             ops::assign(local(3), unread)};
    for (int k = 30; k < 51; ++k)
        pairs.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_pairs = tried({
        {count, {reg(30), 0, 3}},
        {count, {reg(31), 0, 0}}, // prisoners
        {op_store_party_troop_members, {reg(32), 0, 0}},
        {op_store_party_troop_prisoners, {local(3), local(0), local(1)}},          // over locals only
        {count, {reg(34), 2, 1}},                                                  // reported
        {count, {reg(35), 0, 9}},                                                  // reported
        {count, {reg(36), -1, 7}},                                                 // the party reported alone
        {op_store_party_troop_members, {reg(37), 3, (std::int64_t{1} << 32) + 2}}, // troop 2 in the low bits
        {attached, {reg(38), 3, 0}},
        {attached, {reg(39), 3, 1}}, // past the attached: -1
        {attached, {reg(40), 3, -1}},
        {attached, {reg(41), 3, std::int64_t{1} << 32}},
        {attached, {reg(42), 2, 0}}, // reported, -1 stored
        {attached, {reg(43), local(2), local(0)}},
        {scene, {reg(44), 0, 0}},
        {scene, {reg(45), 0, 1}},
        {scene, {reg(46), local(2), local(0)}},
        {scene, {reg(47), 3, 2}}, // neither: nothing stored
        {scene, {reg(48), 3, std::int64_t{1} << 32}},
        {scene, {reg(49), 4, 0}},          // reported
        negated({count, {reg(50), 0, 3}}), // stores, then fails
    });
    pairs.insert(pairs.end(), tried_pairs.begin(), tried_pairs.end());
    pairs.push_back(ops::assign(reg(33), local(3)));
    cases.push_back({"party troop counts", {}, pairs, count, handler_read_object});
    cases.push_back(
        {"party troop prisoners", {}, pairs, op_store_party_troop_prisoners, inline_read_object_local});
    cases.push_back({"attached parties by index", {}, pairs, attached, handler_read_object});
    cases.push_back({"troop scene words", {}, pairs, scene, handler_read_object});
    // A troop's soldiers and prisoners over all of a party's stacks (the troop first): valid pairs through
    // every cell kind, parties removed, never given out and negative (reported, 0 stored), troops no troop
    // has (counted as none, not reported), ids in their low 32 bits.
    constexpr std::int32_t members = op_store_party_troop_member_count;
    constexpr std::int32_t held = op_store_party_troop_prisoner_count;
    std::vector<Op> counted = {ops::assign(local(0), 3), ops::assign(local(1), 0),
                               ops::assign(local(2), unread), ops::assign(local(3), unread),
                               ops::assign(global(12), unread)};
    for (int k = 30; k < 48; ++k)
        counted.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_counted = tried({
        {members, {reg(30), 3, 0}},
        {members, {reg(31), 0, 0}}, // a prisoner only: no soldier
        {held, {reg(32), 0, 0}},
        {held, {reg(33), 3, 0}},
        {members, {reg(34), reg(2), global(7)}}, // troop 2 in party 3
        {members, {global(12), 2, global(7)}},
        {members, {local(2), local(0), local(1)}}, // over locals only
        {held, {local(3), local(1), local(1)}},    // over locals only
        {members, {reg(35), 3, 2}},                // removed: reported, 0 stored
        {members, {reg(36), 3, 9}},                // never given out
        {held, {reg(37), 0, -1}},
        {members, {reg(38), 9, 0}},                     // no such troop: none
        {held, {reg(39), -1, 0}},                       // no such troop: none
        {members, {reg(40), 3, std::int64_t{1} << 32}}, // party 0 in the low bits
        {held, {reg(41), std::int64_t{1} << 32, 0}},    // troop 0 in the low bits
        {members, {reg(42), 2, make_operand(4, 3)}},    // an id's payload
        {members, {5, 3, 0}},                           // "Illegal lvalue"
        negated({members, {reg(43), 3, 0}}),            // stores, then fails
        negated({held, {reg(44), 0, 2}}),               // reported, 0 stored, then fails
    });
    counted.insert(counted.end(), tried_counted.begin(), tried_counted.end());
    counted.push_back(ops::assign(reg(45), local(2)));
    counted.push_back(ops::assign(reg(46), local(3)));
    cases.push_back({"troops counted in parties", {}, counted, members, handler_read_object});
    cases.push_back(
        {"troops counted in parties over locals", {}, counted, members, inline_read_object_local});
    cases.push_back({"prisoners counted in parties", {}, counted, held, handler_read_object});
    cases.push_back(
        {"prisoners counted in parties over locals", {}, counted, held, inline_read_object_local});
    // The items of a kind a troop holds (the kind first), a troop's empty inventory slots, and the
    // distances between parties: within the troops' capacities and past them, invalid troops and parties.
    constexpr std::int32_t items = op_store_troop_item_count;
    constexpr std::int32_t free_slots = op_store_troop_free_inventory;
    constexpr std::int32_t distance = op_store_party_distance;
    std::vector<Op> holdings = {ops::assign(local(0), 2), ops::assign(local(1), 1), ops::assign(local(2), 3),
                                ops::assign(local(3), 0), ops::assign(local(4), unread)};
    for (int k = 30; k < 45; ++k)
        holdings.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_holdings = tried({
        {items, {reg(30), 2, 1}}, // the one past the soldier's capacity left out
        {items, {reg(31), 3, 1}},
        {items, {reg(32), 1, 2}},                // the hero's
        {items, {reg(33), 1, 9}},                // reported, 0 stored
        {items, {local(4), local(0), local(1)}}, // over locals only
        {items, {reg(35), -1, 0}},               // the empty slots, equipment too
        {free_slots, {reg(36), 1}},
        {free_slots, {reg(37), 2}},
        {free_slots, {reg(38), 9}}, // reported, 0 stored
        {distance, {reg(39), 0, 3}},
        {distance, {reg(40), 3, 2}}, // reported
        {distance, {reg(41), 9, 7}}, // the first reported alone
        {distance, {reg(42), local(2), local(3)}},
        {distance, {reg(43), 0, (std::int64_t{1} << 32) + 1}}, // party 1 in the low bits
        negated({distance, {reg(44), 0, 3}}),                  // stores, then fails
    });
    holdings.insert(holdings.end(), tried_holdings.begin(), tried_holdings.end());
    holdings.push_back(ops::assign(reg(34), local(4)));
    cases.push_back({"troop item counts", {}, holdings, items, handler_read_object});
    cases.push_back({"troop item counts over locals", {}, holdings, items, inline_read_object_local});
    cases.push_back({"party distances", {}, holdings, distance, handler_read_object});
    // The seeds of a party's stacks and prisoner stacks: the main party's from its table, another's
    // from its id and the stack's troop; indices past the table or the prisoner stacks.
    constexpr std::int32_t seed = op_store_stack_seed;
    constexpr std::int32_t prisoner_seed = op_store_prisoner_stack_seed;
    std::vector<Op> seeds = {ops::assign(local(0), 3), ops::assign(local(1), -1)};
    for (int k = 30; k < 42; ++k)
        seeds.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_seeds = tried({
        {seed, {reg(30), 0, 0}},
        {seed, {reg(31), 0, 2}},
        {seed, {reg(32), 3, 0}},
        {seed, {reg(33), 3, 5}},  // past the stacks: no troop
        {seed, {reg(34), 0, 32}}, // past the table: nothing stored
        {seed, {reg(35), 0, -1}},
        {seed, {reg(36), 2, 0}}, // reported
        {prisoner_seed, {reg(37), 0, 0}},
        {prisoner_seed, {reg(38), 0, 1}}, // past the prisoner stacks
        {prisoner_seed, {reg(39), local(0), local(1)}},
        {seed, {reg(40), 0, std::int64_t{1} << 32}},
        negated({seed, {reg(41), 0, 0}}), // stores, then fails
    });
    seeds.insert(seeds.end(), tried_seeds.begin(), tried_seeds.end());
    cases.push_back({"stack seeds", {}, seeds, seed, handler_read_object});
    cases.push_back({"prisoner stack seeds", {}, seeds, prisoner_seed, handler_read_object});
    // The quantities of a troop's items by slot, in its slots and out of them.
    constexpr std::int32_t quantity = op_store_slot_quantity;
    constexpr std::int32_t most = op_store_slot_max_quantity;
    std::vector<Op> quantities = {ops::assign(local(0), 1), ops::assign(local(1), 9)};
    for (int k = 30; k < 41; ++k)
        quantities.push_back(ops::assign(reg(k), unread));
    const std::vector<Op> tried_quantities = tried({
        {quantity, {reg(30), 1, 9}},
        {most, {reg(31), 1, 9}},
        {quantity, {reg(32), 1, 0}},
        {most, {reg(33), 1, 10}},
        {quantity, {reg(34), 1, 200}}, // past the slots: nothing stored
        {quantity, {reg(35), 1, -1}},
        {quantity, {reg(36), 4, 9}}, // reported
        {most, {reg(37), local(0), local(1)}},
        {quantity, {reg(38), 1, (std::int64_t{1} << 32) + 9}}, // slot 9 in the low bits
        {quantity, {reg(39), 2, 45}},                          // past the hero's 40 slots
        negated({most, {reg(40), 1, 9}}),                      // stores, then fails
    });
    quantities.insert(quantities.end(), tried_quantities.begin(), tried_quantities.end());
    cases.push_back({"troop slot quantities", {}, quantities, quantity, handler_read_object});
    cases.push_back({"troop slot most quantities", {}, quantities, most, handler_read_object});
    // The modifiers of a troop's items by slot, over the same slots: -1 for a slot outside the troop's.
    constexpr std::int32_t modifier = op_store_slot_modifier;
    std::vector<Op> modifiers = quantities;
    for (Op& statement : modifiers)
        if ((statement.word & opcode_mask) == quantity || (statement.word & opcode_mask) == most)
            statement.word = (statement.word & ~opcode_mask) | modifier;
    cases.push_back({"troop slot modifiers", {}, modifiers, modifier, handler_read_object});
    // Trigger parameters by number: 1-8 through every cell kind, numbers out of range (reported).
    constexpr std::int32_t parameter = op_store_trigger_parameter;
    std::vector<Op> parameters = {ops::assign(local(0), 8), ops::assign(local(1), unread)};
    for (int k = 30; k < 46; ++k)
        parameters.push_back(ops::assign(reg(k), unread));
    parameters.push_back(ops::assign(global(13), unread));
    const std::vector<Op> tried_parameters = tried({
        {parameter, {reg(30), 1}},
        {parameter, {reg(31), 8}},
        {parameter, {local(1), local(0)}}, // over locals only
        {parameter, {reg(32), reg(3)}},    // 5
        {parameter, {reg(33), global(4)}}, // 6
        {parameter, {reg(34), 0}},         // reported
        {parameter, {reg(35), 9}},         // reported
        {parameter, {reg(36), -1}},        // reported
        {parameter, {reg(37), (std::int64_t{1} << 32) + 2}},
        {parameter, {5, 1}},                // "Illegal lvalue"
        negated({parameter, {reg(38), 3}}), // stores, then fails
    });
    parameters.insert(parameters.end(), tried_parameters.begin(), tried_parameters.end());
    parameters.push_back(ops::assign(reg(39), local(1)));
    // Parameters 1-3 by their own opcodes, which take no number.
    constexpr std::int32_t first_parameter = op_store_trigger_parameter_1;
    constexpr std::int32_t second_parameter = op_store_trigger_parameter_2;
    constexpr std::int32_t third_parameter = op_store_trigger_parameter_3;
    const std::vector<Op> tried_numbered = tried({
        {first_parameter, {reg(40)}},
        {second_parameter, {global(13)}},
        {third_parameter, {local(2)}},          // over locals only
        {first_parameter, {local(3)}},          // over locals only
        {third_parameter, {reg(41), 7}},        // an operand past the destination: not read
        {second_parameter, {5}},                // "Illegal lvalue"
        negated({second_parameter, {reg(42)}}), // stores, then fails
    });
    parameters.insert(parameters.end(), tried_numbered.begin(), tried_numbered.end());
    parameters.push_back(ops::assign(reg(43), local(2)));
    parameters.push_back(ops::assign(reg(44), local(3)));
    cases.push_back({"trigger parameters", {}, parameters, parameter, handler_read_object});
    cases.push_back({"trigger parameters over locals", {}, parameters, parameter, inline_read_object_local});
    cases.push_back({"trigger parameter 1", {}, parameters, first_parameter, handler_read_object});
    cases.push_back(
        {"trigger parameter 1 over locals", {}, parameters, first_parameter, inline_read_object_local});
    cases.push_back({"trigger parameter 2", {}, parameters, second_parameter, handler_read_object});
    cases.push_back({"trigger parameter 3", {}, parameters, third_parameter, handler_read_object});
    cases.push_back(
        {"trigger parameter 3 over locals", {}, parameters, third_parameter, inline_read_object_local});
    cases.push_back(
        {"troop attributes by index", {}, indexed, op_store_troop_attribute, handler_read_object});
    cases.push_back(
        {"troop health as points or percent", {}, indexed, op_store_troop_health, handler_read_object});
    for (const Object_test_row& row : object_test_rows) {
        cases.push_back({row.name, {}, object_test_statements(row), row.opcode, handler_test_object});
        cases.push_back(
            {row.name_over_locals, {}, object_test_statements(row), row.opcode, inline_test_object_local});
    }
    // The skill flag by the whole id (skill 3 and 41 have it, 5 every other bit): through every cell kind,
    // past the skills either way (the result left as it was, unreported), negated, r(k) counting whether
    // each held.
    constexpr std::int32_t flag = op_skill_has_flag;
    std::vector<Op> skill_flags = {ops::assign(local(0), 3), ops::assign(reg(24), 5),
                                   ops::assign(global(7), 41)};
    const Op skill_tests[] = {
        {flag, {3}},
        {flag, {5}},
        {flag, {local(0)}},
        {flag, {reg(24)}},
        {flag, {global(7)}},
        {flag, {skill_count}},
        {flag, {-1}},
        {flag, {(std::int64_t{1} << 32) + 5}}, // past the skills: skill 5 only in the low bits
        negated({flag, {3}}),
        negated({flag, {5}}),
        negated({flag, {skill_count}}),
    };
    ops::each_in_try(skill_flags, skill_tests, 30);
    cases.push_back({"skill flags", {}, skill_flags, flag, handler_test_object});
    cases.push_back({"skill flags over locals", {}, skill_flags, flag, inline_test_object_local});
    return cases;
}

// String registers by number: copies of plain texts (also onto themselves, and of a register read
// part way), of texts expansion changes (a template, a line mark, a zero byte), numbers from cells and
// out of range; emptiness tests and clears, negated ones; the module's answer through s0 from a try
// block in a called script, tested by the caller; a failing test at the top level ending the block.
std::vector<Op> string_register_statements() {
    constexpr std::int32_t copy = op_copy_string_register;
    constexpr std::int32_t empty = op_string_register_empty;
    constexpr std::int32_t clear = op_clear_string_register;
    std::vector<Op> ops = {ops::assign(local(0), 12), ops::assign(global(8), 13)};
    const std::vector<Op> tried_ops = tried({
        {copy, {0, 1}},
        {copy, {7, 2}},  // a template: expanded by the body
        {copy, {8, 3}},  // a line mark
        {copy, {9, 5}},  // cut at the zero byte
        {copy, {1, 1}},  // onto itself
        {copy, {11, 6}}, // the copy is read from its start
        {copy, {6, 6}},
        {copy, {local(0), reg(2)}}, // s12 = s2, numbers from cells
        {copy, {global(8), 10}},
        {copy, {reg(1), 1}}, // register -1
        {copy, {14, 128}},
        {copy, {make_operand(4, 15), 1}}, // an id's payload
        negated({copy, {16, 1}}),         // copies, then fails
        {empty, {4}},
        {empty, {0}},
        negated({empty, {4}}),
        negated({empty, {1}}),
        {empty, {local(0)}},
        {empty, {200}}, // reported; the test holds
        negated({empty, {-1}}),
        {clear, {13}},
        {clear, {global(8)}},
        negated({clear, {16}}), // clears, then fails
        {clear, {128}},
        {empty, {13}},
    });
    ops.insert(ops.end(), tried_ops.begin(), tried_ops.end());
    std::vector<Op> seam_copies = {
        {copy, {plain_seam_copies, plain_seam_texts}},
        {copy, {plain_seam_copies, 4}},                         // an empty text over a short one
        {copy, {10, plain_seam_texts + seam_length_count - 2}}, // a long text's buffer takes a short one
    };
    for (int k = 1; k < seam_length_count; ++k)
        seam_copies.push_back({copy, {plain_seam_copies + k, plain_seam_texts + k}});
    for (int k = 0; k < seam_length_count; ++k)
        seam_copies.push_back({copy, {changed_seam_copies + k, changed_seam_texts + k}});
    const int last_changed = changed_seam_texts + seam_length_count - 1;
    seam_copies.push_back({copy, {last_changed, last_changed}});
    const std::vector<Op> tried_copies = tried(seam_copies);
    ops.insert(ops.end(), tried_copies.begin(), tried_copies.end());
    // The module's answer: "yes" from s1 when its parameter reaches global 2, else s0 cleared; the
    // caller counts the answers that are not empty.
    const std::vector<Op> answers = {
        ops::assign(global(2), 5),
        ops::try_begin(),
        {op_call_script, {0, 3}},
        negated({empty, {0}}),
        ops::add(reg(33), 1),
        ops::try_end(),
        ops::try_begin(),
        {op_call_script, {0, 6}},
        negated({empty, {0}}),
        ops::add(reg(34), 1),
        ops::try_end(),
        {empty, {0}}, // fails at the top level: the block ends
        ops::add(reg(35), 1),
    };
    ops.insert(ops.end(), answers.begin(), answers.end());
    return ops;
}

const std::vector<Op> string_answer_script = {
    {op_store_parameter_1, {local(0)}},
    ops::try_begin(),
    {op_greater_or_equal, {local(0), global(2)}},
    {op_copy_string_register, {0, 1}},
    ops::else_try(),
    {op_clear_string_register, {0}},
    ops::try_end(),
};

// "Or" chains of conditions the runner tests itself: chains of two and three members of every kind
// it takes (comparisons of literals, locals, registers and globals, ranges, slot tests, object tests,
// string emptiness), each member holding or not, negated members, members it leaves to the Operation
// (an operand out of range, an invalid object, an action last), chains that fail inside a try block,
// chains in a loop's body and across its step, in a called script, and a chain left open at the end.
std::vector<Op> or_chain_statements(bool failing_end) {
    const auto ge = [](std::int64_t a, std::int64_t b) { return Op{op_greater_or_equal, {a, b}}; };
    const auto in_range = [](std::int64_t v, std::int64_t low, std::int64_t high) {
        return Op{op_in_range, {v, low, high}};
    };
    const auto party_slot_eq = [](std::int64_t party, std::int64_t slot, std::int64_t value) {
        return Op{op_party_slot_eq, {party, slot, value}};
    };
    const auto troop_slot_ge = [](std::int64_t troop, std::int64_t slot, std::int64_t value) {
        return Op{op_troop_slot_ge, {troop, slot, value}};
    };
    const auto hero = [](std::int64_t troop) { return Op{op_troop_is_hero, {troop}}; };
    const auto active = [](std::int64_t party) { return Op{op_party_is_active, {party}}; };
    const auto empty = [](std::int64_t text) { return Op{op_string_register_empty, {text}}; };
    const std::vector<std::vector<Op>> chains = {
        {or_next(ops::eq(local(0), 1)), ops::gt(local(1), 100)},                           // the first holds
        {or_next(ops::eq(local(0), 2)), ops::gt(local(1), local(2))},                      // the last holds
        {or_next(ops::eq(local(0), 2)), ops::gt(local(2), local(1))},                      // none holds
        {or_next(ge(reg(1), 0)), or_next(party_slot_eq(3, 4, 2)), ops::eq(global(0), 99)}, // the middle
        {or_next(in_range(local(1), 0, 5)), or_next(troop_slot_ge(1, 2, 8)), in_range(local(1), 5, 6)},
        {or_next(in_range(local(1), 6, 9)), or_next(negated(ops::eq(local(0), 1))), ops::gt(0, 1)},
        {or_next(negated(ops::eq(local(0), 1))), or_next(negated(ops::gt(local(0), local(1)))),
         ops::eq(1, 2)}, // negated members: the second holds
        {or_next(negated(ge(global(1), reg(3)))), or_next(troop_slot_ge(local(3), 2, 7)), ops::eq(1, 2)},
        {or_next(hero(1)), or_next(negated(active(3))), empty(4)},
        {or_next(hero(2)), or_next(active(0)), ops::eq(1, 2)},
        {or_next(active(0)), or_next(empty(1)), negated(empty(4))},
        {or_next(empty(local(4))), or_next(negated(empty(local(4)))), ops::eq(1, 2)}, // through a local
        {or_next(ops::eq(local(0), 1)), {op_absolute, {reg(35)}}}, // an action last, skipped
        {or_next(ops::eq(local(0), 2)), {op_absolute, {reg(36)}}}, // an action last, run
        {or_next(ops::eq(local(0), 1)), ops::add(reg(38), 1)},     // a store the runner makes, skipped
        {or_next(ops::eq(local(0), 1)), or_next(ops::add(local(1), 1)), {op_troop_set_slot, {1, 2, 9}}},
        {or_next(ops::eq(reg(200), 1)), ops::eq(local(0), 2)}, // a register out of range
        {or_next(ops::eq(local(0), 2)), or_next(party_slot_eq(2, 1, 0)), ops::gt(local(1), 0)}, // removed
        {or_next(hero(9)), ops::eq(local(0), 2)},                     // an invalid troop
        {or_next(troop_slot_ge(1, reg(7), 0)), ops::eq(local(0), 2)}, // a slot past the limit
        {or_next(ops::eq(local(0), 2)), {op_call_script, {0, 4}}, ops::eq(reg(37), 1)}, // a call in it
        {or_next(negated(ge(local(1), local(2)))), or_next(negated(ops::eq(local(0), 1))),
         ops::gt(local(0), 0)},                                    // negated comparisons that do not hold
        {or_next(negated(ge(local(2), local(1)))), ops::eq(1, 2)}, // a negated one that holds
        {or_next(ops::gt(global(0), local(0))), or_next(ops::eq(reg(36), 4)), ops::eq(1, 2)}, // other cells
        {or_next(ops::gt(local(1), 5)), or_next(ge(local(1), 5)), ops::eq(1, 2)}, // equal operands
    };
    std::vector<Op> ops = {
        ops::assign(local(0), 1),       ops::assign(local(1), 5), ops::assign(local(2), 3),
        ops::assign(local(3), 1),       ops::assign(local(4), 1), {op_party_set_slot, {3, 4, 2}},
        {op_troop_set_slot, {1, 2, 7}}, ops::assign(reg(36), -4),
    };
    for (std::size_t k = 0; k < chains.size(); ++k) {
        ops.push_back(ops::try_begin());
        ops.insert(ops.end(), chains[k].begin(), chains[k].end());
        ops.push_back(ops::add(reg(40 + static_cast<int>(k)), 1)); // which chains held
        ops.push_back(ops::try_end());
    }
    const std::vector<Op> rest = {
        // A chain that fails inside a try block goes on to its else_try; one that holds skips a
        // failing member and fails on the statement after it.
        ops::try_begin(),
        or_next(ops::eq(local(0), 2)),
        ops::eq(local(0), 3),
        ops::add(reg(21), 1),
        ops::else_try(),
        or_next(ops::eq(local(0), 1)),
        ops::eq(1, 2),
        ops::eq(1, 2),
        ops::add(reg(22), 1),
        ops::else_try(),
        ops::add(reg(23), 1),
        ops::try_end(),
        // Chains in a loop's body: each pass tests them anew.
        loop(local(5), 0, 4),
        or_next(ops::eq(local(5), 1)),
        or_next(ops::gt(local(5), 2)),
        ops::eq(local(5), 0),
        ops::add(reg(24), local(5)),
        ops::try_end(),
        // A chain open at the loop's step: the step runs whatever it holds and the next pass skips
        // the members up to the one that closes it.
        loop(local(6), 0, 4),
        ops::add(reg(25), 1),
        or_next(ops::eq(local(6), 1)),
        ops::try_end(),
        ops::add(reg(26), local(6)),
        ops::eq(local(0), 1),
        ops::add(reg(27), 1),
        loop(local(7), 0, 3),
        or_next(negated(ops::eq(local(7), 1))),
        ops::try_end(),
        ops::eq(local(7), 9), // closes the chain the last pass left, or fails
        ops::add(reg(28), 1),
    };
    ops.insert(ops.end(), rest.begin(), rest.end());
    if (failing_end) {
        // At the top level a chain of which no member holds ends the block with false.
        ops.push_back(or_next(ops::eq(local(0), 2)));
        ops.push_back(ops::gt(local(2), local(1)));
        ops.push_back(ops::add(reg(29), 1));
    } else {
        // The block ends with its chain open, on a member the chain skips.
        ops.push_back(or_next(ops::eq(local(0), 1)));
        ops.push_back(or_next(negated(ops::gt(local(0), 0))));
    }
    return ops;
}

// "Or" chains left open where control statements and calls meet them. A chain stays open across a try
// block's try_end and an else_try (either kind of try block) and across a script call made while it is
// open (the call runs, and the callee starts with no chain); a callee whose last statement opens its
// chain hands it back to its caller, whose next statement is skipped and closes it. Scripts 1 to 3 end
// with a member that holds for 4, one the runner compares in its loop, one it tests out of it and one
// left to the Operation; script 4 is a caller that meets the chains of scripts 1 and 2; script 5 starts
// with a statement left to the Operation. Each script is called first before its block is decoded, then
// again after.
std::vector<Op> or_chains_across_control_statements() {
    const std::vector<Op> ends = {
        // A callee ending with its chain open, from a caller at the top level and in a called script.
        {op_call_script, {1, 4}},
        ops::add(reg(89), 1), // skipped, closing the chain
        ops::add(reg(90), 1),
        {op_call_script, {1, 4}},
        ops::add(reg(89), 1),
        ops::add(reg(90), 1),
        {op_call_script, {2, 4}},
        ops::add(reg(91), 1),
        ops::add(reg(92), 1),
        {op_call_script, {2, 4}},
        ops::add(reg(91), 1),
        ops::add(reg(92), 1),
        {op_call_script, {3, 4}},
        ops::add(reg(93), 1),
        ops::add(reg(94), 1),
        {op_call_script, {3, 4}},
        ops::add(reg(93), 1),
        ops::add(reg(94), 1),
        {op_call_script, {4, 4}},
        {op_call_script, {4, 4}},
        {op_call_script, {1, 0}}, // its member does not hold: the chain stays shut
        ops::add(reg(97), 1),
        // A call made while a chain is open: the callee's chain decides the statement after it.
        ops::assign(local(0), 1),
        or_next(ops::eq(local(0), 1)),
        {op_call_script, {1, 0}},
        ops::add(reg(86), 1),
        or_next(ops::eq(local(0), 1)),
        {op_call_script, {2, 4}},
        ops::add(reg(87), 1),
        ops::add(reg(88), 1),
        // A callee that starts with a statement left to the Operation: the chain its caller had open
        // must not skip it.
        or_next(ops::eq(local(0), 1)),
        {op_call_script, {5, 2}},
        or_next(ops::eq(local(0), 1)),
        {op_call_script, {5, 3}},
        ops::add(reg(99), reg(98)),
        // A callee's open chain met by the try_end of the try block holding the call.
        ops::try_begin(),
        {op_call_script, {2, 4}},
        ops::try_end(),
        ops::add(reg(95), 1),
        ops::add(reg(96), 1),
    };
    // The try_end and the else_try of a try block met with a chain open, the block kept off the loop
    // stack when `on_stack` is false, and on it (a call in its first branch) otherwise; the chain closes
    // on the statement after the block.
    const auto tries = [](bool on_stack, int at) {
        std::vector<Op> ops = {ops::try_begin()};
        if (on_stack) ops.push_back({op_call_script, {0, 5}});
        const std::vector<Op> rest = {
            or_next(ops::eq(local(0), 1)), ops::try_end(),   ops::add(reg(at), 1),
            ops::add(reg(at + 1), 1),      ops::try_begin(),
        };
        ops.insert(ops.end(), rest.begin(), rest.end());
        if (on_stack) ops.push_back({op_call_script, {0, 5}});
        const std::vector<Op> branches = {
            ops::eq(1, 2),
            ops::else_try(),
            or_next(ops::eq(local(0), 1)),
            ops::else_try(),
            ops::add(reg(at + 2), 1),
            ops::try_end(),
            ops::add(reg(at + 3), 1),
            ops::add(reg(at + 4), 1),
        };
        ops.insert(ops.end(), branches.begin(), branches.end());
        return ops;
    };
    std::vector<Op> ops = ends;
    for (const Op& op : tries(false, 76))
        ops.push_back(op);
    for (const Op& op : tries(true, 81))
        ops.push_back(op);
    // The same inside a try block that holds them.
    ops.push_back(ops::try_begin());
    for (const Op& op : tries(false, 100))
        ops.push_back(op);
    for (const Op& op : tries(true, 105))
        ops.push_back(op);
    ops.push_back(ops::add(reg(110), 1));
    ops.push_back(ops::try_end());
    return ops;
}

std::vector<Case> or_chain_cases() {
    // Chains in a called script, run in the runner's loop: its answer is its chain's.
    const std::vector<Op> chain_script = {
        {op_store_parameter_1, {local(0)}},
        or_next(ops::eq(local(0), 4)),
        ops::eq(local(0), 5),
        ops::add(reg(30), 1),
    };
    // Called scripts whose last statement opens their chain when parameter 1 is 4.
    const std::vector<Op> ends_compared = {{op_store_parameter_1, {local(0)}}, or_next(ops::eq(local(0), 4))};
    const std::vector<Op> ends_tested = {{op_store_parameter_1, {local(0)}},
                                         or_next(Op{op_in_range, {local(0), 4, 5}})};
    const std::vector<Op> ends_through_operation = {{op_store_parameter_1, {local(0)}},
                                                    or_next(ops::add(reg(71), local(0)))};
    const std::vector<Op> meets_ends = {
        {op_store_parameter_1, {local(0)}},
        {op_call_script, {1, local(0)}},
        ops::add(reg(72), 1),
        ops::add(reg(73), 1),
        {op_call_script, {2, local(0)}},
        ops::add(reg(74), 1),
        ops::add(reg(75), 1),
    };
    const std::vector<Op> scales = {
        {op_store_parameter_1, {local(0)}},
        {op_set_fixed_point_multiplier, {local(0)}},
        ops::assign(reg(98), 5),
        {op_to_fixed_point, {reg(98)}},
        ops::add(reg(99), reg(98)),
    };
    const std::vector<std::vector<Op>> across_scripts = {chain_script,           ends_compared, ends_tested,
                                                         ends_through_operation, meets_ends,    scales};
    const std::vector<Op> across = or_chains_across_control_statements();
    const std::vector<Op> ending_open = or_chain_statements(false);
    const std::vector<Op> failing = or_chain_statements(true);
    return {
        {"or chains of comparisons over locals",
         {chain_script},
         ending_open,
         op_greater,
         static_cast<std::uint8_t>(handler_or_compare + local_form)},
        {"or chains of comparisons over other cells",
         {chain_script},
         ending_open,
         op_equal,
         handler_or_compare},
        {"or chains of ranges", {chain_script}, ending_open, op_in_range, handler_or_member},
        {"or chains of slot tests", {chain_script}, ending_open, op_party_slot_eq, handler_or_member},
        {"or chains of object tests", {chain_script}, ending_open, op_troop_is_hero, handler_or_member},
        {"or chains of string tests",
         {chain_script},
         ending_open,
         op_string_register_empty,
         handler_or_member},
        {"or chains failing at the top level",
         {chain_script},
         failing,
         op_greater_or_equal,
         handler_or_compare},
        {"or chains in try blocks kept off the loop stack",
         {chain_script},
         ending_open,
         op_try_begin,
         handler_try_open},
        {"or chains in a called script",
         {chain_script},
         {{op_call_script, {0, 4}}, {op_call_script, {0, 6}}, {op_call_script, {0, 5}}},
         op_equal,
         static_cast<std::uint8_t>(handler_or_compare + local_form)},
        {"or chains open across a try_end kept off the loop stack", across_scripts, across, op_try_end,
         handler_try_shut},
        {"or chains open across a try_end on the loop stack", across_scripts, across, op_try_end,
         handler_try_close},
        {"or chains open across calls", across_scripts, across, op_call_script, handler_call_script},
        {"or chains a callee leaves open on a comparison", across_scripts, across, op_equal,
         static_cast<std::uint8_t>(handler_or_compare + local_form)},
        {"or chains a callee leaves open on a range", across_scripts, across, op_in_range, handler_or_member},
    };
}

// Values rewritten in place by a shift, a clamp or an absolute value: one row a value and the operands
// after it, each run into a register through literals (the plain form), into a local through literals
// (the local form, its result then copied to register 68 + row) and into a global through a register and
// a global (the plain form over other cells). Rows cover shift counts of 0, 63, 64 and past it, negative
// counts (their low 8 bits) and values, clamp bounds swapped and equal, values past 32 bits (clamp keeps
// the low 32) and the most negative value, with the value each leaves.
struct Reshape_row {
    std::int32_t opcode;
    std::int64_t value, a, b;
    std::int64_t expected;
};

constexpr std::int64_t most_negative = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t past_32_bits = (std::int64_t{1} << 32) + 7;

constexpr Reshape_row reshape_rows[] = {
    {op_shift_left, 3, 0, 0, 3},
    {op_shift_left, 3, 63, 0, most_negative},
    {op_shift_left, 3, 64, 0, 0},
    {op_shift_left, 3, 65, 0, 0},
    {op_shift_left, 3, 256, 0, 3}, // the low 8 bits: no shift
    {op_shift_left, 3, -1, 0, 0},  // 255
    {op_shift_left, -5, 2, 0, -20},
    {op_shift_left, 5, 62, 0, std::int64_t{1} << 62}, // wraps
    {op_shift_right, -5, 1, 0, -3},
    {op_shift_right, -5, 64, 0, -1},
    {op_shift_right, 5, 64, 0, 0},
    {op_shift_right, most_negative, 63, 0, -1},
    {op_shift_right, 5, -256, 0, 5}, // the low 8 bits: no shift
    {op_shift_right, -1, 300, 0, -1},
    {op_clamp, 5, 0, 10, 5},
    {op_clamp, 10, 0, 10, 9}, // the upper bound is exclusive
    {op_clamp, -1, 0, 10, 0},
    {op_clamp, 5, 10, 0, 10},  // swapped: below the lower bound
    {op_clamp, 15, 10, 0, -1}, // swapped: the upper bound less one
    {op_clamp, 5, 5, 5, 4},
    {op_clamp, past_32_bits, 0, 100, 7},
    {op_clamp, 5, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
     std::numeric_limits<std::int32_t>::max()},
    {op_clamp, 5, past_32_bits, 3, 7},
    {op_absolute, most_negative, 0, 0, most_negative},
    {op_absolute, -5, 0, 0, 5},
    {op_absolute, 0, 0, 0, 0},
    {op_absolute, -past_32_bits, 0, 0, past_32_bits},
};

// The operands after the destination that the opcode takes.
std::vector<std::int64_t> reshape_operands(std::int32_t opcode, std::int64_t dest, std::int64_t a,
                                           std::int64_t b) {
    if (opcode == op_absolute) return {dest};
    if (opcode == op_clamp) return {dest, a, b};
    return {dest, a};
}

std::vector<Op> reshape_statements() {
    using ops::assign;
    std::vector<Op> ops;
    int row = 0;
    for (const Reshape_row& r : reshape_rows) {
        ops.push_back(assign(reg(40 + row), r.value));
        ops.push_back({r.opcode, reshape_operands(r.opcode, reg(40 + row), r.a, r.b)});
        ops.push_back(assign(local(0), r.value));
        ops.push_back({r.opcode, reshape_operands(r.opcode, local(0), r.a, r.b)});
        ops.push_back(assign(reg(68 + row), local(0)));
        ops.push_back(assign(global(8 + row), r.value));
        ops.push_back(assign(reg(30), r.a));
        ops.push_back(assign(global(36), r.b));
        ops.push_back({r.opcode, reshape_operands(r.opcode, global(8 + row), reg(30), global(36))});
        ++row;
    }
    // Fewer operands than the opcode takes read 0; a literal destination, operand cells out of range, a
    // negated statement (it stores, then fails) and one in an "or" chain go to the body.
    ops.push_back(assign(reg(96), 5));
    ops.push_back(assign(reg(97), 9));
    const std::vector<Op> others = tried({
        {op_shift_left, {reg(96)}}, // no count: no shift
        {op_clamp, {reg(97), -3}},  // the upper bound 0: less one
        {op_shift_left, {7, 1}},    // "Illegal lvalue"
        {op_clamp, {reg(98), reg(300), 5}},
        {op_shift_right, {local(200), 1}},
        {op_absolute, {global(0x200000)}},
        negated({op_absolute, {reg(99)}}),
        or_next({op_shift_right, {reg(100), 1}}),
    });
    ops.insert(ops.end(), others.begin(), others.end());
    return ops;
}

constexpr std::uint8_t inline_reshape_local = handler_reshape + local_form;

std::vector<Case> reshape_cases() {
    const std::vector<Op> statements = reshape_statements();
    const std::vector<Op> in_script = {{op_call_script, {0}}};
    return {
        {"shifts left", {}, statements, op_shift_left, handler_reshape},
        {"shifts left over locals", {}, statements, op_shift_left, inline_reshape_local},
        {"shifts right", {}, statements, op_shift_right, handler_reshape},
        {"shifts right over locals", {}, statements, op_shift_right, inline_reshape_local},
        {"clamps", {}, statements, op_clamp, handler_reshape},
        {"clamps over locals", {}, statements, op_clamp, inline_reshape_local},
        {"absolute values", {}, statements, op_absolute, handler_reshape},
        {"absolute values over locals", {}, statements, op_absolute, inline_reshape_local},
        {"values rewritten in place in a called script",
         {statements},
         in_script,
         op_clamp,
         inline_reshape_local},
    };
}

// Values scaled to fixed point in place, through literals into a register, over a local, over a global
// and with an operand the statement does not read; a product that wraps and the most negative value;
// then the multiplier changed within the block (7, and 0 refused), so a statement must read it as it
// stands when it runs; a literal destination, a negated statement and one in an "or" chain go to the body.
std::vector<Op> fixed_point_statements() {
    using ops::assign;
    std::vector<Op> ops = {
        assign(reg(40), 3),
        {op_to_fixed_point, {reg(40)}},
        assign(local(0), -5),
        {op_to_fixed_point, {local(0)}},
        assign(reg(41), local(0)),
        assign(global(8), 1), // 2^62: a literal that wide would read as a tagged cell
        {op_shift_left, {global(8), 62}},
        {op_to_fixed_point, {global(8)}},
        assign(reg(42), most_negative),
        {op_to_fixed_point, {reg(42)}},
        assign(reg(43), 2),
        {op_to_fixed_point, {reg(43), 5}},
        {op_set_fixed_point_multiplier, {7}},
        assign(reg(44), 6),
        {op_to_fixed_point, {reg(44)}},
        {op_set_fixed_point_multiplier, {0}},
        assign(local(1), 6),
        {op_to_fixed_point, {local(1)}},
        assign(reg(45), local(1)),
        assign(reg(96), 5),
        assign(reg(97), 9),
    };
    const std::vector<Op> others = tried({
        {op_to_fixed_point, {7}}, // "Illegal lvalue"
        negated({op_to_fixed_point, {reg(96)}}),
        or_next({op_to_fixed_point, {reg(97)}}),
    });
    ops.insert(ops.end(), others.begin(), others.end());
    return ops;
}

// Fixed-point scaling at a zero multiplier (a session's own), 1, 100 and a negative one (a session can
// hold one no script statement sets), in the plain and the local forms and in a called script.
std::vector<Case> fixed_point_cases() {
    const std::vector<Op> statements = fixed_point_statements();
    const std::vector<Op> in_script = {{op_call_script, {0}}};
    struct Start {
        const char* plain;
        const char* over_locals;
        std::int32_t multiplier;
    };
    constexpr Start starts[] = {
        {"fixed-point scaling by 0", "fixed-point scaling by 0 over locals", 0},
        {"fixed-point scaling by 1", "fixed-point scaling by 1 over locals", 1},
        {"fixed-point scaling by 100", "fixed-point scaling by 100 over locals", 100},
        {"fixed-point scaling by -3", "fixed-point scaling by -3 over locals", -3},
    };
    std::vector<Case> cases;
    for (const Start& s : starts) {
        cases.push_back({s.plain, {}, statements, op_to_fixed_point, handler_reshape, s.multiplier});
        cases.push_back(
            {s.over_locals, {}, statements, op_to_fixed_point, inline_reshape_local, s.multiplier});
    }
    cases.push_back({"fixed-point scaling in a called script",
                     {statements},
                     in_script,
                     op_to_fixed_point,
                     inline_reshape_local,
                     100});
    return cases;
}

std::vector<Case> string_register_cases() {
    return {
        {"string register copies",
         {string_answer_script},
         string_register_statements(),
         op_copy_string_register,
         handler_test_object},
        {"string register copies by literal numbers",
         {string_answer_script},
         string_register_statements(),
         op_copy_string_register,
         handler_string_copy},
        {"string register tests",
         {string_answer_script},
         string_register_statements(),
         op_string_register_empty,
         inline_test_object_local},
        {"string register tests by literal numbers",
         {string_answer_script},
         string_register_statements(),
         op_string_register_empty,
         handler_string_empty},
        {"string register clears",
         {string_answer_script},
         string_register_statements(),
         op_clear_string_register,
         handler_test_object},
        {"string register clears by literal numbers",
         {string_answer_script},
         string_register_statements(),
         op_clear_string_register,
         handler_string_clear},
        {"a string answer from a try block kept off the loop stack",
         {string_answer_script},
         string_register_statements(),
         op_try_begin,
         handler_try_open},
    };
}

// Loops over the prop instances in use, of every kind or of one, and over the parties attached to a
// party; for props: counters in locals, registers and
// globals; the kind read from a literal, a register the body changes (the next instance is looked up
// with the kind read anew) and the counter's own cell; a kind with no instance; a body that overwrites
// the counter; nesting; a failure in the body; a try_end that a flagged statement pairs with another
// block at run time; operands the runner leaves to the Operation (a literal counter, a kind out of
// range).
std::vector<Case> prop_loop_cases() {
    constexpr std::int32_t props = op_loop_prop_instances;
    const std::vector<Op> walks = {
        {props, {local(0)}}, // 0, 1, 3
        ops::add(reg(90), local(0)),
        ops::add(reg(91), 1),
        ops::try_end(),
        {props, {reg(92), 1}}, // kind 1: 0 (2 is not in use)
        ops::add(reg(93), reg(92)),
        ops::try_end(),
        ops::assign(local(20), 2),
        {props, {global(20), local(20)}}, // kind 2: 1, 3
        ops::add(global(21), global(20)),
        ops::try_end(),
        ops::assign(reg(94), 1),
        {props, {local(1), reg(94)}},
        ops::add(reg(95), local(1)),
        ops::assign(reg(94), 2), // kind 1 for the first, then 2: 0, 1, 3
        ops::try_end(),
        {props, {local(2), 9}}, // no instance of the kind: the count stored, no pass
        ops::add(reg(96), 1),
        ops::try_end(),
        ops::add(reg(97), local(2)),
        {props, {local(3)}},
        ops::add(reg(98), 1),
        ops::assign(local(3), 0), // overwritten: the loop goes on from its own value
        ops::try_end(),
        ops::add(reg(99), local(3)),
        ops::assign(local(4), 2),
        {props, {local(4), local(4)}}, // kind 2 finds 1, stored; the kind is then 1: none after 1
        ops::add(reg(100), local(4)),
        ops::try_end(),
        {props, {local(5), 2}},
        {props, {local(6)}}, // nested
        ops::add(reg(101), 1),
        ops::try_end(),
        ops::try_end(),
        {props, {local(8)}},
        ops::gt(local(8), 0), // fails on 0: on to the try_end
        ops::add(reg(104), 1),
        ops::try_end(),
        ops::try_begin(),
        {props, {local(7)}},
        ops::add(reg(102), 1),     // counts the passes
        ops::gt(3, local(7)),      // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::add(reg(103), local(7)),
        ops::try_end(), // unmatched at run time once the loop ended early
        {props, {5}},   // "Illegal lvalue"
        ops::add(reg(105), 1),
        ops::try_end(),
        {props, {local(9), local(300)}}, // a kind out of range: reported
        ops::add(reg(106), 1),
        ops::try_end(),
    };
    // Parties 1 and 3 attached to party 0 first (party 0 leaves party 3, where the world puts it).
    constexpr std::int32_t attached = op_loop_attached_parties;
    const std::vector<Op> attached_walks = {
        {op_detach_party, {0}},
        {op_attach_party, {1, 0}},
        {op_attach_party, {3, 0}},
        {attached, {local(0), 0}}, // 1, 3
        ops::add(reg(110), local(0)),
        ops::add(reg(111), 1),
        ops::try_end(),
        ops::assign(reg(112), 0),
        {attached, {reg(113), reg(112)}},
        ops::add(reg(114), reg(113)),
        ops::try_end(),
        ops::assign(global(23), 0),
        {attached, {global(22), global(23)}},
        ops::add(global(24), global(22)),
        ops::try_end(),
        ops::assign(local(1), 7),
        {attached, {local(1), 1}}, // none attached: 0 stored, no pass
        ops::add(reg(115), 1),
        ops::try_end(),
        ops::add(reg(116), local(1)),
        {attached, {local(2), 2}}, // a party not in use: reported
        ops::add(reg(117), 1),
        ops::try_end(),
        {attached, {local(3), local(4)}},
        ops::add(reg(118), 1),
        ops::assign(local(4), 2), // the party, read anew at the try_end, is no longer in use: reported
        ops::try_end(),
        {attached, {local(5), 0}},
        ops::add(reg(119), 1),
        ops::assign(local(5), 9), // overwritten: the loop goes on from its own index
        ops::try_end(),
        ops::add(reg(120), local(5)),
        {attached, {local(6), 0}},
        ops::add(reg(121), local(6)),
        ops::try_begin(),
        ops::eq(local(6), 1),
        {op_detach_party, {3}}, // the list shrinks under the walk: it ends after 1
        ops::try_end(),
        ops::try_end(),
        {op_attach_party, {3, 0}},
        ops::assign(local(7), 0),
        {attached, {local(7), local(7)}}, // the counter is the party's cell: through the Operation
        ops::add(reg(122), local(7)),
        ops::try_end(),
        {attached, {local(8), 0}},
        {op_loop_range, {local(9), 0, local(8)}}, // nested: its limit the attached party
        ops::add(reg(123), 1),
        ops::try_end(),
        ops::try_end(),
        ops::try_begin(),
        {attached, {local(10), 0}},
        ops::add(reg(124), 1),     // counts the passes
        ops::gt(3, local(10)),     // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::add(reg(125), local(10)),
        ops::try_end(), // unmatched at run time once the loop ended early
    };
    // Agents 0, 1 and 3 at x = 0, 1, 3; positions 0 and 3 at x = 0, 1 at x = 3, 2 at x = 10 (tenths).
    constexpr std::int32_t agents = op_loop_agents;
    const std::vector<Op> near_walks = {
        {op_set_fixed_point_multiplier, {10}},
        {op_set_position_x, {1, 30}},
        {op_set_position_x, {2, 100}},
        {agents, {local(0), 0, 10}}, // 0, and 1 exactly on the radius
        ops::add(reg(60), local(0)),
        ops::add(reg(61), 1),
        ops::try_end(),
        {agents, {reg(62), 1, 20}}, // 1 on the radius, 3
        ops::add(reg(63), reg(62)),
        ops::try_end(),
        ops::assign(local(20), 0),
        {agents, {global(25), local(20), 30}}, // 0, 1, 3
        ops::add(global(26), global(25)),
        ops::try_end(),
        {agents, {local(1), 2, 5}}, // none: the count stored, no pass
        ops::add(reg(64), 1),
        ops::try_end(),
        ops::add(reg(65), local(1)),
        {agents, {local(2), 0, 100}},
        ops::add(reg(66), 1),
        ops::assign(local(2), 0), // overwritten: the loop goes on from its own value
        ops::try_end(),
        {agents, {local(3), 3, 10}},
        ops::add(reg(67), local(3)),
        {op_set_position_x, {3, 30}}, // the centre moves: 0, then 3
        ops::try_end(),
        ops::assign(local(21), 0),
        {agents, {local(4), local(21), 10}},
        ops::add(reg(68), local(4)),
        ops::assign(local(21), 1), // another register, read anew: 0, then 3
        ops::try_end(),
        ops::assign(reg(69), 30),
        {agents, {local(5), 0, reg(69)}},
        ops::add(reg(70), local(5)),
        ops::assign(reg(69), 10), // a smaller radius, read anew: 0, 1
        ops::try_end(),
        {agents, {local(6), 0, 20}},
        {agents, {local(7), 1, 20}}, // nested
        ops::add(reg(71), local(7)),
        ops::try_end(),
        ops::try_end(),
        {agents, {local(8), 0, 30}},
        ops::add(reg(72), local(8)),
        ops::try_begin(),
        ops::eq(local(8), 0),
        ops::assign(reg(127), 2), // agent 1 leaves under the walk: 0, 3
        ops::try_end(),
        ops::try_end(),
        ops::assign(reg(127), 0),
        ops::try_begin(),
        {agents, {local(9), 0, 30}},
        ops::add(reg(73), 1),      // counts the passes
        ops::gt(3, local(9)),      // fails on the last pass: its try_end ends the loop
        negated(ops::try_begin()), // a block at run time only
        ops::try_end(),            // closes it, or steps the loop after a failure
        ops::try_end(),            // steps the loop, or closes the try block after it ended
        ops::add(reg(74), local(9)),
        ops::try_end(), // unmatched at run time once the loop ended early
        ops::assign(local(10), 0),
        {agents, {local(10), local(10), 30}}, // the counter names the next centre
        ops::add(reg(75), local(10)),
        ops::try_end(),
        {agents, {local(11), 200, 30}}, // an invalid register: reported
        ops::add(reg(76), 1),
        ops::try_end(),
        ops::assign(local(22), 0),
        {agents, {local(12), local(22), 30}},
        ops::add(reg(77), 1),
        ops::assign(local(22), -1), // invalid when read at the try_end: reported
        ops::try_end(),
        {agents, {5, 0, 30}}, // "Illegal lvalue"
        ops::add(reg(78), 1),
        ops::try_end(),
        {agents, {local(13), 0}}, // no radius: it reads as 0, agent 0 on the centre alone
        ops::add(reg(79), 1),
        ops::try_end(),
    };
    return {
        {"loops over agents within a radius", {}, near_walks, agents, handler_loop_agents_near},
        {"loops over the prop instances", {}, walks, props, handler_loop_props},
        {"loops over attached parties", {}, attached_walks, attached, handler_loop_attached},
    };
}

const Case& named(const std::vector<Case>& cases, const std::string& name) {
    for (const Case& c : cases)
        if (name == c.name) return c;
    throw std::runtime_error("no case " + name);
}

// The decoded run left what the run through the bodies left.
void expect_alike(const Outcome& decoded, const Outcome& reference) {
    EXPECT_EQ(decoded.result, reference.result);
    EXPECT_EQ(decoded.shown, reference.shown);
    EXPECT_EQ(decoded.log, reference.log);
    EXPECT_EQ(decoded.cells, reference.cells);
    EXPECT_EQ(decoded.texts, reference.texts);
    for (int w = 0; w < 5; ++w)
        EXPECT_EQ(decoded.words[w], reference.words[w]) << "word " << w;
}

TEST_F(Inline_forms, RunAsThroughTheirBodiesAndControlSteps) {
    std::vector<Case> cases = slot_cases();
    for (Case& c : call_cases())
        cases.push_back(std::move(c));
    for (Case& c : ordering_and_loop_cases())
        cases.push_back(std::move(c));
    for (Case& c : branch_and_loop_start_cases())
        cases.push_back(std::move(c));
    for (Case& c : object_read_cases())
        cases.push_back(std::move(c));
    for (Case& c : object_field_cases())
        cases.push_back(std::move(c));
    for (Case& c : string_register_cases())
        cases.push_back(std::move(c));
    for (Case& c : or_chain_cases())
        cases.push_back(std::move(c));
    for (Case& c : reshape_cases())
        cases.push_back(std::move(c));
    for (Case& c : fixed_point_cases())
        cases.push_back(std::move(c));
    for (Case& c : prop_loop_cases())
        cases.push_back(std::move(c));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome reference = run_case(c, true);
        const Outcome decoded = run_case(c, false);
        expect_alike(decoded, reference);
    }
}

// The cases reach what they claim: written slots, reports of invalid objects and parameters, the
// depth limit, and the refusal of a block nested too deep.
TEST_F(Inline_forms, CasesReachTheirPaths) {
    const std::vector<Case> slots = slot_cases();
    run_case(named(slots, "parties"), false); // through literals
    EXPECT_EQ(current_game->parties.get(3).slots.get(2), -1);
    EXPECT_EQ(current_game->parties.get(3).slots.get(15), 7);
    EXPECT_EQ(current_game->parties.get(3).slots.count, 32);
    EXPECT_EQ(game_session().registers[21], -1);
    EXPECT_EQ(shown_texts().at(0), "SCRIPT ERROR ON OPCODE 501: Invalid Party ID: 2; LINE NO: 24:");

    const std::vector<Case> calls = call_cases();
    run_case(named(calls, "parameters"), false);
    EXPECT_EQ(global_variables().get(11), 6); // later calls had no third parameter
    EXPECT_EQ(current_game->troops[1].slots.get(6), 6);
    EXPECT_EQ(current_game->troops[1].slots.get(0), 6);
    EXPECT_EQ(game_session().registers[10], 2);
    EXPECT_NE(log_text().find("Invalid Script Parameter ID: 15"), std::string::npos);
    EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = 21"), std::string::npos);

    run_case(named(calls, "leading parameter stores"), false);
    EXPECT_EQ(global_variables().get(1), 9 + (6 + 6 + 13) + (5 + 5 - 2) + (1 + 1 + 0)); // from 9
    EXPECT_EQ(game_session().registers[30], 0);
    EXPECT_EQ(game_session().registers[32], 1);
    EXPECT_NE(log_text().find("Invalid Script Parameter ID: 2"), std::string::npos);

    run_case(named(calls, "fifteen parameters"), false);
    EXPECT_EQ(game_session().registers[9], -3); // parameter 1 from local 1
    EXPECT_EQ(game_session().registers[12], 4); // parameter 4: a tagged object id's payload
    EXPECT_EQ(game_session().registers[23], 15);

    run_case(named(calls, "call depth limit"), false);
    EXPECT_EQ(game_session().registers[25], max_script_call_depth);
    EXPECT_EQ(game_session().registers[26], 0);
    EXPECT_EQ(game_session().registers[27], 1);

    const std::vector<Case> loops = ordering_and_loop_cases();
    run_case(named(loops, "counting loops"), false);
    auto r = [](int n) { return game_session().registers[n]; }; // the session of the last run
    EXPECT_EQ(r(20), 0 + 1 + 2 + 3);
    EXPECT_EQ(r(21), 1 + 3 + 6 + 10); // inner limits 2, 3, 4, 5
    EXPECT_EQ(r(22), 10);
    EXPECT_EQ(r(23), 0);
    EXPECT_EQ(r(24), -2 - 1 + 0);
    EXPECT_EQ(r(25), 2);
    EXPECT_EQ(r(26), 2);
    EXPECT_EQ(r(28), 0 + 1 + 2);
    EXPECT_NE(log_text().find("Invalid Troop ID: 9"), std::string::npos);
    run_case(named(loops, "negated ordering tests"), false);
    EXPECT_EQ(r(20), 5); // not -7 >= 5, not -7 > 5 and the three of not 5 > 5 hold
    EXPECT_EQ(r(21), 0);
    run_case(named(loops, "loops paired otherwise at run time"), false);
    EXPECT_EQ(r(28), 2);
    EXPECT_EQ(r(29), 1);
    EXPECT_EQ(r(30), 1);
    EXPECT_EQ(r(31), 1);
    EXPECT_EQ(r(33), 3); // a try_end stepping the try block as if it were the loop runs more
    run_case(named(loops, "a loop in a called script"), false);
    EXPECT_EQ(r(32), 3 + 1);

    // Each statement after an open chain is skipped and closes it; the one after that runs.
    run_case(named(or_chain_cases(), "or chains open across calls"), false);
    const std::vector<std::pair<int, std::int64_t>> across = {
        {89, 0},  {90, 2},  {91, 0},  {92, 2},  {93, 0},  {94, 2},  {71, 8},  {72, 0},
        {73, 2},  {74, 0},  {75, 2},  {97, 1},  {86, 1},  {87, 0},  {88, 1},  {95, 0},
        {96, 1},  {30, 4},  {76, 0},  {77, 1},  {78, 0},  {79, 0},  {80, 1},  {81, 0},
        {82, 1},  {83, 0},  {84, 0},  {85, 1},  {110, 1}, {100, 0}, {101, 1}, {102, 0},
        {103, 0}, {104, 1}, {105, 0}, {106, 1}, {107, 0}, {108, 0}, {109, 1}, {99, 10 + 15 + 15},
    };
    for (const auto& [cell, value] : across)
        EXPECT_EQ(r(cell), value) << "register " << cell;

    const std::vector<Case> branches = branch_and_loop_start_cases();
    run_case(named(branches, "loops counting down"), false);
    EXPECT_EQ(r(40), 3 + 2 + 1 + 0);
    EXPECT_EQ(r(42), 1 + 0 - 1);
    EXPECT_EQ(global_variables().get(8), 3 + 2 + 1);
    EXPECT_EQ(r(43), 0);
    EXPECT_EQ(r(44), -3 - 4 - 5);
    EXPECT_EQ(r(45), 6);
    EXPECT_EQ(r(46), 100);
    EXPECT_EQ(r(47), 4 + 3 + 2);
    EXPECT_EQ(r(48), 1);
    EXPECT_EQ(r(49), (1 + 0) + 0);
    EXPECT_EQ(r(50), 5); // a try_end stepping the try block as if it were the loop runs more
    EXPECT_EQ(r(54), -2);
    EXPECT_EQ(r(51), 1 + 0);
    EXPECT_EQ(r(52), 1);
    EXPECT_EQ(r(53), 1);
    run_case(named(branches, "loops over other cells stepped by their try_end"), false);
    EXPECT_EQ(r(49), 0 + 1 + 2);
    EXPECT_EQ(r(3), 2);
    EXPECT_EQ(r(51), 0 + 1 + 2);
    EXPECT_EQ(r(50), 9);
    EXPECT_EQ(r(52), 2);
    EXPECT_EQ(r(54), 2);
    run_case(named(branches, "results of runs that end past a failure"), false);
    EXPECT_EQ(r(71), 1);
    EXPECT_EQ(r(72), 2);
    EXPECT_EQ(r(73), 3);
    EXPECT_EQ(r(74), 3); // the last call failed

    run_case(named(string_register_cases(), "string register copies"), false);
    const qorString* texts = game_session().string_registers;
    EXPECT_STREQ(texts[7].c_str(), "<yes>");
    EXPECT_STREQ(texts[8].c_str(), "one\ntwo");
    EXPECT_EQ(texts[9].length(), 2);
    EXPECT_STREQ(texts[11].c_str(), "first second");
    EXPECT_EQ(texts[11].cursor, 0);
    EXPECT_EQ(texts[6].cursor, 0);
    EXPECT_STREQ(texts[12].c_str(), "<yes>");
    EXPECT_EQ(texts[13].length(), 0);
    EXPECT_EQ(texts[16].length(), 0);      // copied, then cleared
    EXPECT_STREQ(texts[0].c_str(), "yes"); // the last answer
    EXPECT_NE(log_text().find("Invalid Register ID: 128"), std::string::npos);
    EXPECT_NE(log_text().find("Invalid Register ID: 200"), std::string::npos);
    auto whole = [](const qorString& t) {
        return std::string(t.c_str(), static_cast<std::size_t>(t.length()));
    };
    for (int k = 0; k < seam_length_count; ++k) { // a plain text copied as it is, the others expanded
        SCOPED_TRACE(seam_lengths[k]);
        const std::string plain = whole(texts[plain_seam_texts + k]);
        ASSERT_EQ(plain.size(), static_cast<std::size_t>(seam_lengths[k]));
        EXPECT_EQ(whole(texts[plain_seam_copies + k]), k == 0 ? "" : plain);
        const std::string kept = plain.substr(0, plain.size() - 1);
        const std::string copied = whole(texts[changed_seam_copies + k]);
        if (k % 3 == 0) {
            EXPECT_EQ(copied, kept + "\n");
        } else if (k % 3 == 2) {
            EXPECT_EQ(copied, kept);
        } else {
            EXPECT_EQ(copied.substr(0, kept.size()), kept);
            EXPECT_NE(copied, kept + "{");
        }
    }
    const int last = seam_length_count - 1; // onto itself, cut at its zero byte
    EXPECT_EQ(whole(texts[changed_seam_texts + last]), whole(texts[changed_seam_copies + last]));
    EXPECT_EQ(whole(texts[10]), whole(texts[plain_seam_texts + last - 1]));
    EXPECT_EQ(r(20), 19 + 21 + 6); // the statements that held
    EXPECT_EQ(r(33), 0);
    EXPECT_EQ(r(34), 1);
    EXPECT_EQ(r(35), 0);

    run_case(named(calls, "callee nested too deep"), false);
    EXPECT_EQ(game_session().registers[20], 0);
    EXPECT_NE(log_text().find("nested more than 128 deep"), std::string::npos);

    const std::vector<Case> reads = object_read_cases();
    run_case(named(reads, "party stack reads"), false);
    EXPECT_EQ(r(30), 2);
    EXPECT_EQ(global_variables().get(12), 1);
    EXPECT_EQ(r(31), 0);
    EXPECT_EQ(r(32), 2); // a negated store stores, then fails
    EXPECT_EQ(r(33), 1);
    EXPECT_EQ(r(34), 3);
    EXPECT_EQ(r(35), 7);
    EXPECT_EQ(r(36), 0);
    EXPECT_EQ(r(37), 0);
    EXPECT_EQ(r(39), 2);
    EXPECT_EQ(r(40), 0);
    EXPECT_EQ(r(41), 7);
    for (const char* id : {"2", "9", "-1"})
        EXPECT_NE(log_text().find(std::string("SCRIPT ERROR ON OPCODE 1650: Invalid Party ID: ") + id),
                  std::string::npos)
            << id;
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 1653: Invalid Party ID: 2"), std::string::npos);
    EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = 1650"), std::string::npos);

    EXPECT_FALSE(run_case(named(reads, "a walk over the parties' stacks"), false).result);
    EXPECT_EQ(r(42), 3);
    EXPECT_EQ(r(43), 5 + 7 + 4);
    EXPECT_EQ(r(44), 1 + 3 + 2);
    int last_party = -1; // the loop goes in the table's order, the cell keeps the last
    for (int id = current_game->parties.first_valid_id(); id != current_game->parties.next_id;
         current_game->parties.next_valid_id(id))
        last_party = id;
    EXPECT_EQ(r(45), last_party);
    EXPECT_EQ(r(46), last_party);
    EXPECT_EQ(r(47), 0 + 1 + 3);
    EXPECT_EQ(r(48), 1);
    EXPECT_EQ(r(49), 1);
    EXPECT_EQ(r(50), 1);
    EXPECT_EQ(r(51), 0);

    run_case(named(reads, "troop slot reads"), false);
    EXPECT_EQ(r(30), 100);
    EXPECT_EQ(r(31), 40);
    EXPECT_EQ(global_variables().get(12), 100);
    EXPECT_EQ(r(32), 0);
    EXPECT_EQ(r(33), 100);
    EXPECT_EQ(r(48), 40);
    const std::int64_t kinds[] = {3, 1, 2, 2, -1, 1, -1, -1, -1, -1, 2, 1, 3};
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(r(34 + k), kinds[k]) << 34 + k;
    const std::int64_t hero_kinds[] = {2, -1, -1, 1, -1, -1};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(r(55 + k), hero_kinds[k]) << 55 + k;
    for (const char* text : {"SCRIPT ERROR ON OPCODE 1540: Invalid Troop ID: 4",
                             "SCRIPT ERROR ON OPCODE 1540: Invalid Troop ID: -1",
                             "SCRIPT ERROR ON OPCODE 1541: Invalid Troop ID: 9"})
        EXPECT_NE(log_text().find(text), std::string::npos) << text;

    run_case(named(reads, "a walk over the troops' items"), false);
    EXPECT_EQ(r(50), 6);
    EXPECT_EQ(r(51), 3 + 1 + 2 + 2 + 2 + 1);
    EXPECT_EQ(r(52), 2);
    EXPECT_EQ(r(53), -2); // troops 9 and -1 over locals: reported, -1 stored
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 1541: Invalid Troop ID: -1"), std::string::npos);
    EXPECT_EQ(r(5), 0);
    EXPECT_EQ(r(54), 1);

    // Slot 4, slots 39 and 40 (readable from the first change), 41 and 44: the walk reads each after
    // its change.
    run_case(named(reads, "a walk over items that change on the way"), false);
    EXPECT_EQ(r(50), 5);
    EXPECT_EQ(r(51), 2 + 1 + 1 + 2 + 3);
    EXPECT_EQ(current_game->troops[2].get_skill_level(skill_inventory_management), 2);

    run_case(named(reads, "a walk over the agents"), false);
    EXPECT_EQ(r(30), 0 + 1 + 3);
    EXPECT_EQ(r(31), 2);
    EXPECT_EQ(r(33), 0 + 1 + 3);
    EXPECT_EQ(r(35), 3);

    EXPECT_FALSE(run_case(named(reads, "object reads in a called script"), false).result);
    EXPECT_EQ(r(60), 105 + 44);
    EXPECT_EQ(r(61), 0);
    EXPECT_EQ(r(62), 0);
    EXPECT_NE(log_text().find("Invalid Troop ID: 9"), std::string::npos);
}

// Each party or troop read reads its field of object 0 and of object 3 through every kind of cell,
// stores nothing for an object it cannot read and reports it, as its body does.
// Each way of running a rewrite in place leaves the row's value: through literals, over locals and over
// other cells.
TEST_F(Inline_forms, ValuesRewrittenInPlaceLeaveTheirRowsValues) {
    run_case(named(reshape_cases(), "clamps"), false);
    int row = 0;
    for (const Reshape_row& r : reshape_rows) {
        SCOPED_TRACE(row);
        EXPECT_EQ(game_session().registers[40 + row], r.expected);
        EXPECT_EQ(game_session().registers[68 + row], r.expected);
        EXPECT_EQ(global_variables().get(8 + row), r.expected);
        ++row;
    }
    EXPECT_EQ(game_session().registers[96], 5);
    EXPECT_EQ(game_session().registers[97], -1);
    EXPECT_NE(log_text().find("Illegal lvalue"), std::string::npos);
}

// Each way of scaling to fixed point in place leaves the product by the multiplier as it stood when the
// statement ran: the session's own first, then 7 that a statement set (the 0 after it refused).
TEST_F(Inline_forms, FixedPointScalingUsesTheMultiplierOfItsTime) {
    const std::vector<Case> cases = fixed_point_cases();
    struct Expected {
        const char* name;
        std::int64_t product_of_3, product_of_minus_5, wide_product, most_negative_product;
    };
    const Expected rows[] = {
        {"fixed-point scaling by 0", 0, 0, 0, 0},
        {"fixed-point scaling by 1", 3, -5, std::int64_t{1} << 62, most_negative},
        {"fixed-point scaling by 100", 300, -500, 0, 0}, // 2^62 x 100 wraps to 0 (100 = 4 x 25)
        {"fixed-point scaling by -3 over locals", -9, 15, std::int64_t{1} << 62, most_negative}, // wraps
    };
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.name);
        run_case(named(cases, e.name), false);
        auto r = [](int n) { return game_session().registers[n]; };
        EXPECT_EQ(r(40), e.product_of_3);
        EXPECT_EQ(r(41), e.product_of_minus_5);
        EXPECT_EQ(global_variables().get(8), e.wide_product);
        EXPECT_EQ(r(42), e.most_negative_product);
        EXPECT_EQ(r(43), e.product_of_3 / 3 * 2); // operand 1 is not read
        EXPECT_EQ(r(44), 42);
        EXPECT_EQ(r(45), 42);
        EXPECT_EQ(r(97), 63); // scaled by the member of the chain
        EXPECT_EQ(game_session().fixed_point_multiplier, 7);
        EXPECT_NE(log_text().find("Illegal lvalue"), std::string::npos);
    }
}

TEST_F(Inline_forms, SkillFlagTestsReadTheFlag) {
    run_case(named(object_field_cases(), "skill flags"), false);
    const std::int64_t held[] = {1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(game_session().registers[30 + k], held[k]) << 30 + k;
    EXPECT_EQ(log_text(), "");
}

TEST_F(Inline_forms, ObjectFieldReadsReadTheirFields) {
    const auto r = [](int n) { return game_session().registers[n]; };
    const std::vector<Case> cases = object_field_cases();
    for (const Object_read_row& row : object_field_rows) {
        SCOPED_TRACE(row.name);
        run_case(named(cases, row.name), false);
        EXPECT_EQ(r(30), row.first);
        EXPECT_EQ(r(31), row.last);
        EXPECT_EQ(r(50), row.first); // over locals
        EXPECT_EQ(global_variables().get(12), row.last);
        EXPECT_EQ(r(33), row.last); // an id's payload
        EXPECT_EQ(r(34), row.invalid);
        EXPECT_EQ(r(35), row.invalid);
        EXPECT_EQ(r(36), row.invalid);
        const std::string opcode = std::to_string(row.opcode);
        const std::string invalid = invalid_line(row.opcode, row.kind);
        for (const std::string& id :
             {std::to_string(missing_object(row)), std::string("9"), std::string("-1")})
            EXPECT_NE(log_text().find(invalid + id), std::string::npos) << id;
        EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " + opcode), std::string::npos);
        if (!is_stack_read(row.kind)) {
            EXPECT_EQ(r(37), row.first); // party 0 in the low bits
            EXPECT_EQ(r(38), row.first); // negated: stored
        } else {
            // No stacks, indices -1, 2^32 and far below: nothing stored; index 2 is the prisoner stack
            // for a member read and past the prisoner stacks for a prisoner read.
            for (int k : {37, 39, 40, 41, 42})
                EXPECT_EQ(r(k), unread) << k;
            EXPECT_EQ(r(43), row.first);
            EXPECT_EQ(r(44), row.first);
            if (row.kind == prisoner_stack) EXPECT_EQ(r(38), unread);
        }
    }

    run_case(named(cases, "a walk over the parties' prisoners"), false);
    EXPECT_EQ(r(30), 1); // party 0's one prisoner stack
    EXPECT_EQ(r(31), 2);
    EXPECT_EQ(r(32), 0);
    // Every stack's wounded, the prisoners' too; 10 for each index past a party's stacks.
    EXPECT_EQ(r(33), 1 + 3 + 1 + 10 + 4 * 10 + 2 + 3 * 10);

    run_case(named(cases, "faction relations"), false);
    const std::int64_t relations[] = {25, 0, unread, unread, unread, -50, 0};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(r(30 + k), relations[k]) << 30 + k;
    const std::string relation = invalid_line(op_store_faction_relation, faction_field);
    for (const char* id : {"4", "-1", "9"})
        EXPECT_NE(log_text().find(relation + id), std::string::npos) << id;
    EXPECT_EQ(log_text().find(relation + "5"), std::string::npos);
    EXPECT_EQ(r(20), 7); // a store reported holds all the same

    run_case(named(cases, "party troop counts"), false);
    const std::int64_t pairs[] = {7,      2,      0,      2,      unread,
                                  unread, unread, 4,      0,      -1,
                                  -1,     -1,     -1,     0,      static_cast<std::int32_t>(0x80000005u),
                                  1,      12,     unread, unread, unread,
                                  7};
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(r(30 + k), pairs[k]) << 30 + k;
    const std::string counted = invalid_line(op_store_party_troop_count, party_field);
    for (const char* id : {"2", "-1"})
        EXPECT_NE(log_text().find(counted + id), std::string::npos) << id;
    EXPECT_NE(log_text().find(invalid_line(op_store_party_troop_count, troop_field) + "9"),
              std::string::npos);
    EXPECT_EQ(log_text().find(invalid_line(op_store_party_troop_count, troop_field) + "7"),
              std::string::npos);
    EXPECT_NE(log_text().find(invalid_line(op_store_attached_party, party_field) + "2"), std::string::npos);
    EXPECT_NE(log_text().find(invalid_line(op_store_troop_scene_word, troop_field) + "4"), std::string::npos);

    run_case(named(cases, "troops counted in parties"), false);
    // Party 0: 1 of troop 1 and 7 of troop 3 its soldiers, 2 of troop 0 its prisoners; party 3: 4 of troop 2.
    const std::int64_t counts[] = {7, 0, 2, 0, 4, 0, 0, 0, 0, 0, 7, 2, 4, 7, 0, 7, 2, unread};
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(r(30 + k), counts[k]) << 30 + k;
    EXPECT_EQ(global_variables().get(12), 4);
    struct Reported {
        std::int32_t opcode;
        const char* id;
        bool said;
    };
    for (const Reported& line : {Reported{op_store_party_troop_member_count, "2", true},
                                 Reported{op_store_party_troop_member_count, "9", true},
                                 Reported{op_store_party_troop_member_count, "-1", false},
                                 Reported{op_store_party_troop_prisoner_count, "2", false}, // negated
                                 Reported{op_store_party_troop_prisoner_count, "9", false},
                                 Reported{op_store_party_troop_prisoner_count, "-1", true}}) {
        EXPECT_EQ(log_text().find(invalid_line(line.opcode, party_field) + line.id) != std::string::npos,
                  line.said)
            << line.opcode << " " << line.id;
        EXPECT_EQ(log_text().find(invalid_line(line.opcode, troop_field)), std::string::npos);
    }
    // The negated statement's line names its whole word.
    const std::int32_t negated_held =
        static_cast<std::int32_t>(negated(Op{op_store_party_troop_prisoner_count, {}}).word);
    EXPECT_NE(log_text().find(invalid_line(negated_held, party_field) + "2"), std::string::npos);
    EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " +
                              std::to_string(op_store_party_troop_member_count)),
              std::string::npos);

    run_case(named(cases, "troop item counts"), false);
    // From party 0 at (3, 4): party 3 at the origin 5 away, party 1 at (1, 1.5) 3.2 away.
    const std::int64_t holdings[] = {2, 1, 1, 0, 2, 100, 88, 29, 0, 5, unread, unread, 5, 3, 5};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(r(30 + k), holdings[k]) << 30 + k;
    EXPECT_NE(log_text().find(invalid_line(op_store_troop_item_count, troop_field) + "9"), std::string::npos);
    EXPECT_NE(log_text().find(invalid_line(op_store_troop_free_inventory, troop_field) + "9"),
              std::string::npos);
    const std::string far = invalid_line(op_store_party_distance, party_field);
    for (const char* id : {"2", "9"})
        EXPECT_NE(log_text().find(far + id), std::string::npos) << id;
    EXPECT_EQ(log_text().find(far + "7"), std::string::npos);

    run_case(named(cases, "stack seeds"), false);
    // Party 3's: 3 x 31671 + troop x 447 + 17883, troop 2 for its stack 0 and -1 past its stacks.
    const std::int64_t seeds[] = {1234,   77, 113790, 112449, unread, unread,
                                  unread, 77, unread, 113790, unread, 1234};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(r(30 + k), seeds[k]) << 30 + k;
    EXPECT_NE(log_text().find(invalid_line(op_store_stack_seed, party_field) + "2"), std::string::npos);

    run_case(named(cases, "troop slot quantities"), false);
    const std::int64_t quantities[] = {15, 20, 0, 0, unread, unread, unread, 20, 15, unread, 20};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(r(30 + k), quantities[k]) << 30 + k;
    EXPECT_NE(log_text().find(invalid_line(op_store_slot_quantity, troop_field) + "4"), std::string::npos);

    run_case(named(cases, "trigger parameters"), false);
    const std::int64_t parameters[] = {50, 750, 450, 550, unread, unread, unread, 150, 250, 750};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(r(30 + k), parameters[k]) << 30 + k;
    const std::string parameter = "SCRIPT ERROR ON OPCODE " + std::to_string(op_store_trigger_parameter) +
                                  ": Invalid Trigger Parameter ID: ";
    for (const char* id : {"0", "9", "-1"})
        EXPECT_NE(log_text().find(parameter + id), std::string::npos) << id;
    EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " +
                              std::to_string(op_store_trigger_parameter)),
              std::string::npos);

    // Parameters 1-3 by their own opcodes: 50, 150 and 250.
    const std::int64_t numbered[] = {50, 250, 150, 250, 50};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r(40 + k), numbered[k]) << 40 + k;
    EXPECT_EQ(global_variables().get(13), 150);
    EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " +
                              std::to_string(op_store_trigger_parameter_2)),
              std::string::npos);

    run_case(named(cases, "troop attributes by index"), false);
    const std::int64_t indexed[] = {6, unread, unread, unread, unread, 120, unread, 40, 8, unread, 8, 6};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(r(30 + k), indexed[k]) << 30 + k;
    for (const std::int32_t opcode : {op_store_troop_attribute, op_store_troop_health})
        for (const char* id : {"9", "4"})
            EXPECT_EQ(log_text().find(invalid_line(opcode, troop_field) + id) != std::string::npos,
                      (opcode == op_store_troop_attribute) == (id[0] == '9'))
                << opcode << " " << id;

    for (const Object_test_row& row : object_test_rows) {
        SCOPED_TRACE(row.name);
        run_case(named(cases, row.name), false);
        const std::int64_t held[] = {row.first,  row.last,  row.other, row.first, row.last,
                                     row.last,   row.last,  -1,        -1,        -1,
                                     !row.first, !row.last, -1,        row.first};
        for (int k = 0; k < 14; ++k)
            if (held[k] >= 0) EXPECT_EQ(r(30 + k), held[k]) << 30 + k;
        const std::string invalid = invalid_line(row.opcode, row.kind);
        for (const char* id : {row.kind == party_field ? "2" : "4", "9", "-1"})
            EXPECT_EQ(log_text().find(invalid + id) != std::string::npos, row.reports) << id;
        EXPECT_EQ(log_text().find(invalid_line(row.opcode, faction_field) + "9") != std::string::npos,
                  row.second == 9);
    }
}

// A statement that sets the campaign clock to operand 0 (ticks), the calendar's handled hours and days
// with it; -1 takes the game out of the session and -2 gives it back.
std::unique_ptr<Game> parked_game;
void set_campaign_clock(Opcode_call& call) {
    const std::int64_t ticks = call.value[0];
    if (ticks == -1) {
        parked_game = game_session().release_game();
    } else if (ticks == -2) {
        game_session().set_game(std::move(parked_game));
    } else {
        Clocks[campaign_clock] = ticks;
        current_game->elapsed_hours = static_cast<std::int32_t>(ticks / ticks_per_unit);
        current_game->elapsed_days = current_game->elapsed_hours / 24;
    }
}

// The hour of the day, the night test and the hours and days handled, read at 3:00, 4:00, 19:30, 20:00,
// a day later at 3:00 and a thousand days on at 21:00, then without a game: as through the bodies.
TEST_F(Inline_forms, CampaignClockReadsReadTheClock) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, set_campaign_clock);
    constexpr std::int32_t hour = op_store_hour_of_day;
    constexpr std::int32_t hours = op_store_handled_hours;
    constexpr std::int32_t days = op_store_handled_days;
    constexpr std::int32_t night = op_is_night;
    const auto at = [](std::int64_t ticks) { return Op{last_executed_opcode, {ticks}}; };
    // 1 into the cell when the test holds.
    const auto holds = [](const Op& test, int cell) {
        return std::vector<Op>{ops::try_begin(), test, ops::assign(reg(cell), 1), ops::try_end()};
    };
    std::vector<Op> ops = {ops::assign(local(0), unread), ops::assign(global(12), unread)};
    for (int k = 30; k < 64; ++k)
        ops.push_back(ops::assign(reg(k), (k >= 36 && k < 42) || k == 55 || k == 61 ? 0 : unread));
    const std::int64_t times[] = {3 * ticks_per_unit,  4 * ticks_per_unit,  1950000,
                                  20 * ticks_per_unit, 27 * ticks_per_unit, 24021 * ticks_per_unit};
    for (int k = 0; k < 6; ++k) {
        ops.push_back(at(times[k]));
        ops.push_back({hour, {reg(30 + k)}});
        const std::vector<Op> night_test = holds({night, {}}, 36 + k);
        ops.insert(ops.end(), night_test.begin(), night_test.end());
        ops.push_back({hours, {reg(42 + k)}});
        ops.push_back({days, {reg(48 + k)}});
    }
    const std::vector<Op> last_day = tried({
        {hour, {local(0)}}, // over locals only
        {hour, {global(12)}},
        {days, {local(1)}},         // over locals only
        {hour, {5}},                // "Illegal lvalue"
        negated({hour, {reg(54)}}), // stores, then fails
    });
    ops.insert(ops.end(), last_day.begin(), last_day.end());
    const std::vector<Op> not_night = holds(negated({night, {}}), 55);
    ops.insert(ops.end(), not_night.begin(), not_night.end());
    ops.push_back(ops::assign(reg(56), local(0)));
    ops.push_back(ops::assign(reg(57), local(1)));
    // Without a game: hour 0, nothing handled stored; the night still read from the clock.
    ops.push_back(at(-1));
    ops.push_back({hour, {reg(58)}});
    ops.push_back({hours, {reg(59)}});
    ops.push_back({days, {reg(60)}});
    const std::vector<Op> gameless_night = holds({night, {}}, 61);
    ops.insert(ops.end(), gameless_night.begin(), gameless_night.end());
    ops.push_back(at(-2));
    const Case cases[] = {
        {"hour of day", {}, ops, hour, handler_read_object},
        {"hour of day over locals", {}, ops, hour, inline_read_object_local},
        {"handled hours", {}, ops, hours, handler_read_object},
        {"handled days", {}, ops, days, handler_read_object},
        {"handled days over locals", {}, ops, days, inline_read_object_local},
        {"night", {}, ops, night, inline_test_object_local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clocks[campaign_clock] = 0; // each new game's calendar starts here
        const Outcome reference = run_case(c, true);
        Clocks[campaign_clock] = 0;
        const Outcome decoded = run_case(c, false);
        expect_alike(decoded, reference);
        const std::int64_t read[] = {3, 4,    19, 20, 3,  21,   1,     0,      0,      1, 1,
                                     1, 3,    4,  19, 20, 27,   24021, 0,      0,      0, 0,
                                     1, 1000, 21, 0,  21, 1000, 0,     unread, unread, 1};
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ(game_session().registers[30 + k], read[k]) << 30 + k;
        EXPECT_EQ(global_variables().get(12), 21);
        EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " + std::to_string(hour)),
                  std::string::npos);
    }
    Clocks[campaign_clock] = 0;
    replace_opcode_body(last_executed_opcode, previous);
}

// Each test with no id, through the local form and given an operand it does not read, plain and
// negated: the k-th test's answers in r(first + 4k) .. r(first + 4k + 3), 1 where it held, 0 where not.
std::vector<Op> no_id_test_statements(const std::vector<std::int32_t>& tests, int first = 30) {
    std::vector<Op> ops;
    for (std::size_t k = 0; k < tests.size(); ++k) {
        const int cell = first + 4 * static_cast<int>(k);
        const Op forms[] = {
            {tests[k], {}}, {tests[k], {reg(3)}}, negated({tests[k], {}}), negated({tests[k], {global(4)}})};
        for (int f = 0; f < 4; ++f) {
            ops.push_back(ops::assign(reg(cell + f), 0));
            ops.push_back(ops::try_begin());
            ops.push_back(forms[f]);
            ops.push_back(ops::assign(reg(cell + f), 1));
            ops.push_back(ops::try_end());
        }
    }
    return ops;
}

// The network role tests on a single player, a client, a dedicated host and a host: as through their
// bodies, each holding where its role does.
TEST_F(Inline_forms, NetworkRoleTestsTestTheRole) {
    const std::vector<std::int32_t> tests = {op_is_server, op_is_dedicated_server, op_is_multiplayer};
    const auto r = [](int n) { return game_session().registers[n]; };
    const std::vector<Op> ops = no_id_test_statements(tests);
    const bool holds[4][3] = {
        {false, false, false}, {false, false, true}, {true, true, true}, {true, false, true}};
    for (int role = 0; role < 4; ++role) {
        test_network().role = [role] { return role; };
        for (std::size_t k = 0; k < tests.size(); ++k) {
            SCOPED_TRACE("role " + std::to_string(role) + ", test " + std::to_string(k));
            const Case c = {"network role", {}, ops, tests[k], inline_test_object_local};
            const Outcome reference = run_case(c, true);
            const Outcome decoded = run_case(c, false);
            expect_alike(decoded, reference);
            for (std::size_t t = 0; t < tests.size(); ++t) {
                const int cell = 30 + 4 * static_cast<int>(t);
                EXPECT_EQ(r(cell), holds[role][t]) << cell;
                EXPECT_EQ(r(cell + 1), holds[role][t]) << cell + 1;
                EXPECT_EQ(r(cell + 2), !holds[role][t]) << cell + 2;
                EXPECT_EQ(r(cell + 3), !holds[role][t]) << cell + 3;
            }
        }
    }
}

// A statement that sets the game's and the program's flags by the bits of operand 0 (bit 0 the encounter
// flag, 1 the conversation window on top, 2 the process flag, 3 cheat mode, 4 the script flag word, in the
// order of the tests below) and the repeat object to operand 1; -1 takes the game out of the session and
// -2 gives it back.
void set_game_flags(Opcode_call& call) {
    const std::int64_t state = call.value[0];
    if (state == -1) {
        parked_game = game_session().release_game();
        return;
    }
    if (state == -2) {
        game_session().set_game(std::move(parked_game));
        return;
    }
    const auto on = [state](int bit) { return ((state >> bit) & 1) != 0; };
    current_game->encounter_flag = on(0);
    test_windows().top = on(1) ? conversation_window : conversation_window + 1;
    script_process_flag = on(2);
    config.cheat_mode = on(3);
    current_game->script_flag_word = on(4) ? 0x40 : 0;
    current_game->repeat_object = static_cast<std::int32_t>(call.value[1]);
}

// The game's flag tests and the repeat object with every flag off, every flag on, each alone, and without
// a game: as through their bodies.
TEST_F(Inline_forms, GameFlagReadsReadTheirFlags) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, set_game_flags);
    const auto r = [](int n) { return game_session().registers[n]; };
    const std::vector<std::int32_t> tests = {op_encounter_flag_set, op_conversation_window_on_top,
                                             op_process_flag_set, op_cheat_mode_on, op_script_flag_set};
    constexpr std::int32_t repeat = op_store_repeat_object;
    const auto set = [](std::int64_t state, std::int64_t object) {
        return Op{last_executed_opcode, {state, object}};
    };
    // Every test, then the repeat object through every cell kind, a literal destination and negated.
    const auto reads = [&tests](int first_cell) {
        std::vector<Op> ops = no_id_test_statements(tests, first_cell);
        const std::vector<Op> stores = tried({
            {repeat, {reg(first_cell + 20)}},
            {repeat, {local(0)}}, // over locals only
            {repeat, {global(12)}},
            {repeat, {5}},                             // "Illegal lvalue"
            negated({repeat, {reg(first_cell + 21)}}), // stores, then fails
        });
        ops.insert(ops.end(), stores.begin(), stores.end());
        ops.push_back(ops::assign(reg(first_cell + 22), local(0)));
        ops.push_back(ops::assign(reg(first_cell + 23), global(12)));
        return ops;
    };
    constexpr std::int64_t all = 0x1f;
    std::vector<Op> ops = {set(all, 77)};
    const std::vector<Op> on = reads(30), off = reads(60);
    ops.insert(ops.end(), on.begin(), on.end());
    ops.push_back(set(0, 0));
    ops.insert(ops.end(), off.begin(), off.end());
    ops.push_back(set(all, 5));
    ops.push_back(set(-1, 0));
    const std::vector<Op> gameless = reads(90);
    ops.insert(ops.end(), gameless.begin(), gameless.end());
    ops.push_back(set(-2, 0));
    std::vector<Case> cases;
    for (std::int32_t test : tests)
        cases.push_back({"game flag", {}, ops, test, inline_test_object_local});
    cases.push_back({"repeat object", {}, ops, repeat, handler_read_object});
    cases.push_back({"repeat object over locals", {}, ops, repeat, inline_read_object_local});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.inline_opcode));
        const Outcome reference = run_case(c, true);
        const Outcome decoded = run_case(c, false);
        expect_alike(decoded, reference);
        // Without a game the encounter and script flags fail; the window, process and cheat flags are
        // the program's and stay on.
        const bool held[3][5] = {{true, true, true, true, true},
                                 {false, false, false, false, false},
                                 {false, true, true, true, false}};
        for (int run = 0; run < 3; ++run)
            for (std::size_t t = 0; t < tests.size(); ++t) {
                const int cell = 30 * (run + 1) + 4 * static_cast<int>(t);
                EXPECT_EQ(r(cell), held[run][t]) << cell;
                EXPECT_EQ(r(cell + 1), held[run][t]) << cell + 1;
                EXPECT_EQ(r(cell + 2), !held[run][t]) << cell + 2;
                EXPECT_EQ(r(cell + 3), !held[run][t]) << cell + 3;
            }
        const std::int64_t objects[3] = {77, 0, 0};
        for (int run = 0; run < 3; ++run) {
            const int cell = 30 * (run + 1) + 20;
            for (int k : {0, 1, 2, 3})
                EXPECT_EQ(r(cell + k), objects[run]) << cell + k;
        }
        EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " + std::to_string(repeat)),
                  std::string::npos);
    }
    // Each flag on alone: its test holds and every other fails, so no test reads another's flag.
    for (std::size_t alone = 0; alone < tests.size(); ++alone) {
        std::vector<Op> alone_ops = {set(std::int64_t{1} << alone, 0)};
        const std::vector<Op> tested = no_id_test_statements(tests, 30);
        alone_ops.insert(alone_ops.end(), tested.begin(), tested.end());
        for (std::int32_t test : tests) {
            SCOPED_TRACE("flag " + std::to_string(alone) + " alone, test " + std::to_string(test));
            const Case c = {"game flag alone", {}, alone_ops, test, inline_test_object_local};
            const Outcome reference = run_case(c, true);
            const Outcome decoded = run_case(c, false);
            expect_alike(decoded, reference);
            for (std::size_t t = 0; t < tests.size(); ++t) {
                const int cell = 30 + 4 * static_cast<int>(t);
                const bool holds = t == alone;
                EXPECT_EQ(r(cell), holds) << cell;
                EXPECT_EQ(r(cell + 1), holds) << cell + 1;
                EXPECT_EQ(r(cell + 2), !holds) << cell + 2;
                EXPECT_EQ(r(cell + 3), !holds) << cell + 3;
            }
        }
    }
    script_process_flag = 0;
    config.cheat_mode = 0;
    replace_opcode_body(last_executed_opcode, previous);
}

// A statement that sets the options, the conversation's partner, the encounter's parties, the last sound
// channel, the zoom setting, the mission's scene and script value (in hundredths), the battle size, the
// weather and the edit mode from operand 0 (1 or 0: the values of state 1, and of state 0 with a partner
// no troop is, zoom on and no script value; 3 for edit mode enabled but off); -1 takes the game out of the
// session and -2 gives it back.
float script_value = 0.0f;
void set_campaign_values(Opcode_call& call) {
    const std::int64_t state = call.value[0];
    if (state == -1) {
        parked_game = game_session().release_game();
        return;
    }
    if (state == -2) {
        game_session().set_game(std::move(parked_game));
        return;
    }
    const int k = static_cast<int>(state);
    config.combat_difficulty = 10 * k + 1;
    config.friend_combat_difficulty = 10 * k + 2;
    config.reduce_combat_ai = 10 * k + 3;
    config.reduce_campaign_ai = 10 * k + 4;
    config.combat_speed = 10 * k + 5;
    conversation.partner_troop = k == 1 ? 2 : 9;
    for (int troop = 0; troop < 4; ++troop)
        current_game->troops[troop].faction = 20 + troop;
    current_game->encounter_party = 100 + k;
    current_game->encounter_helper = 200 + k;
    current_game->last_sound_channel = 300 + k;
    module_settings.disable_zoom = k;
    inline_mission_scene = 400 + k;
    script_value = 2.25f;
    fixed_point_multiplier() = 100;
    inline_script_value = k == 1 ? &script_value : nullptr;
    config.battle_size = 0.25f + 0.5f * static_cast<float>(k);
    current_game->campaign_values.cloud_cover = k == 1 ? 0.37f : 0.13f;
    current_game->campaign_values.haze_density = k == 1 ? 0.58f : 0.64f;
    config.enable_edit_mode = k;
    current_game->edit_mode_on = k != 3;
    current_game->edit_mode_dialog_flag = k == 0;
}

// The values with no operand to check, each through every cell kind, into a literal and negated, in
// state 1, state 0 and without a game (state 1's values), and the zoom test in each: as through their
// bodies.
TEST_F(Inline_forms, ValueReadsReadTheirValues) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, set_campaign_values);
    const std::int32_t saved_multiplier = fixed_point_multiplier();
    const int saved_zoom = module_settings.disable_zoom;
    const float saved_battle_size = config.battle_size;
    const int saved_edit_mode = config.enable_edit_mode;
    const auto r = [](int n) { return game_session().registers[n]; };
    constexpr std::int64_t nothing = std::numeric_limits<std::int64_t>::min(); // nothing stored
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t of[3]; // state 1, state 0, without a game
    };
    const Row rows[] = {
        {"combat difficulty", op_store_combat_difficulty, {11, 1, 11}},
        {"friend combat difficulty", op_store_friend_combat_difficulty, {12, 2, 12}},
        {"reduced combat ai", op_store_reduce_combat_ai, {13, 3, 13}},
        {"reduced campaign ai", op_store_reduce_campaign_ai, {14, 4, 14}},
        {"reduced campaign ai again", op_store_reduce_campaign_ai_again, {14, 4, 14}},
        {"combat speed", op_store_combat_speed, {15, 5, 15}},
        {"partner troop", op_store_partner_troop, {2, 9, 2}},
        {"partner faction", op_store_partner_faction, {22, -1, -1}},
        {"encounter party", op_store_encounter_party, {101, 100, -1}},
        {"encounter helper", op_store_encounter_party_2, {201, 200, -1}},
        {"last sound channel", op_store_last_sound_channel, {301, 300, -1}},
        {"mission scene", op_store_mission_scene, {401, 400, 401}},
        {"mission script value", op_store_mission_script_value, {225, nothing, 225}},
        {"ten", op_store_ten, {10, 10, 10}},
        {"ten too", op_store_ten_too, {10, 10, 10}},
        {"player slot count", op_store_player_slot_count, {250, 250, 250}},
        {"battle size", op_store_battle_size, {750, 250, 750}},
        {"first weather", op_store_first_weather, {37, 13, 0}}, // 0.13 is 12.99..., lifted by the +0.001
        {"second weather", op_store_second_weather, {58, 64, 0}},
    };
    const auto set = [](std::int64_t state) { return Op{last_executed_opcode, {state}}; };
    const std::int64_t states[3][2] = {{1, 0}, {0, 0}, {1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        std::vector<Op> ops;
        for (int k = 30; k < 80; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        for (int s = 0; s < 3; ++s) {
            const int cell = 30 + 10 * s;
            ops.push_back(ops::assign(local(s), unread));
            ops.push_back(ops::assign(global(12 + s), unread));
            for (const std::int64_t state : states[s])
                if (state != 0 || s == 1) ops.push_back(set(state));
            const std::vector<Op> reads = tried({
                {op, {reg(cell)}},
                {op, {local(s)}}, // over locals only
                {op, {global(12 + s)}},
                {op, {reg(cell + 1), 7}},       // an operand past the destination: not read
                {op, {5}},                      // "Illegal lvalue"
                negated({op, {reg(cell + 2)}}), // stores, then fails
            });
            ops.insert(ops.end(), reads.begin(), reads.end());
            ops.push_back(ops::assign(reg(cell + 3), local(s)));
            ops.push_back(ops::assign(reg(cell + 4), global(12 + s)));
            if (s == 2) ops.push_back(set(-2));
        }
        const Case cases[] = {{row.name, {}, ops, op, handler_read_object},
                              {row.name, {}, ops, op, inline_read_object_local}};
        for (const Case& c : cases) {
            const Outcome reference = run_case(c, true);
            const Outcome decoded = run_case(c, false);
            expect_alike(decoded, reference);
            for (int s = 0; s < 3; ++s) {
                const std::int64_t stored = row.of[s] == nothing ? unread : row.of[s];
                for (int k = 0; k < 5; ++k)
                    EXPECT_EQ(r(30 + 10 * s + k), stored) << "state " << s << ", cell " << 30 + 10 * s + k;
            }
            EXPECT_NE(log_text().find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                      std::string::npos);
        }
    }
    // The zoom and edit mode tests, plain, given an operand and negated, in state 1 (zoom off, edit mode
    // enabled and on), state 0 (zoom on, edit mode disabled, on but its dialog up), state 3 (zoom off,
    // edit mode enabled but off) and without a game.
    const std::vector<std::int32_t> flags = {op_zoom_disabled, op_edit_mode_enabled, op_edit_mode_active};
    std::vector<Op> flag_ops;
    const std::int64_t flag_states[] = {1, 0, 3, -1};
    for (int run = 0; run < 4; ++run) {
        flag_ops.push_back(set(flag_states[run]));
        const std::vector<Op> tests = no_id_test_statements(flags, 30 + 15 * run);
        flag_ops.insert(flag_ops.end(), tests.begin(), tests.end());
    }
    flag_ops.push_back(set(-2));
    const bool held[4][3] = {
        {true, true, true}, {false, false, false}, {true, true, false}, {true, true, false}};
    for (const std::int32_t flag : flags) {
        SCOPED_TRACE("decoded " + std::to_string(flag));
        const Case flag_case = {"flag tests", {}, flag_ops, flag, inline_test_object_local};
        const Outcome reference = run_case(flag_case, true);
        const Outcome decoded = run_case(flag_case, false);
        expect_alike(decoded, reference);
        for (int run = 0; run < 4; ++run)
            for (int t = 0; t < 3; ++t) {
                const int cell = 30 + 15 * run + 4 * t;
                EXPECT_EQ(r(cell), held[run][t]) << cell;
                EXPECT_EQ(r(cell + 1), held[run][t]) << cell + 1;
                EXPECT_EQ(r(cell + 2), !held[run][t]) << cell + 2;
                EXPECT_EQ(r(cell + 3), !held[run][t]) << cell + 3;
            }
    }
    config.battle_size = saved_battle_size;
    config.enable_edit_mode = saved_edit_mode;
    conversation.partner_troop = -1;
    inline_mission_scene = -1;
    inline_script_value = nullptr;
    module_settings.disable_zoom = saved_zoom;
    fixed_point_multiplier() = saved_multiplier;
    replace_opcode_body(last_executed_opcode, previous);
}

// The try_end of a counting loop over a local, its limit a local or a literal given a cell, steps the
// loop from its own operands; one over other plain cells steps it from the head's; every other try_end
// looks its block up when it runs.
TEST_F(Inline_forms, OnlyTryEndsOfCountingLoopsOverPlainCellsStepTheirLoop) {
    struct Row {
        const char* name;
        Op head;
        std::uint8_t handler;
    };
    const Row rows[] = {
        {"a local and a literal", loop(local(0), 0, 3), handler_loop_next},
        {"two locals", loop(local(0), 0, local(1)), handler_loop_next},
        {"no cell left for the literal", loop(local(127), 0, 3), handler_loop_step},
        {"a register counter", loop(reg(0), 0, 3), handler_loop_step},
        {"a global counter", loop(global(0), 0, 3), handler_loop_step},
        {"a register limit", loop(local(0), 0, reg(1)), handler_loop_step},
        {"a counter out of range", loop(local(200), 0, 3), handler_try_end},
        {"counting down", {op_loop_range_backwards, {local(0), 0, 3}}, handler_loop_down_step},
        {"counting down into a register",
         {op_loop_range_backwards, {reg(0), reg(1), 3}},
         handler_loop_down_step},
        {"a try block", ops::try_begin(), handler_try_shut}, // kept off the stack, steps nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_world();
        Statement_block block;
        load_ops(block, {row.head, {op_subtract, {reg(5), 1}}, ops::try_end()});
        block.run(0);
        EXPECT_EQ(block.decoded_handler(2), row.handler);
    }
}

// Runs nested past the deepest script call (an engine hook run by a statement of the deepest script)
// keep locals of their own, and every run leaves the locals of the runs below it alone.
Statement_block* hooked_block = nullptr;
int hooked_runs = 0;

TEST_F(Inline_forms, RunsNestedPastTheDeepestCallKeepTheirLocals) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, [](Opcode_call&) {
        if (hooked_runs++ < 3) hooked_block->run(0);
    });
    for (bool reference : {true, false}) {
        SCOPED_TRACE(reference);
        set_reference_decoding(reference);
        reset_script_vm();
        hooked_runs = 0;
        Statement_block hooked;
        load_ops(hooked, {ops::assign(local(0), 5),
                          {last_executed_opcode, {}},
                          ops::add(reg(30), local(0)),
                          ops::add(local(0), 1),
                          ops::add(reg(31), local(0))});
        hooked_block = &hooked;
        define_scripts({{ops::assign(local(1), 7),
                         ops::try_begin(),
                         {op_call_script, {0}},
                         ops::try_end(),
                         ops::try_begin(),
                         ops::eq(reg(25), 0), // only the deepest script runs the hook
                         {last_executed_opcode, {}},
                         ops::try_end(),
                         ops::add(reg(25), 1),
                         ops::add(reg(26), local(1))}});
        Statement_block top;
        load_ops(top, {ops::assign(local(1), 3), {op_call_script, {0}}, ops::add(reg(27), local(1))});
        EXPECT_TRUE(top.run(0));
        EXPECT_EQ(hooked_runs, 4);
        EXPECT_EQ(game_session().registers[30], 15);
        EXPECT_EQ(game_session().registers[31], 18);
        EXPECT_EQ(game_session().registers[25], max_script_call_depth);
        EXPECT_EQ(game_session().registers[26], 7 * max_script_call_depth);
        EXPECT_EQ(game_session().registers[27], 3);
        EXPECT_TRUE(shown.empty());
    }
    replace_opcode_body(last_executed_opcode, previous);
}

TEST_F(Inline_forms, LoopsOverPropInstancesVisitWhatTheOperationVisits) {
    run_case(named(prop_loop_cases(), "loops over the prop instances"), false);
    auto r = [](int n) { return game_session().registers[n]; };
    EXPECT_EQ(r(90), 0 + 1 + 3);
    EXPECT_EQ(r(91), 3);
    EXPECT_EQ(r(92), 0);
    EXPECT_EQ(r(93), 0);
    EXPECT_EQ(global_variables().get(20), 3);
    EXPECT_EQ(global_variables().get(21), 1 + 3);
    EXPECT_EQ(r(95), 0 + 1 + 3);
    EXPECT_EQ(r(96), 0);
    EXPECT_EQ(r(97), 4);
    EXPECT_EQ(r(98), 3);
    EXPECT_EQ(r(99), 0);
    EXPECT_EQ(r(100), 1);
    EXPECT_EQ(r(101), 2 * 3);
    EXPECT_EQ(r(102), 3);
    EXPECT_EQ(r(103), 3);
    EXPECT_EQ(r(104), 2);
    EXPECT_EQ(r(105), 3); // reported at each store, walked all the same
    EXPECT_EQ(r(106), 2);
    EXPECT_NE(log_text().find("Illegal lvalue"), std::string::npos);
}

TEST_F(Inline_forms, LoopsOverAgentsWithinARadiusVisitWhatTheOperationVisits) {
    run_case(named(prop_loop_cases(), "loops over agents within a radius"), false);
    auto r = [](int n) { return game_session().registers[n]; };
    EXPECT_EQ(r(60), 0 + 1);
    EXPECT_EQ(r(61), 2);
    EXPECT_EQ(r(62), 3); // the last found: an ending step stores nothing
    EXPECT_EQ(r(63), 1 + 3);
    EXPECT_EQ(global_variables().get(26), 0 + 1 + 3);
    EXPECT_EQ(r(64), 0);
    EXPECT_EQ(r(65), 4);
    EXPECT_EQ(r(66), 3);
    EXPECT_EQ(r(67), 0 + 3);
    EXPECT_EQ(r(68), 0 + 3);
    EXPECT_EQ(r(70), 0 + 1);
    EXPECT_EQ(r(71), 2 * (1 + 3));
    EXPECT_EQ(r(72), 0 + 3);
    EXPECT_EQ(r(73), 3);
    EXPECT_EQ(r(74), 3);
    EXPECT_EQ(r(76), 0);
    EXPECT_EQ(r(77), 1);
    EXPECT_EQ(r(78), 3);
    EXPECT_EQ(r(79), 1);
    EXPECT_NE(log_text().find("Invalid Register ID: 200"), std::string::npos);
    EXPECT_NE(log_text().find("Invalid Register ID: -1"), std::string::npos);
    EXPECT_NE(log_text().find("Illegal lvalue"), std::string::npos);
}

TEST_F(Inline_forms, LoopsOverAttachedPartiesVisitWhatTheOperationVisits) {
    run_case(named(prop_loop_cases(), "loops over attached parties"), false);
    auto r = [](int n) { return game_session().registers[n]; };
    EXPECT_EQ(r(110), 1 + 3);
    EXPECT_EQ(r(111), 2);
    EXPECT_EQ(r(114), 1 + 3);
    EXPECT_EQ(global_variables().get(24), 1 + 3);
    EXPECT_EQ(r(115), 0);
    EXPECT_EQ(r(116), 0);
    EXPECT_EQ(r(117), 0);
    EXPECT_EQ(r(118), 1);
    EXPECT_EQ(r(119), 2);
    EXPECT_EQ(r(120), 9);
    EXPECT_EQ(r(121), 1);
    EXPECT_EQ(r(123), 1 + 3);
    EXPECT_EQ(r(124), 2);
    EXPECT_EQ(r(125), 3);
    EXPECT_NE(log_text().find("Invalid Party ID: 2"), std::string::npos);
}

// A statement in the loop's body, or in a script it calls, takes prop 3 out of use and brings props 2
// and 5 (of kind 1) in, the count grown to 6: the walk goes on from the instance it stands on, over the set
// as it is now, as the Operation's does.
void change_props(Opcode_call&) {
    prop_in_use[3] = false;
    prop_in_use[2] = true;
    prop_in_use[5] = true;
    prop_kinds[5] = 1;
    prop_count = 6;
}

TEST_F(Inline_forms, LoopsOverPropInstancesSeeTheSetTheBodyChanged) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, change_props);
    for (const bool by_call : {false, true}) {
        SCOPED_TRACE(by_call ? "a call" : "a body");
        const Op changing = by_call ? Op{op_call_script, {0}} : Op{last_executed_opcode, {}};
        const Case c = {"a walk over props that change on the way",
                        {{{last_executed_opcode, {}}}},
                        {
                            {op_loop_prop_instances, {local(0)}},
                            ops::add(reg(90), local(0)),
                            ops::add(reg(91), 1),
                            ops::try_begin(),
                            ops::eq(local(0), 1),
                            changing,
                            ops::try_end(),
                            ops::try_end(),
                            {op_loop_prop_instances, {local(1), 1}}, // kind 1 now: 0, 2, 5
                            ops::add(reg(92), local(1)),
                            ops::try_end(),
                        },
                        op_loop_prop_instances,
                        handler_loop_props};
        const Outcome reference = run_case(c, true);
        const Outcome decoded = run_case(c, false);
        EXPECT_EQ(decoded.result, reference.result);
        EXPECT_EQ(decoded.log, reference.log);
        EXPECT_EQ(decoded.cells, reference.cells);
        EXPECT_TRUE(decoded == reference);
        EXPECT_EQ(game_session().registers[90], 0 + 1 + 2 + 5);
        EXPECT_EQ(game_session().registers[91], 4);
        EXPECT_EQ(game_session().registers[92], 0 + 2 + 5);
    }
    replace_opcode_body(last_executed_opcode, previous);
}

// A run may keep the slot arrays it has found, but only until a statement runs through its Operation or
// a script call: either may move, add or remove objects. Agents' arrays come from a provider that
// hands out other arrays once the body has run; troops' records are made anew by the body, so a
// stale array would read freed memory. The second read must see the new arrays, both ways round.
Slot_array moving_agent_slots[2][4];
int moving_generation = 0;

class Moving_pools : public Null_mission_service {
  public:
    Slot_array* object_slots(int kind, int id) override {
        return kind == slot_agent && id >= 0 && id < 4 ? &moving_agent_slots[moving_generation][id] : nullptr;
    }
};

void move_every_object(Opcode_call&) {
    moving_generation = 1;
    auto troops = std::make_unique<Troop[]>(4);
    troops[1].slots.set(5, 20);
    current_game->troops = std::move(troops);
}

TEST_F(Inline_forms, SlotArraysAreFoundAgainAfterAStatementThatMayMoveThem) {
    Moving_pools moving;
    program_context().set_mission(moving);
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, move_every_object);
    struct Row {
        const char* name;
        int get_opcode;
        bool by_call; // the moving statement runs in a called script
    };
    const Row rows[] = {
        {"troops, a body", op_troop_get_slot, false},
        {"troops, a call", op_troop_get_slot, true},
        {"agents, a body", op_agent_get_slot, false},
        {"agents, a call", op_agent_get_slot, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_world();
        moving_generation = 0;
        for (auto& generation : moving_agent_slots)
            for (Slot_array& slots : generation)
                slots = Slot_array();
        moving_agent_slots[0][1].set(5, 10);
        moving_agent_slots[1][1].set(5, 20);
        current_game->troops[1].slots.set(5, 10);
        define_scripts({{{last_executed_opcode, {}}}});
        const Op moving_statement = row.by_call ? Op{op_call_script, {0}} : Op{last_executed_opcode, {}};
        Statement_block top;
        load_ops(top, {{row.get_opcode, {reg(40), 1, 5}},
                       {row.get_opcode, {reg(41), 1, 5}},
                       moving_statement,
                       {row.get_opcode, {reg(42), 1, 5}}});
        EXPECT_TRUE(top.run(0));
        EXPECT_EQ(top.decoded_handler(3), handler_get_slot);
        EXPECT_EQ(game_session().registers[40], 10);
        EXPECT_EQ(game_session().registers[41], 10);
        EXPECT_EQ(game_session().registers[42], 20);
    }
    replace_opcode_body(last_executed_opcode, previous);
    program_context().set_mission(pools);
}

// An item read over locals may keep the soldier's record it found, but only until a statement runs through
// its Operation or a script call: here the body makes the troops anew, troop 1 now a hero, so a kept
// record would read freed memory, and a soldier's inventory where the hero's capacity ends first.
void make_troop_one_a_hero(Opcode_call&) {
    auto troops = std::make_unique<Troop[]>(4);
    troops[1].flags |= troop_flag_hero;
    troops[1].inventory[0].kind = 5;
    troops[1].inventory[89].kind = 4; // past a hero's 30 slots without inventory management
    current_game->troops = std::move(troops);
}

TEST_F(Inline_forms, TroopRecordsOfItemReadsAreFoundAgainAfterAStatementThatMayMoveThem) {
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, make_troop_one_a_hero);
    for (const bool by_call : {false, true}) {
        SCOPED_TRACE(by_call ? "a call" : "a body");
        start_world(); // troop 1 a soldier: kind 2 in slots 10 and 99
        define_scripts({{{last_executed_opcode, {}}}});
        const Op moving_statement = by_call ? Op{op_call_script, {0}} : Op{last_executed_opcode, {}};
        Statement_block top;
        load_ops(top, {ops::assign(local(0), 1),
                       {op_store_slot_item, {reg(40), local(0), 10}},
                       {op_store_slot_item, {local(1), local(0), 10}},
                       {op_store_slot_item, {local(2), local(0), 99}},
                       moving_statement,
                       {op_store_slot_item, {local(3), local(0), 10}},
                       {op_store_slot_item, {local(4), local(0), 99}},
                       ops::assign(reg(41), local(1)),
                       ops::assign(reg(42), local(2)),
                       ops::assign(reg(43), local(3)),
                       ops::assign(reg(44), local(4))});
        EXPECT_TRUE(top.run(0));
        EXPECT_EQ(top.decoded_handler(5), inline_slot_item_local);
        EXPECT_EQ(game_session().registers[40], 2);
        EXPECT_EQ(game_session().registers[41], 2);
        EXPECT_EQ(game_session().registers[42], 2);
        EXPECT_EQ(game_session().registers[43], 5);
        EXPECT_EQ(game_session().registers[44], -1);
        EXPECT_TRUE(shown.empty());
    }
    replace_opcode_body(last_executed_opcode, previous);
}

} // namespace
