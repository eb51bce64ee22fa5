/*
 * Checks the start and reset state of the records a battle keeps in pools: agents, missiles and
 * fading entities, along with mission objects and the collector of contact points. The tests share
 * one pattern: dirty a record as an earlier occupant would, move the mission clock, reset, and
 * then tell restored fields from those left for the spawn or launch to fill. Moving the clock
 * between steps is what separates a restarted timer from one that was kept. The last test drives
 * the look-ahead of the agent loop over records that drop out while it runs.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Fading_out_entity.h"
#include "program/src/agents/Missile.h"
#include "program/src/agents/Mission_object_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Agent_record_test : ::testing::Test {
    // The timer checks compare start values exactly, so each test begins from reset clocks.
    void SetUp() override { reset_clocks(); }
};

} // namespace

TEST_F(Agent_record_test, ResetStoresTheStartValuesAndLeavesItemsAlone) {
    Id_pool<Agent> pool;
    const int id = pool.allocate();
    Agent& agent = *pool.record_at(id);
    // What an earlier occupant left behind.
    agent.walk_state = 3;
    agent.couch_readiness = 0.2f;
    agent.ai_mesh_check_position = {};
    agent.ragdoll_group = 4;
    agent.rider_left_time = 12.0f;
    agent.items[2].kind = 77;
    agent.item_usable[2] = 1;
    agent.is_horse = 1;
    // 0 is a valid id, so a reset has to store -1 and not just zero the field.
    agent.horse_id = 0;
    agent.hit_points = 40.0f;
    agent.hit_points_int = 40;
    agent.action_channels[1].action = 12;
    agent.action_channels[1].speed = 3.0f;
    agent.action_channels[0].forced_progress = 0.5f;
    agent.ai.state = 4;
    agent.ai.decision_interval = 7.0f;
    agent.has_stored_blow = 1;
    agent.stored_blow.attacker = 3;
    agent.stored_blow.missile_direction = {0.0f, 0.0f, 1.0f, 0.0f};
    agent.control.movement_flags = 0x200;
    agent.grid_entry.cell_x = 9;
    agent.has_relation_overrides = 1;
    agent.relation_override_agents.push_back(2);
    // Set after the fields are dirtied, so a timer that starts at 500000 was restarted by the
    // reset itself.
    Clocks[mission_clock] = 500000;

    agent.reset();

    EXPECT_EQ(agent.walk_state, 1);
    EXPECT_EQ(agent.couch_readiness, 1.0f);
    // The check position is put far outside and not at the origin; note that y is 10000 while x
    // and z are 100000.
    EXPECT_EQ(agent.ai_mesh_check_position.x, 100000.0f);
    EXPECT_EQ(agent.ai_mesh_check_position.y, 10000.0f);
    EXPECT_EQ(agent.ai_mesh_check_position.z, 100000.0f);
    EXPECT_EQ(agent.ragdoll_group, -1000);
    EXPECT_EQ(agent.rider_left_time, 1e7f);
    EXPECT_EQ(agent.items[2].kind, 77) << "the spawn fills the items itself";
    EXPECT_EQ(agent.item_usable[2], 1);
    EXPECT_EQ(agent.horse_id, -1);
    // A reset record has no hit points, neither as a float nor as an integer.
    EXPECT_EQ(agent.hit_points, 0.0f);
    EXPECT_EQ(agent.hit_points_int, 0);
    EXPECT_EQ(agent.action_channels[1].action, -1);
    EXPECT_EQ(agent.action_channels[1].speed, 1.0f);
    EXPECT_EQ(agent.action_channels[0].forced_progress, -1.0f);
    EXPECT_EQ(agent.ai.state, 0);
    EXPECT_EQ(agent.ai.decision_interval, 0.1f);
    EXPECT_EQ(agent.ai.goal_position.x, -3.0f);
    EXPECT_EQ(agent.has_stored_blow, 0);
    EXPECT_EQ(agent.stored_blow.attacker, -1);
    EXPECT_EQ(agent.stored_blow.missile_direction.z, 1.0f) << "the missile vectors stay as they were";
    EXPECT_EQ(agent.control.movement_flags, 0);
    EXPECT_EQ(agent.grid_entry.cell_x, 0);
    EXPECT_TRUE(agent.relation_override_agents.empty());
    EXPECT_EQ(agent.division_timer.start, 500000) << "restarted";
    EXPECT_EQ(agent.body_state_timer.start, 500000);
    EXPECT_EQ(agent.division_timer.clock_index, mission_clock);
    // The id and the in-use mark come from the pool's allocation, and a reset must leave them
    // alone or the pool would lose track of the record.
    EXPECT_EQ(agent.id, id);
    EXPECT_EQ(agent.in_use, 1);

    // Neither kind until the spawn says which.
    EXPECT_EQ(agent.is_horse, -1);
    // is_horse has three states, and at -1 both questions answer no, so one cannot be taken as the
    // opposite of the other.
    EXPECT_FALSE(agent.is_human());
    EXPECT_FALSE(agent.is_horse_agent());
    EXPECT_EQ(agent.get_head_height(), 1.5f);
}

// What a record keeps from one life to the next: what the spawn fills itself, the timers that run on,
// and the storage of the arrays it empties. The per-life fields of a reused record read as those of a
// record that never lived.
TEST_F(Agent_record_test, ResetKeepsWhatTheSpawnFillsAndTheTimersThatRunOn) {
    Id_pool<Agent> pool;
    Agent& reused = *pool.record_at(pool.allocate());
    // Allocated but never dirtied, this record gives the values that the reused one is compared
    // with.
    Agent& unused = *pool.record_at(pool.allocate());
    Clocks[mission_clock] = 7000;
    reused.control_timer.restart();
    reused.sprint_timer.restart();
    // Arming puts the timer's start into the future: 7000 plus two units of ticks.
    reused.get_off_guard.arm_once(2.0f);
    reused.coarse_cell[1] = 6;
    reused.division_rank = 3;
    reused.armour[1] = 24;
    reused.spawn_equipment[4] = 9;
    reused.overrides[0] = 31;
    reused.max_hit_points = 60.0f;
    reused.control.instant_turn = 1;
    reused.riding_link_state = 2;
    reused.companion = std::make_unique<Agent_companion>();
    reused.step_contacts.assign(40, nullptr);
    reused.contact_agents.assign(40, 1);
    reused.timed_agents.assign(40, 1);
    // Taken while the array holds 40 entries; the same capacity after the reset shows that its
    // storage was kept.
    const std::size_t contacts_capacity = reused.step_contacts.capacity();
    // A life's worth of per-life state.
    reused.position = {4.0f, 5.0f, 6.0f, 0.0f};
    reused.smoothed_velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    reused.team = 3;
    reused.life_state = life_killed;
    reused.body_state = body_state_handed_over;
    reused.kill_count = 5;
    // Any address that is not null will do here; the test compares the pointer and never follows
    // it.
    reused.body_meshes[3] = reinterpret_cast<qorMeta_mesh*>(&reused);
    reused.movement_frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    reused.body_frame.x_axis = {0.0f, 2.0f, 0.0f, 0.0f};
    reused.factor_c = 0.5f;
    reused.counter_c = 8;
    // From here 7000 marks a timer that the reset left running and 9000 one that it restarted.
    Clocks[mission_clock] = 9000;

    reused.reset();
    unused.reset();

    EXPECT_EQ(reused.control_timer.start, 7000) << "control resumes on its own time";
    EXPECT_EQ(reused.sprint_timer.start, 7000);
    // The reset clears the armed flag and leaves the start time, so the timer's value means
    // nothing unless armed is set.
    EXPECT_EQ(reused.get_off_guard.armed, 0);
    EXPECT_EQ(reused.get_off_guard.timer.start, 7000 + 2 * ticks_per_unit) << "only disarmed";
    EXPECT_EQ(reused.coarse_cell[1], 6);
    EXPECT_EQ(reused.division_rank, 3);
    EXPECT_EQ(reused.armour[1], 24);
    EXPECT_EQ(reused.spawn_equipment[4], 9);
    EXPECT_EQ(reused.overrides[0], 31);
    EXPECT_EQ(reused.max_hit_points, 60.0f);
    EXPECT_EQ(reused.control.instant_turn, 1);
    EXPECT_EQ(reused.riding_link_state, 2);
    // The companion is owned through a unique_ptr, so setting it to null also destroys it.
    EXPECT_EQ(reused.companion, nullptr);
    EXPECT_TRUE(reused.step_contacts.empty());
    EXPECT_TRUE(reused.contact_agents.empty());
    EXPECT_TRUE(reused.timed_agents.empty());
    EXPECT_EQ(reused.step_contacts.capacity(), contacts_capacity) << "emptied, not freed";

    // Compared with the untouched record instead of a literal, so the test holds whatever the
    // start value is.
    EXPECT_EQ(reused.position.x, unused.position.x);
    EXPECT_EQ(reused.smoothed_velocity.x, unused.smoothed_velocity.x);
    EXPECT_EQ(reused.team, -1);
    EXPECT_EQ(reused.life_state, life_not_spawned);
    EXPECT_EQ(reused.body_state, body_state_active);
    EXPECT_EQ(reused.kill_count, 0);
    EXPECT_EQ(reused.body_meshes[3], nullptr);
    EXPECT_EQ(reused.factor_c, 1.0f);
    EXPECT_EQ(reused.counter_c, 0);
    // Both frames go back to identity axes with the origin at 0 and its w at 1.
    for (const qorFrame* frame : {&reused.movement_frame, &reused.body_frame}) {
        EXPECT_EQ(frame->x_axis.x, 1.0f);
        EXPECT_EQ(frame->x_axis.y, 0.0f);
        EXPECT_EQ(frame->o.x, 0.0f);
        EXPECT_EQ(frame->o.w, 1.0f);
    }
    for (const qorTimer* timer : {&reused.use_timer, &reused.division_timer, &reused.ragdoll_timer,
                                  &reused.death_timer, &reused.received_position_timer})
        EXPECT_EQ(timer->start, 9000) << "restarted on the mission clock";
}

TEST_F(Agent_record_test, ConstructionGivesEveryRecordOfAChunkItsFirstState) {
    Id_pool<Agent> pool;
    // Adds records without allocating any, so the loop sees what construction alone leaves in ids
    // 0 to 15.
    pool.add_chunk();
    for (int id = 0; id < 16; ++id) {
        const Agent& agent = *pool.record_at(id);
        EXPECT_EQ(agent.id, id);
        // Each record must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&agent) % 16, 0u);
        EXPECT_EQ(agent.attack.direction, -1);
        EXPECT_EQ(agent.get_off_guard.armed, 0);
        EXPECT_EQ(agent.grid_entry.node, nullptr);
        EXPECT_EQ(agent.cast_collector.point_count(), 0);
        // A slot far into the array is read, to show that the initial state reaches beyond the
        // first entries.
        EXPECT_EQ(agent.ai.path_slots[1023].edge, nullptr);
        EXPECT_EQ(agent.stored_blow.push_direction.x, 1.0f);
    }
}

TEST(Agent_collector, PointsSpillPastTheInlineEightAndResetEmptiesThem) {
    MyAgentPointCollector collector;
    // Eleven points fill the eight inline places and spill three, so index 7 is the last inline
    // point and index 10 the last spilled one.
    for (int i = 0; i < 11; ++i) {
        Agent_contact_point point;
        point.distance = static_cast<float>(i);
        collector.add_cd_point(point);
    }
    ASSERT_EQ(collector.point_count(), 11);
    EXPECT_EQ(collector.point(7).distance, 7.0f);
    EXPECT_EQ(collector.point(10).distance, 10.0f);
    EXPECT_TRUE(collector.has_spilled());
    // Lowered so that the reset can be seen to put it back to FLT_MAX, where no distance is cut
    // off.
    collector.early_out_distance = 1.0f;
    collector.reset();
    EXPECT_EQ(collector.point_count(), 0);
    EXPECT_EQ(collector.early_out_distance, FLT_MAX);
    // Emptying and giving back the storage are separate calls; after this one the collector no
    // longer counts as spilled.
    collector.release_storage();
    EXPECT_FALSE(collector.has_spilled());
}

TEST(Battle_records, MissileObjectAndFadingResetsTouchOnlyTheirOwnFields) {
    reset_clocks();
    Id_pool<Missile> missiles;
    Missile& missile = *missiles.record_at(missiles.allocate());
    EXPECT_EQ(missile.stuck_agent, -1);
    EXPECT_EQ(missile.stuck_bone, -1);
    EXPECT_EQ(missile.stuck_object, -1);
    EXPECT_EQ(missile.attack.direction, -1);
    missile.state = missile_stuck_in_agent;
    missile.stuck_agent = 4;
    missile.predicted = 1;
    // The shooter is not among the fields a reset clears, so 8 must survive it.
    missile.shooter = 8;
    Clocks[mission_clock] = 900;
    missile.reset();
    EXPECT_EQ(missile.state, missile_flying);
    EXPECT_EQ(missile.stuck_agent, -1);
    EXPECT_EQ(missile.predicted, 0);
    EXPECT_EQ(missile.shooter, 8);
    // The clock stands at 900, so a start of 0 shows that the reset did not restart this timer.
    EXPECT_EQ(missile.flight_timer.start, 0) << "the flight timer is the launch's";
    const Missile copy = missile;
    EXPECT_EQ(copy.shooter, 8);
    EXPECT_EQ(copy.id, missile.id);

    Mission_object_record object;
    qorFrame start;
    start.o = {3.0f, 4.0f, 5.0f, 1.0f};
    // With 1 as the first argument the variation 300 is cut down to 127; the second fill, with 2,
    // keeps 300. A null name gives an empty one.
    object.fill(1, 0, 300, start, "entry");
    EXPECT_EQ(object.variation_id, 127) << "entry numbers stay below 128";
    EXPECT_EQ(object.placed_frame.o.y, 4.0f);
    EXPECT_EQ(object.parent, -1);
    object.fill(2, 12, 300, start, nullptr);
    EXPECT_EQ(object.variation_id, 300);
    EXPECT_TRUE(object.name.is_empty());
    object.set_lifetime(2.5f);
    EXPECT_EQ(object.do_prune, 1);
    // The timer's start is set to the moment the object runs out: the clock's 900 plus 2.5 units
    // of 100000 ticks.
    EXPECT_EQ(object.lifetime_timer.start, 900 + 250000);
    // 8 still counts as a spawned item and 9 does not.
    EXPECT_TRUE(is_spawned_item_meta_type(8));
    EXPECT_FALSE(is_spawned_item_meta_type(9));

    Id_pool<Fading_out_entity> fading;
    Clocks[mission_clock] = 1000;
    // A claimed record is ready to fade: its timer starts at the current clock, and both flags are
    // already set.
    Fading_out_entity& entity = *fading.claim(3);
    EXPECT_EQ(entity.fade_timer.start, 1000);
    EXPECT_EQ(entity.fade_duration, 3.0f);
    EXPECT_EQ(entity.remove_when_done, 1);
    EXPECT_EQ(entity.fading_out, 1);
}

// The agent loop's look-ahead keeps the ids it found ahead between updates. An agent that leaves the
// battle, or turns out of the loop's kind, while it waits among them must not have its record's
// pointers followed: its entity is gone (here an object whose table is empty, which a call through
// would crash on).
TEST(Agent_update_lookahead, FollowsNoPointerOfAnAgentThatLeftWhileItWaitedAhead) {
    Id_pool<Agent> pool;
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(pool.allocate());
    // The loop visits agents in id order, and the indices below rely on ids[0] being the lowest.
    std::sort(ids.begin(), ids.end());
    // Zero bytes with the size of an entity: reading the address works, but a virtual call through
    // it would crash.
    alignas(64) static unsigned char gone[sizeof(qorStrategic_entity)] = {};
    Agent_update_lookahead ahead(pool, false);
    // This first call lets the look-ahead gather the ids that wait ahead of the first agent.
    ahead.before_update(ids[0]);
    // In the first agent's update the third leaves and the fourth becomes a horse, both among those
    // the look-ahead found.
    pool.record_at(ids[2])->body_entity = reinterpret_cast<qorEntity*>(gone);
    // Freed after its pointer was changed, so the record is out of use while still holding the
    // address of the dead entity.
    pool.free(ids[2]);
    // The loop runs over agents that are not horses, so this one falls out of it while staying
    // allocated.
    pool.record_at(ids[3])->is_horse = 1;
    pool.record_at(ids[3])->body_entity = reinterpret_cast<qorEntity*>(gone);
    // The loop goes on in id order over the agents still of its kind.
    for (int k : {1, 4, 5, 6, 7, 8})
        ahead.before_update(ids[static_cast<std::size_t>(k)]);
    // There is no value to compare: reaching this line means that neither dead pointer was
    // followed.
    SUCCEED();
}
