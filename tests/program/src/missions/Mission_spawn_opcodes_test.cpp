// Scripts that set up the running battle and make things at the Game's spawn frame, run as blocks on a
// real Mission over a small campaign: the outcome, countdown and water level, agents, horses, dropped
// items and props with their ids in register 0 and what a host tells its clients; failed checks
// report, leave register 0 at -1 where the row says so, and make nothing.
#include "program/src/services/Null_providers.h"
#include "tests/program/src/missions/Spawn_fixture.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/script/Trigger_events.h"
#include "qor/core/qorVector.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorParticle_system.h"
#include "program/src/script/Script_windows.h"
#include "tests/program/src/services/Test_windows.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/core/qorError.h"
#include "tests/support/Particle_kinds_host.h"
#include "qor/scene/Scene_host.h"

#include <cmath>

using namespace spawn_test;

namespace {

class Mission_spawn_opcodes : public Spawn_fixture {
  protected:
    void SetUp() override {
        Spawn_fixture::SetUp();
        reset_script_vm();
        register_battle_opcodes();
        fixed_point_multiplier() = 100;
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(2);
        scene_prop_kind_count = 2;
        scene_prop_kinds[0].id = "spr_crate";
        scene_prop_kinds[1].id = "spr_post";
        game->spawn_frame.o = {7.0f, -3.0f, 0.0f, 1.0f};
        // The footman's troop flags give skin 1.
        game->troops[footman].flags |= 0x1;
    }
    void TearDown() override {
        clear_test_windows();
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        fixed_point_multiplier() = 0;
        Spawn_fixture::TearDown();
    }
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    static std::int64_t r(int n) { return game_session().registers[n]; }
    static std::string log_text() { return Engine_log.buffer.c_str(); }
};

} // namespace

TEST_F(Mission_spawn_opcodes, OutcomeCountdownAndWaterLevel) {
    mission->water_level = 0.375f;
    EXPECT_TRUE(run({{op_set_mission_result, {-1}},
                     {op_start_mission_countdown, {30}},
                     {op_store_water_level, {reg(1)}}}));
    EXPECT_EQ(mission->result, -1);
    EXPECT_EQ(mission->countdown_armed, 1);
    EXPECT_FALSE(mission->is_countdown_finished());
    EXPECT_EQ(r(1), 37);
    // Outside a battle they do nothing.
    set_current_mission(nullptr);
    game_session().registers[1] = 5;
    EXPECT_TRUE(run(
        {{op_set_mission_result, {1}}, {op_start_mission_countdown, {1}}, {op_store_water_level, {reg(1)}}}));
    EXPECT_EQ(r(1), 5);
    set_current_mission(mission.get());
    EXPECT_EQ(mission->result, -1);
}

TEST_F(Mission_spawn_opcodes, AgentsAndHorsesAppearAtTheSpawnFrame) {
    struct Case {
        int role;
        Op op;
        int troop;      // of the agent made
        bool horse;     // the agent is a horse of the pony
        bool announced; // a host sent its creation
    };
    const Case cases[] = {
        {0, {op_spawn_troop_agent, {footman}}, footman, false, false},
        {2, {op_spawn_troop_agent, {footman}}, footman, false, true},
        {0, {op_spawn_horse, {pony, 3}}, 1, true, false},
        {3, {op_spawn_horse, {pony, 50}}, 1, true, true}, // a modifier past 42 is left off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.word * 10 + c.role);
        fixture_role = c.role;
        created_agents.clear();
        game_session().registers[0] = 99;
        EXPECT_TRUE(run({c.op}));
        const int id = static_cast<int>(r(0));
        ASSERT_TRUE(mission->agents.is_valid(id));
        const Agent& agent = *mission->agents.record_at(id);
        EXPECT_EQ(agent.troop_no, c.troop);
        // Spawning spreads agents by a few centimetres.
        EXPECT_NEAR(agent.position.x, 7.0f, 0.05f);
        EXPECT_NEAR(agent.position.y, -3.0f, 0.05f);
        EXPECT_EQ(agent.is_horse != 0, c.horse);
        if (c.horse) {
            EXPECT_EQ(agent.horse_item.kind, pony);
            EXPECT_EQ(agent.horse_item.get_modifier(), c.op.operands[1] <= 42 ? 3 : 0);
        } else {
            EXPECT_EQ(agent.skin_no, 1);
            EXPECT_EQ(agent.override_count, 0);
        }
        EXPECT_EQ(created_agents.size(), c.announced ? 1u : 0u);
        if (c.announced) {
            EXPECT_EQ(created_agents[0], id);
        }
    }
}

TEST_F(Mission_spawn_opcodes, ItemsAndPropsBecomeRunTimeObjects) {
    EXPECT_TRUE(run({{op_spawn_item, {sword, 2, 30}}}));
    const int item = static_cast<int>(r(0));
    ASSERT_TRUE(mission->mission_objects.is_valid(item));
    const Mission_object_record& dropped = *mission->mission_objects.record_at(item);
    EXPECT_EQ(dropped.meta_type, 6);
    EXPECT_EQ(dropped.sub_kind_id, sword);
    EXPECT_EQ(dropped.variation_id, 2);
    EXPECT_EQ(dropped.do_prune, 1);
    EXPECT_FLOAT_EQ(dropped.frame.o.x, 7.0f);
    // Below one second: no lifetime.
    EXPECT_TRUE(run({{op_spawn_item, {shield, 0, 0}}}));
    EXPECT_EQ(mission->mission_objects.record_at(static_cast<int>(r(0)))->do_prune, 0);

    EXPECT_TRUE(run({{op_spawn_prop, {1, 4}}}));
    const int prop = static_cast<int>(r(0));
    ASSERT_TRUE(mission->mission_objects.is_valid(prop));
    const Mission_object_record& post = *mission->mission_objects.record_at(prop);
    EXPECT_EQ(post.meta_type, 10);
    EXPECT_EQ(post.sub_kind_id, 1);
    EXPECT_STREQ(post.name.c_str(), "spr_post");
    EXPECT_FLOAT_EQ(post.frame.o.y, -3.0f);
    // On the campaign map the mission makes nothing.
    test_windows().top = map_screen_window;
    const int count = mission->mission_objects.count;
    game_session().registers[0] = 99;
    EXPECT_TRUE(run({{op_spawn_prop, {1, 4}}}));
    EXPECT_EQ(mission->mission_objects.count, count);
    EXPECT_EQ(r(0), 99);
}

TEST_F(Mission_spawn_opcodes, FailedChecksMakeNothing) {
    struct Case {
        Op op;
        const char* message;
        std::int64_t register_0; // afterwards
    };
    const Case cases[] = {
        {{op_spawn_troop_agent, {troop_total}}, "Invalid Troop ID", -1},
        {{op_spawn_horse, {kind_total, 0}}, "Invalid Item Kind ID", -1},
        {{op_spawn_horse, {-1, 0}}, "Invalid Item Kind ID", -1},
        {{op_spawn_item, {kind_total, 0, 5}}, "Invalid Item Kind ID", 99},
        {{op_spawn_prop, {2, 0}}, "Invalid Scene_prop ID", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.word);
        Engine_log.reset();
        game_session().registers[0] = 99;
        const int agents = mission->agents.count;
        const int objects = mission->mission_objects.count;
        run({c.op});
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_EQ(r(0), c.register_0);
        EXPECT_EQ(mission->agents.count, agents);
        EXPECT_EQ(mission->mission_objects.count, objects);
    }
}

TEST_F(Mission_spawn_opcodes, ARayFindsTheNearestBodyAndItsProp) {
    auto scene = std::make_unique<qorScene>(-300.0f, -300.0f, 300.0f, 300.0f, 4, 4, 0);
    mission->scene = scene.get();
    // A crate of the mission 150 m along y; a stone of nobody's 10 m under the origin.
    const int crate = mission->add_mission_object(10, 0, 0, qorFrame{}, 0);
    qorEntity* entity = scene->create_entity(9);
    entity->owner_kind = mission_object_entity_kind;
    entity->owner_id = crate;
    auto* ball = new qorSphere({0.0f, 150.0f, 0.0f, 1.0f}, 1.0f);
    ball->set_owner_id(entity->id);
    scene->add_body_part(ball);
    auto* stone = new qorSphere({0.0f, 0.0f, -10.0f, 1.0f}, 1.0f);
    scene->add_body_part(stone);

    position_registers()[2] = qorFrame{}; // along axis 1: +y
    position_registers()[3] = qorFrame{};
    position_registers()[3].y_axis = {0.0f, 0.0f, -1.0f, 0.0f}; // straight down
    position_registers()[3].z_axis = {0.0f, 1.0f, 0.0f, 0.0f};
    struct Case {
        int ray;
        std::int64_t distance;
        bool hit;
        std::int64_t dest;
        qorVector point, normal;
    };
    const Case cases[] = {
        {2, 0, true, crate, {0, 149, 0, 1}, {0, -1, 0, 0}}, // 10,000,000 m
        {2, 2, true, crate, {0, 149, 0, 1}, {0, -1, 0, 0}}, // 2 x 100 = 200 m
        {2, 1, false, -1, {}, {}},                          // 100 m: short of it
        {3, 0, true, -1, {0, 0, -9, 1}, {0, 0, 1, 0}},      // no prop owns the stone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ray * 10 + c.distance);
        game_session().registers[1] = 99;
        position_registers()[4] = qorFrame{};
        position_registers()[4].o = {5, 5, 5, 1};
        EXPECT_EQ(run({{op_cast_ray, {reg(1), 4, c.ray, c.distance}}}), c.hit);
        EXPECT_EQ(r(1), c.dest);
        const qorFrame& out = position_registers()[4];
        if (!c.hit) {
            EXPECT_FLOAT_EQ(out.o.x, 5.0f);
            continue;
        }
        EXPECT_NEAR(out.o.y, c.point.y, 1e-3f);
        EXPECT_NEAR(out.o.z, c.point.z, 1e-3f);
        // Axis 1 lies along the contact normal (its sign is the contact's).
        EXPECT_NEAR(std::fabs(out.y_axis.y), c.normal.y < 0 ? 1.0f : 0.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(out.y_axis.z), c.normal.z, 1e-4f);
        // Orthonormal, right-handed.
        EXPECT_NEAR(out.x_axis.length(), 1.0f, 1e-4f);
        EXPECT_NEAR(out.z_axis.length(), 1.0f, 1e-4f);
        const qorVector z = cross_product(out.x_axis, out.y_axis);
        EXPECT_NEAR(z.x, out.z_axis.x, 1e-4f);
        EXPECT_NEAR(z.y, out.z_axis.y, 1e-4f);
        EXPECT_NEAR(z.z, out.z_axis.z, 1e-4f);
    }
    Engine_log.reset();
    game_session().registers[1] = 99;
    EXPECT_TRUE(run({{op_cast_ray, {reg(1), 4, 10000, 0}}}));
    EXPECT_NE(log_text().find("Invalid Register ID"), std::string::npos);
    EXPECT_EQ(r(1), 99);
    mission->scene = nullptr;
}

namespace {

struct Announced_emitter {
    int kind, count;
    float radius;
    qorVector at;
};
std::vector<Announced_emitter> announced_emitters;
qorMesh emitter_mesh;

} // namespace

// 1969 and 1975 make an emitter at the register's frame (count 0 makes 100); 1969 on a host tells the
// players within count / 2 + 20 of it, 1975 tells nobody.
TEST_F(Mission_spawn_opcodes, ParticleEmittersAppearAtTheRegisterAndAHostAnnouncesThem) {
    auto scene = std::make_unique<qorScene>(-100.0f, -100.0f, 100.0f, 100.0f, 3, 3, 0);
    mission->scene = scene.get();
    particle_system_table.count = 2;
    particle_system_table.kinds = std::make_unique<Particle_system_kind[]>(2);
    Particle_kind_view emitter_kind;
    emitter_kind.mesh = &emitter_mesh;
    Particle_kinds_host kinds(2, emitter_kind);
    announced_emitters.clear();
    struct Announced_emitters : Spawn_network {
        void send_particle_system(int kind, const qorFrame& frame, int count, float radius) override {
            announced_emitters.push_back({kind, count, radius, frame.o});
        }
    } announcer;
    announcer.role = network.role;
    program_context().set_network(announcer);
    position_registers()[5] = qorFrame{};
    position_registers()[5].o = {4.0f, 5.0f, 1.0f, 1.0f};
    struct Case {
        int role;
        Op op;
        int count;    // of the emitter made
        float radius; // of its announcement; 0 none
    };
    const Case cases[] = {
        {2, {op_add_particle_emitter, {1, 5, 0}}, 100, 70.0f},
        {3, {op_add_particle_emitter, {0, 5, 41}}, 41, 40.0f}, // the half taken as a whole number
        {0, {op_add_particle_emitter, {1, 5, 6}}, 6, 0.0f},    // single player: nobody to tell
        {2, {op_add_quiet_particle_emitter, {1, 5, 0}}, 100, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.word * 10 + c.role);
        fixture_role = c.role;
        announced_emitters.clear();
        const int before = scene->live_particle_systems;
        EXPECT_TRUE(run({c.op}));
        ASSERT_EQ(scene->live_particle_systems, before + 1);
        const qorParticle_system& made = *scene->particle_systems[static_cast<std::size_t>(before)];
        EXPECT_EQ(made.kind_index, c.op.operands[0]);
        EXPECT_EQ(made.particles_left, c.count);
        if (c.radius == 0.0f) {
            EXPECT_TRUE(announced_emitters.empty());
            continue;
        }
        ASSERT_EQ(announced_emitters.size(), 1u);
        EXPECT_EQ(announced_emitters[0].kind, c.op.operands[0]);
        EXPECT_EQ(announced_emitters[0].count, c.count);
        EXPECT_FLOAT_EQ(announced_emitters[0].radius, c.radius);
        EXPECT_FLOAT_EQ(announced_emitters[0].at.y, 5.0f);
    }
    // A kind outside the table or a bad register: a message, nothing made or told.
    fixture_role = 2;
    for (const auto& [op, message] : std::vector<std::pair<Op, const char*>>{
             {{op_add_particle_emitter, {2, 5, 0}}, "Invalid particle_system ID"},
             {{op_add_quiet_particle_emitter, {-1, 5, 0}}, "Invalid particle_system ID"},
             {{op_add_particle_emitter, {1, 10000, 0}}, "Invalid Register ID"}}) {
        SCOPED_TRACE(message);
        Engine_log.reset();
        announced_emitters.clear();
        const int before = scene->live_particle_systems;
        run({op});
        EXPECT_NE(log_text().find(message), std::string::npos) << log_text();
        EXPECT_EQ(scene->live_particle_systems, before);
        EXPECT_TRUE(announced_emitters.empty());
    }
    program_context().set_network(network);
    particle_system_table = Particle_system_table();
    mission->scene = nullptr;
}

// 1976 is 1971 with one unit used: picking either up gives what was left of it.
TEST_F(Mission_spawn_opcodes, AUsedItemKeepsItsUsedUnit) {
    EXPECT_TRUE(run({{op_spawn_item, {arrows, 2, 0}}}));
    const Mission_object_record& full = *mission->mission_objects.record_at(static_cast<int>(r(0)));
    EXPECT_TRUE(run({{op_spawn_used_item, {arrows, 2, 30}}}));
    const Mission_object_record& used = *mission->mission_objects.record_at(static_cast<int>(r(0)));
    EXPECT_EQ(used.meta_type, 6);
    EXPECT_EQ(used.do_prune, 1);
    Item a, b;
    a.kind = b.kind = arrows;
    a.word = full.item_word;
    b.word = used.item_word;
    EXPECT_EQ(a.get_modifier(), 2);
    EXPECT_EQ(b.get_modifier(), 2);
    EXPECT_EQ(a.get_used_count(), 0);
    EXPECT_EQ(b.get_used_count(), 1);
    // A shield's low bits are its hit points: one used unit would cut them, so it stays whole.
    item_kinds[shield].hit_points = 60;
    EXPECT_TRUE(run({{op_spawn_item, {shield, 0, 0}}}));
    const std::uint32_t whole = mission->mission_objects.record_at(static_cast<int>(r(0)))->item_word;
    EXPECT_TRUE(run({{op_spawn_used_item, {shield, 0, 0}}}));
    EXPECT_EQ(mission->mission_objects.record_at(static_cast<int>(r(0)))->item_word, whole);
    EXPECT_EQ(whole & 0xFFFFu, 60u);
    Engine_log.reset();
    game_session().registers[0] = 99;
    run({{op_spawn_used_item, {kind_total, 0, 5}}});
    EXPECT_NE(log_text().find("Invalid Item Kind ID"), std::string::npos);
    EXPECT_EQ(r(0), 99);
}

// 1930: the record's entry point starts over, its troops are added and its side is announced; a
// record outside the template only warns. 1920: the troop's highest-numbered agent, -1 without one.
TEST_F(Mission_spawn_opcodes, ReinforcementsAndTheConversationAgent) {
    use_template({{4, 0x2000000 /* exact */}, {5, 0x2000000 | 0x1 /* exact, enemy side */}});
    struct Case {
        int record;
        std::int64_t value;
        int left_0, left_1;
        std::uint8_t allies, enemies;
    };
    const Case cases[] = {
        {0, 3, 3, 0, 1, 0},
        {1, 2, 0, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        record(0).agents_left = record(1).agents_left = 0;
        mission->announce_reinforcements = mission->announce_new_enemies = 0;
        const int entry = record(c.record).entry_point;
        mission->entry_points[entry].current.o.x += 7.0f; // moved on by an earlier spawn
        EXPECT_TRUE(run({{op_add_reinforcements, {c.record, c.value}}}));
        EXPECT_EQ(record(0).agents_left, c.left_0);
        EXPECT_EQ(record(1).agents_left, c.left_1);
        EXPECT_EQ(mission->announce_reinforcements, c.allies);
        EXPECT_EQ(mission->announce_new_enemies, c.enemies);
        EXPECT_FLOAT_EQ(mission->entry_points[entry].current.o.x, mission->entry_points[entry].base.o.x);
    }
    Engine_log.reset();
    const bool warnings_before = warning_lines_enabled();
    set_warning_lines_enabled(true);
    mission->announce_reinforcements = mission->announce_new_enemies = 0;
    EXPECT_TRUE(run({{op_add_reinforcements, {2, 3}}, {op_add_reinforcements, {-1, 3}}}));
    set_warning_lines_enabled(warnings_before);
    EXPECT_NE(log_text().find("Invalid entry no for add_reinforcements"), std::string::npos) << log_text();
    EXPECT_EQ(mission->announce_reinforcements + mission->announce_new_enemies, 0);

    // Two footmen and an archer: the footman of the higher id talks (the pool may hand ids out downwards).
    EXPECT_TRUE(run({{op_spawn_troop_agent, {footman}}}));
    const int first = static_cast<int>(r(0));
    EXPECT_TRUE(run({{op_spawn_troop_agent, {footman}}}));
    const int second = static_cast<int>(r(0));
    EXPECT_TRUE(run({{op_spawn_troop_agent, {archer}}, {op_set_conversation_agent, {footman}}}));
    EXPECT_EQ(battle_screen_globals().conversation_request, std::max(first, second));
    EXPECT_TRUE(run({{op_set_conversation_agent, {keeper}}}));
    EXPECT_EQ(battle_screen_globals().conversation_request, -1);
    // Outside a battle nothing changes.
    battle_screen_globals().conversation_request = 5;
    set_current_mission(nullptr);
    EXPECT_TRUE(run({{op_set_conversation_agent, {footman}}, {op_add_reinforcements, {0, 3}}}));
    set_current_mission(mission.get());
    EXPECT_EQ(battle_screen_globals().conversation_request, 5);
    EXPECT_EQ(record(0).agents_left, 0);
    battle_screen_globals().conversation_request = -1;
}

// 1960 lights the scene at the spawn frame moved by the script light offset, in the script light colour,
// as strong as (r + g + b) x 10: also in a prop's set-up (-40), never on the prop. 1961 there binds its
// light to the prop's entity, which takes the operand as its strength. In an item's event (-50) the
// light goes to the item's first mesh (1960) or to the bone the item is wielded on (1961).
TEST_F(Mission_spawn_opcodes, ScriptLightsInTheSceneOnAPropAndOnAnItem) {
    auto scene = std::make_unique<qorScene>(-100.0f, -100.0f, 100.0f, 100.0f, 3, 3, 0);
    mission->scene = scene.get();
    game->spawn_frame = qorFrame{};
    game->spawn_frame.o = {10.0f, 20.0f, 1.0f, 1.0f};
    const float colour[3] = {0.5f, 1.0f, 2.0f};
    for (int k = 0; k < 3; ++k) {
        game->script_light_colour[k] = colour[k];
        game->script_light_offset[k] = k == 2 ? 3.0f : 0.0f;
    }
    auto run_in = [](const std::vector<Op>& ops, int event) {
        Statement_block block;
        load_ops(block, ops);
        block.run(event);
    };
    // Negative flicker factors: nothing.
    run_in({{op_add_script_light, {-1, 0, 0}}, {op_add_attached_script_light, {0, -1, 0}}}, 0);
    ASSERT_TRUE(scene->lights.empty());
    run_in({{op_add_script_light, {50, 20, 0}}}, 0);
    ASSERT_EQ(scene->lights.size(), 1u);
    const Scene_light& plain = *scene->lights[0];
    EXPECT_EQ(plain.kind, scene_light_point);
    EXPECT_FLOAT_EQ(plain.position[0], 10.0f);
    EXPECT_FLOAT_EQ(plain.position[2], 4.0f) << "the offset above the spawn frame";
    EXPECT_FLOAT_EQ(plain.diffuse[2], 2.0f);
    EXPECT_FLOAT_EQ(plain.specular[1], 1.0f);
    EXPECT_FLOAT_EQ(plain.flicker_amount, 0.5f);
    EXPECT_FLOAT_EQ(plain.flicker_scale, 0.2f);
    EXPECT_FLOAT_EQ(plain.range, 35.0f);
    EXPECT_EQ(plain.flags & 4u, 0u);

    // A prop being set up.
    auto* prop = static_cast<qorStrategic_entity*>(scene->create_entity(9));
    qorFrame at;
    at.o = {-5.0f, 0.0f, 0.0f, 1.0f};
    prop->set_frame(at);
    // Its set-up makes its frame the spawn frame, in white light with no offset.
    begin_prop_initialisation(prop, at);
    run_in({{op_add_script_light, {0, 0, 70}}}, -40);
    ASSERT_EQ(scene->lights.size(), 2u);
    EXPECT_EQ(prop->attached_light, nullptr) << "not on the prop";
    EXPECT_FLOAT_EQ(scene->lights[1]->position[0], -5.0f);
    EXPECT_FLOAT_EQ(scene->lights[1]->range, 30.0f) << "the operand is not its strength";
    run_in({{op_add_attached_script_light, {0, 0, 70}}}, -40);
    ASSERT_EQ(scene->lights.size(), 3u);
    Scene_light* bound = scene->lights[2];
    EXPECT_EQ(prop->attached_light, bound);
    EXPECT_EQ(bound->carrier, prop);
    EXPECT_NE(bound->flags & 4u, 0u);
    EXPECT_FLOAT_EQ(bound->range, 70.0f);
    // A second one takes the first one's place on the entity and in the scene.
    run_in({{op_add_attached_script_light, {0, 0, 0}}}, -40);
    ASSERT_EQ(scene->lights.size(), 3u);
    EXPECT_EQ(prop->attached_light, scene->lights[2]);
    EXPECT_FLOAT_EQ(prop->attached_light->range, 30.0f);
    end_prop_initialisation();
    for (int k = 0; k < 3; ++k) {
        game->script_light_colour[k] = colour[k];
        game->script_light_offset[k] = k == 2 ? 3.0f : 0.0f;
    }

    // An item on an agent's body: its first mesh, or the bone it is wielded on.
    qorStrategic_entity body;
    body.skeleton = new qorSkeleton;
    body.skeleton->bones.resize(3);
    body.skeleton->bone_count = 3;
    auto* hand_mesh = new qorMesh;
    body.skeleton->bones[2].meshes.push_back(hand_mesh);
    static qorStrategic_entity* event_body = nullptr;
    event_body = &body;
    // The event's agent carries the item in its hand, bone 2.
    struct Event_body : Null_mission_service {
        qorEntity* agent_body_entity(int) override { return event_body; }
        int agent_item_wield_bone(int, int) override { return 2; }
    } event_agent;
    Mission_service& service_before = program_context().mission();
    program_context().set_mission(event_agent);
    game->event_agent = 0;
    game->event_equipment_slot = 0;
    qorMeta_mesh item;
    auto* item_mesh = new qorMesh;
    item.add_mesh(0, item_mesh);
    game->event_meta_mesh = &item;
    const std::size_t scene_lights = scene->lights.size();
    run_in({{op_add_script_light, {10, 0, 0}}}, -50);
    ASSERT_NE(item_mesh->attached_light, nullptr);
    EXPECT_FLOAT_EQ(item_mesh->attached_light->local_position[2], 3.0f);
    EXPECT_FLOAT_EQ(item_mesh->attached_light->range, 35.0f);
    EXPECT_EQ(hand_mesh->attached_light, nullptr);
    run_in({{op_add_attached_script_light, {10, 0, 60}}}, -50);
    ASSERT_NE(hand_mesh->attached_light, nullptr);
    EXPECT_FLOAT_EQ(hand_mesh->attached_light->range, 60.0f);
    EXPECT_EQ(scene->lights.size(), scene_lights) << "an item's lights are its meshes'";
    // Without a subject nothing happens.
    event_body = nullptr;
    run_in({{op_add_script_light, {10, 0, 0}}, {op_add_attached_script_light, {10, 0, 0}}}, -50);
    EXPECT_EQ(scene->lights.size(), scene_lights);
    game->event_meta_mesh = nullptr;
    program_context().set_mission(service_before);
    mission->scene = nullptr;
}

TEST_F(Mission_spawn_opcodes, TheBannerOfTheAgentInParameterOneTakesTheTableau) {
    tableau_material_table.count = 2;
    tableau_material_table.materials.resize(2);
    for (Tableau_material& t : tableau_material_table.materials)
        t.width = t.height = 16;
    // Agent a carries a banner of two meshes (the banner, its highlight); agent b a banner with no
    // level; agent c none.
    qorMesh flag, highlight;
    qorMeta_mesh banner, empty;
    banner.add_mesh(0, &flag);
    banner.add_mesh(0, &highlight);
    int ids[3];
    for (int& id : ids) {
        id = mission->agents.allocate();
        mission->agents.record_at(id)->reset();
    }
    Agent& a = *mission->agents.record_at(ids[0]);
    Agent& b = *mission->agents.record_at(ids[1]);
    a.body_meshes[26] = &banner;
    b.body_meshes[26] = &empty;
    auto is_tableau = [](const qorMaterial* material, int tableau, int key) {
        return material && material->rendered_texture_index == tableau && material->reserved_a == key;
    };
    struct Case {
        const char* what;
        std::int64_t agent, tableau;
        bool dressed;
        const char* message;
    };
    const Case cases[] = {
        {"an invalid tableau", ids[0], 2, false, "Invalid Tableau ID: 2"},
        {"no agent", -1, 1, false, nullptr},
        {"beyond the pool", 999, 1, false, nullptr},
        {"beyond an int", (std::int64_t{1} << 32) + ids[0], 1, false, nullptr},
        {"a banner without levels", ids[1], 1, false, nullptr},
        {"no banner", ids[2], 1, false, nullptr},
        {"the banner", ids[0], 1, true, nullptr},
    };
    for (const Case& c : cases) {
        Engine_log.reset();
        trigger_parameters()[0] = c.agent;
        EXPECT_TRUE(run({{op_set_agent_banner_tableau, {c.tableau, 5}}})) << c.what;
        EXPECT_EQ(is_tableau(flag.material, 1, 5), c.dressed) << c.what;
        EXPECT_EQ(a.label_flag, c.dressed ? 1 : 0) << c.what;
        EXPECT_EQ(b.label_flag, 0) << c.what;
        if (c.message)
            EXPECT_NE(log_text().find(c.message), std::string::npos) << c.what << log_text();
        else
            EXPECT_EQ(log_text(), "") << c.what;
    }
    EXPECT_EQ(highlight.material, nullptr) << "the highlight keeps its own";
    // Without a battle nothing is dressed.
    flag.set_material(nullptr);
    set_current_mission(nullptr);
    EXPECT_TRUE(run({{op_set_agent_banner_tableau, {1, 5}}}));
    set_current_mission(mission.get());
    EXPECT_EQ(flag.material, nullptr);
    a.body_meshes[26] = b.body_meshes[26] = nullptr;
    banner.levels[0].clear();
    for (Tableau_material& t : tableau_material_table.materials)
        t.clear_instances();
    tableau_material_table = Tableau_material_table();
}

// While the campaign map is on top, 1974 adds an entity of the prop kind to the map's scene at the
// spawn frame with unit scale and gives its entity id in register 0; the battle makes nothing. A kind
// outside the table is refused with its message; without a map scene nothing is made.
TEST_F(Mission_spawn_opcodes, OnTheCampaignMapAPropBecomesAMapEntity) {
    static qorMeta_mesh* looks = nullptr;
    qorScene scene{-100.0f, -100.0f, 100.0f, 100.0f, 2, 2, 0};
    qorMeta_mesh visual;
    visual.levels[0].push_back(new qorMesh);
    looks = &visual;
    // The kinds' looks for the scene, put back however the test ends.
    struct Prop_looks : Null_scene_host {
        int prop_kind_count() override { return scene_prop_kind_count; }
        void get_prop_kind(int, Prop_kind_view& out) override { out.meta_mesh = looks; }
    } prop_looks;
    Scoped_scene_host installed(prop_looks);
    test_campaign_map().scene = &scene;
    test_windows().top = map_screen_window;
    game->spawn_frame.rotate_about_z(0.5f);
    const int objects = mission->mission_objects.count;

    game_session().registers[0] = 99;
    ASSERT_TRUE(run({{op_spawn_prop, {1, 4}}}));
    const qorEntity* made = scene.find_entity_by_id(static_cast<int>(r(0)));
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->frame.o.x, 7.0f);
    EXPECT_FLOAT_EQ(made->frame.o.y, -3.0f);
    EXPECT_FLOAT_EQ(made->frame.x_axis.y, game->spawn_frame.x_axis.y) << "turned as the spawn frame";
    EXPECT_FLOAT_EQ(made->scale.x, 1.0f);
    EXPECT_EQ(made->meta_meshes.size(), 1u) << "the kind's looks";
    EXPECT_EQ(mission->mission_objects.count, objects) << "the battle makes nothing";

    const std::size_t entities = scene.pending_entities.size() + scene.active_entities.size();
    Engine_log.reset();
    game_session().registers[0] = 99;
    run({{op_spawn_prop, {2, 0}}});
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 1974: Invalid Scene_prop ID: 2;"), std::string::npos)
        << log_text();
    EXPECT_EQ(r(0), 99);
    test_campaign_map().scene = nullptr;
    ASSERT_TRUE(run({{op_spawn_prop, {1, 4}}}));
    EXPECT_EQ(r(0), 99) << "no map scene: nothing made";
    EXPECT_EQ(scene.pending_entities.size() + scene.active_entities.size(), entities);
    EXPECT_EQ(mission->mission_objects.count, objects);
}
