/*
 * Fills the script table and the campaign's two trigger lists. load_scripts_file must run before
 * load_game_trigger_files, which takes the number of timed scripts and their intervals from
 * script_table. Triggers written in the file come first in the simple list, and the timed scripts
 * fill the entries after them.
 */
#include "program/src/data/Module_script_files.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Script.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdio>
#include <string>

namespace {

void open_module_file(qorInput_text_file_stream& stream, const char* file) {
    // The two parts are joined without a separator, so the module path has to end in one.
    const std::string path = std::string(current_module_path.c_str()) + file;
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
}

// A block of one statement: call script `script`.
void make_script_call(Statement_block& block, int script) {
    block.operations = std::make_unique<Operation[]>(1);
    block.count = 1;
    block.resolved = false;
    Operation& op = block.operations[0];
    op.opcode_word = call_script_opcode_word;
    op.operand_count = 1;
    op.operands[0] = script;
}

} // namespace

void load_scripts_file() {
    qorInput_text_file_stream stream;
    open_module_file(stream, "scripts.txt");
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    script_table.read(stream);
}

void load_game_trigger_files(Game& game) {
    const char* const simple_owner = "Simple trigger";
    {
        // The braces end this stream and its record scope before the next file is opened, so an
        // error in the second file is not reported against this one.
        qorInput_text_file_stream stream;
        open_module_file(stream, "triggers.txt");
        qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
        read_module_file_header(stream);
        game.triggers.clock = campaign_clock;
        game.triggers.load(stream, "Game Triggers");
    }
    qorInput_text_file_stream stream;
    open_module_file(stream, "simple_triggers.txt");
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    read_module_file_header(stream);
    game.simple_triggers.clock = campaign_clock;
    // Room for the timed scripts is requested along with the file's own triggers, and next is the
    // first entry left for them. With 10 triggers in the file and 3 timed scripts, entries 10, 11
    // and 12 are filled below.
    int next = game.simple_triggers.load(stream, simple_owner, script_table.timed_script_count);
    for (int s = 0; s < script_table.count && next < game.simple_triggers.count; ++s) {
        const Script& script = script_table.scripts[s];
        // An interval of 0 counts as timed. The negated test also skips a NaN, which a plain "< 0"
        // would let through.
        if (!(script.interval >= 0.0f)) continue;
        Simple_trigger& trigger = game.simple_triggers.triggers[next];
        trigger.interval = script.interval;
        make_script_call(trigger.block, s);
        char name[512];
        std::snprintf(name, sizeof name, "%s trigger no: %d", simple_owner, next);
        trigger.block.name = name;
        ++next;
    }
}
