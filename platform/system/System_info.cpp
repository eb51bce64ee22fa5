/*
 * Gathers facts about the machine from the text files Linux keeps under /etc, /proc and /sys.
 * read_system_info runs one reader after another on the same System_info, and a reader that finds
 * nothing leaves its fields as they were. The root argument puts another folder in front of each
 * path; answers from the running system itself, by uname, sysconf and CPUID, are used when root is
 * empty or "/", so that a fixture is not mixed with the real machine.
 */
#include "platform/system/System_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {
namespace {

// Bounded reads: a system file is never large, a fixture or a broken file must not make us read much.
constexpr std::size_t max_read = 64 * 1024;

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(max_read, '\0');
    // A file shorter than the buffer makes this read fail at its end, yet gcount still gives the
    // bytes that arrived. The size is not asked beforehand, since files under /proc report 0.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string join(const std::string& root, const char* path) {
    std::string r = root;
    // Both "/" and an empty root come out as the bare path, and "/fixture/" does not lead to a
    // doubled slash.
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r + path;
}

std::string unquote(std::string v) {
    // The length test keeps a single quote character from being taken as both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

void read_os(const std::string& root, System_info& info) {
    std::string pretty;
    if (auto text = read_text(join(root, "/etc/os-release"))) {
        std::istringstream in(*text);
        std::string line;
        // 12 is the length of "PRETTY_NAME=". If the line occurs twice, the last one wins.
        while (std::getline(in, line))
            if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = unquote(line.substr(12));
    }
    std::string kernel;
    if (auto text = read_text(join(root, "/proc/sys/kernel/osrelease"))) {
        // Without a line break find gives npos, and substr then takes the whole text.
        kernel = text->substr(0, text->find('\n'));
    } else if (root == "/" || root.empty()) {
        utsname u{};
        if (uname(&u) == 0) kernel = u.release;
    }
    std::string machine;
    if (root == "/" || root.empty()) {
        utsname u{};
        if (uname(&u) == 0) machine = u.machine;
    }
    // A machine type alone is not enough to call the system known.
    if (pretty.empty() && kernel.empty()) return;
    // With the name "Example 1", kernel "6.1.0" and machine "x86_64" the line becomes "Example 1
    // (kernel 6.1.0), 64-bit".
    std::string line = pretty.empty() ? "Linux" : pretty;
    if (!kernel.empty()) line += " (kernel " + kernel + ")";
    if (machine == "x86_64" || machine == "aarch64")
        line += ", 64-bit";
    else if (!machine.empty())
        line += ", 32-bit";
    info.os_description = line.substr(0, 255);
    info.os_known = true;
}

void read_memory(const std::string& root, System_info& info) {
    auto text = read_text(join(root, "/proc/meminfo"));
    if (!text) return;
    std::istringstream in(*text);
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Lines that are not a name followed by a number are skipped. "MemTotal: 2048 kB" sets
        // 2097152 bytes.
        if (!(fields >> key >> kb)) continue;
        if (key == "MemTotal:") info.total_ram_bytes = kb * 1024ULL;
        if (key == "MemAvailable:") info.available_ram_bytes = kb * 1024ULL;
    }
}

void read_processors(const std::string& root, System_info& info) {
    std::vector<double> cpuinfo_mhz;
    int cpuinfo_count = 0;
    if (auto text = read_text(join(root, "/proc/cpuinfo"))) {
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            // Each such line opens a new processor and adds a 0 to cpuinfo_mhz, so the "cpu MHz"
            // line that follows belongs to the last entry.
            if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos) {
                ++cpuinfo_count;
                cpuinfo_mhz.push_back(0);
            } else if (line.rfind("cpu MHz", 0) == 0 && !cpuinfo_mhz.empty()) {
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos)
                    cpuinfo_mhz.back() = std::strtod(line.c_str() + colon + 1, nullptr);
            }
        }
    }
    info.processor_count = cpuinfo_count;
    if (info.processor_count == 0 && (root == "/" || root.empty()))
        info.processor_count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    // The loop below tries to open a file for each processor, so a broken count must not run away.
    if (info.processor_count > 4096) info.processor_count = 4096;
    for (int i = 0; i < info.processor_count; ++i) {
        int mhz = 0;
        const std::string freq =
            join(root, "/sys/devices/system/cpu/cpu") + std::to_string(i) + "/cpufreq/cpuinfo_max_freq";
        // This file counts in kHz: 3600000 gives 3600 MHz. Without it the figure from cpuinfo is
        // rounded, 2899.6 to 2900, and without either the entry is 0, so that the list keeps one
        // entry for each processor.
        if (auto text = read_text(freq))
            mhz = static_cast<int>(std::strtoll(text->c_str(), nullptr, 10) / 1000);
        else if (i < static_cast<int>(cpuinfo_mhz.size()))
            mhz = static_cast<int>(cpuinfo_mhz[static_cast<std::size_t>(i)] + 0.5);
        info.processor_mhz.push_back(mhz);
    }
}

void read_video_memory(const std::string& root, System_info& info) {
    // DRM sysfs: the first card that tells its dedicated memory.
    const std::string drm = join(root, "/sys/class/drm");
    DIR* dir = opendir(drm.c_str());
    if (!dir) return;
    std::vector<std::string> cards;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Keeps cards such as "card0" and leaves out their connectors, such as "card0-DP-1".
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(name);
    }
    closedir(dir);
    // readdir has no fixed order; sorting makes the choice the same on each run. The order is that
    // of text, so "card10" comes before "card2".
    std::sort(cards.begin(), cards.end());
    for (const std::string& card : cards) {
        if (auto text = read_text(drm + "/" + card + "/device/mem_info_vram_total")) {
            const unsigned long long bytes = std::strtoull(text->c_str(), nullptr, 10);
            // A text that does not start with a number reads as 0, and the next card is tried.
            if (bytes > 0) {
                info.video_memory_text = video_memory_text(bytes);
                info.video_memory_bytes = bytes;
                return;
            }
        }
    }
}

} // namespace

std::string video_memory_text(std::uint64_t bytes) {
    char text[64];
    // 8589934592 bytes give "8192.0 MB"; even the largest 64-bit count fits the buffer.
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

std::map<std::uint32_t, Cpuid_words> read_cpuid() {
    // Stays empty on processors other than x86.
    std::map<std::uint32_t, Cpuid_words> words;
#if defined(__i386__) || defined(__x86_64__)
    auto ask = [&](std::uint32_t function) {
        Cpuid_words w;
        __cpuid_count(function, 0, w.eax, w.ebx, w.ecx, w.edx);
        words[function] = w;
        return w;
    };
    // Function 0 returns the highest basic function in eax; nothing above function 1 is asked.
    const std::uint32_t highest_basic = std::min<std::uint32_t>(ask(0).eax, 1);
    for (std::uint32_t f = 1; f <= highest_basic; ++f)
        ask(f);
    // Where extended functions are absent, eax comes back below 0x80000001 and the loop does not
    // run.
    const std::uint32_t highest_extended = std::min<std::uint32_t>(ask(0x80000000u).eax, 0x80000006u);
    for (std::uint32_t f = 0x80000001u; f <= highest_extended && highest_extended >= 0x80000001u; ++f)
        ask(f);
#endif
    return words;
}

System_info read_system_info(const std::string& root) {
    System_info info;
    read_os(root, info);
    read_memory(root, info);
    read_processors(root, info);
    read_video_memory(root, info);
    if (root == "/" || root.empty()) info.cpuid = read_cpuid();
    return info;
}

} // namespace platform
