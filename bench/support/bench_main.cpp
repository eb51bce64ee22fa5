// The main of every benchmark program: the program context is made around the run, as the game makes it.
#include "qor/core/Context_parts.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    Program_context_scope program_context;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
