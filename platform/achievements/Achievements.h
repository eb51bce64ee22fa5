// The statistics and achievements service: named 32-bit statistics and named achievements of one user,
// answered through notifications that the frame's pump delivers on the caller's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Answer codes as the service gives them.
inline constexpr int stats_result_ok = 1;
inline constexpr int stats_result_fail = 2;
inline constexpr int stats_result_reverted = 8; // a stored value was rejected and put back

struct Stats_received {
    std::uint64_t game_id = 0;
    int result = 0;
};
struct Stats_stored {
    std::uint64_t game_id = 0;
    int result = 0;
};
struct Achievement_stored {
    std::uint64_t game_id = 0;
    std::string name;
    int current_progress = 0;
    int max_progress = 0;
};

class Stats_listener {
  public:
    virtual ~Stats_listener() = default;
    virtual void on_stats_received(const Stats_received& answer) = 0;
    virtual void on_stats_stored(const Stats_stored& answer) = 0;
    virtual void on_achievement_stored(const Achievement_stored& answer) = 0;
};

class Achievement_backend {
  public:
    virtual ~Achievement_backend() = default;
    virtual bool logged_on() const = 0;
    virtual std::uint32_t app_id() const = 0;
    // Asks for the user's values; a Stats_received answers.
    virtual bool request_stats() = 0;
    virtual bool get_achievement(std::string_view name, bool& achieved) = 0;
    virtual bool set_achievement(std::string_view name) = 0;
    // False when the service holds no such statistic.
    virtual bool get_stat(std::string_view name, std::int32_t& value) = 0;
    virtual bool set_stat(std::string_view name, std::int32_t value) = 0;
    // Makes the values set so far permanent; a Stats_stored answers.
    virtual bool store_stats() = 0;
    // Delivers the notifications waiting, in order.
    void run_callbacks(Stats_listener& listener);
    // Ends the work left (a pending write); the backend stays usable.
    virtual void shutdown() {}

  protected:
    struct Notification {
        int kind = 0; // 0 received, 1 stored, 2 achievement stored
        Stats_received received;
        Stats_stored stored;
        Achievement_stored achievement;
    };
    void post(Notification n) { pending_.push_back(std::move(n)); }
    std::uint64_t game_id() const { return app_id() & 0xFFFFFF; }
    // Posts a store's answer, then one notice per achievement set since the last store.
    void post_store_answers(int result);

    std::set<std::string> newly_achieved_; // achievements set since the last store

  private:
    std::deque<Notification> pending_;
};

// Values kept in memory only; tests steer its answers.
class Memory_achievement_backend : public Achievement_backend {
  public:
    bool user_logged_on = true;
    std::uint32_t application_id = 48700;
    int request_result = stats_result_ok;
    int store_result = stats_result_ok;
    std::set<std::string> missing_stats;       // get_stat answers false for these; others start at 0
    std::map<std::string, std::int32_t> stats; // the service's values
    std::set<std::string> achieved;
    std::vector<std::pair<std::string, std::int32_t>> stat_writes; // every set_stat, in order
    int request_count = 0;
    int store_count = 0;

    bool logged_on() const override { return user_logged_on; }
    std::uint32_t app_id() const override { return application_id; }
    bool request_stats() override;
    bool get_achievement(std::string_view name, bool& achieved) override;
    bool set_achievement(std::string_view name) override;
    bool get_stat(std::string_view name, std::int32_t& value) override;
    bool set_stat(std::string_view name, std::int32_t value) override;
    bool store_stats() override;

  private:
    std::map<std::string, std::optional<std::int32_t>> before_store_; // values before the pending store
};

// Computes the CRC-32 of zlib and PNG.
std::uint32_t crc32_of(std::string_view bytes);

} // namespace platform
