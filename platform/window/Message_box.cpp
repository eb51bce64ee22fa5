/*
 * Shows modal boxes and asks two-button questions through a replaceable backend. The free
 * functions turn null strings into empty ones, build a request and pass it to whichever backend is
 * current. The default backend tries an SDL box when a display seems to exist; if there is none or
 * SDL fails, it writes the caption and text to standard error, and a question then answers Cancel.
 * The call runs on the caller's thread and returns once the backend has finished.
 */
#include "platform/window/Message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Judges by the X11 and Wayland environment variables alone, without connecting; a variable that
// is set but empty counts as missing.
bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

class Default_backend : public Message_box_backend {
  public:
    void show(const Message_box_request& request) override {
        if (display_available()) {
            Uint32 flags = request.icon == Box_icon::error     ? SDL_MESSAGEBOX_ERROR
                           : request.icon == Box_icon::warning ? SDL_MESSAGEBOX_WARNING
                                                               : SDL_MESSAGEBOX_INFORMATION;
            // SDL returns 0 on success. On failure control falls through to standard error, so the
            // message is still delivered.
            if (SDL_ShowSimpleMessageBox(flags, request.caption.c_str(), request.text.c_str(), nullptr) == 0)
                return;
        }
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        std::fflush(stderr);
    }

    Box_answer ask_retry_cancel(const Message_box_request& request) override {
        return ask_two(request, "Retry", Box_answer::retry);
    }
    Box_answer ask_ok_cancel(const Message_box_request& request) override {
        return ask_two(request, "OK", Box_answer::ok);
    }

  private:
    // A box with a first button (Return) and Cancel (Escape); Cancel without a display.
    static Box_answer ask_two(const Message_box_request& request, const char* first,
                              Box_answer first_answer) {
        if (display_available()) {
            // The ids 1 and 0 are what SDL writes into pressed, so they must agree with the test
            // after the call.
            const SDL_MessageBoxButtonData buttons[] = {
                {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, first},
                {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
            };
            const SDL_MessageBoxData data = {
                request.icon == Box_icon::error     ? SDL_MESSAGEBOX_ERROR
                : request.icon == Box_icon::warning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION,
                nullptr,
                request.caption.c_str(),
                request.text.c_str(),
                2,
                buttons,
                nullptr,
            };
            int pressed = 0;
            // Only id 1 gives the first answer. Closing the box without choosing a button, which
            // SDL reports as -1, therefore counts as Cancel.
            if (SDL_ShowMessageBox(&data, &pressed) == 0)
                return pressed == 1 ? first_answer : Box_answer::cancel;
        }
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        std::fflush(stderr);
        return Box_answer::cancel;
    }
};

Default_backend default_backend;
// Never null, because set_message_box_backend puts the default in place of nullptr; the callers
// below rely on that and do not check.
std::atomic<Message_box_backend*> current_backend{&default_backend};

} // namespace

void show_message_box(const char* caption, const char* text, Box_icon icon) {
    current_backend.load()->show(Message_box_request{caption ? caption : "", text ? text : "", icon});
}

Box_answer ask_retry_cancel(const char* caption, const char* text, Box_icon icon) {
    return current_backend.load()->ask_retry_cancel(
        Message_box_request{caption ? caption : "", text ? text : "", icon});
}

Box_answer ask_ok_cancel(const char* caption, const char* text, Box_icon icon) {
    return current_backend.load()->ask_ok_cancel(
        Message_box_request{caption ? caption : "", text ? text : "", icon});
}

// The swap is one atomic step, so the returned pointer is exactly the one replaced and can be
// passed back later to restore it. An installed backend must stay alive until it is replaced and
// calls already running in it have returned.
Message_box_backend* set_message_box_backend(Message_box_backend* backend) {
    return current_backend.exchange(backend ? backend : &default_backend);
}

} // namespace platform
