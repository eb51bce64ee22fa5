/*
 * Builds Turkish suffixes by vowel harmony. facts_of reduces a word to its last vowel and last
 * letter, and turkish_suffix picks the pieces for a token from those facts alone.
 * attach_turkish_suffix joins this with consonant softening: it computes the suffix first, then
 * changes the text if the suffix begins with a vowel, and leaves appending the suffix to the
 * caller. Letters are compared as lower-case UTF-8, one or two bytes long.
 */
#include "qor/core/Turkish_suffix.h"

#include <algorithm>

namespace {

constexpr std::string_view c_cedilla = "\xC3\xA7"; // ç
constexpr std::string_view soft_g = "\xC4\x9F";    // ğ
constexpr std::string_view dotless_i = "\xC4\xB1"; // ı
constexpr std::string_view o_umlaut = "\xC3\xB6";  // ö
constexpr std::string_view s_cedilla = "\xC5\x9F"; // ş
constexpr std::string_view u_umlaut = "\xC3\xBC";  // ü

// A two-byte letter must stand in this table to be seen as a whole; otherwise last_letter returns
// just its final byte, which matches none of the vowel or consonant tests.
bool is_special(std::string_view two_bytes) {
    return std::find(std::begin(turkish_special_letters), std::end(turkish_special_letters), two_bytes) !=
           std::end(turkish_special_letters);
}

// A letter is one byte, or two when they form one of the special letters.
std::string_view last_letter(std::string_view word) {
    if (word.size() >= 2 && is_special(word.substr(word.size() - 2))) return word.substr(word.size() - 2);
    return word.empty() ? word : word.substr(word.size() - 1);
}

std::string_view first_letter(std::string_view word) {
    if (word.size() >= 2 && is_special(word.substr(0, 2))) return word.substr(0, 2);
    return word.substr(0, std::min<std::size_t>(word.size(), 1));
}

bool is_back_vowel(std::string_view l) {
    return l == "a" || l == dotless_i || l == "o" || l == "u";
}
bool is_front_vowel(std::string_view l) {
    return l == "e" || l == "i" || l == o_umlaut || l == u_umlaut;
}
bool is_rounded_vowel(std::string_view l) {
    return l == "o" || l == "u" || l == o_umlaut || l == u_umlaut;
}
bool is_vowel(std::string_view l) {
    return is_back_vowel(l) || is_front_vowel(l);
}

bool is_hard_consonant(std::string_view l) {
    return l == "p" || l == "t" || l == "k" || l == "s" || l == "h" || l == "f" || l == c_cedilla ||
           l == s_cedilla;
}

// Empty when the word has no vowel: then it counts as neither front nor rounded.
std::string_view last_vowel(std::string_view word) {
    // Steps back by whole letters, so the second byte of a special letter is not tested by itself:
    // "göz" drops the z and then finds ö.
    while (!word.empty()) {
        const std::string_view letter = last_letter(word);
        if (is_vowel(letter)) return letter;
        word.remove_suffix(letter.size());
    }
    return {};
}

struct Word_facts {
    std::string h;            // the four-way high vowel
    std::string_view two_way; // "e" or "a"
    bool front = false;       // the last vowel is a front vowel
    bool ends_in_vowel = false;
    bool ends_in_front_vowel = false;
    bool ends_hard = false;
};

Word_facts facts_of(std::string_view word) {
    Word_facts f;
    const std::string_view v = last_vowel(word);
    f.front = is_front_vowel(v);
    const bool rounded = is_rounded_vowel(v);
    // Rounding and frontness choose among four vowels: "göz" gives ü, "okul" u, "ev" i and "kitap"
    // ı. A word without a vowel falls through to ı, and to "a" in the two-way choice.
    f.h = rounded ? (f.front ? u_umlaut : "u") : (f.front ? "i" : dotless_i);
    f.two_way = f.front ? "e" : "a";
    const std::string_view last = last_letter(word);
    f.ends_in_vowel = is_vowel(last);
    f.ends_in_front_vowel = is_front_vowel(last);
    f.ends_hard = is_hard_consonant(last);
    return f;
}

// "y" between a word that ends in a vowel and a suffix that begins with one.
std::string buffered(const Word_facts& f, std::string_view suffix) {
    // For example, "araba" with ".e" becomes "ya", while "ev" takes a plain "e".
    if (!suffix.empty() && f.ends_in_vowel && is_vowel(first_letter(suffix)))
        return "y" + std::string(suffix);
    return std::string(suffix);
}

std::string locative(const Word_facts& f) {
    // "evi" gives "nde", "ev" gives "de" and "kitap" gives "ta", the t coming from the hard final
    // p.
    std::string s = f.ends_in_front_vowel ? "n" : "";
    s += f.ends_hard ? "t" : "d";
    s += f.two_way;
    return s;
}

std::string possessive(const Word_facts& f, const char* consonant) {
    if (f.ends_in_vowel) return consonant;
    return (f.front ? std::string("i") : std::string(dotless_i)) + consonant;
}

std::string plural_person(const Word_facts& f, const char* consonant) {
    // A final vowel replaces the suffix's own first vowel: with "m", "araba" gives "mız" but "ev"
    // gives "imiz".
    if (f.ends_in_vowel) return consonant + f.h + "z";
    return f.h + consonant + f.h + "z";
}

std::string copula(const Word_facts& f) {
    return std::string(f.ends_hard ? "t" : "d") + f.h + "r";
}

} // namespace

const std::string_view turkish_special_letters[6] = {c_cedilla, soft_g,    dotless_i,
                                                     o_umlaut,  s_cedilla, u_umlaut};

std::string turkish_suffix(std::string_view word, std::string_view token) {
    const Word_facts f = facts_of(word);
    if (token == ".i") return buffered(f, f.h);
    if (token == ".e") return buffered(f, f.two_way);
    if (token == ".de") return locative(f);
    if (token == ".den") return locative(f) + "n";
    if (token == ".nin") return (f.ends_in_vowel ? "n" : "") + f.h + "n";
    if (token == ".ler") return f.front ? "ler" : "lar";
    if (token == ".ce")
        return (f.ends_hard ? std::string(c_cedilla) : std::string("c")) + std::string(f.two_way);
    if (token == ".le") return f.front ? "le" : "la";
    if (token == ".m") return possessive(f, "m");
    if (token == ".n") return possessive(f, "n");
    if (token == ".si") return (f.ends_in_vowel ? "s" : "") + f.h;
    if (token == ".miz") return plural_person(f, "m");
    if (token == ".niz") return plural_person(f, "n");
    if (token == ".leri") return f.front ? "leri" : "lar" + std::string(dotless_i);
    if (token == ".im") return f.h + "m";
    if (token == ".sin") return "s" + f.h + "m";
    if (token == ".dir") return copula(f);
    if (token == ".iz") return f.h + "z";
    if (token == ".siniz") return "s" + f.h + "n" + f.h + "z";
    if (token == ".dirler") return copula(f) + "l" + std::string(f.two_way) + "r";
    return {};
}

void soften_final_consonant(std::string& text) {
    // Besides leaving single letters alone, this keeps size() - 2 from wrapping around in the
    // substr call below.
    if (text.size() < 2) return;
    // The two-byte letter is compared as a pair before the single-byte cases, which look at the
    // last byte only.
    if (std::string_view(text).substr(text.size() - 2) == c_cedilla) {
        text.replace(text.size() - 2, 2, "c");
        return;
    }
    // Turning k into ğ makes the text one byte longer, so it needs a replace where p and t are
    // overwritten in place: "kitap" becomes "kitab", "ekmek" becomes "ekmeğ".
    char& last = text.back();
    if (last == 'p')
        last = 'b';
    else if (last == 't')
        last = 'd';
    else if (last == 'k')
        text.replace(text.size() - 1, 1, soft_g);
}

std::string attach_turkish_suffix(std::string& text, std::string_view token) {
    std::string_view word = text;
    if (!word.empty() && word.back() == '\'') word.remove_suffix(1);
    // This has to come before the softening. The suffix depends on the original last letter, and
    // word is a view into text, which softening may change or reallocate.
    std::string suffix = turkish_suffix(word, token);
    // An apostrophe left at the end of text prevents softening, since it is then the last
    // character: "Ahmet'" with ".i" gives "i" and keeps its t, while "kitap" becomes "kitab" with
    // suffix "ı". An unknown token gives an empty suffix, which leaves the text unchanged.
    if (is_vowel(first_letter(suffix))) soften_final_consonant(text);
    return suffix;
}
