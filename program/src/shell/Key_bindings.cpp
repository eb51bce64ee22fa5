/*
 * Keeps the table of default keys, loads and saves the player's bindings, answers key queries
 * during play and builds the texts that name keys and controls. Loading narrows from a path to an
 * open file to raw bytes, and the count and size are checked before any code is stored, so a
 * refused file yields the defaults and not a mixture. Saving writes the same layout back: the key
 * count, then a primary and a secondary code for each key. Queries test both codes of a key, while
 * the texts show only the primary one.
 */
#include "program/src/shell/Key_bindings.h"

#include "platform/system/User_folders.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/App_host.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"

#include <cstdio>
#include <mutex>

namespace {

struct Game_key {
    const char* name;
    std::int32_t primary;
    std::int32_t secondary;
};

// Game keys 30-38 share "ui_group_value_control", filled with the group number.
constexpr int first_group_key = 30;
constexpr int last_group_key = 38;

// A row's position is the game key's number, which also indexes codes and fixes the key's place in
// the controls file. Moving or inserting a row would therefore give saved bindings to other
// actions.
constexpr Game_key game_keys[game_key_count] = {
    {"ui_move_forward", 17, -1},
    {"ui_move_backward", 31, -1},
    {"ui_move_left", 30, -1},
    {"ui_move_right", 32, -1},
    {"ui_action", 33, 243},
    {"ui_jump", 57, 240},
    {"ui_attack", 224, 253},
    {"ui_defend", 225, 252},
    {"ui_kick", 18, 242},
    {"ui_use_ranged_weapon_as_melee", 45, 245},
    {"ui_equip_weapon_1", 79, -1},
    {"ui_equip_weapon_2", 80, -1},
    {"ui_equip_weapon_3", 81, -1},
    {"ui_equip_weapon_4", 75, -1},
    {"ui_equip_next_weapon", 238, 250},
    {"ui_equip_next_shield", 239, 251},
    {"ui_drop_weapon", 34, 241},
    {"ui_sheath_weapon", 43, -1},
    {"ui_leave_location_retreat", 15, 249},
    {"ui_zoom", 42, 254},
    {"ui_view_outfit", 41, -1},
    {"ui_toggle_first_person_view", 19, 255},
    {"ui_view_orders", 14, -1},
    {"ui_order_1", 59, -1},
    {"ui_order_2", 60, -1},
    {"ui_order_3", 61, -1},
    {"ui_order_4", 62, -1},
    {"ui_order_5", 63, -1},
    {"ui_order_6", 64, -1},
    {"ui_everyone_control", 11, -1},
    {"ui_group_value_control", 2, -1},
    {"ui_group_value_control", 3, -1},
    {"ui_group_value_control", 4, -1},
    {"ui_group_value_control", 5, -1},
    {"ui_group_value_control", 6, -1},
    {"ui_group_value_control", 7, -1},
    {"ui_group_value_control", 8, -1},
    {"ui_group_value_control", 9, -1},
    {"ui_group_value_control", 10, -1},
    {"ui_others_control", 13, -1},
    {"ui_everyone_around_control", 12, -1},
    {"ui_multiplayer_message_all", 20, -1},
    {"ui_multiplayer_message_team", 21, -1},
    {"ui_character_window", 46, -1},
    {"ui_inventory_window", 23, -1},
    {"ui_party_window", 25, -1},
    {"ui_quests_window", 16, 244},
    {"ui_game_log_window", 38, -1},
    {"ui_quick_save", 88, -1},
    {"ui_crouch", 44, -1},
    {"ui_order_7", 65, -1},
    {"ui_order_8", 66, -1},
};

struct Map_control {
    const char* name;
    int game_key; // the primary code of this game key, or -1
    int code;     // else this fixed code
};

// The first four actions follow the player's own movement keys; the others keep their fixed code
// whatever is rebound.
constexpr Map_control map_controls[map_control_count] = {
    {"ui_move_forward", 0, 0}, {"ui_move_backward", 1, 0}, {"ui_move_left", 2, 0},
    {"ui_move_right", 3, 0},   {"ui_zoom_in", -1, 78},     {"ui_zoom_out", -1, 74},
    {"ui_wait", -1, 57},       {"ui_select", -1, 224},     {"ui_context_menu", -1, 225},
};

// A missing translation yields a visible text such as "STR NOT FOUND: ui_jump", so the caller
// always has something to show.
qorString localised(const char* key) {
    const char* text = app_host().find_translation(key);
    if (text) return qorString(text);
    qorString missing("STR NOT FOUND: ");
    missing.append_c_string(key);
    return missing;
}

// The bytes are joined as unsigned values, lowest first, so the result does not depend on the
// machine's byte order. Four bytes of 0xFF give -1, an unbound slot.
std::int32_t read_le32(const unsigned char* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void append_le32(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The lock is recursive, so a thread already holding it can still log a line.
void log_line(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string(("\n" + text).c_str());
}

} // namespace

Key_bindings::Key_bindings(Unread) {
    for (auto& pair : codes)
        pair[0] = pair[1] = -1;
}

Key_bindings::Key_bindings() {
    set_defaults();
}

std::string Key_bindings::file_path() {
    return app_globals.app_data_user_folder() + "/controls.dat";
}

bool Key_bindings::read() {
    return read_from(file_path());
}

bool Key_bindings::read_from(const std::string& path) {
    unsigned char bytes[controls_file_size];
    std::string problem;
    std::FILE* f = platform::open_user_file_for_reading(path, problem);
    if (!f) {
        // Without a stated problem the defaults are taken silently; only a file that is unusable
        // for a reason is worth a warning.
        if (!problem.empty()) log_line("WARNING: " + platform::unusable_user_file_text(path, problem));
        set_defaults();
        return false;
    }
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, f);
    // Closed before the bytes are judged, because a refused file is then set aside under the same
    // path.
    std::fclose(f);
    if (read_bytes(bytes, size, path)) return true;
    // The damaged file is kept beside the new one, so that the next change of the controls does not
    // write over what the player had.
    log_line("The controls file " + path + " was " + platform::set_aside_damaged_file(path) + ".");
    return false;
}

bool Key_bindings::read_bytes(const unsigned char* bytes, std::size_t size, const std::string& name) {
    // The count is tested before the size, so a file made for another number of keys is reported
    // as such even if it is also short. With fewer than 4 bytes there is no count to read, and the
    // size test below refuses the file.
    if (size >= 4 && read_le32(bytes) != game_key_count) {
        log_line("The controls file " + name + " names " + std::to_string(read_le32(bytes)) + " keys, not " +
                 std::to_string(game_key_count) + "; the default controls are used.");
        set_defaults();
        return false;
    }
    if (size < static_cast<std::size_t>(controls_file_size)) {
        log_line("The controls file " + name + " holds " + std::to_string(size) + " of its " +
                 std::to_string(controls_file_size) + " bytes; the default controls are used.");
        set_defaults();
        return false;
    }
    for (int k = 0; k < game_key_count; ++k)
        for (int slot = 0; slot < 2; ++slot) {
            // Skips the 4-byte count, then 8 bytes per key and 4 per slot: the secondary code of
            // key 20 starts at 4 + 160 + 4 = 168.
            const std::int32_t code = read_le32(bytes + 4 + k * 8 + slot * 4);
            // A code out of range costs only its own slot; the other bindings are kept and the
            // file still counts as read.
            codes[k][slot] = code >= -1 && code < key_code_count ? code : -1;
        }
    return true;
}

bool Key_bindings::write() const {
    // The folder may not exist yet, and the file cannot be created without it.
    platform::make_folders(app_globals.app_data_user_folder());
    return write_to(file_path());
}

// The whole content is built in memory first, so the old file is replaced in one go. The order of
// the fields must match what read_bytes expects.
bool Key_bindings::write_to(const std::string& path) const {
    std::string bytes;
    bytes.reserve(controls_file_size);
    append_le32(bytes, game_key_count);
    for (const auto& pair : codes) {
        append_le32(bytes, pair[0]);
        append_le32(bytes, pair[1]);
    }
    if (platform::replace_file(path, bytes)) return true;
    log_line("Unable to write the controls file " + path + ".");
    return false;
}

void Key_bindings::set_defaults() {
    for (int k = 0; k < game_key_count; ++k) {
        codes[k][0] = game_keys[k].primary;
        codes[k][1] = game_keys[k].secondary;
    }
}

// Clearing comes before setting, or the new binding would be wiped as well. With the defaults,
// giving code 17 to key 4 leaves key 0 without a primary code, and key 4 swaps 33 for 17 but keeps
// its secondary 243. An invalid game key changes nothing.
int Key_bindings::assign(int game_key, int code) {
    if (game_key < 0 || game_key >= game_key_count) return game_key;
    for (auto& pair : codes)
        for (std::int32_t& slot : pair)
            if (slot == code) slot = -1;
    codes[game_key][0] = code;
    return game_key;
}

// A secondary code alone does not count as bound. Crouch and orders 7 and 8 may stay empty while
// the module's settings leave them out.
bool Key_bindings::has_unbound_key(const Module_settings& settings) const {
    for (int k = 0; k < game_key_count; ++k) {
        if (codes[k][0] != -1) continue;
        if (k == game_key_crouch && !settings.can_crouch) continue;
        if ((k == game_key_order_7 || k == game_key_order_8) && !settings.use_advanced_formation) continue;
        return true;
    }
    return false;
}

// An unbound slot is passed on as -1, so the input manager's tests have to accept that value.
bool Key_bindings::is_down(int game_key, const qorInput_manager& input) const {
    if (game_key < 0 || game_key >= game_key_count) return false;
    return input.key_down(codes[game_key][0]) || input.key_down(codes[game_key][1]);
}

bool Key_bindings::went_down(int game_key, const qorInput_manager& input) const {
    if (game_key < 0 || game_key >= game_key_count) return false;
    return input.key_went_down(codes[game_key][0]) || input.key_went_down(codes[game_key][1]);
}

bool Key_bindings::released(int game_key, const qorInput_manager& input) const {
    if (game_key < 0 || game_key >= game_key_count) return false;
    return input.key_pressed(codes[game_key][0]) || input.key_pressed(codes[game_key][1]);
}

int captured_key_code(const qorInput_manager& input) {
    // Searching downwards makes the higher code win when several keys go down in one frame: 224 is
    // taken over 30. Code 0 is never reported.
    for (int code = key_code_count - 1; code > 0; --code)
        if (input.key_went_down(code)) return code;
    return -1;
}

qorString game_key_name(int game_key) {
    if (game_key < 0 || game_key >= game_key_count) return qorString("unknown");
    const qorString text = localised(game_keys[game_key].name);
    // Only the group keys have a number to fill in: key 32 becomes group 32 - 30 + 1 = 3.
    if (game_key < first_group_key || game_key > last_group_key) return text;
    // The text comes from a language file: it is the format, so it goes through the checked formatter.
    return safe_format(text.c_str(), {game_key - first_group_key + 1});
}

qorString map_control_name(int action) {
    if (action < 0 || action >= map_control_count) return qorString("unknown");
    return localised(map_controls[action].name);
}

namespace {

qorString key_code_text(int code) {
    // Unbound is handled first, so key_name is never asked about -1.
    if (code == -1) return localised("ui_no_key_assigned");
    return qorString(qorInput_manager::key_name(code));
}

} // namespace

qorString map_control_key_text(int action, const Key_bindings& bindings) {
    if (action < 0 || action >= map_control_count) return qorString("unknown");
    const Map_control& m = map_controls[action];
    return key_code_text(m.game_key >= 0 ? bindings.codes[m.game_key][0] : m.code);
}

qorString game_key_binding_text(int game_key, const Key_bindings& bindings) {
    if (game_key < 0 || game_key >= game_key_count) return qorString("unknown");
    return key_code_text(bindings.codes[game_key][0]);
}

// The text width is estimated, not measured: 0.39 of the text size per code point. With h 20, c 10
// and d 0 the size starts at 13 and the room is 200; 50 code points would need 253.5, so the size
// shrinks to about 10.26 and y becomes about 6.92.
Row_text_fit fit_row_text(const qorString& text, float h, float c, float d, float e) {
    float s = 0.65f * h;
    const float w = static_cast<float>(code_point_count(text)) * s * 0.39f;
    // A zero d means nothing is subtracted, which also avoids dividing by zero.
    const float a = h * c - (d != 0.0f ? h * e / d : 0.0f);
    // Text that fits keeps its full size, and an empty text, with width 0, never reaches the
    // division.
    if (a < w && w > 0.0f) s = s * a / w;
    return Row_text_fit{s, 0.0f, 0.5f * h - 0.3f * s};
}
