// Named string values of the user, kept where the system keeps its settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A settings key is a small text file, one "name=value" line per value, under the settings folder:
// the key "Software\Group" is the file <settings folder>/sorvantel/Group.txt. Value names are matched
// ignoring case; every change rewrites the file through a temporary file and a rename.
class Settings_store {
  public:
    explicit Settings_store(std::string_view key);

    // Makes sure the key exists; created tells whether it had to be made now. False when it cannot be made.
    bool open_or_create(bool& created);

    // The value's text, or nothing when the key or the value is missing.
    std::optional<std::string> read(std::string_view name) const;

    // Sets the value, keeping the other lines. A name with '=' or a line break, or a value with a line
    // break, cannot be stored and gives false, as does a failed write.
    bool write(std::string_view name, std::string_view value);

    const std::string& file_path() const { return path; }

  private:
    std::string folder;
    std::string path;
};

} // namespace platform
