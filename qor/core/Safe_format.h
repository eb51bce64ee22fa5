// printf-style formatting for formats that come from outside the program (language files, module
// texts). Every conversion is checked against the argument in its position: a conversion that does
// not fit its argument, lacks one or is not supported is copied to the output as it stands, so a
// stray "%s" or "%n" in a translated text can never read memory it was not given.
#pragma once

#include "qor/core/qorString.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// One argument with its type. Integers fit %d %i %u %x %X %c, floats %f, texts %s.
struct Format_arg {
    enum class Kind { integer, floating, text };

    Kind kind;
    std::int64_t integer = 0;
    bool wide = false; // a 64-bit integer; %u and %x read 32-bit ones as 32-bit unsigned, as C does
    double floating = 0;
    const char* text = nullptr;

    Format_arg(int v) : kind(Kind::integer), integer(v) {}
    Format_arg(unsigned v) : kind(Kind::integer), integer(v) {}
    Format_arg(long v) : kind(Kind::integer), integer(v), wide(true) {}
    Format_arg(long long v) : kind(Kind::integer), integer(v), wide(true) {}
    Format_arg(unsigned long v) : kind(Kind::integer), integer(static_cast<std::int64_t>(v)), wide(true) {}
    Format_arg(unsigned long long v)
        : kind(Kind::integer), integer(static_cast<std::int64_t>(v)), wide(true) {}
    Format_arg(double v) : kind(Kind::floating), floating(v) {}
    Format_arg(const char* v) : kind(Kind::text), text(v ? v : "") {}
    Format_arg(const qorString& v) : kind(Kind::text), text(v.c_str()) {}
};

// Supported: %d %i %u %x %X %c %s %f and %%, with the flags "-+ #0", a decimal width and a decimal
// precision (at most 999 each); length modifiers (h, l, ll, I64, z, ...) are accepted and ignored,
// since the argument carries its own size. Each supported conversion takes the next argument, also
// when it is printed literally; other conversion letters take none. Arguments left over are ignored. Formats
// into buffer (always terminated when size > 0) and gives the number of characters written, or -1 when the
// text had to be cut to size - 1 characters.
int safe_format(char* buffer, std::size_t size, const char* format, std::span<const Format_arg> args);

// The same into a new string, cut at max_length characters.
qorString safe_format(const char* format, std::initializer_list<Format_arg> args, int max_length = 511);
