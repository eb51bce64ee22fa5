// The program's window and graphics device as the libraries below the driver see them: the window
// system, the window, the graphics system and device, the device enumeration and the settings in use.
// The driver's application object is one (program/src/driver/Application.h) and fills it; the shell
// owns it so that the screens, the edit mode and the render command queue reach the window and device
// without knowing the application.
#pragma once

#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

#include <memory>
#include <vector>

// One way to run the device: indices into the enumeration and the choices made there.
struct Device_settings {
    int adapter = -1; // index into Main_window::adapters
    int device = -1;  // into that adapter's devices
    int combo = -1;   // into that device's combinations
    platform::Gfx_display_mode display_mode;
    platform::Gfx_format depth_stencil_format = platform::Gfx_format::unknown;
    int multisample_type = 0;
    int multisample_quality = 0;
    platform::Gfx_vertex_processing vertex_processing = platform::Gfx_vertex_processing::hardware;
    platform::Gfx_present_interval present_interval = platform::Gfx_present_interval::immediate;
};

class Main_window {
  public:
    Main_window();
    virtual ~Main_window();
    Main_window(const Main_window&) = delete;
    Main_window& operator=(const Main_window&) = delete;

    // The device objects of the resources: released before a reset and made again after it. The render
    // command queue runs them (codes 0, 1 and 12); the program answers them. 0 or positive is success.
    virtual int invalidate_device_objects() { return 0; }
    virtual int restore_device_objects() { return 0; }
    // The display size in the configuration takes effect: full screen, the device takes the new mode at
    // once; in every case a device reset is requested (all a window without a device does).
    virtual int apply_display_mode();

    // The device settings in use (windowed or full screen).
    Device_settings& current_settings() {
        return settings_windowed ? windowed_settings : fullscreen_settings;
    }

    // Where windows come from (set before the window is made).
    platform::Window_system* window_system = nullptr;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::Gfx_system> gfx;        // the graphics system object
    std::unique_ptr<platform::Gfx_device> device;     //
    std::vector<platform::Gfx_adapter_info> adapters; // the enumeration: what confirm_device accepted
    bool device_lost = false;

    Device_settings windowed_settings;
    Device_settings fullscreen_settings;
    bool settings_windowed = true;
    platform::Gfx_present_params present_params;
};

// The program's window while it exists (the newest made); null before and after.
extern Main_window* main_window; // process-wide: the one application's window
