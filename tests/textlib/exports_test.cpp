// The exported functions, through the real shared library loaded with dlopen from a folder that
// holds a copy of it and the fixture's data files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <dlfcn.h>

#include "textlib/vokrText.h"
#include "textlib_fixture.h"

namespace {

// Holds one loaded library and its entry points, typed by decltype so that they follow the
// header's signatures. The pointers have no value until open_library has bound them, so none may
// be called while handle is null. Copying or destroying the struct does not close the handle; its
// owner does that.
struct Library {
    void* handle = nullptr;
    std::string folder;
    decltype(&vokrParserA) parser_a;
    decltype(&vokrParserW) parser_w;
    decltype(&vokrParserExW) parser_ex_w;
    decltype(&vokrParserExA) parser_ex_a;
    decltype(&vokrCacheShortcutW) cache_w;
    decltype(&vokrCacheShortcutA) cache_a;
    decltype(&vokrFindDictionaryEntryW) find_w;
    decltype(&vokrFindDictionaryEntryA) find_a;
    decltype(&vokrDetectGenderW) gender_w;
    decltype(&vokrDetectGenderA) gender_a;

    std::string log() const { return read_file(folder + "/vokr.log"); }
};

// A folder with vokrText.so, vokrText.tab and vokrText.dic (the .dic given as UTF-8 source).
std::string library_folder(const std::string& dic_source) {
    std::string folder = make_temp_dir();
    // The library looks for its data files in the folder it was loaded from. A separate copy for
    // each folder is also a separate file to dlopen, which loads and initializes it anew instead
    // of returning the one already open.
    write_file(folder + "/vokrText.so", read_file(VOKR_LIBRARY_FILE));
    write_file(folder + "/vokrText.tab", tab_text(folder + "/vokr.log"));
    write_file(folder + "/vokrText.dic", dic_bytes(dic_source));
    return folder;
}

// A function of its own because ASSERT_NE needs one that returns void. A missing symbol ends this
// call alone; open_library goes on to bind the rest.
template <typename F> void bind(void* handle, F& target, const char* name) {
    target = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(target, nullptr) << name;
}

Library open_library(const std::string& folder) {
    Library lib;
    lib.folder = folder;
    // The library reads its data files during this call, so a bad file ends the process here and
    // not at the first use. RTLD_NOW also makes an unresolved symbol fail at once, and RTLD_LOCAL
    // keeps its names from other libraries.
    lib.handle = dlopen((folder + "/vokrText.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib.handle, nullptr) << dlerror();
    if (!lib.handle) return lib;
    bind(lib.handle, lib.parser_a, "vokrParserA");
    bind(lib.handle, lib.parser_w, "vokrParserW");
    bind(lib.handle, lib.parser_ex_w, "vokrParserExW");
    bind(lib.handle, lib.parser_ex_a, "vokrParserExA");
    bind(lib.handle, lib.cache_w, "vokrCacheShortcutW");
    bind(lib.handle, lib.cache_a, "vokrCacheShortcutA");
    bind(lib.handle, lib.find_w, "vokrFindDictionaryEntryW");
    bind(lib.handle, lib.find_a, "vokrFindDictionaryEntryA");
    bind(lib.handle, lib.gender_w, "vokrDetectGenderW");
    bind(lib.handle, lib.gender_a, "vokrDetectGenderA");
    return lib;
}

// Loads the library once for the whole suite, so its dictionary, pointer cache and log carry over
// from one test to the next. The tests must therefore not depend on an empty log or cache.
class Exports : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        lib = new Library(open_library(library_folder(fixture_text("vokrText.dic.txt"))));
    }
    static void TearDownTestSuite() {
        if (lib->handle) dlclose(lib->handle);
        delete lib;
        lib = nullptr;
    }
    // A fatal failure here skips the test body, which would otherwise call pointers that were
    // never bound.
    void SetUp() override { ASSERT_NE(lib->handle, nullptr); }
    static Library* lib;
};

Library* Exports::lib = nullptr;

TEST_F(Exports, only_the_ten_functions_are_visible) {
    // These are the mangled names of two internal functions, WordHash and str_to_int. The names
    // encode the parameter types, so a changed signature needs a new string here.
    EXPECT_EQ(dlsym(lib->handle, "_Z8WordHashPKDsi"), nullptr);
    EXPECT_EQ(dlsym(lib->handle, "_Z10str_to_intSt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
}

TEST_F(Exports, ex_w_writes_at_most_its_capacity) {
    const std::u16string src = u"^Pr[брат] и ^Pr[сестра]";
    char16_t dst[32];
    // The filler shows which units a call wrote, both past the capacity and after a refused call.
    std::fill(std::begin(dst), std::end(dst), u'#');
    // The capacity counts bytes, not units. One byte cannot hold even the terminator, so the call
    // fails and writes nothing; two bytes hold just the terminator, and that already counts as
    // success.
    EXPECT_FALSE(lib->parser_ex_w(src.c_str(), dst, 1));
    EXPECT_EQ(dst[0], u'#');
    EXPECT_FALSE(lib->parser_ex_w(src.c_str(), nullptr, 64));
    EXPECT_TRUE(lib->parser_ex_w(src.c_str(), dst, 2));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], u'#');
    // 12 bytes are six units, so the result is cut after "брата" and still terminated.
    EXPECT_TRUE(lib->parser_ex_w(src.c_str(), dst, 12)); // five units and the terminator
    EXPECT_EQ(std::u16string(dst), u"брата");
    EXPECT_TRUE(lib->parser_ex_w(src.c_str(), dst, sizeof dst));
    EXPECT_EQ(std::u16string(dst), u"брата и сестры");
    std::fill(std::begin(dst), std::end(dst), u'#');
    EXPECT_FALSE(lib->parser_ex_w(u"брат [и] сестра", dst, sizeof dst)); // no control character
    EXPECT_EQ(dst[0], u'#');
}

// Here the capacity counts bytes of the code page, terminator included: 5 leaves room for four
// letters and the zero, and the byte after them stays untouched. As with the wide version, a text
// without a command gives false.
TEST_F(Exports, ex_a_cuts_a_long_result_and_terminates_it) {
    char dst[16];
    std::memset(dst, '#', sizeof dst);
    // "братаxyzab" is ten bytes in the table's code page.
    EXPECT_TRUE(lib->parser_ex_a("^Pr[\xE1\xF0\xE0\xF2]xyzab", dst, 5));
    EXPECT_STREQ(dst, "\xE1\xF0\xE0\xF2");
    EXPECT_EQ(dst[5], '#');
    EXPECT_TRUE(lib->parser_ex_a("^Pr[\xE1\xF0\xE0\xF2]xyzab", dst, sizeof dst));
    EXPECT_STREQ(dst, "\xE1\xF0\xE0\xF2\xE0xyzab");
    EXPECT_FALSE(lib->parser_ex_a("no commands", dst, sizeof dst));
    EXPECT_FALSE(lib->parser_ex_a("^Pr[x]", dst, 0));
}

TEST_F(Exports, in_place_parsers_give_the_new_length) {
    // The wide parser counts the terminator and the narrow one does not: "Брат!" has five units
    // and gives 6, an empty text gives 1, while the six bytes of "сестре" give 6. Null gives 0 in
    // both. The result overwrites the argument, so the buffer must be writable and have room for
    // it.
    EXPECT_EQ(lib->parser_w(nullptr), 0);
    char16_t empty[1] = {0};
    EXPECT_EQ(lib->parser_w(empty), 1);
    char16_t w[32] = u"^C[брат]!";
    EXPECT_EQ(lib->parser_w(w), 6);
    EXPECT_EQ(std::u16string(w), u"Брат!");

    EXPECT_EQ(lib->parser_a(nullptr), 0);
    char plain[] = "no [commands] here";
    EXPECT_EQ(lib->parser_a(plain), 18);
    EXPECT_STREQ(plain, "no [commands] here");
    char a[32] = "^Pd[\xF1\xE5\xF1\xF2\xF0\xE0]";
    EXPECT_EQ(lib->parser_a(a), 6);
    EXPECT_STREQ(a, "\xF1\xE5\xF1\xF2\xF0\xE5");
}

// A cached result belongs to an address, whatever text is stored there later. The addresses of
// these local buffers stay in the shared library's cache after the test, so another test that
// passes a local buffer to these functions could get a result from here.
TEST_F(Exports, caching_parsers_key_on_the_pointer) {
    char16_t w[32] = u"^Pr[брат]";
    const char16_t* first = lib->cache_w(w);
    ASSERT_NE(first, w);
    EXPECT_EQ(std::u16string(first), u"брата");
    std::u16string changed = u"^Pd[окно]";
    std::copy(changed.c_str(), changed.c_str() + changed.size() + 1, w);
    EXPECT_EQ(lib->cache_w(w), first); // the same pointer gives the first result again
    EXPECT_EQ(std::u16string(first), u"брата");
    // One unit further on, the text starts after the control character, so it holds no command.
    EXPECT_EQ(lib->cache_w(w + 1), w + 1); // no command: the argument itself, not cached
    EXPECT_EQ(lib->cache_w(nullptr), nullptr);

    char a[32] = "^Pd[\xEE\xEA\xED\xEE]";
    const char* cached = lib->cache_a(a);
    EXPECT_STREQ(cached, "\xEE\xEA\xED\xF3");
    std::strcpy(a, "plain");
    EXPECT_EQ(lib->cache_a(a), cached);
    EXPECT_EQ(lib->cache_a(a + 1), a + 1);
}

TEST_F(Exports, dictionary_entries_and_genders) {
    EXPECT_EQ(lib->find_w(u"я"), nullptr);
    EXPECT_EQ(lib->find_w(u"стол"), nullptr);
    const void* record = lib->find_w(u"брат");
    ASSERT_NE(record, nullptr);
    // The exported look-up ignores case, unlike find_entry, and both character widths lead to the
    // same record in memory.
    EXPECT_EQ(lib->find_w(u"Брат"), record);
    EXPECT_EQ(lib->find_a("\xC1\xD0\xC0\xD2"), record); // "БРАТ"
    uint16_t flags;
    // The 16 flag bits follow the 32-bit key, hence offset 4. Copying them makes no demand on the
    // record's alignment.
    std::memcpy(&flags, static_cast<const char*>(record) + 4, 2);
    EXPECT_EQ(flags, 0x0004);

    // The results are 0 for masculine, 64 for feminine, 128 for neuter and 192 for an undetected
    // gender.
    EXPECT_EQ(lib->gender_w(u"сестра", 0), 64);
    EXPECT_EQ(lib->gender_w(u"окно", 0), 128);
    EXPECT_EQ(lib->gender_w(u"сестра", 0x30), 192); // the fourth word kind has no ending tree
    EXPECT_EQ(lib->gender_w(u"новая", 0x10), 64);
    EXPECT_EQ(lib->gender_a("\xF1\xE5\xF1\xF2\xF0\xE0", 0), 64);
}

// "HH:MM:SS: " followed by the message and a line end.
bool is_log_line(std::string_view line, std::string_view message) {
    // The length test comes first because substr(10) throws on a shorter line. Ten is eight
    // characters of time plus the colon and blank.
    if (line.size() < 10 || line.substr(10) != std::string(message) + "\r\n") return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (line[i] < '0' || line[i] > '9') return false;
    return line[2] == ':' && line[5] == ':' && line.substr(8, 2) == ": ";
}

TEST_F(Exports, log_starts_with_the_banner_once) {
    // The word is not in the dictionary, which makes the parser log it.
    char16_t w[32] = u"^Pr[стул]";
    lib->parser_w(w);
    std::string log = lib->log();
    const std::string rule(68, '*');
    const std::string head = "\r\n\r\n" + rule + "\r\n* Logging Started at ";
    ASSERT_EQ(log.substr(0, head.size()), head) << log;
    std::size_t date_end = log.find("\r\n", head.size());
    ASSERT_NE(date_end, std::string::npos);
    EXPECT_EQ(log.substr(date_end, rule.size() + 4), "\r\n" + rule + "\r\n");
    std::size_t first = date_end + rule.size() + 4;
    std::size_t first_end = log.find("\r\n", first) + 2;
    std::string line = log.substr(first, first_end - first);
    // The duration and the expansion count vary, so they are taken from the line itself and put
    // back into the expected text; the comparison then covers the words around them.
    std::size_t ms = line.find("in ") + 3, times = line.find("expanded ") + 9;
    EXPECT_TRUE(is_log_line(line, "VOKR initialized in " + line.substr(ms, line.find(' ', ms) - ms) +
                                      " msecs, dictionary has been expanded " +
                                      line.substr(times, line.find(' ', times) - times) + " times."))
        << line;
    std::string rest = log.substr(first_end);
    std::size_t missing = rest.find("Missing dictionary word: \"стул\"\r\n");
    ASSERT_NE(missing, std::string::npos) << log;
    // Without ten characters before the message, the subtraction below would wrap around.
    ASSERT_GE(missing, 10u);
    EXPECT_TRUE(is_log_line(rest.substr(missing - 10, 10 + 34 + 8 + 2), "Missing dictionary word: \"стул\""));
    // The first and last match are the same one, so the banner was written once although several
    // tests have used the library.
    EXPECT_EQ(log.find("Logging Started"), log.rfind("Logging Started"));
}

TEST_F(Exports, malformed_command_ends_the_process) {
    // The statement runs in a child process, so its exit leaves the suite's library loaded here.
    // The pattern is matched against the child's standard error.
    EXPECT_EXIT(
        {
            char16_t w[16] = u"^Q";
            lib->parser_w(w);
        },
        testing::ExitedWithCode(1),
        testing::HasSubstr(
            "Fatal Error\nParseString: Unable to create nested command (unknown command letter?)."
            "\r\nFailed to parse: ^Q\r\nFailed position: Q...\n"));
    EXPECT_EXIT(lib->cache_a("^4"), testing::ExitedWithCode(1),
                testing::HasSubstr("ParseString: Recursive shortcut usage: 4"));
}

TEST(Exports_start_up, bad_data_file_ends_the_process_at_load) {
    std::string folder = library_folder("[DICTIONARY]\n;брат\n;брат\n");
    // Loading happens in the child as well. The folder outlives it, so the parent can read the log
    // the child left behind.
    EXPECT_EXIT(open_library(folder), testing::ExitedWithCode(1),
                testing::HasSubstr(
                    "Fatal Error\nAn exception Exception has occured.\r\n\r\nError processing \"" + folder +
                    "/vokrText.dic\" on line 3\r\nTDictionary: duplicate entry detected: "
                    "брат.\r\n;брат\r\n\r\nVOKR Initialization failed, process will be "
                    "terminated.\n"));
    // The table named the log file before the dictionary failed, so the message is logged too.
    EXPECT_THAT(read_file(folder + "/vokr.log"), testing::HasSubstr("VOKR Initialization failed"));

    // A table line after [LOGGING] fails: the log is named already, so the failure is logged.
    std::string late_table = library_folder("[DICTIONARY]\n");
    write_file(late_table + "/vokrText.tab", tab_text(late_table + "/vokr.log") + "\n[DEFAULT]\ntwelve\n");
    EXPECT_EXIT(open_library(late_table), testing::ExitedWithCode(1),
                testing::HasSubstr("VOKR Initialization failed"));
    const std::string late_log = read_file(late_table + "/vokr.log");
    EXPECT_THAT(late_log, testing::HasSubstr("Logging Started"));
    EXPECT_THAT(late_log, testing::HasSubstr("/vokrText.tab\" on line 21"));
    EXPECT_THAT(late_log, testing::HasSubstr("VOKR Initialization failed, process will be terminated."));

    // The same fault before [LOGGING]: no log is known yet, so nothing is written.
    std::string early_table = library_folder("[DICTIONARY]\n");
    write_file(early_table + "/vokrText.tab", "[DEFAULT]\ntwelve\n" + tab_text(early_table + "/vokr.log"));
    EXPECT_EXIT(open_library(early_table), testing::ExitedWithCode(1), testing::HasSubstr("on line 2\r\n"));
    // A log file here would mean that its name was known before the table reached [LOGGING].
    EXPECT_FALSE(std::filesystem::exists(early_table + "/vokr.log"));

    std::string no_table = library_folder("[DICTIONARY]\n");
    std::remove((no_table + "/vokrText.tab").c_str());
    EXPECT_EXIT(open_library(no_table), testing::ExitedWithCode(1),
                testing::HasSubstr("File open error " + no_table + "/vokrText.tab"));
}

} // namespace
