/*
 * Packs integers, floats, vectors, frames, strings and byte blocks into a run of unaligned bits
 * and unpacks them again. A typical writer clamps the width, reserves room with begin_write,
 * stores the field with put or copy_bits at cursor_, and moves cursor_ and length_ together
 * through advance. A typical reader checks has_bits, takes the field with get and moves only
 * cursor_; a shortage goes through fail, which sets the sticky read_failed_. The stream carries no
 * description of its fields, so reads must repeat the order, widths, offsets, minimums and steps
 * of the writes. Storage starts in the inline buffer and moves to the heap once reserve_bits needs
 * more.
 */
#include "program/src/multiplayer/Bit_stream.h"

#include "qor/core/qorQuaternion.h"

#include "qor/core/qorError.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Entry 0 keeps the zero from value initialisation. Width 32 needs its own case because shifting a
// 32-bit 1 by 32 is undefined.
constexpr std::array<std::uint32_t, 33> make_masks() {
    std::array<std::uint32_t, 33> masks{};
    for (int n = 1; n <= 32; ++n)
        masks[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    return masks;
}
// The n low bits, for n from 0 to 32: no shift by the full width is ever needed.
constexpr std::array<std::uint32_t, 33> low_mask = make_masks();

// memcpy lets p have any alignment. The swap on big-endian hosts keeps the byte order in the
// buffer little-endian, so a stream has the same bytes on both kinds of machine; the other load
// and store helpers follow the same rule.
std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

void store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

void store64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Keeps widths usable as an index into low_mask and as shift counts. A negative width becomes 0,
// which put and get treat as no field at all.
int clamp_width(int n, int widest) {
    return n < 0 ? 0 : n > widest ? widest : n;
}

// Copies bit n - 1 of v into bits n to w - 1. For example v = 0xD with n = 4 and w = 8 has bit 3
// set, so 0xF0 is added and 0xFD results, which is -3 as a signed byte. A width of 0, or one of w
// or more, leaves v as it is.
std::uint32_t sign_extend(std::uint32_t v, int n, int w) {
    if (n > 0 && n < w && ((v >> (n - 1)) & 1u)) v |= low_mask[w] & ~low_mask[n];
    return v;
}

// Out-of-range quotients wrap into the field as the value's low bits would; NaN and quotients
// beyond the 64-bit range (a zero step, a runaway position) saturate instead of being undefined.
std::uint32_t low_bits_of(long double q) {
    // Only NaN compares unequal to itself. This test and the two range tests must come before the
    // cast to int64, which is undefined for values that do not fit.
    if (!(q == q)) return 0;
    if (q >= 0x1p63L) return static_cast<std::uint32_t>(INT64_MAX);
    if (q < -0x1p63L) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(INT64_MIN));
    // Going through int64 first makes negative quotients wrap: -2 becomes 0xFFFFFFFE, whose low n
    // bits the caller then keeps.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(q)));
}

// The quotient is taken in extended precision. Its double is within |q| x 2^-51 of it, so where the
// double is not near a whole or half step it decides the same and spares the slow extended path.
double near_margin(double q) {
    return std::max(1.0, std::fabs(q)) * 0x1p-40;
}

// Rounds (value - min) / step to the nearest integer, exact halves down. With min 0 and step 0.5,
// 1.3 gives about 2.6, so i is 2, f about 0.6 and the field 3. The result is not yet cut to the
// field width; put or the caller masks it.
std::uint32_t quantise_rounded(float value, float min, float step) {
    const double d = (static_cast<double>(value) - min) / step;
    // False for NaN and infinity as well, so a zero step falls through to the extended path and
    // ends in low_bits_of.
    if (std::fabs(d) < 0x1p52) {
        const double i = std::floor(d);
        const double f = d - i, m = near_margin(d);
        // Accepts the double only when f is clear of 0, one half and 1, the places where a tiny
        // error would change the result. From |d| = 2^38 on the margin is at least 0.25, both
        // windows are empty and the extended path decides.
        if ((f > m && f < 0.5 - m) || (f > 0.5 + m && f < 1.0 - m))
            return static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(f > 0.5 ? i + 1.0 : i)));
    }
    const long double q = (static_cast<long double>(value) - min) / step;
    const long double i = std::floor(q);
    // The strict comparison sends an exact half down: 2.5 gives 2 and, since i is a floor, -2.5
    // gives -3.
    return low_bits_of(q - i > 0.5L ? i + 1.0L : i);
}

// Drops the fraction towards zero, so 2.6 gives 2 and -2.6 gives -2. Only whole numbers are
// critical here, so unlike quantise_rounded there is no window around one half.
std::uint32_t quantise_truncated(float value, float min, float step) {
    const double d = (static_cast<double>(value) - min) / step;
    if (std::fabs(d) < 0x1p52) {
        const double i = std::floor(d);
        const double f = d - i, m = near_margin(d);
        if (f > m && f < 1.0 - m)
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    }
    return low_bits_of((static_cast<long double>(value) - min) / step);
}

// The field is taken as unsigned, so only values from min to min + step * (2^n - 1) come back
// close to what was sent. With min -1, step 0.5 and field 3 the result is 0.5.
float dequantise(std::uint32_t field, float min, float step) {
    return min + step * static_cast<float>(field);
}

} // namespace

std::uint32_t rounded_float_field(float value, int n, float min, float step) {
    n = clamp_width(n, 32);
    // At the full 32 bits the float's own bit pattern is the field, and min and step play no part.
    return (n == 32 ? std::bit_cast<std::uint32_t>(value) : quantise_rounded(value, min, step)) & low_mask[n];
}

std::uint32_t truncated_float_field(float value, int n, float min, float step) {
    n = clamp_width(n, 32);
    return (n == 32 ? std::bit_cast<std::uint32_t>(value) : quantise_truncated(value, min, step)) &
           low_mask[n];
}

// Works in three stages, each leaving the bits around the target range untouched: whole bytes when
// both positions are byte-aligned, then 56-bit steps, then single target bytes.
void copy_bits(std::uint8_t* dst, std::size_t dst_bit, const std::uint8_t* src, std::size_t src_bit,
               std::size_t n) {
    if (n == 0) return;
    // The or of the two positions is a multiple of 8 only if both are. At most 7 bits remain after
    // the memcpy, and the last loop merges them into the final byte.
    if ((dst_bit | src_bit) % 8 == 0) {
        const std::size_t whole = n / 8;
        std::memcpy(dst + dst_bit / 8, src + src_bit / 8, whole);
        dst_bit += whole * 8;
        src_bit += whole * 8;
        n -= whole * 8;
    }
    // 56 bits at a time through 8-byte windows; with 64 bits left both windows lie inside the ranges.
    while (n >= 64) {
        std::uint8_t* d = dst + dst_bit / 8;
        const int ds = static_cast<int>(dst_bit % 8);
        // The window starts at a byte boundary, so up to 7 low bits are shifted out and at least
        // 57 of the 64 remain. 56 therefore always fit, and being whole bytes they leave both bit
        // offsets the same for the next round.
        const std::uint64_t bits = (load64(src + src_bit / 8) >> (src_bit % 8)) & ((1ull << 56) - 1);
        // Marks the window's bits outside the 56 being replaced: ds bits below them, which belong
        // to earlier data, and 8 - ds above.
        const std::uint64_t keep = ~(((1ull << 56) - 1) << ds);
        store64(d, (load64(d) & keep) | (bits << ds));
        dst_bit += 56;
        src_bit += 56;
        n -= 56;
    }
    // The rest in chunks that end at the current target byte.
    while (n > 0) {
        const int ds = static_cast<int>(dst_bit % 8);
        const int chunk = static_cast<int>(std::min<std::size_t>(n, 8 - ds));
        const std::size_t s = src_bit / 8;
        const int ss = static_cast<int>(src_bit % 8);
        std::uint32_t bits = src[s] >> ss;
        // The chunk may straddle two source bytes. With ss = 6 and chunk = 5, two bits come from
        // src[s] and three from src[s + 1], shifted up by 2. The next byte is touched only in that
        // case, so nothing past the source range is read.
        if (ss + chunk > 8) bits |= static_cast<std::uint32_t>(src[s + 1]) << (8 - ss);
        bits &= low_mask[chunk];
        std::uint8_t& d = dst[dst_bit / 8];
        d = static_cast<std::uint8_t>((d & ~(low_mask[chunk] << ds)) | (bits << ds));
        dst_bit += chunk;
        src_bit += chunk;
        n -= chunk;
    }
}

Bit_stream::Bit_stream() : data_(inline_) {}

Bit_stream::Bit_stream(const void* bytes, int count) : data_(inline_) {
    if (bytes == nullptr || count <= 0) return;
    // The multiplication is done in 64 bits because count * 8 can exceed an int.
    reserve_bits(static_cast<std::int64_t>(count) * 8);
    std::memcpy(data_, bytes, static_cast<std::size_t>(count));
    length_ = count * 8;
}

// data_ points into the object itself while the inline buffer is in use, so a memberwise copy
// would leave it aimed at the other stream. It is set to inline_ first because copy_from changes
// it only when the source uses the heap.
Bit_stream::Bit_stream(const Bit_stream& other) : data_(inline_) {
    copy_from(other);
}

Bit_stream::Bit_stream(Bit_stream&& other) noexcept : data_(inline_) {
    *this = std::move(other);
}

Bit_stream& Bit_stream::operator=(const Bit_stream& other) {
    if (this == &other) return *this;
    // Must run while length_ is still the old one, since release clears as many inline bytes as
    // that length covers.
    release();
    copy_from(other);
    return *this;
}

Bit_stream& Bit_stream::operator=(Bit_stream&& other) noexcept {
    if (this == &other) return *this;
    // An inline buffer cannot change hands, so its contents are copied and the source keeps them.
    // This path allocates nothing, because copy_from allocates only for a source on the heap.
    if (!other.heap_) return *this = other;
    release();
    packet_serial = other.packet_serial;
    receive_time = other.receive_time;
    capacity_ = other.capacity_;
    length_ = other.length_;
    cursor_ = other.cursor_;
    read_failed_ = other.read_failed_;
    heap_ = std::move(other.heap_);
    data_ = heap_.get();
    // other still has its old length_ here, which release needs to clear the inline bytes written
    // before the stream grew. Afterwards other is an empty, usable stream.
    other.release();
    return *this;
}

// Expects a stream that is newly constructed or released: data_ at inline_, and that buffer all
// zero. Only length_bytes() bytes are copied, and the rest is zero already, in a new heap buffer
// as well, since make_unique clears it.
void Bit_stream::copy_from(const Bit_stream& other) {
    packet_serial = other.packet_serial;
    receive_time = other.receive_time;
    length_ = other.length_;
    cursor_ = other.cursor_;
    read_failed_ = other.read_failed_;
    if (other.heap_) {
        heap_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(other.capacity_ / 8));
        data_ = heap_.get();
    }
    capacity_ = other.capacity_;
    std::memcpy(data_, other.data_, static_cast<std::size_t>(length_bytes()));
}

void Bit_stream::release() {
    // Keep the inline buffer zero above the length. After growth it still holds the bytes written
    // before; the length never shrinks, so they all lie below it.
    std::memset(inline_, 0, static_cast<std::size_t>(std::min(length_bytes(), inline_bytes)));
    heap_.reset();
    data_ = inline_;
    capacity_ = inline_bits;
    length_ = 0;
    cursor_ = 0;
    read_failed_ = false;
    packet_serial = 0;
    receive_time = 0.0;
}

// Growth replaces the buffer, so a pointer obtained from data() earlier no longer holds the
// stream's current bytes.
void Bit_stream::reserve_bits(std::int64_t needed) {
    if (needed <= capacity_) return;
    std::int64_t capacity = capacity_;
    // Doubling from 12000 keeps the capacity a multiple of 32, which the word access in put and
    // get relies on. A need of 30000 bits gives 48000. The 64-bit counter lets the value pass
    // INT32_MAX without overflow, so the test after the loop can see it.
    while (capacity < needed)
        capacity *= 2;
    if (capacity > INT32_MAX)
        fatal_error("Bit stream cannot grow to %lld bits", static_cast<long long>(needed));
    auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity / 8)); // zeroed
    // The copy must be done before heap_ takes the new buffer, because that assignment frees the
    // old one that data_ may point to.
    std::memcpy(buffer.get(), data_, static_cast<std::size_t>(length_bytes()));
    heap_ = std::move(buffer);
    data_ = heap_.get();
    capacity_ = static_cast<std::int32_t>(capacity);
}

void Bit_stream::set_cursor(int bit) {
    cursor_ = std::clamp(bit, 0, length_);
}

// Replaces exactly the n bits at position through the one or two 32-bit words that hold them.
void Bit_stream::put(std::uint32_t value, int n, int position) {
    if (n == 0) return;
    value &= low_mask[n];
    const int s = position & 31;
    std::uint8_t* word = data_ + (position >> 5) * 4;
    const int k = std::min(n, 32 - s);
    store32(word, (load32(word) & ~(low_mask[k] << s)) | (value << s));
    // The second word is touched only when the field reaches it, so a field ending at the capacity
    // stays inside the buffer. Here k is below n and thus at most 31, a valid shift.
    if (k < n) store32(word + 4, (load32(word + 4) & ~low_mask[n - k]) | (value >> k));
}

std::uint32_t Bit_stream::get(int n, int position) const {
    if (n == 0) return 0;
    const int s = position & 31;
    const std::uint8_t* word = data_ + (position >> 5) * 4;
    std::uint32_t v = load32(word) >> s;
    // Reached only when s is at least 1, so the shift is at most 31. Like put, it leaves the next
    // word alone unless the field extends into it.
    if (32 - s < n) v |= load32(word + 4) << (32 - s);
    return v & low_mask[n];
}

// Counts from length_ and not cursor_, because advance lengthens the stream by n wherever the
// cursor stands. The sum is 64-bit so that it cannot overflow before reserve_bits checks it.
void Bit_stream::begin_write(int n) {
    reserve_bits(static_cast<std::int64_t>(length_) + n);
}

// ---- writers

void Bit_stream::write_bits(const void* bytes, int n) {
    if (n <= 0 || bytes == nullptr) return;
    begin_write(n);
    copy_bits(data_, static_cast<std::size_t>(cursor_), static_cast<const std::uint8_t*>(bytes), 0,
              static_cast<std::size_t>(n));
    advance(n);
}

// The route append_bits takes when the cursor is behind the length, when two whole 64-bit words do
// not fit, or on a big-endian host. put handles 32 bits at most, so a 40-bit run goes out as 32
// and then 8; for 32 or fewer the second put does nothing.
void Bit_stream::append_bits_slowly(std::uint64_t bits, int n) {
    n = clamp_width(n, 57);
    const int low = std::min(n, 32);
    begin_write(n);
    put(static_cast<std::uint32_t>(bits), low, cursor_);
    advance(low);
    put(static_cast<std::uint32_t>(bits >> 32), n - low, cursor_);
    advance(n - low);
}

// Sends 4 bits at a time, lowest first, with bit 4 of each group set while more follow. 0x123
// becomes the groups 19, 18 and 1, 15 bits in all. Zero still takes one group, and 32 bits take 8,
// the most read_varint4 accepts.
void Bit_stream::write_varint4(std::uint32_t value) {
    int groups = 1;
    for (std::uint32_t rest = value >> 4; rest != 0; rest >>= 4)
        ++groups;
    begin_write(5 * groups);
    for (;;) {
        const std::uint32_t low = value & 15u;
        value >>= 4;
        put(low | (value != 0 ? 16u : 0u), 5, cursor_);
        advance(5);
        if (value == 0) break;
    }
}

// The same scheme with 23 value bits and a continuation bit per group. After the shift 58 bits
// remain, so three groups are enough. 2^29 becomes 2^23, sent as 0x800000 and then 1; values below
// 64 are sent as zero.
void Bit_stream::write_varint64(std::uint64_t value) {
    std::uint64_t u = value >> 6;
    int groups = 1;
    for (std::uint64_t rest = u >> 23; rest != 0; rest >>= 23)
        ++groups;
    begin_write(24 * groups);
    for (;;) {
        const std::uint32_t low = static_cast<std::uint32_t>(u & 0x7FFFFFu);
        u >>= 23;
        put(low | (u != 0 ? 0x800000u : 0u), 24, cursor_);
        advance(24);
        if (u == 0) break;
    }
}

void Bit_stream::write_int(std::int32_t value, int n, std::int32_t offset) {
    n = clamp_width(n, 32);
    begin_write(n);
    // Unsigned subtraction wraps where the signed one could overflow. A value of -3 with offset -8
    // and n = 4 is sent as 5, and read_int adds -8 back.
    put(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(offset), n, cursor_);
    advance(n);
}

void Bit_stream::write_u16(std::uint16_t value, int n, std::int32_t offset) {
    write_int(static_cast<std::int32_t>(value), n, offset);
}

void Bit_stream::write_s16(std::int16_t value, int n, std::int32_t offset) {
    write_int(value, n, offset);
}

void Bit_stream::write_s8(std::int8_t value, int n, std::int32_t offset) {
    write_int(value, n, offset);
}

void Bit_stream::write_byte_field(std::uint8_t value, int bits, std::int32_t offset) {
    if (bits < 1 || bits > 8) return;
    // At 8 bits, subtracting -128 would flip the top bit, which read_byte_field does not undo.
    // Sent as is, 0xFD at 4 bits leaves as 0xD and is extended back to 0xFD.
    const std::uint32_t field = offset == signed_8 ? value : value - static_cast<std::uint32_t>(offset);
    begin_write(bits);
    put(field, bits, cursor_);
    advance(bits);
}

void Bit_stream::write_float(float value, int n, float min, float step) {
    n = clamp_width(n, 32);
    begin_write(n);
    put(n == 32 ? std::bit_cast<std::uint32_t>(value) : quantise_rounded(value, min, step), n, cursor_);
    advance(n);
}

// Truncates where write_float rounds, so the two give different fields for the same number: a
// quotient of 2.6 is sent as 2 here and as 3 there.
void Bit_stream::write_vec2(float x, float y, int n, float min, float step) {
    n = clamp_width(n, 32);
    begin_write(2 * n);
    for (float c : {x, y}) {
        put(n == 32 ? std::bit_cast<std::uint32_t>(c) : quantise_truncated(c, min, step), n, cursor_);
        advance(n);
    }
}

void Bit_stream::write_vec3(float x, float y, float z, int n, float min, float step) {
    n = clamp_width(n, 32);
    begin_write(3 * n);
    for (float c : {x, y, z}) {
        put(n == 32 ? std::bit_cast<std::uint32_t>(c) : quantise_truncated(c, min, step), n, cursor_);
        advance(n);
    }
}

void Bit_stream::write_unit_vector(float x, float y, float z, int n, float min, float step) {
    // Reserves the sign bit along with the components, so the call inside write_vec2 finds its
    // room already there.
    begin_write(2 * clamp_width(n, 32) + 1);
    write_vec2(x, y, n, min, step);
    put(z < 0.0f ? 1u : 0u, 1, cursor_);
    advance(1);
}

void Bit_stream::write_frame(const qorFrame& frame, int n_pos, float min_pos, float step_pos, int n_rot,
                             float min_rot, float step_rot) {
    n_rot = clamp_width(n_rot, 32);
    begin_write(3 * clamp_width(n_pos, 32) + 4 * n_rot);
    write_vec3(frame.o, n_pos, min_pos, step_pos);
    // The rotation travels as four numbers in the order w, x, y, z, which read_frame must match.
    const qorQuaternion q = matrix_to_quaternion(frame);
    for (float c : {q.w, q.x, q.y, q.z}) {
        put(n_rot == 32 ? std::bit_cast<std::uint32_t>(c) : quantise_truncated(c, min_rot, step_rot), n_rot,
            cursor_);
        advance(n_rot);
    }
}

void Bit_stream::write_string(const qorString& text, int limit) {
    int count = text.length();
    // A reader whose buffer has limit characters needs one for the terminating zero: with limit
    // 32, a text of 40 is cut to 31. A limit of zero or less sends an empty string.
    if (count >= limit) count = std::max(limit - 1, 0);
    count = std::min(count, 0xFFFF); // what the 16-bit length can announce
    begin_write(16 + 8 * count);
    put(static_cast<std::uint32_t>(count), 16, cursor_);
    advance(16);
    copy_bits(data_, static_cast<std::size_t>(cursor_), reinterpret_cast<const std::uint8_t*>(text.c_str()),
              0, static_cast<std::size_t>(count) * 8);
    advance(8 * count);
}

void Bit_stream::write_byte_block(const void* bytes, int count) {
    // Null bytes or a negative count still send a count of 0, so a matching read_byte_block stays
    // in step.
    count = bytes == nullptr ? 0 : std::clamp(count, 0, byte_block_max);
    begin_write(10 + 8 * count);
    put(static_cast<std::uint32_t>(count), 10, cursor_);
    advance(10);
    copy_bits(data_, static_cast<std::size_t>(cursor_), static_cast<const std::uint8_t*>(bytes), 0,
              static_cast<std::size_t>(count) * 8);
    advance(8 * count);
}

// ---- readers

std::uint32_t Bit_stream::read_uint(int n, std::int32_t offset) {
    n = clamp_width(n, 32);
    // fail() returns false, which converts to the zero of the return type; the other readers use
    // it the same way.
    if (!has_bits(n)) return fail();
    const std::uint32_t field = get(n, cursor_);
    cursor_ += n;
    return offset == signed_32 ? field : field + static_cast<std::uint32_t>(offset);
}

std::int32_t Bit_stream::read_int(int n, std::int32_t offset) {
    n = clamp_width(n, 32);
    if (!has_bits(n)) return fail();
    const std::uint32_t field = get(n, cursor_);
    cursor_ += n;
    // With the sentinel the field is a two's-complement number of n bits, so 0xD at n = 4 reads as
    // -3.
    if (offset == signed_32) return static_cast<std::int32_t>(sign_extend(field, n, 32));
    return static_cast<std::int32_t>(field + static_cast<std::uint32_t>(offset));
}

// The 32-bit sentinel adds nothing to the low 16 bits, so read_uint's handling of it is harmless.
std::uint16_t Bit_stream::read_u16(int n, std::int32_t offset) {
    return static_cast<std::uint16_t>(read_uint(n, offset));
}

std::int16_t Bit_stream::read_s16(int n, std::int32_t offset) {
    n = clamp_width(n, 32);
    if (!has_bits(n)) return fail();
    const std::uint32_t field = get(n, cursor_);
    cursor_ += n;
    if (offset == signed_16) return static_cast<std::int16_t>(sign_extend(field, n, 16));
    return static_cast<std::int16_t>(field + static_cast<std::uint32_t>(offset));
}

std::int8_t Bit_stream::read_s8(int n, std::int32_t offset) {
    n = clamp_width(n, 32);
    if (!has_bits(n)) return fail();
    const std::uint32_t field = get(n, cursor_);
    cursor_ += n;
    if (offset == signed_8) return static_cast<std::int8_t>(sign_extend(field, n, 8));
    return static_cast<std::int8_t>(field + static_cast<std::uint32_t>(offset));
}

std::uint8_t Bit_stream::read_byte_field(int bits, std::int32_t offset) {
    // An invalid width sets read_failed too, although write_byte_field ignores such a width
    // silently.
    if (bits < 1 || bits > 8 || !has_bits(bits)) return fail();
    const std::uint32_t field = get(bits, cursor_);
    cursor_ += bits;
    if (offset == signed_8) return static_cast<std::uint8_t>(sign_extend(field, bits, 8));
    return static_cast<std::uint8_t>(field + static_cast<std::uint32_t>(offset));
}

std::uint64_t Bit_stream::read_bits64(int n) {
    n = clamp_width(n, 64);
    if (!has_bits(n)) return fail();
    const int low = std::min(n, 32);
    std::uint64_t v = get(low, cursor_);
    // The upper part starts 32 bits after the cursor, matching the low-half-first order of
    // append_bits_slowly.
    if (n > 32) v |= static_cast<std::uint64_t>(get(n - 32, cursor_ + 32)) << 32;
    cursor_ += n;
    return v;
}

std::int64_t Bit_stream::read_bits64_signed(int n) {
    n = clamp_width(n, 64);
    std::uint64_t v = read_bits64(n);
    // Width 64 is left out because its sign bit is already in place and a shift by 64 is
    // undefined. After a failed read v is 0, so nothing is extended.
    if (n > 0 && n < 64 && ((v >> (n - 1)) & 1u)) v |= ~0ull << n;
    return static_cast<std::int64_t>(v);
}

float Bit_stream::read_float(int n, float min, float step) {
    n = clamp_width(n, 32);
    if (!has_bits(n)) return fail();
    const std::uint32_t field = get(n, cursor_);
    cursor_ += n;
    return n == 32 ? std::bit_cast<float>(field) : dequantise(field, min, step);
}

qorVector_2d Bit_stream::read_vec2(int n, float min, float step) {
    n = clamp_width(n, 32);
    // Checking the total first means a short stream loses no component: either both are consumed
    // or neither.
    if (!has_bits(2 * n)) {
        fail();
        return {};
    }
    const float x = read_float(n, min, step);
    const float y = read_float(n, min, step);
    return {x, y};
}

qorVector Bit_stream::read_vec3(int n, float min, float step) {
    n = clamp_width(n, 32);
    if (!has_bits(3 * n)) {
        fail();
        return {};
    }
    const float x = read_float(n, min, step);
    const float y = read_float(n, min, step);
    const float z = read_float(n, min, step);
    return {x, y, z, 0.0f};
}

qorVector Bit_stream::read_unit_vector(int n, float min, float step) {
    n = clamp_width(n, 32);
    if (!has_bits(2 * n + 1)) {
        fail();
        return {};
    }
    const qorVector_2d xy = read_vec2(n, min, step);
    qorVector v{xy.x, xy.y, 0.0f, 0.0f};
    const float d = xy.x * xy.x + xy.y * xy.y;
    // Quantised x and y can lie slightly outside the unit circle, where 1 - d is negative and the
    // root would be NaN. Otherwise z completes the length to 1: x = 0.6 and y = 0 give z = 0.8, or
    // -0.8 when the sign bit is set.
    if (d > 1.0f) {
        v.normalize();
    } else {
        v.z = std::sqrt(1.0f - d);
    }
    if (get(1, cursor_)) v.z = -v.z;
    cursor_ += 1;
    return v;
}

bool Bit_stream::read_frame(qorFrame& frame, int n_pos, float min_pos, float step_pos, int n_rot,
                            float min_rot, float step_rot) {
    n_pos = clamp_width(n_pos, 32);
    n_rot = clamp_width(n_rot, 32);
    // One check covers the origin and the rotation, so the reads below cannot run short and the
    // frame is written only once all the parts are there.
    if (!has_bits(3 * n_pos + 4 * n_rot)) return fail();
    const qorVector origin = read_vec3(n_pos, min_pos, step_pos);
    qorQuaternion q;
    q.w = read_float(n_rot, min_rot, step_rot);
    q.x = read_float(n_rot, min_rot, step_rot);
    q.y = read_float(n_rot, min_rot, step_rot);
    q.z = read_float(n_rot, min_rot, step_rot);
    quaternion_to_matrix(q, frame);
    // Set after the conversion, so the origin stands whatever the conversion leaves in frame.o.
    frame.o.set(origin.x, origin.y, origin.z);
    return true;
}

bool Bit_stream::read_string(char* buffer, int size) {
    if (!has_bits(16)) return fail();
    const int length = static_cast<int>(get(16, cursor_));
    cursor_ += 16;
    // The test against size keeps a place for the terminating zero and also refuses a size of zero
    // or less. Both tests must pass before the buffer is touched.
    if (length >= size || !has_bits(8 * length)) return fail();
    copy_bits(reinterpret_cast<std::uint8_t*>(buffer), 0, data_, static_cast<std::size_t>(cursor_),
              static_cast<std::size_t>(length) * 8);
    buffer[length] = 0;
    cursor_ += 8 * length;
    return true;
}

// An empty block and a failure both give 0; read_failed tells them apart.
int Bit_stream::read_byte_block(void* buffer, int maximum) {
    if (!has_bits(10)) return fail();
    const int count = static_cast<int>(get(10, cursor_));
    cursor_ += 10;
    if (count > maximum || !has_bits(8 * count)) return fail();
    copy_bits(static_cast<std::uint8_t*>(buffer), 0, data_, static_cast<std::size_t>(cursor_),
              static_cast<std::size_t>(count) * 8);
    cursor_ += 8 * count;
    return count;
}

// The group counts are capped: without the cap a crafted run of continuation bits would shift past
// the result's width, and a peer could announce any value at all.
std::uint32_t Bit_stream::read_varint4() {
    std::uint32_t result = 0;
    // Works on a local position and stores it only on success, so a failure leaves the cursor
    // where it was.
    int position = cursor_;
    for (int group = 0; group < varint4_max_groups; ++group) {
        if (length_ - position < 5) break;
        const std::uint32_t bits = get(5, position);
        position += 5;
        // Rebuilds the value from its lowest group up: 19, 18 and 1 give 3 + 2 * 16 + 1 * 256 =
        // 0x123. The eighth group is shifted by 28; if it still asks for more, the loop ends and
        // the read fails.
        result |= (bits & 15u) << (4 * group);
        if ((bits & 16u) == 0) {
            cursor_ = position;
            return result;
        }
    }
    return fail();
}

std::uint64_t Bit_stream::read_varint64() {
    std::uint64_t result = 0;
    int position = cursor_;
    for (int group = 0; group < varint64_max_groups; ++group) {
        if (length_ - position < 24) break;
        const std::uint32_t bits = get(24, position);
        position += 24;
        const std::uint64_t value = bits & 0x7FFFFFu;
        // Above bit 57 of the shifted value nothing survives the final shift by 6.
        if (group == varint64_max_groups - 1 && (value >> (58 - 46)) != 0) break;
        result |= value << (23 * group);
        if ((bits & 0x800000u) == 0) {
            cursor_ = position;
            return result << 6;
        }
    }
    return fail();
}
