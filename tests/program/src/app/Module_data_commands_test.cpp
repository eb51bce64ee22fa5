// The commands that read module data again while the game runs, and what a module switch and the
// shutdown ask of the module's tables and the resources, on the bundled module as the program wires it.
#include "program/src/services/Null_providers.h"
#include "Marsh_battle_fixture.h"

#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/driver/Process_resources.h"
#include "program/src/shell/Module_list.h"
#include "program/src/services/Program_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "tests/support/Queued_ui_lines.h"

#include <string>
#include <vector>

// "Restore Module Data" of the debug menu reads the data tables and the module's text files again: what
// was changed in memory since is the files' again, and the message says so.
TEST_F(Marsh_battle, RestoringModuleDataReadsTheModulesFilesAgain) {
    ASSERT_NE(game, nullptr);
    ASSERT_GT(item_kind_count, 0);
    const std::int32_t price = item_kinds[0].price;
    const std::int32_t actions = action_set.count;
    item_kinds[0].price = price + 1000;
    action_set.count = 0;
    Queued_ui_lines ui_lines;
    debug_menu_command(command_restore_module_data);
    EXPECT_EQ(item_kinds[0].price, price);
    EXPECT_EQ(action_set.count, actions);
    const std::vector<Queued_ui_lines::Line> posted = ui_lines.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].text, "Module data restored.");
    EXPECT_EQ(posted[0].colour, 0xFFFFFFFFu);
}

// Edit mode's Ctrl+Shift+M reads the animation actions again.
TEST_F(Marsh_battle, ReloadingAnimationActionsReadsTheActionsFileAgain) {
    ASSERT_NE(game, nullptr);
    const std::int32_t actions = action_set.count;
    ASSERT_GT(actions, 0);
    action_set.count = 0;
    load_actions();
    EXPECT_EQ(action_set.count, actions);
}

// A module switch empties the tableau table before the resources its instances come from go; the
// shutdown's usage dump counts the resource manager's lists.
TEST_F(Marsh_battle, TheSwitchEmptiesTheTableausAndTheUsageCountsTheResources) {
    ASSERT_NE(game, nullptr);
    ASSERT_GT(tableau_material_table.count, 0);
    ASSERT_EQ(dynamic_cast<Null_module_service*>(&program_context().module()), nullptr);
    program_context().module().clear_tableau_materials();
    EXPECT_EQ(tableau_material_table.count, 0);
    EXPECT_TRUE(tableau_material_table.materials.empty());

    resource_manager.acquire_render_target_material(64, 64, 0, 0);
    const Resource_usage usage = resource_usage();
    EXPECT_EQ(usage.full_textures, static_cast<int>(resource_manager.ondemand_loaded.size()));
    EXPECT_EQ(usage.render_target_textures, static_cast<int>(resource_manager.render_targets.size()));
    EXPECT_EQ(usage.render_target_materials,
              static_cast<int>(resource_manager.render_target_materials.size()));
    EXPECT_GE(usage.render_target_materials, 1);
    EXPECT_GE(usage.render_target_memory_kb, 0);
}
