// Text form: every value is its decimal text and one blank. Numbers are written and parsed in the
// C locale whatever the process locale is, so files always carry a point.
#include "qor/core/qorIO_Stream.h"

#include "qor/core/qorError.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Longest prefix of a token that a 32-bit read looks at.
constexpr int int_token_limit = 15;

locale_t c_locale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Narrowing as the hardware does it: a value beyond the float range rounds to the largest float or
// to an infinity instead of being undefined behaviour.
float to_float(double d) {
    if (std::fabs(d) > FLT_MAX) {
        constexpr double overflow = static_cast<double>(FLT_MAX) + 0x1p103; // plus half the last step
        const float big = std::fabs(d) >= overflow ? HUGE_VALF : FLT_MAX;
        return d < 0 ? -big : big;
    }
    return static_cast<float>(d);
}

} // namespace

// ---- writing

void qorIO_text_stream::put(const char* text, int length) {
    buffer.append_bytes(text, length);
    buffer.append_char(' ');
    if (auto_flush) flush();
}

void qorIO_text_stream::put_int(std::int32_t v) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    put(text, static_cast<int>(end - text));
}

// The length, its blank, one further blank, then the other stream's whole buffer.
qorIO_Stream& qorIO_text_stream::write_stream(const qorIO_Stream& other) {
    if (&other == this) {
        qorIO_text_stream copy;
        copy.buffer = buffer;
        return write_stream(copy);
    }
    put_int(other.buffer.length());
    buffer.append_char(' ');
    buffer.append_bytes(other.buffer.c_str(), other.buffer.length());
    if (auto_flush) flush();
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_float(float v) {
    // "%f": six decimals, never an exponent.
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::fixed, 6).ptr;
    put(text, static_cast<int>(end - text));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_bool(bool v) {
    put(v ? "1" : "0", 1);
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_uint64(std::uint64_t v) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    put(text, static_cast<int>(end - text));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_int64(std::int64_t v) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    put(text, static_cast<int>(end - text));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_int(std::int32_t v) {
    put_int(v);
    return *this;
}

// Values of 2^31 and more go out as their negative signed reading and read back unchanged.
qorIO_Stream& qorIO_text_stream::write_uint(std::uint32_t v) {
    put_int(static_cast<std::int32_t>(v));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_uchar(std::uint8_t v) {
    char text[4];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<unsigned>(v)).ptr;
    put(text, static_cast<int>(end - text));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_c_string(const char* text) {
    if (!text) text = "";
    put(text, static_cast<int>(std::strlen(text)));
    return *this;
}

qorIO_Stream& qorIO_text_stream::write_string(const qorString& text) {
    if (&text == &buffer) return write_c_string(qorString(text).c_str());
    put(text.c_str(), text.length());
    return *this;
}

// ---- reading

void qorIO_text_stream::take_token(char (&token)[qorString::token_buffer_size], int& count) {
    if (!buffer.skip_blanks()) unexpected_end();
    buffer.read_token_to_buffer(token, count);
    count = std::min(count, qorString::token_buffer_size - 1);
}

// Takes at most the first 15 characters; every character but a leading "-" counts as a digit.
std::int32_t qorIO_text_stream::take_int() {
    char token[qorString::token_buffer_size];
    int count;
    take_token(token, count);
    const auto* p = reinterpret_cast<const unsigned char*>(token);
    if (count == 0 || p[0] >= 128) return 0;
    const bool negative = p[0] == '-';
    std::uint32_t value = 0;
    for (int i = negative ? 1 : 0; i < std::min(count, int_token_limit); ++i)
        value = value * 10u + p[i] - 48u;
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// Every character counts as a digit, but a leading "-" when with_sign; no length limit.
std::uint64_t qorIO_text_stream::take_digits(bool with_sign, bool& negative) {
    char token[qorString::token_buffer_size];
    int count;
    take_token(token, count);
    const auto* p = reinterpret_cast<const unsigned char*>(token);
    negative = with_sign && count > 0 && p[0] == '-';
    std::uint64_t value = 0;
    for (int i = negative ? 1 : 0; i < count; ++i)
        value = value * 10u + p[i] - 48u;
    return value;
}

// The standard string-to-integer conversion of the token.
std::int64_t qorIO_text_stream::take_c_integer() {
    char token[qorString::token_buffer_size];
    int count;
    take_token(token, count);
    return std::strtoll(token, nullptr, 10);
}

// The bytes start after the blank that ends the length and the further blank the writer adds.
qorIO_Stream& qorIO_text_stream::read_stream(qorIO_Stream& target) {
    const std::uint32_t count = static_cast<std::uint32_t>(take_int());
    const std::int64_t start = static_cast<std::int64_t>(buffer.cursor) + 2;
    if (start > buffer.length() || count > static_cast<std::uint64_t>(buffer.length() - start))
        unexpected_end();
    const int from = static_cast<int>(start);
    const int to = static_cast<int>(start + count);
    if (&target == this) {
        const qorString nested = buffer.substring(from, to);
        clear();
        buffer.append(nested);
        return *this;
    }
    buffer.cursor = to;
    target.clear();
    target.buffer.append_bytes(buffer.c_str() + from, to - from);
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_float(float& out) {
    char token[qorString::token_buffer_size];
    int count;
    take_token(token, count);
    out = to_float(::strtod_l(token, nullptr, c_locale()));
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_bool(bool& out) {
    out = take_c_integer() != 0;
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_int(std::int32_t& out) {
    out = take_int();
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_uint64(std::uint64_t& out) {
    bool negative;
    out = take_digits(false, negative);
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_int64(std::int64_t& out) {
    bool negative;
    const std::uint64_t value = take_digits(true, negative);
    out = static_cast<std::int64_t>(negative ? 0u - value : value);
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_uint(std::uint32_t& out) {
    out = static_cast<std::uint32_t>(take_int());
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_char(std::uint8_t& out) {
    out = static_cast<std::uint8_t>(take_c_integer());
    return *this;
}

qorIO_Stream& qorIO_text_stream::read_string(qorString& text) {
    if (!buffer.skip_blanks()) unexpected_end();
    if (header_check != 1) {
        buffer.read_token(text);
        return *this;
    }
    qorString token;
    buffer.read_token(token);
    if (!token.equals(text)) fatal_error("format broken");
    header_check = 0;
    return *this;
}
