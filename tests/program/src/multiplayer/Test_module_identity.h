// The module a multiplayer test runs under: while it lives, the module is "Duzeza", version 7, with the
// session's few texts in English.
#pragma once

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"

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
    // An identity made afresh over an old one keeps what the old one found.
    Test_module_identity& operator=(const Test_module_identity&) { return *this; }
};
