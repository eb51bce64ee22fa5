/*
 * Builds small named square meshes, lets the resource manager group them by name into meta meshes,
 * and checks the resulting levels of detail. The same objects are then driven through level
 * selection, a clock-based vertex animation, rendering into a recording sink, cloning and scaling.
 * The second argument of create_meta_mesh decides ownership throughout: true puts the pack meshes
 * themselves into the levels, false puts in copies that die with the meta mesh. Tests delete what
 * create_meta_mesh and clone_meta_mesh return, while get_meta_mesh returns a cached object that
 * the manager deletes. Animation tests set the global mission clock before update, which reads the
 * time from there.
 */
#include "qor/render/qorMeta_mesh.h"

#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reduces a mesh list to its names, so one comparison checks both membership and order, and a
// failure prints readable text instead of pointers.
std::vector<std::string> names(const std::vector<qorMesh*>& list) {
    std::vector<std::string> out;
    for (const qorMesh* mesh : list)
        out.push_back(mesh->name.c_str());
    return out;
}

using Names = std::vector<std::string>;

// The clocks are global, so they are reset on both sides of a test: a mission time left by one
// would otherwise shift the next one's animation. The base fixture is set up first and torn down
// last.
class Meta_mesh : public Render_test {
  protected:
    void SetUp() override {
        Render_test::SetUp();
        reset_clocks();
    }
    void TearDown() override {
        reset_clocks();
        Render_test::TearDown();
    }
    // Registers a square that runs from the origin to (size, size) in the xy plane, so a mesh's
    // far corner or box maximum tells which size it was built with. The box must be computed here,
    // after the geometry exists.
    qorMesh* pack_mesh(const char* name, float size = 1.0f) {
        qorMesh* mesh = add_mesh(name);
        mesh->owned_by_pack = 1;
        mesh->add_rectangle({0, 0, 0, 0}, size, size, 0, 1, 1, 1, 0xFFFFFFFF);
        mesh->compute_bounding_box();
        return mesh;
    }
    // The mission clock counts 100000 ticks per second: 11.5 s is stored as 1150000.
    static void set_mission_seconds(double seconds) {
        Clocks[mission_clock] = static_cast<std::int64_t>(seconds * 100000.0);
    }
};

} // namespace

// The base name must be followed by the end of the name or by a dot, so "trees" and "tree_b" stay
// out although they begin with "tree". The level suffix is matched without regard to case, and
// text after its digit is ignored: "tree.LOD1x" is level 1.
TEST_F(Meta_mesh, NamesMatchExactlyWithVariantsAndLevels) {
    for (const char* name : {"tree", "tree.lod2", "tree.1", "trees", "tre", "tree_b", "trunk", "tree.LOD1x"})
        pack_mesh(name);
    resource_manager.sort_meshes();
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("tree", true);
    // The highest level found is 2, and level 0 counts too, which gives 3.
    EXPECT_EQ(meta->level_count, 3);
    EXPECT_EQ(names(meta->levels[0]), (Names{"tree", "tree.1"}));
    EXPECT_EQ(names(meta->levels[1]), (Names{"tree.LOD1x"}));
    EXPECT_EQ(names(meta->levels[2]), (Names{"tree.lod2"}));
    delete meta;

    // The two searches split the family differently: variants leave out the level meshes, while
    // the level search leaves out the variant "tree.1".
    EXPECT_EQ(names(resource_manager.find_mesh_variants("tree")), (Names{"tree", "tree.1"}));
    EXPECT_EQ(names(resource_manager.find_lod_meshes("tree")), (Names{"tree", "tree.LOD1x", "tree.lod2"}));
}

TEST_F(Meta_mesh, LevelNamesNeedACharacterAfterLod) {
    for (const char* name : {"rock", "rock.lodx", "rock.lod", "rock.LoD3"})
        pack_mesh(name);
    // Not sorted yet: the walk sorts first, since a stale index would miss meshes.
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("rock", true);
    // Neither ".lod" nor ".lodx" carries a level number, so both count as ordinary variants of
    // level 0. They come back in name order, not in the order they were added.
    EXPECT_EQ(names(meta->levels[0]), (Names{"rock", "rock.lod", "rock.lodx"}));
    EXPECT_EQ(names(meta->levels[3]), (Names{"rock.LoD3"}));
    // Levels 1 and 2 were empty: each takes the meshes of the level below.
    EXPECT_EQ(names(meta->levels[1]), names(meta->levels[0]));
    EXPECT_EQ(names(meta->levels[2]), names(meta->levels[0]));
    EXPECT_EQ(meta->levels[2][0], resource_manager.find_mesh("rock")); // shared: the pack meshes
    EXPECT_EQ(meta->level_count, 4);
    delete meta;
}

TEST_F(Meta_mesh, CopiesBelongToTheMetaMeshSharedMeshesDoNot) {
    qorMesh* tree = pack_mesh("oak", 2.0f);
    pack_mesh("oak.lod2", 1.0f);
    qorMeta_mesh* copied = resource_manager.create_meta_mesh("oak", false);
    // There is no "oak.lod1", so level 1 is filled from level 0. As copies are deleted with the
    // meta mesh, the filled level needs its own copy of the pack mesh rather than a second pointer
    // to level 0's.
    ASSERT_EQ(copied->levels[1].size(), 1u);
    EXPECT_NE(copied->levels[0][0], tree);
    EXPECT_NE(copied->levels[1][0], copied->levels[0][0]); // a copy of its own
    EXPECT_EQ(copied->levels[1][0]->source, tree);
    EXPECT_FLOAT_EQ(copied->bounding_box.max.x, 2.0f);
    delete copied; // the copies go with it (the leak checker watches)

    // A second request returns the same pointer, so a caller must not delete it. The cached meta
    // mesh refers to the pack meshes directly.
    qorMeta_mesh* cached = resource_manager.get_meta_mesh("oak");
    EXPECT_EQ(resource_manager.get_meta_mesh("oak"), cached);
    EXPECT_EQ(cached->levels[0][0], tree);
    resource_manager.clear(); // deletes the cache, never the pack meshes through it
    EXPECT_TRUE(resource_manager.meta_meshes.empty());
}

TEST_F(Meta_mesh, ShortBaseNamesWarn) {
    pack_mesh("ta");
    // A one-letter base name is refused even though the pack holds "ta". The caller still gets a
    // meta mesh without levels, not null, and has to delete it.
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("t", false);
    EXPECT_EQ(meta->level_count, 0);
    delete meta;
    EXPECT_TRUE(resource_manager.find_lod_meshes("t").empty());
    EXPECT_EQ(boxes_shown(),
              (Names{"Incorrect mesh prefix for meta mesh copy: t (ref:0)", "Incorrect base name: t"}));
}

// Smaller values select higher levels, and a limit belongs to the finer side: 0.01 still gives 0
// while 0.0099 gives 1. The level count caps the result, so 0.0001 gives 2 with three levels but 4
// with five. A forced level overrides the value.
TEST_F(Meta_mesh, LevelOfDetailSelection) {
    qorMeta_mesh meta;
    meta.level_count = 3;
    struct Case {
        float value;
        int level;
    } cases[] = {{1.0f, 0}, {0.01f, 0}, {0.0099f, 1}, {0.0025f, 1}, {0.0001f, 2}, {0.00001f, 2}};
    for (const Case& c : cases) {
        meta.select_lod(c.value);
        EXPECT_EQ(meta.current_level, c.level) << c.value;
    }
    meta.level_count = 5;
    meta.select_lod(0.0001f);
    EXPECT_EQ(meta.current_level, 4);
    meta.forced_level = 1;
    meta.select_lod(0.0001f);
    EXPECT_EQ(meta.current_level, 1);
}

TEST_F(Meta_mesh, AnimationDriverRepeatsAndFiresItsEvent) {
    // Static because member functions of a local struct cannot use the enclosing function's
    // automatic variables; it is cleared at the start since it outlives a single run of the test.
    static std::vector<std::pair<int, int>> events;
    events.clear();
    struct Event_host : Null_render_host {
        void meta_mesh_event(int id, int event) override { events.emplace_back(id, event); }
    } host;
    const Scoped_render_host installed(host);
    qorMesh* door = pack_mesh("door");
    // The last key lies above the animation values used below, so the cap at the last key does not
    // distort them.
    door->anim_keys.times = {0, 100};
    door->anim_keys.keys.resize(2);
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("door", false);
    Bounding_box no_bounds;

    set_mission_seconds(10.0);
    meta->set_animation(meta_anim_repeat, 20.0f, -5.0f, 2.0f); // the negative end becomes 0
    EXPECT_EQ(meta->anim_end_value, 0.0f);
    meta->update(7, no_bounds, qorFrame{}, 0.0f);
    EXPECT_EQ(meta->get_vertex_animation_time(), 20.0f);
    set_mission_seconds(11.5);
    meta->update(7, no_bounds, qorFrame{}, 0.0f);
    // 1.5 s of a 2 s run is a progress of 0.75, and 20 + (0 - 20) * 0.75 = 5: the value may run
    // downwards.
    EXPECT_FLOAT_EQ(meta->get_vertex_animation_time(), 5.0f);
    EXPECT_FLOAT_EQ(meta->get_animation_progress(), 0.75f);
    EXPECT_TRUE(events.empty());
    // Every 2 s of mission time: one event.
    for (double t = 12.5; t < 20.0; t += 1.0) {
        set_mission_seconds(t);
        meta->update(7, no_bounds, qorFrame{}, 0.0f);
    }
    // The run began at 10 s, so cycles end at 12, 14, 16 and 18 s. The last update is at 19.5 s,
    // before the next end at 20 s.
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], std::make_pair(7, meta_mesh_animation_event));
    EXPECT_EQ(meta->anim_mode, meta_anim_repeat);

    // Once: the end value, the mode back to off, one event; without an owner, nothing fires.
    events.clear();
    // The clock still stands at 19.5 s, so this 4 s run ends at 23.5 s and the update at 25 s is
    // past it. The owner id -1 suppresses the event but not the switch to off.
    meta->set_animation(meta_anim_once, 0.0f, 40.0f, 4.0f);
    set_mission_seconds(25.0);
    meta->update(-1, no_bounds, qorFrame{}, 0.0f);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(meta->anim_mode, meta_anim_off);
    EXPECT_EQ(meta->get_vertex_animation_time(), 40.0f);
    EXPECT_EQ(meta->get_animation_progress(), 1.0f);
    meta->set_animation(meta_anim_once, 0.0f, 40.0f, 4.0f);
    set_mission_seconds(30.0);
    meta->update(3, no_bounds, qorFrame{}, 0.0f);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{3, -76}}));

    // A negative duration changes nothing; a clock far ahead fires a bounded number of events.
    meta->set_animation(meta_anim_repeat, 0.0f, 1.0f, -1.0f);
    EXPECT_EQ(meta->anim_mode, meta_anim_off);
    // From 30 s to 100000 s at 0.001 s a cycle is nearly 100 million cycles. One event is already
    // in the list, so the limit below allows at most 1001 more from this update.
    meta->set_animation(meta_anim_repeat, 0.0f, 1.0f, 0.001f);
    set_mission_seconds(1.0e5);
    meta->update(3, no_bounds, qorFrame{}, 0.0f);
    EXPECT_LE(events.size(), 1002u);
    EXPECT_EQ(meta->anim_mode, meta_anim_repeat);
    delete meta;
}

TEST_F(Meta_mesh, RendersTheCurrentLevelUnderItsFrame) {
    static std::vector<qorMesh*> drawn;
    drawn.clear();
    struct Recording_sink : No_draw_item_sink {
        void add_draw_item(Render_context&, qorMesh* m) override { drawn.push_back(m); }
    } sink;
    const Scoped_draw_item_sink installed(sink);
    // The squares have no material of their own, so rendering falls back to the one named
    // "default", which must exist beforehand.
    add_shader("def_shader", 0x20000000);
    add_material("default");
    pack_mesh("hut");
    pack_mesh("hut.lod1");
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("hut", false);
    meta->frame.o = {0, 0, 3, 1};
    Render_context context;
    qorFrame parent;
    parent.o = {1, 0, 0, 1};
    // 0.005 lies between the values tested for level 1, so "hut.lod1" is the mesh to be drawn. Its
    // world position joins the parent's x of 1 with the meta mesh's z of 3.
    meta->select_lod(0.005f);
    meta->render(context, parent);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], meta->levels[1][0]);
    EXPECT_FLOAT_EQ(drawn[0]->world_frame.o.x, 1.0f);
    EXPECT_FLOAT_EQ(drawn[0]->world_frame.o.z, 3.0f);
    context.render_mask = 0x10000; // outside the meta mesh's mask
    meta->render(context, parent);
    EXPECT_EQ(drawn.size(), 1u);
    delete meta;
}

TEST_F(Meta_mesh, ContextResetsAndSnapshots) {
    Render_context context;
    EXPECT_EQ(context.render_mask, 1u);
    EXPECT_EQ(context.cube_face, -1);
    EXPECT_EQ(context.ambient_colour.w, 1.0f);
    qorMesh* batch = context.batch_mesh_for(nullptr);
    batch->add_position({1, 2, 3, 0});
    // The flag protects batch geometry from the end-of-frame reset only. A full reset empties the
    // batch and clears the flag, yet the batch mesh object itself survives, so the pointer stays
    // usable.
    context.keep_temporary_meshes = 1;
    context.reset_after_frame();
    EXPECT_EQ(batch->positions.size(), 1u);
    context.reset();
    EXPECT_TRUE(batch->positions.empty());
    EXPECT_EQ(context.keep_temporary_meshes, 0u);

    Render_context mirror;
    mirror.camera.frame.o = {0, 0, 5, 1};
    context.reflection_source = &mirror;
    context.flags = context_clear_colour | context_no_sort;
    context.viewport.width = 640;
    context.sun_visibility = 0.5f;
    Render_context snapshot;
    // The snapshot copies flags and viewport but keeps a pointer to its source for the rest, so
    // the source has to outlive it. The reflection view is the inverse of the mirror camera's
    // frame: a camera at z = 5 gives a translation of -5.
    snapshot.copy_for_frame(context);
    EXPECT_EQ(snapshot.source, &context);
    EXPECT_EQ(snapshot.flags, context.flags);
    EXPECT_EQ(snapshot.viewport.width, 640);
    EXPECT_EQ(snapshot.sun_visibility, 0.0f); // read from the source
    EXPECT_FLOAT_EQ(snapshot.reflection_view.m[3][2], -5.0f);
}

TEST_F(Meta_mesh, CloneCopiesMeshesAndStateAndTransformsEveryLevel) {
    qorMesh* wall = pack_mesh("wall", 2.0f);
    pack_mesh("wall.lod1");
    qorMeta_mesh* shared = resource_manager.create_meta_mesh("wall", true);
    // State is moved away from its defaults first, so that a field the clone failed to carry over
    // would show.
    shared->frame.o = {5, 0, 0, 1};
    shared->visibility_mask = 0x1FFFF;
    shared->current_level = 1;
    shared->set_animation(meta_anim_once, 1.0f, 4.0f, 3.0f);

    // Cloning a meta mesh that shares pack meshes yields one that owns copies. Each copy still
    // points at the pack mesh's position array, so no geometry is duplicated.
    qorMeta_mesh* copy = clone_meta_mesh(*shared);
    EXPECT_EQ(copy->name.c_str(), std::string("wall"));
    EXPECT_EQ(copy->level_count, 2);
    EXPECT_EQ(copy->current_level, 1);
    EXPECT_EQ(copy->visibility_mask, 0x1FFFFu);
    EXPECT_EQ(copy->frame.o.x, 5.0f);
    EXPECT_EQ(copy->anim_mode, meta_anim_once);
    EXPECT_EQ(copy->anim_end_value, 4.0f);
    EXPECT_EQ(copy->bounding_box.max.x, shared->bounding_box.max.x);
    ASSERT_EQ(copy->levels[0].size(), 1u);
    EXPECT_NE(copy->levels[0][0], wall);
    EXPECT_EQ(copy->levels[0][0]->source, wall); // shares the pack mesh's geometry
    EXPECT_EQ(copy->levels[0][0]->get_positions().data(), wall->positions.data());

    // frame x mesh frame on every level of the copy; the shared meta mesh is untouched.
    qorFrame turn;
    turn.rotate_about_z(1.5707964f);
    turn.o = {0, 0, 1, 1};
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the offset then lifts it to (0, 1, 1). In
    // the opposite order of multiplication the mesh would end at (1, 0, 1).
    copy->levels[1][0]->mesh_frame.o = {1, 0, 0, 1};
    transform_meta_mesh(*copy, turn);
    EXPECT_NEAR(copy->levels[1][0]->mesh_frame.o.y, 1.0f, 1e-6f);
    EXPECT_NEAR(copy->levels[1][0]->mesh_frame.o.z, 1.0f, 1e-6f);
    EXPECT_NEAR(copy->levels[0][0]->mesh_frame.x_axis.y, 1.0f, 1e-6f);
    EXPECT_EQ(wall->mesh_frame.o.z, 0.0f);
    delete copy; // its copies go with it, the pack meshes stay (the leak checker watches)
    delete shared;
}

TEST_F(Meta_mesh, ListColoursAndVertexAnimationTimes) {
    qorMesh* flag = pack_mesh("flag");
    flag->anim_keys.times = {0, 50};
    flag->anim_keys.keys.resize(2);
    pack_mesh("flag.lod1"); // no keys: left alone
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("flag", false);
    qorMesh* copy = meta->levels[0][0];
    qorMesh* plain = meta->levels[1][0];

    meta->set_animation(meta_anim_repeat, 0.0f, 10.0f, 1.0f);
    meta->set_vertex_anim_time(80.0f);
    EXPECT_EQ(meta->anim_mode, meta_anim_off); // its own drive stops
    EXPECT_EQ(copy->anim_time, 50.0f);         // held to the last key
    EXPECT_EQ(plain->anim_time, -1.0f);
    EXPECT_EQ(flag->anim_time, -1.0f);
    // This writes to the pack mesh behind the copies and leaves the copies' own times alone, the
    // reverse of the call above. Other copies of that pack mesh share the changed source.
    meta->set_source_vertex_anim_time(20.0f);
    EXPECT_EQ(flag->anim_time, 20.0f);
    EXPECT_EQ(copy->anim_time, 50.0f);
    set_mesh_list_source_vertex_anim_time({flag}, 30.0f); // no source: skipped
    EXPECT_EQ(flag->anim_time, 20.0f);

    qorMaterial* glass = add_material("glass");
    glass->flags = 0x700;
    copy->set_material(glass);
    // Both keys are marked valid by hand, so the checks below show which colour change invalidates
    // one.
    copy->sort_key_valid = plain->sort_key_valid = 1;
    set_mesh_list_color(meta->levels[0], 0x80102030u);
    EXPECT_EQ(copy->colour, 0x80102030u);
    EXPECT_EQ(copy->sort_key_valid, 0); // all three blend bits: its draw order is recomputed
    // Merging takes the alpha from the argument and keeps the mesh's white, although the
    // argument's colour channels are zero. This mesh lacks the blending material, so its key stays
    // valid.
    merge_mesh_list_color(meta->levels[1], 0x40000000u);
    EXPECT_EQ(plain->colour, 0x40FFFFFFu);
    EXPECT_EQ(plain->sort_key_valid, 1);
    delete meta;
}

TEST_F(Meta_mesh, ScalingReachesEveryLevelAndEachSharedMeshOnce) {
    pack_mesh("elm", 2.0f);
    pack_mesh("elm.lod3", 1.0f);
    // Levels 1 and 2 draw level 0's mesh: the very same pack mesh, which must grow once only.
    qorMeta_mesh* meta = resource_manager.create_meta_mesh("elm", true);
    ASSERT_EQ(meta->levels[1][0], meta->levels[0][0]);
    // The rectangle's far corner (it lies in the xy plane from the origin).
    const auto corner = [](const qorMesh* mesh) {
        qorVector far{0.0f, 0.0f, 0.0f, 0.0f};
        for (const qorMesh_position& p : mesh->positions) {
            far.x = std::max(far.x, p.base.x);
            far.y = std::max(far.y, p.base.y);
        }
        return far;
    };
    // Level 0's mesh also stands in levels 1 and 2. Scaled once it grows from 2 to 6; scaled once
    // per level it would reach 54. The pack meshes themselves change, so the new size outlasts
    // this meta mesh.
    meta->scale_uniformly(3.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[0][0]).x, 6.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[0][0]).y, 6.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[3][0]).y, 3.0f);

    // The factors apply on top of the previous scaling: y goes from 6 to 3 on level 0 and from 3
    // to 1.5 on level 3, while x keeps its size.
    scale_lod_meshes(*meta, {1.0f, 0.5f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(corner(meta->levels[0][0]).x, 6.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[0][0]).y, 3.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[3][0]).x, 3.0f);
    EXPECT_FLOAT_EQ(corner(meta->levels[3][0]).y, 1.5f);
    delete meta;
}
