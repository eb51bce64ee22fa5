// Conversations over one table of dialog lines: which lines apply, repeated lines, automatic lines,
// the texts, the voice-overs and the end of a talk.
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Module_folders.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/Localisation.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <memory>

namespace {

// Writes a table of dialog lines out as text, reads it back through load_dialog_lines and then
// talks over the result. The fixture gives every test a temporary working folder, a new Game and
// the shared table; the loaded lines sit in the shared conversation until TearDown clears them. A
// test calls start with a state, lets collect_player_choices gather what the player may say, and
// passes one of those choices to choose_line. The state numbers link the lines: a line applies in
// its in state and leads to its out state.
constexpr std::uint32_t any = any_partner_troop;
constexpr std::uint32_t player = speaker_player;

// The fields stand in the order in which dialog_file writes them.
struct Line {
    const char* id;
    // A troop number or any_partner_troop in the low part, combined by bitwise or with flags for
    // the player, automatic lines, repeats or a party template.
    std::uint32_t speaker;
    std::uint32_t in;
    std::vector<Op> condition;
    // Underscores stand for spaces, because the fields in the file are separated by spaces:
    // "Well_met." is shown as "Well met."
    const char* text;
    std::uint32_t out;
    std::vector<Op> consequence;
    const char* voice = "NO_VOICEOVER";
};

// conversation.txt in its text form, version 2.
std::string dialog_file(const std::vector<Line>& lines) {
    // The line count comes before the lines and has to match them, as the reader checks it against
    // what the file can hold.
    std::string text = "dialogsfile version 2\n" + std::to_string(lines.size()) + "\n";
    for (const Line& l : lines)
        text += std::string(l.id) + " " + std::to_string(l.speaker) + " " + std::to_string(l.in) + " " +
                block_text(l.condition) + " " + l.text + " " + std::to_string(l.out) + " " +
                block_text(l.consequence) + " " + l.voice + "\n";
    return text;
}

// The table every test talks over. State 0 greets; 1 offers the repeated lines; 2 and 3 the
// automatic player line and what follows it; 4 the template line; 5 says goodbye; 7 offers 2000
// lines; 8 and 9 lead to 7 and 2.
const std::vector<Line> table = {
    {"dlg_greet", any, 0, {}, "Well_met.", 1, {}},
    {"dlg_numbers",
     player | repeat_hundred | any,
     1,
     {{op_store_repeat_object, {reg(0)}}},
     "Number_{reg0}",
     2,
     {{op_store_repeat_object, {reg(0)}}}},
    {"dlg_only_even",
     player | repeat_hundred | any,
     1,
     {{op_store_repeat_object, {reg(0)}}, {op_modulo, {reg(0), 2}}, {op_equal, {reg(0), 0}}},
     "Even",
     2,
     {}},
    {"dlg_auto", player | speaker_automatic | any, 2, {}, "I_go_on.", 3, {}},
    {"dlg_after_a", player | any, 3, {}, "First", 5, {}},
    {"dlg_after_b", player | any, 3, {}, "Second", 5, {{op_set_script_flag_word, {1}}}},
    {"dlg_template", speaker_party_template | 3, 4, {}, "Template_line", 5, {}},
    {"dlg_troop", 7, 4, {}, "Troop_line", 5, {}},
    {"dlg_bye", player | any, 5, {}, "Farewell", conversation_end_state, {}},
    {"dlg_thousand", player | repeat_thousand | any, 7, {}, "T", 5, {}},
    // Partner lines that lead into the states whose first lines are the player's: taking the
    // partner's lines takes lines of any speaker.
    {"dlg_to_thousands", any, 8, {}, "Count_with_me.", 7, {}},
    {"dlg_to_auto", any, 9, {}, "Go_on.", 2, {}},
    {"dlg_thousand_2", player | repeat_thousand | any, 7, {}, "U", 5, {}},
};

class Conversations : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        // Saved before the folder changes, so that TearDown can go back to it.
        previous_folder = std::filesystem::current_path();
        folder = make_temp_dir("talk");
        // The voice-over paths are relative, so the working folder decides which sound files are
        // found.
        std::filesystem::current_path(folder);
        current_module_path = "Modules/M/";
        current_language_code = "en";
        // A new Game for each test keeps pending actions, the script flag word and parties from
        // carrying over to the next one.
        game_session().set_game(std::make_unique<Game>());
        load(table);
    }
    void TearDown() override {
        // The conversation outlives the fixture, so its lines and their count are emptied
        // together.
        conversation.lines.clear();
        conversation.line_count = 0;
        current_module_path.clear();
        std::filesystem::current_path(previous_folder);
        Script_test::TearDown();
    }
    static void load(const std::vector<Line>& lines) {
        qorIO_text_stream stream;
        stream.buffer = dialog_file(lines).c_str();
        stream.file_name = "conversation.txt";
        const std::uint32_t version = read_module_file_header_for_test(stream);
        load_dialog_lines(stream, version);
    }
    // Skips the two words "dialogsfile" and "version" and reads the number after them, which
    // leaves the stream at the line count, where load_dialog_lines begins.
    static std::uint32_t read_module_file_header_for_test(qorIO_Stream& stream) {
        qorString word;
        std::uint32_t version = 0;
        stream.read_string(word);
        stream.read_string(word);
        stream.read_uint(version);
        return version;
    }
    // Valid only after collect_player_choices, which fills the choices and their count.
    std::vector<std::string> choice_texts() const {
        std::vector<std::string> texts;
        for (int i = 0; i < conversation.choice_count; ++i)
            texts.push_back(conversation.choice_text(i).c_str());
        return texts;
    }
    std::filesystem::path previous_folder;
    std::string folder;
};

TEST_F(Conversations, RepeatedLinesGiveOneChoicePerObjectWithItsOwnText) {
    conversation.start(7, -1, -1, 0, 1);
    EXPECT_EQ(conversation.get_current_text(), "Well met.");
    EXPECT_EQ(conversation.state, 1);
    EXPECT_EQ(conversation.get_speaker_troop(), 7);
    // 100 lines from dlg_numbers and 50 from dlg_only_even, whose condition passes for even
    // objects only. The assertion ends the test on a wrong count, before the fixed indexes below
    // are used.
    ASSERT_EQ(conversation.collect_player_choices(), 150);
    const std::vector<std::string> texts = choice_texts();
    EXPECT_EQ(texts[0], "Number 0");
    EXPECT_EQ(texts[99], "Number 99");
    EXPECT_EQ(texts[100], "Even");
    // The even lines begin at index 100 with object 0, so index 101 holds object 2 and index 149
    // holds 49 * 2 = 98.
    EXPECT_EQ(conversation.choices[101].repeat_object, 2);
    EXPECT_EQ(conversation.choices[149].repeat_object, 98);

    // The condition of dlg_only_even turns register 0 into a remainder of 0 or 1, so the
    // consequence of dlg_numbers stores the chosen object again for the text to read "Number 42".
    conversation.choose_line(conversation.choices[42]);
    EXPECT_EQ(current_game->repeat_object, 42);
    EXPECT_EQ(conversation.current_repeat_object, 42);
    EXPECT_EQ(conversation.get_current_text(), "Number 42");
    EXPECT_EQ(conversation.get_speaker_troop(), current_game->player_troop);
    EXPECT_EQ(conversation.get_listener_troop(), 7);
}

TEST_F(Conversations, ChoicesStopAt1024) {
    // State 8 holds a partner line leading to 7; starting in 7 itself would take a player line at
    // once.
    conversation.start(7, -1, -1, 8, 1);
    ASSERT_EQ(conversation.collect_player_choices(), max_dialog_choices);
    EXPECT_EQ(conversation.choice_text(999), "T");
    EXPECT_EQ(conversation.choice_text(1000), "U");
    // The first line fills indexes 0 to 999, which leaves 24 places for the second: its objects 0
    // to 23.
    EXPECT_EQ(conversation.choices[1023].repeat_object, 23);
}

TEST_F(Conversations, AFirstAutomaticPlayerLineIsTakenAndTheNextListShown) {
    conversation.start(7, -1, -1, 9, 1);
    EXPECT_EQ(conversation.get_current_text(), "Go on.");
    EXPECT_EQ(conversation.collect_player_choices(), 2);
    EXPECT_EQ(choice_texts(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(conversation.state, 3);
    EXPECT_EQ(conversation.get_current_text(), "I go on.");

    current_game->pending_actions.push_back({9, 0});
    conversation.choose_line(conversation.choices[1]);
    EXPECT_TRUE(current_game->pending_actions.empty()) << "choosing a line empties the pending actions";
    EXPECT_EQ(current_game->script_flag_word, 1) << "the consequence ran";
    current_game->pending_actions.push_back({9, 0});
    // The end code comes from the pending action while there is one. Choosing the farewell below
    // empties the list again, and the code is then 1.
    EXPECT_EQ(conversation.end_code(), 9);
    EXPECT_EQ(conversation.collect_player_choices(), 1);
    conversation.choose_line(conversation.choices[0]);
    EXPECT_EQ(conversation.state, conversation_end_state);
    EXPECT_EQ(conversation.end_code(), 1);
}

TEST_F(Conversations, TemplateLinesNeedThePartnerPartyAndItsTemplate) {
    // Troop 1 also rules out dlg_troop, which asks for troop 7, so no line of state 4 is left.
    conversation.start(1, -1, -1, 4, 1);
    EXPECT_EQ(conversation.current_line, -1) << "no partner party: the template line never matches";

    const int id = current_game->parties.allocate();
    current_game->parties.get(id).party_template = 3;
    conversation.start(1, -1, id, 4, 1);
    EXPECT_EQ(conversation.get_current_text(), "Template line");

    // With template 4 the first line of the state no longer matches, and the search goes on to the
    // troop line.
    current_game->parties.get(id).party_template = 4;
    conversation.start(7, -1, id, 4, 1);
    EXPECT_EQ(conversation.get_current_text(), "Troop line");
}

TEST_F(Conversations, TakingThePartnersLinesTakesAnyFirstLine) {
    // Two lines are taken in this one call: state 2 leads to 3, and "First" leads on to 5.
    conversation.start(7, -1, -1, 2, 1);
    EXPECT_EQ(conversation.state, 5) << "the automatic player line, then the first of state 3";
    EXPECT_EQ(conversation.get_current_text(), "First");
}

TEST_F(Conversations, NoCurrentLineGivesError) {
    // A default choice names no line of the table.
    conversation.choose_line(Dialog_choice{});
    EXPECT_EQ(conversation.get_current_text(), "Error");
    EXPECT_EQ(conversation.current_line, -1);
}

TEST_F(Conversations, VoiceOverOfTheModuleWinsAndNoVoiceoverGivesNone) {
    write_file(folder + "/Modules/M/Sounds/Voiceovers/en/both.ogg", "m");
    write_file(folder + "/Sounds/Voiceovers/en/both.ogg", "g");
    write_file(folder + "/Sounds/Voiceovers/en/game.ogg", "g");
    // This load replaces the table from SetUp, so the indexes below count from line "a".
    load({{"a", any, 0, {}, "x", 1, {}, "both.ogg"},
          {"b", any, 0, {}, "x", 1, {}, "game.ogg"},
          {"c", any, 0, {}, "x", 1, {}, "missing.ogg"},
          {"d", any, 0, {}, "x", 1, {}, "NO_VOICEOVER"}});
    // both.ogg exists in the module's folder and in the game's, and the module's path is kept.
    EXPECT_EQ(conversation.lines[0].voice_over, "Modules/M/Sounds/Voiceovers/en/both.ogg");
    EXPECT_EQ(conversation.lines[1].voice_over, "Sounds/Voiceovers/en/game.ogg");
    // A named file found in neither folder leaves the path empty, just as NO_VOICEOVER does.
    EXPECT_TRUE(conversation.lines[2].voice_over.is_empty());
    EXPECT_TRUE(conversation.lines[3].voice_over.is_empty());
    EXPECT_EQ(conversation.lines[0].condition.name, "dialog condition: a");
    EXPECT_EQ(conversation.lines[3].consequence.name, "dialog consequence: d");
}

TEST_F(Conversations, ALineCountTheFileCannotHoldIsFatal) {
    qorIO_text_stream stream;
    // The text starts at the count, since the version is passed in directly. It claims five
    // million lines but holds the words of one, without a voice-over.
    stream.buffer = "5000000 dlg 1 0 0 t 1 0";
    stream.file_name = "conversation.txt";
    try {
        load_dialog_lines(stream, 1);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        // rfind with position 0 matches only at the start, so the message may go on after this
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid count of dialog lines in file conversation.txt", 0),
                  0u);
    }
}

} // namespace
