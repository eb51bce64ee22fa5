/*
 * Tests global objects whose lifetime is run by the program context: they are made together, ended
 * in reverse order, and can be remade singly. The objects write "+x" when built and "-x" when
 * destroyed to log strings, which the tests clear and then compare to prove the order. All tests
 * share the one context, so each test that ends it makes it again before it returns.
 */
#include "qor/core/Context_parts.h"

#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include <string>

namespace {

// The logs are plain globals outside the context, so they keep their text while parts are ended
// and made.
std::string context_test_log;
int context_test_made = 0;

template <char Tag> struct Logged_object {
    // The counter is never reset, so a new serial shows that an object was really built again,
    // even though it sits at the same address.
    Logged_object() : serial(++context_test_made) { context_test_log += std::string("+") + Tag; }
    ~Logged_object() { context_test_log += std::string("-") + Tag; }
    int serial;
    int value = 0;
};

Context_object<Logged_object<'a'>> context_test_part_a("test part a");
// Parts without a dependency are made in the order they are added, so swapping these two
// definitions would break the expected "+a+b".
Context_object<Logged_object<'b'>> context_test_part_b("test part b");

// Two parts added in the wrong order for their objects: the first points into the second's, so it names
// the second as the part it is made after.
std::string context_order_log;

template <char Tag> struct Ordered_object {
    Ordered_object() { context_order_log += std::string("+") + Tag; }
    ~Ordered_object() { context_order_log += std::string("-") + Tag; }
};

// The declaration lets part c take a reference to part d before d is defined, which sets up the
// wrong order on purpose.
extern Context_object<Ordered_object<'d'>> context_test_part_d;
Context_object<Ordered_object<'c'>> context_test_part_c("test part c", context_test_part_d);
Context_object<Ordered_object<'d'>> context_test_part_d("test part d");

} // namespace

// The reference binds at compile time to the storage, not to a finished object. It therefore stays
// usable across remakes, but may be read through only while the part is made.
constinit Logged_object<'a'>& context_test_a = context_test_part_a.storage.object;
constinit Logged_object<'b'>& context_test_b = context_test_part_b.storage.object;

TEST(Context_parts, TheTestProgramMakesEveryPartBeforeTheFirstTest) {
    EXPECT_TRUE(context_test_part_a.made());
    EXPECT_TRUE(context_test_part_b.made());
    EXPECT_STREQ(context_test_part_a.name(), "test part a");
}

TEST(Context_parts, ARemadeContextEndsTheLastMadeFirstAndStartsEveryObjectAfresh) {
    context_test_a.value = 7;
    context_test_b.value = 8;
    const int a_before = context_test_a.serial;
    const int b_before = context_test_b.serial;
    context_test_log.clear();

    remake_program_context();

    // Part b was made last and so ends first. With serials 1 and 2 before, a and b would come back
    // as 3 and 4.
    EXPECT_EQ(context_test_log, "-b-a+a+b");
    EXPECT_EQ(context_test_a.value, 0);
    EXPECT_EQ(context_test_b.value, 0);
    EXPECT_GT(context_test_a.serial, a_before);
    EXPECT_GT(context_test_b.serial, b_before);
    EXPECT_NE(context_test_a.serial, context_test_b.serial);
}

TEST(Context_parts, OnePartRemadeLeavesTheOthersAsTheyWere) {
    context_test_b.value = 5;
    context_test_a.value = 4;
    context_test_log.clear();

    context_test_part_a.remake();

    EXPECT_EQ(context_test_log, "-a+a");
    EXPECT_EQ(context_test_a.value, 0);
    EXPECT_EQ(context_test_b.value, 5);
}

TEST(Context_parts, AnEndedContextIsMadeOnceHoweverOftenItIsAskedFor) {
    end_program_context();
    EXPECT_FALSE(context_test_part_a.made());
    EXPECT_FALSE(context_test_part_b.made());
    context_test_log.clear();
    end_program_context(); // nothing is made: nothing ends twice

    make_program_context();
    make_program_context();
    EXPECT_EQ(context_test_log, "+a+b");

    // A part remade while the context was ended still ends with it.
    end_program_context();
    // Remaking a part that is not made just builds it. The context must still end it, although
    // make_program_context has not run since the last end.
    context_test_part_b.remake();
    context_test_log.clear();
    end_program_context();
    EXPECT_EQ(context_test_log, "-b");
    make_program_context();
    EXPECT_TRUE(context_test_part_a.made() && context_test_part_b.made());
}

TEST(Context_parts, AScopeMakesTheContextAndEndsIt) {
    end_program_context();
    {
        Program_context_scope scope;
        EXPECT_TRUE(context_test_part_a.made());
    }
    EXPECT_FALSE(context_test_part_a.made());
    // The scope leaves the context ended, and the following tests expect it made.
    make_program_context();
}

TEST(Context_parts, APartIsMadeAfterThePartItPointsIntoAndEndedBeforeIt) {
    end_program_context();
    context_order_log.clear();
    make_program_context();
    EXPECT_EQ(context_order_log, "+d+c");
    context_order_log.clear();
    end_program_context();
    EXPECT_EQ(context_order_log, "-c-d");

    // Asked for alone, it still finds the other part made first.
    context_order_log.clear();
    // Both parts are ended here, so remaking c has to make d first. The make_program_context call
    // after it finds both made and adds nothing to the log.
    context_test_part_c.remake();
    EXPECT_EQ(context_order_log, "+d+c");
    make_program_context();
    EXPECT_EQ(context_order_log, "+d+c");
}

TEST(Context_parts, AnObjectThatIsNotMadeCannotBeReached) {
#if defined(__SANITIZE_ADDRESS__)
    end_program_context();
    // Only the address is taken, so the check itself does not touch the poisoned bytes.
    EXPECT_TRUE(__asan_address_is_poisoned(&context_test_a.value));
    EXPECT_TRUE(__asan_address_is_poisoned(&context_test_b.serial));
    make_program_context();
    EXPECT_FALSE(__asan_address_is_poisoned(&context_test_a.value));
    // The part is already made, so this ends and rebuilds it; its storage must be open again
    // afterwards.
    context_test_part_b.remake();
    EXPECT_FALSE(__asan_address_is_poisoned(&context_test_b.serial));
#else
    GTEST_SKIP() << "only the address sanitizer guards the storage of an ended part";
#endif
}
