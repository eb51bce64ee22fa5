/*
 * Builds entities by hand, lets them act once or a few times and checks the public fields that
 * result: scale and mirroring, body parts, particle systems, colours, carried movement, record
 * reading, level of detail and the link to a physics body. Much of it turns on end_of_frame, which
 * passes a move on to the parts, the light, the linked child and the rigid body, and then shifts
 * moved into moved_last_frame. Tests that need named meshes or materials run on a Pack_test
 * fixture, and those with rigid bodies on one that makes a world per test. The physics manager,
 * scene_options, the clocks and the forced level of detail are shared by the whole process, so a
 * test that changes one puts it back.
 */
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/qor/scene/pack_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Runs the body and gives back the text of the fatal error raised in it. The record test compares
// that text whole, so rewording the message breaks the test.
std::string fatal_text(const std::function<void()>& body);

namespace {

// Sets w to 0, as for axes, box corners and local centres.
qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Sets w to 1, as for the origin of an entity's frame.
qorVector p(float x, float y, float z) {
    return {x, y, z, 1.0f};
}

// A mesh with a bounding box, no vertices and no material, enough for tests that look at bounds,
// mirroring or colour. The caller hands it to an entity or a meta mesh and does not delete it.
qorMesh* boxed_mesh(float half) {
    auto* mesh = new qorMesh;
    mesh->bounding_box.min = v(-half, -half, -half);
    mesh->bounding_box.max = v(half, half, half);
    return mesh;
}

// Adds nothing to Pack_test; it gives the tests below their own suite name along with helpers such
// as add_mesh and add_material. Tests that need no named resources use Entity_parts_plain.
class Entity_parts : public Pack_test {};

} // namespace

// One negative axis flips the handedness, so meshes added directly and those inside a meta mesh
// both switch to mesh_mirror_on. A mesh set to mesh_mirror_fixed keeps its mode through each call.
TEST(Entity_parts_plain, ScaleMirrorsAndDividesTheCentre) {
    qorMesh_entity e;
    qorMesh* plain = boxed_mesh(1.0f);
    // Puts this box at x 1 to 3, which the scale of -1 turns into -3 to -1. Joined with the two
    // centred boxes, -1 to 1, that gives -3 to 1. With all three boxes centred the middle would be
    // 0 and the division by the scale would not show.
    plain->mesh_frame.o = v(2, 0, 0);
    qorMesh* fixed = boxed_mesh(1.0f);
    fixed->mirror_mode = mesh_mirror_fixed;
    auto* meta = new qorMeta_mesh;
    qorMesh* level_mesh = boxed_mesh(1.0f);
    meta->add_mesh(1, level_mesh);
    e.add_mesh(plain);
    e.add_mesh(fixed);
    e.add_meta_mesh(meta);

    qorFrame f;
    // The bounds checked below stay relative to the entity: this 10 appears in none of them.
    f.o = p(10, 0, 0);
    e.set_frame_and_scale(f, {-1.0f, 1.0f, 2.0f, 0.0f});
    EXPECT_EQ(plain->mirror_mode, mesh_mirror_on);
    EXPECT_EQ(level_mesh->mirror_mode, mesh_mirror_on);
    EXPECT_EQ(fixed->mirror_mode, mesh_mirror_fixed);
    EXPECT_FLOAT_EQ(e.frame.x_axis.x, -1.0f);
    EXPECT_FLOAT_EQ(e.frame.z_axis.z, 2.0f);
    // Scaled box: x from -3 to 1, centre -1, divided by -1: 1.
    EXPECT_FLOAT_EQ(e.bounds.min.x, -3.0f);
    EXPECT_FLOAT_EQ(e.bounds.centre.x, 1.0f);
    e.set_frame_and_scale(f, {1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(plain->mirror_mode, mesh_mirror_none);
    EXPECT_EQ(fixed->mirror_mode, mesh_mirror_fixed);

    // A zero scale axis divides by nothing in bounds and placement.
    qorSphere* ball = new qorSphere(v(0, 0, 0), 1.0f);
    e.body_part = ball;
    e.set_frame_and_scale(f, {0.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_TRUE(std::isfinite(e.bounds.centre.x));
    // Has to run before body_min and body_max are read, since it works them out from the body part
    // and the frame.
    e.update_placement();
    EXPECT_TRUE(std::isfinite(e.body_min.x));
    EXPECT_TRUE(std::isfinite(e.body_max.y));
}

// move_and_rescale compares the new scale with the stored one. Beyond a tolerance of 0.01 it
// resizes the extra parts by new / old; within it they keep their size, but the frame and the
// stored scale still take the new values.
TEST(Entity_parts_plain, MoveAndRescaleScalesTheExtraParts) {
    qorEntity e;
    qorSphere part(v(1, 0, 0), 0.5f);
    // The part lives on the stack, so the entity may only point to it and must not delete it.
    e.extra_body_parts.push_back(&part);
    e.scale = {2.0f, 2.0f, 2.0f, 0.0f};
    qorFrame f;
    f.o = p(5, 0, 0);

    e.move_and_rescale(f, {2.005f, 2.0f, 1.995f, 0.0f}); // within 0.01: the parts stay
    EXPECT_EQ(e.moved, 1);
    EXPECT_FLOAT_EQ(e.frame.o.x, 5.0f);
    EXPECT_FLOAT_EQ(e.frame.x_axis.x, 2.005f);
    EXPECT_FLOAT_EQ(part.radius, 0.5f);

    // Cleared by hand, as the first call left it at 1 and the check after the second would
    // otherwise prove nothing.
    e.moved = 0;
    e.move_and_rescale(f, {4.0f, 4.0f, 4.0f, 0.0f}); // doubled from the stored 2.005...
    EXPECT_EQ(e.moved, 1);
    // 0.5 x 4 / 2.005 is about 0.9975. A result of 1 would mean that the small first change had
    // not been stored and the ratio was still taken from 2.
    EXPECT_NEAR(part.radius, 0.5f * 4.0f / 2.005f, 1e-5f);
    EXPECT_FLOAT_EQ(e.scale.x, 4.0f);
    EXPECT_FLOAT_EQ(e.frame.y_axis.y, 4.0f);
    // Placed by the frame: the centre scaled then moved by the origin.
    EXPECT_NEAR(part.get_bounds_min().x, 5.0f + 4.0f / 2.005f - part.radius, 1e-4f);

    // From a zero axis nothing is divided by zero.
    qorSphere flat(v(1, 0, 0), 0.5f);
    qorEntity z;
    z.extra_body_parts.push_back(&flat);
    // The ratio for x would be 1 / 0 here, and an infinite radius would spoil every box later made
    // from the part.
    z.scale = {0.0f, 1.0f, 1.0f, 0.0f};
    z.move_and_rescale(f, {1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_TRUE(std::isfinite(flat.radius));
}

TEST(Entity_parts_plain, ParticleSystemsOfAStrategicEntity) {
    qorStrategic_entity e;
    auto make = [](int kind) {
        auto* system = new qorParticle_system;
        system->kind_index = kind;
        return system;
    };
    qorParticle_system* a = make(3);
    qorParticle_system* b = make(4);
    qorParticle_system* c = make(3);
    qorParticle_system* d = make(5);
    for (qorParticle_system* s : {a, b, c, d})
        e.add_particle_system(s);
    // The kinds lie in the order 3, 4, 3, 5, so index 0 matches as well and the last match wins.
    // An absent kind gives -1.
    EXPECT_EQ(e.find_particle_system(3), 2); // the later one
    EXPECT_EQ(e.find_particle_system(7), -1);
    b->particles_left = b->particles_total = 50;
    b->emission_accumulator = 0.5f;
    // Both flags are set so that the check can tell them apart: stopping clears particles_stopped
    // along with the counts and leaves particles_endless as it was.
    b->flags = particles_stopped | particles_endless;
    e.stop_particle_systems();
    EXPECT_EQ(b->particles_left, 0);
    EXPECT_EQ(b->particles_total, 0);
    EXPECT_EQ(b->emission_accumulator, 0.0f);
    EXPECT_EQ(b->flags, particles_endless);
    // Takes out both systems of the kind, at 0 and 2, and closes the gaps with b still ahead of d.
    e.remove_particle_systems_of_kind(3);
    ASSERT_EQ(e.particle_systems.size(), 2u);
    EXPECT_EQ(e.particle_systems[0], b);
    EXPECT_EQ(e.particle_systems[1], d);
    e.remove_all_particle_systems();
    EXPECT_TRUE(e.particle_systems.empty());
}

// The four meshes hang in four different places: on the entity, on the skeleton, in a meta mesh on
// a bone, and directly on a bone. A walk that misses one of them leaves that mesh with its old
// colour.
TEST(Entity_parts_plain, ColoursReachEveryShownMesh) {
    qorStrategic_entity e;
    qorMesh* own = boxed_mesh(1);
    e.add_mesh(own);
    qorSkeleton_model model;
    model.bones.resize(2);
    model.bones[1].parent = 0;
    // The parent is set before finish_bones, and the model is finished before init_from_model
    // gives the skeleton the bones that meshes are attached to below.
    model.finish_bones();
    e.skeleton = new qorSkeleton;
    e.skeleton->init_from_model(model);
    auto* skin = new qorMesh;
    e.skeleton->meshes.push_back(skin);
    auto* held = new qorMeta_mesh;
    auto* sword = new qorMesh;
    held->add_mesh(0, sword);
    e.skeleton->attach_mesh_to_bone(1, held);
    auto* ring = new qorMesh;
    e.skeleton->bones[0].meshes.push_back(ring);

    e.set_color(0x80112233);
    for (qorMesh* m : {own, skin, sword, ring})
        EXPECT_EQ(m->colour, 0x80112233u);
    // The top byte changes from 80 to 40, while the low three bytes stay 112233 although the
    // argument has zeros there.
    e.merge_color(0x40000000);
    for (qorMesh* m : {own, skin, sword, ring})
        EXPECT_EQ(m->colour, 0x40112233u);

    // Attachments on bones: the first attached mesh takes particle systems and the light.
    auto* smoke = new qorParticle_system;
    smoke->kind_index = 9;
    e.skeleton->bones[1].attach_particle_system(smoke);
    EXPECT_EQ(sword->particle_systems.size(), 1u);
    // Neither start value is a right answer, so both must be written by the search: index 0, and
    // true because the system sits on a mesh of the bone's meta mesh.
    int index = -5;
    bool on_meta = false;
    e.skeleton->bones[1].find_particle_system(index, on_meta, 9);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(on_meta);
    auto* glow = new Scene_light;
    e.skeleton->bones[1].set_attached_light(glow);
    EXPECT_EQ(sword->attached_light, glow);
    // Only unhooks the meta mesh from its bone without freeing it, so the test owns it from here
    // and must delete it.
    e.skeleton->remove_attached_mesh(held);
    EXPECT_TRUE(e.skeleton->bones[1].meta_meshes.empty());
    delete held; // frees the sword, its system and its light
}

TEST(Entity_parts_plain, CarriedEntityKeepsItsOffset) {
    qorStrategic_entity deck;
    deck.scale = {2.0f, 2.0f, 2.0f, 0.0f};
    qorFrame start;
    start.x_axis = v(2, 0, 0);
    start.y_axis = v(0, 2, 0);
    start.z_axis = v(0, 0, 2);
    start.o = p(10, 0, 0);
    deck.set_frame(start);
    // The rider's offset is measured from where the deck stood before the turn. The scale of 2 is
    // in the old and the new axes alike and cancels out: (2, 1, 3) is (1, 0.5, 1.5) along the old
    // axes, which along the new ones gives (-1, 2, 3), and the new origin (10, 5, 0) makes it (9,
    // 7, 3).
    deck.previous_frame = start;
    qorStrategic_entity rider;
    rider.carrier = &deck;
    qorFrame on_deck;
    on_deck.o = p(12, 1, 3);
    rider.set_frame(on_deck);

    // The deck turns a quarter about z and moves by (0, 5, 0).
    qorFrame turned = start;
    turned.x_axis = v(0, 2, 0);
    turned.y_axis = v(-2, 0, 0);
    turned.o = p(10, 5, 0);
    deck.set_frame_and_mark_moved(turned);
    rider.tick(0.0f); // no time, no move
    EXPECT_EQ(rider.moved, 0);
    rider.tick(0.1f);
    EXPECT_EQ(rider.moved, 1);
    EXPECT_NEAR(rider.frame.o.x, 9.0f, 1e-5f); // offset (2, 1, 3) turned: (-1, 2, 3)
    EXPECT_NEAR(rider.frame.o.y, 7.0f, 1e-5f);
    EXPECT_NEAR(rider.frame.o.z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rider.frame.x_axis.x, 1.0f); // rotation kept
}

TEST(Entity_parts_plain, StrategicEndOfFrameWithoutPhysics) {
    qorScene scene;
    // create_entity returns the base type, so the cast holds only as long as 9 makes a
    // qorStrategic_entity.
    auto* e = static_cast<qorStrategic_entity*>(scene.create_entity(9));
    auto* child = scene.create_entity(1);
    e->linked_child = child;
    e->attached_light = scene.add_light();
    e->body_part = new qorSphere(v(0, 0, 0), 1.0f);
    e->body_part->flags = body_part_static_unless_moving;
    qorFrame f;
    f.o = p(3, 4, 5);
    e->set_frame_and_mark_moved(f);
    e->render_count = 4;
    e->end_of_frame(0.1f);
    // Moving: the body part, the light and the child follow; the flags shift.
    EXPECT_FLOAT_EQ(e->body_min.x, 2.0f);
    EXPECT_FLOAT_EQ(e->attached_light->position[1], 4.0f);
    EXPECT_FLOAT_EQ(child->frame.o.z, 5.0f);
    EXPECT_EQ(child->moved, 1);
    EXPECT_EQ(e->moved, 0);
    EXPECT_EQ(e->moved_last_frame, 1);
    EXPECT_EQ(e->render_count, 0);
    // Still: a part flagged to move only with the entity stays where it was.
    e->end_of_frame(0.1f);
    // The call above used up moved_last_frame. Writing the origin directly sets no moved mark, so
    // the next call sees an entity at rest and body_min.x stays at 3 - 1 = 2.
    e->frame.o = p(50, 0, 0);
    e->end_of_frame(0.1f);
    EXPECT_FLOAT_EQ(e->body_min.x, 2.0f);
    // A composite without moveable flags stays too, unless edit mode is on.
    auto* group = new qorComposite_body;
    group->add_part(new qorSphere(v(0, 0, 0), 1.0f));
    group->flags = 0;
    // body_part is a plain pointer and assigning to it frees nothing, so the old sphere is deleted
    // first.
    delete e->body_part;
    e->body_part = group;
    e->end_of_frame(0.1f);
    EXPECT_FLOAT_EQ(e->body_min.x, 2.0f);
    scene_options.enable_edit_mode = 1;
    e->end_of_frame(0.1f);
    scene_options.enable_edit_mode = 0;
    // Edit mode places the part although nothing is marked as moved: 50 less the radius of 1.
    EXPECT_FLOAT_EQ(e->body_min.x, 49.0f);
}

// Both streams carry the same record: a body part name, twelve floats, a mesh count and that many
// mesh names. The floats fill x_axis, y_axis, z_axis and o in threes, so 2 lands in x_axis.y, 9 in
// z_axis.z, and 10 and 12 in o.x and o.z.
TEST_F(Entity_parts, ReadsTextAndBinaryRecords) {
    add_defaults();
    add_mesh("rock");
    add_mesh("reed");
    // A failed ASSERT leaves only this lambda, which is enough to keep the indexing after it
    // within the vector.
    auto check = [](qorEntity& e, qorBody_part* kept) {
        EXPECT_EQ(e.body_part, kept);
        EXPECT_FLOAT_EQ(e.frame.x_axis.y, 2.0f);
        EXPECT_FLOAT_EQ(e.frame.z_axis.z, 9.0f);
        EXPECT_FLOAT_EQ(e.frame.o.x, 10.0f);
        EXPECT_FLOAT_EQ(e.frame.o.z, 12.0f);
        ASSERT_EQ(e.meshes.size(), 3u);
        ASSERT_NE(e.meshes[0], nullptr);
        EXPECT_STREQ(e.meshes[0]->name.c_str(), "rock");
        // The name "none" keeps its slot as a null pointer, so later meshes hold the index they
        // have in the record, and code that walks the list must expect nulls.
        EXPECT_EQ(e.meshes[1], nullptr);
        ASSERT_NE(e.meshes[2], nullptr);
        EXPECT_STREQ(e.meshes[2]->name.c_str(), "reed");
        EXPECT_EQ(e.meshes[2]->owned_by_pack, 0);
    };
    {
        qorIO_text_stream s;
        s.buffer.assign_c_string("none 1 2 3 4 5 6 7 8 9 10 11 12 3 rock none reed ");
        qorEntity e;
        auto* kept = new qorSphere(v(0, 0, 0), 1.0f);
        // The record's part name is "none", which must leave a part set beforehand in place. The
        // binary case starts without one and stays null.
        e.body_part = kept;
        e.read(s);
        check(e, kept);
    }
    {
        qorIO_binary_stream s;
        s.write_c_string("none");
        for (int i = 1; i <= 12; ++i)
            s.write_float(static_cast<float>(i));
        s.write_int(3);
        for (const char* name : {"rock", "none", "reed"})
            s.write_c_string(name);
        // Writing leaves the stream at its end, so reading has to start over from the front.
        s.rewind();
        qorStrategic_entity e;
        e.read(s);
        check(e, nullptr);
    }
    // A count the file cannot hold is refused before anything is allocated.
    for (std::int32_t count : {-1, 1000000, 0x7FFFFFFF}) {
        // One name follows the count, far too little data for a million. The largest value would
        // also overflow a 32-bit size once multiplied by the size of a pointer.
        qorIO_binary_stream s;
        s.file_name = "scn_marsh.sco";
        s.write_c_string("none");
        for (int i = 0; i < 12; ++i)
            s.write_float(0.0f);
        s.write_int(count);
        s.write_c_string("rock");
        s.rewind();
        qorEntity e;
        e.id = 17;
        const std::string expected = "Scene file \"scn_marsh.sco\": entity record 17 has a bad mesh count " +
                                     std::to_string(count) + ".";
        EXPECT_EQ(fatal_text([&] { e.read(s); }), expected);
        EXPECT_TRUE(e.meshes.empty());
    }
}

TEST_F(Entity_parts, LevelOfDetailAndTimeAnimatedMeshes) {
    add_defaults();
    qorScene scene;
    scene.lod_distance_factor = 400.0f;
    qorMesh_entity e;
    e.scene = &scene;
    e.add_meta_mesh(new qorMeta_mesh);
    struct Case {
        std::uint32_t lod_bits;
        qorVector eye;
        float value;
    };
    const Case cases[] = {
        {1, v(0, 0, 0), 1.0f - 0.000005f},    // k = 1: level 0
        {3, v(0, 0, 0), 0.0025f - 0.000005f}, // k = 3: level 2
        {0, v(20, 0, 0), 1.0f},               // 400 / 400
        {0, v(0.5f, 0, 0), 400.0f},           // within 1: the factor itself
    };
    for (const Case& c : cases) {
        // The forced level sits in flags from bit 4 up, one higher than the level itself, and 0
        // leaves the choice to distance. The value is then the factor over the squared distance:
        // 20 away gives 400 / 400 = 1. At 0.5 away the same division would give 1600, but the
        // factor of 400 is the limit.
        e.flags = c.lod_bits << 4;
        e.select_lod(c.eye);
        EXPECT_FLOAT_EQ(e.lod_value, c.value) << c.lod_bits;
    }
    e.flags = 0;
    scene_options.enable_edit_mode = 1;
    entity_debug_forced_lod = 1;
    e.select_lod(v(0, 0, 0));
    EXPECT_FLOAT_EQ(e.lod_value, 0.01f - 0.000005f);
    entity_debug_forced_lod = -2;
    // By distance this eye would give 400 / 10000 = 0.04, so the unchanged value shows that
    // nothing was chosen.
    e.select_lod(v(100, 0, 0));
    EXPECT_FLOAT_EQ(e.lod_value, 0.01f - 0.000005f); // left alone
    entity_debug_forced_lod = -1;
    scene_options.enable_edit_mode = 0;

    // Water: a time-animated mesh takes the mission clock x 0.75 and reports its surface.
    add_shader("water_shader", shader_time_animated);
    qorMaterial* water = add_material("water", "water_shader");
    qorMesh_entity pond;
    auto* surface = new qorMesh;
    // The surface height adds up through both frames: 0.5 in the mesh, 1 from the mesh frame and 2
    // from the entity give the 3.5 expected below.
    surface->add_position(p(0, 0, 0.5f));
    surface->set_material(water);
    surface->mesh_frame.o = p(0, 0, 1);
    surface->anim_keys.times = {0, 100};
    surface->anim_keys.keys.resize(2);
    pond.add_mesh(surface);
    pond.frame.o = p(0, 0, 2);
    Clocks[mission_clock] = 400000; // 4 s
    Render_context context;
    Scene_view_settings view;
    context.view_settings = &view;
    Entity_render_info info;
    pond.render(context, info);
    EXPECT_EQ(info.has_animated, 1);
    EXPECT_FLOAT_EQ(info.depth, 3.5f);
    EXPECT_FLOAT_EQ(view.water_level, 3.5f);
    EXPECT_FLOAT_EQ(surface->anim_time, 3.0f);
    context.flags = context_no_animated_depth;
    // A height the pond cannot produce, so any write to it would show. The flag holds back the
    // water level only; has_animated is still reported.
    view.water_level = -1.0f;
    Entity_render_info quiet;
    pond.render(context, quiet);
    EXPECT_EQ(quiet.has_animated, 1);
    EXPECT_FLOAT_EQ(view.water_level, -1.0f);
    // Water its owner times (the campaign map's) keeps the owner's time, and still counts as water.
    surface->owner_timed = 1;
    // Differs from the 3.0 that the mission clock would give, so an overwrite would be noticed.
    surface->anim_time = 12.5f;
    Entity_render_info owned;
    pond.render(context, owned);
    EXPECT_EQ(owned.has_animated, 1);
    EXPECT_FLOAT_EQ(surface->anim_time, 12.5f);
    Clocks[mission_clock] = 0;
}

namespace {

// Gives each test a fresh physics world and a scene of its own. The scene is a member and so
// exists before SetUp makes the world, which works because bodies are made only when a test calls
// prop.
struct Entity_physics : ::testing::Test {
    void SetUp() override {
        physics_manager().reset();
        physics_manager().create_world(v(-100, -100, -40), v(100, 100, 200));
    }
    void TearDown() override {
        // The scene's parts and the entities go before the world that holds their bodies.
        scene.reset();
        physics_manager().reset();
    }
    // Makes an entity with a sphere of radius 0.5 and a rigid body at the given place. The part
    // ends up in extra_body_parts, not in body_part. With keyframed the entity drives the body; a
    // dynamic body leads the entity instead.
    qorStrategic_entity* prop(std::uint32_t part_flags, bool keyframed, const qorVector& at) {
        auto* e = static_cast<qorStrategic_entity*>(scene->create_entity(9));
        qorFrame f;
        f.o = at;
        e->set_frame(f);
        auto* part = new qorSphere(v(0, 0, 0), 0.5f);
        part->flags = part_flags;
        e->add_body_part_with_physics(part, f, keyframed);
        return e;
    }
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>();
};

} // namespace

TEST_F(Entity_physics, DynamicPropFollowsItsFallingBody) {
    qorStrategic_entity* e = prop(body_part_dynamic_physics, false, p(1, 2, 50));
    ASSERT_NE(e->rigid_body, nullptr);
    EXPECT_EQ(e->dynamic_physics, 1);
    // Set after the body was made, so the sphere keeps its radius of 0.5, as the last check shows,
    // and only the entity's axes are doubled.
    e->scale = {2.0f, 2.0f, 2.0f, 0.0f};
    // Idle for two frames so the program no longer leads, then let it fall.
    e->end_of_frame(0.025f);
    e->end_of_frame(0.025f);
    // Half a second in all; a fall at 9.8 m/s² covers about 1.2 m in that time, enough to pass
    // below 49.
    for (int i = 0; i < 20; ++i)
        physics_manager().step(0.025f, false);
    // Stepping the world moves only the body. The entity takes over the body's frame in this call.
    e->end_of_frame(0.025f);
    EXPECT_EQ(e->physics_active, 1);
    const qorFrame body = qorPhysics_manager::get_rigid_body_frame(e->rigid_body);
    EXPECT_LT(body.o.z, 49.0f);
    EXPECT_FLOAT_EQ(e->frame.o.z, body.o.z);
    EXPECT_FLOAT_EQ(e->frame.x_axis.x, 2.0f * body.x_axis.x); // the scale rides on the axes
    EXPECT_FLOAT_EQ(e->extra_body_parts[0]->get_bounds_min().z, body.o.z - 0.5f);
}

TEST_F(Entity_physics, ProgramMovedPropDrivesItsKeyframedBody) {
    qorStrategic_entity* e = prop(8, true, p(0, 0, 10));
    qorStrategic_entity* child = static_cast<qorStrategic_entity*>(scene->create_entity(9));
    e->linked_child = child;
    e->attached_light = scene->add_light();
    qorRigid_body* body = e->rigid_body;
    ASSERT_NE(body, nullptr);
    // Two idle frames clear both moved marks, so the first drive below starts from an entity at
    // rest.
    e->end_of_frame(0.025f);
    e->end_of_frame(0.025f);

    // Moved this frame: the body is driven over max(dt, 0.025) s.
    qorFrame f;
    f.o = p(1, 0, 10);
    e->set_frame_and_mark_moved(f);
    e->end_of_frame(0.01f);
    EXPECT_NEAR(body->getLinearVelocity().x(), 40.0f, 1e-3f); // 1 m in 0.025 s
    EXPECT_FLOAT_EQ(child->frame.o.x, 1.0f);
    EXPECT_EQ(child->moved, 1);
    EXPECT_FLOAT_EQ(e->attached_light->position[0], 1.0f);
    f.o = p(1.5f, 0, 10);
    e->set_frame_and_mark_moved(f);
    e->end_of_frame(0.05f);
    // The distance runs from the entity's place in the frame before, 1 to 1.5, although the world
    // was not stepped in between.
    EXPECT_NEAR(body->getLinearVelocity().x(), 10.0f, 1e-3f); // 0.5 m in 0.05 s

    // Moved last frame but not this one: placed at once, at rest.
    e->end_of_frame(0.05f);
    // The speed of 10 from the last drive has to be taken away, or the body would drift on past an
    // entity that has stopped.
    EXPECT_EQ(body->getLinearVelocity().length(), 0.0f);
    EXPECT_FLOAT_EQ(qorPhysics_manager::get_rigid_body_frame(body).o.x, 1.5f);
    // No time: placed directly too.
    f.o = p(4, 0, 10);
    e->set_frame_and_mark_moved(f);
    // A dt of 0 is not raised to 0.025 as the 0.01 above was; the body jumps to its place without
    // gaining speed.
    e->end_of_frame(0.0f);
    EXPECT_EQ(body->getLinearVelocity().length(), 0.0f);
    EXPECT_EQ(body->getAngularVelocity().length(), 0.0f);
    EXPECT_FLOAT_EQ(qorPhysics_manager::get_rigid_body_frame(body).o.x, 4.0f);
}

TEST_F(Entity_physics, RescaleGivesTheBodyANewShape) {
    qorStrategic_entity* e = prop(8, true, p(0, 0, 10));
    // Used only for comparing addresses and never followed, since the body may have let go of this
    // shape by then.
    const btCollisionShape* before = e->rigid_body->getCollisionShape();
    qorFrame f;
    f.o = p(0, 0, 10);
    e->move_and_rescale(f, {1.004f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(e->rigid_body->getCollisionShape(), before); // within 0.01: kept
    e->move_and_rescale(f, {3.0f, 3.0f, 3.0f, 0.0f});
    const btCollisionShape* after = e->rigid_body->getCollisionShape();
    ASSERT_NE(after, before);
    btVector3 lo, hi;
    after->getAabb(btTransform::getIdentity(), lo, hi);
    // The skipped change was still stored, so the ratio is 3 / 1.004 and the radius about 1.494.
    EXPECT_NEAR(hi.x(), 0.5f * 3.0f / 1.004f, 0.05f); // the sphere grown by new / old
}

// The search has to reach meshes that hang directly on a bone and look beyond a material's first
// texture, as the animated one is in slot 2.
TEST_F(Entity_parts, AnimatedTexturesOfMeshesAndSkeletonParts) {
    add_defaults();
    qorTexture* flicker = add_texture("flicker.dds", 0x04000000);
    qorMaterial* fire = add_material("fire");
    fire->textures[2] = flicker;
    qorStrategic_entity e;
    e.add_mesh(boxed_mesh(1));
    // This mesh has no material at all, which must count as not animated.
    EXPECT_FALSE(e.has_animated_textures());
    qorSkeleton_model model;
    model.bones.resize(1);
    model.finish_bones();
    e.skeleton = new qorSkeleton;
    e.skeleton->init_from_model(model);
    auto* torch = new qorMesh;
    torch->set_material(fire);
    e.skeleton->bones[0].meshes.push_back(torch);
    EXPECT_TRUE(e.has_animated_textures());
    fire->textures[2] = nullptr;
}
