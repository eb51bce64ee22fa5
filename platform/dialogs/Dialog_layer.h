// Dialogs inside the game's own window, drawn over the game and the UI: modeless ones that stay while
// the game runs on (the scene editor's, the script debugger's) and modal ones over them. The window's
// events reach the layer first, and what it takes the game does not see. The frame is built on the
// thread that runs the game's frame step, where the dialogs' logic runs; a copy of its drawing is handed
// to the thread that draws, which draws it after the UI with its OpenGL context current.
#pragma once

#include "platform/dialogs/Dialog.h"

#include <memory>
#include <mutex>
#include <vector>

struct ImGuiContext;
struct ImDrawList;

namespace platform {

class Dialog_menu_bar;

class Dialog_layer {
  public:
    explicit Dialog_layer(Dialog_script script = Dialog_script::latin);
    ~Dialog_layer();
    Dialog_layer(const Dialog_layer&) = delete;
    Dialog_layer& operator=(const Dialog_layer&) = delete;

    // A modeless dialog, hidden until shown, first placed at (x, y) in the window; the logic must stay
    // alive until it is removed.
    void add(Dialog_client& client, int x, int y);
    void remove(Dialog_client& client);
    void show(Dialog_client& client, bool shown);
    bool is_shown(const Dialog_client& client) const;
    // A modal dialog over the others, owned by the layer until its logic ends it.
    void open_modal(std::unique_ptr<Dialog_client> client);
    bool modal_open() const;

    // One window event, before the game sees it; true when a dialog takes it.
    bool feed(const Window_event& event);
    // Whether the dialogs hold the mouse or the keyboard now (the game's input reads neither then).
    bool wants_mouse() const;
    bool wants_keyboard() const;
    // Whether a text field of a dialog has the keyboard (the window must deliver typed text then).
    bool wants_text_input() const;

    // In the frame step: the frame for a window of that size, the logics told what the user did, the
    // drawing copied for draw.
    void build_frame(int width, int height, float seconds);
    // The same with only that dialog (a script run stopped in the debugger keeps it alone alive).
    void build_frame_only(const Dialog_client& only, int width, int height, float seconds);
    // The menu bar along the top, drawn while it says it is shown; null for none. Not owned.
    void set_menu_bar(Dialog_menu_bar* bar);
    // On the drawing thread, after the UI, with an OpenGL 3.3 context current: the last frame built.
    void draw();
    // The OpenGL objects go (the device is lost or the program ends), on the drawing thread.
    void release_device_objects();
    // Frames are built without anything to draw them (a device that draws nothing, tests): the font is
    // laid out here and draw must not be called.
    void build_without_renderer();

    // How many draw lists the last frame built holds (0: nothing to draw).
    int frame_list_count() const;
    // Where the modeless dialog's form (its controls' origin) stood in the window in the last frame
    // built; false while it was not drawn.
    bool form_origin(const Dialog_client& client, int& x, int& y) const;

  private:
    struct Entry {
        Dialog_client* client = nullptr;
        int x = 0;
        int y = 0;
        bool shown = false;
        bool drawn = false; // in the last frame built, its form's top left at (form_x, form_y)
        int form_x = 0;
        int form_y = 0;
    };

    void clear_frame();
    void build(const Dialog_client* only, int width, int height, float seconds);
    bool anything_shown() const;

    ImGuiContext* context_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Dialog_client>> modals_;
    Dialog_menu_bar* menu_bar_ = nullptr;
    std::unique_ptr<class Dialog_input> input_;
    std::vector<ImDrawList*> frame_lists_; // owned copies
    float frame_size_[2] = {};
    bool renderer_ready_ = false;
    bool renderer_wanted_ = false; // a dialog was shown: the drawing thread sets up its renderer
    bool wants_mouse_ = false;
    bool wants_keyboard_ = false;
    bool wants_text_input_ = false;
};

} // namespace platform
