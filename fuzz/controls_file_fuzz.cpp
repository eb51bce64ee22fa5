// The controls file: any bytes give either the file's keys, every code inside the code space, or the
// defaults.
#include "program/src/shell/Key_bindings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Key_bindings keys{Key_bindings::Unread{}};
    keys.read_bytes(data, size < controls_file_size ? size : controls_file_size, "controls.dat");
    for (const auto& pair : keys.codes)
        for (std::int32_t code : pair)
            if (code < -1 || code > 255) std::abort();
    return 0;
}
