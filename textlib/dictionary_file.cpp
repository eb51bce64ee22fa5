// Reader of the ".dic" file: UTF-16 little-endian text with a byte-order mark, in sections.
#include <cstring>

#include "textlib/TDictionary.h"
#include "textlib/baseclass.h"
#include "textlib/scanner.h"

namespace {

// Little-endian files store it as the bytes FF FE; with the two bytes swapped the unit would read
// 0xFFFE and the file would be refused.
constexpr char16_t byte_order_mark = 0xFEFF;

bool is_line_end(char16_t c) {
    return c == u'\n' || c == u'\r';
}

// A case mask: prefix, "*" and suffix, or "*" and suffix.
void read_case_mask(Scan_state& s, TCaseStruct& target) {
    // Lexemes go to the prefix until a star is met, and the first one after it becomes the suffix
    // and ends the mask: "po*mu" gives prefix "po" and suffix "mu", "*mu" leaves the prefix
    // untouched.
    bool suffix = false;
    for (;;) {
        Lexem l = FetchNextLexem(s);
        // Running out of line before a suffix is an error, so a mask that is returned has a suffix
        // of at least one unit.
        if (l.length == 0) raise_text_error("Error processing case masks.");
        bool star = l.length == 1 && *l.start == u'*';
        if (star) {
            suffix = true;
            continue;
        }
        TCaseMask& mask = suffix ? target.suffix : target.prefix;
        mask.text.assign(l.start, static_cast<std::size_t>(l.length));
        mask.length = l.length;
        if (suffix) return;
    }
}

} // namespace

// The path travels along for error messages; the parsing itself works on the bytes alone.
void TDictionary::load_file(const std::string& path) {
    std::string data = read_whole_file(path);
    load_bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size(), path);
}

// Decodes the bytes into units, cuts them into lines and gives each to treat_line. The current
// section, the tree positions and an open shortcut are members, so they carry over from line to
// line. When a line raises, what earlier lines added stays in the dictionary.
void TDictionary::load_bytes(const uint8_t* data, std::size_t size, const std::string& path) {
    // Whole units only, then a zero unit that ends the text.
    std::u16string units(size / 2, u'\0');
    // Low byte first: the bytes 1A 04 give 0x041A. An odd last byte is dropped, so 7 bytes give 3
    // units.
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // The empty test has to come first, since units[0] is read right after it.
    if (units.empty() || units[0] != byte_order_mark)
        raise_text_error("%s file must be in UNICODE TEXT format", {path});

    const char16_t* text = units.c_str();
    std::size_t end = units.size();
    std::size_t i = 1;
    int line_number = 0;
    std::u16string_view last_line;
    // Raises the error anew with the path, the line number and the text of the line, so a fault
    // deep in a parser can be found in the file.
    auto wrap = [&](const Exception& e, int number, std::u16string_view line) {
        raise_text_error("Error processing \"%s\" on line %d\r\n%s\r\n%s",
                         {path, number, e.message(), to_utf8(line)});
    };
    while (i < end && text[i] != 0) {
        std::size_t start = i;
        while (i < end && text[i] != 0 && !is_line_end(text[i]))
            ++i;
        std::u16string_view line(text + start, i - start);
        if (i < end && is_line_end(text[i])) {
            // LF followed by CRs, or CR followed by LFs, is one line end.
            char16_t other = text[i] == u'\n' ? u'\r' : u'\n';
            ++i;
            while (i < end && text[i] == other)
                ++i;
        }
        // Counted before the line is treated, so numbers start at 1, and empty and comment lines
        // count too.
        ++line_number;
        last_line = line;
        try {
            // The line points into the local units buffer, which is gone when load_bytes returns;
            // whatever a handler keeps must be copied.
            treat_line(line.data(), static_cast<int32_t>(line.size()));
        } catch (const Exception& e) {
            wrap(e, line_number, line);
        }
    }
    if (shortcut_open_) {
        try {
            // Thrown just to be caught below, so that this error gets the same wrapping as the
            // others, with the last line read as its place.
            raise_text_error("Unterminated SHORTCUT: %s", {token_text(open_shortcut_key_)});
        } catch (const Exception& e) {
            wrap(e, line_number, last_line);
        }
    }
}

// Skips empty lines and "/" comments, lets a "[" line switch the section and passes other lines to
// the handler of the current section. These tests come before the section is looked at, so they
// hold inside an open "{" shortcut as well: such lines do not become part of its text.
void TDictionary::treat_line(const char16_t* line, int32_t n) {
    if (n == 0 || line[0] == u'/') return;
    if (line[0] == u'[') {
        std::string header = to_utf8(std::u16string_view(line, static_cast<std::size_t>(n)));
        bool case_or_gender = true;
        // Headers are compared whole and with their case, so a trailing blank makes one unknown.
        if (header == "[NOON-CASES]" || header == "[ADJ-CASES]") {
            section_ = Section::cases;
            current_kind_ = header == "[NOON-CASES]" ? 0 : 1;
        } else if (header == "[NOON-GENDER]" || header == "[ADJ-GENDER]") {
            section_ = Section::gender;
            // Each header starts again at the root, but the nodes already in the tree stay, so a
            // section may be given in several pieces.
            current_gender_node_ = &genders.roots[header == "[NOON-GENDER]" ? 0 : 1];
        } else {
            case_or_gender = false;
            if (header == "[PREPOSITIONS]") {
                section_ = Section::prepositions;
                current_preposition_node_ = &prepositions;
            } else if (header == "[DICTIONARY]" || header == "[NAMES]") {
                section_ = Section::words;
                // Both values have the two gender bits of 0xC0 set, which stands for "no gender
                // given" until a letter in add_word_line replaces them.
                word_flags_ = header == "[NAMES]" ? 0xC4 : 0xC0;
                // Sorting must come before the first word, because each word record stores its
                // pattern as an index into the sorted list. It runs once, however many word
                // sections follow.
                if (!words_started_) sort_patterns();
                words_started_ = true;
            } else if (header == "[SHORTCUTS]") {
                section_ = Section::shortcuts;
            } else {
                raise_text_error("Unknown section encountered.");
            }
        }
        // A pattern or ending added now would come too late for the words already stored: their
        // gender and pattern index were settled when they were read.
        if (case_or_gender && words_started_)
            raise_text_error("CASE and GENDER sections should be located before any dictionary words.");
        return;
    }
    switch (section_) {
    case Section::none:
        raise_text_error("Data encountered but no section defined.");
    case Section::cases:
        return add_case_line(line, n);
    case Section::gender:
        return add_gender_line(line, n);
    case Section::prepositions:
        return AddToPreposition(line, n);
    case Section::words:
        return add_word_line(line, n);
    case Section::shortcuts:
        return AddToShortcuts(line, n);
    }
}

// Orders each list by the length of the first case's suffix, then by that of its prefix, shortest
// first: suffix lengths 3, 1, 2 become 1, 2, 3.
void TDictionary::sort_patterns() {
    for (Pattern_list& list : cases.lists)
        sort_list(list, [](const TCaseObject& a, const TCaseObject& b) {
            if (a.cases[0].suffix.length != b.cases[0].suffix.length)
                return a.cases[0].suffix.length < b.cases[0].suffix.length ? -1 : 1;
            if (a.cases[0].prefix.length != b.cases[0].prefix.length)
                return a.cases[0].prefix.length < b.cases[0].prefix.length ? -1 : 1;
            // Ties are left to the exchanges of sort_list, so the order in which patterns were
            // read also affects their final index.
            return 0;
        });
}

// A line holds flag letters up to the first blank, then the case masks. Without a gender letter
// the gender is 0, and of several letters the last one counts. A line that ends before a blank
// raises in FetchNextCharacter.
void TDictionary::add_case_line(const char16_t* line, int32_t n) {
    Scan_state s{line, n};
    int gender = 0;
    bool indeclinable = false;
    for (;;) {
        char16_t c = FetchNextCharacter(s);
        if (c <= 32) break;
        switch (c) {
        case u'M':
        case u'm':
            gender = 0;
            break;
        case u'F':
        case u'f':
            gender = 1;
            break;
        case u'U':
        case u'u':
            gender = 2;
            break;
        case u'-':
            indeclinable = true;
            break;
        default:
            raise_text_error("Invalid flags field, expected \"MFU\" letters or \"-\".");
        }
    }
    auto pattern = std::make_unique<TCaseObject>();
    pattern->indeclinable = indeclinable;
    // An indeclinable pattern has a single mask. It fills cases[0], the entry sort_patterns
    // compares, so both sorts of pattern can share a list.
    for (int c = 0; c < (indeclinable ? 1 : 6); ++c)
        read_case_mask(s, pattern->cases[c]);
    // The seventh mask is optional. Looking ahead on a copy leaves s in front of the mask, so
    // read_case_mask can read it from its start.
    Scan_state peek = s;
    if (FetchNextLexem(peek).length > 0) read_case_mask(s, pattern->cases[6]);
    // Three lists for each kind, in the order M, F, U: an adjective pattern with "F" goes to 1 * 3
    // + 1 = 4.
    Pattern_list& list = cases.lists[current_kind_ * 3 + gender];
    // Word records keep the index in one byte, so the length of a list has to stay bounded.
    if (list.size() >= max_patterns) raise_text_error("Too many cases specified for the gender.");
    list.push_back(std::move(pattern));
}

// Builds the tree one character per line: the leading dashes give the depth, then comes the
// character, then optionally ";" and a gender letter for that node. The letters F, M, U and "?"
// are taken as genders wherever they stand, so they cannot be node characters. A line with no
// character of its own sets the gender of the node added last.
void TDictionary::add_gender_line(const char16_t* line, int32_t n) {
    Scan_state s{line, n};
    int32_t depth = 0;
    bool closed = false, added = false;
    for (;;) {
        char16_t c = FetchNextLexemCharacter(s);
        switch (c) {
        case 0:
            return;
        case u'-':
            // Stops at the largest value, since signed overflow would be undefined.
            depth = depth < INT32_MAX ? depth + 1 : depth;
            break;
        case u';':
            closed = true;
            break;
        case u'?':
            // 192 has both gender bits set, the same "not known" state a word starts with; 64, 0
            // and 128 match the flags 0x40, 0x00 and 0x80 of add_word_line.
            current_gender_node_->gender = 192;
            return;
        case u'F':
        case u'f':
            current_gender_node_->gender = 64;
            return;
        case u'M':
        case u'm':
            current_gender_node_->gender = 0;
            return;
        case u'U':
        case u'u':
            current_gender_node_->gender = 128;
            return;
        default: {
            if (closed || added) raise_text_error("Invalid gender sequence detected.");
            TGenderNode* at = current_gender_node_;
            // Climbs from the last node to the nearest ancestor no deeper than the dash count:
            // from depth 3, a line with one dash climbs to depth 1 and the new node gets depth 2.
            // Too many dashes do no harm to the tree, as the node then simply goes under the last
            // one.
            while (at->depth > depth)
                at = at->parent;
            auto node = std::make_unique<TGenderNode>();
            node->character = c;
            node->depth = at->depth + 1;
            node->parent = at;
            // The plain pointer is taken before ownership moves to the parent; the node itself
            // stays where it is on the heap.
            current_gender_node_ = node.get();
            at->children.push_back(std::move(node));
            added = true;
        }
        }
    }
}

// Grows its tree as add_gender_line does, but what follows the ";" is three fields: case letters,
// a condition character and a replacement. They are stored on the current node, which is the one
// just added or, when the line has no character, that of an earlier line.
void TDictionary::AddToPreposition(const char16_t* line, int32_t n) {
    Scan_state s{line, n};
    int32_t depth = 0;
    bool added = false;
    for (;;) {
        char16_t c = FetchNextLexemCharacter(s);
        if (c == 0) return;
        if (c == u'-') {
            depth = depth < INT32_MAX ? depth + 1 : depth;
            continue;
        }
        if (c != u';') {
            if (added) raise_text_error("Invalid preposition sequence detected.");
            TGenderNode* at = current_preposition_node_;
            while (at->depth > depth)
                at = at->parent;
            auto node = std::make_unique<TPrepositionNode>();
            node->character = c;
            node->depth = at->depth + 1;
            node->parent = at;
            current_preposition_node_ = node.get();
            at->children.push_back(std::move(node));
            added = true;
            continue;
        }
        Lexem cases_field = FetchNextField(s);
        // With no case letters the node gets no data and serves as a step towards deeper ones.
        if (cases_field.length == 0) continue;
        uint8_t case_set = 0;
        for (int32_t k = 0; k < cases_field.length; ++k) {
            static constexpr char16_t letters[] = u"IRDVTP";
            char16_t u = cases_field.start[k];
            if (u == u'*') {
                // A star clears the letters before it, so "RD*" gives 0 and "*V" gives 8.
                case_set = 0;
                continue;
            }
            char16_t upper = u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u;
            const char16_t* found = std::char_traits<char16_t>::find(letters, 6, upper);
            if (!found) raise_text_error("AddToPreposition: invalid case character specified.");
            // The position in the letter list is the bit number: "RD" sets bits 1 and 2, which
            // makes 6.
            case_set = static_cast<uint8_t>(case_set | (1u << (found - letters)));
        }
        // FetchNextField leaves the separator unread, so it has to be taken here before the next
        // field.
        FetchValidateLexemCharacter(s, u';');
        Lexem condition = FetchNextField(s);
        if (condition.length != 1)
            raise_text_error("AddToPreposition: invalid or no condition character specified.");
        static constexpr char16_t conditions[] = u"&%@!";
        const char16_t* found = std::char_traits<char16_t>::find(conditions, 4, condition.start[0]);
        if (!found) raise_text_error("AddToPreposition: invalid condition character specified.");
        FetchValidateLexemCharacter(s, u';');
        Lexem replacement = FetchNextField(s);
        if (replacement.length == 0)
            raise_text_error("AddToPreposition: no preposition replacement specified.");
        // The node is written after all three fields have passed their checks, so a faulty line
        // leaves no half-filled data. The condition is stored as its position in the list, "%" as
        // 1.
        current_preposition_node_->case_set = case_set;
        current_preposition_node_->condition = static_cast<uint8_t>(found - conditions);
        current_preposition_node_->replacement.assign(replacement.start,
                                                      static_cast<std::size_t>(replacement.length));
        return;
    }
}

// Reads flag letters, ";", the main form and optionally ";" with explicit forms, then stores one
// record under the hash of the main form. Gender and pattern are worked out here, which is why
// their sections must have been loaded before.
void TDictionary::add_word_line(const char16_t* line, int32_t n) {
    Scan_state s{line, n};
    uint32_t flags = word_flags_;
    for (;;) {
        char16_t c = FetchNextCharacter(s);
        if (c == u';') break;
        // Blanks may stand between the flags and the ";", but no further letters after them.
        if (c <= 32) {
            FetchValidateLexemCharacter(s, u';');
            break;
        }
        switch (c) {
        case u'M':
        case u'm':
            // Gender and kind are fields of several bits, so the old value is cleared before the
            // new one is set and the last letter wins.
            flags = (flags & ~efGenderMask) | 0x00;
            break;
        case u'F':
        case u'f':
            flags = (flags & ~efGenderMask) | 0x40;
            break;
        case u'U':
        case u'u':
            flags = (flags & ~efGenderMask) | 0x80;
            break;
        case u'N':
        case u'n':
            flags = (flags & ~efKindMask) | 0x00;
            break;
        case u'A':
        case u'a':
            flags = (flags & ~efKindMask) | 0x10;
            break;
        case u'V':
        case u'v':
            flags = (flags & ~efKindMask) | 0x20;
            break;
        case u'C':
        case u'c':
            flags |= efAnimate;
            break;
        case u'-':
            flags |= efIndeclinable;
            break;
        case u'O':
        case u'o':
            flags |= 0x100;
            break;
        case u'S':
        case u's':
            // "S" and "8" exclude each other; the later one removes the earlier.
            flags = (flags | 0x200) & ~0x400u;
            break;
        case u'8':
            flags = (flags | 0x400) & ~0x200u;
            break;
        default:
            raise_text_error("Invalid dictionary flags specified.");
        }
    }
    // The field is not trimmed, so a blank after the ";" becomes part of the word.
    Lexem main = FetchNextField(s);
    if (main.length < 2) raise_text_error("No main form of the word specified or main form is too short.");
    // Both bits still set means no gender letter was given, so the gender is derived from the
    // word; if that fails too, 0 is stored, the same as "M".
    if ((flags & efGenderMask) == efGenderMask) {
        uint8_t gender = detect_gender(main.start, main.length, flags);
        flags = (flags & ~efGenderMask) | (gender == gender_unknown ? 0 : gender);
    }
    Word_hash hash = WordHash(main.start, main.length);
    // A repeated word is accepted when the new line carries efAnimate. That flag is then added to
    // the existing record, and the rest of the new line is ignored.
    if (uint8_t* existing = words.find(hash.slot, hash.key)) {
        if (!(flags & efAnimate))
            raise_text_error(
                "TDictionary: duplicate entry detected: %s.",
                {to_utf8(std::u16string_view(main.start, static_cast<std::size_t>(main.length)))});
        set_record_flags(existing, static_cast<uint16_t>(record_flags(existing) | efAnimate));
        return;
    }
    uint8_t pattern = 0;
    const char16_t* forms = nullptr;
    int32_t forms_length = 0;
    uint32_t payload_code = 0;
    if (!(flags & efIndeclinable)) {
        // A ";" with nothing after it counts as no forms, hence at least two units.
        if (s.count >= 2 && *s.pos == u';') {
            forms = s.pos + 1;
            forms_length = s.count - 1;
        }
        pattern = static_cast<uint8_t>(find_pattern(main.start, main.length, flags));
        if (pattern != no_pattern && !forms) {
            const Pattern_list* list = pattern_list(flags);
            // Without explicit forms, a word that matches an indeclinable pattern becomes
            // indeclinable itself.
            if ((*list)[pattern]->indeclinable) flags |= efIndeclinable;
        }
        if (forms) {
            flags |= efExplicitForms;
            payload_code = pointer_payload_code;
        }
    }
    uint8_t* record = words.insert(payload_code, hash.slot, hash.key, expand_count);
    // The payload bits must agree with the code given to insert, so whatever the flags held there
    // is replaced.
    set_record_flags(record, static_cast<uint16_t>((flags & ~efPayloadMask) | payload_code));
    record[6] = pattern;
    if (forms) {
        // The forms still point into the line buffer of load_bytes, so the record needs its own
        // copy, with a zero unit to end it.
        auto copy = std::make_unique<char16_t[]>(static_cast<std::size_t>(forms_length) + 1);
        std::memcpy(copy.get(), forms, static_cast<std::size_t>(forms_length) * sizeof(char16_t));
        copy[static_cast<std::size_t>(forms_length)] = 0;
        const char16_t* pointer = copy.get();
        // Copied bytewise, as the place after the header need not be aligned for a pointer. The
        // record does not own the text; forms_ does and has to live as long as the records.
        std::memcpy(record + record_header_size, &pointer, sizeof pointer);
        forms_.push_back(std::move(copy));
    }
}

// Takes either "key,text" on one line, or "key,{" followed by text lines and a line that is just
// "}".
void TDictionary::AddToShortcuts(const char16_t* line, int32_t n) {
    std::u16string_view text(line, static_cast<std::size_t>(n));
    if (text == u"}") {
        if (!shortcut_open_) raise_text_error("There is no shortcut previously opened.");
        shortcut_open_ = false;
        add_shortcut(open_shortcut_key_, open_shortcut_text_);
        open_shortcut_text_.clear();
        return;
    }
    if (shortcut_open_) {
        // Lines are joined with nothing between them, so a line break in the text must be written
        // as an escape. Decoding waits for the "}".
        open_shortcut_text_ += text;
        return;
    }
    Scan_state s{line, n};
    uint32_t key = 0;
    int length = 0;
    for (;;) {
        char16_t c = FetchNextCharacter(s);
        if (c == u',') break;
        if (!is_ascii_alnum(c)) raise_text_error("AddToShortcuts: invalid token specified.");
        // The same packing as FetchToken: "ab" gives 0x6261. Characters after the fourth are
        // checked but dropped, so "abcd" and "abcde" share a key.
        if (length < 4) key |= static_cast<uint32_t>(c & 0xFF) << (8 * length);
        ++length;
    }
    // A shortcut without a key could never be named by a text.
    if (length == 0) raise_text_error("AddToShortcuts: invalid token specified.");
    std::u16string_view rest(s.pos, static_cast<std::size_t>(s.count));
    if (rest == u"{") {
        shortcut_open_ = true;
        open_shortcut_key_ = key;
        open_shortcut_text_.clear();
        return;
    }
    add_shortcut(key, std::u16string(rest));
}

void TDictionary::add_shortcut(uint32_t key, const std::u16string& text) {
    std::u16string decoded = decode_escapes(text);
    if (shortcuts.has_text(key)) raise_text_error("Duplicate SHORTCUT defined: " + token_text(key));
    shortcuts.add(key, std::move(decoded));
}

// Turns the escapes into units and strips one pair of enclosing quotes. Those quotes are kept in
// the output until the end, so an empty output shows that a quote is the first unit.
std::u16string decode_escapes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool opened = false, closed = false;
    std::size_t i = 0;
    // A unit made by a character code is looked at again as if written in place of its escape.
    bool have_pending = false;
    char16_t pending = 0;
    // A pending unit is not in the text, and i already stands behind its escape; otherwise text[i]
    // is the current unit itself.
    auto more_after_current = [&] { return have_pending ? i < text.size() : i + 1 < text.size(); };
    while (have_pending || i < text.size()) {
        char16_t c = have_pending ? pending : text[i];
        bool last = !more_after_current();
        auto advance = [&] {
            if (have_pending)
                have_pending = false;
            else
                ++i;
        };
        if (c == u'"') {
            if (out.empty())
                opened = true;
            else if (last)
                closed = true;
            else
                raise_text_error(
                    "Quotes in the middle of the string must be specified like in C language: \\\"");
            out += c;
            advance();
            continue;
        }
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || last) {
            out += c;
            advance();
            continue;
        }
        advance();
        // For "\092;n" the code 92 makes a pending backslash, which then takes the "n" as its
        // letter and yields CR LF.
        char16_t e = text[i++]; // the escape letter always comes from the text itself
        switch (e) {
        case u'"':
            out += u'"';
            break;
        case u'\\':
            out += u'\\';
            break;
        case u't':
        case u'T':
            out += u'\t';
            break;
        case u'r':
        case u'R':
            out += u'\r';
            break;
        case u'a':
        case u'A':
            out += u'\n';
            break;
        case u'n':
        case u'N':
            out += u"\r\n";
            break;
        // Digits run to ";" or the end of the text: both "\065;" and "\0x41;" give "A".
        case u'0': {
            bool hex = false;
            if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
                hex = true;
                ++i;
            }
            uint32_t value = 0;
            while (i < text.size()) {
                char16_t d = text[i++];
                if (d == u';') break;
                uint32_t digit;
                if (d >= u'0' && d <= u'9')
                    digit = d - u'0';
                else if ((d >= u'a' && d <= u'f') || (d >= u'A' && d <= u'F')) {
                    if (!hex) raise_text_error("Hexadecimal codes are allowed only after \\0x sequence.");
                    digit = (d | 0x20) - u'a' + 10;
                } else {
                    raise_text_error("Invalid character code specified. (use ; at the end of digit)");
                }
                // Keeps the low 16 bits, so 65537 becomes 1.
                value = (value * (hex ? 16 : 10) + digit) & 0xFFFF;
            }
            have_pending = true;
            pending = static_cast<char16_t>(value);
            break;
        }
        default:
            raise_text_error("Invalid CString escape sequence specified.");
        }
    }
    if (opened != closed) raise_text_error("Unbalanced double quotes in string constant.");
    // Opened and closed agree here, so the output holds at least the two quotes, and a bare pair
    // gives an empty text.
    if (opened) out = out.substr(1, out.size() - 2);
    return out;
}
