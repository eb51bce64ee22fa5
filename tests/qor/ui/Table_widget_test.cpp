// The sortable table and its typed cells: header clicks, the stacking of shown rows with stripes, the
// selection, the view that shrinks to few rows, and the cells' order and text.
#include "qor/render/qorMesh.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr float ty = 0.02f; // the table's text height

// Builds a window and, on request, a filled table in it. Tests drive the table through
// UI_manager's mouse position and on_mouse, or by calling its methods directly, then read the
// order and places of its rows.
class Table : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        for (const char* name :
             {"mp_frame_a_h", "mp_frame_a_v", "white_plane", "mp_table_arrow_up", "mp_table_arrow_down",
              "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark", "scrollbar_new_light",
              "scrollbar_new_mid", "scrollbar_new_dark"})
            add_piece(name, 0.02f, 0.02f);
        root = new qorPopup(qorString("window"));
        root->set_size(1.0f, 0.75f);
        UI_manager.add_root(root);
    }

    // A table at (0.1, 0.1) of size (0.6, 0.5), frame 0.01, with a name, a level and a hero column, and
    // one row per (name, level, hero).
    qorTable_widget& table_of(const std::vector<std::tuple<std::string, int, bool>>& rows) {
        auto* t = new qorTable_widget(qorString("troops"));
        t->set_text_size(ty, ty);
        t->set_frame_thickness(0.01f);
        // The columns must exist before the cells: add_cell_to_row takes a cell's kind from the
        // next free column of the row. The unchecked casts below rely on this order of string, int
        // and bool.
        t->add_column(qorString("Name"), cell_string, 0.5f);
        t->add_column(qorString("Level"), cell_int, 0.3f);
        t->add_column(qorString("Hero"), cell_bool, 0.2f);
        root->add_child(t);
        t->set_position(0.1f, 0.1f);
        t->set_size(0.6f, 0.5f);
        for (const auto& [name, level, hero] : rows) {
            qorTable_row* row = t->add_row();
            static_cast<qorTable_string_cell*>(t->add_cell_to_row(*row))->value = qorString(name.c_str());
            static_cast<qorTable_int_cell*>(t->add_cell_to_row(*row))->value = level;
            static_cast<qorTable_bool_cell*>(t->add_cell_to_row(*row))->value = hero ? 1 : 0;
        }
        // Comes last, once the size, columns and rows are in place, so that the result is a
        // finished layout with headers, a scroll area and placed rows.
        t->build();
        return *t;
    }
    // Joins the first column in the present order of t.rows. Each name is followed by a comma, so
    // an empty name is still visible: "gamma" and then "" give "gamma,,".
    static std::string names(const qorTable_widget& t) {
        std::string out;
        for (const qorTable_row* row : t.rows)
            out += std::string(static_cast<qorTable_string_cell*>(row->cell(0))->value.c_str()) + ",";
        return out;
    }
    // Takes layout units, the same as the widgets' absolute positions, not pixels.
    static void mouse_at(float x, float y) {
        UI_manager.mouse_x = x;
        UI_manager.mouse_y = y;
    }
    // A press and release on a header's middle.
    static void click_header(qorTable_widget& t, int column) {
        // The place is read from the header at each click, so the helper works wherever the table
        // stands.
        const qorSimple_button& h = *t.headers[column];
        mouse_at(h.absolute_x + 0.5f * h.size_x, h.absolute_y + 0.5f * h.size_y);
        t.on_mouse(widget_left_pressed);
        t.on_mouse(0x8);
    }

    qorPopup* root = nullptr;
};

TEST_F(Table, AHeaderClickedTwiceReversesAndAnotherStartsAscending) {
    qorTable_widget& t =
        table_of({{"gamma", 3, false}, {"Beta", 1, true}, {"alpha", 2, false}, {"", 5, true}});
    click_header(t, 0);
    EXPECT_EQ(t.sort_column, 0);
    EXPECT_EQ(t.sort_descending, 0);
    EXPECT_EQ(names(t), "alpha,Beta,gamma,,") << "case-insensitive, the empty text last";
    EXPECT_TRUE(t.take_event(widget_event_activated));

    // Descending is the full reverse, so the empty text, last when ascending, now comes first.
    click_header(t, 0);
    EXPECT_EQ(t.sort_descending, 1);
    EXPECT_EQ(names(t), ",gamma,Beta,alpha,");
    click_header(t, 0);
    EXPECT_EQ(t.sort_descending, 0);
    EXPECT_EQ(names(t), "alpha,Beta,gamma,,");

    // Another column: ascending whatever the order was.
    click_header(t, 0);
    ASSERT_EQ(t.sort_descending, 1);
    click_header(t, 1);
    EXPECT_EQ(t.sort_column, 1);
    EXPECT_EQ(t.sort_descending, 0);
    // By level: Beta 1, alpha 2, gamma 3 and the empty name 5.
    EXPECT_EQ(names(t), "Beta,alpha,gamma,,");
    // Two rows hold false and two hold true, so only the ends are checked; the order within equal
    // values is left open.
    click_header(t, 2);
    EXPECT_EQ(static_cast<qorTable_bool_cell*>(t.rows[0]->cell(2))->value, 0) << "false before true";
    EXPECT_EQ(static_cast<qorTable_bool_cell*>(t.rows[3]->cell(2))->value, 1);

    // The first shown row stands highest after a sort.
    EXPECT_GT(t.rows[0]->position_y, t.rows[1]->position_y);
    ASSERT_NE(t.sort_arrow, nullptr);
    EXPECT_NE(t.sort_arrow->meshes[9], nullptr);
    EXPECT_NE(t.meshes[7], nullptr) << "the sorted column's shade";
}

TEST_F(Table, SortingBeforeAnyColumnWasChosenKeepsTheOrder) {
    qorTable_widget& t = table_of({{"b", 1, false}, {"a", 2, false}});
    // -1 is the value of sort_column while no column is chosen; sorting by it has to be harmless.
    // An index past the columns is refused and leaves sort_column at -1.
    t.sort_by_column(-1);
    EXPECT_EQ(names(t), "b,a,");
    t.sort_by_column(7); // past the columns
    EXPECT_EQ(t.sort_column, -1);
    EXPECT_EQ(names(t), "b,a,");
}

TEST_F(Table, ShownRowsStackFromTheTopWithStripesAndTheOthersWaitOffScreen) {
    qorTable_widget& t =
        table_of({{"a", 1, false}, {"b", 2, false}, {"c", 3, false}, {"d", 4, false}, {"e", 5, false}});
    // Hiding rows 1 and 3 leaves 0, 2 and 4, all even indices. Stripes taken from the index would
    // be alike for the three, while counting shown rows gives 0, 1, 0.
    t.rows[1]->shown = 0;
    t.rows[3]->shown = 0;
    t.layout_rows();
    // Shown rows are 1.1 text heights apart and the lowest stands at 0.3: 0.3, 1.4, 2.5. The
    // content is 3 * 1.1 = 3.3 text heights, so hidden rows take no room in it; they are parked at
    // 10, far outside the 1.0 x 0.75 window.
    const float expected[5] = {2.5f * ty, 10.0f, 1.4f * ty, 10.0f, 0.3f * ty};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(t.rows[i]->position_y, expected[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(t.rows[1]->position_x, 10.0f);
    EXPECT_FLOAT_EQ(t.rows[3]->position_x, 10.0f);
    EXPECT_EQ(t.rows[2]->stripe, 1) << "the middle shown row";
    EXPECT_EQ(t.rows[0]->stripe, 0);
    EXPECT_EQ(t.rows[4]->stripe, 0);
    ASSERT_NE(t.rows[2]->meshes[5], nullptr);
    EXPECT_EQ(t.rows[2]->meshes[5]->get_vertices()[0].colour, 0x22000000u);
    EXPECT_NEAR(t.content->size_y, 3.0f * 1.1f * ty, 1e-6f);
}

TEST_F(Table, ARowClickSelectsAndAClickBetweenRowsDoesNothing) {
    qorTable_widget& t = table_of({{"a", 1, false}, {"b", 2, false}, {"c", 3, false}});
    // -1 means that no row is selected; otherwise the value is an index into rows.
    EXPECT_EQ(t.get_int_value(), -1);
    const qorTable_row& b = *t.rows[1];
    mouse_at(b.absolute_x + 0.1f, b.absolute_y + 0.5f * b.size_y);
    EXPECT_TRUE(t.on_mouse(widget_left_pressed));
    EXPECT_EQ(t.get_int_value(), 1);
    EXPECT_TRUE(t.take_event(widget_event_activated));
    EXPECT_TRUE(b.mesh_visible[3]);
    EXPECT_EQ(b.meshes[3]->get_vertices()[0].colour, 0x55000000u);
    // A row that has not been selected may have no mesh in this slot, so the pointer is tested
    // before the visibility flag.
    EXPECT_FALSE(t.rows[0]->meshes[3] && t.rows[0]->mesh_visible[3]);

    // Under the lowest row, still inside the view.
    const qorScrollable_widget& view = *t.scroll_area;
    // The view has shrunk to the three rows, and the lowest of them starts 0.3 text heights above
    // its bottom. A point at 0.1 is thus inside the view but on no row, and the earlier selection
    // has to survive the click.
    mouse_at(view.absolute_x + 0.1f, view.absolute_y + 0.1f * ty);
    EXPECT_FALSE(t.on_mouse(widget_left_pressed));
    EXPECT_EQ(t.get_int_value(), 1);
    EXPECT_FALSE(t.take_event(widget_event_activated));

    // The selection follows a value set by the owner; a stripe hides under it.
    t.set_int_value(0);
    EXPECT_FALSE(b.mesh_visible[3]);
    EXPECT_TRUE(t.rows[0]->mesh_visible[3]);
}

TEST_F(Table, FewRowsShrinkTheViewUnderAFixedTop) {
    qorTable_widget& t = table_of({{"a", 1, false}, {"b", 2, false}, {"c", 3, false}});
    // The room for rows is the table's height less 1.7 text heights and a frame at each end: 0.5 -
    // 0.034 - 0.02 = 0.446. The view's top is then fixed at 0.01 + 0.446 = 0.456.
    const float full = 0.5f - 1.7f * ty - 0.02f;
    const float top = 0.01f + full;
    const qorScrollable_widget& view = *t.scroll_area;
    // Three rows need 3 * 0.022 = 0.066, so the view's bottom rises to 0.456 - 0.066 = 0.39 and
    // its top stays.
    EXPECT_NEAR(view.size_y, 3.0f * 1.1f * ty, 1e-6f);
    EXPECT_NEAR(view.position_y + view.size_y, top, 1e-6f);
    EXPECT_EQ(view.vertical_shown, 0);

    // Many rows fill the view and show the bar.
    qorTable_widget& many = table_of(std::vector<std::tuple<std::string, int, bool>>(40, {"x", 1, false}));
    EXPECT_NEAR(many.scroll_area->size_y, full, 1e-6f);
    EXPECT_EQ(many.scroll_area->vertical_shown, 1);
}

TEST_F(Table, ColumnsAndCellsOutsideTheTablesArraysAreRefused) {
    qorTable_widget t(qorString("t"));
    // A table holds at most 16 columns. The 17th is refused by the return value, and column_count
    // stays at 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(t.add_column(qorString("c"), cell_int, 1.0f / 16.0f));
    EXPECT_FALSE(t.add_column(qorString("17th"), cell_int, 1.0f));
    EXPECT_EQ(t.column_count, 16);

    qorTable_widget small(qorString("s"));
    // Kinds outside the known range are refused on both sides. The refused calls add no column,
    // which is why the row below has room for exactly one cell.
    EXPECT_FALSE(small.add_column(qorString("bad"), 5, 1.0f));
    EXPECT_FALSE(small.add_column(qorString("bad"), -1, 1.0f));
    ASSERT_TRUE(small.add_column(qorString("one"), cell_int, 1.0f));
    qorTable_row* row = small.add_row();
    EXPECT_NE(small.add_cell_to_row(*row), nullptr);
    EXPECT_EQ(small.add_cell_to_row(*row), nullptr) << "a cell past the columns";
    // A refused kind gives null and leaves cell_count as it was, so the next cell would still land
    // in the right column.
    EXPECT_EQ(row->add_cell(5, 0.0f, 0.1f), nullptr);
    EXPECT_EQ(row->cell_count, 1);
    small.clear_rows(); // not built: the rows are the table's to delete
    EXPECT_TRUE(small.rows.empty());
}

// ---- cells

TEST(Table_cells, EachKindOrdersAndPrintsItsValue) {
    qorTable_bool_cell no, yes;
    yes.value = 1;
    qorTable_int_cell minus5, three;
    minus5.value = -5;
    three.value = 3;
    qorTable_uint64_cell big, below;
    // The pair differs across the 32-bit border. The low word of 2^32 is 0 and that of 2^32 - 1 is
    // all ones, so comparing low words alone would reverse the order.
    big.value = 4294967296ull;
    below.value = 4294967295ull;
    qorTable_player_count_cell p10_32, p10_64, p12_16;
    // Players are compared first and the maximum settles a tie: 10/32 comes before 10/64, but
    // 12/16 does not come before 10/64 despite its smaller maximum.
    p10_32.players = 10, p10_32.maximum = 32;
    p10_64.players = 10, p10_64.maximum = 64;
    p12_16.players = 12, p12_16.maximum = 16;
    qorTable_string_cell alpha, beta, empty, empty2;
    alpha.value = qorString("alpha");
    beta.value = qorString("Beta");

    // Holds references, so the cells above must outlive the table of cases.
    struct Case {
        const qorTable_cell& a;
        const qorTable_cell& b;
        bool less;
        const char* what;
    };
    // Equal values are not less than each other, which a sort's comparison must guarantee. Two
    // empty texts count as equal, and an empty text follows a non-empty one. Between an int and a
    // string cell the answer is false.
    const Case cases[] = {
        {no, yes, true, "false < true"},
        {yes, no, false, "true not < false"},
        {yes, yes, false, "equal flags"},
        {minus5, three, true, "-5 < 3"},
        {three, minus5, false, "3 not < -5"},
        {big, below, false, "2^32 not < 2^32 - 1"},
        {below, big, true, "2^32 - 1 < 2^32"},
        {p10_32, p10_64, true, "10/32 < 10/64"},
        {p12_16, p10_64, false, "12/16 not < 10/64"},
        {alpha, beta, true, "alpha < Beta"},
        {beta, alpha, false, "Beta not < alpha"},
        {empty, alpha, false, "empty never less"},
        {empty, empty2, false, "empty not < empty"},
        {alpha, empty, true, "non-empty < empty"},
        {three, alpha, false, "kinds differ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.is_less(c.b), c.less) << c.what;

    EXPECT_EQ(yes.cell_text(), qorString("X"));
    EXPECT_EQ(no.cell_text(), qorString(""));
    EXPECT_EQ(minus5.cell_text(), qorString("-5"));
    EXPECT_EQ(big.cell_text(), qorString("4294967296")) << "the whole value, not its low word";
    EXPECT_EQ(p10_32.cell_text(), qorString("10/32"));
    EXPECT_EQ(beta.cell_text(), qorString("Beta"));
}

TEST_F(Table, ARowsThirdCellLandsInColumnTwoWhateverItsKind) {
    qorTable_widget t(qorString("t"));
    // The size is set before the cells are added because the table is not built here: the cells
    // have their geometry as soon as they are added.
    t.set_size(0.63f, 0.4f);
    t.set_frame_thickness(0.01f);
    t.add_column(qorString("a"), cell_player_count, 0.25f);
    t.add_column(qorString("b"), cell_uint64, 0.25f);
    t.add_column(qorString("c"), cell_bool, 0.25f);
    t.add_column(qorString("d"), cell_string, 0.25f);
    qorTable_row* row = t.add_row();
    t.add_cell_to_row(*row);
    t.add_cell_to_row(*row);
    qorTable_cell* third = t.add_cell_to_row(*row);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->kind(), cell_bool);
    // 0.63 - 0.03 - 0.02 = 0.58 is left for the columns. The third starts after two shares of
    // 0.25, at 0.29, and is 0.145 wide.
    const float usable = 0.63f - 0.03f - 0.02f;
    EXPECT_NEAR(usable, t.usable_width(), 1e-6f);
    EXPECT_NEAR(third->position_x, 0.5f * usable, 1e-6f);
    EXPECT_NEAR(third->size_x, 0.25f * usable, 1e-6f);
    EXPECT_FLOAT_EQ(third->size_y, 0.03f);
    // A cell's index among the row's children matches its column.
    EXPECT_EQ(row->children[2], third);
}

} // namespace

TEST_F(Table, WidthsAddUpAndAHiddenColumnTakesNoRoom) {
    qorTable_widget t(qorString("t"));
    ASSERT_TRUE(t.add_hidden_column(qorString("ip"), cell_string));
    ASSERT_TRUE(t.add_column(qorString("name"), cell_string, 0.25f));
    ASSERT_TRUE(t.add_hidden_column(qorString("port"), cell_int));
    ASSERT_TRUE(t.add_column(qorString("ping"), cell_int, 0.5f, qorString("icon")));
    EXPECT_EQ(t.column_shown[0], 0);
    EXPECT_EQ(t.column_shown[1], 1);
    // Each start is the sum of the shares before it, and a hidden column adds 0. Starts 2 and 3
    // are therefore both 0.25, and the entry past the last column, 0.75, marks where that column
    // ends. Hidden columns still keep their own index, so the icon belongs to column 3.
    EXPECT_FLOAT_EQ(t.column_starts[1], 0.0f);
    EXPECT_FLOAT_EQ(t.column_starts[2], 0.25f);
    EXPECT_FLOAT_EQ(t.column_starts[3], 0.25f);
    EXPECT_FLOAT_EQ(t.column_starts[4], 0.75f);
    EXPECT_STREQ(t.column_icons[3].c_str(), "icon");
}

namespace {

// Checks that every widget under w sits where its parent's place and its own position put it (a scroll
// area's content less the scroll offset): the kit moves only what changed, and anything it forgets shows
// here as a widget left where it was.
void check_placed(const qorWidget_base& w, float x, float y, const std::string& path, int& wrong,
                  std::string& first) {
    // The comparison is exact on purpose: a tolerance could hide a small leftover shift. It holds
    // only while the expected place is computed with the same float operations, in the same order,
    // as the layout.
    if (w.absolute_x != x || w.absolute_y != y) {
        if (wrong++ == 0)
            first = path + ": at (" + std::to_string(w.absolute_x) + ", " + std::to_string(w.absolute_y) +
                    "), belongs at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
    // A widget that is no container has no children to follow, so the walk ends there.
    const auto* box = dynamic_cast<const qorContainer_widget*>(&w);
    if (!box) return;
    const auto* area = dynamic_cast<const qorScrollable_widget*>(&w);
    for (std::size_t i = 0; i < box->children.size(); ++i) {
        const qorWidget_base& c = *box->children[i];
        // Starts from the parent's actual place, not the expected one. A misplaced parent whose
        // children moved along with it is then counted once, and the first report names the real
        // culprit.
        float cx = w.absolute_x + c.position_x, cy = w.absolute_y + c.position_y;
        // Only the content is shifted by the scroll offset; the area's other children, such as a
        // bar, keep their plain place.
        if (area && &c == area->content) {
            cx -= area->scroll_offset_x;
            cy -= area->scroll_offset_y;
        }
        // The path grows by child indices, so "window/0/2" names the third child of the window's
        // first child.
        check_placed(c, cx, cy, path + "/" + std::to_string(i), wrong, first);
    }
}

} // namespace

// A long run of seeded changes to a window holding a built table and a nested panel: rows added, hidden,
// shown, sorted and cleared, the view scrolled, the table and the window moved and resized, panel entries
// moved, inserted and removed. After every change each widget is where a full layout would put it.
TEST_F(Table, EveryWidgetIsWhereAFullLayoutPutsItAfterAnyRunOfChanges) {
    qorTable_widget& t = table_of({{"a", 1, false}, {"b", 2, true}, {"c", 3, false}});
    auto* panel = new qorContainer_widget(qorString("panel"));
    root->add_child(panel);
    panel->set_position(0.7f, 0.2f);
    auto* inner = new qorContainer_widget(qorString("inner"));
    panel->add_child(inner);
    for (int i = 0; i < 4; ++i) {
        auto* leaf = new qorWidget_base;
        leaf->set_position(0.01f * static_cast<float>(i), 0.02f);
        inner->add_child(leaf);
    }

    // The fixed seed makes a failing step repeatable with the same build. Another standard library
    // or compiler may give another run, since the distributions' algorithms and the order in which
    // two pick arguments are evaluated are not fixed by the language.
    std::mt19937 random(20261214);
    const auto pick = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap to the largest size; callers check
    // for an empty list first or pass size + 1.
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    int added = 0;
    for (int step = 0; step < 400; ++step) {
        // Eleven equally likely changes. Adding rows has two of them, 2 and 3, and the value 10
        // falls to the default branch.
        const int change = static_cast<int>(below(11));
        switch (change) {
        case 0:
            t.set_position(pick(0.0f, 0.3f), pick(0.0f, 0.2f));
            break;
        case 1:
            t.set_size(pick(0.4f, 0.7f), pick(0.2f, 0.6f));
            break;
        case 2:
        case 3: {
            const int n = 1 + static_cast<int>(below(5));
            for (int k = 0; k < n; ++k) {
                qorTable_row* row = t.add_row();
                // Names repeat after 37 and levels after 11, so later sorts meet equal values. The
                // first row gets name "0" and level 1, because added has already been raised when
                // the level is taken.
                static_cast<qorTable_string_cell*>(t.add_cell_to_row(*row))->value =
                    qorString(std::to_string(added++ % 37).c_str());
                static_cast<qorTable_int_cell*>(t.add_cell_to_row(*row))->value = added % 11;
                t.add_cell_to_row(*row);
            }
            // New rows, and below a changed shown flag or a clearing, need this call before their
            // places can be checked.
            t.layout_rows();
            break;
        }
        case 4:
            if (!t.rows.empty()) {
                qorTable_row& row = *t.rows[below(t.rows.size())];
                row.shown = row.shown ? 0 : 1;
                t.layout_rows();
            }
            break;
        case 5:
            t.sort_by_column(static_cast<int>(below(3)));
            break;
        case 6:
            // Setting the bar's value is not enough; the area's update carries it over into the
            // content's offset.
            t.scroll_bar->set_float_value(pick(0.0f, 1.0f));
            t.scroll_area->update();
            break;
        case 7:
            root->set_position(pick(-0.1f, 0.1f), pick(-0.1f, 0.1f));
            break;
        case 8:
            inner->set_position(pick(0.0f, 0.1f), pick(0.0f, 0.1f));
            if (!inner->children.empty())
                inner->children[below(inner->children.size())]->set_position(pick(0.0f, 0.05f),
                                                                             pick(0.0f, 0.05f));
            break;
        case 9:
            // The last leaf is never removed, so the list does not become empty. A new leaf may go
            // in at any index up to the size, which appends it.
            if (inner->children.size() > 1 && below(2) == 0) {
                inner->remove_child(inner->children[below(inner->children.size())], true);
            } else {
                auto* leaf = new qorWidget_base;
                leaf->set_position(pick(0.0f, 0.05f), pick(0.0f, 0.05f));
                inner->insert_child(leaf, static_cast<int>(below(inner->children.size() + 1)));
            }
            break;
        default:
            // Clears the table in about one of 88 steps, some four or five times in the whole run,
            // so that it has time to fill up in between; the other times this branch moves the
            // panel.
            if (below(8) == 0) {
                t.clear_rows();
                t.layout_rows();
            } else {
                panel->set_position(pick(0.6f, 0.8f), pick(0.1f, 0.3f));
            }
            break;
        }
        int wrong = 0;
        std::string first;
        // The root is handed its own place, so its check here cannot fail; the comparison with
        // position_x below covers it.
        check_placed(*root, root->absolute_x, root->absolute_y, "window", wrong, first);
        ASSERT_EQ(wrong, 0) << "after step " << step << " (change " << change << "), " << wrong
                            << " misplaced, first " << first;
        ASSERT_EQ(root->absolute_x, root->position_x);
    }
    // Guards against a run that hardly touched the table. About 2 in 11 of the 400 steps add three
    // rows on average, roughly 218 in all.
    EXPECT_GT(added, 100);
}
