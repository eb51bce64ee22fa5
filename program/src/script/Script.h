// Module scripts: named statement blocks that other blocks call by index (opcode 1).
#pragma once

#include "program/src/script/Statement_block.h"
#include "qor/core/qorString.h"

#include <memory>

struct Script {
    qorString name;
    float interval = -1.0f; // 0 or more: the script also runs as a timed simple trigger
    Statement_block block;  // named "script: %s"
};

struct Script_table {
    std::unique_ptr<Script[]> scripts; // file order
    int count = 0;

    // Replaces the table with count empty scripts.
    void resize(int new_count);
};

extern Script_table script_table;
