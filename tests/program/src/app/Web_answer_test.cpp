// The bundled module's receiving script shows what a web request answered.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/multiplayer/Master_server.h"
#include "qor/core/App_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> posted;

TEST(Web_answer, TheBundledScriptPostsTheAnswer) {
    Bundled_module_session session;
    session.install_hooks();
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the content generator is not part of this build";
#endif
    ASSERT_TRUE(session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()));
    posted.clear();
    message_log.post_game_message = [](const char* text, std::uint32_t) { posted.emplace_back(text); };
    queue_http_reply("12|word|-7");
    deliver_http_replies();
    EXPECT_NE(std::find(posted.begin(), posted.end(), "Web answer: word 12"), posted.end());
    reset_program_services();
}

} // namespace
