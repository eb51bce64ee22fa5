// The shared library's frame: start-up from the data files beside it, the ten exports, the two
// result caches and the fatal path. Errors of the core end the process only here.
#define VOKR_BUILDING_LIBRARY
#include "textlib/vokrText.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "textlib/TConversion.h"
#include "textlib/TDictionary.h"
#include "textlib/TTextParser.h"
#include "textlib/baseclass.h"
#include "textlib/vokrLog.h"

namespace {

// Runs the library from load to unload and stands between C callers and the text parser. A
// load-time constructor builds one shared state object and reads its two data files; a matching
// destructor frees it, so the exports rely on running between the two. Most exports check their
// pointers, then do their work inside a wrapper that turns an exception into a logged message and
// process exit. The 8-bit forms widen their text and use the same parser and dictionary as the
// UTF-16 forms. Cached results belong to the shared state, with one lock guarding both tables.
struct Library_state {
    std::string module_path;
    TConversion conversion;
    TDictionary dictionary;
    // Built from references to the two members above, so it must stay declared after them.
    TTextParser text_parser{conversion, dictionary};
    // Results of the caching exports under the caller's pointer; never changed or removed.
    std::mutex cache_lock;
    // Each string has its own heap object, so a pointer handed out stays good while the table
    // grows. Wide and 8-bit results have separate tables because the key is only an address.
    std::unordered_map<const void*, std::unique_ptr<std::u16string>> cache_w;
    std::unordered_map<const void*, std::unique_ptr<std::string>> cache_a;
};

Library_state* library = nullptr;

// Serves both as the parser's limit and as the buffer size of the in-place exports, where the
// caller vouches for the room.
constexpr int32_t unlimited = 0x7FFFFFFF;

// Logs before printing, and never returns; callers rely on that and give no value after it.
[[noreturn]] void fatal_error_exit(const std::string& message, const std::string& detail) {
    std::string text = message + detail;
    write_log_line(text);
    std::fprintf(stderr, "Fatal Error\n%s\n", text.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// Runs one export's work; any error of the library ends the process.
template <typename Work> auto guarded(Work work) -> decltype(work()) {
    // Handlers are tried in order, so the parse error, the one with a detail text to append, comes
    // before the general ones.
    try {
        return work();
    } catch (const EParseError& e) {
        fatal_error_exit(e.message(), e.detail());
    } catch (const Exception& e) {
        fatal_error_exit(e.message(), "");
    } catch (const std::exception& e) {
        fatal_error_exit(e.what(), "");
    }
}

std::string own_path() {
    // Looks up the loaded module that contains one of this library's own functions, which gives
    // the library's path and not that of the host program.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&fatal_error_exit), &info) || !info.dli_fname)
        raise_text_error("Cannot find the library's own file name");
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return resolved;
    // Reached when links could not be resolved; the name as loaded is then only made a full path.
    return full_path_of(info.dli_fname);
}

__attribute__((constructor)) void initialize_text_library() {
    auto started = std::chrono::steady_clock::now();
    try {
        library = new Library_state;
        library->module_path = own_path();
        // Set before the table is loaded, so the hook is in place while the file is being read.
        library->conversion.log_file_named = set_log_file_name;
        // Both data files take the library's own path with another extension, so they must lie
        // beside it under the same base name.
        library->conversion.load_table_file(change_file_ext(library->module_path, ".tab"));
        library->dictionary.load_file(change_file_ext(library->module_path, ".dic"));
    } catch (const Exception& e) {
        fatal_error_exit(
            format_message("An exception %s has occured.\r\n\r\n%s\r\n\r\nVOKR Initialization failed, "
                           "process will be terminated.",
                           {e.class_name(), trim_blanks(e.message())}),
            "");
    } catch (const std::exception& e) {
        fatal_error_exit(
            format_message("An exception %s has occured.\r\n\r\n%s\r\n\r\nVOKR Initialization failed, "
                           "process will be terminated.",
                           {"std::exception", trim_blanks(e.what())}),
            "");
    }
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    write_log_line(
        format_message("VOKR initialized in %d msecs, dictionary has been expanded %d times.",
                       {static_cast<long long>(elapsed.count()), library->dictionary.expand_count}));
}

__attribute__((destructor)) void finalize_text_library() {
    // Frees both caches too, which ends the life of every pointer the caching exports gave out.
    delete library;
    library = nullptr;
}

bool has_control_w(const char16_t* text) {
    const char16_t control = library->conversion.control_character();
    // The loop stops at the terminator before comparing it, so a control character of zero matches
    // nothing.
    for (; *text; ++text)
        if (*text == control) return true;
    return false;
}

const uint8_t* find_entry_w(const char16_t* word) {
    std::u16string copy(word);
    library->conversion.to_lower(copy);
    // Words of fewer than two units are not looked up; the caller gets null as for an unknown
    // word.
    if (copy.size() < 2) return nullptr;
    return library->dictionary.find_entry(copy.data(), static_cast<int32_t>(copy.size()));
}

} // namespace

extern "C" {

bool vokrParserExW(const char16_t* src, char16_t* dst, int32_t size) {
    // The size is in bytes and an odd one is rounded down: 7 bytes give 3 units, two for text and
    // one for the terminator. A size of 1 gives 0 and is refused.
    int32_t capacity = size / 2;
    if (!src || !dst || capacity <= 0) return false;
    return guarded([&] {
        if (!has_control_w(src)) return false;
        // The result grows in a string of its own and is copied only at the end, which is why
        // source and destination may be one buffer.
        std::u16string result;
        if (!library->text_parser.parse(src, unlimited, result)) return false;
        std::size_t n = std::min(result.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(dst, result.data(), n * sizeof(char16_t));
        dst[n] = 0;
        return true;
    });
}

bool vokrParserExA(const char* src, char* dst, int32_t length) {
    if (!src || !dst || length <= 0) return false;
    return guarded([&] {
        const char control = static_cast<char>(library->conversion.control_character() & 0xFF);
        // Zero is ruled out first because strchr would find the terminator and report a match in
        // any text.
        if (control == 0 || !std::strchr(src, control)) return false;
        std::u16string wide = library->conversion.to_wide(src);
        std::u16string result;
        // As for the W form, a text that holds no command after all is left untouched.
        if (!library->text_parser.parse(wide.c_str(), unlimited, result)) return false;
        std::string bytes = library->conversion.to_ansi(result);
        std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(length - 1));
        std::memcpy(dst, bytes.data(), n);
        dst[n] = 0;
        return true;
    });
}

int32_t vokrParserA(char* text) {
    if (!text) return 0;
    // The answer is ignored: without commands the buffer is unchanged and its length is still what
    // the caller wants.
    vokrParserExA(text, text, unlimited);
    return static_cast<int32_t>(std::strlen(text));
}

int32_t vokrParserW(char16_t* text) {
    if (!text) return 0;
    vokrParserExW(text, text, unlimited);
    return static_cast<int32_t>(wide_length(text)) + 1;
}

const char16_t* vokrCacheShortcutW(const char16_t* text) {
    if (!text) return nullptr;
    return guarded([&]() -> const char16_t* {
        {
            std::lock_guard<std::mutex> guard(library->cache_lock);
            auto found = library->cache_w.find(text);
            if (found != library->cache_w.end()) return found->second->c_str();
        }
        // Parsing happens outside the lock, so two threads may both parse the same new pointer.
        auto result = std::make_unique<std::u16string>();
        // A text without commands is returned as it is and not cached, so it is parsed again on
        // the next call.
        if (!library->text_parser.parse(text, unlimited, *result)) return text;
        std::lock_guard<std::mutex> guard(library->cache_lock);
        // If another thread stored its result first, that one is kept and this one dropped, so
        // both callers get the same address.
        return library->cache_w.try_emplace(text, std::move(result)).first->second->c_str();
    });
}

const char* vokrCacheShortcutA(const char* text) {
    if (!text) return nullptr;
    return guarded([&]() -> const char* {
        {
            std::lock_guard<std::mutex> guard(library->cache_lock);
            auto found = library->cache_a.find(text);
            if (found != library->cache_a.end()) return found->second->c_str();
        }
        std::u16string wide = library->conversion.to_wide(text);
        std::u16string result;
        if (!library->text_parser.parse(wide.c_str(), unlimited, result)) return text;
        auto bytes = std::make_unique<std::string>(library->conversion.to_ansi(result));
        std::lock_guard<std::mutex> guard(library->cache_lock);
        return library->cache_a.try_emplace(text, std::move(bytes)).first->second->c_str();
    });
}

const void* vokrFindDictionaryEntryW(const char16_t* word) {
    if (!word) return nullptr;
    return guarded([&] { return find_entry_w(word); });
}

const void* vokrFindDictionaryEntryA(const char* word) {
    if (!word) return nullptr;
    // The widened copy lasts until the lookup is over; the record returned belongs to the
    // dictionary and not to that copy.
    return guarded([&] { return find_entry_w(library->conversion.to_wide(word).c_str()); });
}

int32_t vokrDetectGenderW(const char16_t* word, int32_t flags) {
    if (!word) return gender_unknown;
    return library->dictionary.detect_gender(word, static_cast<int32_t>(wide_length(word)),
                                             static_cast<uint32_t>(flags));
}

int32_t vokrDetectGenderA(const char* word, int32_t flags) {
    if (!word) return gender_unknown;
    return guarded([&] {
        std::u16string wide = library->conversion.to_wide(word);
        return static_cast<int32_t>(library->dictionary.detect_gender(
            wide.c_str(), static_cast<int32_t>(wide_length(wide.c_str())), static_cast<uint32_t>(flags)));
    });
}

} // extern "C"
