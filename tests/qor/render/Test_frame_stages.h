// Frame stages that a test sets one by one; an unset one does what no stages do (geometry and
// instancing succeed, nothing is drawn or bound, a wait sleeps).
#pragma once

#include "qor/render/Graphics_frame.h"

#include <functional>

struct Test_frame_stages : No_frame_stages {
    std::function<bool(Render_context* snapshot, int count)> prepare;
    std::function<bool(Render_context* snapshot, int count)> gather;
    std::function<void(Render_context& snapshot)> draw;
    std::function<void(qorTexture* colour, int face, qorTexture* depth)> bind;
    std::function<void(int milliseconds)> sleep;

    bool prepare_geometry(Render_context* snapshot, int count) override {
        return prepare ? prepare(snapshot, count) : true;
    }
    bool gather_instances(Render_context* snapshot, int count) override {
        return gather ? gather(snapshot, count) : true;
    }
    void draw_context(Render_context& snapshot) override {
        if (draw) draw(snapshot);
    }
    void bind_targets(qorTexture* colour, int face, qorTexture* depth) override {
        if (bind) bind(colour, face, depth);
    }
    void sleep_ms(int milliseconds) override {
        if (sleep)
            sleep(milliseconds);
        else
            No_frame_stages::sleep_ms(milliseconds);
    }
};
