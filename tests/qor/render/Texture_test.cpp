/*
 * Runs texture loading, on-demand images, eviction and binding against a test device that journals
 * what it is asked to make or set. Tests write small DDS files, register textures and load them,
 * then compare the journal, the log and the resource manager's lists with what is expected. An
 * on-demand image starts as a placeholder. A request moves it through ondemand_queue to ready_list
 * as its file is read, and create_ready_textures then makes the full image and enters it in
 * ondemand_loaded, from which eviction returns it to the placeholder. Options, clocks and the
 * language code are globals, so the fixture sets them before each test.
 */
#include "qor/core/Localisation.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorThread.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Texture_file.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_test_support.h"

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

// Starts each test with on-demand loading off, full detail and reset clocks; a test that needs
// other settings changes them itself, before the load that is to see them.
class Textures : public Render_test {
  protected:
    void SetUp() override {
        Render_test::SetUp();
        render_options.use_ondemand_textures = 0;
        render_options.texture_detail = 100;
        // Saved because the test of file choice switches the global language to "de"; without the
        // restore in TearDown, later tests would look for German variants.
        saved_language_ = current_language_code;
        reset_clocks();
    }
    void TearDown() override {
        current_language_code = saved_language_;
        reset_clocks();
        Render_test::TearDown();
    }
    // The journal line of the last texture the device made.
    std::string last_made() const {
        // Gives an empty string when the journal holds no such line, which lets a test assert that
        // a load made no texture at all.
        const auto made = device.lines("texture ");
        return made.empty() ? "" : made.back();
    }

  private:
    qorString saved_language_;
};

// Names of this process's threads, read from Linux's /proc. A thread that ends during the walk
// just fails to open and is skipped. The ".." entry leads to /proc/self/comm, so the main thread's
// name can appear twice; the result suits a search, not a count. It is empty if the directory
// can't be opened.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name)) names.push_back(name);
        }
        closedir(tasks);
    }
    return names;
}

} // namespace

TEST_F(Textures, DetailOptionDropsLevelsFromAFixedShareOfTextures) {
    qorTexture texture;
    // Counts how many of the ids 1 to 1000 drop 0, 1 or 2 levels at one detail setting. A single
    // texture object is enough, since only its id is varied.
    auto drops_at = [&](int detail) {
        render_options.texture_detail = detail;
        std::multiset<int> drops;
        for (texture.id = 1; texture.id <= 1000; ++texture.id)
            drops.insert(texture.levels_to_drop());
        return drops;
    };
    // At 100 no id drops a level and at 25 each drops exactly one. At 50 the ids split between
    // none and one, and at 0 each loses at least one, with two more common than one.
    EXPECT_EQ(drops_at(100).count(0), 1000u);
    EXPECT_EQ(drops_at(25).count(1), 1000u);
    const auto at_50 = drops_at(50);
    EXPECT_GT(at_50.count(0), 0u);
    EXPECT_GT(at_50.count(1), 0u);
    const auto at_0 = drops_at(0);
    EXPECT_EQ(at_0.count(0), 0u);
    EXPECT_GT(at_0.count(2), at_0.count(1));
    // Lower detail never drops fewer levels of any one texture.
    for (texture.id = 1; texture.id <= 1000; ++texture.id) {
        // Starting from 0 also rules out a negative drop at full detail.
        int previous = 0;
        for (int detail = 100; detail >= 0; detail -= 5) {
            render_options.texture_detail = detail;
            const int drop = texture.levels_to_drop();
            EXPECT_GE(drop, previous) << texture.id << " at " << detail;
            previous = drop;
        }
    }
}

TEST_F(Textures, LoadingSkipsTheLevelsOfTheDetailOptionUnlessTheTextureKeepsThem) {
    put_file("Textures/wall.dds", make_dds(16, 16, 5));
    // At 25 each texture drops one level, so the 16x16 file with levels 16, 8, 4, 2 and 1 becomes
    // an 8x8 texture with 4 levels.
    render_options.texture_detail = 25;
    qorTexture* wall = add_texture("wall.dds");
    EXPECT_EQ(wall->load_from_file(1, resource_manager.module_folder), 0);
    EXPECT_EQ(last_made(), "texture 2d A8R8G8B8 8x8 levels 4");
    EXPECT_EQ(wall->loaded, 1);
    EXPECT_EQ(wall->frame_count, 1);

    // The same file at the same detail setting: only the flag explains why all 5 levels stay.
    qorTexture* kept = add_texture("wall.dds", texture_keep_levels);
    kept->load_from_file(1, resource_manager.module_folder);
    EXPECT_EQ(last_made(), "texture 2d A8R8G8B8 16x16 levels 5");

    render_options.use_ondemand_textures = 1;
    qorTexture* on_demand = add_texture("wall.dds");
    on_demand->load_from_file(1, resource_manager.module_folder);
    EXPECT_TRUE(on_demand->is_on_demand());
    EXPECT_EQ(last_made(), "texture 2d A8R8G8B8 1x1 levels 1") << "a small placeholder";
}

TEST_F(Textures, FileIsChosenAmongCommonLanguageModuleAndBarePaths) {
    current_language_code = "de";
    resource_manager.module_folder = "Modules/Mine/";
    // Sizes tell the files apart.
    put_file("Textures/common_only.dds", make_dds(4, 4, 1));
    put_file("Textures/both.dds", make_dds(4, 4, 1));
    put_file("Modules/Mine/Textures/both.dds", make_dds(8, 8, 1));
    put_file("Modules/Mine/Textures/module_only.dds", make_dds(8, 8, 1));
    put_file("Textures/sign.dds", make_dds(4, 4, 1));
    put_file("Textures/languages/de/sign.dds", make_dds(16, 16, 1));
    put_file("Textures/languages/de/flag.dds", make_dds(16, 16, 1));
    put_file("Modules/Mine/Textures/flag.dds", make_dds(8, 8, 1));
    put_file("art/own.dds", make_dds(32, 32, 1));
    struct Case {
        const char* name;
        std::uint32_t flags;
        int mode;
        const char* made;
        int shadowed;
    };
    // Mode 0 looks only in the common folder and ignores the language flag, mode 1 also looks in
    // the module and language folders, and mode 2 takes the name as a path of its own. In mode 1 a
    // module file wins even over a language variant, as flag.dds shows. The last column is 1 only
    // where the module's file hides another one, so module_only.dds has 0.
    const Case cases[] = {
        {"both.dds", 0, 0, "4x4", 0},
        {"both.dds", 0, 1, "8x8", 1},
        {"module_only.dds", 0, 1, "8x8", 0},
        {"sign.dds", texture_language_variant, 1, "16x16", 0},
        {"sign.dds", 0, 1, "4x4", 0},
        {"sign.dds", texture_language_variant, 0, "4x4", 0},
        {"flag.dds", texture_language_variant, 1, "8x8", 1},
        {"art/own.dds", 0, 1, "", 0},
        {"art/own.dds", 0, 2, "32x32", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        // Cleared for each case; otherwise the case that expects no texture would find the line of
        // the case before it.
        device.journal.clear();
        qorTexture* texture = add_texture(c.name, c.flags);
        texture->load_from_file(c.mode, resource_manager.module_folder);
        const std::string made = last_made();
        // An empty size means that no texture may be made. The spaces put around the size keep 4x4
        // from matching inside a longer one such as 64x4.
        if (*c.made)
            EXPECT_NE(made.find(std::string(" ") + c.made + " "), std::string::npos) << made;
        else
            EXPECT_EQ(made, "");
        EXPECT_EQ(texture->shadowed, c.shadowed);
    }
}

TEST_F(Textures, ShadowedTextureReadsItsFullImageFromTheModuleToo) {
    resource_manager.module_folder = "Modules/Mine/";
    put_file("Textures/both.dds", make_dds(4, 4, 1));
    put_file("Modules/Mine/Textures/both.dds", make_dds(8, 8, 1));
    put_file("Textures/plain.dds", make_dds(4, 4, 1));
    render_options.use_ondemand_textures = 1;
    qorTexture* both = add_texture("both.dds");
    qorTexture* plain = add_texture("plain.dds");
    both->load_from_file(1, resource_manager.module_folder);
    plain->load_from_file(1, resource_manager.module_folder);
    // The full image is read later by the path stored in the queue entry, so that path must name
    // the same file the first load chose; otherwise the placeholder and the full image would come
    // from different files.
    both->queue_ondemand_load();
    plain->queue_ondemand_load();
    ASSERT_EQ(resource_manager.ondemand_queue.size(), 2u);
    EXPECT_EQ(resource_manager.ondemand_queue[0]->path, "Modules/Mine/Textures/both.dds");
    EXPECT_EQ(resource_manager.ondemand_queue[1]->path, "Textures/plain.dds");
}

TEST_F(Textures, AnimatedTextureLoadsFourFramesPerNibbleStep) {
    for (int i = 0; i < 8; ++i)
        if (i != 5) put_file("Textures/fire_" + std::to_string(i) + ".dds", make_dds(4, 4, 1));
    render_options.use_ondemand_textures = 1;
    // The nibble holding 2 gives 2 x 4 = 8 frames, read from fire_0 to fire_7. Frame 5 has no
    // file, so 7 device textures are made while the frame count stays 8.
    qorTexture* fire = add_texture("fire", 0x02000000);
    fire->load_from_file(1, resource_manager.module_folder);
    EXPECT_EQ(fire->frame_count, 8);
    EXPECT_FALSE(fire->is_on_demand()) << "animated textures are never loaded on demand";
    EXPECT_EQ(device.lines("texture ").size(), 7u);
    EXPECT_EQ(fire->frames[5], nullptr);
    EXPECT_EQ(log_count("Unable to open texture file Textures/fire_5.dds"), 1);
    EXPECT_EQ(fire->get_device_texture(0.0f), fire->frames[0].get());
    // The times fit a cycle of eight frames per unit: 0.3 x 8 = 2.4 gives frame 2, 1.25 x 8 = 10
    // wraps to frame 2, and -0.125 x 8 = -1 wraps back to frame 7.
    EXPECT_EQ(fire->get_device_texture(0.3f), fire->frames[2].get());
    EXPECT_EQ(fire->get_device_texture(1.25f), fire->frames[2].get());
    EXPECT_EQ(fire->get_device_texture(-0.125f), fire->frames[7].get());
}

TEST_F(Textures, MissingFileWarnsAndLeavesAnEmptyLoadedTextureEvenOnTheRenderThread) {
    qorTexture* lost = add_texture("lost.dds");
    EXPECT_EQ(lost->load_from_file(1, resource_manager.module_folder), texture_load_no_data);
    // A failed load still counts as loaded, so loaded alone doesn't tell that there is an image;
    // the device texture is null and callers must allow for that.
    EXPECT_EQ(lost->loaded, 1);
    EXPECT_EQ(lost->get_device_texture(0.0f), nullptr);
    EXPECT_EQ(log_count("\nqor_post_warning_line: Unable to open texture file Textures/lost.dds "), 1);

    // The render thread: post_warning_line keeps silent there, the failure must still reach the log.
    qorTexture* gone = add_texture("gone.dds");
    // The load runs on a thread of its own so that the test's thread isn't the one registered for
    // rendering. The join ends it before the log and the texture are read.
    std::thread([&] {
        set_render_thread_id(current_thread_id());
        gone->load_from_file(1, resource_manager.module_folder);
    }).join();
    EXPECT_EQ(log_count("\nqor_post_warning_line: Unable to open texture file Textures/gone.dds "), 1);
    EXPECT_EQ(gone->loaded, 1);
}

TEST_F(Textures, RenderPathFlagsDecideWhichTexturesLoad) {
    put_file("Textures/ldr.dds", make_dds(4, 4, 1));
    put_file("Textures/hdr.dds", make_dds(4, 4, 1));
    put_file("Textures/fx.dds", make_dds(4, 4, 1));
    qorTexture* ldr = add_texture("ldr.dds", texture_not_with_hdr);
    qorTexture* hdr = add_texture("hdr.dds", texture_only_with_hdr);
    qorTexture* fx = add_texture("fx.dds", texture_needs_shaders | texture_keep);
    add_shader("def_shader", shader_hlsl);
    hdr_rendering = true;
    resource_manager.load_textures(1, resource_manager.module_folder, -1);
    EXPECT_EQ(ldr->loaded, 0);
    EXPECT_EQ(hdr->loaded, 1);
    EXPECT_EQ(fx->loaded, 1);

    hdr_rendering = false;
    // The release has to come before the reload: it unloads the texture meant only for HDR, then
    // the reload picks up the one that HDR had kept out. The effect texture stays loaded
    // throughout.
    resource_manager.release_textures_for_render_path(false, true);
    resource_manager.reload_file_textures(resource_manager.module_folder);
    EXPECT_EQ(ldr->loaded, 1);
    EXPECT_EQ(hdr->loaded, 0);
    EXPECT_EQ(fx->loaded, 1);

    resource_manager.release_textures_for_render_path(true, false);
    EXPECT_EQ(ldr->loaded, 0);
    EXPECT_EQ(fx->loaded, 1) << "0x2 keeps it";
    // Unlike the release for a render path, this one also unloads textures with the keep flag.
    resource_manager.release_all_textures();
    EXPECT_EQ(fx->loaded, 0);
    effects_enabled = false;
    fx->load_from_file(1, resource_manager.module_folder);
    EXPECT_EQ(fx->loaded, 0) << "needs shaders";
    // The three textures are unloaded by now, so an object still alive would be one that a release
    // left behind.
    EXPECT_EQ(device.live_object_count(), 0);
}

TEST_F(Textures, OnDemandImagesAreQueuedReadLastFirstMadeAndDropped) {
    render_options.use_ondemand_textures = 1;
    render_options.texture_detail = 25;
    const char* names[] = {"a.dds", "b.dds", "c.dds"};
    std::vector<qorTexture*> textures;
    for (const char* name : names) {
        put_file(std::string("Textures/") + name, make_dds(16, 16, 5));
        textures.push_back(add_texture(name));
        textures.back()->load_from_file(1, resource_manager.module_folder);
    }
    qorTexture* a = textures[0];
    platform::Gfx_texture* placeholder = a->first_frame();
    // Asking for the device texture is what queues the full image; the caller gets the placeholder
    // meanwhile. A second request while the state is queued adds no entry.
    for (qorTexture* t : textures)
        EXPECT_EQ(t->get_device_texture(0.0f), t->first_frame());
    EXPECT_EQ(a->ondemand_state, ondemand_queued);
    EXPECT_EQ(a->get_device_texture(0.0f), placeholder) << "queued once";
    ASSERT_EQ(resource_manager.ondemand_queue.size(), 3u);

    // Files are taken from the end of the queue, so the latest requests come first: c, then b,
    // while a stays queued.
    load_pending_texture_files(2);
    ASSERT_EQ(resource_manager.ready_list.size(), 2u);
    EXPECT_EQ(resource_manager.ready_list[0]->texture, textures[2]);
    EXPECT_EQ(resource_manager.ready_list[1]->texture, textures[1]);
    EXPECT_EQ(resource_manager.ondemand_queue.size(), 1u);
    // This test starts no loader thread, and the remaining file has been read by the time the call
    // returns.
    start_texture_file_loading();
    EXPECT_TRUE(resource_manager.ondemand_queue.empty());

    device.journal.clear();
    create_ready_textures(-1);
    EXPECT_TRUE(resource_manager.ready_list.empty());
    EXPECT_EQ(device.lines("texture 2d A8R8G8B8 8x8 levels 4").size(), 3u) << "the detail option's drop";
    EXPECT_EQ(resource_manager.ondemand_loaded.size(), 3u);
    // A clock value that can be recognised, so the check of last_use proves that fetching the full
    // image stamps the time of use.
    Clocks[application_clock] = 500 * ticks_per_unit;
    EXPECT_EQ(a->ondemand_state, ondemand_full);
    EXPECT_EQ(a->get_device_texture(0.0f), a->full_texture.get());
    EXPECT_EQ(a->last_use, 500 * ticks_per_unit);

    // Few full images: kept however old, until the pass is forced with a negative age.
    Clocks[application_clock] = 5000 * ticks_per_unit;
    EXPECT_EQ(resource_manager.evict_ondemand_textures(12000000, 60.0f), 0);
    // The negative age skips both the wait and the minimum number of images. The evicted textures
    // go back to the unrequested state, so the next fetch returns the placeholder and queues the
    // file again.
    EXPECT_EQ(resource_manager.evict_ondemand_textures(-1, 0.0f), 3);
    EXPECT_TRUE(resource_manager.ondemand_loaded.empty());
    EXPECT_EQ(a->ondemand_state, ondemand_none);
    EXPECT_EQ(a->full_texture, nullptr);
    EXPECT_EQ(a->get_device_texture(0.0f), placeholder);
    EXPECT_EQ(resource_manager.ondemand_queue.size(), 1u) << "asked for again";
}

TEST_F(Textures, EvictionWaitsForMoreThanAHundredImagesAndTenSeconds) {
    render_options.use_ondemand_textures = 1;
    qorTexture* block = resource_manager.allocate_block<qorTexture>(102);
    for (int i = 0; i < 102; ++i) {
        resource_manager.register_resource(&block[i], "core_textures", 0);
        // The states are set by hand with no files or device textures, since eviction is tested
        // here on its bookkeeping alone.
        block[i].flags = texture_on_demand;
        block[i].ondemand_state = ondemand_full;
        block[i].last_use = i < 51 ? 0 : 100 * ticks_per_unit;
        resource_manager.ondemand_loaded.push_back(&block[i]);
    }
    // The first 51 images are now 130 units old and the other 51 only 30, on either side of the
    // 120 s limit.
    Clocks[application_clock] = 130 * ticks_per_unit;
    // Elapsed time adds up over the calls: 6 s is too early, and the second call reaches 12 s and
    // runs the pass. The third call passes enough time by itself but finds too few images.
    EXPECT_EQ(resource_manager.evict_ondemand_textures(12000000, 6.0f), 0);
    EXPECT_EQ(resource_manager.evict_ondemand_textures(12000000, 6.0f), 51) << "older than 120 s";
    EXPECT_EQ(resource_manager.ondemand_loaded.size(), 51u);
    EXPECT_EQ(resource_manager.ondemand_loaded[0], &block[51]);
    EXPECT_EQ(resource_manager.evict_ondemand_textures(12000000, 11.0f), 0) << "51 left: not more than 100";
}

TEST_F(Textures, MissingOnDemandFileIsReportedAndTheTextureKeepsItsPlaceholder) {
    render_options.use_ondemand_textures = 1;
    put_file("Textures/brief.dds", make_dds(4, 4, 1));
    qorTexture* brief = add_texture("brief.dds");
    brief->load_from_file(1, resource_manager.module_folder);
    // Removed only after the first load, so the placeholder exists and it is the later read of the
    // full image that fails.
    std::filesystem::remove("Textures/brief.dds");
    brief->queue_ondemand_load();
    start_texture_file_loading();
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"Couldn't load \"Textures/brief.dds\""});
    create_ready_textures(0);
    EXPECT_EQ(log_count("Unable to open texture file Textures/brief.dds (EDX-1)"), 1);
    // The full state here means that the request is finished, not that an image was made; fetching
    // the texture falls back to the placeholder.
    EXPECT_EQ(brief->ondemand_state, ondemand_full);
    EXPECT_EQ(brief->get_device_texture(0.0f), brief->first_frame());
}

TEST_F(Textures, LoaderThreadReadsEveryQueuedFileAtEachWakeUpLastFirst) {
    render_options.use_ondemand_textures = 1;
    std::vector<qorTexture*> textures;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "t" + std::to_string(i) + ".dds";
        put_file("Textures/" + name, make_dds(8, 8, 4));
        textures.push_back(add_texture(name.c_str()));
        textures.back()->load_from_file(1, resource_manager.module_folder);
    }
    ASSERT_TRUE(start_texture_loader_thread());
    bool named = false;
    // Polls for at most 1000 rounds of 1 ms, because the new thread may not have named itself when
    // the start call returns.
    for (int tries = 0; tries < 1000 && !named; ++tries) { // the thread names itself as it starts
        for (const std::string& n : thread_names())
            named = named || n.rfind("Texture Loader", 0) == 0;
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(named);
    // All 20 are queued before the single wake-up, so they form one batch with a fixed order: t19
    // is read first and t0 last, hence the 19 - i below.
    for (qorTexture* t : textures)
        t->queue_ondemand_load();
    start_texture_file_loading();
    wait_for_texture_loader(5000);
    {
        // Taking the queue lock waits until the loader has let go of it, so the lists are not read
        // in the middle of a batch.
        std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock); // the batch is over
        EXPECT_TRUE(resource_manager.ondemand_queue.empty());
    }
    ASSERT_EQ(resource_manager.ready_list.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(resource_manager.ready_list[i]->texture, textures[19 - i]);
    // The loader thread only reads files; the device textures are made by this call, on the
    // calling thread.
    create_ready_textures(-1);
    for (qorTexture* t : textures)
        EXPECT_NE(t->full_texture, nullptr);
    stop_texture_loader_thread();
    EXPECT_FALSE(texture_loader_running());
}

TEST_F(Textures, MeshesQueueTheirMaterialsOnDemandTexturesOnlyWhenOnDemandLoadingIsOn) {
    add_shader("def_shader", shader_hlsl);
    qorMaterial* material = add_material("stone");
    qorTexture* queued = add_texture("stone");
    qorTexture* full = add_texture("stone_n");
    qorTexture* plain = add_texture("stone_s");
    // Three kinds are set up: one still to be requested, one that already has its full image, and
    // one not loaded on demand. Only the first may be queued, so the call returns 1 once the
    // option is on.
    queued->flags = full->flags = texture_on_demand;
    full->ondemand_state = ondemand_full;
    material->textures[0] = queued;
    material->textures[1] = full;
    material->textures[3] = plain;
    qorMesh* mesh = add_mesh("stone_block");
    mesh->material = material;
    EXPECT_EQ(mesh->load_ondemand_textures(), 0);
    EXPECT_TRUE(resource_manager.ondemand_queue.empty());
    render_options.use_ondemand_textures = 1;
    EXPECT_EQ(mesh->load_ondemand_textures(), 1);
    EXPECT_EQ(resource_manager.ondemand_queue.size(), 1u);
}

TEST_F(Textures, BindingSetsOnlyWhatChanged) {
    put_file("Textures/a.dds", make_dds(4, 4, 1));
    put_file("Textures/b.dds", make_dds(4, 4, 1));
    qorTexture* a = add_texture("a.dds", texture_clamp_u);
    qorTexture* b = add_texture("b.dds", texture_clamp_u);
    a->load_from_file(1, resource_manager.module_folder);
    b->load_from_file(1, resource_manager.module_folder);
    // Drops the lines written while the textures were made, so the journal compared below holds
    // only what binding did.
    device.journal.clear();
    a->bind(0, 0.0f);
    a->bind(0, 0.0f);
    b->bind(0, 0.0f);
    b->flags |= texture_clamp_v;
    b->bind(0, 0.0f);
    const int na = platform::Null_texture_device::number_of(a->first_frame());
    const int nb = platform::Null_texture_device::number_of(b->first_frame());
    // Of the four binds, the first sets texture and addressing and the second sets nothing. The
    // third changes only the texture, as b clamps like a, and the fourth only the addressing,
    // after the flag was added.
    EXPECT_EQ(device.journal,
              (std::vector<std::string>{"set_texture 0 #" + std::to_string(na), "addressing 0 clamp wrap",
                                        "set_texture 0 #" + std::to_string(nb), "addressing 0 clamp clamp"}));
    // A released texture is not taken for another one made at its address later.
    b->release_device_objects();
    EXPECT_EQ(texture_stage_cache.textures[0], nullptr);
}
