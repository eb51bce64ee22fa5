/*
 * Locates the user's folders, tests and reads files in them, and writes files. The folder lookups
 * share one helper that takes its answer from the environment and falls back on the home folder.
 * Reading goes through a single opening function that turns away all but regular files before a
 * byte is read. Writing comes in two forms: one call that replaces a whole file, and a set of
 * single steps whose order the caller chooses. Those steps share one armed fault, which each
 * consults before doing its own work.
 */
#include "platform/system/User_folders.h"

#include "platform/system/Path_resolver.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// An unset variable and one set to nothing both come back as an empty string, so callers need a
// single test.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// HOME wins, then the account's entry in the password database, then /tmp, so the result is never
// empty.
std::string home_folder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir ? pw->pw_dir : "";
    }
    if (home.empty()) home = "/tmp";
    // The size test keeps a home of "/" from shrinking to nothing.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

// An XDG variable counts only when it holds an absolute path.
std::string user_folder(const char* xdg_variable, const char* below_home) {
    const std::string moved = environment(home_override_variable);
    // The override comes before the XDG variables: "/tmp/t" with ".config" gives "/tmp/t/.config",
    // whatever XDG_CONFIG_HOME says.
    if (!moved.empty()) return moved + "/" + below_home;
    std::string folder = environment(xdg_variable);
    if (!folder.empty() && folder[0] == '/') {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return home_folder() + "/" + below_home;
}

bool has_wildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

} // namespace

std::string documents_folder() {
    return user_folder("XDG_DOCUMENTS_DIR", "Documents");
}
std::string app_data_folder() {
    return user_folder("XDG_DATA_HOME", ".local/share");
}
std::string settings_folder() {
    return user_folder("XDG_CONFIG_HOME", ".config");
}

bool make_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories also returns false for a folder that was already there, so its result is
    // ignored and this test decides.
    return std::filesystem::is_directory(path, ec);
}

bool file_exists(std::string_view path_or_pattern) {
    std::string path(path_or_pattern);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return false;
    struct stat st;
    // stat follows links, so a link whose target is gone counts as absent.
    if (!has_wildcard(path)) return ::stat(resolve_path(path).c_str(), &st) == 0;

    // Folders without wildcards are matched ignoring case like any other path.
    const std::size_t slash = path.rfind('/');
    // For "Saves/Game*.sav" just "Saves" is resolved and "/Game*.sav" is put back unchanged, so
    // letter case still matters in the wildcard part. A pattern without a slash, or directly below
    // "/", has no folder to resolve.
    if (slash != std::string::npos && slash > 0 && !has_wildcard(std::string_view(path).substr(0, slash)))
        path = resolve_path(path.substr(0, slash)) + path.substr(slash);

    // Only '*' and '?' are wildcards here; brackets are ordinary characters of file names.
    std::string pattern;
    // "save[1]*" becomes "save\[1\]*"; unescaped, glob would take [1] as a set and look for
    // "save1".
    for (char c : path) {
        if (c == '[' || c == ']') pattern += '\\';
        pattern += c;
    }
    glob_t found{};
    // GLOB_PERIOD lets a leading wildcard match names that begin with a dot. Sorting is skipped
    // because only the presence of a match counts.
    const int result = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_PERIOD, nullptr, &found);
    const bool any = result == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

// On success the caller owns the stream and must close it.
std::FILE* open_user_file_for_reading(const std::string& path, std::string& problem) {
    problem.clear();
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is itself a file, so the wanted file cannot
        // exist. Like ENOENT it leaves problem empty, which callers read as "missing".
        if (errno != ENOENT && errno != ENOTDIR) problem = std::string("unreadable: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so a swap of the file after the
    // open cannot change what was judged.
    if (::fstat(fd, &st) != 0) {
        problem = std::string("unreadable: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = S_ISDIR(st.st_mode)    ? "a folder, not a regular file"
                  : S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file"
                  : S_ISSOCK(st.st_mode) ? "a socket, not a regular file"
                                         : "a device, not a regular file";
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; clearing the flag keeps stdio from seeing EAGAIN anyway.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds. The reason is saved before the
    // close, which may change errno.
    if (!file) {
        problem = std::string("unreadable: ") + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

User_file_read read_user_file(const std::string& path, std::string& bytes, std::size_t max_bytes,
                              std::string& problem) {
    bytes.clear();
    std::FILE* file = open_user_file_for_reading(path, problem);
    if (!file) return problem.empty() ? User_file_read::missing : User_file_read::unusable;
    User_file_read result = User_file_read::read;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        // With a limit of 5000, the second block of 4096 would pass it, so 904 bytes are added and
        // reading stops. A file of exactly 5000 bytes is still accepted.
        if (bytes.size() + n > max_bytes) {
            problem = "larger than " + std::to_string(max_bytes) + " bytes";
            result = User_file_read::too_large;
            bytes.append(block, max_bytes - bytes.size());
            break;
        }
        bytes.append(block, n);
    }
    // fread returns 0 at the end of the file as well as on an error; ferror tells the two apart.
    if (result == User_file_read::read && std::ferror(file)) {
        problem = "unreadable: a read failed";
        result = User_file_read::unusable;
    }
    std::fclose(file);
    if (result == User_file_read::too_large) {
        // A line cut at the limit could read as another value ("gold 12" of "gold 1200").
        const std::size_t last_line_end = bytes.rfind('\n');
        // "name x\ngold 12" is cut back to "name x\n"; without a line end nothing is kept.
        bytes.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
    } else if (result != User_file_read::read) {
        bytes.clear();
    }
    return result;
}

std::string unusable_user_file_text(const std::string& path, const std::string& problem) {
    return "The file " + path + " is " + problem + "; it is treated as missing.";
}

std::string set_aside_damaged_file(const std::string& path) {
    const std::string aside = path + ".damaged";
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return std::string("not moved: ") + std::strerror(errno);
    return "moved to " + aside;
}

bool replace_file(const std::string& path, std::string_view bytes) {
    // A folder, FIFO or device the user put in the file's place is theirs: it is left alone.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    // The temporary file lies in the same folder because rename cannot cross file systems. mkstemp
    // writes the chosen name into this string, which the later steps then use.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file with mode 0600, which would otherwise carry over to the replaced
    // file.
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    // A write may take fewer bytes than offered, so done marks where the next one starts. Empty
    // content skips the loop and yields an empty file.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno; // the caller reports why the write failed, not the clean-up
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

} // namespace platform

namespace platform {

namespace {

struct File_fault {
    bool armed = false;
    File_step step = File_step::open;
    int skip = 0;
    bool stop = false; // a kill rather than a failing call
};
File_fault file_fault;

// True when this call of the step must fail.
bool fault_fires(File_step step) {
    if (!file_fault.armed || file_fault.step != step) return false;
    // With skip 2 the calls see 2, 1 and 0: the first two pass and the third fires. Calls of other
    // steps do not use up the count.
    if (file_fault.skip-- > 0) return false;
    // Disarmed before the throw, so that clean-up or a retry using the same step is not hit again.
    file_fault.armed = false;
    if (file_fault.stop) throw File_step_stopped{};
    errno = EIO;
    return true;
}

} // namespace

void fail_file_step(File_step step, int skip) {
    file_fault = {true, step, skip, false};
}

void stop_at_file_step(File_step step, int skip) {
    file_fault = {true, step, skip, true};
}

void clear_file_step_fault() {
    file_fault = {};
}

int open_file_for_writing(const std::string& path) {
    if (fault_fires(File_step::open)) return -1;
    // The name is the program's own scratch file. A FIFO, socket, device or link left at it is removed,
    // never opened: opening a FIFO for writing waits for a reader for ever, and a link would truncate
    // whatever it points at. A folder stays and the open fails.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
    int fd;
    // O_NOFOLLOW refuses a link that appears after the lstat, and O_NONBLOCK makes the open of a
    // FIFO without a reader fail instead of wait.
    do
        fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Whatever took the name between the two calls is refused as well.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which could overwrite it.
        errno = EEXIST;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool write_file_bytes(int fd, const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    std::size_t end = size;
    // Asked once per call, not per system write, so skip counts calls of this function. A faulty
    // call with 1001 bytes writes 500 and then fails.
    const bool fault = fault_fires(File_step::write);
    if (fault) end = size / 2; // a disk that fills up part way
    std::size_t done = 0;
    while (done < end) {
        const ssize_t n = ::write(fd, data + done, end - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; retrying it could loop for ever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // The writes since the fault fired may have changed errno.
    if (fault) errno = EIO;
    return !fault;
}

bool sync_file(int fd) {
    if (fault_fires(File_step::fsync)) return false;
    return ::fsync(fd) == 0;
}

bool close_file(int fd) {
    // A simulated failure still releases the descriptor, whereas a stop throws before the close
    // and leaves it open, as nothing after a kill would run.
    if (fault_fires(File_step::close)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    return ::close(fd) == 0;
}

bool link_file(const std::string& from, const std::string& to) {
    if (fault_fires(File_step::link)) return false;
    // Unlike rename, link fails with EEXIST when the new name is already taken.
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    if (fault_fires(File_step::rename)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool sync_folder(const std::string& folder) {
    if (fault_fires(File_step::sync_folder)) return false;
    // A rename changes the folder's entries, so syncing the file alone does not cover it; the
    // folder itself has to be opened and synced.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace platform
