/*
 * Holds the single settings object of the module and the values it has before a module changes
 * them. The object lives inside a context part, and the rest of the program reaches it through a
 * global reference. Restoring the defaults overwrites the fields in place, so that reference stays
 * good.
 */
#include "qor/core/Module_settings.h"

#include "qor/core/Context_parts.h"

namespace {

Context_object<Module_settings> module_settings_part("the module's settings");

} // namespace

// Bound during constant initialisation, so static constructors in other files never meet an
// unbound reference, whatever order they run in.
constinit Module_settings& module_settings = module_settings_part.storage.object;

void Module_settings::set_defaults() {
    set_field_defaults();
}

// Plain assignments on an existing object: a field left out here would keep the value of the
// previous settings, so a new field needs its line too.
void Module_settings::set_field_defaults() {
    compatible_with_holdrin = 0;
    scan_module_textures = 0;
    scan_module_sounds = 0;
    time_multiplier = 0.15f;
    seeing_range = 6.5f;
    track_spotting_multiplier = 0.8f;
    blood_multiplier = 2.0f;
    skill_leadership_bonus = 5;
    skill_prisoner_management_bonus = 5;
    base_companion_limit = 5;
    player_xp_multiplier = 1.0f;
    hero_xp_multiplier = 1.0f;
    regulars_xp_multiplier = 1.0f;
    hero_wounded_treshold = 15.0f;
    player_wounded_treshold = 5.0f;
    num_hints = 0;
    map_sea_direction = 0;
    map_sea_wave_rotation = 0;
    map_sea_speed_x = 0;
    map_sea_speed_y = 0;
    map_river_direction = 0;
    map_river_speed_x = 0;
    map_river_speed_y = 0;
    map_max_distance = 175.0f;
    map_min_distance = 3.5f;
    // Pi/2 to float precision; the minimum below stays under it, as 3.5 stays under 175 for the
    // distances.
    map_max_elevation = 1.5707964f;
    map_min_elevation = 0.1f;
    map_tree_types = 0;
    map_snow_tree_types = 0;
    map_steppe_tree_types = 0;
    map_desert_tree_types = 0;
    // The two lists are emptied, not assigned, so entries from earlier settings do not linger.
    hide_region.clear();
    no_tracks_on_region.clear();
    starting_year = 1200;
    starting_month = 2;
    starting_day = 12;
    damage_interrupt_attack_threshold = 0;
    damage_interrupt_attack_threshold_mp = 0;
    // By default cut damage has twice the soak factor of pierce and blunt, and the reduction
    // factors are zero for all three.
    armor_soak_factor_against_cut = 1.0f;
    armor_soak_factor_against_pierce = 0.5f;
    armor_soak_factor_against_blunt = 0.5f;
    armor_reduction_factor_against_cut = 0;
    armor_reduction_factor_against_pierce = 0;
    armor_reduction_factor_against_blunt = 0;
    missile_damage_speed_power = 1.0f;
    melee_damage_speed_power = 1.0f;
    multiplayer_walk_enabled = 0;
    mission_object_prune_time = 180;
    horse_charge_damage_multiplier = 1.0f;
    couched_lance_damage_multiplier = 1.0f;
    fall_damage_multiplier = 1.0f;
    shield_penetration_offset = 25.0f;
    shield_penetration_factor = 3.0f;
    disable_food_slot = 0;
    limit_hair_colors = 0;
    show_faction_color = 0;
    show_quest_notes = 0;
    show_multiplayer_gold = 1;
    can_crouch = 0;
    use_advanced_formation = 0;
    use_crossbow_as_firearm = 0;
    can_reload_while_moving = 0;
    can_run_faster_with_skills = 0;
    use_phased_reload = 0;
    horses_try_running_away = 0;
    horses_rear_with_attack = 1;
    lance_pike_effect_speed = 3.0f;
    no_friendly_fire_for_bots = 0;
    sync_ragdoll_effects = 0;
    can_adjust_camera_distance = 1;
    has_forced_particles = 0;
    restrict_attacks_more_in_multiplayer = 1;
    can_objects_make_sound = 0;
    disable_zoom = 0;
    // These three start at 1, unlike most switches here, so a module has to turn them off
    // explicitly.
    has_tutorial = 1;
    has_single_player = 1;
    has_multiplayer = 1;
    can_use_scene_props_in_single_player = 0;
    disable_attack_while_jumping = 0;
    disable_high_hdr = 0;
    has_accessories_for_female = 0;
    dont_load_regular_troop_inventories = 0;
    show_party_ids_instead_of_names = 0;
    auto_create_note_indices = 1;
    // The range starts wide open, from 0 to 1000000, until a module narrows it.
    works_with_version_min = 0;
    works_with_version_max = 1000000;
    air_friction_arrow = 0.002f;
    air_friction_bullet = 0.002f;
    extra_penetration_factor_soak = 0.5f;
    extra_penetration_factor_reduction = 0.5f;
    crush_through_treshold = 2.4f;
    screenshot_format = 0;
}
