// Composite controls in a container. The number box is an integer field with two arrows that step the
// value; holding an arrow repeats the step with growing increments. The combo label shows one text of
// a list between two arrows that move through it, wrapping at both ends.
#pragma once

#include "qor/ui/qorContainer_widget.h"

#include <vector>

class qorSimple_button;
class qorText_box_simple;

class qorNumber_box : public qorContainer_widget {
  public:
    qorText_box_simple* value_box = nullptr; // holds the value and its range
    qorSimple_button* up_arrow = nullptr;
    qorSimple_button* down_arrow = nullptr;
    std::uint8_t repeating = 0; // an arrow is held
    qorTimer repeat_timer{application_clock};
    float last_repeat_time = 0.0f;

    explicit qorNumber_box(const qorString& box_name = qorString());

    void set_int_value(int value) override;
    int get_int_value() const override;
    bool take_event(std::uint32_t bits) override;
    bool on_mouse(std::uint32_t flags) override;
    int get_widget_type() const override { return 11; }

  private:
    void step(int n);
};

class qorCombo_label_widget : public qorContainer_widget {
  public:
    qorSimple_button* left_arrow = nullptr;
    qorSimple_button* right_arrow = nullptr;
    qorWidget_base* label = nullptr;
    std::vector<qorString> items;
    int reserved_int = 0;
    std::uint8_t left_decrements = 1; // the left arrow steps back, the right forward

    explicit qorCombo_label_widget(const qorString& label_name = qorString());

    // Wraps: past the last item is the first, before the first the last. Nothing without items.
    void set_int_value(int value) override;
    bool on_mouse(std::uint32_t flags) override;
    int get_widget_type() const override { return 14; }
    // Places the arrows and the label, and stretches their images, for the scale pair.
    void lay_out();

    virtual void add_item(const qorString& text);
    virtual void insert_item(const qorString& text, int index);
    virtual void clear_items();
};

// Explicit (x, y, width, text size, text flags), or the definition container name + "_" + name when
// (x, y) is (-1, -1) and width and text size are 0; the value box takes the range min..max - 1.
qorNumber_box* add_number_box(qorContainer_widget& container, const char* name, int min, int max, float x,
                              float y, float width, float text_size, std::uint32_t text_flags);
qorCombo_label_widget* add_combo_label(qorContainer_widget& container, const char* name, float x, float y,
                                       float text_size);
