// The bundled battle's weather as the screen shows it: the field at noon against the same field at
// 22:00 (a darker sky and ground) and at 19:00 (a dimmer, golden evening), and heavy rain, whose thin
// grey streaks stand out from what is behind them. The pictures are read back; SORV_TEST_PICTURES names a
// folder that keeps them for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The battle with the weather argument, pictured once it is under way.
bool picture_battle(const std::string& weather, platform::Gfx_image& image) {
    const std::string folder = make_temp_dir("battle_weather");
    const std::string picture = folder + "/frame.png";
    std::vector<std::string> environment = real_display;
    // An 800x600 window, not the whole 1280x1024 screen: the sky, the field and the streaks show as well,
    // and the software renderer draws the loading screen and the battle in about 60% of the time.
    const std::string home = make_temp_dir("battle_weather_home");
    std::filesystem::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 800\ndisplay_height = 600\n";
    environment.push_back("SORVANTEL_HOME=" + home);
    // A program folder of its own: the log beside the program is not shared with the other entries' runs.
    const std::string program_file = private_program_copy("battle_weather");
    const Program_run run = wait_for(start_program({"--skip-launcher", "--battle", "--weather=" + weather,
                                                    "--quit-after-frames=300", "--screenshot=" + picture},
                                                   environment, program_file),
                                     300);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) return false;
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep) {
        std::string name = weather;
        for (char& c : name)
            if (c == ',') c = '_';
        std::error_code missing;
        std::filesystem::copy_file(picture, std::string(keep) + "/battle_weather_" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing, missing);
    }
    const std::string bytes = read_file(picture);
    std::string error;
    const bool decoded = platform::decode_image_file(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                     bytes.size(), image, error);
    EXPECT_TRUE(decoded) << error;
    return decoded;
}

const std::uint8_t* pixel(const platform::Gfx_image& image, int x, int y) {
    return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

int median_of(std::vector<int>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The median of r + g + b over the picture's rows [y0, y1): the sky's or the ground's own light, which a
// soldier who has come close to the camera by the time of the picture (sooner on a slower machine, whose
// frames are longer) does not move as he moves a mean.
int median_brightness(const platform::Gfx_image& image, int y0, int y1) {
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(y1 - y0) * image.width);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            values.push_back(p[0] + p[1] + p[2]);
        }
    return median_of(values);
}

// The sums of red and of blue over the picture's rows [y0, y1), red over blue: above 1 for a warm light.
// Sums, not medians: the field's blue is a few levels at noon, where a median of it jumps from run to run.
double red_over_blue(const platform::Gfx_image& image, int y0, int y1) {
    double red = 0.0, blue = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            red += p[0];
            blue += p[2];
        }
    return red / std::max(blue, 1.0);
}

// Pixels of a thin grey line in the top quarter of the picture (the sky, wherever the camera looks at
// the start): grey, and brighter than the picture 3 pixels to each side (rain streaks fall nearly
// upright, one or two pixels wide).
int streak_pixels(const platform::Gfx_image& image) {
    int n = 0;
    for (int y = 0; y < image.height / 4; ++y)
        for (int x = 3; x + 3 < image.width; ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            const int r = p[0], g = p[1], b = p[2];
            if (std::abs(r - g) > 30 || std::abs(g - b) > 30) continue;
            const std::uint8_t* left = pixel(image, x - 3, y);
            const std::uint8_t* right = pixel(image, x + 3, y);
            bool brighter = true;
            for (int c = 0; c < 3; ++c)
                brighter = brighter && p[c] > left[c] + 20 && p[c] > right[c] + 20;
            if (brighter) ++n;
        }
    return n;
}

} // namespace

TEST(Battle_weather_pictures, NightIsDarkerThanNoonAndRainFallsInStreaks) {
    SORV_SKIP_WITHOUT_DISPLAY();
    platform::Gfx_image noon, night, rain;
    ASSERT_TRUE(picture_battle("12", noon));
    ASSERT_TRUE(picture_battle("22", night));
    ASSERT_TRUE(picture_battle("12,rain", rain));
    ASSERT_EQ(noon.width, 800);
    ASSERT_EQ(noon.height, 600);
    const int h = noon.height;

    // 22:00: the night sky and a field lit by its ambient light alone, against the day's blue sky and
    // green field (the top third is mostly sky, the bottom third field, wherever the camera looks).
    EXPECT_LT(median_brightness(night, 0, h / 3), 0.4 * median_brightness(noon, 0, h / 3)) << "the sky";
    EXPECT_LT(median_brightness(night, h * 2 / 3, h), 0.6 * median_brightness(noon, h * 2 / 3, h))
        << "the field";

    // 19:00: the evening sky and its golden sun, dimmer than noon and brighter than the night, and a
    // field warmer than at noon.
    platform::Gfx_image dusk;
    ASSERT_TRUE(picture_battle("19", dusk));
    for (const auto& [y0, y1, what] :
         {std::tuple{0, h / 3, "the sky"}, std::tuple{h * 2 / 3, h, "the field"}}) {
        EXPECT_LT(median_brightness(dusk, y0, y1), 0.9 * median_brightness(noon, y0, y1)) << what;
        EXPECT_GT(median_brightness(dusk, y0, y1), 1.2 * median_brightness(night, y0, y1)) << what;
    }
    EXPECT_GT(red_over_blue(dusk, h * 2 / 3, h), 1.15 * red_over_blue(noon, h * 2 / 3, h)) << "the field";

    // The rain's streaks across the sky: about a thousand pixels in the 800x600 window (500 at least);
    // the clear day's sky has none.
    const int dry = streak_pixels(noon);
    const int wet = streak_pixels(rain);
    EXPECT_GT(wet, 500) << "dry " << dry;
    EXPECT_GT(wet, 10 * dry) << "dry " << dry;
}
