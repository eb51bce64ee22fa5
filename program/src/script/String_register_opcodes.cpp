// String registers: emptiness, copies and expansions, the localised names of records, hyperlink
// markup for the hyperlink text widget, the date text, session texts and percent-encoding.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Skill.h"
#include "program/src/data/String_tables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Plain_text_copy.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"
#include "qor/core/Safe_format.h"

#include <cstdint>
#include <cstring>

namespace {

// Markup and slot texts are cut to what a 1024-byte buffer holds.
constexpr int formatted_text_limit = 1023;

// Does no range test, so callers pass the number through check_register_id first. It goes through
// game_session(), unlike the runner's steps, which read the current session pointer directly.
qorString& string_register(std::int32_t reg) {
    return game_session().string_registers[reg];
}

// Expands into a string of its own, so a text that names the destination register still reads that
// register's old content before the result is assigned.
qorString expanded(const char* text) {
    qorString out;
    app_globals.expand_template(out, text);
    return out;
}

// register (operand 0) = text(id) after the id operand (1) passed its check.
template <bool (*check)(int), class Text> void store_text(Opcode_call& call, Text text) {
    const std::int32_t reg = call.int_value(0);
    const std::int32_t id = call.int_value(1);
    // The checks run left to right and stop at the first failure, so at most one of them reports
    // and the register keeps its text. Only after both pass is text(id) called, which matters
    // because functions such as quest_text index their table without a test.
    if (check_register_id(reg) && check(id)) string_register(reg) = text(id);
}

// register = "<tag=id>name</>"; the tag is the program's own, the name goes in as an argument.
template <bool (*check)(int), class Name> void store_link(Opcode_call& call, const char* markup, Name name) {
    store_text<check>(call, [&](int id) {
        // For example, "<trp=%d>%s</>" with id 5 and the name Guard gives "<trp=5>Guard</>". The
        // name is fetched inside the callback, hence only for an id that passed its check.
        return safe_format(markup, {id, name(id)}, formatted_text_limit);
    });
}

// Dereferences current_game and indexes its quests directly, so it may run only after
// check_quest_id has accepted the number, as store_text ensures.
qorString quest_text(int quest) {
    const Quest& record = current_game->quests[quest];
    return qorString(translated_text(record.id, "", record.name));
}

// Returns the text before template expansion. The info page text opcode expands it afterwards,
// while the link opcode uses it as it stands; like quest_text, it needs an id already checked.
qorString info_page_text(int page) {
    const Info_page& record = current_game->info_pages[page];
    return qorString(translated_text(record.id, "_text", record.text));
}

// Singular below a count of 2, negative counts included.
template <qorString (*singular)(int), qorString (*plural)(int), bool (*check)(int)>
void store_name_for_count(Opcode_call& call) { // 2324, 2327
    // The count is compared as a full 64-bit value: 0 and 1 give the singular, 2 gives the plural,
    // and so does 4294967297, although its low 32 bits are 1.
    const std::int64_t count = call.value[2];
    store_text<check>(call, [count](int id) { return count < 2 ? singular(id) : plural(id); });
}

void copy_register(Opcode_call& call) { // 2321
    const std::int32_t reg = call.int_value(0);
    const std::int32_t source = call.int_value(1);
    // Both numbers are checked before either register is touched, so a bad source leaves the
    // destination as it was.
    if (!check_register_id(reg) || !check_register_id(source)) return;
    // Expanded in place: the register keeps its buffer, and the expansion is whole before it is
    // stored, so a register copied onto itself reads its own text.
    qorString& to = string_register(reg);
    app_globals.expand_template(to, string_register(source).c_str());
    // copy_plain_text rewinds too, so the destination's read position does not depend on which of
    // the two paths made the copy.
    to.rewind();
}

// The runner's steps over registers in range (see Object_read); any other case goes to the body,
// which reports it. Before the first session exists the body makes it: the steps themselves make no
// call they would have to keep a frame for.
bool in_register_range(std::int64_t reg) {
    // Narrows to 32 bits and then compares unsigned, which refuses negatives with the same test.
    // The steps index with the same narrowing cast, so the number tested is the number used.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(reg)) <
           static_cast<std::uint32_t>(register_count);
}

// Reads the pointer without creating a session; a null result makes the steps return false, which
// hands the statement to its body.
qorString* session_registers() {
    Game_session* const session = game_session_detail::current;
    return session ? session->string_registers : nullptr;
}

// The return value says whether the step did the work, and value carries the test's answer. When
// it returns false, value is untouched and the body must run. The unnamed parameter keeps the
// signature equal to that of copy_plain_text, which needs a second operand.
bool register_is_empty(std::int64_t reg, std::int64_t, std::int64_t& value) {
    qorString* const texts = session_registers();
    if (!in_register_range(reg) || !texts) [[unlikely]]
        return false;
    value = texts[static_cast<std::int32_t>(reg)].is_empty();
    return true;
}

bool clear_in_range(std::int64_t reg, std::int64_t, std::int64_t& value) {
    qorString* const texts = session_registers();
    if (!in_register_range(reg) || !texts) [[unlikely]]
        return false;
    // Clearing has no outcome to test, so value is 1 whenever the step runs.
    value = 1;
    texts[static_cast<std::int32_t>(reg)].clear();
    return true;
}

// The bytes template expansion changes: a token's brace, the line mark and the zero byte (expansion
// reads the text up to its first zero).
constexpr std::uint64_t every_byte = 0x0101010101010101;

// Subtracting 1 from a zero byte gives 0xFF, whose top bit survives the mask; ~bytes drops bytes
// that had the top bit set already, so 0x81 (0x80 & 0x7E) gives 0. A borrow out of a zero byte can
// also flag a 0x01 above it, but then a zero byte does exist, so the yes or no answer stays right.
bool has_zero_byte(std::uint64_t bytes) {
    return ((bytes - every_byte) & ~bytes & (every_byte << 7)) != 0;
}

// Multiplying every_byte by a character repeats it in all eight bytes, and the XOR turns each
// matching byte into zero. One zero-byte test thus serves for the brace, the line mark and the
// terminator.
bool holds_changed_byte(std::uint64_t bytes) {
    return has_zero_byte(bytes) || has_zero_byte(bytes ^ (every_byte * '{')) ||
           has_zero_byte(bytes ^ (every_byte * '^'));
}

// Eight bytes at a time, none read past the text: the last word overlaps the one before.
bool long_text_expands_to_itself(const char* bytes, int length) {
    // The length must be at least 8, or the last read would start before the text. copy_plain_text
    // sends only lengths from qorString::short_copy_bytes up, so that constant must not fall below
    // 8.
    std::uint64_t word;
    // With length 20 the loop reads bytes 0-7 and 8-15, and the final word reads 12-19. With
    // length 16 it reads 0-7 only and leaves 8-15 to the final word.
    for (int k = 0; k < length - 8; k += 8) {
        // memcpy lets the word be read from an address of any alignment.
        std::memcpy(&word, bytes + k, sizeof word);
        if (holds_changed_byte(word)) return false;
    }
    std::memcpy(&word, bytes + length - 8, sizeof word);
    return !holds_changed_byte(word);
}

// The copy of a long plain text, apart so that the short copy needs no registers saved.
[[gnu::noinline]] bool copy_long_plain_text(qorString& to, const qorString& from, std::int64_t& value) {
    // Tested before anything is written, so a refusal leaves the destination whole for
    // copy_register, which then does the expansion.
    if (!long_text_expands_to_itself(from.c_str(), from.length())) return false;
    to.assign(from);
    to.rewind();
    value = 1;
    return true;
}

// The body's copy when the source's text expands to itself: the same bytes, read from their start.
bool copy_plain_text(std::int64_t reg, std::int64_t source, std::int64_t& value) {
    qorString* const texts = session_registers();
    if (!in_register_range(reg) || !in_register_range(source) || !texts) [[unlikely]]
        return false;
    qorString& to = texts[static_cast<std::int32_t>(reg)];
    const qorString& from = texts[static_cast<std::int32_t>(source)];
    // The source's length alone picks the path. Both paths return false for a text they will not
    // copy, and value is then not set here.
    if (from.length() >= qorString::short_copy_bytes) return copy_long_plain_text(to, from, value);
    if (!copy_short_plain_text(to, from)) return false;
    value = 1;
    return true;
}

void set_register(Opcode_call& call) { // 2320
    const std::int32_t reg = call.int_value(0);
    // The string check gets the operand's tag along with its number, and the text is stored only
    // when both checks pass.
    if (check_register_id(reg) && check_string_id(call.int_value(1), call.tag[1]))
        store_operand_text(string_register(reg), call, 1);
}

// The name comes from the agent's troop or, if it has no valid one, from its horse's item kind.
// With neither, the register keeps its former text, so a script cannot take an unchanged register
// for this agent's name.
void store_agent_name(Opcode_call& call) { // 2332
    const std::int32_t reg = call.int_value(0);
    const std::int32_t agent = call.int_value(1);
    if (!check_register_id(reg) || !check_agent_id(agent)) return;
    const int troop = program_context().mission().agent_troop(agent);
    // The quiet id tests are used here, so an agent without a troop moves on to the horse without
    // a script error.
    if (troop >= 0 && is_troop_id(troop)) {
        string_register(reg) = troop_name(troop);
        return;
    }
    const int horse = program_context().mission().agent_horse_item_kind(agent);
    if (horse >= 0 && is_item_kind_id(horse)) string_register(reg) = item_kind_name(horse);
}

void store_date_text(Opcode_call& call) { // 2340
    const std::int32_t reg = call.int_value(0);
    // A negative operand is passed over without a report and leaves the register unchanged.
    if (!check_register_id(reg) || call.int_value(1) < 0) return;
    string_register(reg) = get_date_text(call.int_value(1));
}

// The slot's text as a format without arguments: "%%" gives "%", a stray conversion stays as it is.
void store_game_text_slot(Opcode_call& call) { // 2346
    const std::int32_t reg = call.int_value(0);
    const std::int64_t slot = call.value[1];
    // The slot is compared as a 64-bit value before it is used as an index. An out-of-range slot
    // or a missing game leaves the register unchanged and, unlike a bad register number, is not
    // reported.
    if (!check_register_id(reg) || slot < 0 || slot >= group_name_count || !current_game) return;
    string_register(reg) = safe_format(current_game->group_names[slot].c_str(),
                                       std::initializer_list<Format_arg>{}, formatted_text_limit);
}

void set_game_text_slot(Opcode_call& call) { // 1837
    const std::int64_t slot = call.value[0];
    // The string is checked before the slot, so a bad string id is reported even when the slot is
    // out of range too; a bad slot by itself is ignored silently.
    if (!check_string_id(call.int_value(1), call.tag[1])) return;
    if (slot < 0 || slot >= group_name_count || !current_game) return;
    // Writes the same group_names entry that store_game_text_slot reads, so the text belongs to
    // the current game and not to the session.
    current_game->group_names[slot] = operand_text(call, 1);
}

void store_player_name(Opcode_call& call) { // 2350
    const std::int32_t reg = call.int_value(0);
    const std::int32_t player = call.int_value(1);
    if (!check_register_id(reg) || !check_player_id(player)) return;
    string_register(reg) = program_context().session().player_name(player).c_str();
}

template <std::string (Session_script_service::*text)()>
void store_session_text(Opcode_call& call) { // 2351-2353
    const std::int32_t reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    // The getter is a template argument, so one body serves the password, the server name and the
    // welcome text. The std::string it returns lives until the end of this statement, long enough
    // for the register to take its characters.
    string_register(reg) = (program_context().session_scripts().*text)().c_str();
}

template <class Text> void store_skill_text(Opcode_call& call, Text text) { // 2356, 2357
    const std::int32_t reg = call.int_value(0);
    const std::int64_t skill = call.value[1];
    // Only the register number is reported when bad; a skill outside 0..skill_count - 1 just
    // leaves the register alone. The callback receives a record that is already in bounds.
    if (check_register_id(reg) && skill >= 0 && skill < skill_count)
        string_register(reg) = text(skills[skill]);
}

} // namespace

void register_string_register_opcodes() {
    constexpr const char* family = "string register";
    register_opcode_body(
        op_string_register_empty,
        [](Opcode_call& c) {
            // For a bad register number c.result is not assigned here. The runner's step
            // register_is_empty answers the same question when the number is in range and a
            // session exists.
            if (check_register_id(c.int_value(0))) c.result = string_register(c.int_value(0)).length() == 0;
        },
        family, handler_string_empty, register_is_empty);
    register_opcode_body(
        op_clear_string_register,
        [](Opcode_call& c) {
            if (check_register_id(c.int_value(0))) string_register(c.int_value(0)).clear();
        },
        family, handler_string_clear, clear_in_range);
    register_opcode_body(op_set_string_register, set_register, family);
    // A plain text such as "Hello" is copied by copy_plain_text. One holding '{' or '^' is refused
    // there and goes through copy_register, which expands it.
    register_opcode_body(op_copy_string_register, copy_register, family, handler_string_copy,
                         copy_plain_text);
    register_opcode_body(
        op_store_troop_name, [](Opcode_call& c) { store_text<check_troop_id>(c, troop_name); }, family);
    register_opcode_body(
        op_store_troop_plural_name, [](Opcode_call& c) { store_text<check_troop_id>(c, troop_plural_name); },
        family);
    register_opcode_body(op_store_troop_name_for_count,
                         store_name_for_count<troop_name, troop_plural_name, check_troop_id>, family);
    register_opcode_body(
        op_store_item_kind_name, [](Opcode_call& c) { store_text<check_item_kind_id>(c, item_kind_name); },
        family);
    register_opcode_body(
        op_store_item_kind_plural_name,
        [](Opcode_call& c) { store_text<check_item_kind_id>(c, item_kind_plural_name); }, family);
    register_opcode_body(op_store_item_kind_name_for_count,
                         store_name_for_count<item_kind_name, item_kind_plural_name, check_item_kind_id>,
                         family);
    register_opcode_body(
        op_store_party_name, [](Opcode_call& c) { store_text<check_party_id>(c, party_display_name); },
        family);
    register_opcode_body(op_store_agent_name, store_agent_name, family);
    register_opcode_body(
        op_store_faction_name, [](Opcode_call& c) { store_text<check_faction_id>(c, faction_display_name); },
        family);
    register_opcode_body(
        op_store_quest_text,
        [](Opcode_call& c) {
            // The quest's text is expanded before it is stored, so the register receives the
            // finished text and not its tokens.
            store_text<check_quest_id>(c, [](int q) { return expanded(quest_text(q).c_str()); });
        },
        family);
    register_opcode_body(
        op_store_info_page_text,
        [](Opcode_call& c) {
            store_text<check_info_page_id>(c, [](int p) { return expanded(info_page_text(p).c_str()); });
        },
        family);
    register_opcode_body(op_store_date_text, store_date_text, family);
    register_opcode_body(
        op_store_troop_link,
        [](Opcode_call& c) { store_link<check_troop_id>(c, "<trp=%d>%s</>", troop_name); }, family);
    register_opcode_body(
        op_store_party_link,
        [](Opcode_call& c) { store_link<check_party_id>(c, "<p=%d>%s</>", party_display_name); }, family);
    register_opcode_body(
        op_store_faction_link,
        [](Opcode_call& c) { store_link<check_faction_id>(c, "<fac=%d>%s</>", faction_display_name); },
        family);
    register_opcode_body(
        op_store_quest_link,
        [](Opcode_call& c) {
            // Uses the record's translated_name as the label, not quest_text. Indexing
            // current_game is sound only because store_link has run check_quest_id by then.
            store_link<check_quest_id>(c, "<qst=%d>%s</>",
                                       [](int q) { return current_game->quests[q].translated_name; });
        },
        family);
    // The label is the page's whole text, unexpanded, so a long page is cut by the markup limit,
    // and the closing "</>" can be lost with it.
    register_opcode_body(
        op_store_info_page_link,
        [](Opcode_call& c) { store_link<check_info_page_id>(c, "<ip=%d>%s</>", info_page_text); }, family);
    register_opcode_body(op_store_game_text_slot, store_game_text_slot, family);
    register_opcode_body(op_set_game_text_slot, set_game_text_slot, family);
    register_opcode_body(op_store_player_name, store_player_name, family);
    register_opcode_body(op_store_server_password,
                         store_session_text<&Session_script_service::server_password>, family);
    register_opcode_body(op_store_server_name, store_session_text<&Session_script_service::server_name>,
                         family);
    register_opcode_body(op_store_welcome_text, store_session_text<&Session_script_service::welcome_text>,
                         family);
    register_opcode_body(
        op_url_encode_string_register,
        [](Opcode_call& c) {
            // Nothing is encoded for a bad number; for a good one the register's own text is
            // replaced by its encoded form.
            if (!check_register_id(c.int_value(0))) return;
            qorString& text = string_register(c.int_value(0));
            text = text.url_encoded("");
        },
        family);
    register_opcode_body(
        op_store_skill_name,
        [](Opcode_call& c) {
            store_skill_text(c, [](const Skill& s) { return qorString(translated_text(s.id, "", s.name)); });
        },
        family);
    register_opcode_body(
        op_store_skill_description,
        [](Opcode_call& c) {
            // Differs from the name opcode only in the "_desc" suffix and the field passed; the
            // range rules are those of store_skill_text.
            store_skill_text(
                c, [](const Skill& s) { return qorString(translated_text(s.id, "_desc", s.description)); });
        },
        family);
}
