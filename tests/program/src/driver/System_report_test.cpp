/*
 * These tests check the text of a processor, memory and graphics report, and the graphics options
 * chosen from the amount of display memory. The report tests feed hand-made CPUID answers to
 * build_system_report, so the results don't depend on the machine running them. Two of them start
 * from the same simulated processor and vary its vendor, brand and highest extended function; the
 * third starts from an almost empty record. The options test runs a table of memory sizes, with
 * fresh options for each row.
 */
#include "program/src/driver/System_report.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies the bytes unchanged, so the word holds the text in the host's own byte order. Four bytes
// must be readable; no terminator is needed.
std::uint32_t chars(const char* four) {
    std::uint32_t v = 0;
    std::memcpy(&v, four, 4);
    return v;
}

// A processor answering the identification functions: vendor, brand (48 bytes) and feature words.
platform::System_info machine(const char* vendor, const char* brand, std::uint32_t highest_extended) {
    platform::System_info info;
    info.os_description = "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit";
    info.available_ram_bytes = 3000ULL * 1048576 + 1048575; // rounds down to 3000
    info.total_ram_bytes = 8000ULL * 1048576 + 1;           // rounds up to 8001
    // CPUID returns the vendor in ebx, edx, ecx order, hence the swapped offsets: "AuthenticAMD"
    // is stored as "Auth", "cAMD", "enti".
    info.cpuid[0] = {1, chars(vendor), chars(vendor + 8), chars(vendor + 4)};
    info.cpuid[1] = {0, 0, (1u << 0) | (1u << 9) | (1u << 7),
                     (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28)};
    info.cpuid[0x80000000u] = {highest_extended, 0, 0, 0};
    // Bits 31 and 22 are 3DNow! and MmxExt. They are set for both vendors, but only the AMD report
    // is expected to list them.
    info.cpuid[0x80000001u] = {0, 0, 0, (1u << 31) | (1u << 22)};
    char b[48] = {};
    // Blanks fill what the brand leaves of the 48 bytes. A longer brand would overrun the buffer.
    std::memset(b, ' ', 48);
    std::memcpy(b, brand, std::strlen(brand));
    for (std::uint32_t f = 0; f < 3; ++f) {
        platform::Cpuid_words w;
        std::memcpy(&w.eax, b + f * 16, 4);
        std::memcpy(&w.ebx, b + f * 16 + 4, 4);
        std::memcpy(&w.ecx, b + f * 16 + 8, 4);
        std::memcpy(&w.edx, b + f * 16 + 12, 4);
        info.cpuid[0x80000002u + f] = w;
    }
    // The L1 size in kilobytes sits in the top byte of ecx; in the next function the L2 size sits
    // in the upper half.
    info.cpuid[0x80000005u] = {0, 0, 64u << 24, 0};
    info.cpuid[0x80000006u] = {0, 0, 512u << 16, 0};
    info.processor_count = 2;
    info.processor_mhz = {2400, 2400};
    return info;
}

} // namespace

TEST(System_report, names_an_amd_processor_with_its_caches_and_amd_features) {
    const std::string report =
        build_system_report(machine("AuthenticAMD", "AMD Athlon(tm) 64 X2", 0x80000008u), nullptr);
    EXPECT_EQ(report, "\n-- OS: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit\n"
                      "-- RAM: Available physical RAM: 3000MB/8001MB\n"
                      "-- CPU: AMD Athlon(tm) 64 X2 (AuthenticAMD)\n"
                      " - L1 cache size: 64K\n"
                      " - L2 cache size: 512K\n"
                      " - CPU Features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! MmxExt \n"
                      " - Number of CPUs: 2 ( Speed: ~2400MHz / ~2400MHz )\n\n");
}

TEST(System_report, an_intel_brand_padded_with_blanks_is_reported_without_them) {
    platform::System_info info = machine("GenuineIntel", "      Intel(R) Core(TM)2 CPU", 0x80000006u);
    std::string report = build_system_report(info, nullptr);
    EXPECT_NE(report.find("-- CPU: Intel(R) Core(TM)2 CPU (GenuineIntel)\n - L2 cache size: 512K\n"
                          " - CPU Features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"),
              std::string::npos)
        << report;
    // The limit 0x80000006 still covers the L1 function 0x80000005, so its absence is not due to
    // the limit.
    EXPECT_EQ(report.find("L1 cache"), std::string::npos);

    // The brand and cache words stay in the map, so only the lowered limit can remove them. The
    // text expected below also has no L2 line.
    info.cpuid[0x80000000u].eax = 0x80000001u; // no brand functions: the vendor alone
    report = build_system_report(info, nullptr);
    EXPECT_NE(report.find("-- CPU: GenuineIntel\n - CPU Features: "), std::string::npos) << report;
}

TEST(System_report, missing_values_leave_their_parts_out_and_the_gpu_part_needs_a_device) {
    platform::System_info info;
    info.processor_count = 1;
    info.processor_mhz = {0};
    EXPECT_EQ(build_system_report(info, nullptr),
              "\n-- OS: Unknown\n-- CPU:  - CPU Features: \n - Number of CPUs: 1 ( Speed: ~0MHz )\n\n");

    Gpu_report gpu;
    gpu.adapters = {{"4.6 (Core Profile) Mesa 23.2", "llvmpipe", 256}, {"3.3", "other", std::nullopt}};
    gpu.available_texture_mb = 200;
    const std::string report = build_system_report(info, &gpu);
    EXPECT_NE(
        report.find(
            "-- GPU:\n - OpenGL Adapter: 0 / Version: 4.6 (Core Profile) Mesa 23.2 / Renderer: llvmpipe\n"
            " - OpenGL Adapter: 1 / Version: 3.3 / Renderer: other\n"
            " - Texture Memory: 256 ( Available Texture Memory: 200 )\n\n"),
        std::string::npos)
        << report;
    // Now neither adapter has a memory size, and the report shows -1 in its place.
    gpu.adapters[0].video_memory_mb.reset();
    EXPECT_NE(build_system_report(info, &gpu).find(" - Texture Memory: -1 ("), std::string::npos);
}

TEST(Graphics_defaults, follow_the_display_memory) {
    struct Case {
        const char* memory;
        bool full;
        int texture_detail, shadowmap_quality, antialiasing, use_vertex_shaders;
    };
    // The options start at texture 50, shadows 2, antialiasing 4, vertex shaders 1.
    const Case cases[] = {
        {"16.0 MB", false, 0, 0, 0, 0},  {"16.0 MB", true, 0, 0, 0, 0},    {"4.0 MB", false, 0, 0, 0, 0},
        {"32.0 MB", true, 20, 0, 4, 0},  {"32.0 MB", false, 50, 2, 4, 1},  {"64.0 MB", true, 60, 0, 4, 0},
        {"128.0 MB", true, 80, 1, 4, 1}, {"512.0 MB", true, 100, 1, 4, 1}, {"512.0 MB", false, 50, 2, 4, 1},
        {"1024 MB", true, 100, 1, 4, 1}, {"", true, 50, 2, 4, 1},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.memory) + (c.full ? " full" : " restricted"));
        Config options;
        options.texture_detail = 50;
        options.shadowmap_quality = 2;
        options.antialiasing = 4;
        options.alpha2coverage = 1;
        options.use_vertex_shaders = 1;
        apply_graphics_defaults(options, c.full, c.memory);
        EXPECT_EQ(options.texture_detail, c.texture_detail);
        EXPECT_EQ(options.shadowmap_quality, c.shadowmap_quality);
        EXPECT_EQ(options.antialiasing, c.antialiasing);
        EXPECT_EQ(options.use_vertex_shaders, c.use_vertex_shaders);
        // Alpha to coverage starts at 1 and must go to 0 exactly in the rows where antialiasing
        // does, as at 16 MB; at 32 MB both stay on.
        EXPECT_EQ(options.alpha2coverage, c.antialiasing == 0 ? 0 : 1);
    }
}
