// Item-list controls that select by index. The combo button shows the selected item on a drop button
// and opens a popup root with one button per item below itself; the list box shows every item at once
// as toggle buttons, exactly one of them pressed. Owners poll 0x10000 and read the integer value.
#pragma once

#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"

#include <vector>

class qorCombo_popup;

// The look of the item buttons, at scale 1: meshes (resource meshes, not owned, by slot; 4, 3 and 5
// are the normal, pressed and highlight images) and geometry.
struct Combo_item_skin {
    qorMesh* meshes[widget_mesh_slots] = {};
    float item_width = 0.2265f;
    float item_height = 0.029f;
    float offset_x = 0.0135f;
    float text_size_x = 0.018f, text_size_y = 0.018f;
    float text_position_x = 0.02f, text_position_y = 0.01f;

    // The "button_drop_child" meshes and the `combobox_child_button_*` game variables; the item text
    // width is divided by the divisor (a board control's scale) unless that is 0.
    void use_game_variables(float text_size_divisor);
    // An item button at (0, i x height) for the widget's scale, its text the item's.
    qorSimple_button* build_button(const qorWidget_base& owner, int index, const qorString& text) const;
};

// An item's text may lower the control's text size so that the longest item fits (about 27 or more
// characters); the size only shrinks.
void fit_item_text_size(qorWidget_base& control, const qorString& text);
// The item list operations the item controls share: the maximum counts the items; the first item
// added is selected at once (the control's set_int_value with 0). An index outside the list appends.
void insert_item_text(qorWidget_base& control, std::vector<qorString>& items, const qorString& text,
                      int index);
void remove_item_text(qorWidget_base& control, std::vector<qorString>& items, int index);
// Value and maximum 0.
void clear_item_texts(qorWidget_base& control, std::vector<qorString>& items);

class qorCombo_button : public qorButton_base {
  public:
    int up = 1;
    int open = 0;
    qorCombo_popup* popup = nullptr; // the popup it opened while that still exists
    std::vector<qorString> items;
    Combo_item_skin skin;

    qorCombo_button();
    // Removes its popup from the roots when it is still there.
    ~qorCombo_button() override;

    void update() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // Clamped to the items; -1 and an empty text without items.
    void set_int_value(int value) override;
    bool on_mouse(std::uint32_t flags) override;
    void hide() override;
    void disable() override;
    int get_widget_type() const override { return 5; }

    virtual void close_popup();
    virtual void set_child_mesh(int slot, qorMesh* mesh);
    virtual void clear_items();
    virtual void remove_item(int index);
    virtual void insert_item(const qorString& text, int index);
    virtual void add_item(const qorString& text);

  private:
    void open_popup();
};

class qorListbox : public qorContainer_widget {
  public:
    int reserved_int = 0;
    std::vector<qorString> items;
    Combo_item_skin skin;
    std::uint8_t built = 0;                  // the item buttons match the items
    std::uint32_t item_colour = 0xffffffffu; // given to the item buttons' meshes

    qorListbox();

    // Only the tooltip timer: no animation, no child update.
    void update() override;
    // Builds the item buttons when they do not match the items, then draws as a container.
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    void set_int_value(int value) override;
    bool on_mouse(std::uint32_t flags) override;
    int get_widget_type() const override { return 12; }

    virtual void set_child_mesh(int slot, qorMesh* mesh);
    virtual void clear_items();
    virtual void remove_item(int index);
    virtual void insert_item(const qorString& text, int index);
    virtual void add_item(const qorString& text);
    // Rescales a built list box and its item buttons.
    void set_scale(float x, float y);

  private:
    void build_buttons();
    void show_selection();
};

// The options screens' combo button: placed by the definition container name + "_" + name when (x, y)
// is (-1, -1) and the text size 0; its skin follows the text size.
qorCombo_button* add_combo_button(qorContainer_widget& container, const char* name, float x, float y,
                                  float text_size);
// A combo button of scale b on a board, sized by the `combobox_*` game variables.
qorCombo_button* add_board_combo_button(qorContainer_widget& board, const qorString& caption, float x,
                                        float y, float scale);
qorListbox* add_listbox(qorContainer_widget& container, const qorString& caption, float x, float y,
                        float scale);
