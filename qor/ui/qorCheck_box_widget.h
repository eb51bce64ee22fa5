// A check box (an image button and a text label in a container), a board (a plain named container that
// windows group widgets on) and a horizontal progress bar whose bar is cut to the filled fraction.
#pragma once

#include "qor/ui/qorContainer_widget.h"

class qorSimple_button;

class qorCheck_box_widget : public qorContainer_widget {
  public:
    qorSimple_button* check_button = nullptr;
    qorWidget_base* label = nullptr;
    float check_size = 0.015f; // the check image's side at scale 1

    explicit qorCheck_box_widget(const qorString& box_name = qorString());

    // The check button keeps any integer; its pressed image shows for a non-zero value.
    void set_int_value(int value) override;
    // A left press anywhere toggles; nothing reaches the children.
    bool on_mouse(std::uint32_t flags) override;
    void set_color(std::uint32_t value) override;
    void set_highlight_color(std::uint32_t value) override;
    // Rebuilds the check image and the label around the text.
    void set_text(const qorString& text) override;
};

class qorBoard_widget : public qorContainer_widget {
  public:
    using qorContainer_widget::qorContainer_widget;
};

class qorProgressbar_widget : public qorWidget_base {
  public:
    int axis = 0; // 0: the bar grows along x
    float reserved_float = 0.0f;
    qorMesh* bar_template = nullptr; // a resource mesh, not owned
    std::uint8_t dirty = 1;          // the bar must be rebuilt
    float bar_scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};

    qorProgressbar_widget();

    // The background (slot 0) and the bar (slot 4), the bar rebuilt first when the value changed.
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // 0.01..1.0; anything else (NaN too) is clamped.
    void set_float_value(float value) override;
    virtual void rebuild_bar();
};

qorProgressbar_widget* add_progress_bar(qorContainer_widget& container, float x, float y, float width,
                                        float height);
