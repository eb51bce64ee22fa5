// The binary input stream reading a sequence of mixed values from arbitrary bytes. The input's first
// byte gives the length of a plan (1-8 bytes, each choosing a read); the plan repeats over the rest
// of the input, the file. Writing a value read must give back exactly the bytes it was read from.
#include "fuzz/fuzz_support.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char* const accepted[] = {"Unexpected End of File while reading file: "};

// The bytes from position from up to the stream's cursor equal what the writer produced.
void check_bytes(const qorIO_Stream& in, int from, const qorIO_binary_stream& written) {
    const int length = in.buffer.cursor - from;
    FUZZ_CHECK(length == written.buffer.length());
    FUZZ_CHECK(
        std::memcmp(in.buffer.c_str() + from, written.buffer.c_str(), static_cast<std::size_t>(length)) == 0);
}

void read_one(qorIO_Stream& in, std::uint8_t choice) {
    const int from = in.buffer.cursor;
    qorIO_binary_stream out;
    switch (choice % 12) {
    case 0: {
        std::int32_t v = 0;
        in.read_int(v);
        out.write_int(v);
        break;
    }
    case 1: {
        std::uint32_t v = 0;
        in.read_uint(v);
        out.write_uint(v);
        break;
    }
    case 2: {
        std::int64_t v = 0;
        in.read_int64(v);
        out.write_int64(v);
        break;
    }
    case 3: {
        std::uint64_t v = 0;
        in.read_uint64(v);
        out.write_uint64(v);
        break;
    }
    case 4: {
        float v = 0;
        in.read_float(v);
        out.write_float(v);
        break;
    }
    case 5: {
        bool v = false;
        in.read_bool(v);
        FUZZ_CHECK(in.buffer.cursor == from + 1 && v == (in.buffer.c_str()[from] != 0));
        return;
    }
    case 6: {
        std::uint8_t v = 0;
        in.read_char(v);
        out.write_uchar(v);
        break;
    }
    case 7: {
        qorString text;
        in.read_string(text);
        FUZZ_CHECK(text.cursor == 0);
        out.write_string(text);
        break;
    }
    case 8: {
        qorIO_binary_stream nested;
        in.read_stream(nested);
        out.write_stream(nested);
        check_bytes(in, from, out);
        // The nested stream is a file of its own: read it the same way, one level deep.
        try {
            std::int32_t v;
            qorString text;
            while (!nested.at_end())
                nested.read_int(v).read_string(text);
        } catch (const Fuzz_input_rejected&) {
        }
        return;
    }
    case 9:
        in.skip_string();
        return;
    case 10:
        in.skip_strings(choice / 12 % 4);
        return;
    default:
        in.skip_bytes(choice / 12 % 8);
        FUZZ_CHECK(in.buffer.cursor == from + choice / 12 % 8);
        return;
    }
    check_bytes(in, from, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (accept_fatal_errors(accepted), true);
    (void)ready;
    if (size < 2) return 0;
    const std::size_t plan_length = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    const std::uint8_t* plan = data + 1;
    qorInput_binary_file_stream in;
    in.buffer.append_bytes(data + 1 + plan_length, static_cast<int>(size - 1 - plan_length));
    try {
        // Reads that take no bytes (an empty skip) are bounded by the step limit.
        for (std::size_t step = 0; step < 4 * size + 16; ++step)
            read_one(in, plan[step % plan_length]);
    } catch (const Fuzz_input_rejected&) {
    }
    return 0;
}
