// The bundled module's town menu in the game menu window (window 18), drawn by the frame renderer on a
// real GL context and driven by window events: its text and choices read back in their rectangles, and
// clicks follow a question over it, the market notice and the map legend.
#include "tests/program/src/app/Ui_pictures.h"

#include "program/src/app/Presentation_wiring.h"
#include "program/src/app/Screen_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_script_files.h"
#include "program/src/data/Script.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/String_tables.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_windows.h"
#include "program/src/shell/Module_list.h"
#include "qor/core/qorVector.h"
#include "program/src/services/Program_context.h"
#include "qor/ui/Presentation_host.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ui_pictures;

// The menu's black text on its light page.
bool ink(std::uint32_t p) {
    return red(p) + green(p) + blue(p) < 0x1a0;
}
// Darker than the half-transparent black of a disabled choice can make the page.
bool dark(std::uint32_t p) {
    return red(p) + green(p) + blue(p) < 0x100;
}
// Anything but the page: text, a disabled choice's grey.
bool not_page(std::uint32_t p) {
    return red(p) + green(p) + blue(p) < 0x200;
}

class Menu_pictures : public Ui_pictures {
  protected:
    void SetUp() override {
        Ui_pictures::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        load_menus_file();
        load_strings_file();
        load_scripts_file(); // the town menu's code calls a script
        load_presentations_file();
        load_meshes_file();
        game_session().set_game(std::make_unique<Game>());
        install_presentation_hooks();
        install_screen_hooks();
        ui.screens_wired = true;
        input_manager.create_devices(&windows.input());
        create_all_windows();
        for (int i = 0; i < game_menu_count; ++i)
            if (game_menus[i].id == "town") town = i;
        ASSERT_GE(town, 0);
        current_game->current_menu = town;
        window_manager.window(window_menu)->return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_menu);
        frame();
    }
    void TearDown() override {
        if (current_game) {
            window_manager.delete_all_windows();
            UI_manager.clear_screen();
            input_manager.release_devices();
            clear_current_game();
            reset_presentation_host();
            program_context().reset();
            question_open = false;
            game_menus.reset();
            game_menu_count = 0;
            script_table.resize(0);
            module_mesh_table.destroy();
            presentation_table.presentations.reset();
            presentation_table.count = 0;
            current_module_path.clear();
        }
        Ui_pictures::TearDown();
    }
    // The game's own key states come from the same window events, before the window's frame.
    void step(float t) override {
        input_manager.update(t);
        window_manager.update_current_window(t);
    }

    Menu_window& menu() { return *static_cast<Menu_window*>(window_manager.window(window_menu)); }
    // The shown choice whose text is this.
    qorWidget_base& choice(const char* text) {
        for (int i = 0; i < menu().shown_count; ++i)
            if (menu().buttons[i]->display_text == text) return *menu().buttons[i];
        ADD_FAILURE() << "no choice " << text;
        return *menu().buttons[0];
    }
    template <class Test> int count_in(const qorWidget_base& w, Test test) const {
        return count(w.absolute_x, w.absolute_y, w.absolute_x + w.size_x, w.absolute_y + w.size_y, test);
    }
    void click_on(const qorWidget_base& w) {
        click(w.absolute_x + 0.5f * w.size_x, w.absolute_y + 0.5f * w.size_y);
    }
    void press(int scancode) {
        platform::Window_event e;
        e.kind = platform::Event_kind::key_down;
        e.scancode = scancode;
        windows.push_event(e);
        frame();
        e.kind = platform::Event_kind::key_up;
        windows.push_event(e);
        frame();
    }

    int town = -1;
};

} // namespace

TEST_F(Menu_pictures, TownTextAndChoicesReadBackInTheirRectangles) {
    ASSERT_EQ(window_manager.current_window_id(), window_menu);
    ASSERT_EQ(menu().shown_count, 9);
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    // The text stands in the upper text area, its choices in the lower list, nothing between them.
    EXPECT_GT(count(0.01f, 0.6f, 0.66f, 0.72f, ink), 50) << "the menu's text";
    float list_top = 0.0f;
    for (int i = 0; i < menu().shown_count; ++i)
        list_top = std::max(list_top, menu().buttons[i]->absolute_y + menu().buttons[i]->size_y);
    ASSERT_LT(list_top, 0.49f) << "room between the text and the choices";
    EXPECT_EQ(count(0.0f, list_top + 0.01f, 0.66f, 0.5f, not_page), 0) << "the page between text and choices";
    for (int i = 0; i < menu().shown_count; ++i) {
        const qorWidget_base& b = *menu().buttons[i];
        const bool disabled = (b.state_flags & widget_disabled) != 0;
        EXPECT_GT(count_in(b, disabled ? not_page : ink), 10) << i;
        if (disabled) {
            EXPECT_EQ(count_in(b, dark), 0) << "a disabled choice is grey, not black";
        }
    }
    EXPECT_TRUE(choice("Take the ferry.").state_flags & widget_disabled);
    EXPECT_EQ(choice("Take the ferry.").tooltip_text, qorString("The ferry does not run in the fog."));
    EXPECT_EQ(count(0.0f, 0.0f, 0.66f, 0.02f, not_page), 0) << "below the list";
}

// A script's question over the menu (the window operation 1121 opens), its answer in the game's variable.
TEST_F(Menu_pictures, TheQuestionRefusesEnterAndAClickAnswers) {
    current_game->question_answer = -1;
    auto& question = *static_cast<Yes_no_window*>(window_manager.window(window_question));
    question.ask(qorString("Buy a round for the fishermen?"), qorString("Yes"), qorString("No"),
                 &current_game->question_answer);
    window_manager.push_window(window_question);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(question.text, qorString("Buy a round for the fishermen?"));
    draw();
    EXPECT_GT(count_in(*question.root, [](std::uint32_t p) { return red(p) + green(p) + blue(p) < 0x140; }),
              1000)
        << "the dark board over the menu";
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(window_manager.current_window_id(), window_question) << "two buttons: Enter does nothing";
    click_on(*question.first_button);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
    EXPECT_EQ(current_game->question_answer, 0);
    EXPECT_FALSE(question_open);
    draw();
    EXPECT_GT(count(0.01f, 0.6f, 0.66f, 0.72f, ink), 50) << "the menu is seen again";
}

TEST_F(Menu_pictures, TheNoticeClosesWithEnter) {
    click_on(choice("Read the market notice."));
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(window_manager.current_window_id(), window_question) << "never by Escape";
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
}

TEST_F(Menu_pictures, TheLegendOpensInThePresentationWindowAndReturnsToTheMenu) {
    click_on(choice("Look at the map legend."));
    ASSERT_EQ(window_manager.current_window_id(), window_presentation);
    auto& window = *static_cast<Presentation_window*>(window_manager.window(window_presentation));
    EXPECT_EQ(window.runtime.presentation, 0) << "the legend";
    click_on(*window.runtime.overlays.back()); // its "Close"
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
    EXPECT_EQ(current_game->current_menu, town);
}

// The salt stall: the merchant's panel, a price in the tooltip and the running total read back where
// they stand; a sword taken across changes the total, Done settles the money.
TEST_F(Menu_pictures, TradingAtTheSaltStall) {
    load_skills_file();
    load_item_kinds_file();
    load_factions_file(*current_game);
    load_troops_file(*current_game);
    Game& game = *current_game;
    const int merchant = 7;
    ASSERT_GT(game.troop_count, merchant);
    ASSERT_EQ(game.troops[merchant].get_name(), qorString("Salt Merchant"));
    Item sword;
    sword.set_kind(find_item_kind_by_id(qorString("itm_reed_sword"), 0));
    game.troops[merchant].inventory[0] = sword;
    game.troops[merchant].money = 1000;
    game.troops[0].money = 500;
    game.main_party_id = game.parties.allocate(); // the trade asks whether the merchant is a companion

    click_on(choice("Trade at the salt stall."));
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question) << "the trade tutorial, once";
    click_on(*static_cast<Yes_no_window*>(window_manager.window(window_question))->first_button);
    ASSERT_EQ(window_manager.current_window_id(), window_inventory);
    auto& inventory = *static_cast<Inventory_window*>(window_manager.window(window_inventory));
    EXPECT_EQ(inventory.open_mode, inventory_mode_trade);
    EXPECT_EQ(inventory.subject_troop, merchant);
    draw();
    if (const char* path = std::getenv("SORV_SAVE_PICTURE"))
        platform::save_image(path, platform::Image_file_format::png, image);
    EXPECT_GT(count_in(*inventory.name_texts[1], bright), 20) << "the merchant's name over his panel";
    // The captions over the player's equipment slots read on the dark board.
    int captions = 0;
    for (const qorWidget_base* child : inventory.screen.panels[0]->children) {
        if (child->display_text.is_empty()) continue;
        ++captions;
        EXPECT_GT(count_in(*child, bright), 8) << child->display_text.c_str();
    }
    EXPECT_GE(captions, 3);

    // Resting on the sword shows its buying price.
    qorWidget_base& slot = *inventory.screen.grid_widgets[1][0];
    push(platform::Event_kind::mouse_move, slot.absolute_x + 0.044f, slot.absolute_y + 0.044f);
    frame();
    const int price = inventory.get_trade_price(sword, inventory_panel_other);
    ASSERT_GT(price, 0);
    bool price_line = false;
    for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
        price_line = price_line || UI_manager.tooltip_lines[i] == notice_text("ui_buying_price", {price});
    EXPECT_TRUE(price_line);
    draw();
    EXPECT_GT(count(UI_manager.tooltip_x, UI_manager.tooltip_y - 0.2f, UI_manager.tooltip_x + 0.3f,
                    UI_manager.tooltip_y + 0.05f, bright),
              50)
        << "the tooltip's lines";

    // Taken across: the total shows what is owed.
    click_on(slot);
    click_on(*inventory.screen.grid_widgets[0][5]);
    EXPECT_EQ(inventory.total_cost, -price);
    EXPECT_EQ(inventory.total_cost_text->display_text,
              notice_text("ui_notification_payment_value", {get_money_text(price)}));
    draw();
    EXPECT_GT(count_in(*inventory.total_cost_text, bright), 20) << "the total line";

    click_on(*inventory.leave_button);
    EXPECT_EQ(game.troops[0].money, 500 - price);
    EXPECT_EQ(game.troops[merchant].money, 1000 + price);
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
    free_item_kinds();
}

// An item whose worn mesh has two meshes in its first level shows both in its inventory slot: a fixture
// of two bars side by side with a gap between them, read back against the same slot without its
// picture. Only the first bar would be centred and sized to the whole slot, covering the gap.
TEST_F(Menu_pictures, AnItemOfTwoMeshesShowsBothInItsSlot) {
    load_skills_file();
    load_item_kinds_file();
    load_factions_file(*current_game);
    load_troops_file(*current_game);
    Game& game = *current_game;
    const int merchant = 7;
    ASSERT_GT(game.troop_count, merchant);
    qorMaterial* material = resource_manager.get_material("ui_default");
    ASSERT_NE(material, nullptr);
    // Two metres wide and 1.2 high together; each bar faces the viewer, both windings.
    auto bar = [&](const char* name, float x0, float x1) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        mesh->material = material;
        const float corners[4][2] = {{x0, 0.0f}, {x1, 0.0f}, {x1, 1.2f}, {x0, 1.2f}};
        int first = -1;
        for (const auto& c : corners) {
            const int v =
                mesh->add_vertex(mesh->add_position(qorVector{c[0], c[1], 0, 1}), c[0] > x0 ? 1.0f : 0.0f,
                                 c[1] > 0.0f ? 1.0f : 0.0f, 0xFFFFFFFF, qorVector{0, 0, 1, 0});
            if (first < 0) first = v;
        }
        mesh->add_face(first, first + 1, first + 2);
        mesh->add_face(first, first + 2, first + 3);
        mesh->add_face(first, first + 2, first + 1);
        mesh->add_face(first, first + 3, first + 2);
        resource_manager.register_resource(mesh, "tst_pair_meshes", 0);
    };
    bar("tst_pair", -1.0f, -0.4f);
    bar("tst_pair.right", 0.4f, 1.0f);
    const int kind_index = find_item_kind_by_id(qorString("itm_reed_sword"), 0);
    ASSERT_GE(kind_index, 0);
    Item_kind& kind = item_kinds[kind_index];
    kind.variation_count = 1;
    kind.variations[0].mesh_name = "tst_pair";
    kind.variations[0].mask = 0;
    kind.flags = (kind.flags & ~std::uint64_t{0xFF}) | 16; // shown as modelled, without a turn
    Item item;
    item.set_kind(kind_index);
    game.troops[merchant].inventory[0] = item;
    game.main_party_id = game.parties.allocate();

    click_on(choice("Trade at the salt stall."));
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    click_on(*static_cast<Yes_no_window*>(window_manager.window(window_question))->first_button);
    ASSERT_EQ(window_manager.current_window_id(), window_inventory);
    auto& inventory = *static_cast<Inventory_window*>(window_manager.window(window_inventory));
    qorWidget_base& slot = *inventory.screen.grid_widgets[1][0];
    draw();
    const platform::Gfx_image shown = image;
    if (const char* folder = std::getenv("SORV_TEST_PICTURES"); folder && *folder)
        platform::save_image((std::string(folder) + "/inventory_two_meshes.png").c_str(),
                             platform::Image_file_format::png, image);
    slot.set_mesh_visible(1, false);
    draw();
    // Pixels of a UI box around the slot's centre that the item's picture changed.
    const float cx = slot.absolute_x + 0.5f * slot.size_x, cy = slot.absolute_y + 0.5f * slot.size_y;
    auto changed = [&](float x0, float x1) {
        int n = 0, all = 0;
        for (int y = py(cy + 0.015f); y < py(cy - 0.015f); ++y)
            for (int x = px(cx + x0); x < px(cx + x1); ++x, ++all) {
                const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
                if (std::memcmp(&shown.rgba[at], &image.rgba[at], 3) != 0) ++n;
            }
        return std::pair{n, all};
    };
    // The picture is 0.95 x 0.088 wide: each bar 30 % of it at either end, the gap 40 % between.
    const auto [left, left_all] = changed(-0.037f, -0.022f);
    const auto [gap, gap_all] = changed(-0.008f, 0.008f);
    const auto [right, right_all] = changed(0.022f, 0.037f);
    EXPECT_GT(left, left_all * 3 / 4) << "the first mesh";
    EXPECT_GT(right, right_all * 3 / 4) << "the second mesh";
    EXPECT_LT(gap, gap_all / 10) << "the gap between them: the first mesh alone would fill it";
    free_item_kinds();
}
