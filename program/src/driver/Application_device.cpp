// Device selection and the device's lifecycle: enumeration, the choice of modes, creation with its
// fall-backs, reset, full-screen toggle, device change and release.
#include "program/src/driver/Application.h"

#include "program/src/driver/Program_dialogs.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Device_settings_dialog.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Post_effects.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"

#include <chrono>
#include <thread>

using platform::Gfx_device_combo;
using platform::Gfx_device_type;
using platform::Gfx_format;
using platform::Gfx_present_interval;
using platform::Gfx_vertex_processing;

namespace {

// A higher rank is preferred. A format not listed here ranks 0, which still beats the -1
// best_depth_format starts from, so it is taken only when the combo offers nothing ranked.
int depth_rank(Gfx_format format) {
    switch (format) {
    case Gfx_format::d32:
        return 10;
    case Gfx_format::d24x8:
        return 9;
    case Gfx_format::d24s8:
        return 8;
    case Gfx_format::d24x4s4:
        return 7;
    case Gfx_format::d16:
        return 6;
    case Gfx_format::d16_lockable:
        return 5;
    case Gfx_format::d15s1:
        return 4;
    default:
        return 0;
    }
}

// Picks the highest-ranked format, and the earlier one when two rank alike. For d16, d24s8, d24x8
// the ranks 6, 8, 9 give d24x8; an empty list gives unknown.
Gfx_format best_depth_format(const Gfx_device_combo& combo) {
    Gfx_format best = Gfx_format::unknown;
    int best_rank = -1;
    for (Gfx_format f : combo.depth_stencil_formats) {
        const int rank = depth_rank(f);
        if (rank > best_rank) {
            best = f;
            best_rank = rank;
        }
    }
    return best;
}

// Both flags false lets every type through; both true lets none through, since a device has one
// type.
bool passes(Gfx_device_type type, bool require_hardware, bool require_reference) {
    if (require_hardware && type != Gfx_device_type::hardware) return false;
    if (require_reference && type != Gfx_device_type::reference) return false;
    return true;
}

// While the render thread runs, device work waits until it is between frames and holds the device.
class Device_work_guard {
  public:
    // The flag is copied here so that the destructor releases exactly what this guard took, even
    // if render_thread_enabled changes in between. Guards nest: toggle_fullscreen holds one while
    // cleanup_3d_environment makes another, so each must unlock once and no more.
    Device_work_guard() : threaded_(render_thread_enabled) {
        if (!threaded_) return;
        wait_for_render_event(frame_done_event, "the DirectX thread to finish its frame before device work");
        take_lock_from_render_thread(device_lock, "the graphics device for device work");
    }
    ~Device_work_guard() {
        if (threaded_) device_lock.unlock();
    }
    Device_work_guard(const Device_work_guard&) = delete;
    Device_work_guard& operator=(const Device_work_guard&) = delete;

  private:
    bool threaded_;
};

// The effects that live beside the main one: told of a device reset on both sides of it.
void for_each_effect(void (*step)(platform::Gfx_effect& effect)) {
    // Any of the three may be null, depending on what has been loaded, and is then skipped.
    for (platform::Gfx_effect* effect :
         {main_effect, graphics_manager.earlyz_effect.get(), graphics_manager.postfx.effect.get()})
        if (effect) step(*effect);
}

} // namespace

// Makes the graphics system, then rebuilds adapters as a filtered copy of what it reports. It has
// to succeed before the mode choosers run, because they search adapters and compare with
// desktop_mode.
qorResult Application::create_direct3d() {
    Named_device_lock guard("the graphics device to make the graphics system");
    platform::Gfx_status status = platform::Gfx_status::failed;
    if (window_system)
        gfx = gfx_factory ? gfx_factory(*window_system, status) : create_gl_system(*window_system, status);
    if (!gfx) return display_error(app_error_no_graphics_system, error_fatal);
    // Adapter 0's current mode is the reference for both choosers: the base choose_display_mode
    // asks for it, and find_windowed_mode accepts only combos of its format.
    gfx->current_display_mode(0, desktop_mode);

    // The enumeration keeps what confirm_device accepts.
    adapters.clear();
    // Each level is copied, its list emptied and refilled with what passes, and dropped if nothing
    // is left. The indices kept in Device_settings count in this filtered list, not in the
    // system's own, which is why device creation passes adapter.ordinal instead of the index.
    for (const platform::Gfx_adapter_info& adapter : gfx->adapters()) {
        platform::Gfx_adapter_info kept = adapter;
        kept.devices.clear();
        for (const platform::Gfx_device_info& device_info : adapter.devices) {
            platform::Gfx_device_info d = device_info;
            d.combos.clear();
            for (const Gfx_device_combo& combo : device_info.combos) {
                Gfx_device_combo c = combo;
                c.vertex_processing_types.clear();
                for (Gfx_vertex_processing vp : combo.vertex_processing_types)
                    if (confirm_device(d.caps, vp, c.adapter_format, c.back_buffer_format))
                        c.vertex_processing_types.push_back(vp);
                // A combo is kept only when all three lists have an entry. The choosers rely on
                // this when they call front() on them without a test.
                if (!c.vertex_processing_types.empty() && !c.multisample_types.empty() &&
                    !c.present_intervals.empty())
                    d.combos.push_back(c);
            }
            if (!d.combos.empty()) kept.devices.push_back(d);
        }
        if (!kept.devices.empty()) adapters.push_back(kept);
    }
    if (adapters.empty()) {
        release_direct3d();
        return display_error(app_error_no_compatible_devices, error_fatal);
    }
    return result_ok;
}

// Lets go of the graphics system only. A device made from it is taken down by
// cleanup_3d_environment, which also frees the device's objects in order.
void Application::release_direct3d() {
    gfx.reset();
}

// The base choice asks for the desktop mode and ignores the configuration. An override can call
// choose_fullscreen_mode with another mode and from_config set.
bool Application::choose_display_mode(bool require_hardware, bool require_reference) {
    return choose_fullscreen_mode(desktop_mode, false, require_hardware, require_reference);
}

// Works in two stages: first the best full-screen combo over all adapters and devices, then a
// display mode of that combo's format. fullscreen_settings is written only after both have
// succeeded, so a false return leaves the earlier choice intact.
bool Application::choose_fullscreen_mode(const platform::Gfx_display_mode& wanted, bool from_config,
                                         bool require_hardware, bool require_reference) {
    int best_adapter = -1, best_device = -1, best_combo = -1;
    bool best_hardware = false;
    bool best_matches = false;
    for (int a = 0; a < static_cast<int>(adapters.size()); ++a) {
        for (int d = 0; d < static_cast<int>(adapters[a].devices.size()); ++d) {
            const platform::Gfx_device_info& info = adapters[a].devices[d];
            if (!passes(info.type, require_hardware, require_reference)) continue;
            const bool hardware = info.type == Gfx_device_type::hardware;
            for (int c = 0; c < static_cast<int>(info.combos.size()); ++c) {
                const Gfx_device_combo& combo = info.combos[c];
                if (combo.windowed) continue;
                const bool matches = combo.adapter_format == wanted.format;
                // The first combo that passes is taken whatever its type; after that only hardware
                // can replace it, by being the first hardware, the first to match the wanted
                // format, or a match whose back buffer has the same format. So a software combo
                // gives way to a hardware one, and that to a hardware one in the wanted format.
                const bool take =
                    best_combo < 0 ||
                    (hardware && (!best_hardware || (matches && !best_matches) ||
                                  (matches && combo.adapter_format == combo.back_buffer_format)));
                if (take) {
                    best_adapter = a;
                    best_device = d;
                    best_combo = c;
                    best_hardware = hardware;
                    best_matches = matches;
                }
                // Hardware with both formats equal to the wanted one cannot be bettered, so the
                // search leaves all three loops at once.
                if (hardware && matches && combo.back_buffer_format == wanted.format) goto search_done;
            }
        }
    }
search_done:
    if (best_combo < 0) return false;
    const platform::Gfx_adapter_info& adapter = adapters[best_adapter];
    const Gfx_device_combo& combo = adapter.devices[best_device].combos[best_combo];

    const platform::Gfx_display_mode* chosen = nullptr;
    const platform::Gfx_display_mode* same_width = nullptr;
    const platform::Gfx_display_mode* first = nullptr;
    // An exact match of size and refresh rate ends the search. Otherwise the last mode of the
    // wanted width is used, and failing that the first of the format. Wanting 1600x900 at 60 from
    // a list of 1280x720 and 1600x1200 gives 1600x1200.
    for (const platform::Gfx_display_mode& mode : adapter.display_modes) {
        if (mode.format != combo.adapter_format) continue;
        if (!first) first = &mode;
        if (mode.width == wanted.width && mode.height == wanted.height &&
            mode.refresh_rate == wanted.refresh_rate) {
            chosen = &mode;
            break;
        }
        if (mode.width == wanted.width) same_width = &mode;
    }
    if (!chosen) chosen = same_width ? same_width : first;
    if (!chosen) return false;

    Device_settings& s = fullscreen_settings;
    s.adapter = best_adapter;
    s.device = best_device;
    s.combo = best_combo;
    s.display_mode = *chosen;
    s.depth_stencil_format = uses_depth_buffer ? best_depth_format(combo) : Gfx_format::unknown;
    const int aa = config.antialiasing;
    // Only 2, 4, 6 or 8 samples are taken from the configuration; other values fall back to the
    // combo's first type. The count is not compared with the combo's list here: if the device
    // cannot be created with it, initialize_3d_environment tries again without samples.
    if (from_config && (aa == 2 || aa == 4 || aa == 6 || aa == 8)) {
        s.multisample_type = aa;
        s.multisample_quality = config.sample_quality;
    } else {
        s.multisample_type = combo.multisample_types.front();
        s.multisample_quality = 0;
    }
    s.vertex_processing = combo.vertex_processing_types.front();
    if (from_config) {
        // Without forced vsync the interval is immediate, which also makes
        // build_present_parameters ask for one back buffer instead of two.
        const Gfx_present_interval interval =
            config.force_vsync ? Gfx_present_interval::one : Gfx_present_interval::immediate;
        s.present_interval = interval;
        windowed_settings.present_interval = interval;
    } else {
        s.present_interval = combo.present_intervals.front();
    }
    return true;
}

// A window shares the desktop's format, so only windowed combos whose adapter format equals
// desktop_mode's are considered. Hardware wins over other types, and hardware with equal back
// buffer and adapter formats ends the search. windowed_settings is left alone when nothing fits.
bool Application::find_windowed_mode(bool require_hardware, bool require_reference) {
    int best_adapter = -1, best_device = -1, best_combo = -1;
    bool best_hardware = false;
    for (int a = 0; a < static_cast<int>(adapters.size()); ++a) {
        for (int d = 0; d < static_cast<int>(adapters[a].devices.size()); ++d) {
            const platform::Gfx_device_info& info = adapters[a].devices[d];
            if (!passes(info.type, require_hardware, require_reference)) continue;
            const bool hardware = info.type == Gfx_device_type::hardware;
            for (int c = 0; c < static_cast<int>(info.combos.size()); ++c) {
                const Gfx_device_combo& combo = info.combos[c];
                if (!combo.windowed || combo.adapter_format != desktop_mode.format) continue;
                const bool same_formats = combo.back_buffer_format == combo.adapter_format;
                if (best_combo < 0 || (hardware && !best_hardware) || (hardware && same_formats)) {
                    best_adapter = a;
                    best_device = d;
                    best_combo = c;
                    best_hardware = hardware;
                }
                if (hardware && same_formats) goto search_done;
            }
        }
    }
search_done:
    if (best_combo < 0) return false;
    const Gfx_device_combo& combo = adapters[best_adapter].devices[best_device].combos[best_combo];
    Device_settings& s = windowed_settings;
    s.adapter = best_adapter;
    s.device = best_device;
    s.combo = best_combo;
    // Format and refresh rate come from the desktop, but the size is that of the client area, so
    // window_client must be current before this is called.
    s.display_mode = desktop_mode;
    s.display_mode.width = window_client.width;
    s.display_mode.height = window_client.height;
    s.depth_stencil_format = uses_depth_buffer ? best_depth_format(combo) : Gfx_format::unknown;
    s.multisample_type = combo.multisample_types.front();
    s.multisample_quality = 0;
    s.vertex_processing = combo.vertex_processing_types.front();
    s.present_interval = combo.present_intervals.front();
    return true;
}

// Both modes are searched even when the first is found, so that a later toggle has settings to
// switch to. Windowed is the default; full screen is used when start_fullscreen asks for it or
// when no windowed mode exists. The error code is returned without being shown.
qorResult Application::choose_initial_settings() {
    Named_device_lock guard("the graphics device to choose the display mode");
    const bool fullscreen_found = choose_display_mode(false, false);
    const bool windowed_found = find_windowed_mode(false, false);
    if (start_fullscreen && fullscreen_found)
        settings_windowed = false;
    else if (!windowed_found && fullscreen_found)
        settings_windowed = false;
    else
        settings_windowed = true;
    if (!fullscreen_found && !windowed_found) return app_error_no_compatible_devices;
    return result_ok;
}

// Translates the current settings into present_params. It reads settings_windowed and
// window_client, so it has to run after either changes. With no adapter chosen it leaves the
// previous parameters as they were.
void Application::build_present_parameters() {
    const Device_settings& s = current_settings();
    if (s.adapter < 0) return;
    const Gfx_device_combo& combo = adapters[s.adapter].devices[s.device].combos[s.combo];
    platform::Gfx_present_params& p = present_params;
    p.multisample_type = s.multisample_type;
    p.multisample_quality = s.multisample_quality;
    p.windowed = settings_windowed;
    p.auto_depth_stencil = uses_depth_buffer;
    p.discard_depth_stencil = uses_depth_buffer;
    p.depth_stencil_format = uses_depth_buffer ? s.depth_stencil_format : Gfx_format::unknown;
    p.back_buffer_format = combo.back_buffer_format;
    if (settings_windowed) {
        p.back_buffer_width = window_client.width;
        p.back_buffer_height = window_client.height;
        p.fullscreen_refresh_rate = 0;
    } else {
        p.back_buffer_width = s.display_mode.width;
        p.back_buffer_height = s.display_mode.height;
        p.fullscreen_refresh_rate = s.display_mode.refresh_rate;
    }
    p.present_interval = s.present_interval;
    // Immediate presentation uses one back buffer, any other interval two.
    p.back_buffer_count = s.present_interval == Gfx_present_interval::immediate ? 1 : 2;
}

// Creates the device from the current settings and brings up its objects, with two fall-backs:
// first without multisampling, then a windowed reference device. Callers that already have a
// device run cleanup_3d_environment first, so that its objects are freed while it still exists.
qorResult Application::initialize_3d_environment() {
    Device_settings& s = current_settings();
    if (!gfx || s.adapter < 0 || !window) return app_error_no_compatible_devices;
    const platform::Gfx_adapter_info& adapter = adapters[s.adapter];
    const platform::Gfx_device_info& info = adapter.devices[s.device];

    // The window is adjusted before the parameters are built, because a windowed back buffer takes
    // its size from window_client.
    windowed = settings_windowed;
    adjust_window_for_change();
    build_present_parameters();
    if (info.type == Gfx_device_type::reference && info.reduced)
        display_error(app_error_reduced_reference_device, error_note);
    behaviour = s.vertex_processing;
    device.reset();

    platform::Gfx_status status = platform::Gfx_status::failed;
    device = gfx->create_device(adapter.ordinal, info.type, *window, behaviour, present_params, status);
    qorResult hr = device ? result_ok : result_of(status);
    if (!device && present_params.multisample_type != 0) {
        {
            std::lock_guard<std::recursive_mutex> log_guard(Engine_log.lock);
            Engine_log.write_c_string("WARNING: Could not create OpenGL device, retrying.. Code:");
            Engine_log.write_int(hr);
            Engine_log.write_c_string("\n");
        }
        // Samples are cleared in the parameters for this retry, in both settings so that a toggle
        // does not ask for them again, and in the saved configuration so that the next run starts
        // without them.
        present_params.multisample_type = 0;
        present_params.multisample_quality = 0;
        windowed_settings.multisample_type = fullscreen_settings.multisample_type = 0;
        windowed_settings.multisample_quality = fullscreen_settings.multisample_quality = 0;
        config.antialiasing = 0;
        config.sample_quality = 0;
        save_config(config);
        device = gfx->create_device(adapter.ordinal, info.type, *window, behaviour, present_params, status);
        if (!device)
            fatal_error("Unable to create OpenGL device! Please check your configure and restart the game!");
        hr = result_ok;
    }

    if (device) {
        if (windowed) place_window();
        caps = device->caps();
        // Both tables are indexed by the numeric value of the vertex processing, so their order
        // must stay that of the enumeration. Index 2 on a hardware device gives "HAL (hw vp): "
        // followed by the adapter's description, cut to 90 characters in all.
        static const char* const simulated[] = {" (sw vp)", " (simulated mixed vp)", " (simulated hw vp)",
                                                " (simulated pure hw vp)"};
        static const char* const processing[] = {" (sw vp)", " (mixed vp)", " (hw vp)", " (pure hw vp)"};
        const int vp = static_cast<int>(behaviour);
        std::string text = info.type == Gfx_device_type::hardware    ? "HAL"
                           : info.type == Gfx_device_type::reference ? "REF"
                                                                     : "SW";
        text += info.type == Gfx_device_type::reference ? simulated[vp] : processing[vp];
        if (info.type == Gfx_device_type::hardware) text += ": " + adapter.description;
        device_description = text.substr(0, 90);

        back_buffer_desc = device->back_buffer_desc();
        apply_cursor_settings();

        // Each flag is set only once its step has succeeded. A step that fails is undone here by
        // its direct counterpart, and cleanup_3d_environment then undoes the steps whose flags are
        // set, so nothing is deleted twice.
        hr = init_device_objects();
        if (hr < 0) {
            delete_device_objects();
        } else {
            device_objects_inited = true;
            hr = post_restore_device_objects();
            if (hr >= 0) {
                device_objects_restored = true;
                return result_ok;
            }
            post_invalidate_device_objects();
        }
        cleanup_3d_environment();
    }

    // A hardware device that fails gives way to a windowed reference device, when there is one.
    if (hr != app_error_media_not_found && hr != result_file_not_found &&
        info.type == Gfx_device_type::hardware && find_windowed_mode(false, true)) {
        // A missing file is excluded above because another device would miss it too.
        windowed = true;
        settings_windowed = true;
        adjust_window_for_change();
        place_window();
        display_error(hr, error_reference_fallback);
        // This goes one level deep at most: the windowed settings now name a reference device, so
        // a second failure does not pass the hardware test above and its code is returned.
        return initialize_3d_environment();
    }
    return hr;
}

// Takes things down in the reverse of their creation: restored objects, initialised objects, then
// the device. It does nothing without a device, so it may be called again after a failure. Each
// flag is cleared before its callback runs.
void Application::cleanup_3d_environment() {
    Device_work_guard guard;
    if (!device) return;
    if (device_objects_restored) {
        device_objects_restored = false;
        invalidate_device_objects();
    }
    // Commands already queued may still use the objects about to be deleted, so they run first.
    // The second drain does the same for whatever the deletion queued, before the device goes.
    if (render_thread_enabled) drain_render_commands();
    if (device_objects_inited) {
        device_objects_inited = false;
        delete_device_objects();
    }
    if (render_thread_enabled) drain_render_commands();
    // Objects still alive are only logged; the device is released all the same.
    if (device->live_object_count() > 0) Engine_log.write_c_string(" Non-Zero Reference Count! ");
    device.reset();
    render_device.clear_device();
}

// Keeps the device and gives it new parameters. Callers set the size and mode in present_params
// beforehand; only the sample fields are decided here. Objects are invalidated before the reset
// and restored after it, and device_objects_restored stays false on every exit but the last.
qorResult Application::reset_3d_environment() {
    Named_device_lock guard("the graphics device to reset it");
    if (!device) return result_invalid_call;
    // The reset frees the 16-bit float targets too: the device made again may not want them.
    resource_manager.destroy_unused_render_targets(true);
    if (device_objects_restored) {
        device_objects_restored = false;
        invalidate_device_objects();
    }
    if (render_thread_enabled) drain_render_commands();
    // Post-effect targets take the samples themselves: the back buffer is reset without any then.
    const bool plain = qorGraphics_manager::post_effects_active();
    present_params.multisample_type = plain ? 0 : current_settings().multisample_type;
    present_params.multisample_quality = 0;
    // A device that is still lost cannot be reset yet. This counts as success with device_lost
    // set, so callers such as handle_size_change show no fatal error for it, and the objects stay
    // invalidated.
    if (device->test_cooperative_level() == platform::Gfx_status::device_lost) {
        device_lost = true;
        return result_ok;
    }
    // The effects are told only after the lost test, so that early return never leaves them
    // waiting for an on_device_reset.
    if (effects_enabled) for_each_effect([](platform::Gfx_effect& effect) { effect.on_device_lost(); });
    // Blocks the calling thread, 200 ms by default; 0 skips the pause.
    if (reset_settle_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reset_settle_ms));
    const platform::Gfx_status status = device->reset(present_params);
    if (status != platform::Gfx_status::ok) return result_of(status);
    if (effects_enabled) for_each_effect([](platform::Gfx_effect& effect) { effect.on_device_reset(); });
    back_buffer_desc = device->back_buffer_desc();
    apply_cursor_settings();
    const qorResult hr = restore_device_objects();
    if (hr < 0) {
        // Frees whatever part of the restore had succeeded, as the flag is still false and a later
        // cleanup would skip it.
        invalidate_device_objects();
        return hr;
    }
    // Restoring may have queued commands; they have to run before the objects count as restored.
    if (render_thread_enabled) drain_render_commands();
    device_objects_restored = true;
    step_stopped_timer();
    // The request is cleared only on full success, so after a failure or a lost device it still
    // stands.
    clear_device_reset_request();
    return result_ok;
}

// Resets the device only when the client area's width or height has really changed, so moving the
// window costs nothing. Without a device the new size is just stored for the next creation.
qorResult Application::handle_size_change() {
    // toggle_fullscreen sets ignore_size_change while it resizes the window itself; without this
    // test that would start a second reset inside its own.
    if (ignore_size_change || !window) return result_ok;
    const platform::Rect old_client = window_client;
    window_client = window->client_rect();
    if (old_client.width == window_client.width && old_client.height == window_client.height)
        return result_ok;
    Device_work_guard guard;
    pause(true);
    present_params.back_buffer_width = window_client.width;
    present_params.back_buffer_height = window_client.height;
    windowed_settings.display_mode.width = window_client.width;
    windowed_settings.display_mode.height = window_client.height;
    qorResult hr = result_ok;
    if (device) {
        hr = reset_3d_environment();
        if (hr < 0) {
            // Running out of video memory keeps its own code so that the message can name it;
            // other failures are reported as a failed reset.
            if (hr != result_out_of_video_memory) hr = app_error_reset_failed;
            display_error(hr, error_fatal);
        }
    }
    pause(false);
    return hr;
}

qorResult Application::apply_display_mode() {
    qorResult hr = result_ok;
    if (!windowed && window) {
        Device_work_guard guard;
        pause(true);
        // choose_display_mode is virtual, so an override decides which mode is wanted now. The
        // parameters are rebuilt from its choice before the reset reads them.
        if (!choose_display_mode(false, false)) {
            hr = app_error_no_hardware_for_mode;
        } else {
            build_present_parameters();
            hr = reset_3d_environment();
            if (hr < 0 && hr != result_out_of_video_memory) hr = app_error_reset_failed;
        }
        if (hr < 0) display_error(hr, error_note);
        pause(false);
    }
    // This has to come last: a successful reset_3d_environment clears the request, and one made
    // earlier would be lost.
    request_device_reset();
    return hr;
}

// Switches mode by a reset when both modes use the same adapter and device type, and by a full
// teardown and creation otherwise. Every exit after pause(true) has its pause(false), which keeps
// pause_count balanced.
qorResult Application::toggle_fullscreen() {
    Device_work_guard guard;
    if (!window) return result_fail;
    pause(true);
    // Only a plain window's place is remembered, since a minimised or maximised one would give the
    // wrong bounds to return to.
    if (windowed && !window->is_minimized() && !window->is_maximized()) {
        window_bounds = window->frame_rect();
        window_client = window->client_rect();
    }
    // This must be a copy: once settings_windowed flips, current_settings gives the other mode's
    // settings.
    const Device_settings before = current_settings();
    const Gfx_device_type type_before = before.adapter >= 0
                                            ? adapters[before.adapter].devices[before.device].type
                                            : Gfx_device_type::hardware;
    windowed = !windowed;
    settings_windowed = !settings_windowed;
    ignore_size_change = true;
    adjust_window_for_change();

    const Device_settings& after = current_settings();
    // With hardware on adapter 0 in both modes a reset is enough; going from a windowed reference
    // device to full-screen hardware needs a new device.
    const bool same_device = after.adapter >= 0 && after.adapter == before.adapter &&
                             adapters[after.adapter].devices[after.device].type == type_before;
    qorResult hr;
    if (same_device) {
        build_present_parameters();
        hr = reset_3d_environment();
    } else {
        cleanup_3d_environment();
        hr = initialize_3d_environment();
    }
    if (hr < 0) {
        if (same_device && hr != result_out_of_video_memory) hr = app_error_reset_failed;
        ignore_size_change = false;
        // A failed switch to full screen puts the window back. The flags change first because the
        // window is adjusted to the mode they give.
        if (!windowed) {
            windowed = true;
            settings_windowed = true;
            adjust_window_for_change();
            place_window();
        }
        display_error(hr, error_fatal);
        pause(false);
        return hr;
    }
    // windowed is read afresh, as the reference fall-back in initialize_3d_environment may have
    // set it. The window is placed while size changes are still ignored.
    if (windowed) place_window();
    ignore_size_change = false;
    pause(false);
    return result_ok;
}

// Looks for a windowed mode before touching anything, so when there is none the full-screen device
// goes on running. The device is made anew, not reset, because the search may have picked a
// different one.
qorResult Application::force_windowed() {
    if (windowed) return result_ok;
    if (!find_windowed_mode(false, false)) return result_fail;
    Device_work_guard guard;
    windowed = true;
    settings_windowed = true;
    cleanup_3d_environment();
    const qorResult hr = initialize_3d_environment();
    if (hr < 0) return display_error(hr, error_fatal);
    return result_ok;
}

// Leaves full screen first, so the dialog opens over a window. The dialog edits copies of the
// settings; cancelling it, or having no dialog backend, changes nothing more and counts as
// success.
qorResult Application::select_new_device() {
    if (!windowed && toggle_fullscreen() < 0) return display_error(app_error_reset_failed, error_fatal);
    Device_settings chosen_windowed = windowed_settings;
    Device_settings chosen_fullscreen = fullscreen_settings;
    bool chose_windowed = settings_windowed;
    platform::Dialog_backend* dialogs = program_dialogs();
    if (!dialogs ||
        !run_device_settings_dialog(*dialogs, adapters, chosen_windowed, chosen_fullscreen, chose_windowed))
        return result_ok;
    // Taken only after the dialog has closed, so the render thread is not kept from the device
    // while the user chooses.
    Device_work_guard guard;
    windowed_settings = chosen_windowed;
    fullscreen_settings = chosen_fullscreen;
    settings_windowed = chose_windowed;
    windowed = chose_windowed;
    cleanup_3d_environment();
    const qorResult hr = initialize_3d_environment();
    if (hr < 0) return display_error(hr, error_fatal);
    step_stopped_timer();
    return result_ok;
}
