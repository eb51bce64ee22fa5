// Module scripts (scripts.txt): named statement blocks that blocks call by index (opcode 1), and the
// 60 scripts the engine calls at its hooks by code.
#pragma once

#include "program/src/data/Statement_block.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

// The names the engine binds, by code.
extern const char* const game_script_names[game_script_code_count]; // constant: names fixed by the engine

struct Script {
    qorString name;
    float interval = -1.0f; // 0 or more: the script also runs as a timed simple trigger
    Statement_block block;  // named "script: %s"

    // Name, interval and block; true when the interval is 0 or more.
    bool load(qorIO_Stream& stream);
};

struct Script_table {
    std::unique_ptr<Script[]> scripts; // file order
    std::int32_t count = 0;
    std::int32_t timed_script_count = 0; // scripts whose interval is 0 or more
    // Script index per game script code, -1 when the module has none.
    std::int32_t game_script_codes[game_script_code_count];

    Script_table();

    // Replaces the table with count empty scripts; every code unbound.
    void resize(int new_count);
    // The whole file: header, count and scripts; then the codes are bound.
    void read(qorIO_Stream& stream);
    // Binds each code to the first script of its name (case matters); a name the module lacks gets -1
    // and the log line "WARNING: UNABLE TO MAP GAME SCRIPT CODE: <name>".
    void bind_game_script_codes();
};

// The module's data (Module_data.h): made anew with another module.
extern Script_table& script_table;
