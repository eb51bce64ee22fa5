// Bit-level encoder and decoder under all multiplayer traffic. Fields are packed without alignment,
// least significant bit first: stream bit k is bit (k mod 8) of byte (k div 8).
#pragma once

#include "qor/core/qorMath.h"
#include "qor/core/qorVector.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class qorString;
struct qorFrame;

// Bits needed to hold v: 0 for 0, else floor(log2 v) + 1.
constexpr int bit_count(std::uint32_t v) {
    return std::bit_width(v);
}

// Replaces the n bits of dst from bit dst_bit with the n bits of src from bit src_bit. Touches only
// the bytes that hold those bits; the two ranges must not overlap.
void copy_bits(std::uint8_t* dst, std::size_t dst_bit, const std::uint8_t* src, std::size_t src_bit,
               std::size_t n);

// The n-bit field a float becomes: rounded as Bit_stream::write_float writes it, truncated as
// write_vec2 and write_vec3 write each component.
std::uint32_t rounded_float_field(float value, int n, float min, float step);
std::uint32_t truncated_float_field(float value, int n, float min, float step);

class Bit_stream {
  public:
    static constexpr int inline_bytes = 1500;
    static constexpr int inline_bits = inline_bytes * 8;
    // Offsets that make a reader sign-extend the field instead of adding an offset.
    static constexpr std::int32_t signed_8 = -128;
    static constexpr std::int32_t signed_16 = -32768;
    static constexpr std::int32_t signed_32 = INT32_MIN;
    // Longest encodings a reader accepts: enough groups for every 32-bit or 64-bit value.
    static constexpr int varint4_max_groups = 8;
    static constexpr int varint64_max_groups = 3;
    // Longest count a byte block can announce.
    static constexpr int byte_block_max = 1023;

    std::int32_t packet_serial = 0; // serial of the datagram the stream holds or becomes
    double receive_time = 0.0;      // seconds; set by the receive path, 0 for local streams

    Bit_stream(); // empty, in the inline buffer
    // A stream holding count bytes (a received datagram), cursor at 0. Null bytes give an empty stream.
    Bit_stream(const void* bytes, int count);
    Bit_stream(const Bit_stream& other);
    Bit_stream(Bit_stream&& other) noexcept;
    Bit_stream& operator=(const Bit_stream& other);
    Bit_stream& operator=(Bit_stream&& other) noexcept;
    ~Bit_stream() = default;

    // Frees the heap buffer and leaves an empty stream in the inline buffer.
    void release();
    // Makes room for needed bits, doubling the capacity; the bytes written so far are kept.
    void reserve_bits(std::int64_t needed);

    int capacity_bits() const { return capacity_; }
    int length_bits() const { return length_; }
    int length_bytes() const { return (length_ + 7) / 8; }
    int cursor() const { return cursor_; }
    int remaining_bits() const { return length_ - cursor_; }
    // Clamped to 0..length_bits: nothing can point a reader or a writer outside the written bits.
    void set_cursor(int bit);
    const std::uint8_t* data() const { return data_; }
    bool uses_heap() const { return heap_ != nullptr; }
    // Sticky: set by any read that found too few bits or a malformed field, so a handler can drop
    // the whole message after reading it to its end.
    bool read_failed() const { return read_failed_; }

    // Writers. n is a width of 0 to 32 bits (wider is taken as 32); offset is the value the field's
    // zero stands for. Only the n low bits of (value - offset) are sent.
    void write_bits(const void* bytes, int n);
    // The n low bits of bits (n from 0 to 57; bits above n must be 0), as one field: what a run of
    // writers of those fields would write, in one step.
    void append_bits(std::uint64_t bits, int n) {
        if (cursor_ != length_ || (length_ >> 6) * 64 + 128 > capacity_ ||
            std::endian::native != std::endian::little) {
            append_bits_slowly(bits, n);
            return;
        }
        put_run(data_, length_, bits);
        advance(n);
    }

    // Appends many runs in a row, each as append_bits would, with the stream's length and the word
    // that holds it kept aside until the appender goes: nothing else may use the stream meanwhile.
    class Appender {
      public:
        explicit Appender(Bit_stream& stream) : stream_(stream) { take(); }
        ~Appender() { give_back(); }
        Appender(const Appender&) = delete;
        Appender& operator=(const Appender&) = delete;

        void append(std::uint64_t bits, int n) {
            if (!direct_ || (length_ >> 6) * 64 + 128 > capacity_) {
                give_back();
                stream_.append_bits(bits, n);
                take();
                return;
            }
            append_in_room(bits, n);
        }
        // Makes room for bits more bits, which runs then fill through append_in_room without a check
        // each; false when the runs must go through append (a cursor set back from the length).
        bool make_room(std::int64_t bits) {
            if (!direct_) return false;
            if (static_cast<std::int64_t>(length_) + bits + 128 > capacity_) {
                give_back();
                stream_.reserve_bits(static_cast<std::int64_t>(length_) + bits + 128);
                take();
            }
            return direct_;
        }
        void append_in_room(std::uint64_t bits, int n) {
            // Both words are stored whole, from the word kept aside: no store waits on a load of
            // the one before.
            const int shift = length_ & 63;
            std::uint8_t* at = data_ + (length_ >> 6) * 8;
            word_ |= bits << shift;
            const std::uint64_t spill = (bits >> 1) >> (63 - shift);
            std::memcpy(at, &word_, 8);
            std::memcpy(at + 8, &spill, 8);
            const std::int32_t before = length_;
            length_ += n;
            word_ = (length_ >> 6) != (before >> 6) ? spill : word_;
        }
        int length_bits() const { return direct_ ? length_ : stream_.length_bits(); }

      private:
        void take() {
            direct_ = stream_.cursor_ == stream_.length_ && std::endian::native == std::endian::little;
            data_ = stream_.data_;
            length_ = stream_.length_;
            capacity_ = stream_.capacity_;
            word_ = 0;
            if (direct_ && (length_ >> 6) * 64 + 64 <= capacity_)
                std::memcpy(&word_, data_ + (length_ >> 6) * 8, 8);
        }
        void give_back() {
            if (direct_) stream_.cursor_ = stream_.length_ = length_;
        }

        Bit_stream& stream_;
        std::uint8_t* data_ = nullptr;
        std::uint64_t word_ = 0; // the word that holds bit length_, as stored
        std::int32_t length_ = 0;
        std::int32_t capacity_ = 0;
        bool direct_ = false;
    };

    void write_varint4(std::uint32_t value);
    // Drops the value's 6 low bits.
    void write_varint64(std::uint64_t value);
    void write_u16(std::uint16_t value, int n, std::int32_t offset = 0);
    void write_s16(std::int16_t value, int n, std::int32_t offset = 0);
    void write_int(std::int32_t value, int n, std::int32_t offset = 0);
    void write_s8(std::int8_t value, int n, std::int32_t offset = 0);
    // A byte as its bits low bits of (value - offset); with signed_8 the byte is a two's-complement
    // value and its own low bits go out, so the reader's sign extension gives it back. Widths
    // outside 1-8 write nothing.
    void write_byte_field(std::uint8_t value, int bits, std::int32_t offset = 0);
    // n = 32 sends the float's bits; otherwise (value - min) / step rounded, an exact half down.
    void write_float(float value, int n, float min, float step);
    // Components quantised by truncation toward zero; n = 32 sends the raw floats.
    void write_vec2(float x, float y, int n, float min, float step);
    void write_vec3(float x, float y, float z, int n, float min, float step);
    void write_vec3(const qorVector& v, int n, float min, float step) {
        write_vec3(v.x, v.y, v.z, n, min, step);
    }
    // x and y as write_vec2, then one bit for the sign of z.
    void write_unit_vector(float x, float y, float z, int n, float min, float step);
    // Origin as write_vec3, then the rotation as a quaternion (w, x, y, z).
    void write_frame(const qorFrame& frame, int n_pos, float min_pos, float step_pos, int n_rot,
                     float min_rot, float step_rot);
    // Length in 16 bits, then the bytes; a string of limit characters or more is cut to limit - 1.
    void write_string(const qorString& text, int limit);
    // Count in 10 bits, then the bytes; counts above byte_block_max are cut to it.
    void write_byte_block(const void* bytes, int count);

    // Readers. Each needs its bits between the cursor and length_bits; when they are not all there
    // it consumes nothing, gives 0 (0.0, a zero vector) and sets read_failed.
    std::uint16_t read_u16(int n, std::int32_t offset = 0);
    std::int16_t read_s16(int n, std::int32_t offset = 0);
    std::int8_t read_s8(int n, std::int32_t offset = 0);
    // The byte write_byte_field wrote: sign-extended from bit bits - 1 with signed_8, else the field
    // plus offset. 0 (nothing consumed) for a width outside 1-8 or too few bits.
    std::uint8_t read_byte_field(int bits, std::int32_t offset = 0);
    std::uint32_t read_uint(int n, std::int32_t offset = 0);
    std::int32_t read_int(int n, std::int32_t offset = 0);
    std::uint64_t read_bits64(int n); // n from 0 to 64
    std::int64_t read_bits64_signed(int n);
    float read_float(int n, float min, float step);
    qorVector_2d read_vec2(int n, float min, float step);
    qorVector read_vec3(int n, float min, float step); // w 0
    // z is rebuilt from x and y, negated by the sign bit.
    qorVector read_unit_vector(int n, float min, float step);
    // Leaves the frame unchanged and answers false when too few bits remain.
    bool read_frame(qorFrame& frame, int n_pos, float min_pos, float step_pos, int n_rot, float min_rot,
                    float step_rot);
    // Copies the text and a terminating zero into buffer. A length not below size, or text bits that
    // are not all there, leaves the buffer as it was with the cursor after the length: false.
    bool read_string(char* buffer, int size);
    // The count of bytes copied, or 0 (buffer untouched, cursor after the count) for a count above
    // maximum or bytes that are not all there.
    int read_byte_block(void* buffer, int maximum);
    // Both fail (0, cursor unchanged) on a stream that ends inside the value or on an encoding longer
    // than any valid value needs.
    std::uint32_t read_varint4();
    std::uint64_t read_varint64(); // the 6 low bits are always 0

  private:
    // Ors a run into the little-endian 64-bit word that holds bit length and the word after it, which
    // takes what spills over (nothing, a zero, when the run ends within the first). Bits at and above
    // the length are zero, so or-ing is enough; two words from the length's must be in the buffer.
    static void put_run(std::uint8_t* data, std::int32_t length, std::uint64_t bits) {
        const int shift = length & 63;
        std::uint8_t* at = data + (length >> 6) * 8;
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        word |= bits << shift;
        std::memcpy(at, &word, 8);
        const std::uint64_t spill = (bits >> 1) >> (63 - shift);
        std::memcpy(at + 8, &spill, 8);
    }
    void append_bits_slowly(std::uint64_t bits, int n);
    void put(std::uint32_t value, int n, int position);
    std::uint32_t get(int n, int position) const;
    void begin_write(int n); // room for n more bits after the length
    void advance(int n) {
        cursor_ += n;
        length_ += n;
    }
    bool has_bits(std::int64_t n) const { return n <= static_cast<std::int64_t>(length_) - cursor_; }
    bool fail() {
        read_failed_ = true;
        return false;
    }
    void copy_from(const Bit_stream& other);

    std::int32_t capacity_ = inline_bits; // always a multiple of 32
    std::int32_t length_ = 0;
    std::int32_t cursor_ = 0;
    bool read_failed_ = false;
    std::uint8_t* data_;                   // inline_ or heap_
    std::unique_ptr<std::uint8_t[]> heap_; // null while the inline buffer is in use
    // Bits at and above length_ are kept zero, so the padding of the last byte is never stale memory.
    std::uint8_t inline_[inline_bytes] = {};
};
