// Running a conversation: which lines apply, their conditions and consequences and the texts. The
// line table and its loading are the module data's (program/src/data/Conversation.cpp).
#include "program/src/data/Conversation.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "qor/core/App_globals.h"

namespace {

// Passed to run() to tell it which kind of script is starting: collect uses this one for a line's
// condition, choose_line the next one for its consequence.
constexpr int caller_dialog_condition = 2;
constexpr int caller_dialog_consequence = 4;

// The objects a repeat kind tries, in order; calls body(object) until it answers false.
template <class Body> void for_each_repeat_object(std::uint32_t kind, Body body) {
    const Game* game = current_game;
    // A kind not listed below keeps this count, so a line without a repeat is tried exactly once,
    // with object 0.
    int count = 1;
    switch (kind) {
    case repeat_factions:
        count = game ? game->faction_count : 0;
        break;
    case repeat_troops:
        count = game ? game->troop_count : 0;
        break;
    case repeat_hundred:
        count = 100;
        break;
    case repeat_thousand:
        count = 1000;
        break;
    case repeat_parties:
        if (!game) return;
        // Party ids can have gaps, so ids without a slot or not in use are skipped. The slot is
        // looked up before get() is called on the id.
        for (int id = 0; id < game->parties.next_id; ++id) {
            if (game->parties.find_slot(id) < 0 || game->parties.get(id).in_use != 1) continue;
            if (!body(id)) return;
        }
        return;
    default:
        break;
    }
    for (int object = 0; object < count; ++object)
        if (!body(object)) return;
}

} // namespace

// A line must leave from the current state and then match the partner. The any-partner number is
// tested before the party template flag, so it matches whatever that flag says. With the flag set,
// the same masked number is compared with the template of the partner's party, not with the
// partner's troop.
bool Conversation::line_applies(const Dialog_line& line, bool player_lines_only) const {
    if (line.input_state != static_cast<std::uint32_t>(state)) return false;
    if (player_lines_only && !(line.speaker_word & speaker_player)) return false;
    const int troop = static_cast<int>(line.speaker_word & speaker_troop_mask);
    if (troop == any_partner_troop) return true;
    if (line.speaker_word & speaker_party_template) {
        const Game* game = current_game;
        if (!game || partner_party < 0 || game->parties.find_slot(partner_party) < 0) return false;
        return game->parties.get(partner_party).party_template == troop;
    }
    return troop == partner_troop;
}

void Conversation::line_text(const Dialog_line& line, qorString& out) const {
    const char* translation = find_translation(line.id.c_str());
    app_globals.expand_template(out, translation ? translation : line.text.c_str());
}

// Fills out from the start in table order, up to maximum entries. A repeating line can add
// several: one whose condition holds for objects 3 and 7 gives two entries with the same line
// index. Entries at or past count keep old contents and must not be read.
void Conversation::collect(Dialog_choice* out, int maximum, int& count, bool player_lines_only) {
    if (maximum > max_dialog_choices) maximum = max_dialog_choices;
    count = 0;
    for (int i = 0; i < line_count && count < maximum; ++i) {
        Dialog_line& line = lines[static_cast<std::size_t>(i)];
        if (!line_applies(line, player_lines_only)) continue;
        for_each_repeat_object(line.speaker_word & speaker_repeat_mask, [&](int object) {
            // Set before the condition runs, so the script tests this object. It stays at the last
            // object tried, which is why choose_line sets it again from the entry.
            if (current_game) current_game->repeat_object = object;
            if (line.condition.run(caller_dialog_condition)) {
                Dialog_choice& entry = out[count++];
                entry.line = i;
                entry.repeat_object = object;
                entry.speaker_word = line.speaker_word;
                line_text(line, entry.text);
            }
            // Ends the repeat once out is full; another pass could write past maximum.
            return count < maximum;
        });
    }
}

// The order matters. Pending actions and speaker overrides are cleared before the consequence, so
// whatever it sets belongs to this line and survives. The text is expanded again afterwards, not
// taken from the entry, whose text was made before the consequence ran.
void Conversation::choose_line(const Dialog_choice& entry) {
    if (current_game) current_game->pending_actions.clear();
    speaker_override = -1;
    speaker_agent_override = -1;
    const bool valid = entry.line >= 0 && entry.line < line_count;
    current_line = valid ? entry.line : -1;
    current_repeat_object = entry.repeat_object;
    if (current_game) current_game->repeat_object = entry.repeat_object;
    if (valid) {
        Dialog_line& line = lines[static_cast<std::size_t>(entry.line)];
        // The state moves on before the consequence runs, so the script already sees the output
        // state.
        state = static_cast<std::int32_t>(line.output_state);
        line.consequence.run(caller_dialog_consequence);
    }
    if (current_line < 0 || current_line >= line_count)
        current_text = "Error";
    else
        line_text(lines[static_cast<std::size_t>(current_line)], current_text);
}

void Conversation::start(int troop, int context_value, int party, int start_state, int second_context_value) {
    partner_troop = troop;
    partner_party = party;
    context_values[0] = context_value;
    context_values[1] = second_context_value;
    state = start_state;
    if (Game* game = current_game) {
        // An encounter a menu deferred before this talk is not carried into it.
        game->deferred_encounter_flags = 0;
        game->pending_actions.clear();
        for (qorString& text : game->conversation_texts)
            text.clear();
        game->conversation_text_used = 0;
    }
    current_line = -1;
    current_repeat_object = 0;
    speaker_override = -1;
    speaker_agent_override = -1;
    // Comes last because conditions and consequences run in here, and they need the partner,
    // context values and state in place.
    take_partner_lines();
}

// Takes the first matching line, and goes on while the line taken is automatic. The chain ends at
// a line that is not automatic or at a state where nothing matches; in the latter case the
// previous line and its text stay current.
void Conversation::take_partner_lines() {
    for (;;) {
        collect(partner_lines.get(), 1, partner_line_count, false);
        if (partner_line_count == 0) return;
        const Dialog_choice entry = partner_lines[0];
        choose_line(entry);
        if (!(entry.speaker_word & speaker_automatic)) return;
    }
}

// Only the first choice is tested for being automatic. If it is, it is taken at once and the list
// is rebuilt from the new state; an automatic line further down stays an ordinary choice.
int Conversation::collect_player_choices() {
    collect(choices.get(), max_dialog_choices, choice_count, true);
    while (choice_count > 0 && (choices[0].speaker_word & speaker_automatic)) {
        const Dialog_choice entry = choices[0];
        choose_line(entry);
        collect(choices.get(), max_dialog_choices, choice_count, true);
    }
    return choice_count;
}

// The player flag wins over an override, and an override over the line's own speaker. With no
// current line the word is 0, which gives the partner unless an override is set.
int Conversation::get_speaker_troop() const {
    const std::uint32_t word = current_line >= 0 && current_line < line_count
                                   ? lines[static_cast<std::size_t>(current_line)].speaker_word
                                   : 0;
    if (word & speaker_player) return current_game ? current_game->player_troop : 0;
    if (speaker_override > 0) return speaker_override;
    if (word < 0x100000) return partner_troop;
    return static_cast<int>(word >> speaker_other_troop_shift);
}

int Conversation::get_listener_troop() const {
    const std::uint32_t word = current_line >= 0 && current_line < line_count
                                   ? lines[static_cast<std::size_t>(current_line)].speaker_word
                                   : 0;
    if (word & speaker_player) return partner_troop;
    return current_game ? current_game->player_troop : 0;
}

// The end state answers 1 before pending actions are looked at.
int Conversation::end_code() const {
    if (state == conversation_end_state) return 1;
    return current_game ? current_game->top_pending_action() : 0;
}
