// Battle set-up flags, the campaign wait request, the template size range, the notes of troops,
// factions, parties, quests and info pages, the spawn radius, the screen text's
// placement and the item kinds' price factors.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Quest.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdint>

namespace {

// Compared with the run context's id_word in dialog_note: a script run under any other caller
// cannot write dialog notes.
constexpr std::int32_t caller_conversation = 4;
// Goes into the main party's behaviour_value for a wait that cannot be interrupted; an
// interruptible wait stores 0 there instead.
constexpr float wait_behaviour_value = 8.0f;

// The battle state tests; outside a battle there is no player agent and they fail.
int player_agent() {
    return program_context().mission().player_agent();
}

// Holds when a player agent exists, no enemies remain and the counts have stood unchanged for at
// least operand 0 seconds. With operand 5, the test fails at 4.9 seconds and passes from 5.0.
void battle_won_after(Opcode_call& call) { // 1003
    call.result = player_agent() >= 0 && !program_context().mission().player_enemies_remain() &&
                  static_cast<double>(program_context().mission().seconds_since_counts_changed()) >=
                      static_cast<double>(call.value[0]);
}

// Looks at the team count alone and never asks for the player agent, unlike the tests on either
// side. The operand is the upper limit: 1 holds with no team or one team left.
void teams_with_members_at_most(Opcode_call& call) { // 1005
    const int teams = program_context().mission().teams_with_members();
    call.result = call.value[0] >= teams;
}

void player_agent_not_alive(Opcode_call& call) { // 1006
    const int player = player_agent();
    // A missing player agent fails the test rather than counting as not alive, and the check comes
    // first so that a negative index never reaches agent_life_state. Every life state other than 1
    // passes.
    call.result = player >= 0 && program_context().mission().agent_life_state(player) != 1;
}

// The counter goes through a setter that stores 0 whatever it is given: the byte is cleared.
void clear_party_counter(Opcode_call& call) { // 1070
    // The party is operand 1; operand 0 is not read, so its value has no effect.
    const std::int32_t party = call.int_value(1);
    if (check_party_id(party)) current_game->parties.get(party).counter_byte = 0;
}

void set_inventory_flag(std::uint8_t value) { // 1019, 1020
    meta_mission.inventory_flag = value;
}

void designate_party(Opcode_call& call) { // 1021
    const std::int32_t party = call.int_value(0);
    // An invalid id leaves the earlier designation and its flag as they were. The two fields
    // change together or not at all.
    if (!check_party_id(party)) return;
    current_game->designated_party = party;
    current_game->designated_party_flag = 1;
}

void set_pending_screen_action(Opcode_call& call) { // 1025
    if (!current_game) return;                      // a script may have ended the game (2055)
    // There is a single slot, so a second call before the action is taken replaces the operands of
    // the first.
    Pending_screen_action& action = current_game->pending_screen_action;
    action.first = call.int_value(0);
    action.second = call.int_value(1);
    action.code = 5;
    action.pending = 1;
}

// The wait request is the rest: its hours, speed, mode (1: a click ends it) and interrupt switch
// (1: nobody can attack the resting party).
void request_wait(Opcode_call& call, std::int32_t mode) { // 1030, 1031
    Game* game = current_game;
    if (!game) return;
    const std::int32_t hours = call.int_value(0);
    // Hours, speed and mode are stored before the hours are tested, so a request for 0 or fewer
    // hours still overwrites these three.
    game->rest_hours = static_cast<float>(hours);
    game->rest_speed = call.int_value(1);
    game->rest_cancelable = mode;
    // A request without positive hours stops here and keeps the protection and the party's
    // behaviour_value from before.
    if (hours <= 0) return;
    const bool may_interrupt = call.int_value(2) != 0;
    // The field has the opposite sense of the operand. An omitted operand 2 reads as 0, so a wait
    // of 6 hours given without it is protected: rest_protected becomes 1 and behaviour_value 8.
    game->rest_protected = may_interrupt ? 0 : 1;
    if (game->parties.is_valid_id(game->main_party_id))
        game->parties.get(game->main_party_id).behaviour_value = may_interrupt ? 0.0f : wait_behaviour_value;
}

void set_template_size_range(Opcode_call& call) { // 1080
    // Both ends are clamped before they are compared: -5 becomes 0 and 250 becomes 101.
    const std::int32_t low = std::clamp(call.int_value(0), 0, 101);
    const std::int32_t high = std::clamp(call.int_value(1), 0, 101);
    // A reversed pair such as 30 and 10 is dropped and the old range stays, which keeps the stored
    // low end at or below the high end. 150 and 120 are accepted, since both have become 101.
    if (!current_game || high < low) return;
    current_game->campaign_values.words_1080[0] = static_cast<std::uint32_t>(low);
    current_game->campaign_values.words_1080[1] = static_cast<std::uint32_t>(high);
}

// Serves as a template argument of the note bodies below, so that each kind of owner gets a plain
// function of the Opcode_body form without an extra operand to name the kind.
enum class Note_owner { troop, faction, party, quest, info_page };

bool check_owner(Note_owner owner, std::int32_t id) {
    switch (owner) {
    case Note_owner::troop:
        return check_troop_id(id);
    case Note_owner::faction:
        return check_faction_id(id);
    case Note_owner::party:
        return check_party_id(id);
    case Note_owner::quest:
        return check_quest_id(id);
    case Note_owner::info_page:
        return check_info_page_id(id);
    }
    // Reached only by a value outside the enumerators; false keeps the callers from going on to
    // notes_of.
    return false;
}

// The notes of an owner that passed check_owner.
Notes& notes_of(Note_owner owner, std::int32_t id) {
    // Dereferenced without a test, and the ids below index directly, so a new caller has to run
    // check_owner first as the present ones do.
    Game& game = *current_game;
    switch (owner) {
    case Note_owner::troop:
        return game.troops[id].notes;
    case Note_owner::faction:
        return game.factions[id].notes;
    case Note_owner::party:
        return game.parties.get(id).notes;
    case Note_owner::quest:
        return game.quests[id].notes;
    case Note_owner::info_page:
        // Falls out to the return after the switch, which gives the function a return value on
        // every path.
        break;
    }
    return game.info_pages[id].notes;
}

// Replaces the line in the slot together with its word. The word holds the current day for a
// stamped note and -1 for an unstamped one. The slot is not checked here, so callers pass it
// through is_note_slot first.
void write_note(Notes& notes, int slot, const qorString& text, bool stamp) {
    notes.lines[slot] = text;
    notes.words[slot] = stamp ? current_game->current_day : -1;
}

bool is_note_slot(std::int32_t slot) {
    return slot >= 0 && slot < note_line_count;
}

// "<speaker>: <current line>"; false outside a conversation run.
bool dialog_note(const Opcode_call& call, qorString& text) {
    // Leaves text untouched on failure, so the caller must not write the note when this answers
    // false.
    if (call.context.id_word != caller_conversation || !current_game) return false;
    const Troop* speaker = current_game->troop_record(conversation.get_speaker_troop());
    // Without a speaker record the name is empty and the note starts with the colon. A speaker
    // named Guard saying Halt gives "Guard: Halt".
    text = speaker ? speaker->get_name() : qorString();
    text.append_c_string(": ");
    text.append(conversation.current_text);
    return true;
}

template <Note_owner owner> void set_note_tableau(Opcode_call& call) { // 1090, 1108-1111
    const std::int32_t id = call.int_value(0);
    const std::int32_t tableau = call.int_value(1);
    // Both ids must pass before anything is written, so a bad tableau id leaves the owner's
    // present one in place.
    if (!check_owner(owner, id) || !check_tableau_id(tableau)) return;
    notes_of(owner, id).tableau = tableau;
}

template <Note_owner owner> void add_dialog_note(Opcode_call& call) { // 1091, 1112, 1114-1116
    const std::int32_t id = call.int_value(0);
    if (!check_owner(owner, id)) return;
    qorString text;
    // The slot is tested before the text is built. A bad slot, or a run that is not a
    // conversation, leaves the existing note alone.
    if (!is_note_slot(call.int_value(1)) || !dialog_note(call, text)) return;
    // The stamp switch is operand 2 here but operand 3 in add_note, where operand 2 names the
    // string.
    write_note(notes_of(owner, id), call.int_value(1), text, call.int_value(2) != 0);
}

template <Note_owner owner> void add_note(Opcode_call& call) { // 1092, 1113, 1117-1119
    const std::int32_t id = call.int_value(0);
    if (!check_owner(owner, id) || !check_string_id(call.int_value(2), call.tag[2])) return;
    if (!is_note_slot(call.int_value(1))) return;
    qorString text;
    // The template is expanded now and the result is what gets stored, so the note keeps the
    // values of this moment even if they change later.
    app_globals.expand_template(text, string_tables.get_text(call.value[2], call.tag[2]).c_str());
    write_note(notes_of(owner, id), call.int_value(1), text, call.int_value(3) != 0);
}

template <Note_owner owner> void set_note_available(Opcode_call& call) { // 1095-1098
    const std::int32_t id = call.int_value(0);
    if (check_owner(owner, id)) notes_of(owner, id).available = call.value[1] != 0;
}

// Experience goes through the battle library's rules: clamped to 0-29999 there, with the level-ups.
void add_troop_experience(std::int32_t troop, std::int64_t quantity) {
    // The clamp works on 64 bits, ahead of the narrowing to int: 5000000000 becomes 29999 instead
    // of some leftover low bits, and a negative amount becomes 0, so experience is never taken
    // away.
    program_context().combat_rules().add_troop_experience(
        troop, static_cast<int>(std::clamp<std::int64_t>(quantity, 0, 29999)));
}

void add_troop_xp(Opcode_call& call) { // 1062
    // The amount comes first and the troop second, the reverse of the note opcodes, where the id
    // is operand 0.
    const std::int32_t troop = call.int_value(1);
    if (check_troop_id(troop)) add_troop_experience(troop, call.value[0]);
}

void add_player_xp(Opcode_call& call) { // 1063
    if (!current_game) return;
    const double r = static_cast<double>(random_float());
    // The random share moves the amount up or down before the clamp, and the cast drops the
    // fraction: 75 with r at 0.25 gives 56.25, so 56 is added.
    add_troop_experience(current_game->player_troop,
                         static_cast<std::int64_t>(static_cast<double>(call.value[0]) * (r + 0.5)));
}

void share_main_party_xp(Opcode_call& call) { // 1064
    if (!current_game || call.value[0] <= 0) return;
    // The cap keeps a larger 64-bit amount from wrapping in the cast to int; the test above has
    // already ruled out zero and negative amounts.
    current_game->share_party_experience(current_game->main_party_id,
                                         static_cast<int>(std::min<std::int64_t>(call.value[0], INT32_MAX)));
}

void set_spawn_radius(Opcode_call& call) { // 1103
    if (current_game) current_game->spawn_radius = static_cast<float>(call.value[0]);
}

// Colour 0 stands for the default colour.
std::uint32_t message_colour(std::int64_t colour) {
    // The test covers all 64 bits, while the result keeps the low 32.
    return colour == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(colour);
}

// 1105 and 1106: the line now or after its delay; the game log copy and the log file copy.
void show_message(Opcode_call& call, bool game_log) {
    if (!check_string_id(call.int_value(0), call.tag[0])) return;
    qorString text;
    app_globals.expand_template(text, string_tables.get_text(call.value[0], call.tag[0]).c_str());
    const std::uint32_t colour = message_colour(call.value[1]);
    const std::int64_t milliseconds = call.value[2];
    // The delay operand is in milliseconds and the UI manager takes seconds: 1500 waits 1.5
    // seconds, while 0 or a negative value shows the line at once.
    if (milliseconds <= 0)
        UI_manager.display_message(text, colour);
    else
        UI_manager.add_delayed_message(text, colour, static_cast<float>(milliseconds) / 1000.0f);
    Game* game = current_game;
    // The log entry is made straight away even when the line itself is delayed, so its time is
    // that of the call, not of the display.
    if (game_log && game) {
        qorString& log = game->campaign_values.text_1105;
        // An entry is time, colour and text joined by bars. The leading bar separates it from the
        // entry before and is left out while the log is shorter than 3 characters.
        if (log.length() >= 3) log.append_c_string("|");
        log.append(get_game_time_text());
        log.append_c_string("|");
        // The colour is written as a signed number, so the default 0xFFFFFFFF appears as -1.
        log.append_int(static_cast<std::int32_t>(colour));
        log.append_c_string("|");
        log.append(text);
    }
    // A delayed message reaches the log file only through the logged form; an immediate one does
    // so in either form. Both need script_debugging on.
    if (game && game->script_debugging && (game_log || milliseconds <= 0)) {
        // The newline goes onto a copy because append_c_string changes the string it is called on.
        qorString line = text;
        Engine_log.write_c_string(line.append_c_string("\n").c_str());
    }
}

void show_screen_text(Opcode_call& call) { // 1122
    qorString text;
    // -1 means no string: the id check is skipped and an empty text is shown with the given colour
    // and third operand.
    if (call.value[0] != -1) {
        if (!check_string_id(call.int_value(0), call.tag[0])) return;
        app_globals.expand_template(text, string_tables.get_text(call.value[0], call.tag[0]).c_str());
    }
    UI_manager.show_screen_text(text, message_colour(call.value[1]), static_cast<float>(call.value[2]));
}

// Thousandths of the screen.
float thousandths(std::int64_t value) {
    return static_cast<float>(value) / 1000.0f;
}

void set_screen_text_position(Opcode_call& call) { // 1123
    // The values are not clamped: 750 gives 0.75, and 1200 passes through as 1.2.
    UI_manager.screen_text_x = thousandths(call.value[0]);
    UI_manager.screen_text_y = thousandths(call.value[1]);
}

void set_screen_text_size(Opcode_call& call) { // 1124
    UI_manager.screen_text_size_x = thousandths(call.value[0]);
    UI_manager.screen_text_size_y = thousandths(call.value[1]);
}

void set_screen_text_option(Opcode_call& call) { // 1125
    UI_manager.screen_text_centred = call.value[0] != 0;
}

void reset_price_factors(Opcode_call&) { // 1170
    for (int i = 0; i < item_kind_count; ++i)
        item_kinds[i].price_factor = 1.0f;
}

void set_price_factor(Opcode_call& call) { // 1171
    const std::int32_t kind = call.int_value(0);
    if (!check_item_kind_id(kind)) return;
    // The operand is a percentage, so 150 stores 1.5. It replaces the factor instead of
    // multiplying it, so repeated calls do not add up.
    item_kinds[kind].price_factor = static_cast<float>(static_cast<double>(call.value[1]) * 0.01);
}

// Writes the same field as the single-kind form, so whichever runs last wins: a factor set for one
// kind is lost when its type is set afterwards. A type that no kind has changes nothing.
void set_type_price_factor(Opcode_call& call) { // 1172
    const float factor = static_cast<float>(static_cast<double>(call.value[1]) * 0.01);
    for (int i = 0; i < item_kind_count; ++i)
        if (item_kinds[i].get_type() == call.value[0]) item_kinds[i].price_factor = factor;
}

} // namespace

// Must run only once per process, since registering an opcode that already has a body is a fatal
// error.
void register_note_wait_opcodes() {
    constexpr const char* family = "note and wait";
    register_opcode_body(op_battle_won_after, battle_won_after, family);
    // The empty body leaves the call's result at true, so the statement does nothing and succeeds.
    register_opcode_body(
        op_no_op_1004, [](Opcode_call&) {}, family);
    register_opcode_body(op_teams_with_members_at_most, teams_with_members_at_most, family);
    register_opcode_body(op_player_agent_not_alive, player_agent_not_alive, family);
    // Lambdas without captures convert to the plain function pointer the table holds, which lets
    // two opcodes share one function with a fixed argument.
    register_opcode_body(
        op_clear_inventory_flag, [](Opcode_call&) { set_inventory_flag(0); }, family);
    register_opcode_body(
        op_set_inventory_flag, [](Opcode_call&) { set_inventory_flag(1); }, family);
    register_opcode_body(op_designate_party, designate_party, family);
    register_opcode_body(op_set_pending_screen_action, set_pending_screen_action, family);
    register_opcode_body(
        op_request_wait, [](Opcode_call& call) { request_wait(call, 0); }, family);
    register_opcode_body(
        op_request_wait_mode_1, [](Opcode_call& call) { request_wait(call, 1); }, family);
    register_opcode_body(op_add_troop_xp, add_troop_xp, family);
    register_opcode_body(op_add_player_xp, add_player_xp, family);
    register_opcode_body(op_share_main_party_xp, share_main_party_xp, family);
    register_opcode_body(op_clear_party_counter, clear_party_counter, family);
    register_opcode_body(op_set_template_size_range, set_template_size_range, family);
    using enum Note_owner;
    // Info pages have their tableau, dialog and text notes registered here; the same three for the
    // other owners are in register_note_message_opcodes. A new owner kind needs entries in both
    // places.
    register_opcode_body(op_set_info_page_note_tableau, set_note_tableau<info_page>, family);
    register_opcode_body(op_add_info_page_dialog_note, add_dialog_note<info_page>, family);
    register_opcode_body(op_add_info_page_note, add_note<info_page>, family);
    register_opcode_body(op_set_troop_note_available, set_note_available<troop>, family);
    register_opcode_body(op_set_faction_note_available, set_note_available<faction>, family);
    register_opcode_body(op_set_party_note_available, set_note_available<party>, family);
    register_opcode_body(op_set_quest_note_available, set_note_available<quest>, family);
}

// Holds the rest of this file's opcodes under a second family name, which is what a duplicate
// registration error would show.
void register_note_message_opcodes() {
    constexpr const char* family = "note and message";
    using enum Note_owner;
    register_opcode_body(op_set_spawn_radius, set_spawn_radius, family);
    register_opcode_body(
        op_no_op_1104, [](Opcode_call&) {}, family);
    // The flag decides whether the line is also copied into the game log; display and delay are
    // the same for both opcodes.
    register_opcode_body(
        op_show_logged_message, [](Opcode_call& call) { show_message(call, true); }, family);
    register_opcode_body(
        op_show_message, [](Opcode_call& call) { show_message(call, false); }, family);
    register_opcode_body(
        op_enable_messages, [](Opcode_call& call) { UI_manager.ui_enabled = call.value[0] != 0; }, family);
    register_opcode_body(op_show_screen_text, show_screen_text, family);
    register_opcode_body(op_set_troop_note_tableau, set_note_tableau<troop>, family);
    register_opcode_body(op_set_faction_note_tableau, set_note_tableau<faction>, family);
    register_opcode_body(op_set_party_note_tableau, set_note_tableau<party>, family);
    register_opcode_body(op_set_quest_note_tableau, set_note_tableau<quest>, family);
    register_opcode_body(op_add_quest_dialog_note, add_dialog_note<quest>, family);
    register_opcode_body(op_add_quest_note, add_note<quest>, family);
    register_opcode_body(op_add_troop_dialog_note, add_dialog_note<troop>, family);
    register_opcode_body(op_add_faction_dialog_note, add_dialog_note<faction>, family);
    register_opcode_body(op_add_party_dialog_note, add_dialog_note<party>, family);
    register_opcode_body(op_add_troop_note, add_note<troop>, family);
    register_opcode_body(op_add_faction_note, add_note<faction>, family);
    register_opcode_body(op_add_party_note, add_note<party>, family);
    register_opcode_body(op_set_screen_text_position, set_screen_text_position, family);
    register_opcode_body(op_set_screen_text_size, set_screen_text_size, family);
    register_opcode_body(op_set_screen_text_option, set_screen_text_option, family);
    register_opcode_body(
        op_set_screen_plane, [](Opcode_call& call) { UI_manager.set_screen_plane(call.value[0] != 0); },
        family);
    register_opcode_body(op_reset_price_factors, reset_price_factors, family);
    register_opcode_body(op_set_price_factor, set_price_factor, family);
    register_opcode_body(op_set_type_price_factor, set_type_price_factor, family);
}
