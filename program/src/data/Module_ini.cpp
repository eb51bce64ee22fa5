/*
 * Turns the key and value pairs of module.ini into settings, resource loads and log lines.
 * process_module_ini is the entry: it resets the settings and hands pairs to apply_module_ini_key,
 * which looks the key up in a table of directives, and apply then acts by the directive's kind. A
 * load is either one call with a negative index or one call per entry from 0 upwards. After the
 * last entry, finish applies the compatibility file where the module calls for it and completes
 * mesh loading.
 */
#include "program/src/data/Module_ini.h"

#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Context_parts.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "program/src/shell/Resource_packs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

// The diagnostics switches outlive a module: the next module's load reads what the last module.ini
// set (a missing default game_variables.txt warns by it before the new module.ini is read), so they
// are a part of their own that a module switch leaves as it is.
struct Module_diagnostics {
    // This switch and the next are written only while the edit mode option is on. Otherwise their
    // keys are reported as unrecognized and the values stay as they were.
    int give_performance_warnings = 0;
    int dont_supress_initial_warnings = 0;
    // Set through an ordinary int directive, so module.ini reaches it with or without edit mode.
    int disable_moveable_flag_optimization = 0;
};

Context_object<Module_diagnostics> module_ini_diagnostics_part("the module diagnostics switches");

} // namespace

constinit int& give_performance_warnings =
    module_ini_diagnostics_part.storage.object.give_performance_warnings;
constinit int& dont_supress_initial_warnings =
    module_ini_diagnostics_part.storage.object.dont_supress_initial_warnings;
constinit int& disable_moveable_flag_optimization =
    module_ini_diagnostics_part.storage.object.disable_moveable_flag_optimization;

namespace {

constexpr std::uint32_t shader_flag_set_neighbors_to_tangents = 0x200;

// The kind decides what apply does and also the type it casts the untyped target to: int for
// int_value, count, crouch and edit_mode_switch, float for float_value, qorString for text,
// std::vector<int> for region_list and std::uint8_t for flag_byte. The compiler cannot check this
// pairing, so a new row must name a field of exactly that type, or the store corrupts memory.
enum class Kind {
    int_value,
    float_value,
    count,            // an int that may not be negative
    region_list,      // appends to a list of region codes
    resource,         // a pack from "CommonRes/"
    module_resource,  // a pack from the module's "Resource/"
    text,             // module_name
    ignored,          // accepted, no effect
    flag_byte,        // stored as 1 for any non-zero value
    crouch,           // can_crouch: also the replicated agent field count
    edit_mode_switch, // only while the edit mode option is on
    shader_flag,
};

// Log label: none, a fixed text, or "Setting <key> = ".
constexpr const char* by_key = "\x01";

// One row of the table. The target is null for the kinds that store nothing through it: the
// resource loads, the ignored key and the shader flag.
struct Directive {
    const char* key;
    Kind kind;
    void* target;
    // Null applies the setting without a log line. Only text, count, int_value and float_value
    // look at the label.
    const char* label = nullptr;
    // Used by float_value alone. Rows that give no range hold 0 and 0, which fails the low < high
    // test and leaves the value as read.
    float low = 0, high = 0; // clamp range when low < high
};

// The rows below hold plain addresses of settings and of the module's data. Those into the
// module's data stay good across a module switch only because that data is made anew in the same
// storage. The two spellings damage_interrupt_attack_treshold and
// damage_interrupt_attack_threshold write one field, so whichever comes later in the ini file
// wins.
Module_settings& s = module_settings;

// In comparison order; the first equal key acts.
const Directive directives[] = {
    {"load_resource", Kind::resource, nullptr},
    {"load_resource_nofast", Kind::resource, nullptr},
    {"load_mod_resource", Kind::module_resource, nullptr},
    {"load_module_resource", Kind::module_resource, nullptr},
    {"compatible_with_holdrin", Kind::int_value, &s.compatible_with_holdrin},
    {"time_multiplier", Kind::float_value, &s.time_multiplier, "Setting Time Multiplier = "},
    {"armor_soak_factor_against_cut", Kind::float_value, &s.armor_soak_factor_against_cut, by_key},
    {"armor_soak_factor_against_pierce", Kind::float_value, &s.armor_soak_factor_against_pierce, by_key},
    {"armor_soak_factor_against_blunt", Kind::float_value, &s.armor_soak_factor_against_blunt, by_key},
    {"armor_reduction_factor_against_cut", Kind::float_value, &s.armor_reduction_factor_against_cut, by_key},
    {"armor_reduction_factor_against_pierce", Kind::float_value, &s.armor_reduction_factor_against_pierce,
     by_key},
    {"armor_reduction_factor_against_blunt", Kind::float_value, &s.armor_reduction_factor_against_blunt,
     by_key},
    {"missile_damage_speed_power", Kind::float_value, &s.missile_damage_speed_power, by_key, 1.0f, 2.0f},
    {"melee_damage_speed_power", Kind::float_value, &s.melee_damage_speed_power, by_key, 1.0f, 2.0f},
    {"multiplayer_walk_enabled", Kind::int_value, &s.multiplayer_walk_enabled,
     "Setting multiplayer_walk_enabled = "},
    {"mission_object_prune_time", Kind::int_value, &s.mission_object_prune_time,
     "Setting mission_object_prune_time = "},
    {"damage_interrupt_attack_treshold", Kind::float_value, &s.damage_interrupt_attack_threshold,
     "Setting damage_interrupt_attack_treshold = "},
    {"damage_interrupt_attack_threshold", Kind::float_value, &s.damage_interrupt_attack_threshold,
     "Setting damage_interrupt_attack_treshold = "},
    {"damage_interrupt_attack_threshold_mp", Kind::float_value, &s.damage_interrupt_attack_threshold_mp,
     "Setting damage_interrupt_attack_treshold_mp = "},
    {"horse_charge_damage_multiplier", Kind::float_value, &s.horse_charge_damage_multiplier, by_key},
    {"couched_lance_damage_multiplier", Kind::float_value, &s.couched_lance_damage_multiplier, by_key},
    {"fall_damage_multiplier", Kind::float_value, &s.fall_damage_multiplier, by_key},
    {"shield_penetration_offset", Kind::float_value, &s.shield_penetration_offset, by_key},
    {"shield_penetration_factor", Kind::float_value, &s.shield_penetration_factor, by_key},
    {"seeing_range", Kind::float_value, &s.seeing_range, "Setting Seeing Range Multiplier = "},
    {"track_spotting_multiplier", Kind::float_value, &s.track_spotting_multiplier,
     "Setting Track Spotting Multiplier = "},
    {"blood_multiplier", Kind::ignored, nullptr},
    {"skill_leadership_bonus", Kind::int_value, &s.skill_leadership_bonus,
     "Setting Skill Leadership Bonus = "},
    {"skill_prisoner_management_bonus", Kind::int_value, &s.skill_prisoner_management_bonus,
     "Setting Skill Prisoner Management Bonus = "},
    {"base_companion_limit", Kind::int_value, &s.base_companion_limit, "Setting Base Companion Limit = "},
    {"player_xp_multiplier", Kind::float_value, &s.player_xp_multiplier,
     "Setting player_xp_multiplier = ", 1.0f, 10.0f},
    {"hero_xp_multiplier", Kind::float_value, &s.hero_xp_multiplier, by_key},
    {"regulars_xp_multiplier", Kind::float_value, &s.regulars_xp_multiplier, by_key},
    {"hero_wounded_treshold", Kind::float_value, &s.hero_wounded_treshold, by_key},
    {"player_wounded_treshold", Kind::float_value, &s.player_wounded_treshold, by_key},
    {"map_min_x", Kind::float_value, &map_min_x, "Setting Map Min X = "},
    {"map_min_y", Kind::float_value, &map_min_y, "Setting Map Min Y = "},
    {"map_max_x", Kind::float_value, &map_max_x, "Setting Map Max X = "},
    {"map_max_y", Kind::float_value, &map_max_y, "Setting Map Max Y = "},
    {"map_sea_direction", Kind::float_value, &s.map_sea_direction},
    {"map_sea_wave_rotation", Kind::float_value, &s.map_sea_wave_rotation},
    {"map_sea_speed_x", Kind::float_value, &s.map_sea_speed_x},
    {"map_sea_speed_y", Kind::float_value, &s.map_sea_speed_y},
    {"map_river_direction", Kind::float_value, &s.map_river_direction},
    {"map_river_speed_x", Kind::float_value, &s.map_river_speed_x},
    {"map_river_speed_y", Kind::float_value, &s.map_river_speed_y},
    {"map_max_distance", Kind::float_value, &s.map_max_distance},
    {"map_min_distance", Kind::float_value, &s.map_min_distance},
    {"map_max_elevation", Kind::float_value, &s.map_max_elevation},
    {"map_min_elevation", Kind::float_value, &s.map_min_elevation},
    {"map_tree_types", Kind::count, &s.map_tree_types},
    {"map_snow_tree_types", Kind::count, &s.map_snow_tree_types},
    {"map_steppe_tree_types", Kind::count, &s.map_steppe_tree_types},
    {"map_desert_tree_types", Kind::count, &s.map_desert_tree_types},
    {"hide_region", Kind::region_list, &s.hide_region},
    {"no_tracks_on_region", Kind::region_list, &s.no_tracks_on_region},
    {"display_wp_one_handed", Kind::int_value, &display_wp[0]},
    {"display_wp_two_handed", Kind::int_value, &display_wp[1]},
    {"display_wp_polearms", Kind::int_value, &display_wp[2]},
    {"display_wp_archery", Kind::int_value, &display_wp[3]},
    {"display_wp_crossbows", Kind::int_value, &display_wp[4]},
    {"display_wp_throwing", Kind::int_value, &display_wp[5]},
    {"display_wp_firearms", Kind::int_value, &display_wp[6]},
    {"module_version", Kind::int_value, &module_version},
    {"compatible_module_version", Kind::int_value, &compatible_module_version},
    {"compatible_savegame_module_version", Kind::int_value, &compatible_savegame_module_version},
    {"scan_module_textures", Kind::int_value, &s.scan_module_textures, "Scan Module Textures = "},
    {"scan_module_sounds", Kind::int_value, &s.scan_module_sounds, "Scan Module Sounds = "},
    {"module_name", Kind::text, &s.module_name, "Module_name = "},
    {"num_hints", Kind::count, &s.num_hints, "Num Hints = "},
    {"starting_year", Kind::int_value, &s.starting_year},
    {"starting_month", Kind::int_value, &s.starting_month},
    {"starting_day", Kind::int_value, &s.starting_day},
    {"disable_food_slot", Kind::int_value, &s.disable_food_slot},
    {"limit_hair_colors", Kind::int_value, &s.limit_hair_colors},
    {"show_faction_color", Kind::int_value, &s.show_faction_color},
    {"show_quest_notes", Kind::int_value, &s.show_quest_notes},
    {"show_multiplayer_gold", Kind::int_value, &s.show_multiplayer_gold},
    {"can_crouch", Kind::crouch, &s.can_crouch},
    {"use_advanced_formation", Kind::int_value, &s.use_advanced_formation},
    {"can_objects_make_sound", Kind::int_value, &s.can_objects_make_sound},
    {"disable_zoom", Kind::int_value, &s.disable_zoom},
    {"use_crossbow_as_firearm", Kind::int_value, &s.use_crossbow_as_firearm},
    {"can_reload_while_moving", Kind::int_value, &s.can_reload_while_moving},
    {"can_run_faster_with_skills", Kind::int_value, &s.can_run_faster_with_skills},
    {"use_phased_reload", Kind::int_value, &s.use_phased_reload},
    {"horses_try_running_away", Kind::int_value, &s.horses_try_running_away},
    {"horses_rear_with_attack", Kind::int_value, &s.horses_rear_with_attack},
    {"sync_ragdoll_effects", Kind::int_value, &s.sync_ragdoll_effects},
    {"can_adjust_camera_distance", Kind::int_value, &s.can_adjust_camera_distance},
    {"restrict_attacks_more_in_multiplayer", Kind::int_value, &s.restrict_attacks_more_in_multiplayer},
    {"has_forced_particles", Kind::int_value, &s.has_forced_particles},
    {"no_friendly_fire_for_bots", Kind::int_value, &s.no_friendly_fire_for_bots},
    {"lance_pike_effect_speed", Kind::float_value, &s.lance_pike_effect_speed},
    {"has_tutorial", Kind::int_value, &s.has_tutorial},
    {"has_single_player", Kind::int_value, &s.has_single_player},
    {"has_multiplayer", Kind::int_value, &s.has_multiplayer},
    {"can_use_scene_props_in_single_player", Kind::int_value, &s.can_use_scene_props_in_single_player},
    {"disable_attack_while_jumping", Kind::int_value, &s.disable_attack_while_jumping},
    {"disable_high_hdr", Kind::int_value, &s.disable_high_hdr},
    {"has_accessories_for_female", Kind::int_value, &s.has_accessories_for_female},
    {"show_party_ids_instead_of_names", Kind::flag_byte, &s.show_party_ids_instead_of_names},
    {"auto_create_note_indices", Kind::int_value, &s.auto_create_note_indices},
    {"dont_load_regular_troop_inventories", Kind::int_value, &s.dont_load_regular_troop_inventories},
    {"works_with_version_min", Kind::int_value, &s.works_with_version_min},
    {"works_with_version_max", Kind::int_value, &s.works_with_version_max},
    {"air_friction_arrow", Kind::float_value, &s.air_friction_arrow},
    {"air_friction_bullet", Kind::float_value, &s.air_friction_bullet},
    {"extra_penetration_factor_soak", Kind::float_value, &s.extra_penetration_factor_soak},
    {"extra_penetration_factor_reduction", Kind::float_value, &s.extra_penetration_factor_reduction},
    {"crush_through_treshold", Kind::float_value, &s.crush_through_treshold},
    {"screenshot_format", Kind::int_value, &s.screenshot_format},
    {"give_performance_warnings", Kind::edit_mode_switch, &give_performance_warnings},
    {"dont_supress_initial_warnings", Kind::edit_mode_switch, &dont_supress_initial_warnings},
    {"disable_moveable_flag_optimization", Kind::int_value, &disable_moveable_flag_optimization},
    {"add_set_neighbors_to_tangent_flag_to_shader", Kind::shader_flag, nullptr},
};

// A label is one piece of the log: a fixed text, or "Setting " + key + " = ".
void log_label(const Directive& d, const qorString& key) {
    // Compares addresses and not text, so a row has to use by_key itself and not an equal literal.
    // A null label never gets this far, as log_value returns first.
    if (d.label != by_key) {
        Engine_log.write_c_string(d.label);
        return;
    }
    qorString label("Setting ");
    label.append(key).append_c_string(" = ");
    Engine_log.write_string(label);
}

// Gives the fatal errors the name of the ini file the bad value came from, since both files go
// through the same code.
std::string file_of(bool compatibility) {
    if (compatibility) return compatibility_file_name;
    return std::string(current_module_path.c_str()) + "module.ini";
}

// Pack names become paths below "CommonRes/" or "Resource/": they may not leave those folders.
bool is_plain_file_name(const qorString& name) {
    // The extra test refuses names with a leading dot such as .pack, which is_safe_module_name
    // lets through because it refuses only the exact names "." and "..".
    return is_safe_module_name(name.c_str()) && name.c_str()[0] != '.';
}

void unrecognized(const qorString& key) {
    // Keys of fewer than two characters are dropped in silence, among them the empty key that
    // apply_module_ini_key uses for an index outside the table.
    if (key.length() < 2) return;
    qorString line("Unrecognized Module_info directive = ");
    line.append(key).append_c_string(". Skipping.\n");
    Engine_log.write_string(line);
}

// The type of v picks the log call at compile time. Whatever is not exactly float or int goes to
// write_string, so a caller with another number type has to convert it first.
template <class T> void log_value(const Directive& d, const qorString& key, const T& v) {
    if (!d.label) return;
    log_label(d, key);
    if constexpr (std::is_same_v<T, float>)
        Engine_log.write_float(v);
    else if constexpr (std::is_same_v<T, int>)
        Engine_log.write_int(v);
    else
        Engine_log.write_string(v);
    Engine_log.write_c_string("\n");
}

void apply(const Directive& d, const qorString& key, const qorString& value, bool compatibility) {
    // Label, value and line end are separate writes, so the lock is held for the whole directive
    // to keep the text of other threads from landing between them. Being recursive, it can be
    // taken again by this thread further down. It is also held while a pack loads.
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    switch (d.kind) {
    case Kind::resource:
    case Kind::module_resource: {
        const bool from_module = d.kind == Kind::module_resource;
        qorString line(from_module ? "Loading Module Resource " : "Loading Resource ");
        line.append(value);
        Engine_log.write_string(line);
        // Comes after the log line, so the log shows the name that was refused, and before
        // load_pack, so a name such as ../x never becomes a path there.
        if (!is_plain_file_name(value))
            fatal_error("Invalid resource name in %s: %s = %s", file_of(compatibility).c_str(), key.c_str(),
                        value.c_str());
        load_pack(value.c_str(), from_module);
        return;
    }
    case Kind::ignored:
        return;
    case Kind::text:
        *static_cast<qorString*>(d.target) = value;
        log_value(d, key, value);
        return;
    case Kind::region_list:
        // Appends, so repeated keys add up where other settings are overwritten: two hide_region
        // lines with 3 and 5 put both codes in the list.
        static_cast<std::vector<int>*>(d.target)->push_back(ini_int(value.c_str()));
        return;
    case Kind::flag_byte:
        *static_cast<std::uint8_t*>(d.target) = ini_int(value.c_str()) != 0 ? 1 : 0;
        return;
    case Kind::crouch:
        *static_cast<int*>(d.target) = ini_int(value.c_str());
        return;
    case Kind::edit_mode_switch:
        if (!config.enable_edit_mode) return unrecognized(key);
        *static_cast<int*>(d.target) = ini_int(value.c_str());
        // The address test tells this key from give_performance_warnings, which has the same kind
        // but must not enable the warning lines. The call is made only for a non-zero value.
        if (d.target == &dont_supress_initial_warnings && dont_supress_initial_warnings)
            set_warning_lines_enabled(true);
        return;
    case Kind::shader_flag: {
        // A failure does not stop the load, and it is shown only while edit mode is on.
        const bool set = set_shader_flag(value.c_str(), shader_flag_set_neighbors_to_tangents);
        if (!set && config.enable_edit_mode)
            show_warning("Could not set (qor_shf_set_neigbors_to_tangents) flag for shader: %s",
                         value.c_str());
        return;
    }
    case Kind::count:
    case Kind::int_value: {
        const int v = ini_int(value.c_str());
        // Tested before the store, so a negative count never reaches the settings. A plain
        // int_value takes the same path and may be negative.
        if (d.kind == Kind::count && v < 0)
            fatal_error("Invalid value in %s: %s = %s (a count may not be negative)",
                        file_of(compatibility).c_str(), key.c_str(), value.c_str());
        *static_cast<int*>(d.target) = v;
        log_value(d, key, v);
        return;
    }
    case Kind::float_value: {
        float v = ini_float(value.c_str());
        // melee_damage_speed_power has the range 1 to 2, so 2.5 is stored as 2 and 0.4 as 1. The
        // clamp precedes both the store and the log, so the log shows the value in use, which can
        // differ from the one in the file.
        if (d.low < d.high) v = std::clamp(v, d.low, d.high);
        *static_cast<float*>(d.target) = v;
        log_value(d, key, v);
        return;
    }
    }
}

// Must wait for the last entry of module.ini, because compatible_with_holdrin may stand anywhere
// in that file and decides whether the compatibility file is read. A compatibility file that
// cannot be opened is only logged, and the load goes on.
void finish() {
    if (module_settings.compatible_with_holdrin == 0) {
        Engine_log.write_c_string(
            "Module is not compatible with Holdrin, module will load all new compatibility resources.\n");
        if (std::FILE* file = open_game_file(compatibility_file_name, "r")) {
            Engine_log.write_c_string("Loading compatibility resources: \n");
            compatibility_ini_table.read_file(file, compatibility_file_name);
            std::fclose(file);
            // Goes through apply_module_ini_key and not process_module_ini, which would reset
            // everything module.ini has just set and come back to finish. Since these entries are
            // applied later, a single-valued key present in both files ends with the compatibility
            // file's value.
            for (int i = 0; i < compatibility_ini_table.count; ++i)
                apply_module_ini_key(i, true);
        } else {
            Engine_log.write_c_string("Could not load compatibility resources!\n");
        }
    }
    // Placed after both files, since load_resource lines in either of them can load packs.
    finish_mesh_loading();
    Engine_log.write_c_string("\n} //Processing Ini File Finished\n");
}

} // namespace

void apply_module_ini_key(int index, bool compatibility) {
    const Ini_pair_table& table = compatibility ? compatibility_ini_table : module_ini_table;
    static const qorString empty;
    // An index outside the table gives an empty key and value instead of a read beyond the pairs.
    // process_module_ini(0) on an empty table relies on this.
    const bool inside = index >= 0 && index < table.count;
    const qorString& key = inside ? table.pairs[index].key : empty;
    const qorString& value = inside ? table.pairs[index].value : empty;
    // The search stops at the first equal key, so a second row with the same key would never act.
    for (const Directive& d : directives)
        if (key == d.key) return apply(d, key, value, compatibility);
    unrecognized(key);
}

// A negative index handles the whole table in one call. Otherwise the calls must run from 0 to
// count - 1 in order: with 3 entries, call 0 resets and applies the first, call 1 only applies,
// and call 2 applies and finishes. Starting later than 0 would keep the last module's values, and
// stopping early would leave out the compatibility file and the end of mesh loading.
void process_module_ini(int index) {
    if (index <= 0) {
        // The defaults come before any entry because a key that module.ini lacks is never visited
        // and would otherwise keep the last module's value. The diagnostics switches are not reset
        // here, as they are meant to outlive a module.
        module_settings.set_defaults();
        module_settings.module_name.clear(); // a module without the key shows no name of the last one
        map_max_x = map_max_y = 50.0f;
        map_min_x = map_min_y = -50.0f;
        for (int& shown : display_wp)
            shown = 1;
        module_version = 0;
        compatible_module_version = 0;
        compatible_savegame_module_version = 0;
        Engine_log.write_c_string("\n Processing Ini File {\n");
    }
    // The reset above has already run for a negative index, so this loop only applies the entries,
    // in file order. Where a key is repeated, the later line overwrites the earlier one.
    if (index < 0) {
        for (int i = 0; i < module_ini_table.count; ++i)
            apply_module_ini_key(i, false);
    } else {
        apply_module_ini_key(index, false);
    }
    // An empty table has no last entry: its only call finishes.
    const bool last =
        index < 0 || index == module_ini_table.count - 1 || (index == 0 && module_ini_table.count == 0);
    // With one entry, index 0 is both first and last, so a single call resets, applies and
    // finishes. With none, count - 1 is -1, which index 0 does not equal, hence the separate test
    // for an empty table.
    if (last) finish();
}
