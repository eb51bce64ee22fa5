// The sound and music rows: what reaches the music picker, the channel a script sound leaves, and
// the rows that change nothing.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Script_variables.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"

namespace {

// The sound manager and the two counts are globals, so this fixture sets them up before each test
// and puts them back afterwards.
class Sound_opcodes : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        sound_manager.reset();
        // Track ids 0 to 2 and, with the count below, sound ids 0 and 1 are valid. The tests use 3
        // and 5 as the bad ids.
        music_track_count = 3;
        sound_kind_table.count = 2;
        game_session().set_game(std::make_unique<Game>());
    }
    void TearDown() override {
        sound_manager.reset();
        music_track_count = 0;
        sound_kind_table.count = 0;
        Script_test::TearDown();
    }
    // Takes a list, so that a later statement can read what an earlier one in the same block left
    // behind.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
};

TEST_F(Sound_opcodes, MusicPickerRequests) {
    // The operands are the track and then the mode.
    EXPECT_TRUE(run({{op_play_track, {2, 3}}}));
    EXPECT_EQ(sound_manager.requested_track, -1) << "mode 3 changes nothing";
    EXPECT_TRUE(run({{op_play_track, {2, 1}}, {op_play_cue_track, {1}}}));
    EXPECT_EQ(sound_manager.requested_track, 2);
    EXPECT_EQ(sound_manager.request_mode, 1);
    EXPECT_EQ(sound_manager.requested_cue, 1);
    EXPECT_TRUE(run({{op_set_music_situation, {0x24}}, {op_set_music_culture, {0x8}}}));
    EXPECT_EQ(sound_manager.music_situation, 0x24u);
    EXPECT_EQ(sound_manager.music_culture, 0x8u);
    EXPECT_TRUE(run({{op_set_music_culture, {0}}}));
    EXPECT_EQ(sound_manager.music_culture, 0u) << "0 lets every culture fit";
    // Track 3 is one past the last. The warning must leave the earlier request for track 2
    // standing.
    EXPECT_TRUE(run({{op_play_track, {3, 0}}}));
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 601: Invalid Track ID: 3"), std::string::npos);
    EXPECT_EQ(sound_manager.requested_track, 2);
}

TEST_F(Sound_opcodes, LastChannelSurvivesAFailedSound) {
    // A marker that must survive both failed sounds below. Each failure only reports, and the
    // block goes on to the store statement.
    current_game->last_sound_channel = 6;
    EXPECT_TRUE(run({{op_play_sound_at_position, {5, 0, 0}}, {op_store_last_sound_channel, {reg(1)}}}));
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 599: Invalid Sound ID: 5"), std::string::npos);
    EXPECT_EQ(game_session().registers[1], 6);
    // Sound 1 is valid, but the position register 200 is not, and that too has to be caught before
    // the channel is replaced.
    EXPECT_TRUE(run({{op_play_sound_at_position, {1, 200, 0}}, {op_store_last_sound_channel, {reg(1)}}}));
    EXPECT_NE(log_text().find("SCRIPT ERROR ON OPCODE 599: Invalid Register ID: 200"), std::string::npos);
    EXPECT_EQ(game_session().registers[1], 6);
    // A sound that passes its checks takes the channel over: nothing plays here, so -1.
    EXPECT_TRUE(run({{op_play_sound_at_position, {1, 0, 0}}, {op_store_last_sound_channel, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], -1);
}

// Channel numbers on both sides of the range, -1 and 100000, are passed over without a log line.
TEST_F(Sound_opcodes, StoppingNoChannelDoesNothing) {
    EXPECT_TRUE(
        run({{op_stop_sound_channel, {-1}}, {op_stop_sound_channel, {100000}}, {op_stop_all_sounds, {1}}}));
    EXPECT_EQ(log_text(), "");
}

} // namespace
