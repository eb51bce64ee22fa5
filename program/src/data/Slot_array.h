// The object slots that scripts keep on records: 64-bit values addressed by slot number. The script
// global variables follow the same rules.
//
// The length grows as scripts see it: a write past the end makes it the smallest of 16, 32, ...,
// 65536 greater than the number (the number + 1 itself beyond that); reads at or past it give 0.
// Numbers above max_slot_index are refused. Storage is lazier than the length: a dense prefix of
// at most dense_slot_limit values, and pages of page_slot_count values above it, allocated only
// when a non-zero value lands in them. So a script that writes one high slot on every troop costs a
// page per troop, not the full length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::int64_t max_slot_index = 0xFFFFF; // a length of at most 1048576

class Slot_array {
  public:
    static constexpr std::int32_t dense_slot_limit = 1024;
    static constexpr std::int32_t page_slot_count = 256;

    std::int32_t count = 0; // the length scripts see

    std::int64_t get(std::int64_t i) const {
        if (i < 0 || i >= count) return 0;
        if (i < static_cast<std::int64_t>(dense.size())) return dense[static_cast<std::size_t>(i)];
        return i < dense_slot_limit ? 0 : get_paged(static_cast<std::int32_t>(i));
    }
    // False, with nothing changed, for a number outside 0..max_slot_index.
    bool set(std::int64_t i, std::int64_t value) {
        // A number in the stored dense prefix and below the length: nothing grows.
        if (static_cast<std::uint64_t>(i) < dense.size() && i < count) [[likely]] {
            dense[static_cast<std::size_t>(i)] = value;
            return true;
        }
        return set_growing(i, value);
    }
    // The length becomes new_count (clamped to 0..max_slot_index + 1); values at or past it are
    // dropped, new ones read 0. Save games restore a stored length this way.
    void resize(std::int64_t new_count);
    // Bytes of value storage held (dense prefix and pages).
    std::size_t stored_bytes() const;

  private:
    struct Page {
        std::int32_t number; // slot / page_slot_count
        std::vector<std::int64_t> values;
    };
    std::vector<std::int64_t> dense;
    std::vector<Page> pages; // by number

    std::int64_t get_paged(std::int32_t i) const;
    bool set_growing(std::int64_t i, std::int64_t value);
};

// The smallest of 16, 32, ..., 65536 greater than needed; needed itself from 65536 on.
std::int64_t grown_slot_length(std::int64_t needed);
