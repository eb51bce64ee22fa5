/*
 * Shows a module script's source text and stops its run statement by statement, writing the
 * operands' values into that text. open_window supplies the folder and the script names; the first
 * chosen script then loads the text, and the choice of script and statement is kept in the Game.
 * script_call_breakpoint turns that choice into a number that run_debugged compares with its
 * statement index. At a stop the statement's line is traced before and after it runs, both times
 * through append_trace, which replaces the current selection. Statements are matched by position
 * alone, so the text must list them in the same order as the block.
 */
#include "program/src/script/Script_debugger.h"

#include "program/src/data/Game.h"
#include "program/src/data/Script.h"
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Operand_decoding.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_vm.h"
#include "qor/core/qorError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

Script_debugger script_debugger;

// Raised by run_debugged just before a call statement runs and taken down by
// script_call_breakpoint, so that the called script stops at its first statement.
bool step_into_call = false;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Digits and minus signs only: "-5" and "12" pass, "x" and "1.5" do not. format_debug_trace shows
// no value beside arguments that pass, as they already show their own.
bool is_plain_number(std::string_view word) {
    if (word.empty()) return false;
    return std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Where the script's statement list starts (just after its '['), or npos.
std::size_t statement_list_start(std::string_view text, std::string_view script) {
    // The name is searched with its quotes, so "give" does not match inside "give_all". An empty
    // name would find any empty quoted text, hence the early return.
    if (script.empty()) return std::string_view::npos;
    const std::string quoted = "\"" + std::string(script) + "\"";
    const std::size_t at = text.find(quoted);
    if (at == std::string_view::npos) return at;
    const std::size_t open = text.find('[', at + quoted.size());
    return open == std::string_view::npos ? open : open + 1;
}

// The arguments of an entry "(a, b, ...)", split at the commas outside quotes: [start, end) pairs
// relative to the entry.
std::vector<std::pair<std::size_t, std::size_t>> split_arguments(std::string_view entry) {
    std::vector<std::pair<std::size_t, std::size_t>> arguments;
    std::size_t begin = entry.empty() ? 0 : 1; // after '('
    std::size_t end = entry.size();
    if (end > begin && entry[end - 1] == ')') --end;
    bool quoted = false;
    // The loop runs one step past the last character so that the final argument, which has no
    // comma after it, is closed too. "(a, b)" gives [1, 2) and [3, 5); the blank before b stays in
    // its range. An empty entry gives one empty argument.
    for (std::size_t i = begin; i <= end; ++i) {
        if (i < end && entry[i] == '"') quoted = !quoted;
        if (i == end || (entry[i] == ',' && !quoted)) {
            arguments.emplace_back(begin, i);
            begin = i + 1;
        }
    }
    return arguments;
}

// The value written after argument k of a traced line, or empty: what follows " = " up to the comma.
std::vector<std::string> traced_values(std::string_view entry) {
    std::vector<std::string> values;
    for (const auto& [begin, end] : split_arguments(entry)) {
        const std::string_view argument = entry.substr(begin, end - begin);
        const std::size_t at = argument.find(" = ");
        // An argument without a value still adds an empty string, so index k means the same
        // argument here as in split_arguments.
        values.emplace_back(at == std::string_view::npos ? std::string()
                                                         : std::string(trim(argument.substr(at + 3))));
    }
    return values;
}

} // namespace

std::vector<std::string> read_debug_script_names(std::string_view names_text) {
    static constexpr std::string_view prefix = "script_";
    std::vector<std::string> names;
    for (std::size_t at = names_text.find(prefix); at != std::string_view::npos;
         at = names_text.find(prefix, at)) {
        // The name runs from the prefix to the next blank, so "script_give_gold = 12" gives
        // "give_gold". A prefix with nothing after it adds no name. File order is kept, and
        // choose_script indexes this list.
        at += prefix.size();
        std::size_t end = at;
        while (end < names_text.size() && !is_blank(names_text[end]))
            ++end;
        if (end > at) names.emplace_back(names_text.substr(at, end - at));
        at = end;
    }
    return names;
}

std::string remove_debug_comments(std::string text) {
    // From the end backwards, so that each cut leaves the positions before it as they were.
    std::size_t line_end = text.size();
    while (line_end > 0) {
        std::size_t line_start = text.rfind('\n', line_end - 1);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        const std::size_t hash = text.find('#', line_start);
        // The cut stops short of the line break, so the number of lines stays the same: "a#b\nc"
        // becomes "a\nc".
        if (hash != std::string::npos && hash < line_end) text.erase(hash, line_end - hash);
        line_end = line_start == 0 ? 0 : line_start - 1;
    }
    return text;
}

std::vector<Debug_statement> list_debug_statements(std::string_view text, std::string_view script) {
    std::vector<Debug_statement> statements;
    const std::size_t start = statement_list_start(text, script);
    if (start == std::string_view::npos) return statements;
    std::size_t end = text.find(']', start);
    if (end == std::string_view::npos) end = text.size();
    // npos is the largest value of its type, so the comparison with end also stops the loop when
    // no '(' is left.
    for (std::size_t at = text.find('(', start); at < end; at = text.find('(', at)) {
        const std::size_t close = text.find(')', at);
        if (close == std::string_view::npos || close >= end) break;
        // The index is the statement's place in the list, counted from 0; it becomes the break
        // line that run_debugged compares with its operation index.
        statements.push_back(
            {std::string(text.substr(at, close + 1 - at)), static_cast<int>(statements.size())});
        at = close + 1;
    }
    return statements;
}

std::string format_debug_trace(std::string_view text, std::string_view script, int statement,
                               const std::function<std::int32_t(int)>& value_of, int& start, int& end) {
    start = end = 0;
    std::size_t at = statement_list_start(text, script);
    if (at == std::string_view::npos || statement < 0) return {};
    // Each earlier statement is skipped by its closing "),", so for statement 2 the search passes
    // two of them. The wanted statement needs its own comma as well: without one the result is
    // empty.
    for (int skipped = 0; skipped < statement; ++skipped) {
        at = text.find("),", at);
        if (at == std::string_view::npos) return {};
        at += 2;
    }
    const std::size_t open = text.find('(', at);
    if (open == std::string_view::npos) return {};
    const std::size_t close = text.find("),", open);
    if (close == std::string_view::npos) return {};
    const std::string_view entry = text.substr(open, close + 1 - open);

    // The entry without the values an earlier trace wrote into it.
    std::string bare;
    // Traces are written back into the text, so a statement run twice already holds values.
    // "(store, x = 5, 2)" becomes "(store, x, 2)" again; without this step the values would pile
    // up.
    for (std::size_t i = 0; i < entry.size();) {
        if (entry.compare(i, 3, " = ") == 0) {
            std::size_t next = entry.find(',', i);
            if (next == std::string_view::npos) next = entry.size() - 1; // up to the closing ')'
            i = next;
            continue;
        }
        bare += entry[i++];
    }
    std::string line;
    std::size_t copied = 0;
    const auto arguments = split_arguments(bare);
    // Argument 0 is the operation's name, so argument k is operand k - 1. For "(store, x, 2)" with
    // operand 0 at 5, the text up to x is copied, " = 5" is added, 2 is passed over as a plain
    // number, and the rest follows: "(store, x = 5, 2)".
    for (std::size_t k = 1; k < arguments.size(); ++k) {
        const std::string_view argument =
            std::string_view(bare).substr(arguments[k].first, arguments[k].second - arguments[k].first);
        if (is_plain_number(trim(argument))) continue;
        // After the argument's last non-blank character.
        std::size_t after = arguments[k].second;
        while (after > arguments[k].first && is_blank(bare[after - 1]))
            --after;
        line.append(bare, copied, after - copied);
        char value[24];
        std::snprintf(value, sizeof value, " = %d", value_of(static_cast<int>(k) - 1));
        line += value;
        copied = after;
    }
    line.append(bare, copied, std::string::npos);
    // The range covers the statement with both parentheses but not its comma, which must survive
    // the replacement for later searches to find "),".
    start = static_cast<int>(open);
    end = static_cast<int>(close + 1);
    return line;
}

bool Script_debugger::open_window(const std::string& module_folder) {
    folder = module_folder;
    script_names.clear();
    statements.clear();
    chosen_script = chosen_statement = -1;
    text.clear();
    runs.clear();
    selection_start = selection_end = scroll_top = 0;
    error.clear();
    const std::string path = folder + debug_names_file;
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file is
    // reported like a missing one. All former state is already cleared by then.
    if (!file || !(contents << file.rdbuf())) {
        error =
            "File " + path +
            " could not be found. Please set the correct module system folder by choosing \"Set Debug Mode "
            "Folder\" on the menu.";
        open = false;
        return false;
    }
    script_names = read_debug_script_names(contents.str());
    open = true;
    return true;
}

void Script_debugger::close() {
    open = false;
    // With no text, format_trace_line finds no statement and run_debugged makes no stop. The next
    // script chosen reads the file again.
    text.clear();
    runs.clear();
    statements.clear();
    selection_start = selection_end = scroll_top = 0;
}

// The caption names what a press would do next, not the present state.
const char* Script_debugger::debug_button_caption(const Game& game) {
    return game.script_debugging ? "Stop" : "Debug";
}

const char* Script_debugger::toggle_debugging(Game& game) {
    game.script_debugging = game.script_debugging ? 0 : 1;
    return debug_button_caption(game);
}

bool Script_debugger::read_text() {
    const std::string path = folder + debug_text_file;
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    if (!file || !(contents << file.rdbuf())) {
        error =
            "File " + path +
            " could not be found. Please set the correct module system folder by choosing \"Set Debug Mode "
            "Folder\" on the menu.";
        return false;
    }
    // Comments go before any position is taken: the colour runs, the selection and the traces all
    // count characters of the shortened text.
    text = remove_debug_comments(contents.str());
    runs.clear();
    // Quoted texts in green, the rest black.
    bool quoted = false;
    int begin = 0;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        if (text[static_cast<std::size_t>(i)] != '"') continue;
        if (!quoted) {
            begin = i;
        } else {
            // The run includes both quotes. A quote left open at the end of the text gets no run.
            runs.push_back({begin, i + 1, debug_quoted});
        }
        quoted = !quoted;
    }
    return true;
}

bool Script_debugger::choose_script(Game& game, int index) {
    if (index < 0 || index >= static_cast<int>(script_names.size())) return false;
    // The text is read once and kept for later choices. If reading fails, the former choice stays
    // and error holds the message.
    if (text.empty() && !read_text()) return false;
    chosen_script = index;
    chosen_statement = -1;
    game.debug_script_name = script_names[static_cast<std::size_t>(index)].c_str();
    game.debug_break_line = 0;
    statements = list_debug_statements(text, script_names[static_cast<std::size_t>(index)]);
    return true;
}

void Script_debugger::choose_statement(Game& game, int index) {
    if (chosen_script < 0) return;
    game.debug_script_name = script_names[static_cast<std::size_t>(chosen_script)].c_str();
    const bool valid = index >= 0 && index < static_cast<int>(statements.size());
    chosen_statement = valid ? index : -1;
    // An index outside the list clears the chosen statement and moves the break back to the first
    // one.
    game.debug_break_line = valid ? statements[static_cast<std::size_t>(index)].index : 0;
}

void Script_debugger::append_trace(const std::string& line, bool current) {
    const int size = static_cast<int>(text.size());
    // The selection may be out of step with the text, so both ends are brought inside it and end
    // is kept from falling before start.
    const int start = std::clamp(selection_start, 0, size);
    const int end = std::clamp(selection_end, start, size);
    // The old values must be read before the replacement removes them; they are compared with the
    // new ones further down.
    const std::vector<std::string> before = traced_values(std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), line);
    const int grown = static_cast<int>(line.size()) - (end - start);

    // The replaced stretch loses its colours; the ones after it move with the text.
    std::vector<Debug_text_run> kept;
    // If characters 10 to 20 are replaced by 16 new ones, grown is 6: a run at 30..35 moves to
    // 36..41, one at 5..8 stays, and one at 12..15 is dropped.
    for (Debug_text_run run : runs) {
        if (run.end <= start) {
            kept.push_back(run);
        } else if (run.start >= end) {
            run.start += grown;
            run.end += grown;
            kept.push_back(run);
        }
    }
    const int line_end = start + static_cast<int>(line.size());
    const Debug_colour plain = current ? debug_current : debug_black;
    const Debug_colour quoted_colour = current ? debug_current_quoted : debug_quoted;
    bool quoted = false;
    int begin = start;
    for (int i = start; i <= line_end; ++i) {
        const bool boundary = i == line_end || line[static_cast<std::size_t>(i - start)] == '"';
        if (!boundary) continue;
        // A quote belongs to the quoted stretch on either side.
        const int stretch_end = quoted ? i + 1 : i;
        if (stretch_end > begin && (quoted || plain != debug_black))
            kept.push_back({begin, std::min(stretch_end, line_end), quoted ? quoted_colour : plain});
        begin = stretch_end;
        quoted = !quoted;
    }
    if (!current) {
        const auto arguments = split_arguments(line);
        const std::vector<std::string> after = traced_values(line);
        // Only arguments with a value both before and after are compared. When x goes from 5 to 7,
        // the stretch " = 7" is marked as changed.
        for (std::size_t k = 1; k < after.size() && k < before.size(); ++k) {
            if (after[k].empty() || before[k].empty() || after[k] == before[k]) continue;
            const std::size_t at = line.find(" = ", arguments[k].first);
            if (at == std::string::npos || at >= arguments[k].second) continue;
            kept.push_back(
                {start + static_cast<int>(at), start + static_cast<int>(arguments[k].second), debug_changed});
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Debug_text_run& a, const Debug_text_run& b) { return a.start < b.start; });
    runs = std::move(kept);
    // The selection now covers the new line, so the trace after the statement replaces the one
    // made before it and can read its values.
    selection_start = start;
    selection_end = line_end;

    const int line_number = static_cast<int>(std::count(text.begin(), text.begin() + start, '\n'));
    const int top = line_height * line_number - 85;
    if (std::abs(top - scroll_top) > box_height * 6 / 10) scroll_top = std::max(top, 0);
}

std::int32_t script_call_breakpoint(int script) {
    if (step_into_call) {
        step_into_call = false;
        return 0;
    }
    const Game* game = current_game;
    if (!game || !game->script_debugging || script < 0 || script >= script_table.count) return -1;
    if (!(game->debug_script_name == script_table.scripts[script].name)) return -1;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(script) << 16) +
                                     static_cast<std::uint32_t>(game->debug_break_line));
}

std::string Statement_block::format_trace_line(int i, const std::int64_t* locals, int& start,
                                               int& end) const {
    start = end = 0;
    if (i < 0 || i >= count) return {};
    // The block of a script is named "script: <name>".
    const char* full = name.c_str();
    const char* space = std::strchr(full, ' ');
    // A block whose name has no space is taken as no script: its trace line is empty, so it runs
    // on without stopping.
    if (!space) return {};
    const Operation& op = operations[i];
    return format_debug_trace(
        script_debugger.text, space + 1, i,
        [&](int k) -> std::int32_t {
            if (k < 0 || k >= op.operand_count) return 0;
            std::int32_t tag = 0;
            const int fault = vm_operand_fault;
            const std::int64_t value = decode_operand(op.operands[k], locals, tag);
            vm_operand_fault = fault; // showing a value never fails the statement
            return static_cast<std::int32_t>(value);
        },
        start, end);
}

// The debugged run: the plain loop, with the stop before each statement the breakpoint or a step asks
// for. Only runs given a breakpoint come here; the others take the fast runner.
bool Statement_block::run_debugged(const Script_context& context, std::int64_t* locals) {
    Loop_stack stack;
    std::int32_t breakpoint = context.breakpoint;
    bool stepping = false;
    bool block_result = true;
    bool else_flag = true;
    int script = -1;
    // The block is recognised by its address in the script table. The index is needed only for
    // step_out; a block that is no script keeps -1.
    for (int s = 0; s < script_table.count; ++s)
        if (&script_table.scripts[s].block == this) script = s;
    for (int i = 0; i < count;) {
        bool stopped = false;
        bool stop_stepping = false;
        if ((breakpoint != -1 && (breakpoint & 0xFFFF) == i) || stepping) {
            int start = 0;
            int end = 0;
            const std::string line = format_trace_line(i, locals, start, end);
            if (!line.empty() && script_debugger.wait_for_key) {
                // A stop turns stepping on by itself, so the next statement stops too unless the
                // key sets stop_stepping.
                stopped = stepping = true;
                script_debugger.selection_start = start;
                script_debugger.selection_end = end;
                script_debugger.append_trace(line, true);
                Game* game = current_game;
                Debugger_key key = script_debugger.wait_for_key();
                // Debugging can be switched off while the wait lasts; whatever key comes back then
                // counts as leave.
                if (game && !game->script_debugging) key = Debugger_key::leave;
                switch (key) {
                case Debugger_key::leave:
                    if (game) game->script_debugging = 0;
                    breakpoint = -1;
                    stop_stepping = true;
                    break;
                case Debugger_key::run_to_end:
                    breakpoint = -1;
                    stop_stepping = true;
                    break;
                case Debugger_key::step_out:
                    // Stepping ends but the chosen breakpoint is armed again, so a loop that comes
                    // back to that line stops there. run_to_end drops the breakpoint for this run,
                    // and leave also turns debugging off in the game.
                    breakpoint = script >= 0 ? script_call_breakpoint(script) : -1;
                    stop_stepping = true;
                    break;
                case Debugger_key::step_into:
                    step_into_call = operations[i].opcode() == op_call_script;
                    break;
                case Debugger_key::next_line:
                    break;
                }
            }
        }
        // The loop has no increment because run_statement moves i itself, so the index is kept for
        // the trace that follows.
        const int at = i;
        vm_current_statement = i;
        const bool statement_result = run_statement(context, locals, stack, i, else_flag);
        // Cleared here as well, in case the statement never asked for a breakpoint; otherwise a
        // later, unrelated call would stop.
        step_into_call = false;
        // Only a statement that ends outside every loop decides the block's result, and a false
        // one ends the block below.
        if (stack.depth == 0) block_result = statement_result;
        if (vm_game_left) return false;
        if (stopped) {
            int start = 0;
            int end = 0;
            // The second trace shows the operands as the statement left them, and its false
            // argument lets append_trace mark the values that changed.
            const std::string line = format_trace_line(at, locals, start, end);
            script_debugger.selection_start = start;
            script_debugger.selection_end = end;
            if (!line.empty()) script_debugger.append_trace(line, false);
            if (stop_stepping) stepping = false;
        }
        if (vm_error_flag > 0) report_block_name(name);
        if (!block_result) break;
    }
    return block_result;
}
