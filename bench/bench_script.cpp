// The script virtual machine's hot path: the block runner dispatching simple statements.
#include "program/src/script/Script_vm.h"
#include "program/src/script/Statement_block.h"
#include "qor/core/qorIO_Stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int iterations = 1000000;

std::string operand_text(int tag, int n) {
    return std::to_string(make_operand(tag, n));
}

// for (l0 = 0; l0 < 10^6; ++l0) { l1 = l0; l1 += 3; reg0 += 1; l1 > -1 }: one loop statement, then four
// statements and a try_end per pass.
void load_loop(Statement_block& block) {
    const std::string l0 = operand_text(tag_local_variable, 0);
    const std::string l1 = operand_text(tag_local_variable, 1);
    const std::string r0 = operand_text(tag_register, 0);
    const std::string text = "6 6 3 " + l0 + " 0 " + std::to_string(iterations) + " 2133 2 " + l1 + " " + l0 +
                             " 2105 2 " + l1 + " 3 2105 2 " + r0 + " 1 32 2 " + l1 + " -1 3 0";
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, "bench loop");
}

void BM_simple_statements(benchmark::State& state) {
    Statement_block block;
    load_loop(block);
    std::int64_t statements = 0;
    for (auto _ : state) {
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        statements += 1 + 5LL * iterations;
    }
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_simple_statements)->Unit(benchmark::kMillisecond);

} // namespace
