// The program context: what its null providers answer, and how a provider is put in and taken out.
#include "program/src/services/Null_providers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> unlocked;

class Noting_achievements : public Null_achievement_service {
  public:
    void unlock_achievement(int achievement) override { unlocked.push_back(achievement); }
};

class Pressed_key : public Null_input_service {
  public:
    bool key_pressed(int key_code) override { return key_code == 63; }
};

} // namespace

// What a run without the program gets: no module, no language templates, no input, no report, the
// start going on past the language question, and the machine's own processors and locale.
TEST(Program_context, StartsWithTheNullProviders) {
    const Program_context context;
    EXPECT_STREQ(context.module().module_name(), "");
    EXPECT_FALSE(context.module().module_exists("Native"));
    EXPECT_FALSE(context.module().set_current_module("Native"));
    EXPECT_FALSE(context.module().restore_module_data()) << "nothing restored: nothing to say so";
    std::string failed = "kept";
    EXPECT_FALSE(context.language().export_language_templates(true, failed));
    EXPECT_EQ(failed, "kept");
    EXPECT_FALSE(context.input().key_down(1));
    EXPECT_FALSE(context.input().key_pressed(1));
    EXPECT_FALSE(context.input().gamepad_poll());
    EXPECT_NE(context.dialogs().language_question(), 1) << "1 would end the program";
    EXPECT_EQ(context.system().build_system_report(), "");
    EXPECT_EQ(context.system().process_affinity_mask(), system_affinity_mask());
    EXPECT_NE(context.system().process_affinity_mask(), 0u);
    EXPECT_EQ(context.system().user_locale(), environment_locale());
}

TEST(Program_context, RoutesToTheInstalledProviderUntilItIsReset) {
    Program_context context;
    Noting_achievements achievements;
    Pressed_key input;
    unlocked.clear();
    context.set_achievements(achievements);
    context.set_input(input);
    context.achievements().unlock_achievement(20);
    EXPECT_EQ(unlocked, std::vector<int>{20});
    EXPECT_TRUE(context.input().key_pressed(63));
    EXPECT_FALSE(context.input().key_pressed(64));
    EXPECT_FALSE(context.input().key_down(63)) << "what the provider leaves is the null one's";

    context.reset();
    context.achievements().unlock_achievement(21);
    EXPECT_EQ(unlocked, std::vector<int>{20}) << "the null provider unlocks nothing";
    EXPECT_FALSE(context.input().key_pressed(63));
}
