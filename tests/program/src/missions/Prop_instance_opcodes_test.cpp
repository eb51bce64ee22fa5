// Scripts on the battle's prop instances, run as blocks on a real Mission's object pool: counting and
// finding by kind, values and frames read and set, placing and timed moves with what a host tells its
// clients, timers, collision, damage with the destructible kind's -43, sounds, particle systems and
// kinds replaced during set-up; failed checks report and change nothing.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorScene.h"

#include "program/src/script/Script_windows.h"
#include "tests/program/src/services/Test_windows.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "tests/program/src/services/Test_network.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

int role = 0;
std::vector<std::string> sent; // the host's messages, as "kind object x duration turn"

enum Prop_kind : int { crate = 0, post = 1, barrel = 2, prop_kind_total = 3 };

// The session of the test's role: the host's messages about props, recorded.
class Recorded_prop_messages : public Test_network {
  public:
    void send_animate_mission_object(int object, const qorFrame& target, float duration,
                                     float turn) override {
        sent.push_back("move " + std::to_string(object) + " " + std::to_string(target.o.x) + " " +
                       std::to_string(duration) + " " + std::to_string(turn));
    }
    void send_stop_mission_object(int object) override { sent.push_back("stop " + std::to_string(object)); }
    void send_mission_object_frame(int object, const qorFrame& frame) override {
        sent.push_back("frame " + std::to_string(object) + " " + std::to_string(frame.o.x));
    }
};

class Prop_instance_opcodes : public Script_test {
  protected:
    std::unique_ptr<Mission> mission;
    Current_mission_pools pools;
    Recorded_prop_messages messages;

    void SetUp() override {
        Script_test::SetUp();
        register_battle_opcodes();
        reset_clocks();
        program_context().set_mission(pools);
        role = 0;
        sent.clear();
        messages.role = [] { return role; };
        program_context().set_network(messages);
        game_session().set_game(std::make_unique<Game>());
        mission = std::make_unique<Mission>();
        set_current_mission(mission.get());
        mission->reset_for_start();
        fixed_point_multiplier() = 100;
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(prop_kind_total);
        scene_prop_kind_count = prop_kind_total;
        const char* ids[] = {"spr_crate", "spr_post", "spr_barrel"};
        for (int k = 0; k < prop_kind_total; ++k)
            scene_prop_kinds[k].id = ids[k];
        // The post is destructible; its -43 counts its firings in register 20 and keeps its parameters.
        scene_prop_kinds[post].flags = 0x8000;
        const std::string triggers = "1 -43.0 " + block_text({{op_add, {reg(20), 1}},
                                                              {op_store_trigger_parameter_1, {reg(21)}},
                                                              {op_store_trigger_parameter_2, {reg(22)}}});
        qorIO_text_stream stream;
        stream.buffer = triggers.c_str();
        scene_prop_kinds[post].triggers.load(stream, "Mission object spr_post");
        item_kinds = std::make_unique<Item_kind[]>(2);
        item_kind_count = 2;
    }
    void TearDown() override {
        clear_test_windows();
        for (qorEntity* entity : entities)
            delete entity;
        mission.reset();
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        item_kinds.reset();
        item_kind_count = 0;
        fixed_point_multiplier() = 0;
        Script_test::TearDown();
    }

    std::vector<qorEntity*> entities;

    Mission_object_record& add(int meta_type, int kind, float hit_points = 100.0f) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        const char* name = meta_type == 0 || meta_type == 10 ? scene_prop_kinds[kind].id.c_str() : "item";
        qorFrame at;
        at.o = {static_cast<float>(id), 0, 0, 1};
        object.fill(meta_type, kind, 0, at, name);
        object.hit_points = object.hit_points_max = hit_points;
        auto* entity = new qorStrategic_entity;
        entity->body_part = new qorSphere({0, 0, 0, 1}, 1.0f);
        object.entity = entity;
        entities.push_back(entity);
        return object;
    }
    static bool run(const std::vector<Op>& ops, int event = 0) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(event);
    }
    static std::int64_t r(int n) { return game_session().registers[n]; }
    static bool collides(const Mission_object_record& object) {
        return !(object.entity->body_part->flags & 0x2);
    }
};

} // namespace

TEST_F(Prop_instance_opcodes, CountingAndFindingByKindInPoolOrder) {
    // The pool hands ids out in its own order; scripts see them in index order.
    const int crates[2] = {add(0, crate).id, add(10, crate).id};
    add(0, post);
    const int item = add(2, 1).id;
    const int drops[2] = {add(6, 1).id, add(6, 1).id};
    const int second = std::max(crates[0], crates[1]);
    const int dropped = std::min(drops[0], drops[1]);
    EXPECT_TRUE(run({{op_store_prop_count, {reg(1), crate}},
                     {op_store_prop_of_kind, {reg(2), crate, 1}},
                     {op_store_placed_item_count, {reg(3), 1}},
                     {op_store_placed_item, {reg(4), 1, 0}},
                     {op_store_dropped_item_count, {reg(5), 1}},
                     {op_store_dropped_item, {reg(6), 1, 0}}}));
    EXPECT_EQ(r(1), 2);
    EXPECT_EQ(r(2), second);
    EXPECT_EQ(r(3), 1);
    EXPECT_EQ(r(4), item);
    EXPECT_EQ(r(5), 2);
    EXPECT_EQ(r(6), dropped);
    // n equal to the count: nothing stored, false.
    game_session().registers[7] = 99;
    EXPECT_FALSE(run({{op_store_prop_of_kind, {reg(7), crate, 2}}}));
    EXPECT_EQ(r(7), 99);
    EXPECT_FALSE(run({{op_store_prop_of_kind, {reg(7), barrel, 0}}}));
}

TEST_F(Prop_instance_opcodes, ValuesOfAPropReadAndSet) {
    Mission_object_record& a = add(0, crate);
    Mission_object_record& b = add(0, post);
    a.counter_a = 4;
    a.counter_b = -6;
    EXPECT_TRUE(run({{op_set_prop_script_word, {a.id, 77}},
                     {op_store_prop_script_word, {reg(1), a.id}},
                     {op_store_prop_counter_a, {reg(2), a.id}},
                     {op_store_prop_counter_b, {reg(3), a.id}},
                     {op_set_prop_shown, {a.id, 0}},
                     {op_store_prop_shown, {reg(4), a.id}},
                     {op_store_prop_kind, {reg(5), b.id}},
                     {op_set_prop_parent, {b.id, a.id}},
                     {op_store_prop_parent, {reg(6), b.id}},
                     {op_store_prop_moving, {reg(7), a.id}}}));
    EXPECT_EQ(r(1), 77);
    EXPECT_EQ(r(2), 4);
    EXPECT_EQ(r(3), -6);
    EXPECT_EQ(r(4), 0);
    EXPECT_EQ(a.entity->visible, 0);
    EXPECT_EQ(r(5), post);
    EXPECT_EQ(r(6), a.id);
    EXPECT_EQ(r(7), 0);
    EXPECT_TRUE(run({{op_set_prop_parent, {b.id, -1}}}));
    EXPECT_EQ(b.parent, -1);
    // A negative kind reads false.
    b.sub_kind_id = -1;
    EXPECT_FALSE(run({{op_store_prop_kind, {reg(5), b.id}}}));
}

// The prop fields and the validity test the block runner reads itself, each through a literal, locals,
// a register, a global and an id's payload, on a freed, a negative and an unknown id, negated and into
// a literal: decoded as through their bodies, with what each reads of props a and c.
TEST_F(Prop_instance_opcodes, PropFieldReadsRunInlineAsThroughTheirBodies) {
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t of_a, of_c;
    };
    const Row rows[] = {
        {"shown", op_store_prop_shown, 1, 0},
        {"hit points", op_store_prop_hit_points, 12, 100},
        {"maximum hit points", op_store_prop_max_hit_points, 40, 100},
        {"script word", op_store_prop_script_word, 77, 0},
        {"counter a", op_store_prop_counter_a, 4, 0},
        {"counter b", op_store_prop_counter_b, -6, 0},
        {"kind", op_store_prop_kind, crate, post},
        {"parent", op_store_prop_parent, -1, 2},
        {"moving", op_store_prop_moving, 0, 1},
        {"valid", op_prop_instance_valid, 1, 1}, // a test; -1 for "not checked"
    };
    Mission_object_record& a = add(0, crate, 40.0f);
    a.hit_points = 12.75f;
    a.script_word = 77;
    a.counter_a = 4;
    a.counter_b = -6;
    const int gone = add(0, crate).id;
    Mission_object_record& c = add(0, post);
    c.entity->visible = 0;
    c.parent = 2;
    c.animation_marker = 3;
    Mission_object_record& kindless = add(0, barrel); // its kind store fails
    kindless.sub_kind_id = -1;
    mission->mission_objects.free(gone);
    constexpr std::int64_t unread = -7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        const bool test = op == op_prop_instance_valid;
        std::vector<Op> ops = {ops::assign(local(0), a.id), ops::assign(reg(24), c.id),
                               ops::assign(global(3), unread)};
        for (int k = 28; k < 50; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        // Each in a try block of its own, r(30 + k) counting whether it held.
        std::vector<Op> reads;
        if (test)
            reads = {{op, {a.id}},
                     {op, {local(0)}},
                     {op, {reg(24)}},
                     {op, {make_operand(4, c.id)}},
                     negated({op, {a.id}}),
                     {op, {gone}},
                     negated({op, {gone}}),
                     {op, {-1}},
                     {op, {99}},
                     {op, {(std::int64_t{1} << 32) + c.id}}, // the id's low 32 bits
                     {op, {kindless.id}}};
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
                     {op, {reg(43), (std::int64_t{1} << 32) + c.id}},
                     {op, {reg(42), kindless.id}}};
        for (std::size_t k = 0; k < reads.size(); ++k) {
            ops.push_back(ops::try_begin());
            ops.push_back(reads[k]);
            ops.push_back(ops::assign(reg(30 + static_cast<int>(k)), 1));
            ops.push_back(ops::try_end());
        }
        ops.push_back(ops::assign(reg(28), local(1)));
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            // The second over locals only (a literal in a cell of its own) the local form; the
            // third, over a register, the plain one.
            const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
            const int object = test ? handler_test_object : handler_read_object;
            EXPECT_EQ(block.decoded_handler(first + 4), object + local_form);
            EXPECT_EQ(block.decoded_handler(first + 8), object);
        });
        const auto cell = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        const std::string log = outcome.log;
        const std::string warning =
            "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Scene_prop Instance ID: ";
        for (const std::string& id : {std::to_string(gone), std::string("-1"), std::string("99")})
            EXPECT_EQ(log.find(warning + id) != std::string::npos, !test) << id;
        if (test) {
            // Held for a, c and their cells; the ids of none fail without a report.
            const std::int64_t held[] = {1, 1, 1, 1, unread, unread, 1, unread, unread, 1, 1};
            for (int k = 0; k < 11; ++k)
                EXPECT_EQ(cell(30 + k), held[k]) << 30 + k;
        } else {
            EXPECT_EQ(cell(49), row.of_a);
            EXPECT_EQ(cell(28), row.of_a); // over locals
            EXPECT_EQ(outcome.cells.back(), row.of_c);
            EXPECT_EQ(cell(48), row.of_c);
            EXPECT_EQ(cell(47), unread);
            EXPECT_EQ(cell(46), unread);
            EXPECT_EQ(cell(45), unread);
            EXPECT_EQ(cell(44), row.of_a); // negated: stored, then failed
            EXPECT_EQ(cell(38), unread);
            EXPECT_EQ(cell(43), row.of_c);
            EXPECT_NE(log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                      std::string::npos);
            // The kindless prop's kind: stored, and the statement fails.
            EXPECT_EQ(cell(40), op == op_store_prop_kind ? unread : 1);
        }
    }
}

TEST_F(Prop_instance_opcodes, HitPointsAndTheirMaximum) {
    Mission_object_record& a = add(0, crate, 100.0f);
    struct Case {
        Op op;
        float hit_points, maximum;
    };
    const Case cases[] = {
        {{op_set_prop_hit_points, {a.id, 50}}, 50.0f, 100.0f},
        {{op_set_prop_hit_points, {a.id, 150}}, 150.0f, 150.0f},
        {{op_set_prop_hit_points_and_max, {a.id, 30}}, 30.0f, 30.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run({c.op}));
        EXPECT_FLOAT_EQ(a.hit_points, c.hit_points);
        EXPECT_FLOAT_EQ(a.hit_points_max, c.maximum);
    }
    a.hit_points = 12.75f;
    EXPECT_TRUE(
        run({{op_store_prop_hit_points, {reg(1), a.id}}, {op_store_prop_max_hit_points, {reg(2), a.id}}}));
    EXPECT_EQ(r(1), 12);
    EXPECT_EQ(r(2), 30);
}

TEST_F(Prop_instance_opcodes, TheTimerReadsMinusWholeSeconds) {
    Mission_object_record& a = add(0, crate);
    EXPECT_TRUE(run({{op_set_prop_timer, {a.id, 250}}}));
    EXPECT_FLOAT_EQ(a.timer.get_elapsed_time(), -2.0f);
    // A lifetime is set only on a prop that has one.
    EXPECT_TRUE(run({{op_set_prop_lifetime, {a.id, 5}}}));
    EXPECT_EQ(a.do_prune, 0);
    a.set_lifetime(1.0f);
    EXPECT_TRUE(run({{op_set_prop_lifetime, {a.id, 5}}}));
    EXPECT_NEAR(static_cast<float>(a.lifetime_timer.start - Clocks[mission_clock]) / ticks_per_unit, 5.0f,
                1e-3f);
}

TEST_F(Prop_instance_opcodes, FramesScaleAndTheFrameInTheParent) {
    Mission_object_record& parent = add(0, crate);
    Mission_object_record& child = add(0, crate);
    parent.frame.o = {10, 0, 0, 1};
    child.frame.o = {12, 3, 0, 1};
    child.parent = parent.id;
    child.placed_frame.o = {1, 1, 1, 1};
    child.animation_target_frame.o = {5, 5, 5, 1};
    EXPECT_TRUE(run({{op_set_prop_scale, {child.id, 200, 50, 100}},
                     {op_store_prop_frame, {1, child.id}},
                     {op_store_prop_initial_frame, {2, child.id}},
                     {op_store_prop_scale, {3, child.id}},
                     {op_store_prop_local_frame, {4, child.id}},
                     {op_store_prop_target_frame, {5, child.id}}}));
    EXPECT_FLOAT_EQ(position_registers()[1].o.y, 3.0f);
    EXPECT_FLOAT_EQ(position_registers()[2].o.z, 1.0f);
    EXPECT_FLOAT_EQ(position_registers()[3].x_axis.x, 2.0f);
    EXPECT_FLOAT_EQ(position_registers()[3].y_axis.y, 0.5f);
    EXPECT_FLOAT_EQ(position_registers()[3].z_axis.z, 1.0f);
    EXPECT_FLOAT_EQ(position_registers()[3].o.x, 0.0f);
    EXPECT_FLOAT_EQ(position_registers()[4].o.x, 2.0f);
    EXPECT_FLOAT_EQ(position_registers()[4].o.y, 3.0f);
    EXPECT_FLOAT_EQ(position_registers()[5].o.x, 5.0f);
    EXPECT_FLOAT_EQ(child.scale[0], 2.0f);
}

TEST_F(Prop_instance_opcodes, ADestructiblePostBreaksOnceAndRestores) {
    Mission_object_record& p = add(0, post, 10.0f);
    game_session().registers[20] = 0;
    EXPECT_TRUE(run({{op_damage_prop, {p.id, -1, 4}}}));
    EXPECT_FLOAT_EQ(p.hit_points, 6.0f);
    EXPECT_EQ(r(20), 0);
    EXPECT_TRUE(collides(p));
    EXPECT_TRUE(run({{op_damage_prop, {p.id, -1, 8}}}));
    EXPECT_FLOAT_EQ(p.hit_points, -2.0f);
    EXPECT_FALSE(collides(p));
    EXPECT_EQ(r(20), 1);
    EXPECT_EQ(r(21), p.id);
    EXPECT_EQ(r(22), -1);
    EXPECT_TRUE(run({{op_damage_prop, {p.id, -1, 8}}, {op_damage_prop, {p.id, -1, 0}}}));
    EXPECT_FLOAT_EQ(p.hit_points, -2.0f);
    EXPECT_EQ(r(20), 1);
    // Restored: full hit points, colliding again; a crate that breaks fires nothing.
    EXPECT_TRUE(run({{op_restore_prop, {p.id}}}));
    EXPECT_FLOAT_EQ(p.hit_points, 10.0f);
    EXPECT_TRUE(collides(p));
    Mission_object_record& c = add(0, crate, 3.0f);
    EXPECT_TRUE(run({{op_damage_prop, {c.id, -1, 5}}}));
    EXPECT_FALSE(collides(c));
    EXPECT_EQ(r(20), 1);
    EXPECT_TRUE(run({{op_set_prop_collision, {c.id, 1}}}));
    EXPECT_TRUE(collides(c));
    EXPECT_TRUE(run({{op_set_prop_collision, {c.id, 0}}}));
    EXPECT_FALSE(collides(c));
}

TEST_F(Prop_instance_opcodes, KindsAreReplacedOnlyDuringSetUp) {
    Mission_object_record& a = add(0, crate);
    Mission_object_record& b = add(10, crate);
    Mission_object_record& item = add(2, 1);
    const std::vector<Op> block = {{op_replace_prop_kind_in_setup, {crate, barrel}},
                                   {op_replace_items_by_props_in_setup, {1, post}}};
    EXPECT_TRUE(run(block, 0));
    EXPECT_EQ(a.sub_kind_id, crate);
    EXPECT_EQ(item.meta_type, 2);
    EXPECT_TRUE(run(block, -19));
    EXPECT_EQ(a.sub_kind_id, barrel);
    EXPECT_EQ(b.sub_kind_id, barrel);
    EXPECT_STREQ(b.name.c_str(), "spr_barrel");
    EXPECT_EQ(item.meta_type, 0);
    EXPECT_EQ(item.sub_kind_id, post);
    EXPECT_TRUE(run({{op_set_prop_kind_in_setup, {a.id, post}}}, -20));
    EXPECT_EQ(a.sub_kind_id, post);
    EXPECT_STREQ(a.name.c_str(), "spr_post");
}

TEST_F(Prop_instance_opcodes, FailedChecksReportAndChangeNothing) {
    Mission_object_record& a = add(0, crate);
    const int gone = add(0, crate).id;
    mission->mission_objects.record_at(gone)->in_use = 0;
    struct Case {
        Op op;
        const char* message;
    };
    const Case cases[] = {
        {{op_set_prop_script_word, {gone, 5}}, "Invalid Scene_prop Instance ID"},
        {{op_set_prop_hit_points, {-1, 5}}, "Invalid Scene_prop Instance ID"},
        {{op_store_prop_count, {reg(1), prop_kind_total}}, "Invalid Scene_prop ID"},
        {{op_store_placed_item_count, {reg(1), 2}}, "Invalid Item Kind ID"},
        {{op_store_prop_frame, {10000, a.id}}, "Invalid Register ID"},
        {{op_damage_prop, {a.id, 7, 5}}, "Invalid Agent ID"},
        {{op_set_prop_parent, {a.id, gone}}, "Invalid Scene_prop Instance ID"},
        {{op_set_prop_kind_in_setup, {a.id, -2}}, "Invalid Scene_prop ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Engine_log.reset();
        game_session().registers[1] = 99;
        run({c.op}, -19);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_EQ(r(1), 99);
        EXPECT_EQ(a.script_word, 0);
        EXPECT_FLOAT_EQ(a.hit_points, 100.0f);
        EXPECT_EQ(a.parent, -1);
        EXPECT_EQ(a.sub_kind_id, crate);
    }
    // The validity test is silent.
    Engine_log.reset();
    EXPECT_TRUE(run({{op_prop_instance_valid, {a.id}}}));
    EXPECT_FALSE(run({{op_prop_instance_valid, {gone}}}));
    EXPECT_EQ(log_text(), "");
}

// A move as long as a script can ask gives its time left to the move trigger as the largest count,
// never an undefined conversion.
TEST_F(Prop_instance_opcodes, TheLongestMoveGivesItsTriggerTheLargestTimeLeft) {
    Mission_object_record& prop = add(0, crate);
    position_registers()[1] = qorFrame{};
    game_session().registers[5] = INT64_MAX; // a literal holds 56 bits; a register any value
    EXPECT_TRUE(run({{op_move_prop, {prop.id, 1, reg(5)}}}));
    ASSERT_EQ(prop.animation_marker, 0);
    trigger_parameters()[1] = 0;
    prop.update_animation(0.016f);
    EXPECT_EQ(trigger_parameters()[1], INT64_MAX);
}

TEST_F(Prop_instance_opcodes, PlacedAndMovedPropsAreToldToClientsOnAHost) {
    Mission_object_record& parent = add(0, crate);
    Mission_object_record& child = add(0, crate);
    parent.frame.o = {10, 0, 0, 1};
    child.parent = parent.id;
    position_registers()[1] = qorFrame{};
    position_registers()[1].o = {2, 3, 0, 1};
    struct Case {
        int role;
        Op op;
        float x;             // the child's frame afterwards
        int marker;          // its move marker afterwards
        float rotation;      // the move's turn in degrees
        const char* message; // what the host sent, "" none
    };
    const Case cases[] = {
        {0, {op_place_prop, {child.id, 1, 0}}, 2.0f, -1, 0.0f, ""},
        {2, {op_place_prop, {child.id, 1, 0}}, 2.0f, -1, 0.0f, "frame"},
        {2, {op_place_prop, {child.id, 1, 1}}, 2.0f, -1, 0.0f, ""}, // quiet
        {3, {op_place_prop_in_parent, {child.id, 1, 0}}, 12.0f, -1, 0.0f, "frame"},
        {1, {op_place_prop_in_parent, {child.id, 1, 0}}, 12.0f, -1, 0.0f, ""}, // a client tells nobody
        {2, {op_move_prop, {child.id, 1, 250}}, 12.0f, 0, 0.0f, "move"},
        {2, {op_stop_prop_move, {child.id}}, 12.0f, -1, 0.0f, "stop"},
        {0, {op_move_and_turn_prop, {child.id, 1, 100, 9000}}, 12.0f, 0, 90.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.word * 10 + c.role);
        role = c.role;
        sent.clear();
        EXPECT_TRUE(run({c.op}));
        EXPECT_FLOAT_EQ(child.frame.o.x, c.x);
        EXPECT_EQ(child.animation_marker, c.marker);
        if (c.marker == 0) {
            EXPECT_FLOAT_EQ(child.animation_duration, c.op.word == op_move_prop ? 2.5f : 1.0f);
            EXPECT_FLOAT_EQ(child.rotation_angle, c.rotation);
        }
        if (*c.message) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].rfind(c.message, 0), 0u) << sent[0];
            EXPECT_NE(sent[0].find(std::to_string(child.id)), std::string::npos);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
    EXPECT_EQ(child.animation_target_frame.o.x, 2.0f);
    // The frame a host sends is where the prop went (in the parent: 10 + 2).
    role = 2;
    sent.clear();
    EXPECT_TRUE(run({{op_place_prop_in_parent, {child.id, 1, 0}}}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("12.0"), std::string::npos) << sent[0];
    // While the campaign map is on top the operand is no prop: nothing moves.
    test_windows().top = map_screen_window;
    position_registers()[1].o.x = 40.0f;
    EXPECT_TRUE(run({{op_place_prop, {child.id, 1, 0}}}));
    EXPECT_FLOAT_EQ(child.frame.o.x, 12.0f);
}

TEST_F(Prop_instance_opcodes, SoundsPushesAndTheirFailedChecks) {
    Mission_object_record& a = add(0, crate);
    // No sound plays: the progress reads -1 and a stop leaves no channel.
    a.sound_handle = -1;
    EXPECT_TRUE(run({{op_store_prop_sound_progress, {reg(1), a.id}}, {op_stop_prop_sound, {a.id}}}));
    EXPECT_EQ(r(1), -1);
    EXPECT_EQ(a.sound_handle, -1);
    // A prop without a physics body takes no push and stays where it is.
    position_registers()[2].o = {0, 0, 50, 1};
    const qorVector before = a.frame.o;
    EXPECT_TRUE(
        run({{op_push_prop, {a.id, 2}}, {op_set_prop_velocity, {a.id, 2}}, {op_set_prop_spin, {a.id, 2}}}));
    EXPECT_FLOAT_EQ(a.frame.o.x, before.x);
    EXPECT_EQ(a.entity->physics_active, 0);
    const int gone = add(0, crate).id;
    mission->mission_objects.record_at(gone)->in_use = 0;
    struct Case {
        Op op;
        const char* message;
    };
    const Case cases[] = {
        {{op_place_prop, {gone, 1, 0}}, "Invalid Scene_prop Instance ID"},
        {{op_place_prop, {a.id, 10000, 0}}, "Invalid Register ID"},
        {{op_move_prop, {a.id, -1, 100}}, "Invalid Register ID"},
        {{op_move_and_turn_prop, {gone, 1, 100, 10}}, "Invalid Scene_prop Instance ID"},
        {{op_stop_prop_move, {gone}}, "Invalid Scene_prop Instance ID"},
        {{op_push_prop, {a.id, 10000}}, "Invalid Register ID"},
        {{op_store_prop_sound_progress, {reg(1), gone}}, "Invalid Scene_prop Instance ID"},
    };
    role = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.word);
        Engine_log.reset();
        sent.clear();
        game_session().registers[1] = 99;
        run({c.op});
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_EQ(r(1), 99);
        EXPECT_FLOAT_EQ(a.frame.o.x, before.x);
        EXPECT_EQ(a.animation_marker, -1);
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(Prop_instance_opcodes, TaggedRecordsOfAnIdSwitchOnAndOffTogether) {
    mission->tagged_records = {{5, 0}, {7, 1}, {5, 0}, {-5, 0}};
    struct Case {
        std::int64_t id, value;
        std::uint8_t expected[4];
    };
    const Case cases[] = {
        {5, 3, {1, 1, 1, 0}}, // any value but 0 is on
        {7, 0, {1, 0, 1, 0}}, // others keep theirs
        {5, 0, {0, 0, 0, 0}},
        {-5, -1, {0, 0, 0, 1}},
        {(std::int64_t{1} << 32) + 5, 1, {0, 0, 0, 1}}, // the whole operand is the id
        {9, 1, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run({{op_switch_tagged_records, {c.id, c.value}}}));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mission->tagged_records[static_cast<std::size_t>(i)].on, c.expected[i])
                << c.id << " " << i;
    }
    // A new battle starts with an empty list; without a mission the row does nothing.
    mission->clear();
    EXPECT_TRUE(mission->tagged_records.empty());
    set_current_mission(nullptr);
    EXPECT_TRUE(run({{op_switch_tagged_records, {5, 1}}}));
    set_current_mission(mission.get());
}

TEST_F(Prop_instance_opcodes, TheSceneFlagTestHoldsUnlessTheBattlesSceneHasTheFlag) {
    current_game->scenes = std::make_unique<Site[]>(3);
    current_game->scene_count = 2;
    current_game->scenes[1].flags = 0x800 | 0x1;
    current_game->scenes[0].flags = 0x100;
    const struct {
        int site;
        bool holds;
    } cases[] = {{0, true}, {1, false}, {2, true}, {-1, true}};
    constexpr std::int32_t op = op_scene_has_no_flag_0x800;
    for (const bool with_game : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.site) + (with_game ? " with a game" : " without one"));
            mission->site = c.site;
            const bool holds = c.holds || !with_game;
            EXPECT_EQ(run({{op, {}}}), c.holds) << c.site;
            // Plain, given an operand it does not read, and negated: decoded as through its body.
            std::vector<Op> ops;
            const Op forms[] = {{op, {}}, {op, {reg(3)}}, negated({op, {}})};
            for (int f = 0; f < 3; ++f) {
                ops.push_back(ops::assign(reg(30 + f), 0));
                ops.push_back(ops::try_begin());
                ops.push_back(forms[f]);
                ops.push_back(ops::assign(reg(30 + f), 1));
                ops.push_back(ops::try_end());
            }
            std::unique_ptr<Game> parked = with_game ? nullptr : game_session().release_game();
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                EXPECT_EQ(block.decoded_handler(2), handler_test_object + local_form); // no operand to read
            });
            if (parked) game_session().set_game(std::move(parked));
            EXPECT_EQ(outcome.cells[30], holds);
            EXPECT_EQ(outcome.cells[31], holds);
            EXPECT_EQ(outcome.cells[32], !holds);
        }
}

TEST_F(Prop_instance_opcodes, PropsTouchThroughTheirBodiesAndParts) {
    Mission_object_record& a = add(0, crate);
    Mission_object_record& b = add(0, post);
    Mission_object_record& far = add(10, barrel);
    delete far.entity->body_part;
    far.entity->body_part = new qorSphere({50, 0, 0, 1}, 1.0f);
    add(2, 1); // an item at the origin is no prop
    struct Case {
        int first, other;
        bool touch;
    };
    const Case cases[] = {{a.id, b.id, true},
                          {a.id, a.id, false},
                          {a.id, far.id, false},
                          {far.id, -1, false},
                          {a.id, -1, true}};
    for (const Case& c : cases)
        EXPECT_EQ(run({{op_props_touch, {c.first, c.other}}}), c.touch) << c.first << " " << c.other;
    // A part of the other's with flag 2 is left out against the whole body; one without counts.
    auto part = std::make_unique<qorSphere>(qorVector{0.5f, 0, 0, 1}, 1.0f);
    delete b.entity->body_part;
    b.entity->body_part = nullptr;
    b.entity->extra_body_parts.push_back(part.get());
    part->flags = 0x2;
    EXPECT_FALSE(run({{op_props_touch, {a.id, b.id}}}));
    part->flags = 0x8;
    EXPECT_TRUE(run({{op_props_touch, {a.id, b.id}}}));
    b.entity->extra_body_parts.clear();
    Engine_log.reset();
    EXPECT_FALSE(run({{op_props_touch, {a.id, 9999}}}));
    EXPECT_NE(log_text().find("Invalid Scene_prop Instance ID"), std::string::npos);
}

TEST_F(Prop_instance_opcodes, PhysicsPropsArePushedAndGivenAVelocity) {
    physics_manager().reset();
    physics_manager().create_world({-100, -100, -40, 0}, {100, 100, 200, 0});
    {
        auto scene = std::make_unique<qorScene>();
        auto* entity = static_cast<qorStrategic_entity*>(scene->create_entity(9));
        qorFrame at;
        at.o = {0, 0, 50, 1};
        entity->set_frame(at);
        auto* part = new qorSphere({0, 0, 0, 1}, 0.5f);
        part->flags = body_part_dynamic_physics;
        entity->add_body_part_with_physics(part, at, false);
        ASSERT_NE(entity->rigid_body, nullptr);
        Mission_object_record& ball = add(10, barrel);
        ball.entity = entity;
        position_registers()[2] = qorFrame{};
        position_registers()[2].o = {1.0f, 2.0f, 3.0f, 1.0f};
        EXPECT_TRUE(run({{op_set_prop_velocity, {ball.id, 2}}}));
        qorVector v = qorPhysics_manager::get_linear_velocity(entity->rigid_body);
        EXPECT_NEAR(v.x, 1.0f, 1e-4f);
        EXPECT_NEAR(v.y, 2.0f, 1e-4f);
        EXPECT_NEAR(v.z, 3.0f, 1e-4f);
        EXPECT_EQ(entity->physics_active, 1);
        // An impulse along x at the prop's own place adds to the velocity along x only.
        position_registers()[2].o = {4.0f, 0.0f, 0.0f, 1.0f};
        EXPECT_TRUE(run({{op_push_prop, {ball.id, 2}}}));
        const qorVector pushed = qorPhysics_manager::get_linear_velocity(entity->rigid_body);
        EXPECT_GT(pushed.x, 1.0f);
        EXPECT_NEAR(pushed.y, 2.0f, 1e-4f);
        EXPECT_NEAR(pushed.z, 3.0f, 1e-4f);
        // Spinning leaves the velocity as it was.
        EXPECT_TRUE(run({{op_set_prop_spin, {ball.id, 2}}}));
        EXPECT_NEAR(qorPhysics_manager::get_linear_velocity(entity->rigid_body).x, pushed.x, 1e-4f);
        // The register's x is the body's mass, y its friction; a mass not above 0 stays as it was.
        struct Case {
            float x, y, mass, friction;
        };
        for (const Case& c : {Case{5.0f, 0.25f, 5.0f, 0.25f}, Case{0.0f, 0.5f, 5.0f, 0.5f}}) {
            SCOPED_TRACE(c.x);
            position_registers()[2].o = {c.x, c.y, 9.0f, 1.0f};
            EXPECT_TRUE(run({{op_set_prop_mass_and_friction, {ball.id, 2}}}));
            EXPECT_FLOAT_EQ(entity->rigid_body->mass, c.mass);
            EXPECT_FLOAT_EQ(entity->rigid_body->getInvMass(), 1.0f / c.mass);
            EXPECT_FLOAT_EQ(entity->rigid_body->getFriction(), c.friction);
        }
        ball.entity = nullptr;
    }
    physics_manager().reset();
}

// A prop starts with its kind's hit points; a record used again starts from nothing of the last.
TEST_F(Prop_instance_opcodes, APropTakesItsKindsHitPoints) {
    scene_prop_kinds[post].hit_points = 40;
    Mission_object_record& object = *mission->mission_objects.record_at(mission->mission_objects.allocate());
    object.fill(0, post, 0, qorFrame{}, "spr_post");
    EXPECT_FLOAT_EQ(object.hit_points, 40.0f);
    EXPECT_FLOAT_EQ(object.hit_points_max, 40.0f);
    object.settle_on_ground(false, nullptr);
    EXPECT_FLOAT_EQ(object.hit_points, 40.0f) << "settled with the kind's, not 100";
    object.fill(2, 1, 0, qorFrame{}, "item");
    EXPECT_FLOAT_EQ(object.hit_points_max, 0.0f) << "an item keeps none of the post's";
    object.settle_on_ground(false, nullptr);
    EXPECT_FLOAT_EQ(object.hit_points, 100.0f);
}

namespace {

std::vector<const Fading_out_entity*> fades_of(const Mission& mission, const qorEntity* entity) {
    std::vector<const Fading_out_entity*> out;
    for (int id = mission.fading_out_entities.first_used(); id < mission.fading_out_entities.count;
         mission.fading_out_entities.next_used(id))
        if (mission.fading_out_entities.record_at(id)->entity == entity)
            out.push_back(mission.fading_out_entities.record_at(id));
    return out;
}

} // namespace

// 1822 fades a prop out and 1823 in, over fixed seconds, keeping it when done; a second fade takes the
// place of the first, and a prop that goes takes its fade with it, so nothing is left pointing at it.
TEST_F(Prop_instance_opcodes, PropsFadeOutAndInAndTakeTheirFadeWhenTheyGo) {
    Mission_object_record& a = add(0, crate);
    qorEntity* entity = a.entity;
    entity->owner_kind = mission_object_entity_kind;
    EXPECT_TRUE(run({{op_fade_out_prop, {a.id, 150}}}));
    auto fades = fades_of(*mission, entity);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0]->remove_when_done, 0);
    EXPECT_EQ(fades[0]->fading_out, 1);
    EXPECT_FLOAT_EQ(fades[0]->fade_duration, 1.5f);
    EXPECT_EQ(entity->owner_kind, mission_object_entity_kind) << "still the prop's";
    EXPECT_TRUE(run({{op_fade_in_prop, {a.id, 50}}}));
    fades = fades_of(*mission, entity);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0]->fading_out, 0);
    EXPECT_FLOAT_EQ(fades[0]->fade_duration, 0.5f);
    // Done: the record goes, the prop and its entity stay.
    Clocks[mission_clock] += ticks_per_unit;
    mission->update_fading_out_entities();
    EXPECT_TRUE(fades_of(*mission, entity).empty());
    EXPECT_TRUE(mission->mission_objects.is_valid(a.id));
    EXPECT_EQ(a.entity, entity);
    // Removed halfway through a fade, the prop leaves no record behind.
    EXPECT_TRUE(run({{op_fade_out_prop, {a.id, 1000}}}));
    ASSERT_EQ(fades_of(*mission, entity).size(), 1u);
    mission->remove_mission_object(a.id, false);
    EXPECT_TRUE(fades_of(*mission, entity).empty());
    mission->update_fading_out_entities();
    // A prop without an entity, a bad id, a multiplier of 0: nothing, the last two with a message.
    Mission_object_record& bare = add(0, crate);
    bare.entity = nullptr;
    fixed_point_multiplier() = 0;
    Mission_object_record& b = add(0, crate);
    Engine_log.reset();
    EXPECT_TRUE(run({{op_fade_out_prop, {bare.id, 100}}, {op_fade_out_prop, {b.id, 100}}}));
    EXPECT_TRUE(fades_of(*mission, b.entity).empty());
    EXPECT_FALSE(log_text().empty());
    fixed_point_multiplier() = 100;
    Engine_log.reset();
    EXPECT_TRUE(run({{op_fade_in_prop, {9999, 100}}}));
    EXPECT_NE(log_text().find("Invalid Scene_prop Instance ID"), std::string::npos);
}

// 1885 takes off the meshes listed for the prop (missiles stuck in it) and only those.
TEST_F(Prop_instance_opcodes, ExtraMeshesComeOffTheirPropOnly) {
    Mission_object_record& a = add(0, crate);
    Mission_object_record& b = add(0, crate);
    auto stick = [&](Mission_object_record& object) {
        auto* mesh = new qorMeta_mesh;
        object.entity->meta_meshes.push_back(mesh);
        mission->attached_meta_mesh_objects.push_back(object.id);
        mission->attached_meta_meshes.push_back(mesh);
        return mesh;
    };
    stick(a);
    qorMeta_mesh* on_b = stick(b);
    stick(a);
    auto* own = new qorMeta_mesh; // the prop's own: not listed, stays
    a.entity->meta_meshes.push_back(own);
    EXPECT_TRUE(run({{op_remove_prop_extra_meshes, {a.id}}}));
    EXPECT_EQ(a.entity->meta_meshes, std::vector<qorMeta_mesh*>{own});
    EXPECT_EQ(b.entity->meta_meshes, std::vector<qorMeta_mesh*>{on_b});
    EXPECT_EQ(mission->attached_meta_mesh_objects, std::vector<std::int32_t>{b.id});
    EXPECT_EQ(mission->attached_meta_meshes, std::vector<qorMeta_mesh*>{on_b});
    // A prop that goes takes its pairs off the list too.
    mission->remove_mission_object(b.id, false);
    EXPECT_TRUE(mission->attached_meta_meshes.empty());
    Engine_log.reset();
    EXPECT_TRUE(run({{op_remove_prop_extra_meshes, {9999}}}));
    EXPECT_NE(log_text().find("Invalid Scene_prop Instance ID"), std::string::npos);
}

// While the campaign map is on top, 1850 and 1855 name an entity of the map's scene by its id: 1850
// reads its frame, 1855 places it at unit scale (no host message). An id that names no entity and a
// bad register are refused with their messages and change nothing; 1859 still works on the battle.
TEST_F(Prop_instance_opcodes, OnTheCampaignMapFramesBelongToTheMapsEntities) {
    qorScene scene{-100.0f, -100.0f, 100.0f, 100.0f, 2, 2, 0};
    test_campaign_map().scene = &scene;
    test_windows().top = map_screen_window;
    // A battle prop and the map entity that share a number: the map form names the entity only.
    Mission_object_record* prop = &add(0, crate);
    qorEntity* made = nullptr;
    do
        made = scene.create_entity(entity_type_strategic);
    while (made->id < prop->id);
    ASSERT_EQ(made->id, prop->id);
    qorEntity& town = *made;
    qorFrame at;
    at.o = {5, 6, 7, 1};
    town.set_frame_and_scale(at, {2, 2, 2, 0});
    town.moved = 0;
    const float prop_x = prop->frame.o.x;
    position_registers()[1] = qorFrame{};
    position_registers()[1].o = {40, 50, 0, 1};
    role = 2;

    ASSERT_TRUE(run({{op_store_prop_frame, {2, town.id}}}));
    EXPECT_FLOAT_EQ(position_registers()[2].o.y, 6.0f);
    EXPECT_FLOAT_EQ(position_registers()[2].x_axis.x, 2.0f) << "the entity's frame as it stands";

    ASSERT_TRUE(run({{op_place_prop, {town.id, 1, 0}}}));
    EXPECT_FLOAT_EQ(town.frame.o.x, 40.0f);
    EXPECT_FLOAT_EQ(town.frame.x_axis.x, 1.0f) << "unit scale";
    EXPECT_FLOAT_EQ(town.scale.x, 1.0f);
    EXPECT_EQ(town.moved, 1) << "the scene files it again";
    EXPECT_TRUE(sent.empty()) << "a map entity is nobody's to tell";
    EXPECT_FLOAT_EQ(prop->frame.o.x, prop_x) << "the battle's prop of that number stays";

    struct Case {
        Op op;
        const char* message; // byte for byte
    };
    const int none = town.id + 1000;
    const std::string tail = std::to_string(none);
    const Case cases[] = {
        {{op_store_prop_frame, {2, none}}, "SCRIPT WARNING ON OPCODE 1850: Invalid Scene_prop Instance ID: "},
        {{op_place_prop, {none, 1, 0}}, "SCRIPT WARNING ON OPCODE 1855: Invalid Scene_prop Instance ID: "},
        {{op_store_prop_frame, {10000, town.id}}, "SCRIPT ERROR ON OPCODE 1850: Invalid Register ID: 10000"},
        {{op_place_prop, {town.id, 10000, 0}}, "SCRIPT ERROR ON OPCODE 1855: Invalid Register ID: 10000"},
    };
    position_registers()[1].o = {-30, -30, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        shown.clear();
        position_registers()[2] = qorFrame{};
        run({c.op});
        ASSERT_FALSE(shown.empty());
        const std::string expected =
            std::string(c.message) + (std::string(c.message).back() == ' ' ? tail : std::string());
        EXPECT_EQ(shown[0].text.rfind(expected + "; LINE NO:", 0), 0u) << shown[0].text;
        EXPECT_FLOAT_EQ(position_registers()[2].o.y, 0.0f);
        EXPECT_FLOAT_EQ(town.frame.o.x, 40.0f);
    }
    // Without a map scene every id is refused.
    test_campaign_map().scene = nullptr;
    shown.clear();
    run({{op_store_prop_frame, {2, town.id}}});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text.rfind("SCRIPT WARNING ON OPCODE 1850: Invalid Scene_prop Instance ID: " +
                                      std::to_string(town.id) + ";",
                                  0),
              0u)
        << shown[0].text;

    // Placing in the parent has no map form: the battle's prop moves.
    ASSERT_TRUE(run({{op_place_prop_in_parent, {prop->id, 1, 1}}}));
    EXPECT_FLOAT_EQ(prop->frame.o.x, -30.0f);
    test_campaign_map().scene = nullptr;
}

// A prop placed by 1855 takes its collision at once: the body part beside the entity's own and its rigid
// body stand at the new place, so it blocks there and no longer where it stood.
TEST_F(Prop_instance_opcodes, APlacedPropBlocksAtItsNewPlace) {
    physics_manager().reset();
    physics_manager().create_world({-100, -100, -40, 0}, {100, 100, 200, 0});
    {
        auto scene = std::make_unique<qorScene>();
        auto* entity = static_cast<qorStrategic_entity*>(scene->create_entity(9));
        qorFrame at;
        at.o = {0, 0, 0, 1};
        entity->set_frame(at);
        auto* part = new qorSphere({0, 0, 0, 1}, 0.5f);
        entity->add_body_part_with_physics(part, at, true);
        ASSERT_NE(entity->rigid_body, nullptr);
        Mission_object_record& wall = add(0, crate);
        wall.entity = entity;
        wall.frame = at;
        Mission_object_record& other = add(0, crate);
        delete other.entity->body_part;
        other.entity->body_part = new qorSphere({20, 5, 0, 1}, 0.5f); // where the wall goes
        position_registers()[2] = qorFrame{};
        position_registers()[2].o = {20.0f, 5.0f, 0.0f, 1.0f};
        EXPECT_FALSE(run({{op_props_touch, {wall.id, other.id}}}));
        EXPECT_TRUE(run({{op_place_prop, {wall.id, 2, 1}}}));
        EXPECT_NEAR(part->get_bounds_min().x, 19.5f, 1e-4f);
        EXPECT_NEAR(part->get_bounds_max().y, 5.5f, 1e-4f);
        const qorFrame body = qorPhysics_manager::get_rigid_body_frame(entity->rigid_body);
        EXPECT_NEAR(body.o.x, 20.0f, 1e-4f);
        EXPECT_NEAR(body.o.y, 5.0f, 1e-4f);
        EXPECT_TRUE(run({{op_props_touch, {wall.id, other.id}}}));
        wall.entity = nullptr;
    }
    physics_manager().reset();
}
