#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/render/Dds_file.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace {

class UI_manager_test : public Ui_test {
  protected:
    // The log's lines, oldest first.
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int i = ui_message_lines - 1; i >= 0; --i) {
            const int at = (UI_manager.newest_line + i) % ui_message_lines;
            if (UI_manager.log_ages[at] < 1000.0f) out.emplace_back(UI_manager.log_texts[at].c_str());
        }
        return out;
    }
};

TEST_F(UI_manager_test, LongMessagesSplitAtBlanksIntoLinesOfAtMost80Bytes) {
    std::string text;
    for (int i = 0; text.size() < 200; ++i)
        text += "word" + std::to_string(i) + " ";
    text.resize(200);
    UI_manager.display_message(qorString(text.c_str()), 0xffffffff);
    const auto shown = lines();
    ASSERT_GE(shown.size(), 3u);
    std::string joined;
    for (const auto& line : shown) {
        EXPECT_LE(line.size(), 80u);
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, text);
    ASSERT_EQ(UI_manager.history.size(), 1u);
    EXPECT_EQ(UI_manager.history[0], text.c_str()); // the text as passed in

    // No blank in the first 80 bytes: one long line.
    UI_manager.clear_message_log();
    const std::string solid = std::string(120, 'x') + " tail";
    UI_manager.display_message(qorString(solid.c_str()), 0xffffffff);
    EXPECT_EQ(lines(), std::vector<std::string>{solid});
}

TEST_F(UI_manager_test, MegabyteMessageDoesNotExhaustTheStack) {
    std::string text;
    while (text.size() < 1000000)
        text += "abcdefghi ";
    UI_manager.display_message(qorString(text.c_str()), 0xffffffff);
    const auto shown = lines();
    ASSERT_EQ(shown.size(), 32u);
    EXPECT_EQ(shown.back(), text.substr(text.size() - 80)); // the last 8 words, trailing blank kept
}

TEST_F(UI_manager_test, QueueKeeps32InOrderAndDropsThe33rd) {
    for (int i = 0; i < 33; ++i)
        UI_manager.queue_message(qorString(std::to_string(i).c_str()), 0xff000000u + i);
    EXPECT_EQ(UI_manager.pending_count, 32);
    UI_manager.flush_queued_messages();
    const auto shown = lines();
    ASSERT_EQ(shown.size(), 32u);
    EXPECT_EQ(shown.front(), "0");
    EXPECT_EQ(shown.back(), "31");
    EXPECT_EQ(UI_manager.log_colours[UI_manager.newest_line], 0xff00001fu);
}

TEST_F(UI_manager_test, HistoryTrimmedTo100BeforeEachAddition) {
    for (int i = 0; i < 150; ++i)
        UI_manager.display_message(qorString("m"), 0xffffffff);
    EXPECT_EQ(UI_manager.history.size(), 101u);
}

TEST_F(UI_manager_test, DisabledUiIgnoresMessages) {
    UI_manager.ui_enabled = false;
    UI_manager.display_message(qorString("lost"), 0xffffffff);
    UI_manager.queue_message(qorString("lost"), 0xffffffff);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(UI_manager.pending_count, 0);
}

TEST_F(UI_manager_test, LogAlphaFades) {
    EXPECT_EQ(message_line_alpha(0.0f), 254);
    EXPECT_EQ(message_line_alpha(6.0f), 254);
    EXPECT_NEAR(message_line_alpha(9.99f), 85, 1);
    EXPECT_EQ(message_line_alpha(12.0f), 0);
}

TEST_F(UI_manager_test, DelayedMessagesShowWhenDue) {
    UI_manager.add_delayed_message(qorString("later"), 0xffffffff, 1.0f);
    UI_manager.update_timers(0.5f);
    EXPECT_TRUE(lines().empty());
    UI_manager.update_timers(0.6f);
    EXPECT_EQ(lines(), std::vector<std::string>{"later"});
    EXPECT_TRUE(UI_manager.delayed_texts.empty());
    EXPECT_FLOAT_EQ(UI_manager.log_ages[UI_manager.newest_line], 0.0f);
}

TEST_F(UI_manager_test, TooltipKeptOnScreen) {
    auto* tall = new qorMesh;
    tall->add_rectangle({0, 0, 0}, 0.1f, 1.0f, 0, 0, 1, 1, 0xffffffff);
    UI_manager.reset_tooltip(tall, false);
    UI_manager.set_tooltip_position(0.5f, 0.3f, 0);
    EXPECT_FLOAT_EQ(UI_manager.tooltip_scale, 0.728f);
    EXPECT_FLOAT_EQ(UI_manager.tooltip_y, 0.011f);

    auto* wide = new qorMesh;
    wide->add_rectangle({0, 0, 0}, 0.2f, 0.05f, 0, 0, 1, 1, 0xffffffff);
    UI_manager.reset_tooltip(wide, false);
    UI_manager.set_tooltip_position(0.95f, 0.3f, 0);
    EXPECT_FLOAT_EQ(UI_manager.tooltip_x + 0.2f, 0.989f);
    EXPECT_EQ(UI_manager.tooltip_scale, 1.0f);
}

TEST_F(UI_manager_test, ScaledLayoutFromScreenShapeAndOption) {
    UI_manager.scaled_layout_option = 1;
    UI_manager.screen_width = 3840;
    UI_manager.screen_height = 1080;
    EXPECT_TRUE(UI_manager.is_scaled_layout());
    UI_manager.screen_width = 2560;
    EXPECT_FALSE(UI_manager.is_scaled_layout());
    UI_manager.scaled_layout_force = 1;
    EXPECT_TRUE(UI_manager.is_scaled_layout());
    // clear_screen takes the option from the UI host; the null one has it off.
    UI_manager.clear_screen();
    EXPECT_EQ(UI_manager.scaled_layout_option, 0);
    struct Scaled : Null_ui_host {
        bool scaled_layout_option() override { return true; }
    } scaled;
    const Scoped_ui_host scoped(scaled);
    UI_manager.clear_screen();
    EXPECT_EQ(UI_manager.scaled_layout_option, 1);
}

TEST_F(UI_manager_test, ClickSoundThroughTheUiHost) {
    struct Playing : Null_ui_host {
        int played = -2;
        void play_sound(int id) override { played = id; }
    } playing;
    int& played = playing.played;
    UI_manager.click_sound = 7;
    UI_manager.play_click_sound(); // the null host: nothing
    EXPECT_EQ(played, -2);
    const Scoped_ui_host scoped(playing);
    UI_manager.play_click_sound();
    EXPECT_EQ(played, 7);
    played = -2;
    UI_manager.click_sound = -1;
    UI_manager.play_click_sound();
    EXPECT_EQ(played, -2);
}

TEST_F(UI_manager_test, ClearScreenAndTopRoot) {
    auto* a = new qorWidget_base;
    auto* b = new qorWidget_base;
    UI_manager.add_root(a);
    UI_manager.add_root(b);
    b->take_focus();
    EXPECT_EQ(UI_manager.top_root(), b);
    UI_manager.delete_top_root();
    EXPECT_EQ(UI_manager.top_root(), a);
    EXPECT_EQ(UI_manager.focused, nullptr);
    UI_manager.set_cursor_mesh(new qorMesh);
    UI_manager.close_top_root = 1;
    UI_manager.clear_screen();
    EXPECT_TRUE(UI_manager.roots.empty());
    EXPECT_EQ(UI_manager.cursor_mesh, nullptr);
    EXPECT_EQ(UI_manager.close_top_root, 0);
    EXPECT_GE(UI_manager.tooltip_timer.get_elapsed_time(), 1.0f);
}

// The list's lines go down from its position; placing it keeps x in 0.05..0.95 and its box on the
// screen; a cleared screen takes it.
TEST_F(UI_manager_test, TheListStaysOnTheScreenWhereverItIsPlaced) {
    UI_manager.add_list_line("Forest bandits", 0.021f, 0xFFFFFFFF);
    UI_manager.add_list_line("Attack", 0.015f, 0xFFFF0000);
    float m[2], mx[2];
    ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
    const float width = mx[0] - m[0], height = mx[1] - m[1];
    ASSERT_GT(width, 0.0f);
    ASSERT_GT(height, 0.015f) << "two lines";
    struct Case {
        float x, y;
    };
    for (const Case& c : {Case{0.5f, 0.4f}, Case{-1.0f, 0.4f}, Case{2.0f, 0.4f}, Case{0.5f, 5.0f},
                          Case{0.5f, -5.0f}, Case{0.99f, 0.749f}}) {
        UI_manager.set_list_position(c.x, c.y);
        ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
        EXPECT_GE(UI_manager.list_x, 0.05f - 1e-6f) << c.x;
        EXPECT_LE(UI_manager.list_x, 0.95f + 1e-6f) << c.x;
        EXPECT_GE(m[0], -1e-6f) << c.x;
        EXPECT_LE(mx[0], 1.0f + 1e-6f) << c.x;
        EXPECT_GE(m[1], -1e-6f) << c.y;
        EXPECT_LE(mx[1], 0.75f + 1e-6f) << c.y;
        EXPECT_NEAR(mx[1] - m[1], height, 1e-6f);
    }
    UI_manager.set_list_position(0.5f, 0.4f);
    EXPECT_FLOAT_EQ(UI_manager.list_x, 0.5f) << "in the middle nothing moves";
    EXPECT_FLOAT_EQ(UI_manager.list_y, 0.4f);
    UI_manager.clear_screen();
    EXPECT_FALSE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
    EXPECT_EQ(UI_manager.list_mesh, nullptr);
}

// The rows lie on a dark backing drawn before them that reaches 0.01 past the text on every side; the
// list's box, which the map picks rows in by their height above its bottom, is the text's alone.
TEST_F(UI_manager_test, TheListsRowsLieOnADarkBackingTheirBoxLeavesOut) {
    UI_manager.add_list_line("Forest bandits", 0.021f, 0xFFFFFFFF);
    float m[2], mx[2];
    ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
    const float first_bottom = m[1];
    UI_manager.add_list_line("Attack", 0.015f, 0xFFFF0000);
    UI_manager.add_list_line("Follow", 0.015f, 0xFFFFFFFF);
    ASSERT_TRUE(UI_manager.list_box(m[0], m[1], mx[0], mx[1]));
    EXPECT_LT(m[1], first_bottom - 0.02f) << "the box grows down with the rows";
    const qorMesh& list = *UI_manager.list_mesh;
    const auto& positions = list.get_positions();
    ASSERT_GT(positions.size(), 4u);
    // The backing's corners, as placed at (0, 0) (list_box adds the list's position).
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (std::size_t i = 0; i < 4; ++i) {
        lo[0] = std::min(lo[0], positions[i].current.x);
        lo[1] = std::min(lo[1], positions[i].current.y);
        hi[0] = std::max(hi[0], positions[i].current.x);
        hi[1] = std::max(hi[1], positions[i].current.y);
        EXPECT_LT(positions[i].current.z, 0.0f) << "behind the text";
    }
    const float x = UI_manager.list_x, y = UI_manager.list_y;
    EXPECT_NEAR(lo[0], m[0] - x - 0.01f, 1e-5f);
    EXPECT_NEAR(lo[1], m[1] - y - 0.01f, 1e-5f);
    EXPECT_NEAR(hi[0], mx[0] - x + 0.01f, 1e-5f);
    EXPECT_NEAR(hi[1], mx[1] - y + 0.01f, 1e-5f);
    // Its two faces come first, so it is drawn under the glyphs, dark and see-through.
    const auto& faces = list.get_faces();
    ASSERT_GE(faces.size(), 4u);
    const auto& vertices = list.get_vertices();
    for (std::size_t f = 0; f < 2; ++f)
        for (int corner = 0; corner < 3; ++corner) {
            const auto vertex = static_cast<std::size_t>(faces[f].v[corner]);
            ASSERT_LT(vertex, vertices.size());
            EXPECT_LT(vertices[vertex].position, 4);
            const std::uint32_t colour = vertices[vertex].colour;
            EXPECT_EQ(colour & 0x00FFFFFFu, 0u);
            EXPECT_GE(colour >> 24, 0x80u);
            EXPECT_LT(colour >> 24, 0xFFu);
        }
}

} // namespace

namespace {

TEST_F(UI_manager_test, ScreenTextIsRebuiltOnlyWhenItChanges) {
    UI_manager.show_screen_text(qorString("hello"), 0xffffffff, 3.0f);
    qorMesh& mesh = *UI_manager.screen_text_mesh;
    ASSERT_EQ(mesh.get_vertices().size(), 5u * 4u);
    mesh.add_position({9, 9, 9, 0}); // a mark a rebuild would wipe
    const std::size_t marked = mesh.get_positions().size();
    for (int frame = 0; frame < 3; ++frame)
        UI_manager.show_screen_text(qorString("hello"), 0xffffffff, 3.0f);
    EXPECT_EQ(mesh.get_positions().size(), marked);
    UI_manager.show_screen_text(qorString("hello"), 0xff00ff00, 3.0f);
    EXPECT_EQ(mesh.get_positions().size(), 20u);
    UI_manager.show_screen_text(qorString(), 0, 0.0f);
    EXPECT_EQ(UI_manager.screen_text_visible, 0);
}

TEST_F(UI_manager_test, CameraShowsAUiPointAtItsScreenFraction) {
    UI_manager.render();
    const qorVector p = UI_manager.main_context.camera.project_to_unit({0.25f, 0.6f, 0.0f, 1.0f});
    EXPECT_NEAR(p.x, 0.25f, 1e-5f);
    EXPECT_NEAR(1.0f - p.y, (0.75f - 0.6f) / 0.75f, 1e-5f) << "the fraction from the top is 0.75 - y";
    // On a screen twice as wide as 4:3 the extents widen around the same centre.
    UI_manager.screen_width = 3840;
    UI_manager.screen_height = 1080;
    UI_manager.scaled_layout_option = 1;
    UI_manager.render();
    EXPECT_NEAR(UI_manager.main_context.camera.right, 3840.0f * 0.75f / 1080.0f / 2.0f, 1e-4f);
    EXPECT_EQ(UI_manager.main_context.clear_colour, 0xff000000u);
}

TEST_F(UI_manager_test, RenderDrawsRootsThenTheLogAndOverlaysInFront) {
    auto* root = new qorWidget_base;
    root->set_mesh(new qorMesh, 0);
    root->meshes[0]->add_rectangle({0, 0, 0, 0}, 0.1f, 0.1f, 0, 1, 1, 1, 0xffffffff);
    UI_manager.add_root(root);
    UI_manager.display_message(qorString("a line"), 0xffff0000);
    auto* cursor = new qorMesh;
    cursor->add_rectangle({0, 0, 0, 0}, 0.01f, 0.01f, 0, 1, 1, 1, 0xffffffff);
    UI_manager.set_cursor_mesh(cursor);
    drawn_meshes().clear();
    UI_manager.render();
    ASSERT_EQ(drawn_meshes().size(), 4u) << "root, log shadow, log text, cursor";
    EXPECT_EQ(drawn_meshes()[0].mesh, root->meshes[0]);
    EXPECT_EQ(drawn_meshes()[3].mesh, cursor);
    for (std::size_t i = 1; i < drawn_meshes().size(); ++i)
        EXPECT_GT(drawn_meshes()[i].z, drawn_meshes()[0].z);
    const std::uint32_t text_colour = UI_manager.log_meshes[UI_manager.newest_line]->levels[0][0]->colour;
    EXPECT_EQ(text_colour, 0xfeff0000u) << "the line colour at alpha 254";
    // From 10 s on the line is not drawn.
    UI_manager.update_timers(10.0f);
    drawn_meshes().clear();
    UI_manager.render();
    EXPECT_EQ(drawn_meshes().size(), 2u);
}

// Each hidden widget moves the running depth on by 100, and the overlay camera sees only the 100 units
// in front of it: the tooltip, the list and the cursor stay in its sight, in that order, however many
// hidden widgets the screen holds (the map screen's hidden labels once took its list out of sight).
TEST_F(UI_manager_test, OverlaysStayInTheOverlayCamerasSightWhateverTheHiddenWidgets) {
    auto* tip = new qorMesh;
    tip->add_rectangle({0, 0, 0, 0}, 0.1f, 0.05f, 0, 1, 1, 1, 0xffffffff);
    UI_manager.reset_tooltip(tip, false);
    UI_manager.add_list_line("Attack", 0.015f, 0xFFFF0000);
    auto* cursor = new qorMesh;
    cursor->add_rectangle({0, 0, 0, 0}, 0.01f, 0.01f, 0, 1, 1, 1, 0xffffffff);
    UI_manager.set_cursor_mesh(cursor);
    for (const int hidden_widgets : {0, 1, 2, 3, 5}) {
        for (int i = 0; i < hidden_widgets; ++i) {
            auto* root = new qorWidget_base;
            root->state_flags |= widget_hidden;
            UI_manager.add_root(root);
        }
        drawn_meshes().clear();
        UI_manager.render();
        const qorCamera& camera = UI_manager.overlay_context.camera;
        std::vector<float> z;
        for (const qorMesh* overlay : {tip, UI_manager.list_mesh, cursor})
            for (const Drawn_mesh& d : drawn_meshes())
                if (d.mesh == overlay) z.push_back(d.z);
        ASSERT_EQ(z.size(), 3u) << hidden_widgets;
        for (const float at : z) {
            const float distance = camera.frame.o.z - at;
            EXPECT_GT(distance, camera.near) << hidden_widgets;
            EXPECT_LT(distance, camera.far) << hidden_widgets;
        }
        EXPECT_LT(z[0], z[1]) << "the list in front of the tooltip";
        EXPECT_LT(z[1], z[2]) << "the cursor in front of both";
        while (!UI_manager.roots.empty())
            UI_manager.delete_top_root();
    }
    // The stereo display's cursor at its depth override (2.5 on the map): in sight too.
    UI_manager.cursor_depth = 2.5f;
    drawn_meshes().clear();
    UI_manager.render();
    const qorCamera& camera = UI_manager.overlay_context.camera;
    const auto drawn = std::find_if(drawn_meshes().begin(), drawn_meshes().end(),
                                    [&](const Drawn_mesh& d) { return d.mesh == cursor; });
    ASSERT_NE(drawn, drawn_meshes().end());
    EXPECT_GT(camera.frame.o.z - drawn->z, camera.near);
    EXPECT_LT(camera.frame.o.z - drawn->z, camera.far);
    UI_manager.cursor_depth = -1.0f;
}

TEST_F(UI_manager_test, TheGamesInterfaceHiddenSwitchHidesTheTooltip) {
    auto* tip = new qorMesh;
    tip->add_rectangle({0, 0, 0, 0}, 0.1f, 0.05f, 0, 1, 1, 1, 0xffffffff);
    UI_manager.reset_tooltip(tip, false);
    auto tooltip_drawn = [&] {
        drawn_meshes().clear();
        UI_manager.render();
        for (const Drawn_mesh& d : drawn_meshes())
            if (d.mesh == tip) return true;
        return false;
    };
    EXPECT_TRUE(tooltip_drawn());
    struct Hiding : Null_presentation_host {
        bool hidden = true;
        bool interface_hidden() override { return hidden; }
    } hiding;
    const Scoped_presentation_host scoped(hiding);
    EXPECT_FALSE(tooltip_drawn());
    hiding.hidden = false;
    EXPECT_TRUE(tooltip_drawn());
}

// The tooltip lies within its camera's depth range (near 0.03, far 100.03 from the camera) wherever
// the widget trees left the depth counter: a hidden widget alone adds 100. When the tooltip took the
// running depth, the battle's prompt, drawn at about 104, was never seen.
TEST_F(UI_manager_test, TheTooltipLiesInItsCamerasDepthRangeWhateverDepthTheWidgetsReached) {
    for (int hidden : {0, 1, 3, 6}) {
        UI_manager.clear_screen(); // the roots and the tooltip of the last round go
        auto* tip = new qorMesh;
        tip->add_rectangle({0, 0, 0, 0}, 0.1f, 0.05f, 0, 1, 1, 1, 0xffffffff);
        UI_manager.reset_tooltip(tip, false);
        for (int i = 0; i < hidden; ++i) {
            auto* w = new qorWidget_base;
            w->hide();
            UI_manager.add_root(w);
        }
        drawn_meshes().clear();
        UI_manager.render();
        float z = -1.0f;
        for (const Drawn_mesh& d : drawn_meshes())
            if (d.mesh == tip) z = d.z;
        ASSERT_GE(z, 0.0f) << "the tooltip was not drawn with " << hidden << " hidden roots";
        const qorCamera& camera = UI_manager.overlay_context.camera;
        const float distance = camera.frame.o.z - z;
        EXPECT_GE(distance, camera.near) << hidden << " hidden roots";
        EXPECT_LE(distance, camera.far) << hidden << " hidden roots";
    }
}

// The manager is made before the user's settings and outlives them: making or destroying one asks
// nothing of them.
TEST_F(UI_manager_test, MakingAndDestroyingTheManagerReadsNoOption) {
    struct Counting : Null_ui_host {
        int asked = 0;
        bool scaled_layout_option() override {
            ++asked;
            return false;
        }
    } counting;
    const Scoped_ui_host scoped(counting);
    auto manager = std::make_unique<qorUI_manager>();
    EXPECT_EQ(manager->scaled_layout_option, 1) << "on until the first screen clear";
    manager.reset();
    EXPECT_EQ(counting.asked, 0);
}

TEST_F(UI_manager_test, TooltipLinesMakeAPanelAndLeftLinesMoveTheEdge) {
    for (const char* name : {"frame_corner_a", "frame_corner_b", "frame_corner_c", "frame_corner_d"})
        add_piece(name, 0.01f, 0.01f);
    UI_manager.build_tooltip_frame();
    UI_manager.add_tooltip_line(qorString("centred"), 0.02f, 0xffffffff, true);
    ASSERT_NE(UI_manager.tooltip_mesh, nullptr);
    qorVector lo, hi, plo, phi;
    UI_manager.tooltip_mesh->compute_bounding_box();
    UI_manager.tooltip_mesh->get_bounding_box(lo, hi, false);
    UI_manager.tooltip_panel->compute_bounding_box();
    UI_manager.tooltip_panel->get_bounding_box(plo, phi, false);
    EXPECT_NEAR(plo.x, lo.x - 0.01f, 1e-5f);
    EXPECT_NEAR(phi.y, hi.y + 0.01f, 1e-5f);
    EXPECT_NEAR(UI_manager.tooltip_widest, 7 * 0.01f, 1e-5f);

    // A wider left-aligned line moves the edge left by the growth and lays every line again.
    UI_manager.add_tooltip_line(qorString("a much longer line"), 0.02f, 0xffffffff, false);
    EXPECT_EQ(UI_manager.tooltip_line_count, 2);
    EXPECT_LT(UI_manager.tooltip_left_edge, -0.03f);
    for (int i = 0; i < 100; ++i)
        UI_manager.add_tooltip_line(qorString("x"), 0.02f, 0xffffffff, true);
    EXPECT_EQ(UI_manager.tooltip_line_count, ui_max_tooltip_lines);
}

// A tooltip pushed against any edge keeps its text 0.011 inside the screen and its whole frame on it: the
// panel round the text and the corner pieces round the panel, which reach past the text's margin.
TEST_F(UI_manager_test, ATooltipPushedToAnEdgeKeepsItsWholeFrameOnScreen) {
    for (const char* name : {"frame_corner_a", "frame_corner_b", "frame_corner_c", "frame_corner_d"})
        add_piece(name, 0.01f, 0.01f);
    UI_manager.build_tooltip_frame();
    UI_manager.add_tooltip_line(qorString("Smoked Eel"), 0.02f, 0xffffffff, true);
    UI_manager.add_tooltip_line(qorString("Keeps a week in the smokehouse cloth"), 0.02f, 0xffffffff, false);
    ASSERT_NE(UI_manager.tooltip_corners[3], nullptr);
    const auto extent = [](qorMesh& mesh, float dx, float dy, qorVector& lo, qorVector& hi) {
        qorVector a, b;
        mesh.compute_bounding_box();
        mesh.get_bounding_box(a, b, false);
        lo = {std::min(lo.x, a.x + dx), std::min(lo.y, a.y + dy), 0};
        hi = {std::max(hi.x, b.x + dx), std::max(hi.y, b.y + dy), 0};
    };
    for (const auto& [x, y] : {std::pair{0.99f, 0.74f}, std::pair{0.99f, 0.0f}, std::pair{0.0f, 0.74f},
                               std::pair{0.0f, 0.0f}, std::pair{0.95f, 0.4f}}) {
        UI_manager.set_tooltip_position(x, y, 0);
        const float tx = UI_manager.tooltip_x, ty = UI_manager.tooltip_y;
        qorVector text_lo{1e9f, 1e9f, 0}, text_hi{-1e9f, -1e9f, 0};
        extent(*UI_manager.tooltip_mesh, tx, ty, text_lo, text_hi);
        EXPECT_GE(text_lo.x, 0.011f - 1e-5f) << x << "," << y;
        EXPECT_LE(text_hi.x, 0.989f + 1e-5f) << x << "," << y;
        EXPECT_GE(text_lo.y, 0.011f - 1e-5f) << x << "," << y;
        EXPECT_LE(text_hi.y, 0.739f + 1e-5f) << x << "," << y;
        qorVector lo = text_lo, hi = text_hi;
        extent(*UI_manager.tooltip_panel, tx, ty, lo, hi);
        for (qorMesh* corner : UI_manager.tooltip_corners)
            extent(*corner, tx + corner->mesh_frame.o.x, ty + corner->mesh_frame.o.y, lo, hi);
        EXPECT_GT(hi.x - lo.x, text_hi.x - text_lo.x + 0.02f) << "the frame reaches past the text";
        EXPECT_GE(lo.x, -1e-5f) << x << "," << y;
        EXPECT_LE(hi.x, 1.0f + 1e-5f) << x << "," << y;
        EXPECT_GE(lo.y, -1e-5f) << x << "," << y;
        EXPECT_LE(hi.y, 0.75f + 1e-5f) << x << "," << y;
    }
}

// Whatever the order and width of its lines (a party's title and faction centred, its troops
// left-aligned, any of them the widest), every glyph of the tooltip lies on its panel, 0.01 inside it.
TEST_F(UI_manager_test, EveryTooltipGlyphLiesOnItsPanel) {
    struct Line {
        const char* text;
        float size;
        bool centred;
    };
    const std::string long_name(60, 'w');
    const std::vector<std::vector<Line>> cases = {
        {{"Salt Wanderers (6 + 3)", 0.021f, true},
         {"Troops:", 0.02f, true},
         {"Salt Raider (6)", 0.015f, false}},
        // A troop line wider than the title.
        {{"Band (2)", 0.021f, true},
         {"Troops:", 0.02f, true},
         {"Reed Swordsman of the Northern Marshes (14)", 0.015f, false},
         {"Rider (6)", 0.015f, false}},
        // Troop lines each wider than the last: the edge moves on every one.
        {{"Lord", 0.021f, true},
         {"A (1)", 0.015f, false},
         {"Marsh Levy (3)", 0.015f, false},
         {"Veteran Reed Swordsman (12)", 0.015f, false},
         {long_name.c_str(), 0.015f, false}},
        // Left lines first, a wide centred line after them.
        {{"Levy (3)", 0.015f, false},
         {"Swordsman (12)", 0.015f, false},
         {"Travelling to the far end of the salt marshes", 0.021f, true}},
        // A left line wider than the screen.
        {{"Lord", 0.021f, true}, {long_name.c_str(), 0.03f, false}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        UI_manager.clear_screen();
        for (const Line& line : cases[c])
            UI_manager.add_tooltip_line(qorString(line.text), line.size, 0xffffffff, line.centred);
        ASSERT_NE(UI_manager.tooltip_mesh, nullptr) << "case " << c;
        qorVector plo, phi;
        UI_manager.tooltip_panel->compute_bounding_box();
        UI_manager.tooltip_panel->get_bounding_box(plo, phi, false);
        const auto& positions = UI_manager.tooltip_mesh->get_positions();
        ASSERT_FALSE(positions.empty()) << "case " << c;
        for (const qorMesh_position& p : positions) {
            EXPECT_GE(p.current.x, plo.x + 0.01f - 1e-5f) << "case " << c;
            EXPECT_LE(p.current.x, phi.x - 0.01f + 1e-5f) << "case " << c;
            EXPECT_GE(p.current.y, plo.y + 0.01f - 1e-5f) << "case " << c;
            EXPECT_LE(p.current.y, phi.y - 0.01f + 1e-5f) << "case " << c;
        }
    }
}

// The highest point of the graph's line, and where along the graph it lies.
qorVector graph_peak() {
    qorVector peak{0.0f, -1.0f, 0.0f, 0.0f};
    for (const qorMesh_position& p : UI_manager.frame_time_graph->get_positions())
        if (p.base.y > peak.y) peak = p.base;
    return peak;
}

TEST_F(UI_manager_test, ThePingGraphDrawsTheRingOldestFirstStretchedByItsScaleAndOnlyWhenSwitchedOn) {
    app_globals.show_ping_samples = false;
    for (int i = 0; i < 30; ++i)
        UI_manager.add_frame_time_sample(0.0f);
    UI_manager.add_frame_time_sample(600.0f); // the newest sample
    EXPECT_EQ(UI_manager.frame_time_index, 31 % ui_frame_time_samples);
    UI_manager.draw_frame_time_graph();
    EXPECT_TRUE(UI_manager.frame_time_graph->get_positions().empty()) << "drawn while switched off";

    app_globals.show_ping_samples = true;
    struct Case {
        float scale, top;
    };
    for (const Case c :
         {Case{0.0f, 0.512f + 0.15f}, Case{1.0f, 0.512f + 0.3f}, Case{-0.25f, 0.512f + 0.1125f}}) {
        UI_manager.ping_graph_scale = c.scale;
        UI_manager.draw_frame_time_graph();
        const qorVector peak = graph_peak();
        EXPECT_NEAR(peak.y, c.top, 1e-4f) << "scale " << c.scale;
        EXPECT_NEAR(peak.x, 0.02f + 0.125f * 24 / 25, 1e-3f) << "the newest comes last";
    }
    // Redrawn from nothing each time.
    const std::size_t drawn = UI_manager.frame_time_graph->get_positions().size();
    UI_manager.draw_frame_time_graph();
    EXPECT_EQ(UI_manager.frame_time_graph->get_positions().size(), drawn);
    app_globals.show_ping_samples = false;
    UI_manager.ping_graph_scale = 0.0f;
}

} // namespace

#ifdef SORV_GENERATED_DIR
namespace {

// The first levels of a generated texture, A8R8G8B8 with rows from the top.
Texture_image generated_texture(const char* name) {
    std::ifstream file(std::string(SORV_GENERATED_DIR) + "/Textures/" + name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    Texture_image image;
    std::string error;
    EXPECT_TRUE(read_dds(bytes.data(), bytes.size(), image, error)) << name << ": " << error;
    EXPECT_EQ(image.format, platform::tf_a8r8g8b8) << name;
    return image;
}

} // namespace

// The log's backing copy of its text is drawn through the font's halo texture: it covers every glyph's
// ink and spreads past it, a dark rim round white text on a light ground. Where the font's ink is none,
// the halo has plenty; where there is ink, the halo is at least as strong.
TEST(UI_font_textures, TheHaloCoversEveryGlyphsInkAndReachesPastIt) {
    const Texture_image font = generated_texture("font.dds");
    const Texture_image halo = generated_texture("font_background.dds");
    ASSERT_EQ(font.width, halo.width);
    ASSERT_EQ(font.height, halo.height);
    const std::size_t texels = static_cast<std::size_t>(font.width) * static_cast<std::size_t>(font.height);
    ASSERT_GE(font.bytes.size(), texels * 4);
    ASSERT_GE(halo.bytes.size(), texels * 4);
    std::size_t weaker = 0, past_the_ink = 0, ink = 0;
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint8_t a = font.bytes[i * 4 + 3], h = halo.bytes[i * 4 + 3];
        weaker += h < a;
        past_the_ink += a == 0 && h >= 64;
        ink += a >= 64;
    }
    EXPECT_EQ(weaker, 0u);
    EXPECT_GT(ink, 10000u);
    EXPECT_GT(past_the_ink, ink / 2) << "the halo spreads round the ink";
}

// The UI's plain quads (the map's list backing, line quads, the frame-time graph) and the navigation
// mesh's faces sample the font texture for a plain colour: it is opaque white there, in the smaller
// levels too.
TEST(UI_font_textures, ThePlainTexelsAreOpaqueWhite) {
    const Texture_image image = generated_texture("font.dds");
    for (const auto& [u, v] : {std::pair{0.78f, 0.45f}, std::pair{0.045f, 0.275f}}) {
        std::size_t level_start = 0;
        for (int level = 0, size = image.width; level < 4; ++level, size /= 2) {
            // Rows run from the top; v counts from the bottom.
            const int x = static_cast<int>(u * static_cast<float>(size));
            const int y = static_cast<int>((1.0f - v) * static_cast<float>(size));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::size_t at =
                        level_start + (static_cast<std::size_t>(y + dy) * size + x + dx) * 4;
                    ASSERT_LT(at + 3, image.bytes.size());
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(image.bytes[at + k], 0xFF) << u << " " << v << " level " << level;
                }
            level_start += static_cast<std::size_t>(size) * size * 4;
        }
    }
}
#endif
