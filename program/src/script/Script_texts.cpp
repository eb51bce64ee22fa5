/*
 * Produces the texts that script operations display. String operands are looked up by value and
 * tag and then expanded as templates, while names come from the records of the game or of the item
 * kinds. A name set in play is returned as it stands; otherwise the translation is looked up by
 * the record's id.
 */
#include "program/src/script/Script_texts.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"

qorString operand_text(const Opcode_call& call, int i) {
    qorString text;
    store_operand_text(text, call, i);
    return text;
}

void store_operand_text(qorString& out, const Opcode_call& call, int i) {
    app_globals.expand_template(out, string_tables.get_text(call.value[i], call.tag[i]).c_str());
    // Expansion leaves the read position to be reset, and callers expect to read from the start.
    out.rewind();
}

qorString troop_name(int troop) {
    const Troop* record = current_game ? current_game->troop_record(troop) : nullptr;
    return record ? record->get_name() : qorString();
}

qorString troop_plural_name(int troop) {
    const Troop* record = current_game ? current_game->troop_record(troop) : nullptr;
    if (!record) return qorString();
    // A translation found by id would hide the name given in play.
    if (record->custom_name) return record->plural_name;
    // The "_pl" suffix keeps the plural's translation apart from the singular's, which uses the
    // bare id.
    return qorString(translated_text(record->id, "_pl", record->plural_name));
}

qorString party_display_name(int party) {
    if (!current_game || !current_game->parties.is_valid_id(party)) return qorString();
    return current_game->parties.get(party).translated_name();
}

qorString faction_display_name(int faction) {
    // Neither the game nor the index is tested here; check_faction_id covers both, since it
    // refuses every id without a game.
    const Faction& record = current_game->factions[faction];
    if (record.custom_name) return record.name;
    return qorString(translated_text(record.id, "", record.name));
}

qorString item_kind_name(int kind) {
    // The kind must already have passed is_item_kind_id or check_item_kind_id.
    const Item_kind& record = item_kinds[kind];
    return qorString(translated_text(record.id, "", record.name));
}

qorString item_kind_plural_name(int kind) {
    const Item_kind& record = item_kinds[kind];
    return qorString(translated_text(record.id, "_pl", record.plural_name));
}
