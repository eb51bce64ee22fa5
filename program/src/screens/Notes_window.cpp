#include "program/src/screens/Notes_window.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Troop.h"

#include <cstring>
#include <string>

namespace {

// The translation of the id unless the record was renamed, else its own name.
qorString translated_or_own(const qorString& id, const qorString& name, bool renamed) {
    const qorString* translated = renamed ? nullptr : language_string_table.find_translation(id.c_str());
    return translated ? *translated : name;
}

qorString shown_name(const Game& game, int kind, int id) {
    switch (kind) {
    case note_troops:
        return id >= 0 && id < game.troop_count ? game.troops[id].get_name() : qorString();
    case note_factions: {
        if (id < 0 || id >= game.faction_count) return qorString();
        const Faction& faction = game.factions[id];
        return translated_or_own(faction.id, faction.name, faction.custom_name != 0);
    }
    case note_parties:
        return game.parties.get(id).name;
    case note_quests:
        return id >= 0 && id < game.quest_count ? game.quests[id].translated_name.strip_tags() : qorString();
    case note_info_pages: {
        if (id < 0 || id >= game.info_page_count) return qorString();
        const Info_page& page = game.info_pages[id];
        return translated_or_own(page.id, page.name, false);
    }
    default:
        return qorString();
    }
}

// Byte by byte as unsigned characters; a prefix sorts first.
bool sorts_before(const qorString& a, const qorString& b) {
    const int common = a.length() < b.length() ? a.length() : b.length();
    const int order = std::memcmp(a.c_str(), b.c_str(), static_cast<std::size_t>(common));
    return order < 0 || (order == 0 && a.length() < b.length());
}

} // namespace

void Notes_window::sort_entries(std::vector<std::int32_t>& ids, int kind) {
    const Game* game = current_game;
    if (!game || kind < note_troops || kind > note_info_pages) return;
    std::vector<qorString> names;
    names.reserve(ids.size());
    for (std::int32_t id : ids)
        names.push_back(shown_name(*game, kind, id));
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            if (sorts_before(names[j], names[i])) {
                std::swap(ids[i], ids[j]);
                std::swap(names[i], names[j]);
            }
}
