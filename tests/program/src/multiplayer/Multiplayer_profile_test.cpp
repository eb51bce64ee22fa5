/*
 * Tests the reading and writing of the multiplayer profiles file, both as bytes in memory and as a
 * file on disk. A second writer, kept in this test code, lays out any format version field by
 * field, so the real writer and reader are checked against something other than each other. Sample
 * builders fill profiles and server entries with known values, which the tests look for again
 * after a read. The first five tests work purely on bytes; the last two go through a session and
 * the real file path, which they delete and recreate, so they share state on disk and in the
 * engine log and must not run at the same time.
 */
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Multiplayer_session.h"

#include "platform/system/User_folders.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Fills fields with values other than zero, so a field that the reader skips shows up against its
// default. The number n sets entries apart: n = 2 gives ping 42 and port 7242.
Server_entry sample_entry(int n) {
    Server_entry e;
    e.address = ("10.0.0." + std::to_string(n)).c_str();
    e.ping = 40 + n;
    e.port = 7240 + n;
    e.map_id = 3;
    e.map_type_id = 5;
    // Eight different bytes, so a truncated value, swapped halves or a wrong byte order would
    // change the result.
    e.reserved = 0x1122334455667788LL;
    e.server_name = "Marsh";
    e.module_name = "Native";
    e.map_name = "Ford";
    e.map_type_name = "Siege";
    e.players = 4;
    e.max_players = 20;
    e.has_password = 1;
    e.dedicated = 1;
    e.multiplayer_version = 800;
    e.module_version = 1012;
    e.last_answer_time = 2.5f;
    e.query_count = 6;
    // The negative number checks that settings keep their sign through the file.
    e.module_settings = {1, -2, 3};
    return e;
}

Multiplayer_profile sample_profile(const char* name) {
    Multiplayer_profile p(qorString(name), 1);
    p.banner = 7;
    p.face_code[0] = 0xAAu;
    // With all 64 bits set, a word that passes through a narrower type on its way would come back
    // different.
    p.face_code[3] = 0xFFFFFFFFFFFFFFFFull;
    p.favourites = {sample_entry(1), sample_entry(2)};
    p.server_source = 2;
    p.last_shown = {sample_entry(3)};
    // Words run from 1 to 8, so none equals the default of 0 and a shifted word is noticed.
    for (int i = 0; i < 8; ++i)
        p.filter_words[i] = static_cast<std::uint32_t>(i + 1);
    return p;
}

// A file of an older version, laid out field by field as that version has it.
void write_legacy_entry(qorIO_binary_stream& s, const Server_entry& e, std::uint32_t v) {
    // The order of these writes is the format itself. Changing it, or one of the version limits,
    // makes the byte comparison with the real writer fail or feeds the reader files that no
    // version has.
    s.write_string(e.address);
    s.write_uint(static_cast<std::uint32_t>(e.ping));
    s.write_int(e.port);
    s.write_int(e.map_id);
    // The 64-bit value sits between the two map numbers, not at the end, so from version 8 on
    // everything after it moves by eight bytes.
    if (v > 7) s.write_int64(e.reserved);
    s.write_int(e.map_type_id);
    for (const qorString* t : {&e.server_name, &e.module_name, &e.map_name, &e.map_type_name})
        s.write_string(*t);
    for (int w : {e.players, e.max_players, e.has_password, e.dedicated})
        s.write_uint(static_cast<std::uint32_t>(w));
    if (v > 4) {
        s.write_uint(static_cast<std::uint32_t>(e.multiplayer_version));
        s.write_uint(static_cast<std::uint32_t>(e.module_version));
    }
    if (v > 9) {
        s.write_float(e.last_answer_time);
        s.write_uint(static_cast<std::uint32_t>(e.query_count));
    }
    // The settings arrived in version 4, before the two version numbers of version 5, yet they
    // stand last in the entry. A version 4 entry therefore goes straight from the dedicated flag
    // to the settings count.
    if (v >= 4) {
        s.write_int(static_cast<std::int32_t>(e.module_settings.size()));
        for (int x : e.module_settings)
            s.write_int(x);
    }
}

// Builds a whole file in memory: version, current index and profile count, then the profiles. The
// version given here decides which fields appear, both in the profile and, through
// write_legacy_entry, in each of its server entries. Version 1 leaves only the name and the face
// code of a profile.
std::string legacy_file(std::uint32_t v, std::int32_t current, const std::vector<Multiplayer_profile>& list) {
    qorIO_binary_stream s;
    s.write_uint(v);
    s.write_int(current);
    s.write_int(static_cast<std::int32_t>(list.size()));
    for (const Multiplayer_profile& p : list) {
        s.write_string(p.profile_name);
        if (v > 5) s.write_uint(static_cast<std::uint32_t>(p.gender));
        if (v > 6) s.write_int(p.banner);
        for (std::uint64_t w : p.face_code)
            s.write_uint64(w);
        if (v > 1) {
            s.write_int(static_cast<std::int32_t>(p.favourites.size()));
            for (const Server_entry& e : p.favourites)
                write_legacy_entry(s, e, v);
        }
        if (v > 2) {
            s.write_uint(p.server_source);
            s.write_int(static_cast<std::int32_t>(p.last_shown.size()));
            for (const Server_entry& e : p.last_shown)
                write_legacy_entry(s, e, v);
        }
        if (v >= 9)
            for (std::uint32_t w : p.filter_words)
                s.write_uint(w);
    }
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

// Uses non-fatal checks, so one run reports every field that differs and not just the first.
void expect_same_entry(const Server_entry& a, const Server_entry& b) {
    EXPECT_STREQ(a.address.c_str(), b.address.c_str());
    EXPECT_EQ(a.ping, b.ping);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.map_id, b.map_id);
    EXPECT_EQ(a.map_type_id, b.map_type_id);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_STREQ(a.server_name.c_str(), b.server_name.c_str());
    EXPECT_STREQ(a.module_name.c_str(), b.module_name.c_str());
    EXPECT_STREQ(a.map_name.c_str(), b.map_name.c_str());
    EXPECT_STREQ(a.map_type_name.c_str(), b.map_type_name.c_str());
    EXPECT_EQ(a.players, b.players);
    EXPECT_EQ(a.max_players, b.max_players);
    EXPECT_EQ(a.has_password, b.has_password);
    EXPECT_EQ(a.dedicated, b.dedicated);
    EXPECT_EQ(a.multiplayer_version, b.multiplayer_version);
    EXPECT_EQ(a.module_version, b.module_version);
    // Exact comparison is fine here: the float is stored and read back, never calculated, and 2.5
    // has an exact binary form.
    EXPECT_EQ(a.last_answer_time, b.last_answer_time);
    EXPECT_EQ(a.query_count, b.query_count);
    EXPECT_EQ(a.module_settings, b.module_settings);
}

// Reads a little-endian 32-bit word by starting at the highest byte and shifting down to the
// lowest: 0A 00 00 00 gives 10. The cast to an unsigned byte matters, since a signed char such as
// FF would otherwise spread ones over the upper bits. The caller must make sure four bytes exist
// at the offset.
std::uint32_t word_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

TEST(Profiles_file, NewestVersionRoundTripsEveryField) {
    const std::vector<Multiplayer_profile> written = {sample_profile("Ayla"), sample_profile("Brann")};
    // Current index 1 points at the second profile, so it cannot be confused with a default of 0
    // or -1.
    const std::string bytes = write_profiles_bytes(written, 1);
    EXPECT_EQ(word_at(bytes, 0), 10u);
    EXPECT_EQ(word_at(bytes, 4), 1u);
    EXPECT_EQ(word_at(bytes, 8), 2u);
    // Written as the format lays version 10 out, the independent writer gives the same bytes.
    EXPECT_EQ(bytes, legacy_file(10, 1, written));

    std::vector<Multiplayer_profile> read;
    std::int32_t current = -1;
    // Fatal checks guard the sizes before the loop indexes into the lists.
    ASSERT_EQ(read_profiles(bytes, read, current), Profiles_read::read);
    EXPECT_EQ(current, 1);
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_STREQ(read[i].profile_name.c_str(), written[i].profile_name.c_str());
        EXPECT_EQ(read[i].gender, 1);
        EXPECT_EQ(read[i].banner, 7);
        EXPECT_EQ(read[i].face_code[0], 0xAAu);
        EXPECT_EQ(read[i].face_code[3], 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(read[i].server_source, 2u);
        EXPECT_EQ(read[i].filter_words[7], 8u);
        ASSERT_EQ(read[i].favourites.size(), 2u);
        ASSERT_EQ(read[i].last_shown.size(), 1u);
        expect_same_entry(read[i].favourites[1], written[i].favourites[1]);
        expect_same_entry(read[i].last_shown[0], written[i].last_shown[0]);
    }
}

TEST(Profiles_file, TwoProfilesWithEmptyListsEndInTwoZeroCountsAndEightWords) {
    std::vector<Multiplayer_profile> list = {Multiplayer_profile(qorString("A"), 0),
                                             Multiplayer_profile(qorString("B"), 1)};
    const std::string bytes = write_profiles_bytes(list, 0);
    // Header 12; each profile: name 4+1, gender, banner, face 32, count, source, count, 8 words.
    const std::size_t record = 5 + 4 + 4 + 32 + 4 + 4 + 4 + 32;
    ASSERT_EQ(bytes.size(), 12 + 2 * record);
    for (std::size_t p = 0; p < 2; ++p) {
        // Offsets are counted back from the end of the record: the eight words take 32 bytes, the
        // second count the 4 before them, then the source, then the first count at 12 before the
        // words. For the first profile, end is 101 and the counts lie at 57 and 65.
        const std::size_t end = 12 + (p + 1) * record;
        EXPECT_EQ(word_at(bytes, end - 32 - 12), 0u) << "first list count";
        EXPECT_EQ(word_at(bytes, end - 32 - 4), 0u) << "second list count";
    }
}

TEST(Profiles_file, OlderVersionsLeaveTheLaterFieldsAtTheirDefaults) {
    const std::vector<Multiplayer_profile> written = {sample_profile("Ayla")};
    // Each flag tells whether the version stores that field; where it is false, the reader must
    // leave the default. The versions picked lie around the points where fields were added, for
    // example 8 has the reserved value but not yet the filter words of 9.
    struct Case {
        std::uint32_t version;
        bool lists, settings, filters, answer_time, reserved, gender, banner;
    };
    // The answer time is false throughout because it is first stored in version 10, which the
    // round trip test covers.
    const Case cases[] = {
        {1, false, false, false, false, false, false, false},
        {3, true, false, false, false, false, false, false},
        {5, true, true, false, false, false, false, false},
        {8, true, true, false, false, true, true, true},
        {9, true, true, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        std::vector<Multiplayer_profile> read;
        std::int32_t current = -1;
        ASSERT_EQ(read_profiles(legacy_file(c.version, 0, written), read, current), Profiles_read::read)
            << c.version;
        ASSERT_EQ(read.size(), 1u);
        const Multiplayer_profile& p = read[0];
        EXPECT_STREQ(p.profile_name.c_str(), "Ayla");
        EXPECT_EQ(p.face_code[3], 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(p.gender, c.gender ? 1 : 0) << c.version;
        // The default banner is -1, not 0, so a reader that merely zeroes missing fields fails
        // here.
        EXPECT_EQ(p.banner, c.banner ? 7 : -1) << c.version;
        EXPECT_EQ(p.favourites.size(), c.lists ? 2u : 0u) << c.version;
        EXPECT_EQ(p.last_shown.size(), c.lists ? 1u : 0u) << c.version;
        EXPECT_EQ(p.filter_words[0], c.filters ? 1u : 0u) << c.version;
        // Version 1 has no lists, so taking the first favourite below would read past the end of
        // an empty vector.
        if (!c.lists) continue;
        const Server_entry& e = p.favourites[0];
        EXPECT_STREQ(e.map_type_name.c_str(), "Siege");
        EXPECT_EQ(e.module_settings.size(), c.settings ? 3u : 0u) << c.version;
        EXPECT_EQ(e.last_answer_time, c.answer_time ? 2.5f : 0.0f) << c.version;
        EXPECT_EQ(e.query_count, c.answer_time ? 6 : 0) << c.version;
        EXPECT_EQ(e.reserved, c.reserved ? 0x1122334455667788LL : 0) << c.version;
        EXPECT_EQ(e.multiplayer_version, c.version > 4 ? 800 : 0) << c.version;
    }
}

TEST(Profiles_file, CurrentIndexIsClampedToTheProfilesRead) {
    const std::vector<Multiplayer_profile> three = {sample_profile("A"), sample_profile("B"),
                                                    sample_profile("C")};
    struct Case {
        std::int32_t stored;
        std::size_t count;
        std::int32_t expected;
    };
    // An index past the end goes to the last profile (5 of 3 gives 2), a negative one to the first
    // (-4 of 3 gives 0), and an empty list gives -1 whatever was stored.
    const Case cases[] = {{5, 3, 2}, {1, 3, 1}, {-4, 3, 0}, {0, 0, -1}, {-4, 0, -1}, {3, 0, -1}};
    for (const Case& c : cases) {
        const std::vector<Multiplayer_profile> list(three.begin(),
                                                    three.begin() + static_cast<long>(c.count));
        std::vector<Multiplayer_profile> read;
        // Starts at 99, a value no case expects, so a reader that never sets the index is caught.
        std::int32_t current = 99;
        ASSERT_EQ(read_profiles(write_profiles_bytes(list, c.stored), read, current), Profiles_read::read);
        EXPECT_EQ(current, c.expected) << c.stored << " of " << c.count;
    }
}

TEST(Profiles_file, NewerOrDamagedFilesChangeNothing) {
    // The same list and index go into every failing read below and are checked once at the end, so
    // a reader that fills them before it knows the file is good would be noticed.
    std::vector<Multiplayer_profile> kept = {sample_profile("Kept")};
    std::int32_t current = 0;
    const std::string good = write_profiles_bytes({sample_profile("A"), sample_profile("B")}, 1);

    // Version 11 is one above the newest. It has its own result, distinct from damage, though the
    // rest of the layout is readable.
    EXPECT_EQ(read_profiles(legacy_file(11, 0, {sample_profile("A")}), kept, current),
              Profiles_read::too_new);
    // Every cut of the file ends inside a value or leaves counts that the bytes left cannot hold.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        ASSERT_EQ(read_profiles(std::string_view(good).substr(0, cut), kept, current), Profiles_read::damaged)
            << cut;
    // Counts that no file of this size could hold are refused before anything is allocated.
    std::string huge = good;
    // Bytes 8 to 11 hold the profile count, lowest byte first, so these four make it 2147483647,
    // the largest positive value.
    huge[8] = '\xFF';
    huge[9] = '\xFF';
    huge[10] = '\xFF';
    huge[11] = '\x7F';
    EXPECT_EQ(read_profiles(huge, kept, current), Profiles_read::damaged);
    std::string negative = good;
    // Setting the top byte to 80 turns on the sign bit, so the count of 2 becomes negative.
    // Converted to an unsigned size without a check, it would be enormous.
    negative[11] = '\x80';
    EXPECT_EQ(read_profiles(negative, kept, current), Profiles_read::damaged);
    std::string long_name = good;
    // Byte 12 is the lowest byte of the first name's length, which goes from 1 to 240, so the
    // reader no longer finds the following fields where they were written.
    long_name[12] = '\xF0';
    EXPECT_EQ(read_profiles(long_name, kept, current), Profiles_read::damaged);

    ASSERT_EQ(kept.size(), 1u);
    EXPECT_STREQ(kept[0].profile_name.c_str(), "Kept");
    EXPECT_EQ(current, 0);
}

TEST(Profiles_file, SessionLoadsTheFileTheScreensWrite) {
    const std::string path = profiles_file_path();
    EXPECT_NE(path.find("profiles.dat"), std::string::npos);
    // Clears away a file left by an earlier run, as the first load must find none.
    std::remove(path.c_str());

    Multiplayer_session session;
    EXPECT_TRUE(session.load_profiles(path)) << "a missing file is no error";
    EXPECT_TRUE(session.profiles.empty());
    EXPECT_EQ(session.current_profile, -1);

    // No path is given, so this also checks that the writer's default is the path the session
    // loads from.
    ASSERT_TRUE(write_profiles_file({sample_profile("Ayla"), sample_profile("Brann")}, 1));
    ASSERT_TRUE(session.load_profiles(path));
    ASSERT_EQ(session.profiles.size(), 2u);
    EXPECT_STREQ(session.profiles[1].profile_name.c_str(), "Brann");
    EXPECT_EQ(session.current_profile, 1);

    {
        // The inner block closes the stream, which puts the bytes on disk before the load. They
        // form a version 10 header that promises five profiles and then ends.
        std::ofstream damaged(path, std::ios::binary | std::ios::trunc);
        damaged << std::string("\x0a\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00", 12);
    }
    // Empties the log so that the search below can only match a warning from this load.
    Engine_log.clear();
    EXPECT_FALSE(session.load_profiles(path));
    EXPECT_EQ(session.profiles.size(), 2u) << "a damaged file leaves the list as it was";
    EXPECT_EQ(session.current_profile, 1);
    // The next profile saved replaces the file: the damaged one is kept beside it.
    EXPECT_NE(std::string(Engine_log.buffer.c_str())
                  .find("WARNING: The profiles file " + path + " is damaged; it was not loaded, moved to " +
                        path + ".damaged.\n"),
              std::string::npos)
        << Engine_log.buffer.c_str();
    EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), 12u);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::remove((path + ".damaged").c_str());

    // The folders in this path do not exist, so the write must report failure by its return value.
    EXPECT_FALSE(write_profiles_file({}, -1, path + "/no/such/folder/profiles.dat"));
    std::remove(path.c_str());
}

TEST(Profiles_file, AFolderOrFifoInPlaceOfTheFileIsNamedAndLeavesTheListAsItWas) {
    const std::string path = profiles_file_path();
    // The second round meets the folder left by the first, which is why each round starts by
    // removing whatever is at the path.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        std::filesystem::remove_all(path);
        // A good file is loaded first, so there is a list that the failed load could wrongly
        // clear.
        ASSERT_TRUE(write_profiles_file({sample_profile("Ayla")}, 0));
        Multiplayer_session session;
        ASSERT_TRUE(session.load_profiles(path));
        // The regular file has to go first, since neither a FIFO nor a folder can be created under
        // a name already taken.
        std::filesystem::remove(path);
        if (fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        Engine_log.clear();
        // Opening a FIFO for reading normally blocks until someone writes to it, so the load has
        // to look at the file type before opening. Unlike a file that is really missing, this
        // returns false.
        EXPECT_FALSE(session.load_profiles(path)); // no exception, no wait for a writer
        EXPECT_NE(std::string(Engine_log.buffer.c_str())
                      .find("WARNING: The file " + path + " is a " + (fifo ? "FIFO" : "folder") +
                            ", not a regular file; it is treated as missing."),
                  std::string::npos)
            << Engine_log.buffer.c_str();
        ASSERT_EQ(session.profiles.size(), 1u);
        EXPECT_STREQ(session.profiles[0].profile_name.c_str(), "Ayla");
    }
    std::filesystem::remove_all(path);
    // The log is shared by the whole program, so the warnings are cleared before other tests look
    // at it.
    Engine_log.clear();
}
