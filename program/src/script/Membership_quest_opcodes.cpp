// Troops and parties joining and leaving the player's party, healing, party flags, the troop lists
// of a scene's entry points, faction relations, names and colours, and the quest life cycle with
// its notices and sounds.
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_troops.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_tables.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/App_globals.h"
#include "qor/core/Localisation.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

// A null result covers both a missing game and an id outside the faction table, so a caller needs
// one test before it uses the record. The item kind file's read_has_faction relies on this to turn
// a bad faction into a failed read.
const Faction* faction_read(std::int64_t id) {
    const Game* const g = current_game;
    // is_faction_id in one test: the count is never negative, and a negative id is a large unsigned one.
    const std::uint32_t faction = static_cast<std::uint32_t>(id);
    return g && faction < static_cast<std::uint32_t>(g->faction_count) ? &g->factions[faction] : nullptr;
}

namespace {

// The status flags lie above the low byte of the word, which 1285 rewrites on its own. A new flag
// has to stay out of 0xFF or that opcode would change it.
constexpr std::uint32_t quest_started = 0x100;
constexpr std::uint32_t quest_completed = 0x200;
constexpr std::uint32_t quest_failed = 0x800;
// Both outcome masks contain quest_concluded: 0x1400 is 0x1000 with 0x400, and 0x1800 is 0x1000
// with quest_failed. A quest that succeeds or fails is therefore also concluded, and a failed one
// can be told by the 0x800 bit.
constexpr std::uint32_t quest_succeeded_bits = 0x1400;
constexpr std::uint32_t quest_failed_bits = 0x1800;
constexpr std::uint32_t quest_concluded = 0x1000;
constexpr std::uint32_t quest_started_colour = 0xFFD0F0C8;
constexpr std::uint32_t quest_success_colour = 0xFF90FF28;
constexpr std::uint32_t quest_end_colour = 0xFFD02028;
constexpr std::uint32_t relation_better_colour = 0xFF6FFF28;
constexpr std::uint32_t relation_worse_colour = 0xFFFF7028;
// A script may queue visitors in a loop; an entry list stops growing here.
constexpr std::size_t entry_list_limit = 1024;

// Dereferences current_game without a test, so it may be called only where a game is known to
// exist. has_main_party and entry_of test the pointer first and rely on short-circuit evaluation
// for the rest.
Game& game() {
    return *current_game;
}

bool has_main_party() {
    return current_game && game().parties.is_valid_id(game().main_party_id);
}

// The other party is the one the current conversation is held with, not an operand. When it is not
// in use, or there is no main party, nothing happens and no notice appears. The display name is
// taken before the transfer, so the notice does not depend on what the transfer leaves of that
// party.
void merge_conversation_party(bool as_prisoners) { // 1201, 1202
    const int party = conversation.partner_party;
    if (!has_main_party() || !is_party_in_use(party)) return;
    queue_notice(as_prisoners ? "ui_value_joined_party_as_prisoner" : "ui_value_joined_your_party",
                 {party_display_name(party)});
    game().transfer_party_troops(party, game().main_party_id, as_prisoners);
}

// The template argument picks both the notice text and the 1 or 0 handed to add_troops, so the two
// opcodes differ in nothing else.
template <bool prisoner> void add_one_to_main_party(Opcode_call& call) { // 1203, 1204
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop) || !has_main_party()) return;
    queue_notice(prisoner ? "ui_value_has_been_taken_prisoner" : "ui_value_has_joined_party",
                 {troop_name(troop)});
    game().parties.get(game().main_party_id).add_troops(game(), troop, 1, prisoner ? 1 : 0, 0, false);
}

// Operand 1 names the party, with 0 standing for the main party. A script therefore cannot reach
// party 0 by its number here, unless it is the main party.
void remove_one_troop(Opcode_call& call) { // 1210
    const std::int32_t troop = call.int_value(0);
    const std::int32_t operand = call.int_value(1);
    if (!check_troop_id(troop)) return;
    if (operand != 0 && !check_party_id(operand)) return;
    const int party = operand == 0 ? game().main_party_id : operand;
    if (!game().parties.is_valid_id(party)) return;
    // The removal runs with the prisoner flag set whenever this count is above zero, and without
    // it otherwise. One call takes from one side, never from both.
    const bool prisoner = game().count_troops_of_kind(party, troop, true) > 0;
    game().remove_troops_from_party(party, troop, 1, prisoner, false);
    // The notice depends on the operand, not on the party reached: the main party given by its own
    // id loses the troop silently.
    if (operand == 0) queue_notice("ui_value_left_the_party", {troop_name(troop)});
}

// Prisoner stacks follow the member stacks in one array, so the prisoners are the indices from
// count_member_stacks() up to stack_count - 1. With 7 stacks, 4 of them members, the loop visits
// 6, 5 and 4. It runs backwards so that removing a stack does not shift those still to be visited.
void release_regular_prisoners(Opcode_call&) { // 1211
    if (!has_main_party()) return;
    Party& main = game().parties.get(game().main_party_id);
    for (int i = main.stack_count - 1; i >= main.count_member_stacks(); --i) {
        // A copy rather than a reference, so the values used here do not hang on an array slot
        // that remove_stack changes.
        const Troop_stack stack = main.stacks[static_cast<std::size_t>(i)];
        if (party_troop_is_hero(game(), stack.troop)) continue;
        queue_notice("ui_number_values_left_the_party", {stack.count, troop_plural_name(stack.troop)});
        main.remove_stack(i, nullptr);
    }
}

template <bool prisoners> void remove_from_main_party(Opcode_call& call) { // 1215, 1216
    const std::int32_t troop = call.int_value(0);
    const std::int32_t number = call.int_value(1);
    if (!check_troop_id(troop) || number <= 0 || !has_main_party()) return;
    game().remove_troops_from_party(game().main_party_id, troop, number, prisoners, false);
    // A hero gets the wording without a number, whatever count was passed in.
    if (game().is_hero_troop(troop))
        queue_notice("ui_value_left_the_party", {troop_name(troop)});
    else
        queue_notice("ui_number_value_left_the_party", {number, troop_plural_name(troop)});
}

// The player's agent in the mission is healed before the main party is looked up, so that part
// works without a main party too. The loop stops at the member stacks, which leaves prisoners as
// they are.
void heal_main_party(Opcode_call&) { // 1225
    program_context().mission().heal_player_agent();
    if (!has_main_party()) return;
    Party& main = game().parties.get(game().main_party_id);
    for (int i = 0; i < main.count_member_stacks(); ++i) {
        Troop_stack& stack = main.stacks[static_cast<std::size_t>(i)];
        // A hero's health is kept on the troop record, while other troops have just a wounded
        // count in their stack, so the two need different writes. The stack is taken by reference
        // because that count must change in the party itself.
        if (party_troop_is_hero(game(), stack.troop)) {
            Troop& hero = game().troops[stack.troop];
            hero.hit_points = static_cast<float>(hero.get_max_hit_points());
        } else {
            stack.wounded = 0;
        }
    }
}

// Changes one bit and keeps the party's other flags, so repeating the call has no further effect.
template <bool disable> void set_party_disabled(Opcode_call& call) { // 1230, 1231
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    std::uint32_t& flags = game().parties.get(party).flags;
    flags = disable ? flags | party_flag_disabled : flags & ~party_flag_disabled;
}

void remove_party(Opcode_call& call) { // 1232
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party)) game().remove_party(party);
}

void set_troop_scene_entry(Opcode_call& call) { // 1250
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop)) return;
    // Scene and entry share one word: the scene from bit 0, the entry in bits 16 to 23. Scene 5
    // with entry 3 gives 0x00030005. The scene is or'ed in unmasked and has to fit in 16 bits to
    // stay clear of the entry.
    game().troops[troop].site_and_entry = static_cast<std::uint32_t>(call.int_value(1)) |
                                          (static_cast<std::uint32_t>(call.int_value(2)) & 0xFF) << 16;
}

void clear_troop_scene_entry(Opcode_call& call) { // 1251
    const std::int32_t troop = call.int_value(0);
    // Zero is also what 1250 packs for scene 0 with entry 0, so a reader of the word cannot tell
    // that pair from a cleared one.
    if (check_troop_id(troop)) game().troops[troop].site_and_entry = 0;
}

// The scene chosen here is shared state for 1262 to 1265, which take no scene operand. It must be
// set before they run; a rejected id leaves the earlier choice in force.
void set_entry_scene(Opcode_call& call) { // 1261
    const std::int32_t scene = call.int_value(0);
    if (check_scene_id(scene)) game().entry_scene = scene;
}

// Gives the entry point in the scene chosen by 1261, or null when there is no game, the number is
// out of range or no valid scene is chosen. The add opcodes treat null as nothing to do.
Site_entry* entry_of(std::int32_t entry) {
    if (!current_game || entry < 0 || entry >= site_entry_count || !is_scene_id(game().entry_scene))
        return nullptr;
    return &game().scenes[game().entry_scene].entries[entry];
}

void reset_entry_lists(Opcode_call&) { // 1262
    if (!current_game || !check_scene_id(game().entry_scene)) return;
    for (Site_entry& entry : game().scenes[game().entry_scene].entries) {
        entry.troops.clear();
        entry.face_key = site_no_face_key;
    }
}

// Appends up to n copies; the rest is refused with a warning.
void append_limited(std::vector<std::int32_t>& list, std::int32_t value, std::int64_t n) {
    // Computed signed, so a list already past the limit gives a negative room instead of a huge
    // unsigned one. With 1020 troops listed and 10 asked for, room is 4, four are appended and the
    // warning is reported.
    const std::int64_t room =
        static_cast<std::int64_t>(entry_list_limit) - static_cast<std::int64_t>(list.size());
    // The inner max keeps the upper bound at 0 or more, since std::clamp requires that its lower
    // bound not exceed its upper one.
    const std::int64_t taken = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(room, 0));
    list.insert(list.end(), static_cast<std::size_t>(taken), value);
    if (taken < n)
        report_script_error_format("SCRIPT WARNING ON OPCODE %d: Entry list full at %d troops",
                                   vm_current_opcode, static_cast<int>(entry_list_limit));
}

void add_entry_troop(Opcode_call& call) { // 1263
    const std::int32_t troop = call.int_value(1);
    // Troop -1 is a command to empty the entry's list, so it must get past the id check.
    if (troop != -1 && !check_troop_id(troop)) return;
    Site_entry* entry = entry_of(call.int_value(0));
    if (!entry) return;
    if (troop == -1) {
        entry->troops.clear();
        return;
    }
    append_limited(entry->troops, troop, 1);
    // An entry holds a single face key for all its troops. Operand 2 replaces it when nonzero; 0
    // leaves the present key alone.
    if (call.int_value(2) != 0) entry->face_key = call.int_value(2);
}

void add_entry_troops(Opcode_call& call) { // 1264
    const std::int32_t troop = call.int_value(1);
    if (!check_troop_id(troop)) return;
    Site_entry* entry = entry_of(call.int_value(0));
    if (!entry || call.int_value(2) <= 0) return;
    append_limited(entry->troops, troop, call.int_value(2));
    // Adding by number drops any key that an earlier 1263 gave this entry, because the key would
    // apply to the whole entry.
    entry->face_key = site_no_face_key;
}

// Only while a battle runs: its spawns read the lists with their teams and groups.
void add_entry_troops_with_team(Opcode_call& call) { // 1265
    if (!program_context().mission().mission_script_value()) return;
    const std::int32_t troop = call.int_value(1);
    if (!check_troop_id(troop)) return;
    const std::int32_t team = call.int_value(3);
    const std::int32_t group = call.int_value(4);
    // With a nonzero network role the team must be 0 or 1. With role 0 any team number passes.
    if (script_network_role() != 0 && team != 0 && team != 1) return;
    // Group -1 is accepted without a check and is stored in the list as it is.
    if (group != -1 && !check_group_id(group)) return;
    Site_entry* entry = entry_of(call.int_value(0));
    // Read at 64 bits so that a very large request reaches the limit in append_limited whole,
    // instead of being cut to 32 bits first.
    const std::int64_t number = call.value[2];
    if (!entry || number <= 0) return;
    // The three lists grow together, as far as the troop list takes them.
    const std::size_t before = entry->troops.size();
    append_limited(entry->troops, troop, number);
    // Measured from the list rather than taken from number, because the append may be cut short.
    // If 10 are asked for and 4 fit, four teams and four groups are added, which keeps the same
    // index describing the same troop in this call's additions.
    const std::size_t added = entry->troops.size() - before;
    entry->teams.insert(entry->teams.end(), added, team);
    entry->team_records.insert(entry->team_records.end(), added, group);
    entry->face_key = site_no_face_key;
}

// The operand is a percentage, stored as a fraction from -1 to 1 and written in both directions so
// that the two factions agree.
void set_faction_relation(Opcode_call& call) { // 1270
    const std::int32_t a = call.int_value(0);
    const std::int32_t b = call.int_value(1);
    if (!check_faction_id(a) || !check_faction_id(b)) return;
    std::vector<float>& relations_a = game().factions[a].relations;
    std::vector<float>& relations_b = game().factions[b].relations;
    // Both rows are tested before either is written, so a row that is too short leaves the
    // relation unchanged on both sides.
    if (static_cast<std::size_t>(b) >= relations_a.size() ||
        static_cast<std::size_t>(a) >= relations_b.size())
        return;
    // The clamp comes after the scaling: 35 becomes about 0.35, and 250 becomes 2.5 and is then
    // held at 1.
    const float value =
        std::clamp(static_cast<float>(static_cast<double>(call.value[2]) * 0.01), -1.0f, 1.0f);
    // Must be read before the row is overwritten. The floor rounds down on both sides of zero, so
    // 0.255 counts as 25 and -0.255 as -26. The notices compare these whole percentages, and a
    // change within one percent goes unannounced.
    const int old_percent = static_cast<int>(std::floor(relations_a[b] * 100.0f));
    relations_a[b] = value;
    relations_b[a] = value;
    const int new_percent = static_cast<int>(std::floor(value * 100.0f));
    // Relations between two other factions end here. The notice and the map marking below are for
    // a pair that includes faction 0, the side the notices address as the player's.
    if (a != 0 && b != 0) return;
    const std::int32_t other = a == 0 ? b : a;
    if (new_percent > old_percent)
        queue_notice("ui_your_relations_with_value_has_improved_from_number_to_number",
                     {faction_display_name(other), old_percent, new_percent}, relation_better_colour);
    else if (new_percent < old_percent)
        queue_notice("ui_your_relations_with_value_has_deteriorated_from_number_to_number",
                     {faction_display_name(other), old_percent, new_percent}, relation_worse_colour);
    // The map labels of the other faction's parties take the colour of the new relation.
    game().mark_faction_parties(other);
}

void set_faction_name(Opcode_call& call) { // 1275
    const std::int32_t faction = call.int_value(0);
    // Both checks come before any write, so a bad string keeps the old name and leaves custom_name
    // untouched.
    if (!check_faction_id(faction) || !check_string_id(call.int_value(1), call.tag[1])) return;
    game().factions[faction].name = operand_text(call, 1);
    game().factions[faction].custom_name = 1;
}

void set_faction_colour(Opcode_call& call) { // 1276
    const std::int32_t faction = call.int_value(0);
    // The top byte is forced to 0xFF whatever the script passes: 0x00336699 is stored as
    // 0xFF336699.
    if (check_faction_id(faction))
        game().factions[faction].color =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(call.int_value(1)) | 0xFF000000u);
}

struct Faction_colour { // 1277, the body's and the runner's read
    // The field is a signed 32-bit number and is negative once the top byte is 0xFF. Going through
    // unsigned first gives scripts 4281558681 for 0xFF336699, where direct widening would give
    // -13408615.
    std::int64_t operator()(const Faction& f) const { return static_cast<std::uint32_t>(f.color); }
};

void store_faction_colour(Opcode_call& call) { // 1277
    const std::int32_t faction = call.int_value(1);
    if (check_faction_id(faction)) call.store(Faction_colour{}(game().factions[faction]));
}

// The quest life cycle. The status word is state word 0, the giver word 1, the start hour word 2.
std::uint32_t& status_of(Quest& quest) {
    return quest.state_words[0];
}

bool is_repeatable(const Quest& quest) {
    return (quest.flags & quest_flag_repeatable) != 0;
}

// Giver and start hour are written before the test for a quest already started, so repeating the
// call on a running quest updates both without a notice, a sound or a status change. A completed
// quest has lost its started bit and can be started again.
void start_quest(Opcode_call& call) { // 1280
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id)) return;
    Quest& quest = game().quests[id];
    const std::int32_t operand = call.int_value(1);
    // Operand 0, or a number that is no troop, falls back to the troop the player is talking with.
    // Troop 0 can therefore not be named as the giver directly.
    const std::int32_t giver = operand != 0 && is_troop_id(operand) ? operand : conversation.partner_troop;
    quest.state_words[1] = static_cast<std::uint32_t>(giver);
    quest.state_words[2] = static_cast<std::uint32_t>(campaign_hours());
    if ((status_of(quest) & quest_started) && !is_repeatable(quest)) return;
    display_notice("ui_new_quest_taken", {quest.translated_name}, quest_started_colour);
    play_unplaced_engine_sound(snd_quest_taken);
    // Assigned, not or'ed: earlier outcome flags and the low byte set by 1285 are wiped on a new
    // start.
    status_of(quest) = quest_started;
}

void complete_quest(Opcode_call& call) { // 1281
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id)) return;
    Quest& quest = game().quests[id];
    std::uint32_t& status = status_of(quest);
    // A quest that is not repeatable must be started and not yet completed. A repeatable one
    // passes in any state, even if it was never started.
    if (!is_repeatable(quest) && ((status & quest_completed) || !(status & quest_started))) return;
    // A quest carrying the failed bit is closed silently, as 1283 has already given its own notice
    // and sound.
    if (!(status & quest_failed)) {
        queue_notice("ui_quest_completed_value", {quest.translated_name}, quest_started_colour);
        play_unplaced_engine_sound(snd_quest_completed);
    }
    // A repeatable quest returns to a blank status, ready for another start. Any other swaps
    // started for completed and keeps its outcome: started and succeeded, 0x1500, becomes 0x1600.
    status = is_repeatable(quest) ? 0 : (status & ~quest_started) | quest_completed;
}

// 1282 succeed, 1283 fail, 1284 cancel, 1286 conclude: the status change, notice and sound.
struct Quest_end {
    const char* key;
    std::uint32_t colour;
    int sound;
    std::uint32_t bits; // or'ed in; 0 clears the status
};
constexpr Quest_end quest_succeed{"ui_quest_succeeded_value", quest_success_colour, snd_quest_succeeded,
                                  quest_succeeded_bits};
constexpr Quest_end quest_fail{"ui_quest_failed_value", quest_end_colour, snd_quest_failed,
                               quest_failed_bits};
constexpr Quest_end quest_cancel{"ui_quest_cancelled_value", quest_end_colour, snd_quest_cancelled, 0};
constexpr Quest_end quest_conclude{"ui_quest_concluded_value", quest_end_colour, snd_quest_concluded,
                                   quest_concluded};

// The record is a template argument by reference, so it has to be an object with static storage
// like the four above. No earlier state is tested: calling it twice repeats the notice and the
// sound.
template <const Quest_end& end> void end_quest(Opcode_call& call) {
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id)) return;
    Quest& quest = game().quests[id];
    // The started bit survives an or'ed outcome, so failing a started quest gives 0x1900 and 1281
    // can still complete it. Cancelling has no bits and blanks the whole word, the low byte
    // included.
    status_of(quest) = end.bits ? status_of(quest) | end.bits : 0;
    queue_notice(end.key, {quest.translated_name}, end.colour);
    play_unplaced_engine_sound(end.sound);
}

void set_quest_status_byte(Opcode_call& call) { // 1285
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id)) return;
    std::uint32_t& status = status_of(game().quests[id]);
    // Replaces the low byte and keeps the life cycle flags: 0x1500 with operand 7 becomes 0x1507.
    // Larger operands are cut to 8 bits, so 300 stores 44.
    status = (status & ~0xFFu) | (static_cast<std::uint32_t>(call.int_value(1)) & 0xFFu);
}

// The templates in name and description are left untouched, so the expansion can be run again when
// the values they refer to change. The quest notices show translated_name, so this has to run
// before them if they are to carry the new text.
void expand_quest_texts(Opcode_call& call) { // 1290
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id)) return;
    Quest& quest = game().quests[id];
    qorString name, description;
    app_globals.expand_template(name, quest.name.c_str());
    app_globals.expand_template(description, quest.description.c_str());
    quest.translated_name = name;
    quest.translated_text = description;
}

void set_quest_text_override(Opcode_call& call) { // 1291
    const std::int32_t id = call.int_value(0);
    if (!check_quest_id(id) || !check_string_id(call.int_value(1), call.tag[1])) return;
    // Goes to a separate field, so a later 1290 does not overwrite it.
    game().quests[id].third_text = operand_text(call, 1);
}

} // namespace

void register_membership_quest_opcodes() {
    constexpr const char* family = "membership and quest";
    // merge_conversation_party takes a bool instead of an Opcode_call, so small lambdas adapt it
    // to the form of an opcode body.
    register_opcode_body(
        op_join_conversation_party, [](Opcode_call&) { merge_conversation_party(false); }, family);
    register_opcode_body(
        op_take_conversation_party_prisoner, [](Opcode_call&) { merge_conversation_party(true); }, family);
    register_opcode_body(op_add_troop_to_main_party, add_one_to_main_party<false>, family);
    register_opcode_body(op_add_prisoner_to_main_party, add_one_to_main_party<true>, family);
    register_opcode_body(op_remove_troop_from_party, remove_one_troop, family);
    register_opcode_body(op_release_regular_prisoners, release_regular_prisoners, family);
    // For the paired templates the argument carries the meaning: here false removes members and
    // true prisoners, while for set_party_disabled true disables the party.
    register_opcode_body(op_remove_main_party_members, remove_from_main_party<false>, family);
    register_opcode_body(op_remove_main_party_prisoners, remove_from_main_party<true>, family);
    register_opcode_body(op_heal_main_party, heal_main_party, family);
    register_opcode_body(op_disable_party, set_party_disabled<true>, family);
    register_opcode_body(op_enable_party, set_party_disabled<false>, family);
    register_opcode_body(op_remove_party, remove_party, family);
    register_opcode_body(op_set_troop_scene_entry, set_troop_scene_entry, family);
    register_opcode_body(op_clear_troop_scene_entry, clear_troop_scene_entry, family);
    register_opcode_body(op_set_entry_scene, set_entry_scene, family);
    register_opcode_body(op_reset_entry_lists, reset_entry_lists, family);
    register_opcode_body(op_add_entry_troop, add_entry_troop, family);
    register_opcode_body(op_add_entry_troops, add_entry_troops, family);
    register_opcode_body(op_add_entry_troops_with_team, add_entry_troops_with_team, family);
    register_opcode_body(op_set_faction_relation, set_faction_relation, family);
    register_opcode_body(op_set_faction_name, set_faction_name, family);
    register_opcode_body(op_set_faction_colour, set_faction_colour, family);
    // The one registration here that also passes a reader. Both routes go through Faction_colour,
    // so the body and the runner give a script the same number.
    register_opcode_body(op_store_faction_colour, store_faction_colour, family, handler_read_object,
                         read_faction_field<Faction_colour>);
    register_opcode_body(op_start_quest, start_quest, family);
    register_opcode_body(op_complete_quest, complete_quest, family);
    register_opcode_body(op_succeed_quest, end_quest<quest_succeed>, family);
    register_opcode_body(op_fail_quest, end_quest<quest_fail>, family);
    register_opcode_body(op_cancel_quest, end_quest<quest_cancel>, family);
    register_opcode_body(op_set_quest_status_byte, set_quest_status_byte, family);
    register_opcode_body(op_conclude_quest, end_quest<quest_conclude>, family);
    register_opcode_body(op_expand_quest_texts, expand_quest_texts, family);
    register_opcode_body(op_set_quest_text_override, set_quest_text_override, family);
}
