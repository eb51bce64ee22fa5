// The module's named sounds (sounds.txt) and the engine's 130 fixed sound codes bound to them by name.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorIO_Stream;
struct Sound_play_request;
struct qorVector;

constexpr int max_samples_per_sound = 32;
constexpr int engine_sound_count = 130;

// Sound-kind flags.
constexpr std::uint32_t sound_kind_far_variant_next = 0x1000000; // the next sound is this one's far variant
constexpr std::uint32_t sound_kind_relay_anywhere = 0x100000;    // relayed to players at any distance

// Engine sound codes that game code names.
enum Engine_sound : int {
    snd_click = 0,
    snd_gong = 1,
    snd_quest_taken = 2,
    snd_quest_completed = 3,
    snd_quest_succeeded = 4,
    snd_quest_concluded = 5,
    snd_quest_failed = 6,
    snd_quest_cancelled = 7,
    snd_rain = 8,
    snd_money_paid = 9,
    snd_money_received = 10,
    snd_arrow_pass_by = 47,
    snd_battle = 100,
    snd_arrow_hit_body = 101,
    snd_player_hit_by_arrow = 103,
};

// The module sound names of the engine codes, in code order.
extern const char* const engine_sound_names[engine_sound_count]; // constant: names fixed by the engine

struct Sound_kind {
    qorString name;
    std::uint32_t flags = 0;
    std::int32_t samples[max_samples_per_sound] = {}; // sound entry indices
    std::int32_t tags[max_samples_per_sound] = {};    // only the low byte counts
    std::int32_t sample_count = 0;
};

struct Sound_kind_table {
    std::int32_t count = 0;
    std::vector<Sound_kind> kinds;
    std::int32_t engine_sound_map[engine_sound_count];
    float engine_sound_range[engine_sound_count];

    Sound_kind_table();

    // Replaces the table from sounds.txt after its header: the samples (each an entry of the sound
    // manager), then the named sounds, then binds the engine codes. module_folder ends with '/'.
    void read(qorIO_Stream& stream, int version, const char* module_folder);
    void bind_engine_sounds();
    void play(int sound, Sound_play_request& request, int tag);
    void play_engine_sound(int code, Sound_play_request& request, int tag);
    void destroy();
};

// The module's sounds: a part of the program context, made anew when the program switches to another
// module (make_sound_kinds_anew).
extern Sound_kind_table& sound_kind_table;
void make_sound_kinds_anew();

// Agents', missiles' and scripts' one-shots through the module's sound table: an engine code, which the
// table maps, or a module sound with the troop's sample tag. channel_out, when given, receives the channel
// (-1 when nothing plays, as without a table or with sound off).
void play_engine_sound(int code, const qorVector& where, float pitch, std::int32_t* channel_out);
void play_module_sound(int sound, const qorVector& where, float pitch, std::int32_t* channel_out, int tag);
// An engine sound code through the module's sound table without a position (script rows' and screens'
// notices: money, quests, slaughter).
void play_unplaced_engine_sound(int code);

// Opens the module's sounds.txt through the path resolver, reads its header (two words and the version)
// and the table. False when the file does not exist.
bool load_module_sounds(const char* module_folder);
