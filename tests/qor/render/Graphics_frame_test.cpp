/*
 * Runs graphics_frame on a recording device, with its stages replaced by small functions that note
 * what they are given. Contexts are listed with add_render_context, or by their first draw item;
 * render_frame takes them over into snapshot records, signals the hand-over to the host and passes
 * the records to the draw stage. From the hand-over on, the listed contexts may be cleared and
 * refilled while the frame goes on with its own records. The notes are kept in file-level
 * variables, and graphics_frame and graphics_manager are globals too, so the fixture resets them
 * around each test.
 */
#include "qor/render/Draw_item.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/Test_frame_stages.h"
#include "tests/qor/render/render_device_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the contexts the tests listed, taken from each record's source, so that the order can be
// compared with the test's own pointers.
std::vector<Render_context*> drawn;
std::vector<std::string> bias_at_draw; // the bias journal lines before each draw
// Points at the fixture's recorder from SetUp to TearDown, for the draw stage, which captures
// nothing.
platform::Recording_render_device* journal = nullptr;

class Graphics_frame_test : public Render_device_test {
  protected:
    Test_frame_stages stages;

    void SetUp() override {
        Render_device_test::SetUp();
        init_device();
        graphics_frame.reset();
        // The manager outlives a test, and a target left over from the previous one would pass for
        // the one already bound.
        graphics_manager.current_colour_target = graphics_manager.current_depth_target = nullptr;
        graphics_manager.current_cube_face = -1;
        drawn.clear();
        bias_at_draw.clear();
        journal = &recorder;
        // The depth_bias lines are collected before the slope lines, whatever order the device
        // received them in. Clearing the journal afterwards makes each batch belong to a single
        // draw.
        stages.draw = [](Render_context& snapshot) {
            drawn.push_back(snapshot.source);
            for (const std::string& line : journal->lines("rs depth_bias"))
                bias_at_draw.push_back(line);
            for (const std::string& line : journal->lines("rs slope_scale_depth_bias"))
                bias_at_draw.push_back(line);
            journal->journal.clear();
        };
        // The frame waits before it tries to restore a lost target; tests do not need to spend
        // that time.
        stages.sleep = [](int) {};
        // Tests assign other functions to members of stages after this call and expect them to
        // take effect, so graphics_frame must go on referring to this object and not to a copy.
        graphics_frame.set_stages(stages);
        recorder.journal.clear();
    }
    void TearDown() override {
        // Undoes graphics_frame.install(), which one of the tests calls, so that later tests do
        // not add items through it.
        reset_draw_item_sink();
        graphics_frame.reset(); // the test's contexts are gone by now
        graphics_manager.current_colour_target = graphics_manager.current_depth_target = nullptr;
        graphics_manager.current_cube_face = -1;
        journal = nullptr;
        Render_device_test::TearDown();
    }

    // Each context is allocated on its own, so its address holds when the vector is moved or
    // grows; the frame's list and drawn both keep plain pointers.
    std::vector<std::unique_ptr<Render_context>> make_contexts(int n) {
        std::vector<std::unique_ptr<Render_context>> out;
        for (int i = 0; i < n; ++i)
            out.push_back(std::make_unique<Render_context>());
        return out;
    }
};

// The device journals a float state as the decimal value of its bits, so the comparison is exact:
// 2.0f is 0x40000000 and gives "rs slope_scale_depth_bias 1073741824", while 0.0f gives 0.
std::string bias_line(const char* name, float value) {
    return std::string("rs ") + name + " " + std::to_string(std::bit_cast<std::uint32_t>(value));
}

TEST_F(Graphics_frame_test, ListOrderDrawLastAndOnce) {
    auto c = make_contexts(4);
    c[0]->flags = context_draw_last;
    c[3]->enabled = 0;
    graphics_frame.add_render_context(*c[0]); // draw-last, added first
    graphics_frame.add_render_context(*c[1]);
    graphics_frame.add_render_context(*c[2]);
    graphics_frame.add_render_context(*c[1]); // listed once
    graphics_frame.add_render_context(*c[3]); // disabled: never listed
    EXPECT_TRUE(graphics_frame.render_frame());
    // Contexts are drawn from the latest added to the earliest, so 1 and 2 come out as 2, 1, and
    // the draw-last context follows them.
    EXPECT_EQ(drawn, (std::vector<Render_context*>{c[2].get(), c[1].get(), c[0].get()}));

    // The hand-over resets the contexts, so the next frame may list them again.
    graphics_frame.clear_render_contexts();
    EXPECT_TRUE(graphics_frame.contexts.empty());
    EXPECT_EQ(c[1]->added, 0);
    graphics_frame.add_render_context(*c[1]);
    EXPECT_EQ(graphics_frame.contexts.size(), 1u);
}

// The limit lies in the snapshot, not in the list: the list accepts 64 contexts, and one frame
// takes over 63 of them.
TEST_F(Graphics_frame_test, SixtyFourListedSixtyThreeDrawn) {
    auto c = make_contexts(64);
    for (auto& context : c)
        graphics_frame.add_render_context(*context);
    graphics_frame.render_frame();
    ASSERT_EQ(drawn.size(), 63u);
    EXPECT_EQ(graphics_frame.snapshot_count, 63);
    // Later added are drawn earlier: the first added is the 64th, left out.
    EXPECT_EQ(drawn.front(), c[63].get());
    EXPECT_EQ(drawn.back(), c[1].get());
}

// A context passed straight to render_frame is drawn alone, without having been listed, and what
// is already in the list waits for a later frame.
TEST_F(Graphics_frame_test, SingleContextLeavesTheListAndIsReset) {
    auto c = make_contexts(2);
    graphics_frame.add_render_context(*c[0]);
    // Marked by hand as if it were listed, so that the reset to 0 after the frame can be seen.
    c[1]->added = 1;
    Draw_item item;
    c[1]->visible_items.push_back(&item);
    graphics_frame.render_frame(c[1].get());
    EXPECT_EQ(drawn, (std::vector<Render_context*>{c[1].get()}));
    EXPECT_EQ(graphics_frame.contexts.size(), 1u);
    EXPECT_EQ(c[1]->added, 0);
    EXPECT_TRUE(c[1]->visible_items.empty());
    // The record must not keep the item pointers either, since the items may be gone or reused
    // once the frame is over.
    EXPECT_TRUE(graphics_frame.snapshot[0].visible_items.empty());
}

// The bias is wanted for a target that stores depth as colour: an a8 colour target or an r16f
// texture in the depth slot. The context between them has no target and must get zeros, which
// shows that the bias is switched off again and does not leak into the next context.
TEST_F(Graphics_frame_test, DepthBiasFollowsTheTarget) {
    qorTexture* a8 = add_texture("a8_target");
    a8->kind = texture_kind_render_target;
    a8->format = texture_format_a8;
    // Set by hand so that the frame takes the target as present and does not try to restore it.
    a8->loaded = 1;
    qorTexture* colour_depth = add_texture("r16f_depth");
    colour_depth->kind = texture_kind_render_target;
    colour_depth->format = platform::tf_r16f;
    colour_depth->loaded = 1;

    auto c = make_contexts(3);
    c[0]->target_colour = a8;
    c[2]->target_depth = colour_depth;
    // Drawn in the order 0, 1, 2.
    graphics_frame.add_render_context(*c[2]);
    graphics_frame.add_render_context(*c[1]);
    graphics_frame.add_render_context(*c[0]);
    graphics_frame.render_frame();
    ASSERT_EQ(drawn.size(), 3u);
    // Two lines for each of the three draws, depth_bias first because the fixture's draw stage
    // collects them that way.
    const std::vector<std::string> expected = {
        bias_line("depth_bias", 0.0002f), bias_line("slope_scale_depth_bias", 2.0f),
        bias_line("depth_bias", 0.0f),    bias_line("slope_scale_depth_bias", 0.0f),
        bias_line("depth_bias", 0.0002f), bias_line("slope_scale_depth_bias", 2.0f),
    };
    EXPECT_EQ(bias_at_draw, expected);
    // The frame ends on the back buffer.
    EXPECT_EQ(graphics_manager.current_colour_target, nullptr);
    EXPECT_EQ(graphics_manager.current_depth_target, nullptr);
}

TEST_F(Graphics_frame_test, LostTargetsAreRestoredOrDrawnOnTheBackBuffer) {
    // The stage functions below capture nothing, so what they touch has to be static. Statics keep
    // their values if the test is repeated in one process, hence the resets before use.
    static std::vector<qorTexture*> bound;
    bound.clear();
    stages.bind = [](qorTexture* colour, int, qorTexture*) { bound.push_back(colour); };
    qorTexture* comes_back = add_texture("comes_back");
    comes_back->kind = texture_kind_render_target;
    comes_back->format = platform::tf_a8r8g8b8;
    qorTexture* lost = add_texture("lost");
    lost->kind = texture_kind_render_target;
    lost->format = platform::tf_a8r8g8b8;

    auto c = make_contexts(2);
    c[0]->target_colour = comes_back;
    c[1]->target_colour = lost;
    graphics_frame.add_render_context(*c[1]);
    graphics_frame.add_render_context(*c[0]);
    graphics_manager.postfx_countdown = 0;
    device.failing_creations = 0;
    // The first texture is made again; the second one's creation fails.
    static platform::Null_texture_device* null_device = nullptr;
    null_device = &device;
    static int waits;
    waits = 0;
    stages.sleep = [](int ms) { waits += ms; };
    // Runs between the restoring of the first target and that of the second, which is the moment
    // to make the next creation fail. It depends on comes_back being drawn first, and so on its
    // context being added last.
    stages.draw = [](Render_context& snapshot) {
        if (snapshot.source->target_colour && snapshot.source->target_colour->name == qorString("comes_back"))
            null_device->failing_creations = 1; // for the next target
    };
    graphics_frame.render_frame();
    EXPECT_EQ(comes_back->loaded, 1);
    EXPECT_EQ(lost->loaded, 0);
    EXPECT_EQ(log_count("set_render_target fails: Could not restore render target texture"), 1);
    EXPECT_EQ(graphics_manager.postfx_countdown, 1);
    // The first bind is the restored target, the second the back buffer standing in for the lost
    // one, and the third the return to the back buffer at the end of the frame.
    EXPECT_EQ(bound, (std::vector<qorTexture*>{comes_back, nullptr, nullptr}));
    EXPECT_EQ(waits, 20); // 10 ms before each try
}

// A failing geometry or instance stage cancels the drawing but not the hand-over: the host must
// still get its done signal, or a main thread waiting for it would hang. The done flag is reset
// inside the list lock and set after the lock is released.
TEST_F(Graphics_frame_test, FailedFrameStillHandsOverAndClears) {
    struct Hand_over_journal : Null_render_host {
        std::vector<std::string> sync;
        bool threaded() override { return true; }
        void enter_list_lock() override { sync.push_back("lock"); }
        void leave_list_lock() override { sync.push_back("unlock"); }
        void reset_frame_done() override { sync.push_back("reset"); }
        void set_frame_done() override { sync.push_back("done"); }
    } host;
    Scoped_render_host installed(host);
    std::vector<std::string>& sync = host.sync;
    struct Case {
        bool geometry_ok;
        bool instances_ok;
    };
    // Each stage fails once on its own, so neither failure can hide behind the other.
    for (const Case& test : {Case{false, true}, Case{true, false}}) {
        sync.clear();
        drawn.clear();
        stages.prepare = [ok = test.geometry_ok](Render_context*, int) { return ok; };
        stages.gather = [ok = test.instances_ok](Render_context*, int) { return ok; };
        auto c = make_contexts(2);
        Draw_item item;
        c[0]->visible_items.push_back(&item);
        graphics_frame.add_render_context(*c[0]);
        graphics_frame.add_render_context(*c[1]);
        // The return value stays true for a frame that drew nothing; the failure is told by
        // frame_ok.
        EXPECT_TRUE(graphics_frame.render_frame());
        EXPECT_FALSE(graphics_frame.frame_ok);
        EXPECT_TRUE(drawn.empty());
        EXPECT_EQ(sync, (std::vector<std::string>{"lock", "reset", "unlock", "done"}));
        // Records follow the drawing order, latest added first, so c[0] with its item sits in
        // record 1.
        EXPECT_TRUE(graphics_frame.snapshot[1].visible_items.empty());
        // Item and contexts are locals of this pass of the loop, so the frame must drop its
        // pointers to them before the pass ends.
        graphics_frame.clear_render_contexts();
        EXPECT_TRUE(graphics_frame.contexts.empty());
        EXPECT_TRUE(c[0]->visible_items.empty());
    }
}

// The host's set_frame_done does the main thread's work on the spot, at the earliest moment it
// could happen, so the overlap of two frames is tested without a second thread or any timing. What
// is drawn afterwards must still be the first frame.
TEST_F(Graphics_frame_test, RefillingAfterTheHandOverDoesNotChangeTheFrame) {
    // Static because a member function of a local struct can't use the automatic variables of the
    // function around it.
    static std::vector<std::unique_ptr<Render_context>>* next_frame = nullptr;
    auto first = make_contexts(2);
    auto second = make_contexts(3);
    next_frame = &second;
    // The main thread takes over as soon as the frame is handed over: it clears and lists the next.
    // Its draw items too: the store is reused from its first item, bone palettes and all.
    struct Next_frame_host : Null_render_host {
        bool threaded() override { return true; }
        void set_frame_done() override {
            graphics_frame.clear_render_contexts();
            for (auto& context : *next_frame) {
                context->flags = context_draw_last;
                context->clear_colour = 0xFF00FF00;
                // Three contexts with 300 items make 900, more than the 600 of the frame being
                // drawn. If the two frames shared their store, each of the first frame's items
                // would be overwritten. Flags, colour and bone count all differ between the
                // frames, so any mixing shows.
                for (int i = 0; i < 300; ++i) {
                    Draw_item* item = graphics_frame.add_draw_item(*context, nullptr);
                    item->colour = 0xFF00FF00;
                    item->bones.assign(2, qorMatrix4{});
                }
            }
        }
    } host;
    Scoped_render_host installed(host);
    static std::vector<std::uint32_t> flags_drawn;
    static std::vector<std::uint32_t> colours_drawn;
    static std::vector<std::size_t> bones_drawn;
    flags_drawn.clear();
    colours_drawn.clear();
    bones_drawn.clear();
    stages.draw = [](Render_context& snapshot) {
        drawn.push_back(snapshot.source);
        flags_drawn.push_back(snapshot.flags);
        for (const Draw_item* item : snapshot.visible_items) {
            colours_drawn.push_back(item->colour);
            bones_drawn.push_back(item->bones.size());
            // params points at the item it belongs to. This must hold for the items the frame
            // draws as well, or a draw would read its values from an item already refilled for the
            // next frame.
            EXPECT_EQ(item->params, item);
        }
    };
    for (auto& context : first)
        for (int i = 0; i < 300; ++i) {
            Draw_item* item = graphics_frame.add_draw_item(*context, nullptr);
            item->colour = 0xFF0000FF;
            item->bones.assign(5, qorMatrix4{});
        }
    graphics_frame.render_frame();
    EXPECT_EQ(drawn, (std::vector<Render_context*>{first[1].get(), first[0].get()}));
    EXPECT_EQ(flags_drawn, (std::vector<std::uint32_t>{0u, 0u}));
    EXPECT_EQ(colours_drawn, std::vector<std::uint32_t>(600, 0xFF0000FFu)) << "the frame's own items";
    EXPECT_EQ(bones_drawn, std::vector<std::size_t>(600, 5u));
    // The drawing must leave the list alone, as it already belongs to the next frame.
    EXPECT_EQ(graphics_frame.contexts.size(), 3u);
    next_frame = nullptr;
}

TEST_F(Graphics_frame_test, DrawItemsComeFromReusedBlocks) {
    auto c = make_contexts(2);
    // Makes graphics_frame the receiver of the free function add_draw_item used in the loop below.
    graphics_frame.install();
    std::vector<Draw_item*> first_frame;
    // Even numbers go to c[0] and odd ones to c[1], so c[0] holds the 1st, 3rd, 5th item handed
    // out and c[1] the 2nd, 4th, 6th. Index k is item 2k + 1 in c[0] and 2k + 2 in c[1]: c[1][127]
    // is the 256th and c[0][128] the 257th.
    for (int i = 0; i < 300; ++i)
        add_draw_item(*c[i % 2], nullptr);
    ASSERT_EQ(graphics_frame.contexts.size(), 2u); // listed by their first item
    EXPECT_EQ(graphics_frame.draw_items_in_use(), 300);
    EXPECT_EQ(c[0]->visible_items.size(), 150u);
    // The 257th item starts a new block.
    Draw_item* item_256 = c[1]->visible_items[127];
    Draw_item* item_257 = c[0]->visible_items[128];
    // Neighbours within a block are adjacent in memory; a gap here means the 257th came from
    // another block.
    EXPECT_NE(item_257, item_256 + 1);
    first_frame = c[0]->visible_items;
    Draw_item* old_fourth = c[1]->visible_items[1]; // the fourth handed out
    // Leaves a stale value behind, so that the check for white further down proves that a reused
    // item is set back to its defaults.
    old_fourth->colour = 0x12345678;

    graphics_frame.render_frame();
    graphics_frame.clear_render_contexts();
    EXPECT_EQ(graphics_frame.draw_items_in_use(), 0);
    // A snapshot record gets items without being listed; the store starts again at the first item.
    Draw_item* again = graphics_frame.add_draw_item(graphics_frame.snapshot[0], nullptr);
    EXPECT_TRUE(graphics_frame.contexts.empty());
    EXPECT_EQ(again, first_frame[0]);
    EXPECT_EQ(again->params, again);
    // The record took the first item, so these two are the second and third, and the next call
    // must hand out the fourth again.
    graphics_frame.add_draw_item(*c[0], nullptr);
    graphics_frame.add_draw_item(*c[0], nullptr);
    Draw_item* fourth = graphics_frame.add_draw_item(*c[0], nullptr);
    EXPECT_EQ(fourth, old_fourth);
    EXPECT_EQ(fourth->colour, 0xFFFFFFFFu);
    // The record belongs to the global graphics_frame and outlives this test, so the item pointer
    // is taken out by hand.
    graphics_frame.snapshot[0].visible_items.clear();
}

// Every image the loader read since the last frame becomes a texture in this frame, however many.
TEST_F(Graphics_frame_test, AFrameMakesEveryReadyTexture) {
    // Must be on before the textures are loaded, so that the full images come through the ready
    // list and not straight from load_from_file.
    render_options.use_ondemand_textures = 1;
    std::vector<qorTexture*> textures;
    // Twenty images are queued for a single frame, so a limit on how many a frame may finish would
    // leave some in ready_list.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "ready" + std::to_string(i) + ".dds";
        put_file("Textures/" + name, make_dds(16, 16, 5));
        textures.push_back(add_texture(name.c_str()));
        textures.back()->load_from_file(1, resource_manager.module_folder);
        textures.back()->queue_ondemand_load();
    }
    auto c = make_contexts(1);
    graphics_frame.add_render_context(*c[0]);
    EXPECT_TRUE(graphics_frame.render_frame());
    EXPECT_TRUE(resource_manager.ready_list.empty());
    for (qorTexture* texture : textures) {
        EXPECT_EQ(texture->ondemand_state, ondemand_full) << texture->name.c_str();
        EXPECT_NE(texture->full_texture, nullptr) << texture->name.c_str();
    }
    graphics_frame.clear_render_contexts();
    // The options are global, so loading on demand is turned off again for the other tests.
    render_options.use_ondemand_textures = 0;
}

} // namespace
