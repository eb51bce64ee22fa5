// Named string values of the user, kept where the system keeps its settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A settings key is a small text file, one "name=value" line per value, under the settings folder:
// the key "Software\Group" is the file <settings folder>/sorvantel/Group.txt. Value names are matched
// ignoring case; every change rewrites the file through a temporary file and a rename.
// A file that cannot be read whole is never rewritten, since that would lose what was not read: of a
// file over the size limit the complete lines of its first max_settings_bytes are read, and anything
// but a regular file (a folder, a FIFO) is read as empty; either is left as it is and said to warn.
class Settings_store {
  public:
    using Warning_sink = std::function<void(const std::string&)>;
    // A few short lines; a megabyte is a thousand times what the program ever writes to one key.
    static constexpr std::size_t max_settings_bytes = 1 << 20;

    Settings_store(std::string_view key, Warning_sink warn);

    // Makes sure the key exists; created tells whether it had to be made now. False when it cannot be
    // made or something else than a regular file holds its place.
    bool open_or_create(bool& created);

    // The value's text, or nothing when the key or the value is missing.
    std::optional<std::string> read(std::string_view name) const;

    // Sets the value, keeping the other lines. A name with '=' or a line break, or a value with a line
    // break, cannot be stored and gives false, as do a failed write and a file not read whole.
    bool write(std::string_view name, std::string_view value);

    const std::string& file_path() const { return path; }

  private:
    // The file's text, whole or its complete lines up to the limit; false when it is not whole.
    bool read_text(std::string& text) const;

    std::string folder;
    std::string path;
    Warning_sink warn;
};

} // namespace platform
