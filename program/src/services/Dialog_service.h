// Dialogs shown over the game: the language question, the device settings and the configuration.
#pragma once

class Application;
struct Device_settings;

class Dialog_service {
  public:
    virtual ~Dialog_service() = default;
    // The device settings chosen; false when the dialog was left or could not be shown.
    virtual bool device_settings_dialog(Application& application, Device_settings& windowed_settings,
                                        Device_settings& fullscreen_settings, bool& windowed) = 0;
    // The configuration dialog over the launcher; true when the launcher must end (the program is
    // restarting in another language).
    virtual bool run_configuration_dialog() = 0;
};
