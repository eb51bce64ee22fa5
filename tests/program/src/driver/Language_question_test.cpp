/*
 * Runs the start-up question that offers to switch to Turkish, and then a real restart of the
 * program. The Question tests queue a player's actions in a scripted dialog backend before they
 * call run_language_question, then compare its answer with what Recording_services noted in the
 * file-level variables. Those variables outlive a test, so the fixture resets them. The last test
 * starts a real second process, which reports its command line back through a file.
 */
#include "program/src/driver/Language_question.h"

#include "program/src/services/Null_providers.h"
#include "qor/core/Localisation.h"
#include "tests/support/Child_process.h"
#include "tests/support/Fresh_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string language = "en";
std::vector<std::string> saved;
int restarts = 0;

struct Recording_services : Null_language_question_services {
    // The prefix proves that a text came through this service: the Null services further down show
    // the bare key instead.
    qorString get_text(const char* key) override { return qorString((std::string("T:") + key).c_str()); }
    const char* language_code() override { return language.c_str(); }
    void set_language(const char* code) override {
        // The new code is also what language_code() reports from now on, so a caller that asks
        // again after saving sees the change.
        language = code;
        saved.push_back(code);
    }
    bool restart_program() override {
        ++restarts;
        return true;
    }
};

struct Question : ::testing::Test {
    platform::Scripted_dialog_backend backend;
    Recording_services services;
    void SetUp() override {
        language = "en";
        saved.clear();
        restarts = 0;
    }
    // Must be called before run_language_question, which takes its actions from this script. The
    // -1 says that no list item goes with the press.
    void press(int id) { backend.script.push_back({platform::Dialog_action_kind::pressed, id, -1}); }
};

} // namespace

TEST_F(Question, yes_saves_turkish_restarts_and_ends_start_up) {
    press(language_question_yes);
    EXPECT_EQ(run_language_question(backend, services), language_question_yes);
    EXPECT_EQ(saved, std::vector<std::string>{"tr"});
    EXPECT_EQ(restarts, 1);
    const platform::Dialog_form& shown = backend.shown_forms.front();
    EXPECT_EQ(shown.title, "");
    EXPECT_EQ(shown.find(language_question_text)->text, "T:ui_switch_to_turkish_explanation");
    EXPECT_EQ(shown.find(language_question_yes)->text, "T:ui_switch_to_turkish_yes");
    EXPECT_EQ(shown.find(language_question_no)->text, "T:ui_switch_to_turkish_no");
}

TEST_F(Question, no_or_closing_goes_on_without_a_change) {
    press(language_question_no);
    EXPECT_EQ(run_language_question(backend, services), language_question_no);
    // A close request carries control 0 rather than a button's id, yet the answer must be the same
    // as for No.
    backend.script.push_back({platform::Dialog_action_kind::close_requested, 0, -1});
    EXPECT_EQ(run_language_question(backend, services), language_question_no);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(restarts, 0);
}

TEST_F(Question, yes_without_a_change_of_language_does_not_restart) {
    // Turkish is already in use here, so saving it changes nothing and a restart would be
    // pointless. The answer is still Yes.
    language = "tr";
    press(language_question_yes);
    EXPECT_EQ(run_language_question(backend, services), language_question_yes);
    EXPECT_EQ(restarts, 0);
}

// With no language tables behind it the answer still ends start-up, and the language stays.
TEST_F(Question, yes_with_nothing_behind_it_ends_start_up_in_the_same_language) {
    Null_language_question_services nothing;
    // A copy of the characters, so that a change to the global during the question would show in
    // the comparison below.
    const std::string before = current_language_code.c_str();
    press(language_question_yes);
    EXPECT_EQ(run_language_question(backend, nothing), language_question_yes);
    EXPECT_EQ(backend.shown_forms.front().find(language_question_yes)->text, "ui_switch_to_turkish_yes");
    EXPECT_STREQ(current_language_code.c_str(), before.c_str());
}

struct Restart_program : Fresh_context_test {};

// The program started again runs only this body (its environment, taken from the test's, says so): it
// writes the command line it was started with where the test asked, whole or not at all.
const bool restarted_program_registered =
    register_child_body("restarted program", [](const std::string& marker) {
        // Linux ends each argument in this file with a zero byte, hence the binary mode and the
        // iterators, which read past such bytes.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string command_line{std::istreambuf_iterator<char>(in), {}};
        const std::string partial = marker + ".part";
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before the rename makes it visible under the name the test polls for.
        std::ofstream(partial, std::ios::binary) << command_line;
        std::filesystem::rename(partial, marker);
    });

TEST_F(Restart_program, starts_its_own_executable_again_without_arguments) {
    ASSERT_TRUE(restarted_program_registered);
    const std::string marker = make_temp_dir("restart") + "/started";
    ::setenv("SORV_TEST_CHILD_BODY", "restarted program", 1);
    ::setenv("SORV_TEST_CHILD_ARGUMENT", marker.c_str(), 1);
    const bool started = restart_program();
    ::unsetenv("SORV_TEST_CHILD_BODY");
    ::unsetenv("SORV_TEST_CHILD_ARGUMENT");
    // Checked only after both variables are unset, because a failed ASSERT leaves the test at once
    // and would let later child processes inherit them.
    ASSERT_TRUE(started);
    // The new process is the program's own, on its own: the test waits for its note, up to a minute.
    for (int waited = 0; waited < 6000 && !std::filesystem::exists(marker); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker, std::ios::binary);
    ASSERT_TRUE(in) << "the program did not start again";
    const std::string command_line{std::istreambuf_iterator<char>(in), {}};
    // The zero byte is added as a character, since a string built from a literal stops at the
    // first one. Any further argument would make the text longer than this.
    EXPECT_EQ(command_line, std::string("/proc/self/exe") + '\0') << "the executable, and no argument";
}
