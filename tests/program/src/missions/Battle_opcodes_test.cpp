// The battle's opcode families run as blocks through the virtual machine on a real Mission with
// agents and teams: what each row stores and changes, and that a failed check reports and changes
// nothing.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Target_velocity.h"
#include "program/src/combat/Blows.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/services/Test_network.h"

#include <cmath>
#include <memory>
#include <tuple>

namespace {

// Builds small statement blocks out of battle opcodes, runs them through the virtual machine on a
// live mission, and compares registers, agents, teams and the log with what is expected. The
// fixture sets up a game, a mission and a small item table, spawn adds bare agents, and run
// executes one block. The tests named "inline" place many reads in try blocks of their own and run
// the same block by both decodings, checking the results and also which handler was chosen. The
// network role and the list of sent factors are shared state that SetUp clears, so a test may
// switch role halfway through.
int role = 0;
std::vector<std::tuple<int, int, float>> sent_factors;

// The session's part: the agent factors a host tells its players (kind, agent, factor).
struct Factor_sender : Null_host_message_service {
    void send_agent_factor(int kind, int agent, float factor) override {
        sent_factors.emplace_back(kind, agent, factor);
    }
};

// The values are direct indices into item_kinds, and kind_total is the table's size. Kinds 7 and
// 9, which several tests use, are therefore past its end and must be refused as invalid.
enum Kind : int {
    no_kind = 0,
    sword = 1,
    shield = 2,
    helmet = 3,
    arrows = 4,
    bow = 5,
    crossbow = 6,
    kind_total = 7
};

// The Mission's agents; props_in_use stands for a prop pool of that many, all in use.
class Battle_pools : public Current_mission_pools {
  public:
    // Ids from 0 up to this number less one count as in use. With 5, instance 3 is valid and
    // instance 7 is reported as unknown.
    int props_in_use = 0;
    int mission_object_count() override { return props_in_use; }
    bool is_mission_object_in_use(int object) override { return object >= 0 && object < props_in_use; }
};

// The fixture owns the mission, while the program context gets references to pools and sender.
// Both are members, so they outlive the body of every test that runs on this fixture.
class Battle_opcodes : public Script_test {
  protected:
    std::unique_ptr<Mission> mission;
    Battle_pools pools;
    Factor_sender sender;

    void SetUp() override {
        Script_test::SetUp();
        register_battle_opcodes();
        reset_clocks();
        role = 0;
        sent_factors.clear();
        // The callback reads the file's variable at each call, so a test becomes a host or a
        // client by assigning role, without installing a new network.
        test_network().role = [] { return role; };
        program_context().set_host_messages(sender);
        program_context().set_mission(pools);
        game_session().set_game(std::make_unique<Game>());
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->reset_for_start();
        // Opcodes with fixed-point operands divide by this number and those that store such values
        // multiply by it. At 100 a water level of 1.25 reads back as 125. Several tests set it to
        // 0 to see that the opcode then does nothing.
        fixed_point_multiplier() = 100;
        item_kinds = std::make_unique<Item_kind[]>(kind_total);
        item_kind_count = kind_total;
        item_kinds[sword].flags = item_type_one_handed | 0x400000; // held in the right hand
        item_kinds[shield].flags = item_type_shield;
        item_kinds[shield].hit_points = 80;
        item_kinds[helmet].flags = item_type_head_armor;
        item_kinds[arrows].flags = item_type_arrows;
        item_kinds[arrows].max_ammo = 30;
        item_kinds[bow].flags = item_type_bow;
    }
    void TearDown() override {
        // The mission is destroyed first, while the item kinds and the base fixture's state still
        // exist. The lines after it put back globals that individual tests change, so that the
        // next test starts from the same values.
        mission.reset();
        item_kinds.reset();
        item_kind_count = 0;
        module_settings.use_advanced_formation = 0;
        fixed_point_multiplier() = 0;
        meta_mission.spawn_balance = 0;
        Script_test::TearDown();
    }

    // Takes a record from the mission's pool and fills in the least the opcodes need: a living
    // human under AI control whose group equals its team. It has no troop, items or body. Tests
    // hold several of these references at once, so the pool must not move its records when more
    // are allocated.
    Agent& spawn(int team, float x = 0.0f, float y = 0.0f) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.controller = controller_ai;
        agent.team = team;
        agent.group_no = team;
        agent.position = {x, y, 0.0f, 0.0f};
        return agent;
    }
    // Runs the statements as one block for event 0. The result is false when a condition at the
    // top level fails. An opcode that refuses an invalid id merely reports it, so such a run still
    // gives true and the log has to be checked separately.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
};

// ---- Agents

TEST_F(Battle_opcodes, HealthInHitPointsAndPercent) {
    Agent& a = spawn(0);
    a.max_hit_points = 35.0f;
    a.set_health(35.0f);
    const struct {
        std::int64_t value, unit;
        float health;
    } cases[] = {{50, 0, 17.0f}, {200, 0, 35.0f}, {20, 1, 20.0f}, {99, 1, 35.0f}, {-5, 1, 0.0f}};
    // Unit 0 is a percentage of the maximum and unit 1 is hit points. Half of 35 is 17.5, which is
    // stored as 17. Both 200 percent and 99 points stop at the maximum of 35, and -5 points stop
    // at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(run({{op_set_agent_health, {a.id, c.value, c.unit}}}));
        EXPECT_FLOAT_EQ(a.hit_points, c.health);
    }
    // A health of 17.5 out of 35 reads as 17 in hit points, because the fraction is dropped, and
    // as 50 percent, because the percentage is taken from the unrounded value.
    a.set_health(17.5f);
    EXPECT_TRUE(
        run({{op_store_agent_health, {reg(1), a.id, 1}}, {op_store_agent_health, {reg(2), a.id, 0}}}));
    EXPECT_EQ(game_session().registers[1], 17);
    EXPECT_EQ(game_session().registers[2], 50);
}

TEST_F(Battle_opcodes, TimedAgentsKeepTheLaterTimeAndZeroLastsLong) {
    Agent& a = spawn(0);
    Agent& b = spawn(1);
    Agent& c = spawn(1);
    // Durations are in milliseconds. The first row ends at 2.0 s and the second would end at 0.5
    // s, so the existing entry keeps its later time and no second entry appears.
    EXPECT_TRUE(run({{op_add_timed_agent, {a.id, b.id, 2000}}, {op_add_timed_agent, {a.id, b.id, 500}}}));
    ASSERT_EQ(a.timed_agents.size(), 1u);
    EXPECT_FLOAT_EQ(a.timed_agent_until[0], 2.0f);
    Clocks[mission_clock] += 3 * ticks_per_unit; // b's entry has expired: c takes it over
    EXPECT_FALSE(run({{op_agent_has_timed_agent, {a.id, b.id}}}));
    EXPECT_TRUE(run({{op_add_timed_agent, {a.id, c.id, 0}}}));
    ASSERT_EQ(a.timed_agents.size(), 1u);
    EXPECT_EQ(a.timed_agents[0], c.id);
    // A duration of 0 stands for 100000 seconds. Added to the clock's 3 seconds, that gives
    // 100003.
    EXPECT_FLOAT_EQ(a.timed_agent_until[0], 100003.0f);
    EXPECT_TRUE(run({{op_agent_has_timed_agent, {a.id, c.id}}}));
    // The entry for c is still running, so b cannot take it over and the list grows to two.
    // Expired entries are reused; live ones are not.
    EXPECT_TRUE(run({{op_add_timed_agent, {a.id, b.id, 1000}}}));
    EXPECT_EQ(a.timed_agents.size(), 2u);
}

TEST_F(Battle_opcodes, AgentTestsAndValues) {
    Agent& a = spawn(2);
    Agent& horse = spawn(2);
    horse.is_horse = 1;
    a.horse_id = horse.id;
    // spawn makes unrelated agents, so the pair is linked by hand in both directions. The horse
    // and rider reads each follow one of the two fields.
    horse.rider_id = a.id;
    a.troop_no = 4;
    a.kill_count = 3;
    a.knockout_count = 5;
    a.action_channels[1].action = 77;
    // Register 5 gets a recognisable value beforehand, so that a read of channel 2, which an agent
    // does not have, can be seen to leave the destination alone.
    game_session().registers[5] = 55;
    EXPECT_TRUE(run({{op_store_agent_horse, {reg(1), a.id}},
                     {op_store_agent_rider, {reg(2), horse.id}},
                     {op_store_agent_troop, {reg(3), a.id}},
                     {op_store_agent_kill_count, {reg(4), a.id, 1}},
                     {op_store_agent_action, {reg(5), a.id, 2}},
                     {op_store_agent_action, {reg(6), a.id, 1}},
                     {op_store_agent_team, {reg(7), a.id}}}));
    EXPECT_EQ(game_session().registers[1], horse.id);
    EXPECT_EQ(game_session().registers[2], a.id);
    EXPECT_EQ(game_session().registers[3], 4);
    // The third operand picks the count: mode 1 reads the 5 knockouts, not the 3 kills.
    EXPECT_EQ(game_session().registers[4], 5);
    EXPECT_EQ(game_session().registers[5], 55) << "channel 2 leaves dest";
    EXPECT_EQ(game_session().registers[6], 77);
    EXPECT_EQ(game_session().registers[7], 2);
    EXPECT_TRUE(run({{op_agent_is_alive, {a.id}}, {op_agent_is_human, {a.id}}, {op_agent_is_ai, {a.id}}}));
    EXPECT_FALSE(run({{op_agent_is_human, {horse.id}}}));
    EXPECT_FALSE(run({{op_agent_is_wounded, {a.id}}}));
    EXPECT_FALSE(run({{op_agent_is_valid, {99}}}));
    EXPECT_EQ(log_text(), "") << "1712 tests without a message";
    // No player agent: never an ally.
    EXPECT_FALSE(run({{op_agent_is_ally, {a.id}}}));
    Agent& player = spawn(2);
    mission->player_agent = player.id;
    EXPECT_TRUE(run({{op_agent_is_ally, {a.id}}, {op_store_player_agent, {reg(8)}}}));
    EXPECT_EQ(game_session().registers[8], player.id);
}

TEST_F(Battle_opcodes, SetTeamKeepsTheRecordIndexForATeamWithoutRecord) {
    Agent& a = spawn(1);
    // Team 3 has no leader yet, so the agent that moves there becomes leader of its own division.
    // Team 9 lies past the last team: the second call changes neither team nor group.
    EXPECT_TRUE(run({{op_set_agent_team, {a.id, 3}}}));
    EXPECT_EQ(a.team, 3);
    EXPECT_EQ(a.group_no, 3);
    EXPECT_EQ(mission->teams[3].divisions[a.get_division()].leader, a.id);
    EXPECT_TRUE(run({{op_set_agent_team, {a.id, 9}}}));
    EXPECT_EQ(a.team, 3);
    EXPECT_EQ(a.group_no, 3);
}

TEST_F(Battle_opcodes, OrderFlagPlacementOnlyOverTheOrderPanel) {
    Battle_screen& screen = current_battle_screen();
    screen.order_flag_state = 0;
    screen.chosen_order = 3;
    screen.order_flag_shown = 0;
    struct Order_panel_ui : Null_game_window_service {
        bool panel = false;
        bool order_panel_shown() override { return panel; }
    } ui;
    // The context keeps a reference to this local object, so it has to be reset before the test
    // ends. The panel switch is read anew at each call, which lets one object serve both halves of
    // the test.
    program_context().set_game_windows(ui);
    EXPECT_TRUE(run({{op_start_order_flag_placement, {}}}));
    EXPECT_EQ(screen.order_flag_state, 0);
    EXPECT_EQ(screen.chosen_order, 3);
    ui.panel = true;
    // With the panel shown the opcode starts the placement: the state becomes -2, the order chosen
    // earlier is dropped to -1 and the flag is shown. The same call without the panel left the
    // values 0 and 3 untouched.
    EXPECT_TRUE(run({{op_start_order_flag_placement, {}}}));
    EXPECT_EQ(screen.order_flag_state, -2);
    EXPECT_EQ(screen.chosen_order, -1);
    EXPECT_EQ(screen.order_flag_shown, 1);
    program_context().reset();
}

TEST_F(Battle_opcodes, PositionFromAndToRegisters) {
    Agent& a = spawn(0, 3.0f, 4.0f);
    // The first operand here is the plain number of a position register, not a cell to store into,
    // which is why 5 is passed without reg().
    EXPECT_TRUE(run({{op_store_agent_position, {5, a.id}}}));
    EXPECT_FLOAT_EQ(position_registers()[5].o.x, 3.0f);
    EXPECT_FLOAT_EQ(position_registers()[5].o.y, 4.0f);
    qorFrame& to = position_registers()[6];
    make_identity_frame(to);
    to.o = {10.0f, 12.0f, 0.0f, 1.0f};
    // An agent faces along the frame's y axis, and a yaw of 0 faces +y. An axis along -x is a
    // quarter turn from that, hence the expected pi / 2.
    to.y_axis = {-1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(run({{op_set_agent_position, {a.id, 6}}}));
    // Without ground under it the placement searches around the point.
    EXPECT_NEAR(a.position.x, 10.0f, 0.1f);
    EXPECT_NEAR(a.position.y, 12.0f, 0.1f);
    EXPECT_NEAR(a.movement_dirf, 1.5707964f, 1e-5f); // facing -x
}

// The agent reads the block runner makes itself (team, troop, life) and its loop over the agents run
// as through their bodies and the loop's control steps (reference decoding): the same result,
// registers, log and interpreter words, for agents alive and dead, a freed and an unknown id, negated
// tests and stores, reads in loops and in a called script.
TEST_F(Battle_opcodes, AgentReadsRunInlineAsThroughTheirBodies) {
    Agent& a = spawn(0);
    a.troop_no = 4;
    Agent& b = spawn(1);
    b.troop_no = 3;
    b.life_state = life_killed;
    Agent& freed = spawn(0);
    Agent& c = spawn(9); // a team past the last reads as 7
    c.troop_no = 2;
    Agent& e = spawn(-2); // and so does a team below the first
    e.troop_no = 5;
    const int gone = freed.id;
    // The record is freed after c and e have been spawned. Freed earlier, it could have been
    // handed to one of them, and the id would no longer be one that is not in use.
    mission->agents.free(gone);
    // The troop is stored before the test for life. For a dead agent the script therefore fails
    // but leaves the troop in register 0, and the caller can read it afterwards.
    const std::vector<Op> reading_script = {
        {op_store_parameter_1, {local(0)}},
        {op_store_agent_troop, {reg(0), local(0)}},
        {op_agent_is_alive, {local(0)}}, // fails the call for a dead agent
    };
    // The opening loop visits the agents and sums teams and troops of the living. The rest tries
    // single reads on bad ids, in negated form and through a script. Expectations further down
    // refer to statements by their position in this list, so an insertion or removal shifts them.
    const std::vector<Op> ops = {
        {op_loop_agents, {local(0)}},
        ops::try_begin(),
        {op_store_agent_team, {local(1), local(0)}},
        {op_store_agent_troop, {local(2), local(0)}},
        {op_agent_is_alive, {local(0)}},
        ops::add(reg(20), local(1)),
        ops::eq(local(1), 0),
        ops::add(reg(21), local(2)),
        ops::try_end(),
        ops::try_begin(),
        negated({op_agent_is_alive, {local(0)}}),
        ops::add(reg(22), 1),
        ops::try_end(),
        ops::try_end(),
        ops::try_begin(),
        {op_store_agent_team, {reg(23), gone}}, // reported, nothing stored
        ops::try_end(),
        ops::try_begin(),
        {op_store_agent_troop, {reg(24), -1}},
        ops::try_end(),
        ops::try_begin(),
        {op_agent_is_alive, {99}},
        ops::add(reg(25), 1),
        ops::try_end(),
        ops::try_begin(),
        negated({op_agent_is_alive, {gone}}),
        ops::add(reg(26), 1),
        ops::try_end(),
        ops::try_begin(),
        negated({op_store_agent_troop, {reg(27), a.id}}), // stores, then fails
        ops::add(reg(28), 1),
        ops::try_end(),
        {op_store_agent_team, {global(3), c.id}},
        {op_store_agent_team, {5, a.id}}, // "Illegal lvalue"
        {op_call_script, {0, a.id}},
        ops::add(reg(29), reg(0)),
        ops::try_begin(),
        {op_call_script, {0, b.id}},
        ops::add(reg(30), 1),
        ops::try_end(),
        ops::add(reg(31), reg(0)),
        {op_agent_is_alive, {b.id}}, // fails at the top level: the block ends
        ops::add(reg(32), 1),
    };
    // Holds what a run can change: the block's result, the registers followed by global 3, the log
    // and five interpreter words. The two decodings must agree on all of it.
    struct Outcome {
        bool result;
        std::vector<std::int64_t> cells;
        std::string log;
        std::int32_t words[5];
    };
    Outcome outcomes[2];
    for (bool reference : {true, false}) {
        SCOPED_TRACE(reference);
        // The decoding is chosen before the script and the block are loaded, and both are built
        // anew in each round. Log, registers and the global are cleared too, so the second run
        // starts from the same state as the first.
        set_reference_decoding(reference);
        Engine_log.reset();
        for (std::int64_t& r : game_session().registers)
            r = 0;
        global_variables().set(3, 0);
        define_scripts({reading_script});
        Statement_block block;
        load_ops(block, ops);
        Outcome& o = outcomes[reference ? 0 : 1];
        o.result = block.run(0);
        o.cells.assign(std::begin(game_session().registers), std::end(game_session().registers));
        o.cells.push_back(global_variables().get(3));
        o.log = log_text();
        // These are globals that the next round overwrites, so they are copied straight after the
        // run and the log.
        const std::int32_t words[5] = {vm_current_statement, vm_current_opcode, vm_error_flag, vm_or_chain,
                                       vm_operand_fault};
        std::copy(std::begin(words), std::end(words), o.words);
        // Positions count from the loop at 0. Statement 2 is the team read into a local, 10 the
        // negated life test, 15 the read into register 23 and 21 the life test on id 99. Only the
        // read into a register must get the plain handler.
        if (!reference) {
            // Over locals only (a literal in a cell of its own) the local forms; into a register the
            // plain one.
            EXPECT_EQ(block.decoded_handler(0), handler_loop_agents);
            EXPECT_EQ(block.decoded_handler(2), handler_read_object + local_form);
            EXPECT_EQ(block.decoded_handler(3), handler_read_object + local_form);
            EXPECT_EQ(block.decoded_handler(4), handler_test_object + local_form);
            EXPECT_EQ(block.decoded_handler(10), handler_test_object + local_form);
            EXPECT_EQ(block.decoded_handler(15), handler_read_object);
            EXPECT_EQ(block.decoded_handler(21), handler_test_object + local_form);
        }
    }
    // The decoding mode is global. It is put back before the comparisons, so that later blocks run
    // in the usual way.
    set_reference_decoding(false);
    EXPECT_FALSE(outcomes[1].result);
    EXPECT_EQ(outcomes[1].result, outcomes[0].result);
    EXPECT_EQ(outcomes[1].cells, outcomes[0].cells);
    EXPECT_EQ(outcomes[1].log, outcomes[0].log);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(outcomes[1].words[k], outcomes[0].words[k]) << k;
    const auto r = [&](int n) { return outcomes[1].cells[static_cast<std::size_t>(n)]; };
    EXPECT_EQ(r(20), 0 + 7 + 7); // the living: a, c and e
    // Besides being alive, the agent must be in team 0 to reach this sum, which leaves a with its
    // troop 4.
    EXPECT_EQ(r(21), 4);
    EXPECT_EQ(r(22), 1); // b
    EXPECT_EQ(r(23), 0);
    EXPECT_EQ(r(24), 0);
    EXPECT_EQ(r(25), 1); // an invalid agent's test reports and holds
    EXPECT_EQ(r(26), 0);
    EXPECT_EQ(r(27), 4);
    EXPECT_EQ(r(28), 0);
    // Agent c is in team 9, which reads as 7. The last cell is the global, appended after the
    // registers.
    EXPECT_EQ(outcomes[1].cells.back(), 7);
    EXPECT_EQ(r(29), 4);
    EXPECT_EQ(r(30), 0);
    // The script failed for b, so the addition inside the try block was skipped, but register 0
    // already held b's troop 3.
    EXPECT_EQ(r(31), 3);
    EXPECT_EQ(r(32), 0);
    const std::string& log = outcomes[1].log;
    EXPECT_NE(log.find("SCRIPT WARNING ON OPCODE 1770: Invalid Agent ID: " + std::to_string(gone)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SCRIPT WARNING ON OPCODE 1718: Invalid Agent ID: -1"), std::string::npos) << log;
    EXPECT_NE(log.find("SCRIPT WARNING ON OPCODE 1702: Invalid Agent ID: 99"), std::string::npos) << log;
}

// A statement that takes the mission out of the program (operand 0 not 0) or gives it back (0).
Mission* parked_mission = nullptr;
void park_mission(Opcode_call& call) {
    // A non-zero operand needs a current mission to remember. The two calls must come as a pair,
    // parking first, because the second puts back whatever the first one saved.
    if (call.value[0] != 0) {
        parked_mission = &current_mission();
        set_current_mission(nullptr);
    } else {
        set_current_mission(parked_mission);
    }
}

// The player agent through every cell kind, with an operand past the destination, into a literal and
// negated, for a player and for none, then without a mission (nothing stored): decoded as through its
// body.
TEST_F(Battle_opcodes, PlayerAgentReadRunsInlineAsThroughItsBody) {
    // The opcode's body is swapped for one that parks the mission, so that the mission can vanish
    // between two statements of the same block. The table outlives this test, so the previous body
    // is put back at the end.
    const Opcode_body previous = replace_opcode_body(last_executed_opcode, park_mission);
    spawn(0);
    spawn(1);
    const Agent& player = spawn(2);
    constexpr std::int32_t op = op_store_player_agent;
    constexpr std::int64_t unread = -7;
    for (const std::int64_t agent : {std::int64_t{player.id}, std::int64_t{-1}}) {
        SCOPED_TRACE(agent);
        mission->player_agent = static_cast<std::int32_t>(agent);
        // The destinations start at -7, which is neither of the agent values tried. A cell still
        // holding -7 was not written, and this is told apart from a stored -1.
        std::vector<Op> ops = {ops::assign(local(1), unread), ops::assign(local(2), unread),
                               ops::assign(global(3), unread)};
        for (int k = 28; k < 50; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        const int first = static_cast<int>(ops.size());
        const Op reads[] = {
            {op, {reg(49)}},
            {op, {local(1)}}, // over locals only
            {op, {global(3)}},
            {op, {reg(48), 7}},       // an operand past the destination: not read
            negated({op, {reg(47)}}), // stores, then fails
            {last_executed_opcode, {1}},
            {op, {reg(46)}}, // no mission: nothing stored
            {op, {local(2)}},
            {last_executed_opcode, {0}},
        };
        // Each read becomes four statements: the try block opens, the read runs, a register from
        // 30 upwards is set to 1 if the read held, and the block closes. Read k therefore stands
        // at first + 1 + 4k; for example, first + 25 is read 6, into register 46.
        ops::each_in_try(ops, reads, 30);
        ops.push_back({op, {5}}); // "Illegal lvalue"
        // An outcome lists registers and the global but no locals. Copying the locals into
        // registers 28 and 29 makes the reads into them visible.
        ops.push_back(ops::assign(reg(28), local(1)));
        ops.push_back(ops::assign(reg(29), local(2)));
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
            EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
            EXPECT_EQ(block.decoded_handler(first + 25), handler_read_object);
        });
        const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        EXPECT_EQ(r(49), agent);
        EXPECT_EQ(r(28), agent); // over locals
        EXPECT_EQ(outcome.cells.back(), agent);
        EXPECT_EQ(r(48), agent);
        EXPECT_EQ(r(47), agent);
        EXPECT_EQ(r(46), unread);
        EXPECT_EQ(r(29), unread);
        // Only the negated read fails its try block. The reads made without a mission hold
        // although they store nothing, so success of the statement does not prove that a value was
        // written.
        const std::int64_t held[] = {1, 1, 1, 1, unread, 1, 1, 1, 1};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(r(30 + k), held[k]) << 30 + k;
        EXPECT_NE(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                  std::string::npos)
            << outcome.log;
        EXPECT_TRUE(has_current_mission());
    }
    replace_opcode_body(last_executed_opcode, previous);
}

// The spawn balance through every cell kind, into a literal and negated, before and after a set that
// clamps it: decoded as through its body.
TEST_F(Battle_opcodes, SpawnBalanceReadRunsInlineAsThroughItsBody) {
    constexpr std::int32_t op = op_store_spawn_balance;
    constexpr std::int64_t unread = -7;
    // The balance is set to 3 inside the block itself, so both decodings start from the same value
    // even though an earlier run left it at the clamped one.
    std::vector<Op> ops = {
        {op_set_spawn_balance, {3}}, ops::assign(local(1), unread), ops::assign(global(3), unread)};
    for (int k = 29; k < 50; ++k)
        ops.push_back(ops::assign(reg(k), unread));
    const int first = static_cast<int>(ops.size());
    const Op reads[] = {
        {op, {reg(49)}},
        {op, {local(1)}}, // over locals only
        {op, {global(3)}},
        {op, {5}},                // "Illegal lvalue"
        negated({op, {reg(47)}}), // stores, then fails
        {op_set_spawn_balance, {-40}},
        {op, {reg(46), 9}}, // an operand past the destination: not read
    };
    ops::each_in_try(ops, reads, 30);
    ops.push_back(ops::assign(reg(29), local(1)));
    const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
        // The second read goes into a local and gets the local form. The first goes into a
        // register and keeps the plain handler, although both are the same opcode.
        EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
        EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
    });
    const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
    EXPECT_EQ(r(49), 3);
    EXPECT_EQ(r(29), 3);
    EXPECT_EQ(outcome.cells.back(), 3);
    EXPECT_EQ(r(47), 3);
    // The set in between asked for -40 and the balance stops at -32. This read comes after it,
    // while the reads before it still saw 3.
    EXPECT_EQ(r(46), -32); // clamped
    // Register 34 belongs to read 4, the negated one. It stored its value into register 47 and
    // then failed, so the marker was not set.
    EXPECT_EQ(r(34), unread);
    EXPECT_NE(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
              std::string::npos);
}

// The mission's value, camera field of view, water level and highest team with agents, and the
// application clock (12.75 s: milliseconds, not seconds or ticks), through every cell kind, into a
// literal and negated, with a mission and without one (where nothing is stored but the clock): decoded as
// through their bodies.
TEST_F(Battle_opcodes, MissionValueReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    // Marks rows where nothing is written. It must differ from any value the opcodes could store
    // here, and it is turned into the unread mark before the comparison.
    constexpr std::int64_t nothing = std::numeric_limits<std::int64_t>::min(); // nothing stored
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t with_mission, without;
    };
    const Row rows[] = {
        {"mission value", op_store_mission_value, 250, nothing},
        {"camera fov", op_store_camera_fov, 61, nothing},
        {"water level", op_store_water_level, 125, nothing},
        {"highest team", op_store_highest_team_with_agents, 5, nothing},
        {"application time", op_store_application_time, 12750, 12750},
    };
    const std::int64_t clock_was = Clocks[application_clock];
    // Multiplying before dividing keeps the fraction in whole-number arithmetic: 12.75 seconds,
    // which the opcode must give as 12750. A reading in seconds or raw ticks would not match.
    Clocks[application_clock] = 1275 * ticks_per_unit / 100;
    // The highest team is looked for among living agents. Team 5 has one; team 6 has entries only
    // under another life state and is passed over, so the answer is 5.
    mission->team_counts[2][life_alive] = 3;
    mission->team_counts[5][life_alive] = 1;
    mission->team_counts[6][life_alive + 1] = 4; // none of team 6 alive
    mission->water_level = 1.25f;
    for (const Row& row : rows)
        for (const bool in_mission : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (in_mission ? " with a mission" : " without one"));
            // The mission is taken away before the block is built and run, so the two set opcodes
            // at its start have nothing to act on either. That is why a value from the previous
            // round cannot turn up here.
            set_current_mission(in_mission ? mission.get() : nullptr);
            const std::int32_t op = row.opcode;
            std::vector<Op> ops = {{op_set_mission_value, {250}},
                                   {op_set_camera_fov, {61}},
                                   ops::assign(local(1), unread),
                                   ops::assign(global(3), unread)};
            for (int k = 29; k < 50; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            const int first = static_cast<int>(ops.size());
            const Op reads[] = {
                {op, {reg(49)}},          {op, {local(1)}}, // over locals only
                {op, {global(3)}},        {op, {5}},        // "Illegal lvalue"
                negated({op, {reg(47)}}),                   // stores, then fails
                {op, {reg(46), 9}},                         // an operand past the destination: not read
            };
            ops::each_in_try(ops, reads, 30);
            ops.push_back(ops::assign(reg(29), local(1)));
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
                EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
            });
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            const std::int64_t value = in_mission ? row.with_mission : row.without;
            // Turns the row's marker into what the cells will show. A row that stores nothing
            // leaves the -7 from the assignments at the top of the block.
            const std::int64_t stored = value == nothing ? unread : value;
            for (const int cell : {49, 29, 47, 46})
                EXPECT_EQ(r(cell), stored) << cell;
            EXPECT_EQ(outcome.cells.back(), stored);
            EXPECT_EQ(r(34), unread); // the negated read failed
            // The complaint about a literal destination comes only when there is a value to store.
            // Without a mission four of the rows stop before that, while the application clock
            // needs no mission and is reported both times.
            EXPECT_EQ(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)) !=
                          std::string::npos,
                      value != nothing);
        }
    // The last round ended without a mission and with the clock moved. Both are global, so they
    // are put back for the teardown and later tests.
    set_current_mission(mission.get());
    Clocks[application_clock] = clock_was;
}

// The player's and the allies' kills and knockouts by mode, and the experience of a level, through
// every cell kind, into a literal and negated, with a game and without one, on modes and levels that
// tell the whole value from its low 32 bits: decoded as through their bodies.
TEST_F(Battle_opcodes, IndexedCountReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    constexpr std::int64_t nothing = std::numeric_limits<std::int64_t>::min(); // nothing stored
    constexpr std::int64_t past_32_bits = std::int64_t{1} << 32;
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t index;
        std::int64_t with_game, without;
    };
    // Modes and levels are taken with their full 64 bits. Mode 2^32 has a low half of 0 but is not
    // zero, so it reads knockouts, 12, and not kills, 11. Level 2^32 + 5 is outside 0 to 63 and
    // stores nothing, where its low half would have read level 5.
    const Row rows[] = {
        {"kills", op_store_player_kill_count, 0, 11, nothing},
        {"knockouts", op_store_player_kill_count, 1, 12, nothing},
        {"knockouts, mode past 32 bits", op_store_player_kill_count, past_32_bits, 12, nothing},
        {"knockouts, negative mode", op_store_player_kill_count, -1, 12, nothing},
        {"ally kills", op_store_player_ally_kill_count, 0, 21, nothing},
        {"ally knockouts", op_store_player_ally_kill_count, 3, 22, nothing},
        {"level 0", op_store_level_experience, 0, troop_level_experience[0], troop_level_experience[0]},
        {"level 5", op_store_level_experience, 5, troop_level_experience[5], troop_level_experience[5]},
        {"level 63", op_store_level_experience, 63, troop_level_experience[63], troop_level_experience[63]},
        {"level 64", op_store_level_experience, 64, nothing, nothing},
        {"level -1", op_store_level_experience, -1, nothing, nothing},
        {"level 5 past 32 bits", op_store_level_experience, past_32_bits + 5, nothing, nothing},
    };
    // If two levels had the same experience, reading the wrong one could go unnoticed. This makes
    // sure that the table can tell them apart.
    ASSERT_NE(troop_level_experience[5], troop_level_experience[63]);
    Game& game = *current_game;
    game.player_kills = 11;
    game.player_knockouts = 12;
    game.player_ally_kills = 21;
    game.player_ally_knockouts = 22;
    for (const Row& row : rows)
        for (const bool with_game : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (with_game ? " with a game" : " without one"));
            // The game is taken out of the session but kept alive by parked, so it can be handed
            // back after the run. The level rows expect the same values in both rounds, as their
            // table does not belong to the game.
            std::unique_ptr<Game> parked = with_game ? nullptr : game_session().release_game();
            const std::int32_t op = row.opcode;
            const std::int64_t i = row.index;
            std::vector<Op> ops = {ops::assign(local(1), unread), ops::assign(global(3), unread)};
            for (int k = 29; k < 50; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            const int first = static_cast<int>(ops.size());
            const Op reads[] = {
                {op, {reg(49), i}},          {op, {local(1), i}}, // over locals only
                {op, {global(3), i}},        {op, {5, i}},        // "Illegal lvalue"
                negated({op, {reg(47), i}}),                      // stores, then fails
                {op, {reg(46), i, 9}},                            // an operand past the index: not read
            };
            ops::each_in_try(ops, reads, 30);
            ops.push_back(ops::assign(reg(29), local(1)));
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
                EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
            });
            // Given back before the checks, and in the same round, because the next round and the
            // teardown expect the session to own its game again.
            if (parked) game_session().set_game(std::move(parked));
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            const std::int64_t value = with_game ? row.with_game : row.without;
            const std::int64_t stored = value == nothing ? unread : value;
            for (const int cell : {49, 29, 47, 46})
                EXPECT_EQ(r(cell), stored) << cell;
            EXPECT_EQ(outcome.cells.back(), stored);
            EXPECT_EQ(r(34), unread); // the negated read failed
            // Expected in exactly those rows where a value exists. A level out of range, or a
            // missing game for the kill counts, ends the read before its destination is looked at.
            EXPECT_EQ(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)) !=
                          std::string::npos,
                      value != nothing);
        }
}

// The other agent fields and conditions the block runner reads itself, each through a literal, locals,
// a register, a global and an id's payload, on a freed, a negative and an unknown id, negated and into
// a literal: decoded as through their bodies, with what each reads of agents a and c.
TEST_F(Battle_opcodes, AgentFieldReadsRunInlineAsThroughTheirBodies) {
    struct Row {
        const char* name;
        std::int32_t opcode;
        bool test; // a condition on operand 0; else dest = a field of operand 1
        std::int64_t of_a, of_c;
        std::int64_t of_d = 0, of_e = 0; // a condition's, where d and e tell it from the others
        bool reports = true;             // an id not in use is reported (and a test on it holds)
    };
    // Each row gives what the opcode reads from a and from c. Factors, ratios and the drive speed
    // come as percentages: 1.5 reads 150 and 0.125 reads 12, with the half dropped. Where c was
    // left alone the row shows the field's default, such as -1 for no horse or 0 for no state.
    const Row rows[] = {
        {"horse", op_store_agent_horse, false, 7, -1},
        {"rider", op_store_agent_rider, false, 8, -1},
        {"party", op_store_agent_party, false, 9, 12},
        {"spawn record", op_store_agent_spawn_record, false, 10, 0},
        {"item kind", op_store_agent_item_kind, false, 3, -1},
        {"player slot", op_store_agent_player_slot, false, 2, -1},
        {"ai state", op_store_agent_ai_state, false, 4, 0},
        {"ai mode", op_store_agent_ai_mode, false, 5, 0},
        {"carried object", op_store_agent_carried_object, false, 6, -1},
        {"team record", op_store_agent_team_record, false, 0, 3},
        {"ai target", op_store_agent_ai_target, false, 11, -1},
        {"counter b", op_store_agent_counter_b, false, 13, 0},
        {"counter c", op_store_agent_counter_c, false, 14, -5},
        {"drive speed", op_store_agent_drive_speed, false, 150, 0},
        {"flag c", op_store_agent_flag_c, false, 1, 0},
        {"gait ratio", op_store_agent_movement_value, false, 150, 25},
        {"damage factor", op_store_agent_damage_factor, false, 125, 25},
        {"factor b", op_store_agent_factor_b, false, 50, 150},
        {"factor c", op_store_agent_factor_c, false, 200, 12},
        {"factor d", op_store_agent_factor_d, false, 75, 400},
        {"factor e", op_store_agent_factor_e, false, 300, 250},
        {"division", op_store_agent_division, false, 4, 2},
        {"default division", op_store_agent_default_division, false, 4, 5},
        {"attack action", op_store_agent_attack_action, false, 2, 0},
        {"defend action", op_store_agent_defend_action, false, 1, 2},
        {"life time", op_store_agent_life_time, false, 12, 4},
        {"attack direction", op_store_agent_attack_direction, false, 3, 5},
        {"wounded", op_agent_is_wounded, true, 0, 1, 0, 0},
        {"human", op_agent_is_human, true, 1, 0, 0, 1},
        {"left the battle", op_agent_post_update_flag_set, true, 0, 1, 1, 0},
        {"ai", op_agent_is_ai, true, 1, 0, 1, 0},
        {"scripted destination", op_agent_has_scripted_destination, true, 0, 1, 0, 1},
        {"ai flag", op_agent_ai_flag_set, true, 1, 0, 0, 0},
        {"valid", op_agent_is_valid, true, 1, 1, 1, 1, false},
    };
    // Troop classes give the default divisions: a's troop 4, c's 5.
    current_game->troops = std::make_unique<Troop[]>(3);
    // The table has three troops so that a and c can use 1 and 2. Their classes differ, which
    // shows whose troop a default division came from.
    current_game->troop_count = 3;
    current_game->troops[1].troop_class = 4;
    current_game->troops[2].troop_class = 5;
    Agent& a = spawn(0);
    // The plain number fields of a get values that differ from one another, so that a read of a
    // neighbouring field could not pass by chance.
    a.horse_id = 7;
    a.rider_id = 8;
    a.party_no = 9;
    a.spawn_record = 10;
    a.horse_item.kind = 3;
    a.player_no = 2;
    a.ai.state = 4;
    a.ai.movement_mode = 5;
    a.carried_object = 6;
    a.ai.target_agent = 11;
    a.counter_b = 13;
    a.counter_c = 14;
    a.drive_speed = 1.5f;
    a.flag_c = 1;
    a.troop_no = 1; // in no division of its own: its troop's class
    a.gait_speed_ratio = 1.5f;
    a.melee_damage_multiplier = 1.25f;
    a.aiming_multiplier = 0.5f;
    a.factor_c = 2.0f;
    a.reload_speed_multiplier = 0.75f;
    a.use_time_multiplier = 3.0f;
    a.weapon_action_state = 2;
    a.defence_state = 1;
    a.ai_flag_marked = 1;
    a.action_channels[1].action = 478;                     // attacking: its attack direction
    // The life time is rounded to the nearest second, unlike the factors, whose fraction is
    // dropped. 12.4 seconds read as 12, and the 3.6 seconds of c read as 4.
    a.death_timer.start = Clocks[mission_clock] - 1240000; // 12.4 s
    Agent& freed = spawn(0);
    Agent& c = spawn(3);
    c.party_no = 12;
    c.counter_c = -5;
    c.life_state = life_unconscious;
    c.is_horse = 1;
    c.left_battle = 1;
    c.controller = controller_player;
    c.ai.scripted_mode = 1;
    c.troop_no = 2;
    // Agent c has a division of its own, 2, which differs from its troop's class, 5. The division
    // and default division rows must tell the two apart, whereas for a both give 4.
    c.division = 2;
    c.gait_speed_ratio = 0.25f;
    c.melee_damage_multiplier = 0.25f;
    c.aiming_multiplier = 1.5f;
    c.factor_c = 0.125f; // 12.5: truncated
    c.reload_speed_multiplier = 4.0f;
    c.use_time_multiplier = 2.5f;
    c.weapon_action_state = 5; // reloading: no attack
    c.defence_state = 2;
    c.ai_flag_marked = 1;                                 // not the AI's: no flag
    c.death_timer.start = Clocks[mission_clock] - 360000; // 3.6 s, rounded
    c.action_channels[1].action = 320; // defending (no attack while reloading): the shield's direction
    Agent& d = spawn(1);               // alive, as a and e
    d.is_horse = 1;
    d.left_battle = 1;
    d.ai_flag_marked = 2;              // another bit
    d.weapon_action_state = 6;         // recovering: no attack
    d.action_channels[1].action = 478; // an attack's action, with neither attack nor defence
    Agent& e = spawn(1);
    // Controller and scripted mode are what set e apart: it fails the test for AI control and
    // passes the one for a scripted destination, here with mode 4 where c has mode 1.
    e.controller = controller_player;
    e.ai.scripted_mode = 4;
    const int gone = freed.id;
    // Freed after d and e were spawned, so that neither could take over the id and turn it into a
    // valid one.
    mission->agents.free(gone);
    constexpr std::int64_t unread = -7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        // The cells for operands are filled inside the block: local 0 holds a, register 24 holds
        // c. Register 24 lies below the range that is reset to -7, so the resets do not wipe it.
        std::vector<Op> ops = {ops::assign(local(0), a.id), ops::assign(reg(24), c.id),
                               ops::assign(global(3), unread)};
        for (int k = 30; k < 50; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        // Each in a try block of its own, r(k) counting whether it held.
        std::vector<Op> reads;
        // A condition has its agent in operand 0 and is judged by whether its try block goes on. A
        // read has its destination there, so its list also covers the kinds of cell to store into.
        if (row.test)
            reads = {{op, {a.id}},
                     {op, {local(0)}},
                     {op, {reg(24)}},
                     {op, {make_operand(4, c.id)}},
                     negated({op, {a.id}}),
                     negated({op, {c.id}}),
                     {op, {gone}}, // reported; the test holds
                     negated({op, {gone}}),
                     {op, {-1}},
                     {op, {99}},
                     {op, {(std::int64_t{1} << 32) + c.id}}, // the id's low 32 bits
                     {op, {d.id}},
                     {op, {e.id}}};
        else
            reads = {{op, {reg(49), a.id}},
                     {op, {local(1), local(0)}},
                     {op, {global(3), reg(24)}},
                     {op, {reg(48), make_operand(4, c.id)}},
                     {op, {reg(47), gone}}, // reported, nothing stored
                     {op, {reg(46), -1}},
                     {op, {reg(45), 99}},
                     {op, {5, a.id}}, // "Illegal lvalue"
                     negated({op, {reg(44), a.id}}),
                     {op, {reg(43), (std::int64_t{1} << 32) + c.id}}};
        // The marker registers start at 30. Thirteen conditions reach register 42, and the ten
        // reads stop at 39, below their lowest destination, 43, so markers and stored values do
        // not collide.
        for (std::size_t k = 0; k < reads.size(); ++k) {
            ops.push_back(ops::try_begin());
            ops.push_back(reads[k]);
            ops.push_back(ops::assign(reg(30 + static_cast<int>(k)), 1));
            ops.push_back(ops::try_end());
        }
        ops.push_back(ops::assign(reg(29), local(1)));
        // The start of the try blocks is worked out backwards: the size less the closing
        // assignment and four statements per entry, plus one to step past the opening of the first
        // try. For the reads that is 64 - 1 - 40 + 1 = 24, so 28 and 32 are the second and third
        // entries.
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            // The second over locals only (a literal in a cell of its own) the local form; the
            // third, over a register, the plain one.
            const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
            const int object = row.test ? handler_test_object : handler_read_object;
            EXPECT_EQ(block.decoded_handler(first + 4), object + local_form);
            EXPECT_EQ(block.decoded_handler(first + 8), object);
        });
        const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        const std::string log = outcome.log;
        const std::string warning = "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Agent ID: ";
        // Each of the three bad ids must appear in a message of its own: the freed one, the
        // negative one and one that was not handed out.
        if (row.reports)
            for (const std::string& id : {std::to_string(gone), std::string("-1"), std::string("99")})
                EXPECT_NE(log.find(warning + id), std::string::npos) << id;
        else
            EXPECT_EQ(log.find("Invalid Agent ID"), std::string::npos);
        // The validity test is the exception: an id not in use is its ordinary false case. It
        // fails without a message, and its negated form holds.
        if (row.test && !row.reports) {
            EXPECT_EQ(r(36), unread); // an id not in use fails the test, unreported
            EXPECT_EQ(r(37), 1);
            EXPECT_EQ(r(38), unread);
            EXPECT_EQ(r(39), unread);
        }
        if (row.test) {
            EXPECT_EQ(r(30), row.of_a ? 1 : unread);
            EXPECT_EQ(r(31), row.of_a ? 1 : unread);
            EXPECT_EQ(r(32), row.of_c ? 1 : unread);
            EXPECT_EQ(r(33), row.of_c ? 1 : unread);
            EXPECT_EQ(r(34), row.of_a ? unread : 1);
            EXPECT_EQ(r(35), row.of_c ? unread : 1);
            if (row.reports) {
                EXPECT_EQ(r(36), 1);      // an invalid agent's test reports and holds
                // The report makes the condition count as true, so the negated form of the same
                // condition comes out false and its marker stays at -7.
                EXPECT_EQ(r(37), unread); // and fails negated
            }
            // The id was given as 2^32 plus c's id. Matching c's answer means that only the low
            // half was used to find the agent.
            EXPECT_EQ(r(40), row.of_c ? 1 : unread);
            EXPECT_EQ(r(41), row.of_d ? 1 : unread);
            EXPECT_EQ(r(42), row.of_e ? 1 : unread);
        } else {
            EXPECT_EQ(r(49), row.of_a);
            EXPECT_EQ(r(29), row.of_a); // over locals
            EXPECT_EQ(outcome.cells.back(), row.of_c);
            EXPECT_EQ(r(48), row.of_c);
            EXPECT_EQ(r(47), unread);
            EXPECT_EQ(r(46), unread);
            EXPECT_EQ(r(45), unread);
            EXPECT_EQ(r(44), row.of_a); // negated: stored, then failed
            // Marker 38 belongs to the negated read. The value did reach register 44, and the
            // statement failed after storing it.
            EXPECT_EQ(r(38), unread);
            EXPECT_EQ(r(43), row.of_c);
            EXPECT_NE(log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                      std::string::npos);
        }
    }
    // d neither attacks nor defends: its attack direction is -1, whatever its upper body's action.
    const std::vector<Op> neither = {ops::assign(reg(30), unread),
                                     ops::assign(local(0), unread),
                                     {op_store_agent_attack_direction, {reg(30), d.id}},
                                     {op_store_agent_attack_direction, {local(0), d.id}},
                                     ops::assign(reg(31), local(0))};
    // Two assignments come first, so the reads are statements 2 and 3. Storing -1 is told apart
    // from storing nothing by the -7 put into both cells beforehand.
    const Run_outcome outcome = run_both_ways(neither, [](const Statement_block& block) {
        EXPECT_EQ(block.decoded_handler(2), handler_read_object);
        EXPECT_EQ(block.decoded_handler(3), handler_read_object + local_form);
    });
    EXPECT_EQ(outcome.cells[30], -1);
    EXPECT_EQ(outcome.cells[31], -1);
}

// Reads of an agent with a value of operand 2 (a channel, a slot, a mode): decoded as through their
// bodies through every kind of cell, on a freed, a negative and an unknown id, negated and into a
// literal, with operand 2 in range, out of it, past 32 bits, negative and left out.
TEST_F(Battle_opcodes, AgentIndexedReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t index_a, index_c; // in range, with what they read of a and c
        std::int64_t of_a, of_c;
        std::int64_t beyond; // an operand 2 out of range for a
        std::int64_t of_beyond, of_high, of_negative, of_omitted, of_e;
    };
    const std::int64_t high = std::int64_t{1} << 32;
    // Health shows how the columns work: mode 1 of a gives 37 of 37.9 points, while modes 2, 2^32,
    // -1 and a missing one give 37.9 / 50 = 75 percent. In the count row any non-zero mode gives
    // knockouts. For the slot rows a missing operand reads slot 0, and one out of range leaves the
    // destination.
    const Row rows[] = {
        {"action", op_store_agent_action, 1, 0, 31, 40, 2, unread, unread, unread, 30, 50},
        {"channel speed", op_store_agent_channel_value, 1, 0, 125, 200, 2, unread, unread, unread, 50, 75},
        {"kills or knockouts", op_store_agent_kill_count, 0, 1, 3, 6, 2, 4, 4, 4, 3, 9},
        {"equipment item", op_store_agent_equipment_item, 4, 7, 21, 22, 8, unread, unread, unread, 20, 23},
        // hand 0 (right) or 1: the kind in the slot the hand holds
        {"wielded item", op_store_agent_wielded_item, 1, 0, 20, 24, 2, unread, unread, unread, 25, 23},
        // mode 1 the hit points, any other their percent, which e (no maximum) does not give
        {"health", op_store_agent_health, 1, 0, 37, 25, 2, 75, 75, 75, 75, unread},
        // what is left in a slot: weapon slots 0-3, equipment slots 0-7
        {"weapon slot amount", op_store_agent_slot_amount, 1, 2, 17, 9, 4, unread, unread, unread, 26, 4},
        {"equipment amount", op_store_agent_equipment_amount, 4, 7, 10, 42, 8, unread, unread, unread, 26, 4},
    };
    // The kinds the agents carry, each with a stack of its own size: what is left is the stack less
    // what is used up, a '*' stack 13% larger.
    item_kinds = std::make_unique<Item_kind[]>(26);
    // This table replaces the fixture's for the rest of the test. The agents' items use kinds 20
    // to 25, which is why it needs 26 entries.
    item_kind_count = 26;
    const std::int32_t stacks[] = {30, 12, 40, 5, 9, 17};
    // What is left is the stack less the used count in the item's word. Kind 20 has a stack of 30,
    // and with 4 used that leaves 26, the value expected for a's slot 0.
    for (int k = 0; k < 6; ++k)
        item_kinds[20 + k].max_ammo = stacks[k];
    Agent& a = spawn(0);
    a.action_channels[0].action = 30;
    a.action_channels[1].action = 31;
    a.action_channels[0].speed = 0.5f;
    a.action_channels[1].speed = 1.25f;
    a.kill_count = 3;
    a.knockout_count = 4;
    a.items[0].kind = 20;
    a.items[4].kind = 21;
    a.items[1].kind = 25;
    a.items[0].word = 4;  // 4 of 30 used
    a.items[4].word = 2;  // 2 of 12
    // A kind in slot 8 that must stay unread. If the equipment rows let index 8 through, they
    // would store a real value instead of leaving -7.
    a.items[8].kind = 20; // past the equipment slots
    // Hands and slots are crossed on purpose: hand 0 holds slot 1 with kind 25, and hand 1 holds
    // slot 0 with kind 20. Returning the slot number, or the item at the hand's own index, would
    // give a wrong answer.
    a.wielded_item[0] = 1;
    a.wielded_item[1] = 0;
    a.hit_points = 37.9f;
    a.max_hit_points = 50.0f;
    Agent& freed = spawn(0);
    Agent& c = spawn(3);
    c.action_channels[0].action = 40;
    c.action_channels[0].speed = 2.0f;
    c.knockout_count = 6;
    c.items[7].kind = 22;
    c.items[2].kind = 24;
    // The enlarged stack is 40 x 1.13 = 45.2, taken as 45. With 3 used, 42 remain, which is the
    // equipment amount expected for c.
    c.items[7].word = (std::uint32_t{item_modifier_plus} << 24) | 3; // 3 of 45
    c.wielded_item[0] = 2;
    c.hit_points = 30.0f;
    c.max_hit_points = 120.0f;
    Agent& e = spawn(1);
    e.action_channels[0].action = 50;
    e.action_channels[0].speed = 0.75f;
    e.kill_count = 9;
    e.items[0].kind = 23;
    e.items[0].word = 1; // 1 of 5
    e.wielded_item[0] = 0;
    e.hit_points = 10.0f;
    // With no maximum a percentage cannot be formed, so the health read by mode 0 stores nothing
    // for this agent. The last read of the list covers this case.
    e.max_hit_points = 0.0f;
    const int gone = freed.id;
    mission->agents.free(gone);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        // Operand 2 can come from a cell as well, so register 25 carries the index for c. The
        // resets start at 38 and leave registers 24 and 25 alone.
        std::vector<Op> ops = {ops::assign(local(0), a.id), ops::assign(reg(24), c.id),
                               ops::assign(reg(25), row.index_c), ops::assign(global(3), unread)};
        for (int k = 38; k < 80; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        // Fifteen reads with markers in registers 60 to 74, clear of the destinations 38 to 49.
        // Position k in this list is marker 60 + k; for example the negated read, at 8, is checked
        // through register 68.
        const std::vector<Op> reads = {
            {op, {reg(49), a.id, row.index_a}},
            {op, {local(1), local(0), row.index_a}},
            {op, {global(3), reg(24), reg(25)}},
            {op, {reg(48), make_operand(4, c.id), row.index_c}},
            {op, {reg(47), gone, row.index_a}}, // reported, nothing stored
            {op, {reg(46), -1, row.index_a}},
            {op, {reg(45), 99, row.index_a}},
            {op, {5, a.id, row.index_a}}, // "Illegal lvalue"
            negated({op, {reg(44), a.id, row.index_a}}),
            {op, {reg(43), high + c.id, row.index_c}}, // the id's low 32 bits
            {op, {reg(42), a.id, row.beyond}},
            {op, {reg(41), a.id, high + row.index_a}}, // operand 2 with all its bits
            {op, {reg(40), a.id, -1}},
            {op, {reg(39), a.id}},
            {op, {reg(38), e.id, 0}},
        };
        // Each in a try block of its own, r(60 + k) counting whether it held.
        for (std::size_t k = 0; k < reads.size(); ++k) {
            ops.push_back(ops::try_begin());
            ops.push_back(reads[k]);
            ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
            ops.push_back(ops::try_end());
        }
        ops.push_back(ops::assign(reg(29), local(1)));
        // Same reckoning from the end of the list: one closing assignment and four statements per
        // read are taken off. Four statements on is the read into a local, eight on the one into
        // the global with operands from registers.
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
            EXPECT_EQ(block.decoded_handler(first + 4), handler_read_object + local_form);
            EXPECT_EQ(block.decoded_handler(first + 8), handler_read_object);
        });
        const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        const std::string warning = "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Agent ID: ";
        for (const std::string& id : {std::to_string(gone), std::string("-1"), std::string("99")})
            EXPECT_NE(outcome.log.find(warning + id), std::string::npos) << id;
        EXPECT_NE(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                  std::string::npos);
        EXPECT_EQ(r(49), row.of_a);
        EXPECT_EQ(r(29), row.of_a); // over locals
        EXPECT_EQ(outcome.cells.back(), row.of_c);
        EXPECT_EQ(r(48), row.of_c);
        EXPECT_EQ(r(47), unread);
        EXPECT_EQ(r(46), unread);
        EXPECT_EQ(r(45), unread);
        EXPECT_EQ(r(44), row.of_a); // negated: stored, then failed
        EXPECT_EQ(r(68), unread);
        EXPECT_EQ(r(43), row.of_c);
        EXPECT_EQ(r(42), row.of_beyond);
        // The index was 2^32 plus a valid one. For agent ids the high half is ignored, but here it
        // counts, so the index is out of range, or for the two rows with modes simply another
        // mode.
        EXPECT_EQ(r(41), row.of_high);
        EXPECT_EQ(r(40), row.of_negative);
        EXPECT_EQ(r(39), row.of_omitted);
        EXPECT_EQ(r(38), row.of_e);
        EXPECT_EQ(r(60), 1); // a read of an agent in use holds, whatever it stores
        // Marker 72 is the read with index -1 and 74 the one of e. In several rows neither stores
        // a value, yet the statement still counts as successful.
        EXPECT_EQ(r(72), 1);
        EXPECT_EQ(r(74), 1);
    }
}

TEST_F(Battle_opcodes, InvalidAgentsReportAndChangeNothing) {
    Agent& a = spawn(0);
    a.max_hit_points = 40.0f;
    a.set_health(40.0f);
    const struct {
        Op op;
        int bad; // the id the message names
    } cases[] = {
        {{op_set_agent_health, {7, 10, 1}}, 7},
        {{op_store_agent_troop, {reg(1), -1}}, -1},
        {{op_add_timed_agent, {7, a.id, 100}}, 7},
        {{op_add_timed_agent, {a.id, 7, 100}}, 7},
        {{op_set_agent_damage_factor, {9, 50}}, 9},
        {{op_set_agent_factor_b, {9, 50}}, 9},
        {{op_set_agent_relation_override, {a.id, 9, 1}}, 9},
        {{op_give_agent_item, {9, sword, 0}}, 9},
        {{op_set_agent_scripted_attack, {9, 1, 0}}, 9},
        {{op_set_agent_division, {9, 2}}, 9},
        {{op_team_leader_takes_divisions, {0, 9}}, 9},
    };
    // There is one agent here, so 7 and 9 are not in use. The relation, timed-agent and leader
    // rows also take a second agent or come after a team operand; the message must name the id
    // that was refused, not the first operand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        // Cleared for each case, so that a message from an earlier row cannot satisfy the check of
        // a later one.
        Engine_log.reset();
        game_session().registers[1] = 77;
        EXPECT_TRUE(run({c.op}));
        EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE " + std::to_string(c.op.word) +
                                  ": Invalid Agent ID: " + std::to_string(c.bad)),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(game_session().registers[1], 77);
        // The remaining checks are the same for every row: whatever an opcode would have changed
        // on a, on register 1 or over the network must still be as it was.
        EXPECT_FLOAT_EQ(a.hit_points, 40.0f);
        EXPECT_TRUE(a.timed_agents.empty());
        EXPECT_EQ(a.has_relation_overrides, 0);
        EXPECT_FLOAT_EQ(a.melee_damage_multiplier, 1.0f);
        EXPECT_TRUE(sent_factors.empty());
    }
}

// ---- Agent properties

TEST_F(Battle_opcodes, FactorsInPercent) {
    Agent& a = spawn(0);
    EXPECT_TRUE(
        run({{op_set_agent_damage_factor, {a.id, 150}}, {op_store_agent_damage_factor, {reg(1), a.id}}}));
    EXPECT_FLOAT_EQ(a.melee_damage_multiplier, 1.5f);
    EXPECT_EQ(game_session().registers[1], 150);
    // 0.333 is 33.3 percent and reads as 33.
    a.melee_damage_multiplier = 0.333f;
    EXPECT_TRUE(run({{op_store_agent_damage_factor, {reg(1), a.id}}}));
    EXPECT_EQ(game_session().registers[1], 33);
    // A negative factor is refused and the old one stays. It is neither clamped to 0 nor reported
    // as an error of the block.
    EXPECT_TRUE(run({{op_set_agent_damage_factor, {a.id, -1}}}));
    EXPECT_FLOAT_EQ(a.melee_damage_multiplier, 0.333f);

    // 1000 percent is the upper limit for this factor. 1001 is refused outright and leaves 1.0,
    // while 1000 itself is accepted and gives 10.0.
    EXPECT_TRUE(run({{op_set_agent_factor_b, {a.id, 1001}}}));
    EXPECT_FLOAT_EQ(a.aiming_multiplier, 1.0f);
    EXPECT_TRUE(run({{op_set_agent_factor_b, {a.id, 1000}}}));
    EXPECT_FLOAT_EQ(a.aiming_multiplier, 10.0f);
    EXPECT_TRUE(sent_factors.empty()) << "single player sends nothing";
    // As a host the same opcodes also announce the change. The number in the tuple tells the
    // factors apart: 0 for the one set by factor b and 2 for factor d, with the value already
    // converted from percent.
    role = 2;
    EXPECT_TRUE(run({{op_set_agent_factor_b, {a.id, 1000}}, {op_set_agent_factor_d, {a.id, 50}}}));
    ASSERT_EQ(sent_factors.size(), 2u);
    EXPECT_EQ(sent_factors[0], std::make_tuple(0, a.id, 10.0f));
    EXPECT_EQ(sent_factors[1], std::make_tuple(2, a.id, 0.5f));
    EXPECT_FLOAT_EQ(a.reload_speed_multiplier, 0.5f);
    // As a client the factor is applied and reads back as 20, but the list of sent factors stays
    // at the two entries made by the host.
    role = 1;
    EXPECT_TRUE(run({{op_set_agent_factor_e, {a.id, 20}}, {op_store_agent_factor_e, {reg(2), a.id}}}));
    EXPECT_EQ(sent_factors.size(), 2u) << "a client keeps it to itself";
    EXPECT_EQ(game_session().registers[2], 20);
}

// Factors, speeds and health a script set far beyond what their getters can give read back as the
// getter's largest or smallest value, never as an undefined conversion.
TEST_F(Battle_opcodes, ValuesBeyondTheirGettersRangeReadBackSaturated) {
    Agent& a = spawn(0);
    a.is_horse = 1;
    // A literal holds 56 bits; a register holds any value.
    game_session().registers[5] = INT64_MAX;
    // The extremes travel through registers 5 and 6 because a literal operand could not hold them.
    game_session().registers[6] = INT64_MIN;
    const struct {
        // The getter decides the limit. The damage factor and the drive speed stop at the 32-bit
        // bounds, health in points at the 64-bit one. The double scaling reaches about 8.5e35,
        // which a float can still hold but no integer could. In percent, health equal to its
        // maximum is simply 100.
        std::vector<Op> set;
        Op get;
        std::int64_t expected;
    } cases[] = {
        {{{op_set_agent_damage_factor, {a.id, reg(5)}}},
         {op_store_agent_damage_factor, {reg(1), a.id}},
         INT32_MAX},
        {{{op_set_agent_drive_speed, {a.id, reg(5)}}},
         {op_store_agent_drive_speed, {reg(1), a.id}},
         INT32_MAX},
        {{{op_set_agent_drive_speed, {a.id, reg(6)}}},
         {op_store_agent_drive_speed, {reg(1), a.id}},
         INT32_MIN},
        {{{op_set_agent_max_health, {a.id, reg(5), 1}}},
         {op_store_agent_health, {reg(1), a.id, 1}},
         INT64_MAX},
        // Scaled twice by the largest percentage, far past any 64-bit count.
        {{{op_set_agent_max_health, {a.id, reg(5), 1}}, {op_set_agent_max_health, {a.id, reg(5), 0}}},
         {op_store_agent_health, {reg(1), a.id, 1}},
         INT64_MAX},
        {{{op_set_agent_max_health, {a.id, reg(5), 1}}}, {op_store_agent_health, {reg(1), a.id, 0}}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set[0].word * 10 + c.get.word);
        // Put back to 0 for each case, so that a getter that stored nothing could not pass on the
        // result of the case before.
        game_session().registers[1] = 0;
        std::vector<Op> ops = c.set;
        ops.push_back(c.get);
        EXPECT_TRUE(run(ops));
        EXPECT_EQ(game_session().registers[1], c.expected);
    }
}

TEST_F(Battle_opcodes, DriveSpeedFlagsAndHealthCeiling) {
    Agent& horse = spawn(0);
    horse.is_horse = 1;
    // 0x10 and 0x20 are the two flags the drive speed controls, and 0x1 is unrelated. A negative
    // speed swaps 0x10 for 0x20, a speed of 0 clears both, and 0x1 survives throughout.
    horse.control.movement_flags = 0x10 | 0x1;
    EXPECT_TRUE(
        run({{op_set_agent_drive_speed, {horse.id, -50}}, {op_store_agent_drive_speed, {reg(1), horse.id}}}));
    EXPECT_EQ(horse.control.movement_flags, 0x20 | 0x1);
    EXPECT_EQ(game_session().registers[1], -50);
    EXPECT_TRUE(run({{op_set_agent_drive_speed, {horse.id, 0}}}));
    EXPECT_EQ(horse.control.movement_flags, 0x1);

    Agent& a = spawn(0);
    a.max_hit_points = 60.0f;
    a.set_health(10.0f);
    // Unit 0 scales the present maximum: 50 percent of 60 is 30. The hit points go up from 10 to
    // the new maximum with it, so the opcode heals as well.
    EXPECT_TRUE(run({{op_set_agent_max_health, {a.id, 50, 0}}}));
    EXPECT_FLOAT_EQ(a.max_hit_points, 30.0f);
    EXPECT_FLOAT_EQ(a.hit_points, 30.0f);
    // Unit 1 gives the maximum in hit points directly, and the health follows it again, from 30 up
    // to 80.
    EXPECT_TRUE(run({{op_set_agent_max_health, {a.id, 80, 1}}}));
    EXPECT_FLOAT_EQ(a.hit_points, 80.0f);

    // The same flag value plays nothing; without an action set a change plays nothing either.
    a.action_channels[0].next_action = -1;
    EXPECT_TRUE(run({{op_set_agent_flag_c, {a.id, 0}}, {op_store_agent_flag_c, {reg(2), a.id}}}));
    EXPECT_EQ(game_session().registers[2], 0);
    EXPECT_EQ(a.action_channels[0].next_action, -1);
    // The flag keeps only whether the operand was zero, so 5 is read back as 1.
    EXPECT_TRUE(run({{op_set_agent_flag_c, {a.id, 5}}, {op_store_agent_flag_c, {reg(2), a.id}}}));
    EXPECT_EQ(game_session().registers[2], 1);
}

// ---- Agent AI, items and relations

TEST_F(Battle_opcodes, ActionProgressTakesTheFraction) {
    Agent& a = spawn(0);
    // 150 divided by the multiplier is 1.5, and only the fraction 0.5 is used. A whole number such
    // as 100 / 100 = 1.0 thus becomes 0, the start of the action.
    EXPECT_TRUE(run({{op_set_agent_action_progress, {a.id, 150}}}));
    EXPECT_FLOAT_EQ(a.action_channels[0].forced_progress, 0.5f);
    EXPECT_TRUE(run({{op_set_agent_action_progress, {a.id, 100}}}));
    EXPECT_FLOAT_EQ(a.action_channels[0].forced_progress, 0.0f);
    // A multiplier of 0 would mean dividing by zero. The opcode then leaves the progress alone,
    // which the -1 set beforehand makes visible.
    fixed_point_multiplier() = 0;
    a.action_channels[0].forced_progress = -1.0f;
    EXPECT_TRUE(run({{op_set_agent_action_progress, {a.id, 150}}}));
    EXPECT_FLOAT_EQ(a.action_channels[0].forced_progress, -1.0f);
}

TEST_F(Battle_opcodes, ScriptedDestinationKeepsZOutsideTheScene) {
    Agent& a = spawn(0);
    // A target is set beforehand to show that a scripted destination takes its place: the opcode
    // must put this back to -1.
    a.ai.target_agent = 3;
    qorFrame& to = position_registers()[4];
    make_identity_frame(to);
    // The mission has no scene here, so no ground height can be found for the point, and the
    // height 7 given in the register must be kept.
    to.o = {500.0f, 500.0f, 7.0f, 1.0f};
    EXPECT_TRUE(run({{op_set_agent_scripted_destination, {a.id, 4, 1}}}));
    EXPECT_FLOAT_EQ(a.ai.scripted_destination_frame.o.z, 7.0f);
    EXPECT_EQ(a.ai.scripted_mode, 1);
    EXPECT_EQ(a.ai.target_agent, -1);
    EXPECT_EQ(a.ai.destination_trigger, 1);
    // The second form of the opcode takes the same operands but leaves mode 4 instead of 1. Both
    // count as having a scripted destination until the clear.
    EXPECT_TRUE(run(
        {{op_agent_has_scripted_destination, {a.id}}, {op_set_agent_scripted_destination_4, {a.id, 4, 0}}}));
    EXPECT_EQ(a.ai.scripted_mode, 4);
    EXPECT_TRUE(run({{op_clear_agent_scripted_destination, {a.id}}}));
    EXPECT_FALSE(run({{op_agent_has_scripted_destination, {a.id}}}));
}

TEST_F(Battle_opcodes, ItemsGoToTheirSlots) {
    Agent& a = spawn(0);
    // The last operand is the slot counted from 1, with 0 leaving the choice to the opcode. The
    // helmet finds its way to slot 4, and the sword asked for as 3 lands in items[2].
    EXPECT_TRUE(run({{op_give_agent_item, {a.id, helmet, 0}}, {op_give_agent_item, {a.id, sword, 3}}}));
    EXPECT_EQ(a.items[4].kind, helmet);
    EXPECT_EQ(a.items[2].kind, sword);
    EXPECT_TRUE(
        run({{op_agent_has_item, {a.id, sword}}, {op_store_agent_equipment_item, {reg(1), a.id, 2}}}));
    EXPECT_EQ(game_session().registers[1], sword);
    game_session().registers[1] = 55;
    EXPECT_TRUE(run({{op_store_agent_equipment_item, {reg(1), a.id, 8}}}));
    EXPECT_EQ(game_session().registers[1], 55) << "slot 8 leaves dest";
    // Filling the weapon slots also sets up the next step: naming slot 1 for the shield does not
    // push out the sword that is there.
    for (int s = 0; s < agent_weapon_slots; ++s)
        a.items[s].kind = sword;
    EXPECT_TRUE(run({{op_give_agent_item, {a.id, shield, 1}}}));
    for (int s = 0; s < agent_weapon_slots; ++s)
        EXPECT_EQ(a.items[s].kind, sword) << "four full slots: nothing";
    // With a slot given, only that one is emptied: 2 stands for items[1], and items[0] keeps its
    // sword. With 0 the remaining swords are removed from the weapon slots together.
    EXPECT_TRUE(run({{op_remove_agent_item, {a.id, sword, 2}}}));
    EXPECT_EQ(a.items[1].kind, -1);
    EXPECT_EQ(a.items[0].kind, sword);
    EXPECT_TRUE(run({{op_remove_agent_item, {a.id, sword, 0}}}));
    for (int s = 0; s < agent_weapon_slots; ++s)
        EXPECT_EQ(a.items[s].kind, -1);
    EXPECT_FALSE(run({{op_agent_has_item, {a.id, sword}}}));
}

TEST_F(Battle_opcodes, WieldingAndPuttingAway) {
    Agent& a = spawn(0);
    a.items[2].kind = sword;
    EXPECT_TRUE(run({{op_agent_wield_item, {a.id, shield}}}));
    EXPECT_EQ(a.ai.scripted_weapon_slot, -1) << "no slot holds it";
    // Wielding does two things: it puts the sword in hand at once and remembers slot 2 as the
    // scripted weapon. The shield before it was valid as a kind but not carried, so nothing
    // changed and nothing was reported.
    EXPECT_TRUE(run({{op_agent_wield_item, {a.id, sword}}}));
    EXPECT_EQ(a.ai.scripted_weapon_slot, 2);
    EXPECT_EQ(a.wielded_item[0], 2);
    // Kind -1 puts both hands away, forgets the scripted slot and raises the two action flags that
    // make up 0x600.
    EXPECT_TRUE(run({{op_agent_wield_item, {a.id, -1}}}));
    EXPECT_EQ(a.wielded_item[0], -1);
    EXPECT_EQ(a.wielded_item[1], -1);
    EXPECT_EQ(a.ai.scripted_weapon_slot, -1);
    EXPECT_EQ(a.control.action_flags & 0x600, 0x600);
    EXPECT_TRUE(run({{op_agent_wield_item, {a.id, 9}}}));
    EXPECT_NE(log_text().find("Invalid Item Kind ID: 9"), std::string::npos);
}

TEST_F(Battle_opcodes, RelationOverridesReplaceTheTeamRelation) {
    Agent& a = spawn(0);
    Agent& b = spawn(0);
    EXPECT_TRUE(a.is_ally_of(b));
    // The three rows concern the same agent. The first makes an entry, the second overwrites it
    // with -1, and the third is ignored because 2 is no relation, so one entry with -1 remains.
    EXPECT_TRUE(run({{op_set_agent_relation_override, {a.id, b.id, 1}},
                     {op_set_agent_relation_override, {a.id, b.id, -1}},
                     {op_set_agent_relation_override, {a.id, b.id, 2}}}));
    ASSERT_EQ(a.relation_override_agents.size(), 1u);
    EXPECT_EQ(a.relation_override_values[0], -1);
    // Both agents are in team 0, so without the override they are allies. Clearing the overrides
    // brings that answer back.
    EXPECT_TRUE(a.is_enemy_of(b));
    EXPECT_TRUE(run({{op_clear_agent_relation_overrides, {a.id}}}));
    EXPECT_TRUE(a.is_ally_of(b));
}

TEST_F(Battle_opcodes, ScriptedAttackAndDefenceRanges) {
    Agent& a = spawn(0);
    EXPECT_TRUE(
        run({{op_set_agent_scripted_attack, {a.id, 4, 0}}, {op_set_agent_scripted_defence, {a.id, 1, -1}}}));
    EXPECT_EQ(a.scripted_attack_direction, -1);
    EXPECT_EQ(a.scripted_defence_direction, -1);
    // An attack direction of -2 is accepted, unlike 4. The defence lasts 1500 milliseconds, stored
    // as 1.5 seconds.
    EXPECT_TRUE(run(
        {{op_set_agent_scripted_attack, {a.id, -2, 1}}, {op_set_agent_scripted_defence, {a.id, 3, 1500}}}));
    EXPECT_EQ(a.scripted_attack_direction, -2);
    EXPECT_EQ(a.scripted_attack_hold, 1);
    EXPECT_EQ(a.scripted_defence_direction, 3);
    EXPECT_FLOAT_EQ(a.scripted_defence_duration, 1.5f);
}

// ---- Teams

TEST_F(Battle_opcodes, RelationsBetweenTeams) {
    // Team 8 has no relations, so there is nothing to test. The condition then leaves the block's
    // result as it was, which reads as true.
    EXPECT_TRUE(run({{op_teams_are_enemies, {8, 0}}}));
    // The value 2 is outside the range of relations and is ignored, so the two teams stay at the
    // -1 they start with.
    EXPECT_TRUE(run({{op_set_team_relation, {1, 2, 2}}}));
    EXPECT_EQ(mission->team_relations[1].relation[2], -1);
    EXPECT_TRUE(run({{op_set_team_relation, {1, 2, 1}}}));
    EXPECT_EQ(mission->team_relations[1].relation[2], 1);
    EXPECT_EQ(mission->team_relations[2].relation[1], 1);
    EXPECT_FALSE(run({{op_teams_are_enemies, {1, 2}}}));
    // A relation is written for both teams at once. Here it is set from team 2's side, and the
    // entry of team 1 changes with it.
    EXPECT_TRUE(run({{op_set_team_relation, {2, 1, -1}}, {op_teams_are_enemies, {1, 2}}}));
    EXPECT_EQ(mission->team_relations[1].relation[2], -1);
}

TEST_F(Battle_opcodes, OrdersReachEveryDivisionForNine) {
    // Division 9 means the whole team. The order reaches its nine divisions, and team 0 keeps the
    // charge it started with.
    EXPECT_TRUE(run({{op_give_division_order, {1, 9, order_code_follow_me}}}));
    for (int d = 0; d < default_division_count; ++d)
        EXPECT_EQ(mission->teams[1].divisions[d].movement_order, order_follow) << d;
    EXPECT_EQ(mission->teams[0].divisions[0].movement_order, order_charge);
    EXPECT_TRUE(
        run({{op_give_division_order, {1, 2, order_code_retreat}}, {op_give_division_order, {1, 3, 29}}}));
    // Division 2 took the new order. Code 29 names no movement order, so division 3 keeps
    // following.
    EXPECT_EQ(mission->teams[1].divisions[2].movement_order, order_retreat);
    EXPECT_EQ(mission->teams[1].divisions[3].movement_order, order_follow);
    // There is no group 8 in single player. The row reports an error, but the block goes on and
    // the run gives true.
    EXPECT_TRUE(run({{op_give_division_order, {8, 0, 1}}}));
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 1790: Invalid Group ID: 8"), std::string::npos);
}

// A session of a few player slots, each holding the agent slot_agent gives it, that writes down each
// order announcement a host sends (slot, ordering agent).
struct Announcing_network : Test_network {
    static constexpr int slots = 8;
    std::vector<std::pair<int, int>> sent;
    int find_player_by_agent(int agent) override {
        // The check for a negative agent comes first: an empty slot also answers -1, and without
        // the check a missing agent would match the first empty slot.
        for (int slot = 0; slot < slots; ++slot)
            if (agent >= 0 && player_agent(slot) == agent) return slot;
        return -1;
    }
    void send_order_announcement(int slot, const Order_message& message) override {
        sent.emplace_back(slot, message.agent);
    }
};

// A body from before a respawn stays pooled ahead of the player's new agent: the team's player acts
// through the agent its slot holds now, also when a script gives its order.
TEST_F(Battle_opcodes, InMultiplayerATeamsPlayerActsThroughTheSlotsAgentAfterARespawn) {
    constexpr int team = 3;
    Agent& old_body = spawn(team);
    old_body.player_no = team;
    old_body.life_state = life_killed;
    Agent& respawned = spawn(team);
    respawned.player_no = team;
    Announcing_network network;
    network.role = [] { return 2; };
    const int now = respawned.id;
    // The slot callback keeps the respawned agent's id by value. In this test the player slot has
    // the same number as the team, 3.
    network.slot_agent = [now](int slot) { return slot == team ? now : -1; };
    network.player_active = [](int slot) { return slot == team; };
    // The network is a local object that the context now refers to, so clear_test_network at the
    // end must take it out before it is destroyed.
    program_context().set_network(network);
    current_game->group_names[2] = "Archers"; // an announcement names the division it orders
    EXPECT_TRUE(run({{op_team_player_leads_division, {team, 2, 0}}}));
    EXPECT_EQ(mission->teams[team].divisions[2].leader, respawned.id);
    EXPECT_TRUE(run({{op_team_leader_is_player, {team, 2}}}));
    EXPECT_TRUE(run({{op_give_division_order, {team, 2, order_code_retreat}}}));
    EXPECT_EQ(mission->teams[team].divisions[2].movement_order, order_retreat);
    EXPECT_EQ(network.sent, (std::vector<std::pair<int, int>>{{team, respawned.id}}))
        << "announced as the respawned agent's order, to its player";
    // The old body still carries the same player number as the new agent. Only the agent that the
    // slot holds now counts, so a division led by the old body is not led by a player.
    mission->teams[team].divisions[2].leader = old_body.id;
    EXPECT_FALSE(run({{op_team_leader_is_player, {team, 2}}})) << "the old body leads for nobody";
    network.slot_agent = nullptr;
    EXPECT_FALSE(run({{op_team_leader_is_player, {team, 2}}})) << "no agent in the slot";
    // The earlier announcement is removed from the list, so that an empty list afterwards means
    // the order to division 4 was not announced.
    network.sent.clear();
    EXPECT_TRUE(run({{op_give_division_order, {team, 4, order_code_follow_me}}}));
    EXPECT_EQ(mission->teams[team].divisions[4].movement_order, order_follow) << "applied all the same";
    EXPECT_TRUE(network.sent.empty()) << "nobody to announce it";
    clear_test_network();
}

TEST_F(Battle_opcodes, DivisionWordsAndThePlayersLead) {
    mission->teams[1].divisions[0].movement_order = order_retreat;
    mission->teams[1].divisions[4].movement_order = order_follow;
    mission->teams[1].divisions[4].riding_order = 2;
    game_session().registers[4] = 44;
    EXPECT_TRUE(run({{op_store_division_movement, {reg(1), 1, 4}},
                     {op_store_division_movement, {reg(2), 1, 12}},
                     {op_store_division_riding, {reg(3), 1, 4}},
                     {op_store_division_riding, {reg(4), 1, -1}}}));
    EXPECT_EQ(game_session().registers[1], order_code_follow_me);
    EXPECT_EQ(game_session().registers[2], order_code_retreat) << "9 or more reads division 0";
    EXPECT_EQ(game_session().registers[3], 2);
    EXPECT_EQ(game_session().registers[4], 44) << "a negative division reaches no record";

    EXPECT_FALSE(run({{op_team_leader_is_player, {1, 3}}})) << "no player agent";
    Agent& player = spawn(1);
    mission->player_agent = player.id;
    mission->teams[1].divisions[3].leader = player.id;
    EXPECT_TRUE(run({{op_team_leader_is_player, {1, 3}}}));
    EXPECT_TRUE(run({{op_team_leader_is_player, {0, 3}}})) << "the player's own team counts";
    EXPECT_FALSE(run({{op_team_leader_is_player, {1, 2}}}));
    EXPECT_TRUE(run({{op_team_leader_is_player, {1, 9}}})) << "division 9: nothing, the row stays true";

    // The player takes division 5 and, with keep 0, lets go of division 3.
    EXPECT_TRUE(run({{op_team_player_leads_division, {1, 5, 0}}}));
    EXPECT_EQ(mission->teams[1].divisions[5].leader, player.id);
    EXPECT_EQ(mission->teams[1].divisions[3].leader, -1);
    EXPECT_TRUE(run({{op_team_player_leads_division, {1, 6, 1}}}));
    EXPECT_EQ(mission->teams[1].divisions[5].leader, player.id);
    EXPECT_EQ(mission->teams[1].divisions[6].leader, player.id);
    EXPECT_TRUE(run({{op_team_player_leads_division, {2, 7, 0}}}));
    EXPECT_EQ(mission->teams[2].divisions[7].leader, -1) << "not the player's team";
}

TEST_F(Battle_opcodes, EntryPointsSpawnBalanceAndLeaders) {
    qorFrame& from = position_registers()[3];
    make_identity_frame(from);
    // The x coordinate identifies the point when it is read back from entry point 4. The height of
    // -150 is not kept: the entry point ends up at 0.
    from.o = {1.0f, 2.0f, -150.0f, 1.0f};
    EXPECT_TRUE(
        run({{op_set_entry_point, {4, 3}}, {op_store_entry_point, {5, 4}}, {op_set_entry_point, {128, 3}}}));
    EXPECT_FLOAT_EQ(mission->entry_points[4].placed.o.z, 0.0f);
    EXPECT_FLOAT_EQ(position_registers()[5].o.x, 1.0f);
    // The balance is limited below at -32, and the read shows the limited value, not the one asked
    // for.
    EXPECT_TRUE(run({{op_set_spawn_balance, {-40}}, {op_store_spawn_balance, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], -32);

    Agent& a = spawn(2);
    // An agent placed in a team by spawn leads nothing, so the team has no leader until the second
    // opcode gives the agent its divisions.
    EXPECT_TRUE(run({{op_store_team_leader, {reg(2), 2}}}));
    EXPECT_EQ(game_session().registers[2], -1);
    EXPECT_TRUE(run({{op_team_leader_takes_divisions, {2, a.id}}, {op_store_team_leader, {reg(2), 2}}}));
    EXPECT_EQ(game_session().registers[2], a.id);
}

// A team's leader and its divisions' orders, read through every kind of cell, on groups that fail the
// check, a negative division, 9 or more and none: decoded as through their bodies, in single player
// and in multiplayer, where only the active players' groups and the spare one pass.
TEST_F(Battle_opcodes, TeamReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t of_1, of_2;  // division 4 of teams 1 and 2
        std::int64_t of_negative; // team 1, division -1
        std::int64_t of_first;    // team 1, division 12 or none: division 0
        std::int64_t of_5; // in multiplayer: team 5 (its player active) and the spare group, both unset
    };
    Agent& a = spawn(1);
    Agent& freed = spawn(1);
    // The leader belongs to the team, so that row gives a whatever the division. The others show
    // that division -1 stores nothing and that 12 reads division 0. The numbers are codes and not
    // the raw fields: weapon orders 0, 1 and 2, as set here, read as 2, 3 and 1.
    const Row rows[] = {
        {"leader", op_store_team_leader, a.id, -1, a.id, a.id, -1},
        {"formation", op_store_division_formation, 0, 1, unread, 1, 0},
        {"weapon order", op_store_division_third_state, 2, 1, unread, 3, 0},
        {"spacing", op_store_division_word, 3, 6, unread, 5, 4},
        {"movement", op_store_division_movement, order_code_follow_me, order_code_hold_position, unread,
         order_code_retreat, order_code_charge},
        {"riding", op_store_division_riding, 1, 0, unread, 2, 0},
    };
    Team& one = mission->teams[1];
    // Division 0 is put back to its defaults first, so that the fields set afterwards are the ones
    // that explain its expected values.
    one.divisions[0] = Division{};
    one.divisions[0].leader = freed.id; // not in use: the scan goes on
    one.divisions[0].weapon_order = 1;
    one.divisions[0].hold_fire = 1;
    one.divisions[0].spacing_code = 5;
    one.divisions[0].movement_order = order_retreat;
    one.divisions[0].riding_order = 2;
    // Division 0 names an agent that is freed below, so the search for the team's leader has to
    // pass over it and find a here in division 2.
    one.divisions[2].leader = a.id;
    one.divisions[4].weapon_order = 0;
    one.divisions[4].hold_fire = 0;
    one.divisions[4].spacing_code = 3;
    one.divisions[4].movement_order = order_follow;
    one.divisions[4].riding_order = 1;
    Team& two = mission->teams[2];
    two.divisions[4].weapon_order = 2;
    two.divisions[4].hold_fire = 1;
    two.divisions[4].spacing_code = 6;
    two.divisions[4].movement_order = order_hold;
    mission->agents.free(freed.id);
    const std::int64_t high = std::int64_t{1} << 32;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        for (const bool multiplayer : {false, true}) {
            SCOPED_TRACE(multiplayer);
            Test_network& network = test_network();
            // In multiplayer a group passes if its player slot is active. Only slot 5 is, besides
            // the spare group 250, so the same block is refused for teams 1 and 2 there but
            // accepted in single player.
            network.role = [multiplayer] { return multiplayer ? 2 : 0; };
            network.player_active = [](int slot) { return slot == 5; };
            // Team and division also come from cells: local 0 holds team 1, and registers 24 and
            // 25 hold team 2 and division 4.
            std::vector<Op> ops = {ops::assign(local(0), 1), ops::assign(reg(24), 2), ops::assign(reg(25), 4),
                                   ops::assign(global(3), unread)};
            for (int k = 38; k < 80; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            // Fourteen reads with markers in 60 to 73 and destinations in 38 to 49. The negated
            // one is at 7, so its marker is register 67, which fails in both modes.
            const std::vector<Op> reads = {
                {op, {reg(49), 1, 4}},
                {op, {local(1), local(0), 4}},
                {op, {global(3), reg(24), reg(25)}},
                {op, {reg(48), make_operand(4, 2), 4}},
                {op, {reg(47), -1, 4}}, // reported, nothing stored
                {op, {reg(46), 8, 4}},  // past the single player's groups
                {op, {5, 1, 4}},        // "Illegal lvalue"
                negated({op, {reg(44), 1, 4}}),
                {op, {reg(43), high + 2, 4}}, // the group's low 32 bits
                {op, {reg(42), 1, -1}},
                {op, {reg(41), 1, 12}},
                {op, {reg(40), 1}},
                {op, {reg(39), 5, 4}},
                {op, {reg(38), 250, 4}},
            };
            // Each in a try block of its own, r(60 + k) counting whether it held.
            for (std::size_t k = 0; k < reads.size(); ++k) {
                ops.push_back(ops::try_begin());
                ops.push_back(reads[k]);
                ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
                ops.push_back(ops::try_end());
            }
            ops.push_back(ops::assign(reg(29), local(1)));
            // As in the tests above, the first read is found from the end of the list: less the
            // closing assignment and four statements a read. The handler must be the same in both
            // network modes, since it is chosen by the kinds of cells.
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
                EXPECT_EQ(block.decoded_handler(first + 4), handler_read_object + local_form);
                EXPECT_EQ(block.decoded_handler(first + 8), handler_read_object);
            });
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            const std::string error = "SCRIPT ERROR ON OPCODE " + std::to_string(op) + ": Invalid Group ID: ";
            EXPECT_NE(outcome.log.find(error + "-1"), std::string::npos);
            EXPECT_EQ(r(47), unread);
            EXPECT_EQ(r(67), unread); // negated: fails
            // In single player groups 5 and 250 are not looked at, and the literal destination is
            // reported. In multiplayer that same read names group 1, which is already refused, so
            // its message is not checked there.
            if (!multiplayer) {
                EXPECT_NE(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                          std::string::npos);
                EXPECT_EQ(r(49), row.of_1);
                EXPECT_EQ(r(29), row.of_1); // over locals
                EXPECT_EQ(outcome.cells.back(), row.of_2);
                EXPECT_EQ(r(48), row.of_2);
                EXPECT_NE(outcome.log.find(error + "8"), std::string::npos);
                EXPECT_EQ(r(46), unread);
                EXPECT_EQ(r(44), row.of_1); // negated: stored, then failed
                EXPECT_EQ(r(43), row.of_2);
                EXPECT_EQ(r(42), row.of_negative);
                EXPECT_EQ(r(41), row.of_first);
                EXPECT_EQ(r(40), row.of_first);
                EXPECT_EQ(r(60), 1);
            } else {
                // Groups 1, 2 and 8 have no active player: reported, nothing stored.
                for (const char* id : {"1", "2", "8"})
                    EXPECT_NE(outcome.log.find(error + id), std::string::npos) << id;
                for (const int cell : {49, 48, 46, 44, 43, 42, 41, 40})
                    EXPECT_EQ(r(cell), unread) << cell;
                EXPECT_EQ(outcome.cells.back(), unread);
                // Team 5 and the spare group were not given any orders, so both must read as the
                // defaults listed in the last column.
                EXPECT_EQ(r(39), row.of_5);
                EXPECT_EQ(r(38), row.of_5);
                EXPECT_EQ(outcome.log.find(error + "5"), std::string::npos);
                EXPECT_EQ(outcome.log.find(error + "250"), std::string::npos);
            }
        }
    }
    clear_test_network();
}

// Whether one team holds another an enemy, decoded as through its body: through every kind of cell,
// negated, and with a team outside the relations (the test then holds, unreported).
TEST_F(Battle_opcodes, TeamEnemyTestRunsInlineAsThroughItsBody) {
    mission->team_relations[1].relation[2] = -1;
    mission->team_relations[2].relation[1] = -1;
    // Teams 0 and 1 see each other differently, 1 one way and 0 the other. Neither is -1, so
    // neither direction counts as enmity.
    mission->team_relations[0].relation[1] = 1;
    mission->team_relations[1].relation[0] = 0;
    const std::int64_t high = std::int64_t{1} << 32;
    const struct {
        Op test;
        bool holds;
    } cases[] = {
        {{op_teams_are_enemies, {1, 2}}, true},
        {{op_teams_are_enemies, {local(0), local(1)}}, true},
        {{op_teams_are_enemies, {reg(24), global(3)}}, true},
        {{op_teams_are_enemies, {0, 1}}, false},
        {{op_teams_are_enemies, {1, 0}}, false},
        {negated({op_teams_are_enemies, {1, 2}}), false},
        {negated({op_teams_are_enemies, {0, 1}}), true},
        {{op_teams_are_enemies, {8, 0}}, true},
        {{op_teams_are_enemies, {0, -1}}, true},
        {negated({op_teams_are_enemies, {8, 0}}), false},
        {{op_teams_are_enemies, {high + 1, 2}}, true}, // all 64 bits: no relation team
    };
    // The locals hold the teams in reverse, 2 and then 1, while register 24 and global 3 hold 1
    // and 2. The cases therefore ask from both sides.
    std::vector<Op> ops = {ops::assign(local(0), 2), ops::assign(local(1), 1), ops::assign(reg(24), 1),
                           ops::assign(global(3), 2)};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        ops.push_back(ops::try_begin());
        ops.push_back(cases[k].test);
        ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
        ops.push_back(ops::try_end());
    }
    const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
        // Four assignments and the opening of the first try come before, so 5 is the first
        // condition. Its two literals live in cells of their own and allow the local form; eight
        // further on, the operands are a register and a global.
        EXPECT_EQ(block.decoded_handler(5), handler_test_object + local_form); // literals in cells
        EXPECT_EQ(block.decoded_handler(5 + 8), handler_test_object);
    });
    // The markers are not set beforehand, unlike in the tests above. A condition that fails leaves
    // the 0 the registers start a run with.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(outcome.cells[60 + k], cases[k].holds ? 1 : 0) << k;
    EXPECT_EQ(outcome.log, "");
}

// Whether the scene placed an entry point, decoded as through its body: through every kind of cell,
// negated, on indices past the 128 points either way and past 32 bits (the result left, unreported).
TEST_F(Battle_opcodes, EntryPointTestRunsInlineAsThroughItsBody) {
    mission->entry_points[0].is_default = 0;
    mission->entry_points[4].is_default = 1;
    mission->entry_points[5].is_default = 0;
    // Any value but 0 counts as present. Point 127 is the last valid index and carries 2 to show
    // both at once.
    mission->entry_points[127].is_default = 2;
    const std::int64_t high = std::int64_t{1} << 32;
    const struct {
        Op test;
        bool holds;
    } cases[] = {
        {{op_entry_point_present, {4}}, true},          {{op_entry_point_present, {local(0)}}, false},
        {{op_entry_point_present, {reg(24)}}, true},    {{op_entry_point_present, {global(3)}}, false},
        {{op_entry_point_present, {5}}, false},         {negated({op_entry_point_present, {4}}), false},
        {negated({op_entry_point_present, {5}}), true}, {{op_entry_point_present, {128}}, true},
        {{op_entry_point_present, {-1}}, true},         {negated({op_entry_point_present, {128}}), false},
        {{op_entry_point_present, {high + 5}}, true}, // all 64 bits: no entry point
    };
    std::vector<Op> ops = {ops::assign(local(0), 5), ops::assign(local(1), 0), ops::assign(reg(24), 127),
                           ops::assign(global(3), 0)};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        ops.push_back(ops::try_begin());
        ops.push_back(cases[k].test);
        ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
        ops.push_back(ops::try_end());
    }
    // The first condition, at 5, has its literal in a cell and gets the local form. The third, two
    // try blocks on, reads a register and gets the plain one.
    const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
        EXPECT_EQ(block.decoded_handler(5), handler_test_object + local_form); // a literal in a cell
        EXPECT_EQ(block.decoded_handler(5 + 8), handler_test_object);
    });
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(outcome.cells[60 + k], cases[k].holds ? 1 : 0) << k;
    EXPECT_EQ(outcome.log, "");
}

// Whether the player agent holds an agent an ally, or an enemy by the mission's sides, decoded as
// through their bodies: through every kind of cell, negated, on ids not in use (reported; the test
// holds), with each side mode and with no player agent, which is read anew at each test.
TEST_F(Battle_opcodes, PlayerRelationTestsRunInlineAsThroughTheirBodies) {
    Agent& player = spawn(0);
    Agent& friend_ = spawn(1);
    Agent& foe = spawn(2);
    Agent& other = spawn(3);
    Agent& freed = spawn(1);
    const int gone = freed.id;
    mission->agents.free(gone);
    // The relations are wiped to 0 first, so the entries set below are the only ones that are not
    // neutral and other stays neither ally nor foe.
    for (Team_relation& relations : mission->team_relations)
        std::fill(std::begin(relations.relation), std::end(relations.relation), 0);
    mission->team_relations[0].relation[1] = 1;
    mission->team_relations[0].relation[2] = -1;
    mission->team_relations[1].relation[0] = -1; // the player's view answers, not the agent's
    // The enemy test changes its meaning with the sides. In mode 0, and in mode 2 with flag 1, it
    // asks for alliance, so friend_ passes and foe fails. In mode 1, and in mode 2 with flag 0, it
    // asks for enmity. The ally test gives the same answer in all four.
    const struct {
        const char* name;
        std::int32_t attacker_side, side_code;
        bool has_player;
        bool ally[3], enemy[3]; // of friend_, foe and other
    } cases[] = {
        {"side mode 0", 0, 0, true, {true, false, false}, {true, false, false}},
        {"side mode 1", 1, 1, true, {true, false, false}, {false, true, false}},
        {"side mode 2, flag 1", 2, 1, true, {true, false, false}, {true, false, false}},
        {"side mode 2, flag 0", 2, 0, true, {true, false, false}, {false, true, false}},
        {"no player agent", 1, 0, false, {false, false, false}, {false, false, false}},
    };
    constexpr std::int64_t unread = -7;
    const std::int64_t high = std::int64_t{1} << 32;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        mission->attacker_side = row.attacker_side;
        mission->player_side_code = row.side_code;
        // The player is changed through the mission between runs and without touching the agents,
        // so the condition must look it up when it runs.
        mission->player_agent = row.has_player ? player.id : -1;
        for (const std::int32_t op : {op_agent_is_ally, op_agent_is_enemy}) {
            SCOPED_TRACE(op);
            const bool* holds = op == op_agent_is_ally ? row.ally : row.enemy;
            // The three agents are also offered through cells: foe in local 0, other in register
            // 24 and friend_ in global 3.
            std::vector<Op> ops = {ops::assign(local(0), foe.id), ops::assign(reg(24), other.id),
                                   ops::assign(global(3), friend_.id)};
            for (int k = 60; k < 80; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            const struct {
                Op test;
                int of; // 0 friend_, 1 foe, 2 other; -1 an id not in use
                bool negated = false;
            } reads[] = {
                {{op, {friend_.id}}, 0},
                {{op, {local(0)}}, 1},
                {{op, {reg(24)}}, 2},
                {{op, {global(3)}}, 0},
                {{op, {make_operand(4, foe.id)}}, 1},
                {negated({op, {friend_.id}}), 0, true},
                {negated({op, {foe.id}}), 1, true},
                {{op, {high + friend_.id}}, 0}, // the id's low 32 bits
                {{op, {gone}}, -1},
                {{op, {-1}}, -1},
                {{op, {99}}, -1},
                {negated({op, {gone}}), -1, true},
            };
            for (std::size_t k = 0; k < std::size(reads); ++k) {
                ops.push_back(ops::try_begin());
                ops.push_back(reads[k].test);
                ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
                ops.push_back(ops::try_end());
            }
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                // No assignment follows the try blocks here, so only the four statements per entry
                // are taken off: 71 - 48 + 1 = 24 is the first condition.
                const int first = static_cast<int>(ops.size() - 4 * std::size(reads)) + 1;
                EXPECT_EQ(block.decoded_handler(first), handler_test_object + local_form);
                EXPECT_EQ(block.decoded_handler(first + 8), handler_test_object);
            });
            for (std::size_t k = 0; k < std::size(reads); ++k) {
                // An id not in use answers true. The marker is set when the answer and the
                // negation differ: the freed id passes plainly (true, not negated) and fails
                // negated (true, negated).
                const bool answer = reads[k].of < 0 || holds[reads[k].of]; // not in use: holds
                EXPECT_EQ(outcome.cells[60 + k], answer != reads[k].negated ? 1 : unread) << k;
            }
            const std::string warning =
                "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Agent ID: ";
            for (const std::string& id : {std::to_string(gone), std::string("-1"), std::string("99")})
                EXPECT_NE(outcome.log.find(warning + id), std::string::npos) << id;
        }
    }
}

} // namespace

namespace {

// ---- Blows and killing

TEST_F(Battle_opcodes, ScriptedBlowsCapTheDamageAndScaleIt) {
    Agent& attacker = spawn(0);
    Agent& victim = spawn(1);
    attacker.melee_damage_multiplier = 1.5f;
    victim.max_hit_points = 3000.0f;
    victim.set_health(3000.0f);
    // The damage of 5000 is first cut to 1000 and then scaled by the attacker's 1.5, which takes
    // 1500 of the 3000. Scaling before the limit would have taken no more than 1000.
    EXPECT_TRUE(run({{op_deal_agent_blow, {attacker.id, victim.id, 5000, 0}}}));
    EXPECT_FLOAT_EQ(victim.hit_points, 1500.0f);
    EXPECT_EQ(victim.has_stored_blow, 0) << "the victim processed the blow at once";
    // No weapons and no damage: nothing is dealt, but the blow is processed.
    EXPECT_TRUE(run({{op_deal_agent_blow, {attacker.id, victim.id, 0, 0}}}));
    EXPECT_FLOAT_EQ(victim.hit_points, 1500.0f);
    EXPECT_EQ(victim.has_stored_blow, 0);
    // Kind 7 is the size of the table and so its first invalid index. The blow is reported and
    // dropped, and the victim keeps its 1500.
    EXPECT_TRUE(run({{op_deal_agent_blow, {attacker.id, victim.id, 10, 7}}}));
    EXPECT_NE(log_text().find("Invalid Item Kind ID: 7"), std::string::npos);
    EXPECT_FLOAT_EQ(victim.hit_points, 1500.0f);
    victim.life_state = life_unconscious;
    // The second blow opcode stores a result in its first operand. The 44 shows that nothing is
    // stored when the victim is not alive.
    game_session().registers[1] = 44;
    EXPECT_TRUE(run({{op_deal_agent_blow_resolved, {reg(1), attacker.id, victim.id, 10, 0}}}));
    EXPECT_EQ(game_session().registers[1], 44) << "a victim that is not alive takes nothing";
}

TEST_F(Battle_opcodes, KillingOnlyALivingAgentAndNeverKnocksDown) {
    Agent& a = spawn(0);
    // With this mark set the agent would merely be knocked down. The kill must clear it first,
    // which the check after the run confirms.
    a.knock_down_only = 1;
    a.max_hit_points = 50.0f;
    a.set_health(50.0f);
    EXPECT_TRUE(run({{op_kill_agent, {a.id}}}));
    EXPECT_EQ(a.knock_down_only, 0);
    // Without a troop the death rules leave it unconscious; either way it is down, not alive.
    EXPECT_EQ(a.life_state, life_unconscious);
    EXPECT_FALSE(run({{op_agent_is_alive, {a.id}}}));
    // A second kill finds the agent no longer alive and leaves its state as it is. The statement
    // still succeeds.
    EXPECT_TRUE(run({{op_kill_agent, {a.id}}}));
    EXPECT_EQ(a.life_state, life_unconscious);
}

// ---- Rows on the AI, the division words, the ground and missiles

TEST_F(Battle_opcodes, AiGoalsAndTimersOnlyForAiAgents) {
    Agent& a = spawn(0);
    Agent& b = spawn(1);
    Agent& player = spawn(0);
    player.controller = controller_player;
    qorFrame& to = position_registers()[3];
    make_identity_frame(to);
    to.o = {4.0f, 5.0f, 0.0f, 1.0f};
    // Setting the target also sets goal kind 2 and puts the think timer 10000 seconds back, so
    // that the agent is long due to think again. The delay is in milliseconds, and 1500 becomes
    // 1.5.
    EXPECT_TRUE(run({{op_set_agent_target_agent, {a.id, b.id}}, {op_set_agent_ai_delay, {a.id, 1500}}}));
    EXPECT_EQ(a.ai.target_agent, b.id);
    EXPECT_EQ(a.ai.goal_kind, 2);
    EXPECT_NEAR(a.ai.think_timer.get_elapsed_time(), 10000.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a.ai_delay, 1.5f);
    // A point replaces the agent as the goal and changes the kind from 2 to 1. The y coordinate
    // shows that the position came from register 3.
    EXPECT_TRUE(run({{op_set_agent_target_point, {a.id, 3}}}));
    EXPECT_EQ(a.ai.goal_kind, 1);
    EXPECT_FLOAT_EQ(a.ai.target_position.y, 5.0f);
    // Clearing the target winds back the decision and order timers, in place of the think timer
    // used when setting one, so that both are due at the next look.
    EXPECT_TRUE(run({{op_clear_agent_target_agent, {a.id}}, {op_set_agent_ai_flag, {a.id, 1}}}));
    EXPECT_EQ(a.ai.target_agent, -1);
    EXPECT_NEAR(a.ai.decision_timer.get_elapsed_time(), 10000.0f, 1e-3f);
    EXPECT_NEAR(a.ai.order_timer.get_elapsed_time(), 10000.0f, 1e-3f);
    EXPECT_TRUE(run({{op_agent_ai_flag_set, {a.id}}}));
    EXPECT_TRUE(run({{op_set_agent_ai_flag, {a.id, 0}}}));
    EXPECT_FALSE(run({{op_agent_ai_flag_set, {a.id}}}));
    // The player's agent keeps its own goals, flags and delay; a negative delay changes nothing.
    EXPECT_TRUE(run({{op_set_agent_target_agent, {player.id, b.id}},
                     {op_set_agent_target_point, {player.id, 3}},
                     {op_set_agent_ai_flag, {player.id, 1}},
                     {op_set_agent_ai_delay, {player.id, 500}},
                     {op_set_agent_ai_delay, {a.id, -1}}}));
    EXPECT_EQ(player.ai.target_agent, -1);
    EXPECT_EQ(player.ai.goal_kind, 0);
    EXPECT_EQ(player.ai_flag_marked, 0);
    EXPECT_FLOAT_EQ(player.ai_delay, 0.0f);
    EXPECT_FLOAT_EQ(a.ai_delay, 1.5f);
    // No agent has id 30. The target was cleared before, so its -1 shows that the refused id was
    // not written.
    EXPECT_TRUE(run({{op_set_agent_target_agent, {a.id, 30}}}));
    EXPECT_NE(log_text().find("Invalid Agent ID: 30"), std::string::npos);
    EXPECT_EQ(a.ai.target_agent, -1);
}

TEST_F(Battle_opcodes, LeavingTheBattleOnceAndTheForcedDecision) {
    // The banner label shows whether the agent's label was refreshed: a refresh writes its
    // visibility over the mark.
    constexpr std::uint32_t unrefreshed = 0x77;
    // The label is a local object, so the two agents that borrow it must have their pointers
    // cleared before the test ends.
    qorMeta_mesh label;
    qorMesh* banner = new qorMesh;
    label.add_mesh(0, banner);
    // The mark is a mask that a refresh is expected to overwrite. Checking that it changed, and
    // later that it stayed, tells whether the label was refreshed without knowing the new mask.
    banner->visibility_mask = unrefreshed;
    Agent& a = spawn(0);
    a.body_meshes[26] = &label;
    EXPECT_TRUE(run({{op_agent_leave_battle, {a.id}}}));
    EXPECT_EQ(a.left_battle, 1);
    EXPECT_EQ(a.body_state, body_state_out);
    EXPECT_NE(banner->visibility_mask, unrefreshed);
    // Only an agent still on the field leaves: a second call and a dying one change nothing.
    banner->visibility_mask = unrefreshed;
    Agent& dying = spawn(0);
    // A body state of 1 stands for an agent that is already going down. Together with the agent
    // that has left, it covers the two ways of being off the field.
    dying.body_state = 1;
    dying.body_meshes[26] = &label;
    EXPECT_TRUE(run({{op_agent_leave_battle, {a.id}}, {op_agent_leave_battle, {dying.id}}}));
    EXPECT_EQ(banner->visibility_mask, unrefreshed);
    EXPECT_EQ(dying.left_battle, 0);
    EXPECT_EQ(dying.body_state, 1);
    a.body_meshes[26] = nullptr;
    dying.body_meshes[26] = nullptr;
    EXPECT_TRUE(run({{op_agent_leave_battle, {40}}}));
    EXPECT_NE(log_text().find("Invalid Agent ID: 40"), std::string::npos);

    // The forced decision starts from state 4 and decides at once: the remembered attacker is used up.
    Agent& b = spawn(1);
    // The state and the attacker are set so that a change can be seen, and the interval is 0 so
    // that a positive one afterwards proves a decision was made in the call itself.
    b.ai.state = 7;
    b.ai.last_attacker = a.id;
    b.ai.decision_interval = 0.0f;
    EXPECT_TRUE(run({{op_agent_start_ai_state_4, {b.id}}}));
    EXPECT_EQ(b.ai.last_attacker, -1);
    EXPECT_GT(b.ai.decision_interval, 0.0f);
    // The attacker is remembered again, so that the call with the unknown id 41 can be seen to
    // leave this agent's decision alone.
    b.ai.last_attacker = a.id;
    EXPECT_TRUE(run({{op_agent_start_ai_state_4, {41}}}));
    EXPECT_NE(log_text().find("Invalid Agent ID: 41"), std::string::npos);
    EXPECT_EQ(b.ai.last_attacker, a.id);
}

// Rain the scripts ask for slows what the rain slows: launches of bows and crossbows, a crossbow's
// blow, a soldier's pace and a horse's top speed. Snow slows none of them.
TEST_F(Battle_opcodes, RainFromTheScriptsSlowsLaunchersBlowsSoldiersAndHorses) {
    item_kinds[crossbow].flags = item_type_crossbow;
    item_kinds[crossbow].missile_speed = 60;
    item_kinds[bow].missile_speed = 50;
    Agent& bowman = spawn(0);
    bowman.items[0].set_kind(bow);
    bowman.wielded_item[0] = 0;
    Agent& crossbowman = spawn(0);
    crossbowman.items[0].set_kind(crossbow);
    crossbowman.wielded_item[0] = 0;
    Agent& victim = spawn(1, 0.0f, 5.0f);
    Agent& horse = spawn(0);
    horse.is_horse = 1;
    horse.motion_flags |= 1;
    horse.horse_item.set_kind(bow); // its speed of 50 makes the horse's top speed
    Missile bolt;
    bolt.launch_speed = 50.0f;
    bolt.base_damage = 20.0f;
    // The bolt's path runs 1 m up along +y, toward the victim at y = 5. Its launch speed is a
    // fixed 50, so a weaker blow in rain comes from the blow's own reckoning and not from a slower
    // launch.
    bolt.trajectory[0] = {0.0f, 0.0f, 1.0f, 0.0f};
    bolt.trajectory[1] = {0.0f, 1.0f, 1.0f, 0.0f};

    struct Measure {
        float bow, crossbow, blow, horse;
        bool soldier_slowed;
    };
    // Takes all five readings under the current weather. The horse's flags, state and speed are
    // set anew each time, since the previous reading has already braked it.
    auto measure = [&] {
        Measure m{};
        m.bow = bowman.get_missile_speed();
        m.crossbow = crossbowman.get_missile_speed();
        std::int32_t thrust = 0;
        compute_blow_damage(crossbowman.items[0], &bolt, m.blow, thrust, crossbowman.id, victim.id,
                            bolt.attack, false);
        horse.control.movement_flags = 0x10; // spurred on, already past its top speed
        horse.walk_state = 0x10;
        // The horse starts far above its top speed, so what is left after the update follows the
        // limit, and the limit is what the rain lowers.
        horse.speed[1] = 100.0f;
        update_movement_control(horse, 0.02f, false, 0);
        m.horse = horse.speed[1];
        m.soldier_slowed = gather_target_velocity_input(bowman).rain;
        return m;
    };
    ASSERT_TRUE(run({{op_set_weather, {0, 0}}}));
    const Measure dry = measure();
    // The checks below are ratios to the dry values. If a dry value were 0, they would hold
    // whatever the rain did.
    ASSERT_GT(dry.blow, 0.0f);
    ASSERT_GT(dry.horse, 0.0f);
    EXPECT_FALSE(dry.soldier_slowed);
    for (int kind : {rain_kind_rain, rain_kind_snow}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(run({{op_set_weather, {kind, 80}}}));
        const Measure wet = measure();
        const bool rain = kind == rain_kind_rain;
        // The launchers lose speed by the square root of their factor: a bow at 50 would drop to
        // about 47.4 and a crossbow at 60 to about 52.0. The blow and the horse take their
        // factors, 0.75 and 0.9, directly.
        EXPECT_FLOAT_EQ(wet.bow, dry.bow * (rain ? std::sqrt(0.9f) : 1.0f));
        EXPECT_FLOAT_EQ(wet.crossbow, dry.crossbow * (rain ? std::sqrt(0.75f) : 1.0f));
        EXPECT_FLOAT_EQ(wet.blow, dry.blow * (rain ? 0.75f : 1.0f));
        EXPECT_FLOAT_EQ(wet.horse, dry.horse * (rain ? 0.9f : 1.0f));
        EXPECT_EQ(wet.soldier_slowed, rain);
    }
}

TEST_F(Battle_opcodes, WeatherAndFogOfTheMission) {
    // The state becomes 3 only with a kind other than 0 and a strength above 50: snow at 50 leaves
    // 0, at 51 gives 3. Kind and strength are stored in each case, the strength as a fraction.
    const struct {
        std::int64_t kind, strength;
        int state;
    } weather[] = {{1, 80, 3}, {0, 80, 0}, {2, 50, 0}, {2, 51, 3}};
    for (const auto& c : weather) {
        SCOPED_TRACE(c.strength);
        mission->environment.weather_state = 0;
        EXPECT_TRUE(run({{op_set_weather, {c.kind, c.strength}}}));
        EXPECT_EQ(mission->environment.rain_kind, c.kind);
        EXPECT_FLOAT_EQ(mission->environment.rain_strength, static_cast<float>(c.strength) * 0.01f);
        EXPECT_EQ(mission->environment.weather_state, c.state);
    }

    skybox_table.count = 1;
    skybox_table.skyboxes = std::make_unique<Skybox[]>(1);
    // This word is the skybox's fog colour. The first fog call passes colour 0 and must leave it;
    // the second must overwrite it.
    skybox_table.skyboxes[0].last_word = static_cast<std::int32_t>(0xFF112233u);
    mission->environment.skybox = 0;
    mission->scene = new qorScene(-50.0f, -50.0f, 100.0f, 100.0f, 6, 6, mission_clock);
    const Scene_view_settings& fog = mission->scene->view_settings;
    // Colour 0 keeps the skybox's colour and hands it to the scene's fog.
    EXPECT_TRUE(run({{op_set_fog, {300, 0}}}));
    // The distance goes to three places: the game's overrides, the mission's environment and the
    // scene's view settings. The checks follow it through them, and the colour likewise.
    EXPECT_FLOAT_EQ(current_game->environment_overrides.fog_distance, 300.0f);
    EXPECT_EQ(current_game->environment_overrides.fog_colour, 0u);
    EXPECT_FLOAT_EQ(mission->environment.fog_distance, 300.0f);
    EXPECT_EQ(skybox_table.skyboxes[0].last_word, static_cast<std::int32_t>(0xFF112233u));
    EXPECT_EQ(fog.fog_enabled, 1);
    EXPECT_FLOAT_EQ(fog.fog_start, 1.0f);
    EXPECT_FLOAT_EQ(fog.fog_end, 300.0f);
    EXPECT_EQ(fog.fog_colour, 0xFF112233u);
    EXPECT_FLOAT_EQ(fog.fog_density, 0.01f);
    // A fog that ends at 2 m gets a density of 0.95, against 0.01 at 300 m, so the density rises
    // as the distance shrinks. The new colour is written to the skybox, the scene and the
    // overrides.
    EXPECT_TRUE(run({{op_set_fog, {2, 0xFF445566}}}));
    EXPECT_EQ(skybox_table.skyboxes[0].last_word, static_cast<std::int32_t>(0xFF445566u));
    EXPECT_EQ(fog.fog_colour, 0xFF445566u);
    EXPECT_FLOAT_EQ(fog.fog_density, 0.95f);
    EXPECT_EQ(current_game->environment_overrides.fog_colour, 0xFF445566u);

    // Without a mission both rows do nothing.
    set_current_mission(nullptr);
    // The values differ from those set before, so had either row taken effect, the kind of 2 or
    // the distance of 2 checked below would have changed.
    EXPECT_TRUE(run({{op_set_weather, {1, 90}}, {op_set_fog, {700, 0xFF000001}}}));
    set_current_mission(mission.get());
    EXPECT_EQ(mission->environment.rain_kind, 2);
    EXPECT_FLOAT_EQ(mission->environment.fog_distance, 2.0f);
    EXPECT_FLOAT_EQ(current_game->environment_overrides.fog_distance, 2.0f);
    skybox_table = Skybox_table{};
}

TEST_F(Battle_opcodes, FleeingTowardAPointOrTheZeroPoint) {
    Agent& a = spawn(0);
    Agent& b = spawn(0);
    qorFrame& to = position_registers()[2];
    make_identity_frame(to);
    to.o = {6.0f, 7.0f, 0.0f, 1.0f};
    // The register's position becomes the destination to which the agent retreats, and the agent
    // is marked as retreating in the same call.
    EXPECT_TRUE(run({{op_agent_flee, {a.id, 2}}}));
    EXPECT_EQ(a.is_retreating, 1);
    EXPECT_FLOAT_EQ(a.ai.saved_destination.x, 6.0f);
    // Register 0 is the zero point without a check; an invalid register reports and flees the same way.
    position_registers()[0].o = {9.0f, 9.0f, 0.0f, 1.0f};
    EXPECT_TRUE(run({{op_agent_flee, {b.id, 0}}}));
    EXPECT_EQ(b.is_retreating, 1);
    EXPECT_FLOAT_EQ(b.ai.saved_destination.x, 0.0f);
    EXPECT_EQ(log_text(), "");
    // A fresh agent is needed: the other two are already retreating, and the flag would prove
    // nothing on them.
    Agent& c = spawn(0);
    EXPECT_TRUE(run({{op_agent_flee, {c.id, 500}}}));
    EXPECT_NE(log_text().find("Invalid Register ID: 500"), std::string::npos);
    EXPECT_EQ(c.is_retreating, 1);
}

TEST_F(Battle_opcodes, StoredValuesAndTheSideTest) {
    Agent& a = spawn(1);
    a.left_battle = 1;
    a.weapon_action_state = 2;
    a.defence_state = 0;
    a.counter_b = 6;
    a.counter_c = -2;
    EXPECT_TRUE(run({{op_agent_post_update_flag_set, {a.id}},
                     {op_set_agent_order_value, {a.id, 12}},
                     {op_set_agent_update_switch, {a.id, 3}},
                     {op_store_agent_attack_action, {reg(1), a.id}},
                     {op_store_agent_defend_action, {reg(2), a.id}},
                     {op_store_agent_counter_b, {reg(3), a.id}},
                     {op_store_agent_counter_c, {reg(4), a.id}}}));
    EXPECT_EQ(a.order_value, 12);
    // The switch was given 3 and keeps 1, since it stores only whether the operand was zero. The
    // order value, by contrast, is stored as given.
    EXPECT_EQ(a.update_switch, 1);
    EXPECT_EQ(game_session().registers[1], 2);
    EXPECT_EQ(game_session().registers[2], 0);
    EXPECT_EQ(game_session().registers[3], 6);
    EXPECT_EQ(game_session().registers[4], -2);
    a.weapon_action_state = 5; // reloading is no attack
    a.defence_state = 2;
    a.left_battle = 0;
    EXPECT_FALSE(run({{op_agent_post_update_flag_set, {a.id}}}));
    EXPECT_TRUE(run(
        {{op_store_agent_attack_action, {reg(1), a.id}}, {op_store_agent_defend_action, {reg(2), a.id}}}));
    // The attack action reads 0 because state 5 is not an attack, although the field itself is not
    // 0. The defence has no such exception here and reads 2.
    EXPECT_EQ(game_session().registers[1], 0);
    EXPECT_EQ(game_session().registers[2], 2);

    // Side mode 0, or 2 with flag 1: alliance with the player agent; otherwise enmity.
    EXPECT_FALSE(run({{op_agent_is_enemy, {a.id}}})) << "no player agent";
    Agent& player = spawn(0);
    mission->player_agent = player.id;
    // The agent is in team 1 and the player in team 0, which are enemies by default. The modes
    // that ask for alliance therefore give false, and the two that ask for enmity give true.
    const struct {
        int mode, flag;
        bool holds;
    } cases[] = {{0, 0, false}, {1, 0, true}, {2, 1, false}, {2, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.flag);
        mission->attacker_side = c.mode;
        mission->player_side_code = c.flag;
        EXPECT_EQ(run({{op_agent_is_enemy, {a.id}}}), c.holds);
    }
}

TEST_F(Battle_opcodes, DivisionWordsPositionsAndEntryPresence) {
    // Only division 0 is filled in. The reads name divisions 0, 9 and 12 and must all arrive here,
    // while -1 must store nothing.
    Division& d = mission->teams[1].divisions[0];
    d.weapon_order = 1;
    d.hold_fire = 1;
    d.fire_at_will = 1;
    d.spacing_code = 5;
    d.order_position = {12.0f, 13.0f, 1.0f, 0.0f};
    game_session().registers[5] = 55;
    EXPECT_TRUE(run({{op_store_division_formation, {reg(1), 1, 0}},
                     {op_store_division_third_state, {reg(2), 1, 9}},
                     {op_store_division_word, {reg(3), 1, 12}},
                     {op_store_division_position, {4, 1, 9}},
                     {op_store_division_word, {reg(5), 1, -1}}}));
    EXPECT_EQ(game_session().registers[1], 1) << "plain formations: the hold-fire word";
    EXPECT_EQ(game_session().registers[2], 3);
    EXPECT_EQ(game_session().registers[3], 5);
    EXPECT_FLOAT_EQ(position_registers()[4].o.x, 12.0f);
    EXPECT_EQ(game_session().registers[5], 55);
    // With advanced formations the value comes from the fire-at-will word and no longer from
    // hold-fire, which is still 1. A word of 1 reads as 0 and a word of 2 as -1.
    module_settings.use_advanced_formation = 1;
    EXPECT_TRUE(run({{op_store_division_formation, {reg(1), 1, 0}}}));
    EXPECT_EQ(game_session().registers[1], 0) << "advanced: firing at will reads 0";
    d.fire_at_will = 2;
    EXPECT_TRUE(run({{op_store_division_formation, {reg(1), 1, 0}}}));
    EXPECT_EQ(game_session().registers[1], -1);

    // Order positions: inside the playable rectangle only, clamped into the scene bounds.
    mission->scene_min_x = mission->scene_min_y = 0.0f;
    // The playable rectangle runs from 0 to 100 both ways. The point at x = 5 is inside it but
    // nearer than 15 m to its edge, so it is moved to 15, and y = 50 needs no change.
    mission->scene_max_x = mission->scene_max_y = 100.0f;
    qorFrame& at = position_registers()[6];
    make_identity_frame(at);
    at.o = {5.0f, 50.0f, 0.0f, 1.0f};
    EXPECT_TRUE(run({{op_set_division_order_position, {1, 9, 6}}}));
    for (const Division& each : mission->teams[1].divisions) {
        EXPECT_FLOAT_EQ(each.order_position.x, 15.0f) << "15 m in from the edge";
        EXPECT_FLOAT_EQ(each.order_position.y, 50.0f);
    }
    // x = 150 is outside the rectangle. Such a point is dropped, not clamped to the far side, so
    // the division keeps the 15 it got before.
    at.o.x = 150.0f;
    EXPECT_TRUE(run({{op_set_division_order_position, {1, 2, 6}}}));
    EXPECT_FLOAT_EQ(mission->teams[1].divisions[2].order_position.x, 15.0f);
    EXPECT_TRUE(run({{op_set_division_order_position, {1, 2, 200}}}));
    EXPECT_NE(log_text().find("Invalid Register ID: 200"), std::string::npos);

    mission->entry_points[3].is_default = 1;
    mission->entry_points[4].is_default = 0;
    EXPECT_TRUE(run({{op_entry_point_present, {3}}}));
    EXPECT_FALSE(run({{op_entry_point_present, {4}}}));
    EXPECT_TRUE(run({{op_entry_point_present, {128}}})) << "outside 0-127: nothing, the row stays true";
}

TEST_F(Battle_opcodes, AmmunitionCountsAndTotals) {
    Agent& a = spawn(0);
    a.items[0].set_kind(bow);
    a.items[1].set_kind(arrows);
    a.items[2].set_kind(arrows);
    // Ten of the second quiver's 30 arrows are used, so 30 + 20 = 50 are left. The slot read gives
    // the 20 alone, and setting the total to 35 brings the sum over both quivers to that number.
    a.items[2].use_quantity(10);
    EXPECT_TRUE(run({{op_store_agent_ammo, {reg(1), a.id, 0}},
                     {op_store_agent_slot_amount, {reg(2), a.id, 2}},
                     {op_set_agent_ammo_total, {a.id, arrows, 35}},
                     {op_store_agent_ammo, {reg(3), a.id, 0}}}));
    EXPECT_EQ(game_session().registers[1], 50);
    EXPECT_EQ(game_session().registers[2], 20);
    EXPECT_EQ(game_session().registers[3], 35);
    game_session().registers[4] = 44;
    // Three refused calls: a negative total, a slot that holds no weapon and an unknown item kind.
    // Only the last is reported, and the total of 35 stands afterwards.
    EXPECT_TRUE(run({{op_set_agent_ammo_total, {a.id, arrows, -1}},
                     {op_store_agent_slot_amount, {reg(4), a.id, 4}},
                     {op_set_agent_ammo_total, {a.id, 9, 5}}}));
    EXPECT_EQ(game_session().registers[4], 44) << "slot 4 is no weapon slot";
    EXPECT_NE(log_text().find("Invalid Item Kind ID: 9"), std::string::npos);
    EXPECT_TRUE(run({{op_store_agent_ammo, {reg(3), a.id, 0}}}));
    EXPECT_EQ(game_session().registers[3], 35);
}

TEST_F(Battle_opcodes, EquipmentAmountsReadEightSlots) {
    Agent& a = spawn(0);
    a.items[2].set_kind(arrows);
    a.items[2].use_quantity(10);
    a.items[7].set_kind(arrows);
    a.items[7].use_quantity(25);
    const struct {
        std::int64_t slot;
        std::int64_t amount; // 44: nothing stored
    } cases[] = {{2, 20}, {7, 5}, {8, 44}, {-1, 44}};
    for (const auto& c : cases) {
        game_session().registers[4] = 44;
        EXPECT_TRUE(run({{op_store_agent_equipment_amount, {reg(4), a.id, c.slot}}}));
        EXPECT_EQ(game_session().registers[4], c.amount) << c.slot;
    }
    Engine_log.reset();
    EXPECT_TRUE(run({{op_store_agent_equipment_amount, {reg(4), 999, 2}}}));
    EXPECT_NE(log_text().find("Invalid Agent ID"), std::string::npos);
    EXPECT_EQ(game_session().registers[4], 44);
}

TEST_F(Battle_opcodes, PlacementTurnsThenFindsGroundOrTheFallback) {
    Agent& a = spawn(0);
    qorFrame& to = position_registers()[7];
    make_identity_frame(to);
    to.o = {20.0f, 30.0f, 4.0f, 1.0f};
    to.y_axis = {-1.0f, 0.0f, 0.0f, 0.0f}; // facing -x: yaw pi / 2
    a.smoothed_turn = 0.0f;
    // The agent stands 20 m south of the register's point, at height 0. The look toward it is
    // therefore (0, 20, 4), with a yaw of 0.
    a.position = {20.0f, 10.0f, 0.0f, 0.0f};
    EXPECT_TRUE(run({{op_place_agent, {a.id, 7, 1}}}));
    EXPECT_NEAR(a.smoothed_turn, 1.5707964f, 1e-5f);
    // It looked toward the register first: 20 m ahead along +y, 4 m up.
    EXPECT_FLOAT_EQ(a.control.look_dir.x, 0.0f);
    EXPECT_FLOAT_EQ(a.control.look_dir.y, 20.0f);
    EXPECT_FLOAT_EQ(a.control.look_dir.z, 4.0f);
    EXPECT_FLOAT_EQ(a.control.look_dirf, 0.0f);
    EXPECT_NEAR(a.movement_dirf, 1.5707964f, 1e-5f);
    // No ground in twenty tries: the fallback height.
    EXPECT_FLOAT_EQ(a.position.z, 10.0f);
    // The search for ground tries points around the target, so x may be off by a little, and the
    // comparison allows 0.2 m.
    EXPECT_NEAR(a.position.x, 20.0f, 0.2f);
    EXPECT_FLOAT_EQ(a.displayed_position.z, 10.0f);
    // A look that neither the point nor the register's facing would give, so the second call can
    // be seen to leave it alone. Its third operand is 0, which asks for no turn.
    a.control.look_dir = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(run({{op_place_agent, {a.id, 7, 0}}}));
    EXPECT_NEAR(a.smoothed_turn, 1.5707964f, 1e-5f) << "no turn without the flag";
    EXPECT_FLOAT_EQ(a.control.look_dir.x, 1.0f) << "nor a look";
    game_session().registers[1] = 5;
    EXPECT_TRUE(run({{op_store_agent_ai_mesh_face, {reg(1), a.id}}}));
    EXPECT_EQ(game_session().registers[1], -1) << "no AI mesh";
}

// A wall across x = 5 on flat ground; the prop instance 3 owns it.
TEST_F(Battle_opcodes, LinesOfSightAndTheGroundUnderAnAgent) {
    mission->scene = new qorScene(-50.0f, -50.0f, 100.0f, 100.0f, 6, 6, mission_clock);
    // The quad stands upright at x = 5, from y = -5 to 5 and up to 4 m. A line from the agent at
    // the origin to x = 10 at height 1 passes through it, and one to x = -10 does not.
    auto* wall = new qorQuad({5.0f, -5.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 4.0f, 0.0f},
                             {5.0f, -5.0f, 4.0f, 0.0f});
    wall->transform(qorFrame{});
    mission->scene->add_body_part(wall);
    Agent& a = spawn(0);
    qorFrame& target = position_registers()[8];
    make_identity_frame(target);
    target.o = {10.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_FALSE(run({{op_agent_sees_point, {a.id, 8}}}));
    target.o = {-10.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_TRUE(run({{op_agent_sees_point, {a.id, 8}}}));
    // The flag takes the wall out of the sight test, so the point that was hidden before can now
    // be seen.
    wall->flags |= 0x8000;
    target.o = {10.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_TRUE(run({{op_agent_sees_point, {a.id, 8}}})) << "parts with flag 0x8000 are passed over";

    pools.props_in_use = 5;
    qorEntity* entity = mission->scene->create_entity(0);
    entity->owner_kind = 12;
    entity->owner_id = 3;
    // The prop is found by following ids: the face under the agent names an entity, and that
    // entity's owner kind 12 and owner id 3 name the prop instance. Each link is set by hand here.
    wall->owner_id = entity->id;
    a.ground_face = wall;
    EXPECT_TRUE(run({{op_agent_stands_on_prop, {3, a.id}}}));
    EXPECT_FALSE(run({{op_agent_stands_on_prop, {2, a.id}}}));
    // The agent still has the same ground under it, but only a living one counts as standing on a
    // prop.
    a.life_state = life_unconscious;
    EXPECT_FALSE(run({{op_agent_stands_on_prop, {3, a.id}}}));
    a.ground_face = nullptr;
    // Five props are in use, so 7 is unknown. As with agent ids, the condition then reports and
    // holds, even though the agent has no ground face at all.
    EXPECT_TRUE(run({{op_agent_stands_on_prop, {7, a.id}}}));
    EXPECT_NE(log_text().find("Invalid Scene_prop Instance ID: 7"), std::string::npos);
}

std::vector<int> sent_missiles;

TEST_F(Battle_opcodes, MissilesFromAClientStayLocalAndAHostSendsThem) {
    Agent& a = spawn(0);
    struct Missile_network : Test_network {
        void send_create_missile(const Missile& m) override { sent_missiles.push_back(m.shooter); }
    };
    // Static, because the program context keeps a reference to it and the test does not take it
    // back before returning.
    static Missile_network missile_network;
    missile_network.role = [] { return role; };
    program_context().set_network(missile_network);
    sent_missiles.clear();
    qorFrame& from = position_registers()[9];
    make_identity_frame(from);
    from.o = {0.0f, 0.0f, 1.5f, 1.0f};
    // A client launches the missile for itself and marks it as predicted, but sends nothing. The
    // speed of 4000 is fixed point, 40 with a multiplier of 100.
    role = 1;
    EXPECT_TRUE(run({{op_launch_missile, {a.id, 9, 4000, bow, 0, arrows, 0}}}));
    ASSERT_EQ(mission->flying_missiles.size(), 1u);
    EXPECT_EQ(mission->flying_missiles[0].predicted, 1);
    EXPECT_EQ(mission->flying_missiles[0].shooter, a.id);
    EXPECT_TRUE(sent_missiles.empty());
    role = 2;
    EXPECT_TRUE(run({{op_launch_missile, {a.id, 9, 4000, bow, 0, arrows, 0}}}));
    EXPECT_EQ(sent_missiles, std::vector<int>{a.id});
    // The ammunition kind 9 is invalid, so the launch is reported and not sent. The count of one
    // sent missile at the end covers this call as well.
    EXPECT_TRUE(run({{op_launch_missile, {a.id, 9, 4000, bow, 0, 9, 0}}}));
    EXPECT_NE(log_text().find("Invalid Item Kind ID: 9"), std::string::npos);
    fixed_point_multiplier() = 0;
    EXPECT_TRUE(run({{op_launch_missile, {a.id, 9, 4000, bow, 0, arrows, 0}}}));
    EXPECT_EQ(sent_missiles.size(), 1u) << "no speed without a multiplier";
}

} // namespace

TEST_F(Battle_opcodes, RefillingAmmunitionFillsEveryQuiverOfTheAgent) {
    Agent& a = spawn(0);
    a.items[0].set_kind(bow);
    a.items[1].set_kind(arrows);
    // The first quiver is empty and the second has 20 left, so the sum of 60 is reached only if
    // both are filled up to their 30.
    a.items[1].use_quantity(30);
    a.items[2].set_kind(arrows);
    a.items[2].use_quantity(10);
    // A further operand is passed on by some modules and changes nothing.
    EXPECT_TRUE(run({{op_refill_agent_ammo, {a.id}}, {op_store_agent_ammo, {reg(1), a.id, 0}}}));
    EXPECT_EQ(game_session().registers[1], 60);
    a.items[1].use_quantity(5);
    EXPECT_TRUE(run({{op_refill_agent_ammo, {a.id, 7}}, {op_store_agent_slot_amount, {reg(2), a.id, 1}}}));
    EXPECT_EQ(game_session().registers[2], 30);
    EXPECT_EQ(log_text(), "");

    // Ten arrows are taken again, so that a refused refill can be told from one that went through
    // by the 20 left in this slot.
    a.items[2].use_quantity(10);
    Agent& gone = spawn(0);
    const int gone_id = gone.id;
    mission->agents.free(gone_id);
    // Three kinds of unusable id: one far past the pool, a negative one and one that was in use
    // and has been freed.
    for (const std::int64_t bad : {std::int64_t{999}, std::int64_t{-1}, std::int64_t{gone_id}}) {
        Engine_log.reset();
        EXPECT_TRUE(run({{op_refill_agent_ammo, {bad}}}));
        EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 1728: Invalid Agent ID: " + std::to_string(bad)),
                  std::string::npos)
            << log_text();
    }
    EXPECT_TRUE(run({{op_store_agent_slot_amount, {reg(2), a.id, 2}}}));
    EXPECT_EQ(game_session().registers[2], 20) << "a refused row refills nothing";
}

TEST_F(Battle_opcodes, TheCompanionFlagChangesOnlyAnAgentThatCarriesTheRecord) {
    Agent& a = spawn(0);
    Agent& b = spawn(0);
    EXPECT_EQ(a.companion, nullptr) << "no spawn makes one";
    // Without the record the flag has nowhere to go. The opcode must neither create the record nor
    // report anything, since the agent itself is valid.
    EXPECT_TRUE(run({{op_set_agent_companion_flag, {a.id, 1}}}));
    EXPECT_EQ(a.companion, nullptr);
    EXPECT_EQ(log_text(), "");

    b.companion = std::make_unique<Agent_companion>();
    // The flag keeps only whether the operand was zero: 5 is stored as 1, and 0 clears it.
    EXPECT_TRUE(run({{op_set_agent_companion_flag, {b.id, 5}}}));
    EXPECT_EQ(b.companion->flag, 1);
    EXPECT_TRUE(run({{op_set_agent_companion_flag, {b.id, 0}}}));
    EXPECT_EQ(b.companion->flag, 0);

    Engine_log.reset();
    EXPECT_TRUE(run({{op_set_agent_companion_flag, {77, 1}}}));
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 2096: Invalid Agent ID: 77"), std::string::npos)
        << log_text();
    EXPECT_EQ(b.companion->flag, 0);
    // A new spawn of the record starts without one.
    b.reset();
    EXPECT_EQ(b.companion, nullptr);
}

TEST_F(Battle_opcodes, TheTimeOfDayIsSetOnlyByTheTriggersBeforeTheSpawns) {
    // Hours wrap at 24: 30 becomes 6 and 24 becomes 0. The -1 put in before each run stays when
    // the event is -20 or 0, which shows that the opcode did nothing there.
    const struct {
        int event;
        std::int64_t hour;
        float time;
    } cases[] = {{-19, 5, 5.0f}, {-19, 30, 6.0f}, {-19, 24, 0.0f}, {-20, 9, -1.0f}, {0, 9, -1.0f}};
    for (const auto& c : cases) {
        mission->environment.time_of_day = -1.0f;
        // The block is run by hand because the fixture's run helper passes event 0, and here the
        // event is what decides whether the time may be set.
        Statement_block block;
        load_ops(block, {{op_set_mission_time_of_day, {c.hour}}});
        EXPECT_TRUE(block.run(c.event));
        EXPECT_EQ(mission->environment.time_of_day, c.time) << c.event << " " << c.hour;
    }
}
