// The player's HUD in the bundled battle as the screen shows it, read back from pictures the test client
// saves in one run of the battle on a display: the prompt at the border of the field, a friend's name
// over the friend, the health bar at half health, the bow's reticule and rounds, an empty quiver's red
// "0", the view turned to the sun and away, and last, the enemies struck down (the cheat keys), a fallen
// rider's pony offered to mount and mounted. SORV_TEST_PICTURES names a folder that keeps them.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/platform/gfx/Virtual_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

// What the test client's "hud" line logged, by the picture taken with it.
struct Hud_state {
    int prompt_kind = -2;
    std::vector<std::pair<unsigned, std::string>> tooltip; // colour, text
    float health = -1, max_health = -1, bar_x = 0, bar_y = 0, bar_w = 0, bar_h = 0;
    int ammo_shown = 0;
    unsigned ammo_colour = 0;
    float ammo_x = 0, ammo_y = 0;
    std::string ammo_text;
    float reticule[3] = {};
    int flare_visible = -1;
    unsigned flare_colour = 0;
    std::vector<std::string> near_eye; // the standing agents close before the view's eye
};

struct Hud_run {
    std::string folder, log;
    int ridden_horse = -2;                   // the player's horse after the mount, from the last report
    std::map<std::string, Hud_state> states; // by picture name
};

// Every "hud" line follows the screenshot line of the same moment in the plan.
std::map<std::string, Hud_state> parse(const std::string& log) {
    std::map<std::string, Hud_state> out;
    std::istringstream lines(log);
    std::string line, picture;
    Hud_state* state = nullptr;
    while (std::getline(lines, line)) {
        char text[200] = {};
        unsigned colour = 0;
        if (const std::size_t p = line.find("Plan: screenshot "); p != std::string::npos) {
            picture = std::filesystem::path(line.substr(p + 17)).stem().string();
        } else if (line.find("Plan: hud") != std::string::npos) {
            state = picture.empty() ? nullptr : &out[picture];
            picture.clear();
        } else if (!state) {
            continue;
        } else if (line.find("Hud prompt:") != std::string::npos) {
            std::sscanf(line.c_str(), " Hud prompt: kind %d", &state->prompt_kind);
        } else if (std::sscanf(line.c_str(), " Hud tooltip line %*d: colour 0x%X text %199[^\n]", &colour,
                               text) >= 1) {
            state->tooltip.emplace_back(colour, text);
        } else if (line.find("Hud health:") != std::string::npos) {
            std::sscanf(line.c_str(), " Hud health: %f of %f bar at %f %f size %f %f", &state->health,
                        &state->max_health, &state->bar_x, &state->bar_y, &state->bar_w, &state->bar_h);
        } else if (std::sscanf(
                       line.c_str(), " Hud ammo: shown %d colour 0x%X at %f %f size %*f %*f text %199s",
                       &state->ammo_shown, &state->ammo_colour, &state->ammo_x, &state->ammo_y, text) == 5) {
            state->ammo_text = text;
        } else if (line.find("Hud reticule:") != std::string::npos) {
            std::sscanf(line.c_str(), " Hud reticule: %f %f %f", &state->reticule[0], &state->reticule[1],
                        &state->reticule[2]);
        } else if (const std::size_t p = line.find("Hud near the eye: "); p != std::string::npos) {
            state->near_eye.push_back(line.substr(p + 18));
        } else if (line.find("Hud flare:") != std::string::npos) {
            std::sscanf(line.c_str(), " Hud flare: visible %d colour 0x%X", &state->flare_visible,
                        &state->flare_colour);
        }
    }
    return out;
}

const Hud_run& hud_run() {
    static const Hud_run run = [] {
        Hud_run r;
        r.folder = make_temp_dir("battle_hud");
        const std::string& d = r.folder;
        // The friend runs with the battle: the player is kept 3 m from it, facing it, until its picture
        // is taken; the pictures of the prompts wait for them (on a loaded machine a frame can take half
        // a second). The first frames of the battle can be black: the first picture waits a second.
        // The plan's clock stands while a picture is written, the battle's does not: how far the battle
        // has gone by a line depends on the machine's speed. The friend's horse runs into the player
        // near the start, and on a slow machine the knock could come just before the player is put at
        // the border and carry it back inside, out of the prompt's reach, for good. So the player is kept
        // at the border until its picture is taken.
        // Before the pony the player is kept steady: a stagger (a knock from the horse) ignores the
        // input of its frames and would swallow the action key's tap. A running pony is within reach
        // only now and then, and a tap is read in the frame after it: the key is tapped in every frame
        // that offers the mount until the player rides.
        const auto at = [&](double seconds, const std::string& line) {
            char time[32];
            std::snprintf(time, sizeof time, "%.2f ", seconds);
            return time + line + "\n";
        };
        const auto picture = [&](double seconds, const char* name) {
            return at(seconds, "screenshot " + d + "/" + name + ".png") + at(seconds, "hud");
        };
        const std::string plan =
            picture(1.0, "start") + at(1.5, "to_border") + at(1.6, "wait_for_prompt 8 " + d + "/border.png") +
            at(2.5, "to_border off") + at(2.5, "face_ally 3") +
            at(2.6, "wait_for_prompt 1 " + d + "/ally.png") + at(3.0, "face_ally 0") +
            // The enemies struck down before the health is halved: the bar is read against the health
            // logged when its picture is asked for, and on a loaded machine a blow could land in the frame
            // between. Also before the bow is drawn: a blow ends the draw and a new one starts with its
            // aim error wide again, its reticule spread beyond the view's middle. A riderless pony may
            // still knock the player: its picture waits until the aim has settled. The bow is drawn with
            // the sun behind the player: toward it the scene's glare tints the reticule's pieces, and
            // where the view points by then depends on the battle's pace. Where the player stands when
            // the sun is faced depends on that pace too, among the fallen riders' ponies or not: facing
            // the sun puts them behind the player, and keeps them there until the view turns away, so
            // none stands over the eye (a view tilted up to the sun looks from below the head).
            at(3.1, "steady") + at(3.1, "key ctrl+alt+f4") + at(3.5, "health 50") + picture(4.1, "half") +
            at(4.5, "give itm_ash_bow wield") + at(4.5, "give itm_reed_arrows") + at(5.9, "face_sun") +
            at(5.9, "turn 180") + at(6.0, "attack 3") + at(8.0, "wait_for_aim 0.1") +
            picture(8.0, "reticule") + at(9.5, "ammo itm_reed_arrows 0") + picture(10.5, "quiver") +
            at(11.0, "face_sun") + picture(12.0, "sun") + at(12.5, "turn 180") + picture(13.5, "away") +
            at(14.5, "face_horse 1.1") + at(14.6, "wait_for_prompt 2+ " + d + "/mount.png") +
            at(14.8, "wait_for_mount 10") + at(16.0, "face_horse 0") + at(16.5, "report") + at(17.0, "leave");
        std::ofstream(d + "/plan.txt") << plan;
        const std::string program_file = private_program_copy("battle_hud", plan_client);
        std::vector<std::string> environment = real_display;
        // Cheat keys for the pony: the riders have to fall first.
        const std::string home = make_temp_dir("battle_hud_home");
        std::filesystem::create_directories(home + "/Documents/Sorvantel!");
        std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt") << "cheat_mode = 1\n";
        environment.push_back("SORVANTEL_HOME=" + home);
        // At noon: the reticule's white is read back, and the golden light of a new game's six o'clock
        // tints what the scene lights.
        const Program_run program = wait_for(
            start_program({"--skip-launcher", "--battle", "--weather=12", "--plan=" + d + "/plan.txt"},
                          environment, program_file),
            1200);
        EXPECT_EQ(program.exit_status, 0) << program.output;
        if (program.exit_status != 0) return r;
        r.log = log_text(program_file);
        r.states = parse(r.log);
        for (std::size_t p = r.log.find("Riding: horse "); p != std::string::npos;
             p = r.log.find("Riding: horse ", p + 1))
            r.ridden_horse = std::atoi(r.log.c_str() + p + 14);
        if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
            for (const char* name :
                 {"start", "border", "ally", "half", "reticule", "quiver", "sun", "away", "mount"}) {
                std::error_code missing;
                std::filesystem::copy_file(d + "/" + name + ".png",
                                           std::string(keep) + "/battle_hud_" + name + ".png",
                                           std::filesystem::copy_options::overwrite_existing, missing);
            }
        return r;
    }();
    return run;
}

// The run's picture of that name.
bool read_shot(const std::string& name, platform::Gfx_image& image) {
    return read_picture(hud_run().folder + "/" + name + ".png", image);
}

// A UI point (x 0..1, y 0..0.75 from the bottom) as a pixel.
int pixel_x(const platform::Gfx_image& image, float x) {
    return static_cast<int>(x * static_cast<float>(image.width));
}
int pixel_y(const platform::Gfx_image& image, float y) {
    return static_cast<int>((0.75f - y) / 0.75f * static_cast<float>(image.height));
}

const std::uint8_t* pixel(const platform::Gfx_image& image, int x, int y) {
    return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

// Pixels in the UI box [x0, x1] x [y0, y1] that pass the test.
template <class Test>
int count_in(const platform::Gfx_image& image, float x0, float y0, float x1, float y1, Test&& test) {
    int n = 0;
    for (int y = std::max(0, pixel_y(image, y1)); y < std::min(image.height, pixel_y(image, y0)); ++y)
        for (int x = std::max(0, pixel_x(image, x0)); x < std::min(image.width, pixel_x(image, x1)); ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            if (test(p[0], p[1], p[2])) ++n;
        }
    return n;
}

// The prompt's lines stand under the crosshair, about (0.5, 0.23).
constexpr float prompt_x0 = 0.35f, prompt_x1 = 0.65f, prompt_y0 = 0.17f, prompt_y1 = 0.27f;

// Within a little of the colour: the text's own pixels, not the blend at its edges.
bool near_colour(int r, int g, int b, unsigned colour) {
    return std::abs(r - static_cast<int>(colour >> 16 & 0xFF)) < 25 &&
           std::abs(g - static_cast<int>(colour >> 8 & 0xFF)) < 25 &&
           std::abs(b - static_cast<int>(colour & 0xFF)) < 25;
}
bool orange(int r, int g, int b) {
    return near_colour(r, g, b, 0xFF9D10);
}
bool green(int r, int g, int b) {
    return near_colour(r, g, b, 0x60D050);
}

// A picture taken while the prompt showed nothing, to set the others against.
std::string quiet_picture() {
    for (const auto& [name, state] : hud_run().states)
        if (state.prompt_kind == -1 && state.tooltip.empty()) return name;
    return std::string();
}

const Hud_state* state_of(const char* picture) {
    const auto& states = hud_run().states;
    const auto it = states.find(picture);
    return it == states.end() ? nullptr : &it->second;
}

#define HUD_RUN_OR_SKIP()                                                                                    \
    do {                                                                                                     \
        const std::string reason = test_display::ensure_display();                                           \
        if (!reason.empty()) GTEST_SKIP() << reason;                                                         \
        ASSERT_FALSE(hud_run().log.empty()) << "the program failed";                                         \
    } while (0)

} // namespace

// The battle opens on the field ahead, with nothing before the player to prompt for: the props beside
// the start are there to be turned to, not to greet every battle with their prompt mid-screen.
TEST(Battle_hud_pictures, TheBattleOpensWithNoPromptBeforeThePlayer) {
    HUD_RUN_OR_SKIP();
    const Hud_state* start = state_of("start");
    ASSERT_NE(start, nullptr) << hud_run().log;
    EXPECT_EQ(start->prompt_kind, -1);
    EXPECT_TRUE(start->tooltip.empty()) << start->tooltip.front().second;
    platform::Gfx_image shown;
    ASSERT_TRUE(read_shot("start", shown));
    EXPECT_LT(count_in(shown, prompt_x0, prompt_y0, prompt_x1, prompt_y1, orange), 5);
}

// At the edge of the field, looking out: the leave prompt in its orange, which a view without a prompt
// lacks.
// (The bundled battle's template is no battle template, so the line reads "Leave area", not "Retreat".)
TEST(Battle_hud_pictures, TheBorderPromptsToLeaveInOrange) {
    HUD_RUN_OR_SKIP();
    const Hud_state* border = state_of("border");
    ASSERT_NE(border, nullptr) << hud_run().log;
    EXPECT_EQ(border->prompt_kind, 8);
    ASSERT_EQ(border->tooltip.size(), 2u);
    EXPECT_EQ(border->tooltip[1].first, 0xFFFF9D10u);
    EXPECT_TRUE(border->tooltip[1].second == "Leave area" || border->tooltip[1].second == "Retreat")
        << border->tooltip[1].second;
    platform::Gfx_image quiet, shown;
    ASSERT_TRUE(read_shot(quiet_picture(), quiet)) << "a picture without a prompt";
    ASSERT_TRUE(read_shot("border", shown));
    EXPECT_GT(count_in(shown, prompt_x0, prompt_y0, prompt_x1, prompt_y1, orange), 60) << "the text drawn";
    EXPECT_LT(count_in(quiet, prompt_x0, prompt_y0, prompt_x1, prompt_y1, orange), 5);
}

// A friend before the player: its troop's name in the friend's green. The tooltip was once laid out but
// never seen (its camera's depth range missed the depth the battle's widgets left it at), then seen
// at half its colour under its own panel.
TEST(Battle_hud_pictures, AFriendsNameShowsInGreen) {
    HUD_RUN_OR_SKIP();
    const Hud_state* ally = state_of("ally");
    ASSERT_NE(ally, nullptr) << hud_run().log;
    EXPECT_EQ(ally->prompt_kind, 1);
    ASSERT_FALSE(ally->tooltip.empty());
    EXPECT_EQ(ally->tooltip[0].first, 0xFF60D050u);
    EXPECT_FALSE(ally->tooltip[0].second.empty());
    platform::Gfx_image quiet, shown;
    ASSERT_TRUE(read_shot(quiet_picture(), quiet)) << "a picture without a prompt";
    ASSERT_TRUE(read_shot("ally", shown));
    EXPECT_GT(count_in(shown, prompt_x0, prompt_y0, prompt_x1, prompt_y1, green), 40) << "the name drawn";
    EXPECT_LT(count_in(quiet, prompt_x0, prompt_y0, prompt_x1, prompt_y1, green), 5);
}

// Half the health taken: the bar's light fill covers half its length (it once stayed full).
TEST(Battle_hud_pictures, HalfTheHealthFillsHalfTheBar) {
    HUD_RUN_OR_SKIP();
    const Hud_state* full = state_of("start");
    const Hud_state* half = state_of("half");
    ASSERT_TRUE(full && half) << hud_run().log;
    ASSERT_GT(full->max_health, 0.0f);
    platform::Gfx_image before, after;
    ASSERT_TRUE(read_shot("start", before));
    ASSERT_TRUE(read_shot("half", after));
    // The row through the bar's middle, across the bar.
    auto filled = [&](const platform::Gfx_image& image) {
        const int y = pixel_y(image, full->bar_y + full->bar_h / 2.0f);
        int n = 0;
        for (int x = pixel_x(image, full->bar_x); x < pixel_x(image, full->bar_x + full->bar_w); ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            if (p[0] + p[1] + p[2] > 400) ++n;
        }
        return n;
    };
    const int whole = filled(before);
    EXPECT_GT(whole, pixel_x(before, full->bar_w) * 8 / 10) << "a full bar at the start";
    EXPECT_NEAR(static_cast<float>(filled(after)) / static_cast<float>(whole),
                half->health / half->max_health, 0.06f);
}

// The bow drawn: the reticule's three pieces about the centre of the view, in white; the rounds left
// beside the weapon in white, and once the quiver is empty, a red "0" (it was drawn under its black
// shadow and did not show).
TEST(Battle_hud_pictures, TheBowShowsItsReticuleAndAnEmptyQuiverARedZero) {
    HUD_RUN_OR_SKIP();
    const Hud_state* bow = state_of("reticule");
    const Hud_state* empty = state_of("quiver");
    ASSERT_TRUE(bow && empty) << hud_run().log;
    EXPECT_EQ(hud_run().log.find("Plan: the aim never settled"), std::string::npos);
    for (float alpha : bow->reticule)
        EXPECT_NEAR(alpha, 0.9f, 1e-3f);
    EXPECT_EQ(bow->ammo_shown, 1);
    EXPECT_EQ(bow->ammo_colour, 0xFFFFFFFFu);
    EXPECT_EQ(empty->ammo_text, "0");
    EXPECT_EQ(empty->ammo_colour, 0xFFB02020u);

    platform::Gfx_image start, drawn, emptied;
    ASSERT_TRUE(read_shot("start", start));
    ASSERT_TRUE(read_shot("reticule", drawn));
    ASSERT_TRUE(read_shot("quiver", emptied));
    auto white = [](int r, int g, int b) { return r > 215 && g > 215 && b > 215; };
    // The top piece stands on the view's middle column, above the aim point by the aim's spread. The plan
    // runs by the wall clock: on a loaded machine the battle's own time lags and the aim may not have
    // settled by the picture, so the column reaches well above the middle (not down to the helmet).
    const float c0 = 0.49f, c1 = 0.51f, m0 = 0.3f, m1 = 0.66f;
    EXPECT_GT(count_in(drawn, c0, m0, c1, m1, white), 30) << "the reticule drawn";
    EXPECT_LT(count_in(start, c0, m0, c1, m1, white), 5) << "none without a bow";

    auto red = [](int r, int g, int b) { return near_colour(r, g, b, 0xB02020); };
    // The same view before and after the quiver emptied: what the player's own coat gives the box is
    // there in both.
    const float x0 = empty->ammo_x, x1 = empty->ammo_x + 0.04f, y0 = empty->ammo_y,
                y1 = empty->ammo_y + 0.025f;
    EXPECT_GT(count_in(emptied, x0, y0, x1, y1, red), count_in(drawn, x0, y0, x1, y1, red) + 8)
        << "the red 0 drawn";
}

// Facing the sun the flare is shown with its glare and glows white in the sky; turned away it is
// gone. (Its sprite once faced away from the camera and was culled, and its empty box let the scene
// cull the entity as well.)
TEST(Battle_hud_pictures, TheFlareGlowsWhenTheViewMeetsTheSun) {
    HUD_RUN_OR_SKIP();
    const Hud_state* sun = state_of("sun");
    const Hud_state* away = state_of("away");
    ASSERT_TRUE(sun && away) << hud_run().log;
    EXPECT_EQ(sun->flare_visible, 1);
    EXPECT_GT(sun->flare_colour >> 16 & 0xFF, 0xA0u) << std::hex << sun->flare_colour;
    EXPECT_EQ(away->flare_visible, 0);
    // A pony close before the eye hides the sky whatever the flare does.
    EXPECT_TRUE(sun->near_eye.empty()) << sun->near_eye.front();
    platform::Gfx_image facing, turned;
    ASSERT_TRUE(read_shot("sun", facing));
    ASSERT_TRUE(read_shot("away", turned));
    auto glare = [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; };
    // About the centre of the view, above the player's head; the reticule is there in both.
    EXPECT_GT(count_in(facing, 0.3f, 0.3f, 0.7f, 0.55f, glare),
              count_in(turned, 0.3f, 0.3f, 0.7f, 0.55f, glare) + 150)
        << "the sun's glow";
}

// A fallen rider's pony within reach: its name in white and "Mount" in orange under it (the player's
// riding once never sufficed), and the action key puts the player on it.
TEST(Battle_hud_pictures, AFallenRidersPonyOffersToMountAndIsMounted) {
    HUD_RUN_OR_SKIP();
    const Hud_state* pony = state_of("mount");
    ASSERT_NE(pony, nullptr) << hud_run().log;
    EXPECT_EQ(pony->prompt_kind, 2);
    ASSERT_EQ(pony->tooltip.size(), 3u);
    EXPECT_EQ(pony->tooltip[0], std::make_pair(0xFFFFFFFFu, std::string("Marsh Pony")));
    EXPECT_EQ(pony->tooltip[2], std::make_pair(0xFFFF9D10u, std::string("Mount")));
    platform::Gfx_image quiet, shown;
    ASSERT_TRUE(read_shot(quiet_picture(), quiet)) << "a picture without a prompt";
    ASSERT_TRUE(read_shot("mount", shown));
    EXPECT_GT(count_in(shown, prompt_x0, prompt_y0, prompt_x1, prompt_y1, orange), 60) << "the text drawn";
    EXPECT_LT(count_in(quiet, prompt_x0, prompt_y0, prompt_x1, prompt_y1, orange), 5);
    EXPECT_GE(hud_run().ridden_horse, 0) << hud_run().log;
}
