// A game port that records what the server's session messages ask of the game, for the multiplayer
// tests. While it lives, the module is "Duzeza", version 7, with the session's few texts in English.
#pragma once

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/multiplayer/Network_manager.h"

#include "platform/system/User_folders.h"

#include <string>
#include <vector>

// The module's name and version and the texts the session shows; the name and version that were there
// come back at the end.
struct Test_module_identity {
    qorString name = current_module_name;
    int version = compatible_module_version;
    Test_module_identity() {
        current_module_name = "Duzeza";
        compatible_module_version = 7;
        language_string_table.set_text("ui_capital_spec", "SPEC");
        language_string_table.set_text("ui_capital_dead", "DEAD");
        language_string_table.set_text("ui_downloading_map", "Downloading map (%d KB)");
    }
    // The texts stay: no test of this program reads those keys untranslated.
    ~Test_module_identity() {
        current_module_name = name;
        compatible_module_version = version;
    }
    Test_module_identity(const Test_module_identity&) = delete;
    // A port made afresh over an old one keeps what the old one found.
    Test_module_identity& operator=(const Test_module_identity&) { return *this; }
};

struct Recording_port : Null_multiplayer_game_port {
    Test_module_identity module;
    struct Line {
        std::string text;
        std::uint32_t colour;
    };
    struct Script_call {
        std::int32_t event;
        std::int32_t values[4];
        std::string text; // string register 0 when set
        bool has_text;
        int slot = 0;
    };
    std::vector<Line> lines;
    std::vector<Script_call> script_calls;
    std::vector<std::string> looked_up;
    int scene_answer = 3;               // find_or_load_user_scene's answer
    int hosting_slot = -2;              // hosting_started's own slot
    std::vector<std::int64_t> settings; // game script 40's answers

    int find_or_load_user_scene(const char* name, std::uint64_t, std::uint64_t) override {
        looked_up.push_back(name);
        return scene_answer;
    }
    void display_message(const char* text, std::uint32_t colour) override { lines.push_back({text, colour}); }
    void script_event(int slot, std::int32_t event, const std::int32_t (&values)[4],
                      const char* text) override {
        Script_call c{
            event, {values[0], values[1], values[2], values[3]}, text ? text : "", text != nullptr, slot};
        script_calls.push_back(c);
    }
    std::string script_name(int script, int id) override {
        return (script == 37 ? "map " : "type ") + std::to_string(id);
    }
    bool module_setting(int, int index, std::int64_t& value) override {
        if (index >= static_cast<int>(settings.size())) return false;
        value = settings[static_cast<std::size_t>(index)];
        return true;
    }
    Player_join_data local_player() override {
        Player_join_data join;
        join.name = "Tamsin";
        join.face_code[0] = 0x1234;
        return join;
    }
    void hosting_started(int own_slot) override { hosting_slot = own_slot; }
    // Scenes 0-9 exist: scn_<id> with hashes 100 + id and 200 + id.
    std::vector<int> ready_slots; // player_ready's slots
    void player_ready(int slot) override { ready_slots.push_back(slot); }
    bool scene_identity(int scene, qorString& name, std::uint64_t& text_hash,
                        std::uint64_t& objects_hash) override {
        if (scene < 0 || scene > 9) return false;
        name = ("scn_" + std::to_string(scene)).c_str();
        text_hash = 100 + static_cast<std::uint64_t>(scene);
        objects_hash = 200 + static_cast<std::uint64_t>(scene);
        return true;
    }
    // Downloads land in the test home's scene folder; an empty answer stands for an unsafe name.
    std::string user_scene_folder;
    std::string user_scene_file(const char* scene, const char* extension) override {
        if (user_scene_folder.empty()) user_scene_folder = platform::documents_folder() + "/SceneObj";
        platform::make_folders(user_scene_folder);
        return std::string(scene).find('/') == std::string::npos ? user_scene_folder + "/" + scene + extension
                                                                 : std::string();
    }
};
