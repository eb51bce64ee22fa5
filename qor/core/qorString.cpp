/*
 * Holds a text in the inline buffer or in one heap block it owns; data points at whichever is in
 * use, and comparing it with inline_buffer tells whether there is a block to delete. set_bytes
 * replaces a text after reserve_empty, which may drop the old one, while appending and splicing
 * use grow, which keeps it; both get a bigger block from reallocate. Writers finish with
 * set_length to put the terminator behind the last character, and find_token depends on that.
 * Edits that shorten the text leave the cursor alone, and the token readers check it before they
 * scan.
 */
#include "qor/core/qorString.h"

#include "qor/core/qorError.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Largest buffer a signed 32-bit capacity can describe, kept a multiple of 8 like every other size.
constexpr std::uint64_t max_capacity = 0x7FFFFFF8;
constexpr int max_length = static_cast<int>(max_capacity) - 1;

using uchar = unsigned char;

// The zero terminator counts as a blank too, which is what stops the scan for unquoted tokens in
// find_token.
bool is_blank(uchar c) {
    return c <= 32;
}

// The first and last sizeof(Word) bytes of n (sizeof(Word) <= n <= 2 * sizeof(Word)), both loaded before
// either is stored.
template <class Word>
[[gnu::always_inline]] inline void move_head_and_tail(char* to, const char* from, int n) {
    // With 8-byte words and n = 11, head covers bytes 0 to 7 and tail bytes 3 to 10; bytes 3 to 7
    // are written twice with the same values.
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - static_cast<int>(sizeof tail), sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - static_cast<int>(sizeof tail), &tail, sizeof tail);
}

// memmove for the short texts most assignments carry, without the library call: every byte is loaded
// before the first store, so the source may overlap the destination.
[[gnu::always_inline]] inline void move_bytes(char* to, const char* from, int n) {
    if (n > 16) {
        std::memmove(to, from, static_cast<std::size_t>(n));
    } else if (n >= 8) {
        move_head_and_tail<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        move_head_and_tail<std::uint32_t>(to, from, n);
    } else if (n > 0) {
        // For one to three bytes these indices cover the whole text: n = 1 gives 0, 0, 0, n = 2
        // gives 0, 1, 1 and n = 3 gives 0, 1, 2.
        const char first = from[0];
        const char middle = from[n / 2];
        const char last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

bool lies_in(const void* p, const char* buffer, int size) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    return address >= begin && address < begin + static_cast<std::uintptr_t>(size);
}

} // namespace

qorString::qorString() noexcept : data(inline_buffer), capacity(inline_capacity), str_length(0) {
    inline_buffer[0] = 0;
}

qorString::qorString(const char* text) : qorString() {
    if (text && *text) set_bytes(text, static_cast<int>(std::strlen(text)));
}

qorString::qorString(const qorString& other) : qorString() {
    if (other.str_length > 0) set_bytes(other.data, other.str_length);
}

qorString::qorString(qorString&& other) noexcept : qorString() {
    *this = std::move(other);
}

qorString::~qorString() {
    if (data != inline_buffer) delete[] data;
}

qorString& qorString::operator=(qorString&& other) noexcept {
    if (this == &other) return *this;
    if (data != inline_buffer) delete[] data;
    // An inline text has to be copied, because other.data points into other itself; a heap block
    // just changes owner.
    if (other.data == other.inline_buffer) {
        data = inline_buffer;
        capacity = inline_capacity;
        std::memcpy(inline_buffer, other.inline_buffer, static_cast<std::size_t>(other.str_length) + 1);
    } else {
        data = other.data;
        capacity = other.capacity;
    }
    str_length = other.str_length;
    cursor = other.cursor;
    // Pointing the source back at its inline buffer keeps its destructor from deleting the block
    // that now belongs here.
    other.data = other.inline_buffer;
    other.capacity = inline_capacity;
    other.str_length = 0;
    other.inline_buffer[0] = 0;
    other.cursor = 0;
    return *this;
}

void qorString::assertion_failed(const char* condition) {
    fatal_error("Assertion failed: %s, file qorString", condition);
}

void qorString::check_cursor() const {
    // As unsigned, a negative cursor becomes a huge number, so one comparison rejects both ends. A
    // cursor equal to the length is valid.
    if (static_cast<unsigned>(cursor) > static_cast<unsigned>(str_length))
        assertion_failed("cursor<=str_length");
}

// ---- storage

std::uint64_t qorString::growth_candidate(int n) const {
    // From the inline 128 bytes, a request for 200 characters compares 201, 256 and 256 and yields
    // 256. Working in 64 bits and in double keeps the sums and the doubling from overflowing near
    // the 32-bit limit.
    const std::uint64_t needed = static_cast<std::uint64_t>(n) + 1;
    const std::uint64_t added = static_cast<std::uint64_t>(capacity) + 128;
    const auto doubled = static_cast<std::uint64_t>(capacity * 2.0);
    return std::max({needed, added, doubled});
}

void qorString::reallocate(std::uint64_t size, std::uint64_t needed, bool keep_text) {
    if (size > max_capacity) {
        // Doubling would pass what a 32-bit capacity holds: settle for the largest buffer if it is enough.
        if (needed > max_capacity) throw std::bad_alloc();
        size = max_capacity;
    }
    // The new block is allocated before the members change, so if new throws, the old text is
    // still intact. The old block is deleted last because the copy reads from it.
    char* fresh = new char[size];
    if (keep_text) {
        std::memcpy(fresh, data, static_cast<std::size_t>(str_length) + 1);
    } else {
        fresh[0] = 0;
        str_length = 0;
    }
    if (data != inline_buffer) delete[] data;
    data = fresh;
    capacity = static_cast<int>(size);
}

void qorString::grow(int n) {
    if (n <= 0 || static_cast<std::uint64_t>(capacity) >= static_cast<std::uint64_t>(n) + 1) return;
    std::uint64_t size = growth_candidate(n);
    size += 8 - size % 8; // a multiple of 8 strictly above: 256 becomes 264
    reallocate(size, static_cast<std::uint64_t>(n) + 1, true);
}

// When the buffer already suffices, the old text stays in place and is not emptied; set_bytes
// counts on this when its source lies inside the text.
void qorString::reserve_empty(int n) {
    if (n <= 0 || static_cast<std::uint64_t>(capacity) >= static_cast<std::uint64_t>(n) + 1) return;
    std::uint64_t size = growth_candidate(n);
    size = (size + 7) / 8 * 8; // 256 stays 256
    reallocate(size, static_cast<std::uint64_t>(n) + 1, false);
}

void qorString::set_bytes(const char* bytes, int n) {
    // A source inside this text is shorter than the capacity, so reserve_empty keeps the buffer.
    reserve_empty(n);
    move_bytes(data, bytes, n);
    set_length(n);
}

int qorString::read_from_file(std::FILE* file, int n) {
    // The largest n is max_capacity - 2, so reserve_empty(n + 1) asks for max_capacity bytes at
    // most. A null file or an n of 0 leaves an empty text, and the cursor is not moved.
    n = std::clamp(n, 0, max_length - 1);
    reserve_empty(n + 1);
    const std::size_t got = file && n > 0 ? std::fread(data, 1, static_cast<std::size_t>(n), file) : 0;
    set_length(static_cast<int>(got));
    return str_length;
}

// ---- assignment and comparison

qorString& qorString::assign_long(const qorString& other) {
    if (this != &other) set_bytes(other.data, other.str_length);
    cursor = other.cursor;
    return *this;
}

// The text may point into this string: its length is measured before anything is written, and
// set_bytes copes with the overlap. Null is taken as an empty text.
qorString& qorString::assign_c_string(const char* text) {
    set_bytes(text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0);
    cursor = 0;
    return *this;
}

bool qorString::equals_c_string(const char* text) const {
    if (!text) return str_length == 0;
    const std::size_t n = std::strlen(text);
    return n == static_cast<std::size_t>(str_length) && std::memcmp(data, text, n) == 0;
}

bool qorString::equals(const qorString& other) const {
    return str_length == other.str_length &&
           std::memcmp(data, other.data, static_cast<std::size_t>(str_length)) == 0;
}

bool qorString::starts_with(const char* prefix) const {
    if (!prefix) return true;
    const std::size_t n = std::strlen(prefix);
    return n <= static_cast<std::size_t>(str_length) && std::memcmp(data, prefix, n) == 0;
}

bool qorString::starts_with(const qorString& prefix) const {
    return prefix.str_length <= str_length &&
           std::memcmp(data, prefix.data, static_cast<std::size_t>(prefix.str_length)) == 0;
}

// ---- appending

qorString& qorString::append_bytes(const void* bytes, int n) {
    if (n <= 0) return *this;
    if (n > max_length - str_length) throw std::bad_alloc();
    // Bytes taken from this very text must be found again after the buffer moves.
    const bool own = lies_in(bytes, data, capacity);
    const std::ptrdiff_t offset = own ? static_cast<const char*>(bytes) - data : 0;
    grow(str_length + n);
    const char* source = own ? data + offset : static_cast<const char*>(bytes);
    // Bytes from this text end at or before the old terminator, where the destination begins, so
    // memcpy is enough even when a string is appended to itself.
    std::memcpy(data + str_length, source, static_cast<std::size_t>(n));
    set_length(str_length + n);
    return *this;
}

qorString& qorString::append_char(char c) {
    // A 128-byte buffer is full at 127 characters: 127 + 1 >= 128 calls grow(128), which needs 129
    // bytes and allocates 264. At max_length, grow throws std::bad_alloc.
    if (str_length + 1 >= capacity) grow(str_length + 1);
    data[str_length] = c;
    set_length(str_length + 1);
    return *this;
}

qorString& qorString::append_c_string(const char* text) {
    return text ? append_bytes(text, static_cast<int>(std::strlen(text))) : *this;
}

qorString& qorString::append(const qorString& other) {
    return append_bytes(other.data, other.str_length);
}

qorString& qorString::append_int(std::int32_t v) {
    char scratch[32];
    return append_bytes(scratch, format_text(scratch, sizeof scratch, "%d", v));
}

// Widened to 64 bits so that the signed format prints values above INT32_MAX as positive, such as
// 4294967295.
qorString& qorString::append_uint(std::uint32_t v) {
    char scratch[32];
    return append_bytes(scratch,
                        format_text(scratch, sizeof scratch, "%" PRId64, static_cast<std::int64_t>(v)));
}

qorString& qorString::append_int64(std::int64_t v) {
    char scratch[32];
    return append_bytes(scratch, format_text(scratch, sizeof scratch, "%" PRId64, v));
}

qorString& qorString::append_ulong(std::uint32_t v) {
    char scratch[32];
    return append_bytes(scratch, format_text(scratch, sizeof scratch, "%lu", static_cast<unsigned long>(v)));
}

int qorString::append_from_cursor(qorString& source, int n) {
    source.check_cursor();
    // check_cursor has made sure that the upper bound is not negative, as std::clamp needs. With
    // length 10 and cursor 7, a request for 5 takes 3; a negative request takes 0.
    const int taken = std::clamp(n, 0, source.str_length - source.cursor);
    append_bytes(source.data + source.cursor, taken);
    source.cursor += taken;
    return taken;
}

qorString qorString::concat(const qorString& other) const {
    qorString result(*this);
    result.append(other);
    result.cursor = cursor;
    return result;
}

qorString qorString::concat_int(std::int32_t v) const {
    qorString result(*this);
    result.append_int(v);
    result.cursor = cursor;
    return result;
}

// On "abcdef" with position 2, tail_start 4 and middle "XYZ", the tail "ef" moves from index 4 to
// 5 and the result is "abXYZef". Callers pass 0 <= position <= tail_start <= str_length, and a
// middle outside this text, because grow may free the buffer.
void qorString::splice(int position, int tail_start, const char* middle, int middle_length) {
    const int tail_length = str_length - tail_start;
    const int new_length = position + middle_length + tail_length;
    // Grown as if the text were cut, the middle appended and then the tail, so capacities match.
    grow(position + middle_length);
    grow(new_length);
    // The tail goes first, since a longer middle would overwrite it, and by memmove because its
    // old and new places can overlap.
    std::memmove(data + position + middle_length, data + tail_start, static_cast<std::size_t>(tail_length));
    if (middle_length > 0) std::memcpy(data + position, middle, static_cast<std::size_t>(middle_length));
    set_length(new_length);
}

void qorString::insert(int position, const qorString& other) {
    if (&other == this) {
        // splice reads the middle after grow may have freed the shared buffer, so inserting a
        // string into itself works from a copy.
        const qorString copy(other);
        insert(position, copy);
        return;
    }
    if (other.str_length > max_length - str_length) throw std::bad_alloc();
    position = std::clamp(position, 0, str_length);
    splice(position, position, other.data, other.str_length);
}

void qorString::insert_char(int position, char c) {
    if (str_length >= max_length) throw std::bad_alloc();
    position = std::clamp(position, 0, str_length);
    // c is a by-value parameter, so its address lies outside the text even when the caller passed
    // one of its characters.
    splice(position, position, &c, 1);
}

// ---- editing and searching

void qorString::erase(int position, int count) {
    // A position outside the text removes nothing here, while erase_range clamps it. Limiting the
    // count first keeps the sum below from overflowing: erase(2, INT_MAX) on "hello" leaves "he".
    if (position < 0 || position >= str_length || count <= 0) return;
    erase_range(position, position + std::min(count, str_length - position));
}

void qorString::erase_range(int start, int end) {
    start = std::clamp(start, 0, str_length);
    end = std::clamp(end, start, str_length);
    if (end > start) splice(start, end, nullptr, 0);
}

qorString qorString::substring(int start, int end) const {
    qorString result;
    start = std::max(start, 0);
    end = std::min(end, str_length);
    if (start < end) result.set_bytes(data + start, end - start);
    return result;
}

int qorString::find_char(char c, int position) const {
    position = std::max(position, 0);
    if (position >= str_length) return -1;
    const void* hit = std::memchr(data + position, c, static_cast<std::size_t>(str_length - position));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - data) : -1;
}

// position is exclusive: in "a.b.c" a search for "." from -1 gives 3, and passing 3 back in gives
// 1. A repeated search must stop at -1, which would start from the end again.
int qorString::find_char_reverse(char c, int low, int position) const {
    if (position == -1 || position > str_length) position = str_length;
    for (int i = position - 1; i >= std::max(low, 0); --i)
        if (data[i] == c) return i;
    return -1;
}

int qorString::find(const qorString& other, int position) const {
    position = std::max(position, 0);
    // A position equal to the length is allowed, so an empty search text is found there.
    if (position > str_length) return -1;
    const std::string_view text(data + position, static_cast<std::size_t>(str_length - position));
    const std::size_t hit =
        text.find(std::string_view(other.data, static_cast<std::size_t>(other.str_length)));
    return hit == std::string_view::npos ? -1 : position + static_cast<int>(hit);
}

void qorString::to_upper() {
    for (int i = 0; i < str_length; ++i)
        if (data[i] >= 'a' && data[i] <= 'z') data[i] = static_cast<char>(data[i] - 'a' + 'A');
}

void qorString::to_lower() {
    for (int i = 0; i < str_length; ++i)
        if (data[i] >= 'A' && data[i] <= 'Z') data[i] = static_cast<char>(data[i] - 'A' + 'a');
}

void qorString::capitalize() {
    if (str_length > 0 && data[0] >= 'a' && data[0] <= 'z') data[0] = static_cast<char>(data[0] - 'a' + 'A');
}

void qorString::underscores_to_spaces() {
    std::replace(data, data + str_length, '_', ' ');
}

void qorString::spaces_to_underscores() {
    std::replace(data, data + str_length, ' ', '_');
}

void qorString::trim_blanks() {
    int start = 0;
    while (start < str_length && data[start] == ' ')
        ++start;
    int end = str_length;
    while (end > start && data[end - 1] == ' ')
        --end;
    std::memmove(data, data + start, static_cast<std::size_t>(end - start));
    set_length(end - start);
}

// "-12" builds 12 and negates it; "12a3" stops with 12 in out and gives false. Line ends are
// skipped even between digits. Values wrap modulo 2^32, so 4294967297 gives 1 with true.
bool qorString::to_int(int& out) const {
    const bool negative = str_length > 0 && data[0] == '-';
    // Unsigned accumulation: overflow wraps instead of being undefined.
    std::uint32_t value = 0;
    bool ok = true;
    for (int i = negative ? 1 : 0; i < str_length; ++i) {
        const auto c = static_cast<uchar>(data[i]);
        if (c == '\r' || c == '\n') continue;
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    out = static_cast<int>(negative ? 0u - value : value);
    return ok;
}

namespace {

// The text without tags; with stop_at_image, everything from an "<img" tag on is kept as it is.
qorString without_tags(const qorString& text, bool stop_at_image) {
    // Each round copies the text before a "<" and resumes after the next ">". "a<b>c<d" gives
    // "ac<d": the last "<" has no ">", so the loop ends and the rest is appended unchanged.
    qorString result;
    const char* s = text.c_str();
    const int length = text.length();
    int start = 0;
    for (;;) {
        const int open = text.find_char('<', start);
        if (open < 0) break;
        if (stop_at_image && length - open - 1 >= 4 && std::memcmp(s + open, "<img", 4) == 0) break;
        const int close = text.find_char('>', open + 1);
        if (close < 0) break;
        result.append_bytes(s + start, open - start);
        start = close + 1;
    }
    result.append_bytes(s + start, length - start);
    return result;
}

} // namespace

qorString qorString::strip_tags() const {
    return without_tags(*this, false);
}

qorString qorString::strip_tags_before_image() const {
    return without_tags(*this, true);
}

qorString qorString::url_encoded(const char* prefix_flag) const {
    int i = 0;
    // The content of the flag does not matter, only that it is non-empty. "a?b c" then gives
    // "a?b%20c", while a text without "?" comes back unencoded.
    if (prefix_flag && *prefix_flag) {
        const int question = find_char('?');
        if (question < 0) return qorString(*this);
        i = question + 1;
    }
    if (str_length == 0) return qorString(*this);
    qorString result = substring(0, i);
    static const char hex[] = "0123456789ABCDEF";
    for (; i < str_length; ++i) {
        const auto c = static_cast<uchar>(data[i]);
        const bool kept =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
        if (kept) {
            result.append_char(static_cast<char>(c));
        } else {
            const char escape[3] = {'%', hex[c >> 4], hex[c & 15]};
            result.append_bytes(escape, 3);
        }
    }
    return result;
}

std::unique_ptr<qorString[]> qorString::split(char separator, int& count) const {
    // "a,,b" has two separators and so three pieces, the middle one empty; an empty text gives one
    // empty piece.
    count = 1 + static_cast<int>(std::count(data, data + str_length, separator));
    auto pieces = std::make_unique<qorString[]>(static_cast<std::size_t>(count));
    int piece = 0;
    int start = 0;
    // i runs up to the length itself, so the end of the text closes the last piece the way a
    // separator would.
    for (int i = 0; i <= str_length; ++i) {
        if (i == str_length || data[i] == separator) {
            if (i > start) pieces[piece].set_bytes(data + start, i - start);
            ++piece;
            start = i + 1;
        }
    }
    return pieces;
}

// ---- tokenising

bool qorString::skip_blanks() {
    check_cursor();
    const auto* p = reinterpret_cast<const uchar*>(data) + cursor;
    const auto* end = reinterpret_cast<const uchar*>(data) + str_length;
    while (p < end && is_blank(*p))
        ++p;
    cursor = static_cast<int>(p - reinterpret_cast<const uchar*>(data));
    return p < end;
}

// With the cursor at 0 in the text [ "a b" c], brackets excluded, start is 2, token_length 3 and
// after 6. An empty quoted text has length 0 but gives true, unlike the end of the text. A quote
// inside an unquoted token is an ordinary character.
bool qorString::find_token(int& start, int& token_length, int& after) const {
    check_cursor();
    const auto* base = reinterpret_cast<const uchar*>(data);
    const auto* end = base + str_length;
    const auto* p = base + cursor;
    while (p < end && is_blank(*p))
        ++p;
    if (p == end) {
        start = after = str_length;
        token_length = 0;
        return false;
    }
    if (*p == '"') {
        ++p;
        const auto* close = static_cast<const uchar*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const auto* stop = close ? close : end;
        start = static_cast<int>(p - base);
        token_length = static_cast<int>(stop - p);
        after = static_cast<int>((close ? close + 1 : end) - base);
        return true;
    }
    // The terminator is a blank, so the scan needs no bound.
    const auto* q = p;
    while (!is_blank(*q))
        ++q;
    start = static_cast<int>(p - base);
    token_length = static_cast<int>(q - p);
    after = static_cast<int>(q - base);
    return true;
}

void qorString::read_token(qorString& target) {
    if (&target == this) {
        // clear() would wipe the very text being read, so the token goes through a local string
        // first.
        qorString token;
        read_token(token);
        set_bytes(token.data, token.str_length);
        cursor = 0; // the old read position means nothing in the new text
        return;
    }
    target.clear();
    int start, token_length, after;
    // The result is not needed: at the end of the text the length is 0, so target stays empty and
    // the cursor moves to the end.
    find_token(start, token_length, after);
    target.append_bytes(data + start, token_length);
    cursor = after;
}

void qorString::read_token_to_buffer(char (&buffer)[token_buffer_size], int& count) {
    int start, token_length, after;
    find_token(start, token_length, after);
    // A token of 9000 characters gives count 8192 and kept 8191, since the last byte of the buffer
    // is for the terminator; the cursor then lands 8192 characters past start.
    count = std::min(token_length, token_buffer_size);
    const int kept = std::min(count, token_buffer_size - 1);
    std::memcpy(buffer, data + start, static_cast<std::size_t>(kept));
    buffer[kept] = 0;
    // A token cut short leaves its rest at the cursor.
    cursor = count == token_length ? after : start + count;
}
