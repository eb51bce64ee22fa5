#include "program/src/data/Map_event.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorDet_math.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <mutex>

void Map_event_pool::add_page() {
    std::unique_ptr<Map_event[]> page(new Map_event[page_size]);
    for (int i = 0; i < page_size; ++i) {
        page[i].in_use = 0;
        page[i].slot = slot_count + i;
    }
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

void Map_event_pool::free(int slot) {
    if (slot < 0 || slot >= slot_count || !record_of_slot(slot).in_use) {
        char text[64];
        format_text(text, sizeof text, "WARNING: Map event %d is not in use\n", slot);
        std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
        Engine_log.write_c_string(text);
        return;
    }
    free_slot(slot);
}

void Map_event_pool::clear() {
    pages.clear();
    free_slots.clear();
    slot_count = 0;
    next_serial = 0;
}

int Map_event_pool::allocate() {
    if (free_slots.empty()) add_page();
    const int slot = free_slots.back();
    free_slots.pop_back();
    Map_event& record = record_of_slot(slot);
    record.in_use = 1;
    record.serial = next_serial++;
    return slot;
}

int Map_event_pool::used_slot_end() const {
    for (int slot = slot_count; slot > 0; --slot)
        if (record_of_slot(slot - 1).in_use) return slot;
    return 0;
}

void Map_event::reset() {
    type = 0;
    text.clear();
    position[0] = position[1] = 0;
    round_interval = 0;
    start_troops = 0;
    // (0, 1) turned by a random angle.
    const float angle = random_float() * 6.2831855f;
    direction[0] = -det_sin(angle);
    direction[1] = det_cos(angle);
    radius = 0.3f;
    land_position[0] = land_position[1] = 0;
    height = 0;
    water_face = land_face = -1;
    visibility = -10000;
    attacker = -1;
    defender = -1;
    round_timer.restart();
    sound_timer.restart();
    sound = -1;
    script_value = 0;
}

// The record's words by position: string text; uint32 type; float32 x 6: position x, y, then a pair
// that is a battle's direction and a ship's land position (a ship needs its boarding point; the
// random heading it drew at reset is read by nothing), radius, visibility; uint32 x 2 attacker,
// defender; int64 the round timer's start; float32 round interval. Not stored, so rebuilt when the
// map is set up: the faces under both positions, the height, a battle's start troops; the scripts'
// value starts at 0 again.
void Map_event::read_record(qorIO_Stream& stream) {
    std::uint32_t word = 0;
    script_value = 0;
    stream.read_string(text);
    stream.read_uint(word);
    type = static_cast<std::int32_t>(word);
    float* pair = type == ship_type ? land_position : direction;
    for (float* f : {&position[0], &position[1], &pair[0], &pair[1], &radius, &visibility})
        stream.read_float(*f);
    stream.read_uint(word);
    attacker = static_cast<std::int32_t>(word);
    stream.read_uint(word);
    defender = static_cast<std::int32_t>(word);
    stream.read_int64(round_timer.start);
    stream.read_float(round_interval);
}

void Map_event::write_record(qorIO_Stream& stream) const {
    stream.write_string(text);
    stream.write_uint(static_cast<std::uint32_t>(type));
    const float* pair = type == ship_type ? land_position : direction;
    for (float f : {position[0], position[1], pair[0], pair[1], radius, visibility})
        stream.write_float(f);
    stream.write_uint(static_cast<std::uint32_t>(attacker));
    stream.write_uint(static_cast<std::uint32_t>(defender));
    stream.write_int64(round_timer.start);
    stream.write_float(round_interval);
}
