// The DDS reader over arbitrary bytes: it refuses or reads, never reads outside the file, and what it
// reads is consistent with the sizes it reports; skipping levels of it stays inside its bytes.
#include "fuzz/fuzz_support.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Texture_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The reader answers bad input with a reason, never with a fatal error: every fatal error is a fault.
const char* const accepted[] = {"\x01"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool installed = (accept_fatal_errors(accepted), true);
    (void)installed;
    Texture_image image;
    std::string error;
    if (!read_dds(data, size, image, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::size_t expected = 0;
    for (int face = 0; face < image.faces; ++face)
        for (int level = 0; level < image.levels; ++level)
            expected += image.level_size(level);
    FUZZ_CHECK(expected == image.bytes.size());
    FUZZ_CHECK(image.level_offset(image.faces - 1, image.levels - 1) + image.level_size(image.levels - 1) ==
               image.bytes.size());
    const int skip = size > 0 ? data[size - 1] % 16 : 0;
    skip_top_levels(image, skip);
    const platform::Gfx_texture_data view = image.device_data();
    std::size_t viewed = 0;
    for (const auto& level : view.subresources)
        viewed += level.size;
    FUZZ_CHECK(viewed == image.bytes.size());
    return 0;
}
