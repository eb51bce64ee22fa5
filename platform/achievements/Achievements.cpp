/*
 * Queues the answers of an achievement service and hands them to a listener when the frame pumps
 * them, beside a backend that keeps its values in memory and a CRC-32 function. Setters change
 * values at once; store_stats settles them and posts its answer, which the listener gets only from
 * a later run_callbacks. The queue has no lock, so posting and pumping belong on one thread.
 */
#include "platform/achievements/Achievements.h"

#include <array>
#include <optional>

namespace platform {

void Achievement_backend::run_callbacks(Stats_listener& listener) {
    // A handler may post again (a re-read after a revert): those wait for the next pump.
    std::deque<Notification> now;
    // Iterating pending_ itself would break here, since a push_back from a handler invalidates a
    // deque's iterators.
    now.swap(pending_);
    for (const Notification& n : now) {
        if (n.kind == 0)
            listener.on_stats_received(n.received);
        else if (n.kind == 1)
            listener.on_stats_stored(n.stored);
        else
            listener.on_achievement_stored(n.achievement);
    }
}

bool Memory_achievement_backend::request_stats() {
    ++request_count;
    Notification n;
    n.kind = 0;
    n.received = {game_id(), request_result};
    post(n);
    return true;
}

bool Memory_achievement_backend::get_achievement(std::string_view name, bool& is_achieved) {
    is_achieved = achieved.count(std::string(name)) != 0;
    return true;
}

bool Memory_achievement_backend::set_achievement(std::string_view name) {
    // Only a name not yet achieved is noted, so setting it again brings no second notice.
    if (achieved.insert(std::string(name)).second) newly_achieved_.insert(std::string(name));
    return true;
}

bool Memory_achievement_backend::get_stat(std::string_view name, std::int32_t& value) {
    const std::string key(name);
    if (missing_stats.count(key)) return false;
    auto it = stats.find(key);
    value = it == stats.end() ? 0 : it->second; // the service's statistics start at 0
    return true;
}

bool Memory_achievement_backend::set_stat(std::string_view name, std::int32_t value) {
    // Logged before the missing check, so refused writes are in the list too.
    stat_writes.emplace_back(std::string(name), value);
    const std::string key(name);
    if (missing_stats.count(key)) return false;
    auto it = stats.find(key);
    // Only the first write since the last store saves the old value: 5 set to 7 and then 9 keeps
    // 5. An empty optional marks a statistic that did not exist, which a revert erases again.
    if (!before_store_.count(key))
        before_store_[key] = it == stats.end() ? std::nullopt : std::optional(it->second);
    stats[key] = value;
    return true;
}

bool Memory_achievement_backend::store_stats() {
    ++store_count;
    if (store_result == stats_result_reverted) {
        for (const auto& [key, old] : before_store_)
            if (old)
                stats[key] = *old;
            else
                stats.erase(key);
    }
    // Cleared whatever the result, so the next set_stat starts from the values as they now stand.
    before_store_.clear();
    post_store_answers(store_result);
    return true;
}

void Achievement_backend::post_store_answers(int result) {
    Notification n;
    n.kind = 1;
    n.stored = {game_id(), result};
    post(n);
    for (const std::string& name : newly_achieved_) {
        Notification a;
        a.kind = 2;
        a.achievement = {game_id(), name, 0, 0};
        post(a);
    }
    newly_achieved_.clear();
}

// Takes one byte per table lookup, low bit first. Empty input gives 0, and "123456789" gives
// cbf43926.
std::uint32_t crc32_of(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace platform
