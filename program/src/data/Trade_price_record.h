// The prices at which the items moved in the current trade were recorded, one list per item
// container: the inventory screen keeps one and fills it as items move.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int trade_record_grid_slots = 96;      // containers 0 and 1: the two inventories
constexpr int trade_record_container_slots = 10; // every further container

struct Trade_price_record {
    std::array<std::int32_t, trade_record_grid_slots> grid_prices[2] = {};
    // Containers 2, 3, ...: ten prices each, laid one after another from container 0's place, so
    // container c's slot i is entry c x 10 + i.
    std::vector<std::int32_t> container_prices;

    // The price recorded for a slot of a container; 0 outside the lists.
    std::int32_t recorded_price(int container, int slot) const;
    // Records a price; a slot outside the container's list is ignored.
    void record_price(int container, int slot, std::int32_t price);
    void clear_prices();
};
