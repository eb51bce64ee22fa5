/*
 * Exercises the pool of render targets, depth surfaces and render target materials in
 * resource_manager, against a test device that records what is created and can refuse formats. An
 * acquire hands out a free entry whose values match, or makes a new one; a release only marks the
 * entry free and leaves its device objects alone. Sweeps destroy free entries, while a device
 * reset drops the device objects of every target and makes part of them again. A material and its
 * target texture carry separate in-use marks, and several tests check that the two stay in step.
 */
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_test_support.h"

#include <string>

namespace {

using Render_targets = Render_test;
using namespace platform;

} // namespace

TEST_F(Render_targets, ExactMatchIsReusedOnlyAfterItsRelease) {
    auto& m = resource_manager;
    qorTexture* first = m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 0, 0);
    qorTexture* second = m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 0, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, "render_target");
    EXPECT_EQ(first->loaded, 1);
    EXPECT_EQ(first->id, -1) << "pool entries are not registered";
    // Pool entries do stand in the common texture list, even though their id stays at -1.
    EXPECT_EQ(m.textures.size(), 2u);
    m.release_render_target(first);
    EXPECT_EQ(first->loaded, 1) << "the device objects stay";
    EXPECT_EQ(m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 0, 0), first);
    // Any other value makes a new target, the multisample type included.
    m.release_render_target(first);
    // The first target is free while these five are acquired, so a match that overlooked one of
    // the values would hand it out here.
    const qorTexture* others[] = {
        m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 0, 4),
        m.acquire_render_target(256, 128, tf_a8r8g8b8, 1, 0, 0),
        m.acquire_render_target(256, 256, tf_r32f, 1, 0, 0),
        m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 1, 0),
        m.acquire_depth_surface(256, 256, tf_a8r8g8b8, 0),
    };
    for (const qorTexture* other : others)
        EXPECT_NE(other, first);
    // The two from the start and the five above, as none of the requests could share an entry.
    EXPECT_EQ(m.render_targets.size(), 7u);
    EXPECT_EQ(m.acquire_render_target(256, 256, tf_a8r8g8b8, 1, 0, 0), first);
}

TEST_F(Render_targets, EachKindGetsItsDeviceObjectsFilledWithOpaqueBlack) {
    auto& m = resource_manager;
    qorTexture* colour = m.acquire_render_target(64, 32, tf_a16b16g16r16f, 1, 1, 0);
    // A last argument of 4 is the multisample type and turns the request into a plain surface,
    // listed as "ms 4", where the others become textures.
    qorTexture* multisampled = m.acquire_render_target(64, 32, tf_a8r8g8b8, 1, 0, 4);
    qorTexture* depth_texture = m.acquire_render_target(64, 32, tf_d24s8, 1, 0, 0);
    qorTexture* depth = m.acquire_depth_surface(64, 32, tf_d24s8, 4);
    qorTexture* cube = m.acquire_render_target(512, 64, tf_a8r8g8b8, 3, 0, 0);
    EXPECT_EQ(
        device.lines("render_texture"),
        (std::vector<std::string>{"render_texture 2d A16B16G16R16F 64x32 auto",
                                  "render_texture 2d D24S8 64x32", "render_texture cube A8R8G8B8 512x512"}));
    EXPECT_EQ(device.lines("surface"),
              (std::vector<std::string>{"surface A8R8G8B8 64x32 ms 4", "surface D24S8 64x32 ms 4"}));
    // Neither depth target is filled, so the count is the colour texture, the multisampled surface
    // and six faces: 8.
    EXPECT_EQ(device.lines("fill").size(), 2u + 6u) << "colour targets and every cube face";
    ASSERT_NE(colour->colour_surface, nullptr);
    EXPECT_EQ(colour->surface_for_drawing(), colour->colour_surface.get());
    // A multisampled target has only a surface and no texture frame, so code that reads
    // first_frame must expect null here.
    EXPECT_EQ(multisampled->first_frame(), nullptr);
    EXPECT_NE(multisampled->colour_surface, nullptr);
    EXPECT_NE(depth_texture->first_frame(), nullptr);
    EXPECT_EQ(depth->surface_for_drawing(), depth->depth_surface.get());
    EXPECT_EQ(cube->height, 512) << "cube targets are square";
    m.release_render_target(cube);
    // Cubes are matched by width alone: this one was asked for as 512x64, holds 512x512 and also
    // serves a request for 512x256.
    EXPECT_EQ(m.acquire_render_target(512, 256, tf_a8r8g8b8, 3, 0, 0), cube)
        << "asked for with another height";
    Gfx_image image;
    ASSERT_EQ(device.read_back(*colour->colour_surface, image), Gfx_status::ok);
    // Byte 3 of the first pixel is alpha and byte 0 is red, so 255 and 0 fit opaque black.
    EXPECT_EQ(image.rgba[3], 255);
    EXPECT_EQ(image.rgba[0], 0);
}

TEST_F(Render_targets, RefusedDepthSurfaceFallsBackToItsPartnerFormatWithoutMultisampling) {
    auto& m = resource_manager;
    device.refused_formats = {tf_d24s8};
    qorTexture* depth = m.acquire_depth_surface(128, 128, tf_d24s8, 0);
    EXPECT_EQ(depth->loaded, 1);
    // The format asked for is kept in format, while actual_format tells what the device really
    // gave.
    EXPECT_EQ(depth->format, tf_d24s8);
    EXPECT_EQ(depth->actual_format, tf_d16);
    EXPECT_EQ(depth->depth_surface->desc().format, tf_d16);

    // Keeps the posted messages and appends a mark to those in opaque red, so one string
    // comparison checks both text and colour.
    struct Recording_log : Message_log {
        std::vector<std::string> messages;
        void post_game_message(const char* text, std::uint32_t colour) override {
            messages.push_back(std::string(text) + (colour == 0xFFFF0000u ? " (red)" : ""));
        }
    } log;
    // Declared after the log it refers to, so it is destroyed first and the log is still alive at
    // that moment.
    const Scoped_message_log scoped(log);
    device.refuse_multisampled_depth = true;
    qorTexture* multisampled = m.acquire_depth_surface(128, 128, tf_d16, 8);
    // A refused acquire still returns an entry, and loaded at 0 is the sign of failure, not a null
    // pointer.
    EXPECT_EQ(multisampled->loaded, 0);
    EXPECT_EQ(log.messages, std::vector<std::string>{
                                "CreateDepthStencilSurface failed for multisampled depth surface. (red)"});

    // The assignment replaces the earlier list, so only this colour format is refused from here
    // on.
    device.refused_formats = {tf_a8r8g8b8};
    qorTexture* cube = m.acquire_render_target(64, 64, tf_a8r8g8b8, 3, 0, 0);
    EXPECT_EQ(cube->loaded, 0);
    EXPECT_EQ(log_count("Cannot create qor_tt_cube_render_target"), 1);
}

TEST_F(Render_targets, UnusedTargetsAreDestroyedExceptSixteenBitFloatAndIntegerOnes) {
    auto& m = resource_manager;
    qorTexture* used = m.acquire_render_target(32, 32, tf_a8r8g8b8, 1, 0, 0);
    qorTexture* kept_f = m.acquire_render_target(32, 32, tf_a16b16g16r16f, 1, 0, 0);
    qorTexture* kept_i = m.acquire_render_target(32, 32, tf_a16b16g16r16, 1, 0, 0);
    qorTexture* plain = m.acquire_render_target(32, 32, tf_r32f, 1, 0, 0);
    qorTexture* depth = m.acquire_depth_surface(32, 32, tf_d16, 0);
    qorTexture* cube = m.acquire_render_target(32, 32, tf_a8r8g8b8, 3, 0, 0);
    for (qorTexture* t : {kept_f, kept_i, plain, depth, cube})
        m.release_render_target(t);
    // Counted after the releases, which keep the device objects, so the difference below comes
    // from the sweep alone.
    const int objects_before = device.live_object_count();

    // The R32F target and the depth surface go. The two sixteen-bit targets are spared by the
    // false argument, and the cube is spared as well although it is free.
    EXPECT_EQ(m.destroy_unused_render_targets(false), 2);
    EXPECT_EQ(m.render_targets, (std::vector<qorTexture*>{used, kept_f, kept_i, cube}));
    EXPECT_EQ(m.textures.size(), 4u);
    EXPECT_EQ(device.live_object_count(), objects_before - 2);
    // The memory block of a destroyed target is given back too: six allocations become four.
    EXPECT_EQ(m.allocations.size(), 4u);
    // With true the two sixteen-bit targets are also destroyed, but a free cube survives even this
    // sweep.
    EXPECT_EQ(m.destroy_unused_render_targets(true), 2);
    EXPECT_EQ(m.render_targets, (std::vector<qorTexture*>{used, cube}));
}

TEST_F(Render_targets, RenderTargetMaterialsAreReusedByTheirOwnMark) {
    auto& m = resource_manager;
    qorMaterial* a = m.acquire_render_target_material(128, 64, tf_a8r8g8b8, 0);
    qorMaterial* b = m.acquire_render_target_material(128, 64, tf_a8r8g8b8, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->shader_name, "shadow_shader");
    EXPECT_TRUE(a->name.is_empty());
    // No pack owns such a material, hence the -1, yet it does get an id from a running count.
    EXPECT_EQ(a->pack_index, -1);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    ASSERT_NE(a->textures[0], nullptr);
    EXPECT_TRUE(a->textures[0]->has_flag(texture_of_rt_material));
    EXPECT_EQ(a->textures[0]->kind, texture_kind_render_target);
    // Only the material's mark is cleared; its texture stays marked as in use, and the material is
    // still found again.
    a->in_use = 0;
    EXPECT_EQ(m.acquire_render_target_material(128, 64, tf_a8r8g8b8, 0), a);
    EXPECT_NE(m.acquire_render_target_material(128, 64, tf_a8r8g8b8, 1), a);
    EXPECT_EQ(m.render_target_materials.size(), 3u);
    // These materials live in a list of their own, apart from the registered ones.
    EXPECT_TRUE(m.materials.empty());
}

TEST_F(Render_targets, TargetsInUseSurviveADeviceReset) {
    auto& m = resource_manager;
    qorTexture* in_use = m.acquire_render_target(64, 64, tf_a8r8g8b8, 1, 0, 0);
    qorTexture* spare = m.acquire_render_target(32, 32, tf_a8r8g8b8, 1, 0, 0);
    qorTexture* cube = m.acquire_render_target(16, 16, tf_a8r8g8b8, 3, 0, 0);
    m.release_render_target(spare);
    std::vector<qorMaterial*> materials;
    // Two more than the 20 that are made again right after a reset, so the limit shows.
    for (int i = 0; i < 22; ++i)
        materials.push_back(m.acquire_render_target_material(16, 16, tf_a8r8g8b8, 0));
    qorTexture* cursor = add_texture("cursor");
    // Looked up before the release, so that the cache entry checked below is null after a
    // successful lookup and not for want of one.
    EXPECT_EQ(m.get_fallback_texture(), cursor);

    m.release_device_textures();
    for (qorTexture* t : m.render_targets)
        EXPECT_EQ(t->loaded, 0);
    // Direct3D 9 refuses to reset a device while resources in its default pool are still alive, so
    // nothing may be left here.
    EXPECT_EQ(device.live_object_count(), 0);
    EXPECT_EQ(m.cache[cached_cursor_texture], nullptr);

    m.recreate_render_targets();
    EXPECT_EQ(in_use->loaded, 1);
    EXPECT_EQ(cube->loaded, 1);
    EXPECT_EQ(spare->loaded, 0) << "made again when next acquired";
    int recreated = 0;
    // The field loaded is 0 or 1, so the sum is the number of textures that were made again.
    for (qorMaterial* material : materials)
        recreated += material->textures[0]->loaded;
    EXPECT_EQ(recreated, 20) << "the others when next used";
    // The same object comes back with new device objects, so pointers to a target stay good across
    // the reset.
    EXPECT_EQ(m.acquire_render_target(32, 32, tf_a8r8g8b8, 1, 0, 0), spare);
    EXPECT_EQ(spare->loaded, 1);
    // Three targets and the 22 textures of the materials; the reset neither adds nor drops pool
    // entries.
    EXPECT_EQ(m.render_targets.size(), 25u);
}

TEST_F(Render_targets, UsageDumpCountsFormatsMarksAndMemory) {
    auto& m = resource_manager;
    m.acquire_render_target(64, 64, tf_a8r8g8b8, 1, 0, 0);
    // The first target is still in use, so this makes a second one, which is printed with the mark
    // 0.
    m.release_render_target(m.acquire_render_target(64, 64, tf_a8r8g8b8, 1, 0, 0));
    m.acquire_render_target(128, 128, tf_r32f, 1, 0, 0);
    device.refused_formats = {tf_a8r8g8b8};
    // This target fails to load. The dump shows it apart, as the red "+ 1", and leaves it out of
    // the 2 counted for its format.
    m.acquire_render_target(8, 8, tf_a8r8g8b8, 1, 0, 0);
    m.acquire_render_target_material(16, 16, tf_r32f, 0);
    // Clearing the material's mark leaves its texture marked, which is why the R32F row reads 1 1
    // 1.
    m.acquire_render_target_material(16, 16, tf_r32f, 0)->in_use = 0;
    qorIO_text_stream stream;
    // 2 x 64x64x32 bits + 128x128x32 bits + 2 x 16x16x32 bits, in KB.
    EXPECT_EQ(m.dump_render_target_usage(stream), 16 + 16 + 64 + 1 + 1);
    EXPECT_EQ(std::string(stream.buffer.c_str()),
              "\n num rt_material : <c: r  1 > / <c: y 2 >\n \n Render Target Format Usages:\n "
              "A8R8G8B8 :  2 ( 1 0 <c: r + 1 >  )\n R32F :  3 ( 1 1 1  )\n ");
}

TEST_F(Render_targets, WorkThatRacesTheRenderThreadHoldsItsLock) {
    struct Locking_host : Null_render_host {
        std::vector<std::string> events;
        bool threaded = true;
        // While threaded is false nothing is taken or recorded, and the false answer says so.
        bool lock(Render_lock which) override {
            if (!threaded) return false;
            events.push_back(which == Render_lock::device ? "take device" : "take list");
            return true;
        }
        void unlock(Render_lock which) override {
            events.push_back(which == Render_lock::device ? "give device" : "give list");
        }
        void wait_for_render_frame() override { events.push_back("wait for frame"); }
    } host;
    const Scoped_render_host scoped(host);
    std::vector<std::string>& events = host.events;

    auto& m = resource_manager;
    m.release_render_target(m.acquire_render_target(8, 8, tf_a8r8g8b8, 1, 0, 0));
    // Drops whatever the acquire and the release recorded, so that only the sweep is seen.
    events.clear();
    EXPECT_EQ(m.destroy_unused_render_targets(true), 1);
    // The second take comes before the first give, so a real host's lock must let the thread that
    // holds it take it again.
    EXPECT_EQ(events, (std::vector<std::string>{"take list", "take list", "give list", "give list"}))
        << "the removal and the texture's own release";

    add_shader("def_shader", shader_hlsl);
    add_texture("a");
    add_texture("b");
    events.clear();
    // The last argument picks a texture by its index. The sweep left only "a" and "b" in the list,
    // so 0 is not the last one and 1 is.
    m.load_textures(1, m.module_folder, 0);
    EXPECT_TRUE(events.empty());
    m.load_textures(1, m.module_folder, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"take device", "give device"}))
        << "set-up after the last one";

    // A lock taken while threaded rendering was on is given back after it was switched off.
    events.clear();
    {
        // The guard has to remember that it took the lock; if it asked the host again at its end,
        // the lock would never be given back.
        Render_lock_guard guard(Render_lock::render_list);
        host.threaded = false;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"take list", "give list"}));
    events.clear();
    m.clear();
    EXPECT_EQ(events, (std::vector<std::string>{"wait for frame"})) << "the shader's destruction";
}

// A material released with its target (a tableau instance evicted, a shadow map let go) and taken again
// holds its target through the next sweep of unused targets: the banner and the board of a menu scene
// made again after a battle were drawn black.
TEST_F(Render_targets, AMaterialTakenAgainKeepsItsTargetThroughTheSweep) {
    auto& m = resource_manager;
    qorMaterial* a = m.acquire_render_target_material(64, 32, tf_a8r8g8b8, 1);
    qorTexture* texture = a->textures[0];
    a->in_use = 0;
    m.release_render_target(texture);
    // Taking the material again must also mark its texture as in use. The format is not one the
    // sweep spares, so a texture still marked free would be destroyed on the next line.
    ASSERT_EQ(m.acquire_render_target_material(64, 32, tf_a8r8g8b8, 1), a);
    EXPECT_EQ(m.destroy_unused_render_targets(false), 0);
    EXPECT_EQ(a->textures[0], texture);
    EXPECT_EQ(texture->loaded, 1);
}

// A material whose texture was destroyed as unused (a failed shadow set-up releases both) must not
// hand that texture out again.
TEST_F(Render_targets, DestroyingAMaterialsTextureLeavesTheMaterialWithoutIt) {
    auto& m = resource_manager;
    qorMaterial* a = m.acquire_render_target_material(64, 64, tf_a8r8g8b8, 0);
    a->in_use = 0;
    m.release_render_target(a->textures[0]);
    EXPECT_EQ(m.destroy_unused_render_targets(false), 1);
    // The sweep clears the material's pointer, which would otherwise point to freed memory.
    EXPECT_EQ(a->textures[0], nullptr);
    qorMaterial* again = m.acquire_render_target_material(64, 64, tf_a8r8g8b8, 0);
    // The first material is free and was made with the same values, but without a texture it is
    // passed over and a new one is made.
    EXPECT_NE(again, a);
    ASSERT_NE(again->textures[0], nullptr);
    EXPECT_EQ(again->textures[0]->width, 64);
}
