// The application frame: the main window and its procedure, the graphics system and device with their
// selection and lifecycle, the frame timing and the machine's measured speed (perf.dat). What the
// libraries below see of the window and device is its shell part, Main_window. Program_application is
// the game's one subclass.
#pragma once

#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"
#include "program/src/shell/Main_window.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Debug_font;

// Result codes: 0 or positive is success. The numbers are those the logs and the error table use.
using qorResult = std::int32_t;
constexpr qorResult result_ok = 0;
constexpr qorResult result_fail = static_cast<qorResult>(0x80004005);
constexpr qorResult result_out_of_memory = static_cast<qorResult>(0x8007000E);
constexpr qorResult result_file_not_found = static_cast<qorResult>(0x80070002);
constexpr qorResult result_device_lost = static_cast<qorResult>(0x88760868);
constexpr qorResult result_device_not_reset = static_cast<qorResult>(0x88760869);
constexpr qorResult result_not_available = static_cast<qorResult>(0x8876086A);
constexpr qorResult result_invalid_call = static_cast<qorResult>(0x8876086C);
constexpr qorResult result_out_of_video_memory = static_cast<qorResult>(0x8876017C);
constexpr qorResult result_driver_internal_error = static_cast<qorResult>(0x88760827);
// The frame's own failures.
constexpr qorResult app_error_no_graphics_system = static_cast<qorResult>(0x82000001);
constexpr qorResult app_error_no_compatible_devices = static_cast<qorResult>(0x82000003);
constexpr qorResult app_error_no_windowable_devices = static_cast<qorResult>(0x82000004);
constexpr qorResult app_error_no_hardware_device = static_cast<qorResult>(0x82000005);
constexpr qorResult app_error_hardware_not_compatible = static_cast<qorResult>(0x82000006);
constexpr qorResult app_error_no_windowed_hardware = static_cast<qorResult>(0x82000007);
constexpr qorResult app_error_no_desktop_hardware = static_cast<qorResult>(0x82000008);
constexpr qorResult app_error_no_hardware_for_mode = static_cast<qorResult>(0x82000009);
constexpr qorResult app_error_non_zero_reference_count = static_cast<qorResult>(0x8200000A);
constexpr qorResult app_error_media_not_found = static_cast<qorResult>(0x8200000B);
constexpr qorResult app_error_reset_failed = static_cast<qorResult>(0x8200000C);
constexpr qorResult app_error_reduced_reference_device = static_cast<qorResult>(0x8200000D);

qorResult result_of(platform::Gfx_status status);

// Kinds of display_error.
constexpr int error_note = 0;
constexpr int error_fatal = 1;
constexpr int error_reference_fallback = 2;

// Menu and accelerator commands.
constexpr int command_change_device = 40002;
constexpr int command_toggle_fullscreen = 40003;
constexpr int command_go_stop = 40004;
constexpr int command_single_step = 40005;
constexpr int command_exit = 40006;

// Messages of the window procedure.
enum class Window_message {
    close,
    size,            // param: size_restored, size_minimized or size_maximized
    paint,           //
    activate,        // param: 1 gained, 0 lost
    command,         // param: the command
    mouse_move,      // x, y
    mouse_down,      // param: button
    mouse_up,        //
    mouse_wheel,     // param: steps away from the user
    key_down,        // param: scancode; modifiers
    key_up,          //
    character,       // text: UTF-8
    enter_menu_loop, //
    exit_menu_loop,  //
    enter_size_move, //
    exit_size_move,  //
};
constexpr int size_restored = 0;
constexpr int size_minimized = 1;
constexpr int size_maximized = 2;

struct Window_message_data {
    Window_message_data() = default;
    explicit Window_message_data(Window_message k, int p = 0) : kind(k), param(p) {}

    Window_message kind = Window_message::paint;
    int param = 0;
    int x = 0;
    int y = 0;
    unsigned modifiers = 0;
    std::string text;
};

class Application : public Main_window {
  public:
    using Gfx_factory = std::unique_ptr<platform::Gfx_system> (*)(platform::Window_system& windows,
                                                                  platform::Gfx_status& status);

    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The overridable operations, in their order.
    virtual bool choose_display_mode(bool require_hardware, bool require_reference);
    virtual void adjust_window_for_change();
    virtual bool confirm_device(const platform::Gfx_caps& caps, platform::Gfx_vertex_processing processing,
                                platform::Gfx_format adapter_format, platform::Gfx_format back_buffer_format);
    virtual qorResult one_time_init() { return result_ok; }
    virtual qorResult init_device_objects() { return result_ok; }
    virtual qorResult post_restore_device_objects() { return result_ok; }
    // (restore_device_objects and invalidate_device_objects: Main_window's.)
    virtual qorResult render() { return result_ok; }
    virtual qorResult post_invalidate_device_objects() { return result_ok; }
    virtual qorResult delete_device_objects() { return result_ok; }
    virtual qorResult final_cleanup() { return result_ok; }
    virtual qorResult create_window();
    virtual qorResult create();
    virtual std::intptr_t msg_proc(const Window_message_data& message);
    virtual void pause(bool pausing);

    // Device selection and lifecycle.
    qorResult create_direct3d();
    qorResult choose_initial_settings();
    bool find_windowed_mode(bool require_hardware, bool require_reference);
    void build_present_parameters();
    qorResult initialize_3d_environment();
    void cleanup_3d_environment();
    qorResult reset_3d_environment();
    qorResult handle_size_change();
    qorResult toggle_fullscreen();
    // Full screen: the mode follows the display size now in the configuration (the window takes the
    // new mode with the device's reset); a failure is shown and the game goes on. Then, in every case,
    // a device reset is requested.
    qorResult apply_display_mode() override;
    qorResult force_windowed();
    qorResult select_new_device();
    void release_direct3d();

    // Shows the text of an error code (a note, fatal, or the switch to the reference device) and gives
    // the code back. Only the main thread shows boxes: elsewhere the error is logged and shown by the
    // main thread at its next message.
    qorResult display_error(qorResult code, int kind);
    // Main thread: shows the errors other threads left.
    void show_pending_errors();
    // The text display_error shows for a code.
    static const char* error_text(qorResult code);

    // Threaded mode: runs the queued render commands through the render thread and waits until they ran,
    // at most timeout_ms (wait_forever: no limit); false when they had not all run by then.
    bool flush_render_commands(int timeout_ms);

    // Turns a window system event into the procedure's messages (accelerators become commands).
    void dispatch_window_event(const platform::Window_event& event);
    // Alt+Enter toggles full screen, Ctrl+Alt+Shift+F2 changes the device.
    static bool translate_accelerator(const platform::Window_event& event, int& command);

    // Services for the rest of the program.
    platform::Window* get_main_window() const { return window.get(); }
    void get_device_mode(bool& is_windowed, platform::Gfx_format& depth_stencil_format) const;
    void post_game_message(const char* text, std::uint32_t colour) const;
    void move_device_cursor(int x, int y, unsigned flags);
    // Where the graphics system comes from (set before create_direct3d; the window system is Main_window's).
    Gfx_factory gfx_factory = nullptr; // null: the OpenGL backend

    bool uses_depth_buffer = false;

    // Flags.
    bool quit_requested = false;
    bool windowed = true;
    bool active = false;
    bool minimized = false;
    bool maximized = false;
    bool ignore_size_change = false;
    bool device_objects_inited = false;
    bool device_objects_restored = false;
    bool frame_moving = true;
    bool single_step = false;
    bool clip_cursor_when_fullscreen = true;
    bool start_fullscreen = false;

    float min_frame_time = 0.0f;
    double time = 0.0;
    double elapsed_time = 0.0;
    float frames_per_second = 0.0f;
    std::string device_description; // at most 90 characters
    std::string frame_stats;        // "%.02f fps"

    platform::Gfx_vertex_processing behaviour = platform::Gfx_vertex_processing::hardware;
    platform::Gfx_caps caps;
    platform::Gfx_surface_desc back_buffer_desc;

    platform::Window_style window_style = platform::Window_style::overlapped;
    platform::Rect window_bounds; // the whole window while windowed
    platform::Rect window_client; // its client area
    std::string title = "Sorvantel!";
    int creation_width = 400;
    int creation_height = 300;
    platform::Gfx_display_mode desktop_mode;

    Debug_font* debug_font = nullptr; // the subclass's
    int reset_settle_ms = 200;        // the pause before a device reset

  protected:
    void apply_cursor_settings();
    void place_window();
    void step_stopped_timer();
    void measure_performance();
    bool choose_fullscreen_mode(const platform::Gfx_display_mode& wanted, bool from_config,
                                bool require_hardware, bool require_reference);
};

// The one application object, for the window procedure and the render side.
extern Application* application; // process-wide: the one application while it exists
// Pauses asked for and not yet resumed; the frame runs while it is 0.
extern int pause_count; // process-wide: the application's pause
// Set once a fatal error has been shown; later errors only give their codes.
extern std::atomic<bool> error_already_shown; // process-wide: one error box a run

// Names a thread of this process (cut to 15 characters) after a 10 ms pause.
void set_thread_name(int thread_id, const char* name);

// perf.dat: the ratio as 4 bytes little-endian. False when the file is missing, short or holds no
// usable ratio (not finite or not positive).
bool read_performance_file(const char* path, float& ratio);
bool write_performance_file(const char* path, float ratio);
// The processor half of the machine measurement; gives its result so the work cannot be left out.
float run_processor_benchmark();
