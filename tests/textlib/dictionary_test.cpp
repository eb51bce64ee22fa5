/*
 * Checks the dictionary from its source text to its results: hashing and stored records, gender
 * detection by word ending, forms built from patterns, load errors, shortcuts and their escapes.
 * Tests of stored words share the fixture's dictionary and read its records in place, while tests
 * of the grammar load a few lines into a TDictionary of their own. Expected numbers are written
 * out as literals, so a change of the hash, the flag bits or the pattern order shows up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "textlib/TTextParser.h"
#include "textlib_fixture.h"

namespace {

// The path is a mere label that error messages repeat; no file is opened. The byte buffer dies on
// return, so the dictionary may not keep pointers into it.
void load(TDictionary& d, std::string_view utf8, const std::string& path = "t.dic") {
    std::string bytes = dic_bytes(utf8);
    d.load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

// Gives null for an unknown word. The record belongs to the fixture's dictionary and is read in
// place, so callers neither free nor change it.
const uint8_t* entry(const char* utf8) {
    std::u16string word = u16(utf8);
    return fixture().dictionary.find_entry(word.data(), static_cast<int32_t>(word.size()));
}

TEST(Word_store, hash_and_slot_match_hand_computed_values) {
    struct Case {
        const char16_t* word;
        uint32_t key, slot;
    };
    // In these cases key and slot share their upper 16 bits, and the slot's lower 16 hold the low
    // bytes of the first two units, the first one lowest: "ab" gives 0x6261, and "брат" (U+0431,
    // U+0440) gives 0x4031.
    for (const Case& c :
         {Case{u"", 0, 0}, Case{u"a", 0x3ab551ce, 0x3ab50061}, Case{u"ab", 0x71e64e80, 0x71e66261},
          Case{u"брат", 0xa7244f93, 0xa7244031}, Case{u"сестра", 0x9dbc8e75, 0x9dbc3541}}) {
        Word_hash h = WordHash(c.word, static_cast<int32_t>(std::char_traits<char16_t>::length(c.word)));
        EXPECT_EQ(h.key, c.key) << u8(c.word);
        EXPECT_EQ(h.slot, c.slot) << u8(c.word);
    }
}

TEST(Word_store, records_hold_flags_patterns_and_explicit_forms) {
    const uint8_t* brat = entry("брат");
    ASSERT_TRUE(brat);
    EXPECT_EQ(record_key(brat), 0xa7244f93u);
    EXPECT_EQ(record_flags(brat), 0x0004); // M, animate
    EXPECT_EQ(record_pattern(brat), 0);

    const uint8_t* palto = entry("пальто");
    ASSERT_TRUE(palto);
    EXPECT_EQ(record_flags(palto), 0x0088); // U from the ending tree; indeclinable from its pattern
    EXPECT_EQ(record_pattern(palto), 1);

    const uint8_t* novyj = entry("новый");
    ASSERT_TRUE(novyj);
    EXPECT_EQ(record_flags(novyj), 0x0010); // adjective, M from the adjective ending tree

    const uint8_t* vtornik = entry("вторник");
    ASSERT_TRUE(vtornik);
    // A word with explicit forms carries them as its payload and has no pattern number; the text
    // lists the five cases after the nominative, divided by semicolons.
    EXPECT_EQ(record_flags(vtornik), efExplicitForms | pointer_payload_code);
    EXPECT_EQ(record_pattern(vtornik), no_pattern);
    EXPECT_EQ(std::u16string(record_forms(vtornik)), u"вторника;вторнику;@вторник;вторником;@вторнике");

    // The second entry in [NAMES] made the first one animate.
    EXPECT_EQ(record_flags(entry("кот")) & efAnimate, efAnimate);
    EXPECT_EQ(record_flags(entry("марат")), 0x0004);
    EXPECT_EQ(record_flags(entry("дитя")), 0x0488);

    EXPECT_FALSE(entry("Брат")); // look-ups are lower-cased by the caller
    EXPECT_FALSE(entry("стол"));
    // Loading the fixture must have expanded the store at least once, so the look-ups above ran on
    // a store that has grown.
    EXPECT_GT(fixture().dictionary.expand_count, 0);
}

TEST(Dictionary, detects_the_gender_of_the_deepest_ending_reached) {
    TDictionary d;
    // Each line adds one ending letter, read from the end of the word, and the dashes give its
    // depth: "а", then "на", then "ина". A level without a gender letter, such as "на", yields 192
    // when the word stops there.
    load(d, "[NOON-GENDER]\nа F\n-н\n--и M\n[ADJ-GENDER]\nй\n-ы M\n");
    auto gender = [&](const char16_t* w, uint32_t flags) {
        return d.detect_gender(w, static_cast<int32_t>(std::char_traits<char16_t>::length(w)), flags);
    };
    EXPECT_EQ(gender(u"машина", 0), 0); // follows "ина"
    EXPECT_EQ(gender(u"зона", 0), 192); // stops on "на", which only leads to a longer ending
    EXPECT_EQ(gender(u"мама", 0), 64);  // leaves after "а"
    EXPECT_EQ(gender(u"стол", 0), 192);
    EXPECT_EQ(gender(u"новый", 0x10), 0); // the adjective tree
    EXPECT_EQ(gender(u"новый", 0), 192);
    EXPECT_EQ(gender(u"мама", 0x30), 192); // the fourth kind has no tree
}

TEST(Dictionary, makes_forms_from_patterns_and_records) {
    const TDictionary& d = fixture().dictionary;
    std::u16string form;
    uint32_t out = 0;
    auto make = [&](const char16_t* w, uint32_t flags, const uint8_t* record, int c) {
        // The preset tells flags that were left alone (0xFFFF) from flags that were written as 0.
        // The form is shared between calls, so it is worth checking only after a non-zero result,
        // which is the length of the form.
        out = 0xFFFF;
        int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(w));
        return d.make_form(w, n, flags, record, c, form, out);
    };
    // Cases count from 0 in the order I R D V T P, so 3 is the accusative and 5 the prepositional.
    // Case 0 makes no form but does clear the out flags, unlike the indeclinable word below.
    EXPECT_EQ(make(u"брат", 0, entry("брат"), 0), 0); // the nominative is never made
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(make(u"брат", 0, entry("брат"), 3), 5);
    EXPECT_EQ(form, u"брата"); // the record is animate
    // The flag passed in wins over the animate bit of the record, so the accusative equals the
    // nominative.
    EXPECT_EQ(make(u"брат", pfInanimate, entry("брат"), 3), 4);
    EXPECT_EQ(form, u"брат");
    EXPECT_EQ(make(u"билет", 0, entry("билет"), 3), 5);
    EXPECT_EQ(form, u"билет");
    EXPECT_EQ(make(u"вторник", 0, entry("вторник"), 5), 8);
    EXPECT_EQ(form, u"вторнике");
    // The "@" before the explicit form is reported through the out flags and is not part of the
    // text or its length.
    EXPECT_EQ(out, pfAtForm);
    EXPECT_EQ(make(u"кот", 0, entry("кот"), 1), 4);
    EXPECT_EQ(form, u"кота"); // an empty explicit field falls back to the pattern
    EXPECT_EQ(make(u"пальто", 0, entry("пальто"), 2), 0);
    EXPECT_EQ(out, 0xFFFFu); // indeclinable: the out flags stay untouched
    // Without a record the pattern comes from the flags given.
    EXPECT_EQ(make(u"красная", 0x50, nullptr, 4), 7);
    EXPECT_EQ(form, u"красной");
    // The call above passed 0x10 for an adjective plus 0x40 for feminine; here 0xC0, the 192 of an
    // undetected gender, takes the place of 0x40.
    EXPECT_EQ(make(u"красная", 0xD0, nullptr, 4), 0); // gender unknown: no pattern list
}

TEST(Dictionary, sorts_patterns_by_suffix_then_prefix_length_with_the_list_quicksort) {
    // Nominative suffix lengths 1 2 1 1 2 1 1 (the fourth also has a prefix); patterns "a" and "c"
    // share the nominative "*a". The quicksort leaves the equal keys as c e a g, so "a" is searched
    // before "c" (from the end) and gives the genitive.
    TDictionary d;
    load(d, "[NOON-CASES]\n"
            "M *a *ax *ax *ax *ax *ax\n"
            "M *bb *bx *bx *bx *bx *bx\n"
            "M *a *cx *cx *cx *cx *cx\n"
            "M p *d *dx *dx *dx *dx *dx\n"
            "M *e *ex *ex *ex *ex *ex\n"
            "M *ff *fx *fx *fx *fx *fx\n"
            "M *g *gx *gx *gx *gx *gx\n"
            "[DICTIONARY]\n");
    std::vector<std::u16string> order;
    // List 0 holds the masculine patterns. The genitive suffix differs in each of them, so it
    // identifies a pattern even where the nominatives are equal.
    for (const auto& p : d.cases.lists[0])
        order.push_back(p->cases[1].suffix.text);
    // The order of equal keys matters to the result. A stable sort would leave a c e g, the search
    // from the end would meet "c" before "a", and "wa" would become "wcx".
    EXPECT_EQ(order, (std::vector<std::u16string>{u"cx", u"ex", u"ax", u"gx", u"dx", u"bx", u"fx"}));
    std::u16string form;
    uint32_t out;
    EXPECT_EQ(d.make_form(u"wa", 2, 0, nullptr, 1, form, out), 3);
    EXPECT_EQ(form, u"wax");
    // The stem may not be empty: "a" alone fits no pattern.
    EXPECT_EQ(d.make_form(u"a", 1, 0, nullptr, 1, form, out), 0);
}

TEST(Dictionary, file_errors_name_the_file_line_and_text) {
    struct Case {
        std::string text;
        std::string message;
    };
    std::string too_many = "[NOON-CASES]\n";
    for (int i = 0; i < 256; ++i)
        too_many += "F *а *ы *е *у *ой *е\n";
    auto at = [](int line, const std::string& message, const std::string& text) {
        return "Error processing \"t.dic\" on line " + std::to_string(line) + "\r\n" + message + "\r\n" +
               text;
    };
    const Case cases[] = {
        {"[nouns]", at(1, "Unknown section encountered.", "[nouns]")},
        {"[NOON-CASES] ", at(1, "Unknown section encountered.", "[NOON-CASES] ")},
        {"/ comment\r\nбрат", at(2, "Data encountered but no section defined.", "брат")},
        {"/a\r\n/b\n\r/c\r\r[X]", at(5, "Unknown section encountered.", "[X]")},
        {"[DICTIONARY]\n;брат\n[NOON-CASES]",
         at(3, "CASE and GENDER sections should be located before any dictionary words.", "[NOON-CASES]")},
        {"[NAMES]\n[ADJ-GENDER]",
         at(2, "CASE and GENDER sections should be located before any dictionary words.", "[ADJ-GENDER]")},
        {too_many, at(257, "Too many cases specified for the gender.", "F *а *ы *е *у *ой *е")},
        {"[NOON-CASES]\nX *а", at(2, "Invalid flags field, expected \"MFU\" letters or \"-\".", "X *а")},
        {"[NOON-CASES]\nM *а *б", at(2, "Error processing case masks.", "M *а *б")},
        {"[NOON-GENDER]\nа б", at(2, "Invalid gender sequence detected.", "а б")},
        {"[NOON-GENDER]\nаб", at(2, "FetchNextLexemCharacter: non character lexem reached.", "аб")},
        {"[PREPOSITIONS]\nв;Z;&;во",
         at(2, "AddToPreposition: invalid case character specified.", "в;Z;&;во")},
        {"[PREPOSITIONS]\nв;*;&&;во",
         at(2, "AddToPreposition: invalid or no condition character specified.", "в;*;&&;во")},
        {"[PREPOSITIONS]\nв;*;x;во",
         at(2, "AddToPreposition: invalid condition character specified.", "в;*;x;во")},
        {"[PREPOSITIONS]\nв;*;&;",
         at(2, "AddToPreposition: no preposition replacement specified.", "в;*;&;")},
        {"[PREPOSITIONS]\nв о", at(2, "Invalid preposition sequence detected.", "в о")},
        {"[DICTIONARY]\n;брат\nC;брат\n;брат",
         at(4, "TDictionary: duplicate entry detected: брат.", ";брат")},
        {"[DICTIONARY]\nQ;брат", at(2, "Invalid dictionary flags specified.", "Q;брат")},
        {"[DICTIONARY]\nM брат", at(2,
                                    "FetchValidateLexemCharacter: wrong character sequence, \";\" character "
                                    "expected.",
                                    "M брат")},
        {"[DICTIONARY]\n;б", at(2, "No main form of the word specified or main form is too short.", ";б")},
        {"[SHORTCUTS]\n}", at(2, "There is no shortcut previously opened.", "}")},
        {"[SHORTCUTS]\n1,а\n1,б", at(3, "Duplicate SHORTCUT defined: 1", "1,б")},
        {"[SHORTCUTS]\n1ab,{\nтекст", at(3, "Unterminated SHORTCUT: 1ab", "текст")},
        {"[SHORTCUTS]\na-b,x", at(2, "AddToShortcuts: invalid token specified.", "a-b,x")},
        {"[SHORTCUTS]\n,x", at(2, "AddToShortcuts: invalid token specified.", ",x")},
        {"[SHORTCUTS]\nab", at(2, "FetchNextCharacter: end of stream reached.", "ab")},
        {"[SHORTCUTS]\n1,a\"b",
         at(2, "Quotes in the middle of the string must be specified like in C language: \\\"", "1,a\"b")},
    };
    for (const Case& c : cases) {
        // A failed load may leave a dictionary half filled, so each case gets a new one.
        TDictionary d;
        try {
            load(d, c.text);
            ADD_FAILURE() << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
        }
    }
    TDictionary plain;
    try {
        // The explicit length is needed because the text holds zero bytes, the first right after
        // the bracket: six characters of two bytes make 12.
        std::string bytes("[\0D\0I\0C\0T\0]\0", 12); // UTF-16 without its byte-order mark
        plain.load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "/x/t.dic");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "/x/t.dic file must be in UNICODE TEXT format");
    }
}

TEST(Dictionary, reads_shortcuts_with_escapes_and_repeats_of_empty_ones) {
    TDictionary d;
    load(d, "[SHORTCUTS]\n"
            "1,\n"
            "1,again\n"
            "2,\" kept \"\n"
            "3,{\n"
            "one\\n\n"
            "  two\n"
            "}\n"
            "4,{x\n");
    EXPECT_EQ(*d.shortcuts.find('1'), u"again"); // an empty text may be given again
    EXPECT_EQ(*d.shortcuts.find('2'), u" kept ");
    // The line break comes from the \n escape alone; the source's own line end adds nothing, and
    // the blanks that open the next line are kept.
    EXPECT_EQ(*d.shortcuts.find('3'), u"one\r\n  two");
    // A brace opens a block only when nothing follows it on the line.
    EXPECT_EQ(*d.shortcuts.find('4'), u"{x");
    EXPECT_EQ(d.shortcuts.find('5'), nullptr);
}

TEST(Escapes, decode_quotes_escapes_and_character_codes) {
    struct Case {
        const char16_t* text;
        const char16_t* decoded;
    };
    // A numeric code is decimal despite its leading zero (065 is A) unless 0x follows, and it ends
    // at the semicolon. The decoded character goes back into the input: 0x5c is a backslash, so
    // with the n after it it reads as \n and gives CR LF. A lone backslash at the end stays.
    for (const Case& c : {Case{u"a\\tb\\Tc", u"a\tb\tc"}, Case{u"\\r\\a\\n\\N", u"\r\n\r\n\r\n"},
                          Case{u"\\\"x\\\\", u"\"x\\"}, Case{u"end\\", u"end\\"}, Case{u"\\065;b", u"Ab"},
                          Case{u"\\0x41;\\0X42", u"AB"}, Case{u"\\0x5c;n", u"\r\n"}, // a code is read again
                          Case{u"\"  \"", u"  "}, Case{u"\"\\\"\"", u"\""}, Case{u"\\092;\\", u"\\"}}) {
        EXPECT_EQ(decode_escapes(c.text), c.decoded) << u8(c.text);
    }
    struct Error {
        const char16_t* text;
        const char* message;
    };
    // Because a code is read again, 34 acts as a quote typed at that place: at the start it opens
    // a string that is never closed, and after other text it is refused as a quote in the middle.
    for (const Error& e :
         {Error{u"\\065a;", "Hexadecimal codes are allowed only after \\0x sequence."},
          Error{u"\\06z", "Invalid character code specified. (use ; at the end of digit)"},
          Error{u"\\q", "Invalid CString escape sequence specified."},
          Error{u"\"open", "Unbalanced double quotes in string constant."},
          Error{u"close\"", "Unbalanced double quotes in string constant."},
          Error{u"\\034;x", "Unbalanced double quotes in string constant."},
          Error{u"a\\034;x", "Quotes in the middle of the string must be specified like in C "
                             "language: \\\""}}) {
        try {
            decode_escapes(e.text);
            ADD_FAILURE() << u8(e.text);
        } catch (const Exception& x) {
            EXPECT_EQ(x.message(), e.message) << u8(e.text);
        }
    }
}

} // namespace
