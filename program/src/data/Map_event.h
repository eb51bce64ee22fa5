// Battles, ships and other happenings on the campaign map, in the Game's paged pool. A map event's
// id is its slot.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorSimple_game_object.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <vector>

class Game;
class qorStrategic_entity;
class qorIO_Stream;

class Map_event : public qorSimple_game_object {
  public:
    static constexpr std::int32_t battle_type = 1;
    static constexpr std::int32_t ship_type = 2;

    std::int32_t in_use = 0;
    std::int32_t slot = -1;  // its id
    std::int32_t serial = 0; // from the pool's counter when it was handed out (saved)
    std::int32_t type = 0;   // 1 battle, 2 ship
    qorString text;
    float position[2] = {};       // a battle's place; a ship's position on water
    float land_position[2] = {};  // a ship's boarding point on land
    float height = 0;             // z of the event on the map
    std::int32_t water_face = -1; // the map faces under the two positions, -1 for none
    std::int32_t land_face = -1;
    float direction[2] = {1, 0};
    float radius = 0.3f;
    float visibility = -10000;             // the first update snaps the icon's fade
    qorStrategic_entity* entity = nullptr; // the map entity, owned by the map scene
    std::int32_t attacker = -1;
    std::int32_t defender = -1;
    qorTimer round_timer{campaign_clock};
    float round_interval = 0;
    std::int32_t start_troops = 0;
    qorTimer sound_timer{application_clock};
    std::int32_t sound = -1;
    float script_value = 0; // the scripts' value; the saved record has no place for it: 0 after a load

    // The start state of a new event: one draw for its direction.
    void reset() override;

    // ---- The campaign map (the campaign library)
    void update(Game& game);
    void simulate_round(Game& game);
    // Ends the battle or voyage and frees the slot.
    void finish(Game& game);
    // Ends the event without a battle's aftermath: every party in it is released (no event, behaviour
    // 0) and the slot is freed.
    void end(Game& game);
    // Finds the faces under the event's positions and its height on the map, and starts its rounds
    // and fade over.
    void place();
    // The faces and the height alone (a loaded event keeps its saved timers).
    void locate();
    // The saved part: text, type, position, direction, radius, visibility, both sides, the round
    // timer's start and the round interval.
    void read_record(qorIO_Stream& stream);
    void write_record(qorIO_Stream& stream) const;
};

// Records in pages of 16 that never move; freed slots are reused.
class Map_event_pool {
  public:
    static constexpr int page_size = 16;

    int slot_count = 0;
    int next_serial = 0;
    std::vector<int> free_slots;
    std::vector<std::unique_ptr<Map_event[]>> pages;

    Map_event& record_of_slot(int slot) const { return pages[slot / page_size][slot % page_size]; }
    void add_page();
    void free_slot(int slot);
    // free_slot; a slot that is free or outside the pool only warns. The high-water mark
    // (used_slot_end) then lies one past the highest slot still in use.
    void free(int slot);
    // Frees every page: no slots, serial counter 0.
    void clear();
    // A free slot (a new page when none is left), marked in use with the next serial; the caller
    // resets the record.
    int allocate();
    // One past the highest slot in use; 0 when none is.
    int used_slot_end() const;
};
