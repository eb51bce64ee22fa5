// Modal message boxes without an owner window.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class Box_icon { error, warning, information };

struct Message_box_request {
    std::string caption;
    std::string text;
    Box_icon icon;
};

// Where boxes go. The default backend shows a real box when a display is available and
// otherwise writes the caption and text to standard error.
class Message_box_backend {
  public:
    virtual ~Message_box_backend() = default;
    virtual void show(const Message_box_request& request) = 0;
};

// Keeps every request instead of showing it; for tests and headless runs.
class Recording_message_box_backend : public Message_box_backend {
  public:
    void show(const Message_box_request& request) override { requests.push_back(request); }
    std::vector<Message_box_request> requests;
};

// Shows a box with an OK button and returns when it is closed.
void show_message_box(const char* caption, const char* text, Box_icon icon);

// Installs a backend (nullptr restores the default); gives the previous one. Not owned.
Message_box_backend* set_message_box_backend(Message_box_backend* backend);

} // namespace platform
