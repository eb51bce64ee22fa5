// The player's 80 achievements and their statistics, mirrored from the statistics service: game code
// unlocks achievements and reads or sets statistics by achievement number.
#pragma once

#include "platform/achievements/Achievements.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct Achievement_entry {
    int id = -1;
    std::string name;
    std::uint8_t achieved = 0;
    std::uint8_t changed = 0;
    int stat_count = 0;
    std::vector<std::int32_t> stats; // -1 for a word the service did not return
};

class Achievement_manager : public platform::Stats_listener {
  public:
    static constexpr int entry_count = 81; // entry 0 stands for no achievement
    static constexpr int flags_per_word = 30;

    Achievement_manager();
    ~Achievement_manager() override = default;
    Achievement_manager(const Achievement_manager&) = delete;
    Achievement_manager& operator=(const Achievement_manager&) = delete;

    // Takes the service (or nothing) and asks it for the user's values when the user is logged on.
    void start(platform::Achievement_backend* backend);
    // Delivers the service's notifications; the frame calls it once.
    void run_callbacks();

    int get_stat(int n, int element);
    int get_stat(int n) { return get_stat(n, 0); }
    int set_stat(int n, int element, int value);
    int set_stat(int n, int value) { return set_stat(n, 0, value); }
    // 1 when the achievement was marked achieved, 0 when nothing was done.
    int unlock(int n);

    bool stats_received() const { return stats_received_; }
    const Achievement_entry& entry(int n) const { return entries_[static_cast<std::size_t>(n)]; }
    std::uint64_t game_id() const { return game_id_; }
    // Every name the game reads or writes on the service (achievements and statistics).
    std::set<std::string> service_names() const;

    static bool is_progress(int n) { return n == 7 || n == 26 || n == 38 || n == 45; }

    void on_stats_received(const platform::Stats_received& answer) override;
    void on_stats_stored(const platform::Stats_stored& answer) override;
    void on_achievement_stored(const platform::Achievement_stored& answer) override;

  private:
    bool has(int n) const { return entries_[static_cast<std::size_t>(n)].achieved != 0; }
    bool element_in_range(const Achievement_entry& e, int element) const;
    bool cheating() const; // the live cheat_mode option, which stops all counting
    int set_flag(Achievement_entry& e, int element, bool on);
    void mark_achieved(int n);
    void check_combined();
    void store();

    std::vector<Achievement_entry> entries_;
    std::uint64_t game_id_ = 0;
    platform::Achievement_backend* backend_ = nullptr;
    bool stats_received_ = false;
};

// The program's one manager (static place 65).
extern Achievement_manager achievement_manager; // process-wide: the player's store
