/*
 * Keeps named values as lines of a small text file, one file for each key. read scans the file
 * afresh on each call, and write rebuilds the whole text with one line changed and hands it to
 * replace_file. Both get the text from read_text, whose result tells whether it is complete enough
 * to be written back. write_lock is shared by all stores and is not recursive, so code that holds
 * it must not call open_or_create or write.
 */
#include "platform/system/Settings_store.h"

#include "platform/system/User_folders.h"

#include <strings.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace platform {
namespace {

// One writer at a time inside the process: every write is read, change, rename.
std::mutex write_lock;

// The lines are views into text, which must outlive them. "a\r\n\nb" gives "a", an empty line and
// "b"; a final line break adds no extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool same_name(std::string_view a, std::string_view b) {
    // The sizes are compared first because the views need not end in a null byte.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

Settings_store::Settings_store(std::string_view key, Warning_sink warn) : warn(std::move(warn)) {
    std::string_view last = key;
    const std::size_t separator = key.find_last_of("\\/");
    if (separator != std::string_view::npos) last = key.substr(separator + 1);
    folder = settings_folder() + "/sorvantel";
    path = folder + "/" + std::string(last) + ".txt";
}

bool Settings_store::read_text(std::string& text) const {
    std::string problem;
    switch (read_user_file(path, text, max_settings_bytes, problem)) {
    case User_file_read::read:
    case User_file_read::missing:
        // A missing file counts as whole and empty, so the first write can create it.
        return true;
    case User_file_read::too_large:
        warn("The settings file " + path + " is " + problem + "; only the values in its first " +
             std::to_string(max_settings_bytes) + " bytes are read, and the file is not rewritten.");
        return false;
    case User_file_read::unusable:
        break;
    }
    warn("The settings file " + path + " is " + problem +
         "; no value is read from it, and it is left as it is.");
    return false;
}

bool Settings_store::open_or_create(bool& created) {
    created = false;
    std::string text;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) || read_text(text);
    std::lock_guard<std::mutex> guard(write_lock);
    // Looks again under the lock: another thread may have made and filled the file meanwhile, and
    // replacing it with an empty one would lose its values.
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) || read_text(text);
    if (!make_folders(folder) || !replace_file(path, "")) return false;
    created = true;
    return true;
}

std::optional<std::string> Settings_store::read(std::string_view name) const {
    std::string text;
    // The result is ignored on purpose: whatever lines were read can still be searched.
    read_text(text);
    for (std::string_view line : split_lines(text)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && same_name(line.substr(0, equals), name))
            return std::string(line.substr(equals + 1));
    }
    return std::nullopt;
}

bool Settings_store::write(std::string_view name, std::string_view value) {
    // A name "a=b" with value "c" would read back as name "a" with value "b=c", and a line break
    // would start a line of its own.
    if (name.empty() || name.find('=') != std::string_view::npos || has_line_break(name) ||
        has_line_break(value))
        return false;
    // Held from reading to replacing; otherwise two writers could start from the same old text and
    // one change would be lost.
    std::lock_guard<std::mutex> guard(write_lock);
    std::string old_text;
    if (!read_text(old_text)) return false;
    std::string text;
    bool replaced = false;
    for (std::string_view line : split_lines(old_text)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && same_name(line.substr(0, equals), name)) {
            // Later duplicates are dropped: writing 9 to "a" in "A=1", "b=2", "a=3" leaves "a=9"
            // and "b=2".
            if (replaced) continue;
            text.append(name).append("=").append(value).append("\n");
            replaced = true;
        } else {
            text.append(line).append("\n");
        }
    }
    if (!replaced) text.append(name).append("=").append(value).append("\n");
    return make_folders(folder) && replace_file(path, text);
}

} // namespace platform
