// The text-form token reader on arbitrary bytes. The input's first byte gives the length of a plan
// (1-8 bytes, each choosing a read); the plan repeats over the rest of the input, the text.
// Values that the text form writes exactly must read back unchanged.
#include "fuzz/fuzz_support.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

const char* const accepted[] = {"Unexpected End of File while reading file: ", "format broken"};

// Writes a value and reads it back through a fresh text stream.
template <class T> T round_trip(T value) {
    qorIO_text_stream s;
    if constexpr (std::is_same_v<T, std::int32_t>) s.write_int(value).read_int(value);
    if constexpr (std::is_same_v<T, std::uint32_t>) s.write_uint(value).read_uint(value);
    if constexpr (std::is_same_v<T, std::int64_t>) s.write_int64(value).read_int64(value);
    if constexpr (std::is_same_v<T, std::uint64_t>) s.write_uint64(value).read_uint64(value);
    if constexpr (std::is_same_v<T, std::uint8_t>) s.write_uchar(value).read_char(value);
    return value;
}

// A token that a bare write keeps whole: no blanks and no leading quote.
bool bare(const qorString& token) {
    if (token.is_empty() || token.c_str()[0] == '"') return false;
    for (int i = 0; i < token.length(); ++i)
        if (static_cast<unsigned char>(token.c_str()[i]) <= 32) return false;
    return true;
}

void read_one(qorIO_Stream& in, std::uint8_t choice) {
    switch (choice % 10) {
    case 0: {
        std::int32_t v = 0;
        in.read_int(v);
        FUZZ_CHECK(round_trip(v) == v);
        break;
    }
    case 1: {
        std::uint32_t v = 0;
        in.read_uint(v);
        FUZZ_CHECK(round_trip(v) == v);
        break;
    }
    case 2: {
        std::int64_t v = 0;
        in.read_int64(v);
        FUZZ_CHECK(round_trip(v) == v);
        break;
    }
    case 3: {
        std::uint64_t v = 0;
        in.read_uint64(v);
        FUZZ_CHECK(round_trip(v) == v);
        break;
    }
    case 4: {
        float v = 0;
        in.read_float(v);
        break;
    }
    case 5: {
        bool v = false;
        in.read_bool(v);
        break;
    }
    case 6: {
        std::uint8_t v = 0;
        in.read_char(v);
        FUZZ_CHECK(round_trip(v) == v);
        break;
    }
    case 7: {
        qorString token;
        in.read_string(token);
        if (bare(token)) {
            qorIO_text_stream s;
            qorString back;
            s.write_string(token).read_string(back);
            FUZZ_CHECK(back.equals(token));
        }
        break;
    }
    case 8: {
        qorIO_text_stream nested;
        in.read_stream(nested);
        qorIO_text_stream copy;
        copy.write_stream(nested);
        qorIO_text_stream back;
        copy.read_stream(back);
        FUZZ_CHECK(back.buffer.equals(nested.buffer));
        try {
            for (int i = 0; i < 4; ++i) {
                std::int32_t v;
                nested.read_int(v);
            }
        } catch (const Fuzz_input_rejected&) {
        }
        break;
    }
    default: {
        in.header_check = 1;
        qorString header("rfver");
        in.read_string(header);
        FUZZ_CHECK(in.header_check == 0 && header.equals_c_string("rfver"));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (accept_fatal_errors(accepted), true);
    (void)ready;
    if (size == 0) return 0;
    const std::size_t plan_length = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    const std::uint8_t* plan = data + 1;
    qorInput_text_file_stream in;
    in.buffer.append_bytes(data + 1 + plan_length, static_cast<int>(size - 1 - plan_length));
    if (plan_length == 0) return 0;
    try {
        // Every read takes at least one byte or ends the input; the bound only guards that.
        for (std::size_t step = 0; step < 2 * size + 16; ++step)
            read_one(in, plan[step % plan_length]);
    } catch (const Fuzz_input_rejected&) {
    }
    return 0;
}
