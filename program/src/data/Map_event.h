// Battles and sieges between parties on the campaign map, in the Game's chunked pool.
#pragma once

#include "qor/core/qorSimple_game_object.h"

#include <cstdint>
#include <memory>
#include <vector>

class Map_event : public qorSimple_game_object {
  public:
    std::int32_t in_use = 0;
    std::int32_t id = -1;
};

// Records in pages of 16 that never move; freed slots are reused.
class Map_event_pool {
  public:
    static constexpr int page_size = 16;

    int slot_count = 0;
    int next_id = 0;
    std::vector<int> free_slots;
    std::vector<std::unique_ptr<Map_event[]>> pages;

    Map_event& record_of_slot(int slot) const { return pages[slot / page_size][slot % page_size]; }
    void add_page();
    void free_slot(int slot);
    // Frees every page: no slots, next id 0.
    void clear();
};
