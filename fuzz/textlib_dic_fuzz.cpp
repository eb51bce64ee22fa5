// The text library's dictionary reader over arbitrary file bytes; a dictionary that loads is then
// used by the parser on texts that reach its shortcuts, patterns, genders and prepositions. The
// library's own error is the expected end of bad input; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/TTextParser.h"

namespace {

const TConversion& table() {
    static const TConversion* t = [] {
        auto* c = new TConversion;
        c->load_table_text("[MAPPING]\n1, 1, 127\n$C0, $410, 64\n[UCASE]\n$41, $61, 26\n$410, $430, 32\n",
                           "fuzz.tab");
        return c;
    }();
    return *t;
}

const char16_t* const texts[] = {
    u"^1 ^2 ^3 ^12 ^1a ^0 ^9z",
    u"^Ta[a] ^Tb[b] ^T1[x] ^Tab[ab]",
    u"^Pv[новый] ^Pv[брат] ^Pr[сестра] ^Pt[окно] ^Pp[Стол] ^Pd[СТОЛ]",
    u"^D[в] ^Pp[брат] ^D[о] ^Pp[окно] ^D[с] ^Pt[стол] ^D[из] ^Pr[ab]",
    u"брат ^R[был;;а;о;и] сестра ^R-[x;1;2;3;4] ^I[21] ^L[a;b;c;d]",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TDictionary dictionary;
    try {
        dictionary.load_bytes(data, size, "fuzz.dic");
    } catch (const Exception&) {
        return 0;
    }
    TTextParser parser(table(), dictionary);
    std::u16string result;
    for (const char16_t* text : texts) {
        try {
            parser.parse(text, 0x7FFFFFFF, result);
        } catch (const Exception&) {
        }
    }
    return 0;
}
