/*
 * Lets the user choose adapter, display mode, multisampling and vertical sync for a windowed and a
 * full-screen setup. The settings hold indexes into the adapter tree (adapter, device,
 * combination) beside values picked from the chosen combination's lists. After a changed setting,
 * handle() calls settle(), which replaces choices that no longer fit, and then show(), which
 * rebuilds the controls from the settled values. run_device_settings_dialog() wraps this in a
 * modal run and hands the settings back on OK.
 */
#include "program/src/driver/Device_settings_dialog.h"

#include <algorithm>
#include <string>

namespace {

using platform::Dialog_action_kind;
using platform::Dialog_control;
using platform::Dialog_control_kind;

template <class T> bool offered(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <class T> int index_in(const std::vector<T>& list, const T& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// An index of -1, which the settings use for no device or no combination, is out of range here,
// even for an empty list.
bool in_range(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

std::string mode_text(const platform::Gfx_display_mode& mode) {
    return std::to_string(mode.width) + " x " + std::to_string(mode.height) + ", " +
           std::to_string(mode.refresh_rate) + " Hz";
}

} // namespace

Device_settings_dialog::Device_settings_dialog(const std::vector<platform::Gfx_adapter_info>& adapters,
                                               const Device_settings& windowed_choice,
                                               const Device_settings& fullscreen_choice, bool windowed_chosen)
    : windowed_settings(windowed_choice), fullscreen_settings(fullscreen_choice), windowed(windowed_chosen),
      adapters_(adapters) {
    form_.title = "Device Settings";
    form_.width = 420;
    form_.height = 250;
    settle();
    show();
}

// Works down from adapter to device to combination to the combination's values, because each list
// depends on the choice above it. A choice that still fits is kept; otherwise the first fitting
// entry is taken.
void Device_settings_dialog::settle() {
    Device_settings& s = current();
    if (adapters_.empty()) return;
    if (!in_range(s.adapter, adapters_.size())) s.adapter = 0;
    const platform::Gfx_adapter_info& adapter = adapters_[static_cast<std::size_t>(s.adapter)];
    if (!windowed && !offered(adapter.display_modes, s.display_mode) && !adapter.display_modes.empty())
        s.display_mode = adapter.display_modes.front();
    // -1 marks an adapter without devices; the combination is then cleared too, as its index
    // belongs to a device's list.
    if (!in_range(s.device, adapter.devices.size())) s.device = adapter.devices.empty() ? -1 : 0;
    if (s.device < 0) {
        s.combo = -1;
        return;
    }
    const platform::Gfx_device_info& device = adapter.devices[static_cast<std::size_t>(s.device)];
    // A full-screen combination must also match the display mode's format, so the mode has to be
    // settled before this test.
    const auto fits = [&](const platform::Gfx_device_combo& combo) {
        return combo.windowed == windowed && (windowed || combo.adapter_format == s.display_mode.format);
    };
    // The range test comes first, so fits() is not given an entry past the list. With combinations
    // windowed, full-screen, full-screen and a matching format, going from index 0 to full screen
    // finds index 1, and the loop stops there because s.combo is no longer negative.
    if (!in_range(s.combo, device.combos.size()) || !fits(device.combos[static_cast<std::size_t>(s.combo)])) {
        s.combo = -1;
        for (std::size_t i = 0; i < device.combos.size() && s.combo < 0; ++i)
            if (fits(device.combos[i])) s.combo = static_cast<int>(i);
    }
    if (s.combo < 0) return;
    const platform::Gfx_device_combo& combo = device.combos[static_cast<std::size_t>(s.combo)];
    // The quality belongs to a sample type, so it starts again at 0 when the type is replaced.
    if (!offered(combo.multisample_types, s.multisample_type)) {
        s.multisample_type = combo.multisample_types.empty() ? 0 : combo.multisample_types.front();
        s.multisample_quality = 0;
    }
    // From here on, an empty list leaves the old value in place.
    if (!offered(combo.present_intervals, s.present_interval) && !combo.present_intervals.empty())
        s.present_interval = combo.present_intervals.front();
    if (!offered(combo.depth_stencil_formats, s.depth_stencil_format) && !combo.depth_stencil_formats.empty())
        s.depth_stencil_format = combo.depth_stencil_formats.front();
    if (!offered(combo.vertex_processing_types, s.vertex_processing) &&
        !combo.vertex_processing_types.empty())
        s.vertex_processing = combo.vertex_processing_types.front();
}

// Rebuilds the whole control list, so a pointer got earlier from form_.find() must not be used
// after it. Without an adapter or a combination, the lists that depend on it stay empty.
void Device_settings_dialog::show() {
    form_.controls.clear();
    const Device_settings& s = current();
    const platform::Gfx_adapter_info* adapter =
        in_range(s.adapter, adapters_.size()) ? &adapters_[static_cast<std::size_t>(s.adapter)] : nullptr;
    const platform::Gfx_device_combo* combo = nullptr;
    if (adapter && in_range(s.device, adapter->devices.size())) {
        const platform::Gfx_device_info& device = adapter->devices[static_cast<std::size_t>(s.device)];
        if (in_range(s.combo, device.combos.size()))
            combo = &device.combos[static_cast<std::size_t>(s.combo)];
    }

    form_.controls.push_back(Dialog_control{0, Dialog_control_kind::label, "Adapter", {15, 15, 120, 22}});
    Dialog_control adapters{adapter_list, Dialog_control_kind::drop_down_list, {}, {140, 15, 265, 22}};
    for (const platform::Gfx_adapter_info& a : adapters_)
        adapters.items.push_back({a.description, a.ordinal});
    adapters.selected = s.adapter;
    form_.controls.push_back(adapters);

    Dialog_control windowed_check{
        windowed_box, Dialog_control_kind::check_box, "Windowed", {140, 45, 265, 22}};
    windowed_check.checked = windowed;
    form_.controls.push_back(windowed_check);

    form_.controls.push_back(
        Dialog_control{0, Dialog_control_kind::label, "Display mode", {15, 75, 120, 22}});
    Dialog_control modes{mode_list, Dialog_control_kind::drop_down_list, {}, {140, 75, 265, 22}};
    if (adapter) {
        for (const platform::Gfx_display_mode& mode : adapter->display_modes)
            modes.items.push_back({mode_text(mode)});
        // This is -1 when the stored mode is not in the adapter's list, as can happen for a
        // window, whose mode settle() leaves alone.
        modes.selected = index_in(adapter->display_modes, s.display_mode);
    }
    modes.enabled = !windowed; // a window keeps the desktop's mode
    form_.controls.push_back(modes);

    form_.controls.push_back(
        Dialog_control{0, Dialog_control_kind::label, "Multisampling", {15, 105, 120, 22}});
    Dialog_control samples{multisample_list, Dialog_control_kind::drop_down_list, {}, {140, 105, 265, 22}};
    if (combo) {
        // The sample count travels as item data, so handle() need not parse the label: "4 samples"
        // carries 4 and "None" carries 0.
        for (int type : combo->multisample_types)
            samples.items.push_back(
                {type == 0 ? std::string("None") : std::to_string(type) + " samples", type});
        samples.selected = index_in(combo->multisample_types, s.multisample_type);
    }
    form_.controls.push_back(samples);

    Dialog_control vsync{
        vsync_box, Dialog_control_kind::check_box, "Wait for the vertical blank", {140, 135, 265, 22}};
    vsync.checked = s.present_interval == platform::Gfx_present_interval::one;
    // The box can be changed only when the combination offers both intervals; with just one of
    // them there is nothing to choose.
    vsync.enabled = combo && offered(combo->present_intervals, platform::Gfx_present_interval::one) &&
                    offered(combo->present_intervals, platform::Gfx_present_interval::immediate);
    form_.controls.push_back(vsync);

    Dialog_control ok{ok_button, Dialog_control_kind::button, "OK", {200, 205, 95, 28}};
    ok.enabled = combo != nullptr;
    form_.controls.push_back(ok);
    form_.controls.push_back(
        Dialog_control{cancel_button, Dialog_control_kind::button, "Cancel", {310, 205, 95, 28}});
}

// Once a result is set, further actions are ignored. Closing and button presses return at once;
// toggles and selections go on to settle() and show().
void Device_settings_dialog::handle(const platform::Dialog_action& action) {
    if (result_ != 0) return;
    Device_settings& s = current();
    switch (action.kind) {
    case Dialog_action_kind::close_requested:
        result_ = result_cancel;
        return;
    case Dialog_action_kind::pressed:
        if (action.control == cancel_button) result_ = result_cancel;
        // show() disables OK when no combination fits, and a press is then ignored here as well.
        if (action.control == ok_button && form_.find(ok_button)->enabled) result_ = result_ok;
        return;
    case Dialog_action_kind::toggled:
        // settle() and show() call current() afresh after this, as s was taken under the old flag.
        if (action.control == windowed_box) windowed = action.item == 1;
        if (action.control == vsync_box && form_.find(vsync_box)->enabled)
            s.present_interval = action.item == 1 ? platform::Gfx_present_interval::one
                                                  : platform::Gfx_present_interval::immediate;
        break;
    case Dialog_action_kind::selection_made:
        if (action.control == adapter_list && in_range(action.item, adapters_.size())) {
            s.adapter = action.item;
            // Device and combination indexes belong to the old adapter's lists, so they are
            // cleared for settle() to pick the first fitting ones.
            s.device = -1;
            s.combo = -1;
        }
        if (action.control == mode_list && !windowed && in_range(s.adapter, adapters_.size())) {
            const auto& modes = adapters_[static_cast<std::size_t>(s.adapter)].display_modes;
            if (in_range(action.item, modes.size()))
                s.display_mode = modes[static_cast<std::size_t>(action.item)];
        }
        if (action.control == multisample_list) {
            const Dialog_control* samples = form_.find(multisample_list);
            if (in_range(action.item, samples->items.size())) {
                s.multisample_type = samples->items[static_cast<std::size_t>(action.item)].data;
                s.multisample_quality = 0;
            }
        }
        break;
    default:
        return;
    }
    settle();
    show();
}

bool Device_settings_dialog::ended(int& result) const {
    if (result_ == 0) return false;
    result = result_;
    return true;
}

// Works on copies held by the dialog, so cancelling leaves the caller's three values unchanged; on
// OK they are written together. An empty adapter list gives false without opening the dialog.
bool run_device_settings_dialog(platform::Dialog_backend& backend,
                                const std::vector<platform::Gfx_adapter_info>& adapters,
                                Device_settings& windowed_settings, Device_settings& fullscreen_settings,
                                bool& windowed) {
    if (adapters.empty()) return false;
    Device_settings_dialog dialog(adapters, windowed_settings, fullscreen_settings, windowed);
    if (backend.run_modal(dialog) != Device_settings_dialog::result_ok) return false;
    windowed_settings = dialog.windowed_settings;
    fullscreen_settings = dialog.fullscreen_settings;
    windowed = dialog.windowed;
    return true;
}
