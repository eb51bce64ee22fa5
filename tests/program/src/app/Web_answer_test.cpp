// The bundled module's receiving script shows what a web request answered.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/multiplayer/Master_server.h"
#include "qor/core/App_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Queues a reply as if a web request had been answered, delivers it to the opened module's scripts
// and searches the UI history for the resulting line.
TEST(Web_answer, TheBundledScriptPostsTheAnswer) {
    Bundled_module_session session;
    session.install_hooks();
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the content generator is not part of this build";
#endif
    ASSERT_TRUE(session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()));
    const bool was_enabled = UI_manager.ui_enabled;
    UI_manager.ui_enabled = true;
    // Lines left from opening the session can't satisfy the search below.
    UI_manager.history.clear();
    // The expected line puts the second field before the first, "word 12", and leaves out -7.
    queue_http_reply("12|word|-7");
    deliver_http_replies();
    std::vector<std::string> lines;
    for (const qorString& line : UI_manager.history)
        lines.emplace_back(line.c_str());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Web answer: word 12"), lines.end());
    UI_manager.ui_enabled = was_enabled;
}

} // namespace
