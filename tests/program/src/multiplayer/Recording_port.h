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
    bool countdown_running = true;   // a mission whose countdown has not finished
    int countdown_armed = 0;         // times it was made to end now
    std::vector<int> alive_agents;   // agents in use and alive
    int team_lacking_divisions = -1; // the slot whose team has no divisions

    bool end_countdown_now() override {
        if (!countdown_running) return false;
        countdown_running = false;
        ++countdown_armed;
        return true;
    }
    bool announce_order(int slot, int, const std::int32_t*, int) override {
        return slot != team_lacking_divisions;
    }
    bool agent_alive(int agent) override {
        for (int a : alive_agents)
            if (a == agent) return true;
        return false;
    }
};
