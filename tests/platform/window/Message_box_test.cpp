/*
 * Checks where message boxes and questions go when no display is set and when a recording backend
 * takes them. The tests unset DISPLAY and WAYLAND_DISPLAY to reach the standard error path, then
 * compare the captured text exactly. The backend is shared by the whole process and handed over by
 * address, so each test that installs a recorder sets it back to nullptr before the recorder goes
 * out of scope.
 */
#include "platform/window/Message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Message_box, WithoutDisplayTheBoxGoesToStandardError) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    platform::show_message_box("QOR ERROR", "Could not load module", platform::Box_icon::error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QOR ERROR: Could not load module\n");
}

TEST(Message_box, RecordingBackendKeepsRequestsAndCanBeRemoved) {
    platform::Recording_message_box_backend recorder;
    platform::set_message_box_backend(&recorder);
    platform::show_message_box("QOR WARNING", "w", platform::Box_icon::warning);
    platform::set_message_box_backend(nullptr);
    // Stops the test here on a wrong count, because indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].caption, "QOR WARNING");
    EXPECT_EQ(recorder.requests[0].icon, platform::Box_icon::warning);

    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    platform::show_message_box("A", "b", platform::Box_icon::information);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "A: b\n");
    // Still 1: the second box went to standard error, not to the removed recorder.
    EXPECT_EQ(recorder.requests.size(), 1u);
}

TEST(Message_box, QuestionsNeverWaitWithoutADisplay) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::ask_retry_cancel("data.xml", "Unable to load", platform::Box_icon::error),
              platform::Box_answer::cancel);
    EXPECT_EQ(platform::ask_ok_cancel("Edit", "Are you sure?", platform::Box_icon::warning),
              platform::Box_answer::cancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "data.xml: Unable to load\nEdit: Are you sure?\n");

    platform::Recording_message_box_backend recorder;
    // A scripted answer serves one question. The first call takes retry; the second finds the list
    // used up and gets cancel.
    recorder.answers = {platform::Box_answer::retry};
    platform::set_message_box_backend(&recorder);
    EXPECT_EQ(platform::ask_retry_cancel("c", "t", platform::Box_icon::error), platform::Box_answer::retry);
    EXPECT_EQ(platform::ask_retry_cancel("c", "t", platform::Box_icon::error), platform::Box_answer::cancel);
    recorder.answers = {platform::Box_answer::ok};
    EXPECT_EQ(platform::ask_ok_cancel("c", "t", platform::Box_icon::warning), platform::Box_answer::ok);
    EXPECT_EQ(platform::ask_ok_cancel("c", "t", platform::Box_icon::warning), platform::Box_answer::cancel);
    platform::set_message_box_backend(nullptr);
    // Two questions of each kind reached the recorder; the two asked before it was installed are
    // not counted.
    EXPECT_EQ(recorder.questions.size(), 4u);
    EXPECT_TRUE(recorder.requests.empty());
}
