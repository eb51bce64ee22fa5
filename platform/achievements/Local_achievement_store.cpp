/*
 * Keeps one user's achievements and statistics in a text file that ends with a CRC line. The
 * caller's thread reads and changes live_ alone; store_stats copies it into queued_, and the
 * writer thread takes that copy, turns it into text and replaces the file. The mutex guards
 * queued_, writing_ and stop_, while live_ needs none because the writer never touches it. Loading
 * happens in the constructor before the writer starts, and the destructor waits for the last write
 * before it joins the thread.
 */
#include "platform/achievements/Local_achievement_store.h"

#include "platform/system/User_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace platform {
namespace {

// Compared exactly by parse, so changing this text sends existing files through salvage and sets
// them aside.
constexpr const char* header_line = "sorvantel achievements 1";
// An entry's kind is told by its value alone: parse_int32 can never accept this word.
constexpr const char* achieved_word = "achieved";
// The file is the user's: bound what a hand-edited or damaged one can make us read.
constexpr std::size_t max_file_bytes = 256 * 1024;
constexpr std::size_t max_line_bytes = 128;
constexpr std::size_t max_entries = 4096;

// Accepts an optional minus and decimal digits only, and leaves out untouched on failure. Eleven
// characters fit "-2147483648", and even eleven digits cannot overflow the long long, so the range
// check at the end is enough to refuse 2147483648.
bool parse_int32(const std::string& text, std::int32_t& out) {
    if (text.empty() || text.size() > 11) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-') v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

Local_achievement_store::Local_achievement_store(std::string path, std::set<std::string> known_names,
                                                 Warning_sink warn, std::uint32_t app_id)
    : path_(std::move(path)), known_(std::move(known_names)), warn_(std::move(warn)), app_id_(app_id) {
    // Set before load, which may already warn. The writer thread calls the sink as well, so it
    // must bear calls from there.
    if (!warn_) warn_ = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    load();
    writer_ = std::thread([this] { writer_loop(); });
}

Local_achievement_store::~Local_achievement_store() {
    shutdown();
    {
        // Setting the flag under the lock keeps the writer from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

// The containers are sorted, so equal values give equal bytes. The CRC covers everything before
// its own line, header included. Names must hold no space or newline, because the readers cut each
// line at its first space.
std::string Local_achievement_store::serialise(const std::map<std::string, std::int32_t>& stats,
                                               const std::set<std::string>& achieved) {
    std::string body = header_line;
    body += '\n';
    for (const std::string& name : achieved)
        body += name + " " + achieved_word + "\n";
    for (const auto& [name, value] : stats)
        body += name + " " + std::to_string(value) + "\n";
    char crc[32];
    std::snprintf(crc, sizeof crc, "crc32 %08x\n", crc32_of(body));
    return body + crc;
}

// Strict: the first fault refuses the whole text. By then out may hold the earlier lines, so it is
// usable only when the result is true.
bool Local_achievement_store::parse(const std::string& text, Snapshot& out, std::string& reason) const {
    // The last match counts, and it must begin a line, so the same letters inside another line do
    // not pass for the check line.
    const std::size_t crc_at = text.rfind("crc32 ");
    if (crc_at == std::string::npos || (crc_at != 0 && text[crc_at - 1] != '\n')) {
        reason = "the check line is missing (cut short?)";
        return false;
    }
    std::string crc_line = text.substr(crc_at + 6);
    // One final newline is optional. Anything else after the value fails the comparison, as do
    // capital hex digits, since it compares text.
    if (!crc_line.empty() && crc_line.back() == '\n') crc_line.pop_back();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x", crc32_of(std::string_view(text).substr(0, crc_at)));
    if (crc_line != expected) {
        reason = "the check value does not match the contents";
        return false;
    }
    std::istringstream in(text.substr(0, crc_at));
    std::string line;
    if (!std::getline(in, line) || line != header_line) {
        reason = "the first line is not \"" + std::string(header_line) + "\"";
        return false;
    }
    int number = 1;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.size() > max_line_bytes) {
            reason = where + "too long";
            return false;
        }
        if (++entries > max_entries) {
            reason = "more than " + std::to_string(max_entries) + " values";
            return false;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            reason = where + "not \"name value\"";
            return false;
        }
        const std::string name = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (!known_.count(name)) {
            reason = where + "unknown name \"" + name + "\"";
            return false;
        }
        if (value == achieved_word) {
            out.achieved.insert(name);
            continue;
        }
        std::int32_t v = 0;
        if (!parse_int32(value, v)) {
            reason = where + "\"" + value + "\" is not a 32-bit value";
            return false;
        }
        // When a statistic is repeated, the last line wins.
        out.stats[name] = v;
    }
    return true;
}

void Local_achievement_store::load() {
    std::string text;
    std::string reason;
    switch (read_user_file(path_, text, max_file_bytes, reason)) {
    case User_file_read::missing:
        return; // no file yet: nothing earned
    case User_file_read::unusable:
        warn_(unusable_user_file_text(path_, reason));
        return;
    case User_file_read::too_large:
        break;
    case User_file_read::read:
        break;
    }
    Snapshot loaded;
    // A reason already given by the read skips the strict parse and goes straight to salvage.
    if (reason.empty() && parse(text, loaded, reason)) {
        live_ = std::move(loaded);
        return;
    }
    // One damaged byte must not cost every achievement: what still reads as a known name and a
    // valid value is kept, and the file itself is set aside untouched.
    Snapshot kept;
    // Salvage fills a fresh snapshot, as the failed parse may have left loaded half filled.
    const std::size_t kept_count = salvage(text, kept);
    live_ = std::move(kept);
    const std::string moved = set_aside_damaged_file(path_);
    // Saves only if the damaged file really moved; otherwise the write would replace it. The test
    // relies on the wording set_aside_damaged_file returns. No lock or wake-up is needed, since
    // the writer starts later and checks queued_ before it sleeps.
    if (moved.rfind("moved to", 0) == 0 && kept_count > 0)
        queued_ = std::make_unique<Snapshot>(live_); // the writer, once started, saves what was kept
    warn_("Damaged achievements file " + path_ + " (" + reason + "), " + moved + "; " +
          (kept_count == 0 ? std::string("starting with no achievements")
                           : "kept the " + std::to_string(kept_count) + " values that still read"));
}

// Judges each line by itself, without the CRC, so a damaged digit that still forms a number is
// kept: 10 turned into 90 loads as 90. The bound of 4098 lines allows for the header and the check
// line. A repeated name counts once.
std::size_t Local_achievement_store::salvage(const std::string& text, Snapshot& out) const {
    std::size_t kept = 0;
    std::size_t start = 0;
    for (std::size_t lines = 0; start < text.size() && lines < max_entries + 2; ++lines) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then lies past the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const std::size_t space = line.find(' ');
        if (line.size() > max_line_bytes || space == std::string_view::npos) continue;
        const std::string name(line.substr(0, space));
        const std::string value(line.substr(space + 1));
        if (!known_.count(name)) continue;
        std::int32_t v = 0;
        if (value == achieved_word) {
            if (out.achieved.insert(name).second) ++kept;
        } else if (parse_int32(value, v)) {
            if (out.stats.insert_or_assign(name, v).second) ++kept;
        }
    }
    return kept;
}

// The values were loaded by the constructor, so the answer is posted at once and waits for
// run_callbacks.
bool Local_achievement_store::request_stats() {
    Notification n;
    n.kind = 0;
    n.received = {game_id(), stats_result_ok};
    post(n);
    return true;
}

// Answers true even for an unknown name, which simply reads as not achieved.
bool Local_achievement_store::get_achievement(std::string_view name, bool& achieved) {
    achieved = live_.achieved.count(std::string(name)) != 0;
    return true;
}

bool Local_achievement_store::set_achievement(std::string_view name) {
    const std::string key(name);
    if (!known_.count(key)) return false;
    if (live_.achieved.insert(key).second) newly_achieved_.insert(key);
    return true;
}

bool Local_achievement_store::get_stat(std::string_view name, std::int32_t& value) {
    auto it = live_.stats.find(std::string(name));
    if (it == live_.stats.end()) {
        // A statistic never written is 0, as on the service; names the game never uses are missing.
        if (!known_.count(std::string(name))) return false;
        value = 0;
        return true;
    }
    value = it->second;
    return true;
}

// Changes memory only; the file follows at the next store_stats.
bool Local_achievement_store::set_stat(std::string_view name, std::int32_t value) {
    const std::string key(name);
    if (!known_.count(key)) return false;
    live_.stats[key] = value;
    return true;
}

bool Local_achievement_store::store_stats() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_)
            *queued_ = live_; // reuse the waiting copy: a burst of stores is one write
        else
            queued_ = std::make_unique<Snapshot>(live_);
    }
    // The success posted next means that the snapshot is queued, not that it is on disk. A write
    // that fails later is reported only through warn_.
    wake_.notify_one();
    post_store_answers(stats_result_ok);
    return true;
}

// Both conditions matter: queued_ is already empty while the last snapshot is being written. The
// writer keeps running, so later stores still work.
void Local_achievement_store::shutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [this] { return !queued_ && !writing_; });
}

void Local_achievement_store::writer_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping, so a store made while the writer was busy is
        // not lost. A waiting snapshot is written even when stop_ is set.
        wake_.wait(lock, [this] { return stop_ || queued_; });
        if (!queued_) return; // stopping with nothing left
        std::unique_ptr<Snapshot> snapshot = std::move(queued_);
        // Set in the same locked section that empties queued_, so shutdown cannot see both clear
        // before the write is done.
        writing_ = true;
        // The disk work runs unlocked so that store_stats does not wait for it. A store made
        // meanwhile finds queued_ empty, queues a new copy, and the next pass writes it.
        lock.unlock();
        const std::string text = serialise(snapshot->stats, snapshot->achieved);
        const std::size_t slash = path_.rfind('/');
        if (slash != std::string::npos) make_folders(path_.substr(0, slash));
        const bool ok = replace_file(path_, text);
        if (!ok) warn_("Cannot write achievements file " + path_ + ": " + std::strerror(errno));
        lock.lock();
        writing_ = false;
        written_.notify_all();
    }
}

} // namespace platform
