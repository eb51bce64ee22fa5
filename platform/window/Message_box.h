// Modal message boxes without an owner window.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class Box_icon { error, warning, information };

enum class Box_answer { retry, cancel, ok };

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
    // A question with Retry and Cancel buttons; a backend that cannot ask answers Cancel.
    virtual Box_answer ask_retry_cancel(const Message_box_request& request) {
        show(request);
        return Box_answer::cancel;
    }
    // A question with OK and Cancel buttons; a backend that cannot ask answers Cancel.
    virtual Box_answer ask_ok_cancel(const Message_box_request& request) {
        show(request);
        return Box_answer::cancel;
    }
};

// Keeps every request instead of showing it; for tests and headless runs. Questions take their
// answers from the list in order, Cancel once it is empty, so nothing ever waits.
class Recording_message_box_backend : public Message_box_backend {
  public:
    void show(const Message_box_request& request) override { requests.push_back(request); }
    Box_answer ask_retry_cancel(const Message_box_request& request) override { return next_answer(request); }
    Box_answer ask_ok_cancel(const Message_box_request& request) override { return next_answer(request); }
    std::vector<Message_box_request> requests;
    std::vector<Message_box_request> questions;
    std::vector<Box_answer> answers;

  private:
    Box_answer next_answer(const Message_box_request& request) {
        questions.push_back(request);
        if (answers.empty()) return Box_answer::cancel;
        const Box_answer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Shows a box with an OK button and returns when it is closed.
void show_message_box(const char* caption, const char* text, Box_icon icon);

// Asks with Retry and Cancel and returns the answer; without a display the answer is Cancel at once.
Box_answer ask_retry_cancel(const char* caption, const char* text, Box_icon icon);

// Asks with OK and Cancel and returns the answer; without a display the answer is Cancel at once.
Box_answer ask_ok_cancel(const char* caption, const char* text, Box_icon icon);

// Installs a backend (nullptr restores the default); gives the previous one. Not owned.
Message_box_backend* set_message_box_backend(Message_box_backend* backend);

} // namespace platform
