// Reading a large file of numbers and names through the text and the binary input streams: open
// (one block read) plus parsing every value. Throughput is in bytes of the file per second.
#include "qor/core/qorIO_Stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Writer and reader both loop to this count, so a pass reads 200,000 records of five values, one
// million values.
constexpr int records = 200000;

struct Sample_files {
    std::string folder;
    std::string text_path;
    std::string binary_path;
    long text_bytes = 0;
    long binary_bytes = 0;
};

// Writes through the base stream, so one routine fills both encodings. The order int, float,
// string, unsigned, bool has to match the read chain in read_records. The signed values run from
// -300000 to 1099993, which covers both signs.
void write_records(qorIO_Stream& out) {
    char name[32];
    for (int i = 0; i < records; ++i) {
        std::snprintf(name, sizeof name, "troop_%d", i);
        out.write_int(i * 7 - 300000).write_float(static_cast<float>(i) * 0.37f).write_c_string(name);
        // The unsigned product wraps modulo 2^32, which spreads the values over the whole 32-bit
        // range instead of leaving them small.
        out.write_uint(static_cast<unsigned>(i) * 2654435761u).write_bool(i % 3 == 0);
    }
}

long size_of(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const long length = file_length(f);
    if (f) std::fclose(f);
    return length;
}

// The first caller writes both files; later calls get the same finished object, so neither
// benchmark times the writing.
const Sample_files& sample_files() {
    static const Sample_files files = [] {
        Sample_files f;
        char pattern[] = "/tmp/sorvantel-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and is copied
        // to folder only after the call.
        if (!::mkdtemp(pattern)) std::abort();
        f.folder = pattern;
        f.text_path = f.folder + "/records.txt";
        f.binary_path = f.folder + "/records.bin";
        qorOutput_text_file_stream text;
        qorOutput_binary_file_stream binary;
        if (text.open(f.text_path.c_str(), false) != 0 || binary.open(f.binary_path.c_str()) != 0)
            std::abort();
        write_records(text);
        write_records(binary);
        // The sizes are read through a separate handle, so both writers close first.
        text.close_output();
        binary.close_output();
        f.text_bytes = size_of(f.text_path);
        f.binary_bytes = size_of(f.binary_path);
        std::atexit([] {
            const Sample_files& g = sample_files();
            std::remove(g.text_path.c_str());
            std::remove(g.binary_path.c_str());
            ::rmdir(g.folder.c_str());
        });
        return f;
    }();
    return files;
}

// One routine reads both encodings, as the engine's loaders do.
template <class Input> void read_records(benchmark::State& state, const std::string& path, long bytes) {
    for (auto _ : state) {
        // A new stream for each pass keeps the open inside the timed part.
        Input in;
        if (!in.open(path.c_str())) std::abort();
        std::int32_t i = 0;
        float f = 0;
        qorString name;
        std::uint32_t u = 0;
        bool b = false;
        std::int64_t sum = 0;
        for (int r = 0; r < records; ++r) {
            in.read_int(i).read_float(f).read_string(name).read_uint(u).read_bool(b);
            // Every value goes into the sum, so no read is left without a use. The sum needs 64
            // bits: 200,000 unsigned values soon pass 2^32.
            sum += i + static_cast<std::int64_t>(f) + name.length() + u + b;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["values"] = benchmark::Counter(static_cast<double>(state.iterations()) * records * 5,
                                                  benchmark::Counter::kIsRate);
}

void BM_read_text_file(benchmark::State& state) {
    const Sample_files& f = sample_files();
    read_records<qorInput_text_file_stream>(state, f.text_path, f.text_bytes);
}
BENCHMARK(BM_read_text_file)->Unit(benchmark::kMillisecond);

void BM_read_binary_file(benchmark::State& state) {
    const Sample_files& f = sample_files();
    read_records<qorInput_binary_file_stream>(state, f.binary_path, f.binary_bytes);
}
BENCHMARK(BM_read_binary_file)->Unit(benchmark::kMillisecond);

} // namespace
