// A host's players on a small mission: the agents its spawn pass makes for the slots that asked, the
// changes of a player's team and troop, the removal of a player, the messages only players near a
// point hear, the server options, the script operations that drive them, the binding of a slot to
// its agent and the player's requests about it.
#include "program/src/agents/Agent_network.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Player_spawn.h"
#include "program/src/multiplayer/Replication.h"
#include "tests/program/src/missions/Spawn_fixture.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/script/script_test_support.h"

#include "qor/core/qorClock.h"
#include "tests/program/src/services/Test_network.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace spawn_test;

namespace {

// The runs of the template's trigger of a player's removal (-29).
struct Removal {
    // Slot number the trigger was handed as its first parameter.
    int slot;
    bool agent_alive; // the player's agent when the trigger ran
};
// Filled by note_removal and kept outside the fixture, so its entries outlive a test; a test that
// counts them has to clear it first.
std::vector<Removal> removals;
// Called when triggers run. It ignores events other than -29, then follows the slot to its agent
// in the current battle. The life state is read here, while the trigger is running, because
// looking after the removal could not tell whether the kill came before or after it.
void note_removal(const Event_triggers::Run& run) {
    if (run.event != -29) return;
    const int slot = static_cast<int>(run.parameters[0]);
    const Agent* a = current_battle().agent_at(network_context().session.slot(slot).agent);
    removals.push_back({slot, a && a->life_state == life_alive});
}

// A dedicated host with one admitted slot of its own, on top of the mission that Spawn_fixture
// builds. Tests open further slots with ready_player, mark them with request, run the spawn pass,
// and judge the result by the slot record, the agent and the messages left in the outgoing queues.
class Host_players : public Spawn_fixture {
  protected:
    Network_context& net = network_context();
    Test_module_identity module;
    // The host's own slot; -1 until SetUp has added it to the session.
    int own = -1;
    // Counts the players opened by ready_player in this test. It gives each a different name and
    // port: the first is Player1 on port 6001, the second Player2 on 6002.
    int opened = 0;

    // The base fixture comes first, since the steps below build on its network and mission. The id
    // counts must be stored before the bit widths are computed from them, and the session is reset
    // before the host's slot is added, or the reset would undo the slot.
    void SetUp() override {
        Spawn_fixture::SetUp();
        fixture_role = network_mode_dedicated;
        network.player_active = is_player_active;
        register_player_spawn_opcodes();
        net.manager.mode = network_mode_dedicated;
        net.session.client_mode = false;
        net.manager.id_counts = Module_id_counts{4, troop_total, kind_total, 10, 10};
        net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
        net.session.reset();
        net.session.current_map_type = 0;
        own = net.session.add_player_slot(0, 0x0100007F, 7240);
        net.session.admit_player(3, Player_join_data{}, own);
        net.session.own_slot = own;
        net.session.slot(own).ready = 1;
        // Template entry 0 is the scene's entry point 4, entry 1 its entry point 9.
        use_template({{4, 0}, {9, 0}});
    }
    // The network context is shared by the whole program, so the session is closed and the mode
    // and the activity callback are put back before the base fixture takes down the mission they
    // refer to.
    void TearDown() override {
        close_network(net);
        net.manager.mode = network_mode_none;
        network.player_active = nullptr;
        Spawn_fixture::TearDown();
    }

    // An admitted player who confirmed the scene.
    int ready_player(int team = 0, int troop = footman) {
        // Adding the slot only opens a connection; the slot counts as joined after admit_player
        // below. Tests of a player still connecting stop after this step.
        const int slot =
            net.session.add_player_slot(9, 0x0200007F, static_cast<std::uint16_t>(6000 + ++opened));
        Player_join_data join;
        join.name = ("Player" + std::to_string(opened)).c_str();
        net.session.admit_player(1, join, slot);
        // Ready, team and troop are written straight into the record and not through
        // Network_server, so setting up a player queues no change messages and kills no agent.
        Multiplayer_player& p = player(slot);
        p.ready = 1;
        p.team = team;
        p.troop = troop;
        return slot;
    }
    Multiplayer_player& player(int slot) { return net.session.slot(slot); }
    // Random_seed at every spawn event: the next draw is the following slot's seed.
    std::vector<std::uint32_t> seeds_at_spawn() const {
        std::vector<std::uint32_t> out;
        for (const Event_triggers::Run& run : triggers->runs_of(-25))
            out.push_back(run.seed);
        return out;
    }
    // Only marks the slot. No agent exists until the next spawn_requested_player_agents, and the
    // entry is stored unchecked so that tests can hand the pass values out of range.
    void request(int slot, int entry) {
        player(slot).spawn_requested = 1;
        player(slot).spawn_entry = entry;
    }
    // Looks the agent up through the slot's current id at each call. Once a removal has set that
    // id to -1 the old agent can't be reached this way, so a test that needs it later must keep
    // the pointer.
    Agent* agent_of(int slot) { return mission->agent_at(player(slot).agent); }
    // A player with a living agent of its own.
    int spawned_player(int team = 0) {
        // Runs the whole spawn pass, so any other slot with a standing request is served by the
        // same call. The spawn goes through template entry 0.
        const int slot = ready_player(team);
        request(slot, 0);
        mission->spawn_requested_player_agents();
        EXPECT_NE(agent_of(slot), nullptr);
        return slot;
    }
    bool alive(const Agent* a) const { return a && a->life_state == life_alive; }
    // The message types waiting for a slot, oldest first, so comparing the list checks both what
    // was sent and in which order.
    std::vector<int> types(int slot) {
        std::vector<int> t;
        for (const Network_message& m : player(slot).outgoing)
            t.push_back(m.type);
        return t;
    }
    // Empties every slot's queue, the host's own included, so that the next check sees just the
    // messages of the step under test.
    void clear_queues() {
        for (int i = 0; i < multiplayer_slot_count; ++i)
            player(i).outgoing.clear();
    }
    // Loads the operations into a fresh block and runs it once; the result is the block's own,
    // which stays true for the refused arguments tested below.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    // Searches the whole log buffer, which keeps earlier lines. Clear Engine_log before a check
    // that could be met by an older message.
    static bool logged(const char* text) {
        return std::string(Engine_log.buffer.c_str()).find(text) != std::string::npos;
    }
};

// ---- the spawn pass

TEST_F(Host_players, TheRequestedEntryIsClampedAndTakenThroughTheTemplatesList) {
    // Entry k of this template is the scene's entry point 127 - k.
    Mission_template& t = mission_templates[0];
    // The template gets a full list, so a clamped number always finds an entry. The reversed
    // numbering makes the template's index differ from the scene's entry point, so a pass that
    // skipped the template's list would land on another point.
    t.group_count = mission_entry_count;
    t.groups = std::make_unique<Mission_template_group[]>(mission_entry_count);
    for (int k = 0; k < mission_entry_count; ++k)
        t.groups[k].entry_point = 127 - k;
    // Worked through: 200 is clamped to the last entry, 127, which names scene point 127 - 127 =
    // 0; -5 is clamped to entry 0, which names 127; 3 is in range and names 124.
    const struct {
        int requested;
        int scene_entry;
    } cases[] = {{200, 0}, {-5, 127}, {3, 124}};
    for (const auto& c : cases) {
        const int slot = ready_player(1, archer);
        request(slot, c.requested);
        // Drops the spawn events of the earlier cases. Players already served have no request
        // left, so exactly one event should follow.
        triggers->clear();
        mission->spawn_requested_player_agents();
        ASSERT_EQ(spawn_events().size(), 1u) << c.requested;
        const Agent* a = agent_of(slot);
        ASSERT_NE(a, nullptr) << c.requested;
        EXPECT_EQ(spawn_events()[0].first, a->id);
        EXPECT_EQ(spawn_events()[0].second, c.scene_entry) << c.requested;
        EXPECT_EQ(mission->entry_points[c.scene_entry].spawn_count, 1) << "the entry point moved on";
        EXPECT_EQ(a->player_no, slot);
        EXPECT_EQ(a->troop_no, archer);
        EXPECT_EQ(a->team, 1);
        EXPECT_EQ(a->group_no, slot) << "the slot's own team record";
        // 511 is the nine lowest bits all set.
        EXPECT_EQ(a->alter_flags, 511);
        EXPECT_EQ(player(slot).spawn_requested, 0);
    }
    EXPECT_EQ(created_agents.size(), 3u) << "each new agent goes to the clients";
}

// Checks the order of spawning and the chain of random numbers together: the second agent's face
// depends on the seed the first spawn left behind, so a changed order or one extra draw in the
// pass shows up here.
TEST_F(Host_players, TwoSlotsSpawnInSlotOrderEachWithItsOwnSeedAndBody) {
    // The two entries get different low bits, 2 and 3, so the skin_no checks at the end tell which
    // of them each agent's body was taken from.
    game->troops[1].flags |= 2; // the body of gender 0
    game->troops[2].flags |= 3; // the body of gender 1
    const int first = ready_player(0);
    const int second = ready_player(1);
    player(second).gender = 1;
    // The later slot asks first, so the expected order can come only from the slot numbers and not
    // from the order of the requests.
    request(second, 1);
    request(first, 0);
    // Taken right before the pass, since the first agent's face is worked out from this seed and
    // the second's from the seed recorded at the first spawn event.
    const std::uint32_t before = Random_seed;
    mission->spawn_requested_player_agents();
    ASSERT_EQ(spawn_events().size(), 2u);
    const Agent* a = agent_of(first);
    const Agent* b = agent_of(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(spawn_events()[0].first, a->id) << "slot order";
    EXPECT_EQ(spawn_events()[1].first, b->id);
    EXPECT_EQ(spawn_events()[0].second, 4);
    EXPECT_EQ(spawn_events()[1].second, 9);
    EXPECT_EQ(a->face_variant, draw_at(seed_after(before, 1)));
    EXPECT_EQ(b->face_variant, draw_at(seed_after(seeds_at_spawn()[0], 1)));
    EXPECT_EQ(a->skin_no, 2);
    EXPECT_EQ(b->skin_no, 3);
    EXPECT_EQ(a->team, 0);
    EXPECT_EQ(b->team, 1);
}

// A request that cannot be served yet is left standing, so the player gets the agent, with the
// equipment already chosen, once the obstacle is gone. The refused slots pile up over the cases,
// and each later pass meets them again.
TEST_F(Host_players, ASlotThatMayNotSpawnKeepsItsRequestAndEquipment) {
    const struct {
        const char* why;
        int team;
        int troop;
        int ready;
        bool connecting;
    } cases[] = {
        {"spectator", 2, footman, 1, false}, {"team 3", 3, footman, 1, false},
        {"no troop", 0, -1, 1, false},       {"not ready", 0, footman, 0, false},
        {"connecting", 0, footman, 1, true},
    };
    for (const auto& c : cases) {
        // The connecting case adds a slot without admitting it. Its team, troop and ready mark are
        // all valid, which leaves the missing admission as the sole reason for the refusal.
        const int slot = c.connecting ? net.session.add_player_slot(9, 0x0300007F, 7000) : ready_player();
        Multiplayer_player& p = player(slot);
        p.team = c.team;
        p.troop = c.troop;
        p.ready = c.ready;
        p.set_spawn_item(0, sword);
        request(slot, 1);
        mission->spawn_requested_player_agents();
        EXPECT_EQ(p.agent, -1) << c.why;
        EXPECT_EQ(p.spawn_requested, 1) << c.why;
        EXPECT_EQ(p.spawn_items[0], sword) << c.why;
    }
    EXPECT_TRUE(spawn_events().empty());
}

// Unlike a slot that may not spawn, one that was tried and failed loses its request and its
// equipment, so the pass does not try it again by itself.
TEST_F(Host_players, AFailedSpawnLeavesNoAgentAndStillClearsTheEquipment) {
    // Entry 5 lies inside the range of the clamp but beyond the two entries SetUp gave the
    // template. The full pool comes last because its ids are not given back, and no later case
    // could spawn.
    const struct {
        const char* why;
        int entry;
        bool pool_full;
    } cases[] = {{"the template has no such entry", 5, false}, {"every agent id in use", 0, true}};
    for (const auto& c : cases) {
        // An empty free list is not enough, since the pool can still grow. The loop ends when no
        // id is free and the capacity has reached agent_id_limit.
        if (c.pool_full)
            while (!(mission->agents.free_ids.empty() && mission->agents.capacity >= agent_id_limit))
                mission->agents.allocate();
        const int slot = ready_player();
        Multiplayer_player& p = player(slot);
        // A stale agent id. The pass has to replace it with -1, or the slot would go on pointing
        // at an agent that is not the player's.
        p.agent = 7;
        p.set_spawn_item(0, sword);
        p.set_spawn_item(8, pony);
        request(slot, c.entry);
        mission->spawn_requested_player_agents();
        EXPECT_EQ(p.agent, -1) << c.why;
        EXPECT_EQ(p.spawn_requested, 0) << c.why;
        for (int i = 0; i < spawn_equipment_count; ++i) {
            EXPECT_EQ(p.spawn_items[i], -1) << c.why;
            EXPECT_EQ(p.spawn_flags[i], 0) << c.why;
        }
    }
}

// set_spawn_item marks an item as bought and store_spawn_item does not. The mark decides
// item_usable on the new agent, 0 for bought and 1 for free, and whether the horse records its
// rider as owner.
TEST_F(Host_players, BoughtItemsAreUnmarkedAndABoughtHorseHasNoOwner) {
    for (const bool horse_bought : {true, false}) {
        const int slot = ready_player();
        Multiplayer_player& p = player(slot);
        p.set_spawn_item(0, sword);    // bought
        p.store_spawn_item(1, shield); // the troop's, for nothing
        if (horse_bought)
            p.set_spawn_item(8, pony);
        else
            p.store_spawn_item(8, pony);
        request(slot, 0);
        mission->spawn_requested_player_agents();
        const Agent* a = agent_of(slot);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->items[0].kind, sword);
        EXPECT_EQ(a->item_usable[0], 0);
        EXPECT_EQ(a->items[1].kind, shield);
        EXPECT_EQ(a->item_usable[1], 1);
        const Agent* horse = mission->agent_at(a->horse_id);
        ASSERT_NE(horse, nullptr) << horse_bought;
        EXPECT_EQ(horse->horse_owner_id, horse_bought ? -1 : a->id);
        EXPECT_EQ(p.spawn_items[8], -1);
    }
}

// ---- player changes

TEST_F(Host_players, ANewTeamIsToldToAllAndKillsTheAgent) {
    // The player starts on team 0 with a living agent, so both effects of a change, the message
    // and the kill, can be seen.
    const int changing = spawned_player(0);
    const int watching = ready_player(1);
    const int unready = ready_player(1);
    player(unready).ready = 0;
    // A client only stores the team.
    net.manager.mode = network_mode_client;
    // In client mode the call neither sends nor kills, yet it does store the team. The host cases
    // below therefore start from team 1.
    Network_server(net).set_player_team(changing, 1);
    EXPECT_EQ(player(changing).team, 1);
    EXPECT_TRUE(types(watching).empty());
    EXPECT_TRUE(alive(agent_of(changing)));
    net.manager.mode = network_mode_dedicated;
    // Teams 4 and -1 are out of range and 1 is the team the player already has, so nothing is
    // stored, sent or killed. Team 0 is a real change and comes last, because it kills the agent
    // that the earlier rows expect alive.
    const struct {
        int team;
        int stored;
        bool told;
    } cases[] = {{4, 1, false}, {-1, 1, false}, {1, 1, false}, {0, 0, true}};
    for (const auto& c : cases) {
        clear_queues();
        Network_server(net).set_player_team(changing, c.team);
        EXPECT_EQ(player(changing).team, c.stored) << c.team;
        EXPECT_EQ(types(watching), c.told ? std::vector<int>{s2c_player_team} : std::vector<int>{}) << c.team;
        EXPECT_EQ(alive(agent_of(changing)), !c.told) << c.team;
    }
    EXPECT_TRUE(types(unready).empty()) << "a player not yet ready hears nothing";
}

// The rows run on one player, so each starts from the troop the last one stored. -1 is accepted as
// having no troop, while -2 and troop_total fall just outside the range; asking for the troop
// already held sends nothing.
TEST_F(Host_players, ATroopOutsideTheTableIsIgnored) {
    const int changing = ready_player(0, footman);
    const int watching = ready_player(1);
    const struct {
        int troop;
        int stored;
        bool told;
    } cases[] = {
        {troop_total, footman, false}, {-2, footman, false}, {footman, footman, false}, {-1, -1, true},
        {archer, archer, true},
    };
    for (const auto& c : cases) {
        clear_queues();
        Network_server(net).set_player_troop(changing, c.troop);
        EXPECT_EQ(player(changing).troop, c.stored) << c.troop;
        EXPECT_EQ(types(watching), c.told ? std::vector<int>{s2c_player_troop} : std::vector<int>{})
            << c.troop;
    }
}

TEST_F(Host_players, RemovingAnActivePlayerRunsItsTriggersKillsResetsAndKeepsTheSlot) {
    watch_events({-25, -29});
    triggers->set_on_run(note_removal);
    removals.clear();
    const int leaving = spawned_player();
    const int watching = ready_player(1);
    // Kept before the removal, because the slot's agent id is -1 afterwards and the body could no
    // longer be found through it.
    const Agent* agent = agent_of(leaving);
    // Both players get values, 77 for the one leaving and 66 for the one staying, so a reset that
    // cleared too many slots would be noticed as well.
    for (int f = 0; f < 2; ++f) {
        net.session.set_replicated_int(replicated_kind_player, leaving, f, 77, true);
        net.session.set_replicated_int(replicated_kind_player, watching, f, 66, true);
    }
    clear_queues();
    Network_server(net).remove_player(leaving);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].slot, leaving);
    EXPECT_TRUE(removals[0].agent_alive) << "the triggers run before the kill";
    EXPECT_FALSE(alive(agent));
    EXPECT_EQ(player(leaving).state, slot_free);
    EXPECT_EQ(player(leaving).agent, -1);
    EXPECT_EQ(types(watching), std::vector<int>{s2c_player_left});
    // Compared for equality, so the application clock must not move between the removal and this
    // read. A player who had joined blocks the slot for 180 units, one still connecting for 50.
    EXPECT_EQ(player(leaving).reuse_start, application_clock_now() + 180 * ticks_per_unit);
    for (int f = 0; f < 2; ++f) {
        // The expected value comes from the same reset function the session uses for a fresh
        // entry, so the test holds whatever a field's starting value is.
        Replicated_value fresh;
        reset_replicated_value(replicated_kind_player, f, fresh);
        const Replicated_value* gone = net.session.replicated_entry(replicated_kind_player, leaving, f);
        const Replicated_value* kept = net.session.replicated_entry(replicated_kind_player, watching, f);
        EXPECT_EQ(gone->words[0], fresh.words[0]) << f;
        EXPECT_EQ(gone->change_stamp, 0u) << f;
        EXPECT_EQ(kept->words[0], 66) << f;
        EXPECT_NE(kept->change_stamp, 0u) << f;
    }

    // Added but never admitted: removing it runs no trigger, tells nobody and sets the shorter
    // wait.
    const int connecting = net.session.add_player_slot(9, 0x0300007F, 7000);
    clear_queues();
    Network_server(net).remove_player(connecting);
    EXPECT_EQ(removals.size(), 1u) << "no triggers for a player who never joined";
    EXPECT_TRUE(types(watching).empty());
    EXPECT_EQ(player(connecting).reuse_start, application_clock_now() + 50 * ticks_per_unit);
}

// Hearing is measured from the living agent, and from the position record only when the agent is
// dead. With the radius of 20 around the origin, 15 is near and 25 too far; in the second and
// third rows the other position would give the opposite answer.
TEST_F(Host_players, MessagesNearAPointReachThePlayersWhoSeeFromThere) {
    // Each player's agent (alive or dead) and its position record, and whether it hears.
    const struct {
        float agent_x;
        bool agent_alive;
        float record_x;
        int ready;
        bool hears;
    } cases[] = {
        {15.0f, true, 500.0f, 1, true},  // its living agent is near
        {25.0f, true, 0.0f, 1, false},   // its living agent is too far
        {0.0f, false, 15.0f, 1, true},   // dead: the camera it reported is near
        {0.0f, false, 500.0f, 1, false}, // dead: the camera is far
        {0.0f, true, 0.0f, 0, false},    // not ready
    };
    std::vector<int> slots;
    for (const auto& c : cases) {
        const int slot = ready_player();
        // Agents are taken straight from the pool and placed by hand, which avoids the spawn pass
        // and lets a row start with a dead agent.
        Agent& a = *mission->agents.record_at(mission->agents.allocate());
        a.reset();
        a.life_state = c.agent_alive ? life_alive : life_killed;
        a.position = {c.agent_x, 0.0f, 0.0f, 0.0f};
        Multiplayer_player& p = player(slot);
        p.agent = a.id;
        p.position.v[0] = c.record_x;
        p.ready = c.ready;
        slots.push_back(slot);
    }
    player(own).position.v[0] = 0.0f; // the host's own slot is never sent to
    Network_message m;
    m.init();
    // Any message would do; this one is easy to recognise by its type in the queues.
    Network_manager::build_s2c_clear_mission(m);
    Network_server(net).send_message_near(m, qorVector{0.0f, 0.0f, 0.0f, 0.0f}, 20.0f);
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(types(slots[i]), cases[i].hears ? std::vector<int>{s2c_clear_mission} : std::vector<int>{})
            << i;
    EXPECT_TRUE(types(own).empty());
}

TEST_F(Host_players, ServerOptionsAreStoredAndAHostTellsThem) {
    const int watching = ready_player();
    Network_manager::set_server_options(net, 1, 2, 5);
    // Points into the manager's own array, so the checks after the second call read the new values
    // through it.
    const std::int32_t* options = net.manager.server_options;
    EXPECT_EQ(options[5], 1);
    EXPECT_EQ(options[0], 2);
    EXPECT_EQ(options[7], 5);
    ASSERT_EQ(types(watching), std::vector<int>{s2c_server_options});
    const Network_message& sent = player(watching).outgoing[0];
    // Reads the payload back as a client would. The fields lie in the order of the arguments, in
    // 1, 2 and 3 bits, though they are stored at indexes 5, 0 and 7. Writing moves the cursor to
    // the end, so it has to go back to 0 before reading.
    Bit_stream s;
    s.write_bits(sent.payload, sent.payload_bits);
    s.set_cursor(0);
    EXPECT_EQ(s.read_uint(1), 1u);
    EXPECT_EQ(s.read_uint(2), 2u);
    EXPECT_EQ(s.read_uint(3), 5u);

    clear_queues();
    net.manager.mode = network_mode_client;
    Network_manager::set_server_options(net, 0, 3, 4);
    EXPECT_EQ(options[0], 3);
    EXPECT_TRUE(types(watching).empty()) << "a client only stores them";
}

// ---- script operations

TEST_F(Host_players, ScriptsSetTeamAndTroopAndAskForTheAgent) {
    const int slot = ready_player(2, -1);
    const int watching = ready_player(1);
    clear_queues();
    // Three values just past their ranges. The block still returns true, so a bad argument does
    // not stop the script. The entry is refused here, whereas the spawn pass would clamp it had it
    // reached the slot's record.
    EXPECT_TRUE(run({{op_player_set_team, {slot, 4}},
                     {op_player_set_troop, {slot, troop_total}},
                     {op_player_request_spawn, {slot, mission_entry_count}}}));
    EXPECT_EQ(player(slot).team, 2);
    EXPECT_EQ(player(slot).troop, -1);
    EXPECT_EQ(player(slot).spawn_requested, 0);
    EXPECT_TRUE(logged("Invalid Troop ID")) << "an unknown troop is reported";
    EXPECT_TRUE(types(watching).empty());

    // The same operations with valid values. The watcher hears of the team and the troop in that
    // order, and the request itself sends nothing; the agent appears only with the spawn pass that
    // follows.
    EXPECT_TRUE(run({{op_player_set_team, {slot, 1}},
                     {op_player_set_troop, {slot, archer}},
                     {op_player_request_spawn, {slot, 1}}}));
    EXPECT_EQ(types(watching), (std::vector<int>{s2c_player_team, s2c_player_troop}));
    EXPECT_EQ(player(slot).spawn_requested, 1);
    mission->spawn_requested_player_agents();
    const Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->team, 1);
    EXPECT_EQ(a->troop_no, archer);
    ASSERT_EQ(spawn_events().size(), 1u);
    EXPECT_EQ(spawn_events()[0].second, 9) << "template entry 1";

    // Needed because logged searches everything written so far.
    Engine_log.clear();
    const int free_slot = 200;
    EXPECT_TRUE(run({{op_player_request_spawn, {free_slot, 0}}}));
    EXPECT_TRUE(logged("Invalid Player ID"));
    Engine_log.clear();
    // Takes the fixture out of its multiplayer role. The slot is still invalid, so a silent log
    // shows that the role is checked before the slot.
    fixture_role = 0;
    EXPECT_TRUE(run({{op_player_set_team, {free_slot, 0}}, {op_player_set_troop, {free_slot, 0}}}));
    EXPECT_FALSE(logged("Invalid Player ID")) << "outside multiplayer these do nothing, silently";
}

} // namespace

// ---- a player's own agent: binding and requests

namespace {

// Bits of the age field in front of a request's payload. The writer and the reader in
// deliver_request must use the same width, or the payload would be read from the wrong bit.
constexpr int request_age_width = 4;

// A request as the server's packet step hands it over from the slot's next packet.
bool deliver_request(Network_context& net, int slot, const Network_message& m) {
    // Builds the stream in the order the handler reads it: type, age 0, payload. The serial is one
    // past the last received, and the slot's record moves up to it only after the handler has run,
    // because the handler is given the previous serial. A request can thus be delivered
    // repeatedly, each time as a new packet.
    Multiplayer_player& p = net.session.slot(slot);
    const std::uint32_t serial = p.last_received_serial + 1;
    Bit_stream s;
    s.write_int(m.type, Network_message::type_bits);
    s.write_int(0, request_age_width);
    s.write_bits(m.payload, m.payload_bits);
    s.packet_serial = static_cast<std::int32_t>(serial);
    s.set_cursor(0);
    Control_record control;
    const bool ok = handle_server_message(net, slot, s, p.last_received_serial, request_age_width, control);
    p.last_received_serial = serial;
    return ok;
}

// Walks the used records of the pool and skips the free ones; the walk is over when the id reaches
// count.
int objects_in_use(const Mission& mission) {
    int n = 0;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id))
        ++n;
    return n;
}

} // namespace

TEST_F(Host_players, ADropRequestLetsGoOfTheRightHandThenTheLeftThenNothing) {
    const int slot = ready_player();
    player(slot).set_spawn_item(0, sword);
    player(slot).set_spawn_item(1, shield);
    request(slot, 0);
    mission->spawn_requested_player_agents();
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    // Replaces the low 16 bits of the item's word and keeps the upper ones.
    a->items[1].word = (a->items[1].word & ~0xFFFFu) | 50u; // a whole shield: 50 hit points
    // Puts item slot 1 in hand 1. The wielded items are worked out again by the refresh below,
    // which the two checks after it rely on.
    a->set_wielded_slot(1, 1);
    a->refresh_wielded_items();
    ASSERT_EQ(a->wielded_item[0], 0) << "the sword in the right hand";
    ASSERT_EQ(a->wielded_item[1], 1) << "the shield on the left arm";
    Network_message drop;
    drop.init();
    Network_manager::build_c2s_drop_wielded_item(drop);
    const int objects = objects_in_use(*mission);
    // The state after each of three equal requests: the sword goes first, then the shield, and the
    // third finds both hands empty, so the count of objects stays at two above the start.
    const struct {
        int sword_kind;
        int shield_kind;
        int objects;
    } steps[] = {{-1, shield, objects + 1}, {-1, -1, objects + 2}, {-1, -1, objects + 2}};
    for (const auto& step : steps) {
        ASSERT_TRUE(deliver_request(net, slot, drop));
        EXPECT_EQ(a->items[0].kind, step.sword_kind);
        EXPECT_EQ(a->items[1].kind, step.shield_kind);
        EXPECT_EQ(objects_in_use(*mission), step.objects) << "each item dropped lies on the ground";
    }

    // Nothing for a player without an agent, nor from a slot that is not in the game.
    const int without = ready_player();
    // The request is still accepted as well formed, since the handler returns true; that it had no
    // agent to act on shows only in this counter.
    const std::int64_t bad_before = net.manager.drops.bad_ids;
    ASSERT_TRUE(deliver_request(net, without, drop));
    EXPECT_EQ(net.manager.drops.bad_ids, bad_before + 1);
}

// A pick-up request reaches the running mission: an item within reach of the agent's head goes into
// its slots and from the scene, one beyond reach stays; nothing is taken without a mission.
TEST_F(Host_players, APickUpRequestTakesAnItemWithinReachIntoTheAgentsSlots) {
    const int slot = ready_player();
    player(slot).set_spawn_item(0, sword);
    request(slot, 0);
    mission->spawn_requested_player_agents();
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    // The items are placed at the height of the head, so the distance is purely sideways: 3.4 is
    // within reach and 3.6 is not.
    const float head = a->position.z + a->get_head_height();
    Item thrown;
    thrown.set_kind(javelin);
    qorFrame near_frame, far_frame;
    near_frame.o = {a->position.x + 3.4f, a->position.y, head, 1.0f};
    far_frame.o = {a->position.x + 3.6f, a->position.y, head, 1.0f};
    const int near_item = mission->spawn_dropped_item(thrown, near_frame, 0, 6);
    const int far_item = mission->spawn_dropped_item(thrown, far_frame, 0, 6);
    const auto carries_javelin = [&] {
        return std::any_of(std::begin(a->items), std::end(a->items),
                           [](const Item& i) { return i.kind == javelin; });
    };
    ASSERT_FALSE(carries_javelin());

    // The far item is asked for first, while no javelin has been taken yet, so its staying behind
    // cannot be put down to slots filled by the near one.
    for (const int item : {far_item, near_item}) {
        Network_message pick;
        pick.init();
        Network_manager::build_c2s_pick_up_item(pick, item);
        ASSERT_TRUE(deliver_request(net, slot, pick));
    }
    EXPECT_TRUE(mission->mission_objects.is_valid(far_item)) << "beyond reach";
    EXPECT_FALSE(mission->mission_objects.is_valid(near_item));
    EXPECT_TRUE(carries_javelin());

    // The session's lock is taken and the mission asked directly; without one nothing is there to take.
    const int again = mission->spawn_dropped_item(thrown, near_frame, 0, 6);
    // Set back two lines below, before the same item is taken successfully. That second attempt
    // shows that the refusal came from the absent mission and not from the item or the agent.
    set_current_mission(nullptr);
    EXPECT_FALSE(Network_manager::pick_up_item(net, a->id, again));
    set_current_mission(mission.get());
    EXPECT_TRUE(mission->mission_objects.is_valid(again));
    EXPECT_TRUE(Network_manager::pick_up_item(net, a->id, again));
    EXPECT_FALSE(mission->mission_objects.is_valid(again));
}

TEST_F(Host_players, ADeadAgentOrAnObjectNotInUseIgnoresTheRequests) {
    const int slot = ready_player();
    player(slot).set_spawn_item(0, sword);
    request(slot, 0);
    mission->spawn_requested_player_agents();
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    Network_message use;
    use.init();
    // Object 40 is not in use in this scene. The request is read without error and leaves the
    // agent's used object at -1.
    Network_manager::build_c2s_use_mission_object(use, 40, 0);
    ASSERT_TRUE(deliver_request(net, slot, use));
    EXPECT_EQ(a->used_mission_object, -1) << "no object 40";

    // The agent dies through the server's own call, and the slot still refers to it, so the drop
    // request finds an agent and has to be turned down for its life state.
    Network_server(net).kill_player_agent(slot);
    Network_message drop;
    drop.init();
    Network_manager::build_c2s_drop_wielded_item(drop);
    ASSERT_TRUE(deliver_request(net, slot, drop));
    EXPECT_EQ(a->items[0].kind, sword) << "the dead keep what they held until the body lets it fall";
}

// A client's shot: its agent takes the release at the next update, and the player's ring on the host
// stands where the client's does.
TEST_F(Host_players, AShotsRandomIndexSetsTheReleaseAndThePlayersRing) {
    const int slot = spawned_player(0);
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    // Cleared so that the 1 found after the request can come only from the request.
    a->remote_release = 0;
    Network_message m;
    m.init();
    Network_manager::build_c2s_random_index(m, 611);
    ASSERT_TRUE(deliver_request(net, slot, m));
    EXPECT_EQ(a->remote_release, 1);
    // The rings are indexed by slot. The index sent is stored as it stands, both as the head of
    // the player's ring and in the slot's own record.
    EXPECT_EQ(mission->shared_random_rings[slot].head, 611);
    EXPECT_EQ(player(slot).random_word[1], 611);
}

// A move order placed on the ground: kept 15 m inside the scene and given, with hold, to the divisions
// the player's agent leads; a dead agent orders nothing.
TEST_F(Host_players, AMoveOrderGoesInsideTheSceneToTheDivisionsTheAgentLeads) {
    const int slot = spawned_player(0);
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    Team* team = team_of(*a);
    ASSERT_NE(team, nullptr);
    ASSERT_GE(team->divisions.size(), 3u);
    // A scene of 300 by 200 with a margin of 15 leaves 15 to 285 for x and 15 to 185 for y. The
    // order at (1000, 5, 12) therefore becomes (285, 15, 12): x and y are clamped and the height
    // is kept.
    mission->scene_min_x = 0.0f;
    mission->scene_min_y = 0.0f;
    mission->scene_max_x = 300.0f;
    mission->scene_max_y = 200.0f;
    // Clears every leader first, so the agent leads exactly divisions 0 and 2. The gap at 1 shows
    // that divisions are chosen by leader and not as a run from the first.
    for (Division& d : team->divisions)
        d.leader = -1;
    team->divisions[0].leader = a->id;
    team->divisions[2].leader = a->id;
    // A copy, not a reference, so it still holds the old position after the order.
    const qorVector untouched = team->divisions[1].order_position;

    const auto order = [&](const qorVector& at) {
        Network_message m;
        m.init();
        Network_manager::build_c2s_order_position(m, at);
        return deliver_request(net, slot, m);
    };
    ASSERT_TRUE(order({1000.0f, 5.0f, 12.0f, 0.0f}));
    for (int d : {0, 2}) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(team->divisions[d].order_position.x, 285.0f, 0.01f);
        EXPECT_NEAR(team->divisions[d].order_position.y, 15.0f, 0.01f);
        EXPECT_NEAR(team->divisions[d].order_position.z, 12.0f, 0.01f);
        EXPECT_EQ(team->divisions[d].movement_order, order_hold);
    }
    EXPECT_FLOAT_EQ(team->divisions[1].order_position.x, untouched.x) << "a division it does not lead";

    Network_server(net).kill_player_agent(slot);
    // This point lies well inside the scene and would be stored unchanged, so a position still at
    // 285 means the order was dropped.
    ASSERT_TRUE(order({100.0f, 100.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(team->divisions[0].order_position.x, 285.0f, 0.01f) << "the dead order nothing";
}

TEST_F(Host_players, BindingTheOwnSlotGivesThePlayerTheAgentOthersLeaveItUncontrolled) {
    const int slot = spawned_player(0);
    Agent* a = agent_of(slot);
    ASSERT_NE(a, nullptr);
    // Stands in for the fixture's network and records the calls that binding makes, as pairs of
    // slot and agent id.
    struct Counted_emptying : Spawn_network {
        int emptied = 0;
        std::vector<std::pair<int, int>> kept; // the slots' records
        std::vector<std::pair<int, int>> told; // what every player is told of them
        void empty_prediction_rings() override { ++emptied; }
        void set_player_slot_agent(int player, int agent) override { kept.emplace_back(player, agent); }
        void send_player_agent(int player, int agent) override { told.emplace_back(player, agent); }
    } counted;
    // The replacement starts with its own defaults. Binding depends on the host's role and on
    // which players are active, so both are copied before it is installed.
    counted.role = network.role;
    counted.player_active = network.player_active;
    program_context().set_network(counted);
    int& local_slot = counted.local_slot;
    const int& emptied = counted.emptied;
    const std::vector<std::pair<int, int>>& kept = counted.kept;
    const std::vector<std::pair<int, int>>& told = counted.told;

    local_slot = own;
    // The spawn pass has already bound this agent once; this clears the mission's record, so the
    // checks see what the next call does alone.
    mission->player_agent = -1;
    mission->bind_player_agent(slot, a->id);
    EXPECT_EQ(emptied, 0) << "another slot's agent leaves the player's prediction alone";
    EXPECT_EQ(a->player_no, slot);
    EXPECT_EQ(a->controller, controller_none);
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(a->get_team_record_index(), slot) << "a host files the agent under its slot's record";

    // Now the bound slot is the local one, so the same call also hands over control, sets the
    // mission's player agent and copies the agent's troop to the game, which starts at -1 to make
    // the change visible.
    local_slot = slot;
    game->player_troop = -1;
    mission->bind_player_agent(slot, a->id);
    EXPECT_EQ(a->controller, controller_player);
    EXPECT_EQ(mission->player_agent, a->id);
    EXPECT_EQ(game->player_troop, a->troop_no);
    EXPECT_EQ(emptied, 1) << "the own agent's prediction starts afresh";
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{slot, a->id}, {slot, a->id}}))
        << "the slot's record each time";
    EXPECT_EQ(told, kept) << "and every player is told of it";

    mission->bind_player_agent(slot, 1000);
    EXPECT_EQ(kept.size(), 2u) << "no agent 1000: nothing";
    EXPECT_EQ(told.size(), 2u);
    // The replacement is a local object, so the fixture's network must be back before the test
    // ends. The checks since it was installed are EXPECTs, which carry on after a failure and
    // still reach this line.
    program_context().set_network(network);
}

// The block closing every packet: the client's clock as the host reckons it now, and for a living
// agent where it stood at the client's last processed stamp, as the client reads it back.
TEST_F(Host_players, ThePlayerStateBlockCarriesTheClockAndTheConfirmedPlaceOfALivingAgent) {
    const int slot = ready_player();
    Multiplayer_player& p = player(slot);
    // The client's stamp was 5000 when the mission clock stood half a second earlier than now.
    // Half a second is 50000 ticks, which gives the estimate of 55000 checked below.
    p.client_clock_stamp = 5000;
    p.mission_clock_at_stamp = static_cast<double>(Clocks[mission_clock]) / ticks_per_unit - 0.5;
    p.position.v[0] = 12.34f;
    p.position.v[1] = 56.78f;
    p.position.v[2] = 1.5f;
    p.position.speed[0] = -0.5f;
    p.position.speed[1] = 3.0f;
    p.position.direction = -1.25f;
    p.agent = mission->agents.allocate();
    Agent& a = *mission->agents.record_at(p.agent);
    // The agent comes straight from the pool without a spawn, so the test marks it as in use
    // itself.
    a.in_use = 1;
    // The dead agent goes first: its block carries the clock but no state. The living one then has
    // to supply the position, speed and direction.
    for (const bool living : {false, true}) {
        a.life_state = living ? life_alive : life_killed;
        Bit_stream packet;
        Network_server(net).write_player_state(slot, packet);
        packet.set_cursor(0);
        ASSERT_TRUE(Network_client(net).read_player_state(packet)) << living;
        const Player_state_record& r = net.manager.client.player_state;
        // The clock travels in units of 64 ticks.
        EXPECT_NEAR(static_cast<double>(r.server_clock_estimate), 55000.0, 64.0) << "half a second later";
        EXPECT_EQ(r.has_state, living);
        if (!living) continue;
        // Stamps travel in whole units of 64 ticks: 5000 / 64 is 78.125, cut to 78, and 78 * 64 =
        // 4992.
        EXPECT_EQ(r.confirmed_stamp, 4992u);
        EXPECT_NEAR(r.position[0], 12.34f, 0.006f);
        EXPECT_NEAR(r.position[1], 56.78f, 0.006f);
        EXPECT_NEAR(r.position[2], 1.5f, 0.006f);
        EXPECT_NEAR(r.speed[0], -0.5f, 0.026f);
        EXPECT_NEAR(r.speed[1], 3.0f, 0.026f);
        EXPECT_NEAR(r.direction, -1.25f, 0.006f);
    }
}
