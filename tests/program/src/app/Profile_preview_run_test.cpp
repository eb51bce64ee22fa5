// The multiplayer profile screen (--window 25) of the built program on a display, with a profile in
// profiles.dat: the module's profile tableau draws the profile's figure into the picture beside the list,
// read back from the screenshot. SORV_TEST_PICTURES names a folder that keeps the picture for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// profiles.dat of version 10 with one profile, written field by field as the file's layout gives it.
std::string one_profile_file(const std::string& name, std::uint32_t gender, std::uint64_t face_word) {
    std::string out;
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    };
    auto u64 = [&u32](std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    };
    u32(10); // version
    u32(0);  // current profile
    u32(1);  // profile count
    u32(static_cast<std::uint32_t>(name.size()));
    out += name;
    u32(gender);
    u32(0xffffffffu); // no banner
    u64(face_word);
    for (int w = 1; w < 4; ++w)
        u64(0);
    u32(0); // favourites
    u32(0); // server source
    u32(0); // last shown servers
    for (int f = 0; f < 8; ++f)
        u32(0); // filter words
    return out;
}

// The screen after its first frames, with the profile of that gender.
bool picture_profile_screen(std::uint32_t gender, platform::Gfx_image& image) {
    const std::string folder = make_temp_dir("profile_preview");
    const std::string picture = folder + "/profile.png";
    std::vector<std::string> environment = real_display;
    const std::string home = make_temp_dir("profile_preview_home");
    std::filesystem::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 800\ndisplay_height = 600\n";
    std::filesystem::create_directories(home + "/.local/share/Sorvantel!");
    // First beard, first hair, the skin's second colour.
    std::ofstream(home + "/.local/share/Sorvantel!/profiles.dat", std::ios::binary)
        << one_profile_file("Aylin", gender, 0x1ull | 0x1ull << 6 | 0x1ull << 36);
    environment.push_back("SORVANTEL_HOME=" + home);
    const std::string program_file = private_program_copy("profile_preview");
    const Program_run run = wait_for(start_program({"--skip-launcher", "--window", "25",
                                                    "--quit-after-frames=120", "--screenshot=" + picture},
                                                   environment, program_file),
                                     300);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) return false;
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep) {
        std::error_code missing;
        std::filesystem::copy_file(picture,
                                   std::string(keep) + "/profile_preview_" + std::to_string(gender) + ".png",
                                   std::filesystem::copy_options::overwrite_existing, missing);
    }
    const std::string bytes = read_file(picture);
    std::string error;
    const bool decoded = platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                     bytes.size(), image, error);
    EXPECT_TRUE(decoded) << error;
    return decoded;
}

std::uint32_t preview_rgb(const platform::Gfx_image& image, int x, int y) {
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

} // namespace

// The picture's box is the bundled layout's (0.6, 0.2) to (0.9, 0.65) of the 4:3 screen; its middle half
// is read: the tableau's backdrop there is not black, and the figure stands out of it.
TEST(Profile_preview_run, TheProfilesFigureIsDrawnIntoItsPicture) {
    SORV_SKIP_WITHOUT_DISPLAY();
    for (std::uint32_t gender : {0u, 1u}) {
        platform::Gfx_image image;
        ASSERT_TRUE(picture_profile_screen(gender, image)) << gender;
        const auto px = [&](float x) { return static_cast<int>(x * static_cast<float>(image.width)); };
        const auto py = [&](float y) {
            return static_cast<int>((0.75f - y) / 0.75f * static_cast<float>(image.height));
        };
        const int x0 = px(0.675f), x1 = px(0.825f), y0 = py(0.5375f), y1 = py(0.3125f);
        int black = 0, total = 0;
        std::set<std::uint32_t> colours;
        long long sum = 0, sum_squares = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t p = preview_rgb(image, x, y);
                const int brightness = static_cast<int>((p >> 16) + (p >> 8 & 0xff) + (p & 0xff));
                if (brightness < 30) ++black;
                colours.insert(p);
                sum += brightness;
                sum_squares += static_cast<long long>(brightness) * brightness;
                ++total;
            }
        ASSERT_GT(total, 1000);
        const double mean = static_cast<double>(sum) / total;
        const double variance = static_cast<double>(sum_squares) / total - mean * mean;
        EXPECT_LT(black, total / 10) << "gender " << gender << ": a black box";
        EXPECT_GT(variance, 400.0) << "gender " << gender << ": one flat colour, no figure";
        EXPECT_GT(colours.size(), 20u) << "gender " << gender;
    }
}
