/*
 * Reads the options text into a Config and writes it back, driven by one table that pairs each key
 * with a field, a default, a range and an output form. Reading cuts the text into lines, takes a
 * name and a value from each, finds the name's row and stores the checked value; limits that
 * depend on options are worked out once all lines are in. Text that was out of range is remembered
 * next to the value used instead, so that writing can put it back. Saving runs under one lock and
 * can hold a file value for the edit mode that differs from the live one.
 */
#include "program/src/shell/Config.h"
#include "program/src/shell/Edit_mode_option.h"

#include "platform/system/User_folders.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Context_parts.h"
#include "qor/core/qorString.h"

#include <atomic>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

Context_object<Config> config_part("the configuration");

} // namespace

// The reference is bound at compile time, so no order of static initialisation can find it
// unbound; that says nothing of whether the object behind it has been constructed yet.
constinit Config& config = config_part.storage.object;
float performance_ratio = 1.0f;

namespace {

enum class Form { value, flag, real }; // "%d", "%d" of value != 0, "%.4f"

// What stands in for a value outside its option's range: the nearest bound, or the default where
// the values are a list of settings and a bound would be a choice the user never made.
enum class Outside { nearest_bound, use_default };

// One row of the table. Exactly one of int_field and float_field is set and the other is null;
// code picks the type by testing int_field, and the pair of them identifies the option.
struct Option {
    const char* key;
    int Config::*int_field;
    float Config::*float_field;
    Form form;
    // Integer defaults are stored here as well: a float holds whole numbers exactly up to 2^24,
    // and the int defaults in the table are far below that.
    float default_value;
    // Doubles hold INT_MIN and INT_MAX exactly. A float would round INT_MAX up to 2147483648,
    // which would pass the range check and then overflow the cast to int.
    double low; // the range a value read from the file must lie in
    double high;
    Outside outside = Outside::nearest_bound;
    bool read = true;
    bool written = true;
};

constexpr Option value(const char* key, int Config::*field, int default_value, int low, int high) {
    return {key, field, nullptr, Form::value, static_cast<float>(default_value), double(low), double(high)};
}
// A switch: zero is off and any other value on, so every value is in range.
constexpr Option flag(const char* key, int Config::*field, int default_value) {
    // A switch keeps the number it was given, so 7 stays 7 in the field; only write_text reduces
    // it to 1.
    return {key, field, nullptr, Form::flag, static_cast<float>(default_value), INT_MIN, INT_MAX};
}
constexpr Option real(const char* key, float Config::*field, float default_value, double low, double high) {
    return {key, nullptr, field, Form::real, default_value, low, high};
}
constexpr Option setting(Option o) {
    o.outside = Outside::use_default;
    return o;
}
// The row is still written, and its line in a file is accepted without a warning, but the field
// keeps the value it had.
constexpr Option never_read(Option o) {
    o.read = false;
    return o;
}
// The row is read but left out by write_text and dump_to_log, so a line the user typed for it is
// gone after the next save.
constexpr Option never_written(Option o) {
    o.written = false;
    return o;
}

// The file's order. Names are matched in this order too, the first match winning.
constexpr Option options[] = {
    value("first_time", &Config::first_time, 1, 0, 1),
    value("texture_detail", &Config::texture_detail, 50, 0, 100),
    value("render_buffer_size", &Config::render_buffer_size, 15, 1, 64),
    value("max_framerate", &Config::max_framerate, 120, 0, 1000),
    flag("start_windowed", &Config::start_windowed, 0),
    flag("use_pixel_shaders", &Config::use_pixel_shaders, 1),
    flag("use_vertex_shaders", &Config::use_vertex_shaders, 1),
    flag("fake_reflections", &Config::fake_reflections, 1),
    flag("show_framerate", &Config::show_framerate, 0),
    flag("use_ondemand_textures", &Config::use_ondemand_textures, 1),
    flag("use_ondemand_textures_mt", &Config::use_ondemand_textures_mt, 1),
    flag("disable_music", &Config::disable_music, 0),
    flag("disable_sound", &Config::disable_sound, 0),
    flag("disable_frequency_variation", &Config::disable_frequency_variation, 0),
    flag("cheat_mode", &Config::cheat_mode, 0),
    flag("enable_blood", &Config::enable_blood, 1),
    flag("enable_edit_mode", &Config::enable_edit_mode, 0),
    flag("force_single_threading", &Config::force_single_threading, 0),
    flag("debug_mode", &Config::debug_mode, 0),
    value("display_width", &Config::display_width, 800, 0, 16384),
    value("display_height", &Config::display_height, 600, 0, 16384),
    value("display_bits", &Config::display_bits, 32, 16, 32),
    value("antialiasing", &Config::antialiasing, 1, 0, 16),
    value("sample_quality", &Config::sample_quality, 0, 0, 64),
    value("alpha2coverage", &Config::alpha2coverage, 0, 0, 1),
    value("force_vsync", &Config::force_vsync, 0, 0, 1),
    value("shadowmap_quality", &Config::shadowmap_quality, 1, 0, 3),
    value("shader_quality", &Config::shader_quality, 2, 0, 2),
    never_read(value("postfx_dof", &Config::postfx_dof, 1, 0, 1)),
    value("postfx_hdr", &Config::postfx_hdr, 0, 0, 2),
    value("postfx_autoexp", &Config::postfx_autoexp, 0, 0, 1),
    real("flora_degrade_distance", &Config::flora_degrade_distance, 100.0f, 75, 150),
    value("flora_lod_detail", &Config::flora_lod_detail, 0, -1, 4),
    value("use_instancing", &Config::use_instancing, 0, 0, 1),
    value("use_secure_connection", &Config::use_secure_connection, 0, 0, 1),
    value("max_number_of_connections", &Config::max_number_of_connections, 16, 1, 256),
    value("look_for_server_on_this_machine", &Config::look_for_server_on_this_machine, 0, 0, 1),
    real("music_volume", &Config::music_volume, 0.4f, 0, 1),
    real("sound_volume", &Config::sound_volume, 1.0f, 0, 1),
    real("mouse_sensitivity", &Config::mouse_sensitivity, 0.5f, 0, 1),
    value("invert_mouse", &Config::invert_mouse, 0, 0, 1),
    value("enable_lighting", &Config::enable_lighting, 1, 0, 1),
    value("enable_particles", &Config::enable_particles, 1, 0, 1),
    value("enable_blood", &Config::enable_blood, 1, INT_MIN, INT_MAX), // never read: the first one matches
    value("enable_character_shadows", &Config::enable_character_shadows, 1, 0, 1),
    value("enable_accurate_shadows", &Config::enable_accurate_shadows, 1, 0, 1),
    setting(value("number_of_corpses", &Config::number_of_corpses, 3, 0, 5)),
    value("grass_density", &Config::grass_density, 50, 0, 100),
    value("combat_speed", &Config::combat_speed, 2, 0, 4),
    value("friend_combat_difficulty", &Config::friend_combat_difficulty, 0, 0, 2),
    value("adapter_format", &Config::adapter_format, 0, INT_MIN, INT_MAX),
    value("reduce_combat_ai", &Config::reduce_combat_ai, 2, 0, 2),
    value("reduce_campaign_ai", &Config::reduce_campaign_ai, 2, 0, 2),
    value("combat_difficulty", &Config::combat_difficulty, 0, 0, 2),
    value("display_labels", &Config::display_labels, 1, 0, 1),
    value("display_targeting_reticule", &Config::display_targeting_reticule, 1, 0, 1),
    value("display_attack_direction", &Config::display_attack_direction, 0, 0, 1),
    value("turn_camera_with_horse_in_first_person", &Config::turn_camera_with_horse_in_first_person, 2, 0, 3),
    value("verbose_damage", &Config::verbose_damage, 1, 0, 1),
    value("verbose_shot_difficulty", &Config::verbose_shot_difficulty, 1, 0, 1),
    real("battle_size", &Config::battle_size, 0.3422f, 0, 1),
    value("attack_direction_control", &Config::attack_direction_control, 2, 0, 3),
    value("defend_direction_control", &Config::defend_direction_control, 0, 0, 2),
    value("lance_control", &Config::lance_control, 0, 0, 2),
    value("anisotropic_filtering", &Config::anisotropic_filtering, 1, 0, 16),
    value("enable_environment_shadows", &Config::enable_environment_shadows, 1, 0, 1),
    value("verbose_casualties", &Config::verbose_casualties, 1, 0, 1),
    value("verbose_experience", &Config::verbose_experience, 1, 0, 1),
    value("realistic_shadows_on_plants", &Config::realistic_shadows_on_plants, 2, 0, 2),
    setting(value("number_of_ragdolls", &Config::number_of_ragdolls, 3, 0, 5)),
    real("gamma", &Config::gamma, 2.2f, 0.5, 5),
    real("character_detail", &Config::character_detail, 0.5f, 0, 1),
    real("character_shadow_detail", &Config::character_shadow_detail, 0.5f, 0, 1),
    real("control_mouse_movement_y_scale", &Config::control_mouse_movement_y_scale, 1.5f, -10, 10),
    value("blood_stains", &Config::blood_stains, 1, 0, 2),
    value("use_winmm_audio", &Config::use_winmm_audio, 0, 0, 1),
    flag("enable_version_check", &Config::enable_version_check, 1),
    flag("enable_aspect_ratio_control", &Config::enable_aspect_ratio_control, 1),
    flag("realistic_headshots", &Config::realistic_headshots, 0),
    value("auto_gfx_quality", &Config::auto_gfx_quality, 0, 0, 4),
    value("enable_gamepad_vibration", &Config::enable_gamepad_vibration, 1, 0, 1),
    never_written(value("skip_tutorial", &Config::skip_tutorial, 0, 0, 1)),
};

constexpr int max_line_length = 250;

// Spaces, "=" and carriage returns are not token characters, so they separate name from value and
// files with CRLF line ends read the same. A comma does belong to a token: "1,5" is one token, of
// which the number parser takes the 1.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
           c == '.' || c == '_';
}

// The next run of token characters from pos; a "-" right before one belongs to it, so negative
// numbers read as negative.
std::string_view next_token(std::string_view line, std::size_t& pos) {
    // A minus counts only when a token character follows it: "x = -5" stops at the minus and gives
    // "-5", while in "x = - 5" the minus is skipped and the value is "5".
    while (pos < line.size() && !is_token_char(line[pos]) &&
           !(line[pos] == '-' && pos + 1 < line.size() && is_token_char(line[pos + 1])))
        ++pos;
    const std::size_t start = pos;
    if (pos < line.size() && line[pos] == '-') ++pos;
    while (pos < line.size() && is_token_char(line[pos]))
        ++pos;
    // With nothing left on the line, start equals the line's size, which substr accepts, and the
    // token is empty. Callers take an empty name as a blank line and an empty value as 1.
    return line.substr(start, pos - start);
}

// atoi's reading, clamped to the int range instead of overflowing.
int int_of(const char* text) {
    // from_chars leaves v alone when the text starts with no number, so "abc" gives 0.
    long long v = 0;
    // Two stages catch large numbers: 99999999999 fits a long long and is clamped at the end,
    // while 25 digits do not fit, v stays 0 and the sign alone picks the bound.
    if (std::from_chars(text, text + std::strlen(text), v).ec == std::errc::result_out_of_range)
        return text[0] == '-' ? INT_MIN : INT_MAX;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// atof's reading; false for values that are not finite numbers.
bool float_of(const char* text, float& out) {
    double v = 0;
    // Text without a number is no failure: v stays 0 and the result is 0 with true. False leaves
    // out untouched, so the caller's own value survives.
    if (std::from_chars(text, text + std::strlen(text), v).ec == std::errc::result_out_of_range) return false;
    // "inf" and "nan" are valid input for from_chars and are turned away here. The limit 3.4e38
    // lies just under the largest float, so the cast below cannot overflow.
    if (!std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
    out = static_cast<float>(v);
    return true;
}

// The second line feed makes an empty line after each option. On reading it yields an empty name
// and is passed over, though it does count in the line numbers of warnings.
void append_line(std::string& text, const char* key, const char* number_begin, const char* number_end) {
    text.append(key).append(" = ").append(number_begin, number_end).append("\n\n");
}

// Whoever writes the file (the render thread's fall-backs, the main thread at shutdown) takes turns.
std::mutex save_lock;
// The value the options file holds while the edit mode is on for this run only; -1 when it is not.
std::atomic<int> edit_mode_on_file{-1};

// The user folder's file wins over the one in the application data folder. The result is null when
// neither opens; otherwise the caller closes it.
std::FILE* open_config_for_reading() {
    std::FILE* file = app_globals.open_user_file(config_file_name, "r");
    return file ? file : app_globals.open_app_data_file(config_file_name, "r");
}

} // namespace

// The constructor relies on this to give the plain fields their first values, so a new option
// needs a row in the table, and a new derived field a line below, or it starts out indeterminate.
void Config::reset_to_defaults() {
    for (const Option& o : options) {
        if (o.int_field)
            this->*o.int_field = static_cast<int>(o.default_value);
        else
            this->*o.float_field = o.default_value;
    }
    // These match what the update methods give for the default setting 3 of both options; change
    // them together with the defaults or the limit tables.
    corpse_limit = 20;
    ragdoll_limit = 5;
    kept_options.clear();
    requested_shadowmap_quality = shadowmap_quality;
}

namespace {

// The first option of that (lower-case) name that is read from the file; none for an unknown name.
const Option* find_option(const qorString& name) {
    if (name.is_empty()) return nullptr;
    // Rows that are not read are passed over, and of two rows with one key only the first is ever
    // returned. The pointer leads into the constant table, so it stays valid.
    for (const Option& o : options)
        if (o.read && name.equals_c_string(o.key)) return &o;
    return nullptr;
}

// The value as atoi reads it but without its wrap-around, so a value past 32 bits is seen as such.
double whole_value_of(const char* text) {
    // Used for the range check, where int_of would hide the overflow: 3000000000 comes back as 3e9
    // and is seen to lie above INT_MAX. Numbers too long even for a long long become 1e300 or
    // -1e300, outside every int row's range.
    long long v = 0;
    if (std::from_chars(text, text + std::strlen(text), v).ec == std::errc::result_out_of_range)
        return text[0] == '-' ? -1e300 : 1e300;
    return static_cast<double>(v);
}

// to_chars without a format writes the shortest text that reads back as the same double, such as
// "0.5" or "75"; 64 bytes are more than that ever takes.
std::string number_text(double v) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

} // namespace

// Unlike read_option this checks no range and leaves the derived fields alone: after setting
// number_of_corpses or number_of_ragdolls, the limits follow only once their update methods run.
void Config::set_option(const qorString& name_text, const qorString& value_text) {
    qorString name = name_text;
    qorString value = value_text;
    name.to_lower();
    value.to_lower();
    const Option* o = find_option(name);
    if (!o) return;
    if (o->int_field) {
        this->*o->int_field = value.is_empty() ? 1 : int_of(value.c_str());
    } else {
        // The 1 is what an empty value stands for. When float_of fails, the field is not assigned
        // and keeps its value.
        float v = 1.0f;
        if (value.is_empty() || float_of(value.c_str(), v)) this->*o->float_field = v;
    }
}

// The result tells known names from unknown ones, not whether a field changed: it is also true for
// an option that is never read back and for a value that is not a finite number.
bool Config::read_option(const std::string& name_text, const std::string& value_text, int line) {
    qorString name = name_text.c_str();
    qorString value = value_text.c_str();
    name.to_lower();
    value.to_lower();
    const Option* o = find_option(name);
    // Searches all rows, whatever their read mark. It is asked only after find_option found
    // nothing, so a hit here means a row marked as not read.
    const auto written_only = [&name] {
        return std::any_of(std::begin(options), std::end(options),
                           [&name](const Option& k) { return name.equals_c_string(k.key); });
    };
    if (!o && written_only()) return true; // an option the file keeps that is never read back
    if (!o) {
        // Garbage or a cut line: it is not kept when the file is written, so it is named now.
        std::string shown;
        for (char c : name_text.substr(0, 40))
            shown += c >= ' ' && c < 127 ? c : '?';
        char where[64];
        std::snprintf(where, sizeof where, "%s:%d: ", config_file_name, line);
        Engine_log.write_c_string((std::string("WARNING: ") + where + "\"" + shown +
                                   "\" is no option; the line is left out when the file is written again\n")
                                      .c_str());
        return false;
    }
    // This comes before the range check so that an earlier line's text cannot outlive a later
    // line: "gamma = 9" followed by "gamma = 2" must leave no "9" to be written back.
    std::erase_if(kept_options, [o](const Kept_option& k) {
        return k.int_field == o->int_field && k.float_field == o->float_field;
    }); // a later line for the option wins
    // An empty value counts as 1 and passes through the range check like any other: a bare
    // "display_bits" gives 1, is raised to 16, and its empty text is what gets kept.
    double v = 1.0;
    if (!value.is_empty()) {
        float real = 0.0f;
        if (o->int_field)
            v = whole_value_of(value.c_str());
        else if (float_of(value.c_str(), real))
            v = real;
        else
            return true; // not a finite number: the option keeps its value
    }
    // A render buffer size of 0 asks for the default size; it is no value out of range.
    const bool zero_is_default = o->int_field == &Config::render_buffer_size && v == 0.0;
    // With "max_framerate = 5000" the bound 1000 is used and "5000" is kept. With
    // "number_of_corpses = 9" the default 3 is used, not the bound 5, because that row is marked
    // as a setting.
    if (!zero_is_default && (v < o->low || v > o->high)) {
        const double used = o->outside == Outside::use_default ? o->default_value
                            : v < o->low                       ? o->low
                                                               : o->high;
        const std::string text = value.c_str();
        char where[64];
        std::snprintf(where, sizeof where, "%s:%d: ", config_file_name, line);
        Engine_log.write_c_string((std::string("WARNING: ") + where + o->key + " " + text + " is outside " +
                                   number_text(o->low) + ".." + number_text(o->high) + "; using " +
                                   number_text(used) + "\n")
                                      .c_str());
        v = used;
        // The user's own text stays in the file until the option is changed to something else.
        kept_options.push_back(
            {o->int_field, o->float_field, o->int_field ? used : static_cast<float>(used), text});
    }
    // By now v lies in the row's range, and the bounds of int rows are themselves ints, so the
    // cast cannot overflow. This has to stay after the range check.
    if (o->int_field)
        this->*o->int_field = static_cast<int>(v);
    else
        this->*o->float_field = static_cast<float>(v);
    return true;
}

// Lines are applied over what the record already holds, so options the text does not name keep
// their values, and for an option named twice the last line counts.
int Config::read_text(std::string_view text) {
    std::size_t start = 0;
    int line_number = 1;
    int options_read = 0;
    while (start < text.size()) {
        // A line ends after its line feed, at the end of the text, or after 250 characters; the rest
        // of a longer line is the next line.
        std::size_t length = std::min<std::size_t>(max_line_length, text.size() - start);
        // The line feed is searched for only within the 250 characters and is counted in the
        // length. Length is therefore at least 1, which line.back() and line[0] below depend on.
        const std::size_t feed = text.substr(start, length).find('\n');
        if (feed != std::string_view::npos) length = feed + 1;
        const std::string_view line = text.substr(start, length);
        start += length;
        const int this_line = line_number;
        // Only a real line feed raises the number, so the pieces of an overlong line are all
        // reported under the line they came from.
        if (line.back() == '\n') ++line_number;
        // Only a "#" in the first column makes a comment; after a leading space it is just a
        // separator, and the words behind it are read as name and value.
        if (line[0] == '#') continue;
        std::size_t pos = 0;
        const std::string name(next_token(line, pos));
        const std::string value(next_token(line, pos));
        if (!name.empty() && read_option(name, value, this_line)) ++options_read;
    }
    // From here on the whole record is brought into order, including values that were in it before
    // the text was read. It has to follow the loop, since the derived fields need the final
    // settings.
    texture_detail = std::clamp(texture_detail, 0, 100);
    // Completes the special case in read_option, which lets a 0 through unchanged; the next save
    // therefore writes 15.
    if (render_buffer_size == 0) render_buffer_size = 15;
    requested_shadowmap_quality = shadowmap_quality;
    flora_lod_detail = std::clamp(flora_lod_detail, -1, 4);
    update_corpse_limit();
    update_ragdoll_limit();
    if (flora_degrade_distance < 75.0f) flora_degrade_distance = 75.0f;
    if (flora_degrade_distance >= 150.0f) flora_degrade_distance = 150.0f;
    return options_read;
}

void Config::read(std::FILE* file) {
    std::string text;
    char block[4096];
    // fread gives 0 at the end and on an error alike, so after a read error the text that did
    // arrive is still applied.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, n);
    // The text is applied before it is judged, so a file that was cut short still sets the options
    // it holds. Emptiness is tested first below because text.back() needs a character.
    const int options_read = read_text(text);
    // Every line the program writes ends with a line end: a file without one was cut short.
    const char* damage = text.empty()        ? " is empty; the defaults are used\n"
                         : options_read == 0 ? " holds no option; the defaults are used\n"
                         : text.back() != '\n'
                             ? ": the last line has no line end; the file may have been cut short\n"
                             : nullptr;
    if (damage) Engine_log.write_c_string((std::string("WARNING: ") + config_file_name + damage).c_str());
}

std::string Config::write_text() const {
    std::string text;
    char number[64];
    for (const Option& o : options) {
        if (!o.written) continue;
        const Kept_option* kept = nullptr;
        // Both pointers must match: the float rows all have a null int_field, so comparing that
        // alone would take one float option for another.
        for (const Kept_option& k : kept_options)
            if (k.int_field == o.int_field && k.float_field == o.float_field) kept = &k;
        // The user's text goes back only while the field still holds the replacement. After
        // "max_framerate = 5000" the field is 1000 and "5000" is written; once the field is set to
        // 60, "60" is written.
        if (kept && (o.int_field ? this->*o.int_field == static_cast<int>(kept->used)
                                 : this->*o.float_field == static_cast<float>(kept->used))) {
            append_line(text, o.key, kept->text.data(), kept->text.data() + kept->text.size());
            continue;
        }
        std::to_chars_result r;
        if (o.form == Form::real) {
            // to_chars ignores the locale, so the decimal separator is a point everywhere. Only
            // four decimals survive, so a value read back can differ slightly from the live one.
            r = std::to_chars(number, number + sizeof number, static_cast<double>(this->*o.float_field),
                              std::chars_format::fixed, 4);
        } else {
            const int v = this->*o.int_field;
            // With enable_blood at 7, its first row writes 1 and its second writes 7. Both lines
            // are read into the same field and the later one wins, so the 7 survives.
            r = std::to_chars(number, number + sizeof number, o.form == Form::flag ? int(v != 0) : v);
        }
        append_line(text, o.key, number, r.ptr);
    }
    return text;
}

// True means the stream took every byte. Bytes still in its buffer can fail when it is flushed or
// closed, which is left to the caller.
bool Config::write(std::FILE* file) const {
    const std::string text = write_text();
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// A setting outside 0 to 5 leaves corpse_limit as it was. Setting 5 depends on performance_ratio,
// so this has to run again when that changes.
void Config::update_corpse_limit() {
    static constexpr int limits[] = {0, 5, 10, 20, 40};
    if (number_of_corpses >= 0 && number_of_corpses <= 4) {
        corpse_limit = limits[number_of_corpses];
    } else if (number_of_corpses == 5) {
        // A ratio of 1.0 gives 100, 0.5 gives 50 and is raised to 80, and 2.0 gives 200 and is cut
        // to 150.
        const float scaled = performance_ratio * 100.0f;
        // Converting a float too large for int is undefined, hence the clamp before the cast; a
        // ratio that is not finite counts as 0 and ends at 80.
        const int limit = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, 0.0f, 1000.0f)) : 0;
        corpse_limit = std::clamp(limit, 80, 150);
    }
}

// Setting 3 gives 5 ragdolls and setting 5 gives 99; a setting outside the table leaves the limit
// alone.
void Config::update_ragdoll_limit() {
    static constexpr int limits[] = {0, 1, 3, 5, 10, 99};
    if (number_of_ragdolls >= 0 && number_of_ragdolls <= 5) ragdoll_limit = limits[number_of_ragdolls];
}

void Config::set_ragdoll_count(int setting) {
    number_of_ragdolls = std::clamp(setting, 0, 5);
    update_ragdoll_limit();
}

void Config::dump_to_log() const {
    // Held for the whole dump, so that other threads taking this lock cannot put lines in the
    // middle. Being recursive, it may be taken again by this same thread.
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string("\nCurrent Config {");
    for (const Option& o : options) {
        if (!o.written || o.int_field == &Config::enable_version_check ||
            o.int_field == &Config::enable_aspect_ratio_control ||
            o.int_field == &Config::realistic_headshots)
            continue;
        Engine_log.write_c_string((std::string("\n\t") + o.key + " :").c_str());
        if (o.int_field)
            Engine_log.write_int(this->*o.int_field);
        else
            Engine_log.write_float(this->*o.float_field);
    }
    Engine_log.write_c_string("\n}\n");
}

// Without reread the record is used as it stands and nothing is saved, so the caller has to save
// it or the file still asks for first-time defaults at the next start.
void Config::apply_first_time_defaults(bool reread, const Graphics_defaults& apply_graphics_defaults) {
    if (reread) {
        if (std::FILE* file = open_config_for_reading()) {
            read(file);
            std::fclose(file);
        }
    }
    if (!first_time) return;
    first_time = 0;
    // Calling an empty std::function throws, so a caller may pass none and have only the
    // first_time mark cleared.
    if (apply_graphics_defaults) apply_graphics_defaults(*this, true);
    if (reread) save_config(*this);
}

void load_config(Config& options) {
    if (std::FILE* file = open_config_for_reading()) {
        options.read(file);
        std::fclose(file);
    } else {
        // Zero stands for the desktop's size and lies within the range of both options, so the new
        // file reads back without a warning.
        options.display_width = 0;
        options.display_height = 0;
        save_config(options);
    }
    // Done after reading, so a 2 becomes 1 in memory only at first; the next save writes the
    // lowered value.
    if (module_settings.disable_high_hdr) options.postfx_hdr = std::clamp(options.postfx_hdr, 0, 1);
}

void enable_edit_mode_for_this_run(Config& options) {
    if (options.enable_edit_mode) return;
    // The value must be taken before the next line overwrites it; save_config writes it in place
    // of the live 1. When the mode was already on, the early return leaves the file following the
    // live value.
    edit_mode_on_file = options.enable_edit_mode;
    options.enable_edit_mode = 1;
}

bool save_config(const Config& options) {
    std::lock_guard<std::mutex> guard(save_lock);
    const std::string folder = app_globals.user_folder();
    const std::string path = folder + "/" + config_file_name;
    // The folder has to exist before a file can be put in it. An overlong path gives up before
    // anything is created.
    if (path.size() > static_cast<std::size_t>(max_user_path) || !platform::make_folders(folder))
        return false;
    const int on_file = edit_mode_on_file;
    if (on_file < 0) return platform::replace_file(path, options.write_text());
    if (!options.enable_edit_mode) {
        edit_mode_on_file = -1; // turned off: the live value is the file's again
        return platform::replace_file(path, options.write_text());
    }
    // Only the copy gets the file's value, so the mode stays on for this run. The copy carries
    // kept_options too, so the user's out-of-range text is still written back.
    Config saved = options;
    saved.enable_edit_mode = on_file;
    return platform::replace_file(path, saved.write_text());
}
