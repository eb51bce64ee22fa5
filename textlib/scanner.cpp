/*
 * Cuts UTF-16 text into lexemes, single units, fields and packed keys. The readers move one shared
 * Scan_state forward, so what one leaves unread is where the next begins. Lexeme readers skip
 * blanks first, while those for units, fields and keys take the text as it stands. A missing or
 * wrong character raises where one is required; elsewhere an empty result marks the end.
 */
#include "textlib/scanner.h"

#include "textlib/baseclass.h"

namespace {

inline bool is_blank(char16_t c) {
    return c >= 2 && c <= 32;
}

// Does not test the count; callers check it first.
inline void consume(Scan_state& s) {
    ++s.pos;
    --s.count;
}

} // namespace

Lexem FetchNextLexem(Scan_state& s) {
    while (s.count > 0 && is_blank(*s.pos))
        consume(s);
    if (s.count <= 0 || *s.pos == 0) return {s.pos, 0};
    const char16_t* start = s.pos;
    char16_t c = *s.pos;
    consume(s);
    // "-12,5" is one lexeme, but "--" is two, which lets the dictionary's trees count dashes.
    if (c == u'+' || c == u'-' || is_ascii_digit(c)) {
        while (s.count > 0 && (is_ascii_digit(*s.pos) || *s.pos == u'.' || *s.pos == u','))
            consume(s);
    } else if (is_ascii_letter(c)) {
        while (s.count > 0 && is_ascii_letter(*s.pos))
            consume(s);
    } else if (c >= 256) {
        // Comparing the high byte keeps a Cyrillic word (0x0400 to 0x04FF) in one piece.
        while (s.count > 0 && (*s.pos >> 8) == (c >> 8))
            consume(s);
    }
    return {start, static_cast<int32_t>(s.pos - start)};
}

char16_t FetchNextCharacter(Scan_state& s) {
    if (s.count <= 0) raise_text_error("FetchNextCharacter: end of stream reached.");
    char16_t c = *s.pos;
    consume(s);
    return c;
}

void raise_character_expected(char16_t expected) {
    raise_text_error("FetchValidateNextCharacter: wrong character sequence. \"%s\" character expected",
                     {static_cast<char>(expected & 0xFF)});
}

void FetchValidateNextCharacter(Scan_state& s, char16_t expected) {
    if (s.count <= 0 || *s.pos != expected) raise_character_expected(expected);
    consume(s);
}

char16_t FetchNextLexemCharacter(Scan_state& s) {
    Lexem l = FetchNextLexem(s);
    if (l.length == 0) return 0;
    if (l.length > 1) raise_text_error("FetchNextLexemCharacter: non character lexem reached.");
    return *l.start;
}

void FetchValidateLexemCharacter(Scan_state& s, char16_t expected) {
    Lexem l = FetchNextLexem(s);
    if (l.length == 0 || *l.start != expected)
        raise_text_error("FetchValidateLexemCharacter: wrong character sequence, \"%s\" character expected.",
                         {static_cast<char>(expected & 0xFF)});
}

Lexem FetchNextField(Scan_state& s) {
    const char16_t* start = s.pos;
    while (s.count > 0 && *s.pos != 0 && *s.pos != u';' && *s.pos != u']')
        consume(s);
    return {start, static_cast<int32_t>(s.pos - start)};
}

uint32_t FetchToken(Scan_state& s) {
    uint32_t key = 0;
    for (int i = 0; s.count > 0 && is_ascii_alnum(*s.pos); ++i) {
        // A fifth character stays unread for the caller to deal with.
        if (i == 4) break;
        key |= static_cast<uint32_t>(*s.pos & 0xFF) << (8 * i);
        consume(s);
    }
    return key;
}

// Without a stop unit the rest is consumed and counted in full.
int32_t FetchUntilCharacter(Scan_state& s, char16_t stop) {
    int32_t n = 0;
    while (s.count > 0) {
        char16_t c = *s.pos;
        consume(s);
        if (c == stop) break;
        ++n;
    }
    return n;
}

std::string token_text(uint32_t key) {
    std::string text;
    for (int i = 0; i < 4 && (key >> (8 * i)) & 0xFF; ++i)
        text += static_cast<char>((key >> (8 * i)) & 0xFF);
    return text;
}
