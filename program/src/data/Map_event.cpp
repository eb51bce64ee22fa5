#include "program/src/data/Map_event.h"

void Map_event_pool::add_page() {
    std::unique_ptr<Map_event[]> page(new Map_event[page_size]);
    pages.push_back(std::move(page));
    for (int i = 0; i < page_size; ++i)
        free_slots.push_back(slot_count + i);
    slot_count += page_size;
}

void Map_event_pool::free_slot(int slot) {
    if (slot < 0 || slot >= slot_count) return;
    Map_event& record = record_of_slot(slot);
    if (!record.in_use) return; // freeing twice would hand the slot out twice
    record.in_use = 0;
    free_slots.push_back(slot);
}

void Map_event_pool::clear() {
    pages.clear();
    free_slots.clear();
    slot_count = 0;
    next_id = 0;
}
