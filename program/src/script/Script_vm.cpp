#include "program/src/script/Script_vm.h"

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdarg>
#include <cstdio>

std::int32_t vm_current_opcode = 0;
std::int32_t vm_current_statement = 0;
std::int32_t vm_error_flag = 0;
bool vm_game_left = false;
bool game_leave_requested = false;
std::int32_t vm_or_chain = 0;
std::int32_t vm_operand_fault = 0;

namespace {

// line holds the text, a line feed and room for the terminator; the log gets the line in one piece.
void show_and_log(char* line, int length) {
    UI_manager.queue_message(qorString(line), script_error_colour);
    line[length] = '\n';
    line[length + 1] = 0;
    Engine_log.write_c_string(line);
}

int bounded_length(int formatted, int size) {
    return formatted < 0 ? 0 : formatted < size ? formatted : size - 1;
}

} // namespace

void report_script_error(const char* message) {
    char line[1024 + 1];
    const int length = std::snprintf(line, 1024, "%s; LINE NO: %d:", message, vm_current_statement);
    show_and_log(line, bounded_length(length, 1024));
    vm_error_flag = 1;
}

void report_script_error_format(const char* format, ...) {
    char message[max_message_length + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    report_script_error(message);
}

void report_block_name(const qorString& block_name) {
    char line[max_message_length + 2];
    const int length = std::snprintf(line, max_message_length + 1, "At %s.", block_name.c_str());
    show_and_log(line, bounded_length(length, max_message_length + 1));
}

void reset_script_vm() {
    vm_current_opcode = 0;
    vm_current_statement = 0;
    vm_error_flag = 0;
    vm_or_chain = 0;
    vm_operand_fault = 0;
    vm_game_left = false;
    // The cells start afresh in a new session; the game the old one played goes on in it.
    start_game_session(game_session().release_game());
}
