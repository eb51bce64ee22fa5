#include "platform/window/Message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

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
            if (SDL_ShowSimpleMessageBox(flags, request.caption.c_str(), request.text.c_str(), nullptr) == 0)
                return;
        }
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        std::fflush(stderr);
    }
};

Default_backend default_backend;
std::atomic<Message_box_backend*> current_backend{&default_backend};

} // namespace

void show_message_box(const char* caption, const char* text, Box_icon icon) {
    current_backend.load()->show(Message_box_request{caption ? caption : "", text ? text : "", icon});
}

Message_box_backend* set_message_box_backend(Message_box_backend* backend) {
    return current_backend.exchange(backend ? backend : &default_backend);
}

} // namespace platform
