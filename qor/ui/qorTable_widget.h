// A sortable table: a row of column header buttons over rows of typed cells in a framed, vertically
// scrolled box. A header click sorts by its column (again: the other way), a row click selects it; the
// rows the owner marks shown are stacked with alternating stripes, the others parked off screen.
#pragma once

#include "qor/ui/qorContainer_widget.h"

#include <cstdint>

class qorScrollable_widget;
class qorScrollbar_widget;
class qorSimple_button;

constexpr int table_max_columns = 16;

// Cell kind codes of a column.
enum Table_cell_kind : int {
    cell_bool = 0,
    cell_int = 1,
    cell_uint64 = 2,
    cell_string = 3,
    cell_player_count = 4,
    cell_kind_count = 5
};

class qorTable_cell : public qorWidget_base {
  public:
    // This cell sorts before the other (of the same kind) in ascending order.
    virtual bool is_less(const qorTable_cell& other) const = 0;
    virtual qorString cell_text() const = 0;
    virtual int kind() const = 0;
};

class qorTable_bool_cell : public qorTable_cell {
  public:
    std::uint8_t value = 0;
    bool is_less(const qorTable_cell& other) const override;
    qorString cell_text() const override;
    int kind() const override { return cell_bool; }
};

class qorTable_int_cell : public qorTable_cell {
  public:
    int value = 0;
    bool is_less(const qorTable_cell& other) const override;
    qorString cell_text() const override;
    int kind() const override { return cell_int; }
};

class qorTable_uint64_cell : public qorTable_cell {
  public:
    std::uint64_t value = 0;
    bool is_less(const qorTable_cell& other) const override;
    qorString cell_text() const override;
    int kind() const override { return cell_uint64; }
};

class qorTable_string_cell : public qorTable_cell {
  public:
    qorString value;
    // Texts sort case-insensitively; an empty text sorts after every other.
    bool is_less(const qorTable_cell& other) const override;
    qorString cell_text() const override { return value; }
    int kind() const override { return cell_string; }
};

class qorTable_player_count_cell : public qorTable_cell {
  public:
    int players = 0, maximum = 0;
    bool is_less(const qorTable_cell& other) const override;
    qorString cell_text() const override;
    int kind() const override { return cell_player_count; }
};

class qorTable_row : public qorContainer_widget {
  public:
    int cell_count = 0; // also the column of the next cell
    std::uint8_t stripe = 0;
    std::uint8_t shown = 1;

    explicit qorTable_row(const qorString& row_name = qorString()) : qorContainer_widget(row_name) {}

    // A new cell of the kind as the next child at (x, 0), (width, 0.03); null for a kind outside 0-4.
    qorTable_cell* add_cell(int kind, float x, float width);
    // The cell of a column; null past the row's cells.
    qorTable_cell* cell(int column) const;
    void set_selected(bool selected);
    void set_stripe(bool on);

  private:
    // A copy of "white_plane" in the slot over the row, shifted down by 0.3 of its text height.
    void fill_shade(int slot, std::uint32_t colour);
};

class qorTable_widget : public qorContainer_widget {
  public:
    qorScrollable_widget* scroll_area = nullptr; // none until built
    qorScrollbar_widget* scroll_bar = nullptr;
    qorContainer_widget* content = nullptr;
    int column_count = 0;
    qorString column_titles[table_max_columns];
    qorString column_icons[table_max_columns]; // mesh names; a header with one shows it, the title tips
    std::uint8_t column_shown[table_max_columns] = {};
    int column_kinds[table_max_columns] = {};
    // Column i spans column_starts[i] to [i + 1] of the usable width.
    float column_starts[table_max_columns + 1] = {};
    std::vector<qorTable_row*> rows;
    int sort_column = -1;
    std::uint8_t sort_descending = 0;
    float scrollbar_width = 0.03f;
    float row_height = 0.0f; // a row's text height; 0: the table's text size
    float frame_thickness = 0.0f;
    qorSimple_button* headers[table_max_columns] = {};
    qorWidget_base* sort_arrow = nullptr;
    float sort_icon_y_displacement = 0.0f;

    explicit qorTable_widget(const qorString& table_name = qorString());
    // Rows of a table never built are not children yet: they go here.
    ~qorTable_widget() override;

    // Appends a column of that width (a fraction of the usable width) after the others; false
    // (nothing added) past 16 columns or for a kind outside 0-4. The second text is an icon mesh name.
    bool add_column(const qorString& title, int kind, float width, const qorString& icon = qorString());
    // A column of no width that holds what rows carry without showing it.
    bool add_hidden_column(const qorString& name, int kind);
    // Creates the scroll area, bar, content, frame, headers and lines from the columns and rows.
    void build();
    void set_size(float x, float y) override;
    bool on_mouse(std::uint32_t flags) override;
    void set_int_value(int value) override;
    void set_frame_thickness(float thickness) override { frame_thickness = thickness; }
    int get_widget_type() const override { return 13; }
    // Passes a wheel delta to the vertical scroll bar.
    void scroll_by_wheel(float delta);

    // A new row in the table's text size and flags, appended to the rows (and to a built table's content).
    qorTable_row* add_row(const qorString& row_name = qorString());
    void clear_rows();
    // -1 re-sorts by the current column and order; a table not yet sorted keeps its order.
    void sort_by_column(int column);
    // Re-stacks after the shown flags changed.
    void layout_rows();
    // The next cell of the row, in the column of its cell count; null when the row is full.
    qorTable_cell* add_cell_to_row(qorTable_row& row);
    // The table's width less the scroll bar and both frame edges.
    float usable_width() const;

  private:
    void place_scroll_area();
    void fit_scroll_area();
    void stack_rows();
    void draw_sort_highlight();
    void place_sort_arrow();
    float text_height() const { return row_height > 0.0f ? row_height : text_size_y; }
};
