// Pages behind a row of tabs: a background panel and one tab per page. The tab widget only reports
// which tab was pressed (event 0x10000, then the chosen id); the owner switches to that page. The
// current page's tab lies in front of the panel, the others behind it.
#pragma once

#include "qor/ui/qorContainer_widget.h"

#include <vector>

class qorTab_control_widget : public qorWidget_base {
  public:
    int id = 0;
    int state = 1; // 0 the current page's tab, 1 another, 2 another under the mouse

    qorTab_control_widget(int page_id, int tab_state) : id(page_id), state(tab_state) {}

    bool on_mouse(std::uint32_t flags) override;
    // The image of the state (ids 13, 14 and 15 have images), sized between the item and event sizes.
    void show_state_image();
};

class qorTab_widget : public qorContainer_widget {
  public:
    qorWidget_base* panel = nullptr;          // also a child
    std::vector<qorTab_control_widget*> tabs; // children, in the order added
    int current_id = 0;
    int chosen_id = 0;
    float tab_spacing = 0.0f;

    qorTab_widget(const qorString& widget_name, int current, float spacing);

    // A tab for the page `id`; a "ui_" caption is translated.
    virtual qorTab_control_widget* add_tab(const qorString& caption, int id);
    bool on_mouse(std::uint32_t flags) override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
};
