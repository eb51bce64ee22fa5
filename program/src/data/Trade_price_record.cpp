/*
 * Stores and looks up trade prices by container and slot. Containers 0 and 1 use fixed arrays; the
 * others share one vector that grows when a price is recorded, so a slot not yet recorded reads as
 * 0.
 */
#include "program/src/data/Trade_price_record.h"

namespace {

// The entry of a further container's slot, or -1 outside its list.
std::int64_t container_entry(int container, int slot) {
    if (container < 2 || slot < 0 || slot >= trade_record_container_slots) return -1;
    // Container 2, slot 3 is entry 23. Entries 0 to 19 stay unused, as containers 0 and 1 have
    // their own arrays.
    return static_cast<std::int64_t>(container) * trade_record_container_slots + slot;
}

} // namespace

std::int32_t Trade_price_record::recorded_price(int container, int slot) const {
    if (container == 0 || container == 1)
        return slot >= 0 && slot < trade_record_grid_slots
                   ? grid_prices[container][static_cast<std::size_t>(slot)]
                   : 0;
    const std::int64_t entry = container_entry(container, slot);
    return entry >= 0 && entry < static_cast<std::int64_t>(container_prices.size())
               ? container_prices[static_cast<std::size_t>(entry)]
               : 0;
}

void Trade_price_record::record_price(int container, int slot, std::int32_t price) {
    if (container == 0 || container == 1) {
        if (slot >= 0 && slot < trade_record_grid_slots)
            grid_prices[container][static_cast<std::size_t>(slot)] = price;
        return;
    }
    const std::int64_t entry = container_entry(container, slot);
    // The screen has a handful of containers; an id far beyond them is a caller's mistake.
    if (entry < 0 || container > 1024) return;
    // Growing fills the gap with zeros. The limit of 1024 on the container keeps the vector to at
    // most 10250 entries.
    if (entry >= static_cast<std::int64_t>(container_prices.size()))
        container_prices.resize(static_cast<std::size_t>(entry) + 1, 0);
    container_prices[static_cast<std::size_t>(entry)] = price;
}

void Trade_price_record::clear_prices() {
    for (auto& list : grid_prices)
        list.fill(0);
    container_prices.clear();
}
