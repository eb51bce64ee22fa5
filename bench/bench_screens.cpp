// The game's screens on the bundled module: the game menu window on the town menu, the main menu, the
// loading screen, the slot grid with nine saves, the quests window with 128 quests and the trade screen
// with two full 96-slot inventories (with its item tooltip and prices), the general, video and controls
// options and the statistics, and the multiplayer screens: the profiles, the server browser with 250
// servers (and its frame as 20 more arrive, and its table filled anew with long names) and the server
// screen. Opening each
// (the switch, the build, the first draw) on GL at 1024 x 768, and their idle frames (the window's
// step, the UI's update and drawing walk into render contexts with no renderer attached); the town
// also with the question window over it. The party screen with two parties of 200 stacks, the character
// sheet and the conversation window (without its scene) likewise, and a Shift transfer of ten soldiers
// with the lists' refresh.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "qor/ui/qorTable_widget.h"
#include "program/src/screens/Party_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Quests_window.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorWidget_base.h"
#include "qor/ui/qorUI_manager.h"
#include "program/src/data/Skin.h"
#include "program/src/screens/Face_gen_window.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/ui/qorSlider_widget.h"

#include "bench/bench_gl_view.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The UI reads the bundled module's game variables.
struct Game_variables_host : Null_ui_host {
    const char* game_variable(const char* key) override {
        const int at = Game_variables.find_key(key);
        return at < 0 ? nullptr : Game_variables.pairs[at].value.c_str();
    }
} game_variables_host;

// The bundled module's menus, strings and layout, the generated UI packs and font, and the windows.
struct Town {
    qorFont font;
    std::string previous_folder;
    int town = -1;

    Town() {
        // The saves the slot grid reads live in a folder of the benchmark's own.
        const std::string home =
            (std::filesystem::temp_directory_path() / "sorvantel-bench-screens").string();
        std::filesystem::create_directories(home);
        setenv("SORVANTEL_HOME", home.c_str(), 1);
        char cwd[4096];
        previous_folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        if (chdir(SORV_GENERATED_DIR) != 0) return;
        for (const char* name :
             {"core_shaders", "core_textures", "core_materials", "core_ui_meshes", "core_pictures"})
            resource_manager.load_resource_file(name, false);
        load_font_data(font, "", "Data/languages/en/font_data.xml", "Data/font_data.xml");
        ui_font = &font;
        current_module_path = SORV_DATA_DIR "/Modules/Duzeza/";
        if (std::FILE* file = std::fopen(SORV_DATA_DIR "/Modules/Duzeza/game_variables.txt", "r")) {
            Game_variables.read_file(file, "game_variables.txt");
            std::fclose(file);
        }
        set_ui_host(game_variables_host);
        load_menus_file();
        load_strings_file();
        load_presentations_file();
        load_meshes_file();
        current_module_name = "Duzeza";
        game_session().set_game(std::make_unique<Game>());
        current_game->module_name = "Duzeza";
        create_all_windows();
        for (int i = 0; i < game_menu_count; ++i)
            if (game_menus[i].id == "town") town = i;
        UI_manager.screen_width = 1024;
        UI_manager.screen_height = 768;
    }
    ~Town() {
        window_manager.delete_all_windows();
        UI_manager.clear_screen();
        // The UI's own meshes (the tooltip's panel, the labels, the log) outlive the windows and hold
        // materials of the packs: they let go of them before the packs are cleared, or the next bench's
        // first tooltip reads a freed material.
        UI_manager.drop_material_links();
        clear_current_game();
        ui_font = nullptr;
        resource_manager.clear();
        if (chdir(previous_folder.c_str()) != 0) std::perror("chdir");
    }
    void open() {
        current_game->current_menu = town;
        window_manager.window(window_menu)->return_window = 6;
        window_manager.switch_to_window(window_menu);
    }
    void ask() {
        static int answer = -1;
        auto& question = *static_cast<Yes_no_window*>(window_manager.window(window_question));
        question.ask(qorString("Buy a round for the fishermen?"), qorString("Yes"), qorString("No"), &answer);
        window_manager.push_window(window_question);
    }
    // One idle frame: the window, the UI, the drawing walk.
    static void frame() {
        Clocks[application_clock] += ticks_per_unit / 60;
        window_manager.update_current_window(1.0f / 60.0f);
        UI_manager.update_timers(1.0f / 60.0f);
        for (qorWidget_base* root : UI_manager.roots)
            root->update();
        UI_manager.render();
        graphics_frame.clear_render_contexts();
    }
};

void BM_town_open_first_draw_gl(benchmark::State& state) {
    bench_gl::Gl_view view(1024, 768);
    if (!view.error.empty()) {
        state.SkipWithError(view.error.c_str());
        return;
    }
    Town town;
    if (town.town < 0) {
        state.SkipWithError("the bundled module has no town menu");
        return;
    }
    resource_manager.load_textures(0, qorString(""), -1);
    for (auto _ : state) {
        town.open();
        UI_manager.render();
        benchmark::DoNotOptimize(view.draw_frame());
    }
}
BENCHMARK(BM_town_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_town_idle_frame(benchmark::State& state) {
    Town town;
    town.open();
    if (state.range(0)) town.ask();
    for (auto _ : state)
        Town::frame();
    state.counters["roots"] = static_cast<double>(UI_manager.roots.size());
}
BENCHMARK(BM_town_idle_frame)->Arg(0)->Arg(1)->ArgNames({"question"})->Unit(benchmark::kMicrosecond);

// Opening a window: the switch, its build and the first draw on GL. The device has drawn the town menu
// before, as it has drawn some screen before any other opens in the program: a new GL context's first
// frame (its staging memory, buffers and the driver's shader compiles) costs some hundred milliseconds
// whatever it shows, and would otherwise be all the first iteration measures. The first opening after
// that is reported apart (first_open_ms).
void time_openings(benchmark::State& state, bench_gl::Gl_view& view, int window) {
    auto open = [&] {
        window_manager.switch_to_window(window);
        UI_manager.render();
        benchmark::DoNotOptimize(view.draw_frame());
    };
    const auto start = std::chrono::steady_clock::now();
    open();
    state.counters["first_open_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state)
        open();
}

template <class Prepare> void open_first_draw(benchmark::State& state, int window, Prepare prepare) {
    bench_gl::Gl_view view(1024, 768);
    if (!view.error.empty()) {
        state.SkipWithError(view.error.c_str());
        return;
    }
    Town town;
    resource_manager.load_textures(0, qorString(""), -1);
    if (town.town >= 0) town.open();
    UI_manager.render();
    view.draw_frame();
    prepare();
    time_openings(state, view, window);
}

template <class Prepare> void idle_frames(benchmark::State& state, int window, Prepare prepare) {
    Town town;
    prepare();
    window_manager.switch_to_window(window);
    for (auto _ : state)
        Town::frame();
}

void nothing() {}

// Nine slot files, each one header the grid reads.
void nine_saves() {
    for (int slot = 0; slot < savegame_slot_count; ++slot)
        save_game(slot, ("Salt road " + std::to_string(slot)).c_str());
}

void many_quests() {
    Game& game = *current_game;
    game.quests = std::make_unique<Quest[]>(max_listed_quests);
    game.quest_count = max_listed_quests;
    for (int i = 0; i < max_listed_quests; ++i) {
        game.quests[i].translated_name = ("Carry salt to the ferry " + std::to_string(i)).c_str();
        game.quests[i].state_words[0] = quest_status_given | static_cast<std::uint32_t>(i % 100);
        game.quests[i].flags = quest_flag_shows_progression;
    }
}

// The loading screen is left before its loader's first step: only its build and draw count.
void loading_new_game() {
    window_manager.window(window_loading)->open_mode = loading_new_campaign;
}

void BM_main_menu_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_initial, nothing);
}
BENCHMARK(BM_main_menu_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_loading_screen_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_loading, loading_new_game);
}
BENCHMARK(BM_loading_screen_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_slot_grid_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_load_save, nine_saves);
    // Every opening reads the nine headers afresh.
    state.counters["slot_files_read_per_open"] = savegame_slot_count;
}
BENCHMARK(BM_slot_grid_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_quests_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_quests, many_quests);
}
BENCHMARK(BM_quests_open_first_draw_gl)->Unit(benchmark::kMillisecond);

constexpr int bench_stacks = 200;

// A troop table of 401 kinds, the player leading 199 stacks and a second party of 200 beside it.
void two_large_parties() {
    Game& game = *current_game;
    game.troop_count = 2 * bench_stacks + 1;
    game.troops = std::make_unique<Troop[]>(static_cast<std::size_t>(game.troop_count));
    for (int t = 0; t < game.troop_count; ++t) {
        game.troops[t].name = ("Marsh levy " + std::to_string(t)).c_str();
        game.troops[t].custom_name = 1;
        game.troops[t].attributes[0] = 10;
    }
    game.troops[0].flags = troop_flag_hero;
    game.troops[0].money = 100000;
    game.main_party_id = game.create_party();
    game.screen_party = game.create_party();
    Party& own = game.parties.get(game.main_party_id);
    Party& other = game.parties.get(game.screen_party);
    own.add_troops(game, 0, 1, 0, 0, true);
    for (int i = 1; i < bench_stacks; ++i)
        own.add_troops(game, i, 25, i % 4 == 0 ? 1 : 0, 0, true);
    for (int i = 0; i < bench_stacks; ++i)
        other.add_troops(game, bench_stacks + i, 25, i % 4 == 0 ? 1 : 0, 0, true);
    window_manager.window(window_party)->open_mode = 1;
    window_manager.window(window_party)->return_window = 6;
}

void one_sheet() {
    Game& game = *current_game;
    game.troop_count = 1;
    game.troops = std::make_unique<Troop[]>(1);
    game.troops[0].name = "Aylin";
    game.troops[0].custom_name = 1;
    game.troops[0].skill_points = 3;
    game.troops[0].weapon_points = 20;
    Game_window& sheet = *window_manager.window(window_character);
    sheet.tutorial_mark = 1;
    sheet.return_window = 6;
}

// A partner with forty answers, no scene.
void forty_answers() {
    Game& game = *current_game;
    game.troop_count = 2;
    game.troops = std::make_unique<Troop[]>(2);
    game.troops[1].name = "Ilvara";
    game.troops[1].third_text = "0";
    conversation.lines.clear();
    Dialog_line greeting;
    greeting.speaker_word = 1;
    greeting.output_state = 1;
    greeting.text = "Well met, traveller.";
    conversation.lines.push_back(std::move(greeting));
    for (int i = 0; i < 40; ++i) {
        Dialog_line answer;
        answer.speaker_word = speaker_player | 1;
        answer.input_state = 1;
        answer.output_state = 1;
        answer.text =
            ("Tell me about the salt road, the ferry and the reeds, part " + std::to_string(i)).c_str();
        conversation.lines.push_back(std::move(answer));
    }
    conversation.line_count = static_cast<int>(conversation.lines.size());
    conversation.start(1, -1, -1, 0, 1);
    window_manager.window(window_conversation)->return_window = 6;
}

void BM_party_screen_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_party, two_large_parties);
}
BENCHMARK(BM_party_screen_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_character_sheet_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_character, one_sheet);
}
BENCHMARK(BM_character_sheet_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_conversation_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_conversation, forty_answers);
    conversation.lines.clear();
    conversation.line_count = 0;
}
BENCHMARK(BM_conversation_open_first_draw_gl)->Unit(benchmark::kMillisecond);

// Ten soldiers of a stack of 25 go to the other party and the lists and the selection are refreshed.
void BM_party_shift_transfer(benchmark::State& state) {
    Town town;
    two_large_parties();
    window_manager.switch_to_window(window_party);
    auto& screen = *static_cast<Party_window*>(window_manager.window(window_party));
    Party& own = current_game->parties.get(current_game->main_party_id);
    for (auto _ : state) {
        state.PauseTiming();
        own.stacks[1].count = 25;
        screen.selected_side = 0;
        screen.selected_list = 0;
        screen.selected_row = 1;
        screen.update_selection();
        state.ResumeTiming();
        screen.transfer_selected(10);
    }
}
BENCHMARK(BM_party_shift_transfer)->Unit(benchmark::kMicrosecond);

void BM_screen_idle_frame(benchmark::State& state) {
    switch (state.range(0)) {
    case window_initial:
        idle_frames(state, window_initial, nothing);
        break;
    case window_load_save:
        idle_frames(state, window_load_save, nine_saves);
        break;
    case window_party:
        idle_frames(state, window_party, two_large_parties);
        break;
    case window_character:
        idle_frames(state, window_character, one_sheet);
        break;
    case window_conversation:
        idle_frames(state, window_conversation, forty_answers);
        break;
    default:
        idle_frames(state, window_quests, many_quests);
        break;
    }
}
BENCHMARK(BM_screen_idle_frame)
    ->Arg(window_initial)
    ->Arg(window_load_save)
    ->Arg(window_quests)
    ->Arg(window_party)
    ->Arg(window_character)
    ->Arg(window_conversation)
    ->ArgNames({"window"})
    ->Unit(benchmark::kMicrosecond);

// ---- The trade screen

constexpr int trade_merchant = 7;
constexpr int extra_text_opcode = 2746; // a number no family uses

// The bundled module's items and troops; the player and the merchant carry 96 items each.
void full_trade() {
    load_skills_file();
    load_item_kinds_file();
    load_factions_file(*current_game);
    load_troops_file(*current_game);
    Game& game = *current_game;
    game.main_party_id = game.parties.allocate();
    Party& party = game.parties.get(game.main_party_id);
    party.stacks.resize(party_reserved_stacks);
    party.set_stack_count(1);
    party.stacks[0].troop = 0;
    game.inventory_tutorial_flags = 1;
    skills[skill_inventory_management].max_level = 10;
    for (int troop : {0, trade_merchant}) {
        Troop& record = game.troops[troop];
        record.flags |= troop_flag_hero;
        record.set_skill(skill_inventory_management, 10);
        for (int i = 0; i < troop_inventory_size; ++i)
            record.inventory[i].set_kind(1 + (i + troop) % (item_kind_count - 1));
    }
    auto& window = *static_cast<Inventory_window*>(window_manager.window(window_inventory));
    window.open_mode = inventory_mode_trade;
    window.subject_troop = trade_merchant;
    window.return_window = window_menu;
}

void BM_trade_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_inventory, full_trade);
    free_item_kinds();
}
BENCHMARK(BM_trade_open_first_draw_gl)->Unit(benchmark::kMillisecond);

Inventory_window& trade_window() {
    return *static_cast<Inventory_window*>(window_manager.window(window_inventory));
}

void BM_trade_idle_frame_with_tooltip(benchmark::State& state) {
    Town town;
    full_trade();
    window_manager.switch_to_window(window_inventory);
    Inventory_window& window = trade_window();
    window.show_item_information(current_game->troops[trade_merchant].inventory[0], 0.5f, 0.5f,
                                 inventory_panel_other, 0, 100);
    for (auto _ : state)
        Town::frame();
    state.counters["tooltip_lines"] = UI_manager.tooltip_line_count;
    free_item_kinds();
}
BENCHMARK(BM_trade_idle_frame_with_tooltip)->Unit(benchmark::kMicrosecond);

// An alternate-mode weapon (its kind and the next one made so) with eight lines from the module's script.
void BM_item_information(benchmark::State& state) {
    Town town;
    full_trade();
    window_manager.switch_to_window(window_inventory);
    const Opcode_body saved = replace_opcode_body(extra_text_opcode, [](Opcode_call&) {
        script_result_string() = "A line of the module's own";
        script_result() = 0x00FFAA00;
    });
    script_table.resize(1);
    script_table.scripts[0].name = "game_get_item_extra_text";
    const std::string block = "1 " + std::to_string(extra_text_opcode) + " 0";
    qorIO_text_stream text;
    text.buffer = block.c_str();
    script_table.scripts[0].block.load(text, "game_get_item_extra_text");
    script_table.bind_game_script_codes();
    const int sword = find_item_kind_by_id(qorString("itm_reed_sword"), 0);
    item_kinds[sword].flags |= 0x20000000ull;
    Item item;
    item.set_kind(sword);
    Inventory_window& window = trade_window();
    for (auto _ : state)
        window.show_item_information(item, 0.5f, 0.5f, inventory_panel_other, 0, 100);
    state.counters["lines"] = UI_manager.tooltip_line_count;
    replace_opcode_body(extra_text_opcode, saved);
    script_table.resize(0);
    script_table.bind_game_script_codes();
    free_item_kinds();
}
BENCHMARK(BM_item_information)->Unit(benchmark::kMicrosecond);

void BM_trade_prices(benchmark::State& state) {
    Town town;
    full_trade();
    const Troop& merchant = current_game->troops[trade_merchant];
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int n = 0; n < 10000; ++n)
            sum += get_item_trade_price(merchant.inventory[n % troop_inventory_size], trade_merchant, n & 1,
                                        false, true);
        benchmark::DoNotOptimize(sum);
    }
    free_item_kinds();
}
BENCHMARK(BM_trade_prices)->Unit(benchmark::kMicrosecond);

// The notes over 1,000 troops, each with three lines, opened on the first; the game log of 100,000
// entries; the face generator over a troop of the bundled man's skin, its head built from the packs.
void thousand_troop_notes() {
    Game& game = *current_game;
    game.troop_count = 1000;
    game.troops = std::make_unique<Troop[]>(1000);
    for (int t = 0; t < 1000; ++t) {
        Troop& troop = game.troops[t];
        troop.name = ("Reed warden " + std::to_string(t)).c_str();
        troop.custom_name = 1;
        troop.notes.available = 1;
        for (int line = 0; line < 3; ++line) {
            troop.notes.lines[line] =
                "Keeps the causeway to <p=0>Reedholm</> and answers to <trp=1>Ilvara</>.";
            troop.notes.words[line] = line - 1;
        }
    }
    game.notes_subject_kind = 1;
    game.notes_subject_id = 0;
    window_manager.window(window_notes)->return_window = 6;
}

void hundred_thousand_log_entries() {
    qorString& log = current_game->campaign_values.text_1105;
    for (int i = 0; i < 100000; ++i) {
        if (i) log.append_c_string("|");
        log.append_c_string("Spring 3, 1207|4294967295|The salt caravan reached <p=1>Reedholm</> safely.");
    }
    window_manager.window(window_game_log)->open_mode = 1;
    window_manager.window(window_game_log)->return_window = 6;
}

void face_of_the_man() {
    install_body_part_io();
    for (const char* name : {"duzeza_skeletons", "duzeza_scene", "duzeza_items_props"})
        resource_manager.load_resource_file(name, false);
    load_skins_file();
    Game& game = *current_game;
    game.troop_count = 1;
    game.troops = std::make_unique<Troop[]>(1);
    game.troops[0].name = "Aylin";
    game.troops[0].custom_name = 1;
    Game_window& face = *window_manager.window(window_face_gen);
    face.subject_troop = 0;
    face.return_window = 6;
    face.tutorial_mark = 99;
}

// The skins name the packs' meshes: they go before the packs are cleared.
struct Skins_released {
    ~Skins_released() {
        window_manager.delete_all_windows();
        skin_table = Skin_table();
    }
};

void BM_notes_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_notes, thousand_troop_notes);
}
BENCHMARK(BM_notes_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_game_log_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_game_log, hundred_thousand_log_entries);
}
BENCHMARK(BM_game_log_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_face_gen_open_first_draw_gl(benchmark::State& state) {
    bench_gl::Gl_view view(1024, 768);
    if (!view.error.empty()) {
        state.SkipWithError(view.error.c_str());
        return;
    }
    Town town;
    Skins_released skins;
    face_of_the_man();
    resource_manager.load_textures(0, qorString(""), -1);
    // The first opening also compiles the preview's 3D shaders on the new context: reported apart.
    time_openings(state, view, window_face_gen);
}
BENCHMARK(BM_face_gen_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_notes_log_face_idle_frame(benchmark::State& state) {
    switch (state.range(0)) {
    case window_notes:
        idle_frames(state, window_notes, thousand_troop_notes);
        break;
    case window_game_log:
        idle_frames(state, window_game_log, hundred_thousand_log_entries);
        break;
    default: {
        Town town;
        Skins_released skins;
        face_of_the_man();
        window_manager.switch_to_window(window_face_gen);
        for (auto _ : state)
            Town::frame();
        break;
    }
    }
}
BENCHMARK(BM_notes_log_face_idle_frame)
    ->Arg(window_game_log)
    ->Arg(window_notes)
    ->Arg(window_face_gen)
    ->Unit(benchmark::kMicrosecond);

// A key slider let go at a new value: the key rules, the code and a new head, hair and beard.
void BM_face_gen_slider_move(benchmark::State& state) {
    Town town;
    Skins_released skins;
    face_of_the_man();
    window_manager.switch_to_window(window_face_gen);
    auto& face = *static_cast<Face_gen_window*>(window_manager.window(window_face_gen));
    if (face.key_sliders.empty() || !face.character) {
        state.SkipWithError("the bundled skin gave no sliders or no character");
        return;
    }
    float value = 0.2f;
    for (auto _ : state) {
        value = value < 0.5f ? 0.8f : 0.2f;
        face.key_sliders[0]->set_float_value(value);
        face.key_sliders[0]->post_event(widget_event_activated);
        face.update(1.0f / 60.0f);
    }
}
BENCHMARK(BM_face_gen_slider_move)->Unit(benchmark::kMicrosecond);

// ---- The options and the statistics, opened from the main menu

void from_the_main_menu() {
    for (int id : {window_options, window_graphics_options, window_controls, window_stats})
        window_manager.window(id)->return_window = window_initial;
}

void BM_options_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, static_cast<int>(state.range(0)), from_the_main_menu);
}
BENCHMARK(BM_options_open_first_draw_gl)
    ->Arg(window_options)
    ->Arg(window_graphics_options)
    ->Arg(window_controls)
    ->Arg(window_stats)
    ->ArgNames({"window"})
    ->Unit(benchmark::kMillisecond);

void BM_options_idle_frame(benchmark::State& state) {
    idle_frames(state, static_cast<int>(state.range(0)), from_the_main_menu);
}
BENCHMARK(BM_options_idle_frame)
    ->Arg(window_options)
    ->Arg(window_graphics_options)
    ->Arg(window_controls)
    ->Arg(window_stats)
    ->ArgNames({"window"})
    ->Unit(benchmark::kMicrosecond);

// ---- The multiplayer screens: the profiles, the server browser and the server screen

constexpr int browser_rows = 250;
constexpr int rows_per_frame = 20;

Server_entry listed_server(int i) {
    Server_entry e;
    e.address = ("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)).c_str();
    e.port = 7240;
    e.server_name = ("Reed ford " + std::to_string(i)).c_str();
    e.module_name = "Duzeza";
    e.map_name = "Marsh Field";
    e.map_type_name = "Skirmish";
    e.players = i % 17;
    e.max_players = 32;
    e.ping = 20 + i % 180;
    e.has_password = i % 5 == 0;
    e.multiplayer_version = multiplayer_game_version;
    return e;
}

void one_profile() {
    Multiplayer_session& session = network_context().session;
    session.profiles.clear();
    session.profiles.emplace_back(qorString("Ayla"), 0);
    session.current_profile = 0;
}

// The profile saw 250 servers last time: the browser's build shows them all.
void servers_seen_last_time() {
    one_profile();
    for (int i = 0; i < browser_rows; ++i)
        network_context().session.profiles[0].last_shown.push_back(listed_server(i));
}

void BM_profile_screen_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_profile, one_profile);
}
BENCHMARK(BM_profile_screen_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_server_browser_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_multiplayer_client, servers_seen_last_time);
    if (auto* browser =
            static_cast<Multiplayer_client_window*>(window_manager.window(window_multiplayer_client));
        browser && browser->server_table)
        state.counters["rows"] = static_cast<double>(browser->server_table->rows.size());
}
BENCHMARK(BM_server_browser_open_first_draw_gl)->Unit(benchmark::kMillisecond);

void BM_server_screen_open_first_draw_gl(benchmark::State& state) {
    open_first_draw(state, window_multiplayer_server, one_profile);
}
BENCHMARK(BM_server_screen_open_first_draw_gl)->Unit(benchmark::kMillisecond);

// A browse's answers arriving at a long list: each frame finds 20 more servers and adds their rows to a
// table of 1,000 to 1,100 rows. Filling the first 1,000 (and starting over at 1,100) is not timed.
void BM_server_browser_frame_adding_rows(benchmark::State& state) {
    Town town;
    one_profile();
    window_manager.switch_to_window(window_multiplayer_client);
    auto& browser =
        *static_cast<Multiplayer_client_window*>(window_manager.window(window_multiplayer_client));
    browser.browse_request = -1;
    Network_context& net = network_context();
    constexpr int listed_before = 1000, listed_most = 1100;
    int next = listed_most;
    double rows_seen = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next >= listed_most) {
            net.browser.query_list.clear();
            ++net.browser.browse_passes;
            Town::frame();
            for (next = 0; next < listed_before; ++next) {
                net.browser.query_list.emplace_back();
                net.browser.query_list.back().assign(listed_server(next));
            }
            Town::frame();
        }
        for (int i = 0; i < rows_per_frame; ++i) {
            net.browser.query_list.emplace_back();
            net.browser.query_list.back().assign(listed_server(next++));
        }
        state.ResumeTiming();
        Town::frame();
        state.PauseTiming();
        rows_seen += browser.server_table ? static_cast<double>(browser.server_table->rows.size()) : 0.0;
        state.ResumeTiming();
    }
    // The table's size after the timed frames, on average.
    state.counters["rows"] = state.iterations() ? rows_seen / static_cast<double>(state.iterations()) : 0.0;
    net.browser.query_list.clear();
}
BENCHMARK(BM_server_browser_frame_adding_rows)->Unit(benchmark::kMicrosecond);

// The browser's table filled anew with 250 servers whose names run to 300 characters (each shortened to
// its column), the filter open on a ping limit, then sorted, filtered and summed up.
void BM_fill_server_table(benchmark::State& state) {
    Town town;
    one_profile();
    window_manager.switch_to_window(window_multiplayer_client);
    auto& browser =
        *static_cast<Multiplayer_client_window*>(window_manager.window(window_multiplayer_client));
    browser.browse_request = -1;
    if (!browser.server_table || !browser.filter_toggle || !browser.ping_limit_choice) {
        state.SkipWithError("the browser has no server table or filter");
        return;
    }
    browser.filter_toggle->set_int_value(1);
    browser.ping_limit_choice->set_int_value(3);
    std::vector<Server_entry> servers;
    for (int i = 0; i < browser_rows; ++i) {
        servers.push_back(listed_server(i));
        std::string name = "Reed ford " + std::to_string(i) + " ";
        while (name.size() < 300)
            name += "salt road and ferry ";
        name.resize(300);
        servers.back().server_name = name.c_str();
    }
    for (auto _ : state) {
        state.PauseTiming();
        browser.server_table->clear_rows();
        state.ResumeTiming();
        browser.fill_server_table(servers, 1);
    }
    int shown = 0;
    for (const qorTable_row* row : browser.server_table->rows)
        shown += row->shown ? 1 : 0;
    state.counters["rows"] = static_cast<double>(browser.server_table->rows.size());
    state.counters["shown"] = shown;
}
BENCHMARK(BM_fill_server_table)->Unit(benchmark::kMillisecond);

} // namespace
