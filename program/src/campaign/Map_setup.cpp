#include "program/src/campaign/Map_setup.h"

#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Game.h"

#include <algorithm>

bool set_up_map(Game& game, std::string& error) {
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id))
        if (!game.parties.get(id).place_on_map(error)) return false;
    for (int slot = 0; slot < game.map_events.slot_count; ++slot) {
        Map_event& event = game.map_events.record_of_slot(slot);
        if (!event.in_use) continue;
        event.locate();
        // The save keeps no troop count of a battle's start: it starts over from the troops now there.
        if (event.type != Map_event::battle_type) continue;
        event.start_troops = 0;
        for (int side : {event.attacker, event.defender}) {
            std::int64_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
            if (game.parties.is_valid_id(side))
                game.get_party_tree_counts(side, members, wounded, prisoners, heroes);
            event.start_troops += static_cast<std::int32_t>(std::clamp<std::int64_t>(members, 0, 1000000000));
        }
    }
    // Movement targets and paths are not saved: the saved behaviours make them again (the paths are
    // searched at the parties' first ticks).
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id))
        game.parties.get(id).apply_behaviour(game);
    for (Map_track& track : game.map_tracks)
        track.orient_on_map();
    map_loaded = true;
    return true;
}

int map_region_count() {
    int count = 0;
    for (const Map_face& face : map_mesh.faces)
        if (face.region != bridge_region) count = std::max(count, face.region + 1);
    return count;
}
