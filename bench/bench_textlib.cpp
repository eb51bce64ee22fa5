// The text library's parser on a few thousand template texts with commands, over a dictionary of
// a few thousand generated words. Reports texts per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/TTextParser.h"

namespace {

// Decodes sequences of one to three bytes by hand, each giving one UTF-16 unit. That covers the
// Latin and Cyrillic letters used in this bench.
std::u16string u16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i++]);
        if (c < 0x80) {
            out += c;
        } else {
            // The lead byte tells the length and gives the top bits. For "т", bytes D1 82: 0xD1 &
            // 0x1F is 0x11, shifted by six is 0x440, and the 0x02 from the second byte makes
            // 0x442.
            char16_t cp = c < 0xE0 ? (c & 0x1F) : (c & 0x0F);
            int extra = c < 0xE0 ? 1 : 2;
            // The size test stops a sequence cut off at the end of the string from reading past
            // it.
            for (int k = 0; k < extra && i < utf8.size(); ++k)
                cp = static_cast<char16_t>((cp << 6) | (utf8[i++] & 0x3F));
            out += cp;
        }
    }
    return out;
}

const char* const table_text = "[MAPPING]\n1, 1, 127\n$C0, $410, 64\n[UCASE]\n$41, $61, 26\n$410, $430, 32\n";

// The [DICTIONARY] heading has to stay last: Bench_data appends its generated words straight after
// this text, so they fall into that section.
const char* const grammar = "[NOON-CASES]\n"
                            "M *т *та *ту *т *том *те *та\n"
                            "M *к *ка *ку *к *ком *ке *ка\n"
                            "F *а *ы *е *у *ой *е\n"
                            "U *о *а *у *о *ом *е\n"
                            "U- *то\n"
                            "[ADJ-CASES]\n"
                            "M *ый *ого *ому *ый *ым *ом *ого\n"
                            "F *ая *ой *ой *ую *ой *ой\n"
                            "U *ое *ого *ому *ое *ым *ом\n"
                            "[NOON-GENDER]\nа F\nо U\nт M\nк M\n"
                            "[ADJ-GENDER]\nй\n-ы M\nя\n-а F\nе\n-о U\n"
                            "[PREPOSITIONS]\nо;P;&;об\nв;*;@;во\nс;*;@;со\n"
                            "[DICTIONARY]\nA;новый\nA;новая\nA;новое\n";

const char* const syllables[] = {"ба", "ве", "го", "ду", "жи", "за", "ки", "ло", "ме", "ну",
                                 "по", "ре", "са", "ти", "фу", "хо", "це", "ша", "эр", "ям"};
const char* const endings[] = {"т", "к", "а", "о"};

// Writes i in base 20, lowest digit first, with a syllable for each of three digits, so numbers
// below 8000 give different words. For 423 the digits are 3, 1, 1 and the ending is 423 % 4 = 3:
// "дувевео".
std::string word(int i) {
    std::string w = syllables[i % 20];
    w += syllables[(i / 20) % 20];
    w += syllables[(i / 400) % 20];
    return w + endings[(i / 8000 + i) % 4];
}

// The parser's initialiser takes the conversion and the dictionary, so both must be declared
// before it.
struct Bench_data {
    TConversion conversion;
    TDictionary dictionary;
    TTextParser parser{conversion, dictionary};
    std::vector<std::u16string> texts;
    std::string dic_bytes;

    Bench_data() {
        conversion.load_table_text(table_text, "bench.tab");
        std::string dic = grammar;
        constexpr int words = 4000;
        // Words 0, 3, 6 and so on get the "C;" prefix; the others start with an empty first field.
        for (int i = 0; i < words; ++i)
            dic += (i % 3 == 0 ? "C;" : ";") + word(i) + "\n";
        // A new heading ends the word list. The keys 1 and nm are the ones the third kind of text
        // calls with ^1 and ^Tnm.
        dic += "[SHORTCUTS]\n1,^Pr[" + word(3) + "] и ^Pd[" + word(7) + "]\nnm,a=^Pv[" + word(9) +
               "],b=" + word(10) + "\n";
        std::u16string units = u"\xFEFF" + u16(dic);
        // Written low byte first whatever the host's own order, so the bytes begin FF FE. They are
        // kept because BM_dictionary_load reads them again.
        for (char16_t u : units) {
            dic_bytes += static_cast<char>(u & 0xFF);
            dic_bytes += static_cast<char>(u >> 8);
        }
        dictionary.load_bytes(reinterpret_cast<const uint8_t*>(dic_bytes.data()), dic_bytes.size(),
                              "bench.dic");

        constexpr int count = 3000;
        for (int i = 0; i < count; ++i) {
            // 7 and 13 share no factor with 4000, so neither b nor c repeats a word number within
            // the 3000 texts. Text 1 uses words 1, 10 and 18.
            std::string a = word(i % words), b = word((i * 7 + 3) % words), c = word((i * 13 + 5) % words);
            std::string text;
            switch (i % 4) {
            case 0:
                text = "Вы видите ^Pv[новый] ^Pv[" + a + "] и ^Pv[" + b + "] у ^Pr[" + c + "].";
                break;
            case 1:
                text = "^C[" + a + "] ^R[пришёл;;а;о;и] ^D[о] ^Pp[" + b + "], ^I[" + std::to_string(i) +
                       "] ^L[монет;а;ы;]!";
                break;
            case 2:
                text = "^Pt[" + a + "] с ^Pt[новая] ^Pt[" + b + "] ^#1 ^1 ^Tnm[a] ^Tnm[b]";
                break;
            default:
                text = "Long plain text before the commands: the " + std::to_string(i) +
                       " of them, then ^D[в] ^Pp[" + c + "] and ^CU[" + a + "].";
                break;
            }
            texts.push_back(u16(text));
        }
    }
};

// Built once, on the first call, and shared by both benchmarks. Each calls it before its timed
// loop, so the building isn't measured.
const Bench_data& data() {
    static const Bench_data d;
    return d;
}

void BM_parse_templates(benchmark::State& state) {
    const Bench_data& d = data();
    std::u16string result;
    for (auto _ : state) {
        for (const std::u16string& text : d.texts) {
            d.parser.parse(text.c_str(), 0x7FFFFFFF, result);
            benchmark::DoNotOptimize(result.data());
        }
    }
    // One iteration parses the whole set, so the item count is iterations times 3000.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.texts.size()));
    state.SetLabel("items = template texts");
}
BENCHMARK(BM_parse_templates)->Unit(benchmark::kMillisecond);

void BM_dictionary_load(benchmark::State& state) {
    const std::string& bytes = data().dic_bytes;
    for (auto _ : state) {
        // A new dictionary each time, so every load starts empty; its construction and destruction
        // are part of the measured time.
        TDictionary dictionary;
        dictionary.load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "bench.dic");
        benchmark::DoNotOptimize(dictionary.expand_count);
    }
}
BENCHMARK(BM_dictionary_load)->Unit(benchmark::kMillisecond);

} // namespace
