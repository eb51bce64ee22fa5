// The bundled module's actions.txt against the codes the program gives a meaning.
#include "program/src/agents/Action_codes.h"
#include "program/src/data/Action_set.h"
#include "qor/core/qorIO_Stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The priority is the low 12 bits of the master flags; the bits above hold other things and must
// be masked off before comparing.
int priority_of(int code) {
    return action_set.actions[code].master_flags & 0xfff;
}

// Unused key places hold a negative value such as -1, so a key at time 0 still counts.
int key_count(const Action_sequence& s) {
    int n = 0;
    for (float k : s.blend_values)
        n += k >= 0.0f;
    return n;
}

bool is_gait(int code) {
    return (code >= 26 && code <= 122) || (code >= 554 && code <= 558);
}

bool is_hit_reaction(int code) {
    return (code >= 384 && code <= 427) || is_parried_attack_action(code) || is_blocked_attack_action(code);
}

} // namespace

// Checks the priorities as bands, since their order decides which action may replace another:
// gaits stay below 10, hit reactions and kicks lie above 32, and falls start at 80. A gait can
// therefore never match a hit reaction, nor a reload a fall.
TEST(Bundled_actions, EveryHumanAndHorseCodeHasARecordWithFittingPriority) {
    qorInput_text_file_stream stream;
    ASSERT_TRUE(stream.open(SORV_DATA_DIR "/Modules/Duzeza/actions.txt"));
    action_set.read(stream);
    // Fatal on a mismatch, because the loop and the fixed codes below index the set directly.
    ASSERT_EQ(action_set.count, action_horse_last + 1);

    for (int code = 0; code < action_set.count; ++code) {
        const Animation_action& a = action_set.actions[code];
        // Also fatal: a record without a sequence has no first sequence to look at.
        ASSERT_GE(a.sequence_count, 1) << code;
        // Free slots the program gives a role carry names of their own.
        if (code < 471 || code > 493) {
            // The file's ids come without the "act_" that the program's names carry, so it is put
            // back before comparing.
            EXPECT_EQ("act_" + std::string(a.id.c_str()), action_name(code));
        }
        const int p = priority_of(code);
        EXPECT_GE(p, 1) << code;
        if (is_gait(code)) {
            EXPECT_LT(p, 10) << action_name(code);
        }
        if (is_hit_reaction(code) || (code >= act_prepare_kick_0 && code <= 25)) {
            EXPECT_GT(p, 32) << action_name(code);
        }
        if (is_fall_action(code)) {
            EXPECT_GE(p, 80) << action_name(code);
        }
        // The update's frozen and stop rules: a stop at 12 ends an equip, 70 ends a reload.
        if (code >= 143 && code <= 174) {
            EXPECT_LE(p, 12) << action_name(code);
        }
        if (is_reload_action(code)) {
            EXPECT_LT(p, 70) << action_name(code);
        }
    }
}

// Reads the key times of each action's first sequence. Steps go with sequence flag 0x100, while
// bow, reload and fall actions go with 0x200; the flag and the keys are checked together so that
// neither is present without the other.
TEST(Bundled_actions, StepsReloadsAndFallsCarryKeyTimes) {
    qorInput_text_file_stream stream;
    ASSERT_TRUE(stream.open(SORV_DATA_DIR "/Modules/Duzeza/actions.txt"));
    action_set.read(stream);
    ASSERT_EQ(action_set.count, action_horse_last + 1);
    const auto first = [](int code) -> const Action_sequence& {
        return action_set.actions[code].sequences[0];
    };

    for (int code : {26, 74, 98, 122}) {
        EXPECT_TRUE(first(code).sequence_flags & 0x100) << code;
        EXPECT_EQ(key_count(first(code)), 2) << code;
    }
    for (int code = 554; code <= 557; ++code) {
        EXPECT_TRUE(first(code).sequence_flags & 0x100) << code;
        // Human steps above need only two keys, but a horse needs four, as the fourth is read for
        // the splash.
        EXPECT_EQ(key_count(first(code)), 4) << "a horse splashes at its fourth key: " << code;
    }
    for (int code : {act_ready_bow, act_reload_crossbow, act_reload_crossbow_horseback}) {
        EXPECT_TRUE(first(code).sequence_flags & 0x200) << code;
        EXPECT_EQ(key_count(first(code)), 2) << code;
    }
    for (int code : {199, 473}) {
        EXPECT_TRUE(first(code).sequence_flags & 0x200) << code;
        EXPECT_GE(key_count(first(code)), 1) << code;
    }
    for (int code = 0; code <= action_horse_last; ++code) {
        if (!is_fall_action(code)) continue;
        EXPECT_TRUE(first(code).sequence_flags & 0x200) << code;
        // A fall needs its first key in place, not just some key: -1 here would mean it has none.
        EXPECT_GE(first(code).blend_values[0], 0.0f) << code;
    }
    EXPECT_FLOAT_EQ(first(0).blend_values[0], -1.0f) << "standing has no keys";
}
