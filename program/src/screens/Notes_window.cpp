/*
 * Builds and runs the screen that lists one kind of note entry (troops, factions, locations,
 * quests or info pages) beside the text of the chosen one. Each page is built anew from a kind and
 * an id: build_notes clears the screen, gathers and sorts the listed entries, composes the text
 * and lays both out in scrolled collections. update reads the wheel, the history buttons, the
 * clicked links and the tabs, and mostly answers with another build_notes call. The history stacks
 * and the saved list offset outlive such a rebuild, so they must be set before it.
 */
#include "program/src/screens/Notes_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Quests_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/script/Script_texts.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Indexed by tab, so the order must follow the tab constants; add_note_tab_row reads the label and
// the column of a button from the same index.
constexpr const char* tab_texts[note_tab_count] = {"ui_game_log",   "ui_recent_messages", "ui_quests",
                                                   "ui_info_pages", "ui_troops2",         "ui_locations",
                                                   "ui_factions",   "ui_return"};

// What sets one kind of entry apart: the list heading, the link tag, the script that may supply
// note lines, and the tab that opens it.
struct Kind_info {
    const char* tab_text;
    const char* tag; // the link tag, "%d" the id
    int note_script;
    int tab;
};

// Indexed by kind; 0 is none.
constexpr Kind_info kinds[6] = {
    {"", "", -1, -1},
    {"ui_troops2", "trp=", script_game_get_troop_note, tab_troops},
    {"ui_factions", "fac=", script_game_get_faction_note, tab_factions},
    {"ui_locations", "p=", script_game_get_center_note, tab_locations},
    {"ui_quests", "qst=", script_game_get_quest_note, tab_quests},
    {"ui_info_pages", "ip=", script_game_get_info_page_note, tab_info_pages},
};

// Guards each lookup in the kinds table that takes a kind from outside; 0, the value for no kind,
// fails here and leads to the plain hint page.
bool valid_kind(int kind) {
    return kind >= note_troops && kind <= note_info_pages;
}

qorString text_of(const char* key) {
    return language_string_table.get_text(key);
}

// The translation of the id unless the record was renamed, else its own name.
qorString translated_or_own(const qorString& id, const qorString& name, bool renamed) {
    // A renamed record skips the lookup, since a translation found by id would bring back the old
    // name.
    const qorString* translated = renamed ? nullptr : language_string_table.find_translation(id.c_str());
    return translated ? *translated : name;
}

// An id outside its table gives an empty name, except for locations, where the party lookup is
// stricter. The same names label the links, head the page and decide the sort order.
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
        game.parties.get(id); // an id never given out is fatal
        return party_display_name(id);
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
    // Bytes are compared over the shorter length first. "Abc" and "Abcd" tie over 3 bytes, so the
    // shorter one wins; "Z" (90) comes before "a" (97), because case is not folded.
    const int common = a.length() < b.length() ? a.length() : b.length();
    const int order = std::memcmp(a.c_str(), b.c_str(), static_cast<std::size_t>(common));
    return order < 0 || (order == 0 && a.length() < b.length());
}

// Every id of a kind in table order (locations in party slot order).
std::vector<std::int32_t> ids_of(const Game& game, int kind) {
    std::vector<std::int32_t> ids;
    int count = 0;
    switch (kind) {
    case note_troops:
        // A table that is not there counts as empty, so the loop at the end adds no ids for it.
        count = game.troops ? game.troop_count : 0;
        break;
    case note_factions:
        count = game.factions ? game.faction_count : 0;
        break;
    case note_quests:
        count = game.quests ? game.quest_count : 0;
        break;
    case note_info_pages:
        count = game.info_pages ? game.info_page_count : 0;
        break;
    case note_parties:
        for (int id = game.parties.first_valid_id(); id != game.parties.next_id;
             game.parties.next_valid_id(id))
            ids.push_back(id);
        return ids;
    default:
        break;
    }
    for (int id = 0; id < count; ++id)
        ids.push_back(id);
    return ids;
}

// For quest 7 the link opens with qst=7 in angle brackets, followed by the name and the closing
// mark. build_notes spells an entry's own tag the same way to find mentions of it, so the two must
// change together.
qorString link_to(int kind, int id, const qorString& name) {
    qorString link("<");
    link.append_c_string(kinds[kind].tag);
    link.append_int(id);
    link.append_c_string(">");
    link.append(name);
    link.append_c_string("</>");
    return link;
}

qorHyperlink_text_widget* defined_hyperlink(qorContainer_widget* parent, const char* definition) {
    auto* text = new qorHyperlink_text_widget;
    // These defaults come before the definition, so whatever the definition sets replaces them.
    text->set_text_flags(0x300);
    text->set_text_size(0.02f, 0.02f);
    text->set_size(0.3f, 0.03f);
    apply_widget_definition(qorString(definition), text);
    // Without a parent the widget stays loose, and the caller has to add it to a container itself,
    // as build_notes does for the two scrolled texts.
    if (parent) parent->add_child(text);
    text->set_text(qorString());
    return text;
}

// The clicked link of a text widget: its kind and id; false when none was clicked this frame.
bool clicked_link(qorHyperlink_text_widget* text, int& kind, int& id) {
    if (!text || !text->take_event(widget_event_activated)) return false;
    // The index of the clicked rectangle selects the matching kind and object id; an index outside
    // the list counts as no click.
    const int rect = text->clicked_rect;
    if (rect < 0 || rect >= static_cast<int>(text->kinds.size())) return false;
    kind = text->kinds[static_cast<std::size_t>(rect)];
    id = text->object_ids[static_cast<std::size_t>(rect)];
    return true;
}

// NO_RETURN_WINDOW means that no window waits behind this one, so the pending game action decides
// what comes next.
void leave(int return_window) {
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(return_window);
}

// The scroller over a collection whose content is content_height tall: the defined view shrunk to the
// content and moved up by what it lost, so short content sits at the top.
qorScrollable_widget* fit_scroller(qorPopup& root, qorContainer_widget* collection,
                                   const char* bar_definition, const char* definition, float content_height) {
    qorScrollbar_widget* bar = add_scrollbar(root, bar_definition);
    qorScrollable_widget* scroller = add_defined_scrollable(collection, bar, definition);
    // The defined height is kept before resizing, as both the shift and the new size depend on it.
    // With 0.6 defined and 0.2 of content, the view moves up 0.4 and becomes 0.2 tall, so its top
    // edge stays put. With 0.9 of content it keeps its place and 0.6, and the rest scrolls.
    const float defined = scroller->size_y;
    scroller->set_position(scroller->position_x,
                           scroller->position_y + std::max(defined - content_height, 0.0f));
    scroller->set_size(scroller->size_x, std::min(defined, content_height));
    // A wide screen spreads the layout from its middle: the lists keep their place beside the picture.
    if (UI_manager.is_scaled_layout())
        scroller->set_position(0.5f + (scroller->position_x - 0.5f) / UI_manager.layout_widening(),
                               scroller->position_y);
    root.add_child(scroller);
    // Comes last, once the view has its final size, because the bars depend on how content and
    // view compare.
    scroller->update_scrollbars();
    return scroller;
}

} // namespace

// With with_tabs false only the return button is made, and it keeps the column it has in the full
// row. The other slots stay null, so users of the array must allow for that.
void add_note_tab_row(qorContainer_widget& root, qorSimple_button* (&tabs)[note_tab_count], bool with_tabs) {
    const float x = game_variable("note_button_x");
    const float y = game_variable("note_button_y");
    const float h = game_variable("note_button_h");
    const float d = game_variable("note_button_x_a");
    std::fill(std::begin(tabs), std::end(tabs), nullptr);
    for (int i = 0; i < note_tab_count; ++i) {
        if (!with_tabs && i != tab_return) continue;
        tabs[i] = add_short_button(root, text_of(tab_texts[i]), x + static_cast<float>(i) * d, y, h);
        // The tabs are toggles so that the current one can be shown pressed; the return button is
        // a plain push button.
        if (i != tab_return) tabs[i]->mode = button_toggle;
    }
}

// The reverse of the tab column in the kinds table. Tabs without entries, such as the game log,
// give 0, which valid_kind rejects.
int note_kind_of_tab(int tab) {
    for (int kind = note_troops; kind <= note_info_pages; ++kind)
        if (kinds[kind].tab == tab) return kind;
    return 0;
}

// Sorts the ids by shown name, in place. Without a game or with an unknown kind the order is left
// as it came. Location ids must be real ones, since looking up a party name is fatal for an id
// never given out.
void Notes_window::sort_entries(std::vector<std::int32_t>& ids, int kind) {
    const Game* game = current_game;
    if (!game || kind < note_troops || kind > note_info_pages) return;
    // Names are fetched once and kept parallel to the ids; each swap below must move both, or
    // later comparisons would use the wrong name.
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

// The pointer leads into the game's own tables, so the caller must not free it. Null stands for no
// game, a missing table, a bad id or an unknown kind, and the other methods use that as their test
// for existence.
Notes* Notes_window::notes_of(int kind, int id) {
    Game* game = current_game;
    if (!game || id < 0) return nullptr;
    switch (kind) {
    case note_troops:
        return game->troops && id < game->troop_count ? &game->troops[id].notes : nullptr;
    case note_factions:
        return game->factions && id < game->faction_count ? &game->factions[id].notes : nullptr;
    case note_parties:
        // The validity test has to come first, because fetching a party by an id never given out
        // ends the program.
        return game->parties.is_valid_id(id) ? &game->parties.get(id).notes : nullptr;
    case note_quests:
        return game->quests && id < game->quest_count ? &game->quests[id].notes : nullptr;
    case note_info_pages:
        return game->info_pages && id < game->info_page_count ? &game->info_pages[id].notes : nullptr;
    default:
        return nullptr;
    }
}

// Asks the module's script for the line first and falls back to the stored one. The result tells
// which it was: true means the text came from the script, and build_notes then adds no age to it.
// The line must lie between 0 and note_line_count - 1.
bool Notes_window::note_line(int kind, int id, int line, qorString& text) {
    text.clear();
    if (!valid_kind(kind)) return false;
    // Cleared before the call, so that a value left by an earlier script is not taken for a
    // supplied line.
    script_result() = 0;
    if (call_game_script_2(kinds[kind].note_script, id, line) && script_result() != 0) {
        // The script hands its text over in string register 0, so it is copied before another
        // script can overwrite it.
        text = game_session().string_registers[0];
        return true;
    }
    if (const Notes* notes = notes_of(kind, id)) text = notes->lines[line];
    return false;
}

// Decides whether an entry appears in the list, and so whether its page can be shown at all. Info
// pages that exist are listed without further conditions.
bool Notes_window::is_listed(int kind, int id) {
    const Notes* notes = notes_of(kind, id);
    if (!notes) return false;
    if (kind == note_info_pages) return true;
    // In this mode the lines themselves decide: one non-empty line is enough, and the available
    // flag is not consulted. Each test may run the note script up to note_line_count times per
    // entry.
    if (module_settings.auto_create_note_indices != 0) {
        qorString text;
        for (int i = 0; i < note_line_count; ++i) {
            note_line(kind, id, i, text);
            if (!text.is_empty()) return true;
        }
        return false;
    }
    if (notes->available) return true;
    // A quest already given is listed even if its notes were not made available. The notes found
    // above prove that the game exists and the id is in range.
    return kind == note_quests && (current_game->quests[id].state_words[0] & quest_status_given) != 0;
}

// The widget pointers are dropped together with the screen, so that none is used after it is
// cleared. The histories stay as they are, because build empties them on the next opening.
void Notes_window::close() {
    root = nullptr;
    picture = key_title = entry_title = nullptr;
    key_text = data_text = nullptr;
    key_collection = data_collection = nullptr;
    key_scroller = data_scroller = nullptr;
    std::fill(std::begin(tab_buttons), std::end(tab_buttons), nullptr);
    back_button = forward_button = map_button = nullptr;
    close_and_clear_screen();
}

void Notes_window::build() {
    // A negative offset means that there is nothing to restore.
    saved_key_scroll = -1.0f;
    category = entry = -1;
    back_history.clear();
    forward_history.clear();
    const Game* game = current_game;
    // The first page is the subject the game has set; kind 0 opens the hint page with no list.
    build_notes(game ? game->notes_subject_kind : 0, game ? game->notes_subject_id : 0);
}

// Rebuilds the whole screen for one entry. Callers must update the history stacks and save the
// list offset first, since the old widgets are replaced here, and must not touch widgets they held
// from before.
void Notes_window::build_notes(int kind, int id) {
    Game& game = *current_game;
    category = kind;
    entry = id;
    UI_manager.clear_screen();
    root = add_window_root("notes", false);
    root->set_mesh_fill(find_resource_mesh_copy("note_window"), widget_slot_background);

    // The picture and the two texts start without a parent, because they go into the scrolled
    // collections further down. The two titles sit directly on the root and do not scroll.
    picture = new qorWidget_base;
    apply_widget_definition(qorString("note_i_picture"), picture);
    key_text = defined_hyperlink(nullptr, "note_t_keys");
    data_text = defined_hyperlink(nullptr, "note_t_data");
    key_title = defined_hyperlink(root, "note_t_keys_title");
    entry_title = defined_hyperlink(root, "note_t_title");
    picture->hide();

    const float short_h = game_variable("note_button_sm_h");
    auto defined_short = [&](const char* text, const char* definition) {
        qorSimple_button* button = add_short_button(*root, text_of(text), 0.0f, 0.0f, short_h);
        apply_widget_definition(qorString(definition), button);
        return button;
    };
    back_button = defined_short("ui_back", "note_b_back");
    forward_button = defined_short("ui_forward", "note_b_forward");
    map_button = add_longer_button(*root, text_of("ui_display_on_map"), 0.0f, 0.0f, short_h);
    apply_widget_definition(qorString("note_b_map_follow"), map_button);
    map_button->hide();
    // The buttons reflect the stacks as they are now, which is why history changes have to precede
    // the rebuild.
    back_history.empty() ? back_button->disable() : back_button->enable();
    forward_history.empty() ? forward_button->disable() : forward_button->enable();

    qorString data;
    qorString own_tag;
    if (valid_kind(kind)) {
        // An unknown id is only logged; the list of its kind is still built, so the player can go
        // on from there.
        const bool known = notes_of(kind, id) != nullptr;
        if (!known)
            Engine_log.write_c_string(("WARNING: the notes have no entry " + std::to_string(id) +
                                       " of kind " + std::to_string(kind) + ".\n")
                                          .c_str());
        std::vector<std::int32_t> listed;
        for (std::int32_t candidate : ids_of(game, kind))
            if (is_listed(kind, candidate)) listed.push_back(candidate);
        // An entry must both exist and be listed to be shown. A tab opens id 0, for example, and
        // if entry 0 is not listed the page shows the hint text instead of its notes.
        const bool shown = known && std::find(listed.begin(), listed.end(), id) != listed.end();
        if (shown) {
            Notes& notes = *notes_of(kind, id);
            if (notes.tableau >= 0) {
                if (qorMesh* mesh = create_tableau_mesh(notes.tableau, id)) {
                    picture->set_mesh(mesh, widget_slot_background);
                    picture->show();
                    if (kind == note_troops) fit_tableau_image(picture, notes.tableau, false);
                }
            }
            // Set only for a shown entry, so the search for quests that link back is skipped
            // otherwise. The closing bracket belongs to the tag: without it, troop 1 would also
            // match a link to troop 12.
            own_tag = "<";
            own_tag.append_c_string(kinds[kind].tag);
            own_tag.append_int(id);
            own_tag.append_c_string(">");
            qorString line;
            for (int i = 0; i < note_line_count; ++i) {
                const bool from_script = note_line(kind, id, i, line);
                if (line.is_empty() && kind == note_info_pages && i == 0) {
                    const Info_page& page = game.info_pages[id];
                    qorString page_text;
                    app_globals.expand_template(page_text, translated_text(page.id, "_text", page.text));
                    if (!page_text.is_empty()) data.append(page_text);
                    continue;
                }
                if (line.is_empty()) continue;
                if (!data.is_empty()) data.append_c_string("\n\n");
                data.append(line);
                // Only stored lines carry a day, so a line from the script ends here without a
                // note on its age.
                if (from_script) continue;
                const int day = notes.words[i];
                if (day < 0) continue;
                // On day 12, a line stored on day 9 is reported as 3 days old, and one stored on
                // day 12 as current. A negative day, handled above, adds nothing.
                if (day < game.current_day)
                    data.append(safe_format(text_of("ui_report_is_value_days_old").c_str(),
                                            {game.current_day - day}));
                else
                    data.append(text_of("ui_report_is_current"));
            }
            if (!data.is_empty()) {
                entry_title->set_text(shown_name(game, kind, id));
                // The map button leads back to the return window, so it is offered only when that
                // window is the map.
                if (kind == note_parties && return_window == window_map) map_button->show();
            }
        }
        if (data.is_empty()) data = text_of("ui_click_button_to_view_note");

        sort_entries(listed, kind);
        qorString keys;
        for (std::int32_t other : listed) {
            const qorString name = shown_name(game, kind, other);
            // The entry on display is plain text in the list, not a link, which marks it and keeps
            // it from being clicked again.
            if (shown && other == id) {
                keys.append(name);
                keys.append_c_string("\n");
            } else {
                keys.append(link_to(kind, other, name));
                keys.append_c_string("\n");
            }
        }
        // Drops the last line break, which would otherwise add an empty line to the height
        // measured below.
        if (!keys.is_empty()) keys = keys.substring(0, keys.length() - 1);
        key_text->set_text(keys);
        key_title->set_text(text_of(kinds[kind].tab_text));
    } else {
        data = text_of("ui_click_button_to_view_note");
    }

    // Quests whose notes mention this entry link back to it, one link a quest.
    if (!own_tag.is_empty() && game.quests) {
        qorString links;
        qorString line;
        for (int q = 0; q < game.quest_count; ++q) {
            const Quest& quest = game.quests[q];
            if (!quest.notes.available && !(quest.state_words[0] & quest_status_given)) continue;
            for (int i = 0; i < note_line_count; ++i) {
                note_line(note_quests, q, i, line);
                // Searches for the full tag, so a quest that merely names the entry in plain words
                // does not count.
                if (line.find(own_tag) < 0) continue;
                const qorString link = link_to(note_quests, q, quest.translated_name.strip_tags());
                if (links.find(link) < 0) {
                    if (!links.is_empty()) links.append_c_string(", ");
                    links.append(link);
                }
                break;
            }
        }
        if (!links.is_empty()) {
            // The hint at this point means that the shown entry had no text of its own. It gives
            // way to a statement that the page is empty, since the list of links follows.
            if (data == text_of("ui_click_button_to_view_note"))
                data = text_of("ui_this_page_contains_no_information");
            data.append_c_string("\n\n");
            data.append(text_of("ui_other_pages_that_link_here"));
            data.append(links);
        }
    }
    data_text->set_text(data);

    // The entry list and the note text, each in its own scrolled collection.
    qorString name = root->name;
    key_collection = new qorContainer_widget(qorString(name).append_c_string("_key_collection"));
    apply_widget_definition(qorString("note_bo_keys"), key_collection);
    // The small margin keeps the collection slightly taller than its text; the same height later
    // decides how far the view shrinks.
    const float key_height = key_text->size_y + 0.001f;
    key_collection->set_size(key_collection->size_x, key_collection->size_y + key_height);
    if (UI_manager.is_scaled_layout()) {
        const float r = UI_manager.layout_widening();
        // With a widening of 1.25, an x of 0.1 becomes 0.18 after the first division and 0.144
        // after the second.
        key_text->set_position((0.5f + (key_text->position_x - 0.5f) / r) / r, key_text->position_y);
    }
    key_collection->add_child(key_text);
    data_collection = new qorContainer_widget(qorString(name).append_c_string("_data_collection"));
    apply_widget_definition(qorString("note_bo_data"), data_collection);
    float data_height = data_text->size_y + 0.001f;
    // A picture counts towards the height only if it is visible and has a mesh, as its bounds are
    // read next.
    if (!(picture->state_flags & widget_hidden) && picture->meshes[widget_slot_background]) {
        qorVector low, high;
        picture->meshes[widget_slot_background]->get_bounding_box(low, high, false);
        const float width = high.x - low.x, height = high.y - low.y;
        data_height += height + game_variable("note_image_border");
        // Centres the mesh and puts its top at the top of the content. With text 0.3 tall, a
        // picture 0.2 tall from 0 to 0.2 and a border of 0.02, the height is 0.521 and the picture
        // sits at 0.321, clear of the text.
        picture->set_position((data_collection->size_x - width) * 0.5f - low.x, data_height - high.y);
    }
    data_collection->set_size(data_collection->size_x, data_collection->size_y + data_height);
    data_collection->add_child(picture);
    data_collection->add_child(data_text);
    key_scroller = fit_scroller(*root, key_collection, "note_s_keys", "note_sc_keys", key_height);
    // The test lets a tiny negative offset from rounding pass, but not the -1 that means none. The
    // offset is cleared after use, so it serves one rebuild.
    if (saved_key_scroll >= -0.0001f && key_scroller->vertical_bar) {
        key_scroller->vertical_bar->set_value_from_drag(saved_key_scroll);
        saved_key_scroll = -1.0f;
    }
    data_scroller = fit_scroller(*root, data_collection, "note_s_data", "note_sc_data", data_height);

    add_note_tab_row(*root, tab_buttons, true);
    if (valid_kind(kind)) {
        qorSimple_button* tab = tab_buttons[kinds[kind].tab];
        // The current tab is shown pressed and disabled, so clicking it cannot reopen the same
        // kind and wipe the history.
        tab->set_int_value(1);
        tab->disable();
    }
}

// Gives -1 when the list has no bar, the same value that build_notes reads as nothing to restore.
float Notes_window::key_scroll_offset() const {
    return key_scroller && key_scroller->vertical_bar ? key_scroller->vertical_bar->get_thumb_offset()
                                                      : -1.0f;
}

// Opens an entry reached through a link. As in a browser, this discards the forward pages and
// remembers the page being left, unless the link leads to that very page.
void Notes_window::navigate(int kind, int id, bool save_scroll) {
    forward_history.clear();
    if (category >= 0 && (kind != category || id != entry)) {
        // Pages are stored as kind, then id; update takes them off in the opposite order, so both
        // places must agree.
        back_history.push_back(category);
        back_history.push_back(entry);
    }
    // Has to be read before the rebuild, which replaces the list and its bar.
    if (save_scroll) saved_key_scroll = key_scroll_offset();
    build_notes(kind, id);
}

void Notes_window::update(float) {
    if (UI_manager.wheel_sum != 0) {
        // The wheel moves the note text only when the pointer is left of 0.7 and the text is
        // taller than its view; otherwise it moves the entry list.
        const bool data_scrolls = UI_manager.mouse_x < 0.7f && data_scroller && data_collection &&
                                  data_collection->size_y > data_scroller->size_y;
        qorScrollable_widget* scroller = data_scrolls ? data_scroller : key_scroller;
        if (scroller && scroller->vertical_bar) {
            scroller->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
            scroller->vertical_bar->post_event(widget_event_activated);
        }
    }
    // Both directions share one path: the current page goes onto the opposite stack and the target
    // comes off this one. With faction 2 in the back stack and troop 4 on display, going back
    // stores troop 4 as forward and opens faction 2.
    for (bool back : {true, false}) {
        std::vector<std::int32_t>& from = back ? back_history : forward_history;
        std::vector<std::int32_t>& to = back ? forward_history : back_history;
        if (!took_click(back ? back_button : forward_button) || from.size() < 2) continue;
        to.push_back(category);
        to.push_back(entry);
        const int id = from.back();
        from.pop_back();
        const int kind = from.back();
        from.pop_back();
        // The offset is worth keeping only within the same kind, because another kind fills the
        // list with other entries.
        if (kind == category) saved_key_scroll = key_scroll_offset();
        build_notes(kind, id);
        // Ends the frame's work here, as the rebuild has replaced the widgets that the tests below
        // would read.
        return;
    }
    int kind = 0, id = 0;
    // Links in the list stay within the current kind, so its scroll offset is always carried over.
    if (clicked_link(key_text, kind, id)) {
        navigate(kind, id, true);
        return;
    }
    if (clicked_link(data_text, kind, id)) {
        // A link in the text may lead to another kind, in which case the present list offset would
        // mean nothing.
        navigate(kind, id, kind == category);
        return;
    }
    for (int tab = tab_quests; tab <= tab_factions; ++tab)
        if (took_click(tab_buttons[tab])) {
            // A tab starts afresh: both histories are emptied, and entry 0 of the kind is
            // requested.
            back_history.clear();
            forward_history.clear();
            build_notes(note_kind_of_tab(tab), 0);
            return;
        }
    for (int tab : {tab_game_log, tab_recent_messages})
        if (took_click(tab_buttons[tab])) {
            if (Game_window* log = window_manager.window(window_game_log)) {
                // The log takes over this window's return target, so leaving it leads where
                // leaving the notes would have led.
                log->return_window = return_window;
                log->open_mode = tab == tab_game_log ? 1 : 0;
            }
            window_manager.switch_to_window(window_game_log);
            return;
        }
    if (took_click(map_button) && current_game) {
        current_game->show_party_on_map = 1;
        // The entry is a party id here, since the button is shown on location pages alone.
        current_game->party_to_show_on_map = entry;
        window_manager.switch_to_window(return_window);
        return;
    }
    if (took_click(tab_buttons[tab_return]) || input_manager.key_pressed(key_escape)) leave(return_window);
}
