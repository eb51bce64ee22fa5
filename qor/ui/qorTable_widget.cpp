/*
 * Builds, lays out, sorts and selects in a table of typed cells. Columns come first, because a
 * row's cells take their kind, place and width from the column arrays. Rows may be added before or
 * after build(), which creates the scroll parts and headers and leaves the final layout to
 * set_size. The order of rows is the order on screen: sorting permutes it and stack_rows turns it
 * into positions. A new layout restores the full view, fits it to the content and then stacks the
 * rows, in that order.
 */
#include "qor/ui/qorTable_widget.h"

#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr float row_step = 1.1f;  // text heights between stacked rows
constexpr float row_base = 0.3f;  // text heights under the lowest row
constexpr float parked = 10.0f;   // where rows not shown wait, off screen
// Slot numbers need to differ only within one widget: 3 and 5 are used on rows, 7 and 9 on the
// table, and the sort arrow, a widget of its own, uses 9 again.
constexpr int slot_selected = 3;  // row shade while selected
constexpr int slot_stripe = 5;    // row shade on every second shown row
constexpr int slot_highlight = 7; // the sorted column's shade
constexpr int slot_lines = 9;     // separator lines

qorVector corner(float x, float y) {
    return {x, y, 0.0f, 0.0f};
}

// A copy of "white_plane" in one colour over a rectangle.
qorMesh* plane(std::uint32_t colour, float lx, float ly, float ux, float uy) {
    qorMesh* mesh = copy_ui_mesh("white_plane");
    mesh->fit_to_rectangle(corner(lx, ly), corner(ux, uy));
    mesh->set_vertex_colors(colour);
    return mesh;
}

// The kind code is compared before the static_cast, so each code must belong to one class only.
// For unlike kinds is_less is false both ways round, and the sort leaves such a pair alone.
template <class Cell> const Cell* same_kind(const qorTable_cell& self, const qorTable_cell& other) {
    return other.kind() == self.kind() ? static_cast<const Cell*>(&other) : nullptr;
}

int ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Byte-wise comparison with A-Z folded, as the C library's case-insensitive compare does.
int compare_no_case(const qorString& a, const qorString& b) {
    const char* p = a.c_str();
    const char* q = b.c_str();
    for (;; ++p, ++q) {
        // Unsigned bytes keep codes above 0x7f after the ASCII ones. The shorter text ends the
        // loop by its terminator: "ab" against "abc" gives 0 - 'c', which is negative, so neither
        // text is read past its end.
        const int d =
            ascii_lower(static_cast<unsigned char>(*p)) - ascii_lower(static_cast<unsigned char>(*q));
        if (d != 0 || !*p) return d;
    }
}

// A game variable as a float, or the fallback when the key is absent.
float variable_or(const char* key, float fallback) {
    const char* value = ui_host().game_variable(key);
    return value ? definition_float(value) : fallback;
}

// The low edges count as inside and the high edges as outside, so a point on the border of two
// touching rectangles hits just one.
bool contains(const qorWidget_base& w, float x, float y) {
    return x >= w.absolute_x && x < w.absolute_x + w.size_x && y >= w.absolute_y &&
           y < w.absolute_y + w.size_y;
}

// The rows' container. Each frame only the rows seen through the table's view are updated: the others
// are not drawn, and a table of a thousand rows walked fifteen thousand cells every frame.
class Table_rows : public qorContainer_widget {
  public:
    using qorContainer_widget::qorContainer_widget;

    // While the table lays its rows out, the container's own moves wait: every row is placed afterwards
    // against where the container ends up, once, rather than each time it moves on the way.
    void hold() { ++holding; }
    // Holds are counted and may nest. The last release runs the base on_moved once, and not at all
    // if nothing moved meanwhile.
    void release() {
        if (--holding > 0 || !moved_while_held) return;
        moved_while_held = false;
        qorContainer_widget::on_moved();
    }
    void on_moved() override {
        if (holding > 0)
            moved_while_held = true;
        else
            qorContainer_widget::on_moved();
    }

    void update() override {
        if (!parent) {
            qorContainer_widget::update();
            return;
        }
        if (state_flags & widget_hidden) return;
        // This override does not pass through the base update when there is a parent, so the
        // tooltip timer has to be run here.
        update_tooltip_timer();
        const float low = parent->absolute_y + parent->mesh_origin_y;
        const float high = parent->absolute_y + parent->size_y;
        for (std::size_t i = 0; i < children.size(); ++i) {
            qorWidget_base* row = children[i];
            // Skipped only when wholly below or wholly above the view; a row cut by an edge is
            // still updated.
            if (row->absolute_y + row->size_y < low || row->absolute_y + row->mesh_origin_y > high) continue;
            row->update();
        }
    }

  private:
    int holding = 0;
    bool moved_while_held = false;
};

// Holds the table's rows container (when it is the table's own) for a scope.
class Rows_held {
  public:
    // The cast gives null for a null content or another kind of container, and the hold then does
    // nothing.
    explicit Rows_held(qorContainer_widget* content) : rows(dynamic_cast<Table_rows*>(content)) {
        if (rows) rows->hold();
    }
    ~Rows_held() {
        if (rows) rows->release();
    }
    // A copy would release a second time for a single hold.
    Rows_held(const Rows_held&) = delete;
    Rows_held& operator=(const Rows_held&) = delete;

  private:
    Table_rows* rows;
};

} // namespace

// ---- cells

bool qorTable_bool_cell::is_less(const qorTable_cell& other) const {
    const auto* o = same_kind<qorTable_bool_cell>(*this, other);
    return o && !value && o->value;
}

qorString qorTable_bool_cell::cell_text() const {
    return qorString(value ? "X" : "");
}

bool qorTable_int_cell::is_less(const qorTable_cell& other) const {
    const auto* o = same_kind<qorTable_int_cell>(*this, other);
    return o && value < o->value;
}

qorString qorTable_int_cell::cell_text() const {
    qorString text;
    text.append_int(value);
    return text;
}

bool qorTable_uint64_cell::is_less(const qorTable_cell& other) const {
    const auto* o = same_kind<qorTable_uint64_cell>(*this, other);
    return o && value < o->value;
}

qorString qorTable_uint64_cell::cell_text() const {
    // The whole value: a text of only its low word would read 0 for 2^32 yet sort above 2^32 - 1.
    char buffer[24];
    // The largest value has 20 digits, so 24 bytes hold it with its terminator.
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    return qorString(buffer);
}

bool qorTable_string_cell::is_less(const qorTable_cell& other) const {
    const auto* o = same_kind<qorTable_string_cell>(*this, other);
    // Testing this side first makes two empty texts equal. The descending sort asks the same
    // question the other way round, so there the empty texts come first.
    if (!o || value.is_empty()) return false;
    if (o->value.is_empty()) return true;
    return compare_no_case(value, o->value) < 0;
}

bool qorTable_player_count_cell::is_less(const qorTable_cell& other) const {
    const auto* o = same_kind<qorTable_player_count_cell>(*this, other);
    if (!o) return false;
    // The maximum only breaks ties: 3/8 sorts before 3/16, and both before 4/2.
    return players < o->players || (players == o->players && maximum < o->maximum);
}

qorString qorTable_player_count_cell::cell_text() const {
    qorString text;
    text.append_int(players);
    text.append_c_string("/");
    text.append_int(maximum);
    return text;
}

// ---- rows

qorTable_cell* qorTable_row::add_cell(int kind, float x, float width) {
    qorTable_cell* cell = nullptr;
    switch (kind) {
    case cell_bool:
        cell = new qorTable_bool_cell;
        break;
    case cell_int:
        cell = new qorTable_int_cell;
        break;
    case cell_uint64:
        cell = new qorTable_uint64_cell;
        break;
    case cell_string:
        cell = new qorTable_string_cell;
        break;
    case cell_player_count:
        cell = new qorTable_player_count_cell;
        break;
    default:
        // Nothing has been added yet, so an unknown kind leaves cell_count and the children as
        // they were.
        return nullptr;
    }
    // The flags alone: a new cell has no text to lay out yet, and its text mesh comes with its first text.
    cell->text_flags = text_flags;
    cell->set_text_size(text_size_x, text_size_y);
    cell->set_position(x, 0.0f);
    cell->set_size(width, 0.03f);
    // The child and the count go up together, because cell() finds a column by its child index.
    add_child(cell);
    ++cell_count;
    return cell;
}

qorTable_cell* qorTable_row::cell(int column) const {
    if (column < 0 || column >= static_cast<int>(children.size())) return nullptr;
    return dynamic_cast<qorTable_cell*>(children[static_cast<std::size_t>(column)]);
}

void qorTable_row::fill_shade(int slot, std::uint32_t colour) {
    // With a row_height of 0 this cancels the row_base lift given when stacking: the lowest row
    // stands 0.3 text heights up and its shade starts at the content's bottom edge.
    const float shift = 0.3f * text_size_y;
    set_mesh(plane(colour, 0.0f, -shift, size_x, size_y - shift), slot);
}

void qorTable_row::set_selected(bool selected) {
    // The shade is made at the first selection; after that only its visibility changes.
    if (selected && !meshes[slot_selected]) fill_shade(slot_selected, 0x55000000);
    set_mesh_visible(slot_selected, selected);
    // The stripe flag outlives the selection, so deselecting brings the stripe back on the rows
    // that had one.
    set_mesh_visible(slot_stripe, !selected && stripe);
}

void qorTable_row::set_stripe(bool on) {
    stripe = on ? 1 : 0;
    if (on && !meshes[slot_stripe]) fill_shade(slot_stripe, 0x22000000);
    set_mesh_visible(slot_stripe, on);
}

// ---- table

qorTable_widget::qorTable_widget(const qorString& table_name) : qorContainer_widget(table_name) {
    int_value = -1;
}

qorTable_widget::~qorTable_widget() {
    if (!scroll_area) clear_rows();
}

bool qorTable_widget::add_column(const qorString& title, int kind, float width, const qorString& icon) {
    if (column_count >= table_max_columns || kind < 0 || kind >= cell_kind_count) return false;
    const int i = column_count++;
    column_titles[i] = title;
    column_icons[i] = icon;
    column_kinds[i] = kind;
    column_shown[i] = 1;
    // A running sum: widths 0.5 and 0.3 give the starts 0, 0.5 and 0.8. The array has one entry
    // more than there are columns, to hold the last one's end.
    column_starts[i + 1] = column_starts[i] + width;
    return true;
}

bool qorTable_widget::add_hidden_column(const qorString& name, int kind) {
    if (!add_column(name, kind, 0.0f)) return false;
    // The column still takes an index, so cells must be added for it in turn like for the others.
    column_shown[column_count - 1] = 0;
    return true;
}

float qorTable_widget::usable_width() const {
    return size_x - scrollbar_width - 2.0f * frame_thickness;
}

// Text flags, text size and width are copied now, so set them on the table beforehand; cells copy
// them on from the row. The row has no place of its own until the rows are next stacked.
qorTable_row* qorTable_widget::add_row(const qorString& row_name) {
    auto* row = new qorTable_row(row_name);
    row->set_text_flags(text_flags);
    row->set_text_size(text_size_x, text_size_y);
    row->set_size(usable_width(), row_step * text_height());
    rows.push_back(row);
    if (content) content->add_child(row);
    return row;
}

qorTable_cell* qorTable_widget::add_cell_to_row(qorTable_row& row) {
    const int i = row.cell_count;
    if (i < 0 || i >= column_count) return nullptr; // the column arrays end at the table's columns
    const float u = usable_width();
    // With a usable width of 0.95, a column from 0.5 to 0.8 puts its cell at 0.475 with a width of
    // 0.285.
    const float left = u * column_starts[i];
    return row.add_cell(column_kinds[i], left, u * (column_starts[i + 1] - column_starts[i]));
}

void qorTable_widget::clear_rows() {
    if (scroll_area && content) {
        content->remove_all_children();
    } else {
        for (qorTable_row* row : rows)
            delete row;
    }
    rows.clear();
    // Set directly: no rows are left whose shade would have to change.
    int_value = -1;
}

// Restores the full view, leaving 1.7 text heights at the top for the headers: height 0.5, text
// 0.02 and frame 0.01 give a view 0.446 high. The bar is 0.8 of its strip wide with a tenth free
// on either side. Both scroll widgets must exist.
void qorTable_widget::place_scroll_area() {
    const float t = frame_thickness, ty = text_height();
    const float w = size_x, h = size_y;
    scroll_area->set_position(t, t);
    scroll_area->set_size(w - scrollbar_width - 2.0f * t, h - 1.7f * ty - 2.0f * t);
    scroll_bar->set_position(w - 0.9f * scrollbar_width - t, t);
    scroll_bar->set_size(0.8f * scrollbar_width, h - 1.7f * ty - 2.0f * t);
}

// Content shorter than the view: the view shrinks to it under a fixed top. The content takes its place
// for the bars at once, so that the rows stacked next are placed where they are seen.
void qorTable_widget::fit_scroll_area() {
    // A view of 0.446 over content of 0.1 moves up by 0.346 and becomes 0.1 high, so its top stays
    // put. This step can only shrink the view; place_scroll_area must run first to give grown
    // content its room back.
    const float gap = scroll_area->size_y - content->size_y;
    if (gap > 0.0f) {
        scroll_area->set_position(scroll_area->position_x, scroll_area->position_y + gap);
        scroll_area->set_size(scroll_area->size_x, content->size_y);
    }
    scroll_area->update_scrollbars();
    scroll_area->follow_scrollbars();
}

void qorTable_widget::build() {
    if (scroll_area) return; // built once; set_size lays a built table out again
    const float t = frame_thickness, ty = text_height();
    const float w = size_x, h = size_y;
    const float s = w - scrollbar_width - 2.0f * t;

    qorString board = name;
    board.append_c_string("_board");
    scroll_area = new qorScrollable_widget(board);
    scroll_bar = new qorScrollbar_widget;
    scroll_bar->set_skin(0.22f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                         "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark");
    scroll_bar->orientation = 1;
    scroll_area->vertical_bar = scroll_bar;
    place_scroll_area();
    add_child(scroll_bar);

    qorString table = name;
    table.append_c_string("_table");
    content = new Table_rows(table);
    content->set_position(0.0f, 0.0f);
    const int n = static_cast<int>(rows.size());
    content->set_size(s, static_cast<float>(n) * row_step * ty);
    for (int i = 0; i < n; ++i) {
        // The first row gets the highest place, since y grows upwards. Rows not shown are parked
        // later, when set_size stacks them.
        rows[static_cast<std::size_t>(i)]->set_position(0.0f, static_cast<float>(n - 1 - i) * row_step * ty +
                                                                  row_base * ty);
        content->add_child(rows[static_cast<std::size_t>(i)]);
    }
    scroll_area->content = content;
    scroll_area->add_child(content);

    // Headers are created bare; set_size below gives them their place, size, and title or icon.
    for (int i = 0; i < column_count; ++i) {
        auto* header = new qorSimple_button;
        header->set_text_flags(0x1010);
        header->set_highlight_color(0xff55ff50);
        header->set_text_size(text_size_x, text_size_y);
        header->set_text_position(0.0f, 0.3f * ty);
        headers[i] = header;
        add_child(header);
    }
    fit_scroll_area();
    add_child(scroll_area);
    // The size stays the same, but scroll_area is now set, so this call goes on to draw the frame
    // and lines and lay out headers and rows.
    set_size(w, h);
    // The first row at the top of the view.
    if (scroll_bar) scroll_bar->set_float_value(scroll_bar->float_max);
}

void qorTable_widget::set_size(float x, float y) {
    qorWidget_base::set_size(x, y);
    if (!scroll_area) return;
    const Rows_held held(content);
    const float t = frame_thickness, ty = text_height();
    const float w = size_x, h = size_y;
    const float s = w - scrollbar_width - 2.0f * t;
    place_scroll_area();

    // The frame must be in slot 0 before the background is appended to that same mesh, and the
    // bounding box is computed once both are in.
    set_box_frame(0, "mp_frame_a_h", "mp_frame_a_v", 0.0f, 0.0f, w, h, t);
    std::unique_ptr<qorMesh> back(plane(0x66000000, t, t, w - t, h - t));
    meshes[0]->append_mesh(*back, qorFrame{}, -1, 0xffffffff, false);
    meshes[0]->compute_bounding_box();

    // Separators one screen pixel wide, whatever the resolution.
    const float px = 1.0f / static_cast<float>(std::max(UI_manager.screen_width, 1));
    // On a 1600 by 1200 screen both come to 0.000625. The lower bound of 1 avoids dividing by a
    // zero screen size.
    const float py = 0.75f / static_cast<float>(std::max(UI_manager.screen_height, 1));
    auto* lines = new qorMesh;
    {
        // The plain texel's material.
        const std::unique_ptr<qorMesh> white(copy_ui_mesh("white_plane"));
        lines->set_material(white->material);
    }
    for (int i = 0; i < column_count; ++i) {
        qorSimple_button* header = headers[i];
        if (!header) continue;
        const float xi = i == 0 ? 0.0f : column_starts[i] * s;
        header->set_position(t + xi, h - 1.2f * ty - t);
        header->set_size(column_starts[i + 1] * s - xi, 1.3f * ty);
        if (column_icons[i].is_empty()) {
            header->set_text(column_titles[i]);
        } else {
            header->set_mesh_fill(copy_ui_mesh(column_icons[i].c_str()), widget_slot_background);
            header->set_tooltip_text(column_titles[i]);
        }
        // The separator stands at a column's right end. One made by add_hidden_column has no
        // width, so its line would fall on its neighbour's.
        if (column_shown[i]) {
            const float lx = column_starts[i + 1] * s + t;
            lines->add_pixel_line(corner(lx, t), corner(lx, h - t), 0xff000000, px, py);
            header->show();
        } else {
            header->hide();
        }
    }
    // This line lies 1.6 text heights under the inner top edge, just above the scroll view, which
    // ends at 1.7.
    const float ly = h - 1.6f * ty - t;
    lines->add_pixel_line(corner(t, ly), corner(w - t - scrollbar_width, ly), 0xff000000, px, py);
    lines->compute_bounding_box();
    set_mesh(lines, slot_lines);

    fit_scroll_area();
    stack_rows();
    draw_sort_highlight();
}

// Shown rows are counted first, because the top place depends on their number. With three rows and
// a text height of 0.02 they land at 0.05, 0.028 and 0.006.
void qorTable_widget::stack_rows() {
    const float ty = text_height();
    int n = 0;
    for (const qorTable_row* row : rows)
        n += row->shown ? 1 : 0;
    int k = 0;
    for (qorTable_row* row : rows) {
        if (!row->shown) {
            row->set_position(parked, parked);
            continue;
        }
        row->set_position(0.0f, static_cast<float>(n - 1 - k) * row_step * ty + row_base * ty);
        // k counts shown rows only, so the stripes keep alternating across rows that are parked.
        row->set_stripe(k % 2 == 1);
        ++k;
    }
}

void qorTable_widget::layout_rows() {
    if (!scroll_area) {
        stack_rows();
        return;
    }
    int n = 0;
    for (const qorTable_row* row : rows)
        n += row->shown ? 1 : 0;
    const Rows_held held(content);
    place_scroll_area();
    // The height covers the shown rows only, 40 rows of text 0.02 giving 0.88. It must be set
    // before fit_scroll_area, which compares it with the view.
    content->set_size(size_x - scrollbar_width - 2.0f * frame_thickness,
                      static_cast<float>(n) * row_step * text_height());
    fit_scroll_area();
    stack_rows();
}

void qorTable_widget::sort_by_column(int column) {
    if (column != -1) {
        if (column < 0 || column >= column_count) return;
        // Worked out before sort_column is overwritten, as it needs the previous column: the same
        // column flips the order, a new one starts ascending.
        sort_descending = column == sort_column ? !sort_descending : 0;
        sort_column = column;
    }
    // Not sorted yet: no column to compare, the order stays.
    if (sort_column < 0) return;
    // The sort column's cells looked up once, and swapped along with their rows.
    const std::size_t n = rows.size();
    std::vector<const qorTable_cell*> cells(n);
    for (std::size_t i = 0; i < n; ++i)
        cells[i] = rows[i]->cell(sort_column);
    // An exchange sort: after each pass, place i holds the first of the remaining cells. Equal
    // cells are not swapped with each other but can still change order: 2a, 2b, 1 becomes 1, 2b,
    // 2a. A thousand rows take 499,500 comparisons.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Read again on each step, since a swap puts another cell at i.
            const qorTable_cell* a = cells[i];
            const qorTable_cell* b = cells[j];
            // A row too short to have this column keeps its index while the others are sorted
            // around it.
            if (!a || !b) continue;
            if (sort_descending ? a->is_less(*b) : b->is_less(*a)) {
                std::swap(rows[i], rows[j]);
                std::swap(cells[i], cells[j]);
            }
        }
    }
    stack_rows();
    place_sort_arrow();
    draw_sort_highlight();
}

void qorTable_widget::place_sort_arrow() {
    if (!sort_arrow) {
        sort_arrow = new qorWidget_base;
        add_child(sort_arrow);
    }
    sort_arrow->set_mesh(copy_ui_mesh(sort_descending ? "mp_table_arrow_down" : "mp_table_arrow_up"),
                         slot_lines);
    // Before build() there are no headers: the arrow has its image but is not placed yet.
    if (sort_column < 0 || sort_column >= column_count || !headers[sort_column]) return;
    const qorSimple_button& header = *headers[sort_column];
    const float sx = header.text_size_x, sy = header.text_size_y;
    sort_arrow->set_size(0.8f * sx, 0.4f * sy);
    const float ym = variable_or("mp_server_table_icon_widget_pos_y_multiplier", 0.4f);
    // The x factor falls back to the y factor, so with neither key set both are 0.4.
    const float xm = variable_or("mp_server_table_icon_widget_pos_x_multiplier", ym);
    // The header's absolute place, taken back into the table's own frame.
    sort_arrow->set_position(sx * xm + header.absolute_x + 0.5f * header.size_x - absolute_x,
                             sy * ym + header.absolute_y + sort_icon_y_displacement - absolute_y);
}

void qorTable_widget::draw_sort_highlight() {
    if (sort_column < 0 || sort_column >= column_count || !scroll_area) return;
    const float t = frame_thickness, ty = text_height();
    const float s = size_x - scrollbar_width - 2.0f * t;
    const int c = sort_column;
    const char* value = ui_host().game_variable("table_sort_color");
    // The value is read as hexadecimal; an absent one gives 0.
    const auto colour = static_cast<std::uint32_t>(value ? std::strtoul(value, nullptr, 16) : 0ul);
    const float xc = c == 0 ? 0.0f : column_starts[c] * s;
    set_mesh(plane(colour, t + xc, t, column_starts[c + 1] * s + t, size_y - 1.6f * ty - t), slot_highlight);
    set_mesh_visible(slot_highlight, true);
}

// At most one row ends up selected. An index that matches no row, such as -1, clears the
// selection.
void qorTable_widget::set_int_value(int value) {
    int_value = value;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->set_selected(static_cast<int>(i) == value);
}

void qorTable_widget::scroll_by_wheel(float delta) {
    if (scroll_bar) scroll_bar->scroll_by_wheel(delta);
}

bool qorTable_widget::on_mouse(std::uint32_t flags) {
    // The children go first, so a header's activation can be picked up by the loop below within
    // the same call.
    const bool dispatched = qorContainer_widget::on_mouse(flags);
    for (int i = 0; i < column_count; ++i) {
        if (headers[i] && headers[i]->take_event(widget_event_activated)) {
            sort_by_column(i);
            post_event(widget_event_activated);
        }
    }
    // Only a left press that no child consumed goes on to the arrow and the rows.
    if (dispatched || !(flags & widget_left_pressed)) return dispatched;
    const float mx = UI_manager.mouse_x, my = UI_manager.mouse_y;
    if (sort_arrow && contains(*sort_arrow, mx, my)) {
        // The arrow is created by the first sort, so sort_column is set here, and passing it again
        // reverses the order.
        sort_by_column(sort_column);
    } else {
        // Only rows seen through the view: a row scrolled away must not catch a click on the frame.
        if (!scroll_area || !contains(*scroll_area, mx, my)) return dispatched;
        int hit = -1;
        for (std::size_t i = 0; i < rows.size() && hit < 0; ++i)
            if (contains(*rows[i], mx, my)) hit = static_cast<int>(i);
        if (hit < 0) return dispatched;
        set_int_value(hit);
    }
    // A sort and a row selection post the same event.
    post_event(widget_event_activated);
    return true;
}
