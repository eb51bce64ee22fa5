/*
 * Walks the records of the loaded game and module and writes their texts as translation templates,
 * one file per kind of record. A single Template_writer collects lines in memory through record,
 * and finish sends them to disk under a name and empties the buffer for the next kind. The
 * language string table remembers which keys were written, so its memory is cleared before and
 * after the walk. A file that fails does not stop the export; its path is added to failed_files
 * and the next kind follows.
 */
#include "program/src/data/Translation_templates.h"

#include "platform/system/User_folders.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skin.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"

#include <cstring>

namespace {

constexpr const char* template_folder = "new_language";

// One template file being filled; it reaches the disk whole or not at all.
class Template_writer {
  public:
    // Keeps a reference to the caller's string, which must outlive the writer.
    Template_writer(bool mark_untranslated, std::string& failed_files)
        : mark(mark_untranslated), failed(failed_files) {}

    // The text of one record under the key id + suffix.
    void record(const qorString& id, const char* suffix, const qorString& own_text,
                bool own_name_kept = false) {
        qorString key(id);
        key.append_c_string(suffix);
        // In marking mode language_template_text settles translation, custom name and mark
        // together; otherwise the choice is made here.
        if (mark) {
            language_string_table.write_template_line(
                lines, key, language_template_text(own_text, id, suffix, own_name_kept));
        } else {
            // With own_name_kept no translation is looked up, so a custom name is written as it
            // stands and not replaced by the translation stored under the record's id.
            const char* translation = own_name_kept ? nullptr : find_translation(key.c_str());
            language_string_table.write_template_line(lines, key,
                                                      translation ? qorString(translation) : own_text);
        }
    }

    void finish(const char* name) {
        const std::string path = std::string(template_folder) + "/" + name;
        if (!platform::replace_file(path, lines)) {
            if (!failed.empty()) failed += ", ";
            failed += path;
        }
        // Cleared after a failure too, or the lines would end up in the next file.
        lines.clear();
    }

  private:
    bool mark;
    std::string& failed;
    std::string lines;
};

} // namespace

bool export_translation_templates(bool mark_untranslated, std::string& failed_files) {
    // Comes before the first return, so the caller does not see names left from an earlier call.
    failed_files.clear();
    if (!current_game) return false;
    const Game& game = *current_game;
    if (!platform::make_folders(template_folder)) {
        // The result is true although nothing was written, since false means only that there is no
        // game. Callers have to look at failed_files as well.
        failed_files = template_folder;
        return true;
    }
    // Keys of an earlier export would otherwise count as already written and be left out. From
    // here the memory spans all files, so the order of the sections decides which file gets a key
    // that occurs in two of them.
    language_string_table.clear_exported();
    Template_writer out(mark_untranslated, failed_files);

    if (game.troop_count > 0) {
        for (int i = 0; i < game.troop_count; ++i) {
            // The player's own troop gets no template line.
            if (i == game.player_troop) continue;
            const Troop& troop = game.troops[i];
            out.record(troop.id, "", troop.name, troop.custom_name != 0);
            out.record(troop.id, "_pl", troop.plural_name, troop.custom_name != 0);
        }
        out.finish("troops.csv");
    }
    bool any_party = false;
    for (int id = 0; id < game.parties.next_id; ++id) {
        // Ids below next_id can have gaps.
        if (!game.parties.is_valid_id(id)) continue;
        const Party& party = game.parties.get(id);
        if (party.in_use != 1) continue;
        // Set before the skips below, so parties.csv is written, even without lines, when the main
        // party and parties made from templates are the only ones in use.
        any_party = true;
        if (id == game.main_party_id || party.party_template > 0) continue;
        out.record(party.string_id, "",
                   module_settings.show_party_ids_instead_of_names ? party.string_id : party.name);
    }
    if (any_party) out.finish("parties.csv");
    if (game.faction_count > 0) {
        for (int i = 0; i < game.faction_count; ++i)
            out.record(game.factions[i].id, "", game.factions[i].name, game.factions[i].custom_name != 0);
        out.finish("factions.csv");
    }
    if (item_kind_count > 0) {
        for (int i = 0; i < item_kind_count; ++i) {
            out.record(item_kinds[i].id, "", item_kinds[i].name);
            out.record(item_kinds[i].id, "_pl", item_kinds[i].plural_name);
        }
        out.finish("item_kinds.csv");
    }
    // No count is tested here, so this file is written on every export that gets this far, as are
    // those for skins, skills and game menus.
    for (const Item_modifier& modifier : item_modifiers)
        out.record(modifier.id, "", modifier.name_format);
    out.finish("item_modifiers.csv");
    if (party_template_count > 0) {
        for (int i = 0; i < party_template_count; ++i)
            out.record(party_templates[i].id, "", party_templates[i].name);
        out.finish("party_templates.csv");
    }
    if (string_tables.game_string_count > 0) {
        // Passes own_text and not the shown text, because record looks up the translation itself
        // and marking mode has to tell the two apart.
        for (int i = 0; i < string_tables.game_string_count; ++i)
            out.record(string_tables.game_strings[i].id, "", string_tables.game_strings[i].own_text);
        out.finish("game_strings.csv");
    }
    if (string_tables.quick_string_count > 0) {
        for (int i = 0; i < string_tables.quick_string_count; ++i)
            out.record(string_tables.quick_strings[i].id, "", string_tables.quick_strings[i].own_text);
        out.finish("quick_strings.csv");
    }
    if (game.quest_count > 0) {
        for (int i = 0; i < game.quest_count; ++i) {
            out.record(game.quests[i].id, "", game.quests[i].name);
            out.record(game.quests[i].id, "_text", game.quests[i].description);
        }
        out.finish("quests.csv");
    }
    if (game.info_page_count > 0) {
        for (int i = 0; i < game.info_page_count; ++i) {
            out.record(game.info_pages[i].id, "", game.info_pages[i].name);
            out.record(game.info_pages[i].id, "_text", game.info_pages[i].text);
        }
        out.finish("info_pages.csv");
    }
    if (!conversation.lines.empty()) {
        // A repeated id is written once: the export remembers every key it wrote.
        for (const Dialog_line& line : conversation.lines)
            out.record(line.id, "", line.text);
        out.finish("dialogs.csv");
    }
    for (const Skin& skin : skin_table.skins)
        for (const Face_key& face_key : skin.face_keys)
            out.record(face_key.id, "", face_key.name);
    out.finish("skins.csv");
    for (const Skill& skill : skills) {
        out.record(skill.id, "", skill.name);
        out.record(skill.id, "_desc", skill.description);
    }
    out.finish("skills.csv");
    for (int i = 0; i < game_menu_count; ++i) {
        const Game_menu& menu = game_menus[i];
        out.record(menu.id, "", menu.text);
        for (int k = 0; k < menu.item_count; ++k) {
            const Game_menu_item& item = menu.items[k];
            out.record(item.id, "", item.text);
            // The door text is judged as it would be shown, translation included, and gets a line
            // only when it is longer than two bytes.
            if (std::strlen(translated_text(item.id, "_door", item.door_text)) > 2)
                out.record(item.id, "_door", item.door_text);
        }
    }
    out.finish("game_menus.csv");

    language_string_table.clear_exported();
    return true;
}
