// Kicks: the kick chosen by speed and by what the upper body does, and the hit test's reach.
#include "Ai_think_fixture.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/data/Troop.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

class Kicks : public Ai_think_fixture {
  protected:
    void SetUp() override {
        Ai_think_fixture::SetUp();
        game.troops[1].attributes[0] = 12;
        // The faces' normals come with their world copies.
        floor.transform(qorFrame{});
        steep.transform(qorFrame{});
    }
    qorQuad steep{{-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 2100, 0}, {-100, 100, 2100, 0}};
};

TEST_F(Kicks, TheKickFollowsTheSpeedUnlessTheUpperBodyIsBusy) {
    struct Case {
        float side, forward;
        int upper;
        int code;
    };
    // Walking forward at 1 m/s counts 1.5; the upper body's ready code always gives 20.
    const Case cases[] = {{0.0f, 0.0f, -1, act_kick_right_leg},
                          {0.0f, 1.0f, -1, 23},
                          {1.2f, 0.0f, -1, 23},
                          {0.0f, 1.6f, -1, 22},
                          {0.0f, 2.4f, -1, 21},
                          {0.0f, 2.4f, 240, 20},
                          {0.0f, 0.0f, 240, 20}};
    for (const Case& c : cases) {
        Agent& a = soldier(10.0f, 10.0f);
        a.speed[0] = c.side;
        a.speed[1] = c.forward;
        a.action_channels[1].action = c.upper;
        a.start_kick();
        EXPECT_EQ(a.action_channels[0].next_action, c.code) << c.side << " " << c.forward << " " << c.upper;
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
}

TEST_F(Kicks, AKickReachesAVictimUpToAboutAMetreAbove) {
    struct Case {
        float height;
        bool ally;
        bool steep_ground;
        bool struck;
    };
    // Flat ground: k = 2 x 0.25 + 0.55 = 1.05. Ground whose normal is nearly level reads as 0.1:
    // k = 10 x 0.25 + 0.55 = 3.05, finite.
    const Case cases[] = {{0.5f, false, false, true},  {1.1f, false, false, false},
                          {-1.2f, false, false, true}, {-1.4f, false, false, false},
                          {0.5f, true, false, false},  {2.0f, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Agent& kicker = soldier(10.0f, 10.0f, 0);
        if (c.steep_ground) kicker.ground_face = &steep;
        // In front of the right leg: 0.1 m to the side, 0.6 m ahead.
        Agent& victim = soldier(10.1f, 10.6f, c.ally ? 0 : 1);
        victim.position.z = c.height;
        kicker.kick_pending = 1;
        kicker.test_kick_hit();
        EXPECT_EQ(kicker.kick_pending, 0);
        EXPECT_EQ(victim.has_stored_blow != 0, c.struck);
        if (c.struck) {
            const Blow& blow = victim.stored_blow;
            EXPECT_FLOAT_EQ(blow.raw_damage, (12.0f + 10.0f) * 0.35f);
            EXPECT_EQ(blow.damage_type, 2);
            EXPECT_EQ(blow.knock_back, 1);
            EXPECT_EQ(blow.always_interrupts, 1);
            EXPECT_EQ(blow.attacker, kicker.id);
        }
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id); a && a->grid_entry.node)
                battle.agent_grid.remove(a->grid_entry);
        battle.agents.free_all();
    }
}

// In single player a kick that meets a prop physics drives pushes the prop's body along the kick,
// whether the leg meets the moving shape itself, another shape of that prop, or the shape of an entity
// without a body of its own linked under the prop; a prop physics does not drive, or a kick in
// multiplayer, pushes nothing.
TEST_F(Kicks, AKickPushesAPropThatPhysicsDrives) {
    physics_manager().reset();
    physics_manager().create_world({-100, -100, -40, 0}, {100, 100, 200, 0});
    const struct {
        const char* what;
        bool dynamic, struck_shape_moves, multiplayer;
        bool linked_child; // the struck shape is a child entity's, linked under the prop
        bool pushed;
    } cases[] = {{"the moving shape", true, true, false, false, true},
                 {"another shape of the prop", true, false, false, false, true},
                 {"the shape of a child entity linked under the prop", true, false, false, true, true},
                 {"a fixed prop", false, false, false, false, false},
                 {"multiplayer", true, true, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto prop_scene = std::make_unique<qorScene>(-200.0f, -200.0f, 200.0f, 200.0f, 5, 5, mission_clock);
        battle.scene = prop_scene.get();
        battle.is_multiplayer = c.multiplayer ? 1 : 0;
        auto* prop = static_cast<qorStrategic_entity*>(prop_scene->create_entity(9));
        qorFrame at;
        at.o = {10.1f, 10.3f, 0.5f, 1.0f}; // on the leg's ray
        prop->set_frame(at);
        qorFrame below = at;
        below.o.z = -5.0f; // out of the leg's way
        const qorFrame& placed = c.struck_shape_moves ? at : below;
        auto* moving = new qorSphere(placed.o, 0.2f); // a body part lies where the world has it
        moving->flags = c.dynamic ? body_part_dynamic_physics : 0;
        prop->add_body_part_with_physics(moving, placed, false);
        ASSERT_NE(prop->rigid_body, nullptr);
        if (c.linked_child) {
            qorEntity* child = prop_scene->create_entity(9);
            child->set_frame(at);
            child->dynamic_physics = 1;
            auto* shape = new qorSphere(at.o, 0.2f);
            shape->set_owner_id(child->id);
            child->extra_body_parts.push_back(shape);
            prop_scene->add_body_part(shape);
            ASSERT_EQ(child->rigid_body, nullptr);
            prop->linked_child = child;
        } else if (!c.struck_shape_moves) {
            auto* shape = new qorSphere(at.o, 0.2f);
            shape->set_owner_id(prop->id);
            prop->extra_body_parts.push_back(shape);
            prop_scene->add_body_part(shape);
        }
        Agent& kicker = soldier(10.0f, 10.0f, 0);
        kicker.kick_pending = 1;
        kicker.test_kick_hit();
        const qorVector v = qorPhysics_manager::get_linear_velocity(prop->rigid_body);
        EXPECT_EQ(v.y > 0.1f, c.pushed) << v.y;
        battle.scene = nullptr;
        battle.is_multiplayer = 0;
        prop_scene.reset();
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id); a && a->grid_entry.node)
                battle.agent_grid.remove(a->grid_entry);
        battle.agents.free_all();
    }
    physics_manager().reset();
}

} // namespace
