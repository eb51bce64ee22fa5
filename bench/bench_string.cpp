/*
 * Measures how fast a string splits itself into tokens, once into another string and once into a
 * plain character buffer. Both benchmarks take a copy of the same generated text, rewind it before
 * each pass and alternate skip_blanks with a read until nothing is left. Throughput counts the
 * bytes of the whole text, blanks included.
 */
#include "qor/core/qorString.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// About 8 MiB of module-like text: identifiers, numbers, quoted names and line ends.
const qorString& sample_text() {
    static const qorString text = [] {
        qorString t;
        std::uint32_t state = 1;
        // A fixed start state gives the same text on every run, so timings can be compared.
        auto next = [&state] { return state = state * 214013u + 2531011u; };
        while (t.length() < (8 << 20)) {
            t.append_c_string("itm_");
            // Gives 3 to 14 letters after the prefix.
            for (int i = next() % 12 + 3; i > 0; --i)
                t.append_char(static_cast<char>('a' + next() % 26));
            t.append_char(' ');
            t.append_int(static_cast<std::int32_t>(next() % 200000) - 100000);
            t.append_char(' ');
            t.append_uint(next());
            t.append_c_string(next() % 8 == 0 ? " \"Quoted name\"\r\n" : " 0.250000\r\n");
        }
        return t;
    }();
    return text;
}

void BM_read_token(benchmark::State& state) {
    // Reading moves the string's own position, so each benchmark works on a copy and the shared
    // text stays const.
    qorString text = sample_text();
    qorString token;
    for (auto _ : state) {
        text.rewind();
        std::int64_t tokens = 0;
        while (text.skip_blanks()) {
            text.read_token(token);
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_read_token)->Unit(benchmark::kMillisecond);

void BM_read_token_to_buffer(benchmark::State& state) {
    qorString text = sample_text();
    // The reader is given no buffer size, so the array must have the size that qorString itself
    // declares.
    static char buffer[qorString::token_buffer_size];
    for (auto _ : state) {
        text.rewind();
        std::int64_t characters = 0;
        int count = 0;
        while (text.skip_blanks()) {
            text.read_token_to_buffer(buffer, count);
            characters += count;
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_read_token_to_buffer)->Unit(benchmark::kMillisecond);

} // namespace
