// Editable text fields. A box takes the focus on a click, collects typed characters and input-method
// results as UTF-8, handles Backspace, a numeric mode and clear-on-first-click, and commits on Enter,
// Escape or a click elsewhere (event 0x10000). The simple box adds a skinned border and a blinking caret.
#pragma once

#include "qor/ui/qorSimple_button.h"

class qorContainer_widget;

// Whatever a box is told, it never holds more code points than the layout draws.
constexpr int text_box_ceiling = 16384;

class qorText_box : public qorButton_base {
  public:
    int up = 1;
    qorTimer caret_timer;
    std::uint8_t mouse_inside = 0;
    std::uint8_t editing = 0;
    std::uint8_t clear_on_first_click = 0;
    int max_length = 28; // code points at which typing stops
    std::uint8_t numeric = 0;

    qorText_box();
    ~qorText_box() override;

    void update() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // In numeric mode also rewrites the text (-1 and an empty text for an empty range).
    void set_int_value(int value) override;
    bool on_mouse(std::uint32_t flags) override;
    void lose_focus() override;
    void take_focus() override;
    void hide() override;
    void disable() override;
    int get_widget_type() const override { return 6; }

  private:
    // Answers whether input-method text was inserted.
    bool handle_key(int character);
    // A digit typed into a numeric box: appended, the value kept within the box's range.
    void type_digit(int digit);
    void commit(bool from_click, bool ime_inserted);
};

class qorText_box_simple : public qorText_box {
  public:
    qorText_box_simple();

    void update() override;
    int get_widget_type() const override { return 7; }
    void set_definition_width(float width) override { set_width(width); }
    // Skins the box w wide at its text size: border ends and middle, the caret.
    virtual void set_width(float width);
};

// A label in a container: placed and sized to its text, or laid out by the definition container name
// + "_" + name when the position is (-1, -1) and the size 0. "ui_" texts are translated.
qorWidget_base* add_text_widget(qorContainer_widget& container, const char* name, const qorString& text,
                                float x, float y, float text_size);
// A simple text box in a container, placed explicitly or by its definition like add_text_widget.
qorText_box_simple* add_text_box(qorContainer_widget& container, const char* name, const qorString& text,
                                 float x, float y, float width, float text_size, std::uint32_t text_flags);
// The number of code points of a UTF-8 text, without a limit.
int count_code_points(const qorString& text);
