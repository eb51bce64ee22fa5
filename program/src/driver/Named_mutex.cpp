/*
 * Keeps a lock through flock on an open descriptor: create opens the file, lock or try_lock takes
 * it, and unlock or close gives it back. Nothing here removes the file, so existed can be true
 * while no process holds the lock.
 */
#include "program/src/driver/Named_mutex.h"

#include "platform/system/User_folders.h"
#include "qor/core/App_globals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool Named_mutex::create(const char* name, bool& existed) {
    existed = false;
    close();
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    const std::string folder = app_globals.app_data_user_folder();
    if (folder.empty() || !platform::make_folders(folder)) return false;
    path_ = folder + "/" + name + ".lock";
    // O_EXCL makes test and creation one step: of two processes starting together, just one finds
    // existed false.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    fd_ = fd;
    return fd_ >= 0;
}

bool Named_mutex::lock() {
    if (fd_ < 0) return false;
    int r;
    // A signal can break off the wait, so EINTR starts it again.
    do
        r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool Named_mutex::try_lock() {
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void Named_mutex::unlock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void Named_mutex::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
