#include "qor/core/qorError.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

TEST(Format_text, CutsAtBufferSizeAndAlwaysTerminates) {
    char buffer[8];
    EXPECT_EQ(format_text(buffer, sizeof buffer, "%d", 1234567), 7);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(format_text(buffer, sizeof buffer, "%s", "123456789"), -1);
    EXPECT_STREQ(buffer, "1234567");
}

TEST(Fatal_error, MessageIsCutTo511Characters) {
    const std::string long_text(600, 'x');
    try {
        fatal_error("%s", long_text.c_str());
        FAIL() << "fatal_error returned";
    } catch (const Fatal_error_exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string(511, 'x'));
    }
}
