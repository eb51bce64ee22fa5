// Agent sounds: what they play through the module's sound table and the pitches they draw.
#pragma once

// Engine codes agents play.
constexpr int snd_step_indoor_human = 16;
constexpr int snd_step_human = 15;
constexpr int snd_step_soft_human = 14;
constexpr int snd_water_step = 17;
constexpr int snd_horse_step_water = 97;
constexpr int snd_body_fall = 90;

// The pitch factor of a signed deviation: 1 + d above 0.001, 1 / (1 - d) below -0.001, else 1.
float pitch_shift(float deviation);
// The fixed voice pitch of a human of skin 0 (within 1/1.15..1.15), from its id, troop and party.
float agent_voice_pitch(int id, int troop, int party);
