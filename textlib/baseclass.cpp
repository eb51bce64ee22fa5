/*
 * Gives the rest of the program typed message formatting, error raising, byte-wise text helpers,
 * path and file helpers, integer parsing and UTF-16 to UTF-8 conversion. format_message walks a
 * format string, takes arguments from its list and lets format_one turn each into text; the error
 * raisers and str_to_int build their messages through it. Bad formats and bad numbers end in
 * EConvertError, file errors in Exception. The functions keep no state between calls. The trimming
 * functions and split_lines return views into the caller's text, so that text must outlive the
 * result.
 */
#include "textlib/baseclass.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void invalid_format(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// A comma goes before a digit when the count of integer digits from it to the dot is a multiple of
// three. For "-1234567.89" that gives "-1,234,567.89"; the sign and the fraction are copied
// untouched.
std::string group_thousands(const std::string& number) {
    // number is "[-]digits[.digits]"
    std::size_t start = number[0] == '-' ? 1 : 0;
    std::size_t dot = number.find('.');
    std::size_t end = dot == std::string::npos ? number.size() : dot;
    std::string out(number, 0, start);
    for (std::size_t i = start; i < end; ++i) {
        if (i > start && (end - i) % 3 == 0) out += ',';
        out += number[i];
    }
    out.append(number, end, std::string::npos);
    return out;
}

// Expects the type letter already in lower case. A precision of -1 means none was given, and its
// meaning depends on the type: least digits for integers, decimals for reals, most bytes for text.
std::string format_one(char type, const Format_arg& arg, int precision, std::string_view format) {
    char buffer[128];
    switch (type) {
    case 'd': {
        if (arg.kind != Format_arg::Integer) invalid_format(format);
        // The negation is done in unsigned arithmetic because the lowest 64-bit value has no
        // positive signed counterpart.
        uint64_t magnitude =
            arg.integer < 0 ? 0 - static_cast<uint64_t>(arg.integer) : static_cast<uint64_t>(arg.integer);
        std::string digits = std::to_string(magnitude);
        // The sign is added after the zeros and does not count towards the precision: -5 with
        // precision 3 becomes "-005".
        if (precision >= 0 && static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        return arg.integer < 0 ? "-" + digits : digits;
    }
    case 'u':
    case 'x': {
        if (arg.kind != Format_arg::Integer) invalid_format(format);
        // A value that fits 32 bits, signed or unsigned, is cut to 32 bits, so -1 prints as
        // FFFFFFFF and not as sixteen F digits. Values outside that range keep all 64 bits.
        uint64_t v = arg.integer >= INT32_MIN && arg.integer <= UINT32_MAX
                         ? static_cast<uint32_t>(arg.integer)
                         : static_cast<uint64_t>(arg.integer);
        std::snprintf(buffer, sizeof buffer, type == 'u' ? "%llu" : "%llX",
                      static_cast<unsigned long long>(v));
        std::string digits = buffer;
        if (precision >= 0 && static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        return digits;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
        if (arg.kind != Format_arg::Float) invalid_format(format);
        // Without a precision, 'e' and 'g' use 15 and the fixed-point types use 2. A given
        // precision is capped at 40.
        int digits = precision >= 0 ? std::min(precision, 40) : (type == 'e' || type == 'g' ? 15 : 2);
        const char* conversion = type == 'e' ? "%.*E" : type == 'g' ? "%.*G" : "%.*f";
        std::snprintf(buffer, sizeof buffer, conversion, digits, arg.real);
        return type == 'n' || type == 'm' ? group_thousands(buffer) : std::string(buffer);
    }
    case 'p':
        if (arg.kind != Format_arg::Pointer) invalid_format(format);
        std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg.pointer)));
        return buffer;
    case 's':
        if (arg.kind != Format_arg::Text) invalid_format(format);
        if (precision >= 0 && static_cast<std::size_t>(precision) < arg.text.size())
            return arg.text.substr(0, static_cast<std::size_t>(precision));
        return arg.text;
    default:
        invalid_format(format);
    }
}

} // namespace

// A specifier reads as %[index:][-][width][.precision]type, and "%%" gives a single percent sign.
// Too few arguments or one of the wrong kind raise EConvertError; surplus arguments are ignored.
std::string format_message(std::string_view format, std::initializer_list<Format_arg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next_arg = 0;
    std::size_t i = 0;
    // This is the one place where next_arg is checked against the list, so an explicit index past
    // the end also fails here. The error quotes the specifier as far as it has been read.
    auto take_arg = [&](std::size_t start) -> const Format_arg& {
        if (next_arg >= args.size())
            throw EConvertError("No argument for format '" + std::string(format.substr(start, i - start)) +
                                "'");
        return args.begin()[next_arg++];
    };
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        std::size_t start = i - 1;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A "*" takes its number from the next argument, limited to -1 to 4096, where -1 acts as
        // if nothing was given. Digits stop growing at 4096, which also keeps the int from
        // overflowing.
        auto read_number = [&](int& value) -> bool { // digits or "*"
            if (i < format.size() && format[i] == '*') {
                ++i;
                const Format_arg& a = take_arg(start);
                if (a.kind != Format_arg::Integer) invalid_format(format);
                value = static_cast<int>(std::min<int64_t>(std::max<int64_t>(a.integer, -1), 4096));
                return true;
            }
            bool any = false;
            value = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                value = std::min(value * 10 + (format[i] - '0'), 4096);
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        // The first number can be an index or a width; only the ':' after it tells. In "%1:5d" the
        // 1 selects the argument and the 5 is read below as the width. Later specifiers go on from
        // there, so "%1:s %s" uses arguments 1 and 2.
        bool have_number = read_number(number);
        if (have_number && i < format.size() && format[i] == ':') {
            next_arg = static_cast<std::size_t>(number);
            ++i;
            have_number = false;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1;
        if (have_number)
            width = number;
        else if (read_number(number))
            width = number;
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A lone dot means precision 0, which differs from no precision: "%.f" prints no
            // decimals, "%f" prints two.
            if (!read_number(precision)) precision = 0;
        }
        if (i >= format.size()) invalid_format(format);
        // Setting bit 0x20 lowers the letter, so "%D" works like "%d".
        char type = static_cast<char>(format[i] | 0x20);
        ++i;
        // The value is taken after any "*" numbers, so "%*.*f" expects width, precision and value
        // in that order.
        const Format_arg& arg = take_arg(start);
        std::string piece = format_one(type, arg, precision, format);
        // Width is a minimum counted in bytes; a longer piece is never cut.
        if (width > 0 && static_cast<std::size_t>(width) > piece.size()) {
            std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

// Takes the message as it stands, so a '%' in it needs no doubling, unlike in the overload below.
void raise_text_error(std::string message) {
    throw Exception(std::move(message));
}

// The message is built before the throw, so a faulty format surfaces as EConvertError instead of
// the intended error.
void raise_text_error(std::string_view format, std::initializer_list<Format_arg> args) {
    throw Exception(format_message(format, args));
}

// Every byte up to 32 counts as blank, control characters included. The unsigned cast keeps UTF-8
// bytes above 127 from comparing as negative and being trimmed.
std::string_view trim_leading_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
        ++i;
    return text.substr(i);
}

std::string_view trim_trailing_blanks(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32)
        --n;
    return text.substr(0, n);
}

std::string_view trim_blanks(std::string_view text) {
    return trim_trailing_blanks(trim_leading_blanks(text));
}

// Folds only ASCII letters, to upper case, so '_' sorts after all letters. Other bytes compare by
// value, and a prefix sorts before the longer text. Only the sign of the result carries meaning.
int compare_text(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compare_text(a, b) == 0;
}

// The extension must bring its own dot, since the old one is dropped: "a.txt" with ".bin" gives
// "a.bin". The search stops at a path separator, so "dir.d/name" gets the extension appended and
// its directory stays intact.
std::string change_file_ext(std::string_view path, std::string_view extension) {
    std::size_t i = path.size();
    while (i > 0) {
        char c = path[i - 1];
        if (c == '.') return std::string(path.substr(0, i - 1)) + std::string(extension);
        if (c == '/' || c == '\\' || c == ':') break;
        --i;
    }
    return std::string(path) + std::string(extension);
}

// Only puts the current directory in front; "." and ".." parts stay as they are. If the directory
// cannot be determined, the name comes back unchanged.
std::string full_path_of(std::string_view name) {
    if (!name.empty() && name[0] == '/') return std::string(name);
    std::string cwd;
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string(name);
        buffer.resize(buffer.size() * 2);
    }
    cwd = buffer.data();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + std::string(name);
}

// True for anything stat can reach, directories included.
bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Accepts leading blanks, one sign and a "$", "x" or "0x" prefix for hexadecimal. Trailing blanks
// or any other stray character fail. The lambda has a return type only so that it can stand in a
// return statement; it always throws.
int32_t str_to_int(std::string_view text) {
    auto fail = [&]() -> int32_t {
        throw EConvertError(format_message("'%s' is not a valid integer value", {text}));
    };
    std::string_view t = trim_leading_blanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with no digits after it.
    if (i >= t.size()) return fail();
    uint64_t value = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fail();
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot wrap however long the text is.
        if (value > 0xFFFFFFFFull) return fail();
    }
    // The negative range reaches one further: "-2147483648" is valid, "2147483648" is not.
    if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return fail();
    // Hexadecimal values fill all 32 bits ("$FFFFFFFF" is -1).
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

std::string read_whole_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raise_text_error("File open error %s", {path});
    std::string data;
    struct stat st;
    // The reported size serves only for an early limit check and to reserve memory. The loop reads
    // until end of file, so pipes and files that change size meanwhile work too.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > 0x7FFFFFFF) {
            close(fd);
            raise_text_error("SetSize: Invalid stream size");
        }
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The descriptor is a plain int with no owner, so it has to be closed before each
            // throw.
            close(fd);
            raise_text_error("ReadBuffer: Read error");
        }
        if (got == 0) break;
        if (data.size() + static_cast<std::size_t>(got) > 0x7FFFFFFF) {
            close(fd);
            raise_text_error("SetSize: Invalid stream size");
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return data;
}

// Text from the first zero byte on is ignored. Empty lines are kept, but a final line break adds
// none: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            ++i;
            // Takes CR LF as one break; without this, each such pair would add an empty line.
            if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Counts UTF-16 units, not characters. The text must not be null and must end in a zero unit.
std::size_t wide_length(const char16_t* text) {
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Joins a high and a low surrogate into one code point: D83D DE00 gives 10000 + F400 + 200
        // = 1F600 in hexadecimal. The extra increment skips the low half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character is written and conversion goes on.
            c = 0xFFFD;
        }
        // The lead byte tells the sequence length and each following byte carries six bits: 20AC
        // becomes E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
