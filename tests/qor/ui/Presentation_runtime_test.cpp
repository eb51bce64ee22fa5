// A presentation shown in a window: its overlay ids, its frame events, the overlays its creation
// operations make and what its change operations do to them.
#include "qor/render/qorMesh.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Exercises a Presentation_runtime by calling its overlay operations directly and inspecting the
// widgets they produce. Test_host answers the runtime's requests from the fixture's static fields
// and journals fired events with the trigger parameters of that moment. show attaches the runtime
// to a popup window and fires the load event, so `fired` starts with that entry unless a test
// clears it. Tests then create overlays, post widget events or advance the clock, call run_frame
// and compare the journal. The ids returned by the add operations index runtime.overlays.
struct Fired {
    int event;
    std::int64_t p1, p2;
};

// The fields are static because the nested Test_host has no pointer to the fixture. They therefore
// survive from one test to the next, and SetUp has to reset each of them.
class Presentation : public Kit {
  protected:
    static inline std::uint32_t record_flags = 0;
    static inline int record_background = 0;
    static inline std::vector<Fired> fired;
    static inline std::int64_t params[8] = {};
    static inline std::string string_register_0;
    static inline int tableau_meshes_made = 0;
    static inline int display_meshes = 1;
    // A plain function pointer accepts only lambdas without captures, so a hook reaches the
    // runtime through current_presentation_runtime.
    static inline void (*on_load)() = nullptr;

    // The module and the script engine as the test's records, journals and quads.
    struct Test_host : Null_presentation_host {
        // Gives the same record for whatever presentation is asked for. Tests set the two fields
        // before show, which is when they matter.
        bool presentation_record(int, std::uint32_t& flags, int& background) override {
            flags = record_flags;
            background = record_background;
            return true;
        }
        void fire_event(int, int event) override {
            // Copies parameters 1 and 2 now, because the next event may overwrite them.
            fired.push_back({event, params[0], params[1]});
            // Runs inside show, after the load event has been journaled, so the hook can already
            // add overlays.
            if (event == presentation_event_load && on_load) on_load();
        }
        // Parameters are numbered from 1 and stored from 0, so n must lie between 1 and 8.
        void set_trigger_parameter(int n, std::int64_t value) override { params[n - 1] = value; }
        void set_string_register(int n, const qorString& text) override {
            if (n == 0) string_register_0 = text.c_str();
        }
        // Returns a new mesh at each call, since the widget that receives it takes it over. The
        // 0.1 width is what the image overlay tests measure.
        qorMesh* create_module_mesh(int) override { return quad(0.1f, 0.05f); }
        int create_item_display_meshes(int, float, qorMesh* (&out)[3]) override {
            // display_meshes must stay within 0 to 3, the length of out. Entries past the count
            // are left untouched.
            for (int k = 0; k < display_meshes; ++k)
                out[k] = quad(0.05f, 0.05f);
            return display_meshes;
        }
        qorMesh* create_tableau_mesh(int, int) override {
            // The count lets a test see that a button asked for two separate meshes and did not
            // share one.
            ++tableau_meshes_made;
            return quad(0.2f, 0.2f);
        }
    };

    Presentation_runtime runtime;
    Test_host host;
    qorPopup* window = nullptr;

    void SetUp() override {
        Kit::SetUp();
        // Overlays look up their skins by name while they are being created, so the pieces have to
        // be registered before a test adds any.
        for (const char* name :
             {"slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark", "scrollbar_new_light",
              "scrollbar_new_mid", "scrollbar_new_dark", "slider_hor", "handle_hor", "progressbar",
              "progressbar_handle", "medium_button", "medium_button_down"})
            add_piece(name, 0.02f, 0.02f);
        record_flags = 0;
        record_background = 0;
        fired.clear();
        for (std::int64_t& p : params)
            p = 0;
        string_register_0.clear();
        tableau_meshes_made = 0;
        display_meshes = 1;
        on_load = nullptr;
        // The host is a member of this fixture, so TearDown must detach it before the fixture is
        // destroyed.
        set_presentation_host(host);
        window = new_window();
    }

    void TearDown() override {
        // Clears the runtime's list while the widgets still exist; Kit::TearDown comes last.
        runtime.clear_overlays();
        reset_presentation_host();
        Kit::TearDown();
    }

    // The window belongs to the UI manager once it is added as a root, and clear_screen frees it.
    static qorPopup* new_window() {
        auto* w = new qorPopup(qorString("window"));
        w->set_size(1.0f, 0.75f);
        UI_manager.add_root(w);
        return w;
    }

    static qorMesh* quad(float w, float h) {
        auto* mesh = new qorMesh;
        mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, 0xffffffff);
        // Overlay extents are taken from the mesh's box, so it has to be computed before the mesh
        // is handed out.
        mesh->compute_bounding_box();
        return mesh;
    }

    // Measures the mesh's geometry, not the widget's size, so it shows whether a resize really
    // reached the vertices.
    static float width_of(const qorMesh* mesh) {
        qorVector lo, hi;
        box_of(mesh, lo, hi);
        return hi.x - lo.x;
    }

    // Without a list of elements the runtime has nothing to place its root below.
    int show(const std::vector<Window_element>* elements = nullptr) {
        return show_presentation_in_window(runtime, *window, 4, elements);
    }

    std::vector<int> events() const {
        std::vector<int> out;
        for (const Fired& f : fired)
            out.push_back(f.event);
        return out;
    }
};

} // namespace

TEST_F(Presentation, IdsCountFromZeroAndStartAgainAfterAWindowSwitch) {
    // show returns the number of the presentation it was given, here 4.
    EXPECT_EQ(show(), 4);
    EXPECT_EQ(current_presentation_runtime, &runtime);
    EXPECT_EQ(events(), std::vector<int>{presentation_event_load});
    ASSERT_NE(runtime.root, nullptr);
    EXPECT_EQ(runtime.root->name, "window_presentation");
    for (int expected : {0, 1, 2})
        EXPECT_EQ(runtime.add_text_overlay(qorString("line"), 0), expected);

    // The switch frees the widgets: the list goes first, so nothing points at freed widgets.
    UI_manager.clear_screen();
    // No call on the runtime is made: clearing the screen alone empties the list, the root and the
    // current runtime.
    EXPECT_TRUE(runtime.overlays.empty());
    EXPECT_EQ(current_presentation_runtime, nullptr);
    EXPECT_EQ(runtime.root, nullptr);

    // The old pointer refers to a freed popup, so a new window is needed before show. Ids then
    // begin at 0 again although three were used before.
    window = new_window();
    show();
    EXPECT_EQ(runtime.add_button_overlay(qorString("again"), 0), 0);
}

TEST_F(Presentation, OverlaysMadeByTheLoadEventAreThere) {
    // The hook works only because the root and the current runtime are set before the load event
    // is fired.
    on_load = [] { current_presentation_runtime->add_text_overlay(qorString("made at load"), 0); };
    show();
    ASSERT_EQ(runtime.overlays.size(), 1u);
    EXPECT_EQ(runtime.overlays[0]->parent, runtime.root);
}

TEST_F(Presentation, TheRootGoesBelowTheWindowsOwnElementsOnlyWhenItCan) {
    // With just these added, the window's children have the indices 0, 1 and 2.
    qorWidget_base* children[3];
    for (qorWidget_base*& child : children) {
        child = new qorWidget_base;
        window->add_child(child);
    }
    record_flags = 0x1;
    // The earliest element without flag 0x1 is the last child: the root is appended.
    std::vector<Window_element> last{{children[0], 0x1}, {children[2], 0}};
    // Element 0 carries flag 0x1 and is passed over, which leaves children[2] at the end. Nothing
    // could follow the root there, so it is appended, with a depth step of 10.
    show(&last);
    EXPECT_EQ(window->children.back(), runtime.root);
    EXPECT_FLOAT_EQ(runtime.root->depth_step, 10.0f);

    // Takes the previous root out again, so the window is back to three children and the indices
    // below hold.
    window->remove_child(runtime.root, true);
    // The order in the window counts, not the order in the list: children[2] is listed first, yet
    // children[1] comes earlier in the window. The root takes index 1 and pushes that child to 2,
    // which makes four children.
    std::vector<Window_element> middle{{children[2], 0}, {children[1], 0}};
    show(&middle);
    ASSERT_EQ(window->children.size(), 4u);
    EXPECT_EQ(window->children[1], runtime.root);

    window->remove_child(runtime.root, true);
    // Without a list the root is appended even though the record still has flag 0x1, and its depth
    // step is 100.
    show(nullptr);
    EXPECT_EQ(window->children.back(), runtime.root);
    EXPECT_FLOAT_EQ(runtime.root->depth_step, 100.0f);
}

TEST_F(Presentation, OnlyABackgroundMeshAboveZeroIsSet) {
    // Zero means no background here, although 0 could look like a valid mesh number.
    record_background = 0;
    show();
    EXPECT_EQ(runtime.root->meshes[widget_slot_background], nullptr);
    record_background = 2;
    show();
    EXPECT_NE(runtime.root->meshes[widget_slot_background], nullptr);
}

TEST_F(Presentation, TheFrameEventCarriesWholeMillisecondsSinceTheShow) {
    // Time passes before show so that a frame event counting from the clock's start would give
    // 6234 and fail.
    advance(5.0f);
    show();
    advance(1.2347f);
    runtime.run_frame();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].event, presentation_event_frame);
    // 1.2347 s is 1234.7 ms, and the fraction is cut off, not rounded.
    EXPECT_EQ(fired[1].p1, 1234);
}

TEST_F(Presentation, ValueChangesCarryTheValueEachTypeGives) {
    show();
    const int slider = runtime.add_slider_overlay(-10, 10);
    const int box = runtime.add_simple_text_box_overlay();
    const int toggle = runtime.add_toggle_button_overlay(1, 2);
    struct Case {
        float value;
        std::int64_t expected;
    };
    // The negative case shows that the value is cut toward zero: -2.9 gives -2, where rounding
    // down would give -3.
    for (const Case& c : {Case{2.9f, 2}, Case{-2.9f, -2}}) {
        // Removes earlier entries, the load event included, so the frame event is at index 0 and
        // the value event at index 1.
        fired.clear();
        runtime.overlays[slider]->float_value = c.value;
        // Posting only marks the widget; run_frame is what picks the mark up and turns it into a
        // presentation event.
        runtime.overlays[slider]->post_event(widget_event_activated);
        runtime.run_frame();
        ASSERT_EQ(fired.size(), 2u);
        EXPECT_EQ(fired[1].event, presentation_event_value);
        EXPECT_EQ(fired[1].p1, slider);
        EXPECT_EQ(fired[1].p2, c.expected) << c.value;
    }

    // A text box leaves parameter 2 as it was and puts its text into string register 0.
    fired.clear();
    // A recognisable value, so that a write of 0 or of the widget's own value would be noticed.
    params[1] = 77;
    runtime.overlays[box]->set_text(qorString("Ilse"));
    runtime.overlays[box]->post_event(widget_event_activated);
    runtime.run_frame();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].p1, box);
    EXPECT_EQ(fired[1].p2, 77) << "parameter 2 stays as it was";
    EXPECT_EQ(string_register_0, "Ilse");

    fired.clear();
    static_cast<qorImage_button_widget*>(runtime.overlays[toggle])->pressed = 1;
    // Posts three marks at once to fix the order in which one frame reports them: mouse, value,
    // press. Scripts would see that order whatever the order of the bits.
    runtime.overlays[toggle]->post_event(widget_event_activated | widget_mouse_entered | widget_left_pressed);
    runtime.run_frame();
    ASSERT_EQ(events(), (std::vector<int>{presentation_event_frame, presentation_event_mouse,
                                          presentation_event_value, presentation_event_press}));
    EXPECT_EQ(fired[2].p2, 1) << "a toggle reports its pressed state";
    EXPECT_EQ(fired[3].p2, 0);
}

TEST_F(Presentation, AChangeOfAnotherTypeLeavesParameterTwoAlone) {
    show();
    const int button = runtime.add_game_button_overlay(qorString("Go"));
    // Set after show and kept through the frame event, so the value event at index 2 still sees
    // 41. Index 0 is the load event, as nothing was cleared.
    params[1] = 41;
    runtime.overlays[button]->post_event(widget_event_activated);
    runtime.run_frame();
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].p2, 41);
}

TEST_F(Presentation, TheWheelScrollsTheNearestScrollArea) {
    show();
    // Long enough to overflow the 0.1 x 0.05 view set below, so that there is something to scroll.
    const qorString long_text(
        "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p");
    const int near = runtime.add_text_overlay(long_text, 0x2000);
    const int far = runtime.add_text_overlay(long_text, 0x2000);
    for (int id : {near, far}) {
        // The text is set again after the view has shrunk, so that it is laid out for the new
        // size.
        runtime.set_overlay_view_size(id, 0.1f, 0.05f);
        runtime.set_overlay_text(id, long_text);
    }
    runtime.set_overlay_position(near, 0.1f, 0.1f);
    runtime.set_overlay_position(far, 0.6f, 0.5f);
    qorScrollbar_widget* near_bar = runtime.scroll_area(near)->vertical_bar;
    qorScrollbar_widget* far_bar = runtime.scroll_area(far)->vertical_bar;
    const float near_before = near_bar->float_value, far_before = far_bar->float_value;
    // The pointer is 0.15 across and 0.02 up from the near area's position, but 0.35 across and
    // 0.38 down from the far one's.
    UI_manager.mouse_x = 0.25f;
    UI_manager.mouse_y = 0.12f;
    UI_manager.wheel_sum = -600;
    runtime.run_frame();
    // The sum lives in the global UI manager, so it is put back for whatever runs next.
    UI_manager.wheel_sum = 0;
    EXPECT_NE(near_bar->float_value, near_before);
    EXPECT_EQ(far_bar->float_value, far_before);
    // The scrolled bar is also marked as activated, just as if the player had moved it.
    EXPECT_TRUE(near_bar->take_event(widget_event_activated));
}

TEST_F(Presentation, TheTimeIsUpInTheFirstFrameThatTookLongerThanTheDuration) {
    show();
    // A duration of 0 tests the limit itself: 0 elapsed is not longer than 0, while 0.01 is. The
    // comparison is strict.
    runtime.duration = 0.0f;
    EXPECT_FALSE(runtime.time_is_up()) << "no time has passed";
    advance(0.01f);
    EXPECT_TRUE(runtime.time_is_up());
}

TEST_F(Presentation, CreationsMakeTheirWidgetsWithTheirDefaults) {
    show();
    // 0x10 and 0x8000 are kept, 0x1 falls to the mask, and 0x200 is added although it was not
    // asked for.
    const int text = runtime.add_text_overlay(qorString("t"), 0x10 | 0x8000 | 0x1);
    const int button = runtime.add_button_overlay(qorString("b"), 0x2000 | 0x10);
    const int image = runtime.add_image_overlay(3);
    const int slider = runtime.add_slider_overlay(2, 9);
    const int progress = runtime.add_progress_overlay(0, 100);
    const int game = runtime.add_game_button_overlay(qorString("g"));
    const int toggle = runtime.add_toggle_button_overlay(1, 2);
    const int picture = runtime.add_image_button_overlay(1, 2);

    // These references are to the widgets, not to the vector's entries, so they would stay good if
    // the vector grew.
    const qorWidget_base& t = *runtime.overlays[text];
    EXPECT_EQ(t.get_widget_type(), 0);
    EXPECT_EQ(t.text_flags, 0x8000u | 0x10u | 0x200u) << "0x8000 drops 0x100; bits outside the mask go";
    EXPECT_LT(t.size_x, 0.9f) << "0x200 fits the widget to its text";
    const qorWidget_base& b = *runtime.overlays[button];
    EXPECT_EQ(b.get_widget_type(), 1) << "0x2000 makes no scroll area of a button";
    EXPECT_EQ(b.text_flags, 0x10u | 0x200u);
    EXPECT_EQ(b.highlight_colour, 0xFF55FF50u);
    EXPECT_EQ(runtime.overlays[image]->text_flags, 0x300u);
    // The width is the 0.1 of the quad made by create_module_mesh.
    EXPECT_FLOAT_EQ(runtime.overlays[image]->size_x, 0.1f) << "extents from the mesh";
    const qorWidget_base& s = *runtime.overlays[slider];
    EXPECT_FLOAT_EQ(s.size_x, 0.25f);
    EXPECT_FLOAT_EQ(s.float_min, 2.0f);
    EXPECT_FLOAT_EQ(s.float_max, 9.0f);
    // A new slider starts at its minimum, here 2, and not at 0, which would lie outside its range.
    EXPECT_FLOAT_EQ(s.float_value, 2.0f);
    EXPECT_EQ(runtime.overlays[progress]->get_widget_type(), 3);
    const qorWidget_base& g = *runtime.overlays[game];
    EXPECT_FLOAT_EQ(g.size_x, 0.148f);
    EXPECT_FLOAT_EQ(g.scale_x, 0.148f);
    EXPECT_FLOAT_EQ(g.scale_y, 0.04f);
    EXPECT_EQ(g.highlight_colour, 0xFF007700u);
    // Toggle and image buttons share one class, and the mode alone tells them apart: 1 is a
    // toggle, 0 is not.
    EXPECT_EQ(static_cast<qorImage_button_widget*>(runtime.overlays[toggle])->mode, 1);
    EXPECT_EQ(static_cast<qorImage_button_widget*>(runtime.overlays[picture])->mode, 0);
    for (qorWidget_base* overlay : runtime.overlays)
        EXPECT_EQ(overlay->parent, runtime.root);
}

TEST_F(Presentation, AScrolledTextIsAScrollAreaWhoseBarStaysOnTheRoot) {
    show();
    const int outer = runtime.add_text_overlay(qorString("outer"), 0x2000);
    // From here on new overlays go into the outer area's content until the container is set to -1.
    runtime.set_current_container(outer);
    const int inner = runtime.add_text_overlay(qorString("inner"), 0x20000);
    EXPECT_EQ(inner, 1) << "the bar and the text take no id";
    // Flag 0x20000 also makes a scroll area, as 0x2000 does.
    qorScrollable_widget* area = runtime.scroll_area(inner);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->parent, runtime.scroll_area(outer)->content);
    // The bar hangs on the root although its area is nested. Inside the outer content it would
    // move along when that content is scrolled.
    EXPECT_EQ(area->vertical_bar->parent, runtime.root);
    EXPECT_EQ(area->name, "window_presentation_s");
    EXPECT_FLOAT_EQ(area->fixed_view_y, 0.1f);
    // A plain text added now lands in the outer area's content too.
    const int plain = runtime.add_text_overlay(qorString("p"), 0);
    EXPECT_EQ(runtime.overlays[plain]->parent, runtime.scroll_area(outer)->content);
    runtime.set_current_container(-1);
    EXPECT_EQ(runtime.overlays[runtime.add_text_overlay(qorString("q"), 0)]->parent, runtime.root);
}

TEST_F(Presentation, TableauAndItemPicturesFillTheirSlots) {
    show();
    const int button = runtime.add_tableau_button_overlay(-1, 0, 7);
    // One mesh for each of the two states. The slots must not share a mesh, because a widget's
    // slots are separate owners.
    EXPECT_EQ(tableau_meshes_made, 2);
    EXPECT_NE(runtime.overlays[button]->meshes[widget_slot_up], nullptr);
    EXPECT_NE(runtime.overlays[button]->meshes[widget_slot_down], nullptr);
    EXPECT_NE(runtime.overlays[button]->meshes[widget_slot_up],
              runtime.overlays[button]->meshes[widget_slot_down]);

    display_meshes = 1;
    const int item = runtime.add_item_overlay(3);
    const qorWidget_base& w = *runtime.overlays[item];
    // The meshes fill the slots from 1 upward, so a single one leaves slots 2 and 3 null.
    EXPECT_NE(w.meshes[1], nullptr);
    EXPECT_EQ(w.meshes[2], nullptr);
    EXPECT_EQ(w.meshes[3], nullptr);
    EXPECT_EQ(w.meshes[1]->sort_order, 130);
    // `animated` runs parallel to `overlays` and is indexed by the same id.
    EXPECT_EQ(runtime.animated[static_cast<std::size_t>(item)], 0);

    display_meshes = 3;
    const qorWidget_base& three = *runtime.overlays[runtime.add_item_overlay(3)];
    qorVector lo, hi;
    box_of(three.meshes[3], lo, hi);
    // The quad is made at z = 0, so the box's lower z shows the shift directly.
    EXPECT_FLOAT_EQ(lo.z, -2.0f) << "the third is moved back by 2";
}

TEST_F(Presentation, PositionsAreTheTextAnchor) {
    show();
    const int centred = runtime.add_text_overlay(qorString("c"), 0x10);
    // The size is set before the position, because the anchor offset is worked out from the
    // widget's size at that moment.
    runtime.overlays[centred]->set_size(0.2f, 0.1f);
    runtime.set_overlay_position(centred, 0.5f, 0.5f);
    // 0x10 centres across only: x becomes 0.5 - 0.2 / 2 = 0.4, and y stays at 0.5.
    EXPECT_FLOAT_EQ(runtime.overlays[centred]->position_x + 0.1f, 0.5f);
    EXPECT_FLOAT_EQ(runtime.overlays[centred]->position_y, 0.5f);
    const int right = runtime.add_text_overlay(qorString("r"), 0x8 | 0x1000);
    runtime.overlays[right]->set_size(0.2f, 0.1f);
    runtime.set_overlay_position(right, 0.5f, 0.5f);
    // 0x8 puts the right edge at the anchor, 0.5 - 0.2 = 0.3. 0x1000 centres upward, 0.5 - 0.1 / 2
    // = 0.45.
    EXPECT_FLOAT_EQ(runtime.overlays[right]->position_x, 0.3f);
    EXPECT_FLOAT_EQ(runtime.overlays[right]->position_y, 0.45f);
}

TEST_F(Presentation, SizesScaleMeshesFromTheLastSize) {
    show();
    const int image = runtime.add_image_overlay(1);
    qorMesh* mesh = runtime.overlays[image]->meshes[widget_slot_background];
    // The mesh starts 0.1 wide at size 1. Size 2 scales it by 2 / 1 to 0.2, and the repeated call
    // scales by 2 / 2 = 1. Scaling by the size itself would give 0.4 the second time.
    runtime.set_overlay_size(image, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(width_of(mesh), 0.2f);
    runtime.set_overlay_size(image, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(width_of(mesh), 0.2f) << "the second time by 1";

    // Size 0 flattens the mesh; a later size has no ratio to scale by and leaves it flat, not NaN.
    runtime.set_overlay_size(image, 0.0f, 0.0f);
    runtime.set_overlay_size(image, 3.0f, 3.0f);
    runtime.set_overlay_size(image, NAN, 1.0f);
    // A finite but huge size overflows once scaled; it is ignored like NaN, and so is a huge position.
    runtime.set_overlay_size(image, 3.4e38f, 1.0f);
    runtime.set_overlay_position(image, -3.4e38f, 0.5f);
    // A vanishing size is 0, so the next one finds no ratio rather than an overflowing one.
    runtime.set_overlay_size(image, 9e-44f, 1.0f);
    // Had 9e-44 been kept as the last size, 2 / 9e-44 would exceed the largest float, about
    // 3.4e38, and give infinity.
    runtime.set_overlay_size(image, 2.0f, 1.0f);
    // Checks each vertex because one NaN or infinity would survive any later scaling.
    for (const qorMesh_position& p : mesh->get_positions()) {
        EXPECT_TRUE(std::isfinite(p.base.x));
        EXPECT_TRUE(std::isfinite(p.base.y));
    }
    // The last valid size is recorded even though the flattened mesh can no longer follow it.
    EXPECT_FLOAT_EQ(runtime.overlays[image]->scale_x, 2.0f);
    EXPECT_TRUE(std::isfinite(runtime.overlays[image]->position_x));
}

TEST_F(Presentation, AResizedComboLabelLaysItsArrowsAndLabelOutAgain) {
    // The arrows and the title panel find these pieces by name on creation, so they are registered
    // before the overlay is added.
    for (const char* name :
         {"cb_ui_comp_arrow_l_d", "cb_ui_comp_arrow_l_p", "cb_ui_comp_arrow_l_hl", "cb_ui_comp_arrow_r_d",
          "cb_ui_comp_arrow_r_p", "cb_ui_comp_arrow_r_hl", "cb_ui_title_panel"})
        add_piece(name, 0.02f, 0.02f);
    show();
    const int id = runtime.add_combo_label_overlay();
    auto& combo = static_cast<qorCombo_label_widget&>(*runtime.overlays[id]);
    runtime.set_overlay_position(id, 0.3f, 0.4f);
    combo.add_item(qorString("normal"));
    // The references below are taken once, so a resize has to lay out these same child widgets and
    // not replace them.
    ASSERT_TRUE(combo.left_arrow && combo.right_arrow && combo.label);
    const qorWidget_base& left = *combo.left_arrow;
    const qorWidget_base& right = *combo.right_arrow;
    const qorWidget_base& label = *combo.label;
    // The layout is written in multiples of this unit. Left arrow 1.1, panel 6.0 and right arrow
    // 1.1 sit side by side: the panel ends at 1.1 + 6.0 = 7.1, where the right arrow begins.
    constexpr float k = 0.04f;
    // As created (the size 1 x 1), then resized; shrinking back checks that stretched images stretch again.
    struct Case {
        float x, y;
        bool resize;
    };
    for (const Case c :
         {Case{1.0f, 1.0f, false}, Case{2.0f, 2.0f, true}, Case{1.5f, 0.5f, true}, Case{1.0f, 1.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.x << " x " << c.y);
        // The first case skips the call and so checks the layout made on creation.
        if (c.resize) runtime.set_overlay_size(id, c.x, c.y);
        EXPECT_FLOAT_EQ(combo.size_x, 8.2f * k * c.y) << "both sides follow the height";
        EXPECT_FLOAT_EQ(combo.size_y, k * c.y);

        EXPECT_FLOAT_EQ(left.position_x, 0.0f);
        EXPECT_FLOAT_EQ(left.size_x, 1.1f * k * c.x);
        EXPECT_FLOAT_EQ(left.size_y, k * c.y);
        EXPECT_FLOAT_EQ(right.position_x, 7.1f * k * c.x);
        EXPECT_FLOAT_EQ(right.position_y, 0.0f);
        // The absolute position is checked as well, since a child can have a new relative position
        // and still be drawn at its old place.
        EXPECT_FLOAT_EQ(right.absolute_x, combo.absolute_x + 7.1f * k * c.x);
        EXPECT_FLOAT_EQ(right.size_x, 1.1f * k * c.x);
        for (const qorWidget_base* arrow : {&left, &right})
            for (int slot : {widget_slot_up, widget_slot_down, widget_slot_highlight}) {
                ASSERT_NE(arrow->meshes[slot], nullptr);
                qorVector lo, hi;
                box_of(arrow->meshes[slot], lo, hi);
                // The vertices have been scaled by one ratio after another, so rounding adds up
                // and a small tolerance is used.
                EXPECT_NEAR(hi.x - lo.x, 1.1f * k * c.x, 1e-6f) << "slot " << slot;
                EXPECT_NEAR(hi.y - lo.y, k * c.y, 1e-6f) << "slot " << slot;
            }

        EXPECT_FLOAT_EQ(label.position_x, 1.1f * k * c.x);
        // The text area is what remains of the 6.0 panel after the inset of 0.472 checked below:
        // 6.0 - 0.472 = 5.528.
        EXPECT_FLOAT_EQ(label.size_x, 5.528f * k * c.x);
        EXPECT_FLOAT_EQ(label.size_y, 0.707f * k * c.y);
        EXPECT_FLOAT_EQ(label.text_position_x, 0.472f * k * c.x);
        EXPECT_FLOAT_EQ(label.text_position_y, 0.35f * k * c.y);
        EXPECT_FLOAT_EQ(label.text_size_y, 0.02f * c.y);
        EXPECT_NEAR(width_of(label.meshes[widget_slot_up]), 6.0f * k * c.x, 1e-6f)
            << "the panel spans the gap";
        EXPECT_EQ(label.display_text, qorString("normal"));
    }
}

TEST_F(Presentation, ValuesRangesDepthsAndButtonModes) {
    show();
    const int slider = runtime.add_slider_overlay(0, 1);
    // 5 lies above the maximum of 1, so the value is held at 1.
    runtime.set_overlay_value(slider, 5);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->float_value, 1.0f);
    runtime.set_overlay_range(slider, 0, 1000, 1000);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->float_min, 0.0f);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->float_max, 1.0f);
    // The last argument divides the limits: 200 / 1000 = 0.2 and 400 / 1000 = 0.4. The old value
    // 1.0 is then pulled down to 0.4.
    runtime.set_overlay_range(slider, 200, 400, 1000);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->float_value, 0.4f) << "clamped into the new range";

    // 999 is refused and leaves the bias at 0, while 998 is taken. The -99 below is refused too,
    // so the bias keeps its last accepted value and is not clamped.
    runtime.set_overlay_depth(slider, 999);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->depth_bias, 0.0f);
    runtime.set_overlay_depth(slider, 998);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->depth_bias, 998.0f);
    runtime.set_overlay_depth(slider, -99);
    EXPECT_FLOAT_EQ(runtime.overlays[slider]->depth_bias, 998.0f);

    const int toggle = runtime.add_toggle_button_overlay(1, 2);
    auto& button = static_cast<qorImage_button_widget&>(*runtime.overlays[toggle]);
    // For a toggle the value sets the pressed state; 7 is beyond the range and ends as int_value 2
    // with the button pressed.
    runtime.set_overlay_value(toggle, 7);
    EXPECT_EQ(button.int_value, 2);
    EXPECT_EQ(button.pressed, 1);
    // Leaves toggle mode, which changes what set_overlay_value does to the very same widget: from
    // now on it switches the button on or off and leaves `pressed` alone.
    runtime.set_overlay_button_mode(toggle, 1, 0);
    EXPECT_EQ(button.mode, 3);
    runtime.set_overlay_value(toggle, 0);
    EXPECT_TRUE(button.state_flags & widget_disabled) << "mode 3 is not a toggle: the value disables";
    EXPECT_EQ(button.pressed, 1);
    runtime.set_overlay_value(toggle, 1);
    EXPECT_FALSE(button.state_flags & widget_disabled);
}

TEST_F(Presentation, TimedChangesRaiseTheDuration) {
    show();
    const int text = runtime.add_text_overlay(qorString("fade"), 0);
    runtime.duration = 1.0f;
    advance(3.0f);
    // The change starts 3 s after the show and ends at 3 + 2 = 5, past the old duration of 1.
    // Raising the duration to 6 keeps the presentation open until the change is over.
    runtime.animate_overlay(text, 0, 2.0f, 0xFF00FF00u, 0, 0);
    EXPECT_FLOAT_EQ(runtime.duration, 6.0f);
    runtime.animate_overlay(text, 1, 0.5f, 0x80, 0, 0);
    EXPECT_FLOAT_EQ(runtime.duration, 6.0f) << "a shorter change does not shorten it";
}

TEST_F(Presentation, OverlaysMoveOnlyIntoScrollAreas) {
    show();
    const int area = runtime.add_text_overlay(qorString("area"), 0x2000);
    const int text = runtime.add_text_overlay(qorString("text"), 0);
    const int other = runtime.add_text_overlay(qorString("other"), 0);
    // The target is a plain text without a content widget, so the move is ignored and the parent
    // stays as it was.
    runtime.move_overlay(text, other);
    EXPECT_EQ(runtime.overlays[text]->parent, runtime.root);
    runtime.move_overlay(text, area);
    EXPECT_EQ(runtime.overlays[text]->parent, runtime.scroll_area(area)->content);
    // Without this rule the area would become a descendant of its own content, a loop in the
    // widget tree.
    runtime.move_overlay(area, area);
    EXPECT_EQ(runtime.overlays[area]->parent, runtime.root) << "an area does not go into itself";
    // -1 stands for the root, as it does in set_current_container.
    runtime.move_overlay(text, -1);
    EXPECT_EQ(runtime.overlays[text]->parent, runtime.root);
}

TEST_F(Presentation, ColoursAndAlphasKeepWhatTheyDoNotSet) {
    show();
    const int text = runtime.add_text_overlay(qorString("t"), 0);
    runtime.set_overlay_alpha(text, 0x40);
    // The colour's top byte is ignored: 0x00 does not make the text transparent, and the alpha
    // 0x40 set before stays.
    runtime.set_overlay_color(text, 0x00123456);
    EXPECT_EQ(runtime.overlays[text]->colour, 0x40123456u);
    const int image = runtime.add_image_overlay(1);
    qorMesh* mesh = runtime.overlays[image]->meshes[widget_slot_background];
    runtime.set_overlay_alpha(image, 0x80);
    runtime.set_overlay_color(image, 0xFFABCDEF);
    // For an image the result is found on the mesh. The 0xFF on top of the new colour is dropped
    // in the same way, so 0x80 remains.
    EXPECT_EQ(mesh->colour, 0x80ABCDEFu);
}

// The overlays' meshes run a one-second loop through animation times 100 to 140; a mesh whose last key
// comes earlier stays on it.
TEST_F(Presentation, OverlayAnimationsLoopAndStopAtTheMeshsLastKey) {
    show();
    const int id = runtime.add_text_overlay(qorString("flag"), 0);
    auto* short_one = new qorMesh;
    // Times and keys are parallel lists, so both get two entries.
    short_one->anim_keys.times = {100, 110};
    short_one->anim_keys.keys.resize(2);
    auto* long_one = new qorMesh;
    long_one->anim_keys.times = {100, 140};
    long_one->anim_keys.keys.resize(2);
    qorWidget_base& overlay = *runtime.overlays[static_cast<std::size_t>(id)];
    // Writing to a slot directly does not free what it held, so the old meshes are deleted first.
    // Deleting a null slot is harmless.
    for (int slot : {8, 9})
        delete overlay.meshes[slot];
    overlay.meshes[8] = short_one;
    overlay.meshes[9] = long_one;
    // The time is 10.75 loops, and only the 0.75 counts: 100 + 0.75 * 40 = 130. The short mesh
    // ends at 110 and is held there. Multiplying by 3 before dividing by 4 matters, as 3 / 4 alone
    // would be 0 in integers.
    Clocks[application_clock] = 10 * ticks_per_unit + ticks_per_unit * 3 / 4;
    runtime.run_frame();
    EXPECT_FLOAT_EQ(short_one->anim_time, 110.0f);
    EXPECT_FLOAT_EQ(long_one->anim_time, 130.0f);
}
