/*
 * Finds the real spelling of a path whose letter case may differ from the disk. resolve_path first
 * tries the path as given, then walks it from the left, asking find_entry for each component that
 * does not exist as written. The folder listings are shared by all threads, so cache_lock is held
 * for the whole walk and while the cache is cleared.
 */
#include "platform/system/Path_resolver.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

struct Listing {
    struct timespec mtime {};
    std::vector<std::string> names;
};

std::mutex cache_lock;
// Made on first use and never destroyed: global objects open files while they are made and destroyed.
std::unordered_map<std::string, Listing>& cache() {
    static auto* const listings = new std::unordered_map<std::string, Listing>;
    return *listings;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Finds the entry of folder dir equal to name ignoring ASCII case. Called with cache_lock held.
bool find_entry(const std::string& dir, const std::string& name, std::string& found) {
    struct stat st;
    const std::string key = dir.empty() ? "." : dir;
    if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    Listing& listing = cache()[key];
    // A listing that was read holds at least "." and "..", so an empty one has yet to be filled.
    if (listing.names.empty() || listing.mtime.tv_sec != st.st_mtim.tv_sec ||
        listing.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        listing.names.clear();
        listing.mtime = st.st_mtim;
        if (DIR* d = ::opendir(key.c_str())) {
            while (const dirent* e = ::readdir(d))
                listing.names.emplace_back(e->d_name);
            ::closedir(d);
        }
    }
    for (const std::string& entry : listing.names) {
        if (::strcasecmp(entry.c_str(), name.c_str()) == 0) {
            found = entry;
            return true;
        }
    }
    return false;
}

} // namespace

std::string resolve_path(std::string_view path) {
    std::string normal(path);
    for (char& c : normal)
        if (c == '\\') c = '/';
    if (normal.empty() || exists(normal)) return normal;

    std::lock_guard<std::mutex> guard(cache_lock);
    std::string resolved;
    std::size_t pos = 0;
    if (normal[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    while (pos <= normal.size()) {
        std::size_t end = normal.find('/', pos);
        if (end == std::string::npos) end = normal.size();
        std::string component = normal.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == "." || component == "..") {
            if (!component.empty()) resolved += component + "/";
            continue;
        }
        // With data/Maps on disk, "Data/maps" goes so: "Data" is missing, the current folder gives
        // "data", then "data/maps" is missing and folder "data" gives "Maps".
        std::string candidate = resolved + component;
        std::string entry;
        if (!exists(candidate)) {
            std::string dir = resolved;
            // "data/" and "data" would be two cache keys for one folder; a lone "/" must stay.
            if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            // Gives up on the whole path, even if earlier components were matched.
            if (!find_entry(dir, component, entry)) return normal;
            candidate = resolved + entry;
        }
        resolved = candidate;
        if (end < normal.size()) resolved += '/';
    }
    return resolved;
}

void clear_path_cache() {
    std::lock_guard<std::mutex> guard(cache_lock);
    cache().clear();
}

} // namespace platform
