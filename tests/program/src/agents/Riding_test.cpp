/*
 * Checks how a mounted agent follows its horse: the copied place and motion, the easing of twist
 * limits and steering, the readiness of a couched lance, and mounting and dismounting. SetUp links
 * a horse and a rider both ways; a test then sets the fields that matter, calls the function, with
 * a time step where time counts, and compares the agent's fields. The set_horse tests also watch
 * its side effects, through script registers written by mission triggers and through a camera
 * service that counts calls.
 */
#include "program/src/agents/Riding.h"

#include "Battle_fixture.h"
#include "Rider_trigger_template.h"
#include "program/src/services/Null_providers.h"

#include <cmath>
#include <vector>

namespace {

class Riding : public Battle_fixture {
  protected:
    Agent* horse = nullptr;
    Agent* rider = nullptr;

    void SetUp() override {
        Battle_fixture::SetUp();
        // The highest action number the tests set is 560, so it stays below this count.
        make_actions(600);
        horse = &spawn(true);
        rider = &spawn();
        rider->horse_id = horse->id;
        horse->rider_id = rider->id;
    }
    void TearDown() override { Battle_fixture::TearDown(); }
};

TEST_F(Riding, RiderTakesTheHorsesPlaceEveryFrame) {
    horse->position = {3.0f, 4.0f, 5.0f, 0.0f};
    horse->world_velocity = {1.0f, 2.0f, 0.0f, 0.0f};
    horse->speed[1] = 6.0f;
    horse->movement_dirf = 0.7f;
    horse->coarse_cell[2] = 9;
    place_rider_on_horse(*rider);
    EXPECT_EQ(rider->position.y, 4.0f);
    EXPECT_EQ(rider->world_velocity.y, 2.0f);
    EXPECT_EQ(rider->speed[1], 6.0f);
    EXPECT_EQ(rider->movement_dirf, 0.7f);
    EXPECT_EQ(rider->coarse_cell[2], 9);
}

TEST_F(Riding, PostureLimitsEaseAndSteeringMovesByRate) {
    rider->twist_min = -1.0f;
    rider->twist_max = 1.0f;
    // 600 steps of 0.016 s make 9.6 s, long enough for both limits to ease from 1 to within 0.001
    // of 0.
    for (int i = 0; i < 600; ++i)
        update_riding_posture(*rider, 0.016f); // no upper action: posture 0
    EXPECT_EQ(rider->riding_posture, 0);
    EXPECT_NEAR(rider->twist_min, 0.0f, 1e-3f);
    EXPECT_NEAR(rider->twist_max, 0.0f, 1e-3f);

    // A couched lance catches up at rate 4: by (t - steering) x min(1.6 R dt, 1), at most 0.4 R dt.
    rider->twist_min = -2.0f;
    rider->twist_max = 2.0f;
    rider->action_channels[1].action = 132;
    rider->control.look_dirf = 1.0f;
    rider->rider_steering = 0.0f;
    update_rider_steering(*rider, 0.1f);
    // With R 4 and dt 0.1 the wanted step is 1.0 x 0.64, but the cap is 0.16, so the cap decides
    // and the steering ends at 0.16.
    EXPECT_NEAR(rider->rider_steering, std::min(1.0f * 0.64f, 0.4f * 4.0f * 0.1f), 1e-6f);
    EXPECT_EQ(rider->steering_catch_up, 1);
    // Free looking follows at once.
    rider->action_channels[1].action = -1;
    // The couched step above left this at 1; it is cleared so that the free look starts without a
    // catch-up under way.
    rider->steering_catch_up = 0;
    rider->control.look_dirf = 0.5f;
    update_rider_steering(*rider, 0.1f);
    EXPECT_FLOAT_EQ(rider->rider_steering, 0.5f);
}

TEST_F(Riding, SlashLeftLeavesTheHeadZoneBySign) {
    rider->twist_min = -3.0f;
    rider->twist_max = 3.0f;
    horse->head_turn = 0.2f;
    rider->control.look_dir = {0.0f, 0.9f, -0.3f, 0.0f};
    const struct {
        float look;
        float target;
    } cases[] = {{-0.5f, -1.16f + 0.2f}, {0.0f, -1.16f + 0.2f}, {0.3f, 1.5f + 0.2f}, {1.8f, 1.8f}};
    for (const auto& c : cases) {
        rider->action_channels[1].action = 285; // a slash left; rate 12, so a 1 s step reaches the target
        rider->control.look_dirf = c.look;
        rider->steering_catch_up = 0;
        rider->rider_steering = 0.0f;
        update_rider_steering(*rider, 1.0f);
        EXPECT_NEAR(rider->rider_steering, c.target, 1e-5f) << c.look;
    }
    // With the pitch above the bound the zone does not apply.
    rider->control.look_dir.z = 0.0f;
    rider->control.look_dirf = 0.3f;
    rider->steering_catch_up = 0;
    update_rider_steering(*rider, 0.1f);
    EXPECT_FLOAT_EQ(rider->rider_steering, 0.3f);
    // From 3.0 to -3.0 is only about 0.28 the short way round, while 2.0 is 1.0 away.
    EXPECT_EQ(nearer_angle(3.0f, -3.0f, 2.0f), -3.0f) << "across pi";
    EXPECT_EQ(nearer_angle(0.0f, -1.0f, 1.0f), -1.0f) << "a when equally near";
}

TEST_F(Riding, CouchReadiness) {
    rider->controller = controller_ai;
    rider->couch_readiness = 0.8f;
    update_couch_readiness(*rider, 1.0f);
    // Readiness grows by 0.15 a second: 0.8 + 0.15 x 1.0 = 0.95.
    EXPECT_FLOAT_EQ(rider->couch_readiness, 0.95f);
    EXPECT_EQ(rider->couched_lance_mode, 1);
    rider->controller = controller_player;
    battle.is_multiplayer = 1;
    horse->action_channels[0].action = 560;
    update_couch_readiness(*rider, 0.5f);
    // The emptying has to come before the refill: 0 + 0.15 x 0.5 = 0.075, whatever was stored
    // before.
    EXPECT_FLOAT_EQ(rider->couch_readiness, 0.15f * 0.5f) << "a jump empties it, then it refills";
}

TEST_F(Riding, SetHorseChecksThePeersIdAndFiresTriggers) {
    Rider_trigger_template triggers(battle);
    const int cells[3] = {1, 2, 3};
    // SetUp has already mounted the rider, so the link is cut first to make the later call a real
    // mount.
    rider->horse_id = -1;
    EXPECT_FALSE(set_horse(*rider, rider->id, cells)) << "not a horse";
    EXPECT_FALSE(set_horse(*rider, 1000, cells)) << "no such agent";
    EXPECT_EQ(rider->horse_id, -1);
    ASSERT_TRUE(set_horse(*rider, horse->id, cells));
    EXPECT_EQ(rider->action_channels[0].next_action, 140);
    EXPECT_EQ(rider->coarse_cell[2], 3);
    ASSERT_TRUE(set_horse(*rider, -1, cells));
    EXPECT_EQ(rider->action_channels[0].next_action, 141);
    // The dismount still reports the horse's id although set_horse was given -1, so the old horse
    // must be known when the trigger fires.
    EXPECT_EQ(triggers.fired(), (std::vector<int>{-55, rider->id, horse->id, -56, rider->id, horse->id}));
}

// The battle screen's camera, installed for one test.
class Camera_battle : public Null_battle_mission_service {
  public:
    int clears = 0;
    Camera_battle() { program_context().set_battle_mission(*this); }
    ~Camera_battle() override { program_context().set_battle_mission(before); }
    void clear_camera_smoothing() override { ++clears; }

  private:
    // Member initialisers run before the constructor body, so this holds the service that was
    // installed before this one replaced it.
    Battle_mission_service& before = program_context().battle_mission();
};

TEST_F(Riding, SetHorseClearsTheCameraOnlyForTheLocalPlayer) {
    Camera_battle camera;
    const int cells[3] = {};
    const struct {
        int player_agent_offset; // 0: the rider is the mission's player agent, else none
        int player_no;
        int slot;
        int clears;
    } cases[] = {{1, -1, -1, 0}, {1, 3, 4, 0}, {1, 4, 4, 1}, {0, -1, -1, 1}};
    for (const auto& c : cases) {
        camera.clears = 0;
        battle.player_agent = c.player_agent_offset == 0 ? rider->id : -1;
        rider->player_no = c.player_no;
        network.local_slot = c.slot;
        // The previous round left the rider mounted; without this the next call would not be a
        // fresh mount.
        rider->horse_id = -1;
        ASSERT_TRUE(set_horse(*rider, horse->id, cells));
        EXPECT_EQ(camera.clears, c.clears) << c.player_no << " in slot " << c.slot;
    }
}

} // namespace
