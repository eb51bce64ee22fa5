// Sounds that scripts play at a place or at their event's subject, the music picker's wishes, and
// stopping sounds. The picker itself decides when a requested track starts.
#include "program/src/data/Game.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Trigger_events.h"
#include "program/src/script/Value_reads.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/qorEntity.h"

#include "platform/sound/Sound.h"

namespace {

// The channel goes to the Game, so that 615 reads it later; without a Game nobody follows it.
void play_script_sound(int sound, std::uint32_t flags, const qorVector* at) {
    Sound_play_request request;
    request.init(flags);
    if (at) request.position = *at;
    request.channel_out = current_game ? &current_game->last_sound_channel : nullptr;
    sound_kind_table.play(sound, request, 0);
}

void play_sound_at_position(Opcode_call& call) { // 599
    const int sound = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_sound_id(sound) || !check_register_id(reg)) return;
    const qorVector at = position_registers()[reg].o;
    play_script_sound(sound, static_cast<std::uint32_t>(call.value[2]), &at);
}

void play_sound(Opcode_call& call) { // 600
    const int sound = call.int_value(0);
    if (!check_sound_id(sound)) return;
    qorEntity* entity = event_entity(call.context.id_word);
    const qorVector at = entity ? entity->frame.o : qorVector{};
    play_script_sound(sound, static_cast<std::uint32_t>(call.value[1]), entity ? &at : nullptr);
}

void play_track(Opcode_call& call) { // 601
    const int track = call.int_value(0);
    if (!check_track_id(track)) return;
    const std::int64_t mode = call.value[1];
    if (mode >= 0 && mode <= 2) sound_manager.request_track(track, static_cast<int>(mode));
}

void play_cue_track(Opcode_call& call) { // 602
    const int track = call.int_value(0);
    if (check_track_id(track)) sound_manager.requested_cue = track;
}

void stop_sound_channel(Opcode_call& call) { // 616
    const std::int64_t channel = call.value[0];
    const platform::Sound_system* system = sound_manager.sound_system();
    // A channel the sound system does not have names nothing to stop.
    if (channel >= 0 && system && channel < system->channel_count())
        sound_manager.stop_channel(static_cast<int>(channel));
}

// The channel of the last sound played, -1 without a game; the body's and the runner's read.
std::int64_t last_sound_channel() {
    return current_game ? current_game->last_sound_channel : -1;
}

} // namespace

void register_sound_opcodes() {
    constexpr const char* family = "sound";
    register_opcode_body(op_play_sound_at_position, play_sound_at_position, family);
    register_opcode_body(op_play_sound, play_sound, family);
    register_opcode_body(op_play_track, play_track, family);
    register_opcode_body(op_play_cue_track, play_cue_track, family);
    register_opcode_body(
        op_set_music_situation,
        [](Opcode_call& c) { sound_manager.set_music_situation(static_cast<std::uint32_t>(c.value[0])); },
        family);
    register_opcode_body(
        op_set_music_culture,
        [](Opcode_call& c) { sound_manager.set_music_culture(static_cast<std::uint32_t>(c.value[0])); },
        family);
    register_opcode_body(
        op_stop_all_sounds, [](Opcode_call& c) { sound_manager.stop_sounds(c.value[0] != 0); }, family);
    register_value_read<last_sound_channel>(op_store_last_sound_channel, family);
    register_opcode_body(op_stop_sound_channel, stop_sound_channel, family);
}
