/*
 * The reader takes a root folder, so most of these checks lay out a small imitation of /etc, /proc
 * and /sys in a temporary folder and compare the parsed fields with known contents. The last test
 * reads the real root and can ask only that the answers are present and plausible.
 */
#include "platform/system/System_info.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

TEST(System_info, reads_a_machine_from_its_published_files) {
    const std::string root = make_temp_dir("sys");
    write_file(root + "/etc/os-release",
               "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    write_file(root + "/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    write_file(root + "/proc/meminfo",
               "MemTotal:       16303444 kB\nMemFree:  1000 kB\nMemAvailable:   8388608 kB\n");
    write_file(root + "/proc/cpuinfo",
               "processor\t: 0\ncpu MHz\t\t: 1199.871\n\nprocessor\t: 1\ncpu MHz\t\t: 3400.2\n\n"
               "processor\t: 2\n\n");
    // This file counts in kHz, so 2400000 becomes 2400 MHz in place of the 3400.2 listed above.
    // Processor 0 has no such file, and its 1199.871 is rounded to 1200, not cut to 1199.
    write_file(root + "/sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "2400000\n");
    write_file(root + "/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    write_file(root + "/sys/class/drm/card0/device/mem_info_vram_total", "536870912\n");

    const platform::System_info info = platform::read_system_info(root);
    EXPECT_TRUE(info.os_known);
    EXPECT_EQ(info.os_description, "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(info.total_ram_bytes, 16303444ULL * 1024);
    EXPECT_EQ(info.available_ram_bytes, 8388608ULL * 1024);
    EXPECT_EQ(info.processor_count, 3);
    // cpufreq wins over /proc/cpuinfo; a processor neither names is 0.
    EXPECT_EQ(info.processor_mhz, (std::vector<int>{1200, 2400, 0}));
    EXPECT_EQ(info.video_memory_text, "512.0 MB");
    EXPECT_EQ(info.video_memory_bytes, 536870912u);
    EXPECT_TRUE(info.cpuid.empty()); // a fixture tree is not this processor
}

TEST(System_info, missing_or_damaged_files_leave_their_parts_out) {
    const std::string root = make_temp_dir("sys");
    // The MemTotal line is found but holds no number, so the total stays unset instead of becoming
    // 0.
    write_file(root + "/proc/meminfo", "garbage\n\x01\x02\nMemTotal: notanumber kB\n");
    // A size of zero counts as unknown and gives an empty text, not "0.0 MB".
    write_file(root + "/sys/class/drm/card0/device/mem_info_vram_total", "0\n");
    const platform::System_info info = platform::read_system_info(root);
    EXPECT_FALSE(info.os_known);
    EXPECT_EQ(info.os_description, "Unknown");
    EXPECT_FALSE(info.total_ram_bytes);
    EXPECT_EQ(info.processor_count, 0);
    EXPECT_EQ(info.video_memory_text, "");
}

TEST(System_info, the_live_machine_answers) {
    const platform::System_info info = platform::read_system_info("/");
    EXPECT_GT(info.processor_count, 0);
    ASSERT_TRUE(info.total_ram_bytes);
    EXPECT_GT(*info.total_ram_bytes, 0u);
#if defined(__x86_64__)
    ASSERT_TRUE(info.cpuid.count(0));
    EXPECT_TRUE(info.cpuid.count(1));
#endif
    // 128 shifted left by 20 is 134217728 bytes, so MB here means 1024 * 1024 bytes.
    EXPECT_EQ(platform::video_memory_text(128ULL << 20), "128.0 MB");
}
