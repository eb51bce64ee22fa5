// A horizontal slider: a track (slot 0) and a handle (slot 4) placed along it by the float value; the
// handle is dragged or the track clicked. The fill slider adds a fill (slot 3) growing from the left up
// to the handle. Owners read the value when the slider posts 0x10000.
#pragma once

#include "qor/ui/qorWidget_base.h"

class qorContainer_widget;

class qorSlider_widget : public qorWidget_base {
  public:
    int axis = 0;          // 0: the value runs along x
    float margin = 0.008f; // the handle's travel stops this far inside the ends
    int dragging = 0;
    float grab_offset = 0.0f; // mouse minus handle when the drag began

    qorSlider_widget();
    // A slider still dragging gives the focus back and posts 0x10000.
    ~qorSlider_widget() override;

    void update() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    bool on_mouse(std::uint32_t flags) override;
    void lose_focus() override;
    void take_focus() override;
    int get_widget_type() const override { return 2; }

    // The handle's centre along the axis, relative to the slider.
    float handle_position() const;
    // Sets the value from a point along the axis relative to the slider, clamped to the range.
    void set_value_from_position(float p);
    // The value's place in the range, 0..1; 0 for an empty range or a value that is not a number.
    float value_fraction() const;

  protected:
    void place_handle();
    float mouse_along() const;
    float size_along() const { return axis ? size_y : size_x; }
    float absolute_along() const { return axis ? absolute_y : absolute_x; }
};

class qorFill_slider_widget : public qorSlider_widget {
  public:
    static constexpr float rebuild_sentinel = -23234124.0f;
    qorMesh* fill_template = nullptr; // a resource mesh, not owned
    int reserved_int = 1;
    float last_drawn_value = rebuild_sentinel;
    float fill_scale[3] = {1.0f, 1.0f, 1.0f}; // x: the fill's scale along the axis when full
    float reserved_float = 0.0f;
    std::uint32_t fill_alpha = 0xff000000u; // only its alpha byte is used

    qorFill_slider_widget();

    void update() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    int get_widget_type() const override { return 3; }
    // Rebuilds the fill when the value changed since it was built.
    virtual void rebuild_fill();
};

// The options screens' slider: placed by the definition container name + "_" + name when (x, y) is
// (-1, -1) and the text size 0; its skin follows the text size.
qorSlider_widget* add_slider(qorContainer_widget& container, const char* name, float x, float y,
                             float text_size);
// A slider of scale a on a board.
qorSlider_widget* add_board_slider(qorContainer_widget& board, float x, float y, float scale);
// A slider placed by the definition name; its "_size_x" acts as the scale.
qorSlider_widget* add_defined_board_slider(qorContainer_widget& board, const char* name);
