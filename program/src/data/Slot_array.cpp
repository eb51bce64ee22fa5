/*
 * Holds the slower paths of the slot store, which the inline get and set fall back to outside the
 * stored dense prefix. Low slots live in one vector and higher ones in pages kept sorted by
 * number, so that a binary search finds them. A slot without storage reads 0, so the length can
 * grow without allocating.
 */
#include "program/src/data/Slot_array.h"

#include <algorithm>

// The loop passes an exact power of two: set_growing hands in i + 1, so slot 15 asks for 16 and
// gets 32.
std::int64_t grown_slot_length(std::int64_t needed) {
    if (needed >= 65536) return needed;
    std::int64_t length = 16;
    while (length <= needed)
        length *= 2;
    return length;
}

namespace {

bool page_before(const auto& page, std::int32_t number) {
    return page.number < number;
}

} // namespace

std::int64_t Slot_array::get_paged(std::int32_t i) const {
    const std::int32_t number = i / page_slot_count;
    const auto page = std::lower_bound(pages.begin(), pages.end(), number, page_before<Page>);
    if (page == pages.end() || page->number != number) return 0;
    return page->values[static_cast<std::size_t>(i % page_slot_count)];
}

// Slot 1300 on an empty array makes the length 2048 and lands in page 5, element 20. Writing 0
// there still grows the length but stores nothing.
bool Slot_array::set_growing(std::int64_t i, std::int64_t value) {
    if (i < 0 || i > max_slot_index) return false;
    if (i >= count) count = static_cast<std::int32_t>(grown_slot_length(i + 1));
    if (i < dense_slot_limit) {
        const std::size_t index = static_cast<std::size_t>(i);
        if (index >= dense.size()) {
            if (value == 0) return true; // unstored values read 0 already
            // The length already exceeds i here, so the new size covers index.
            dense.resize(static_cast<std::size_t>(std::min<std::int64_t>(count, dense_slot_limit)), 0);
        }
        dense[index] = value;
        return true;
    }
    const std::int32_t number = static_cast<std::int32_t>(i / page_slot_count);
    auto page = std::lower_bound(pages.begin(), pages.end(), number, page_before<Page>);
    if (page == pages.end() || page->number != number) {
        if (value == 0) return true;
        // Inserting at the lower bound keeps the pages sorted; insert returns the new page for the
        // store below.
        page = pages.insert(page, Page{number, std::vector<std::int64_t>(page_slot_count, 0)});
    }
    page->values[static_cast<std::size_t>(i % page_slot_count)] = value;
    return true;
}

void Slot_array::resize(std::int64_t new_count) {
    const std::int64_t length = std::clamp<std::int64_t>(new_count, 0, max_slot_index + 1);
    count = static_cast<std::int32_t>(length);
    if (static_cast<std::int64_t>(dense.size()) > length) dense.resize(static_cast<std::size_t>(length));
    // Pages wholly past the end go; the values past the end in the last one are cleared.
    std::erase_if(pages, [&](const Page& page) {
        return static_cast<std::int64_t>(page.number) * page_slot_count >= length;
    });
    // Only the last page can straddle the end: with length 1300, page 5 starts at 1280 and
    // elements 20 to 255 are cleared, so a later growth reads 0 there.
    if (!pages.empty()) {
        Page& last = pages.back();
        const std::int64_t first = static_cast<std::int64_t>(last.number) * page_slot_count;
        for (std::int64_t k = std::max<std::int64_t>(length - first, 0); k < page_slot_count; ++k)
            last.values[static_cast<std::size_t>(k)] = 0;
    }
}

// Counts capacity, not size, so reserved but unused room is included.
std::size_t Slot_array::stored_bytes() const {
    std::size_t bytes = dense.capacity() * sizeof(std::int64_t);
    for (const Page& page : pages)
        bytes += page.values.capacity() * sizeof(std::int64_t);
    return bytes + pages.capacity() * sizeof(Page);
}
