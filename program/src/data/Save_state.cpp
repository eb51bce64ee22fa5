// The campaign as a save game holds it, after the header. A save is outside input: every count is
// checked against the module table and the bytes left, ids against the tables they name, and what
// lives outside the Game is staged and committed only after the whole file read cleanly.
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Save_record_io.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The order here is the order of the five words in the file. write_state and the commit at the end
// of State_reader::read both walk this array, so moving an entry changes the meaning of existing
// saves.
int* difficulty_options[5] = {&config.combat_difficulty, &config.friend_combat_difficulty,
                              &config.reduce_combat_ai, &config.reduce_campaign_ai, &config.combat_speed};

// The wide parameter takes signed and unsigned 32-bit values alike, and the cast keeps the low 32
// bits: -1 goes out as 0xFFFFFFFF and get_i32 turns it back into -1.
void put_u32(qorIO_Stream& s, std::int64_t v) {
    s.write_uint(static_cast<std::uint32_t>(v));
}

std::uint32_t get_u32(qorIO_Stream& s) {
    // Starts at zero so that a read that delivers nothing gives 0 instead of an undefined value.
    std::uint32_t v = 0;
    s.read_uint(v);
    return v;
}

std::int32_t get_i32(qorIO_Stream& s) {
    return static_cast<std::int32_t>(get_u32(s));
}

float get_f32(qorIO_Stream& s) {
    float v = 0;
    s.read_float(v);
    return v;
}

// The operation-1105 text: blanks as '_', empty as "-1".
qorString encode_text(const qorString& text) {
    if (text.is_empty()) return qorString("-1");
    qorString out = text;
    out.spaces_to_underscores();
    return out;
}

void decode_text(qorString& text) {
    // The marker is compared before the underscores are replaced, since it stands for the whole
    // text and not for characters in it.
    if (text == "-1") {
        text.clear();
        return;
    }
    text.underscores_to_spaces();
}

void write_item(qorIO_Stream& s, const Item& item) {
    put_u32(s, item.kind);
    s.write_uint(item.word);
}

// write_troop and read_troop both ask this to decide whether the money-to-names block is in the
// file. Nothing in the file marks the block, so the answer must be the same at saving and at
// loading, or the fields after it are read from the wrong place.
bool troop_keeps_inventory(const Troop& troop) {
    return troop.is_hero() || module_settings.dont_load_regular_troop_inventories == 0;
}

// The order of the writes is the format; read_troop takes the same fields in the same order, so a
// change here needs the same change there.
void write_troop(qorIO_Stream& s, const Troop& t) {
    write_slot_array(s, t.slots);
    for (std::int32_t a : t.attributes)
        put_u32(s, a);
    for (float p : t.proficiencies)
        s.write_float(p);
    for (std::uint32_t w : t.skills)
        s.write_int(static_cast<std::int32_t>(w));
    write_notes(s, t.notes);
    s.write_uint64(t.flags);
    s.write_uint(t.site_and_entry);
    for (std::int32_t v : {t.skill_points, t.attribute_points, t.weapon_points, t.level})
        put_u32(s, v);
    if (troop_keeps_inventory(t)) {
        s.write_int(t.money);
        put_u32(s, t.experience);
        s.write_float(t.hit_points);
        put_u32(s, t.faction);
        for (const Item& item : t.inventory)
            write_item(s, item);
        for (const Item& item : t.equipment)
            write_item(s, item);
        // Only the first set of face codes is saved, and read_troop fills only that one.
        for (std::uint64_t word : t.face_codes[0])
            s.write_uint64(word);
        s.write_bool(t.custom_name != 0);
        // The names are in the file only when the flag before them is set; otherwise the troop
        // keeps the names it has at loading.
        if (t.custom_name) {
            s.write_string(t.name);
            s.write_string(t.plural_name);
        }
    }
    put_u32(s, t.troop_class);
    for (std::int32_t v : t.derived_values)
        put_u32(s, v);
}

// Outside the Game: staged while reading, committed after a clean read.
struct Outside_state {
    std::int64_t campaign_ticks = 0;
    std::uint32_t options[5] = {};
    Slot_array globals;
    // One entry for each template in the file, its three words being the created, removed and
    // emptied counts in that order.
    std::vector<std::array<std::uint32_t, 3>> template_values;
    std::vector<Slot_array> template_slots;
    std::vector<Slot_array> item_kind_slots;
    std::uint32_t skill_caps[skill_count] = {};
    // Unlike the rest this ends up in the Game. It comes before the party table in the file, and
    // reading that table clears the parties, so read_parties sets it on the main party afterwards.
    float main_starvation = 0;
};

// Reads the blocks in file order. Fields of the Game are overwritten as they are read, while the
// values in out wait for the end, so a false result leaves the Game partly loaded and the state
// outside it unchanged.
class State_reader {
  public:
    State_reader(Game& game, Save_input_stream& s) : g(game), s(s) {}
    bool read();

  private:
    Game& g;
    Save_input_stream& s;
    Outside_state out;

    bool ok() const { return !s.load_failed; }
    // The count rule: a count above the module's is the block's load error.
    bool table_count(const char* what, std::uint32_t& count, std::int64_t module_count) {
        // A lower count than the module's is accepted: with 12 quests in the module and 10 in the
        // file, the first 10 are read and the last 2 keep what they had. The comparison is made in
        // 64 bits, so a stored 0xFFFFFFFF counts as 4294967295 and is refused, not taken for -1.
        count = get_u32(s);
        if (ok() && count > module_count)
            s.fail("Load error: Number of %s in file: %d, exceeds %d", what, static_cast<int>(count),
                   static_cast<int>(module_count));
        return ok();
    }
    bool read_item(Item& item) {
        // Both words are taken before the kind is judged, and item.kind is set only when it is -1
        // or an index into the item kinds. After a failed read the kind is 0, which can pass here;
        // the ok() at the end of read_troop still reports the failure.
        const std::int32_t kind = get_i32(s);
        item.word = get_u32(s);
        if (kind < -1 || kind >= item_kind_count) {
            s.fail("Load error: invalid item kind %d", kind);
            return false;
        }
        item.kind = kind;
        return true;
    }
    bool read_campaign_values();
    bool read_troop(Troop& t, int index);
    bool read_parties();
    bool read_map_events();
};

// Follows the second block of write_state field by field. Most values go straight into the Game;
// the starvation is the one that is staged.
bool State_reader::read_campaign_values() {
    Campaign_values& c = g.campaign_values;
    s.read_int64(g.campaign_timer.start);
    for (std::int32_t* v :
         {&g.elapsed_hours, &g.elapsed_days, &g.elapsed_weeks, &g.elapsed_months, &g.elapsed_years})
        *v = get_i32(s);
    c.start_word = get_u32(s);
    for (float* f : {&c.cloud_cover, &c.haze_density, &c.difficulty_average, &c.difficulty_weight})
        s.read_float(*f);
    s.read_string(c.text);
    bool flag = false;
    s.read_bool(flag);
    c.flag = flag ? 1 : 0;
    // Only the main party ever starves: its starvation is the first of the two words, as the bits of
    // the float, and waits for the party table.
    s.read_float(out.main_starvation);
    for (std::uint32_t* w : {&c.word, &c.words_2205[0], &c.words_2205[1], &c.word_2060})
        *w = get_u32(s);
    // The next mission's scene, entry and template: a screen request starts that mission as it is, so
    // each must name a record (0 is the value of a game that never set one; a started mission leaves
    // the scene at -1, none).
    const std::int32_t scene = get_i32(s), entry = get_i32(s), mission = get_i32(s);
    // With 5 scenes, -1 to 4 pass. The template has no such -1, but its 0 passes even when the
    // template table is empty.
    if (scene < -1 || scene >= g.scene_count || entry < 0 || entry > max_entry_point ||
        (mission != 0 && (mission < 0 || mission >= mission_template_count))) {
        s.fail("Load error: next mission scene %d, entry %d, template %d", scene, entry, mission);
        return false;
    }
    // The three are assigned together after the test, so a refused combination does not reach the
    // Game.
    g.screen_scene = scene;
    g.screen_mission_value = entry;
    g.screen_template = mission;
    for (std::uint32_t* w : {&c.words_1080[0], &c.words_1080[1]})
        *w = get_u32(s);
    s.read_string(c.text_1105);
    decode_text(c.text_1105);
    for (std::uint32_t& w : c.reset_words)
        w = get_u32(s);
    s.read_int64(c.timer_2.start);
    // The rest: its hours left, speed, whether a click ends it, whether the party is safe meanwhile.
    s.read_float(g.rest_hours);
    // A NaN or an infinity can be stored as a float like any other; it becomes 0 here and does not
    // refuse the save.
    if (!std::isfinite(g.rest_hours)) g.rest_hours = 0.0f;
    g.rest_speed = get_i32(s);
    g.rest_cancelable = get_i32(s);
    g.rest_protected = get_u32(s) != 0 ? 1 : 0;
    for (qorString& name : g.group_names)
        s.read_string(name);
    return ok();
}

// Takes the fields in write_troop's order. The index serves only the messages. Each false result
// comes with a load error on the stream, which the caller's loop relies on.
bool State_reader::read_troop(Troop& t, int index) {
    if (!read_slot_array(s, t.slots)) return false;
    for (std::int32_t& a : t.attributes)
        a = get_i32(s);
    for (float& p : t.proficiencies)
        p = get_f32(s);
    for (std::uint32_t& w : t.skills)
        w = get_u32(s);
    read_notes(s, t.notes);
    s.read_uint64(t.flags);
    t.site_and_entry = get_u32(s);
    for (std::int32_t* v : {&t.skill_points, &t.attribute_points, &t.weapon_points, &t.level})
        *v = get_i32(s);
    // The ok() test keeps the level 0 of a failed read from being judged as a stored level.
    if (ok() && (t.level < 1 || t.level > troop_max_level)) {
        s.fail("Load error: troop %d has level %d", index, t.level);
        return false;
    }
    if (troop_keeps_inventory(t)) {
        s.read_int(t.money);
        t.experience = get_i32(s);
        s.read_float(t.hit_points);
        t.faction = get_i32(s);
        // The limit is the module's faction count and not the count in the file, which may be
        // lower.
        if (ok() && (t.faction < 0 || t.faction >= g.faction_count)) {
            s.fail("Load error: troop %d has faction %d", index, t.faction);
            return false;
        }
        for (Item& item : t.inventory)
            if (!read_item(item)) return false;
        for (Item& item : t.equipment)
            if (!read_item(item)) return false;
        for (std::uint64_t& word : t.face_codes[0])
            s.read_uint64(word);
        bool custom = false;
        s.read_bool(custom);
        // Without the flag no names follow, and reading them anyway would swallow the troop class
        // and the values after it.
        t.custom_name = custom ? 1 : 0;
        if (custom) {
            s.read_string(t.name);
            s.read_string(t.plural_name);
        }
    }
    t.troop_class = get_i32(s);
    for (std::int32_t& v : t.derived_values)
        v = get_i32(s);
    return ok();
}

// The slot at which the index would take id, or -1 when its probe sequence is full; the table's own
// insertion would end the program there.
int free_index_position(const Hash_vector<Party>& table, int id) {
    // The id must not be negative, since the remainder would then be a negative position;
    // read_party_table tests that first. Each further probe moves on by hash_vector_probe_step and
    // wraps at the end of the index, and an entry with id -1 is free.
    int position = id % hash_vector_index_size;
    for (int probe = 0; probe < hash_vector_max_probes; ++probe) {
        if (table.index[static_cast<std::size_t>(position)].id == -1) return position;
        position = (position + hash_vector_probe_step) % hash_vector_index_size;
    }
    return -1;
}

bool State_reader::read_parties() {
    std::string error;
    // false selects the binary form. When the stream itself has failed, error comes back empty,
    // but fail then keeps its earlier message and ignores this one.
    if (!g.read_party_table(s, false, error)) {
        s.fail("%s", error.c_str());
        return false;
    }
    Hash_vector<Party>& table = g.parties;
    // A target no party ever had would end the campaign in the middle of a tick: the save is refused.
    for (int id = table.first_valid_id(); id != table.next_id; table.next_valid_id(id)) {
        const Party& p = table.get(id);
        // With next_id 50 a target of 49 passes even if that party is gone, and so does a negative
        // one; 50 is refused. The board-ship behaviour is exempt from the test.
        for (const auto& [behaviour, target] :
             {std::pair{p.behaviour, p.behaviour_target}, std::pair{p.default_behaviour, p.default_target}})
            if (behaviour != behaviour_board_ship && target >= table.next_id) {
                s.fail("Load error: party %s targets party %d, which was never made", p.string_id.c_str(),
                       target);
                return false;
            }
    }

    // Main party block.
    if (!table.is_valid_id(g.main_party_id)) {
        s.fail("Hash vector failed at index %d", g.main_party_id);
        return false;
    }
    // get is called only after the id was found valid above; a save without its main party has
    // already been refused.
    Party& main = table.get(g.main_party_id);
    // NaN needs its own test because std::clamp would hand it back unchanged. A stored 1.7 becomes
    // 1, -0.2 becomes 0 and NaN becomes 0.
    main.starvation = std::isfinite(out.main_starvation) ? std::clamp(out.main_starvation, 0.0f, 1.0f) : 0.0f;
    for (int i = 0; i < main.stack_count && ok(); ++i) {
        Troop_stack& stack = main.stacks[static_cast<std::size_t>(i)];
        // The writer stores nothing for hero stacks, so skipping them here keeps the reads in
        // step. The troop index is in range because read_party_table checked it for each stack.
        if (g.troops[stack.troop].is_hero()) continue;
        const float xp = get_f32(s);
        const std::int32_t ready = get_i32(s);
        // Stacks past the random table still have their xp and upgrade count in the file, but no
        // random words. Both values must therefore be read before this line leaves the stack,
        // although they are then dropped.
        if (i >= stack_random_table_size) continue;
        stack.xp = xp;
        stack.upgrade_ready = ready;
        for (std::int32_t& value : g.stack_random_table[i])
            value = get_i32(s);
    }
    if (!ok()) return false;

    // Links to parties that are gone are dropped.
    for (int slot = 0; slot < table.slot_count; ++slot) {
        // This pass waits until the whole table is loaded, because a party can be attached to one
        // stored in a later slot.
        Party& party = table.record_of_slot(slot);
        if (party.in_use != 1) continue;
        if (party.attached_to != -1 && !table.is_valid_id(party.attached_to)) party.attached_to = -1;
        // Runs from the back so that an erase moves only entries already tested. With 3 entries i
        // takes 2, 1 and 0, and the test ends the loop before the unsigned index is used again.
        for (std::size_t i = party.attached.size(); i-- > 0;)
            if (!table.is_valid_id(party.attached[i]))
                party.attached.erase(party.attached.begin() + static_cast<long>(i));
    }
    // Parties attached to each other in a ring all have valid ids, so the tests above let them
    // through.
    g.break_attachment_cycles();
    return true;
}

bool State_reader::read_map_events() {
    Map_event_pool& pool = g.map_events;
    pool.clear();
    const std::uint32_t slot_count = get_u32(s);
    const std::uint32_t next_id = get_u32(s);
    if (!ok()) return false;
    // The upper bound keeps next_id within an int with room for one more increment. An empty slot
    // still takes its 4-byte word, so the slot count is bounded by the bytes left before pages are
    // added for it.
    if (next_id > 0x7FFFFFFEu || !stream_can_hold(s, slot_count, 4, 1)) {
        s.fail("Load error: invalid map event table (%u slots, next id %u)", slot_count, next_id);
        return false;
    }
    // The pool grows by whole pages and can end up with more slots than the file has; the surplus
    // joins the free list below.
    while (pool.slot_count < static_cast<int>(slot_count))
        pool.add_page();
    // Which slots are free is known only after the file's slots are read, so the list is emptied
    // here and built again at the end.
    pool.free_slots.clear();
    std::vector<std::int32_t> seen;
    for (std::uint32_t slot = 0; slot < slot_count && ok(); ++slot) {
        // A zero word is all the file holds for an empty slot. A failed read gives zero as well,
        // and the loop condition then ends the loop.
        if (get_u32(s) == 0) continue;
        const std::int32_t id = get_i32(s);
        // Ids have to lie below next_id, because new events are numbered from there and could
        // otherwise repeat a loaded id.
        if (ok() && (id < 0 || static_cast<std::uint32_t>(id) >= next_id)) {
            s.fail("Load error: invalid map event %d in slot %u", id, slot);
            break;
        }
        seen.push_back(id);
        Map_event& event = pool.record_of_slot(static_cast<int>(slot));
        // Resets what an earlier use of the slot left; the bookkeeping fields are set here, apart
        // from the record that read_record takes from the stream.
        event = Map_event();
        event.in_use = 1;
        event.slot = static_cast<std::int32_t>(slot);
        event.serial = id;
        event.read_record(s);
    }
    if (!ok()) return false;
    // Sorting puts equal ids side by side: 7, 3, 7 becomes 3, 7, 7, and adjacent_find stops at the
    // first 7.
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
        s.fail("Load error: map event id %d is stored twice", *std::adjacent_find(seen.begin(), seen.end()));
        return false;
    }
    // Goes from the highest slot down, so the lowest free slot ends up at the back: with 2 and 5
    // free the list is 5, 2.
    for (int slot = pool.slot_count; slot-- > 0;)
        if (!pool.record_of_slot(slot).in_use) pool.free_slots.push_back(slot);
    pool.next_serial = static_cast<int>(next_id);
    return true;
}

// Takes the blocks exactly as write_state puts them out. The file has no markers between blocks,
// so a field added, dropped or moved on one side must change on the other too, or each later value
// is misread.
bool State_reader::read() {
    s.read_int64(out.campaign_ticks);
    g.campaign_seed = get_u32(s);
    g.save_anytime = get_u32(s);
    for (std::uint32_t& option : out.options)
        option = get_u32(s);
    if (!read_campaign_values()) return false;

    // Global variables.
    if (!read_slot_array(s, out.globals)) return false;

    std::uint32_t count = 0;
    if (!table_count("triggers", count, g.triggers.count)) return false;
    // No ok() is needed in this loop: the count is at most the module's, and reads after a failure
    // give zero. Only the state and the three timers come from the save, the rest of the trigger
    // stays as it is.
    for (std::uint32_t i = 0; i < count; ++i) {
        Trigger& t = g.triggers.triggers[i];
        t.state = get_i32(s);
        s.read_int64(t.interval_timer.start);
        s.read_int64(t.delay_timer.start);
        s.read_int64(t.rearm_timer.start);
    }
    if (!table_count("simple triggers", count, g.simple_triggers.count)) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        s.read_int64(g.simple_triggers.triggers[i].last_run);

    if (!table_count("quests", count, g.quest_count)) return false;
    for (std::uint32_t i = 0; i < count && ok(); ++i) {
        Quest& q = g.quests[i];
        for (std::uint32_t& w : q.state_words)
            w = get_u32(s);
        s.read_float(q.state_value);
        s.read_string(q.translated_name);
        s.read_string(q.translated_text);
        s.read_string(q.third_text);
        read_notes(s, q.notes);
        read_slot_array(s, q.slots);
    }
    if (!ok() || !table_count("info_pages", count, g.info_page_count)) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        read_notes(s, g.info_pages[i].notes);
    if (!ok() || !table_count("scenes", count, g.scene_count)) return false;
    for (std::uint32_t i = 0; i < count && ok(); ++i)
        read_slot_array(s, g.scenes[i].slots);
    if (!ok() || !table_count("factions", count, g.faction_count)) return false;
    for (std::uint32_t i = 0; i < count && ok(); ++i) {
        Faction& f = g.factions[i];
        read_slot_array(s, f.slots);
        // Each row in the file is as wide as the file's own faction count, while the vector needs
        // the module's. With 5 factions in the module and 4 in the file, four relations are read
        // and the fifth keeps its value, or 0 if the vector was shorter.
        f.relations.resize(static_cast<std::size_t>(g.faction_count), 0.0f);
        for (std::uint32_t r = 0; r < count; ++r)
            f.relations[r] = get_f32(s);
        // Unlike a troop's names, a faction's name is in the file whether or not the custom flag
        // is set.
        s.read_string(f.name);
        bool custom = false;
        s.read_bool(custom);
        f.custom_name = custom ? 1 : 0;
        s.read_int(f.color);
        f.flags = get_u32(s);
        read_notes(s, f.notes);
    }
    if (!ok()) return false;

    // Map tracks.
    std::int32_t track_count = 0;
    Engine_log.write_c_string("Loading tracks\n");
    s.read_int(track_count);
    // A track is six 4-byte values, so 24 bytes: 1000 tracks need 24000 bytes left. The test also
    // refuses a negative count, which the cast in assign would turn into a huge size.
    if (ok() && !stream_can_hold(s, track_count, 24, 6))
        s.fail("Load error: invalid number of tracks: %d", track_count);
    if (!ok()) return false;
    g.map_tracks.assign(static_cast<std::size_t>(track_count), Map_track());
    for (Map_track& track : g.map_tracks) {
        // Position x, y, z, angle, age and packed info; the ground frame is rebuilt with the map.
        for (int k = 0; k < 3; ++k)
            s.read_float(track.position[k]);
        s.read_float(track.angle);
        s.read_float(track.age);
        track.info = get_u32(s);
    }

    if (!table_count("party_templates", count, party_template_count)) return false;
    // Safe to size from the file only because table_count has limited the count to the module's
    // templates.
    out.template_values.resize(count);
    out.template_slots.resize(count);
    for (std::uint32_t i = 0; i < count && ok(); ++i) {
        for (std::uint32_t& v : out.template_values[i])
            v = get_u32(s);
        read_slot_array(s, out.template_slots[i]);
    }
    // The order is the file's: parties come before map events. read_parties also needs the
    // starvation that read_campaign_values staged earlier.
    if (!ok() || !read_parties() || !read_map_events()) return false;

    count = get_u32(s);
    if (ok() && count > static_cast<std::uint32_t>(g.troop_count))
        s.fail("Load error: Invalid number of troops: %d", static_cast<int>(count));
    // The result of read_troop can be ignored because each failure in it also stops the stream,
    // and ok() then ends the loop. A count that is too high has failed the stream as well, so the
    // loop does not start.
    for (std::uint32_t i = 0; i < count && ok(); ++i)
        read_troop(g.troops[i], static_cast<int>(i));
    for (std::uint32_t& cap : out.skill_caps)
        cap = get_u32(s);

    count = get_u32(s);
    if (ok() && count > static_cast<std::uint32_t>(item_kind_count))
        s.fail("Load error: Invalid number of item kinds: %d", static_cast<int>(count));
    // After a failure count may still hold the refused number, so the vector is sized to 0 then
    // and not to that number.
    out.item_kind_slots.resize(ok() ? count : 0);
    for (std::uint32_t i = 0; i < count && ok(); ++i)
        read_slot_array(s, out.item_kind_slots[i]);

    if (g.troop_count > 0) {
        // An out-of-range player troop falls back to troop 0. These two words come after the troop
        // block, so they replace the first two face words read there.
        Troop& player = g.troops[0 <= g.player_troop && g.player_troop < g.troop_count ? g.player_troop : 0];
        s.read_uint64(player.face_codes[0][0]);
        s.read_uint64(player.face_codes[0][1]);
    } else {
        // The two words are in the file in any case and have to be consumed, or the start values
        // below would be read from them.
        std::uint64_t ignored = 0;
        s.read_uint64(ignored);
        s.read_uint64(ignored);
    }
    // The same order as in write_state: the second word in the file belongs to index 2 and the
    // third to index 1.
    for (int i : {0, 2, 1, 3})
        g.player_start_values[i] = get_u32(s);
    // The last point at which the load can be refused; the commit below reads nothing more from
    // the stream.
    if (!ok()) return false;

    // Clean: commit what lives outside the game.
    Clocks[campaign_clock] = out.campaign_ticks;
    for (int i = 0; i < 5; ++i)
        *difficulty_options[i] = static_cast<int>(out.options[i]);
    global_variables() = out.globals;
    // Runs over the entries the file had, so templates beyond its count keep their present values.
    // table_count made sure that i stays inside party_templates.
    for (std::size_t i = 0; i < out.template_values.size(); ++i) {
        Party_template& t = party_templates[i];
        t.created_count = static_cast<std::int32_t>(out.template_values[i][0]);
        t.removed_count = static_cast<std::int32_t>(out.template_values[i][1]);
        t.emptied_count = static_cast<std::int32_t>(out.template_values[i][2]);
        t.slots = out.template_slots[i];
    }
    for (std::size_t i = 0; i < out.item_kind_slots.size(); ++i)
        item_kinds[i].slots = out.item_kind_slots[i];
    for (int i = 0; i < skill_count; ++i)
        skills[i].current_max_level = out.skill_caps[i];
    return true;
}

// Each value on a line of its own.
class Dump_stream : public qorIO_text_stream {
  public:
    std::string text;
    // Nine significant digits are enough to tell any two floats apart: 0.1f prints as 0.100000001.
    // Fewer could make different states dump alike.
    qorIO_Stream& write_float(float v) override { return line("%.9g", static_cast<double>(v)); }
    qorIO_Stream& write_bool(bool v) override { return line("%d", v ? 1 : 0); }
    qorIO_Stream& write_uint64(std::uint64_t v) override {
        return line("%llu", static_cast<unsigned long long>(v));
    }
    qorIO_Stream& write_int64(std::int64_t v) override { return line("%lld", static_cast<long long>(v)); }
    qorIO_Stream& write_int(std::int32_t v) override { return line("%d", v); }
    qorIO_Stream& write_uint(std::uint32_t v) override { return line("%u", v); }
    qorIO_Stream& write_uchar(std::uint8_t v) override { return line("%u", v); }
    qorIO_Stream& write_c_string(const char* v) override {
        text += '"';
        // A null pointer is written as an empty quoted text, since appending it would be
        // undefined.
        text += v ? v : "";
        text += "\"\n";
        return *this;
    }
    qorIO_Stream& write_string(const qorString& v) override { return write_c_string(v.c_str()); }

  private:
    qorIO_Stream& line(const char* format, auto value) {
        // Room enough for each number the callers format; the longest integer is a 64-bit one of
        // 20 characters. Strings do not pass through here.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, format, value);
        text += buffer;
        text += '\n';
        return *this;
    }
};

} // namespace

// Replaces the party table with the one in the stream. On false the table is left partly filled;
// error says why, or stays empty when a checked stream has failed and holds the reason itself.
bool Game::read_party_table(qorIO_Stream& s, bool text_form, std::string& error) {
    auto bad = [&](const char* format, long long a, long long b) {
        char text[256];
        // The format must start with a %s for the file's name and then take two %lld, as each call
        // below does.
        std::snprintf(text, sizeof text, format, s.file_name.c_str(), a, b);
        error = text;
        return false;
    };
    // Null for any other kind of stream. failed() is then always false, and only the range checks
    // below guard the table.
    auto* checked = dynamic_cast<Save_input_stream*>(&s);
    auto failed = [&] { return checked && checked->load_failed; };
    Hash_vector<Party>& table = parties;
    table.clear();
    const std::uint32_t slot_count = get_u32(s);
    const std::uint32_t next = get_u32(s);
    if (failed()) return false;
    // The table grows a page only when no slot is free, so it never has more slots than the index
    // holds ids plus one page.
    if (next > 0x7FFFFFFEu || slot_count > hash_vector_index_size + hash_vector_page_size ||
        !stream_can_hold(s, slot_count, 4, 1))
        return bad("Load error: %s: invalid party table (%lld slots, next id %lld)", slot_count, next);
    while (table.slot_count < static_cast<int>(slot_count))
        table.add_page();
    // Sized after the pages are added, so it also covers slots beyond the file's count; those stay
    // 0 and become free.
    std::vector<char> live(static_cast<std::size_t>(table.slot_count), 0);
    for (std::uint32_t slot = 0; slot < slot_count; ++slot) {
        if (get_u32(s) == 0) continue;
        const std::uint32_t stored_slot = get_u32(s);
        const std::int32_t id = get_i32(s);
        if (failed()) return false;
        // The negative test comes first because the later ones need a usable id. find_slot catches
        // an id stored twice, the half-full limit keeps the index sparse, and the last test makes
        // sure that insert_index below has a place to put the id.
        if (stored_slot != slot || id < 0 || static_cast<std::uint32_t>(id) >= next ||
            table.find_slot(id) >= 0 || table.index_count >= hash_vector_index_size / 2 ||
            free_index_position(table, id) < 0)
            return bad("Load error: %s: invalid party %lld in slot %lld", id, slot);
        Party& party = table.record_of_slot(static_cast<int>(slot));
        party = Party(Party::No_draw{});
        party.in_use = 1;
        table.insert_index(id, static_cast<int>(slot));
        party.id = id;
        live[slot] = 1;
        // A false result has two causes: a failed stream, which already has its message, or a
        // count out of range in the record, which gets one here.
        if (!party.read_record(s, text_form))
            return failed() ? false
                            : bad("Load error: %s: party %lld has a count out of range (%lld)", id,
                                  party.stack_count);
        for (int i = 0; i < party.stack_count; ++i) {
            // Checked here for each stack so that later code can index the troop table with it, as
            // read_parties does for the main party.
            const std::int32_t troop = party.stacks[static_cast<std::size_t>(i)].troop;
            if (troop < 0 || troop >= troop_count)
                return bad("Load error: %s: party %lld has troop %lld", id, troop);
        }
    }
    if (failed()) return false;
    // Built again from live, since adding pages and filling slots by number went past the table's
    // own handing out of free slots.
    table.free_slots.clear();
    for (int slot = 0; slot < table.slot_count; ++slot)
        if (!live[static_cast<std::size_t>(slot)]) table.free_slots.push_back(slot);
    // The cast cannot overflow, because next was limited to 0x7FFFFFFE above.
    table.next_id = static_cast<int>(next);
    return true;
}

// Writes the state in the order that State_reader::read expects. It uses only the general stream
// interface, so the same code fills a binary save and the text of dump_state.
int Game::write_state(qorIO_Stream& s) {
    // Comes before the first write so that the party table and the counts taken from it are
    // settled; it also means that saving changes the Game.
    remove_pending_parties();
    s.write_uint64(static_cast<std::uint64_t>(Clocks[campaign_clock]));
    s.write_uint(campaign_seed);
    s.write_uint(save_anytime);
    for (int* option : difficulty_options)
        put_u32(s, *option);

    const Campaign_values& c = campaign_values;
    s.write_int64(campaign_timer.start);
    for (std::int32_t v : {elapsed_hours, elapsed_days, elapsed_weeks, elapsed_months, elapsed_years})
        put_u32(s, v);
    s.write_uint(c.start_word);
    for (float f : {c.cloud_cover, c.haze_density, c.difficulty_average, c.difficulty_weight})
        s.write_float(f);
    s.write_string(c.text);
    s.write_bool(c.flag != 0);
    // Stored here, far ahead of the party it belongs to, and as 0 when there is no valid main
    // party.
    s.write_float(parties.is_valid_id(main_party_id) ? parties.get(main_party_id).starvation : 0.0f);
    for (std::uint32_t w : {c.word, c.words_2205[0], c.words_2205[1], c.word_2060})
        s.write_uint(w);
    for (std::int32_t v : {screen_scene, screen_mission_value, screen_template})
        put_u32(s, v);
    for (std::uint32_t w : {c.words_1080[0], c.words_1080[1]})
        s.write_uint(w);
    s.write_string(encode_text(c.text_1105));
    for (std::uint32_t w : c.reset_words)
        s.write_uint(w);
    s.write_int64(c.timer_2.start);
    s.write_float(rest_hours);
    // The braces turn rest_protected into an int32 so that the list has a single element type.
    for (std::int32_t w : {rest_speed, rest_cancelable, std::int32_t{rest_protected}})
        put_u32(s, w);
    for (const qorString& name : group_names)
        s.write_string(name);

    write_slot_array(s, global_variables());

    put_u32(s, triggers.count);
    for (int i = 0; i < triggers.count; ++i) {
        const Trigger& t = triggers.triggers[i];
        put_u32(s, t.state);
        s.write_int64(t.interval_timer.start);
        s.write_int64(t.delay_timer.start);
        s.write_int64(t.rearm_timer.start);
    }
    put_u32(s, simple_triggers.count);
    for (int i = 0; i < simple_triggers.count; ++i)
        s.write_int64(simple_triggers.triggers[i].last_run);

    put_u32(s, quest_count);
    for (int i = 0; i < quest_count; ++i) {
        const Quest& q = quests[i];
        for (std::uint32_t w : q.state_words)
            s.write_uint(w);
        s.write_float(q.state_value);
        s.write_string(q.translated_name);
        s.write_string(q.translated_text);
        s.write_string(q.third_text);
        write_notes(s, q.notes);
        write_slot_array(s, q.slots);
    }
    put_u32(s, info_page_count);
    for (int i = 0; i < info_page_count; ++i)
        write_notes(s, info_pages[i].notes);
    put_u32(s, scene_count);
    for (int i = 0; i < scene_count; ++i)
        write_slot_array(s, scenes[i].slots);
    put_u32(s, faction_count);
    for (int i = 0; i < faction_count; ++i) {
        const Faction& f = factions[i];
        write_slot_array(s, f.slots);
        // The relations vector can be shorter than the faction table. Missing entries go out as 0
        // so that each row has faction_count floats, the width the reader counts on.
        for (int r = 0; r < faction_count; ++r)
            s.write_float(static_cast<std::size_t>(r) < f.relations.size()
                              ? f.relations[static_cast<std::size_t>(r)]
                              : 0.0f);
        s.write_string(f.name);
        s.write_bool(f.custom_name != 0);
        s.write_int(f.color);
        s.write_uint(f.flags);
        write_notes(s, f.notes);
    }
    s.write_int(static_cast<std::int32_t>(map_tracks.size()));
    for (const Map_track& track : map_tracks) {
        for (int k = 0; k < 3; ++k)
            s.write_float(track.position[k]);
        s.write_float(track.angle);
        s.write_float(track.age);
        s.write_uint(track.info);
    }
    put_u32(s, party_template_count);
    for (int i = 0; i < party_template_count; ++i) {
        const Party_template& t = party_templates[i];
        for (std::int32_t v : {t.created_count, t.removed_count, t.emptied_count})
            put_u32(s, v);
        write_slot_array(s, t.slots);
    }

    // Parties.
    put_u32(s, parties.slot_count);
    put_u32(s, parties.next_id);
    // Empty slots are written as a single 0 so that each party keeps its slot; the slot number
    // stored with a party lets the reader check that it is still in step.
    for (int slot = 0; slot < parties.slot_count; ++slot) {
        const Party& party = parties.record_of_slot(slot);
        if (party.in_use != 1) {
            s.write_uint(0);
            continue;
        }
        s.write_uint(1);
        put_u32(s, slot);
        put_u32(s, party.id);
        party.write_record(s);
    }
    if (parties.is_valid_id(main_party_id)) {
        const Party& main = parties.get(main_party_id);
        if (main.stack_count > static_cast<int>(main.stacks.size()))
            Engine_log.write_c_string(
                "\nERROR:qor_assert failed: num_stacks is larger than the real stacks vector\n");
        // The stack count is a separate number from the vector's size, so the smaller of the two
        // bounds the loop and the mismatch is only logged.
        const int stacks = std::min(main.stack_count, static_cast<int>(main.stacks.size()));
        for (int i = 0; i < stacks; ++i) {
            const Troop_stack& stack = main.stacks[static_cast<std::size_t>(i)];
            // The range test has to come before troops is indexed. Hero stacks put nothing in the
            // file, which read_parties mirrors by skipping them.
            if (stack.troop < 0 || stack.troop >= troop_count) {
                char text[96];
                std::snprintf(text, sizeof text, "\nERROR:qor_assert failed: cur_troop_id:%d\n", stack.troop);
                Engine_log.write_c_string(text);
            } else if (troops[stack.troop].is_hero()) {
                continue;
            }
            s.write_float(stack.xp);
            put_u32(s, stack.upgrade_ready);
            // Only stacks that have a row in the random table are followed by its words. The
            // reader uses the same limit, so changing stack_random_table_size changes the layout
            // of the file.
            if (i < stack_random_table_size)
                for (std::int32_t value : stack_random_table[i])
                    put_u32(s, value);
        }
    }

    // Map events.
    const int event_end = map_events.used_slot_end();
    // Slots from event_end on are not written at all; the reader turns whatever its pages hold
    // beyond this count into free slots.
    put_u32(s, event_end);
    put_u32(s, map_events.next_serial);
    for (int slot = 0; slot < event_end; ++slot) {
        const Map_event& event = map_events.record_of_slot(slot);
        if (!event.in_use) {
            s.write_uint(0);
            continue;
        }
        s.write_uint(1);
        put_u32(s, event.serial);
        event.write_record(s);
    }

    put_u32(s, troop_count);
    for (int i = 0; i < troop_count; ++i)
        write_troop(s, troops[i]);
    for (const Skill& skill : skills)
        s.write_uint(skill.current_max_level);
    put_u32(s, item_kind_count);
    for (int i = 0; i < item_kind_count; ++i)
        write_slot_array(s, item_kinds[i].slots);
    // Repeats two face words already saved with the troop. Without a valid player troop two zeros
    // take their place, so the block has the same size either way.
    if (troop_count > 0 && player_troop >= 0 && player_troop < troop_count) {
        s.write_uint64(troops[player_troop].face_codes[0][0]);
        s.write_uint64(troops[player_troop].face_codes[0][1]);
    } else {
        s.write_uint64(0);
        s.write_uint64(0);
    }
    for (int i : {0, 2, 1, 3})
        s.write_uint(player_start_values[i]);
    return 0;
}

bool Game::read_state(Save_input_stream& stream) {
    State_reader reader(*this, stream);
    const bool clean = reader.read();
    // Makes sure that a false result always comes with a message on the stream, even if the reader
    // gave up without one.
    if (!clean && !stream.load_failed) stream.fail("Load error: %s", stream.file_name.c_str());
    // The game counts as started only after a clean read; a failed one leaves the flag as it was.
    if (clean) started = 1;
    return clean;
}

// Goes through write_state, so it drops pending parties just as saving does and cannot be const.
std::string Game::dump_state() {
    Dump_stream dump;
    write_state(dump);
    return dump.text;
}
