// Turkish grammatical suffixes attached by text templates to the text that stands before the token.
#pragma once

#include <string>
#include <string_view>

// The six special letters the rules recognise (lower case, UTF-8): c-cedilla, soft g, dotless i,
// o-umlaut, s-cedilla, u-umlaut.
extern const std::string_view turkish_special_letters[6]; // constant table

// The suffix that the token (".i", ".e", ".de" ... ".dirler") gives after the word: vowel harmony and
// the word's last letter decide. An unknown token gives an empty text.
std::string turkish_suffix(std::string_view word, std::string_view token);

// A final "c-cedilla", "p", "t" or "k" of the text turns soft ("c", "b", "d", "soft g") before a suffix
// that begins with a vowel; texts shorter than two bytes stay as they are.
void soften_final_consonant(std::string& text);

// The token's whole effect on the text before it: the suffix is computed from the text without one
// trailing apostrophe, and the text itself is softened when the suffix begins with a vowel. Gives the suffix.
std::string attach_turkish_suffix(std::string& text, std::string_view token);
