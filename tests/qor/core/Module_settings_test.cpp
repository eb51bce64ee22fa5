/*
 * Fixes the default of the module settings and checks that they can be restored after use. The
 * first test compares a freshly built object with two tables, one for int fields and one for float
 * fields, and then checks the few fields outside them. The second changes a sample of fields of
 * different kinds, calls set_defaults and expects the starting values back. Both rely on the same
 * numbers, so a changed default may have to be updated in both tests.
 */
#include "qor/core/Module_settings.h"
#include "qor/core/App_globals.h"

#include <gtest/gtest.h>

#include <utility>

TEST(Module_settings, EveryFieldStartsAtItsDefault) {
    // Nothing is called on the object before the checks, so construction alone must give every
    // field its value.
    const Module_settings s;
    // Each row pairs a pointer to a member with its expected value, so one loop can check them
    // all. Such a pointer fits only members that are exactly int, which is why the floats have
    // their own table. The table does not grow by itself: a new setting is checked only once it
    // has a row here. Most switches start at 0, so the rows with 1 mark features that are on
    // unless a module turns them off.
    const std::pair<int Module_settings::*, int> ints[] = {
        {&Module_settings::compatible_with_holdrin, 0},
        {&Module_settings::scan_module_textures, 0},
        {&Module_settings::scan_module_sounds, 0},
        {&Module_settings::skill_leadership_bonus, 5},
        {&Module_settings::skill_prisoner_management_bonus, 5},
        {&Module_settings::base_companion_limit, 5},
        {&Module_settings::num_hints, 0},
        {&Module_settings::map_tree_types, 0},
        {&Module_settings::map_snow_tree_types, 0},
        {&Module_settings::map_steppe_tree_types, 0},
        {&Module_settings::map_desert_tree_types, 0},
        {&Module_settings::starting_year, 1200},
        {&Module_settings::starting_month, 2},
        {&Module_settings::starting_day, 12},
        {&Module_settings::multiplayer_walk_enabled, 0},
        {&Module_settings::mission_object_prune_time, 180},
        {&Module_settings::disable_food_slot, 0},
        {&Module_settings::limit_hair_colors, 0},
        {&Module_settings::show_faction_color, 0},
        {&Module_settings::show_quest_notes, 0},
        {&Module_settings::show_multiplayer_gold, 1},
        {&Module_settings::can_crouch, 0},
        {&Module_settings::use_advanced_formation, 0},
        {&Module_settings::use_crossbow_as_firearm, 0},
        {&Module_settings::can_reload_while_moving, 0},
        {&Module_settings::can_run_faster_with_skills, 0},
        {&Module_settings::use_phased_reload, 0},
        {&Module_settings::horses_try_running_away, 0},
        {&Module_settings::horses_rear_with_attack, 1},
        {&Module_settings::no_friendly_fire_for_bots, 0},
        {&Module_settings::sync_ragdoll_effects, 0},
        {&Module_settings::can_adjust_camera_distance, 1},
        {&Module_settings::has_forced_particles, 0},
        {&Module_settings::restrict_attacks_more_in_multiplayer, 1},
        {&Module_settings::can_objects_make_sound, 0},
        {&Module_settings::disable_zoom, 0},
        {&Module_settings::has_tutorial, 1},
        {&Module_settings::has_single_player, 1},
        {&Module_settings::has_multiplayer, 1},
        {&Module_settings::can_use_scene_props_in_single_player, 0},
        {&Module_settings::disable_attack_while_jumping, 0},
        {&Module_settings::disable_high_hdr, 0},
        {&Module_settings::has_accessories_for_female, 0},
        {&Module_settings::dont_load_regular_troop_inventories, 0},
        {&Module_settings::auto_create_note_indices, 1},
        {&Module_settings::works_with_version_min, 0},
        {&Module_settings::works_with_version_max, 1000000},
        {&Module_settings::screenshot_format, 0},
    };
    // These values are compared exactly, so each must be written as the same float the settings
    // use. For example, 1.5707964f is a quarter turn in radians, rounded to float.
    const std::pair<float Module_settings::*, float> floats[] = {
        {&Module_settings::time_multiplier, 0.15f},
        {&Module_settings::seeing_range, 6.5f},
        {&Module_settings::track_spotting_multiplier, 0.8f},
        {&Module_settings::blood_multiplier, 2.0f},
        {&Module_settings::player_xp_multiplier, 1.0f},
        {&Module_settings::hero_xp_multiplier, 1.0f},
        {&Module_settings::regulars_xp_multiplier, 1.0f},
        {&Module_settings::hero_wounded_treshold, 15.0f},
        {&Module_settings::player_wounded_treshold, 5.0f},
        {&Module_settings::map_sea_direction, 0.0f},
        {&Module_settings::map_sea_wave_rotation, 0.0f},
        {&Module_settings::map_sea_speed_x, 0.0f},
        {&Module_settings::map_sea_speed_y, 0.0f},
        {&Module_settings::map_river_direction, 0.0f},
        {&Module_settings::map_river_speed_x, 0.0f},
        {&Module_settings::map_river_speed_y, 0.0f},
        {&Module_settings::map_max_distance, 175.0f},
        {&Module_settings::map_min_distance, 3.5f},
        {&Module_settings::map_max_elevation, 1.5707964f},
        {&Module_settings::map_min_elevation, 0.1f},
        {&Module_settings::damage_interrupt_attack_threshold, 0.0f},
        {&Module_settings::damage_interrupt_attack_threshold_mp, 0.0f},
        {&Module_settings::armor_soak_factor_against_cut, 1.0f},
        {&Module_settings::armor_soak_factor_against_pierce, 0.5f},
        {&Module_settings::armor_soak_factor_against_blunt, 0.5f},
        {&Module_settings::armor_reduction_factor_against_cut, 0.0f},
        {&Module_settings::armor_reduction_factor_against_pierce, 0.0f},
        {&Module_settings::armor_reduction_factor_against_blunt, 0.0f},
        {&Module_settings::missile_damage_speed_power, 1.0f},
        {&Module_settings::melee_damage_speed_power, 1.0f},
        {&Module_settings::horse_charge_damage_multiplier, 1.0f},
        {&Module_settings::couched_lance_damage_multiplier, 1.0f},
        {&Module_settings::fall_damage_multiplier, 1.0f},
        {&Module_settings::shield_penetration_offset, 25.0f},
        {&Module_settings::shield_penetration_factor, 3.0f},
        {&Module_settings::lance_pike_effect_speed, 3.0f},
        {&Module_settings::air_friction_arrow, 0.002f},
        {&Module_settings::air_friction_bullet, 0.002f},
        {&Module_settings::extra_penetration_factor_soak, 0.5f},
        {&Module_settings::extra_penetration_factor_reduction, 0.5f},
        {&Module_settings::crush_through_treshold, 2.4f},
    };
    // The expression s.*field reads the member that the row points to from this one object.
    for (const auto& [field, expected] : ints)
        EXPECT_EQ(s.*field, expected);
    // Exact comparison works because both sides are stored values with no arithmetic between them;
    // a default that was calculated might differ in the last bit.
    for (const auto& [field, expected] : floats)
        EXPECT_EQ(s.*field, expected);
    // The remaining fields are checked by hand: a setting left out of the int table, the name, and
    // the two region lists, which must start empty.
    EXPECT_EQ(s.show_party_ids_instead_of_names, 0);
    EXPECT_TRUE(s.module_name.is_empty());
    EXPECT_TRUE(s.hide_region.empty());
    EXPECT_TRUE(s.no_tracks_on_region.empty());
}

TEST(Module_settings, SetDefaultsForgetsThePreviousModule) {
    Module_settings s;
    // Every field touched from here on gets a value other than its default, since a reset could
    // not be seen otherwise.
    s.module_name = "Demo";
    s.can_crouch = 1;
    s.starting_year = 900;
    s.time_multiplier = 3;
    s.show_party_ids_instead_of_names = 1;
    // The lists need an entry each because a reset must empty them; regions left from one module
    // would otherwise add to those of the next.
    s.hide_region.push_back(3);
    s.no_tracks_on_region.push_back(4);
    s.works_with_version_max = 5;
    s.set_defaults();
    // The name is the exception: set_defaults leaves it as it was, so code that moves to another
    // module has to set the new name itself.
    EXPECT_STREQ(s.module_name.c_str(), "Demo");
    EXPECT_EQ(s.can_crouch, 0);
    EXPECT_EQ(s.starting_year, 1200);
    // The f suffix matters, because 0.15 has no exact binary form and the double 0.15 is not equal
    // to the float.
    EXPECT_EQ(s.time_multiplier, 0.15f);
    EXPECT_EQ(s.show_party_ids_instead_of_names, 0);
    EXPECT_TRUE(s.hide_region.empty());
    EXPECT_TRUE(s.no_tracks_on_region.empty());
    // The upper version limit goes back to its wide default of 1000000, not to 0, so a narrow
    // limit such as 5 does not carry over to the next module.
    EXPECT_EQ(s.works_with_version_max, 1000000);
}
