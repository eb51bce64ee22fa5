/*
 * Replays queued actions against a dialog's logic without a window, and reads BMP pictures into
 * tightly packed RGBA pixels. The replay asks the logic whether it has ended, records the form and
 * hands over the next action, until the logic ends or ignores a close request. Actions left over
 * stay in script for the next dialog.
 */
#include "platform/dialogs/Dialog.h"

#include "platform/system/Path_resolver.h"

#include <SDL.h>

#include <algorithm>

namespace platform {

int Scripted_dialog_backend::run_modal(Dialog_client& client) {
    ++dialogs_run;
    bool close_sent = false;
    for (;;) {
        int result = 0;
        if (client.ended(result)) {
            shown_forms.push_back(client.form());
            return result;
        }
        // Tested after ended, so the logic gets its chance to end on the close request before the
        // run counts as abandoned.
        if (close_sent) return dialog_abandoned;
        shown_forms.push_back(client.form());
        Dialog_action action;
        if (script.empty()) {
            action.kind = Dialog_action_kind::close_requested;
            close_sent = true;
        } else {
            action = script.front();
            script.pop_front();
        }
        client.handle(action);
    }
}

std::shared_ptr<const Dialog_image> load_dialog_image(const std::string& path) {
    SDL_Surface* loaded = SDL_LoadBMP(resolve_path(path).c_str());
    if (!loaded) return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) return nullptr;
    auto image = std::make_shared<Dialog_image>();
    image->width = rgba->w;
    image->height = rgba->h;
    image->rgba.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h) * 4);
    SDL_LockSurface(rgba);
    const auto* source = static_cast<const std::uint8_t*>(rgba->pixels);
    // SDL may pad rows, so pitch can exceed width * 4; copying row by row drops the padding.
    const std::size_t row_bytes = static_cast<std::size_t>(rgba->w) * 4;
    for (int y = 0; y < rgba->h; ++y)
        std::copy_n(source + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch), row_bytes,
                    image->rgba.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes));
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return image;
}

} // namespace platform
