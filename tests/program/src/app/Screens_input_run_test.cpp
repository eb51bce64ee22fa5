// The game's own screens on the bundled module driven as a user drives them: mouse moves and clicks and
// typed text as window events, through the UI's input step into the windows. A new game, Save As and a
// load, checked by the saved file (the typed name in its header) and the restored game's state; the
// town's talk with Ilvara, checked by what her screens show.
#include "Bundled_module_session.h"

#include "program/src/driver/Start_window.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/app/Window_options.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/screens/Character_window.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Escape_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Initial_window.h"
#include "program/src/screens/Load_save_window.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Map_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Party_window.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/services/Program_context.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_notices.h"
#include "program/src/data/Language_string_table.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_input.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int width = 1024, height = 768;
constexpr int slot = 3;

class Screens_input_run : public ::testing::Test {
  protected:
    Bundled_module_session session;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<Shell_ui_input_source> source;
    std::filesystem::path previous_folder;
    qorFont font; // the text's extents size the buttons that the mouse finds

    void SetUp() override {
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#endif
        session.install_hooks();
        previous_folder = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(SORV_PROGRAM_PATH).parent_path());
        platform::clear_path_cache();
        resource_manager.clear();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes"})
            resource_manager.load_resource_file(name, false);
        ASSERT_TRUE(set_current_module("Duzeza"));
        load_game_variables(); // the screens' layout, as the program's start loads it
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        ui_font = &font;
        reset_clocks();
        config.disable_music = 1;
        remove_save();
        platform::Window_desc desc;
        desc.client_width = width;
        desc.client_height = height;
        window = session.windows.create_window(desc);
        input_manager.reset();
        input_manager.create_devices(&session.windows.input());
        source = std::make_unique<Shell_ui_input_source>(input_manager, window.get());
        ui_input_source = source.get();
        UI_manager.screen_width = width;
        UI_manager.screen_height = height;
        clear_window_request(); // an earlier run's --window, --menu or --presentation
        create_all_windows();
    }
    void TearDown() override {
        if (!window) return;
        delete_start_scene_window(); // the start-up picture's copies of the packs' meshes
        UI_manager.clear_screen();
        ui_font = nullptr;
        Game_variables.clear();
        ui_input_source = nullptr;
        input_manager.release_devices();
        input_manager.reset();
        remove_save();
        session.close();
        std::filesystem::current_path(previous_folder);
        platform::clear_path_cache();
    }
    static void remove_save() {
        char path[512];
        get_savegame_file_name(path, slot, "Duzeza");
        std::remove(path);
    }

    // One frame of the program: the window's events, the typed characters and the UI's input step,
    // the current window's frame, the input devices.
    void frame(float dt = 0.02f) {
        platform::Window_event e;
        while (session.windows.poll_event(e)) {
        }
        Clocks[application_clock] += static_cast<std::int64_t>(dt * static_cast<float>(ticks_per_unit));
        UI_manager.typed_character = -1;
        UI_manager.flush_queued_messages();
        UI_manager.update_input(*ui_input_source, dt);
        update_start_scene_window(dt);
        input_manager.update(dt);
    }
    bool run_until(int id, int limit = 600) {
        for (int i = 0; i < limit && window_manager.current_window_id() != id; ++i)
            frame();
        return window_manager.current_window_id() == id;
    }
    void push(platform::Event_kind kind, int x, int y) {
        platform::Window_event e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = 1;
        session.windows.push_event(e);
    }
    int pixel_y(float uy) const {
        return static_cast<int>((0.75f - uy) / 0.75f * height);
    }
    // A click as a user makes it: the mouse goes down the widget's column, from the top of the screen,
    // until the widget lights up under it, then presses and releases there, half a second after the
    // last click so that none is a double click. False when the widget never lit up.
    bool click(const qorWidget_base* widget) {
        if (!widget) return false;
        const int x = static_cast<int>((widget->absolute_x + 0.5f * widget->size_x) * width);
        int first = -1, last = -1;
        for (float uy = 0.748f; uy > 0.0f; uy -= 0.004f) {
            push(platform::Event_kind::mouse_move, x, pixel_y(uy));
            frame();
            if (widget->highlighted) {
                if (first < 0) first = pixel_y(uy);
                last = pixel_y(uy);
            } else if (first >= 0) {
                break;
            }
        }
        if (first < 0) return false;
        const int y = (first + last) / 2;
        push(platform::Event_kind::mouse_move, x, y);
        frame(0.5f);
        push(platform::Event_kind::mouse_down, x, y);
        frame();
        push(platform::Event_kind::mouse_up, x, y);
        frame();
        frame();
        return true;
    }
    // The wheel turned over a point of the screen, one notch a frame: towards the user (down the list)
    // for a positive count, away for a negative one.
    void wheel(float ux, float uy, int notches) {
        push(platform::Event_kind::mouse_move, static_cast<int>(ux * width), pixel_y(uy));
        frame();
        for (int i = 0; i < std::abs(notches); ++i) {
            platform::Window_event e;
            e.kind = platform::Event_kind::mouse_wheel;
            e.x = static_cast<int>(ux * width);
            e.y = pixel_y(uy);
            e.dy = notches < 0 ? 1 : -1;
            session.windows.push_event(e);
            frame();
        }
    }
    void type(const char* text) {
        platform::Window_event e;
        e.kind = platform::Event_kind::text_input;
        e.text = text;
        session.windows.push_event(e);
        frame(); // the input update takes the text
        frame(); // the UI step hands it to the focused box
    }
    void press(int scancode) {
        for (const auto kind : {platform::Event_kind::key_down, platform::Event_kind::key_up}) {
            platform::Window_event e;
            e.kind = kind;
            e.scancode = scancode;
            session.windows.push_event(e);
            frame();
        }
        frame();
    }
    // Start-up, the main menu's "Start a New Game", the loading screen: the start menu of a new game.
    // A new game, then the town menu as the map's arrival there shows it, the player's own sheet (the
    // creation after the start menu) behind.
    void open_town() {
        start_new_game();
        if (HasFatalFailure()) return;
        for (int i = 0; i < game_menu_count; ++i)
            if (game_menus[i].id == "town") town = i;
        ASSERT_GE(town, 0);
        window_of<Character_window>(window_character).tutorial_mark = 1;
        current_game->current_menu = town;
        window_of<Menu_window>(window_menu).return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_menu);
        frame();
    }
    int town = -1; // the town menu, once open_town found it

    // The town's talk with Ilvara, then her hiring screen: her band on the right.
    void open_hiring() {
        open_town();
        if (HasFatalFailure()) return;
        hire_from_ilvara();
    }
    // From the town's menu: the talk with Ilvara and her guards for hire.
    void hire_from_ilvara() {
        ASSERT_TRUE(click(menu_option("mno_town_talk_ilvara")));
        ASSERT_TRUE(run_until(window_conversation, 20));
        auto& talk = window_of<Conversation_window>(window_conversation);
        wheel(0.6f, 0.2f, 10);
        qorWidget_base* hire = nullptr;
        for (int i = 0; i < talk.choice_count; ++i)
            if (std::string(talk.choice_buttons[i]->display_text.c_str()) ==
                "I would hire some of your guards.")
                hire = talk.choice_buttons[i];
        ASSERT_TRUE(click(hire));
        ASSERT_EQ(window_manager.current_window_id(), window_party);
    }

    int menu_index(const char* id) const {
        for (int i = 0; i < game_menu_count; ++i)
            if (game_menus[i].id == id) return i;
        return -1;
    }
    // The shown choice of the current menu with this id; null when it is not shown.
    qorWidget_base* menu_option(const char* id) {
        auto& menu = window_of<Menu_window>(window_menu);
        const int shown_menu = current_game->current_menu;
        for (int i = 0; i < menu.shown_count; ++i)
            if (game_menus[shown_menu].items[menu.button_items[i]].id == id) return menu.buttons[i];
        return nullptr;
    }
    // The outcome's menu as a campaign battle's end opens it, and its "Ride on.": the company's morale
    // before (High) and after, and the party screen's word for it.
    void ride_on(const char* menu, const char* option, float morale, const char* word) {
        Party& company = current_game->parties.get(current_game->main_party_id);
        EXPECT_STREQ(party_morale_key(company.morale), "ui_high") << "a new company's";
        current_game->current_menu = menu_index(menu);
        ASSERT_GE(current_game->current_menu, 0);
        window_of<Menu_window>(window_menu).return_window = NO_RETURN_WINDOW;
        window_manager.switch_to_window(window_menu);
        frame();
        ASSERT_TRUE(click(menu_option(option)));
        ASSERT_TRUE(run_until(window_map, 20));
        EXPECT_FLOAT_EQ(company.morale, morale);
        EXPECT_STREQ(party_morale_key(company.morale), word) << "the party screen's word";
    }
    // Whether the message log holds (or is about to show) a line with this text.
    static bool in_message_log(const std::string& text) {
        auto has = [&](const qorString& line) {
            return std::string(line.c_str()).find(text) != std::string::npos;
        };
        for (const qorString& line : UI_manager.log_texts)
            if (has(line)) return true;
        for (const qorString& line : UI_manager.history)
            if (has(line)) return true;
        for (int i = 0; i < UI_manager.pending_count; ++i)
            if (has(UI_manager.pending_texts[(UI_manager.pending_first + i) % ui_pending_messages]))
                return true;
        return false;
    }

    void start_new_game() {
        window_manager.switch_to_window(window_starting);
        ASSERT_TRUE(run_until(window_initial)) << "the main menu follows the start-up";
        ASSERT_TRUE(click(window_of<Initial_window>(window_initial).new_game_button));
        ASSERT_EQ(window_manager.current_window_id(), window_loading);
        ASSERT_TRUE(run_until(window_menu)) << "the start menu";
        ASSERT_NE(current_game, nullptr);
    }
    template <class Window> Window& window_of(int id) {
        return *static_cast<Window*>(window_manager.window(id));
    }
};

// Start a New Game: the loading screen, then the start menu. From the escape menu over it: Save As,
// slot 3, Save, the name typed, OK: the slot's file holds the name. Save As over it offers that name.
// Leaving for the main menu, Restore a Saved Game, slot 3, Restore: the game restored is the one saved.
TEST_F(Screens_input_run, NewGameSaveAsAndRestoreByTheUsersInput) {
    start_new_game();
    if (HasFatalFailure()) return;
    EXPECT_EQ(current_game->current_menu, 0);

    // The escape menu over the running game (the campaign and battle screens open it on Escape).
    current_game->save_anytime = 1;
    auto open_escape_menu = [&] {
        window_of<Escape_window>(window_escape).return_window = window_menu;
        window_manager.switch_to_window(window_escape);
        frame();
    };
    open_escape_menu();
    ASSERT_TRUE(click(window_of<Escape_window>(window_escape).save_as_button));
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    auto& grid = window_of<Load_save_window>(window_load_save);
    EXPECT_TRUE(grid.save_mode);
    ASSERT_TRUE(click(grid.slot_buttons[slot]));
    EXPECT_EQ(grid.selected_slot, slot);
    ASSERT_TRUE(click(grid.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    auto& question = window_of<Yes_no_window>(window_question);
    ASSERT_NE(question.text_box, nullptr);
    EXPECT_EQ(UI_manager.focused, question.text_box) << "the name box takes the keyboard";
    EXPECT_EQ(question.text_box->editing, 1);
    question.text_box->set_text(qorString());
    type("Reed road");
    EXPECT_EQ(std::string(question.text_box->display_text.c_str()), "Reed road");
    ASSERT_TRUE(click(question.first_button));
    ASSERT_TRUE(run_until(window_escape, 20));
    const std::string saved = current_game->dump_state();

    Save_input_stream stream;
    Savegame_header header;
    ASSERT_TRUE(open_savegame(stream, header, slot, "Duzeza")) << "the slot's file";
    EXPECT_EQ(header.save_name, qorString("Reed road"));

    // Over it again: the name it was saved under is offered; cancelled.
    ASSERT_TRUE(click(window_of<Escape_window>(window_escape).save_as_button));
    ASSERT_TRUE(click(grid.slot_buttons[slot]));
    ASSERT_TRUE(click(grid.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(question.text_box->display_text, qorString("Reed road"));
    ASSERT_TRUE(click(question.second_button));

    // To the main menu, and back into the saved game.
    open_escape_menu();
    ASSERT_TRUE(click(window_of<Escape_window>(window_escape).exit_button));
    ASSERT_TRUE(run_until(window_initial));
    ASSERT_TRUE(click(window_of<Initial_window>(window_initial).load_game_button));
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    EXPECT_FALSE(grid.save_mode);
    ASSERT_NE(grid.slot_buttons[slot], nullptr);
    EXPECT_EQ(grid.slots[slot].save_name, qorString("Reed road"));
    ASSERT_TRUE(click(grid.slot_buttons[slot]));
    ASSERT_TRUE(click(grid.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_loading);
    for (int i = 0; i < 200 && window_of<Loading_window>(window_loading).loader; ++i)
        frame();
    ASSERT_NE(current_game, nullptr);
    EXPECT_EQ(current_game->save_slot, slot);
    EXPECT_TRUE(current_game->dump_state() == saved) << "the restored game is the saved one";
}

// In the town: "Talk to Ilvara." opens the talk, her greeting and the player's answers show; the wheel
// brings up the last answers, and "Tell me about yourself." opens her sheet, whose Done comes back to
// the talk.
TEST_F(Screens_input_run, TheTownsTalkWithIlvaraOpensHerSheet) {
    open_town();
    if (HasFatalFailure()) return;
    auto option = [&](const char* id) -> qorWidget_base* {
        auto& menu = window_of<Menu_window>(window_menu);
        for (int i = 0; i < menu.shown_count; ++i)
            if (game_menus[town].items[menu.button_items[i]].id == id) return menu.buttons[i];
        return nullptr;
    };
    ASSERT_TRUE(click(option("mno_town_talk_ilvara")));
    ASSERT_TRUE(run_until(window_conversation, 20));
    auto& talk = window_of<Conversation_window>(window_conversation);
    auto text_of = [](const qorWidget_base* w) {
        return w ? std::string(w->display_text.c_str()) : std::string();
    };
    auto answer = [&](const char* text) -> qorWidget_base* {
        for (int i = 0; i < talk.choice_count; ++i)
            if (text_of(talk.choice_buttons[i]).find(text) != std::string::npos)
                return talk.choice_buttons[i];
        return nullptr;
    };
    EXPECT_NE(text_of(talk.sentence_text).find("Well met, traveller."), std::string::npos)
        << text_of(talk.sentence_text);
    EXPECT_NE(text_of(talk.speaker_name_text).find("Ilvara"), std::string::npos);
    for (const char* text : {"Show me your wares.", "I would hire some of your guards.",
                             "Tell me about yourself.", "Another time."})
        EXPECT_NE(answer(text), nullptr) << text;

    // The last answers lie below the list's view: the wheel brings them up.
    wheel(0.6f, 0.2f, 10);
    ASSERT_TRUE(click(answer("Tell me about yourself.")));
    ASSERT_EQ(window_manager.current_window_id(), window_character);
    auto& sheet = window_of<Character_window>(window_character);
    EXPECT_EQ(sheet.subject_troop, conversation.partner_troop);
    ASSERT_TRUE(click(sheet.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_conversation);

    // Back in the talk, her turn after the sheet: the same answers again. "Another time." ends the
    // talk, and the town's menu comes back.
    EXPECT_EQ(text_of(talk.sentence_text), "Is there anything else?");
    // A question for each of the six factions but the empty one and the player's own, and the rest.
    ASSERT_EQ(talk.choice_count, 10);
    ASSERT_TRUE(click(answer("Another time.")));
    ASSERT_TRUE(run_until(window_menu, 20));
    EXPECT_EQ(current_game->current_menu, town);
}

// With the tutorial skipped a new game leaves the windows' tutorial marks as they were made: the sheet
// opens as a sheet, not as the player's creation (which asked the saving policy over any troop's sheet,
// Ilvara's too).
TEST_F(Screens_input_run, ASkippedTutorialOpensTheSheetWithoutTheCreation) {
    config.skip_tutorial = 1;
    start_new_game();
    config.skip_tutorial = 0;
    if (HasFatalFailure()) return;
    auto& sheet = window_of<Character_window>(window_character);
    EXPECT_NE(sheet.tutorial_mark, 0);
    sheet.return_window = window_menu;
    sheet.open_mode = 0;
    window_manager.switch_to_window(window_character);
    frame();
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_character) << "no saving-policy question";
    ASSERT_TRUE(click(sheet.done_button));
    EXPECT_EQ(window_manager.current_window_id(), window_menu);
}

// Hiring from her band through the talk: the party screen in its hiring mode, Done back to the talk,
// whose answers take clicks again.
TEST_F(Screens_input_run, TheTalkTakesAnswersAgainAfterItsHiringScreen) {
    open_town();
    if (HasFatalFailure()) return;
    auto& menu = window_of<Menu_window>(window_menu);
    qorWidget_base* talk_option = nullptr;
    for (int i = 0; i < menu.shown_count; ++i)
        if (game_menus[town].items[menu.button_items[i]].id == "mno_town_talk_ilvara")
            talk_option = menu.buttons[i];
    ASSERT_TRUE(click(talk_option));
    ASSERT_TRUE(run_until(window_conversation, 20));
    auto& talk = window_of<Conversation_window>(window_conversation);
    auto answer = [&](const char* text) -> qorWidget_base* {
        for (int i = 0; i < talk.choice_count; ++i)
            if (std::string(talk.choice_buttons[i]->display_text.c_str()) == text)
                return talk.choice_buttons[i];
        return nullptr;
    };
    wheel(0.6f, 0.2f, 10);
    ASSERT_TRUE(click(answer("I would hire some of your guards.")));
    ASSERT_EQ(window_manager.current_window_id(), window_party);
    auto& party = window_of<Party_window>(window_party);
    EXPECT_EQ(party.open_mode, 3);
    EXPECT_TRUE(current_game->parties.is_valid_id(party.subject_party));
    ASSERT_TRUE(click(party.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_conversation);
    wheel(0.6f, 0.2f, 10);
    ASSERT_TRUE(click(answer("Tell me about yourself.")));
    EXPECT_EQ(window_manager.current_window_id(), window_character);
}

// On the map after the town, the bar's Party button opens the party screen of the player's company (the
// module's request goes through its company menu); Done shows that menu, whose option leads back to the
// map, and the party key opens the screen again.
TEST_F(Screens_input_run, TheMapsPartyButtonOpensThePartyScreen) {
    open_town();
    if (HasFatalFailure()) return;
    auto& menu = window_of<Menu_window>(window_menu);
    auto option = [&](const char* id) -> qorWidget_base* {
        const int shown_menu = current_game->current_menu;
        for (int i = 0; i < menu.shown_count; ++i)
            if (game_menus[shown_menu].items[menu.button_items[i]].id == id) return menu.buttons[i];
        return nullptr;
    };
    ASSERT_TRUE(click(option("mno_town_leave")));
    ASSERT_TRUE(run_until(window_map, 20));
    auto& map = window_of<Map_window>(window_map);
    ASSERT_TRUE(click(map.party_button));
    ASSERT_TRUE(run_until(window_party, 20));
    auto& party = window_of<Party_window>(window_party);
    // The player's company on the left; on the right the game's spare party, empty.
    EXPECT_EQ(party.open_mode, 4);
    EXPECT_GT(current_game->parties.get(current_game->main_party_id).num_members(), 1);
    ASSERT_TRUE(current_game->parties.is_valid_id(party.subject_party));
    EXPECT_NE(party.subject_party, current_game->main_party_id);
    EXPECT_EQ(current_game->parties.get(party.subject_party).num_members(), 0);
    ASSERT_TRUE(click(party.done_button));
    ASSERT_TRUE(run_until(window_menu, 20));
    EXPECT_EQ(std::string(game_menus[current_game->current_menu].id.c_str()), "company");
    ASSERT_TRUE(click(option("mno_company_back")));
    ASSERT_TRUE(run_until(window_map, 20));

    press(SDL_SCANCODE_P); // the party key's default binding
    EXPECT_TRUE(run_until(window_party, 20)) << "the party key";
}

// A new game's player wears the module's face: in its man skin short hair, a short beard and the tanned
// skin colour, not the bald, pale head that a code past the skin's lists falls back to.
TEST_F(Screens_input_run, ANewGamesPlayerHasHairABeardAndATannedSkin) {
    start_new_game();
    if (HasFatalFailure()) return;
    const Troop& player = current_game->troops[current_game->player_troop];
    ASSERT_EQ(player.flags & 0xF, 0) << "the man skin";
    ASSERT_GE(skin_table.count, 1);
    Face_code code;
    std::copy(player.face_codes[0], player.face_codes[0] + 4, code.words);
    Face_params params;
    params.decode(code);
    EXPECT_EQ(params.hair, 0);
    EXPECT_EQ(params.beard, 0);
    EXPECT_EQ(params.face_texture, 0);
    ASSERT_EQ(params.skin_colour, 1);
    const auto& tone = skin_table.skins[0].face_textures[0].skin_colours[1];
    EXPECT_GT(tone[0], tone[1]); // warm: red over green over blue
    EXPECT_GT(tone[1], tone[2]);
    EXPECT_LT(tone[2], 0.5f);
}

} // namespace

namespace {

int party_by_id(const Game& game, const char* string_id) {
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id))
        if (game.parties.get(id).string_id == string_id) return id;
    return -1;
}

} // namespace

// A new game's party starts at its town: after the town menu's "Leave." it stands at Saltmere on the
// map. A click on the town's icon there (the mouse where the map's camera shows it; the order the click
// gives: ride to it) opens the town menu again, named for the town, not the encounter a hostile band
// gives.
TEST_F(Screens_input_run, ThePartyStartsAtSaltmereAndATownClickedOnTheMapOpensItsMenu) {
    open_town();
    if (HasFatalFailure()) return;
    auto& menu = window_of<Menu_window>(window_menu);
    auto option = [&](const char* id) -> qorWidget_base* {
        const int shown_menu = current_game->current_menu;
        for (int i = 0; i < menu.shown_count; ++i)
            if (game_menus[shown_menu].items[menu.button_items[i]].id == id) return menu.buttons[i];
        return nullptr;
    };
    ASSERT_TRUE(click(option("mno_town_leave")));
    ASSERT_TRUE(run_until(window_map, 20));
    Game& game = *current_game;
    const int saltmere = party_by_id(game, "p_town_saltmere");
    ASSERT_GE(saltmere, 0);
    Party& main = game.parties.get(game.main_party_id);
    const Party& town_party = game.parties.get(saltmere);
    EXPECT_NEAR(main.position[0], town_party.position[0], 1.0f);
    EXPECT_NEAR(main.position[1], town_party.position[1], 1.0f);

    // The mouse onto the town's icon where the map's camera shows it, and a click there.
    auto& map = window_of<Map_window>(window_map);
    const qorVector_2d at = map.map_camera.world_to_screen(
        qorVector{town_party.position[0], town_party.position[1], town_party.position[2], 1.0f});
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    ASSERT_TRUE(x > 0 && x < width && y > 0 && y < height * 3 / 4) << "the town in view: " << x << " " << y;
    push(platform::Event_kind::mouse_move, x, y);
    frame(0.5f);
    EXPECT_EQ(map.hovered_id, saltmere) << "the town under the mouse, not the party standing on it";
    for (int i = 0; i < 5; ++i)
        frame();
    ASSERT_EQ(window_manager.current_window_id(), window_map) << "no menu before the click";
    push(platform::Event_kind::mouse_down, x, y);
    frame();
    push(platform::Event_kind::mouse_up, x, y);
    ASSERT_TRUE(run_until(window_menu, 200)) << "the encounter's menu";
    EXPECT_EQ(current_game->current_menu, town) << game_menus[current_game->current_menu].id.c_str();
    ASSERT_NE(menu.text_widget, nullptr);
    EXPECT_NE(std::string(menu.text_widget->display_text.c_str()).find("market of Saltmere"),
              std::string::npos)
        << menu.text_widget->display_text.c_str();
}

// A battle started from the command line (--battle) is fought by the module's own game, which is no
// campaign: its escape menu offers no Save and Exit, and the lost battle's "Ride on." goes back to the
// main menu as a custom battle does, writing no save (it opened an empty campaign map and autosaved a
// party of one man there).
TEST_F(Screens_input_run, ACommandLineBattleLeftThroughRideOnWritesNoSave) {
    auto saves = [] {
        int n = 0;
        for (int s = 0; s < savegame_slot_count; ++s) {
            char path[512];
            get_savegame_file_name(path, s, "Duzeza");
            n += std::filesystem::exists(path) ? 1 : 0;
        }
        return n;
    };
    const int saves_before = saves();
    request_battle("");
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_tactical)) << "the battle";
    ASSERT_NE(current_game, nullptr);

    auto& escape = window_of<Escape_window>(window_escape);
    escape.return_window = window_tactical;
    window_manager.switch_to_window(window_escape);
    frame();
    ASSERT_NE(escape.save_exit_button, nullptr);
    EXPECT_TRUE(escape.save_exit_button->state_flags & widget_disabled);
    ASSERT_TRUE(click(escape.return_button));
    ASSERT_TRUE(run_until(window_tactical, 20));

    // The battle lost: its end opens the outcome's menu, as the battle's trigger does.
    int lost = -1;
    for (int i = 0; i < game_menu_count; ++i)
        if (game_menus[i].id == "battle_lost") lost = i;
    ASSERT_GE(lost, 0);
    current_game->current_menu = lost;
    current_mission().start_countdown(0);
    ASSERT_TRUE(run_until(window_menu, 50)) << "the lost battle's menu";
    auto& menu = window_of<Menu_window>(window_menu);
    qorWidget_base* ride_on = nullptr;
    for (int i = 0; i < menu.shown_count; ++i)
        if (game_menus[lost].items[menu.button_items[i]].id == "mno_battle_lost_leave")
            ride_on = menu.buttons[i];
    ASSERT_TRUE(click(ride_on));
    EXPECT_TRUE(run_until(window_initial)) << "the main menu, where a custom battle goes";
    EXPECT_NE(window_manager.current_window_id(), window_map);
    EXPECT_EQ(saves(), saves_before) << "no save written";
}

// "Talk to the fishermen." leads to them, and buying their round takes its ten marks, says so and shows
// what they tell; a purse too light for it leaves the choice disabled with the reason as its tooltip.
TEST_F(Screens_input_run, TheFishermensRoundCostsTenMarksAndTheyTalk) {
    open_town();
    if (HasFatalFailure()) return;
    const int fishermen = menu_index("town_fishermen");
    const int round = menu_index("town_fishermen_round");
    ASSERT_GE(fishermen, 0);
    ASSERT_GE(round, 0);
    std::int32_t& gold = current_game->troops[current_game->player_troop].money;
    const std::int32_t before = gold;
    ASSERT_GE(before, 10);
    ASSERT_TRUE(click(menu_option("mno_town_fishermen")));
    ASSERT_TRUE(run_until(window_menu, 20));
    ASSERT_EQ(current_game->current_menu, fishermen);
    qorWidget_base* buy = menu_option("mno_fishermen_buy");
    ASSERT_NE(buy, nullptr);
    EXPECT_FALSE(buy->state_flags & widget_disabled);
    ASSERT_TRUE(click(buy));
    ASSERT_TRUE(run_until(window_menu, 20));
    EXPECT_EQ(current_game->current_menu, round);
    EXPECT_EQ(gold, before - 10);
    EXPECT_NE(std::string(current_game->menu_text.c_str()).find("causeway"), std::string::npos)
        << current_game->menu_text.c_str();
    ASSERT_TRUE(click(menu_option("mno_fishermen_back")));
    ASSERT_TRUE(run_until(window_menu, 20));
    EXPECT_EQ(current_game->current_menu, town);

    gold = 5;
    ASSERT_TRUE(click(menu_option("mno_town_fishermen")));
    ASSERT_TRUE(run_until(window_menu, 20));
    buy = menu_option("mno_fishermen_buy");
    ASSERT_NE(buy, nullptr);
    EXPECT_TRUE(buy->state_flags & widget_disabled);
    EXPECT_EQ(buy->tooltip_text, qorString("Your purse is too light for a round."));
    click(buy);
    EXPECT_EQ(current_game->current_menu, fishermen);
    EXPECT_EQ(gold, 5);
}

// "Rest at the inn." says so, and the party sleeps on the map (hidden, the time running fast) until the
// next dawn, where the inn's menu tells of the waking; its choice leads back to the market.
TEST_F(Screens_input_run, RestingAtTheInnSleepsUntilDawnAndWakesThere) {
    open_town();
    if (HasFatalFailure()) return;
    const int inn = menu_index("town_inn");
    ASSERT_GE(inn, 0);
    const std::int64_t start = campaign_hours();
    ASSERT_TRUE(click(menu_option("mno_town_rest")));
    ASSERT_TRUE(run_until(window_map, 20));
    EXPECT_GT(current_game->rest_hours, 0.0f);
    EXPECT_TRUE(in_message_log("You take a room at the inn and sleep until dawn."));
    ASSERT_TRUE(run_until(window_menu, 4000)) << "the waking";
    EXPECT_EQ(current_game->current_menu, inn);
    const std::int64_t woke = campaign_hours();
    EXPECT_EQ(woke % 24, 6) << "at dawn";
    EXPECT_GT(woke, start);
    EXPECT_LE(woke - start, 24) << "the next dawn";
    EXPECT_LE(current_game->rest_hours, 0.0f) << "the rest is over";
    EXPECT_NE(std::string(current_game->menu_text.c_str()).find("You wake at the inn"), std::string::npos);
    ASSERT_TRUE(click(menu_option("mno_inn_wake")));
    ASSERT_TRUE(run_until(window_menu, 20));
    EXPECT_EQ(current_game->current_menu, town);
}

// A battle's outcome moves the company's morale when the player rides on: a lost one lowers it from High,
// a won one raises it, and the party screen's word follows.
TEST_F(Screens_input_run, ALostBattleLowersTheCompanysMorale) {
    open_town();
    if (HasFatalFailure()) return;
    ride_on("battle_lost", "mno_battle_lost_leave", 0.4f, "ui_below_average");
}

TEST_F(Screens_input_run, AWonBattleRaisesTheCompanysMorale) {
    open_town();
    if (HasFatalFailure()) return;
    ride_on("battle_won", "mno_battle_won_leave", 0.8f, "ui_high");
}

namespace {

// The widgets the log's red lines say the module gives no definition for, in the order first met.
std::vector<std::string> widgets_without_definition() {
    const std::string log = Engine_log.buffer.c_str();
    const std::string mark = "Could not find any definition for GUI widget \"";
    std::vector<std::string> names;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const std::size_t from = at + mark.size();
        const std::string name = log.substr(from, log.find('"', from) - from);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += name + " ";
    return out;
}

} // namespace

// The screens that lay themselves out from the module's widget definitions, opened on the bundled module
// once the start window has closed (from when a missing one shows as a red line): each definition they
// look up is there. The character sheet, the party screen in its own and its hiring mode, the
// inventory, the talk, the notes, the face generator, the group box, the saved games, the statistics and
// the game log, the options pages, the escape menu and the main menu.
TEST_F(Screens_input_run, TheBundledModuleDefinesEveryWidgetItsScreensLookUp) {
    open_town();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(warning_lines_enabled()) << "the start window has closed";
    Engine_log.reset();
    const struct {
        int window;
        int mode;
        int troop;
    } screens[] = {
        {window_character, 0, 0},  {window_party, 4, -1},
        {window_inventory, 0, -1}, {window_notes, 0, -1},
        {window_face_gen, 0, 0},   {window_load_save, 0, -1},
        {window_stats, 0, 0},      {window_game_log, 0, -1},
        {window_options, 0, -1},   {window_graphics_options, 0, -1},
        {window_controls, 0, -1},  {window_escape, 0, -1},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.window);
        Game_window* window = window_manager.window(screen.window);
        ASSERT_NE(window, nullptr);
        window->open_mode = screen.mode;
        if (screen.troop >= 0) window->subject_troop = screen.troop;
        window->return_window = window_menu;
        window_manager.switch_to_window(screen.window);
        frame();
        frame();
        EXPECT_EQ(joined(widgets_without_definition()), "");
        Engine_log.reset();
    }
    // The group box over the party screen, as its Group button opens it.
    window_manager.window(window_party)->open_mode = 4;
    window_manager.switch_to_window(window_party);
    frame();
    ASSERT_TRUE(open_group_window(current_game->player_troop));
    frame();
    EXPECT_EQ(joined(widgets_without_definition()), "") << "the group box";
    Engine_log.reset();

    // The talk with Ilvara and her guards for hire, through the town's menu.
    current_game->current_menu = town;
    window_of<Menu_window>(window_menu).return_window = NO_RETURN_WINDOW;
    window_manager.switch_to_window(window_menu);
    frame();
    hire_from_ilvara();
    if (HasFatalFailure()) return;
    // A chosen row shows its troop's portrait, a widget of its own.
    auto& hiring = window_of<Party_window>(window_party);
    ASSERT_NE(hiring.row_buttons[1][0][0], nullptr);
    ASSERT_TRUE(click(hiring.row_buttons[1][0][0]));
    frame();
    EXPECT_EQ(joined(widgets_without_definition()), "") << "the talk and the hiring screen";
    Engine_log.reset();

    // The main menu, and the multiplayer profiles behind it.
    window_manager.switch_to_window(window_initial);
    frame();
    EXPECT_EQ(joined(widgets_without_definition()), "") << "the main menu";
    Engine_log.reset();
    window_manager.window(window_profile)->return_window = window_initial;
    window_manager.switch_to_window(window_profile);
    frame();
    frame();
    EXPECT_EQ(joined(widgets_without_definition()), "") << "the profiles";
}

// The battle screen's status, ammunition and order displays look up their definitions too.
TEST_F(Screens_input_run, TheBundledModuleDefinesEveryWidgetOfTheBattleScreen) {
    request_battle("");
    window_manager.switch_to_window(window_starting);
    ASSERT_TRUE(run_until(window_tactical)) << "the battle";
    ASSERT_TRUE(warning_lines_enabled());
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(joined(widgets_without_definition()), "");
}

// Hiring one of Ilvara's riders, whose stack holds one wounded man: the hire button takes the stack's
// wounded soldier first and the player pays the troop's whole join cost, as the party screen's rules
// have it (the price is the troop's, whatever the soldier's state).
TEST_F(Screens_input_run, AHiredRiderIsTheStacksWoundedOneAtTheTroopsJoinCost) {
    open_hiring();
    if (HasFatalFailure()) return;
    auto& screen = window_of<Party_window>(window_party);
    Game& game = *current_game;
    Party& band = game.parties.get(screen.subject_party);
    int row = -1, stack = -1;
    for (int r = 0; r < Party_window::max_rows && screen.row_stack[1][0][r] >= 0; ++r)
        if (band.stacks[static_cast<std::size_t>(screen.row_stack[1][0][r])].wounded > 0)
            row = r, stack = screen.row_stack[1][0][r];
    ASSERT_GE(row, 0) << "a stack with a wounded soldier";
    const int troop = band.stacks[static_cast<std::size_t>(stack)].troop;
    const int count = band.stacks[static_cast<std::size_t>(stack)].count;
    ASSERT_EQ(band.stacks[static_cast<std::size_t>(stack)].wounded, 1);
    const std::int32_t gold = game.troops[game.player_troop].money;
    const std::int32_t price = get_join_cost(troop);
    ASSERT_TRUE(click(screen.row_buttons[1][0][row]));
    ASSERT_TRUE(click(screen.action_button));
    EXPECT_EQ(game.troops[game.player_troop].money, gold - price);
    EXPECT_EQ(band.stacks[static_cast<std::size_t>(stack)].count, count - 1);
    EXPECT_EQ(band.stacks[static_cast<std::size_t>(stack)].wounded, 0);
    const Party& company = game.parties.get(game.main_party_id);
    int hired_wounded = -1;
    for (int i = 0; i < company.stack_count; ++i)
        if (company.stacks[static_cast<std::size_t>(i)].troop == troop)
            hired_wounded = company.stacks[static_cast<std::size_t>(i)].wounded;
    EXPECT_EQ(hired_wounded, 1) << "the wounded rider came";
}

// The hiring screen names the group each of her men fights in: a click on a Reed Rider's row shows the
// riders' group, "Riders" (he rides and always gets a horse), on Ilvara's own the footmen's (she walks).
TEST_F(Screens_input_run, TheHiringScreenListsAReedRiderUnderRiders) {
    open_hiring();
    if (HasFatalFailure()) return;
    auto& screen = window_of<Party_window>(window_party);
    Game& game = *current_game;
    const Party& band = game.parties.get(screen.subject_party);
    ASSERT_NE(screen.troop_group_text, nullptr);
    // The groups' names as the language gives them ("Footmen", "Bowmen", "Riders"): the third is the riders'.
    ASSERT_STRNE(game.group_names[2].c_str(), game.group_names[0].c_str());
    for (const auto& [troop_id, group] : {std::pair{"trp_reed_rider", 2}, std::pair{"trp_ilvara", 0}}) {
        SCOPED_TRACE(troop_id);
        int row = -1;
        for (int r = 0; r < Party_window::max_rows && screen.row_stack[1][0][r] >= 0; ++r) {
            const Troop* troop =
                game.troop_record(band.stacks[static_cast<std::size_t>(screen.row_stack[1][0][r])].troop);
            if (troop && troop->id == troop_id) row = r;
        }
        ASSERT_GE(row, 0) << "in her band";
        ASSERT_TRUE(click(screen.row_buttons[1][0][row]));
        EXPECT_STREQ(screen.troop_group_text->display_text.c_str(), game.group_names[group].c_str());
    }
}

namespace {

// The brightness of an ARGB colour, 0 to 1.
float colour_brightness(std::uint32_t argb) {
    const float r = static_cast<float>((argb >> 16) & 0xFF), g = static_cast<float>((argb >> 8) & 0xFF),
                b = static_cast<float>(argb & 0xFF);
    return (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
}

} // namespace

// The name box of "Save As" on the bundled module is the kit's framed box: its dark frame spans the box
// the window's layout gives it, and the typed name is drawn light on that frame, not pale on the window.
TEST_F(Screens_input_run, TheSaveNameBoxIsFramedAndItsTextStandsOut) {
    start_new_game();
    if (HasFatalFailure()) return;
    current_game->save_anytime = 1;
    window_of<Escape_window>(window_escape).return_window = window_menu;
    window_manager.switch_to_window(window_escape);
    frame();
    ASSERT_TRUE(click(window_of<Escape_window>(window_escape).save_as_button));
    ASSERT_EQ(window_manager.current_window_id(), window_load_save);
    auto& grid = window_of<Load_save_window>(window_load_save);
    ASSERT_TRUE(click(grid.slot_buttons[slot]));
    ASSERT_TRUE(click(grid.done_button));
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    auto& question = window_of<Yes_no_window>(window_question);
    ASSERT_NE(question.text_box, nullptr);
    type("Reed road");
    frame();
    qorWidget_base& box = *question.text_box;
    EXPECT_EQ(box.get_widget_type(), 7) << "the framed single-line box";
    for (int s : {0, 1, 2}) {
        SCOPED_TRACE(s);
        ASSERT_NE(box.meshes[s], nullptr) << "a piece of the frame";
        EXPECT_FALSE(box.meshes[s]->get_vertices().empty());
    }
    // The frame reaches across the box as wide as the layout asks.
    qorVector lo, hi, left_lo, left_hi, right_lo, right_hi;
    box.meshes[1]->compute_bounding_box();
    box.meshes[1]->get_bounding_box(left_lo, left_hi, true);
    box.meshes[2]->compute_bounding_box();
    box.meshes[2]->get_bounding_box(right_lo, right_hi, true);
    EXPECT_NEAR(right_hi.x - left_lo.x, 0.4f, 0.002f) << "the module's width for the name box";
    // The text lies on the frame, and is far brighter than it.
    ASSERT_NE(box.meshes[widget_slot_text], nullptr);
    box.meshes[widget_slot_text]->compute_bounding_box();
    box.meshes[widget_slot_text]->get_bounding_box(lo, hi, true);
    EXPECT_GE(lo.x, left_lo.x);
    EXPECT_LE(hi.x, right_hi.x);
    EXPECT_GE(lo.y, left_lo.y - 0.002f);
    EXPECT_LE(hi.y, left_hi.y + 0.002f);
    float frame_brightest = 0.0f;
    for (const qorMesh_vertex& v : box.meshes[0]->get_vertices())
        frame_brightest = std::max(frame_brightest, colour_brightness(v.colour));
    EXPECT_GT(colour_brightness(box.colour) - frame_brightest, 0.5f)
        << std::hex << "text 0x" << box.colour << " on a frame up to " << frame_brightest;
}

// The controls screen of the bundled module: every game key's label, the long ones shrunk to their box,
// is drawn within its box, and no box starts at the screen's left edge, where the first letter was cut.
TEST_F(Screens_input_run, TheControlsScreensKeyLabelsLieWithinTheirBoxesClearOfTheEdge) {
    start_new_game();
    if (HasFatalFailure()) return;
    window_manager.switch_to_window(window_controls);
    frame();
    frame();
    auto& controls = window_of<Controls_window>(window_controls);
    ASSERT_FALSE(controls.key_labels.empty());
    bool met_long = false;
    for (qorWidget_base* label : controls.key_labels) {
        SCOPED_TRACE(label->display_text.c_str());
        ASSERT_NE(label->meshes[widget_slot_text], nullptr);
        qorMesh& text = *label->meshes[widget_slot_text];
        if (text.get_positions().empty()) continue;
        text.compute_bounding_box();
        qorVector lo, hi;
        text.get_bounding_box(lo, hi, true);
        EXPECT_GE(lo.x, -0.0005f) << "the text starts inside its box";
        EXPECT_LE(hi.x, label->size_x + 0.0005f) << "and ends inside it";
        EXPECT_GE(label->absolute_x + lo.x, 0.01f) << "clear of the screen's left edge";
        if (label->display_text == language_string_table.get_text("ui_use_ranged_weapon_as_melee"))
            met_long = true;
    }
    EXPECT_TRUE(met_long) << "the longest label is among them";
}

// The inventory of a new game's player on the bundled module: the mouse rests on each slot that holds an
// item, and the item's tooltip (its panel, at the place and scale it is drawn) lies inside the screen,
// also for the slots at the screen's right.
TEST_F(Screens_input_run, AnItemsTooltipStaysOnTheScreen) {
    open_town();
    if (HasFatalFailure()) return;
    Game_window* window = window_manager.window(window_inventory);
    window->open_mode = 0;
    window->return_window = window_menu;
    window_manager.switch_to_window(window_inventory);
    frame();
    frame();
    auto& inventory = window_of<Inventory_window>(window_inventory);
    std::vector<qorWidget_base*> slots;
    for (auto& side : inventory.screen.grid_widgets)
        for (qorWidget_base* w : side)
            if (w) slots.push_back(w);
    for (auto& side : inventory.screen.equipment_widgets)
        for (qorWidget_base* w : side)
            if (w) slots.push_back(w);
    ASSERT_FALSE(slots.empty());
    // An item of the player's laid in the right-hand panel's first slots.
    const int other = inventory.get_side_troop(1);
    ASSERT_GE(other, 0) << "the right-hand panel's holder";
    Troop& holder = current_game->troops[other];
    const Troop& player = current_game->troops[current_game->player_troop];
    const Item* carried = nullptr;
    for (const Item& item : player.equipment)
        if (item.kind != -1) carried = &item;
    ASSERT_NE(carried, nullptr) << "the player carries something";
    for (int s = 0; s < 6; ++s)
        holder.inventory[s] = *carried;
    inventory.refresh_all_slots();
    frame();
    int shown = 0;
    float rightmost_slot = 0.0f;
    for (qorWidget_base* slot_widget : slots) {
        push(platform::Event_kind::mouse_move, 1, 1);
        frame();
        UI_manager.reset_tooltip(nullptr, true);
        const float ux = slot_widget->absolute_x + 0.5f * slot_widget->size_x;
        const float uy = slot_widget->absolute_y + 0.5f * slot_widget->size_y;
        push(platform::Event_kind::mouse_move, static_cast<int>(ux * width), pixel_y(uy));
        frame();
        frame();
        if (!UI_manager.tooltip_mesh || !UI_manager.tooltip_panel) continue;
        ++shown;
        rightmost_slot = std::max(rightmost_slot, ux);
        SCOPED_TRACE(testing::Message()
                     << "slot at " << ux << ", " << uy << ": " << UI_manager.tooltip_lines[0].c_str());
        UI_manager.tooltip_panel->compute_bounding_box();
        qorVector lo, hi;
        UI_manager.tooltip_panel->get_bounding_box(lo, hi, true);
        ASSERT_FALSE(UI_manager.is_scaled_layout()) << "drawn where it is placed";
        const float x = UI_manager.tooltip_x;
        const float s = UI_manager.tooltip_scale;
        EXPECT_GE(x + s * lo.x, 0.0f) << "the panel's left";
        EXPECT_LE(x + s * hi.x, 1.0f) << "the panel's right";
        EXPECT_GE(UI_manager.tooltip_y + s * lo.y, 0.0f) << "the panel's bottom";
        EXPECT_LE(UI_manager.tooltip_y + s * hi.y, 0.75f) << "the panel's top";
    }
    EXPECT_GT(shown, 0) << "some slot holds an item";
    EXPECT_GT(rightmost_slot, 0.6f) << "an item on the screen's right half was among them";
}
