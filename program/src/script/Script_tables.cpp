/*
 * Gives read access to the party table of current_game by id. Lookups of a single party go through
 * live_party, which turns a missing game or an unused id into null, and the callers turn that into
 * false or 0.
 */
#include "program/src/script/Script_tables.h"

#include "program/src/data/Game.h"

namespace {

const Party* live_party(int id) {
    if (!current_game || !current_game->parties.is_valid_id(id)) return nullptr;
    return &current_game->parties.get(id);
}

} // namespace

int party_id_count() {
    return current_game ? current_game->parties.next_id : 0;
}

bool is_party_in_use(int party) {
    return live_party(party) != nullptr;
}

int next_party_in_use(int after) {
    if (!current_game) return 0;
    const Hash_vector<Party>& parties = current_game->parties;
    // A negative id starts the walk, so a loop can begin with -1 and pass each result back in.
    if (after < 0) return parties.first_valid_id();
    int id = after;
    return parties.next_valid_id(id);
}

int attached_party_count(int party) {
    const Party* p = live_party(party);
    return p ? static_cast<int>(p->attached.size()) : 0;
}

int attached_party_id(int party, int index) {
    const Party* p = live_party(party);
    // Valid indexes run from 0 to attached_party_count(party) - 1.
    if (!p || index < 0 || index >= static_cast<int>(p->attached.size())) return 0;
    return p->attached[static_cast<std::size_t>(index)];
}
