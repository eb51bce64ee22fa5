// Conversations: the module's dialog lines (conversation.txt), each said in one state by someone and
// leading to another, and the one global Conversation that runs the current talk for the
// conversation screen. The table and its loading are the module data's; running the talk (the
// Conversation operations) is the script engine's, defined in program/src/script.
#pragma once

#include "program/src/data/Statement_block.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorIO_Stream;

constexpr int max_dialog_choices = 1024;
constexpr int any_partner_troop = 4095;
constexpr int conversation_end_state = 6;

// Speaker word bits.
constexpr std::uint32_t speaker_troop_mask = 0xFFF;
constexpr std::uint32_t speaker_repeat_mask = 0xF000;
constexpr std::uint32_t speaker_player = 0x10000;         // the player says the line
constexpr std::uint32_t speaker_party_template = 0x20000; // troop bits name the partner party's template
constexpr std::uint32_t speaker_automatic = 0x40000;      // taken without asking
constexpr std::uint32_t speaker_other_troop_shift = 20;   // bits 20-31: a troop speaking instead

// Repeat kinds: the objects for which a line's condition is tried.
constexpr std::uint32_t repeat_factions = 0x1000;
constexpr std::uint32_t repeat_parties = 0x2000;
constexpr std::uint32_t repeat_troops = 0x3000;
constexpr std::uint32_t repeat_hundred = 0x4000;
constexpr std::uint32_t repeat_thousand = 0x5000;

struct Dialog_line {
    qorString text; // as shown, blanks for the file's underscores
    qorString id;   // translation key
    std::uint32_t speaker_word = 0;
    std::uint32_t input_state = 0;
    Statement_block condition;   // run with caller code 2
    Statement_block consequence; // run with caller code 4
    qorString voice_over;        // path of the sound, empty for none
    std::uint32_t output_state = 0;
};

struct Dialog_choice {
    std::int32_t line = -1;
    std::int32_t repeat_object = 0;
    std::uint32_t speaker_word = 0;
    qorString text; // expanded
};

class Conversation {
  public:
    std::vector<Dialog_line> lines;
    std::int32_t line_count = 0;
    std::int32_t state = 0;
    std::int32_t partner_troop = -1;
    std::int32_t partner_party = -1; // -1 when none
    std::int32_t context_values[2] = {};
    std::int32_t speaker_override = -1;       // a troop above 0 speaks the partner's lines
    std::int32_t speaker_agent_override = -1; // an agent that speaks instead of the partner
    std::int32_t partner_agent = -1;          // the partner's agent in a mission, -1 for none
    std::int32_t current_line = -1;
    std::int32_t current_repeat_object = 0;
    std::unique_ptr<Dialog_choice[]> choices{new Dialog_choice[max_dialog_choices]};
    std::int32_t choice_count = 0;
    std::unique_ptr<Dialog_choice[]> partner_lines{new Dialog_choice[max_dialog_choices]};
    std::int32_t partner_line_count = 0;
    qorString current_text;

    // Stores the partner and the start state, clears the Game's conversation texts and pending
    // actions, and takes the partner's first lines.
    void start(int troop, int context_value, int party, int start_state, int second_context_value);
    // Takes the partner's lines one by one while each is automatic.
    void take_partner_lines();
    // Fills the choices with the player's lines, taking a first automatic one at once; the count.
    int collect_player_choices();
    void choose_line(const Dialog_choice& entry);
    // Up to maximum (at most 1024) entries of lines said in the current state, in table order.
    void collect(Dialog_choice* out, int maximum, int& count, bool player_lines_only);
    int get_speaker_troop() const;
    int get_listener_troop() const;
    // 1 in the end state, else the newest pending game action (0 for none).
    int end_code() const;
    const qorString& choice_text(int i) const { return choices[i].text; }
    std::uint32_t choice_speaker_word(int i) const { return choices[i].speaker_word; }
    qorString get_current_text() const { return current_text; }

  private:
    bool line_applies(const Dialog_line& line, bool player_lines_only) const;
    void line_text(const Dialog_line& line, qorString& out) const;
};

// The module's dialog lines and the conversation that walks them: the module's data (Module_data.h).
extern Conversation& conversation;

// The line table of conversation.txt after its header; the old table is freed.
void load_dialog_lines(qorIO_Stream& stream, std::uint32_t version);
// conversation.txt of the current module ("Unable to open %s" when missing).
void load_conversation_file();
// The sound path of a voice-over name: the module's file, else the game's, else empty.
qorString voice_over_path(const qorString& name);
