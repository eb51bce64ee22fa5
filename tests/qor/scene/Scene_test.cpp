/*
 * Checks how a scene owns and updates its entities, lights, particle systems and batch meshes. A
 * created entity waits in the pending list until update_entities places it and makes it active;
 * the same update then ticks it and ends its frame. Removal is checked through the pointers that
 * other entities and the scene's own slots hold, since a pointer left behind would lead to freed
 * memory. Particle systems are recycled instead, by keeping the live ones at the front of their
 * list. The call log and the scene options are global, and the fixture resets them around each
 * test.
 */
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the action and returns the text of the fatal error it raises. If it raises none, the
// fallback text makes the caller's comparison fail; exceptions of other types pass through.
std::string fatal_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return "(no fatal error)";
}

// Stands outside the entities because their destructors write to it too, some of them when a scene
// goes out of scope at the end of a test.
std::vector<std::string> calls;

// Records the scene's calls in one shared log.
class Recording_entity : public qorMesh_entity {
  public:
    std::string name;
    explicit Recording_entity(std::string n) : name(std::move(n)) {}
    ~Recording_entity() override { calls.push_back("delete " + name); }
    // Placing and ending a frame are logged and passed on to the base class, so the scene's
    // bookkeeping still runs; a tick is just logged.
    void update_placement() override {
        calls.push_back("place " + name);
        qorMesh_entity::update_placement();
    }
    void tick(float) override { calls.push_back("tick " + name); }
    void end_of_frame(float dt) override {
        calls.push_back("end " + name);
        qorMesh_entity::end_of_frame(dt);
    }
};

struct Scene_test : ::testing::Test {
    void SetUp() override {
        calls.clear();
        reset_scene_options();
    }
    // Reset after the test as well, so that a changed option does not reach tests that use another
    // fixture.
    void TearDown() override { reset_scene_options(); }
};

} // namespace

TEST_F(Scene_test, IdsStartAtOneAndAreNotReusedBeforeAClear) {
    qorScene scene;
    EXPECT_EQ(scene.create_entity(0)->id, 1);
    EXPECT_EQ(scene.create_entity(1)->id, 2);
    // Id 2 is free from here, yet the next entity gets 3: ids come from a counter, not from the
    // gaps.
    scene.remove_entity(2);
    EXPECT_EQ(scene.create_entity(5)->id, 3);
    scene.update_entities(0.1f);
    scene.clear();
    EXPECT_TRUE(scene.active_entities.empty());
    // Clearing restarts the counter, so an id kept from before a clear may name a different entity
    // afterwards.
    EXPECT_EQ(scene.create_entity(9)->id, 1);
    EXPECT_EQ(scene.create_entity(9)->scene, &scene);
}

TEST_F(Scene_test, PendingEntitiesArePlacedOnceThenTickedAndEndedInTheSameUpdate) {
    qorScene scene;
    scene.add_entity(new Recording_entity("a"));
    scene.add_entity(new Recording_entity("b"));
    scene.update_entities(0.1f);
    // The phases run one after the other over the whole list: b is ticked before a ends its frame.
    EXPECT_EQ(calls, (std::vector<std::string>{"place a", "place b", "tick a", "tick b", "end a", "end b"}));
    EXPECT_TRUE(scene.pending_entities.empty());
    calls.clear();
    scene.update_entities(0.1f);
    // No placing this time, as both entities have already left the pending list.
    EXPECT_EQ(calls, (std::vector<std::string>{"tick a", "tick b", "end a", "end b"}));
    calls.clear();
}

TEST_F(Scene_test, UnknownTypesAndIdsAreFatal) {
    qorScene scene;
    // The types that can be created are 0, 1, 5 and 9; the values here are the gaps between them
    // and one on either side.
    for (int type : {2, 3, 4, 6, 7, 8, 10, -1})
        EXPECT_EQ(fatal_text([&] { scene.create_entity(type); }),
                  "Unable to create entity of type id " + std::to_string(type) + ".");
    scene.create_entity(1);
    EXPECT_EQ(fatal_text([&] { scene.remove_entity(7); }), "unable to remove entity 7 \n");
}

TEST_F(Scene_test, RemovingClearsSlotsAndTakesTheLinkedChild) {
    qorScene scene;
    qorEntity* parent = scene.create_entity(9);
    qorEntity* child = scene.create_entity(9);
    qorEntity* flora = scene.create_flora_entity(1);
    parent->linked_child = child;
    scene.update_entities(0.0f);
    // The scene keeps plain pointers in these slots, so removing the entity has to reset them.
    scene.backdrop_entity = parent;
    scene.far_flora_entity = flora;
    scene.remove_entity(parent->id);
    EXPECT_EQ(scene.backdrop_entity, nullptr);
    EXPECT_EQ(scene.find_entity_by_id(2), nullptr); // the child went with it
    // The flora entity is the one left.
    EXPECT_EQ(scene.active_entities.size(), 1u);
    scene.remove_entity(flora->id);
    EXPECT_EQ(scene.far_flora_entity, nullptr);
    EXPECT_TRUE(scene.flora_entities.empty());
    EXPECT_TRUE(scene.active_entities.empty());
}

TEST_F(Scene_test, RemovingAnEntityClearsEveryPointerOthersHoldToIt) {
    qorScene scene;
    // The casts are needed because `carrier` is a member of the strategic entity.
    auto* parent = static_cast<qorStrategic_entity*>(scene.create_entity(9));
    auto* child = static_cast<qorStrategic_entity*>(scene.create_entity(9));
    auto* deck = scene.create_entity(9);
    parent->linked_child = child;
    child->carrier = deck; // the deck has no carrier part: only the pointer ties them
    scene.update_entities(0.0f);
    // The child goes first; the parent may not keep it.
    scene.remove_entity(child->id);
    // Parent and child are separate entries in the scene, so the removal has to look through the
    // other entities for links to the one that goes.
    EXPECT_EQ(parent->linked_child, nullptr);
    scene.remove_entity(parent->id); // would touch the freed child otherwise
    auto* rider = static_cast<qorStrategic_entity*>(scene.create_entity(9));
    rider->carrier = deck;
    scene.remove_entity(deck->id);
    EXPECT_EQ(rider->carrier, nullptr);
    // Links in a ring, or to itself, end with the entities they join.
    qorEntity* a = scene.create_entity(1);
    qorEntity* b = scene.create_entity(1);
    // Removing a takes b along, and b links back to a. The removal must not follow that link to an
    // entity it is already removing.
    a->linked_child = b;
    b->linked_child = a;
    // Read in advance, since b is deleted together with a.
    const int b_id = b->id;
    scene.remove_entity(a->id);
    EXPECT_EQ(scene.find_entity_by_id(b_id), nullptr);
    qorEntity* self = scene.create_entity(1);
    // The shortest ring: following the link would remove the same entity twice.
    self->linked_child = self;
    const int self_id = self->id;
    scene.remove_entity(self_id);
    EXPECT_EQ(scene.find_entity_by_id(self_id), nullptr);
    // A pending flora entity leaves the flora list too.
    qorEntity* flora = scene.create_flora_entity(1);
    scene.remove_entity(flora->id);
    EXPECT_TRUE(scene.flora_entities.empty());
}

TEST_F(Scene_test, FindEntityByIdSearchesActiveThenPending) {
    qorScene scene;
    qorEntity* a = scene.create_entity(1);
    scene.update_entities(0.0f);
    qorEntity* b = scene.create_entity(1);
    EXPECT_EQ(scene.find_entity_by_id(a->id), a);
    EXPECT_EQ(scene.find_entity_by_id(b->id), b);
    EXPECT_EQ(scene.find_entity_by_id(99), nullptr);
    // Takes the entity out of the scene without deleting it.
    scene.detach_entity(a);
    EXPECT_EQ(scene.find_entity_by_id(a->id), nullptr);
    delete a; // the caller keeps a detached entity
}

TEST_F(Scene_test, TypeRuleAndCollectingByType) {
    struct Case {
        int t, a;
        bool derives;
    };
    // Type, possible ancestor and the expected answer. Each type derives from itself and from 0,
    // and 5 and 9 also derive from 1. They do not derive from each other, and the rule does not
    // run backwards from 0 to 1.
    const Case cases[] = {{0, 0, true},  {1, 0, true},  {5, 0, true},  {9, 0, true},
                          {5, 1, true},  {9, 1, true},  {1, 1, true},  {5, 9, false},
                          {9, 5, false}, {1, 5, false}, {0, 1, false}, {5, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(entity_type_derives_from(c.t, c.a), c.derives) << c.t << " from " << c.a;

    qorScene scene;
    for (int type : {0, 1, 5, 9})
        scene.create_entity(type);
    scene.update_entities(0.0f);
    std::vector<qorEntity*> found;
    // Types 1, 5 and 9 count as type 1, which leaves out the plain type 0.
    scene.collect_entities_of_type(1, found);
    ASSERT_EQ(found.size(), 3u);
    for (qorEntity* e : found)
        EXPECT_NE(e->get_type_id(), 0);
    // The vector still holds three entities from the last call; a size of 1 below shows that the
    // call empties it first.
    scene.collect_entities_of_type(5, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->get_type_name().c_str(), "static_entity");
    EXPECT_TRUE(found[0]->is_static());
    scene.collect_entities_of_type(0, found);
    EXPECT_EQ(found.size(), 4u);
}

TEST_F(Scene_test, SunAndShadowLightColourFollowFlagBitZero) {
    qorScene scene;
    scene.ambient_colour = {0.1f, 0.2f, 0.3f, 1.0f};
    Scene_light* point = scene.add_light();
    Scene_light* tinted_a = scene.add_light();
    Scene_light* sun = scene.add_light();
    Scene_light* tinted_b = scene.add_light();
    EXPECT_EQ(point->attenuation[0], 1.0f);
    EXPECT_EQ(point->flicker_phase, -1);
    for (Scene_light* l : {tinted_a, sun, tinted_b})
        l->kind = scene_light_directional;
    tinted_a->flags = scene_light_not_sun;
    tinted_b->flags = scene_light_not_sun | scene_light_no_shadows;
    tinted_a->diffuse[0] = 1.0f;
    tinted_b->diffuse[2] = 1.0f;
    // The sun is a directional light without the not-sun flag. tinted_a stands before it in the
    // list and is passed over because of that flag.
    EXPECT_EQ(scene.find_sun_light(), sun);
    qorVector colour{9, 9, 9, 5};
    // Starts from the ambient colour. Here tinted_b adds 0.7 of its diffuse, so z is 0.3 + 0.7 =
    // 1, while x stays at the ambient 0.1 although tinted_a has a diffuse of 1 there.
    scene.get_shadow_light_colour(colour);
    EXPECT_FLOAT_EQ(colour.x, 0.1f);
    EXPECT_FLOAT_EQ(colour.z, 0.3f + 0.7f);
    EXPECT_EQ(colour.w, 5.0f); // x, y and z only
    // With the flag set on the last candidate no sun is left, so callers must expect a null
    // result.
    sun->flags = scene_light_not_sun;
    EXPECT_EQ(scene.find_sun_light(), nullptr);
}

TEST_F(Scene_test, LightAtAPointSumsAndCaps) {
    qorScene scene;
    Scene_light* sun = scene.add_light();
    sun->kind = scene_light_directional;
    sun->direction[2] = -1.0f;
    sun->diffuse[0] = sun->diffuse[1] = sun->diffuse[2] = 2.0f;
    // Marked as not the sun, so it must not count. With its diffuse of 50 along x it would swamp
    // the direction checked below.
    Scene_light* skipped = scene.add_light();
    skipped->kind = scene_light_directional;
    skipped->flags = scene_light_not_sun;
    skipped->direction[0] = 1.0f;
    skipped->diffuse[0] = 50.0f;
    Scene_light* lamp = scene.add_light();
    lamp->position[0] = 2.0f;
    lamp->diffuse[1] = 4.0f; // 4 / 2^2 = 1 at the origin
    qorVector direction, colour;
    scene.get_light_at({0, 0, 0, 1}, direction, colour);
    // The sums are 2 in x and 2 + 1 = 3 in y; both are cut to 0.95.
    EXPECT_FLOAT_EQ(colour.x, 0.95f);
    EXPECT_FLOAT_EQ(colour.y, 0.95f);
    // Sun weight 0.33 * 6, lamp weight 0.33 * 1 pointing from the lamp to the point.
    qorVector expected{-0.33f, 0.0f, -1.98f, 0.0f};
    // The sun's 6 is its diffuse summed over three channels, 2 + 2 + 2, and the lamp's 1 is 0 + 1
    // + 0. The result is a unit vector, so the expected one is normalised too.
    expected.normalize();
    EXPECT_NEAR(direction.x, expected.x, 1e-6f);
    EXPECT_NEAR(direction.z, expected.z, 1e-6f);
}

TEST_F(Scene_test, FinishedParticleSystemsAreReusedAfterCompaction) {
    qorScene scene(0, 0, 10, 10, 2, 2, 2);
    qorParticle_system* busy = scene.acquire_particle_system();
    qorParticle_system* done = scene.acquire_particle_system();
    // Taken from the last constructor argument of the scene.
    EXPECT_EQ(done->clock_index, 2);
    EXPECT_EQ(done->flags, particles_stopped);
    // Particles left over keep this system alive, and a rate of 0 stops the update from emitting
    // more. The other system has none left and counts as finished.
    busy->particles_left = 5;
    busy->emission_rate = 0.0f;
    done->kind_index = 7; // reused as it is
    scene.update_entities(0.1f);
    // The finished system is not deleted. It stays in the vector behind the live ones, where the
    // next acquire finds it.
    EXPECT_EQ(scene.live_particle_systems, 1);
    EXPECT_EQ(scene.particle_systems[0], busy);
    EXPECT_EQ(scene.acquire_particle_system(), done);
    // A reused system keeps its old values, so whoever acquires one must set each field it relies
    // on.
    EXPECT_EQ(done->kind_index, 7);
    EXPECT_EQ(scene.particle_systems.size(), 2u);
    // Both systems are live again, so there is nothing to reuse and the list grows to three.
    qorParticle_system* fresh = scene.acquire_particle_system();
    EXPECT_NE(fresh, busy);
    EXPECT_NE(fresh, done);
    EXPECT_EQ(scene.particle_systems.size(), 3u);
    scene.remove_all_particle_systems();
    EXPECT_EQ(scene.live_particle_systems, 0);
}

TEST_F(Scene_test, CompactionExaminesTheSwappedInSystem) {
    qorScene scene;
    qorParticle_system* systems[4];
    for (auto*& s : systems)
        s = scene.acquire_particle_system();
    systems[3]->particles_left = 1;
    // Removal swaps in the last live system. Slot 0 takes systems[3], which stays; slot 1 then
    // takes another finished one, which must be examined before moving on. Stepping past it would
    // leave a live count of 2.
    scene.compact_particle_systems();
    EXPECT_EQ(scene.live_particle_systems, 1);
    EXPECT_EQ(scene.particle_systems[0], systems[3]);
}

TEST_F(Scene_test, BatchMeshesFillUpToTheirLimitPerMaterial) {
    // Declared outside the block so that they outlive the scene and their reference counts can be
    // read after it is gone.
    qorMaterial smoke, sparks;
    {
        qorScene scene;
        qorMesh* first = scene.get_batch_mesh(&smoke);
        EXPECT_EQ(scene.get_batch_mesh(&smoke), first);
        EXPECT_NE(scene.get_batch_mesh(&sparks), first);
        EXPECT_EQ(first->draw_state.vertex_dynamic, 1);
        EXPECT_EQ(first->draw_state.index_dynamic, 1);
        EXPECT_EQ(first->owns_geometry, 1);
        // One vertex short of the limit the mesh is still handed out; the next vertex fills it,
        // and a second mesh is made for the same material.
        for (int i = 0; i < batch_mesh_vertex_limit - 1; ++i)
            first->add_vertex(0, 0, 0, 0, {});
        EXPECT_EQ(scene.get_batch_mesh(&smoke), first);
        first->add_vertex(0, 0, 0, 0, {});
        qorMesh* second = scene.get_batch_mesh(&smoke);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->material, &smoke);
        // Two for smoke and one for sparks.
        EXPECT_EQ(scene.batch_meshes.size(), 3u);
    }
    EXPECT_EQ(smoke.reference_count, 0); // the scene deleted its meshes
}

TEST_F(Scene_test, FloraLevelOfDetailBitsFollowTheOption) {
    qorScene scene;
    scene_options.flora_lod_detail = 2;
    // Both results fit (option + 1) * 16: 2 gives 48, and -1 gives 0, which leaves the bits clear.
    EXPECT_EQ(scene.create_flora_entity(1)->flags & entity_lod_bits_mask, 48u);
    scene_options.flora_lod_detail = -1;
    EXPECT_EQ(scene.create_flora_entity(1)->flags & entity_lod_bits_mask, 0u);
    EXPECT_EQ(scene.flora_entities.size(), 2u);
}

TEST_F(Scene_test, ConstructedValues) {
    qorScene scene;
    EXPECT_EQ(scene.cell_count[0], 1);
    EXPECT_FLOAT_EQ(scene.shadow_distance, 1000.0f);
    EXPECT_FLOAT_EQ(scene.lod_distance_factor, 100000.0f);
    EXPECT_EQ(scene.ambient_colour.w, 1.0f);
    const Scene_view_settings& v = scene.view_settings;
    EXPECT_FLOAT_EQ(v.view_distance, 1000.0f);
    EXPECT_FLOAT_EQ(v.fog_start, -1.0f);
    EXPECT_FLOAT_EQ(v.fog_end, -100.0f);
    EXPECT_EQ(v.fog_colour, 0x00384878u);
    EXPECT_FLOAT_EQ(v.underwater_fog_start, -1.0f);
    EXPECT_FLOAT_EQ(v.underwater_fog_end, -100.0f);
    EXPECT_EQ(v.underwater_fog_colour, 0x00384878u);
    // So far down that ordinary positions lie above the water until a level is set.
    EXPECT_FLOAT_EQ(v.water_level, -10000000.0f);
    EXPECT_FLOAT_EQ(v.frames[1].z_axis.z, 1.0f);
    EXPECT_FLOAT_EQ(scene.unit_vector.x, 1.0f);
}

TEST_F(Scene_test, CampaignMapSceneWithItsBackdrop) {
    // The map's scene: exponents 5 and 5 on the application clock, one all-covering strategic
    // entity as its backdrop.
    qorScene scene(-150.0f, -150.0f, 150.0f, 150.0f, 5, 5, 0);
    // 2^5 = 32 cells per axis. Two of them are border cells, so the 300 units are shared by 30
    // inner cells of 10 each.
    EXPECT_EQ(scene.cell_count[0], 32);
    EXPECT_EQ(scene.cell_count[1], 32);
    EXPECT_FLOAT_EQ(scene.cell_size[0], 10.0f);
    auto* backdrop = scene.create_entity(9);
    backdrop->set_radius(100000000.0f, false);
    scene.backdrop_entity = backdrop;
    auto* party = scene.create_entity(9);
    qorFrame at;
    at.o = {12.0f, -40.0f, 0.0f, 1.0f};
    party->set_frame_and_mark_moved(at);
    scene.update_entities(0.05f);
    // The backdrop has no mesh to give it a size, so the update must leave the radius set by hand
    // alone.
    EXPECT_FLOAT_EQ(backdrop->get_radius(), 100000000.0f);
    EXPECT_TRUE(backdrop->is_dynamic());
    // A strategic entity is dynamic: filed by its body bounds (its origin) each update.
    const Grid_cell_index cell = scene.get_cell(party->get_position());
    const std::vector<Cell_entity_entry>& entries = scene.cell_at(cell.column, cell.row).entities;
    // The backdrop is not listed in this cell, for all its radius.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity, party);
    EXPECT_EQ(party->moved, 0); // ended its frame
    EXPECT_EQ(party->moved_last_frame, 1);
    scene.remove_entity(backdrop->id);
    EXPECT_EQ(scene.backdrop_entity, nullptr);
}

TEST_F(Scene_test, OnDemandTexturesAreNotRequestedWhileTheOptionIsOff) {
    qorScene scene;
    scene.create_entity(1)->add_mesh(new qorMesh);
    scene_options.use_ondemand_textures = 0;
    EXPECT_EQ(scene.request_entity_textures(), 0);
    scene_options.use_ondemand_textures = 1;
    EXPECT_EQ(scene.request_entity_textures(), 0); // a mesh without material has nothing to load
}

// A figure is drawn with its part set (its body and the items on its bones): those textures are asked
// for as well, so that the shadow map and the face preview find them loaded.
TEST_F(Scene_test, AStrategicEntityRequestsTheTexturesOfItsPartSet) {
    qorTexture skin, sword;
    skin.name = "skin.dds";
    sword.name = "sword.dds";
    skin.flags = sword.flags = texture_on_demand;
    qorMaterial skin_material, sword_material;
    skin_material.textures[0] = &skin;
    sword_material.textures[0] = &sword;
    // The fixture resets the scene options but not this switch of the same name in the render
    // options, so it is saved here and put back by hand.
    const int ondemand_before = render_options.use_ondemand_textures;
    {
        qorScene scene;
        auto* figure = static_cast<qorStrategic_entity*>(scene.create_entity(entity_type_strategic));
        figure->skeleton = new qorSkeleton;
        auto* body = new qorMesh;
        body->set_material(&skin_material);
        figure->skeleton->meshes.push_back(body);
        // Bone 0 stays without meshes, so the walk over the bones also meets an empty one.
        figure->skeleton->bones.resize(2);
        auto* blade = new qorMesh;
        blade->set_material(&sword_material);
        figure->skeleton->bones[1].meshes.push_back(blade);
        scene_options.use_ondemand_textures = 1;
        render_options.use_ondemand_textures = 1;
        // One texture from the body and one from the item on the bone; the figure has no meshes of
        // its own.
        EXPECT_EQ(scene.request_entity_textures(), 2);
        EXPECT_EQ(skin.ondemand_state, ondemand_queued);
        EXPECT_EQ(sword.ondemand_state, ondemand_queued);
        // Both textures are already marked as queued, so they are not counted again.
        EXPECT_EQ(scene.request_entity_textures(), 0) << "asked for once";
        body->set_material(nullptr);
        blade->set_material(nullptr);
    }
    render_options.use_ondemand_textures = ondemand_before;
    // The queue is global and would keep pointers to the two local textures after the test, so it
    // is emptied under its lock before they go out of scope.
    std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
    resource_manager.ondemand_queue.clear();
}
