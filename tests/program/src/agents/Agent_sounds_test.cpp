/*
 * Checks the sounds an agent makes, from the pitch and channel of a single call to the messages a
 * host sends and the sounds set off by animation keys. A test lends an agent the fixture's body,
 * sets the battle state it needs, makes the call, and reads what the recorder caught in played or
 * what the network log holds. The later tests drive update_action_sound_keys by writing a progress
 * into the skeleton's channels and calling it once per pretend frame, because a key fires from the
 * change between two calls. The ground is dry unless a test raises the water level.
 */
#include "Battle_fixture.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Skin.h"
#include "program/src/shell/Sound_kind_table.h"
#include "tests/support/Recorded_sounds.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>
#include <memory>

namespace {

class Agent_sounds : public Battle_fixture {
  protected:
    Recorded_sounds recorder;
    // Must stay below recorder: members are initialised in declaration order, and this is a
    // reference into it.
    std::vector<Recorded_sounds::Played>& played = recorder.played;
    // One entity serves as the body of each agent made by bodied, so a progress or place written
    // here is shared by them.
    qorStrategic_entity body;

    void SetUp() override {
        Battle_fixture::SetUp();
        recorder.install();
        body.skeleton = new qorSkeleton;
        // Channel 0 plays the lower body's action and channel 1 the upper's; the key tests index
        // both.
        body.skeleton->channels.resize(2);
        // Agents near height 0 are dry at this level; tests raise it to 0.5 or 1 to put them in
        // water.
        battle.water_level = -100.0f;
    }
    void TearDown() override {
        // Taken out before the base tear-down, the reverse of the order in SetUp.
        recorder.remove();
        Battle_fixture::TearDown();
    }

    // Spawns an agent and lends it the fixture's body. An agent without a body plays nothing, so
    // tests that expect a sound start here.
    Agent& bodied(bool horse = false) {
        Agent& a = spawn(horse);
        a.body_entity = &body;
        return a;
    }
};

} // namespace

TEST_F(Agent_sounds, VoicePitchRows) {
    // A pitch of 0 in a row means that just the range is checked. The rows include ids of -1 and a
    // party number close to the 32-bit limit, where an overflowing sum or a negative remainder
    // could leave the range.
    const struct {
        int id, troop, party;
        float pitch;
    } rows[] = {{0, 0, -1, 0.98994f},
                {7, 3, 12, 0.0f},
                {1023, 900, 14447, 0.0f},
                {5, 2, 2000000000, 0.0f},
                {-1, -1, -1, 0.0f}};
    for (const auto& r : rows) {
        const float p = agent_voice_pitch(r.id, r.troop, r.party);
        if (r.pitch > 0.0f) {
            EXPECT_NEAR(p, r.pitch, 1e-5f);
        }
        // The range is symmetric as a ratio: a shift of 0.15 up gives 1.15, and the same shift
        // down gives 1 / 1.15, about 0.87.
        EXPECT_GE(p, 1.0f / 1.15f - 1e-6f) << r.party;
        EXPECT_LE(p, 1.15f) << r.party;
    }
    // Every remainder keeps the range.
    for (int party = 14000; party < 15000; ++party) {
        const float p = agent_voice_pitch(9, 9, party);
        ASSERT_GE(p, 1.0f / 1.15f - 1e-6f) << party;
        ASSERT_LE(p, 1.15f) << party;
    }
    // A shift as small as 0.0005 counts as none. A positive shift x gives 1 + x and a negative one
    // 1 / (1 + |x|), so 0.1 and -0.1 give 1.1 and about 0.909, which cancel out.
    EXPECT_FLOAT_EQ(pitch_shift(0.0005f), 1.0f);
    EXPECT_FLOAT_EQ(pitch_shift(0.1f), 1.1f);
    EXPECT_FLOAT_EQ(pitch_shift(-0.1f), 1.0f / 1.1f);
}

TEST_F(Agent_sounds, OneShotsSoundAtHeadHeightWithAPitchSpread) {
    Agent& a = bodied();
    body.frame.o = {0.0f, 0.0f, 10.0f, 0.0f};
    // A spread of 0 leaves the pitch at exactly 1. The height is the body's 10 plus 1.2 for an
    // agent on foot.
    a.play_sound(false, 30, 31, 0.0f);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].code, 30);
    EXPECT_FLOAT_EQ(played[0].where.z, 11.2f);
    EXPECT_FLOAT_EQ(played[0].pitch, 1.0f);
    // The id alone makes the agent count as mounted, which lifts the sound to 2.1 above the body:
    // 10 + 2.1 = 12.1.
    a.horse_id = 7;
    battle.player_agent = a.id;
    // A fixed seed makes the draw repeatable, and finding it changed afterwards shows that the
    // spread took a random number.
    Random_seed = 5;
    a.play_sound(false, 30, 31, 0.2f);
    EXPECT_EQ(played[1].code, 31) << "the player hears the player's variant";
    EXPECT_FLOAT_EQ(played[1].where.z, 12.1f);
    EXPECT_NE(Random_seed, 5u);
    EXPECT_GE(played[1].pitch, 1.0f / 1.2f);
    EXPECT_LE(played[1].pitch, 1.2f);
    a.body_entity = nullptr;
    a.play_sound(false, 30, 31, 0.2f);
    EXPECT_EQ(played.size(), 2u) << "no body, no sound";
}

TEST_F(Agent_sounds, VoicesKeepTheirChannelAndPitch) {
    Agent& a = bodied();
    a.skin_no = 0;
    a.party_no = -1;
    // The result is 0 when a voice was started and -1 when nothing was played.
    ASSERT_EQ(a.play_voice(false, 12, false), 0);
    const int first = a.voice_channel;
    ASSERT_EQ(a.play_voice(false, 13, false), 0);
    EXPECT_NE(a.voice_channel, first) << "the second voice takes the following channel; the first plays on";
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].module_sound);
    // The pitch is worked out from the id, troop and party, so an agent sounds like itself from
    // one call to the next.
    EXPECT_NEAR(played[0].pitch, agent_voice_pitch(a.id, -1, -1), 1e-6f);
    // With the last argument true the voice goes to sound_channel instead of the voice channel, as
    // the recorded address shows.
    EXPECT_EQ(a.play_voice(false, 14, true), 0);
    EXPECT_EQ(played.back().channel, &a.sound_channel);
    EXPECT_EQ(a.play_voice(false, -1, false), -1);
    battle.player_agent = a.id;
    a.play_voice(false, 12, false);
    EXPECT_FLOAT_EQ(played.back().pitch, 1.0f) << "the single player's own voice is not shifted";

    // Skin voices: an unknown skin or voice kind plays nothing.
    skin_table.skins.resize(1);
    skin_table.count = 1;
    // Kind 4 is the one voice this skin is given; kinds 5 and 12 then have nothing to play and
    // return -1.
    skin_table.skins[0].voices[4] = 21;
    EXPECT_EQ(a.play_skin_voice(false, 4), 0);
    EXPECT_EQ(played.back().code, 21);
    EXPECT_EQ(a.play_skin_voice(false, 5), -1);
    EXPECT_EQ(a.play_skin_voice(false, 12), -1);
    a.skin_no = -1;
    EXPECT_EQ(a.play_skin_voice(false, 4), -1);
    // The vector and the count are separate fields that have to agree, so both are put back to
    // empty.
    skin_table.skins.clear();
    skin_table.count = 0;
    a.body_entity = nullptr;
    EXPECT_EQ(a.play_voice(false, 12, false), -1);

    a.detach_sound_channels();
    EXPECT_EQ(a.voice_channel, -1);
    EXPECT_EQ(a.sound_channel, -1);
}

TEST_F(Agent_sounds, StepTable) {
    Agent& man = bodied();
    Agent& horse = bodied(true);
    // Gait goes into walk_state and kind into the call. For a horse on dry ground at kind 0 the
    // gait picks the sound: 0 gives 103, 3 gives 104, 4 gives 105, 5 gives 106 and 1 gives none.
    // Water silences kind 0 for the horse, while kind 3 in water gives it 17, the same sound a
    // human gets there at kind 0.
    const struct {
        bool horse;
        int gait, kind;
        bool water, indoor;
        int code; // -1 none
    } steps[] = {
        {false, 0, 0, false, false, 15}, {false, 0, 1, false, true, 16},  {false, 0, 0, true, false, 17},
        {false, 0, 3, false, false, 14}, {false, 0, 2, false, false, -1}, {false, 0, -1, false, false, -1},
        {false, 0, 4, false, false, -1}, {true, 0, 0, false, false, 103}, {true, 2, 2, false, false, 103},
        {true, 3, 0, false, false, 104}, {true, 3, 1, false, false, -1},  {true, 4, 0, false, false, 105},
        {true, 4, 2, false, false, -1},  {true, 5, 0, false, false, 106}, {true, 1, 0, false, false, -1},
        {true, 0, 4, false, false, 97},  {true, 0, 3, true, false, 17},   {true, 0, 0, true, false, -1},
    };
    for (const auto& s : steps) {
        Agent& a = s.horse ? horse : man;
        a.walk_state = s.gait;
        // Both agents stand between these two levels, so 1 puts them in water and -100 leaves them
        // dry.
        battle.water_level = s.water ? 1.0f : -100.0f;
        battle.scene_indoor = s.indoor;
        // The recorder keeps adding, and the size check below expects the sound of this row alone.
        played.clear();
        a.play_step_sound(s.kind, false);
        if (s.code < 0) {
            EXPECT_TRUE(played.empty()) << s.horse << " " << s.gait << " " << s.kind;
        } else {
            ASSERT_EQ(played.size(), 1u) << s.kind;
            EXPECT_EQ(played[0].code, s.code);
            EXPECT_GE(played[0].pitch, 0.8f);
            EXPECT_LT(played[0].pitch, 1.2f);
        }
    }
    battle.water_level = -100.0f;
    battle.mute_step_sounds = 1;
    played.clear();
    // The same dry step gave 15 in the first row, so the silence comes from the mute.
    man.play_step_sound(0, false);
    EXPECT_TRUE(played.empty());
}

TEST_F(Agent_sounds, HostSendsToWhoeverHears) {
    Agent& a = bodied();
    a.position = {0.0f, 0.0f, 0.0f, 0.0f};
    Agent& near_listener = spawn();
    near_listener.position = {5.0f, 0.0f, 0.0f, 0.0f};
    Agent& mid_listener = spawn();
    mid_listener.position = {20.0f, 0.0f, 0.0f, 0.0f};
    // Role 2 acts as the host; role 1, set near the end, is a client and sends nothing.
    fixture_role = 2;
    for (int s : {1, 2, 3, 4, 5})
        fixture_ready[s] = true;
    // Slots 1 to 3 hear from the place of their agent; slots 4 and 5 are given a camera position
    // instead.
    fixture_player_agent[1] = a.id;
    fixture_player_agent[2] = near_listener.id;
    fixture_player_agent[3] = mid_listener.id;
    fixture_camera[4] = {100.0f, 0.0f, 0.0f, 0.0f}; // too far
    fixture_camera[5] = {0.0f, 29.0f, 0.0f, 0.0f};
    const qorVector at{0.0f, 0.0f, 0.0f, 0.0f};
    a.emit_sound(true, 0, true, 60, 61, at, 1.0f);
    ASSERT_EQ(network_log.size(), 4u);
    // Slot 1 owns the emitting agent and gets the player's variant 61 with own set; the others get
    // 60. Distances 0 and 5 give class 2, while 20 and 29 give class 4. Slot 4, at 100, gets no
    // message, which is why five ready slots produce four records.
    const struct {
        int slot, sound, own, cls;
    } sent[] = {{1, 61, 1, 2}, {2, 60, 0, 2}, {3, 60, 0, 4}, {5, 60, 0, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(network_log[i].what, "sound_at");
        EXPECT_EQ(network_log[i].a, sent[i].slot);
        EXPECT_EQ(network_log[i].b, sent[i].sound);
        EXPECT_EQ(network_log[i].c, sent[i].own);
        EXPECT_EQ(network_log[i].d, sent[i].cls) << sent[i].slot;
    }
    // A sound whose module sound is marked global reaches every ready player, with class 0.
    sound_kind_table.kinds.resize(1);
    sound_kind_table.kinds[0].flags = 0x100000;
    const int saved_map = sound_kind_table.engine_sound_map[60];
    // Points engine sound 60 at module sound 0, the one just flagged. The old entry is put back
    // after the call, because the map is shared state.
    sound_kind_table.engine_sound_map[60] = 0;
    network_log.clear();
    a.emit_sound(true, 0, false, 60, 60, at, 1.0f);
    sound_kind_table.engine_sound_map[60] = saved_map;
    sound_kind_table.kinds.clear();
    // The slot 100 away is now included.
    ASSERT_EQ(network_log.size(), 5u);
    for (const Network_record& r : network_log)
        EXPECT_EQ(r.d, 0) << r.a;

    // Voices go as agent sounds; a negative sound is neither played nor sent.
    network_log.clear();
    played.clear();
    a.emit_sound(true, 1, false, -1, -1, at, 1.0f);
    EXPECT_TRUE(network_log.empty());
    EXPECT_TRUE(played.empty());
    a.emit_sound(true, 2, false, 8, 8, at, 1.0f);
    ASSERT_FALSE(network_log.empty());
    EXPECT_EQ(network_log[0].what, "sound");
    // The agent is named as 2000 plus its id, in place of a position.
    EXPECT_EQ(network_log[0].b, 2000 + a.id);
    // Not sent unless asked, nor from a client.
    network_log.clear();
    // The first argument asks for sending: false on the host and true on a client both leave the
    // log empty.
    a.emit_sound(false, 0, false, 60, 60, at, 1.0f);
    fixture_role = 1;
    a.emit_sound(true, 0, false, 60, 60, at, 1.0f);
    EXPECT_TRUE(network_log.empty());
}

TEST_F(Agent_sounds, AnimationKeysFireOnce) {
    make_actions(600);
    Agent& a = bodied();
    // A step action with keys at 0.25 and 0.75; a reload with its two sound keys.
    Action_sequence steps;
    steps.sequence_flags = 0x100;
    // Each key is a byte out of 255: 64 / 255 is about 0.251 and 191 / 255 about 0.749.
    unpack_blend_values(64 | (191 << 8), steps.blend_values);
    actions.actions[26].sequences = std::make_unique<Action_sequence[]>(1);
    actions.actions[26].sequences[0] = steps;
    actions.actions[26].sequence_count = 1;
    Action_sequence reload;
    reload.sequence_flags = 0x200;
    // 77 / 255 is about 0.302 and 179 / 255 about 0.702.
    unpack_blend_values(77 | (179 << 8), reload.blend_values);
    actions.actions[184].sequences = std::make_unique<Action_sequence[]>(1);
    actions.actions[184].sequences[0] = reload;
    actions.actions[184].sequence_count = 1;
    a.action_channels[0].action = 26;
    a.action_channels[1].action = 184;
    const float key = 64.0f / 255.0f;

    // A key fires when it lies at or after the previous progress and before the new one. In the
    // second frame the lower channel stops exactly on 64 / 255, so nothing sounds; the third frame
    // carries it on to 0.5 and the step fires. In that frame the upper channel goes from 0.3 to
    // 0.302, just past 77 / 255 = 0.30196, and it is handled first, hence 43 before 15.
    const struct {
        float lower, upper;
        std::vector<int> codes;
    } frames[] = {
        {0.1f, 0.1f, {}},         {key, 0.3f, {}}, // a key at the new progress waits
        {0.5f, 0.302f, {43, 15}},                  // the reload's first key, then the waiting step
        {0.5f, 0.9f, {44}},       {0.8f, 1.0f, {15}},
    };
    for (const auto& f : frames) {
        played.clear();
        body.skeleton->channels[0].progress = f.lower;
        body.skeleton->channels[1].progress = f.upper;
        a.update_action_sound_keys();
        ASSERT_EQ(played.size(), f.codes.size()) << f.lower;
        for (std::size_t i = 0; i < f.codes.size(); ++i)
            EXPECT_EQ(played[i].code, f.codes[i]) << f.lower;
    }
    EXPECT_EQ(a.lower_progress, 0.8f);
    // An update moves the last progress here before storing the new one: 0.5 is from the fourth
    // frame, 0.8 from the fifth.
    EXPECT_EQ(a.previous_lower_progress, 0.5f);
    EXPECT_NE(a.action_sound_channel, -1);

    // In water a human splashes instead of stepping.
    battle.water_level = 0.5f;
    played.clear();
    // Going back from 0.8 to 0.1 passes no key, so the one splash comes from the move to 0.3.
    body.skeleton->channels[0].progress = 0.1f;
    a.update_action_sound_keys();
    body.skeleton->channels[0].progress = 0.3f;
    a.update_action_sound_keys();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].code, 17);
    EXPECT_GE(played[0].pitch, 0.95f + 0.21f);
}

// Each step key feeds the splash emitters by the agent's speed: in water the three water emitters
// (rate r = 3 s + 5 for a soldier, 10 s + 20 for a horse: half, two fifths and one particle), the wake
// moved ahead by 0.7 of the speed; on land a fast horse on soft ground raises trunc((s + 10) x 0.15)
// grains of dust, three times as many of a kind other than the default dust. A standing agent and a
// slow or hard-ground horse feed nothing.
TEST_F(Agent_sounds, StepKeysFeedTheSplashAndDustEmitters) {
    make_actions(600);
    Action_sequence steps;
    steps.sequence_flags = 0x100;
    unpack_blend_values(64, steps.blend_values); // one key, at 0.25
    actions.actions[26].sequences = std::make_unique<Action_sequence[]>(1);
    actions.actions[26].sequences[0] = steps;
    actions.actions[26].sequence_count = 1;
    constexpr int dust_kind = 3, mud_kind = 5;
    particle_system_table.engine_codes[particle_hoof_dust] = dust_kind;
    // Both quads cover the same square; flag 0x4000 is what makes this one soft enough to raise
    // dust.
    qorQuad soft{{-9, -9, 0, 0}, {9, -9, 0, 0}, {9, 9, 0, 0}, {-9, 9, 0, 0}};
    soft.flags = 0x4000;
    qorQuad hard{{-9, -9, 0, 0}, {9, -9, 0, 0}, {9, 9, 0, 0}, {-9, 9, 0, 0}};
    // A soldier at speed 2 has r = 11, which gives 5, 4 and 1 after truncation; a horse at 1 has r
    // = 30, which gives 15, 12 and 1. Dust at speed 6 is trunc(16 x 0.15) = 2, and for mud that 2
    // is tripled to 6, where tripling before truncating would give 7. Speed 5 is still too slow
    // for dust.
    const struct {
        const char* what;
        bool horse, in_water;
        float speed;
        qorQuad* ground;
        int ground_kind;
        int fed[4];   // particles given to the dust and the three water emitters
        // Measured from 0.15 and not from the 0.75 the wake starts at: speed 2 gives 0.15 + 1.4 =
        // 1.55. Rows that feed no water emitter leave it at 0.75.
        float wake_y; // the wake's place ahead of the body afterwards
    } cases[] = {
        {"soldier wading", false, true, 2.0f, &hard, dust_kind, {0, 5, 4, 1}, 0.15f + 1.4f},
        {"horse wading", true, true, 1.0f, &hard, dust_kind, {0, 15, 12, 1}, 0.15f + 0.7f},
        {"standing in water", false, true, 0.0f, &hard, dust_kind, {0, 0, 0, 0}, 0.75f},
        {"galloping on soft ground", true, false, 6.0f, &soft, dust_kind, {2, 0, 0, 0}, 0.75f},
        {"galloping through mud", true, false, 6.0f, &soft, mud_kind, {6, 0, 0, 0}, 0.75f},
        {"galloping on hard ground", true, false, 6.0f, &hard, dust_kind, {0, 0, 0, 0}, 0.75f},
        {"trotting on soft ground", true, false, 5.0f, &soft, dust_kind, {0, 0, 0, 0}, 0.75f},
        {"soldier running on land", false, false, 6.0f, &soft, dust_kind, {0, 0, 0, 0}, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Agent& a = bodied(c.horse);
        a.action_channels[0].action = 26;
        a.speed[1] = c.speed;
        a.ground_face = c.ground;
        battle.water_level = c.in_water ? 0.5f : -100.0f;
        qorParticle_system emitters[4];
        const float places[4] = {0.0f, 0.15f, 0.15f, 0.75f};
        for (int e = 0; e < 4; ++e) {
            // Emitter 0 is the dust, and its kind is compared with the hoof dust code set above,
            // so 5 counts as another kind. The water emitters take 7, which matches neither.
            emitters[e].kind_index = e == 0 ? c.ground_kind : 7;
            emitters[e].local_frame.o.y = places[e];
            a.splash_emitters[e] = &emitters[e];
        }
        // The first update leaves the channel at 0.1 and the second carries it over the key at
        // 0.251, so the emitters are fed by one key.
        body.skeleton->channels[0].progress = 0.1f;
        a.update_action_sound_keys();
        body.skeleton->channels[0].progress = 0.3f;
        a.update_action_sound_keys();
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(emitters[e].particles_left, c.fed[e]) << "emitter " << e;
        EXPECT_FLOAT_EQ(emitters[3].local_frame.o.y, c.wake_y);
        // The emitters are locals of this pass while the agent stays in the battle, so its
        // pointers are cleared before they dangle.
        for (void*& e : a.splash_emitters)
            e = nullptr;
    }
    particle_system_table.engine_codes[particle_hoof_dust] = -1;
}

// A channel that counts its rounds (state 22) starts its count again once the keys read it at its end;
// a looping channel's count and an unfinished one's are left alone.
TEST_F(Agent_sounds, TheKeysRestartTheRoundCountOfAChannelAtItsEnd) {
    Agent& a = bodied();
    const struct {
        int state;
        float progress;
        int count_after;
    } cases[] = {{channel_state_clears_loop_counter, 1.0f, 0},
                 {channel_state_clears_loop_counter, 0.5f, 4},
                 {channel_state_looping, 1.5f, 4},
                 {0, 1.0f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Animation_channel& lower = body.skeleton->channels[0];
        lower.state = c.state;
        lower.progress = c.progress;
        // Set afresh for each row, because the first row brings the count to 0.
        lower.loop_counter = 4;
        a.update_action_sound_keys();
        EXPECT_EQ(lower.loop_counter, c.count_after);
    }
}
