// The user's folders and file tests on them.
#pragma once

#include <cstddef>
#include <cstdio>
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

// Opens a file the user owns (or may have replaced by anything) for reading: opened without waiting
// (a FIFO or a device never holds the program up), and handed over only when it is a regular file.
// nullptr when it is missing or is something else; then problem tells why when the path exists
// ("a folder, not a regular file") and is empty when there is simply no file.
std::FILE* open_user_file_for_reading(const std::string& path, std::string& problem);

// The whole of such a file, read without exceptions. Unless read, problem says why (empty when the
// file is simply missing) and bytes keeps nothing, except of a file over max_bytes: then it keeps the
// complete lines (up to the last '\n') of the first max_bytes, for text files that salvage what reads.
enum class User_file_read { read, missing, unusable, too_large };
User_file_read read_user_file(const std::string& path, std::string& bytes, std::size_t max_bytes,
                              std::string& problem);

// The log line for a user file that could not be used: "The file <path> is <problem>; it is treated
// as missing." (no line end).
std::string unusable_user_file_text(const std::string& path, const std::string& problem);

// Moves a damaged user file to "<path>.damaged" (replacing an older one there), so that what the
// program writes next loses nothing the user may still want: "moved to <path>.damaged", or "not moved:
// <reason>".
std::string set_aside_damaged_file(const std::string& path);

// Replaces the file's contents all at once: writes a temporary file beside it, flushes it to disk and
// renames it over the file, so the old contents stay intact on any failure. False on failure, with
// errno telling why; a folder, FIFO or device in the file's place is never replaced (EISDIR, EEXIST).
bool replace_file(const std::string& path, std::string_view bytes);

// The single steps of a durable write, for writers that keep their own order (save games: write,
// check, back up, rename). Each reports failure like the system call it wraps, with errno set.
enum class File_step { open, write, close, fsync, link, rename, sync_folder };
// Fault injection for tests: the (skip + 1)-th next call of that step fails (EIO) as the system
// would; a failing write first writes half of its bytes. One fault at a time; it fires once.
void fail_file_step(File_step step, int skip = 0);
// As if the process were killed there: the (skip + 1)-th next call of the step throws
// File_step_stopped before it does anything, so nothing after it runs.
struct File_step_stopped {};
void stop_at_file_step(File_step step, int skip = 0);
void clear_file_step_fault();
// Opens a temporary file for writing, truncating (mode 0644); -1 on failure. It never waits: a FIFO,
// socket, device or link left at the name is removed first, and a folder there fails the open.
int open_file_for_writing(const std::string& path);
// Every byte, retrying short writes.
bool write_file_bytes(int fd, const void* bytes, std::size_t size);
bool sync_file(int fd);
bool close_file(int fd);
// A hard link to an existing file (the old name keeps its contents).
bool link_file(const std::string& from, const std::string& to);
bool rename_file(const std::string& from, const std::string& to);
// Makes renames inside the folder durable.
bool sync_folder(const std::string& folder);

} // namespace platform
