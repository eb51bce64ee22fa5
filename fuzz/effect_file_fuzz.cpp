// The effect-file reader over arbitrary bytes (parsing only): it refuses with a reason naming a line or
// reads a source whose techniques point at stages that exist and whose samplers sit on units 0-15.
#include "fuzz/fuzz_support.h"
#include "platform/gfx/Effect_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Effect_source source;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!platform::parse_effect_file(text, source, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const auto& t : source.techniques) {
        FUZZ_CHECK(t.vertex >= 0 && t.vertex < static_cast<int>(source.vertex_stages.size()));
        FUZZ_CHECK(t.fragment >= 0 && t.fragment < static_cast<int>(source.fragment_stages.size()));
        // The program text is put together without reading outside the source.
        (void)platform::effect_stage_source(source, true, t.vertex, {});
        (void)platform::effect_stage_source(source, false, t.fragment, {});
        (void)platform::effect_stage_source(source, false, t.fragment, {}, true); // probes of its own
    }
    for (const auto& p : source.parameters) {
        FUZZ_CHECK(p.count >= 1 && p.count <= 256);
        FUZZ_CHECK(p.unit >= -1 && p.unit <= 15);
    }
    return 0;
}
