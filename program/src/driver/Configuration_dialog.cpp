/*
 * Runs the modal settings dialog of the launcher: it loads the options into edited_, lets the
 * player change them through a form, and writes them back on OK. The constructor reads the
 * options, applies graphics defaults, builds the form and then copies the options into its
 * controls; that order matters, because the lists and selections are derived from edited_. The
 * backend feeds player actions to handle, which changes the controls and calls controls_to_options
 * before saving or auto-adjusting. Queries to the graphics system run under a device lock shared
 * with rendering. A missing graphics system is allowed and leaves just the desktop resolution and
 * no antialiasing on offer.
 */
#include "program/src/driver/Configuration_dialog.h"

#include "platform/gfx/Gfx.h"
#include "platform/window/Message_box.h"
#include "program/src/driver/Language_charset.h"
#include "program/src/shell/Display_modes.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

using platform::Dialog_control;
using platform::Dialog_control_kind;

// Both limits apply on OK, where a number outside them is clamped, and when the edit loses focus,
// where such a number is rejected.
constexpr int min_frame_rate = 10;
constexpr int max_frame_rate = 999;
// These become the data values of the antialiasing list. controls_to_options tests for the same
// three numbers, so a new level has to be added there too or it is saved as off.
constexpr int sample_counts[] = {2, 4, 8};
// The language text handed on is at most this long; language names are short, codes shorter.
constexpr std::size_t max_language_text = 31;

// One row of the layout table. build_form turns it into a dialog control, and tab_of looks the tab
// up again by id whenever the visible tab changes.
struct Placed {
    int id;
    Dialog_control_kind kind;
    const char* key; // the text's key; null when the control has none or sets its own
    int tab;         // -1: never shown
    platform::Rect rect;
};

// Top coordinate of the nth line of a tab page. Row 0 starts at 48, below the tab row that ends at
// 34. The last video row gives 48 + 28 * 12 = 384, so its list spans 378 to 400 and stays clear of
// the buttons at 420.
constexpr int row(int n) {
    return 48 + 28 * n;
}

// Every control but the buttons and the tab row, with the tab it belongs to.
const Placed placed_controls[] = {
    {configure::disable_blood,
     Dialog_control_kind::check_box,
     "ui_disable_blood",
     configure::tab_game,
     {20, row(0), 440, 22}},
    {configure::enable_cheats,
     Dialog_control_kind::check_box,
     "ui_enable_cheats",
     configure::tab_game,
     {20, row(1), 440, 22}},
    {configure::language_label,
     Dialog_control_kind::label,
     "ui_language",
     configure::tab_game,
     {20, row(2) + 3, 200, 22}},
    {configure::language_list,
     Dialog_control_kind::drop_down_list,
     nullptr,
     configure::tab_game,
     {240, row(2), 220, 22}},
    {configure::version_check,
     Dialog_control_kind::check_box,
     "ui_enable_version_check",
     -1,
     {20, row(3), 440, 22}},

    {configure::texture_detail_label,
     Dialog_control_kind::label,
     "ui_texture_detail",
     configure::tab_video,
     {20, row(0), 300, 22}},
    {configure::texture_detail_value,
     Dialog_control_kind::label,
     nullptr,
     configure::tab_video,
     {420, row(0), 40, 22}},
    {configure::texture_detail,
     Dialog_control_kind::track_bar,
     nullptr,
     configure::tab_video,
     {20, row(1) - 6, 440, 22}},
    {configure::texture_detail_scale,
     Dialog_control_kind::label,
     nullptr,
     configure::tab_video,
     {20, row(2) - 8, 440, 22}},
    {configure::pixel_shaders,
     Dialog_control_kind::check_box,
     "ui_enable_pixel_shaders",
     configure::tab_video,
     {20, row(3) - 6, 440, 22}},
    {configure::render_method_label,
     Dialog_control_kind::label,
     "ui_enable_vertex_shaders",
     configure::tab_video,
     {20, row(4) - 3, 200, 22}},
    {configure::render_method,
     Dialog_control_kind::drop_down_list,
     nullptr,
     configure::tab_video,
     {240, row(4) - 6, 220, 22}},
    {configure::start_windowed,
     Dialog_control_kind::check_box,
     "ui_start_windowed",
     configure::tab_video,
     {20, row(5) - 6, 440, 22}},
    {configure::max_frame_rate_label,
     Dialog_control_kind::label,
     "ui_max_frame_rate",
     configure::tab_video,
     {20, row(6) - 3, 200, 22}},
    {configure::max_frame_rate,
     Dialog_control_kind::number_edit,
     nullptr,
     configure::tab_video,
     {240, row(6) - 6, 80, 22}},
    {configure::show_frame_rate,
     Dialog_control_kind::check_box,
     "ui_show_framerate",
     configure::tab_video,
     {20, row(7) - 6, 440, 22}},
    {configure::force_vsync,
     Dialog_control_kind::check_box,
     "ui_force_vsync",
     configure::tab_video,
     {20, row(8) - 6, 440, 22}},
    {configure::ondemand_textures,
     Dialog_control_kind::check_box,
     "ui_ondemand_textures",
     configure::tab_video,
     {20, row(9) - 6, 440, 22}},
    {configure::speedtree, Dialog_control_kind::check_box, "ui_use_speedtree", -1, {20, row(9) - 6, 440, 22}},
    {configure::screen_size_label,
     Dialog_control_kind::label,
     "ui_screen_size",
     configure::tab_video,
     {20, row(10) - 3, 200, 22}},
    {configure::screen_size,
     Dialog_control_kind::drop_down_list,
     nullptr,
     configure::tab_video,
     {240, row(10) - 6, 220, 22}},
    {configure::antialiasing_label,
     Dialog_control_kind::label,
     "ui_antialiasing",
     configure::tab_video,
     {20, row(11) - 3, 200, 22}},
    {configure::antialiasing,
     Dialog_control_kind::drop_down_list,
     nullptr,
     configure::tab_video,
     {240, row(11) - 6, 220, 22}},
    {configure::shadow_quality_label,
     Dialog_control_kind::label,
     "ui_shadow_quality",
     configure::tab_video,
     {20, row(12) - 3, 200, 22}},
    {configure::shadow_quality,
     Dialog_control_kind::drop_down_list,
     nullptr,
     configure::tab_video,
     {240, row(12) - 6, 220, 22}},

    {configure::disable_sound,
     Dialog_control_kind::check_box,
     "ui_disable_sound",
     configure::tab_audio,
     {20, row(0), 440, 22}},
    {configure::disable_music,
     Dialog_control_kind::check_box,
     "ui_disable_music",
     configure::tab_audio,
     {20, row(1), 440, 22}},
    {configure::sound_variation,
     Dialog_control_kind::check_box,
     "ui_enable_sound_variation",
     configure::tab_audio,
     {20, row(2), 440, 22}},

    {configure::edit_mode,
     Dialog_control_kind::check_box,
     "ui_enable_edit_mode",
     configure::tab_advanced,
     {20, row(0), 440, 22}},
    {configure::single_threading,
     Dialog_control_kind::check_box,
     "ui_force_single_threading",
     configure::tab_advanced,
     {20, row(1), 440, 22}},
};

// Check boxes and the option each shows; inverted ones are checked when the option is 0.
struct Check_option {
    // The id has to appear in placed_controls as well, because both copy directions dereference
    // what form_.find returns for it.
    int id;
    // A pointer to member, so that one loop can read and write the options through edited_ without
    // a branch for each box.
    int Config::*option;
    // With enable_blood at 0 the disable_blood box shows checked; clearing it writes 1. Saving
    // normalises the value: an option holding 2 comes back as 1 in either direction that maps to
    // "on".
    bool inverted;
};
constexpr Check_option check_options[] = {
    {configure::disable_blood, &Config::enable_blood, true},
    {configure::enable_cheats, &Config::cheat_mode, false},
    {configure::version_check, &Config::enable_version_check, true},
    {configure::pixel_shaders, &Config::use_pixel_shaders, false},
    {configure::start_windowed, &Config::start_windowed, false},
    {configure::show_frame_rate, &Config::show_framerate, false},
    {configure::force_vsync, &Config::force_vsync, false},
    {configure::ondemand_textures, &Config::use_ondemand_textures, false},
    {configure::disable_sound, &Config::disable_sound, false},
    {configure::disable_music, &Config::disable_music, false},
    {configure::sound_variation, &Config::disable_frequency_variation, true},
    {configure::edit_mode, &Config::enable_edit_mode, false},
    {configure::single_threading, &Config::force_single_threading, false},
};

// Keeps two negative answers apart: -1 comes from the table and hides a control on every tab,
// while -2 means the id is not in the table and show_tab leaves its visibility alone.
int tab_of(int id) {
    for (const Placed& p : placed_controls)
        if (p.id == id) return p.tab;
    return -2; // the buttons and the tab row: always shown
}

// Reduces a format to the two depths the dialog works with. Both 16-bit layouts give 16, so going
// back through format_of_bits turns x1r5g5b5 into r5g6b5.
int bits_of_format(platform::Gfx_format format) {
    return format == platform::Gfx_format::r5g6b5 || format == platform::Gfx_format::x1r5g5b5 ? 16 : 32;
}

platform::Gfx_format format_of_bits(int bits) {
    return bits == 16 ? platform::Gfx_format::r5g6b5 : platform::Gfx_format::x8r8g8b8;
}

// A whole decimal number of digits only; false for anything else. Long numbers read as very large.
bool parse_number(const std::string& text, int& value) {
    // The limit of 12 characters matches the cut that handle applies to typed text, so text coming
    // from the edit is never refused for its length.
    if (text.empty() || text.size() > 12) return false;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // Capping after each digit keeps the next step within long long and the result within int.
        // "5000" stays 5000, and twelve nines end at 1000000000, which the frame rate clamp then
        // lowers to 999.
        n = std::min<long long>(n * 10 + (c - '0'), 1000000000LL);
    }
    value = static_cast<int>(n);
    return true;
}

// The leading decimal number of a text, 0 when there is none.
int leading_number(const char* text) {
    // The cap of 1000000 inside the loop means the next multiplication by ten cannot overflow an
    // int, however many digits follow.
    int n = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        n = std::min(n * 10 + (*text - '0'), 1000000);
    return n;
}

// The user's own file wins and the application data copy is the fallback. The result is null when
// neither opens; otherwise the caller has to close it.
std::FILE* open_options_file() {
    std::FILE* file = app_globals.open_user_file(config_file_name, "r");
    return file ? file : app_globals.open_app_data_file(config_file_name, "r");
}

} // namespace

// Shortens a text to at most max_bytes bytes without splitting a character. For an "a" followed by
// a two-byte letter and a limit of 2, the byte at index 2 is a continuation byte, so the end moves
// back to 1 and "a" remains.
std::string cut_utf8(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the sequence that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::vector<std::string> list_language_folders(const std::string& folder) {
    std::vector<std::string> codes;
    std::error_code error;
    // The error_code overloads keep file system failures from throwing here: a folder that cannot
    // be opened yields an empty list.
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // An entry whose type cannot be determined is skipped too. The error it leaves does not
        // stop the loop, because increment sets the code afresh before the condition tests it.
        if (!it->is_directory(error)) continue;
        const std::string name = it->path().filename().string();
        if (is_safe_language_code(name.c_str()) && is_known_language(name.c_str())) codes.push_back(name);
    }
    // Directory iteration has no defined order, so sorting keeps the list the same from one run to
    // the next.
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Returns the highest number of quality levels that a hardware device of this adapter reports for
// the sample count, or 0 when it is not available in that format and mode.
int multisample_quality_levels(const platform::Gfx_adapter_info& adapter, platform::Gfx_format format,
                               bool windowed, int samples) {
    // A windowed back buffer is shown through the desktop, so when no windowed way of running lists
    // the format, the windowed ones in other formats still say what the device can sample. Full screen
    // has no such way round.
    bool format_listed = false;
    for (const platform::Gfx_device_info& device : adapter.devices)
        for (const platform::Gfx_device_combo& combo : device.combos)
            format_listed =
                format_listed || (device.type == platform::Gfx_device_type::hardware &&
                                  combo.windowed == windowed && combo.back_buffer_format == format);
    // If the windowed entries list only x8r8g8b8 and r5g6b5 is asked for, the x8r8g8b8 entries are
    // used instead. The same request for full screen finds no match and gives 0.
    const bool any_format = windowed && !format_listed;
    int levels = 0;
    for (const platform::Gfx_device_info& device : adapter.devices) {
        if (device.type != platform::Gfx_device_type::hardware) continue;
        for (const platform::Gfx_device_combo& combo : device.combos) {
            if (combo.windowed != windowed || (!any_format && combo.back_buffer_format != format)) continue;
            // Types and qualities are parallel lists paired by index, so the shorter length bounds
            // the loop.
            const std::size_t count =
                std::min(combo.multisample_types.size(), combo.multisample_qualities.size());
            for (std::size_t i = 0; i < count; ++i)
                if (combo.multisample_types[i] == samples)
                    levels = std::max(levels, combo.multisample_qualities[i]);
        }
    }
    return levels;
}

const char* Null_configuration_services::language_code() {
    return current_language_code.c_str();
}

// gfx may be null. The services are held by the dialog and used again when a button is pressed, so
// they have to outlive it.
Configuration_dialog::Configuration_dialog(const platform::Gfx_system* gfx, Configuration_services& services)
    : gfx_(gfx), services_(services) {
    if (std::FILE* file = open_options_file()) {
        edited_.read(file);
        std::fclose(file);
    } else {
        // With no options file, the other fields keep the values a new Config starts with.
        edited_.texture_detail = 70;
    }
    if (module_settings.disable_high_hdr) edited_.postfx_hdr = std::clamp(edited_.postfx_hdr, 0, 1);
    // Has to run before the form is built, so that the lists and check boxes show the adjusted
    // values.
    services_.apply_graphics_defaults(edited_, false);
    // The graphics system is never asked while the render thread uses the device.
    Named_device_lock guard("the graphics device for the configuration dialog");
    // fill_antialiasing_list takes the same lock again on this thread while the guard is held, so
    // the lock has to allow nested use.
    build_form();
    options_to_controls();
}

std::string Configuration_dialog::text(const char* key) const {
    return services_.get_text(key).c_str();
}

// Fills form_ once. Controls are appended before form_.find looks them up, and the item order of
// several lists carries meaning, because the selected index is stored directly as an option value.
void Configuration_dialog::build_form() {
    form_.title = text("ui_configure_caption");
    form_.width = 480;
    form_.height = 470;
    form_.script = dialog_script_of_charset(language_charset(current_language_code.c_str()));

    // The item order has to follow the configure::tab_ constants: handle passes the chosen index
    // straight to show_tab, which compares it with the tab in placed_controls.
    Dialog_control tabs{configure::tabs, Dialog_control_kind::tabs, "", {10, 10, 460, 24}};
    for (const char* key : {"ui_game", "ui_video", "ui_audio", "ui_advanced"})
        tabs.items.push_back({text(key), static_cast<int>(tabs.items.size())});
    form_.controls.push_back(tabs);

    for (const Placed& p : placed_controls)
        form_.controls.push_back(Dialog_control{p.id, p.kind, p.key ? text(p.key) : std::string(), p.rect});
    form_.find(configure::texture_detail_scale)->text = "10 - 100";
    Dialog_control& track = *form_.find(configure::texture_detail);
    track.minimum = 10;
    track.maximum = 100;

    Dialog_control& screen = *form_.find(configure::screen_size);
    // Index 0 is reserved for the desktop resolution. chosen_bits, options_to_controls and
    // controls_to_options all rely on that, so the real modes must start at index 1.
    screen.items.push_back({text("ui_use_desktop_resolution"), 0});
    if (gfx_)
        for (const std::string& mode : list_display_modes(*gfx_))
            screen.items.push_back({mode, static_cast<int>(screen.items.size())});

    Dialog_control& languages = *form_.find(configure::language_list);
    // The list holds display names rather than folder codes. The current language is later found
    // by comparing names, and the name is also what press_ok hands to set_language.
    for (const std::string& code : list_language_folders(services_.languages_folder()))
        languages.items.push_back(
            {language_display_name(code.c_str()), static_cast<int>(languages.items.size())});

    Dialog_control& shadows = *form_.find(configure::shadow_quality);
    // The index is saved as shadowmap_quality, so these three entries stand for 0, 1 and 2;
    // reordering them would change the meaning of saved files.
    for (const char* key : {"ui_m_low", "ui_m_high", "ui_m_ultra_high"})
        shadows.items.push_back({text(key), static_cast<int>(shadows.items.size())});
    Dialog_control& render_method = *form_.find(configure::render_method);
    // The index is saved as use_vertex_shaders, 0 for the first entry and 1 for the second.
    for (const char* key : {"ui_directx_7", "ui_directx_9"})
        render_method.items.push_back({text(key), static_cast<int>(render_method.items.size())});

    fill_antialiasing_list(true);

    // The buttons are appended after the last use of the references taken above, since growing the
    // control list could move the elements they refer to.
    form_.controls.push_back(Dialog_control{
        configure::auto_adjust, Dialog_control_kind::button, text("ui_auto_adjust"), {20, 420, 150, 30}});
    form_.controls.push_back(
        Dialog_control{configure::ok, Dialog_control_kind::button, text("ui_ok2"), {230, 420, 110, 30}});
    form_.controls.push_back(Dialog_control{
        configure::cancel, Dialog_control_kind::button, text("ui_cancel"), {350, 420, 110, 30}});
    // Comes last because it sets the visibility of the controls already in the form; one added
    // later would not be hidden with its tab.
    show_tab(configure::tab_game);
}

void Configuration_dialog::show_tab(int tab) {
    form_.find(configure::tabs)->selected = tab;
    for (Dialog_control& control : form_.controls) {
        const int owner = tab_of(control.id);
        // A table entry with tab -1 matches no page and so stays hidden, which also makes handle
        // ignore actions on it.
        if (owner != -2) control.visible = owner == tab;
    }
}

// Colour depth of the adapter's current desktop mode. Without a graphics system, or when the query
// fails, 32 is assumed.
int Configuration_dialog::adapter_bits(int adapter) const {
    platform::Gfx_display_mode mode;
    if (!gfx_ || gfx_->current_display_mode(adapter, mode) != platform::Gfx_status::ok) return 32;
    return bits_of_format(mode.format);
}

// Depth for which antialiasing is checked. The initial path reads edited_, since build_form calls
// this before the screen list has a selection; later calls read the player's choice from the list.
int Configuration_dialog::chosen_bits(int adapter, bool initial) const {
    if (initial) return edited_.display_bits != 0 ? edited_.display_bits : adapter_bits(adapter);
    const Dialog_control& screen = *form_.find(configure::screen_size);
    // Covers the desktop entry at index 0, no selection (-1) and an index past the end; all of
    // them mean the desktop depth.
    if (screen.selected <= 0 || screen.selected >= static_cast<int>(screen.items.size()))
        return adapter_bits(adapter);
    const std::string& mode = screen.items[static_cast<std::size_t>(screen.selected)].text;
    const std::size_t blank = mode.find(' ');
    // The depth is the number right after the first blank: a text of the form "1280x720 32" gives
    // 32.
    return blank == std::string::npos ? adapter_bits(adapter) : leading_number(mode.c_str() + blank + 1);
}

// Rebuilds the list for the current colour depth. With initial set, the level saved in edited_ is
// selected again; otherwise the choice falls back to Off.
void Configuration_dialog::fill_antialiasing_list(bool initial) {
    Named_device_lock guard("the graphics device for the configuration dialog");
    Dialog_control& list = *form_.find(configure::antialiasing);
    list.items.clear();
    list.items.push_back({text("ui_off"), 1});
    bool offered[std::size(sample_counts)] = {};
    if (gfx_ && !gfx_->adapters().empty()) {
        std::fill(std::begin(offered), std::end(offered), true);
        const std::vector<platform::Gfx_adapter_info>& adapters = gfx_->adapters();
        // The levels start as offered and are struck out by any adapter that lacks them, windowed
        // or full screen. If one adapter has 4x in full screen but not windowed, 4x is dropped for
        // all. The depth is worked out per adapter, as desktops may differ.
        for (std::size_t a = 0; a < adapters.size(); ++a) {
            const platform::Gfx_format format = format_of_bits(chosen_bits(static_cast<int>(a), initial));
            for (std::size_t level = 0; level < std::size(sample_counts); ++level)
                offered[level] =
                    offered[level] &&
                    multisample_quality_levels(adapters[a], format, false, sample_counts[level]) > 0 &&
                    multisample_quality_levels(adapters[a], format, true, sample_counts[level]) > 0;
        }
    }
    // Appended in order, so a missing lower level does not push a higher one out of the list.
    for (std::size_t level = 0; level < std::size(sample_counts); ++level)
        if (offered[level])
            list.items.push_back({std::to_string(sample_counts[level]) + "x", sample_counts[level]});
    list.selected = 0;
    // Items are matched by sample count, not position, because missing levels shift the indexes. A
    // saved level that is no longer offered leaves Off selected.
    if (initial)
        for (std::size_t i = 1; i < list.items.size(); ++i)
            if (list.items[i].data == edited_.antialiasing) list.selected = static_cast<int>(i);
}

// Copies edited_ into the controls, except for antialiasing, whose selection belongs to
// fill_antialiasing_list. A caller that changed the options has to run both.
void Configuration_dialog::options_to_controls() {
    Dialog_control& track = *form_.find(configure::texture_detail);
    // A stored value outside the track is pulled to its end: 5 shows as 10, and 10 is then what OK
    // saves.
    track.position = std::clamp(edited_.texture_detail, track.minimum, track.maximum);
    form_.find(configure::texture_detail_value)->text = std::to_string(track.position);
    for (const Check_option& c : check_options) {
        const int value = edited_.*c.option;
        form_.find(c.id)->checked = c.inverted ? value == 0 : value != 0;
    }
    form_.find(configure::max_frame_rate)->text = std::to_string(edited_.max_framerate);

    Dialog_control& languages = *form_.find(configure::language_list);
    const char* code = services_.language_code();
    const std::string current_name = language_display_name(code ? code : "");
    // Stays -1 when the current language has no folder in the list; press_ok then leaves the
    // language alone.
    languages.selected = -1;
    for (std::size_t i = 0; i < languages.items.size(); ++i)
        if (languages.items[i].text == current_name) languages.selected = static_cast<int>(i);

    Dialog_control& shadows = *form_.find(configure::shadow_quality);
    // An unknown stored value selects nothing, and controls_to_options skips a negative selection,
    // so the value survives an OK. The render method below works the same way.
    shadows.selected =
        edited_.shadowmap_quality >= 0 && edited_.shadowmap_quality < 3 ? edited_.shadowmap_quality : -1;
    Dialog_control& render_method = *form_.find(configure::render_method);
    render_method.selected =
        edited_.use_vertex_shaders >= 0 && edited_.use_vertex_shaders < 2 ? edited_.use_vertex_shaders : -1;

    Dialog_control& screen = *form_.find(configure::screen_size);
    screen.selected = -1;
    // A width of 0 is how the options record the desktop resolution.
    if (edited_.display_width == 0) {
        screen.selected = 0;
    } else {
        const std::string prefix =
            display_mode_text(edited_.display_width, edited_.display_height, edited_.display_bits);
        // Compares only the beginning, so a list text may carry more after the size and depth. The
        // first match wins, and with none the selection stays -1, which keeps the stored mode on
        // saving.
        for (std::size_t i = 1; i < screen.items.size() && screen.selected < 0; ++i)
            if (screen.items[i].text.compare(0, prefix.size(), prefix) == 0)
                screen.selected = static_cast<int>(i);
    }
}

// Copies the controls back into edited_ without saving. The lock is needed because the desktop
// depth and the sampling levels are asked from the graphics system.
void Configuration_dialog::controls_to_options() {
    Named_device_lock guard("the graphics device for the configuration dialog");
    for (const Check_option& c : check_options) {
        const bool checked = form_.find(c.id)->checked;
        edited_.*c.option = c.inverted ? (checked ? 0 : 1) : (checked ? 1 : 0);
    }
    edited_.texture_detail = form_.find(configure::texture_detail)->position;
    const int render_method = form_.find(configure::render_method)->selected;
    if (render_method >= 0) edited_.use_vertex_shaders = render_method;
    const int shadows = form_.find(configure::shadow_quality)->selected;
    if (shadows >= 0) edited_.shadowmap_quality = shadows;

    int frame_rate = 0;
    // Text that is not a plain number keeps the earlier rate. A number is clamped here, so typing
    // 5 and pressing OK without leaving the field saves 10.
    if (parse_number(form_.find(configure::max_frame_rate)->text, frame_rate))
        edited_.max_framerate = std::clamp(frame_rate, min_frame_rate, max_frame_rate);

    // A mode the list did not offer leaves the options' mode as it was.
    const Dialog_control& screen = *form_.find(configure::screen_size);
    if (screen.selected == 0) {
        edited_.display_width = 0;
        edited_.display_height = 0;
        edited_.display_bits = adapter_bits(0);
    } else if (screen.selected > 0 && screen.selected < static_cast<int>(screen.items.size())) {
        const std::string& mode = screen.items[static_cast<std::size_t>(screen.selected)].text;
        const std::size_t x = mode.find('x');
        const std::size_t blank = mode.find(' ');
        // Both separators must be present and in this order before anything is written, so the
        // three fields change together or not at all. In "1280x720 32" they are at 4 and 8, giving
        // 1280, 720 and 32.
        if (x != std::string::npos && blank != std::string::npos && x < blank) {
            edited_.display_width = leading_number(mode.c_str());
            edited_.display_height = leading_number(mode.c_str() + x + 1);
            edited_.display_bits = leading_number(mode.c_str() + blank + 1);
        }
    }

    const Dialog_control& aa = *form_.find(configure::antialiasing);
    const int data = aa.selected >= 0 && aa.selected < static_cast<int>(aa.items.size())
                         ? aa.items[static_cast<std::size_t>(aa.selected)].data
                         : 0;
    // Off keeps an option that already meant off (the default 1, or 0) as it was: OK on an untouched
    // dialog changes nothing in the file.
    const bool multisampled = data == 2 || data == 4 || data == 8;
    // Depends on the previous value as well: with Off selected, a stored 1 stays 1, while a stored
    // 4 becomes 0.
    edited_.antialiasing = multisampled ? data : edited_.antialiasing == 1 ? 1 : 0;
    // A level the hardware refuses is still saved as chosen, with quality 0.
    int full_screen_levels = 0;
    int windowed_levels = 0;
    if (edited_.antialiasing >= 2 && gfx_ && !gfx_->adapters().empty()) {
        // Uses the depth just stored above, so the screen size has to be handled first. A depth
        // other than 16 or 32 falls back to that of the first adapter's desktop.
        const platform::Gfx_format format = edited_.display_bits == 16 || edited_.display_bits == 32
                                                ? format_of_bits(edited_.display_bits)
                                                : format_of_bits(adapter_bits(0));
        const platform::Gfx_adapter_info& first = gfx_->adapters().front();
        windowed_levels = multisample_quality_levels(first, format, true, edited_.antialiasing);
        full_screen_levels = multisample_quality_levels(first, format, false, edited_.antialiasing);
    }
    // Quality indexes count from 0, so three reported levels give 2, the highest. Both modes must
    // support the sample count, though the number itself comes from full screen.
    edited_.sample_quality = windowed_levels > 0 && full_screen_levels > 0 ? full_screen_levels - 1 : 0;
    edited_.alpha2coverage = edited_.antialiasing > 1 ? 1 : 0;
}

// Saves first and touches the language only afterwards, so a failed write leaves both the dialog
// and the language as they were.
void Configuration_dialog::press_ok() {
    controls_to_options();
    // Cleared so that a failure which sets no errno is reported as unknown instead of showing a
    // stale reason.
    errno = 0;
    if (!save_config(edited_)) {
        // Copied at once, since building the path and the message may overwrite errno.
        const int error = errno;
        const std::string path = app_globals.user_folder() + "/" + config_file_name;
        const std::string reason = error != 0 ? std::strerror(error) : "unknown error";
        platform::show_message_box(form_.title.c_str(), ("Cannot write " + path + ": " + reason).c_str(),
                                   platform::Box_icon::error);
        return; // the player may fix the folder or cancel
    }
    const Dialog_control& languages = *form_.find(configure::language_list);
    if (languages.selected >= 0 && languages.selected < static_cast<int>(languages.items.size())) {
        const std::string name =
            cut_utf8(languages.items[static_cast<std::size_t>(languages.selected)].text, max_language_text);
        // Only a successful restart ends the launcher: without a new instance the player would be left
        // with nothing. The new language then applies at the next start.
        if (services_.set_language(name.c_str()) && services_.restart_program()) restarting_ = true;
    }
    // Reached after any successful save, including when the language could not be set or the
    // restart failed.
    ended_ = true;
}

// The single entry point for player input. It updates form_ and edited_ in memory; the options
// file is written by press_ok alone.
void Configuration_dialog::handle(const platform::Dialog_action& action) {
    using platform::Dialog_action_kind;
    // Actions that arrive after the dialog has ended are dropped, so a second OK cannot save or
    // restart again.
    if (ended_) return;
    // Tested before the control lookup, because closing does not depend on a control.
    if (action.kind == Dialog_action_kind::close_requested) {
        ended_ = true;
        return;
    }
    Dialog_control* control = form_.find(action.control);
    if (!control || !control->visible) return;
    switch (action.kind) {
    case Dialog_action_kind::pressed:
        if (action.control == configure::ok) {
            press_ok();
        } else if (action.control == configure::cancel) {
            ended_ = true;
        } else if (action.control == configure::auto_adjust) {
            // The player's unsaved choices are gathered first so that the adjustment starts from
            // them. Afterwards the controls and the antialiasing list are refreshed from edited_,
            // otherwise the next OK would write the old control values back.
            controls_to_options();
            edited_.first_time = 0;
            services_.apply_graphics_defaults(edited_, true);
            options_to_controls();
            fill_antialiasing_list(true);
        }
        return;
    case Dialog_action_kind::toggled:
        if (control->kind == Dialog_control_kind::check_box) control->checked = action.item != 0;
        return;
    case Dialog_action_kind::moved:
        if (control->kind != Dialog_control_kind::track_bar) return;
        control->position = std::clamp(action.item, control->minimum, control->maximum);
        // The texture detail slider is the one track bar in the form, so the label can be named
        // directly.
        form_.find(configure::texture_detail_value)->text = std::to_string(control->position);
        return;
    case Dialog_action_kind::text_changed:
        // Stored without checking, so that a half-typed number is not corrected under the player's
        // hands.
        if (control->kind == Dialog_control_kind::number_edit) control->text = cut_utf8(action.text, 12);
        return;
    case Dialog_action_kind::focus_lost: {
        if (control->kind != Dialog_control_kind::number_edit) return;
        int value = 0;
        // Unlike OK, leaving the field does not clamp: with 60 stored, "1000" is rejected and the
        // edit shows 60 again, while "120" is accepted and stored.
        if (parse_number(cut_utf8(action.text, 12), value) && value >= min_frame_rate &&
            value <= max_frame_rate)
            edited_.max_framerate = value;
        control->text = std::to_string(edited_.max_framerate);
        return;
    }
    case Dialog_action_kind::selection_made:
        // The range check protects the uses of the index below, both as a tab number and as a list
        // selection.
        if (action.item < 0 || action.item >= static_cast<int>(control->items.size())) return;
        if (action.control == configure::tabs) {
            show_tab(action.item);
            return;
        }
        if (control->kind != Dialog_control_kind::drop_down_list) return;
        control->selected = action.item;
        // A new mode may have another colour depth and thus other sampling levels. The rebuild
        // resets antialiasing to Off, even if the earlier level is still offered.
        if (action.control == configure::screen_size) fill_antialiasing_list(false);
        return;
    case Dialog_action_kind::close_requested:
    case Dialog_action_kind::item_clicked: // no list box here
    case Dialog_action_kind::double_clicked:
        return;
    }
}

// The result is the same for OK, Cancel and closing; a restart is told apart through restarting().
bool Configuration_dialog::ended(int& result) const {
    result = ended_ ? configure::result : 0;
    return ended_;
}

// Blocks until the dialog ends. True means a new instance was started and the caller should let
// this one finish; false covers cancelling and a plain save.
bool run_configuration_dialog(platform::Dialog_backend& backend, const platform::Gfx_system* gfx,
                              Configuration_services& services) {
    Configuration_dialog dialog(gfx, services);
    backend.run_modal(dialog);
    return dialog.restarting();
}
