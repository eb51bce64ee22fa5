/*
 * Checks how a suffix token such as ".de" is turned into the Turkish suffix that fits the text
 * before it. The call returns the suffix and may also change the end of the text in place, so the
 * table checks both results. The second test covers the change of the last consonant by itself,
 * where the number of bytes can grow or shrink.
 */
#include "qor/core/Turkish_suffix.h"

#include <gtest/gtest.h>

namespace {

// One row: "kitap" with ".i" leaves the text as "kitab" and returns "ı", which together read
// "kitabı".
struct Suffix_case {
    const char* text; // the text before the token
    const char* token;
    const char* text_after; // the text before the token once the token is applied
    const char* suffix;
};

} // namespace

TEST(Turkish_suffix, AttachesHarmonisedSuffixesAndSoftens) {
    // The last vowel picks the suffix vowel, and a vowel at the end can bring in a joining letter:
    // "araba" with ".i" gives "yı". After "kitap" the d of ".de" becomes t, and the p stays
    // because the suffix starts with a consonant. The apostrophe in "Ahmet'" shields the t from
    // softening. An unknown token gives no suffix and leaves the text alone.
    const Suffix_case cases[] = {
        {"kitap", ".i", "kitab", "ı"},
        {"araba", ".i", "araba", "yı"},
        {"araba", ".e", "araba", "ya"},
        {"araba", ".de", "araba", "da"},
        {"köpek", ".i", "köpeğ", "i"},
        {"ağaç", ".e", "ağac", "a"},
        {"Ahmet'", ".e", "Ahmet'", "e"},
        {"ev", ".ler", "ev", "ler"},
        {"at", ".ler", "at", "lar"},
        {"brrr", ".i", "brrr", "ı"}, // no vowel: back forms
        {"brrr", ".e", "brrr", "a"},
        {"göz", ".i", "göz", "ü"},      // rounded front
        {"okul", ".i", "okul", "u"},    // rounded back
        {"kedi", ".de", "kedi", "nde"}, // ends in a front vowel
        {"kitap", ".de", "kitap", "ta"},
        {"sepet", ".den", "sepet", "ten"},
        {"araba", ".nin", "araba", "nın"},
        {"ev", ".nin", "ev", "in"},
        {"kitap", ".ce", "kitap", "ça"},
        {"ev", ".ce", "ev", "ce"},
        {"ev", ".le", "ev", "le"},
        {"araba", ".m", "araba", "m"},
        {"ev", ".m", "ev", "im"},
        {"at", ".n", "ad", "ın"},
        {"araba", ".si", "araba", "sı"},
        {"ev", ".si", "ev", "i"},
        {"araba", ".miz", "araba", "mız"},
        {"ev", ".miz", "ev", "imiz"},
        {"ev", ".niz", "ev", "iniz"},
        {"ev", ".leri", "ev", "leri"},
        {"at", ".leri", "at", "ları"},
        {"ev", ".im", "ev", "im"},
        {"ev", ".sin", "ev", "sim"},
        {"kitap", ".dir", "kitap", "tır"},
        {"ev", ".dir", "ev", "dir"},
        {"ev", ".iz", "ev", "iz"},
        {"ev", ".siniz", "ev", "siniz"},
        {"kitap", ".dirler", "kitap", "tırlar"},
        {"ev", ".xyz", "ev", ""},
        {"", ".i", "", "ı"},
        {"t", ".i", "t", "ı"}, // shorter than two bytes: not softened
    };
    for (const Suffix_case& c : cases) {
        // A copy for each row, as the call changes the text it is given.
        std::string text = c.text;
        EXPECT_EQ(attach_turkish_suffix(text, c.token), c.suffix) << c.text << " " << c.token;
        EXPECT_EQ(text, c.text_after) << c.text << " " << c.token;
    }
}

TEST(Turkish_suffix, SofteningChangesTheLengthOfMultiByteEndings) {
    std::string text = "köpek"; // 6 bytes
    soften_final_consonant(text);
    EXPECT_EQ(text, "köpeğ");
    // The one-byte k became the two-byte ğ, so the text grew from 6 to 7 bytes. In "ağaç" the
    // two-byte ç becomes a one-byte c and the text shrinks.
    EXPECT_EQ(text.size(), 7u);
    text = "ağaç";
    soften_final_consonant(text);
    EXPECT_EQ(text, "ağac");
    // A word ending in m has nothing to soften and must come back unchanged.
    text = "kalem";
    soften_final_consonant(text);
    EXPECT_EQ(text, "kalem");
}
