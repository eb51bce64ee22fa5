// The settings a module declares in its module.ini. Each field is set by the directive of the same
// name; flags are integers used as 0 or non-zero.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

struct Module_settings {
    Module_settings() { set_field_defaults(); }

    // Every default but module_name, the region lists emptied and crouching off.
    // Runs again before each module.ini is read, so nothing survives from a module loaded before.
    void set_defaults();

    qorString module_name; // kept by set_defaults
    int compatible_with_holdrin;
    int scan_module_textures;
    int scan_module_sounds;
    float time_multiplier;
    float seeing_range;
    float track_spotting_multiplier;
    float blood_multiplier; // no directive; scales the agents' blood effects
    int skill_leadership_bonus;
    int skill_prisoner_management_bonus;
    int base_companion_limit;
    float player_xp_multiplier;
    float hero_xp_multiplier;
    float regulars_xp_multiplier;
    float hero_wounded_treshold;
    float player_wounded_treshold;
    int num_hints;
    float map_sea_direction;
    float map_sea_wave_rotation;
    float map_sea_speed_x;
    float map_sea_speed_y;
    float map_river_direction;
    float map_river_speed_x;
    float map_river_speed_y;
    float map_max_distance;
    float map_min_distance;
    float map_max_elevation;
    float map_min_elevation;
    int map_tree_types;
    int map_snow_tree_types;
    int map_steppe_tree_types;
    int map_desert_tree_types;
    std::vector<int> hide_region;         // terrain region codes
    std::vector<int> no_tracks_on_region; // terrain region codes
    int starting_year;
    int starting_month;
    int starting_day;
    float damage_interrupt_attack_threshold; // also read as damage_interrupt_attack_treshold
    float damage_interrupt_attack_threshold_mp;
    float armor_soak_factor_against_cut;
    float armor_soak_factor_against_pierce;
    float armor_soak_factor_against_blunt;
    float armor_reduction_factor_against_cut;
    float armor_reduction_factor_against_pierce;
    float armor_reduction_factor_against_blunt;
    float missile_damage_speed_power;
    float melee_damage_speed_power;
    int multiplayer_walk_enabled;
    int mission_object_prune_time;
    float horse_charge_damage_multiplier;
    float couched_lance_damage_multiplier;
    float fall_damage_multiplier;
    float shield_penetration_offset;
    float shield_penetration_factor;
    int disable_food_slot;
    int limit_hair_colors;
    int show_faction_color;
    int show_quest_notes;
    int show_multiplayer_gold;
    int can_crouch;
    int use_advanced_formation;
    int use_crossbow_as_firearm;
    int can_reload_while_moving;
    int can_run_faster_with_skills;
    int use_phased_reload;
    int horses_try_running_away;
    int horses_rear_with_attack;
    float lance_pike_effect_speed;
    int no_friendly_fire_for_bots;
    int sync_ragdoll_effects;
    int can_adjust_camera_distance;
    int has_forced_particles;
    int restrict_attacks_more_in_multiplayer;
    int can_objects_make_sound;
    int disable_zoom;
    int has_tutorial;
    int has_single_player;
    int has_multiplayer;
    int can_use_scene_props_in_single_player;
    int disable_attack_while_jumping;
    int disable_high_hdr;
    int has_accessories_for_female;
    int dont_load_regular_troop_inventories;
    std::uint8_t show_party_ids_instead_of_names;
    int auto_create_note_indices;
    int works_with_version_min;
    int works_with_version_max;
    float air_friction_arrow;
    float air_friction_bullet;
    float extra_penetration_factor_soak;
    float extra_penetration_factor_reduction;
    float crush_through_treshold;
    int screenshot_format;

  private:
    // The record's own defaults; the constructor touches nothing outside the record (App_globals keeps
    // its own value), as every object of the program's context is made.
    void set_field_defaults();
};

extern Module_settings& module_settings; // the module of one run: made and ended with the program's context
