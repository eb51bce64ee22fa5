// Arbitrary bytes as conversation.txt after its header: the dialog line table reader must end bad
// input with its own errors and leave a table whose every line can be looked at.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Conversation.h"
#include "qor/core/qorIO_Stream.h"

#include <cstddef>
#include <cstdint>

namespace {

const char* const accepted[] = {
    "Unexpected End of File while reading file",
    "Invalid count of",
    "Too many operands",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        return true;
    }();
    (void)installed;
    if (size == 0 || size > (1u << 20)) return 0;
    qorIO_text_stream input;
    input.buffer.append_bytes(data + 1, static_cast<int>(size - 1));
    input.buffer.rewind();
    input.file_name = "conversation.txt";
    try {
        load_dialog_lines(input, data[0] % 3);
        FUZZ_CHECK(conversation.line_count == static_cast<int>(conversation.lines.size()));
        for (const Dialog_line& line : conversation.lines)
            FUZZ_CHECK(line.condition.count >= 0 && line.consequence.count >= 0);
    } catch (const Fuzz_input_rejected&) {
    }
    return 0;
}
