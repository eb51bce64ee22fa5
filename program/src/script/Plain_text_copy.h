// A string register's copy when its text is one template expansion gives back unchanged: the same
// bytes, read from their start. The copy opcode's step and the block runner's inline copy share it.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <emmintrin.h>

// The bytes of a 16-byte block that template expansion changes (a token's brace, the line mark and the
// zero byte, where expansion stops reading), one bit each.
[[gnu::always_inline]] inline std::uint32_t expansion_changed_bytes(const char* block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i changed = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('{'))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('^')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(changed));
}

// Copies a short text (under qorString::short_copy_bytes) that expands to itself onto to, its cursor at
// the start; false, touching nothing, for a longer text or one expansion changes. The text is read as
// the block a short assignment moves (no buffer is smaller), the bytes past it masked off.
[[gnu::always_inline]] inline bool copy_short_plain_text(qorString& to, const qorString& from) {
    static_assert(qorString::short_copy_bytes == 32 &&
                  qorString::short_copy_bytes <= qorString::inline_capacity);
    const int length = from.length();
    if (length >= qorString::short_copy_bytes) return false;
    const char* const bytes = from.c_str();
    const std::uint32_t changed = expansion_changed_bytes(bytes) | expansion_changed_bytes(bytes + 16) << 16;
    if ((changed & ((1u << length) - 1)) != 0) return false;
    to.assign(from); // inline, onto itself too
    to.rewind();
    return true;
}
