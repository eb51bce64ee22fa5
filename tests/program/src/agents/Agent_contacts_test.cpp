/*
 * Tests how moving agents meet other bodies and what blows come of it. The Contacts tests place
 * agents with bodies in a scene and pass a wanted motion through run, which files the bodies and
 * calls resolve_contacts_at_target; the shortened motion, the push-back, the turn and the blocked
 * flag come back in a Result, while blows and bump marks are read from the agents. The Blows tests
 * need no scene and check which of two blows store_received_blow keeps. The last tests cover the
 * body capsules and how the body entity follows its agent.
 */
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_contacts.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/data/Item_kind.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "tests/support/Queued_ui_lines.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/agents/Battle_fixture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float half_pi = 1.5707964f;

class Contacts : public Battle_fixture {
  protected:
    qorScene scene{-100.0f, -100.0f, 100.0f, 100.0f, 3, 3, mission_clock};
    Queued_ui_lines ui_lines; // the on-screen message log's lines
    Module_settings saved_settings;

    void SetUp() override {
        Battle_fixture::SetUp();
        // The settings are a global that the tests change, so the copy taken here is put back in
        // TearDown. Multipliers of 1 leave the damage formulas bare.
        saved_settings = module_settings;
        module_settings.horse_charge_damage_multiplier = 1.0f;
        module_settings.fall_damage_multiplier = 1.0f;
        make_actions(600);
        battle.scene = &scene;
        // Agents of one team are friends (1) and agents of two different teams are enemies (-1);
        // the contact rules depend on this.
        battle.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        item_kinds = std::make_unique<Item_kind[]>(1);
        item_kind_count = 1;
        item_kinds[0].flags = 1;          // a horse
        item_kinds[0].thrust_damage = 20; // its charge
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr; // the scene owns the entities
        battle.scene = nullptr;
        item_kinds.reset();
        item_kind_count = 0;
        module_settings = saved_settings;
        Battle_fixture::TearDown();
    }

    // An agent with its body in the scene, heading h (0 faces +y).
    Agent& place(bool horse, int team, float x, float y, float z, float heading, float forward_speed = 0.0f) {
        Agent& a = spawn(horse, team);
        a.position = {x, y, z, 0};
        a.set_yaw(heading);
        a.control.look_dirf = heading;
        // Copied after set_yaw, so that the agent looks where it is heading.
        a.control.look_dir = a.movement_dir;
        a.speed[1] = forward_speed;
        if (horse) a.horse_item.set_kind(0);
        create_agent_body_entity(a, scene, nullptr);
        // Brings the new body entity to the agent's position and heading, where contacts have to
        // find it.
        update_ragdoll(a);
        return a;
    }
    // Has to run after agents are placed and before contacts are looked for, so that the scene
    // finds the bodies where they now are.
    void file_bodies() { scene.update_entities(0.0f); }
    // Back to an empty battle and scene between the rows of a table.
    void clear_all() {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) {
                // The pointer is dropped before the reset because the scene owns the entity and
                // deletes it below.
                a->body_entity = nullptr;
                a->reset();
                battle.agents.free(id);
            }
        scene.delete_all_entities();
    }

    struct Result {
        qorVector d, correction;
        float turn;
        bool blocked;
    };
    Result run(Agent& a, const qorVector& d, float turn = 0.0f, bool blocked = false) {
        file_bodies();
        // The wanted motion, turn and flag go in through the Result and are changed in place; only
        // the correction starts from zero.
        Result r{d, {}, turn, blocked};
        // Points to the right of the heading: facing +y, the direction (0, 1) gives the side (1,
        // 0).
        const qorVector side{a.movement_dir.y, -a.movement_dir.x, 0, 0};
        resolve_contacts_at_target(a, r.d, r.turn, side, r.correction, r.blocked);
        return r;
    }
};

TEST_F(Contacts, SoldiersOnFootNeverPushEachOtherButEnemiesFaceToFaceTouch) {
    for (int enemy = 0; enemy < 2; ++enemy) {
        Agent& a = place(false, 0, 0, 0, 0, 0);
        // A heading of pi turns the second soldier towards the first, so they stand face to face.
        // The loop value serves as its team and also as the expected touching_enemy.
        Agent& b = place(false, enemy ? 1 : 0, 0, 0.6f, 0, 3.14159265f);
        const Result r = run(a, {0, 0.1f, 0, 0});
        EXPECT_LT(r.d.y, 0.1f) << enemy; // the other one is in the way
        EXPECT_EQ(r.correction.length_squared(), 0.0f) << enemy;
        EXPECT_EQ(b.position.y, 0.6f);
        EXPECT_EQ(a.touching_enemy, enemy);
        EXPECT_EQ(b.touching_enemy, enemy);
        clear_all();
    }
}

TEST_F(Contacts, HorseAgainstSoldierOnFoot) {
    struct Row {
        const char* what;
        int rider_team; // -1 none
        int soldier_team;
        float kept; // share of the blocked motion the horse keeps
    };
    // Charge 20: E = 20 x 0.014 + 0.25 = 0.53 without a rider's skill.
    const Row rows[] = {{"riderless", -1, 1, 1.0f - 0.53f},
                        {"enemy rider", 0, 1, 1.0f - 0.53f},
                        {"friendly soldier", 0, 0, 0.4f}};
    for (const Row& row : rows) {
        Agent& horse = place(true, 0, 0, 0, 0, 0, 2.0f);
        if (row.rider_team >= 0) {
            Agent& rider = spawn(false, row.rider_team);
            rider.horse_id = horse.id;
            horse.rider_id = rider.id;
        }
        Agent& soldier = place(false, row.soldier_team, 0, 1.2f, 0, 0);
        const qorVector d{0, 0.2f, 0, 0};
        // The plain slide along the contact, worked out apart.
        file_bodies();
        qorCapsule capsule;
        build_movement_capsule(horse, capsule);
        // The capsule is moved to the target before the test, as the contact is judged where the
        // horse wants to be and not where it stands.
        capsule.set_segment(capsule.end_a.add(d), capsule.end_b.add(d), capsule.radius);
        Body_contact contact;
        ASSERT_EQ(collide_body_parts(capsule, *soldier.body_entity->body_part, 1, &contact), 1) << row.what;
        qorVector slid = d;
        const qorVector push = collide_velocity_with_normal(slid, contact.normal);
        // Without a loss in the plain slide the comparisons below would hold for any share, so the
        // row stops here if the soldier is not in the way.
        ASSERT_LT(slid.y, d.y) << row.what;

        // The blocked flag goes in as true, since only then can a friend be seen to clear it.
        const Result r = run(horse, d, 0.0f, true);
        // The share scales the loss of the plain slide. Where the slide would cost 0.1 of the
        // motion, an enemy costs 0.1 x 0.47 = 0.047 and a friend 0.04.
        EXPECT_NEAR(r.d.y, d.y + row.kept * (slid.y - d.y), 1e-5f) << row.what;
        // Against a friend the push-back has a share of its own, 0.8, twice that of the motion; in
        // the other rows both use the same share.
        const float push_share = row.kept == 0.4f ? 0.8f : row.kept;
        EXPECT_NEAR(r.correction.y, -push_share * push.y, 1e-5f) << row.what;
        EXPECT_EQ(r.blocked, row.kept != 0.4f) << row.what; // a friend clears the blocked flag
        clear_all();
    }
}

TEST_F(Contacts, RideThroughShareFollowsChargeAndSkillWithinSeventyPercent) {
    Agent& horse = place(true, 0, 0, 0, 0, 0);
    EXPECT_NEAR(horse_ride_through_share(horse), 0.53f, 1e-6f);
    item_kinds[0].thrust_damage = 0;
    EXPECT_NEAR(horse_ride_through_share(horse), 0.25f, 1e-6f);
    // 200 x 0.014 + 0.25 would be 3.05, far over the limit, so the result is exactly 0.7.
    item_kinds[0].thrust_damage = 200;
    EXPECT_EQ(horse_ride_through_share(horse), 0.7f);
}

TEST_F(Contacts, HorseAgainstHorseSteersOrBlocks) {
    struct Row {
        const char* what;
        float x, y, heading, other_speed;
        bool blocked, steered, pushed;
    };
    // The other horse stands 0.35 higher, so the capsules meet level.
    const Row rows[] = {
        {"slow horse ahead", 0, 1.6f, 0, 0.2f, true, false, true},
        {"same way, head on", 0, 1.6f, 0, 5.0f, false, true, false},
        {"opposite ways, head on", 0, 1.6f, 3.14159265f, 5.0f, true, false, true},
        {"crossing", 0, 1.4f, -half_pi, 5.0f, true, false, true},
        {"behind", 0, -1.6f, 0, 5.0f, false, false, false},
        {"slanted, its back towards us", 0, 1.6f, 0.4f, 5.0f, false, false, true},
    };
    // The first two rows differ only in the speed of the other horse: at 0.2 it blocks the way, at
    // 5 the agent steers around it. The next ones keep the speed of 5 and change the angle or the
    // side.
    for (const Row& row : rows) {
        Agent& a = place(true, 0, 0, 0, 0, 0, 5.0f);
        place(true, 0, row.x, row.y, 0.35f, row.heading, row.other_speed);
        // The motion points at the other horse, so in the row "behind" it runs against the agent's
        // own heading.
        const qorVector d{0, row.y > 0 ? 0.1f : -0.1f, 0, 0};
        const Result r = run(a, d);
        EXPECT_EQ(r.blocked, row.blocked) << row.what;
        EXPECT_EQ(a.ai_turn_command != 0, row.steered) << row.what;
        if (row.steered) {
            // A negative elapsed time means the timer was set ahead: it reaches zero 0.21 s from
            // now.
            EXPECT_NEAR(a.ai_turn_timer.get_elapsed_time(), -0.21f, 1e-4f) << row.what;
        }
        EXPECT_EQ(r.correction.length_squared() > 0.0f, row.pushed) << row.what;
        clear_all();
    }
}

TEST_F(Contacts, TurningIntoABodyStopsTheTurn) {
    Agent& a = place(true, 0, 0, 0, 0, 0, 1.0f);
    place(true, 0, 0.7f, 0.0f, 0.35f, 0, 0.0f); // on the right, the side vector's side
    // Turning right (a negative turn) runs into it and stops; turning left goes on.
    Result r = run(a, {0, 0.001f, 0, 0}, -0.05f);
    EXPECT_EQ(r.turn, 0.0f);
    r = run(a, {0, 0.001f, 0, 0}, 0.05f);
    EXPECT_EQ(r.turn, 0.05f);
}

TEST_F(Contacts, ChargeHurtsAboveThreeAndAHalfMetresASecondAndOnlyTheHost) {
    // One speed lies on each side of the 3.5 limit, and the motion passed to run is what that
    // speed covers in a sixtieth of a second.
    for (float speed : {3.0f, 8.0f}) {
        Agent& horse = place(true, 0, 0, 0, 0, 0, speed);
        horse.world_velocity = {0, speed, 0, 0};
        Agent& b = place(false, 1, 0, 1.2f, 0, 0);
        run(horse, {0, speed / 60.0f, 0, 0});
        if (speed < 3.5f) {
            EXPECT_EQ(b.has_stored_blow, 0);
        } else {
            ASSERT_EQ(b.has_stored_blow, 1);
            EXPECT_EQ(b.stored_blow.flags, blow_flag_couched);
            EXPECT_EQ(b.stored_blow.attacker, horse.id);
            EXPECT_EQ(b.stored_blow.bone, 7);
            EXPECT_EQ(b.stored_blow.kill_icon, 3);
            EXPECT_EQ(b.stored_blow.damage_type, 2);
            EXPECT_GT(b.stored_blow.raw_damage, 0.0f);
            EXPECT_GT(b.stored_blow.push_direction.y, 0.0f); // pushed the way the horse goes
        }
        clear_all();
    }
    // A client deals nothing; it only ignores the same soldier for 0.3 s.
    fixture_role = role_client;
    Agent& horse = place(true, 0, 0, 0, 0, 0, 12.0f);
    horse.world_velocity = {0, 12.0f, 0, 0};
    Agent& b = place(false, 1, 0, 1.2f, 0, 0);
    // The first contact remembers the soldier and opens the window, the second sets bump_reported
    // and still blocks, and from the third on the full motion of 0.2 is left.
    Result first = run(horse, {0, 0.2f, 0, 0});
    EXPECT_EQ(b.has_stored_blow, 0);
    EXPECT_EQ(horse.bumped_agent, b.id);
    EXPECT_NEAR(horse.bump_until, 0.3f, 1e-5f);
    EXPECT_EQ(horse.bump_reported, 0);
    Result second = run(horse, {0, 0.2f, 0, 0}); // reports the contact once more...
    EXPECT_EQ(horse.bump_reported, 1);
    Result third = run(horse, {0, 0.2f, 0, 0}); // ...then passes through
    EXPECT_LT(first.d.y, 0.2f);
    EXPECT_LT(second.d.y, 0.2f);
    EXPECT_EQ(third.d.y, 0.2f);
    // One whole clock unit lies well past bump_until at 0.3, so the same soldier is in the way
    // again.
    Clocks[mission_clock] += ticks_per_unit; // the window closed
    EXPECT_LT(run(horse, {0, 0.2f, 0, 0}).d.y, 0.2f);
}

TEST_F(Contacts, FallOntoABodyHurtsOnlyAboveTenAndAHalfWithAFastSmoothedFall) {
    // At the capped speed of 50 the formula gives (c + 1) x 43 x 0.35 x 44, or about 662 for each
    // unit of c + 1. With a multiplier of 1 a straight hit could pass 1000 and hide the formula.
    module_settings.fall_damage_multiplier = 0.1f; // below the 1000 cap of a kept blow
    struct Row {
        float speed, smoothed;
        // The first two rows fail one condition each: 10.5 is not above the speed limit, and a
        // smoothed fall of 7 is too slow. The last two pass both.
        bool hurt;
    } rows[] = {{10.5f, -9.0f, false}, {14.0f, -7.0f, false}, {14.0f, -9.0f, true}, {80.0f, -9.0f, true}};
    for (const Row& row : rows) {
        Agent& a = place(false, 0, 0, 0, 2.0f, 0);
        a.world_velocity = {0, 0, -row.speed, 0};
        a.smoothed_velocity = {0, 0, row.smoothed, 0};
        Agent& b = place(false, 1, 0, 0.3f, 0, 0); // the head below
        const qorVector d{0, 0, -0.1f, 0};
        file_bodies();
        qorCapsule capsule;
        build_movement_capsule(a, capsule);
        capsule.set_segment(capsule.end_a.add(d), capsule.end_b.add(d), capsule.radius);
        Body_contact contact;
        // The contact is found apart to get its normal, which the expected damage needs; the fall
        // is straight down, so only the z part counts.
        ASSERT_EQ(collide_body_parts(capsule, *b.body_entity->body_part, 1, &contact), 1);
        run(a, d);
        EXPECT_EQ(a.has_stored_blow, row.hurt ? 1 : 0) << row.speed << " " << row.smoothed;
        if (row.hurt) {
            // The one who falls is hurt and is also named as the attacker.
            EXPECT_EQ(a.stored_blow.attacker, a.id);
            EXPECT_EQ(a.stored_blow.bone, 2);
            EXPECT_EQ(a.stored_blow.damage_type, 3);
            const float s = std::min(row.speed, 50.0f); // the speed is capped
            const float c = contact.normal.z;           // -(n . unit velocity), the velocity straight down
            // At speed 14 with a normal straight up this is 2 x 7 x 0.35 x 8 x 0.1 = 3.92.
            EXPECT_NEAR(a.stored_blow.raw_damage, (c + 1) * (s - 7) * 0.35f * (s - 6) * 0.1f, 1e-2f)
                << row.speed;
        }
        clear_all();
    }
}

TEST_F(Contacts, RunningIntoAnAimingArcherStaggersIt) {
    // The new array replaces the fixture's single kind, as the archer's bow needs an entry of its
    // own at index 1.
    item_kinds = std::make_unique<Item_kind[]>(2);
    item_kind_count = 2;
    item_kinds[1].flags = 8; // a bow
    Agent& a = place(false, 0, 0, 0, 0, 0);
    a.weapon_action_state = 1;
    Agent& archer = place(false, 1, 0, 0.6f, 0, 3.14159265f);
    archer.items[0].set_kind(1);
    archer.wielded_item[0] = 0;
    archer.attack_ready_action = 178;
    Clocks[mission_clock] += ticks_per_unit;
    run(a, {0, 0.1f, 0, 0});
    ASSERT_EQ(archer.has_stored_blow, 1);
    EXPECT_EQ(archer.stored_blow.always_interrupts, 1);
    EXPECT_EQ(archer.stored_blow.bone, 8);
    EXPECT_EQ(archer.stored_blow.raw_damage, 1.0f);
    EXPECT_EQ(archer.stored_blow.kill_icon, 2);
    EXPECT_NEAR(archer.stored_blow.position.y, 0.2f, 1e-5f);
    // The timer is set ahead by 0.6 s, so its elapsed time is negative until that delay has
    // passed.
    EXPECT_NEAR(archer.action_delay_timer.get_elapsed_time(), -0.6f, 1e-4f);
    EXPECT_EQ(a.touching_enemy, 0); // the pass ended there
}

TEST_F(Contacts, PropsPushTheCapsuleOut) {
    auto* prop = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
    // The prop lies across the way, from x -2 to 2, so its nearest point is straight ahead and the
    // push has no sideways part.
    prop->body_part = new qorCapsule(0.5f, {-2, 0.8f, 1.0f, 0}, {2, 0.8f, 1.0f, 0});
    prop->frame.o = {0, 0, 0, 1};
    Agent& a = place(false, 0, 0, 0, 0, 0);
    const Result r = run(a, {0, 0.1f, 0, 0});
    // 0.37 + 0.5 apart at least once pushed out along -y.
    EXPECT_NEAR(r.d.y, 0.8f - 0.87f, 1e-4f);
    EXPECT_NEAR(r.correction.y, r.d.y - 0.1f, 1e-5f);
}

TEST_F(Contacts, NothingHappensWithoutMotion) {
    Agent& a = place(false, 0, 0, 0, 0, 0);
    // An enemy this close and facing the agent would set touching_enemy if the pass ran. A turn of
    // 0.000001 counts as no motion.
    place(false, 1, 0, 0.5f, 0, 3.14159265f);
    const Result r = run(a, {0, 0, 0, 0}, 0.000001f);
    EXPECT_EQ(r.d.length_squared(), 0.0f);
    EXPECT_EQ(a.touching_enemy, 0);
}

TEST(Blows, TheStrongerBlowOfAFrameIsKept) {
    struct Row {
        float first, second, kept;
    };
    // In the last row 5000 ends as 500 while the small values pass unchanged, so a large blow is
    // held at a ceiling.
    const Row rows[] = {{10, 20, 20}, {20, 10, 20}, {15, 15, 15}, {5, 5000, 500}};
    for (const Row& row : rows) {
        Agent a;
        Blow blow;
        blow.raw_damage = row.first;
        // The bone number marks which of the two blows was kept.
        blow.bone = 1;
        a.store_received_blow(blow, true);
        blow.raw_damage = row.second;
        blow.bone = 2;
        a.store_received_blow(blow, true);
        EXPECT_EQ(a.stored_blow.damage, row.kept);
        // Equal damage keeps the newer blow.
        if (row.first == row.second) {
            EXPECT_EQ(a.stored_blow.bone, 2);
        }
    }
    Agent a;
    Blow huge;
    huge.raw_damage = 1e9f;
    a.store_received_blow(huge, false);
    // The raw damage has a limit of its own, 1000, which holds even for a blow stored as it is.
    EXPECT_EQ(a.stored_blow.raw_damage, 1000.0f);
    EXPECT_EQ(a.has_stored_blow, 1);
}

// The battle's armour step turns raw damage into damage before the stronger blow is chosen; a blow
// stored as it is (computed already) does not pass through it.
TEST(Blows, TheArmourStepOfTheBattleDecidesTheDamageKept) {
    struct Halving_armour : Null_combat_service {
        int calls = 0;
        bool apply_armour(Agent&, Blow& blow) override {
            ++calls;
            blow.damage = blow.raw_damage * 0.5f;
            blow.absorbed = static_cast<int>(blow.raw_damage * 0.5f);
            return true;
        }
    } armour;
    Combat_service& previous = program_context().combat();
    // The service is a local object, so the previous one has to be put back before this test ends.
    program_context().set_combat(armour);
    Agent a;
    Blow blow;
    blow.raw_damage = 30.0f;
    a.store_received_blow(blow, true);
    EXPECT_EQ(armour.calls, 1);
    EXPECT_EQ(a.stored_blow.damage, 15.0f);
    EXPECT_EQ(a.stored_blow.absorbed, 15);
    // Halved, 24 would become 12 and lose to the 15 already stored. That 24 is kept shows the
    // armour step was left out.
    blow.raw_damage = 24.0f;
    blow.damage = 24.0f;
    a.store_received_blow(blow, false);
    EXPECT_EQ(armour.calls, 1) << "a computed blow";
    EXPECT_EQ(a.stored_blow.damage, 24.0f);
    program_context().set_combat(previous);
}

TEST_F(Contacts, BodyCapsuleRowsAndTheMissingEntityWarning) {
    Agent& horse = spawn(true);
    horse.position = {1, 2, 3, 0};
    horse.set_yaw(half_pi);
    qorCapsule c;
    update_body_capsule(horse, c);
    // The capsule reaches from 0.3 before the horse's y of 2 to 0.8 beyond it.
    EXPECT_NEAR(c.end_a.y, 1.7f, 1e-6f); // along world y whatever the heading
    EXPECT_NEAR(c.end_b.y, 2.8f, 1e-6f);
    EXPECT_EQ(c.radius, 0.6f);
    // Reading the lines also empties them, so the single warning found below belongs to the
    // soldier alone.
    EXPECT_TRUE(ui_lines.take().empty());
    Agent& soldier = spawn();
    soldier.position = {0, 0, 1, 0};
    update_body_capsule(soldier, c);
    EXPECT_NEAR(c.end_a.z, 1.3f, 1e-6f);
    EXPECT_NEAR(c.end_b.z, 2.3f, 1e-6f);
    const std::vector<Queued_ui_lines::Line> messages = ui_lines.take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "WARNING:CHECK INVALID ENTITY");
}

TEST_F(Contacts, BodyFollowsTheAgentAndADeadOneLeansOntoTheSlope) {
    Agent& a = place(false, 0, 4, 5, 6, half_pi);
    // Changed after the body was made, so the scale can reach the entity's frame only through
    // update_ragdoll.
    a.scale = 1.1f;
    update_ragdoll(a);
    const qorEntity& body = *a.body_entity;
    EXPECT_EQ(body.owner_kind, agent_body_entity_kind);
    EXPECT_EQ(body.owner_id, a.id);
    EXPECT_NEAR(body.frame.o.x, 4.0f, 1e-6f);
    EXPECT_NEAR(body.frame.y_axis.x, -1.1f, 1e-5f); // heading pi/2 faces -x, scaled
    EXPECT_NEAR(a.movement_frame.y_axis.x, -1.0f, 1e-5f);
    // The collision capsule went along.
    EXPECT_NEAR(body.get_body_min().x, 4.0f - 0.01f - 0.3f, 1e-4f); // made at scale 1, turned to -x

    // The banner over a living agent while labels are on; never the name label here.
    qorMeta_mesh banner, name;
    a.body_meshes[26] = &banner;
    a.body_meshes[27] = &name;
    // The label setting is global, so its value is kept here and put back at the end.
    const int labels = config.display_labels;
    for (int shown : {0, 1}) {
        config.display_labels = shown;
        a.label_flag = 1;
        update_ragdoll(a);
        EXPECT_EQ(banner.visibility_mask, shown ? 0xFFFFu : 0u);
        EXPECT_EQ(name.visibility_mask, 0u);
    }
    a.agent_flags |= 1; // the local player's own
    update_ragdoll(a);
    EXPECT_EQ(banner.visibility_mask, 0u);
    a.agent_flags &= ~1;

    qorQuad slope{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    // The corners are flat and only the normal leans, so the tilt below can come from nothing but
    // the normal. Its length is 1, as 0.36 + 0.64 shows.
    slope.normal = {0.6f, 0, 0.8f, 0};
    a.ground_face = &slope;
    a.life_state = life_killed;
    // Eight updates of 0.25 s make two seconds, enough for death_tilt to reach 1 and stop there;
    // at 1 the agent's z axis is the normal of the face.
    a.last_frame_time = 0.25f;
    for (int i = 0; i < 8; ++i)
        update_ragdoll(a);
    EXPECT_EQ(a.death_tilt, 1.0f);
    EXPECT_NEAR(a.movement_frame.z_axis.x, 0.6f, 1e-4f);
    EXPECT_NEAR(a.movement_frame.z_axis.z, 0.8f, 1e-4f);
    EXPECT_EQ(banner.visibility_mask, 0u); // not over the dead
    // Both meshes are locals of this test and the agent outlives them until TearDown, so it must
    // not keep pointers to them.
    a.body_meshes[26] = a.body_meshes[27] = nullptr;
    config.display_labels = labels;
}

} // namespace
