// A scroll area: a content container seen through a window of the area's own size. The content is
// drawn into a render context of its own whose viewport is the area's screen rectangle, so the renderer
// cuts whatever lies outside; scroll bars move the content. Presentations use one as a scrolled text
// whose first content child is the text.
#pragma once

#include "qor/render/Render_context.h"
#include "qor/ui/qorContainer_widget.h"

class qorScrollbar_widget;

class qorScrollable_widget : public qorContainer_widget {
  public:
    Render_context own_context; // its camera is the area's camera
    qorScrollbar_widget* horizontal_bar = nullptr;
    qorScrollbar_widget* vertical_bar = nullptr;
    int horizontal_shown = 0, vertical_shown = 0;
    qorContainer_widget* content = nullptr;
    float scroll_offset_x = 0.0f, scroll_offset_y = 0.0f;
    float fixed_view_x = 0.0f, fixed_view_y = 0.0f; // (0, 0): none

    explicit qorScrollable_widget(const qorString& area_name = qorString());

    void update() override;
    // Draws nothing into the given context: the area and its children go into its own, after the
    // roots when the UI manager is drawing them, at once otherwise.
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    void on_child_resized(qorWidget_base* child) override;
    int get_widget_type() const override { return 8; }

    // After the content changed: each bar shows when the content outgrows the view along its axis.
    void update_scrollbars();
    // The scroll offsets the shown bars' values give, and the content placed by them: each frame's
    // update does this first; a layout that changed the content may do it at once.
    void follow_scrollbars();
    // Sizes the content and the view for a text area.
    void fit_to_content();
    // On the content's first child, the text of a text area.
    void set_content_text_scale(float x, float y);
    void set_content_color(std::uint32_t value);
    void set_content_alpha(std::uint32_t alpha);
    // The own context set up over the area's screen rectangle within the clip and filled.
    void draw_own_context(float& depth, float clip_min_x, float clip_min_y, float clip_max_x,
                          float clip_max_y);

  private:
    qorWidget_base* text() const;
};

class qorVertical_scrollable_widget : public qorScrollable_widget {
  public:
    using qorScrollable_widget::qorScrollable_widget;
};

// A new scroll bar with the standard skin, vertical; the caller places it.
qorScrollbar_widget* create_standard_scrollbar();
// The standard scroll bar skin and orientation (vertical), laid out by the definition `name`.
qorScrollbar_widget* add_scrollbar(qorContainer_widget& container, const char* name);
// A vertical scroll area named name + "_vs" with its bar and an empty content name + "_t_c"; placed by
// the definition container name + "_" + name when (x, y) is (-1, -1) and the size 0.
qorVertical_scrollable_widget* add_vertical_scrollable(qorContainer_widget& container, const char* name,
                                                       float x, float y, float width, float height);
// Wraps a content container (named content name + "_s"); the caller adds the area to its container.
qorScrollable_widget* add_scrollable(qorContainer_widget* content, qorScrollbar_widget* bar, float x, float y,
                                     float width, float height);
qorScrollable_widget* add_defined_scrollable(qorContainer_widget* content, qorScrollbar_widget* bar,
                                             const char* name);
