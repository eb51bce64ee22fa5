#include "program/src/data/Module_loader.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_data.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_script_files.h"
#include "program/src/data/Postfx_params_table.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Script.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"
#include "program/src/services/Program_context.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int max_postfx_params = 4096;

void log_text(const char* text) {
    Engine_log.write_c_string(text);
}

std::string module_path(const char* file) {
    return std::string(current_module_path.c_str()) + file;
}

qorString ui_text(const char* key) {
    return language_string_table.get_text(key);
}

} // namespace

qorPostfx_params graphics_postfx_params(const Postfx_params& params) {
    qorPostfx_params out;
    out.name = params.name;
    out.flags = params.flags;
    out.tonemap_op = static_cast<std::int32_t>(params.tonemap_operator);
    std::copy(params.params[0], params.params[0] + 4, out.params1);
    std::copy(params.params[1], params.params[1] + 4, out.params2);
    std::copy(params.params[2], params.params[2] + 4, out.params3);
    return out;
}

void select_postfx_params(const char* name) {
    std::vector<qorPostfx_params> table;
    table.reserve(postfx_params.size());
    for (const Postfx_params& p : postfx_params)
        table.push_back(graphics_postfx_params(p));
    graphics_manager.select_postfx_params(name, table.data(), static_cast<int>(table.size()));
}

void load_postfx_file() {
    postfx_params.clear();
    qorInput_text_file_stream stream;
    if (stream.open(module_path("postfx.txt").c_str())) {
        qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
        read_module_file_header(stream);
        std::uint32_t count = 0;
        stream.read_uint(count);
        if (count > max_postfx_params || !stream_can_hold(stream, count, 0, 15))
            fatal_error("%s: too many post effects: %u", stream.file_name.c_str(), count);
        postfx_params.resize(count);
        for (Postfx_params& p : postfx_params) {
            stream.read_string(p.name);
            stream.read_int(p.flags);
            stream.read_uint(p.tonemap_operator);
            for (auto& vector : p.params)
                for (float& value : vector)
                    stream.read_float(value);
        }
    } else {
        postfx_params.resize(1);
        postfx_params[0].name = "pfx_default";
    }
    postfx_params_count = static_cast<std::int32_t>(postfx_params.size());
    if (!postfx_params.empty()) graphics_manager.set_postfx_params(graphics_postfx_params(postfx_params[0]));
}

void load_module_text_files() {
    const std::string sounds = module_path("sounds.txt");
    if (!load_module_sounds(current_module_path.c_str())) fatal_error("Unable to open %s", sounds.c_str());
    load_particle_systems_file();
    load_skins_file();
    load_scene_props_file();
    load_menus_file();
    load_tableau_materials_file();
    load_presentations_file();
    load_scripts_file();
    load_map_icons_file();
    log_text("Loading Module...\n");
    load_strings_file();
    load_quick_strings_file();
    load_meshes_file();
    log_text("Loading item kinds...\n");
    load_item_kinds_file();
    load_conversation_file(); // logs "Loading dialogs..." itself
    log_text("Loading mission templates...\n");
    load_mission_templates_file();
    log_text("Loading party templates...\n");
    load_party_templates_file();
    if (effects_enabled) load_postfx_file();
    load_actions();
}

void free_module_text_tables() {
    program_context().head_builder().release_heads();
    free_item_kinds();
    make_module_data_anew();
}

void load_module_data(Game& game) {
    load_factions_file(game);
    load_skills_file();
    load_skeleton_bodies(current_module_path.c_str(), "Data/skeleton_bodies.xml");
    fix_skeleton_models();
    load_troops_file(game);
    load_scenes_file(game);
    load_quests_file(game);
    load_info_pages_file(game);
    load_game_trigger_files(game);
    static constexpr float view_values[24] = {23.0f,   0.2f,   3.0f,   3.0f,   15.0f,   0.1f,  5.0f,   1.0f,
                                              11.0f,   0.9f,   1.0f,   -3.0f,  3.0f,    0.3f,  -5.0f,  -3.0f,
                                              -100.0f, -50.0f, 100.0f, -50.0f, -100.0f, 50.0f, 100.0f, 50.0f};
    for (int i = 0; i < 24; ++i)
        game.view_values[i] = view_values[i];
}

float Module_loader::progress() const {
    float value = static_cast<float>(load_step);
    if (step_entry_count > 1) value += static_cast<float>(step_entry) / static_cast<float>(step_entry_count);
    return value / 7.0f;
}

bool Module_loader::load_module_step() {
    const char* status = nullptr;
    switch (load_step) {
    case 0:
        status = "ui_loading_module_info_file";
        break;
    case 1: {
        const std::string path = module_path("module.ini");
        std::FILE* file = open_game_file(path, "r");
        if (!file) fatal_error("Unable to find module info file %s", path.c_str());
        load_game_variables();
        module_ini_table.read_file(file, path.c_str());
        std::fclose(file);
        // Without a single setting the module loads none of its resource packs, and the first mesh
        // its files name would be reported missing instead of the file that is at fault.
        if (module_ini_table.count == 0)
            fatal_error("%s holds no settings (is it empty?): the module's settings and resource packs are "
                        "read from it",
                        path.c_str());
        // Its resource lines come last: a file cut short loses them, and the module its meshes.
        if (module_ini_table.last_line_unended)
            show_warning("%s: the last line has no line end; the file may have been cut short", path.c_str());
        step_entry = -1;
        status = "ui_processing_ini_file";
        break;
    }
    case 2:
        if (step_entry == -1) {
            step_entry_count = module_ini_table.count;
            step_entry = 0;
        }
        if (step_entry < step_entry_count) process_module_ini(step_entry);
        ++step_entry;
        if (step_entry < step_entry_count) return false;
        // The tooltip frame and the label's backing quad from the new resources; a run without any has
        // none to build them from.
        if (!resource_manager.meshes.empty()) {
            UI_manager.build_tooltip_frame();
            UI_manager.build_label_quad();
        }
        status = "ui_loading_music";
        break;
    case 3:
        if (!config.disable_music && !config.disable_sound) load_module_music(current_module_path.c_str());
        step_entry = -1;
        status = "ui_loading_textures";
        break;
    case 4:
        if (step_entry == -1) {
            log_text("Loading Textures...\n");
            step_entry = 0;
            step_entry_count = static_cast<int>(resource_manager.textures.size());
        }
        if (step_entry < step_entry_count)
            resource_manager.load_textures(module_settings.scan_module_textures, current_module_path,
                                           step_entry);
        ++step_entry;
        if (step_entry < step_entry_count) return false;
        log_text("Finished Loading Textures...\n");
        step_entry = -1;
        step_entry_count = 1;
        // The texture layer has no 8-bit luminance format.
        log_text("L8 Format is unsupported\n");
        status = "ui_loading_data";
        break;
    case 5:
        load_data_tables();
        status = "ui_loading_setting_data";
        break;
    case 6:
        load_module_text_files();
        status = "ui_creating_game";
        break;
    case 7: {
        // The new game's session owns it, and it is the current game from here on.
        start_game_session(std::make_unique<Game>());
        // A new campaign has no slot yet and is no special start (see Save_files: the first save
        // picks a free slot).
        current_game->set_identity(current_module_name.c_str(), -1, false);
        current_game->module_data_loaded = 1;
        status = "ui_loading_setting_data";
        break;
    }
    case 8:
        load_module_data(*current_game);
        status = "ui_loading_map_file";
        break;
    case 9: {
        Game& game = *current_game;
        game.start_campaign();
        program_context().game_windows().reset_windows();
        program_context().session_module().update_id_bit_widths();
        if (game.player_troop >= 0 && game.player_troop < game.troop_count)
            game.troops[game.player_troop].set_name(ui_text("ui_player").c_str());
        game.equip_regular_troops();
        log_text("load_map_data complete.\n");
        status = "ui_launching_game";
        break;
    }
    case 10:
        meta_mission.init();
        log_text("init_meta_mission complete.\n");
        log_text("launch complete.\n");
        status = "ui_finished";
        break;
    default:
        status_text.clear();
        return true;
    }
    status_text = ui_text(status);
    ++load_step;
    return false;
}

struct Savegame_loader::Open_save {
    Save_input_stream stream;
    Savegame_header header;
};

Savegame_loader::Savegame_loader() = default;
Savegame_loader::~Savegame_loader() = default;

Savegame_load_result Savegame_loader::load_savegame_step() {
    const bool from_save = mode == 1;
    const bool special = mode >= 2 && mode <= 5;
    // The new session has no game until the load is done, yet what the steps call works on the current
    // game (the icons' triggers a map view fill fires, the scripts they run, the id widths): the game
    // being built is the current one while its steps run. An error ends the switch before the game goes.
    std::optional<Scoped_current_game> building;
    if (game) building.emplace(game.get());
    auto fail = [this, &building](const std::string& text) {
        building.reset();
        error = text;
        Engine_log.write_c_string((text + "\n").c_str());
        UI_manager.display_message(qorString(text.c_str()), message_colour_error);
        game.reset();
        save.reset();
        if (session_before) replace_game_session(std::move(session_before));
        return Savegame_load_result::failed;
    };
    const char* status = nullptr;
    switch (step) {
    case 0:
        if (from_save) {
            save = std::make_unique<Open_save>();
            if (!open_savegame(save->stream, save->header, slot, current_module_name.c_str()))
                return fail(save->stream.error);
        }
        status = "ui_creating_game";
        break;
    case 1:
        // The game being made owns a fresh session from here on: the saved globals are read into it
        // and game_start runs in it.
        session_before = replace_game_session(std::make_unique<Game_session>());
        game = std::make_unique<Game>();
        game->set_identity(current_module_name.c_str(), slot, special);
        game->module_data_loaded = 1;
        status = "ui_loading_setting_data";
        break;
    case 2:
        load_module_data(*game);
        if (from_save && game->player_troop >= 0 && game->player_troop < game->troop_count) {
            game->troops[game->player_troop].set_name(save->header.character_name.c_str());
            game->save_name = save->header.save_name;
        }
        status = "ui_loading_savegame_file";
        break;
    case 3:
        if (from_save) {
            if (!game->read_state(save->stream)) return fail(save->stream.error);
            save.reset();
        }
        status = "ui_loading_map_file";
        break;
    case 4:
        if (!from_save) {
            game->start_campaign();
            if (mode == 4) program_context().game_windows().reset_windows();
            // The widths count the game being loaded (current while it is built): counted from the game
            // before (or none), a new game's messages took other widths than its host's or clients' and no
            // join through the screens could be read.
            program_context().session_module().update_id_bit_widths();
            if (mode == 2 || mode == 3 || mode == 5)
                game->troops[game->player_troop].set_name(ui_text("ui_player").c_str());
        }
        if (!special) program_context().campaign().load_map_file(*game);
        game->equip_regular_troops();
        log_text("load_map_data complete.\n");
        status = "ui_initializing_map";
        break;
    case 5:
        // The parties and events are put on the map (the map view is filled in the next step, once
        // the encounter record is reset). A party off the map is a damaged save; parties.txt is the
        // module's own fault.
        if (!special) {
            std::string text;
            if (!program_context().campaign().set_up_map(*game, text)) {
                if (from_save) return fail(text);
                fatal_error("%s", text.c_str());
            }
        }
        log_text("Init_map complete.\n");
        status = "ui_launching_game";
        break;
    case 6:
        meta_mission.init();
        log_text("init_meta_mission complete.\n");
        // The map view, and the module told that its game runs: game_start for a new game only.
        if (!special) program_context().campaign().prepare_map_view(*game);
        log_text("launch complete.\n");
        status = "ui_finished";
        break;
    default:
        // The session made in step 1 plays the game from here on; the one before ends with its game.
        building.reset();
        game_session().set_game(std::move(game));
        session_before.reset();
        return Savegame_load_result::done;
    }
    status_text = ui_text(status);
    ++step;
    return Savegame_load_result::running;
}
