// The statistics service kept on this machine: "achievements.txt" in the application-data user folder.
// Values change in memory on the caller's thread; each store hands a copy to a writer thread, which
// writes only the newest copy it finds, so a burst of stores costs one write.
#pragma once

#include "platform/achievements/Achievements.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

inline constexpr const char* achievements_file_name = "achievements.txt";

class Local_achievement_store : public Achievement_backend {
  public:
    using Warning_sink = std::function<void(const std::string&)>;

    // known_names: every achievement and statistic name the game uses; a file naming another is damaged.
    // A damaged file is reported to warn and moved aside to "<path>.damaged"; the store starts with
    // the lines of it that still read. Anything but a regular file at path is reported and read as
    // no file.
    Local_achievement_store(std::string path, std::set<std::string> known_names, Warning_sink warn,
                            std::uint32_t app_id = 48700);
    ~Local_achievement_store() override;

    bool logged_on() const override { return true; }
    std::uint32_t app_id() const override { return app_id_; }
    bool request_stats() override;
    bool get_achievement(std::string_view name, bool& achieved) override;
    bool set_achievement(std::string_view name) override;
    bool get_stat(std::string_view name, std::int32_t& value) override;
    bool set_stat(std::string_view name, std::int32_t value) override;
    bool store_stats() override;
    // Writes the last stored values and waits for it.
    void shutdown() override;

    // The file's text for these values (also used by tests to make fixtures).
    static std::string serialise(const std::map<std::string, std::int32_t>& stats,
                                 const std::set<std::string>& achieved);

  private:
    struct Snapshot {
        std::map<std::string, std::int32_t> stats;
        std::set<std::string> achieved;
    };
    void load();
    bool parse(const std::string& text, Snapshot& out, std::string& reason) const;
    // The lines of a damaged file that still read (a known name and a valid value); how many.
    std::size_t salvage(const std::string& text, Snapshot& out) const;
    void writer_loop();

    std::string path_;
    std::set<std::string> known_;
    Warning_sink warn_;
    std::uint32_t app_id_;
    Snapshot live_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::unique_ptr<Snapshot> queued_; // the newest copy waiting for the writer
    bool writing_ = false;
    bool stop_ = false;
    std::thread writer_;
};

} // namespace platform
