/*
 * Checks the dialog backend that plays a prepared list of actions instead of opening a window, and
 * the loader for dialog pictures. The backend passes the scripted actions to the client's
 * handle(), keeps the forms it showed, and asks for a close once the script is used up;
 * run_modal() returns what ended() reports. The picture test writes a small bitmap with SDL and
 * reads it back byte by byte.
 */
#include "platform/dialogs/Dialog.h"

#include "tests/support/test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Ends with 7 on button 1, with 2 on a close request unless told to ignore it; keeps the picked items.
class Counting_client : public Dialog_client {
  public:
    Counting_client() {
        form_.controls.push_back({1, Dialog_control_kind::button, "Go", {0, 0, 10, 10}});
        Dialog_control list{2, Dialog_control_kind::drop_down_list};
        list.items = {{"a", 10}, {"b", 20}};
        form_.controls.push_back(list);
    }
    const Dialog_form& form() const override { return form_; }
    void handle(const Dialog_action& action) override {
        if (action.kind == Dialog_action_kind::pressed && action.control == 1) result_ = 7;
        // The selection is the item's position in the list and not its value: item 1 is "b", whose
        // value is 20.
        if (action.kind == Dialog_action_kind::selection_made) form_.find(2)->selected = action.item;
        if (action.kind == Dialog_action_kind::close_requested && !ignore_close) result_ = 2;
    }
    bool ended(int& result) const override {
        result = result_;
        return result_ != 0;
    }
    bool ignore_close = false;

  private:
    Dialog_form form_;
    int result_ = 0;
};

} // namespace

TEST(Scripted_dialog_backend, ReplaysActionsThenClosesAndKeepsEveryForm) {
    {
        Scripted_dialog_backend backend;
        backend.script = {{Dialog_action_kind::selection_made, 2, 1}, {Dialog_action_kind::pressed, 1, -1}};
        Counting_client client;
        EXPECT_EQ(backend.run_modal(client), 7);
        // Two actions leave three forms. The first still has no selection (-1) although the
        // client's own form has changed since, so the backend must store copies.
        ASSERT_EQ(backend.shown_forms.size(), 3u);
        EXPECT_EQ(backend.shown_forms[0].find(2)->selected, -1);
        EXPECT_EQ(backend.shown_forms[2].find(2)->selected, 1);
        EXPECT_TRUE(backend.script.empty());
    }
    {
        Scripted_dialog_backend backend;
        Counting_client client;
        EXPECT_EQ(backend.run_modal(client), 2) << "an empty script closes the dialog";
    }
    {
        Scripted_dialog_backend backend;
        Counting_client client;
        client.ignore_close = true;
        // A client that ignores the close request would never end, so run_modal() gives up with
        // its own result instead of looping.
        EXPECT_EQ(backend.run_modal(client), dialog_abandoned);
        EXPECT_EQ(backend.dialogs_run, 1);
    }
}

TEST(Dialog_image, ReadsBmpWithAnyLetterCaseAndRefusesOtherFiles) {
    const std::string folder = make_temp_dir("pictures");
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are stepped by pitch, since SDL may pad them beyond width * 4 bytes.
            std::uint8_t* p = pixels + y * surface->pitch + x * 4;
            p[0] = static_cast<std::uint8_t>(10 * x);
            p[1] = static_cast<std::uint8_t>(100 + y);
            p[2] = 7;
            p[3] = 255;
        }
    ASSERT_EQ(SDL_SaveBMP(surface, (folder + "/main.bmp").c_str()), 0);
    SDL_FreeSurface(surface);

    // The file was saved as main.bmp, so on a case-sensitive file system this succeeds only if the
    // loader matches names regardless of case.
    const auto image = load_dialog_image(folder + "/MAIN.BMP");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    ASSERT_EQ(image->rgba.size(), 24u);
    // The last pixel, x 2 and y 1, starts at byte (3 + 2) * 4 = 20 and was written as red 10 * 2 =
    // 20 and green 100 + 1 = 101. Rows read upside down or swapped colour channels would show up
    // here.
    const std::uint8_t* bottom_right = &image->rgba[(1 * 3 + 2) * 4];
    EXPECT_EQ(bottom_right[0], 20);
    EXPECT_EQ(bottom_right[1], 101);
    EXPECT_EQ(bottom_right[2], 7);
    EXPECT_EQ(bottom_right[3], 255);

    write_file(folder + "/broken.bmp", "BM not really a bitmap");
    EXPECT_EQ(load_dialog_image(folder + "/broken.bmp"), nullptr);
    EXPECT_EQ(load_dialog_image(folder + "/missing.bmp"), nullptr);
}
