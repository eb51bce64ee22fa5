/*
 * Checks how props and particle systems are built from kind tables that a scene host supplies.
 * Tests fill the shared tables, and the fixture's host hands them to the code under test, which
 * looks a kind up by index, builds an object from it and may call the host back to initialise a
 * prop. The host reads the tables at call time, so a test can add kinds or change the network role
 * after SetUp. SetUp empties the tables and installs the host; TearDown puts the host and the
 * options back.
 */
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/Scene_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A small kind table the hooks show, and what the initialisation hook saw.
struct Fixture_tables {
    std::vector<Prop_kind_view> props;
    std::vector<Particle_kind_view> particles;
    int role = 0;
    int fired = 0;
    int fired_entity = -1;
    qorFrame fired_frame;
};
Fixture_tables tables;

struct Prop_instances_test : ::testing::Test {
    // The fixture's tables as the program shows its module's.
    struct Table_host : Null_scene_host {
        int prop_kind_count() override { return static_cast<int>(tables.props.size()); }
        void get_prop_kind(int i, Prop_kind_view& out) override { out = tables.props[i]; }
        // Records the call instead of acting on it: the count shows whether the hook ran, and the
        // copied id and frame can still be compared after the call has returned.
        void fire_prop_init(int, qorEntity& e, const qorFrame& f) override {
            ++tables.fired;
            tables.fired_entity = e.id;
            tables.fired_frame = f;
        }
        int network_role() override { return tables.role; }
        int particle_kind_count() override { return static_cast<int>(tables.particles.size()); }
        void get_particle_kind(int i, Particle_kind_view& out) override { out = tables.particles[i]; }
    } host;
    qorMeta_mesh visual;
    qorBody body;
    qorMesh quad;
    qorMaterial smoke;

    void SetUp() override {
        tables = Fixture_tables{};
        install_body_part_io();
        visual.levels[0].push_back(new qorMesh);
        body.top_part = new qorSphere({0, 0, 0, 1}, 1.0f);
        quad.set_material(&smoke);
        set_scene_host(host);
    }
    void TearDown() override {
        reset_scene_host();
        reset_scene_options();
        // Members are destroyed in reverse order, so smoke goes before quad; dropping the pointer
        // here keeps quad from holding a material that no longer exists.
        quad.set_material(nullptr);
    }
};

qorFrame placed_at(float x, float y) {
    qorFrame f;
    f.o = {x, y, 0, 1};
    return f;
}

} // namespace

TEST_F(Prop_instances_test, CollisionKindsAndModifiers) {
    struct Case {
        std::uint32_t prop;
        int role;
        std::uint32_t expect;
    };
    // The low bits of the prop word select a kind and the higher bits modify the result. Kind 9
    // gives 0x10008, and with 0x8000 added it gives 0x10000, the 0x8 bit being taken away. The
    // 0x40000 modifier adds 0x20000 in role 0 but nothing in roles 1 and 2.
    const Case cases[] = {
        {8, 0, 0x10C},
        {9, 0, 0x10008},
        {11, 0, 0x80008},
        {12, 0, 0x100008},
        {13, 0, 0x20000C},
        {0, 0, 0x8},
        {9 | 0x8000, 0, 0x10000},
        {0x4000, 0, 0xC},
        {0x10000, 0, 0x40008},
        {0x2000000, 0, 0x800008},
        {0x40000, 0, 0x20008},
        {0x40000, 1, 0x8},
        {0x40000, 2, 0x8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prop_body_part_flags(c.prop, c.role), c.expect) << std::hex << c.prop;
}

TEST_F(Prop_instances_test, PropWithVisualAndBody) {
    tables.props.push_back({12 | prop_dynamic, &visual, &body, false});
    qorScene scene;
    qorEntity* e = scene.create_scene_prop(0, placed_at(5, 6), {1, 1, 1, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->meta_meshes.size(), 1u);
    ASSERT_EQ(e->extra_body_parts.size(), 1u);
    // 0x100008 is what kind 12 gives by itself, and 0x20000 is the share of the dynamic flag,
    // present because the role is still 0.
    EXPECT_EQ(e->extra_body_parts[0]->flags, 0x100008u | 0x20000u);
    EXPECT_EQ(e->extra_body_parts[0]->owner_id, e->id);
    EXPECT_EQ(e->dynamic_physics, 1);
    EXPECT_EQ(e->owner_kind, 12);
    EXPECT_FLOAT_EQ(e->frame.o.x, 5.0f);
    EXPECT_EQ(tables.fired, 0); // no triggers: the game is left alone

    tables.role = 1; // a network client gets a static body
    qorEntity* client = scene.create_scene_prop(0, placed_at(1, 1), {1, 1, 1, 0});
    EXPECT_EQ(client->dynamic_physics, 0);
}

TEST_F(Prop_instances_test, HiddenPropIsBareButStillInitialised) {
    tables.props.push_back({prop_no_visual, &visual, &body, true});
    qorScene scene;
    qorEntity* e = scene.create_scene_prop(0, placed_at(3, 4), {1, 1, 1, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->meta_meshes.empty());
    EXPECT_TRUE(e->extra_body_parts.empty());
    // The requested position (3, 4) is not applied to the bare entity; it reaches the game through
    // the frame passed to the hook.
    EXPECT_FLOAT_EQ(e->frame.o.x, 0.0f);
    EXPECT_EQ(tables.fired, 1);
    EXPECT_EQ(tables.fired_entity, e->id);
    EXPECT_FLOAT_EQ(tables.fired_frame.o.y, 4.0f);

    scene_options.enable_edit_mode = 1; // the editor shows it
    qorEntity* shown = scene.create_scene_prop(0, placed_at(3, 4), {1, 1, 1, 0});
    EXPECT_EQ(shown->meta_meshes.size(), 1u);
}

TEST_F(Prop_instances_test, KindsOutsideTheTablesGiveNone) {
    tables.props.push_back({0, nullptr, nullptr, false});
    tables.particles.push_back({});
    qorScene scene;
    // With one entry in each table, -1 lies just below the valid range, 1 just past it and 1 << 30
    // far beyond.
    for (int k : {-1, 1, 1 << 30}) {
        EXPECT_EQ(scene.create_scene_prop(k, qorFrame{}, {1, 1, 1, 0}), nullptr) << k;
        EXPECT_EQ(create_particle_system(k, qorFrame{}, 0), nullptr) << k;
    }
    EXPECT_TRUE(scene.pending_entities.empty());
}

TEST_F(Prop_instances_test, ParticleSystemFromKind) {
    Particle_kind_view kind;
    kind.flags = particles_endless | 0x100;
    kind.mesh = &quad;
    kind.emission_rate = 40.0f;
    kind.lifetime = 2.5f;
    kind.keys[0][1] = 0.7f;
    kind.box = {0.1f, 0.2f, 0.3f, 0};
    kind.velocity = {0, 0, 2, 0};
    kind.spread = 0.4f;
    tables.particles.push_back(kind);
    tables.particles.push_back({}); // no mesh: nothing is made of it
    qorParticle_system* s = create_particle_system(0, placed_at(1, 2), 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind_index, 0);
    EXPECT_EQ(s->clock_index, 3);
    EXPECT_EQ(s->material, &smoke);
    // An endless system gets a huge particle budget; the restart below replaces it with a finite
    // one, 7 left of 7.
    EXPECT_EQ(s->particles_left, 1000000000);
    EXPECT_EQ(s->flags & particles_stopped, 0u);
    EXPECT_FLOAT_EQ(s->lifetime, 2.5f);
    EXPECT_FLOAT_EQ(s->alpha_keys[1], 0.7f);
    EXPECT_FLOAT_EQ(s->local_frame.o.y, 2.0f);
    EXPECT_FLOAT_EQ(s->base_velocity.z, 2.0f);
    restart_particle_system(*s, 7);
    EXPECT_EQ(s->particles_left, 7);
    EXPECT_EQ(s->particles_total, 7);
    delete s;
    qorParticle_system* bare = create_particle_system(1, qorFrame{}, 0);
    // A kind without a mesh still yields an object, marked by kind_index -1, so a caller must test
    // more than the pointer and still has to delete it.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->kind_index, -1);
    delete bare;
}
