// Face codes as scripts hold them: 64 hexadecimal digits in a string register. Rows write an
// agent's or a troop's code as text, store a text into a troop, and read or OR into single fields.
#include "program/src/data/Face_code.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/services/Program_context.h"
#include "qor/core/App_globals.h"

#include <cstring>

namespace {

constexpr int morph_key_count = 8;

// The last key text read in place and its code: a script that reads several fields of one key
// decodes it once.
struct Key_text_cache {
    char text[face_key_text_length] = {};
    Face_code code;
    bool filled = false;
} key_text_cache;

// Compares two 64-character texts eight bytes at a time, without a branch per byte.
bool same_key_text(const char* a, const char* b) {
    std::uint64_t difference = 0;
    for (int i = 0; i < face_key_text_length; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        difference |= x ^ y;
    }
    return difference == 0;
}

// Operand i names a string register in range: its text is read, and it passes its check, without a
// call.
bool is_string_register(const Opcode_call& call, int i) {
    return call.tag[i] == tag_literal && static_cast<std::uint32_t>(call.int_value(i)) < register_count;
}

bool string_operand_valid(const Opcode_call& call, int i) {
    return is_string_register(call, i) || check_string_id(call.int_value(i), call.tag[i]);
}

// The key of a text that is not the cached one: decoded, and cached when it is a whole key text.
[[gnu::noinline]] const Face_code& decode_key(const Opcode_call& call, int i, const qorString& raw) {
    const std::size_t length = static_cast<std::size_t>(raw.length());
    static Face_code other;
    if (std::memchr(raw.c_str(), '{', length)) {
        other = face_key_from_text(operand_text(call, i).c_str());
        return other;
    }
    if (length != face_key_text_length) {
        other = face_key_from_text(raw.c_str());
        return other;
    }
    Key_text_cache& cache = key_text_cache;
    cache.code = face_key_from_text(raw.c_str());
    std::memcpy(cache.text, raw.c_str(), length);
    cache.filled = true;
    return cache.code;
}

// The key in string operand i; the code answered lives until the next call. Expansion leaves a text
// without "{" as it is but for "^", which becomes a line feed: both end a group of digits alike. So
// key texts, which have no tokens, are read in place without a copy.
inline const Face_code& key_operand(const Opcode_call& call, int i) {
    const qorString& raw = is_string_register(call, i) ? game_session().string_registers[call.int_value(i)]
                                                       : string_tables.get_text(call.value[i], call.tag[i]);
    const Key_text_cache& cache = key_text_cache;
    if (raw.length() == face_key_text_length && cache.filled && same_key_text(raw.c_str(), cache.text))
        return cache.code;
    return decode_key(call, i, raw);
}

void store_code_text(std::int32_t reg, const Face_code& code) {
    char text[face_key_text_length + 1];
    face_key_to_text(code, text);
    game_session().string_registers[reg] = text;
}

Face_code troop_code(const Troop& troop, int index) {
    Face_code code;
    for (int w = 0; w < 4; ++w)
        code.words[w] = troop.face_codes[index][w];
    return code;
}

// Codes 3 and 4 serve an odd positive seed when the troop has them; else codes 1 and 2.
void store_agent_face(Opcode_call& call) { // 2749
    const std::int32_t reg = call.int_value(0);
    const std::int32_t agent = call.int_value(1);
    if (!check_register_id(reg) || !check_agent_id(agent)) return;
    const int troop = program_context().mission().agent_troop(agent);
    if (!current_game || !is_troop_id(troop)) return;
    int skin = 0, seed = -1;
    program_context().mission().agent_face(agent, skin, seed);
    const Troop& record = current_game->troops[troop];
    bool second_range = false;
    if (seed > 0 && seed % 2 == 1)
        for (int c = 2; c < 4; ++c)
            for (int w = 0; w < 4; ++w)
                second_range |= record.face_codes[c][w] != 0;
    const int first = second_range ? 2 : 0;
    get_face_params(skin, seed, troop_code(record, first), troop_code(record, first + 1));
    store_code_text(reg, encode_face_key(current_face_params));
}

void store_troop_face(Opcode_call& call) { // 2750
    const std::int32_t reg = call.int_value(0);
    const std::int32_t troop = call.int_value(1);
    if (!check_register_id(reg) || !check_troop_id(troop)) return;
    store_code_text(reg, troop_code(current_game->troops[troop], call.value[2] != 0 ? 1 : 0));
}

void set_troop_face(Opcode_call& call) { // 2751
    const std::int32_t troop = call.int_value(0);
    if (!check_troop_id(troop) || !string_operand_valid(call, 1)) return;
    const Face_code& code = key_operand(call, 1);
    std::uint64_t(&words)[4] = current_game->troops[troop].face_codes[call.value[2] != 0 ? 1 : 0];
    for (int w = 0; w < 4; ++w)
        words[w] = code.words[w];
}

// dest = a field of the key in string operand 1.
template <int word, int shift, std::uint64_t mask> void store_field(Opcode_call& call) { // even rows
    if (!string_operand_valid(call, 1)) return;
    const std::uint64_t value = key_operand(call, 1).words[word];
    call.store(static_cast<std::int64_t>((value >> shift) & mask));
}

// The key in string register operand 0 gets value ORed in and is written back.
void or_into_register(Opcode_call& call, int word, int shift, std::int32_t value) {
    const std::int32_t reg = call.int_value(0);
    Face_code code = key_operand(call, 0);
    face_key_or_field(code, word, shift, value);
    store_code_text(reg, code);
}

template <int shift> void or_field(Opcode_call& call) { // odd rows 2753-2765
    if (check_register_id(call.int_value(0))) or_into_register(call, 0, shift, call.int_value(1));
}

void store_morph_key(Opcode_call& call) { // 2766
    if (!string_operand_valid(call, 1)) return;
    const std::int64_t key = call.value[2];
    if (key < 0 || key >= morph_key_count) return;
    const std::uint64_t word = key_operand(call, 1).words[1];
    call.store(static_cast<std::int64_t>((word >> (3 * key)) & 7));
}

void or_morph_key(Opcode_call& call) { // 2767
    if (!check_register_id(call.int_value(0))) return;
    const std::int64_t key = call.value[1];
    if (key >= 0 && key < morph_key_count)
        or_into_register(call, 1, static_cast<int>(3 * key), call.int_value(2));
}

} // namespace

void register_face_key_opcodes() {
    constexpr const char* family = "face key";
    register_opcode_body(op_store_agent_face_key, store_agent_face, family);
    register_opcode_body(op_store_troop_face_key, store_troop_face, family);
    register_opcode_body(op_set_troop_face_key, set_troop_face, family);
    register_opcode_body(op_store_face_key_beard, store_field<0, 0, 63>, family);
    register_opcode_body(op_or_face_key_beard, or_field<0>, family);
    register_opcode_body(op_store_face_key_hair, store_field<0, 6, 63>, family);
    register_opcode_body(op_or_face_key_hair, or_field<6>, family);
    register_opcode_body(op_store_face_key_texture, store_field<0, 12, 63>, family);
    register_opcode_body(op_or_face_key_texture, or_field<12>, family);
    register_opcode_body(op_store_face_key_hair_texture, store_field<0, 18, 63>, family);
    register_opcode_body(op_or_face_key_hair_texture, or_field<18>, family);
    register_opcode_body(op_store_face_key_hair_colour, store_field<0, 24, 63>, family);
    register_opcode_body(op_or_face_key_hair_colour, or_field<24>, family);
    register_opcode_body(op_store_face_key_age, store_field<0, 30, 63>, family);
    register_opcode_body(op_or_face_key_age, or_field<30>, family);
    register_opcode_body(op_store_face_key_skin_colour, store_field<0, 36, 63>, family);
    register_opcode_body(op_or_face_key_skin_colour, or_field<36>, family);
    register_opcode_body(op_store_face_key_morph, store_morph_key, family);
    register_opcode_body(op_or_face_key_morph, or_morph_key, family);
}
