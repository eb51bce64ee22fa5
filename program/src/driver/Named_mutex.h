// A mutex that every process of the user finds by name: a lock file in the application data user folder.
// The system lets go of the lock of a process that ends, so a crash never leaves it taken.
#pragma once

#include <string>

class Named_mutex {
  public:
    Named_mutex() = default;
    ~Named_mutex() { close(); }
    Named_mutex(const Named_mutex&) = delete;
    Named_mutex& operator=(const Named_mutex&) = delete;

    // Opens the mutex of that name, creating it when missing (not held either way); existed tells whether
    // another process had made it. False when it cannot be made; the name must be a plain file name.
    bool create(const char* name, bool& existed);
    // Waits without a time limit until this process holds it; false when it is not open.
    bool lock();
    // Takes it only when no other process holds it.
    bool try_lock();
    void unlock();
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};
