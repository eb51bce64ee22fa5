// Agent sounds: one-shots at a point, voices on the agent's own channels, steps, splashes and the
// sound keys of the playing animations; a host also sends them to the players who can hear them.
#include "program/src/agents/Agent_sounds.h"

#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

// Used for agent sounds (kinds 1 and 2) and for engine codes outside the range table.
constexpr float default_hearing_range = 30.0f;
// A sound kind with this flag goes to every ready player whatever the distance.
constexpr std::uint32_t global_sound_flag = 0x100000u;

bool is_local_player(const Agent& agent) {
    return has_current_battle() && current_battle().player_agent == agent.id;
}

qorVector body_origin(const Agent& agent) {
    return agent.body_entity ? agent.body_entity->frame.o : agent.position;
}

// The module sound behind a sound of a kind: an engine code's mapping, or the module sound itself.
int module_sound_of(int kind, int sound) {
    // Kind 0 carries an engine code, which is mapped through the table; other kinds already carry
    // a module sound. An engine code outside the table gives -1, which is_global_sound treats as
    // not global.
    if (kind != 0) return sound;
    return sound >= 0 && sound < engine_sound_count ? sound_kind_table.engine_sound_map[sound] : -1;
}

bool is_global_sound(int kind, int sound) {
    const int module_sound = module_sound_of(kind, sound);
    return module_sound >= 0 && module_sound < static_cast<int>(sound_kind_table.kinds.size()) &&
           (sound_kind_table.kinds[static_cast<std::size_t>(module_sound)].flags & global_sound_flag) != 0;
}

float hearing_range(int kind, int sound) {
    if (kind == 0 && sound >= 0 && sound < engine_sound_count)
        return sound_kind_table.engine_sound_range[sound];
    return default_hearing_range;
}

// The low four bits of the troop's flags, or 0 when no game is loaded or the troop number is out
// of range.
int troop_sound_tag(const Agent& agent) {
    if (!current_game || agent.troop_no < 0 || agent.troop_no >= current_game->troop_count) return 0;
    return static_cast<int>(current_game->troops[agent.troop_no].flags & 0xF);
}

float draw(float base, float spread) {
    return base + spread * random_float();
}

// Progress of a skeleton channel as the keys read it: a held channel stops at 1, and one that counts
// its rounds to the end (state 22) starts its count again there.
float skeleton_progress(qorSkeleton* skeleton, int channel, float fallback) {
    if (!skeleton || channel >= skeleton->channel_count()) return fallback;
    Animation_channel& c = skeleton->channels[static_cast<std::size_t>(channel)];
    if (c.state == channel_state_looping) return c.progress;
    if (c.progress < 1.0f) return c.progress;
    if (c.state == channel_state_clears_loop_counter) c.loop_counter = 0;
    return 1.0f;
}

qorSkeleton* body_skeleton(const Agent& agent) {
    // The type is tested before the cast, since only a strategic entity has the skeleton field
    // read here.
    if (!agent.body_entity || agent.body_entity->get_type_id() != entity_type_strategic) return nullptr;
    return static_cast<qorStrategic_entity*>(agent.body_entity)->skeleton;
}

const Action_sequence* playing_variant(const Agent& agent, int channel) {
    const Action_channel& c = agent.action_channels[channel];
    const Action_set* set = agent.action_set;
    if (!set || c.action < 0 || c.action >= set->count) return nullptr;
    const Animation_action& action = set->actions[c.action];
    // A negative variant stands for the first sequence.
    const int variant = c.anim_variant < 0 ? 0 : c.anim_variant;
    if (variant >= action.sequence_count) return nullptr;
    return &action.sequences[variant];
}

bool key_passed(float key, float from, float to) {
    // The range includes its start and excludes its end, so a key on the border of two updates
    // fires once: key 0.5 is not passed going from 0.4 to 0.5, but is passed going from 0.5 to
    // 0.6. A negative key never passes.
    return key >= 0.0f && from <= key && key < to;
}

} // namespace

float pitch_shift(float d) {
    if (d > 0.001f) return 1.0f + d;
    if (d < -0.001f) return 1.0f / (1.0f - d);
    return 1.0f;
}

// The pitch depends only on the three numbers, so an agent keeps the same voice from one call to
// the next. It lies between about 0.87 and 1.15. With all three at 0 the sum is 155817, r is 2323
// and c is 437, a shift of about 0.0005, which pitch_shift rounds to a pitch of 1.
float agent_voice_pitch(int id, int troop, int party) {
    // Large party ids wrap the sum; the remainder is taken non-negative so the pitch stays in range.
    const std::uint32_t sum = static_cast<std::uint32_t>(id) * 5373u +
                              static_cast<std::uint32_t>(troop) * 30447u +
                              static_cast<std::uint32_t>(party) * 148653u + 155817u;
    int r = static_cast<std::int32_t>(sum) % 6977;
    if (r < 0) r += 6977;
    const int c = r * 1311 % 871;
    return pitch_shift((static_cast<float>(c) / 871.0f - 0.5f) * 0.3f);
}

// Plays the sound on this machine first, then, on a host asked to send, passes it to each ready
// player in hearing range. Kind 0 is an engine code played at a point; kind 1 uses the agent's
// voice channel, and the other kinds its sound channel. A negative sound is skipped, separately
// for the local player and for each listener.
void Agent::emit_sound(bool send, int kind, bool use_player_variant, int sound, int player_sound,
                       const qorVector& where, float pitch) {
    const bool own_local = use_player_variant && is_local_player(*this);
    const int local = own_local ? player_sound : sound;
    if (local >= 0) {
        if (kind == 0) {
            play_engine_sound(local, where, pitch, nullptr);
        } else {
            std::int32_t* channel = kind == 1 ? &voice_channel : &sound_channel;
            play_module_sound(local, where, pitch, channel, troop_sound_tag(*this));
        }
    }
    if (!send || !is_host_role(current_network_role()) || !has_current_battle()) return;
    // Range and global flag come from the common sound, even for a listener who will be sent the
    // player variant.
    const float range = hearing_range(kind, sound);
    const float range_squared = range * range;
    const bool global = is_global_sound(kind, sound);
    const Battle_context& battle = current_battle();
    Session_service& session = program_context().session();
    Host_message_service& host = program_context().host_messages();
    for (int slot = 0; slot < agent_network_slot_count; ++slot) {
        if (!session.is_player_ready(slot)) continue;
        const Agent* listener = battle.agent_at(session.player_agent(slot));
        qorVector at{};
        // A player whose agent is dead or absent hears from the camera instead.
        if (listener && listener->life_state == life_alive)
            at = listener->position;
        else
            session.player_camera_position(slot, at);
        const float dx = where.x - at.x, dy = where.y - at.y, dz = where.z - at.z;
        const float distance_squared = dx * dx + dy * dy + dz * dz;
        // Squared distances are compared, which spares a square root for each player.
        if (!global && distance_squared > range_squared) continue;
        const bool own = use_player_variant && listener && listener->id == id;
        const int sent = own ? player_sound : sound;
        if (sent < 0) continue;
        // A quarter of the squared range is half the range: with a range of 30, listeners nearer
        // than 15 get class 2 and those from 15 to 30 get class 4. The agent's own player gets
        // class 2 at any distance, unless the sound is global, which is class 0 for everyone.
        const int message_class = global ? 0 : (own || distance_squared < range_squared / 4.0f ? 2 : 4);
        if (kind == 0)
            host.send_sound_at_position(slot, sent, own, where, pitch, message_class);
        else
            host.send_agent_sound(slot, kind, id, sent, own, where, pitch, message_class);
    }
}

void Agent::play_sound(bool send, int sound, int player_sound, float pitch_spread) {
    if (!body_entity) return;
    // The random number is spread evenly about zero to make a shift of up to pitch_spread either
    // way. With no spread none is drawn, and the pitch is 1.
    const float d = pitch_spread > 0.001f ? (random_float() - 0.5f) * 2.0f * pitch_spread : 0.0f;
    qorVector at = body_origin(*this);
    // The sound comes from just below the top of the head rather than from the body's origin at z
    // alone.
    at.z += get_head_height() - 0.3f;
    emit_sound(send, 0, true, sound, player_sound, at, pitch_shift(d));
}

// Returns -1 when there is no sound or no body, and 0 once the sound has been handed to
// emit_sound.
int Agent::play_voice(bool send, int sound, bool second_kind) {
    if (sound == -1 || !body_entity) return -1;
    // The old voice plays on; only the channel that follows the agent changes.
    (second_kind ? sound_channel : voice_channel) = -1;
    float pitch = 1.0f;
    const bool single_player = current_network_role() == role_single_player;
    // Humans of skin 0 get their personal pitch. The player's own agent is exempt in single player
    // only; in a network game it is pitched like the rest.
    if (is_human() && skin_no == 0 && !(single_player && is_local_player(*this)))
        pitch = agent_voice_pitch(id, troop_no, party_no);
    // Both variants are the same sound, but asking for the player variant still marks the
    // speaker's own player, which decides the message class.
    emit_sound(send, second_kind ? 2 : 1, true, sound, sound, body_origin(*this), pitch);
    return 0;
}

// Gives -1 for a skin or voice kind out of range, the table's own negative entry when the skin has
// no such voice, and otherwise the result of play_voice.
int Agent::play_skin_voice(bool send, int voice_kind) {
    if (skin_no < 0 || skin_no >= skin_table.count || skin_no >= static_cast<int>(skin_table.skins.size()) ||
        voice_kind < 0 || voice_kind >= voice_type_count)
        return -1;
    const int sound = skin_table.skins[static_cast<std::size_t>(skin_no)].voices[voice_kind];
    if (sound < 0) return sound;
    return play_voice(send, sound, false);
}

// From update_action_sound_keys step_kind is the index of the key passed, 0 to 3; kind 4, a
// horse's step in water, has to come from another caller. Combinations without a code below stay
// silent.
void Agent::play_step_sound(int step_kind, bool send) {
    if (!has_current_battle() || current_battle().mute_step_sounds) return;
    const Battle_context& battle = current_battle();
    const bool in_water = battle.water_level >= position.z;
    int code = -1;
    if (is_horse_agent()) {
        if (step_kind == 4) {
            code = snd_horse_step_water;
        } else if (in_water) {
            if (step_kind == 2 || step_kind == 3) code = snd_water_step;
        } else {
            // The gait is the low three bits of walk_state. Gaits 0, 2 and 3 sound on keys 0 and
            // 2, while gaits 4 and 5 sound on key 0 alone; the remaining values make no sound.
            const int gait = walk_state & 7;
            if ((gait == 0 || gait == 2) && (step_kind == 0 || step_kind == 2))
                code = 103;
            else if (gait == 3 && (step_kind == 0 || step_kind == 2))
                code = 104;
            else if (gait == 4 && step_kind == 0)
                code = 105;
            else if (gait == 5 && step_kind == 0)
                code = 106;
        }
    } else if (step_kind == 0 || step_kind == 1) {
        code = in_water ? snd_water_step : (battle.scene_indoor ? snd_step_indoor_human : snd_step_human);
    } else if (step_kind == 3) {
        code = snd_step_soft_human;
    }
    if (code < 0) return;
    const float pitch = draw(0.8f, 0.4f);
    // No player variant is asked for, so the agent's own player is treated by distance like any
    // other listener.
    emit_sound(send, 0, false, code, code, body_origin(*this), pitch);
}

void Agent::play_water_step(float depth) {
    // Shallow water raises the pitch: a depth of 0.2 adds 0.3, and from 1.2 down nothing is added.
    // The random part comes on top.
    float a = (1.2f - depth) * 0.3f;
    a = a < 0.0f ? 0.0f : (a > 0.5f ? 0.5f : a);
    const float pitch = 0.95f + a + 0.1f * random_float();
    // Goes straight to the local sound call, past emit_sound, so it is never sent to other
    // players.
    play_engine_sound(snd_water_step, body_origin(*this), pitch, nullptr);
}

namespace {

// Emits n more particles from the emitter (the fraction is dropped).
void feed(void* emitter, float n) {
    auto* system = static_cast<qorParticle_system*>(emitter);
    const int count = static_cast<int>(n);
    // The new particles are added to those still waiting, so a restart does not cut short an
    // earlier splash.
    if (system && count > 0) restart_particle_system(*system, system->particles_left + count);
}

// A step key's splashes in water, or a horse's dust on land, by the agent's planar speed.
void feed_splash_emitters(Agent& agent, bool in_water) {
    void* const* emitters = agent.splash_emitters;
    const float s = std::sqrt(agent.speed[0] * agent.speed[0] + agent.speed[1] * agent.speed[1]);
    // The water emitter must exist even for dust on land. Writing the test as a negated comparison
    // also turns away a speed that is NaN.
    if (!emitters[splash_emitter_water] || !(s > 0.0f)) return;
    const bool horse = agent.is_horse_agent();
    if (in_water) {
        // The wake runs ahead of the body by where its motion takes it.
        auto* splash = static_cast<qorParticle_system*>(emitters[splash_emitter_water + 1]);
        auto* wake = static_cast<qorParticle_system*>(emitters[splash_emitter_water + 2]);
        if (splash && wake) {
            wake->local_frame.o.x = splash->local_frame.o.x + 0.7f * agent.speed[0];
            wake->local_frame.o.y = splash->local_frame.o.y + 0.7f * agent.speed[1];
        }
        // At speed 5 a human gives 20, which feeds 10 and 8 particles to the first two emitters; a
        // horse gives 70, for 35 and 28. The third gets a single particle each time.
        const float r = horse ? s * 10.0f + 20.0f : s * 3.0f + 5.0f;
        feed(emitters[splash_emitter_water], r * 0.5f);
        feed(emitters[splash_emitter_water + 1], r * 0.4f);
        feed(emitters[splash_emitter_water + 2], 1.0f);
        return;
    }
    auto* dust = static_cast<qorParticle_system*>(emitters[splash_emitter_ground]);
    if (!horse || !dust) return;
    const bool soft_ground = agent.ground_face && (agent.ground_face->flags & 0x4000) != 0;
    // Dust needs a speed above 5.5 on a face with flag 0x4000; otherwise the count is 0 and feed
    // does nothing. At speed 6, r is 16 and 2.4 is cut to 2, which becomes 6 if the emitter is not
    // the engine's hoof dust, since the tripling follows the cut.
    const float r = s > 5.5f && soft_ground ? s + 10.0f : 0.0f;
    int n = static_cast<int>(r * 0.15f);
    if (dust->kind_index != particle_system_table.engine_codes[particle_hoof_dust]) n *= 3;
    feed(dust, static_cast<float>(n));
}

} // namespace

// Compares each channel's progress with its value at the last update and fires the sound keys in
// between. Channel 1 drives the bow and other action sounds, channel 0 falls, steps and splashes.
void Agent::update_action_sound_keys() {
    qorSkeleton* skeleton = body_skeleton(*this);
    // Taken before the channel's progress is overwritten below; read afterwards, the interval
    // would be empty and no upper key would ever pass.
    const float p0 = action_channels[1].progress;
    const float upper = skeleton_progress(skeleton, 1, action_channels[1].progress);
    const float lower = skeleton_progress(skeleton, 0, action_channels[0].progress);
    action_channels[1].progress = upper;
    action_channels[0].progress = lower;

    const auto play = [this](int code, float pitch, std::int32_t* channel) {
        play_engine_sound(code, body_origin(*this), pitch, channel);
    };
    if (const Action_sequence* s = playing_variant(*this, 1); s && (s->sequence_flags & 0x200)) {
        const int code = action_channels[1].action;
        for (int i = 0; i < 4; ++i) {
            if (!key_passed(s->blend_values[i], p0, upper)) continue;
            if (i == 0) {
                if (code == act_ready_bow) {
                    play(46, draw(0.9f, 0.2f), nullptr);
                } else if (code == 184 || code == 185 || code == 199 || code == 473) {
                    // The handle is cleared before it is passed on, so this sound does not start
                    // from the handle of the one before.
                    action_sound_channel = -1;
                    play(43, draw(0.9f, 0.2f), &action_sound_channel);
                }
            } else if (i == 1) {
                if (code == act_ready_bow) {
                    play(45, draw(0.9f, 0.2f), nullptr);
                } else if (code == 184 || code == 185) {
                    action_sound_channel = -1;
                    play(44, draw(0.8f, 0.4f), &action_sound_channel);
                }
            }
        }
    }

    // The interval moves on before the return below, so time spent in a ragdoll or in a sequence
    // without sound flags is not swept through later, firing old keys at once.
    previous_lower_progress = lower_progress;
    lower_progress = lower;
    const Action_sequence* s = playing_variant(*this, 0);
    if (!s || ragdoll_active != 0 || !(s->sequence_flags & 0x300)) return;
    const int code = action_channels[0].action;
    // Without a battle the level lies far below any agent, so every step counts as on land.
    const float water = has_current_battle() ? current_battle().water_level : -1e30f;
    for (int i = 0; i < 4; ++i) {
        if (!key_passed(s->blend_values[i], previous_lower_progress, lower_progress)) continue;
        if ((s->sequence_flags & 0x200) && i == 0 && is_fall_action(code))
            play(snd_body_fall, draw(0.8f, 0.4f), nullptr);
        if ((s->sequence_flags & 0x100) && footsteps_enabled) {
            if (water > position.z) {
                // In water a human splashes on each key passed, a horse only on the last of the
                // four.
                if (is_human() || i == 3) play_water_step(water - position.z);
            } else {
                play_step_sound(i, false);
            }
        }
        // Runs for every key passed, even with footsteps disabled or when only flag 0x200 is set.
        feed_splash_emitters(*this, water > position.z);
    }
}

// Only forgets the handles; nothing here stops a sound that is still playing.
void Agent::detach_sound_channels() {
    voice_channel = -1;
    sound_channel = -1;
    action_sound_channel = -1;
}
