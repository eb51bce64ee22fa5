// The lines the game posts to the UI's message queue, as the next UI step would show them. While this
// lives the UI is on (as in a running game) and its queue starts empty; at the end the queue is emptied
// and the UI is as it was.
#pragma once

#include "qor/ui/qorUI_manager.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Queued_ui_lines {
  public:
    struct Line {
        std::string text;
        std::uint32_t colour;
    };
    Queued_ui_lines() : was_enabled_(UI_manager.ui_enabled) {
        UI_manager.ui_enabled = true;
        take();
    }
    ~Queued_ui_lines() {
        take();
        UI_manager.ui_enabled = was_enabled_;
    }
    Queued_ui_lines(const Queued_ui_lines&) = delete;
    Queued_ui_lines& operator=(const Queued_ui_lines&) = delete;

    // The lines queued since the last take, oldest first; the queue is empty after.
    std::vector<Line> take() {
        std::lock_guard<std::mutex> guard(UI_manager.pending_lock);
        std::vector<Line> lines;
        for (int i = 0; i < UI_manager.pending_count; ++i) {
            const int at = (UI_manager.pending_first + i) % ui_pending_messages;
            lines.push_back({UI_manager.pending_texts[at].c_str(), UI_manager.pending_colours[at]});
        }
        UI_manager.pending_count = 0;
        return lines;
    }

  private:
    bool was_enabled_;
};
