// Readers of UTF-16 text shared by the dictionary reader and the parser. Each works on a reading
// state and advances position and remaining count together; the count bounds every read.
#pragma once

#include <cstdint>
#include <string>

struct Scan_state {
    const char16_t* pos;
    int32_t count; // units left; never read at or past pos + count
};

struct Lexem {
    const char16_t* start;
    int32_t length; // 0 when there is none
};

// Skips blanks (codes 2-32), stops at a zero unit; a lexeme is a number, an ASCII word, a run of
// units from one 256-point block, or a single other unit.
Lexem FetchNextLexem(Scan_state& s);
char16_t FetchNextCharacter(Scan_state& s);
void FetchValidateNextCharacter(Scan_state& s, char16_t expected);
// The unit of a one-unit lexeme, 0 when no lexeme is left.
char16_t FetchNextLexemCharacter(Scan_state& s);
void FetchValidateLexemCharacter(Scan_state& s, char16_t expected);
// Units up to ";", "]" or a zero unit, which stay unread.
Lexem FetchNextField(Scan_state& s);
// Up to four ASCII letters or digits packed into a key, first in the lowest byte; 0 when none.
uint32_t FetchToken(Scan_state& s);
// Consumes units through the stop unit; gives how many came before it.
int32_t FetchUntilCharacter(Scan_state& s, char16_t stop);

// Raises the "wrong character sequence" error of FetchValidateNextCharacter.
[[noreturn]] void raise_character_expected(char16_t expected);

// The characters of a token key, for messages.
std::string token_text(uint32_t key);

inline bool is_ascii_letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool is_ascii_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
inline bool is_ascii_alnum(char16_t c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}
