// The text library's parser over arbitrary texts, as UTF-16 (the "W" exports) and as 8-bit text
// through the character table (the "A" exports), with a small dictionary of every kind of entry.
// A malformed command raises the library's error, which ends that input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/TTextParser.h"

namespace {

const char* const dictionary_source =
    "[NOON-CASES]\n"
    "M *т *та *ту *т *том *те *та\n"
    "F *а *ы *е *у *ой *е\n"
    "U *о *а *у *о *ом *е\n"
    "U- *то\n"
    "[ADJ-CASES]\n"
    "M *ый *ого *ому *ый *ым *ом *ого\n"
    "F *ая *ой *ой *ую *ой *ой\n"
    "[NOON-GENDER]\nа F\nо U\nт ; M\n"
    "[ADJ-GENDER]\nй\n-ы M\nя\n-а F\n"
    "[PREPOSITIONS]\nо;P;&;об\nв;*;@;во\nз\n-и;r;%;изо\n"
    "[DICTIONARY]\nMC;брат\n;билет\nF;сестра\n;окно\n;пальто\nA;новый\n"
    ";вторник;вторника;вторнику;@вторник;вторником;@вторнике\n"
    ";кот;;;;котиком;\nU8-;дитя\n"
    "[NAMES]\nM;марат\n;кот\n"
    "[SHORTCUTS]\n1,мир\n2q,\"  пробел  \"\n3,{\nа,\\n\nб\n}\n4,^4\n5a,^5b\n5b,^5a\n"
    "6,^Pr[брат]\ngn,брат=^Pr[брат],сестра=^Pd[сестра]\n";

struct Setup {
    TConversion conversion;
    TDictionary dictionary;
    TTextParser parser{conversion, dictionary};
    Setup() {
        conversion.load_table_text(
            "[MAPPING]\n1, 1, 127\n$C0, $410, 64\n[UCASE]\n$41, $61, 26\n$410, $430, 32\n", "fuzz.tab");
        std::string source = dictionary_source;
        std::string bytes = "\xFF\xFE";
        for (std::size_t i = 0; i < source.size();) { // UTF-8 (two-byte forms only) to UTF-16LE
            unsigned char c = static_cast<unsigned char>(source[i++]);
            unsigned unit = c;
            if (c >= 0xC0 && i < source.size()) unit = ((c & 0x1Fu) << 6) | (source[i++] & 0x3Fu);
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        dictionary.load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "fuzz.dic");
    }
};

const Setup& setup() {
    static const Setup* s = new Setup;
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Setup& s = setup();
    std::u16string result;
    // The units exactly as given, without a terminator: the length limit alone bounds the text.
    std::vector<char16_t> wide(size / 2);
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    try {
        s.parser.parse(wide.data(), static_cast<int32_t>(wide.size()), result);
    } catch (const Exception&) {
    }
    std::u16string mapped = s.conversion.to_wide(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (s.parser.parse(mapped.c_str(), 0x7FFFFFFF, result)) (void)s.conversion.to_ansi(result);
    } catch (const Exception&) {
    }
    return 0;
}
