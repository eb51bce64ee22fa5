// The device settings dialog of the Change Device command: the adapter, windowed or full screen, the
// full-screen display mode, multisampling and the wait for the vertical blank of the device made next.
// Every choice offered is one the enumeration accepted, so OK always names a device that can be made.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "program/src/shell/Main_window.h"

#include <vector>

class Device_settings_dialog : public platform::Dialog_client {
  public:
    enum Control {
        adapter_list = 1,
        windowed_box,
        mode_list,
        multisample_list,
        vsync_box,
        ok_button,
        cancel_button,
    };
    static constexpr int result_ok = 1;
    static constexpr int result_cancel = 2;

    Device_settings_dialog(const std::vector<platform::Gfx_adapter_info>& adapters,
                           const Device_settings& windowed_settings,
                           const Device_settings& fullscreen_settings, bool windowed);

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

    // The choices; what OK hands back.
    Device_settings windowed_settings;
    Device_settings fullscreen_settings;
    bool windowed = true;

  private:
    Device_settings& current() { return windowed ? windowed_settings : fullscreen_settings; }
    // Puts the current settings on an accepted adapter, device and combination, then shows them.
    void settle();
    void show();

    const std::vector<platform::Gfx_adapter_info>& adapters_;
    platform::Dialog_form form_;
    int result_ = 0;
};

// Runs the dialog; true with the chosen settings on OK, false (settings untouched) otherwise or without
// an adapter to choose.
bool run_device_settings_dialog(platform::Dialog_backend& backend,
                                const std::vector<platform::Gfx_adapter_info>& adapters,
                                Device_settings& windowed_settings, Device_settings& fullscreen_settings,
                                bool& windowed);
