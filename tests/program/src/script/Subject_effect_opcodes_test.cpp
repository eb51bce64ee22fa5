// Particle systems that a prop's initialisation script puts on the prop, restarts and removes.
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Particle_system_table.h"
#include "program/src/script/Trigger_events.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "tests/support/Particle_kinds_host.h"

#include <optional>

namespace {

// The event id run() uses when none is given. The subject opcodes find the prop only under this
// event: the same rows run with event 0 attach nothing.
constexpr int init_event = -40;

class Subject_effect_opcodes : public Script_test {
  protected:
    // Shared by the tests of this class, while the material it points at belongs to one fixture
    // object, so TearDown() must clear the pointer before that material is destroyed.
    static inline qorMesh particle_mesh;
    qorMaterial material;
    qorStrategic_entity prop;
    std::optional<Particle_kinds_host> particle_kinds;

    void SetUp() override {
        Script_test::SetUp();
        game_session().set_game(std::make_unique<Game>());
        particle_mesh.set_material(&material);
        // Three kinds make 0 to 2 the valid ids, which is why 3 and -1 are the ones rejected
        // below.
        particle_system_table.count = 3;
        Particle_kind_view kind;
        kind.mesh = &particle_mesh;
        kind.flags = particles_endless;
        kind.lifetime = 1.0f;
        kind.emission_rate = 10.0f;
        particle_kinds.emplace(3, kind);
        // The prop stays the subject until TearDown() ends the initialisation, so several run()
        // calls in one test act on the same prop.
        begin_prop_initialisation(&prop, qorFrame{});
    }
    void TearDown() override {
        // Members are destroyed after TearDown(), so the prop still exists when its initialisation
        // is ended here.
        end_prop_initialisation();
        particle_mesh.set_material(nullptr);
        particle_system_table.count = 0;
        particle_kinds.reset();
        Script_test::TearDown();
    }
    static void run(const std::vector<Op>& ops, int event = init_event) {
        Statement_block block;
        load_ops(block, ops);
        block.run(event);
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (const qorParticle_system* system : prop.particle_systems)
            out.push_back(system->kind_index);
        return out;
    }
};

} // namespace

TEST_F(Subject_effect_opcodes, SystemsJoinThePropAtTheLightOffsetAndAreRestartedAndRemoved) {
    // The offset row comes first because the systems added after it take it as their position. Its
    // operands are hundredths: 10, -20 and 90 become 0.1, -0.2 and 0.9.
    run({{op_set_script_light_offset, {10, -20, 90}},
         {op_add_subject_particle_system, {1}},
         {op_add_subject_particle_system, {2}},
         {op_add_subject_particle_system, {1}}});
    ASSERT_EQ(kinds(), (std::vector<int>{1, 2, 1}));
    const qorVector at = prop.particle_systems[0]->local_frame.o;
    EXPECT_FLOAT_EQ(at.x, 0.1f);
    EXPECT_FLOAT_EQ(at.y, -0.2f);
    EXPECT_FLOAT_EQ(at.z, 0.9f);

    // The last system of the kind is the one restarted.
    run({{op_restart_subject_particle_system, {1, 7}}});
    // Systems 0 and 2 are both of kind 1. The second operand, 7, becomes the particle count of
    // system 2 alone.
    EXPECT_EQ(prop.particle_systems[2]->particles_left, 7);
    EXPECT_NE(prop.particle_systems[0]->particles_left, 7);
    EXPECT_NE(prop.particle_systems[1]->particles_left, 7);

    run({{op_remove_subject_particle_systems, {}}});
    EXPECT_TRUE(prop.particle_systems.empty());
}

TEST_F(Subject_effect_opcodes, BadKindsAndOtherEventsLeaveThePropAlone) {
    run({{op_add_subject_particle_system, {3}}, {op_add_subject_particle_system, {-1}}});
    EXPECT_TRUE(prop.particle_systems.empty());
    EXPECT_NE(log_text().find("Invalid particle_system ID: 3"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("Invalid particle_system ID: -1"), std::string::npos) << log_text();
    // Outside the prop's initialisation there is no subject: nothing is made, nothing breaks.
    run({{op_add_subject_particle_system, {1}}, {op_restart_subject_particle_system, {1, 3}}}, 0);
    EXPECT_TRUE(prop.particle_systems.empty());
    // A restart of a kind the prop lacks does nothing.
    run({{op_add_subject_particle_system, {2}}, {op_restart_subject_particle_system, {1, 3}}});
    ASSERT_EQ(kinds(), (std::vector<int>{2}));
    EXPECT_NE(prop.particle_systems[0]->particles_left, 3);
}

TEST_F(Subject_effect_opcodes, APropWithAMetaMeshCarriesTheSystemOnItsFirstMesh) {
    auto* meta = new qorMeta_mesh;
    auto* mesh = new qorMesh;
    meta->add_mesh(0, mesh);
    // The meta mesh joins the prop after its initialisation has begun, so the opcode has to look
    // for it when the row runs.
    prop.add_meta_mesh(meta);
    run({{op_add_subject_particle_system, {2}}});
    EXPECT_TRUE(prop.particle_systems.empty());
    ASSERT_EQ(mesh->particle_systems.size(), 1u);
    EXPECT_EQ(mesh->particle_systems[0]->kind_index, 2);
    // The prop's step of the scene update moves the systems of its meta mesh's meshes: it emits.
    EXPECT_TRUE(mesh->particle_systems[0]->particles.empty());
    // At an emission rate of 10, half a unit of time leaves room for about five particles; the
    // check only asks that there are some.
    prop.end_of_frame(0.5f);
    EXPECT_FALSE(mesh->particle_systems[0]->particles.empty());
}
