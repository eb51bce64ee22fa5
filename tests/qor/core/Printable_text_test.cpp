#include "qor/core/Printable_text.h"

#include <gtest/gtest.h>

TEST(Printable_text, ControlBytesAndBrokenUtf8AreEscapedAndLongTextsCut) {
    struct Case {
        std::string text;
        std::size_t max_length;
        std::string shown;
    } cases[] = {
        {"meshes", 64, "meshes"},
        {"\xFF\xFF\xFF\x7Fr", 64, "\\xFF\\xFF\\xFF\\x7Fr"},
        {std::string("a\0b\n", 4), 64, "a\\x00b\\x0A"},
        {"Mod\xC3\xBC"
         "le",
         64,
         "Mod\xC3\xBC"
         "le"},                               // whole UTF-8 stays as it is
        {"\xC3(", 64, "\\xC3("},              // a lead byte without its continuation
        {"\xE2\x82\xAC", 2, "\\xE2\\x82..."}, // a sequence the cut breaks is escaped
        {std::string(70, 'x'), 64, std::string(64, 'x') + "..."},
        {"", 64, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable_text(c.text, c.max_length), c.shown) << c.shown;
}
