// The user's options file: any text gives options inside their ranges, and what is written reads
// back to the same file (out-of-range values keep the user's own text).
#include "fuzz/fuzz_support.h"
#include "program/src/shell/Config.h"

#include <cmath>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Config options;
    options.read_text(std::string_view(reinterpret_cast<const char*>(data), size));
    Engine_log.clear(); // the warnings of one input must not pile up over the run
    FUZZ_CHECK(options.render_buffer_size >= 1 && options.render_buffer_size <= 64);
    FUZZ_CHECK(options.texture_detail >= 0 && options.texture_detail <= 100);
    FUZZ_CHECK(options.display_width >= 0 && options.display_width <= 16384);
    FUZZ_CHECK(options.display_height >= 0 && options.display_height <= 16384);
    FUZZ_CHECK(options.max_number_of_connections >= 1 && options.max_number_of_connections <= 256);
    FUZZ_CHECK(options.flora_lod_detail >= -1 && options.flora_lod_detail <= 4);
    FUZZ_CHECK(options.music_volume >= 0.0f && options.music_volume <= 1.0f);
    FUZZ_CHECK(std::isfinite(options.gamma) && options.gamma >= 0.5f && options.gamma <= 5.0f);
    FUZZ_CHECK(options.flora_degrade_distance >= 75.0f && options.flora_degrade_distance <= 150.0f);

    const std::string written = options.write_text();
    Config again;
    again.read_text(written);
    Engine_log.clear();
    FUZZ_CHECK(again.write_text() == written);
    FUZZ_CHECK(again.render_buffer_size == options.render_buffer_size);
    return 0;
}
