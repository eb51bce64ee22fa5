// A horizontal or vertical scroll bar: a skinned track (slot 0) and thumb (slot 4); the float value runs
// between the float minimum and maximum as the thumb is dragged or the track clicked.
#pragma once

#include "qor/ui/qorWidget_base.h"

class qorScrollbar_widget : public qorWidget_base {
  public:
    float thumb_margin = 0.0f; // the thumb's inset, times the bar's thickness
    qorString track_start, track_middle, track_end;
    qorString thumb_start, thumb_middle, thumb_end;
    int orientation = 0; // 0 horizontal, 1 vertical
    float thumb_length = 0.1f;
    float thumb_ratio = -1.0f; // thumb length / track length
    int dragging = 0;
    float grab_offset = 0.0f; // mouse minus the thumb's start when the drag began

    qorScrollbar_widget();
    ~qorScrollbar_widget() override;

    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // Rebuilds the track over the new size; the length along the bar becomes the track's.
    void set_size(float x, float y) override;
    bool on_mouse(std::uint32_t flags) override;
    void lose_focus() override;
    void take_focus() override;
    int get_widget_type() const override { return 15; }

    // Rebuilds the thumb at ratio x the track length (clamped to 0..1) unless it barely changed.
    virtual void set_thumb_ratio(float ratio);
    void set_skin(float margin, const char* track_start_name, const char* track_middle_name,
                  const char* track_end_name, const char* thumb_start_name, const char* thumb_middle_name,
                  const char* thumb_end_name);
    void set_value_from_drag(float offset);
    // A wheel delta as the input layer reports it: one unit moves the thumb 0.0005 x thumb / track of
    // the track, so the step shrinks as the content grows.
    void scroll_by_wheel(float delta);
    // The thumb's start along the bar, relative to the bar.
    float get_thumb_offset() const;
    float track_length() const { return orientation ? size_y : size_x; }

  private:
    float thickness() const { return orientation ? size_x : size_y; }
    // The mouse along the bar (corrected for the scaled layout on a horizontal bar).
    float mouse_along() const;
    float absolute_along() const { return orientation ? absolute_y : absolute_x; }
};
