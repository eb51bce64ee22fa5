/*
 * Turns a module's sounds.txt into a table of named sound kinds and picks one sample of a kind
 * whenever a sound is asked for. Loading runs from load_module_sounds into read, which refills the
 * sound manager's entries first, then the kinds that index them, and last the map from engine
 * codes to kinds. Playing runs from the free functions, which build a request, through the code
 * map if an engine code was given, to play, which hands the chosen sample's entry the request. The
 * map holds positions in kinds, so it has to be bound again whenever kinds changes.
 */
#include "program/src/shell/Sound_kind_table.h"

#include "platform/system/Path_resolver.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Context_parts.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <cstring>

namespace {

Context_object<Sound_kind_table> sound_kind_table_part("the module's sounds");

} // namespace

// The reference is bound at compile time, so naming it does not depend on the order in which files
// are initialised.
constinit Sound_kind_table& sound_kind_table = sound_kind_table_part.storage.object;

void make_sound_kinds_anew() {
    sound_kind_table_part.remake();
}

const char* const engine_sound_names[engine_sound_count] = {
    "snd_click",
    "snd_gong",
    "snd_quest_taken",
    "snd_quest_completed",
    "snd_quest_succeeded",
    "snd_quest_concluded",
    "snd_quest_failed",
    "snd_quest_cancelled",
    "snd_rain",
    "snd_money_paid",
    "snd_money_received",
    "snd_sword_clash_1",
    "snd_sword_clash_2",
    "snd_sword_clash_3",
    "snd_sword_swing",
    "snd_footstep_grass",
    "snd_footstep_wood",
    "snd_footstep_water",
    "snd_footstep_horse",
    "snd_footstep_horse_1b",
    "snd_footstep_horse_1f",
    "snd_footstep_horse_2b",
    "snd_footstep_horse_2f",
    "snd_footstep_horse_3b",
    "snd_footstep_horse_3f",
    "snd_footstep_horse_4b",
    "snd_footstep_horse_4f",
    "snd_footstep_horse_5b",
    "snd_footstep_horse_5f",
    "snd_jump_begin",
    "snd_jump_end",
    "snd_jump_begin_water",
    "snd_jump_end_water",
    "snd_horse_jump_begin",
    "snd_horse_jump_end",
    "snd_horse_jump_begin_water",
    "snd_horse_jump_end_water",
    "snd_release_bow",
    "snd_release_crossbow",
    "snd_throw_javelin",
    "snd_throw_axe",
    "snd_throw_knife",
    "snd_throw_stone",
    "snd_reload_crossbow",
    "snd_reload_crossbow_continue",
    "snd_pull_bow",
    "snd_pull_arrow",
    "snd_arrow_pass_by",
    "snd_bolt_pass_by",
    "snd_javelin_pass_by",
    "snd_stone_pass_by",
    "snd_axe_pass_by",
    "snd_knife_pass_by",
    "snd_bullet_pass_by",
    "snd_incoming_arrow_hit_ground",
    "snd_incoming_bolt_hit_ground",
    "snd_incoming_javelin_hit_ground",
    "snd_incoming_stone_hit_ground",
    "snd_incoming_axe_hit_ground",
    "snd_incoming_knife_hit_ground",
    "snd_incoming_bullet_hit_ground",
    "snd_outgoing_arrow_hit_ground",
    "snd_outgoing_bolt_hit_ground",
    "snd_outgoing_javelin_hit_ground",
    "snd_outgoing_stone_hit_ground",
    "snd_outgoing_axe_hit_ground",
    "snd_outgoing_knife_hit_ground",
    "snd_outgoing_bullet_hit_ground",
    "snd_draw_sword",
    "snd_put_back_sword",
    "snd_draw_greatsword",
    "snd_put_back_greatsword",
    "snd_draw_axe",
    "snd_put_back_axe",
    "snd_draw_greataxe",
    "snd_put_back_greataxe",
    "snd_draw_spear",
    "snd_put_back_spear",
    "snd_draw_crossbow",
    "snd_put_back_crossbow",
    "snd_draw_revolver",
    "snd_put_back_revolver",
    "snd_draw_dagger",
    "snd_put_back_dagger",
    "snd_draw_bow",
    "snd_put_back_bow",
    "snd_draw_shield",
    "snd_put_back_shield",
    "snd_draw_other",
    "snd_put_back_other",
    "snd_body_fall_small",
    "snd_body_fall_big",
    "snd_horse_body_fall_begin",
    "snd_horse_body_fall_end",
    "snd_shield_broken",
    "snd_hide",
    "snd_unhide",
    "snd_neigh",
    "snd_gallop",
    "snd_battle",
    "snd_arrow_hit_body",
    "snd_blunt_hit",
    "snd_player_hit_by_arrow",
    "snd_horse_walk",
    "snd_horse_trot",
    "snd_horse_canter",
    "snd_horse_gallop",
    "snd_horse_breath",
    "snd_horse_snort",
    "snd_block_fist",
    "snd_hit_wood_wood",
    "snd_hit_metal_metal",
    "snd_hit_wood_metal",
    "snd_shield_hit_wood_wood",
    "snd_shield_hit_metal_metal",
    "snd_shield_hit_wood_metal",
    "snd_shield_hit_metal_wood",
    "snd_metal_hit_low_armor_low_damage",
    "snd_metal_hit_low_armor_high_damage",
    "snd_metal_hit_high_armor_low_damage",
    "snd_metal_hit_high_armor_high_damage",
    "snd_wooden_hit_low_armor_low_damage",
    "snd_wooden_hit_low_armor_high_damage",
    "snd_wooden_hit_high_armor_low_damage",
    "snd_wooden_hit_high_armor_high_damage",
    "snd_mp_arrow_hit_target",
    "snd_release_crossbow_medium",
    "snd_release_crossbow_far",
    "snd_bullet_hit_body",
    "snd_player_hit_by_bullet",
};

// A code mapped to -1 is silent in play_engine_sound, so a table that has not been read yet plays
// nothing for engine codes. The arrays have no initialisers of their own and would otherwise hold
// garbage.
Sound_kind_table::Sound_kind_table() {
    for (int c = 0; c < engine_sound_count; ++c) {
        engine_sound_map[c] = -1;
        engine_sound_range[c] = 30.0f;
    }
    engine_sound_range[snd_arrow_hit_body] = 70.0f;
    engine_sound_range[snd_player_hit_by_arrow] = 100000.0f;
}

void Sound_kind_table::read(qorIO_Stream& stream, int version, const char* module_folder) {
    std::uint32_t sample_count = 0;
    stream.read_uint(sample_count);
    // Two tokens each, because add_sound_entry reads a file name and a flags number.
    check_sound_file_count(stream, sample_count, 2, "samples", "sounds.txt", nullptr);
    // Sample indices refer to this file's samples, also when the module is read a second time.
    sound_manager.entries.clear();
    for (std::uint32_t i = 0; i < sample_count; ++i)
        sound_manager.add_sound_entry(stream, module_folder);
    std::uint32_t sound_count = 0;
    stream.read_uint(sound_count);
    // Three tokens are the least a sound can take: name, flags and sample count. The check comes
    // before assign, which allocates a full Sound_kind with its two 32-element arrays for each
    // sound counted.
    check_sound_file_count(stream, sound_count, 3, "sounds", "sounds.txt", nullptr);
    kinds.assign(sound_count, Sound_kind{});
    // Rises by one as each kind is complete, and play refuses indices from count upward. After a
    // full read it equals kinds.size().
    count = 0;
    for (Sound_kind& kind : kinds) {
        stream.read_string(kind.name);
        stream.read_uint(kind.flags);
        std::int32_t n = 0;
        stream.read_int(n);
        // The arrays in Sound_kind are fixed at this size, so the bound has to hold before the
        // loop below writes to them.
        if (n > max_samples_per_sound) fatal_error("more than %d samples per sound.", max_samples_per_sound);
        // A negative count becomes 0 before the cast below, where -1 would turn into 4294967295. A
        // sound without samples keeps its place in the table, so later indices do not shift, and
        // play skips it.
        if (n < 1) n = 0;
        // From version 3 on, a tag follows each sample index, which makes two tokens per sample
        // instead of one.
        check_sound_file_count(stream, static_cast<std::uint32_t>(n), version >= 3 ? 2 : 1, "samples",
                               "sounds.txt", kind.name.c_str());
        for (int s = 0; s < n; ++s) {
            std::int32_t sample = 0;
            stream.read_int(sample);
            // The entries were cleared above and add_sound_entry adds one per sample even when its
            // file is missing, so an index below sample_count has an entry. With no samples at
            // all, any index is refused.
            if (sample < 0 || static_cast<std::uint32_t>(sample) >= sample_count)
                fatal_error("Sample %d of sound %s in file sounds.txt is out of range (0-%d)", sample,
                            kind.name.c_str(), static_cast<int>(sample_count) - 1);
            kind.samples[s] = sample;
            // Files before version 3 carry no tags; 0 lets the sample match whatever tag play is
            // given.
            kind.tags[s] = 0;
            if (version >= 3) stream.read_int(kind.tags[s]);
        }
        kind.sample_count = n;
        ++count;
    }
    bind_engine_sounds();
}

// Searches the kinds for each engine name from the front, so the first of two kinds with the same
// name wins. A name without a kind leaves its code at -1 and puts a warning in the log. Each code
// is reset before its search, so nothing remains from an earlier table.
void Sound_kind_table::bind_engine_sounds() {
    for (int c = 0; c < engine_sound_count; ++c) {
        engine_sound_map[c] = -1;
        for (int k = 0; k < static_cast<int>(kinds.size()); ++k)
            if (kinds[k].name == engine_sound_names[c]) {
                engine_sound_map[c] = k;
                break;
            }
        if (engine_sound_map[c] < 0) {
            // One piece, so the log keeps the line whole.
            char line[128];
            format_text(line, sizeof line, "WARNING: UNABLE TO MAP SOUND CODE: %s\n", engine_sound_names[c]);
            Engine_log.write_c_string(line);
        }
    }
}

// Swaps a distant sound for its far variant, draws one sample and plays its entry. The request is
// changed on the way: its position may be pulled towards the listener, and sound_id is filled in.
void Sound_kind_table::play(int sound, Sound_play_request& request, int tag) {
    // Written first, so that each early return below leaves the owner with -1.
    if (request.channel_out) *request.channel_out = -1;
    const qorVector& at = sound_manager.listener.o;
    qorVector offset{request.position.x - at.x, request.position.y - at.y, request.position.z - at.z, 0.0f};
    float d = offset.length();
    float f = 1.0f;
    // The loop stops short of the last kind, since a far variant is the next one in the table. For
    // an empty table this is -1 and the loop does not run.
    const int last = static_cast<int>(kinds.size()) - 1;
    // Each step moves on one kind and shrinks both values: d only decides whether to go on, f
    // scales the real offset. At distance 100 with two flagged kinds in a row, d goes 100, 30, 9
    // and f ends at 0.1225, so the second variant plays 12.25 from the listener in the same
    // direction.
    while (sound >= 0 && sound < last && (kinds[sound].flags & sound_kind_far_variant_next) && d > 15.0f) {
        d *= 0.3f;
        f *= 0.35f;
        ++sound;
    }
    request.position.x = at.x + offset.x * f;
    request.position.y = at.y + offset.y * f;
    request.position.z = at.z + offset.z * f;
    if (config.disable_sound || config.sound_volume <= 0.02f) return;
    // An index outside the table skips the loop above unchanged and ends here.
    if (sound < 0 || sound >= static_cast<int>(kinds.size()) || sound >= count) return;
    const Sound_kind& kind = kinds[sound];
    if (kind.sample_count <= 0) return;
    int chosen = kind.samples[0];
    // A positive tag limits the draw to samples tagged 0 or with that tag. With tags 0, 1, 2 and a
    // wanted tag of 2, the first and third samples are drawn from. If none fits, the first sample
    // stays chosen. A tag of 0 or less draws from all samples, whatever their tags.
    if (tag > 0) {
        int candidates[max_samples_per_sound];
        int n = 0;
        for (int s = 0; s < kind.sample_count; ++s) {
            const int t = kind.tags[s] & 0xFF;
            if (t == 0 || t == tag) candidates[n++] = kind.samples[s];
        }
        if (n > 0) chosen = candidates[random_int(n)];
    } else {
        chosen = kind.samples[random_int(kind.sample_count)];
    }
    // The sound manager can empty its entries, as its destroy does, while this table keeps its
    // indices.
    if (chosen < 0 || chosen >= static_cast<int>(sound_manager.entries.size())) return;
    // A streamed sound starts later, in update_pending_streams, which finds its entry again
    // through this id.
    request.sound_id = chosen;
    sound_manager.get_entry(chosen).play(request);
}

// Maps the code to a kind and goes on to play. The exits before that write -1 themselves, because
// play is not reached to do it.
void Sound_kind_table::play_engine_sound(int code, Sound_play_request& request, int tag) {
    if (config.disable_sound || code < 0 || code >= engine_sound_count) {
        if (request.channel_out) *request.channel_out = -1;
        return;
    }
    const int sound = engine_sound_map[code];
    if (sound < 0) {
        if (request.channel_out) *request.channel_out = -1;
        return;
    }
    play(sound, request, tag);
}

// The map is cleared along with the kinds it points into. The samples belong to the sound manager
// and stay there.
void Sound_kind_table::destroy() {
    kinds.clear();
    count = 0;
    for (int& m : engine_sound_map)
        m = -1;
}

// The request can be a local, since a sound that has to wait is queued as a copy. The integer
// behind channel_out is different: it is written again when the sound starts late or ends, so it
// must outlive the sound or be let go with detach_channel.
void play_engine_sound(int code, const qorVector& where, float pitch, std::int32_t* channel_out) {
    Sound_play_request request;
    request.init_at(where, pitch);
    request.channel_out = channel_out;
    sound_kind_table.play_engine_sound(code, request, 0);
}

void play_module_sound(int sound, const qorVector& where, float pitch, std::int32_t* channel_out, int tag) {
    Sound_play_request request;
    request.init_at(where, pitch);
    // Set after init_at, which resets it to null.
    request.channel_out = channel_out;
    sound_kind_table.play(sound, request, tag);
}

// The request has no flags of its own, so the entry's flags alone decide whether the sound is 2D.
// Without a channel_out, nobody is told when it ends.
void play_unplaced_engine_sound(int code) {
    Sound_play_request request;
    request.init(0);
    sound_kind_table.play_engine_sound(code, request, 0);
}

bool load_module_sounds(const char* module_folder) {
    qorInput_text_file_stream stream;
    const std::string path = platform::resolve_path(std::string(module_folder) + "sounds.txt");
    // On failure the current table stays as it was.
    if (!stream.open(path.c_str())) return false;
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    qorString word;
    // The two header words are read only to move past them; the version matters, as read uses it
    // to tell whether samples have tags.
    stream.read_string(word);
    stream.read_string(word);
    stream.expect_number("version");
    std::int32_t version = 0;
    stream.read_int(version);
    sound_kind_table.read(stream, version, module_folder);
    return true;
}
