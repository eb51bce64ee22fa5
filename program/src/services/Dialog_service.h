// The device settings dialog, which the application asks for when its device cannot be made as the
// options say.
#pragma once

class Application;
struct Device_settings;

class Dialog_service {
  public:
    virtual ~Dialog_service() = default;
    // The device settings chosen; false when the dialog was left or could not be shown.
    virtual bool device_settings_dialog(Application& application, Device_settings& windowed_settings,
                                        Device_settings& fullscreen_settings, bool& windowed) = 0;
};
