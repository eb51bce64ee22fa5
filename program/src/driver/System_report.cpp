/*
 * Turns collected machine data into report text and fits the graphics options to the display
 * memory. The report is joined from the system, memory, processor and graphics parts, and the
 * processor part is decoded from stored CPUID words rather than by running the instruction here.
 * The option fitting is independent of the report and works from a memory text alone.
 */
#include "program/src/driver/System_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The result is cut at 511 characters. The values pass through C variadic arguments, so strings
// must come in as char pointers.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Takes the lowest byte of each word first, the order in which CPUID packs text: 0x756E6547 gives
// "Genu".
std::string words_text(std::initializer_list<std::uint32_t> words) {
    std::string text;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            text += static_cast<char>((w >> (8 * i)) & 0xFF);
    return text;
}

std::string trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

std::string processor_part(const platform::System_info& info) {
    const auto& id = info.cpuid;
    // A function absent from the map yields value-initialised words, so callers check the highest
    // supported function before they rely on a result.
    const auto word = [&](std::uint32_t f) {
        auto it = id.find(f);
        return it == id.end() ? platform::Cpuid_words{} : it->second;
    };
    std::string text;
    const bool has_basic = id.count(0) != 0;
    const platform::Cpuid_words basic = word(0);
    // CPUID function 0 spreads the vendor name over EBX, EDX and ECX, in that order. Going through
    // c_str() ends the text at the first zero byte.
    std::string vendor_string =
        has_basic ? std::string(words_text({basic.ebx, basic.edx, basic.ecx}).c_str()) : "";
    const int vendor = vendor_string == "AuthenticAMD" ? 1 : vendor_string == "GenuineIntel" ? 2 : 0;
    // EAX of function 0x80000000 names the highest extended function. It stays 0 when that entry
    // is missing, which makes every extended test below fail.
    const std::uint32_t highest_extended = id.count(0x80000000u) ? word(0x80000000u).eax : 0;
    if (has_basic) {
        if (highest_extended < 0x80000004u) {
            text += vendor_string + "\n";
        } else {
            // The brand text is 48 bytes, 16 from each of three functions, so it is used only when
            // 0x80000004 is supported; otherwise the vendor name stands alone.
            const auto a = word(0x80000002u), b = word(0x80000003u), c = word(0x80000004u);
            const std::string brand = trimmed(words_text({a.eax, a.ebx, a.ecx, a.edx, b.eax, b.ebx, b.ecx,
                                                          b.edx, c.eax, c.ebx, c.ecx, c.edx})
                                                  .c_str());
            text += brand + " (" + vendor_string + ")\n";
        }
    }
    std::string features;
    // EAX of function 0 is the highest basic function; at 0 there is no function 1 to take feature
    // bits from.
    if (has_basic && basic.eax != 0) {
        const platform::Cpuid_words f1 = word(1);
        const auto bit = [](std::uint32_t v, int n) { return ((v >> n) & 1u) != 0; };
        if (bit(f1.edx, 0)) features += "FPU ";
        if (bit(f1.edx, 23)) features += "MMX ";
        if (bit(f1.edx, 25)) features += "SSE ";
        if (bit(f1.edx, 26)) features += "SSE2 ";
        if (bit(f1.ecx, 0)) features += "SSE3 ";
        if (vendor == 2) {
            if (bit(f1.ecx, 9)) features += "SSSE3 ";
            if (bit(f1.ecx, 7)) features += "EST ";
        }
        if (bit(f1.edx, 28)) features += "HTT ";
        if (vendor == 1 && highest_extended > 0x80000000u) {
            const std::uint32_t edx = word(0x80000001u).edx;
            if (bit(edx, 31)) features += "3DNow! ";
            if (bit(edx, 30)) features += "Ex3DNow! ";
            if (bit(edx, 22)) features += "MmxExt ";
        }
    }
    // The top byte of ECX is the L1 data cache size in kilobytes: 0x40020140 gives 64K. The line
    // is written for AMD processors only.
    if (vendor == 1 && highest_extended > 0x80000004u)
        text += format(" - L1 cache size: %uK\n", word(0x80000005u).ecx >> 24);
    // The upper half of ECX is the L2 size in kilobytes: 0x02006140 gives 512K.
    if (highest_extended > 0x80000005u)
        text += format(" - L2 cache size: %uK\n", word(0x80000006u).ecx >> 16);
    text += " - CPU Features: " + features + "\n";
    text += format(" - Number of CPUs: %d ( Speed: ", info.processor_count);
    for (int i = 0; i < info.processor_count; ++i) {
        if (i > 0) text += "/ ";
        // The speed list may be shorter than the processor count; a processor without an entry is
        // shown as ~0MHz.
        const int mhz = i < static_cast<int>(info.processor_mhz.size())
                            ? info.processor_mhz[static_cast<std::size_t>(i)]
                            : 0;
        text += format("~%dMHz ", mhz);
    }
    return text + ")\n\n";
}

} // namespace

std::string build_system_report(const platform::System_info& info, const Gpu_report* gpu) {
    std::string text = "\n-- OS: " + info.os_description + "\n";
    // Both values must be present. Available memory is rounded down and total memory up, so
    // 1048577 bytes count as 1 MB available but 2 MB in total.
    if (info.available_ram_bytes && info.total_ram_bytes) {
        constexpr std::uint64_t mb = 1024 * 1024;
        text += format("-- RAM: Available physical RAM: %lluMB/%lluMB\n",
                       static_cast<unsigned long long>(*info.available_ram_bytes / mb),
                       static_cast<unsigned long long>((*info.total_ram_bytes + mb - 1) / mb));
    }
    text += "-- CPU: " + processor_part(info);
    if (gpu) {
        text += "-- GPU:\n";
        // Stays -1 when no adapter tells its memory; with several that do, the last one counts.
        int texture_memory = -1;
        for (std::size_t i = 0; i < gpu->adapters.size(); ++i) {
            const Gpu_adapter_report& a = gpu->adapters[i];
            text += format(" - OpenGL Adapter: %d / Version: %s / Renderer: %s\n", static_cast<int>(i),
                           a.driver.c_str(), a.description.c_str());
            if (a.video_memory_mb) texture_memory = *a.video_memory_mb;
        }
        text += format(" - Texture Memory: %d ( Available Texture Memory: %d )\n\n", texture_memory,
                       gpu->available_texture_mb);
    }
    return text;
}

void apply_graphics_defaults(Config& options, bool full, const std::string& memory_text) {
    if (memory_text.empty()) return;
    std::string memory = memory_text;
    // Upper case lets "32.0 Mb" match as well; the comparisons below need the whole text to be
    // equal.
    std::transform(memory.begin(), memory.end(), memory.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Tested before full is looked at, so these sizes switch the costly options off in either
    // mode.
    if (memory == "4.0 MB" || memory == "8.0 MB" || memory == "16.0 MB") {
        options.texture_detail = 0;
        options.antialiasing = 0;
        options.alpha2coverage = 0;
        options.use_vertex_shaders = 0;
        options.shadowmap_quality = 0;
        return;
    }
    if (!full) return;
    if (memory == "32.0 MB") {
        options.texture_detail = 20;
        options.use_vertex_shaders = 0;
        options.shadowmap_quality = 0;
    } else if (memory == "64.0 MB") {
        options.texture_detail = 60;
        options.use_vertex_shaders = 0;
        options.shadowmap_quality = 0;
    } else if (memory == "128.0 MB") {
        options.texture_detail = 80;
        options.shadowmap_quality = 1;
    } else {
        // Any text not matched above lands here, for example "256.0 MB". As with 128 MB,
        // use_vertex_shaders keeps its earlier value.
        options.texture_detail = 100;
        options.shadowmap_quality = 1;
    }
}
