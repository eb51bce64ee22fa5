#include "textlib/TTextParser.h"

#include <algorithm>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/vokrLog.h"
#include "textlib/word_commands.h"

namespace {

// Deeper nesting (shortcut expansions included) would only exhaust the caller's stack.
constexpr int32_t max_nesting = 128;
// Pieces that shortcut expansion may add beyond those of the text itself.
constexpr std::size_t max_expanded_pieces = 1u << 20;

TWordParseObject* flush_blanks(TWordCommand* cmd, Piece_list& list, const char16_t* from,
                               const char16_t* to) {
    if (to <= from) return nullptr;
    TWordParseObject* piece = create_piece(cmd, list, static_cast<int32_t>(to - from), from);
    piece->flags = pfBlanks;
    return piece;
}

void read_open_bracket(Scan_state& s) {
    FetchValidateNextCharacter(s, u'[');
}

// An optional "+" or "-" right after the command letter.
int8_t read_direction(Scan_state& s) {
    Scan_state before = s;
    char16_t c = FetchNextCharacter(s);
    if (c == u'+') return 1;
    if (c == u'-') return -1;
    s = before;
    return 0;
}

void run_sweeps(Parse_run& run) {
    static constexpr Command_class order[] = {
        Command_class::unmodified,  Command_class::shortcut,  Command_class::lookup,
        Command_class::animated,    Command_class::uppercase, Command_class::cases,
        Command_class::gender,      Command_class::integer,   Command_class::integer_name,
        Command_class::preposition, Command_class::base};
    Piece_list& list = run.list;
    int32_t counter = 0;
    bool repeat = true;
    while (repeat) {
        repeat = false;
        bool progress = false;
        for (Command_class kind : order) {
            ++counter;
            std::size_t count = list.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                TWordParseObject& piece = *list[i];
                if ((piece.flags & (pfResolved | pfNonWord | pfMarker)) || piece.pass_stamp >= counter ||
                    !piece.command || piece.command->kind != kind)
                    continue;
                piece.pass_stamp = counter;
                TWordCommand* before = piece.command;
                if (piece.command->apply(piece, list)) {
                    piece.flags |= pfResolved;
                    progress = true;
                } else {
                    repeat = true;
                    if (piece.command != before) progress = true;
                }
                if (list.size() != count) {
                    count = list.size();
                    progress = true;
                    i = static_cast<std::size_t>(-1); // restart; pieces stamped in this pass are skipped
                }
            }
        }
        // Every piece waits on another that cannot settle: more sweeps would change nothing.
        if (repeat && !progress) raise_text_error("ParseString: text could not be settled.");
    }
}

std::string failure_detail(const char16_t* text, int32_t count, const Scan_state& at) {
    int32_t n = 0;
    while (n < count && text[n])
        ++n;
    int32_t m = 0;
    while (m < 20 && m < at.count && at.pos[m])
        ++m;
    return "\r\nFailed to parse: " + to_utf8(std::u16string_view(text, static_cast<std::size_t>(n))) +
           "\r\nFailed position: " + to_utf8(std::u16string_view(at.pos, static_cast<std::size_t>(m))) +
           "...";
}

} // namespace

bool TTextParser::parse(const char16_t* text, int32_t limit, std::u16string& result) const {
    result.clear();
    if (!text || limit <= 0) return false;
    // The count takes in the terminator, so a command cut short reads it (and fails) but never
    // anything after it.
    int32_t count = 0;
    while (count < limit && text[count])
        ++count;
    if (count < limit) ++count;

    Parse_run run{*this, {}, nullptr, 0};
    run.list.reserve(100);
    run.max_pieces = 2 * static_cast<std::size_t>(count) + max_expanded_pieces;
    Scan_state s{text, count};
    run.top = &s;
    TWordCommand top(run, nullptr, Command_class::base);
    try {
        top.parse_body(s, run.list);
        run_sweeps(run);
        if (top.nested.empty()) return false;
        std::size_t total = 0;
        for (const auto& piece : run.list)
            if (!(piece->flags & pfMarker)) total += static_cast<std::size_t>(piece->text_length());
        result.reserve(total);
        for (const auto& piece : run.list)
            if (!(piece->flags & pfMarker))
                result.append(piece->text(), static_cast<std::size_t>(piece->text_length()));
        return true;
    } catch (const Exception& e) {
        throw EParseError(e.message(), failure_detail(text, count, s));
    }
}

TWordCommand::TWordCommand(Parse_run& run, TWordCommand* parent, Command_class kind)
    : root(parent ? parent->root : this), parent(parent), parser(run), depth(parent ? parent->depth + 1 : 0),
      kind(kind) {}

std::unique_ptr<TWordCommand> TWordCommand::create_nested(char16_t letter) {
    if (letter >= u'0' && letter <= u'9') return std::make_unique<TWordCommandShortcut>(parser, this);
    switch (letter) {
    case u'#':
        return std::make_unique<TWordCommandSplit>(parser, this);
    case u'A':
    case u'a':
        return std::make_unique<TWordCommandAnimated>(parser, this);
    case u'C':
    case u'c':
        return std::make_unique<TWordCommandUppercase>(parser, this);
    case u'D':
    case u'd':
        return std::make_unique<TWordCommandPreposition>(parser, this);
    case u'I':
    case u'i':
        return std::make_unique<TWordCommandInteger>(parser, this);
    case u'L':
    case u'l':
        return std::make_unique<TWordCommandIntegerName>(parser, this);
    case u'P':
    case u'p':
        return std::make_unique<TWordCommandCases>(parser, this);
    case u'R':
    case u'r':
        return std::make_unique<TWordCommandGender>(parser, this);
    case u'T':
    case u't':
        return std::make_unique<TWordCommandLookup>(parser, this);
    case u'U':
    case u'u':
        return std::make_unique<TWordCommandUnmodified>(parser, this);
    default:
        return nullptr;
    }
}

TWordParseObject* TWordCommand::parse_body(Scan_state& s, Piece_list& list) {
    return ParseString(this, s, list);
}

bool TWordCommand::apply(TWordParseObject&, Piece_list&) {
    return true;
}

bool TWordCommand::pass_up(TWordParseObject& piece) {
    piece.command = parent;
    return false;
}

TWordParseObject* TWordCommand::create_marker(Piece_list& list, int32_t marker_length,
                                              const char16_t* source) {
    TWordParseObject* marker = create_piece(this, list, marker_length, source);
    marker->flags = pfSyntax;
    return marker;
}

TWordParseObject* create_piece(TWordCommand* command, Piece_list& list, int32_t length,
                               const char16_t* source) {
    TWordCommand* root = command->root;
    if (list.size() >= command->parser.max_pieces)
        raise_text_error("ParseString: shortcuts expand to too many pieces.");
    auto piece = std::make_unique<TWordParseObject>();
    piece->command = command;
    piece->length = length;
    piece->source = source;
    piece->group = root->group;
    std::size_t at = std::min(static_cast<std::size_t>(std::max(root->insertion_index, 0)), list.size());
    piece->index = static_cast<int32_t>(at);
    TWordParseObject* result = piece.get();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(piece));
    for (std::size_t i = at + 1; i < list.size(); ++i)
        list[i]->index = static_cast<int32_t>(i);
    root->insertion_index = static_cast<int32_t>(at) + 1;
    return result;
}

TWordParseObject* ParseString(TWordCommand* cmd, Scan_state& s, Piece_list& list) {
    const char16_t control = cmd->parser.parser.conversion.control_character();
    for (;;) {
        const char16_t* blanks = s.pos;
        Lexem lexem = FetchNextLexem(s);
        if (lexem.length == 0) {
            flush_blanks(cmd, list, blanks, s.pos);
            return nullptr;
        }
        flush_blanks(cmd, list, blanks, lexem.start);
        if (lexem.start[0] == control) {
            // Go on right after the control character, whatever lexeme it began.
            s.count += static_cast<int32_t>(s.pos - (lexem.start + 1));
            s.pos = lexem.start + 1;
            if (s.count <= 0)
                raise_text_error("ParseString: command terminates after the control character.");
            std::unique_ptr<TWordCommand> created = cmd->create_nested(*s.pos);
            if (!created)
                raise_text_error("ParseString: Unable to create nested command (unknown command letter?).");
            if (created->depth > max_nesting)
                raise_text_error("ParseString: commands are nested too deeply.");
            TWordCommand* command = created.get();
            cmd->nested.push_back(std::move(created));
            ++s.pos;
            --s.count;
            command->control_position = lexem.start;
            TWordParseObject* piece = command->parse_body(s, list);
            command->length = static_cast<int32_t>(s.pos - lexem.start);
            if (piece) piece->length = static_cast<int32_t>(s.pos - piece->source);
            continue;
        }
        if (lexem.length == 1 && lexem.start[0] == u']') {
            if (!cmd->parent) continue; // a stray closing bracket at the top level vanishes
            TWordParseObject* marker = create_piece(cmd, list, 0, lexem.start);
            marker->flags = pfSyntax;
            return marker;
        }
        TWordParseObject* piece = create_piece(cmd, list, lexem.length, lexem.start);
        char16_t c = lexem.start[0];
        piece->flags = pfWord;
        if (lexem.length == 1 && !is_ascii_alnum(c) && c <= 255) piece->flags |= pfNonWord;
    }
}

TWordParseObject* find_neighbour(const TWordParseObject& piece, const Piece_list& list, int step) {
    for (std::ptrdiff_t i = piece.index + step; i >= 0 && static_cast<std::size_t>(i) < list.size();
         i += step) {
        TWordParseObject* p = list[static_cast<std::size_t>(i)].get();
        if (p->group == piece.group && !(p->flags & pfNonWord)) return p;
    }
    return nullptr;
}

const uint8_t* find_record(TWordParseObject& piece, const TTextParser& parser, std::u16string_view lowered) {
    if (piece.record) return piece.record;
    if ((piece.flags & (pfWord | pfNonWord | pfMarker)) != pfWord) return nullptr;
    if (lowered.empty()) {
        std::u16string text(piece.text(), static_cast<std::size_t>(piece.text_length()));
        parser.conversion.to_lower(text);
        piece.record = parser.dictionary.find_entry(text.data(), static_cast<int32_t>(text.size()));
    } else {
        piece.record = parser.dictionary.find_entry(lowered.data(), static_cast<int32_t>(lowered.size()));
    }
    return piece.record;
}

// --- the simpler commands ---

TWordParseObject* TWordCommandSplit::parse_body(Scan_state& s, Piece_list& list) {
    char16_t c = FetchNextCharacter(s);
    if (c == u'+')
        root->group = root->group < INT32_MAX ? root->group + 1 : root->group;
    else if (c == u'-')
        root->group = std::max(root->group - 1, 0);
    else if (is_ascii_digit(c))
        root->group = c - u'0';
    else
        raise_text_error(
            "ParseString: ^# command target is not specified. \"+-\" or \"0\" through \"9\" index "
            "expected.");
    return create_marker(list, 0, control_position);
}

TWordParseObject* TWordCommandShortcut::parse_body(Scan_state& s, Piece_list& list) {
    --s.pos; // the digit begins the token
    ++s.count;
    key = FetchToken(s);
    TWordParseObject* marker = create_marker(list, 0, control_position);
    const std::u16string* text = parser.parser.dictionary.shortcuts.find(key);
    if (!text) {
        if (log_enabled())
            write_log_line(
                format_message("Shortcut definition could not be found: \"%s\"", {token_text(key)}));
    } else if (!text->empty()) {
        for (TWordCommand* p = parent; p; p = p->parent)
            if (p->kind == Command_class::shortcut && static_cast<TWordCommandShortcut*>(p)->key == key)
                raise_text_error("ParseString: Recursive shortcut usage: %s", {token_text(key)});
        Scan_state inner{text->data(), static_cast<int32_t>(text->size())};
        ParseString(this, inner, list);
    }
    return marker;
}

bool TWordCommandShortcut::apply(TWordParseObject& piece, Piece_list&) {
    return pass_up(piece);
}

TWordParseObject* TWordCommandLookup::parse_body(Scan_state& s, Piece_list& list) {
    key = FetchToken(s);
    if (!key) raise_text_error("ParseString: ^T command expects shortcut token identifier");
    const std::u16string* text = parser.parser.dictionary.shortcuts.find(key);
    if (!text || text->empty())
        raise_text_error("ParseString: ^T command shortcut tag could not be found: %s", {token_text(key)});
    value_text = text->data();
    value_length = static_cast<int32_t>(text->size());
    read_open_bracket(s);
    create_marker(list, static_cast<int32_t>(s.pos - control_position), control_position);
    return ParseString(this, s, list);
}

bool TWordCommandLookup::apply(TWordParseObject& piece, Piece_list& list) {
    pass_up(piece);
    const TConversion& conversion = parser.parser.conversion;
    Scan_state items{value_text, value_length};
    while (items.count > 0) {
        const char16_t* name = items.pos;
        int32_t left = items.count;
        int32_t name_length = FetchUntilCharacter(items, u'=');
        if (name_length == 0 || left - items.count == name_length) break; // empty name or no "=" left
        const char16_t* value = items.pos;
        int32_t value_units = FetchUntilCharacter(items, u',');
        if (name_length != piece.text_length() ||
            conversion.compare(name, name_length, piece.text(), piece.text_length(), true) != 0)
            continue;
        // The value's pieces take the word's place and its group.
        root->insertion_index = piece.index;
        int32_t group = root->group;
        root->group = piece.group;
        Scan_state inner{value, value_units};
        ParseString(parent, inner, list);
        root->group = group;
        piece.flags = pfSyntax;
        return false;
    }
    if (log_enabled())
        write_log_line(format_message(
            "Lookup name for shortcut \"%s\" could not be found: \"%s\"",
            {token_text(key),
             to_utf8(std::u16string_view(piece.text(), static_cast<std::size_t>(piece.text_length())))}));
    return false;
}

TWordParseObject* TWordCommandAnimated::parse_body(Scan_state& s, Piece_list& list) {
    char16_t c = FetchNextCharacter(s);
    if (c == u'+' || c == u'Y' || c == u'y')
        animate = true;
    else if (c == u'-' || c == u'N' || c == u'n')
        animate = false;
    else
        raise_text_error("ParseString: ^A command parameter is not specified, expecting one from \"yn+-\" "
                         "characters...");
    read_open_bracket(s);
    create_marker(list, static_cast<int32_t>(s.pos - control_position), control_position);
    return ParseString(this, s, list);
}

bool TWordCommandAnimated::apply(TWordParseObject& piece, Piece_list&) {
    piece.flags |= animate ? pfAnimate : pfInanimate;
    return pass_up(piece);
}

TWordParseObject* TWordCommandUppercase::parse_body(Scan_state& s, Piece_list& list) {
    Scan_state before = s;
    char16_t c = FetchNextCharacter(s);
    if (c == u'L')
        upper = first_only = false;
    else if (c == u'U')
        first_only = false;
    else if (c == u'l')
        upper = false;
    else if (c != u'u')
        s = before;
    read_open_bracket(s);
    create_marker(list, static_cast<int32_t>(s.pos - control_position), control_position);
    return ParseString(this, s, list);
}

bool TWordCommandUppercase::apply(TWordParseObject& piece, Piece_list&) {
    const TConversion& conversion = parser.parser.conversion;
    std::u16string text(piece.text(), static_cast<std::size_t>(piece.text_length()));
    if (!text.empty()) {
        if (first_only)
            text[0] = upper ? conversion.to_upper_unit(text[0]) : conversion.to_lower_unit(text[0]);
        else if (upper)
            conversion.to_upper(text);
        else
            conversion.to_lower(text);
    }
    piece.replacement = std::move(text);
    return pass_up(piece);
}

TWordParseObject* TWordCommandUnmodified::parse_body(Scan_state& s, Piece_list& list) {
    read_open_bracket(s);
    create_marker(list, static_cast<int32_t>(s.pos - control_position), control_position);
    return ParseString(this, s, list);
}

bool TWordCommandUnmodified::apply(TWordParseObject& piece, Piece_list&) {
    piece.flags |= pfUnmodified;
    return pass_up(piece);
}

TWordParseObject* TWordCommandCases::parse_body(Scan_state& s, Piece_list& list) {
    static constexpr char16_t letters[] = u"IRDVTP";
    char16_t c = FetchNextCharacter(s);
    char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    const char16_t* found = upper ? std::char_traits<char16_t>::find(letters, 6, upper) : nullptr;
    if (!found)
        raise_text_error(
            "ParseString: ^P command with invalid or unspecified case letter, one from \"IRDVTP\" "
            "character expected.");
    case_index = static_cast<uint8_t>(found - letters);
    read_open_bracket(s);
    create_marker(list, static_cast<int32_t>(s.pos - control_position), control_position);
    return ParseString(this, s, list);
}

TWordParseObject* TWordCommandPreposition::parse_body(Scan_state& s, Piece_list& list) {
    read_open_bracket(s);
    Lexem word = FetchNextLexem(s);
    if (word.length == 0) raise_text_error("ParseString: ^D command has no body");
    FetchValidateNextCharacter(s, u']');
    TWordParseObject* marker = create_marker(list, 0, control_position);
    create_piece(this, list, word.length, word.start)->flags = 0;
    return marker;
}

TWordParseObject* TWordCommandInteger::parse_body(Scan_state& s, Piece_list& list) {
    read_open_bracket(s);
    Lexem number = FetchNextLexem(s);
    if (number.length == 0) raise_text_error("ParseString: ^I command has no token within.");
    FetchValidateLexemCharacter(s, u']');
    TWordParseObject* marker = create_marker(list, 0, control_position);
    create_piece(this, list, number.length, number.start)->flags = 0;
    return marker;
}

bool TWordCommandInteger::apply(TWordParseObject& piece, Piece_list&) {
    const char16_t* text = piece.text();
    int32_t n = piece.text_length();
    int32_t i = 0;
    if (n > 0 && (text[0] == u'+' || text[0] == u'-')) ++i;
    bool fraction = false;
    for (; i < n; ++i) {
        char16_t c = text[i];
        if (c == u'.' || c == u',') {
            ++separator_count;
            fraction = true;
        } else if (is_ascii_digit(c)) {
            uint32_t& part = fraction ? fraction_part : integer_part;
            part = part * 10u + static_cast<uint32_t>(c - u'0');
        }
    }
    return true;
}

TWordParseObject* TWordCommandIntegerName::parse_body(Scan_state& s, Piece_list& list) {
    direction = read_direction(s);
    read_open_bracket(s);
    for (int k = 0; k < 4; ++k) {
        Lexem field = FetchNextField(s);
        forms[k] = {field.start, field.length};
        if (k < 3) FetchValidateNextCharacter(s, u';');
    }
    FetchValidateNextCharacter(s, u']');
    TWordParseObject* marker = create_marker(list, 0, control_position);
    create_piece(this, list, 0, forms[0].start);
    return marker;
}

TWordParseObject* TWordCommandGender::parse_body(Scan_state& s, Piece_list& list) {
    direction = read_direction(s);
    read_open_bracket(s);
    for (int k = 0; k < 5; ++k) {
        Lexem field = FetchNextField(s);
        forms[k] = {field.start, field.length};
        char16_t c = FetchNextCharacter(s);
        if (c == u']') break;
        if (k == 4) raise_character_expected(u']');
        if (c != u';') raise_character_expected(u';');
    }
    TWordParseObject* marker = create_marker(list, 0, control_position);
    create_piece(this, list, 0, forms[0].start);
    return marker;
}
