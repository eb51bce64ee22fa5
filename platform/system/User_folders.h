// The user's folders and file tests on them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Name of the environment variable that moves every user folder below one folder.
inline constexpr const char* home_override_variable = "SORVANTEL_HOME";

// The user's folders, without a trailing '/': documents ($XDG_DOCUMENTS_DIR or ~/Documents), application
// data ($XDG_DATA_HOME or ~/.local/share) and settings ($XDG_CONFIG_HOME or ~/.config). When SORVANTEL_HOME
// is set, they are $SORVANTEL_HOME/Documents, $SORVANTEL_HOME/.local/share and $SORVANTEL_HOME/.config.
std::string documents_folder();
std::string app_data_folder();
std::string settings_folder();

// Creates a folder and its missing parents; true when it exists afterwards.
bool make_folders(const std::string& path);

// True when at least one file or folder matches. '*' and '?' in the last component are wildcards;
// '\' separators are accepted and a path without wildcards is matched ignoring case as file opens are.
bool file_exists(std::string_view path_or_pattern);

// Replaces the file's contents all at once: writes a temporary file beside it, flushes it to disk and
// renames it over the file, so the old contents stay intact on any failure. False on failure.
bool replace_file(const std::string& path, std::string_view bytes);

} // namespace platform
