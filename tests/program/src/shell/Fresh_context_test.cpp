// A test built on the fresh-context fixture meets the null providers and empty program services, whatever
// the test before it installed and left.
#include "program/src/services/Null_providers.h"
#include "program/src/services/Program_context.h"
#include "tests/support/Service_reset.h"
#include "qor/render/Render_hooks.h"
#include "tests/support/Fresh_context.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class Fresh_context : public Fresh_context_test {};

// What an earlier test might leave: its own providers and hooks.
Null_campaign_service left_campaign;
Null_program_start_service left_start_window;
Null_network_service left_network;
struct Left_log : Message_log {
    void post_game_message(const char*, std::uint32_t) override {}
} left_log;

void leave_everything_installed() {
    program_context().set_campaign(left_campaign);
    set_message_log(left_log);
    program_context().set_program_start(left_start_window);
    program_context().set_network(left_network);
}

} // namespace

TEST_F(Fresh_context, StartsAndEndsWithTheNullProvidersAndEmptyServices) {
    const Program_context untouched;
    leave_everything_installed();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            // As the next test's set-up meets what the last one left.
            SetUp();
        } else {
            leave_everything_installed();
            TearDown();
        }
        SCOPED_TRACE(pass == 0 ? "after SetUp" : "after TearDown");
        EXPECT_EQ(&program_context().campaign(), &untouched.campaign());
        EXPECT_NE(dynamic_cast<Null_message_log*>(&message_log()), nullptr);
        EXPECT_EQ(&program_context().program_start(), &untouched.program_start());
        EXPECT_EQ(&program_context().session(), &untouched.session());
        EXPECT_EQ(&program_context().session_scripts(), &untouched.session_scripts());
        EXPECT_EQ(&program_context().host_messages(), &untouched.host_messages());
        EXPECT_EQ(&program_context().client_link(), &untouched.client_link());
    }
}
