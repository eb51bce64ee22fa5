/*
 * Exercises the string class from its buffer up: storage and growth, the cursor, comparison,
 * appending, editing, tokenising and the checks on bad indices. A string starts with a buffer
 * inside the object and moves to the heap when the text and its terminator no longer fit, so many
 * tests run on both sides of that border. The cursor is a public position that the token readers
 * advance; assignment sets it, while editing leaves it where it was, even past the end of the
 * text. Exact capacities are part of what is tested, so a change to the growth rules will break
 * several tests at once.
 */
#include "qor/core/qorString.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes the length from the string itself, so zero bytes inside the text are kept and compared.
std::string text(const qorString& s) {
    return std::string(s.c_str(), static_cast<std::size_t>(s.length()));
}

// The characters are inline exactly when their address falls within the bytes of the object
// itself.
bool uses_inline_buffer(const qorString& s) {
    const auto* begin = reinterpret_cast<const char*>(&s);
    return s.c_str() >= begin && s.c_str() < begin + sizeof s;
}

// Reads once more after the blanks run out, so the list ends with an empty token whenever the end
// is reached. The result of skip_blanks decides when to stop, because an empty token can also come
// from a pair of quotes. The guard ends the loop if the cursor ever fails to advance.
std::vector<std::string> all_tokens(qorString& s) {
    std::vector<std::string> tokens;
    qorString token;
    for (int guard = 0; guard < 100; ++guard) {
        const bool more = s.skip_blanks();
        s.read_token(token);
        tokens.push_back(text(token));
        if (!more) break;
    }
    return tokens;
}

} // namespace

// ---- storage and growth

TEST(qorString_storage, StaysInlineUpTo127CharactersThenGrowsByTheRule) {
    qorString s;
    EXPECT_EQ(s.get_capacity(), 128);
    EXPECT_STREQ(s.c_str(), "");
    for (int i = 0; i < 127; ++i)
        s.append_char('a');
    EXPECT_EQ(s.get_capacity(), 128);
    EXPECT_TRUE(uses_inline_buffer(s));

    // Candidates 129, 256, 256: the maximum is a multiple of 8 and still gains 8.
    s.append_char('b');
    EXPECT_EQ(s.get_capacity(), 264);
    EXPECT_FALSE(uses_inline_buffer(s));
    EXPECT_EQ(text(s), std::string(127, 'a') + "b");

    // Each new capacity is twice the old one, and being a multiple of 8 already it gains another
    // 8: 264 gives 528 + 8 = 536, then 1080, then 2168.
    std::vector<int> capacities;
    while (s.length() < 1100) {
        s.append_char('c');
        if (capacities.empty() || capacities.back() != s.get_capacity())
            capacities.push_back(s.get_capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{264, 536, 1080, 2168}));
}

TEST(qorString_storage, GrowAndReserveEmptyRoundDifferently) {
    struct Case {
        int n;
        int grown;    // capacity after grow(n) on an inline string
        int reserved; // capacity after reserve_empty(n) on an inline string
    };
    // Both make room for n characters and a terminator, and they part when the size is already a
    // multiple of 8. For 1007 the need is 1008: reserve_empty keeps that, while grow goes on to
    // 1016. For 1000 the need is 1001, and both round up to 1008.
    const Case cases[] = {{0, 128, 128},   {127, 128, 128},    {128, 264, 256},
                          {200, 264, 256}, {1000, 1008, 1008}, {1007, 1016, 1008}};
    for (const Case& c : cases) {
        qorString g("keep");
        g.grow(c.n);
        EXPECT_EQ(g.get_capacity(), c.grown) << c.n;
        EXPECT_STREQ(g.c_str(), "keep") << c.n;

        qorString r("text");
        r.reserve_empty(c.n);
        EXPECT_EQ(r.get_capacity(), c.reserved) << c.n;
        // The text goes only when the buffer had to be replaced.
        EXPECT_STREQ(r.c_str(), c.reserved == 128 ? "text" : "") << c.n;
    }
}

TEST(qorString_storage, ConstructionReservesWhileAppendingGrows) {
    const std::string t128(128, 'x');
    qorString built(t128.c_str());
    // Building from text follows the reserve rule and gets 256; reaching the same 128 characters
    // by appending would give 264.
    EXPECT_EQ(built.get_capacity(), 256);
    EXPECT_EQ(text(built), t128);

    const std::string t300(300, 'y');
    qorString source(t300.c_str());
    qorString copy(source);
    // 301 bytes rounded up to a multiple of 8. The copy is sized by the text and doesn't depend on
    // the capacity of its source.
    EXPECT_EQ(copy.get_capacity(), 304);
    EXPECT_EQ(text(copy), t300);

    qorString empty_text("");
    EXPECT_EQ(empty_text.length(), 0);
    EXPECT_EQ(qorString(nullptr).length(), 0);
}

// The second argument of erase is a count, so 500 - 400 leaves 100 characters. The heap buffer
// stays in use even for a text that would fit inline again.
TEST(qorString_storage, CapacityNeverShrinks) {
    qorString s(std::string(500, 'z').c_str());
    const int capacity = s.get_capacity();
    s.erase(10, 400);
    EXPECT_EQ(s.length(), 100);
    s.assign_c_string("short");
    s.clear();
    EXPECT_EQ(s.get_capacity(), capacity);
    EXPECT_STREQ(s.c_str(), "");
}

// Short texts are copied without the library call, longer ones with it: every length on both sides
// of the seams, into an empty string, over a longer text, over a heap buffer (kept), and from inside
// the string's own text, ahead of or over the bytes being written.
TEST(qorString_storage, AssignCopiesEveryLengthExactly) {
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::string expected;
        for (int k = 0; k < n; ++k)
            expected += static_cast<char>('a' + k % 26);
        qorString source(expected.c_str());
        source.cursor = n / 2;
        qorString fresh;
        fresh.assign(source);
        EXPECT_EQ(text(fresh), expected);
        EXPECT_EQ(fresh.cursor, n / 2);
        // The longer text leaves stale characters behind the copied ones, so strlen would run on
        // past n if the terminator were not written.
        qorString longer(std::string(60, '#').c_str());
        longer.assign(source);
        EXPECT_EQ(text(longer), expected);
        EXPECT_EQ(std::strlen(longer.c_str()), static_cast<std::size_t>(n)); // terminated
        qorString heap(std::string(300, '#').c_str());
        const int capacity = heap.get_capacity();
        heap.assign(source);
        EXPECT_EQ(text(heap), expected);
        EXPECT_EQ(heap.get_capacity(), capacity);
        // The source bytes lie inside the buffer being overwritten. With from = 3 and n = 10,
        // bytes 3 to 12 are read while 0 to 9 are written, so the copy has to cope with overlap.
        for (int from : {0, 1, 3, 9}) {
            qorString own((std::string(static_cast<std::size_t>(from), '-') + expected).c_str());
            own.assign_c_string(own.c_str() + from);
            EXPECT_EQ(text(own), expected) << "from " << from;
        }
    }
}

namespace {

// Every way a string's buffer is made, as a copy's source and as its target.
enum class Made { fresh, moved_from, inline_text, grown, reserved, heap_moved_in, heap_cut_short };

// A string whose buffer was made the given way, holding garbage past its text where it can.
std::unique_ptr<qorString> made(Made how) {
    auto s = std::make_unique<qorString>();
    switch (how) {
    case Made::fresh:
        break;
    case Made::moved_from: {
        *s = std::string(60, '#').c_str();
        // The taker carries the text away and is destroyed at the end of this block, so the string
        // that remains must not depend on it.
        qorString taker(std::move(*s));
        break;
    }
    case Made::inline_text: // a text, then a shorter one, so the bytes past its end are not zero
        *s = std::string(90, '#').c_str();
        s->erase(5, 80);
        break;
    case Made::grown:
        s->grow(1000);
        break;
    case Made::reserved:
        s->reserve_empty(1000);
        break;
    case Made::heap_moved_in: {
        qorString heap(std::string(300, '#').c_str());
        *s = std::move(heap);
        // Clearing keeps the adopted heap buffer, which leaves an empty string with old bytes
        // still behind its end.
        s->clear();
        break;
    }
    case Made::heap_cut_short:
        *s = std::string(300, '#').c_str();
        // Leaves three characters in a heap buffer, a short text that didn't start out inline.
        s->erase(3, 297);
        break;
    }
    return s;
}

constexpr Made every_made[] = {Made::fresh,    Made::moved_from,    Made::inline_text,   Made::grown,
                               Made::reserved, Made::heap_moved_in, Made::heap_cut_short};

} // namespace

// Short texts move as one fixed block: from and into every kind of buffer, on both sides of the
// block's size and of the inline capacity, with zero bytes inside, and onto itself. Under the address
// checker a block read past any buffer fails here.
TEST(qorString_storage, AssignCopiesTheTextItsTerminatorAndCursorFromAnyBuffer) {
    for (int n : {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 30, 31, 32, 33, 63, 64, 127, 128, 300}) {
        for (bool zero_bytes_inside : {false, true}) {
            std::string expected;
            // A zero byte goes in at positions 2, 7, 12 and so on. A copy that looked for the
            // terminator would stop at the first of them, so the text has to travel by its length.
            for (int k = 0; k < n; ++k)
                expected += zero_bytes_inside && k % 5 == 2 ? '\0' : static_cast<char>('A' + k % 26);
            for (Made source_made : every_made) {
                for (Made target_made : every_made) {
                    SCOPED_TRACE(testing::Message() << "length " << n << ", zero bytes " << zero_bytes_inside
                                                    << ", source " << static_cast<int>(source_made)
                                                    << ", target " << static_cast<int>(target_made));
                    const auto source = made(source_made);
                    const int source_capacity = source->get_capacity();
                    source->clear(); // the garbage past the text stays
                    source->append_bytes(expected.data(), n);
                    // Room for n characters means a capacity above n, because the terminator needs
                    // a byte too. Such an append has to stay in the buffer under test, or the case
                    // would no longer cover it.
                    if (n < source_capacity) EXPECT_EQ(source->get_capacity(), source_capacity);
                    source->cursor = n / 3;

                    const auto target = made(target_made);
                    const int capacity = target->get_capacity();
                    target->assign(*source);
                    EXPECT_EQ(text(*target), expected);
                    EXPECT_EQ(target->c_str()[n], 0);
                    EXPECT_EQ(target->cursor, n / 3);
                    // A target that already has room keeps its buffer and capacity; otherwise the
                    // new capacity must exceed n to hold the terminator.
                    if (n < capacity)
                        EXPECT_EQ(target->get_capacity(), capacity);
                    else
                        EXPECT_GT(target->get_capacity(), n);
                    EXPECT_EQ(text(*source), expected); // the source is left as it was
                    EXPECT_EQ(source->cursor, n / 3);
                    target->append_char('!'); // the text goes on as one that was built by appends
                    EXPECT_EQ(text(*target), expected + "!");
                }
                const auto own = made(source_made);
                own->clear();
                own->append_bytes(expected.data(), n);
                const int own_capacity = own->get_capacity();
                own->cursor = n / 2;
                // Self-assignment must be harmless: source and target share one buffer, so freeing
                // or clearing it before the copy would lose the text.
                own->assign(*own);
                EXPECT_EQ(text(*own), expected);
                EXPECT_EQ(own->c_str()[n], 0);
                EXPECT_EQ(own->cursor, n / 2);
                EXPECT_EQ(own->get_capacity(), own_capacity);
            }
        }
    }
}

// The cursor is left alone, so after clearing 200 characters it still stands at 100, beyond the
// empty text. read_token rejects such a cursor, so set it back before reading tokens from a string
// that is being refilled.
TEST(qorString_storage, ClearKeepsTheBufferAndTheCursor) {
    for (int n : {0, 5, 31, 32, 200}) {
        SCOPED_TRACE(n);
        qorString s(std::string(static_cast<std::size_t>(n), 'q').c_str());
        const int capacity = s.get_capacity();
        s.cursor = n / 2;
        s.clear();
        EXPECT_EQ(s.length(), 0);
        EXPECT_TRUE(s.is_empty());
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(s.get_capacity(), capacity);
        EXPECT_EQ(s.cursor, n / 2);
        s.append_c_string("after");
        EXPECT_STREQ(s.c_str(), "after");
    }
}

TEST(qorString_storage, MoveTakesTextAndCursorAndLeavesSourceEmpty) {
    // Ten characters travel out of the inline buffer and 300 on the heap, so both ways of moving
    // are covered.
    for (int size : {10, 300}) {
        qorString a(std::string(static_cast<std::size_t>(size), 'm').c_str());
        a.cursor = 7;
        qorString b(std::move(a));
        EXPECT_EQ(b.length(), size);
        EXPECT_EQ(b.cursor, 7);
        // Reading the source after the move is intended: the class promises an empty, usable
        // string, and the append below relies on it.
        EXPECT_EQ(a.length(), 0);
        EXPECT_STREQ(a.c_str(), "");
        qorString c;
        c = std::move(b);
        EXPECT_EQ(text(c), std::string(static_cast<std::size_t>(size), 'm'));
        EXPECT_EQ(c.cursor, 7);
        a.append_c_string("reusable");
        EXPECT_STREQ(a.c_str(), "reusable");
    }
}

TEST(qorString_storage, ReadFromFileReplacesTextWithTheBytesRead) {
    const std::string path = make_temp_dir("str") + "/in.bin";
    // The explicit length of 6 is needed because the bytes contain a zero, at which a plain
    // literal would end.
    write_file(path, std::string("ab\0cd\xff", 6));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    qorString s("old contents");
    s.cursor = 3;
    // The limit of 100 is larger than the file, so the return value is the number of bytes
    // actually read. The old text was longer, which makes the terminator check below meaningful.
    EXPECT_EQ(s.read_from_file(f, 100), 6);
    std::fclose(f);
    EXPECT_EQ(text(s), std::string("ab\0cd\xff", 6));
    EXPECT_EQ(s.c_str()[6], 0);
    EXPECT_EQ(s.cursor, 3);
}

// ---- cursor rules of the assigning operations

TEST(qorString_cursor, OnlyAssigningOperationsSetIt) {
    qorString source("one two three");
    source.cursor = 4;

    qorString copied(source);
    EXPECT_EQ(copied.cursor, 0);

    qorString assigned;
    assigned.assign(source);
    EXPECT_EQ(assigned.cursor, 4);
    qorString op_assigned;
    op_assigned = source;
    EXPECT_EQ(op_assigned.cursor, 4);

    assigned.assign_c_string("x");
    EXPECT_EQ(assigned.cursor, 0);

    qorString other("!");
    // Set to a value other than 4 so that the check below shows which side concat takes its cursor
    // from: the left one.
    other.cursor = 1;
    qorString joined = source.concat(other);
    EXPECT_EQ(text(joined), "one two three!");
    EXPECT_EQ(joined.cursor, 4);
    qorString keyed = source.concat_int(-3);
    EXPECT_EQ(text(keyed), "one two three-3");
    EXPECT_EQ(keyed.cursor, 4);

    // Everything else leaves it alone, even when the text changes under it.
    source.append_c_string(" four");
    source.erase(0, 2);
    source.insert_char(0, 'X');
    source.to_upper();
    source.clear();
    EXPECT_EQ(source.cursor, 4);
    // The text is empty by now, so this also shows that a range past the end is accepted; a
    // substring starts with its cursor at 0.
    EXPECT_EQ(source.substring(0, 3).cursor, 0);
}

// ---- comparison

TEST(qorString_compare, EqualityAndPrefixes) {
    qorString empty;
    qorString other_empty;
    qorString abc("abc");
    EXPECT_TRUE(empty.equals(other_empty));
    EXPECT_TRUE(empty.equals_c_string(""));
    EXPECT_FALSE(abc.equals_c_string(""));
    EXPECT_FALSE(empty.equals_c_string("a"));
    EXPECT_TRUE(abc.equals_c_string("abc"));
    EXPECT_FALSE(abc.equals_c_string("abcd"));
    EXPECT_TRUE(abc.differs_from_c_string("abd"));
    EXPECT_FALSE(abc.equals(qorString("ab")));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc == qorString("abc"));

    EXPECT_TRUE(abc.starts_with(""));
    EXPECT_TRUE(abc.starts_with("ab"));
    EXPECT_TRUE(abc.starts_with("abc"));
    EXPECT_FALSE(abc.starts_with("abcd"));
    EXPECT_FALSE(abc.starts_with("b"));
    EXPECT_TRUE(abc.starts_with(qorString("a")));
}

// ---- appending

TEST(qorString_append, NumbersInDecimal) {
    qorString s;
    s.append_uint(4294967295u).append_char(' ');
    s.append_int(INT_MIN).append_char(' ');
    s.append_int64(INT64_MIN).append_char(' ');
    s.append_ulong(4294967295u).append_char(' ');
    s.append_int(0);
    EXPECT_EQ(text(s), "4294967295 -2147483648 -9223372036854775808 4294967295 0");
}

// The bytes must be copied before the old buffer is released, or they would be read from freed
// memory. The lengths go 200, 400, 700 and 1400, and the last assignment keeps the five characters
// from position 1395 on.
TEST(qorString_append, BytesFromItsOwnBufferSurviveReallocation) {
    // Each step replaces the heap buffer that its source bytes live in.
    qorString s(std::string(200, 'q').c_str());
    s.append(s);
    EXPECT_EQ(text(s), std::string(400, 'q'));
    s.append_bytes(s.c_str() + 100, 300);
    EXPECT_EQ(s.length(), 700);
    s.insert(0, s);
    EXPECT_EQ(text(s), std::string(1400, 'q'));
    s.assign_c_string(s.c_str() + 1395);
    EXPECT_EQ(text(s), "qqqqq");
}

// The count is clipped to what is left after the source's cursor, and the return value is the
// number actually taken. Of the 50 asked for, just "ef" remains, so 2 comes back and the cursor
// rests at the end.
TEST(qorString_append, FromCursorMovesTheSourceCursorAndStopsAtItsEnd) {
    qorString source("abcdef");
    source.cursor = 1;
    qorString target("x");
    EXPECT_EQ(target.append_from_cursor(source, 3), 3);
    EXPECT_EQ(text(target), "xbcd");
    EXPECT_EQ(source.cursor, 4);
    EXPECT_EQ(target.append_from_cursor(source, 50), 2);
    EXPECT_EQ(text(target), "xbcdef");
    EXPECT_EQ(source.cursor, 6);
}

// ---- editing and searching

TEST(qorString_edit, EraseInsertAndSubstring) {
    qorString s("0123456789");
    s.erase(7, 100);
    EXPECT_EQ(text(s), "0123456");
    s.erase(1, 2);
    EXPECT_EQ(text(s), "03456");
    // erase takes a start and a count, erase_range a start and an exclusive end: 1 and 3 remove
    // the two characters at positions 1 and 2.
    s.erase_range(1, 3);
    EXPECT_EQ(text(s), "056");
    s.insert(1, qorString("ab"));
    EXPECT_EQ(text(s), "0ab56");
    // Position 5 is the length of the text, so inserting there is allowed and works as an append.
    s.insert_char(5, '!');
    s.insert_char(0, '^');
    EXPECT_EQ(text(s), "^0ab56!");

    // Inserting grows as cutting, appending the insert and appending the tail would: 264, then 536.
    qorString big(std::string(100, 't').c_str());
    // The text is first cut to 50, then reaches 250 characters and needs 251 bytes, which gives
    // 264. The tail brings it to 300, which gives 2 x 264 + 8 = 536.
    big.insert(50, qorString(std::string(200, 'i').c_str()));
    EXPECT_EQ(big.get_capacity(), 536);
    EXPECT_EQ(text(big), std::string(50, 't') + std::string(200, 'i') + std::string(50, 't'));

    const qorString t("hello world");
    // The second argument is an exclusive end, not a count. It is clipped to the text, and an end
    // at or before the start gives an empty string.
    EXPECT_EQ(text(t.substring(6, 100)), "world");
    EXPECT_EQ(text(t.substring(0, 5)), "hello");
    EXPECT_EQ(text(t.substring(5, 5)), "");
    EXPECT_EQ(text(t.substring(8, 3)), "");
}

TEST(qorString_edit, Searches) {
    const qorString s("a.b.c/needle.x");
    EXPECT_EQ(s.find_char('.'), 1);
    EXPECT_EQ(s.find_char('.', 2), 3);
    EXPECT_EQ(s.find_char('#'), -1);
    EXPECT_EQ(s.find_char_reverse('.'), 12);
    // The end of the range is exclusive, so the dot at 12 is passed over and the one at 3 is
    // found. Starting at 4 leaves no dot in the range.
    EXPECT_EQ(s.find_char_reverse('.', 0, 12), 3);
    EXPECT_EQ(s.find_char_reverse('.', 4, 12), -1);
    EXPECT_EQ(s.find(qorString("needle")), 6);
    EXPECT_EQ(s.find(qorString("needle"), 7), -1);
    EXPECT_EQ(s.find(qorString("x"), 13), 13);
}

// Upper and lower case change the letters a to z and A to Z alone. Bytes such as 0xE9 and 0xC9, a
// letter pair in Latin-1, must stay as they are, whatever the locale.
TEST(qorString_edit, CaseAndBlanksTouchOnlyTheirAsciiBytes) {
    qorString s("ab_c \xe9Z\xc9z");
    s.to_upper();
    EXPECT_EQ(text(s), "AB_C \xe9Z\xc9Z");
    s.to_lower();
    EXPECT_EQ(text(s), "ab_c \xe9z\xc9z");
    s.underscores_to_spaces();
    EXPECT_EQ(text(s), "ab c \xe9z\xc9z");
    s.spaces_to_underscores();
    EXPECT_EQ(text(s), "ab_c_\xe9z\xc9z");

    qorString cap("word");
    cap.capitalize();
    EXPECT_EQ(text(cap), "Word");
    qorString no_cap("\xe9t\xe9");
    no_cap.capitalize();
    EXPECT_EQ(text(no_cap), "\xe9t\xe9");

    qorString trimmed("  \tx y\n  ");
    trimmed.trim_blanks();
    // trim_blanks removes spaces alone and stops at the tab and the newline, unlike skip_blanks,
    // which passes over those too.
    EXPECT_EQ(text(trimmed), "\tx y\n");
    qorString blanks("     ");
    blanks.trim_blanks();
    EXPECT_EQ(text(blanks), "");
}

// Digits are gathered until a character that doesn't belong, and the value so far is stored even
// when the result is false: "1-2" gives 1 and "-7x" gives -7. Carriage returns and newlines are
// skipped anywhere, a minus counts just in front, and an empty text or a lone minus passes as 0.
TEST(qorString_edit, ToInt) {
    struct Case {
        const char* input;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"", true, 0},          {"-12\r\n", true, -12},
        {"1\r2\n3", true, 123}, {"1-2", false, 1},
        {"+5", false, 0},       {"4 2", false, 4},
        {"-", true, 0},         {"-7x", false, -7},
        {"\xb3", false, 0},     {"2147483647", true, INT_MAX},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a call that leaves it unwritten is noticed.
        int out = 99;
        EXPECT_EQ(qorString(c.input).to_int(out), c.ok) << c.input;
        EXPECT_EQ(out, c.value) << c.input;
    }
}

// A '<' without a closing '>' stays as text. The second method stops at the first image tag and
// keeps it and everything after it, as in "xy<img src>z". Its match is case-sensitive, so "<IMG
// x>" is stripped like any other tag.
TEST(qorString_edit, StripTags) {
    struct Case {
        const char* input;
        const char* all;
        const char* before_image;
    };
    const Case cases[] = {
        {"a<b>c<d", "ac<d", "ac<d"},
        {"x<b>y<img src>z", "xyz", "xy<img src>z"},
        {"<i>plain</i>", "plain", "plain"},
        {"no tags", "no tags", "no tags"},
        {"a>b<", "a>b<", "a>b<"},
        {"a<img>", "a", "a<img>"},
        {"<IMG x>y", "y", "y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(qorString(c.input).strip_tags()), c.all) << c.input;
        EXPECT_EQ(text(qorString(c.input).strip_tags_before_image()), c.before_image) << c.input;
    }
}

// With the flag "1" encoding starts after the first question mark, so "p?q r" keeps its '?' and a
// text without one comes back unchanged, spaces included. An empty or null flag encodes from the
// start. Bytes above 0x7F pass through as they are.
TEST(qorString_edit, UrlEncoded) {
    struct Case {
        const char* input;
        const char* flag;
        const char* expected;
    };
    const Case cases[] = {
        {"a b", "", "a%20b"},
        {"p?q r", "1", "p?q%20r"},
        {"p?q r", "", "p%3Fq%20r"},
        {"no question mark", "1", "no question mark"},
        {"", "", ""},
        {"Az09\xc3\xa9/&\n", nullptr, "Az09\xc3\xa9%2F%26%0A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(qorString(c.input).url_encoded(c.flag)), c.expected) << c.input;
}

// The number of pieces is one more than the number of separators, so an empty text still gives one
// empty piece.
TEST(qorString_edit, SplitKeepsEmptyPieces) {
    struct Case {
        const char* input;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"", {""}},
        {",x,", {"", "x", ""}},
        {"whole", {"whole"}},
    };
    for (const Case& c : cases) {
        int count = -1;
        auto pieces = qorString(c.input).split(',', count);
        // Stops the test on a wrong count, since the loop below would otherwise index past the
        // expected pieces.
        ASSERT_EQ(count, static_cast<int>(c.pieces.size())) << c.input;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(text(pieces[i]), c.pieces[static_cast<std::size_t>(i)]) << c.input;
    }
}

// ---- tokenising

TEST(qorString_tokens, QuotedAndBareTokens) {
    qorString s("  \"a b\" c");
    EXPECT_EQ(all_tokens(s), (std::vector<std::string>{"a b", "c", ""}));

    qorString unclosed("x \"rest of it");
    EXPECT_EQ(all_tokens(unclosed), (std::vector<std::string>{"x", "rest of it", ""}));

    qorString lines("\tone\r\ntwo\n\"\"three");
    EXPECT_EQ(all_tokens(lines), (std::vector<std::string>{"one", "two", "", "three", ""}));
}

// Where char is signed these bytes are negative, so a plain "at most a space" comparison would
// take them for blanks.
TEST(qorString_tokens, HighBytesAreNeverBlanks) {
    qorString s("\xa0x \xff\x85y \xa0");
    EXPECT_EQ(all_tokens(s), (std::vector<std::string>{"\xa0x", "\xff\x85y", "\xa0", ""}));

    qorString blanks(" \t\r\n ");
    EXPECT_FALSE(blanks.skip_blanks());
    EXPECT_EQ(blanks.cursor, 5);
    qorString high(" \x80");
    EXPECT_TRUE(high.skip_blanks());
    EXPECT_EQ(high.cursor, 1);
}

TEST(qorString_tokens, CursorStopsOnTheBlankAfterABareToken) {
    qorString s("ab cd");
    qorString token;
    s.read_token(token);
    EXPECT_EQ(s.cursor, 2);
    // No skip_blanks is needed in between, as read_token passes over leading blanks itself. The
    // token must be complete before the target is overwritten, because here the target is the text
    // being read.
    s.read_token(s); // reading into itself replaces the text with the token
    EXPECT_EQ(text(s), "cd");
}

TEST(qorString_tokens, BufferTakesAtMost8192Characters) {
    // Static, so that a buffer of this size doesn't take up stack space.
    static char buffer[qorString::token_buffer_size];
    qorString s((" 12 \"q t\" " + std::string(9000, 'k') + " end").c_str());
    int count = -1;
    s.read_token_to_buffer(buffer, count);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(buffer, "12");
    s.read_token_to_buffer(buffer, count);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(buffer, "q t");

    s.read_token_to_buffer(buffer, count);
    // A longer token arrives in parts: the 9000 characters come as 8192 and then 808, and the next
    // read continues where this one stopped. On the full read the string in the buffer ends after
    // 8191 characters while the count says 8192.
    EXPECT_EQ(count, 8192);
    EXPECT_EQ(std::string(buffer), std::string(8191, 'k'));
    s.read_token_to_buffer(buffer, count);
    EXPECT_EQ(count, 9000 - 8192);
    s.read_token_to_buffer(buffer, count);
    EXPECT_STREQ(buffer, "end");
    s.read_token_to_buffer(buffer, count);
    // A count of 0 with an empty buffer is what a caller gets at the end of the text.
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(buffer, "");
}

// ---- programming errors

TEST(qorString_assertions, IndexAndCursorOutsideTheText) {
    qorString s("abc");
    EXPECT_EQ(s.char_at(2), 'c');
    s.char_ref(0) = 'X';
    EXPECT_STREQ(s.c_str(), "Xbc");
    // Position 3 holds the terminator and is already out of range. Both indices must fail with the
    // same condition in the message, so a negative one is caught by that check as well.
    for (int i : {3, -1}) {
        try {
            (void)s.char_at(i);
            // Reached just when char_at fails to throw.
            FAIL() << i;
        } catch (const Fatal_error_exception& e) {
            EXPECT_NE(std::string(e.what()).find("i<str_length"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(s.char_ref(3), Fatal_error_exception);
    qorString token;
    // One past the end of a three-character text. A cursor equal to the length is still valid and
    // reads an empty token.
    s.cursor = 4;
    EXPECT_THROW(s.read_token(token), Fatal_error_exception);
}
