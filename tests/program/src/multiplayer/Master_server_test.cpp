/*
 * Follows a web request from start_http_request, through a worker that stores the reply, to
 * deliver_http_replies, against a small local server. A stored reply has no effect until it is
 * delivered; delivery splits it at the bars, fills the registers and runs the receiving script.
 * The tests therefore start, wait in replies_arrive and then deliver, in that order. The waiting
 * replies and the noted script runs are shared between tests, so the fixture empties both.
 */
#include "program/src/multiplayer/Master_server.h"
#include "tests/platform/http/Http_test_server.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include "program/src/data/Game_session.h"
#include "qor/core/App_globals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const std::vector<Session_module_scripts::Web_answer>& script_calls = Session_module_scripts::web_answers;

// Waits until the workers have stored count replies.
bool replies_arrive(std::size_t count) {
    // 500 rounds of 10 ms give up after about 5 seconds, so a reply that never comes fails the
    // test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        if (waiting_http_replies().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Web_fetch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Delivery goes before the clearing, because a reply left waiting runs the script and
        // would add a call to the list.
        deliver_http_replies();
        Session_module_scripts::web_answers.clear();
    }
    void TearDown() override { deliver_http_replies(); }
    // The module's web answer script notes every run in script_calls.
    Session_module_scripts scripts;
    Http_test_server server;
};

TEST_F(Web_fetch, ReplyFieldsFillTheRegistersAndRunTheReceivingScript) {
    // Numbers and texts are counted apart: 12 and -7 land in registers 0 and 1, and the word
    // between them in string register 0.
    server.answer_body("/score", "12|word|-7");
    start_http_request(server.base() + "/score");
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    ASSERT_EQ(script_calls.size(), 1u);
    EXPECT_EQ(script_calls[0].integers, 2);
    EXPECT_EQ(script_calls[0].texts, 1);
    EXPECT_EQ(script_calls[0].register_0, 12) << "the registers are filled before the script runs";
    EXPECT_EQ(script_calls[0].text_0, "word");
    EXPECT_EQ(game_session().registers[0], 12);
    EXPECT_EQ(game_session().registers[1], -7);
    EXPECT_STREQ(game_session().string_registers[0].c_str(), "word");
    EXPECT_TRUE(waiting_http_replies().empty());

    // A failed fetch: one text field.
    start_http_request("http://127.0.0.1:1/");
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    ASSERT_EQ(script_calls.size(), 2u);
    EXPECT_EQ(script_calls[1].integers, 0);
    EXPECT_EQ(script_calls[1].texts, 1);
    EXPECT_EQ(script_calls[1].text_0, "ERROR");
    EXPECT_STREQ(game_session().string_registers[0].c_str(), "ERROR");
    EXPECT_EQ(fetch_url("file:///etc/hostname"), "ERROR");
}

TEST_F(Web_fetch, FieldsPastTheRegistersAndNumbersWithBlanksAreKeptApart) {
    // The fields are 0 to 129, then a blank with 5, then an empty one after the last bar. Numbers
    // 128 and 129 find no register.
    std::string many;
    for (int i = 0; i < 130; ++i)
        many += std::to_string(i) + "|";
    many += " 5|";
    server.answer_body("/many", many);
    start_http_request(server.base() + "/many");
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    ASSERT_EQ(script_calls.size(), 1u);
    EXPECT_EQ(script_calls[0].integers, 128) << "at most 128 registers";
    EXPECT_EQ(script_calls[0].texts, 2) << "\" 5\" and the empty last field are texts";
    EXPECT_EQ(game_session().registers[127], 127);
    EXPECT_STREQ(game_session().string_registers[0].c_str(), " 5");
}

TEST_F(Web_fetch, AFullQueueOfEightMakesTheWorkerWait) {
    server.answer_body("/n", "1");
    for (int i = 0; i < 9; ++i)
        start_http_request(server.base() + "/n");
    ASSERT_TRUE(replies_arrive(8));
    // The pause gives the ninth reply time to overfill the queue if nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waiting_http_replies().size(), 8u) << "the ninth waits for room";
    deliver_http_replies();
    EXPECT_EQ(script_calls.size(), 8u);
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    EXPECT_EQ(script_calls.size(), 9u);
    EXPECT_EQ(server.request_lines().size(), 9u);
}

} // namespace
