// Tabs that report the pressed page and highlight under the mouse, and hyperlink texts: the link
// rectangles, their kinds and ids, the colours of the laid-out text and the clicks.
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorTab_widget.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Sets the coordinates without sending an event, so nothing reacts until the on_mouse call that
// follows reads them.
void mouse_at(float x, float y) {
    UI_manager.mouse_x = x;
    UI_manager.mouse_y = y;
}

class Tabs : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        for (const char* name :
             {"ui_options_bg", "ui_general_op_on", "ui_general_op_off", "ui_general_op_hl", "ui_video_op_on",
              "ui_video_op_off", "ui_video_op_hl", "ui_control_on", "ui_control_off", "ui_control_hl"})
            add_piece(name, 0.02f, 0.02f);
        // Two of these values decide the numbers in the tests. The mouse-event width of 0.14 is
        // 0.01 less than the 0.15 spacing that tabs_of passes, which leaves a narrow gap between
        // neighbouring tabs. The 0.52 offset is compared with the absolute mouse y, not with a
        // height inside the tab.
        variables = {{"tab_panel_posx", "0"},
                     {"tab_panel_posy", "0"},
                     {"tab_panel_sizex", "0.9"},
                     {"tab_panel_sizey", "0.5"},
                     {"tab_item_size_x", "0.14"},
                     {"tab_item_size_y", "0.06"},
                     {"tab_text_size_x", "0.14"},
                     {"tab_text_size_y", "0.05"},
                     {"tab_item_text_pos_x", "0.07"},
                     {"tab_item_text_pos_y", "0.02"},
                     {"tab_item_mouse_event_size_x", "0.14"},
                     {"tab_item_mouse_event_size_y", "0.05"},
                     {"tab_item_mouse_offset_y1", "0.52"}};
        root = new qorPopup(qorString("window"));
        root->set_size(1.0f, 0.75f);
        UI_manager.add_root(root);
    }
    // Tabs 13, 14 and 15 (or the given ids) 0.15 apart along y 0.5, page 13 shown.
    qorTab_widget& tabs_of(std::initializer_list<int> ids = {13, 14, 15}) {
        auto* t = new qorTab_widget(qorString("options"), 13, 0.15f);
        root->add_child(t);
        t->set_position(0.05f, 0.05f);
        t->set_size(0.9f, 0.6f);
        for (int id : ids)
            t->add_tab(qorString("Page"), id);
        // Only y is replaced, so the spacing that add_tab worked out stays. With the widget at
        // 0.05 the tabs land at y 0.05 + 0.45 = 0.5.
        for (qorTab_control_widget* tab : t->tabs)
            tab->set_position(tab->position_x, 0.45f);
        return *t;
    }
    // A tab without a picture has a null first mesh. Answering "none" lets a test compare that
    // case as a string instead of dereferencing null.
    static std::string image_of(const qorTab_control_widget& tab) {
        return tab.meshes[0] ? std::string(tab.meshes[0]->name.c_str()) : std::string("none");
    }

    qorPopup* root = nullptr;
};

TEST_F(Tabs, APressOnAnotherTabPostsItsIdAndTheCurrentOrAGapPostsNothing) {
    qorTab_widget& t = tabs_of();
    ASSERT_EQ(t.tabs.size(), 3u);
    // State 0 is the current page's tab and 1 another tab at rest; the highlight test adds 2 for a
    // tab lit by the mouse.
    EXPECT_EQ(t.tabs[0]->state, 0);
    EXPECT_EQ(t.tabs[2]->state, 1);
    EXPECT_EQ(image_of(*t.tabs[0]), "ui_general_op_on");
    EXPECT_EQ(image_of(*t.tabs[2]), "ui_control_off");
    EXPECT_NEAR(t.tabs[2]->position_x, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(t.tabs[2]->size_y, 0.05f) << "the mouse-event size last";

    // Presses at absolute y 0.52, inside the tabs, which reach from 0.5 to 0.55. The widget
    // handles the press wherever x falls, gap included, so the result comes from the activated
    // event. Taking that event here keeps one press from being counted again for the next.
    const auto press = [&](float x) {
        mouse_at(x, 0.05f + 0.45f + 0.02f);
        EXPECT_TRUE(t.on_mouse(widget_left_pressed));
        return t.take_event(widget_event_activated);
    };
    // The third tab starts at 0.05 + 0.3 = 0.35 and is 0.14 wide, so x 0.40 hits it.
    EXPECT_TRUE(press(0.05f + 0.3f + 0.05f));
    EXPECT_EQ(t.chosen_id, 15);
    EXPECT_EQ(sounds_played.size(), 1u);
    // The earlier press on tab 15 did not switch pages: 13 is still current, so its tab posts
    // nothing. chosen_id does follow the press back to 13, which means a changed chosen_id alone
    // does not prove that an event was posted.
    EXPECT_FALSE(press(0.05f + 0.05f)) << "the current page's tab";
    EXPECT_EQ(t.chosen_id, 13);
    // The first tab ends at 0.05 + 0.14 = 0.19 and the second starts at 0.20, so x 0.195 hits
    // neither and chosen_id keeps its last value.
    EXPECT_FALSE(press(0.05f + 0.145f)) << "between two tabs";
    EXPECT_EQ(t.chosen_id, 13);
}

TEST_F(Tabs, AnotherTabHighlightsWhileTheMouseIsOverItAboveTheLimit) {
    qorTab_widget& t = tabs_of();
    qorTab_control_widget& current = *t.tabs[0];
    qorTab_control_widget& video = *t.tabs[1];
    // x 0.3 lies in the second tab, which covers 0.20 to 0.34, and y 0.53 is just past the 0.52
    // limit. The events go straight to the tabs, without passing through the tab widget.
    mouse_at(0.3f, 0.53f);
    EXPECT_TRUE(current.on_mouse(widget_mouse_entered));
    EXPECT_EQ(current.state, 0) << "the current tab never highlights";
    EXPECT_TRUE(video.on_mouse(widget_mouse_entered));
    EXPECT_EQ(video.state, 2);
    EXPECT_EQ(image_of(video), "ui_video_op_hl");
    // y 0.51 is still inside the tab's rectangle, yet the highlight goes out: the limit is checked
    // again while the mouse stays over the tab, not just when it enters.
    mouse_at(0.3f, 0.51f); // below tab_item_mouse_offset_y1
    EXPECT_TRUE(video.on_mouse(widget_mouse_over));
    EXPECT_EQ(video.state, 1);
    EXPECT_EQ(image_of(video), "ui_video_op_off");
    mouse_at(0.3f, 0.53f);
    video.on_mouse(widget_mouse_over);
    EXPECT_EQ(video.state, 2);
    EXPECT_TRUE(video.on_mouse(widget_mouse_left));
    EXPECT_EQ(video.state, 1);
    EXPECT_FALSE(video.on_mouse(widget_left_pressed)) << "presses are the tab widget's";
    EXPECT_FALSE(video.has_event(widget_left_pressed));

    // Without the limit every hover highlights.
    variables.erase("tab_item_mouse_offset_y1");
    // y 0.01 would fail the 0.52 limit and is far outside the tab. It highlights all the same, so
    // the variable is looked up at the time of the event and the handler relies on the event
    // itself for whether the mouse is over the tab.
    mouse_at(0.3f, 0.01f);
    video.on_mouse(widget_mouse_over);
    EXPECT_EQ(video.state, 2);
}

TEST_F(Tabs, ATabWithoutAKnownIdShowsOnlyItsCaption) {
    struct Translating : Kit_ui_host {
        qorString translate(const char* key) override {
            return qorString(std::string(key) == "ui_page" ? "Seite" : key);
        }
    } translating;
    // The translating host has to be in place before tabs_of adds the first tab, so that the
    // captions pass through translate. "Page" is not a key it knows and comes back unchanged.
    const Scoped_ui_host scoped(translating);
    qorTab_widget& t = tabs_of({13, 20});
    t.add_tab(qorString("ui_page"), 21);
    EXPECT_EQ(image_of(*t.tabs[1]), "none");
    EXPECT_EQ(t.tabs[1]->display_text, qorString("Page"));
    EXPECT_EQ(t.tabs[2]->display_text, qorString("Seite"));
}

TEST_F(Tabs, TheCurrentTabIsDrawnInFrontOfThePanelAndTheOthersBehind) {
    qorTab_widget& t = tabs_of();
    // Drops whatever was drawn earlier, so the indices below count this one update.
    drawn_meshes().clear();
    float depth = 0.0f;
    t.update_meshes(UI_manager.main_context, depth, 0.0f, 0.0f, 1.0f, 0.75f);
    // Drawn in order from one depth: what comes later lies in front.
    int panel = -1, current = -1, other = -1;
    for (std::size_t i = 0; i < drawn_meshes().size(); ++i) {
        const std::string name = drawn_meshes()[i].mesh->name.c_str();
        if (name == "ui_options_bg") panel = static_cast<int>(i);
        if (name == "ui_general_op_on") current = static_cast<int>(i);
        if (name == "ui_control_off") other = static_cast<int>(i);
    }
    ASSERT_GE(panel, 0);
    EXPECT_GT(current, panel);
    EXPECT_LT(other, panel);
    // An undrawn tab would leave other at -1 and still pass the check that it comes before the
    // panel, so its presence is checked separately. The current tab needs no such check, because
    // being greater than panel already rules out -1.
    EXPECT_GE(other, 0);
}

// ---- hyperlinks

class Links : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        root = new qorPopup(qorString("root"));
        UI_manager.add_root(root);
    }
    // Text size 0.02 (a glyph 0.01 wide), left-aligned from x 0 with the first baseline at 0.05.
    qorHyperlink_text_widget& link_text(const char* text, float width = 1.0f) {
        // The text goes in last, once the width, flags, size and position that its layout depends
        // on are set.
        auto* w = new qorHyperlink_text_widget;
        root->add_child(w);
        w->set_position(0.1f, 0.2f);
        w->set_size(width, 0.2f);
        w->set_text_flags(0x100);
        w->set_text_size(0.02f, 0.02f);
        w->set_text_position(0.0f, 0.05f);
        w->set_text(qorString(text));
        return *w;
    }
    // The colour of the glyph whose left edge is at x (relative to the widget; the last glyph with an
    // edge there, so not the one ending there), 0 when none is.
    static std::uint32_t colour_at(const qorHyperlink_text_widget& w, float x) {
        std::uint32_t found = 0;
        for (const qorMesh_vertex& v : w.meshes[widget_slot_text]->get_vertices()) {
            const qorVector& p = w.meshes[widget_slot_text]->get_positions()[v.position].base;
            // Only x is compared, and a later match replaces an earlier one. When glyphs on two
            // lines share a left edge, the colour returned is the one from the lower line, which
            // is laid out later.
            if (std::abs(p.x - x) < 1e-5f) found = v.colour;
        }
        return found;
    }
    // Takes a point relative to the widget and adds its absolute position, because the manager's
    // mouse coordinates are absolute.
    void hover(qorHyperlink_text_widget& w, float x, float y) {
        mouse_at(w.absolute_x + x, w.absolute_y + y);
        w.on_mouse(widget_mouse_over);
    }

    qorPopup* root = nullptr;
};

TEST_F(Links, ATroopLinkIsBlueRedUnderTheMouseAndTheRestBlack) {
    qorHyperlink_text_widget& w = link_text("Hello <trp=12>captain</trp>!");
    ASSERT_EQ(w.rect_starts.size(), 1u);
    ASSERT_EQ(w.rect_ends.size(), 1u);
    EXPECT_EQ(w.kinds[0], link_troop);
    EXPECT_EQ(w.object_ids[0], 12);
    EXPECT_EQ(w.link_indices[0], 0);
    // Tags take up no width: "Hello " is six glyphs of 0.01, so the link starts at 0.06, and the
    // seven of "captain" end it at 0.13. Vertically the rectangle runs from the baseline up by 0.9
    // of the text size, from 0.05 to 0.068.
    EXPECT_NEAR(w.rect_starts[0].x, 0.06f, 1e-6f);
    EXPECT_NEAR(w.rect_ends[0].x, 0.13f, 1e-6f);
    EXPECT_NEAR(w.rect_starts[0].y, 0.05f, 1e-6f);
    EXPECT_NEAR(w.rect_ends[0].y, 0.05f + 0.9f * 0.02f, 1e-6f);
    EXPECT_EQ(colour_at(w, 0.0f), hyperlink_text_colour) << "H";
    EXPECT_EQ(colour_at(w, 0.06f), hyperlink_link_colour) << "c";
    EXPECT_EQ(colour_at(w, 0.12f), hyperlink_link_colour) << "n";
    EXPECT_EQ(colour_at(w, 0.13f), hyperlink_text_colour) << "!";
    // The widget's own colour stays white; the black, blue and red are carried by the vertices of
    // the text mesh.
    EXPECT_EQ(w.colour, 0xffffffffu);

    hover(w, 0.08f, 0.055f);
    EXPECT_EQ(w.hovered_link, 0);
    EXPECT_EQ(colour_at(w, 0.06f), hyperlink_hover_colour);
    EXPECT_EQ(colour_at(w, 0.0f), hyperlink_text_colour);
    // x 0.02 falls on "Hello", so the hover ends and the link's vertices are coloured back.
    hover(w, 0.02f, 0.055f);
    EXPECT_EQ(w.hovered_link, -1);
    EXPECT_EQ(colour_at(w, 0.06f), hyperlink_link_colour);
}

TEST_F(Links, TagsGiveKindsAndSaturatedIds) {
    struct Case {
        const char* text;
        int kind, id;
    };
    // The cases cover an upper-case tag, an unknown tag that falls back to an info page, ids too
    // large or too small for an int, an empty id read as 0, and digits followed by letters, where
    // reading stops at the first letter. The last one has no closing tag.
    for (const Case& c :
         {Case{"<QST=3>x</>", link_quest, 3}, Case{"<ip=7>x</>", link_info_page, 7},
          Case{"<foo=7>x</>", link_info_page, 7}, Case{"<p=4>x</>", link_party, 4},
          Case{"<fac=2>x</>", link_faction, 2}, Case{"<trp=99999999999>x</>", link_troop, INT_MAX},
          Case{"<trp=-99999999999>x</>", link_troop, INT_MIN}, Case{"<trp=>x</>", link_troop, 0},
          Case{"<trp=12abc>x", link_troop, 12}}) {
        qorHyperlink_text_widget& w = link_text(c.text);
        ASSERT_EQ(w.kinds.size(), 1u) << c.text;
        EXPECT_EQ(w.kinds[0], c.kind) << c.text;
        EXPECT_EQ(w.object_ids[0], c.id) << c.text;
        EXPECT_EQ(w.rect_ends.size(), 1u) << c.text << ": an open link still ends with its line";
    }
}

TEST_F(Links, AWrappedLinkHasARectangleOnEachLineAndLightsAsOne) {
    // The band holds "aa bbbb " (0.08) but not "cccc" after it.
    qorHyperlink_text_widget& w = link_text("aa <trp=3>bbbb cccc</trp> dd", 0.1f);
    ASSERT_EQ(w.rect_starts.size(), 2u);
    ASSERT_EQ(w.rect_ends.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.kinds[i], link_troop);
        EXPECT_EQ(w.object_ids[i], 3);
        // Both rectangles carry link index 0. hovered_link holds this index rather than a
        // rectangle's number, which is how one hover can light both parts.
        EXPECT_EQ(w.link_indices[i], 0);
    }
    EXPECT_NEAR(w.rect_starts[0].x, 0.03f, 1e-6f);
    EXPECT_NEAR(w.rect_starts[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(w.rect_ends[1].x, 0.04f, 1e-6f);
    EXPECT_LT(w.rect_starts[1].y, w.rect_starts[0].y) << "the second line lies lower";

    hover(w, 0.01f, w.rect_starts[1].y + 0.005f);
    EXPECT_EQ(w.hovered_link, 0);
    EXPECT_EQ(colour_at(w, 0.03f), hyperlink_hover_colour) << "the first line's part too";
    EXPECT_EQ(colour_at(w, 0.0f), hyperlink_hover_colour) << "the second line's c";
    // The lower line reads "cccc dd", so its first d starts at 0.05.
    EXPECT_EQ(colour_at(w, 0.05f), hyperlink_text_colour) << "dd";
}

TEST_F(Links, OnlyAReleaseOverALinkReportsAClick) {
    qorHyperlink_text_widget& w = link_text("<trp=1>one</> and <fac=2>two</>");
    ASSERT_EQ(w.rect_starts.size(), 2u);
    // "one" ends at 0.03 and "two" runs from 0.08 to 0.11, so 0.05 is plain text and 0.10 is
    // inside the second link.
    mouse_at(w.absolute_x + 0.05f, w.absolute_y + 0.055f); // " and "
    EXPECT_FALSE(w.on_mouse(0x8));
    EXPECT_FALSE(w.take_event(widget_event_activated));
    mouse_at(w.absolute_x + 0.10f, w.absolute_y + 0.055f); // "two"
    w.on_mouse(widget_left_pressed);
    EXPECT_FALSE(w.take_event(widget_event_activated)) << "a press alone";
    EXPECT_TRUE(w.on_mouse(0x8));
    EXPECT_TRUE(w.take_event(widget_event_activated));
    // clicked_rect is an index into the parallel rectangle lists, so kinds and object_ids can be
    // read with it directly.
    EXPECT_EQ(w.clicked_rect, 1);
    EXPECT_EQ(w.kinds[w.clicked_rect], link_faction);
    EXPECT_EQ(sounds_played.size(), 1u);
}

TEST_F(Links, AnImageTagReservesAQuarterOfItsMesh) {
    add_piece("some_name", 0.4f, 0.1f);
    // The space in the tag matches the underscore in the mesh name. The mesh is 0.4 wide and a
    // quarter of that is 0.1, where the x begins.
    qorHyperlink_text_widget& w = link_text("<img=some name>x");
    EXPECT_NEAR(w.meshes[widget_slot_text]->get_positions()[0].base.x, 0.1f, 1e-6f);
    EXPECT_EQ(w.meshes[widget_slot_text]->get_vertices().size(), 4u) << "only the x";
    // An image name without a mesh reserves no room, so the x stays at 0.
    qorHyperlink_text_widget& missing = link_text("<img=nothing>x");
    EXPECT_NEAR(missing.meshes[widget_slot_text]->get_positions()[0].base.x, 0.0f, 1e-6f);
}

} // namespace
