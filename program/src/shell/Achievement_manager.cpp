/*
 * Keeps a local copy of the achievements and statistics and passes changes on to the service.
 * start() asks for the values, and run_callbacks() hands this object to the service as the
 * listener; until on_stats_received has filled the entries, reads give -1 and changes are dropped.
 * After that, unlock and set_stat change an entry, raise its changed flag and call store(), which
 * sends the flagged entries and commits them. Progress achievements pack yes/no flags into words
 * of 30 bits, while the others with statistics keep one plain number per word.
 */
#include "program/src/shell/Achievement_manager.h"

#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"

#include <bit>
#include <cstdio>

Achievement_manager achievement_manager;

namespace {

// The position is the achievement number and the text is the key used on the service, so
// reordering or respelling an entry would detach it from its stored values.
constexpr const char* achievement_names[Achievement_manager::entry_count] = {
    "",
    "NONE_SHALL_PASS",
    "MAN_EATER",
    "THE_HOLY_HAND_GRENADE",
    "LOOK_AT_THE_BONES",
    "KHAAAN",
    "GET_UP_STAND_UP",
    "BARON_GOT_BACK",
    "BEST_SERVED_COLD",
    "TRICK_SHOT",
    "GAMBIT",
    "OLD_SCHOOL_SNIPER",
    "MORVANIAN_ARMY_KNIFE",
    "DREVANOK_EDGE",
    "HOLY_DIVER",
    "FORCE_OF_NATURE",
    "BRING_OUT_YOUR_DEAD",
    "MIGHT_MAKES_RIGHT",
    "COMMUNITY_SERVICE",
    "AGILE_WARRIOR",
    "MELEE_MASTER",
    "DEXTEROUS_DASTARD",
    "MIND_ON_THE_MONEY",
    "ART_OF_WAR",
    "THE_RANGER",
    "TROJAN_BUNNY_MAKER",
    "MIGRATING_COCONUTS",
    "HELP_HELP_IM_BEING_REPRESSED",
    "SELVARIDIAN_NIGHTS",
    "OLD_DIRTY_SCOUNDREL",
    "THE_BANDIT",
    "GOT_MILK",
    "SOLD_INTO_SLAVERY",
    "MEDIEVAL_TIMES",
    "GOOD_SAMARITAN",
    "MORALE_LEADER",
    "ABUNDANT_FEAST",
    "BOOK_WORM",
    "ROMANTIC_WARRIOR",
    "HAPPILY_EVER_AFTER",
    "HEART_BREAKER",
    "AUTONOMOUS_COLLECTIVE",
    "I_DUB_THEE",
    "SASSY",
    "THE_GOLDEN_THRONE",
    "KNIGHTS_OF_THE_ROUND",
    "TALKING_HELPS",
    "KINGMAKER",
    "PUGNACIOUS_D",
    "GOLD_FARMER",
    "ROYALITY_PAYMENT",
    "MEDIEVAL_EMLAK",
    "MORVANIAN_TEA_PARTY",
    "MANIFEST_DESTINY",
    "CONCILIO_MORVANI",
    "VICTUM_SEQUENS",
    "THIS_IS_OUR_LAND",
    "SPOIL_THE_CHARGE",
    "HARASSING_HORSEMAN",
    "THROWING_STAR",
    "SHISH_KEBAB",
    "RUIN_THE_RAID",
    "LAST_MAN_STANDING",
    "EVERY_BREATH_YOU_TAKE",
    "CHOPPY_CHOP_CHOP",
    "MACE_IN_YER_FACE",
    "THE_HUSCARL",
    "GLORIOUS_MOTHER_FACTION",
    "ELITE_WARRIOR",
    "SON_OF_ODIN",
    "KING_ARTHUR",
    "KASSAI_MASTER",
    "IRON_BEAR",
    "LEGENDARY_RASTAM",
    "SVAROG_THE_MIGHTY",
    "MAN_HANDLER",
    "GIRL_POWER",
    "QUEEN",
    "EMPRESS",
    "TALK_OF_THE_TOWN",
    "LADY_OF_THE_LAKE",
};

// The number of stored words, not of elements: 7 has 5 words and so 5 * 30 = 150 flags, while 30
// has two plain numbers. Numbers that is_progress names need at least one word here to hold any
// flags.
int stat_count_of(int n) {
    switch (n) {
    case 7:
        return 5;
    case 26:
    case 38:
    case 45:
        return 1;
    case 30:
        return 2;
    case 2:
    case 3:
    case 5:
    case 8:
    case 12:
    case 13:
    case 14:
    case 15:
    case 32:
    case 35:
    case 57:
    case 58:
    case 59:
    case 60:
    case 64:
    case 65:
    case 66:
    case 75:
        return 1;
    default:
        return 0;
    }
}

// The suffix is there even for a single word: MAN_EATER_0, or BARON_GOT_BACK_0 to
// BARON_GOT_BACK_4.
std::string stat_name(const Achievement_entry& e, int word) {
    return e.name + "_" + std::to_string(word);
}

void log_text(const std::string& text) {
    Engine_log.write_c_string(text.c_str());
}

// Entry 0 is refused too. has(), entry() and mark_achieved() index without this check, so their
// callers must pass a number in range.
bool valid_number(int n) {
    return n >= 1 && n < Achievement_manager::entry_count;
}

} // namespace

// The stats vectors stay empty here; they get their size only from the service's first good
// answer, which element_in_range relies on.
Achievement_manager::Achievement_manager() : entries_(entry_count) {
    for (int n = 1; n < entry_count; ++n) {
        Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
        e.id = n;
        e.name = achievement_names[n];
        e.stat_count = stat_count_of(n);
    }
}

std::set<std::string> Achievement_manager::service_names() const {
    std::set<std::string> names;
    for (int n = 1; n < entry_count; ++n) {
        const Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
        names.insert(e.name);
        for (int j = 0; j < e.stat_count; ++j)
            names.insert(stat_name(e, j));
        if (is_progress(n)) names.insert(e.name + "_SUM");
    }
    return names;
}

// Clearing stats_received_ blocks reads and changes until the new service has answered. The game
// id is the low 24 bits of the application id, and later answers are matched against it.
void Achievement_manager::start(platform::Achievement_backend* backend) {
    backend_ = backend;
    stats_received_ = false;
    game_id_ = backend ? (backend->app_id() & 0xFFFFFF) : 0;
    if (backend_ && backend_->logged_on()) backend_->request_stats();
}

void Achievement_manager::run_callbacks() {
    if (backend_) backend_->run_callbacks(*this);
}

bool Achievement_manager::cheating() const {
    return config.cheat_mode != 0;
}

// The size comparison rejects entries whose words have not been loaded yet, so callers may index
// stats once this returns true.
bool Achievement_manager::element_in_range(const Achievement_entry& e, int element) const {
    const int limit = is_progress(e.id) ? e.stat_count * flags_per_word : e.stat_count;
    return element >= 0 && element < limit && static_cast<int>(e.stats.size()) == e.stat_count;
}

int Achievement_manager::get_stat(int n, int element) {
    if (!stats_received_ || !valid_number(n)) return -1;
    const Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
    if (!element_in_range(e, element)) return -1;
    // Element 37 of achievement 7 is bit 7 of word 1 (37 / 30 and 37 % 30).
    if (is_progress(n)) {
        const std::int32_t word = e.stats[static_cast<std::size_t>(element / flags_per_word)];
        return (word >> (element % flags_per_word)) & 1;
    }
    return e.stats[static_cast<std::size_t>(element)];
}

// The result does not tell whether a value was stored: 1 also comes back before the statistics
// have arrived or for a bad element, and n itself while cheating.
int Achievement_manager::set_stat(int n, int element, int value) {
    if (!valid_number(n)) return 0;
    Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
    if (!stats_received_ || !element_in_range(e, element)) return 1;
    if (cheating()) return n;
    if (is_progress(n)) return set_flag(e, element, value != 0);
    e.stats[static_cast<std::size_t>(element)] = value;
    e.changed = 1;
    store();
    return 1;
}

// Bits 30 and 31 are never used for flags, so a word of flags is not negative and -1 stays free to
// mean that the service gave no value.
int Achievement_manager::set_flag(Achievement_entry& e, int element, bool on) {
    std::int32_t& word = e.stats[static_cast<std::size_t>(element / flags_per_word)];
    const std::int32_t mask = std::int32_t{1} << (element % flags_per_word);
    if (on) {
        if (word < 0) return 0; // the service never gave this word: do not overwrite its value
        word |= mask;
    } else {
        word = word & ~mask & 0x3FFFFFFF;
    }
    e.changed = 1;
    store();
    return 1;
}

// Only records the achievement and names it to the service; the caller must follow with store() to
// commit it.
void Achievement_manager::mark_achieved(int n) {
    Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
    e.achieved = 1;
    e.changed = 1;
    if (backend_) backend_->set_achievement(e.name);
}

// The combined achievements are checked before store(), so that one commit carries both the new
// achievement and those it completes.
int Achievement_manager::unlock(int n) {
    if (!valid_number(n) || !stats_received_ || cheating()) return 0;
    mark_achieved(n);
    check_combined();
    store();
    return 1;
}

// Achievements 69 to 74 are earned by holding others. Their conditions use only numbers below 69,
// so one pass is enough and the order of the lines does not matter. With 17, 20 and 14 held,
// unlocking 66 also marks 69. The leading test keeps one already held from being marked again.
void Achievement_manager::check_combined() {
    if (!has(69) && (has(20) || has(21)) && has(66) && has(17) && (has(14) || has(68))) mark_achieved(69);
    if (!has(70) && has(20) && has(45) && (has(42) || has(34)) && has(63)) mark_achieved(70);
    if (!has(71) && has(9) && has(5) && has(19) && has(58)) mark_achieved(71);
    if (!has(72) && has(65) && has(57) && has(19) && has(56)) mark_achieved(72);
    if (!has(73) && has(36) && (has(23) || has(20)) && has(65) && has(28)) mark_achieved(73);
    if (!has(74) && has(17) && has(64) && has(67) && has(11)) mark_achieved(74);
}

// Without a service the changed flags stay raised. Otherwise the commit at the end runs even when
// no entry has changed.
void Achievement_manager::store() {
    if (!backend_) return;
    for (int n = 1; n < entry_count; ++n) {
        Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
        if (!e.changed) continue;
        for (int j = 0; j < e.stat_count && j < static_cast<int>(e.stats.size()); ++j)
            backend_->set_stat(stat_name(e, j), e.stats[static_cast<std::size_t>(j)]);
        if (is_progress(n)) {
            // The total is counted afresh from the flags and never read back: words 3, 0, 1, 0, 0
            // give 2 + 0 + 1 = 3. Words without a value are left out, as the bits of -1 would
            // count as 30 flags.
            int sum = 0;
            for (std::int32_t word : e.stats)
                if (word >= 0) sum += std::popcount(static_cast<std::uint32_t>(word) & 0x3FFFFFFFu);
            backend_->set_stat(e.name + "_SUM", sum);
        }
        e.changed = 0;
    }
    backend_->store_stats();
}

// Answers for another game are ignored, and a failed request leaves the values and stats_received_
// as they were.
void Achievement_manager::on_stats_received(const platform::Stats_received& answer) {
    if (answer.game_id != game_id_ || !backend_) return;
    if (answer.result != platform::stats_result_ok) {
        char line[64];
        std::snprintf(line, sizeof line, "RequestStats - failed, %d\n", answer.result);
        log_text(line);
        return;
    }
    log_text("Received stats and achievements from the local store\n");
    stats_received_ = true;
    for (int n = 1; n < entry_count; ++n) {
        Achievement_entry& e = entries_[static_cast<std::size_t>(n)];
        // Starts as false, so an achievement for which the service writes no answer counts as not
        // achieved.
        bool achieved = false;
        backend_->get_achievement(e.name, achieved);
        e.achieved = achieved ? 1 : 0;
        // Each answer replaces the words, so a re-read after a revert takes the service's values.
        e.stats.assign(static_cast<std::size_t>(e.stat_count), -1);
        for (int j = 0; j < e.stat_count; ++j) {
            std::int32_t value = 0;
            // The word keeps its -1 unless the service reports success, which tells a missing
            // value from a stored 0.
            if (backend_->get_stat(stat_name(e, j), value)) e.stats[static_cast<std::size_t>(j)] = value;
        }
    }
}

// When the service reverts a store, the local values no longer match its own. Passing a made-up
// good answer, with the id that on_stats_received expects, reloads them all.
void Achievement_manager::on_stats_stored(const platform::Stats_stored& answer) {
    if (answer.game_id != game_id_ || answer.result != platform::stats_result_reverted) return;
    on_stats_received({game_id_, platform::stats_result_ok});
}

// Only logs; the entry was already marked when it was unlocked. A maximum of 0 means a full unlock
// and not a step of progress.
void Achievement_manager::on_achievement_stored(const platform::Achievement_stored& answer) {
    char line[192];
    if (answer.max_progress != 0)
        std::snprintf(line, sizeof line, "Achievement '%s' progress callback, (%d,%d)\n", answer.name.c_str(),
                      answer.current_progress, answer.max_progress);
    else
        std::snprintf(line, sizeof line, "Achievement '%s' unlocked!", answer.name.c_str());
    log_text(line);
}
