/*
 * Formats text in one pass over the format string. Literal runs go straight to an Output, which
 * cuts them to the buffer; each conversion is parsed, matched with the argument in its position
 * and, if the kinds agree, rendered by convert into a temporary string that goes the same way. The
 * C library sees only specifications rebuilt from the checked parts, not the caller's format. The
 * qorString overload wraps the buffer version.
 */
#include "qor/core/Safe_format.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int max_width = 999;

struct Output {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;
    bool cut = false;

    void put(const char* text, std::size_t n) {
        // With no buffer, size - 1 below would wrap around, so only the fact that text was lost is
        // recorded.
        if (size == 0) {
            cut = cut || n > 0;
            return;
        }
        // length stays at or below size - 1, so this cannot wrap and one byte remains for the
        // terminator.
        const std::size_t room = size - 1 - length;
        if (n > room) {
            n = room;
            cut = true;
        }
        std::memcpy(buffer + length, text, n);
        length += n;
    }
};

bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number of at most three digits; more digits make the conversion unusable.
bool read_number(const char*& p, int& value) {
    value = 0;
    int digits = 0;
    // Digits past the fourth are consumed but not added, which keeps value from overflowing: 12345
    // stops at 1234 and is refused for being above 999.
    for (; is_digit(*p); ++p, ++digits)
        if (digits < 4) value = value * 10 + (*p - '0');
    return value <= max_width;
}

void skip_length_modifier(const char*& p) {
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
        p += 3;
    else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
        p += 3;
    else
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't' ||
               *p == 'I')
            ++p;
}

bool fits(char conversion, const Format_arg& arg) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'c':
        return arg.kind == Format_arg::Kind::integer;
    case 'f':
    case 'F':
        return arg.kind == Format_arg::Kind::floating;
    case 's':
        return arg.kind == Format_arg::Kind::text;
    default:
        return false;
    }
}

bool is_supported(char c) {
    // strchr also finds the terminating zero, so the end of the format has to be excluded first.
    return c != 0 && std::strchr("diuxXcfFs", c) != nullptr;
}

// One checked conversion through the C library, with a format string we built ourselves.
std::string convert(const std::string& flags, int width, int precision, char conversion,
                    const Format_arg& arg) {
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    std::string out(static_cast<std::size_t>(2 * max_width + 400), '\0');
    int n = 0;
    switch (conversion) {
    case 'd':
    case 'i': {
        spec += "lld";
        // The ll modifier needs a 64-bit value, so a narrow argument is first cut to 32 bits and
        // then widened: an unsigned 4294967295 prints as -1 under %d, and an int -1 prints as
        // 4294967295 under %u.
        const long long v = arg.wide ? arg.integer : static_cast<std::int32_t>(arg.integer);
        n = std::snprintf(out.data(), out.size(), spec.c_str(), v);
        break;
    }
    case 'u':
    case 'x':
    case 'X': {
        spec += "ll";
        spec += conversion;
        const unsigned long long v =
            arg.wide ? static_cast<std::uint64_t>(arg.integer) : static_cast<std::uint32_t>(arg.integer);
        n = std::snprintf(out.data(), out.size(), spec.c_str(), v);
        break;
    }
    case 'c': {
        const char c = static_cast<char>(arg.integer);
        if (c == 0) return {}; // a terminator would cut the text short
        spec += 'c';
        n = std::snprintf(out.data(), out.size(), spec.c_str(),
                          static_cast<int>(static_cast<unsigned char>(c)));
        break;
    }
    case 'f':
    case 'F':
        spec += conversion;
        n = std::snprintf(out.data(), out.size(), spec.c_str(), arg.floating);
        break;
    default: // 's'
        spec += 's';
        n = std::snprintf(out.data(), out.size(), spec.c_str(), arg.text);
        break;
    }
    if (n < 0) return {};
    // %f of a huge value may need more than the scratch buffer: measure and format again.
    if (static_cast<std::size_t>(n) >= out.size()) {
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        if (conversion == 'f' || conversion == 'F')
            std::snprintf(out.data(), out.size(), spec.c_str(), arg.floating);
        else if (conversion == 's')
            std::snprintf(out.data(), out.size(), spec.c_str(), arg.text);
    }
    // Drops the terminator and the unused zeros of the scratch buffer, which would otherwise count
    // as text.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

int safe_format(char* buffer, std::size_t size, const char* format, std::span<const Format_arg> args) {
    Output output{buffer, size};
    std::size_t next_arg = 0;
    const char* p = format ? format : "";
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%')
                ++p;
            output.put(start, static_cast<std::size_t>(p - start));
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            output.put("%", 1);
            ++p;
            continue;
        }
        std::string flags;
        while (is_flag(*p))
            flags += *p++;
        int width = -1;
        int precision = -1;
        bool usable = true;
        if (is_digit(*p)) usable = read_number(p, width) && usable;
        // A point without digits leaves precision at 0, as in C, so "%.f" prints 2.6 as 3.
        if (*p == '.') {
            ++p;
            usable = read_number(p, precision) && usable;
        }
        skip_length_modifier(p);
        const char conversion = *p;
        // p stays on the offending character, so the main loop handles it next: "%n" puts out the
        // percent sign here and the n as literal text, and a format that ends inside a conversion
        // stops at its terminator.
        if (!is_supported(conversion)) {
            // Not a conversion we give arguments to: the text stays as written, the '%' included.
            output.put(start, static_cast<std::size_t>(p - start));
            continue;
        }
        ++p;
        const Format_arg* arg = next_arg < args.size() ? &args[next_arg] : nullptr;
        // The position advances even if the conversion is refused, so later ones keep their own
        // arguments: "%s %d" with the integers 5 and 7 gives "%s 7".
        ++next_arg;
        if (!usable || !arg || !fits(conversion, *arg)) {
            output.put(start, static_cast<std::size_t>(p - start));
            continue;
        }
        const std::string text = convert(flags, width, precision, conversion, *arg);
        output.put(text.data(), text.size());
    }
    if (size > 0) buffer[output.length] = 0;
    return output.cut ? -1 : static_cast<int>(output.length);
}

qorString safe_format(const char* format, std::initializer_list<Format_arg> args, int max_length) {
    if (max_length < 0) max_length = 0;
    // The extra byte holds the terminator, so a limit of 0 still gives a valid empty string. Text
    // that was cut is returned as far as it fits; the -1 is not passed on.
    std::string buffer(static_cast<std::size_t>(max_length) + 1, '\0');
    safe_format(buffer.data(), buffer.size(), format, std::span<const Format_arg>(args.begin(), args.size()));
    return qorString(buffer.c_str());
}
