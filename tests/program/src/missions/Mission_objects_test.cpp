// Mission objects: entry numbers, ids a peer names, timed moves with their events, parents and the
// ground; fading-out entities.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Null_providers.h"
#include "program/src/script/Opcodes.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks how a mission's object records are numbered, refused, moved, turned, parented and
// settled, and how entities fade out. The fixture builds a real Mission with a small scene and a
// single prop kind whose two triggers write script registers, so a test sees that an event ran by
// reading a register. Time stands still unless a test calls advance, and timed moves and fades
// take their progress from that mission clock. The network reads its role from a plain field of
// the fixture, so one test can run its cases in several roles.
constexpr int register_45 = 5; // set by the kind's -45 trigger
constexpr int register_46 = 6; // counts the kind's -46 trigger

// A simple trigger of an event that runs one assignment: register = value.
void event_trigger(Simple_trigger& trigger, int event, int reg, std::int64_t value, bool add) {
    // The event number travels in the interval field, so -45 and -46 are stored as negative
    // intervals and not as waiting times.
    trigger.interval = static_cast<float>(event);
    trigger.block.operations = std::make_unique<Operation[]>(1);
    trigger.block.count = 1;
    Operation& op = trigger.block.operations[0];
    // With add the register counts how often the event ran, which lets a test tell once from
    // twice; with assign it shows that the event ran at least once since the register was cleared.
    op.opcode_word = add ? op_add : op_assign;
    op.operand_count = 2;
    op.operands[0] = make_operand(tag_register, reg);
    op.operands[1] = value;
}

// Makes a level square at height z with one corner at the origin: face(2, 50) spans 0 to 50 in x
// and y, so an object at (10, 10) stands over it. The quad is newly allocated, and the tests pass
// it to the scene's add_body_part and do not delete it themselves.
qorQuad* face(float z, float size = 100.0f) {
    auto* q = new qorQuad({0, 0, z, 0}, {size, 0, z, 0}, {size, size, z, 0}, {0, size, z, 0});
    q->transform(qorFrame{});
    return q;
}

// Leaves the axes of the default frame alone, so a move between two such frames changes the place
// without a turn; a turn comes solely from the angle given to the move.
qorFrame at(float x, float y, float z) {
    qorFrame f;
    f.o = {x, y, z, 1.0f};
    return f;
}

struct Mission_objects : ::testing::Test {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    int role = 0;
    // Lets the role functions, which capture nothing, and the nested network reach the running
    // fixture. SetUp points it at the current test before either is used.
    static inline Mission_objects* self = nullptr;
    std::vector<std::vector<int>> created;
    // Copied when the fixture is constructed, before a test changes the prune time, and written
    // back in TearDown because the settings are global.
    Module_settings settings_before = module_settings;

    // The session of the test's role: the host's creation messages are recorded; objects get entities
    // of the test's scene.
    struct Object_creations : Test_network {
        void send_create_mission_object(int object, int flags, int parent) override {
            self->created.push_back({object, flags, parent});
        }
    } network;

    void SetUp() override {
        self = this;
        reset_clocks();
        reset_random_generators();
        network.role = [] { return self->role; };
        program_context().set_network(network);
        set_current_mission(mission.get());
        mission->scene = new qorScene(0.0f, 0.0f, 100.0f, 100.0f, 2, 2, mission_clock);
        // One kind is enough, as the tests create their objects with kind 0; its two triggers
        // therefore serve the objects of every test.
        scene_prop_kind_count = 1;
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
        Simple_trigger_list& triggers = scene_prop_kinds[0].triggers;
        triggers.triggers = std::make_unique<Simple_trigger[]>(2);
        triggers.count = 2;
        event_trigger(triggers.triggers[0], -45, register_45, 45, false);
        event_trigger(triggers.triggers[1], -46, register_46, 1, true);
        // Both registers start from 0, so a value found later can come only from a trigger that
        // ran during the test.
        game_session().registers[register_45] = 0;
        game_session().registers[register_46] = 0;
    }
    void TearDown() override {
        // The mission goes first, while the network and the prop kinds are still in place; the
        // globals are put back after it.
        mission.reset();
        program_context().reset();
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        module_settings = settings_before;
    }
    // An entry point already numbered n, placed without the number search.
    void entry_numbered(int n) {
        const int id = mission->mission_objects.allocate();
        mission->mission_objects.record_at(id)->fill(1, 0, n, qorFrame{}, nullptr);
    }
    Mission_object_record& object(int id) { return *mission->mission_objects.record_at(id); }
    void advance(float seconds) {
        // Moves the mission clock alone and cuts the result to whole ticks. The seconds passed to
        // update_animation are a separate argument, so a test has to set both the clock and the
        // frame time.
        Clocks[mission_clock] += static_cast<std::int64_t>(seconds * ticks_per_unit);
    }
};

} // namespace

// The new point's own number counts as taken during the search. With 0, 1 and 3 held, a point
// given 2 finds 0 to 3 taken and gets 4, while one given 5 gets the gap at 2. The given number is
// thus not kept just because it was free.
TEST_F(Mission_objects, NewEntryPointsTakeTheLowestFreeNumber) {
    const struct {
        std::vector<int> existing;
        int given;
        int expected;
    } cases[] = {
        {{}, 0, 1}, // counted with its own number
        {{0, 1, 3}, 0, 2},
        {{0, 1, 3}, 2, 4},
        {{0, 1, 3}, 5, 2},
    };
    for (const auto& c : cases) {
        // Points of the former case would still hold their numbers, so the records are emptied
        // before the next set is placed.
        mission->mission_objects.free_all();
        for (int n : c.existing)
            entry_numbered(n);
        const int id = mission->add_mission_object(1, 0, c.given, qorFrame{}, 0);
        EXPECT_EQ(object(id).variation_id, c.expected) << c.given;
        EXPECT_NE(object(id).entity, nullptr) << "the entity is built";
    }

    // Every number below 128 held, in reverse id order so that each pass finds one more: it keeps
    // its own number.
    mission->mission_objects.free_all();
    for (int n = 127; n >= 0; --n)
        entry_numbered(n);
    const int full = mission->add_mission_object(1, 0, 5, qorFrame{}, 0);
    EXPECT_EQ(object(full).variation_id, 5);
}

// An id asked for by the caller is used if it is free, as with 40. If it is taken, or equal to
// mission_object_id_limit, the result is -1 and the record that holds the id keeps its type and
// place.
TEST_F(Mission_objects, AnIdInUseIsRefusedAndTheRecordKept) {
    const int first = mission->add_mission_object(0, 0, 0, at(1, 2, 3), 0);
    const int second = mission->add_mission_object(9, 0, 7, at(4, 5, 6), 0, 40);
    EXPECT_EQ(second, 40);
    EXPECT_EQ(object(second).origin, 2) << "meta types 6-10 are spawned";
    EXPECT_EQ(object(first).origin, 0);
    EXPECT_EQ(mission->add_mission_object(8, 0, 1, at(9, 9, 9), 0, first), -1);
    EXPECT_EQ(object(first).meta_type, 0);
    EXPECT_EQ(object(first).frame.o.x, 1.0f);
    EXPECT_EQ(mission->add_mission_object(8, 0, 1, at(9, 9, 9), 0, mission_object_id_limit), -1);
    // The two groupings differ: an object of meta type 9 gets origin 2 above, yet types 9 and 10
    // do not count as spawned items, while type 8 does.
    EXPECT_FALSE(is_spawned_item_meta_type(9));
    EXPECT_FALSE(is_spawned_item_meta_type(10));
    EXPECT_TRUE(is_spawned_item_meta_type(8));
}

// A prune time of 0 or more marks the item for removal and a negative one keeps it. The clock has
// not moved since SetUp, so the timer's start, which holds the time of removal, equals the prune
// time itself: 180 seconds in ticks for the first case. Of the three roles, 2 alone sends the
// creation message.
TEST_F(Mission_objects, DroppedItemsLiveForThePruneTimeAndServersTellClients) {
    const struct {
        int prune_time;
        int role;
        std::int32_t do_prune;
        std::int64_t removal;
        bool told;
    } cases[] = {{180, 0, 1, 180 * ticks_per_unit, false}, {-1, 2, 0, 0, true}, {0, 1, 1, 0, false}};
    for (const auto& c : cases) {
        module_settings.mission_object_prune_time = c.prune_time;
        role = c.role;
        created.clear();
        Item item;
        item.kind = 0;
        const int id = mission->spawn_dropped_item(item, at(1, 1, 0), 3);
        EXPECT_EQ(object(id).meta_type, 8);
        EXPECT_EQ(object(id).do_prune, c.do_prune) << c.prune_time;
        // The timer is compared only for an item marked for pruning; without the mark its start is
        // left unchecked.
        if (c.do_prune) {
            EXPECT_EQ(object(id).lifetime_timer.start, c.removal);
        }
        EXPECT_EQ(created.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(created[0], (std::vector<int>{id, 3, -1}));
        }
        mission->remove_mission_object(id, false);
    }
}

// Starting the move changes the marker but not yet the place. The next update puts record and
// entity on the target, sets the marker to -1 and runs the -46 trigger; a further update finds no
// move and runs nothing.
TEST_F(Mission_objects, ADurationOfZeroEndsTheMoveAtTheNextUpdate) {
    const int id = mission->add_mission_object(0, 0, 0, at(0, 0, 0), 0);
    Mission_object_record& o = object(id);
    o.animate_to_frame(at(10, 0, 0), 0.0f, 7, 0.0f);
    EXPECT_EQ(o.animation_marker, 7);
    o.update_animation(0.02f);
    EXPECT_EQ(o.animation_marker, -1);
    EXPECT_EQ(o.frame.o.x, 10.0f);
    EXPECT_EQ(o.entity->frame.o.x, 10.0f);
    EXPECT_EQ(game_session().registers[register_46], 1);
    o.update_animation(0.02f);
    EXPECT_EQ(game_session().registers[register_46], 1) << "once";

    // Script values that cannot be timed end the move the same way, unturned.
    for (float bad : {NAN, INFINITY}) {
        o.animate_to_frame(at(20, 0, 0), bad, 1, 30.0f);
        o.update_animation(0.02f);
        EXPECT_EQ(o.animation_marker, -1);
        EXPECT_EQ(o.frame.o.x, 20.0f);
        EXPECT_TRUE(std::isfinite(o.frame.x_axis.x) && std::isfinite(o.current_angle));
        // The reverse case: the duration of 2 seconds is usable but the angle is not. The move
        // still ends at the next update, although the clock has not advanced at all.
        o.animate_to_frame(at(30, 0, 0), 2.0f, 1, bad);
        o.update_animation(0.02f);
        EXPECT_EQ(o.frame.o.x, 30.0f);
        EXPECT_TRUE(std::isfinite(o.frame.y_axis.y));
        o.animate_to_frame(at(20, 0, 0), 0.0f, 1, 0.0f);
        o.update_animation(0.0f);
    }
}

// Half a second of a 2 second move gives progress 0.25, so the target (10, 20) yields (2.5, 5),
// and the 1.5 seconds left reach the trigger as 150. The place follows the mission clock, not the
// 0.02 passed to the update.
TEST_F(Mission_objects, AMoveInterpolatesAndReportsTheHundredthsLeft) {
    const int id = mission->add_mission_object(0, 0, 0, at(0, 0, 0), 0);
    Mission_object_record& o = object(id);
    o.animate_to_frame(at(10, 20, 0), 2.0f, 3, 0.0f);
    advance(0.5f);
    o.update_animation(0.02f);
    EXPECT_FLOAT_EQ(o.frame.o.x, 2.5f);
    EXPECT_FLOAT_EQ(o.frame.o.y, 5.0f);
    EXPECT_FLOAT_EQ(o.last_progress, 0.25f);
    EXPECT_EQ(game_session().registers[register_45], 45);
    EXPECT_EQ(trigger_parameters()[1], 150) << "hundredths of a second left";
    game_session().registers[register_45] = 0;
    o.update_animation(0.0f);
    EXPECT_EQ(game_session().registers[register_45], 0) << "no time passed: no -45";
    // The total is now 2.1 seconds of 2. The update stops exactly on the target instead of running
    // past it, and clears the marker.
    advance(1.6f);
    o.update_animation(0.02f);
    EXPECT_EQ(o.animation_marker, -1);
    EXPECT_EQ(o.frame.o.y, 20.0f);
}

// Angles are in degrees and grow with the progress of the move: 90 degrees over 2 seconds, stopped
// after 1, leave 45. Stopping keeps that turn in accumulated_angle and in the frame's axes.
TEST_F(Mission_objects, StoppingHalfWayBanksHalfTheRotation) {
    const int id = mission->add_mission_object(0, 0, 0, at(0, 0, 0), 0);
    Mission_object_record& o = object(id);
    o.animate_to_frame(at(0, 0, 0), 2.0f, 1, 90.0f);
    EXPECT_EQ(o.rotating, 1);
    advance(1.0f);
    o.stop_animation();
    EXPECT_EQ(o.animation_marker, -1);
    EXPECT_FLOAT_EQ(o.current_angle, 45.0f);
    EXPECT_FLOAT_EQ(o.accumulated_angle, 45.0f);
    // Turned 45 degrees about its first axis: y leans toward z.
    EXPECT_NEAR(o.frame.y_axis.z, std::sin(0.785398f), 1e-4f);

    o.animate_to_frame(at(5, 0, 0), 1.0f, 2, 0.0f);
    EXPECT_EQ(o.rotating, 0);
    EXPECT_EQ(o.base_angle, 0.0f);

    // A move that ends by itself banks all of its turn; the next one starts from there.
    const int other = mission->add_mission_object(0, 0, 0, at(0, 0, 0), 0);
    Mission_object_record& turner = object(other);
    // The first pass starts from base 0 and ends at 30, the second from 30 and ends at 60. The
    // clock moves 1.5 seconds for a move of 1, so this also shows that the turn does not go beyond
    // the angle asked for.
    for (float expected : {30.0f, 60.0f}) {
        turner.animate_to_frame(at(5, 0, 0), 1.0f, 2, 30.0f);
        EXPECT_FLOAT_EQ(turner.base_angle, expected - 30.0f);
        advance(1.5f);
        turner.update_animation(0.02f);
        EXPECT_EQ(turner.animation_marker, -1);
        EXPECT_FLOAT_EQ(turner.current_angle, expected);
        EXPECT_FLOAT_EQ(turner.accumulated_angle, expected);
    }
}

// The child keeps its place relative to the parent's previous frame. Its offset (2, 1) from (10,
// 0) becomes (-1, 2) after the quarter turn, and added to the parent's new origin (10, 3) this
// gives (9, 5).
TEST_F(Mission_objects, AChildFollowsAParentEntityThatMoved) {
    const int parent = mission->add_mission_object(0, 0, 0, at(10, 0, 0), 0);
    const int child = mission->add_mission_object(0, 0, 0, at(12, 1, 0), 0);
    object(child).parent = parent;
    qorEntity& leader = *object(parent).entity;
    leader.previous_frame = at(10, 0, 0);
    leader.frame = at(10, 0, 0);
    leader.frame.rotate_about_z(1.5707963f); // a quarter turn about its origin
    leader.frame.o.y = 3.0f;
    object(child).follow_parent(*mission);
    EXPECT_EQ(object(child).frame.o.x, 12.0f) << "a parent that did not move carries nothing";
    // The moved flag decides, not a comparison of the two frames: they already differed at the
    // call above, which carried nothing.
    leader.moved = 1;
    object(child).follow_parent(*mission);
    EXPECT_NEAR(object(child).frame.o.x, 9.0f, 1e-5f);
    EXPECT_NEAR(object(child).frame.o.y, 5.0f, 1e-5f);
    EXPECT_NEAR(object(child).entity->frame.o.y, 5.0f, 1e-5f);
}

// The object comes to rest 0.1 above the face at height 2. Settling also refills the hit points:
// from the maximum if it is set, or with 100 when the maximum is 0.
TEST_F(Mission_objects, SettlingRestsOnTheGroundAndRidesACarrier) {
    qorEntity* deck = mission->scene->create_entity(entity_type_strategic);
    qorQuad* deck_face = face(2.0f, 50.0f);
    // The owner id is the link from the ground face to the deck entity, through which settling can
    // find the entity it stands on.
    deck_face->set_owner_id(deck->id);
    mission->scene->add_body_part(deck_face);
    const int id = mission->add_mission_object(0, 0, 0, at(10, 10, 2.5f), 0);
    Mission_object_record& o = object(id);
    o.hit_points_max = 0.0f;
    o.settle_on_ground(true, mission->scene);
    EXPECT_EQ(o.hit_points, 100.0f);
    EXPECT_FLOAT_EQ(o.frame.o.z, 2.1f);
    auto* entity = static_cast<qorStrategic_entity*>(o.entity);
    EXPECT_EQ(entity->carrier, nullptr) << "a deck without the carrier flag";

    auto* carrier_part = new qorQuad({0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0});
    carrier_part->flags |= body_part_carrier_flag;
    deck->extra_body_parts.push_back(carrier_part);
    o.hit_points_max = 40.0f;
    o.settle_on_ground(true, mission->scene);
    EXPECT_EQ(o.hit_points, 40.0f);
    EXPECT_EQ(entity->carrier, deck);
    // The part belongs to the test, so the deck has to let go of it before it is deleted;
    // otherwise the entity would keep a dangling pointer.
    deck->extra_body_parts.clear();
    delete carrier_part;
}

// The alpha byte is the share left, or the share reached when fading in, times 255 and cut to a
// whole number: 0.75 gives 191 and 0.25 gives 63. A duration of 0 counts as over at once, so no
// share has to be worked out for it.
TEST_F(Mission_objects, FadesEndAtTheirFirstUpdateWhenTheyLastNothing) {
    const struct {
        float duration;
        std::uint8_t fading_out;
        std::uint8_t remove;
        float after;
        bool done;
        std::uint32_t alpha;
    } cases[] = {
        {0.0f, 1, 1, 0.0f, true, 0},    // removed at once
        {0.0f, 0, 0, 0.0f, true, 255},  // fading in ends opaque
        {0.0f, 1, 0, 0.0f, true, 0},    // fading out ends clear
        {2.0f, 1, 0, 0.5f, false, 191}, // three quarters left
        {2.0f, 0, 0, 0.5f, false, 63},  // a quarter in
        {2.0f, 1, 1, 2.5f, true, 0},    // over
    };
    for (const auto& c : cases) {
        auto* entity =
            static_cast<qorStrategic_entity*>(mission->scene->create_entity(entity_type_strategic));
        auto* mesh = new qorMesh;
        entity->add_mesh(mesh);
        // The id is kept because the entity may be gone after the update. It is looked up by id,
        // and the entity and mesh pointers are read again only if it was not removed.
        const int entity_id = entity->id;
        const int id = mission->new_fading_out_entity();
        Fading_out_entity& fade = *mission->fading_out_entities.record_at(id);
        fade.take_entity(entity, true);
        fade.fade_duration = c.duration;
        fade.fading_out = c.fading_out;
        fade.remove_when_done = c.remove;
        advance(c.after);
        mission->update_fading_out_entities();
        EXPECT_EQ(mission->fading_out_entities.is_valid(id), !c.done) << c.duration << " " << c.after;
        const bool removed = c.done && c.remove;
        EXPECT_EQ(mission->scene->find_entity_by_id(entity_id) == nullptr, removed);
        if (!removed) {
            EXPECT_EQ(mesh->colour >> 24, c.alpha) << c.duration << " " << c.after;
            if (!c.done) {
                // While it fades the mesh is drawn blended and casts no shadow of its own, and the
                // ground shadow fades with it.
                EXPECT_EQ(mesh->flags & 0x700u, 0x700u);
                EXPECT_NE(mesh->flags & mesh_casts_no_shadow, 0u);
                EXPECT_NEAR(entity->shadow_strength, static_cast<float>(c.alpha) / 255.0f, 0.005f);
            }
            mission->scene->remove_entity(entity_id);
        }
        // A finished fade has given up its own record during the update; an unfinished one is
        // freed by the test so that it does not run on in the next case.
        if (!c.done) mission->fading_out_entities.free(id);
    }
}

// A moving platform takes the agents standing on it along: they look for their ground again, and a
// client whose own agent stood there forgets what it predicted on the platform where it was.
TEST_F(Mission_objects, AMovedPlatformGroundsItsRidersAgainAndAClientForgetsItsPrediction) {
    scene_prop_kinds[0].flags |= prop_kind_moving_platform;
    const int id = mission->add_mission_object(0, 0, 0, at(10, 10, 0), 0);
    Mission_object_record& o = object(id);
    ASSERT_NE(o.entity, nullptr);
    qorQuad* deck = face(1.0f, 50.0f);
    deck->set_owner_id(o.entity->id);
    mission->scene->add_body_part(deck);
    const int a = mission->agents.allocate();
    Agent& agent = *mission->agents.record_at(a);
    agent.position = {10.0f, 10.0f, 1.5f, 1.0f};
    // Static because a local class cannot use an ordinary local variable of the function around
    // it.
    static int emptied = 0;
    struct Emptying_network : Test_network {
        void empty_prediction_rings() override { ++emptied; }
    };
    static Emptying_network emptying;
    emptying.role = [] { return self->role; };
    program_context().set_network(emptying); // the fixture's reset takes it off
    const struct {
        int role;
        bool own_agent;
        int emptied;
    } cases[] = {{1, true, 1}, {1, false, 0}, {0, true, 0}, {2, true, 0}};
    for (const auto& c : cases) {
        role = c.role;
        mission->player_agent = c.own_agent ? a : -1;
        agent.ground_face = deck;
        agent.ground_entity_frames = 0;
        emptied = 0;
        // The new place equals the old one, so setting the position is enough to ground the riders
        // again. The agent stands at 1.5 over the deck at 1, finds the same face, and its frame
        // counter goes from 0 to 5.
        o.set_position(at(10, 10, 0), *mission);
        EXPECT_EQ(agent.ground_face, deck);
        EXPECT_EQ(agent.ground_entity_frames, 5);
        EXPECT_EQ(emptied, c.emptied) << c.role << " " << c.own_agent;
    }
}
