// The client's prediction of its own agent: the rings, the replay from the host's confirmed state
// through the real movement steps on a flat physics ground, and the echo of the player's actions.
#include "program/src/multiplayer/Client_prediction.h"

#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/multiplayer/Network_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/agents/Battle_fixture.h"
#include "tests/support/Ground_mesh.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The echo test counts half a second as 50000 ticks, so one frame is 1666.67 ticks, cut to 1666 by
// the integer cast. Expected stamps must be cut the same way before they are multiplied.
constexpr float frame_seconds = 1.0f / 60.0f;
class Client_prediction : public Battle_fixture {
  protected:
    qorEntity model;
    Prediction_rings rings;
    // Level ground at z = 0: one face of the battle's scene and the same square in the physics world.
    qorScene scene{-80.0f, -80.0f, 80.0f, 80.0f, 3, 3, mission_clock};
    Ground_mesh ground{-70.0f, -70.0f, 1, 140.0f, [](float, float) { return 0.0f; }};
    qorQuad* flat_face = nullptr;

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(600);
        flat_face = file_level_face(scene, -70, -70, 70, 70, 0.0f);
        battle.scene = &scene;
        physics_manager().reset();
        // The physics world reaches 10 past the ground's square on every side and leaves room
        // below and above z = 0. The old world is dropped first, since the manager is shared
        // between tests.
        physics_manager().create_world({-80, -80, -50, 0}, {80, 80, 100, 0});
        ground.add_to_physics();
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) {
                a->body_entity = nullptr; // the fixture's
                a->destroy();             // proxies before the world
            }
        physics_manager().reset();
        // The scene is a member of this class, so the battle lets go of it before the base fixture
        // tears down.
        battle.scene = nullptr;
        Battle_fixture::TearDown();
    }

    // The player's agent at the origin, facing and walking along +y.
    Agent& player() {
        Agent& a = spawn();
        a.controller = controller_player;
        a.position = {0, 0, 0, 0};
        a.ground_face = flat_face;
        // Body and look direction agree, so the facing step has nothing to turn and the walk stays
        // on its line along y. A shift along x can then only come from a confirmed state.
        a.set_yaw(0.0f);
        a.control.look_dirf = 0.0f;
        a.control.movement_flags = move_forward;
        a.body_entity = &model;
        // Both record functions go by this id; while no player agent is set they store nothing.
        battle.player_agent = a.id;
        return a;
    }

    // One frame as the client plays it: the clock, the snapshot, the movement steps, the frame time.
    void frame(Agent& a) {
        Clocks[mission_clock] += static_cast<std::int64_t>(frame_seconds * ticks_per_unit);
        // Taken before the movement steps, the snapshot holds where the frame began. A replay from
        // the newest snapshot therefore still has that one frame to step through.
        record_prediction_snapshot(rings, battle, static_cast<std::uint64_t>(Clocks[mission_clock]));
        update_movement_control(a, frame_seconds, false, 0);
        update_facing(a, frame_seconds);
        move_step(a, frame_seconds, false);
        // Completes the snapshot recorded above, so it must run before the next one is recorded.
        // The replay needs the length of each frame to step it again.
        set_last_snapshot_time(rings, frame_seconds);
    }

    // Counts back from the newest entry: age 0 is the last frame recorded. Adding the ring size
    // before the subtraction keeps the index from going below zero: with 129 entries, newest 70
    // and age 128, it is 70 + 129 - 128 = 71. The age must be below the ring's count, which is not
    // checked.
    const Prediction_snapshot& snapshot(int age) const {
        const auto& ring = rings.snapshots;
        return ring.entries[static_cast<std::size_t>((ring.newest() + prediction_ring_size - age) %
                                                     prediction_ring_size)];
    }

    // The host's answer that confirms the snapshot as it was, moved by the offset.
    static Player_state_record confirming(const Prediction_snapshot& s, float dx = 0.0f) {
        // Clock, place, speed and direction are the snapshot's own, so with dx at 0 the replay has
        // nothing to correct. The offset goes on x because the walk is along y, which keeps the
        // two apart in the checks.
        Player_state_record r;
        r.has_state = true;
        r.confirmed_stamp = s.clock;
        r.position[0] = s.motion.position.x + dx;
        r.position[1] = s.motion.position.y;
        r.position[2] = s.motion.position.z;
        r.speed[0] = s.motion.speed[0];
        r.speed[1] = s.motion.speed[1];
        r.direction = s.motion.direction;
        return r;
    }
};

// With 200 frames in rings of 129, the first 71 are overwritten. Frame n is stamped n ticks' worth
// of 1666, so the newest is 200 and the oldest kept, 128 back, is 72. Events carry the loop index
// from 0, so the oldest one left is 71, found at the ring's head.
TEST_F(Client_prediction, TheRingsKeepTheNewest129FramesAndOnlyWhileThereIsAPlayerAgent) {
    record_prediction_snapshot(rings, battle, 1);
    record_prediction_event(rings, battle, 1, 0, 55, 0);
    EXPECT_EQ(rings.snapshots.count, 0) << "no player agent: nothing to predict";
    EXPECT_EQ(rings.events.count, 0);

    Agent& a = player();
    for (int i = 0; i < 200; ++i) {
        frame(a);
        record_prediction_event(rings, battle, static_cast<std::uint64_t>(Clocks[mission_clock]), 1, i, 1);
    }
    EXPECT_EQ(rings.snapshots.count, 129);
    EXPECT_EQ(rings.events.count, 129);
    const std::uint64_t tick = static_cast<std::uint64_t>(frame_seconds * ticks_per_unit);
    EXPECT_EQ(snapshot(0).clock, 200 * tick);
    EXPECT_EQ(snapshot(128).clock, 72 * tick) << "the oldest kept";
    EXPECT_EQ(snapshot(0).agent, a.id);
    EXPECT_FLOAT_EQ(snapshot(0).frame_time, frame_seconds);
    EXPECT_EQ(rings.events.entries[static_cast<std::size_t>(rings.events.head)].value, 71);

    rings.empty();
    EXPECT_EQ(rings.snapshots.count + rings.events.count, 0);
}

// Each case walks 200 frames, confirms an earlier one and replays from there to the present. The
// position must take the host's shift, and the correction must be its opposite, so that their sum
// stays where the player last saw the agent: a shift of 1 gives a correction of -1.
TEST_F(Client_prediction, AReplayFromTheConfirmedFrameKeepsARightPredictionAndFoldsAWrongOneIntoTheOffset) {
    const struct {
        const char* what;
        int age;           // the confirmed snapshot, frames back from the newest
        bool older;        // the stamp is older than every kept snapshot
        float dx;          // the host's place beside the snapshot's
        float expected_dx; // the agent's shift along x
    } cases[] = {
        {"confirmed as predicted", 20, false, 0.0f, 0.0f},
        {"one metre to the side", 20, false, 1.0f, 1.0f},
        {"older than every snapshot: from the oldest kept", 128, true, 0.0f, 0.0f},
        {"the newest frame itself", 0, false, -0.5f, -0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts its clock at 0 again; snapshots left over would carry later stamps than
        // the new ones.
        rings.empty();
        Clocks[mission_clock] = 0;
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* old = battle.agent_at(id)) {
                old->body_entity = nullptr;
                old->destroy();
                old->reset(); // the record is taken again: a fresh agent
                battle.agents.free(id);
            }
        Agent& a = player();
        for (int i = 0; i < 200; ++i)
            frame(a);
        ASSERT_GT(a.position.y, 1.0f) << "the agent walked";
        Player_state_record confirmed = confirming(snapshot(c.age), c.dx);
        // Stamp 1 lies before the oldest kept stamp, 72 frames in. The record still holds that
        // oldest snapshot's place, so starting from it must give no shift.
        if (c.older) confirmed.confirmed_stamp = 1;
        // A copy, because the replay moves the agent itself.
        const qorVector before = a.position;
        ASSERT_TRUE(replay_prediction(rings, battle, a.id, confirmed));
        EXPECT_NEAR(a.position.x - before.x, c.expected_dx, 0.02f);
        EXPECT_NEAR(a.position.y, before.y, 0.02f);
        EXPECT_NEAR(a.position_correction.x, -c.expected_dx, 0.02f)
            << "shown where it was, pulled back later";
        EXPECT_NEAR(a.position_correction.y, 0.0f, 0.02f);
        EXPECT_NEAR(a.direction_smoothing, 0.0f, 1e-4f);
        EXPECT_EQ(a.control.movement_flags, move_forward) << "the player's input stays";
    }
}

// A replay may only run through snapshots of the agent being corrected. After the last loop the
// foreign entry has age 5, so ages 0 to 4 can be replayed, and a confirmation of anything older
// must fail without moving the agent.
TEST_F(Client_prediction, AnotherAgentsSnapshotStopsTheWalkAndNothingIsReplayed) {
    Agent& a = player();
    for (int i = 0; i < 10; ++i)
        frame(a);
    // One frame the player's snapshot held another agent (as when the player changes horse).
    Agent& other = spawn();
    other.position = a.position;
    // The recorder takes whichever agent is the player's at that moment, so switching the id for
    // one call plants the foreign entry.
    battle.player_agent = other.id;
    Clocks[mission_clock] += static_cast<std::int64_t>(frame_seconds * ticks_per_unit);
    record_prediction_snapshot(rings, battle, static_cast<std::uint64_t>(Clocks[mission_clock]));
    set_last_snapshot_time(rings, frame_seconds);
    battle.player_agent = a.id;
    ASSERT_EQ(snapshot(0).agent, other.id);
    for (int i = 0; i < 5; ++i)
        frame(a);

    const qorVector before = a.position;
    // The offset of 3 is large, so even a partly applied replay would show in the checks below.
    Player_state_record confirmed = confirming(snapshot(10), 3.0f); // before the horse's entry
    EXPECT_FALSE(replay_prediction(rings, battle, a.id, confirmed));
    EXPECT_FLOAT_EQ(a.position.x, before.x);
    EXPECT_FLOAT_EQ(a.position_correction.x, 0.0f);

    confirmed = confirming(snapshot(2), 0.25f); // after it
    EXPECT_TRUE(replay_prediction(rings, battle, a.id, confirmed));
    EXPECT_NEAR(a.position.x - before.x, 0.25f, 0.02f);
}

// The shown direction is the replayed one plus the smoothing. Going from 175 to -175 degrees is
// -350 as a plain difference; brought into half a turn either way it is +10, and 175 + 10 = 185 is
// the same heading as -175.
TEST_F(Client_prediction, ADirectionCorrectionTakesTheShortWayRound) {
    constexpr float degree = 3.14159265f / 180.0f;
    Agent& a = player();
    a.control.movement_flags = 0;
    a.set_yaw(175.0f * degree);
    // The control's yaw matches the body's, so the five frames do not turn the agent and their
    // snapshots all hold 175 degrees.
    a.control.set_yaw(175.0f * degree);
    for (int i = 0; i < 5; ++i)
        frame(a);
    // Shown at -175 degrees; the host had it at 175 all along: 350 degrees one way, 10 the other.
    a.set_yaw(-175.0f * degree);
    const Player_state_record confirmed = confirming(snapshot(3));
    ASSERT_TRUE(replay_prediction(rings, battle, a.id, confirmed));
    EXPECT_NEAR(a.movement_dirf, 175.0f * degree, 1e-3f);
    EXPECT_NEAR(a.direction_smoothing, 10.0f * degree, 1e-3f);
}

TEST_F(Client_prediction, NoReplayWithoutSnapshotsOrAModel) {
    Agent& a = player();
    Player_state_record confirmed;
    EXPECT_FALSE(replay_prediction(rings, battle, a.id, confirmed)) << "no snapshot";
    // One frame gives the ring a snapshot, so the refusals that follow have another cause than the
    // first.
    frame(a);
    a.body_entity = nullptr;
    EXPECT_FALSE(replay_prediction(rings, battle, a.id, confirming(snapshot(0), 1.0f))) << "no model";
    EXPECT_FALSE(replay_prediction(rings, battle, 900, confirming(snapshot(0), 1.0f))) << "no agent";
    EXPECT_FLOAT_EQ(a.position_correction.x, 0.0f);
}

// An echo must match a recorded event in channel and value, the event must carry the played flag,
// and less than 50000 ticks may have passed. At 149999 the difference is 49999 and it still
// counts; at 150000 it no longer does.
TEST_F(Client_prediction, TheHostsEchoOfAnActionThePlayerStartedIsIgnoredForHalfASecond) {
    // Events are recorded only while there is a player agent.
    player();
    record_prediction_event(rings, battle, 100000, 1, 55, 1);
    record_prediction_event(rings, battle, 100000, 0, 60, 0);
    const struct {
        std::uint64_t estimate;
        int channel, value;
        bool echoed;
    } cases[] = {
        {120000, 1, 55, true},  {149999, 1, 55, true},  {150000, 1, 55, false}, // half a second on
        {120000, 0, 55, false}, {120000, 1, 56, false},                         // other channel, value
        {120000, 0, 60, false},                                                 // not played by the client
    };
    for (const auto& c : cases)
        EXPECT_EQ(prediction_echoes_action(rings, c.estimate, c.channel, c.value), c.echoed)
            << c.estimate << " " << c.channel << " " << c.value;
}

// The arguments are the frame time, the client's clock and the host's. At 2020000 ticks ahead, or
// 20.2 s, twice the 10.1 s that leaves the time alone, the frame counts half: 0.02 becomes 0.01. A
// client that is behind gets no scaling.
TEST(Client_prediction_time, AClientFarAheadOfItsHostPredictsWithAScaledFrameTime) {
    EXPECT_FLOAT_EQ(predicted_frame_time(0.02f, 2010000, 1000000), 0.02f) << "10.1 s ahead: as it is";
    EXPECT_FLOAT_EQ(predicted_frame_time(0.02f, 3020000, 1000000), 0.01f);
    EXPECT_FLOAT_EQ(predicted_frame_time(0.02f, 500000, 1000000), 0.02f) << "behind";
}

} // namespace
