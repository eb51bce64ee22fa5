// Battle set-up flags, the campaign wait request, the template size range, and the notes of troops,
// factions, parties, quests and info pages.
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Quest.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/App_globals.h"

#include <algorithm>

namespace {

constexpr std::int32_t caller_conversation = 4;
constexpr float wait_behaviour_value = 8.0f;

void set_inventory_flag(std::uint8_t value) { // 1019, 1020
    meta_mission.inventory_flag = value;
}

void designate_party(Opcode_call& call) { // 1021
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    current_game->designated_party = party;
    current_game->designated_party_flag = 1;
}

// The wait request: the duration, then speed, mode and interrupt switch.
void request_wait(Opcode_call& call, std::uint32_t mode) { // 1030, 1031
    Game* game = current_game;
    if (!game) return;
    const std::int32_t hours = call.int_value(0);
    Campaign_values& values = game->campaign_values;
    values.value_1030 = static_cast<float>(hours);
    values.words_1030[0] = static_cast<std::uint32_t>(call.int_value(1));
    values.words_1030[1] = mode;
    if (hours <= 0) return;
    const bool may_interrupt = call.int_value(2) != 0;
    values.words_1030[2] = may_interrupt ? 0 : 1;
    if (game->parties.is_valid_id(game->main_party_id))
        game->parties.get(game->main_party_id).behaviour_value = may_interrupt ? 0.0f : wait_behaviour_value;
}

void set_template_size_range(Opcode_call& call) { // 1080
    const std::int32_t low = std::clamp(call.int_value(0), 0, 101);
    const std::int32_t high = std::clamp(call.int_value(1), 0, 101);
    if (!current_game || high < low) return;
    current_game->campaign_values.words_1080[0] = static_cast<std::uint32_t>(low);
    current_game->campaign_values.words_1080[1] = static_cast<std::uint32_t>(high);
}

void write_note(Notes& notes, int slot, const qorString& text, bool stamp) {
    notes.lines[slot] = text;
    notes.words[slot] = stamp ? current_game->current_day : -1;
}

bool is_note_slot(std::int32_t slot) {
    return slot >= 0 && slot < note_line_count;
}

// "<speaker>: <current line>", empty outside a conversation run.
bool dialog_note(const Opcode_call& call, qorString& text) {
    if (call.context.id_word != caller_conversation) return false;
    const Troop* speaker = current_game->troop_record(conversation.get_speaker_troop());
    text = speaker ? speaker->get_name() : qorString();
    text.append_c_string(": ");
    text.append(conversation.current_text);
    return true;
}

void set_info_page_note_tableau(Opcode_call& call) { // 1090
    const std::int32_t page = call.int_value(0);
    const std::int32_t tableau = call.int_value(1);
    if (!check_info_page_id(page) || !check_tableau_id(tableau)) return;
    current_game->info_pages[page].notes.tableau = tableau;
}

void add_info_page_dialog_note(Opcode_call& call) { // 1091
    const std::int32_t page = call.int_value(0);
    if (!check_info_page_id(page)) return;
    qorString text;
    if (!is_note_slot(call.int_value(1)) || !dialog_note(call, text)) return;
    write_note(current_game->info_pages[page].notes, call.int_value(1), text, call.int_value(2) != 0);
}

void add_info_page_note(Opcode_call& call) { // 1092
    const std::int32_t page = call.int_value(0);
    if (!check_info_page_id(page) || !check_string_id(call.int_value(2), call.tag[2])) return;
    if (!is_note_slot(call.int_value(1))) return;
    qorString text;
    app_globals.expand_template(text, string_tables.get_text(call.value[2], call.tag[2]).c_str());
    write_note(current_game->info_pages[page].notes, call.int_value(1), text, call.int_value(3) != 0);
}

void set_troop_note_available(Opcode_call& call) { // 1095
    const std::int32_t troop = call.int_value(0);
    if (check_troop_id(troop)) current_game->troops[troop].notes.available = call.value[1] != 0;
}

void set_faction_note_available(Opcode_call& call) { // 1096
    const std::int32_t faction = call.int_value(0);
    if (check_faction_id(faction)) current_game->factions[faction].notes.available = call.value[1] != 0;
}

void set_party_note_available(Opcode_call& call) { // 1097
    const std::int32_t party = call.int_value(0);
    if (check_party_id(party)) current_game->parties.get(party).notes.available = call.value[1] != 0;
}

void set_quest_note_available(Opcode_call& call) { // 1098
    const std::int32_t quest = call.int_value(0);
    if (check_quest_id(quest)) current_game->quests[quest].notes.available = call.value[1] != 0;
}

} // namespace

void register_note_wait_opcodes() {
    constexpr const char* family = "note and wait";
    register_opcode_body(op_no_op_1004, [](Opcode_call&) {}, family);
    register_opcode_body(op_clear_inventory_flag, [](Opcode_call&) { set_inventory_flag(0); }, family);
    register_opcode_body(op_set_inventory_flag, [](Opcode_call&) { set_inventory_flag(1); }, family);
    register_opcode_body(op_designate_party, designate_party, family);
    register_opcode_body(op_request_wait, [](Opcode_call& call) { request_wait(call, 0); }, family);
    register_opcode_body(op_request_wait_mode_1, [](Opcode_call& call) { request_wait(call, 1); }, family);
    register_opcode_body(op_set_template_size_range, set_template_size_range, family);
    register_opcode_body(op_set_info_page_note_tableau, set_info_page_note_tableau, family);
    register_opcode_body(op_add_info_page_dialog_note, add_info_page_dialog_note, family);
    register_opcode_body(op_add_info_page_note, add_info_page_note, family);
    register_opcode_body(op_set_troop_note_available, set_troop_note_available, family);
    register_opcode_body(op_set_faction_note_available, set_faction_note_available, family);
    register_opcode_body(op_set_party_note_available, set_party_note_available, family);
    register_opcode_body(op_set_quest_note_available, set_quest_note_available, family);
}
