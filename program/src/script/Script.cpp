/*
 * Holds the script table; resizing frees old scripts first, and counts below one empty it.
 */
#include "program/src/script/Script.h"

Script_table script_table;

void Script_table::resize(int new_count) {
    scripts.reset();
    count = 0;
    if (new_count <= 0) return;
    scripts = std::make_unique<Script[]>(static_cast<std::size_t>(new_count));
    count = new_count;
}
