// Every record file of the bundled module, and the program's data tables, load through the readers
// the game uses.
#include "Record_test_support.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"

namespace {

// Runs the record loaders directly in the bundled data folder. Unlike a full module start, it
// selects the module without processing its module.ini.
class Bundled_records : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        // The loaders find their files from the working folder, so it moves there before the
        // module is selected. The path cache is cleared with it, as paths resolved for the
        // previous folder would no longer hold.
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        ASSERT_TRUE(set_current_module("Duzeza"));
    }
    void TearDown() override {
        current_module_name.clear();
        current_module_path.clear();
        // Item kinds live in a global table that outlasts the test, so they are released here.
        free_item_kinds();
        Data_test::TearDown();
    }
};

TEST_F(Bundled_records, ModuleTextFilesAndDataTablesLoad) {
    load_data_tables();
    EXPECT_EQ(flora_kind_table.count, 10);
    EXPECT_GT(skybox_table.count, 0);
    EXPECT_STREQ(ground_specs[ground_spec_count - 1].name.c_str(), "gs_path");

    load_particle_systems_file();
    load_scene_props_file();
    load_menus_file();
    load_tableau_materials_file();
    load_presentations_file();
    load_map_icons_file();
    load_strings_file();
    load_quick_strings_file();
    load_meshes_file();
    load_item_kinds_file();
    load_mission_templates_file();
    load_party_templates_file();
    load_actions();

    // Each particle system that the engine refers to by code must have been matched to a loaded
    // one. A negative index means no match, and the message then names the system.
    for (int code = 0; code < engine_particle_code_count; ++code)
        EXPECT_GE(particle_system_table.engine_codes[code], 0) << engine_particle_system_names[code];
    EXPECT_EQ(game_menus[0].id, "start_game_0");
    EXPECT_GT(scene_prop_kind_count, 0);
    EXPECT_GT(map_icon_count, 0);
    EXPECT_GT(string_tables.game_string_count, 0);
    EXPECT_GT(mission_template_count, 0);
    EXPECT_GT(action_set.count, 0);

    // The kinds the module promises: a one-handed weapon, a shield, a bow with its arrows, body
    // armour, a horse and food.
    int found = 0;
    for (int type : {item_type_one_handed, item_type_shield, item_type_bow, item_type_arrows,
                     item_type_body_armor, item_type_horse, item_type_goods})
        for (int i = 0; i < item_kind_count; ++i)
            if (item_kinds[i].get_type() == type) {
                // Leaving at the first match makes found count types, not kinds: three shields
                // still add one. With seven types listed, 7 means that none is missing.
                ++found;
                break;
            }
    EXPECT_EQ(found, 7);
    for (int i = 0; i < item_kind_count; ++i) {
        if (item_kinds[i].get_type() == item_type_bow) {
            // The ammunition is searched for among the loaded kinds, so every bow needs a partner
            // in the same file; a negative result means there is none.
            EXPECT_GE(item_kinds[i].find_matching_ammo_kind(), 0);
        }
    }
    // Every stack of a party template names a troop once the troops are there.
    for (int t = 0; t < party_template_count; ++t)
        for (const Party_template_stack& stack : party_templates[t].stacks)
            EXPECT_LT(stack.troop, 7);
}

TEST_F(Bundled_records, CampaignRecordsLoad) {
    // Item kinds come first and factions before troops, so what a troop record may refer to is
    // already there when the troops are read.
    load_item_kinds_file();
    Game game;
    load_factions_file(game);
    load_skills_file();
    load_troops_file(game);
    load_quests_file(game);
    load_info_pages_file(game);
    EXPECT_GT(game.faction_count, 3);
    EXPECT_EQ(skills[skill_riding].max_level, 10u);
    EXPECT_EQ(skills[skill_ironflesh].max_level, 10u);
    // This stops the test on failure, because the next check reads troop 0 and would have nothing
    // to read in an empty table.
    ASSERT_GT(game.troop_count, 3);
    EXPECT_STREQ(game.troops[0].id.c_str(), "trp_player");
    int heroes = 0;
    int upgrades = 0;
    for (int i = 0; i < game.troop_count; ++i) {
        const Troop& troop = game.troops[i];
        heroes += troop.is_hero() ? 1 : 0;
        // Troop 0 is the player, so an upgrade index of 0 counts as no upgrade, and only positive
        // indices are counted.
        upgrades += troop.upgrade_troop_1 > 0 ? 1 : 0;
        for (int slot = 0; slot < troop_file_inventory_size; ++slot) {
            // A negative kind marks an empty slot and is passed over. A filled slot must hold a
            // kind above 0, so -1 is skipped, 0 fails and 5 passes.
            if (troop.inventory[slot].kind >= 0) {
                EXPECT_GT(troop.inventory[slot].kind, 0) << troop.id.c_str();
            }
        }
    }
    EXPECT_GE(heroes, 2) << "the player and a hero";
    EXPECT_GE(upgrades, 2);
    EXPECT_GT(game.quest_count, 0);
    EXPECT_GT(game.info_page_count, 0);
    // Relations must be the same in both directions: what faction 1 holds for faction 3 has to
    // equal what 3 holds for 1. Each pair is compared twice, and the diagonal compares a value
    // with itself.
    for (int i = 0; i < game.faction_count; ++i)
        for (int j = 0; j < game.faction_count; ++j)
            EXPECT_FLOAT_EQ(game.factions[i].relations[j], game.factions[j].relations[i]);
}

} // namespace
