// The configuration dialog: the options of qor_config.txt that matter before start-up (graphics, sound,
// a few game switches) and the language, on four tabs. It edits a copy of the options and writes the file
// only on OK; the running program reads the file again after the launcher.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "program/src/shell/Config.h"
#include "qor/core/qorString.h"

#include <string>
#include <vector>

namespace platform {
class Gfx_system;
struct Gfx_adapter_info;
enum class Gfx_format;
} // namespace platform

// Controls of the dialog.
namespace configure {
constexpr int ok = 1;
constexpr int cancel = 2;
constexpr int auto_adjust = 1118;
constexpr int tabs = 1085;
// game
constexpr int disable_blood = 1091;
constexpr int enable_cheats = 1090;
constexpr int language_label = 1248;
constexpr int language_list = 1247;
constexpr int version_check = 1250; // never shown
// video
constexpr int texture_detail_label = 1087;
constexpr int texture_detail = 1086;
constexpr int texture_detail_scale = 1095;
constexpr int texture_detail_value = 1104;
constexpr int pixel_shaders = 1089;
constexpr int render_method_label = 1171;
constexpr int render_method = 1128;
constexpr int start_windowed = 1092;
constexpr int max_frame_rate_label = 1097;
constexpr int max_frame_rate = 1096;
constexpr int show_frame_rate = 1093;
constexpr int force_vsync = 1159;
constexpr int ondemand_textures = 1161;
constexpr int speedtree = 1160; // never shown
constexpr int screen_size_label = 1120;
constexpr int screen_size = 1119;
constexpr int antialiasing_label = 1122;
constexpr int antialiasing = 1125;
constexpr int shadow_quality_label = 1170;
constexpr int shadow_quality = 1127;
// audio
constexpr int disable_sound = 1106;
constexpr int disable_music = 1094;
constexpr int sound_variation = 1101;
// advanced
constexpr int edit_mode = 1100;
constexpr int single_threading = 1098;

constexpr int tab_game = 0;
constexpr int tab_video = 1;
constexpr int tab_audio = 2;
constexpr int tab_advanced = 3;
constexpr int result = 2; // the dialog always ends with it
} // namespace configure

// What the dialog needs of the language tables, the machine and the process; the program supplies them.
class Configuration_services {
  public:
    virtual ~Configuration_services() = default;
    // The current language's text of a key.
    virtual qorString get_text(const char* key) = 0;
    // The current language's code.
    virtual const char* language_code() = 0;
    // Makes a language (code or display name) current and writes language.txt; true when it changed.
    virtual bool set_language(const char* code_or_name) = 0;
    // Starts the program again; false when it could not.
    virtual bool restart_program() = 0;
    // The graphics options that fit this machine, written into options (all of them when full).
    virtual void apply_graphics_defaults(Config& options, bool full) = 0;
    // Whose sub-folders are the installed languages.
    virtual std::string languages_folder() = 0;
};

// No language tables, machine or process behind the dialog: texts are their keys, the language is the
// core's current one and never changes, nothing restarts, no graphics default applies, and the installed
// languages are read from "languages".
class Null_configuration_services : public Configuration_services {
  public:
    qorString get_text(const char* key) override { return qorString(key); }
    const char* language_code() override;
    bool set_language(const char*) override { return false; }
    bool restart_program() override { return false; }
    void apply_graphics_defaults(Config&, bool) override {}
    std::string languages_folder() override { return "languages"; }
};

class Configuration_dialog : public platform::Dialog_client {
  public:
    // Reads qor_config.txt (the user's copy, else the application data copy) and fills the controls.
    // Without a graphics system the screen sizes offer only the desktop and antialiasing only "off".
    // The services outlive the dialog.
    Configuration_dialog(const platform::Gfx_system* gfx, Configuration_services& services);
    Configuration_dialog(const platform::Gfx_system* gfx, Configuration_services&& services) = delete;

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

    const Config& edited_options() const { return edited_; }
    // True once OK changed the language and a new instance was started: the launcher must end.
    bool restarting() const { return restarting_; }

  private:
    std::string text(const char* key) const;
    void build_form();
    void show_tab(int tab);
    void fill_antialiasing_list(bool initial);
    int chosen_bits(int adapter, bool initial) const;
    int adapter_bits(int adapter) const;
    void options_to_controls();
    void controls_to_options();
    void press_ok();

    const platform::Gfx_system* gfx_;
    Configuration_services& services_;
    Config edited_;
    platform::Dialog_form form_;
    bool ended_ = false;
    bool restarting_ = false;
};

// Runs the dialog; true when the launcher must end (the program is restarting in another language).
bool run_configuration_dialog(platform::Dialog_backend& backend, const platform::Gfx_system* gfx,
                              Configuration_services& services);

// The installed languages: the names of the folder's sub-folders that are known, safe language codes,
// in name order.
std::vector<std::string> list_language_folders(const std::string& folder);

// Quality levels the adapter's hardware device offers for a sample count in a back-buffer format,
// windowed or full screen; 0 when it offers none.
int multisample_quality_levels(const platform::Gfx_adapter_info& adapter, platform::Gfx_format format,
                               bool windowed, int samples);

// The text cut to at most max_bytes bytes, never inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t max_bytes);
