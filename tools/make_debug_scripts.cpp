// make_debug_scripts <output folder> <scripts.txt> <strings.txt> <Opcodes.h>: writes the module's
// script names (ID_scripts.py) and its scripts as statement text (debug_scripts.py) for the script
// debugger, as a module's build tools would. Opcode names come from the engine's opcode list; operands
// are written as the module's sources name them (registers, "$" globals, ":" locals, "str_" strings), so
// the debugger shows their values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An operand packs a kind tag above bit 56 and a value in its low 32 bits, so register 5 is stored
// as (1 << 56) + 5.
constexpr int tag_shift = 56;
constexpr std::int64_t tag_register = 1;
constexpr std::int64_t tag_global = 2;
constexpr std::int64_t tag_string = 3;
constexpr std::int64_t tag_local = 17;
constexpr std::int64_t tag_quick_string = 22;
// The opcode word carries its modifiers in the two top bits. 0x80000001 is opcode 1 negated, and
// 0xC0000001 is the same opcode with both flags set.
constexpr std::uint32_t negate_flag = 0x80000000u;
constexpr std::uint32_t or_next_flag = 0x40000000u;
constexpr std::uint32_t opcode_mask = 0x0FFFFFFFu;
constexpr int opcode_call_script = 1;
// Upper limit for each count read from a file, so a damaged number ends the run with a message
// instead of asking for a huge vector.
constexpr long long max_count = 100000;

struct Statement {
    std::uint32_t opcode = 0;
    std::vector<std::int64_t> operands;
};

struct Script {
    std::string name;
    std::vector<Statement> statements;
};

// Ends the whole process with status 1, so callers need no error path after it. Files already
// written stay on disk.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "make_debug_scripts: %s\n", why.c_str());
    std::exit(1);
}

std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The range check has to come before the callers cast to std::size_t, where a negative count would
// turn into an enormous size. Zero is accepted and gives an empty list.
long long read_count(std::istream& in, const char* what) {
    long long n = -1;
    if (!(in >> n) || n < 0 || n > max_count) fail(std::string("bad count of ") + what);
    return n;
}

std::vector<Script> read_scripts(const std::string& path) {
    std::istringstream in(read_all(path));
    std::string word;
    int version = 0;
    // Both leading words go into the same variable and are dropped; only the version number
    // decides whether the file is accepted.
    if (!(in >> word >> word >> version) || version != 1) fail(path + " is not a scripts file of version 1");
    // A script's position here is its number: main writes it to ID_scripts.py and uses it to
    // resolve call operands, so the file's order must be kept.
    std::vector<Script> scripts(static_cast<std::size_t>(read_count(in, "scripts")));
    for (Script& script : scripts) {
        // Read only to step over the field; the statement count follows it.
        double interval = 0;
        if (!(in >> script.name >> interval)) fail("a script without a name in " + path);
        script.statements.resize(static_cast<std::size_t>(read_count(in, "statements")));
        for (Statement& statement : script.statements) {
            // Read wider than 32 bits because a flagged opcode such as 2147483649 (0x80000001)
            // overflows a signed int. The cast then keeps the low 32 bits, so the same word
            // written as -2147483647 gives an equal result.
            long long opcode = 0;
            if (!(in >> opcode)) fail("a statement without an opcode in " + script.name);
            statement.opcode = static_cast<std::uint32_t>(opcode);
            statement.operands.resize(static_cast<std::size_t>(read_count(in, "operands")));
            for (std::int64_t& operand : statement.operands)
                if (!(in >> operand)) fail("a missing operand in " + script.name);
        }
    }
    return scripts;
}

// Returns the ids in file order, so a string operand's value indexes them directly. Each text must
// be one token without blanks, since the extraction stops at whitespace and the next id is
// expected right after it.
std::vector<std::string> read_string_ids(const std::string& path) {
    std::istringstream in(read_all(path));
    std::string word;
    int version = 0;
    if (!(in >> word >> word >> version)) fail(path + " is not a strings file");
    std::vector<std::string> ids(static_cast<std::size_t>(read_count(in, "strings")));
    for (std::string& id : ids)
        if (!(in >> id >> word)) fail("a string without its text in " + path);
    return ids;
}

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every "op_<name> = <number>," of the opcode list; the first name a number gets is kept.
std::map<std::uint32_t, std::string> read_opcode_names(const std::string& path) {
    std::map<std::uint32_t, std::string> names;
    const std::string text = read_all(path);
    for (std::size_t at = text.find("op_"); at != std::string::npos; at = text.find("op_", at + 1)) {
        // Skips matches inside a longer word, such as the "op_" in "loop_start".
        if (at > 0 && is_word(text[at - 1])) continue;
        std::size_t i = at + 3;
        while (i < text.size() && is_word(text[i]))
            ++i;
        const std::string name = text.substr(at + 3, i - at - 3);
        while (i < text.size() && text[i] == ' ')
            ++i;
        // Mentions of an opcode without an assignment are passed over. Only spaces may stand
        // between the name, the sign and the number.
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // At most nine digits are taken, so the value always fits 32 bits. A hexadecimal value
        // stops at its "x" and is skipped, because a comma must follow the digits directly.
        if (i == digits || i - digits > 9 || i >= text.size() || text[i] != ',') continue;
        names.emplace(static_cast<std::uint32_t>(std::stoul(text.substr(digits, i - digits))), name);
    }
    return names;
}

// Anything below 1 << 56, negative numbers included, is a plain number. Testing this first
// matters: the sign bits of -1 would otherwise read as tag 127. As an example, 72057594037927941
// is (1 << 56) + 5 and becomes reg5.
std::string operand_text(std::int64_t operand, const std::vector<std::string>& strings) {
    if (operand < (std::int64_t{1} << tag_shift)) return std::to_string(operand);
    const std::int64_t tag = (operand >> tag_shift) & 0x7F;
    const std::int64_t n = operand & 0xFFFFFFFF;
    switch (tag) {
    case tag_register:
        return "reg" + std::to_string(n);
    case tag_global:
        return "\"$global_" + std::to_string(n) + "\"";
    case tag_local:
        return "\":local_" + std::to_string(n) + "\"";
    case tag_string:
        // An index past the end of the list falls through to a numbered name instead of reading
        // outside the vector.
        if (n < static_cast<std::int64_t>(strings.size()))
            return "\"" + strings[static_cast<std::size_t>(n)] + "\"";
        return "\"str_" + std::to_string(n) + "\"";
    case tag_quick_string:
        return "\"@quick_" + std::to_string(n) + "\"";
    default:
        // An unlisted tag keeps both its tag and its value in the text, so the operand can still
        // be identified.
        return "\"tag" + std::to_string(tag) + "_" + std::to_string(n) + "\"";
    }
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    // A file that failed to open also fails the insertion. The explicit flush brings out errors,
    // such as a full disk, that the destructor would swallow.
    if (!(file << text) || !file.flush()) fail("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) fail("usage: make_debug_scripts <output folder> <scripts.txt> <strings.txt> <Opcodes.h>");
    const std::filesystem::path folder = argv[1];
    // All three inputs are parsed before anything is written, so a malformed one leaves earlier
    // output untouched.
    const std::vector<Script> scripts = read_scripts(argv[2]);
    const std::vector<std::string> strings = read_string_ids(argv[3]);
    const std::map<std::uint32_t, std::string> opcode_names = read_opcode_names(argv[4]);
    std::error_code error;
    // The error code is not examined here: if the folder cannot be made, the first write_file
    // fails and reports the path.
    std::filesystem::create_directories(folder, error);

    std::string ids;
    for (std::size_t i = 0; i < scripts.size(); ++i)
        ids += "script_" + scripts[i].name + " = " + std::to_string(i) + "\n";
    write_file(folder / "ID_scripts.py", ids);

    std::string text =
        "# The module's scripts, one statement per entry (made from scripts.txt).\n\nscripts = [\n";
    for (const Script& script : scripts) {
        text += "  (\"" + script.name + "\",\n   [\n";
        for (const Statement& statement : script.statements) {
            // The flags must be stripped before the lookup, as the name table is keyed by bare
            // numbers; they return as text prefixes below.
            const std::uint32_t opcode = statement.opcode & opcode_mask;
            text += "     (";
            if (statement.opcode & negate_flag) text += "neg|";
            if (statement.opcode & or_next_flag) text += "this_or_next|";
            const auto name = opcode_names.find(opcode);
            // An opcode missing from the list is written as its number, so the statement is still
            // shown.
            text += name != opcode_names.end() ? name->second : std::to_string(opcode);
            for (std::size_t k = 0; k < statement.operands.size(); ++k) {
                const std::int64_t operand = statement.operands[k];
                const std::int64_t index = operand & 0xFFFFFFFF;
                // The first operand of a script call is a script's index, which operand_text would
                // show as a bare number: 3 becomes "script_" and the fourth script's name. An
                // index outside the list takes the ordinary path.
                if (opcode == opcode_call_script && k == 0 &&
                    index < static_cast<std::int64_t>(scripts.size()))
                    text += ", \"script_" + scripts[static_cast<std::size_t>(index)].name + "\"";
                else
                    text += ", " + operand_text(operand, strings);
            }
            text += "),\n";
        }
        text += "   ]),\n";
    }
    text += "]\n";
    write_file(folder / "debug_scripts.py", text);
    return 0;
}
