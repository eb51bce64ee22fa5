// A widget that owns an ordered list of children (the last is topmost): it places them relative to
// itself, may grow to enclose them, passes updates, draws and mouse events on, and can turn a click on
// a child into a selection index on a linked widget. A popup is the container at the root of a window.
#pragma once

#include "qor/ui/qorWidget_base.h"

#include <vector>

class qorContainer_widget : public qorWidget_base {
  public:
    qorString name;                        // prefix of the children's definition names
    std::vector<qorWidget_base*> children; // owned
    float depth_step = 0.0f;
    std::uint8_t selecting = 0; // a selection under way: a cycle of selection targets stops here

    explicit qorContainer_widget(const qorString& container_name = qorString());
    ~qorContainer_widget() override;

    void update() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // Clears the children's events, recursively; keeps its own.
    void clear_events() override;
    void on_child_resized(qorWidget_base* child) override;
    void on_moved() override;
    bool on_mouse(std::uint32_t flags) override;
    void apply_value_step() override;
    void drop_material_links() override;

    virtual void remove_all_children();
    virtual void add_child(qorWidget_base* child);
    // Past the end appends.
    virtual void insert_child(qorWidget_base* child, int index);
    // A pointer not in the list changes nothing.
    virtual void remove_child(qorWidget_base* child, bool delete_it);
    // Whether the point lies in the child's area (mapped into layout space on a scaled layout).
    virtual bool test_child_area(const qorWidget_base* child, float x, float y) const;

  protected:
    // The container's own meshes, then the listed children (in that order) within its rectangle, each
    // from the same depth; the depth continues from the deepest.
    void draw_children(const std::vector<qorWidget_base*>& list, Render_context& context, float& depth,
                       float clip_min_x, float clip_min_y, float clip_max_x, float clip_max_y);
};

class qorPopup : public qorContainer_widget {
  public:
    std::uint8_t close_on_click = 0;

    explicit qorPopup(const qorString& popup_name = qorString(), bool close_when_clicked = false)
        : qorContainer_widget(popup_name), close_on_click(close_when_clicked ? 1 : 0) {}

    bool on_mouse(std::uint32_t flags) override;
};
