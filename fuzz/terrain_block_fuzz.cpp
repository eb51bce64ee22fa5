// The terrain block of scene files over arbitrary bytes, through the checked read that saves and
// peers' scenes use: a block that reads is written, read again and written again, and the two
// writes are equal (the first write drops what the form cannot hold: NaNs, values near 0).
#include "fuzz/fuzz_support.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/Terrain_layers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A reader of the checked form raises no fatal error at all.
const char* const accepted[] = {"\x01 none"};

void load(qorIO_binary_stream& s, const char* bytes, int length) {
    s.buffer.clear();
    s.buffer.append_bytes(bytes, length);
    s.buffer.rewind();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        accept_fatal_errors(accepted);
        terrain_ground_specs()[4].name = "grass"; // a stored name that matches a spec
        return true;
    }();
    (void)once;
    if (size > (1u << 20)) return 0;
    qorIO_binary_stream in;
    load(in, reinterpret_cast<const char*>(data), static_cast<int>(size));
    Terrain_layers block;
    qorString error;
    if (!block.read_checked(in, error)) {
        FUZZ_CHECK(error.length() > 0);
        return 0;
    }
    qorIO_binary_stream first;
    block.write(first);

    qorIO_binary_stream again;
    load(again, first.buffer.c_str(), first.buffer.length());
    Terrain_layers back;
    FUZZ_CHECK(back.read_checked(again, error));
    FUZZ_CHECK(again.buffer.cursor == again.buffer.length());
    FUZZ_CHECK(back.layer_count == block.layer_count && back.size_x == block.size_x &&
               back.size_y == block.size_y);
    qorIO_binary_stream second;
    back.write(second);
    FUZZ_CHECK(second.buffer.length() == first.buffer.length());
    FUZZ_CHECK(std::memcmp(second.buffer.c_str(), first.buffer.c_str(),
                           static_cast<std::size_t>(first.buffer.length())) == 0);
    return 0;
}
