// A mission over a small campaign of hand-made troops, items and parties on a flat ground face, for
// the tests of spawning and of agent creation.
#pragma once

#include "../agents/Event_triggers.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Config.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorMath.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace spawn_test {

// The values are indices into item_kinds, and kind_total is the length make_items allocates. A new
// kind takes the number 12, moves kind_total to 13 and needs its own set call in make_items, or
// its entry stays without type and price.
enum Kind : int {
    no_item = 0,
    sword = 1,
    shield = 2,
    bow = 3,
    arrows = 4,
    helmet = 5,
    pony = 6,
    pike = 7, // a polearm held in both hands
    javelin = 8,
    axe = 9,
    big_horse = 10,
    battle_helm = 11, // kind word's top bit: left out of civilian scenes
    kind_total = 12,
};

// Indices into game->troops, with troop_total as the length of the array. The number also sets the
// first attribute, which stock makes 10 + t, so footman has 11 and lord 18; renumbering changes
// those values too.
enum Troop_no : int {
    player = 0,
    footman = 1,
    archer = 2,
    rider = 3,
    keeper_hero = 4, // hero with 0x1000
    pikeman = 5,
    javelineer = 6,
    keeper = 7, // flag 0x20
    lord = 8,   // a hero without 0x1000
    troop_total = 9,
};

struct Log_entry {
    int field;
    int value;
};

// These three are shared by all tests of the program, so SetUp empties them before each one. They
// stand outside the class so that Spawn_network and the role lambda, which captures nothing, can
// reach them.
inline std::vector<Log_entry> replicated;
inline std::vector<int> created_agents;
inline int fixture_role = 0;

// The session of the fixture's role, as the spawns ask it: the replicated values a host sets and its
// creation messages, recorded, and the emptyings of the prediction rings, counted; a test may hold the
// reinforcements back as if a next mission were waiting.
class Spawn_network : public Test_network {
  public:
    bool next_pending = false;
    // Starts at zero with each fixture object. Installing a mission may already count, so a test
    // that compares exact numbers sets it to zero first.
    int rings_emptied = 0;
    // Keeps only the field and its value, in the order of the calls; the two leading numbers and
    // the final flag are dropped, so a test cannot tell from the record whom a value was meant
    // for.
    void set_replicated_int(int, int, int field, std::int32_t value, bool) override {
        replicated.push_back({field, value});
    }
    void send_create_agent(int agent) override { created_agents.push_back(agent); }
    void empty_prediction_rings() override { ++rings_emptied; }
    bool map_change_pending() override { return next_pending; }
};

// SetUp builds items, troops, two parties and entry points; a test then calls use_template to
// start the mission with its records, sets agents_left or calls add_spawn_troops, and runs the
// spawn rounds. What was made is read back through the trigger runs (spawn_events, made) or from
// the agent pool (live_agents).
class Spawn_fixture : public ::testing::Test {
  protected:
    Spawn_network network;
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::unique_ptr<Game> game = std::make_unique<Game>();
    // Copied while the fixture object is constructed, which gtest does before SetUp, so this and
    // the two values below hold the settings as they were before SetUp overwrites them. TearDown
    // writes them back.
    Module_settings settings_before = module_settings;
    float battle_size_before = config.battle_size;
    int particles_before = config.enable_particles;
    int player_party = -1;
    int enemy_party = -1;

    void SetUp() override {
        reset_clocks();
        // Several tests depend on which stack a draw picks, so each must begin from the same
        // generator state, whatever ran before it.
        reset_random_generators();
        Engine_log.clear();
        replicated.clear();
        created_agents.clear();
        fixture_role = 0;
        // With a battle size of 0 the troop counts are scaled by 1.25, the base figure behind most
        // rows of the troop count test.
        config.battle_size = 0.0f;
        config.enable_particles = 0;
        module_settings.hero_wounded_treshold = 20.0f;
        module_settings.player_wounded_treshold = 10.0f;
        module_settings.has_forced_particles = 0;
        network.role = [] { return fixture_role; };
        program_context().set_network(network);
        make_items();
        // The troops must exist before new_party runs, because the parties are filled by troop
        // number out of this game.
        make_troops();
        lend_current_game(game.get());
        // The order of the pairs matters: tests address the player as stacks[0] and the footmen as
        // stacks[1]. In the enemy party below, the riders are stacks[0] and the archers stacks[1].
        player_party = new_party({{player, 1}, {footman, 5}});
        game->main_party_id = player_party;
        enemy_party = new_party({{rider, 3}, {archer, 4}});
        game->scenes = std::make_unique<Site[]>(2);
        game->scene_count = 1;

        set_current_mission(mission.get());
        install_triggers();
        // No scene: agents get no entity (the bundled test builds whole bodies on real ground).
        for (int e = 0; e < mission_entry_count; ++e) {
            // A grid of eight entries to a row, 10 apart in x and 5 in y. Entry 0 lies at (-40,
            // -40) and entry 9, second in the second row, at (-30, -35), so agents from different
            // entries can be told apart by position.
            qorFrame f;
            f.o = {static_cast<float>(e % 8) * 10.0f - 40.0f, static_cast<float>(e / 8) * 5.0f - 40.0f, 0.0f,
                   1.0f};
            mission->entry_points[e].base = mission->entry_points[e].current =
                mission->entry_points[e].previous = f;
        }
    }
    void TearDown() override {
        mission.reset();
        // The game was lent as a bare pointer, so the loan is ended before the object behind it is
        // destroyed.
        clear_current_game();
        game.reset();
        triggers.reset();
        mission_templates.reset();
        mission_template_count = 0;
        item_kinds.reset();
        item_kind_count = 0;
        // The globals changed in SetUp go back to their saved values, or later tests in the same
        // program would run with this fixture's settings.
        module_settings = settings_before;
        test_network().role = nullptr;
        config.battle_size = battle_size_before;
        config.enable_particles = particles_before;
        language_string_table.clear();
        UI_manager.pending_count = 0;
        UI_manager.pending_first = 0;
    }

    static void make_items() {
        item_kinds = std::make_unique<Item_kind[]>(kind_total);
        item_kind_count = kind_total;
        // Type and flags share one 64-bit word, the type in its low bits, so flags passed here
        // must not overlap the item_type values.
        auto set = [](int k, int type, int price, std::uint64_t flags = 0) {
            item_kinds[k].flags = static_cast<std::uint64_t>(type) | flags;
            item_kinds[k].price = price;
        };
        set(no_item, 0, 0);
        set(sword, item_type_one_handed, 100, 0x400000);
        set(shield, item_type_shield, 50);
        set(bow, item_type_bow, 120, 0x400000);
        set(arrows, item_type_arrows, 20);
        item_kinds[arrows].max_ammo = 30;
        set(helmet, item_type_head_armor, 60);
        set(pony, item_type_horse, 300);
        // The rider test finds these two again on the spawned horse, as 90 hit points and 12 in
        // armour[1].
        item_kinds[pony].hit_points = 90;
        item_kinds[pony].body_armor = 12;
        set(pike, item_type_polearm, 150, 0x200000 | 0x400000);
        set(javelin, item_type_thrown, 40);
        item_kinds[javelin].max_ammo = 4;
        set(axe, item_type_one_handed, 80, 0x400000);
        set(big_horse, item_type_horse, 500);
        item_kinds[big_horse].hit_points = 120;
        item_kinds[big_horse].weapon_length = 150;
        set(battle_helm, item_type_head_armor, 90, 1ull << 63);
    }

    void make_troops() {
        game->troops = std::make_unique<Troop[]>(troop_total);
        game->troop_count = troop_total;
        game->player_troop = player;
        // Fills the inventory from slot 0 in list order and leaves equipment alone. The troops
        // that need something in equipment get it in separate lines after their stock call.
        auto stock = [this](int t, std::uint64_t flags, std::initializer_list<int> inventory) {
            Troop& troop = game->troops[t];
            troop.flags = flags;
            troop.attributes[0] = 10 + t;
            troop.hit_points = 50.0f;
            int slot = 0;
            for (int k : inventory)
                troop.inventory[slot++].set_kind(k);
        };
        stock(player, troop_flag_hero, {});
        game->troops[player].equipment[0].set_kind(sword);
        stock(footman, 0x400000 | 0x2000000, {sword, shield, helmet});
        stock(archer, 0x4000000, {sword, bow, arrows});
        stock(rider, 0x1000000, {pony, axe});
        stock(keeper_hero, troop_flag_hero | 0x1000, {axe, helmet});
        game->troops[keeper_hero].equipment[0].set_kind(sword);
        stock(pikeman, 0x2000000, {pike, shield});
        stock(javelineer, 0x2000000, {javelin, shield});
        stock(keeper, 0x20, {axe});
        // Equipment holds a sword while the inventory holds an axe, as with keeper_hero, so the
        // weapon an agent ends up with shows which of the two lists it came from.
        game->troops[keeper].equipment[0].set_kind(sword);
        stock(lord, troop_flag_hero, {axe});
    }

    // Stacks as (troop, count) pairs.
    int new_party(std::initializer_list<std::pair<int, int>> stacks) {
        // Returns the id and not a reference; callers look the party up again through party(id).
        const int id = game->create_party();
        for (const auto& [troop, count] : stacks)
            game->parties.get(id).add_troops(*game, troop, count, 0, 0, true);
        return id;
    }
    Party& party(int id) { return game->parties.get(id); }

    // The running template: one spawn record per (entry, spawn flags, alter flags, AI flags).
    struct Record {
        int entry;
        std::uint32_t flags;
        std::uint32_t alter = 0;
        std::uint32_t ai = 0;
        std::vector<int> overrides = {};
    };
    // Replaces the only template and starts the mission anew on it. The records are fresh, with
    // agents_left at zero, so a test sets its counts after this call, and a reference obtained
    // from record() before it is no longer valid.
    void use_template(std::initializer_list<Record> records, std::uint32_t template_flags = 0) {
        // Dropped before the template array is replaced, so no set of triggers is held across the
        // swap; a new one is installed at the end, once the mission has started.
        triggers.reset();
        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        Mission_template& t = mission_templates[0];
        t.flags = template_flags;
        t.group_count = static_cast<int>(records.size());
        t.groups = std::make_unique<Mission_template_group[]>(records.size());
        int j = 0;
        for (const Record& r : records) {
            Mission_template_group& g = t.groups[j++];
            g.entry_point = r.entry;
            g.flags_a = r.flags;
            // The alter flags, and the overrides below, are stored twice, as the designed and as
            // the current value, so that a record starts out unaltered.
            g.flags_b = g.current_flags_b = r.alter;
            g.flags_c = r.ai;
            g.override_count = g.current_override_count = static_cast<int>(r.overrides.size());
            for (std::size_t i = 0; i < r.overrides.size(); ++i)
                g.overrides[i] = g.current_overrides[i] = r.overrides[i];
        }
        Battle_setup setup;
        setup.parties[0] = -1;
        setup.parties[1] = enemy_party;
        setup.player_side_code = 1; // the enemy list is side 1
        mission->start(0, 0, 0, setup);
        // Written after start, so the spawns find exactly one party on each side whatever start
        // made of the setup: the player's on side 0, the enemy's on side 1.
        mission->side_parties[1][0] = enemy_party;
        mission->side_party_count[1] = 1;
        mission->side_parties[0][0] = player_party;
        mission->side_party_count[0] = 1;
        install_triggers();
    }
    Mission_template_group& record(int j) { return mission_templates[0].groups[j]; }

    // The battle's template answers the watched events: the spawn event (-25) and any a test adds.
    std::vector<int> watched_events{-25};
    std::unique_ptr<Event_triggers> triggers;
    // Replaces the whole list. A caller that still wants spawn_events or made must include -25
    // itself, and runs recorded earlier are gone with the old triggers.
    void watch_events(std::vector<int> events) {
        watched_events = std::move(events);
        install_triggers();
    }
    void install_triggers() {
        // A plain assignment would construct the new set while the old one still exists; resetting
        // first keeps the two from being installed together.
        triggers.reset();
        triggers = std::make_unique<Event_triggers>(*mission, watched_events);
    }
    // (agent, entry) of every spawn event since the triggers' last clear.
    std::vector<std::pair<int, int>> spawn_events() const {
        std::vector<std::pair<int, int>> out;
        for (const Event_triggers::Run& run : triggers->runs_of(-25))
            out.emplace_back(static_cast<int>(run.parameters[0]), static_cast<int>(run.parameters[1]));
        return out;
    }

    // The agents in the order they were made (the spawn trigger's order).
    std::vector<Agent*> made() {
        // Horses are included, as they raise the spawn event too. The ids are looked up now and
        // not when the event ran, so after a removal the triggers should be cleared first, or an
        // old id may lead to a newer agent.
        std::vector<Agent*> out;
        for (const auto& [id, entry] : spawn_events())
            out.push_back(mission->agents.record_at(id));
        return out;
    }
    std::vector<Agent*> live_agents() {
        std::vector<Agent*> out;
        // Walks the pool by id, with next_used moving id on to the following used slot, so the
        // order here is that of the ids and not that of creation.
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            out.push_back(mission->agents.record_at(id));
        return out;
    }
};

// The shared generator's state after n more steps.
inline std::uint32_t seed_after(std::uint32_t seed, int n) {
    // Relies on unsigned arithmetic wrapping at 32 bits. From seed 0, one step gives 2531011.
    for (int i = 0; i < n; ++i)
        seed = seed * 214013u + 2531011u;
    return seed;
}
inline int draw_at(std::uint32_t seed) {
    // Reads 15 bits, 0 to 32767, out of a state already stepped: the nth draw after a seed is
    // draw_at(seed_after(seed, n)). State 2531011 gives 38.
    return static_cast<int>((seed >> 16) & 0x7FFF);
}

} // namespace spawn_test
