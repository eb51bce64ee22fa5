// Quest status bits, the edit mode tests and the gameplay options that scripts read and set.
#include "program/src/data/Game.h"
#include "program/src/data/Quest.h"
#include "program/src/script/Object_field_reads.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Value_reads.h"
#include "program/src/shell/Config.h"

const Quest* quest_read(std::int64_t id) {
    const Game* const g = current_game;
    // is_quest_id in one test: the count is never negative, and a negative id is a large unsigned one.
    const std::uint32_t quest = static_cast<std::uint32_t>(id);
    return g && quest < static_cast<std::uint32_t>(g->quest_count) ? &g->quests[quest] : nullptr;
}

namespace {

// A quest's campaign status word is the first of its state words (bit 8 started ... bit 12 concluded);
// the body and the runner's read (Object_field_reads.h) test the same bit.
template <int bit> struct Quest_status_bit {
    std::int64_t operator()(const Quest& q) const { return (q.state_words[0] & (1u << bit)) != 0; }
};

template <int bit> void quest_status_bit(Opcode_call& call) { // 200-204
    const std::int32_t quest = call.int_value(0);
    if (!check_quest_id(quest)) return;
    if (!Quest_status_bit<bit>{}(current_game->quests[quest])) call.result = false;
}

template <int bit> void register_quest_test(int opcode, const char* family) {
    register_opcode_body(opcode, quest_status_bit<bit>, family, handler_test_object,
                         read_quest_field<Quest_status_bit<bit>>);
}

// The edit mode tests: the body's and the runner's.
bool edit_mode_enabled() { // 255
    return config.enable_edit_mode != 0;
}

bool edit_mode_active() { // 256
    const Game* game = current_game;
    return game && game->edit_mode_on && !game->edit_mode_dialog_flag;
}

// The integer options: read into dest sign-extended, set only inside 0..limit - 1.
template <int Config::*option> std::int64_t option_value() {
    return config.*option;
}

template <int Config::*option, int limit> void set_option(Opcode_call& call) {
    const std::int64_t value = call.value[0];
    if (value >= 0 && value < limit) config.*option = static_cast<int>(value);
}

std::int64_t battle_size() { // 270
    return static_cast<std::int64_t>(config.battle_size * 1000.0f);
}

void set_battle_size(Opcode_call& call) { // 271
    const std::int64_t value = call.value[0];
    if (value >= 0 && value <= 1000) config.battle_size = static_cast<float>(value) * 0.001f;
}

} // namespace

void register_quest_option_opcodes() {
    constexpr const char* family = "quest and option";
    register_quest_test<8>(op_quest_started, family);
    register_quest_test<9>(op_quest_completed, family);
    register_quest_test<10>(op_quest_succeeded, family);
    register_quest_test<11>(op_quest_failed, family);
    register_quest_test<12>(op_quest_concluded, family);
    register_flag_test<edit_mode_enabled>(op_edit_mode_enabled, family);
    register_flag_test<edit_mode_active>(op_edit_mode_active, family);
    register_value_read<option_value<&Config::combat_difficulty>>(op_store_combat_difficulty, family);
    register_opcode_body(op_set_combat_difficulty, set_option<&Config::combat_difficulty, 3>, family);
    register_value_read<option_value<&Config::friend_combat_difficulty>>(op_store_friend_combat_difficulty,
                                                                         family);
    register_opcode_body(op_set_friend_combat_difficulty, set_option<&Config::friend_combat_difficulty, 3>,
                         family);
    register_value_read<option_value<&Config::reduce_combat_ai>>(op_store_reduce_combat_ai, family);
    register_opcode_body(op_set_reduce_combat_ai, set_option<&Config::reduce_combat_ai, 3>, family);
    register_value_read<option_value<&Config::reduce_campaign_ai>>(op_store_reduce_campaign_ai, family);
    register_value_read<option_value<&Config::reduce_campaign_ai>>(op_store_reduce_campaign_ai_again, family);
    register_opcode_body(op_set_reduce_campaign_ai, set_option<&Config::reduce_campaign_ai, 3>, family);
    register_value_read<option_value<&Config::combat_speed>>(op_store_combat_speed, family);
    register_opcode_body(op_set_combat_speed, set_option<&Config::combat_speed, 5>, family);
    register_value_read<battle_size>(op_store_battle_size, family);
    register_opcode_body(op_set_battle_size, set_battle_size, family);
}
