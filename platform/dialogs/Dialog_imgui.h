// The Dear ImGui side of the dialogs, apart from any window or renderer: how a form is drawn into the
// current ImGui frame, how window events become ImGui input, and which font a script needs.
#pragma once

#include "platform/dialogs/Dialog.h"

#include <imgui.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The texture of a picture, or null when it has none (the picture is then left out).
using Dialog_texture_lookup = std::function<void*(const Dialog_image& image)>;

// Draws the form as one window covering the whole display and appends what the user did in this frame.
// Call between ImGui::NewFrame and ImGui::Render.
void draw_form(const Dialog_form& form, std::vector<Dialog_action>& actions,
               const Dialog_texture_lookup& texture_of = nullptr);
// Draws the form's controls at the cursor of the current ImGui window.
void draw_form_controls(const Dialog_form& form, std::vector<Dialog_action>& actions,
                        const Dialog_texture_lookup& texture_of = nullptr);
// Draws the form in a floating window with its title (first shown at x, y in the display); its close
// box gives a close request. Where the form's top left came out in the display goes to origin, when given.
void draw_form_window(const Dialog_form& form, int x, int y, std::vector<Dialog_action>& actions,
                      const Dialog_texture_lookup& texture_of = nullptr, ImVec2* origin = nullptr);

// Turns window events into ImGui input for the next frame. Buttons, keys and typed text are taken as
// events, in their order: a frame takes them until a button or a key would change a second time or text
// would follow a key change (ImGui reads text before keys), and the rest wait for the next frames, so
// that no quick click or tap is lost and two clicks between two frames stay two. A press the window
// system counts as the second of a double click is ImGui's double click, and one it counts as a single
// click is not, however slowly the frames come.
class Dialog_input {
  public:
    Dialog_input();
    // Takes one event; a request to close the window, or Escape, is given back as true.
    bool feed(const Window_event& event);
    // Hands the state gathered since the last frame to the current ImGui context, whose DeltaTime is
    // already the frame's.
    void begin_frame();

  private:
    void apply_keyboard_event(const Window_event& event);

    static constexpr int no_button = -1; // a move behind a waiting button change
    struct Button_change {
        int slot = no_button;
        bool down = false;
        int clicks = 0;
        ImVec2 position;
    };
    std::vector<Button_change> button_queue_;   // button changes not yet handed to ImGui, oldest first
    std::vector<Window_event> keyboard_queue_;  // keys and text not yet handed to ImGui, oldest first
    ImVec2 mouse_position_{-FLT_MAX, -FLT_MAX}; // where the last event put the mouse
};

// The glyph ranges (pairs of first and last code point, ending with 0) a script needs, ASCII included.
const ImWchar* dialog_glyph_ranges(ImFontAtlas& atlas, Dialog_script script);
// A font file with the script's letters, from the system's font folders; empty when there is none (the
// built-in font is used then).
std::string dialog_font_file(Dialog_script script);
// Fills the atlas with the font for the script at the given pixel size; false when only the built-in font
// could be used.
bool load_dialog_font(ImFontAtlas& atlas, Dialog_script script, float pixel_size);

} // namespace platform
