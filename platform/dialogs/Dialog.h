// The program's own dialogs (the launcher first): a dialog is a form of controls that its logic keeps up to
// date, and a backend that shows the form, reports what the user did and runs until the logic ends it. The
// Dear ImGui backend draws the form in a window of its own; the scripted backend replays a fixed list of
// actions, so the logic runs headless.
#pragma once

#include "platform/window/Window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A picture: width x height pixels, 4 bytes each (R, G, B, A), top row first.
struct Dialog_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads a BMP file (a path with '\' or any letter case is resolved as module files are); null when the file
// is missing or is not a BMP the reader understands.
std::shared_ptr<const Dialog_image> load_dialog_image(const std::string& path);

enum class Dialog_control_kind {
    button,
    label,
    drop_down_list, // a closed list box that opens to pick one item
    picture,
    check_box,
    track_bar,      // a slider over minimum..maximum
    number_edit,    // a one-line edit that takes digits only
    tabs,           // a row of tab captions (the items); selected is the tab shown
    list_box,       // an open list; with multi_select each item's chosen flag is its selection
    group_box,      // a captioned frame around other controls (drawn as a caption and a rule)
    text_edit,      // a one-line edit that takes any text; read_only shows it unchanged
    push_check_box, // a check box drawn as a button that stays down while checked
    text_box,       // a read-only multi-line text with a scroll bar
    coloured_text,  // text_box on a white ground, its runs coloured, scrolled to scroll_top
    colour_swatch   // a framed rectangle filled with colour
};

struct Dialog_list_item {
    std::string text;
    int data = 0;        // the logic's own value for the item
    bool chosen = false; // a multiple-selection list's selection
};

// A stretch [start, end) of a coloured text's bytes in one colour; text outside every run is black.
struct Dialog_text_run {
    int start = 0;
    int end = 0;
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Dialog_control {
    Dialog_control() = default;
    Dialog_control(int control_id, Dialog_control_kind control_kind, std::string caption = {},
                   Rect place = {})
        : id(control_id), kind(control_kind), text(std::move(caption)), rect(place) {}

    int id = 0;
    Dialog_control_kind kind = Dialog_control_kind::button;
    std::string text; // UTF-8 caption of a button or label
    Rect rect;        // in the dialog's client area; a drop-down list is drawn one line high
    bool visible = true;
    std::vector<Dialog_list_item> items;       // drop-down list
    int selected = -1;                         // index into items; -1: none
    std::shared_ptr<const Dialog_image> image; // picture; null draws nothing
    bool checked = false;                      // check box
    int minimum = 0;                           // track bar
    int maximum = 100;
    int position = 0;
    bool enabled = true;
    bool read_only = false;            // text edit
    bool multi_select = false;         // list box
    std::vector<Dialog_text_run> runs; // coloured text, by start
    int scroll_top = 0;                // coloured text: its first shown pixel row, applied when it changes
    std::uint32_t colour = 0xFFFFFF;   // colour swatch, 0xRRGGBB
};

// The writing system a dialog's texts need; the backend picks a font that has its letters.
enum class Dialog_script {
    latin,
    central_european,
    cyrillic,
    greek,
    baltic,
    hebrew,
    japanese,
    korean,
    chinese_simplified,
    chinese_traditional,
    turkish
};

struct Dialog_form {
    std::string title;
    int width = 640; // client area
    int height = 480;
    Dialog_script script = Dialog_script::latin;
    std::vector<Dialog_control> controls; // drawn in this order

    Dialog_control* find(int id) {
        for (Dialog_control& control : controls)
            if (control.id == id) return &control;
        return nullptr;
    }
    const Dialog_control* find(int id) const { return const_cast<Dialog_form*>(this)->find(id); }
};

enum class Dialog_action_kind {
    pressed,         // a button
    selection_made,  // a drop-down list item or a tab was picked: item
    close_requested, // the window's close button or Escape
    toggled,         // a check box: item is 1 when it is now checked, else 0
    moved,           // a track bar: item is the new position
    text_changed,    // an edit's text changed while typing: text
    focus_lost,      // an edit was left: text is its text then
    // A list box item was clicked: item; text is "ctrl" or "shift" when that key was held, else empty.
    item_clicked,
    double_clicked // a list box item: item
};

struct Dialog_action {
    Dialog_action() = default;
    Dialog_action(Dialog_action_kind action_kind, int control_id, int item_index = -1, std::string typed = {})
        : kind(action_kind), control(control_id), item(item_index), text(std::move(typed)) {}

    Dialog_action_kind kind = Dialog_action_kind::pressed;
    int control = 0;
    int item = -1;    // index into the list's items
    std::string text; // an edit's text

    bool operator==(const Dialog_action&) const = default;
};

// The logic of one dialog.
class Dialog_client {
  public:
    virtual ~Dialog_client() = default;
    // What to show now; read again after every action.
    virtual const Dialog_form& form() const = 0;
    virtual void handle(const Dialog_action& action) = 0;
    // True once the dialog is over, with its result.
    virtual bool ended(int& result) const = 0;
};

// Result of run_modal when the dialog could not be shown or was left without the logic ending it.
constexpr int dialog_abandoned = -1;

class Dialog_backend {
  public:
    virtual ~Dialog_backend() = default;
    virtual const char* name() const = 0;
    // Shows the dialog and returns when its logic has ended it, with the logic's result.
    virtual int run_modal(Dialog_client& client) = 0;
    // Asks for a PNG picture of the next dialog shown, once it has settled; the backends that draw
    // nothing ignore it. The picture is also kept for last_picture.
    virtual void request_picture(const std::string& png_path) { (void)png_path; }
    // The last picture taken; empty when none was.
    virtual const Dialog_image& last_picture() const {
        static const Dialog_image none;
        return none;
    }
};

// Headless: hands the queued actions to the logic one by one, keeping each form it was shown. When the
// queue runs dry before the logic ends, a close request follows; a logic that ignores it gives
// dialog_abandoned.
class Scripted_dialog_backend : public Dialog_backend {
  public:
    const char* name() const override { return "scripted"; }
    int run_modal(Dialog_client& client) override;

    std::deque<Dialog_action> script;
    std::vector<Dialog_form> shown_forms; // the form before each action, and the last one
    int dialogs_run = 0;
};

// Dear ImGui in a window of its own, drawn with OpenGL 3.3. Null (with the reason in error) when the window
// system cannot give a window with an OpenGL context.
std::unique_ptr<Dialog_backend> create_imgui_dialog_backend(Window_system& windows,
                                                            std::string* error = nullptr);

} // namespace platform
