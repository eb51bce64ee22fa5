/*
 * Checks how a Mission gives up its agents, objects and bodies, how a battle starts, and which
 * Mission is current at a given moment. The fixture tests build a Mission with its own scene,
 * place agents straight into its pool and grid, call a method and then read the pools, teams and
 * lists. The Default_mission tests work on the program-wide current Mission, so they destroy it or
 * put the earlier one back themselves. Before the calls that depend on the network role, a test
 * sets the file-level variable that the fake network's role function reads.
 */
#include "program/src/data/Game.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Null_providers.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// 0 plays alone, 1 is a client and 2 is the host, which tells its clients about removals.
int role = 0;
// At file level so that the network's override can fill it; SetUp empties it, or ids from one test
// would show up in the next.
std::vector<int> sent_removals;

// The test's role; the host's removals, recorded.
struct Battle_network : Test_network {
    void send_remove_agent(int agent) override { sent_removals.push_back(agent); }
};

// The program's answers for the agents: removals and division members go to the current mission.
struct Mission_battle_service : Null_battle_mission_service {
    // Goes to whichever Mission is current at the time of the call, so a test must have made its
    // own Mission current before an agent uses this service.
    void remove_agent(int agent, bool tell_clients) override {
        current_mission().remove_agent(agent, tell_clients);
    }
    void change_division_members(int team_record, int division, int delta) override {
        current_mission().change_division_members(team_record, division, delta);
    }
};

// The Mission is a member and so is built before SetUp sets the clocks and random generators back;
// a value its constructor took from them dates from before that reset.
struct Mission_battle_test : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    Battle_network network;

    void SetUp() override {
        reset_clocks();
        reset_random_generators();
        role = 0;
        sent_removals.clear();
        // The function reads the file-level variable at each call, so a test changes role halfway
        // through by plain assignment.
        network.role = [] { return role; };
        program_context().set_network(network);
        set_current_mission(mission.get());
        // Handed over to the Mission: nothing here deletes the scene, and Mission::clear() leaves
        // this pointer null.
        mission->scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
    }
    void TearDown() override {
        // The Mission goes first, while the program context, the network member and the templates
        // it may refer to still stand.
        mission.reset();
        program_context().reset();
        mission_templates.reset();
        mission_template_count = 0;
    }

    // Places a living human without the mission's own spawn code. The grid handle is kept in the
    // agent because removal has to give that node back. The reference points into the pool's
    // memory, which outlives the agent, so tests can still read the record after a removal.
    Agent& spawn(float x, float y) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.position = {x, y, 0.0f, 0.0f};
        agent.grid_entry = mission->agent_grid.insert(&agent, x, y);
        return agent;
    }
    // Returns the id rather than a reference, so a test can ask later whether the object is still
    // valid.
    int add_object(int meta_type, bool timed) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        object.fill(meta_type, 0, 0, qorFrame{}, nullptr);
        object.entity = mission->scene->create_entity(0);
        if (timed) object.set_lifetime(10.0f);
        return id;
    }
};

} // namespace

// The player is removed as host and the neighbour as client, so one run covers both sides of the
// telling rule.
TEST_F(Mission_battle_test, RemovingAnAgentFreesItsIdGridNodeAndPlayerRole) {
    Agent& player = spawn(5.0f, 5.0f);
    Agent& other = spawn(5.2f, 5.0f);
    mission->player_agent = player.id;
    qorEntity body;
    player.body_entity = &body;
    // Taken after both spawns, so exactly one more free node must show up once the player is
    // removed.
    const int free_nodes = mission->agent_grid.nodes.free_count();

    role = 2;
    mission->remove_agent(player.id, true);
    EXPECT_EQ(player.in_use, 0);
    EXPECT_EQ(player.grid_entry.node, nullptr);
    EXPECT_EQ(mission->agent_grid.nodes.free_count(), free_nodes + 1);
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(sent_removals, std::vector<int>{player.id});
    // No ground under the body: it fades out instead of being listed.
    const int fade = mission->fading_out_entities.first_used();
    // In an empty pool first_used() gives an id that is not valid, so this has to hold before the
    // record is read.
    ASSERT_TRUE(mission->fading_out_entities.is_valid(fade));
    EXPECT_EQ(mission->fading_out_entities.record_at(fade)->entity, &body);
    EXPECT_TRUE(mission->corpses.empty());
    EXPECT_EQ(player.body_entity, nullptr);

    // The query is centred where the player stood. The neighbour is 0.2 away, well inside the
    // radius of 1, so it must be the single hit; a second one would mean the player's node is
    // still in the grid.
    Agent_grid_query query;
    ASSERT_TRUE(mission->agent_grid.begin_query(5.0f, 5.0f, 1.0f, query));
    EXPECT_EQ(query.agent(), &other);
    EXPECT_FALSE(mission->agent_grid.next_in_query(query));

    role = 1;
    mission->remove_agent(other.id, true);
    EXPECT_EQ(sent_removals.size(), 1u) << "only a server tells";
    mission->remove_agent(other.id, true); // already gone: nothing happens
    // A negative id must be turned away before it is used as an index.
    mission->remove_agent(-3, true);
    EXPECT_EQ(mission->agents.count, 0);
}

// Both set_division and the agent's own update reach the Mission through the service set here,
// which passes the calls on to the current Mission.
TEST_F(Mission_battle_test, AgentsReachTheMissionThroughTheBattleServices) {
    Mission_battle_service agents_side;
    program_context().set_battle_mission(agents_side); // the fixture's TearDown resets the context
    // Gives the teams their divisions, which the counts below index, so it has to come before the
    // first set_division.
    mission->reset_for_start();
    Agent& agent = spawn(1.0f, 1.0f);
    // The group number picks the team whose divisions count the agent, here teams[3].
    agent.group_no = 3;
    agent.set_division(2);
    // A move takes one from the old division and adds one to the new: division 2 goes from 0 to 1
    // and back to 0, and division 5 ends with 1.
    agent.set_division(5);
    EXPECT_EQ(mission->teams[3].divisions[2].member_count, 0);
    EXPECT_EQ(mission->teams[3].divisions[5].member_count, 1);
    agent.set_division(40); // outside the team's divisions: counted nowhere
    EXPECT_EQ(mission->teams[3].divisions[5].member_count, 0);
    EXPECT_EQ(agent.division, 40);

    role = 2;
    agent.body_state = body_state_handed_over;
    // Sets the timer as if 31 seconds had already gone by since the body was handed over, so a
    // single short update is enough for the host to remove the agent.
    agent.body_state_timer.reset(31.0f);
    agent.update(0.02f);
    EXPECT_FALSE(mission->agents.is_valid(agent.id));
}

TEST_F(Mission_battle_test, BetweenRoundsOnlyUntimedObjectsRemain) {
    role = 2;
    spawn(1.0f, 1.0f);
    Agent& rider = spawn(2.0f, 2.0f);
    qorEntity* body = mission->scene->create_entity(0);
    rider.body_entity = body;
    const int kept = add_object(0, false);
    const int timed = add_object(8, true);
    const int missile = mission->missiles.allocate();
    // The list of flying missiles is separate from the missile pool, so both get an entry and both
    // must come out empty.
    mission->flying_missiles.emplace_back();
    qorEntity* corpse = mission->scene->create_entity(0);
    mission->corpses.push_back(corpse);
    // Copied now because the entities are gone after the call; the scene is then asked by id and
    // the old pointers are not followed.
    const int corpse_id = corpse->id;
    const int body_id = body->id;
    mission->entry_points[4].spawn_count = 3;
    // Three more than the usual nine, so that the reset to nine can be seen.
    mission->teams[2].divisions.resize(12);
    Clocks[mission_clock] = 1000;

    mission->remove_all_agents_and_spawned_objects();

    EXPECT_EQ(mission->agents.count, 0);
    // In an empty pool first_used() equals the count, so this says that no body is fading out.
    EXPECT_EQ(mission->fading_out_entities.first_used(), mission->fading_out_entities.count)
        << "bodies are removed, not handed to the corpse list";
    EXPECT_FALSE(mission->missiles.is_valid(missile));
    EXPECT_TRUE(mission->flying_missiles.empty());
    EXPECT_TRUE(mission->mission_objects.is_valid(kept));
    EXPECT_FALSE(mission->mission_objects.is_valid(timed));
    EXPECT_TRUE(mission->corpses.empty());
    EXPECT_EQ(mission->scene->find_entity_by_id(corpse_id), nullptr);
    EXPECT_EQ(mission->scene->find_entity_by_id(body_id), nullptr);
    EXPECT_EQ(mission->entry_points[4].spawn_count, 0);
    // At 100000 ticks a second, the 300000 put the timer's start three seconds ahead of the clock.
    EXPECT_EQ(mission->round_timer.start, 1000 + 300000);
    EXPECT_EQ(mission->reset_happened, 1);
    EXPECT_EQ(mission->teams[2].divisions.size(), 9u);
    // The role is 2 here, so removing the two agents with telling on would have recorded two ids.
    EXPECT_TRUE(sent_removals.empty()) << "clients clear their own mission";
}

TEST_F(Mission_battle_test, StartRecordsTheSidesAndResetsTheMission) {
    mission_template_count = 2;
    mission_templates = std::make_unique<Mission_template[]>(2);
    mission_templates[1].flags = 0x10002;
    // The campaign's parties: party p has p - 1 attached, down to 1; the player's party is 9, and the
    // player's troop carries item kind 42.
    auto game = std::make_unique<Game>();
    // Ids must come out as 0, 1, 2 and so on, because the loop below uses the party number as the
    // id.
    for (int p = 0; p <= 9; ++p)
        ASSERT_EQ(game->create_party(), p);
    for (int p = 2; p <= 9; ++p)
        game->attach_party(p - 1, p);
    game->main_party_id = 9;
    game->troops = std::make_unique<Troop[]>(2);
    game->troop_count = 2;
    game->player_troop = 1;
    game->troops[1].inventory[5].kind = 42;
    // The Game is only lent: it still belongs to the local pointer, so it must be withdrawn before
    // this test returns.
    lend_current_game(game.get());
    // Leftovers of an earlier battle: a player agent, a key mode and one object, all of which the
    // start has to clear.
    mission->player_agent = 3;
    mission->key_mode = 2;
    mission->mission_objects.allocate();

    Battle_setup setup;
    setup.parties[0] = 2;
    setup.parties[1] = 3;
    // With code 0 the player's party ends up on side 1, as the counts below show.
    setup.player_side_code = 0;
    setup.attacker_side = 1;
    setup.battle_advantage = -2;
    mission->start(1, 7, 4, setup);

    EXPECT_EQ(mission->template_index, 1);
    EXPECT_EQ(mission->site, 7);
    EXPECT_EQ(mission->player_entry, 4);
    EXPECT_EQ(mission->battle_advantage, -2);
    EXPECT_EQ(mission->attacker_side, 1);
    ASSERT_EQ(mission->side_party_count[0], 2);
    EXPECT_EQ(mission->side_parties[0][0], 2);
    // Party 3 brings 2 and 1 and fills places 0 to 2. Party 9 follows at place 3 with its whole
    // chain, nine parties. Those already listed are not left out, so 1, 2 and 3 occur twice in the
    // twelve.
    ASSERT_EQ(mission->side_party_count[1], 3 + 9) << "the player's party follows the side's own";
    EXPECT_EQ(mission->side_parties[1][3], 9);
    EXPECT_EQ(mission->mission_flags, 0x10002);
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(mission->key_mode, 0);
    EXPECT_EQ(mission->mission_objects.count, 0);
    // 250 is the highest team number, so this shows that the reset reaches the end of the table.
    EXPECT_EQ(mission->teams[250].number, 250);
    EXPECT_EQ(mission->teams[250].divisions.size(), 9u);
    EXPECT_EQ(mission->player_inventory_copy[5].kind, 42);
    clear_current_game();
}

TEST_F(Mission_battle_test, ClearAgentControlsAndClearFreesTheScene) {
    Agent& agent = spawn(1.0f, 1.0f);
    agent.control.movement_flags = 0x3;
    agent.control.action_flags = 0x10;
    mission->clear_agent_controls();
    EXPECT_EQ(agent.control.movement_flags, 0);
    EXPECT_EQ(agent.control.action_flags, 0);
    mission->clear();
    EXPECT_EQ(mission->scene, nullptr);
    EXPECT_EQ(mission->agents.count, 0);
    // One spawn had already given the pool 16 records; clear() empties them but keeps the memory.
    EXPECT_EQ(mission->agents.capacity, 16) << "pools keep their records";
}

// The current battle and the current mission are one object seen through two types, so both appear
// and vanish together.
TEST(Default_mission, IsTheCurrentBattleUntilDestroyed) {
    create_default_mission();
    ASSERT_TRUE(has_current_mission());
    EXPECT_EQ(&current_battle(), static_cast<Battle_context*>(&current_mission()));
    Mission* first = &current_mission();
    create_default_mission();
    EXPECT_EQ(&current_mission(), first) << "made once";
    destroy_default_mission();
    EXPECT_FALSE(has_current_mission());
    EXPECT_FALSE(has_current_battle());
}

// Each start makes the program's Mission anew: the one before ends at once (no scene, no records) but
// stays until the frame that replaced it ends; a start frees those replaced before the previous one, so
// code that never ends a frame keeps two at most. A fresh Mission draws nothing of the shared generator:
// its head cache starts over in the set-up, as before. Someone else's current Mission is started as it is.
TEST(Default_mission, EachStartReplacesItAndTheOneBeforeIsFreedAfterTheFrame) {
    create_default_mission();
    // Starts the retired count at 0 whatever ran earlier in the program.
    release_retired_missions();
    Mission* const first = &current_mission();
    first->tagged_records.push_back({5, 1});
    first->result = 1;
    first->agents.add_chunk();
    // What the battle's frame, its AI scans and the battle screen's requests leave behind.
    first->mission_frame_time = 0.02f;
    first->last_mission_step_ticks = 2000;
    first->ai_scan_counts = {40, 7};
    battle_screen_globals().zoom_distance = 1.6f;
    battle_screen_globals().paused = 1;
    battle_screen_globals().conversation_request = 3;
    EXPECT_EQ(first->screen_globals.zoom_distance, 1.6f) << "the running mission's record";
    // The terrain reads the battle's own copies of the module's ground specs and flora kinds.
    ASSERT_EQ(&current_terrain_tables(), first->terrain_tables.get());
    // The first battle's copy and the module's own spec now get different names, so the name found
    // in the second battle tells which of them it was copied from.
    terrain_ground_specs()[2].name = "first_battle_ground";
    terrain_flora_kinds().emplace_back();
    const qorString module_ground = ground_specs[2].name;
    ground_specs[2].name = "module_ground";
    // Its bodies live in its own physics world.
    ASSERT_EQ(&physics_manager(), first->physics.get());
    physics_manager().create_world({-10.0f, -10.0f, -10.0f, 0.0f}, {10.0f, 10.0f, 10.0f, 0.0f});
    const std::uint32_t seed = Random_seed;
    Mission& second = begin_new_mission();
    const qorString copied_ground = second.terrain_tables->ground_specs[2].name;
    // The module's table is shared by the whole program, so it is restored before an ASSERT can
    // leave the test early.
    ground_specs[2].name = module_ground;
    EXPECT_EQ(Random_seed, seed) << "no draw added";
    ASSERT_NE(&second, first);
    EXPECT_EQ(&current_mission(), &second);
    EXPECT_EQ(&current_battle(), static_cast<Battle_context*>(&second));
    EXPECT_EQ(second.agents.capacity, 0);
    EXPECT_EQ(second.result, 0);
    EXPECT_TRUE(second.tagged_records.empty());
    EXPECT_EQ(second.mission_frame_time, 0.0f);
    EXPECT_EQ(second.last_mission_step_ticks, 0);
    EXPECT_EQ(second.ai_scan_counts.nearest_enemy_lists, 0);
    EXPECT_EQ(second.ai_scan_counts.ally_checks, 0);
    EXPECT_EQ(&battle_screen_globals(), &second.screen_globals);
    EXPECT_EQ(battle_screen_globals().zoom_distance, 1.0f);
    EXPECT_EQ(battle_screen_globals().paused, 0);
    EXPECT_EQ(battle_screen_globals().conversation_request, -1);
    EXPECT_EQ(&current_terrain_tables(), second.terrain_tables.get());
    EXPECT_STREQ(copied_ground.c_str(), "module_ground") << "copied from the module's data";
    EXPECT_TRUE(terrain_flora_kinds().empty());
    EXPECT_STREQ(first->terrain_tables->ground_specs[2].name.c_str(), "first_battle_ground");
    EXPECT_EQ(&physics_manager(), second.physics.get());
    EXPECT_FALSE(second.physics->has_world());
    EXPECT_FALSE(first->physics->has_world()) << "ended with its battle";
    EXPECT_FALSE(second.retired);
    ASSERT_EQ(retired_mission_count(), 1);
    EXPECT_TRUE(first->retired);
    EXPECT_TRUE(first->tagged_records.empty()) << "ended at once";

    Mission* const third = &begin_new_mission();
    EXPECT_EQ(retired_mission_count(), 2);
    // The fourth start frees the first Mission and keeps the second and third, so third can still
    // be read below but first no longer can.
    begin_new_mission();
    EXPECT_EQ(retired_mission_count(), 2) << "the first is freed";
    EXPECT_TRUE(third->retired);
    release_retired_missions();
    EXPECT_EQ(retired_mission_count(), 0);

    // The end of a game leaves a fresh empty Mission current.
    Mission* const running = &current_mission();
    // The old Mission is retired and not yet freed, so its address cannot be reused and the
    // comparison below is sound.
    end_current_mission();
    EXPECT_NE(&current_mission(), running);
    EXPECT_EQ(retired_mission_count(), 1);

    {
        // A Mission that the program did not make is returned as it is and nothing is retired;
        // once it is destroyed, no Mission is current.
        Mission own;
        set_current_mission(&own);
        EXPECT_EQ(&begin_new_mission(), &own);
        EXPECT_EQ(retired_mission_count(), 1);
    }
    EXPECT_FALSE(has_current_mission());
    destroy_default_mission();
    EXPECT_EQ(retired_mission_count(), 0);
}

// Between battles and on the menus nothing runs: the battle screen's requests read their defaults, and a
// request made then does not wait for the next battle.
TEST(Default_mission, WithoutAMissionTheBattleScreenRequestsReadTheirDefaults) {
    Mission* const before = running_mission();
    set_current_mission(nullptr);
    Terrain_tables* const idle_tables = &current_terrain_tables();
    qorPhysics_manager* const idle_physics = &physics_manager();
    // With no Mission current these writes do not last: the next call reads the defaults again.
    battle_screen_globals().zoom_distance = 1.6f;
    battle_screen_globals().reticule_shown = 0;
    battle_screen_globals().end_request = 0;
    EXPECT_EQ(battle_screen_globals().zoom_distance, 1.0f);
    EXPECT_EQ(battle_screen_globals().reticule_shown, 1);
    EXPECT_EQ(battle_screen_globals().end_request, -1);
    {
        Mission next;
        set_current_mission(&next);
        EXPECT_EQ(&battle_screen_globals(), &next.screen_globals);
        EXPECT_EQ(&current_terrain_tables(), next.terrain_tables.get());
        EXPECT_EQ(&physics_manager(), next.physics.get());
        EXPECT_EQ(battle_screen_globals().zoom_distance, 1.0f);
        EXPECT_EQ(battle_screen_globals().end_request, -1);
    }
    EXPECT_EQ(&current_terrain_tables(), idle_tables) << "the Mission that went is not read";
    EXPECT_EQ(&physics_manager(), idle_physics);
    set_current_mission(before);
}

// A battle that ends while another is current ends its own world and leaves the current one's alone.
TEST(Default_mission, AMissionEndsItsOwnPhysicsWorldWhicheverIsCurrent) {
    // running is declared outside the inner block, so ending is destroyed first, while running is
    // the current one.
    Mission* const before = running_mission();
    Mission running;
    {
        Mission ending;
        set_current_mission(&ending);
        physics_manager().create_world({-10.0f, -10.0f, -10.0f, 0.0f}, {10.0f, 10.0f, 10.0f, 0.0f});
        set_current_mission(&running);
        physics_manager().create_world({-20.0f, -20.0f, -10.0f, 0.0f}, {20.0f, 20.0f, 10.0f, 0.0f});
        ASSERT_TRUE(ending.physics->has_world());
    }
    EXPECT_EQ(&physics_manager(), running.physics.get());
    qorVector low, high;
    ASSERT_TRUE(physics_manager().world_box(low, high));
    // The boxes differ, 20 against 10, so the value shows that the surviving world is the one
    // running created.
    EXPECT_EQ(high.x, 20.0f);
    set_current_mission(before);
}
