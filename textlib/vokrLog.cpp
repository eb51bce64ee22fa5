/*
 * Appends time-stamped lines to a log file that is opened and closed for each message. Logging is
 * off until set_log_file_name gives a name, and an empty name turns it off again. One mutex guards
 * the name and the header flag and keeps the lines of different threads apart.
 */
#include "textlib/vokrLog.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "textlib/baseclass.h"

namespace {

struct Log_state {
    std::mutex lock;
    std::string file_name;
    std::atomic<bool> enabled{false};
    bool first_line = true;
};

// A local static is built on first use, so logging works even during the start-up of other
// globals.
Log_state& log_state() {
    static Log_state state;
    return state;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is repeated, and a short one goes on from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void set_log_file_name(const std::string& name) {
    Log_state& state = log_state();
    std::lock_guard<std::mutex> guard(state.lock);
    state.file_name = name;
    state.first_line = true;
    state.enabled = !name.empty();
}

bool log_enabled() {
    return log_state().enabled;
}

bool write_log_line(std::string_view message) {
    Log_state& state = log_state();
    // A quick test without the lock; the name is tested again under it, as it may have changed
    // meanwhile.
    if (!state.enabled) return false;
    try {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char clock[32];
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        std::string line = format_message("%s: %s\r\n", {clock, message});

        std::lock_guard<std::mutex> guard(state.lock);
        if (state.file_name.empty()) return false;
        int fd = open(state.file_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            // An existing file that cannot be opened loses just this line, while a file that
            // cannot be created turns logging off.
            if (file_exists(state.file_name)) return false;
            fd = open(state.file_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                state.file_name.clear();
                state.enabled = false;
                return false;
            }
        }
        if (state.first_line) {
            // Cleared before writing, so the header is tried once for each name set.
            state.first_line = false;
            char date[128];
            std::strftime(date, sizeof date, "%A, %B %d, %Y %H:%M:%S", &local);
            line =
                format_message("\r\n\r\n****************************************************************"
                               "****\r\n* Logging Started at %s\r\n*****************************************"
                               "***************************\r\n%s",
                               {date, line});
        }
        bool written = write_all(fd, line);
        close(fd);
        return written;
    } catch (...) {
        // Failures in formatting or memory end as false, so logging does not throw into its
        // caller.
        return false;
    }
}
