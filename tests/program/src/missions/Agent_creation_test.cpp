// What an agent is made with: its rolled equipment, the overrides of its spawn record, its action
// channels, its scale and effects, and the player's mirrored items.
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Skybox.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "tests/program/src/missions/Spawn_fixture.h"
#include "tests/support/Particle_kinds_host.h"

using namespace spawn_test;

namespace {

// Spawns agents into a real mission and checks what they carry, how large they are, what they
// replicate and which effects they get. The make helper fills a spawn record, passes it to the
// mission and looks the new agent up by the id that comes back. Other tests call a single step
// directly, such as the choice for one slot or the replacement of a mirrored item. The spawn
// record points into overrides_storage, which the next make overwrites, and the tables a test
// changes globally are put back at its end.
class Agent_creation : public Spawn_fixture {
  protected:
    // One agent of a troop made directly, with the record's alter flags and overrides.
    Agent& make(int troop, std::int32_t alter = 0, std::vector<int> overrides = {}, int entry = 0) {
        use_template({{entry, 0x1}});
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[entry].current;
        spawn.entry = entry;
        spawn.from.troop = troop;
        spawn.from.team = spawn.from.team_record = 1;
        spawn.alter_flags = alter;
        spawn.override_count = static_cast<int>(overrides.size());
        // The spawn record takes a bare pointer, and the parameter vector dies when make returns.
        // Copying the list into a member first keeps that pointer good until the next make assigns
        // over it.
        overrides_storage = overrides;
        spawn.overrides = overrides_storage.data();
        // The skin is the low four bits of the troop's flags, so a troop whose flags end in 0x5
        // yields skin_no 5. ScalesComeFromTheSkinOrTheHorse relies on this.
        spawn.skin = game->troops[troop].get_flags_low_nibble();
        const int id = mission->spawn_agent_with_horse(spawn);
        // A mounted troop adds two agents to the mission. The id that comes back is the person's,
        // and the horse is reached from there through horse_id.
        return *mission->agents.record_at(id);
    }
    std::vector<int> item_kinds_of(const Agent& a) {
        std::vector<int> out;
        for (const Item& item : a.items)
            out.push_back(item.kind);
        return out;
    }
    std::vector<int> overrides_storage;
};

} // namespace

TEST_F(Agent_creation, TheRollFillsSlotsByTheTroopsGuarantees) {
    const struct {
        int troop;
        std::vector<int> items; // slots 0-9
    } cases[] = {
        // A bow in slot 0 makes slot 1 take arrows before anything else.
        {archer, {bow, arrows, sword, -1, -1, -1, -1, -1, -1, -1}},
        // A polearm held in both hands leaves no hand for the shield.
        {pikeman, {pike, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        // A thrown weapon allows it (guaranteed by the troop).
        {javelineer, {javelin, shield, -1, -1, -1, -1, -1, -1, -1, -1}},
        {footman, {sword, shield, -1, -1, helmet, -1, -1, -1, -1, -1}},
        {rider, {axe, -1, -1, -1, -1, -1, -1, -1, pony, -1}},
        // Flag 0x20 keeps what it holds; a hero with 0x1000 keeps it as an AI agent.
        {keeper, {sword, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {keeper_hero, {sword, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        // A hero without it is rolled: its empty weapon slot takes what it has.
        {lord, {axe, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        const Agent& a = make(c.troop);
        EXPECT_EQ(item_kinds_of(a), c.items) << c.troop;
        for (int slot = 0; slot < agent_item_slots; ++slot)
            EXPECT_EQ(a.item_usable[slot], 1) << "from the troop itself";
    }
}

// Alter bits 0 and 1 open slots 0 and 1. Slot 0 passes over the helmet, which fits no weapon slot,
// and takes the first axe. With that used up, slot 1 takes the sword. Slot 4 is not altered, so
// its helmet is the troop's own although the list holds one too. The consuming must work on a
// copy, since the agent's own list still shows the axe.
TEST_F(Agent_creation, OverridesAreTakenInListOrderForTheAlteredSlots) {
    // Slots 0 and 1 overridden: the first fitting override each, consumed.
    const Agent& a = make(footman, 0x3, {helmet, axe, sword, axe});
    EXPECT_EQ(a.items[0].kind, axe);
    EXPECT_EQ(a.items[1].kind, sword);
    EXPECT_EQ(a.items[4].kind, helmet) << "the troop's own";
    EXPECT_EQ(a.item_usable[0], 0);
    EXPECT_EQ(a.item_usable[4], 1);
    EXPECT_EQ(a.overrides[1], axe) << "the agent keeps its list whole";

    // A slot with no fitting override stays empty.
    const Agent& b = make(footman, 0x10, {sword});
    EXPECT_EQ(b.items[4].kind, -1);

    // The horse slot's bit: a horse only from the overrides.
    const std::size_t before = live_agents().size();
    // 0x100 is bit 8, the horse slot. With an empty list the rider's own pony is not used either,
    // so the mission gains one agent instead of two.
    const Agent& walker = make(rider, 0x100, {});
    EXPECT_EQ(walker.items[8].kind, -1);
    EXPECT_EQ(walker.horse_id, -1);
    EXPECT_EQ(live_agents().size(), before + 1) << "no horse agent";
    const Agent& mounted = make(rider, 0x100, {big_horse});
    ASSERT_GE(mounted.horse_id, 0);
    const Agent& horse = *mission->agents.record_at(mounted.horse_id);
    EXPECT_EQ(horse.horse_item.kind, big_horse);
    EXPECT_FLOAT_EQ(horse.scale, 1.5f);
    EXPECT_EQ(horse.hit_points, 120.0f);
}

TEST_F(Agent_creation, CivilianScenesLeaveOutBattleHelmets) {
    game->troops[footman].equipment[4].set_kind(battle_helm);
    game->troops[lord].equipment[4].set_kind(helmet);
    // The start value 9 is neither of the two expected answers, so a call that failed to write its
    // result would show in the first case.
    std::uint8_t found = 9;
    std::int32_t list[] = {helmet};
    const struct {
        int troop;
        std::int32_t alter;
        int expected;
        std::uint8_t found;
    } cases[] = {
        {footman, 0x0, battle_helm, 1},
        {footman, 0x200, helmet, 0}, // treated as overridden: the list's helmet
        {lord, 0x200, helmet, 1},    // a helmet without the mark stays
    };
    for (const auto& c : cases) {
        // The second case consumes the helmet by writing -1 over it. Without this refill the third
        // case would start from an emptied list.
        list[0] = helmet;
        EXPECT_EQ(mission->choose_slot_item(c.troop, 4, c.alter, 1, list, true, found).kind, c.expected);
        EXPECT_EQ(found, c.found);
    }
    list[0] = helmet;
    // The sixth argument decides whether the chosen override is used up. The three calls differ in
    // nothing else: with false the list stays whole, with true the entry becomes -1, and the last
    // call then finds no helmet and returns an empty item.
    EXPECT_EQ(mission->choose_slot_item(footman, 4, 0x200, 1, list, false, found).kind, helmet);
    EXPECT_EQ(list[0], helmet) << "looked at, not consumed";
    EXPECT_EQ(mission->choose_slot_item(footman, 4, 0x200, 1, list, true, found).kind, helmet);
    EXPECT_EQ(list[0], -1) << "consumed";
    EXPECT_EQ(mission->choose_slot_item(footman, 4, 0x200, 1, list, true, found).kind, -1);
    EXPECT_EQ(mission->choose_slot_item(footman, 12, 0, 0, nullptr, true, found).kind, -1);
}

TEST_F(Agent_creation, BothChannelsStartOnTheSpawnStopAndAServerReplicatesIt) {
    for (int role : {0, 2}) {
        fixture_role = role;
        replicated.clear();
        const Agent& a = make(footman);
        for (const Action_channel& channel : a.action_channels)
            EXPECT_EQ(channel.next_action, -1) << "stopped";
        // Fields 4 and 5 are the two channels' entries in the replicated log, mapped to indices 0
        // and 1. Later entries overwrite earlier ones, so what is checked is the final value sent
        // for a channel, however many were logged before it.
        std::vector<Log_entry> last(2, {-1, 0});
        for (const Log_entry& e : replicated)
            if (e.field == 4 || e.field == 5) last[static_cast<std::size_t>(e.field - 4)] = e;
        if (role == 0) {
            EXPECT_TRUE(replicated.empty());
        } else {
            // -2 x ((-c) mod 4096) for c = 0xDFFFFF9C.
            EXPECT_EQ(last[0].value, -200);
            // Worked through: 0 - 0xDFFFFF9C is 0x20000064 in 32 bits, its remainder by 4096 is
            // 0x64 = 100, and -2 x 100 gives -200.
            EXPECT_EQ(last[1].value, -200);
        }
    }
}

TEST_F(Agent_creation, ScalesComeFromTheSkinOrTheHorse) {
    // No skin table: a person has no model and scale 1.
    game->troops[footman].flags |= 0x5;
    const Agent& person = make(footman);
    EXPECT_EQ(person.skin_no, 5);
    EXPECT_EQ(person.scale, 1.0f);
    const Agent& rider_agent = make(rider);
    EXPECT_EQ(mission->agents.record_at(rider_agent.horse_id)->scale, 1.0f) << "a horse scale of 0";
}

TEST_F(Agent_creation, EffectsNeedTheOptionOrTheModulesForcedParticles) {
    particle_system_table.engine_codes[4] = 0;
    particle_system_table.engine_codes[6] = 0;
    for (int code : {7, 8, 9})
        particle_system_table.engine_codes[code] = 0;
    Particle_kind_view visible_kind;
    for (auto& keys : visible_kind.keys)
        keys[0] = 0.0f, keys[1] = 1.0f, keys[2] = 1.0f, keys[3] = 1.0f;
    Particle_kinds_host kinds(1, visible_kind);
    skybox_table.count = 1;
    skybox_table.skyboxes = std::make_unique<Skybox[]>(1);
    // Only the red parts are set, so the ground emitter's red keys must come out as 0.4 x 0.5 +
    // 0.3 = 0.5 while green stays 0. A mix-up of the colour components would show.
    skybox_table.skyboxes[0].color[0] = 0.5f;
    skybox_table.skyboxes[0].second_color[0] = 0.3f;
    mission->water_level = 2.0f;
    mission->scene = new qorScene(-100.0f, -100.0f, 200.0f, 200.0f, 3, 3, mission_clock);

    const struct {
        int option;
        int forced;
        int rain;
        std::uint32_t indoor;
        int effects;
    } cases[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 4}, {0, 1, 1, 0, 4}, {1, 0, 2, 0, 3}, {1, 0, 0, 1, 3},
    };
    // Particles appear if either the option or the module's force is on. Rain kind 2 and an indoor
    // scene each cost one of the four emitters, so those cases skip the position checks. The
    // ground emitter sits at height 0.4 when dry and 0.1 in rain.
    for (const auto& c : cases) {
        config.enable_particles = c.option;
        module_settings.has_forced_particles = c.forced;
        game->scenes[0].flags = c.indoor;
        mission->environment.rain_kind = c.rain;
        Agent agent;
        agent.id = 900;
        agent.is_horse = 1; // no model to build
        agent.body_entity = mission->scene->create_entity(entity_type_strategic);
        mission->add_particle_effects(agent);
        int made = 0;
        for (void* e : agent.splash_emitters)
            made += e != nullptr ? 1 : 0;
        EXPECT_EQ(made, c.effects) << c.option << c.forced << c.rain << c.indoor;
        if (c.effects == 4) {
            const auto* ground = static_cast<qorParticle_system*>(agent.splash_emitters[0]);
            EXPECT_FLOAT_EQ(ground->red_keys[1], 0.4f * 0.5f + 0.3f);
            EXPECT_FLOAT_EQ(ground->red_keys[3], 0.4f * 0.5f + 0.3f);
            EXPECT_FLOAT_EQ(ground->green_keys[1], 0.0f);
            EXPECT_FLOAT_EQ(ground->local_frame.o.z, c.rain == 0 ? 0.4f : 0.1f);
            const auto* wake = static_cast<qorParticle_system*>(agent.splash_emitters[3]);
            // The wake is held just above the water: water level 2.0 plus 0.06.
            EXPECT_FLOAT_EQ(wake->fixed_height, 2.06f);
            EXPECT_FLOAT_EQ(wake->local_frame.o.y, 0.65f + 0.6f) << "a horse's";
        }
        mission->scene->remove_entity(agent.body_entity->id);
        // This agent lives on the stack and not in the mission's pool, so its entity is removed by
        // hand, and the pointer is cleared before the agent is destroyed.
        agent.body_entity = nullptr;
    }
    skybox_table = Skybox_table();
    particle_system_table = Particle_system_table();
}

TEST_F(Agent_creation, MirroredPlayerItemsChangeOnlyUnderTheirFlag) {
    auto item = [](int kind, int modifier, std::uint32_t count) {
        Item i;
        i.kind = kind;
        // The modifier sits in the top byte of the word and the count in the lowest, so modifier
        // 30 with count 5 gives 0x1E000005. A match needs the same kind, modifier and count byte.
        i.word = (static_cast<std::uint32_t>(modifier) << 24) | count;
        return i;
    };
    const struct {
        std::int32_t flags;
        Item old_item;
        int equipment_kind;
        int inventory_kind;
        std::uint32_t inventory_count;
    } cases[] = {
        {0x0, item(sword, 0, 0), sword, arrows, 20},       // not mirrored: nothing
        {0x10000, item(sword, 0, 0), axe, arrows, 20},     // the equipment copy first
        {0x10000, item(arrows, 0, 20), sword, javelin, 3}, // ammunition by its count byte
        {0x10000, item(arrows, 0, 21), sword, arrows, 20}, // another count: no match
        {0x10000, item(sword, 3, 0), sword, arrows, 20},   // another modifier: no match
    };
    for (const auto& c : cases) {
        mission->mission_flags = c.flags;
        // Both copies are written afresh for each case, since the case before may have replaced
        // one of them.
        mission->player_equipment_copy[2] = item(sword, 0, 0);
        mission->player_inventory_copy[7] = item(arrows, 0, 20);
        const Item replacement = c.old_item.kind == arrows ? item(javelin, 0, 3) : item(axe, 0, 0);
        mission->replace_player_item(c.old_item, replacement);
        EXPECT_EQ(mission->player_equipment_copy[2].kind, c.equipment_kind);
        EXPECT_EQ(mission->player_inventory_copy[7].kind, c.inventory_kind);
        EXPECT_EQ(mission->player_inventory_copy[7].word & 0xFF, c.inventory_count);
    }
    // An empty item in its place leaves the slot empty, with nothing of the old item's word.
    mission->mission_flags = 0x10000;
    mission->player_equipment_copy[8] = item(sword, 30, 5);
    mission->replace_player_item(item(sword, 30, 5), Item{});
    EXPECT_EQ(mission->player_equipment_copy[8].kind, -1);
    EXPECT_EQ(mission->player_equipment_copy[8].word, 0u);
}

TEST_F(Agent_creation, ThePlayersHeadMeshesHideInTheFirstPersonView) {
    use_template({{0, 0x0}});
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    Agent& player_agent = *mission->agents.record_at(mission->player_agent);
    qorMeta_mesh heads[5];
    const int entries[] = {0, 1, 2, 3, 21};
    for (int i = 0; i < 5; ++i)
        player_agent.body_meshes[entries[i]] = &heads[i];
    for (bool first_person : {true, false}) {
        mission->first_person_view = first_person ? 1 : 0;
        mission->refresh_player_agent_meshes();
        for (const qorMeta_mesh& head : heads)
            EXPECT_EQ(head.visibility_mask, first_person ? 0x2000u : 0xFFFFu);
    }
    // The five meshes are local to this test, so the agent must let go of them before they go out
    // of scope.
    for (int e : entries)
        player_agent.body_meshes[e] = nullptr;
}
