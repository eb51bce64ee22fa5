// The grammatical commands: case, gender agreement, number names and prepositions.
#include <string>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/vokrLog.h"
#include "textlib/word_commands.h"

namespace {

// Settles the wording of pieces in a parsed text: declines words, picks gender and number endings,
// and swaps prepositions for the variant their next word needs. A command's apply returns false
// when it must wait for a neighbour, leaving the piece to be tried again, and otherwise sets a
// replacement or keeps the text. Declension leaves its case and flags on the piece, and the
// preposition step reads them from the following word. Neighbours are found through the shared
// piece list, dictionary records through the parser.
constexpr int accusative = 3;
constexpr uint32_t adjective_kind = 0x10;

bool settled(const TWordParseObject& p) {
    return (p.flags & pfResolved) && p.command;
}

uint32_t word_kind(uint32_t flags) {
    return (flags & efKindMask) >> 4;
}

std::u16string field_text(const Text_field& f) {
    return f.length > 0 ? std::u16string(f.start, static_cast<std::size_t>(f.length)) : std::u16string();
}

// Expects a lower-cased unit; capitals are not in the list.
bool is_vowel(char16_t c) {
    static constexpr std::u16string_view vowels = u"аоыуэяёиюе";
    return vowels.find(c) != std::u16string_view::npos;
}

} // namespace

// Whether the animacy of a masculine word in the accusative is known; the first following noun
// within reach decides, adjectives are stepped over, an unsettled unknown word makes it wait.
bool TWordCommandCases::animacy_known(TWordParseObject& w, uint32_t flags, uint32_t& extra,
                                      Piece_list& list) {
    // Only a masculine word (gender bits 0) in the accusative depends on animacy. Other cases and
    // genders, a piece already marked, or a record marked animate need no search.
    if (case_index != accusative || (flags & efGenderMask) != 0 || (w.flags & (pfAnimate | pfInanimate)) ||
        (w.record && (record_flags(w.record) & efAnimate)))
        return true;
    bool result = true;
    int steps = 0;
    TWordParseObject* p = &w;
    for (;;) {
        p = find_neighbour(*p, list, +1);
        if (!p) return result;
        if (p->flags & (pfAnimate | pfInanimate)) {
            extra |= p->flags & (pfAnimate | pfInanimate);
            return true;
        }
        const uint8_t* q = find_record(*p, parser.parser, {});
        if (!q) {
            if (!settled(*p)) {
                result = false;
                // Unsettled unknown words and known words that are not nouns use up the reach;
                // settled unknown words do not.
                ++steps;
            }
        } else if (word_kind(record_flags(q)) == 0) {
            extra |= (record_flags(q) & efAnimate) ? pfAnimate : pfInanimate;
            return true;
        } else {
            ++steps;
        }
        // Three adjectives in a row end the search with true and no animacy added. If one of the
        // three was an unsettled unknown word, the answer is false and the caller waits.
        if (steps >= 3) return result;
    }
}

bool TWordCommandCases::apply(TWordParseObject& w, Piece_list& list) {
    if (!(w.flags & pfWord)) return pass_up(w);
    // Stored before the length test, so even a one-letter word tells a preposition before it which
    // case it stands in.
    w.case_index = case_index;
    if (w.text_length() < 2) return pass_up(w);
    const TConversion& conversion = parser.parser.conversion;
    const TDictionary& dictionary = parser.parser.dictionary;
    std::u16string copy(w.text(), static_cast<std::size_t>(w.text_length()));
    // Taken before lower-casing, as they are what the capitals of the finished form are restored
    // from.
    char16_t first = copy.front(), last = copy.back();
    conversion.to_lower(copy);
    const int32_t n = static_cast<int32_t>(copy.size());
    uint32_t extra = 0;
    std::u16string form;
    int32_t made = 0;
    if (const uint8_t* r = find_record(w, parser.parser, copy)) {
        // Leaving here keeps pfWord set, so the next call starts the declension afresh.
        if (word_kind(record_flags(r)) == 1 && !animacy_known(w, record_flags(r), extra, list)) return false;
        // Starts without the extra bits: what was learned from neighbours guides make_form but is
        // not itself written to the piece here.
        uint32_t out = w.flags;
        made = dictionary.make_form(copy.data(), n, w.flags | extra, r, case_index, form, out);
        w.flags = out;
    } else {
        if (log_enabled()) write_log_line("Missing dictionary word: \"" + to_utf8(copy) + "\"");
        uint8_t g = dictionary.detect_gender(copy.data(), n, adjective_kind);
        if (g != gender_unknown) {
            // Unknown words are declined as adjectives of the gender their ending gives.
            extra |= g | adjective_kind;
            // Here g holds only the guessed gender, so just a masculine guess in the accusative
            // can have to wait.
            if (!animacy_known(w, g, extra, list)) return false;
            uint32_t out = w.flags;
            made = dictionary.make_form(copy.data(), n, w.flags | extra, nullptr, case_index, form, out);
            w.flags = out;
        }
    }
    // An unmodified word still goes through make_form for its flags, but its text is left alone.
    if (made != 0 && !(w.flags & pfUnmodified)) {
        conversion.restore_case(form, first, last);
        w.replacement = std::move(form);
    }
    // Marks the declension as done; a later call goes straight to the enclosing command and does
    // not decline the word twice.
    w.flags &= ~pfWord;
    return pass_up(w);
}

bool TWordCommandGender::apply(TWordParseObject& w, Piece_list& list) {
    struct Found {
        TWordParseObject* piece;
        int32_t distance;
    };
    auto search = [&](int step) -> Found {
        TWordParseObject* p = &w;
        for (int32_t distance = 1;; ++distance) {
            // Distance counts neighbouring pieces, not letters, and pieces without a dictionary
            // record are counted as they are passed.
            p = find_neighbour(*p, list, step);
            if (!p) return {nullptr, 0x7FFFFFFF};
            if (find_record(*p, parser.parser, {})) return {p, distance};
        }
    };
    TWordParseObject* deciding;
    if (direction != 0) {
        deciding = search(direction).piece;
    } else {
        Found before = search(-1), after = search(+1);
        // The nearer word decides and a tie goes to the one before. With none on either side both
        // distances are equal, the piece is null and form 1 is used.
        deciding = before.distance <= after.distance ? before.piece : after.piece;
    }
    int k = 1;
    if (deciding) {
        uint16_t flags = record_flags(deciding->record);
        // Tested first, so a record with this flag takes form 4 whatever its gender bits say.
        if (flags & efFifthGenderForm)
            k = 4;
        else if ((flags & efGenderMask) == 64)
            k = 2;
        else if ((flags & efGenderMask) == 128)
            k = 3;
    }
    w.replacement = field_text(forms[0]) + field_text(forms[k]);
    return pass_up(w);
}

bool TWordCommandIntegerName::apply(TWordParseObject& w, Piece_list& list) {
    auto search = [&](int step) -> TWordCommandInteger* {
        for (TWordParseObject* p = find_neighbour(w, list, step); p; p = find_neighbour(*p, list, step))
            if (p->command && p->command->kind == Command_class::integer)
                return static_cast<TWordCommandInteger*>(p->command);
        return nullptr;
    };
    TWordCommandInteger* number = direction != 0 ? search(direction) : search(-1);
    // Without a set direction a number before wins at any distance; the text after is searched
    // only when there is none.
    if (!number && direction == 0) number = search(+1);
    // Form 3 also serves when no number is found or the number has a separator.
    int k = 3;
    if (number && number->separator_count == 0) {
        int32_t v = static_cast<int32_t>(number->integer_part);
        // The last two digits are tested before the last one: 21 takes form 1 and 104 form 2, but
        // 12 and 111 fall in 10 to 20 and take form 3, as does 5.
        int32_t tens = v % 100, ones = v % 10;
        if (tens >= 10 && tens <= 20)
            k = 3;
        else if (ones == 1)
            k = 1;
        else if (ones >= 2 && ones <= 4)
            k = 2;
    }
    w.replacement = field_text(forms[0]) + field_text(forms[k]);
    return pass_up(w);
}

bool TWordCommandPreposition::apply(TWordParseObject& w, Piece_list& list) {
    if (w.text_length() == 0) return true;
    const TConversion& conversion = parser.parser.conversion;
    std::u16string copy(w.text(), static_cast<std::size_t>(w.text_length()));
    char16_t first = copy.front();
    conversion.to_lower(copy);
    const TGenderNode* found =
        walk_tree(parser.parser.dictionary.prepositions, copy.data(), static_cast<int32_t>(copy.size()));
    if (!found) return true;
    const auto& node = static_cast<const TPrepositionNode&>(*found);
    TWordParseObject* x = find_neighbour(w, list, +1);
    if (!x) return true;
    if (!settled(*x)) return false; // wait for the next word's final form
    // Bit n of the set stands for case n, so the accusative (3) needs bit value 8; an empty set
    // accepts every case. Case numbers above 7 match no set.
    if (node.case_set != 0 && (x->case_index > 7 || !(node.case_set & (1u << x->case_index)))) return true;
    const char16_t* next = x->text();
    int32_t next_length = x->text_length();
    bool vowel = next_length > 0 && is_vowel(conversion.to_lower_unit(next[0]));
    bool holds = false;
    switch (node.condition) {
    case 0:
        holds = vowel;
        break;
    case 1:
        // Also holds when the next word has become empty, since no vowel was found.
        holds = !vowel;
        break;
    case 2:
        holds = (x->flags & pfAtForm) != 0;
        break;
    case 3:
        holds = !(x->flags & pfAtForm);
        break;
    }
    if (holds) {
        w.replacement = node.replacement;
        // The second letter comes from the end of the next word: a one-letter preposition would
        // only offer its first letter again.
        conversion.restore_case(w.replacement, first, next_length > 0 ? next[next_length - 1] : u'\0');
    }
    return true;
}
