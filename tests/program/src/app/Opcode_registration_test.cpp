// Every opcode the engine names has its body once the program has wired itself (a second registration
// is refused by name, so it has exactly one): a row a module may use never ends its statement with
// "Unrecognized opcode".
#include "platform/window/Null_window.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/driver/Program_entry.h"
#include "tests/support/Service_reset.h"
#include "qor/render/Render_hooks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// The statements the block runner runs in its own loop; they have no body by design.
const std::set<std::string> control_statements = {
    "op_call_script",
    "op_try_end",
    "op_try_begin",
    "op_else_try",
    "op_loop_range",
    "op_loop_range_backwards",
    "op_loop_parties",
    "op_loop_agents",
    "op_loop_attached_parties",
    "op_loop_prop_instances",
    "op_store_parameter_1",
    "op_store_parameter_2",
    "op_store_parameter",
    "op_first_no_op",
    "op_last_no_op",
    "op_store_block_position", // in the executor's range, yet the runner's own
};

// name -> number, as the header lists them: every "op_<name> = <number>," of the file.
std::map<std::string, int> named_opcodes() {
    std::ifstream file(SORV_OPCODES_HEADER);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    const auto skip_spaces = [&](std::size_t at) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at])))
            ++at;
        return at;
    };
    std::map<std::string, int> names;
    for (std::size_t at = source.find("op_"); at != std::string::npos; at = source.find("op_", at + 1)) {
        if (at > 0 && (name_char(source[at - 1]) || (source[at - 1] >= 'A' && source[at - 1] <= 'Z')))
            continue;
        std::size_t end = at;
        while (end < source.size() && name_char(source[end]))
            ++end;
        std::size_t p = skip_spaces(end);
        if (p >= source.size() || source[p] != '=') continue;
        p = skip_spaces(p + 1);
        const std::size_t digits = p;
        while (p < source.size() && source[p] >= '0' && source[p] <= '9')
            ++p;
        if (p == digits || skip_spaces(p) >= source.size() || source[skip_spaces(p)] != ',') continue;
        names[source.substr(at, end - at)] = std::stoi(source.substr(digits, p - digits));
    }
    return names;
}

} // namespace

TEST(Opcode_registration, EveryNamedOpcodeHasOneBodyFromTheProgramsWiring) {
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);

    const std::map<std::string, int> names = named_opcodes();
    ASSERT_GT(names.size(), 1000u) << "the header was not read: " << SORV_OPCODES_HEADER;
    std::set<int> numbers;
    for (const auto& [name, number] : names) {
        EXPECT_TRUE(numbers.insert(number).second) << number << " is named twice (" << name << ")";
        if (control_statements.count(name)) {
            EXPECT_EQ(find_opcode_body(number), nullptr) << name << " is the runner's own";
            continue;
        }
        EXPECT_GE(number, first_executed_opcode) << name;
        EXPECT_LE(number, last_executed_opcode) << name;
        EXPECT_NE(find_opcode_body(number), nullptr) << name << " (" << number << ") has no body";
    }
    for (const std::string& name : control_statements)
        EXPECT_TRUE(names.count(name)) << name << " is no longer named";

    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
}
