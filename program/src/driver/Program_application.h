// The game's application object: the frame with the game's display-mode choice, its debug font, the
// module's start and the device-object steps of the renderer and the resources, which run on the render
// thread when there is one.
#pragma once

#include "program/src/driver/Application.h"
#include "program/src/driver/Debug_font.h"

#include <memory>

namespace platform {
class Gfx_render_device;
class Gfx_texture_device;
} // namespace platform

class Program_application : public Application {
  public:
    Program_application();
    ~Program_application() override;

    // The full-screen mode that Config asks for (display_width 0: the desktop's).
    bool choose_display_mode(bool require_hardware, bool require_reference) override;
    // The live options become the renderer's and the scene's, and the current module the resources'
    // folder, before the frame's own start.
    qorResult create() override;
    // After the frame's one-time start, the module's (before the device exists).
    qorResult one_time_init() override;
    // Queued as render commands while the render thread runs, else run at once.
    qorResult post_restore_device_objects() override;
    qorResult post_invalidate_device_objects() override;
    // The renderer, the resources and the debug font (the frame-rate counter's) follow the device.
    qorResult init_device_objects() override;
    qorResult restore_device_objects() override;
    qorResult invalidate_device_objects() override;
    qorResult delete_device_objects() override;
    // The program's frame drawn (game_render), its messages (game_msg_proc: typed characters and the debug
    // menu; a window losing the focus lets go of the player's agent controls) and its shutdown
    // (shutdown_game, then the resources, while the device they were made on still exists).
    qorResult render() override;
    std::intptr_t msg_proc(const Window_message_data& message) override;
    qorResult final_cleanup() override;

    Debug_font font{"Arial", 9, true};
    platform::Cursor_shape cursor = platform::Cursor_shape::hand;
    // The dialogs the program may have open (launcher, edit mode, debug window, configuration,
    // language question); null while closed.
    void* launcher_dialog = nullptr;
    void* edit_mode_dialog = nullptr;
    void* debug_window_dialog = nullptr;
    void* configuration_dialog = nullptr;
    void* language_question_dialog = nullptr;

    // The texture side of the device the resources are made on, and its drawing side; null while there
    // is no device.
    std::unique_ptr<platform::Gfx_texture_device> textures;
    std::unique_ptr<platform::Gfx_render_device> render_device_object;
};
