// The windows that host one of the module's engine-bound presentations over the whole screen: the
// credits (23), the multiplayer server panel (27), the banner choice (28) and the custom battle
// designer (29). Each shows its presentation over the "load_window" picture and leaves when the
// presentation's time is up.
#pragma once

#include "program/src/screens/Game_window.h"
#include "qor/ui/Presentation_runtime.h"

class qorPopup;

class Hosted_presentation_window : public Game_window {
  public:
    qorPopup* root = nullptr; // the UI screen's from the build to the next clear
    Presentation_runtime runtime;

    Hosted_presentation_window(const char* root_name, int engine_code) : name(root_name), code(engine_code) {}
    void build() override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

  protected:
    // The runtime forgets the ended presentation and its widgets go.
    void end_presentation();
    // Leaves for the return window, or through the pending-action dispatcher (return window 100).
    void leave();

  private:
    const char* name;
    int code; // the presentation's engine code
};

class Credits_window : public Hosted_presentation_window {
  public:
    Credits_window();
    void build() override;
    void update(float dt) override;
};

// Its presentation (the module's admin panel) announces the first map; then hosting starts.
class Multiplayer_server_window : public Hosted_presentation_window {
  public:
    Multiplayer_server_window();
    void build() override;
    void update(float dt) override;
};

class Banner_selection_window : public Hosted_presentation_window {
  public:
    Banner_selection_window();
    // The local player's slot starts without a banner choice.
    void build() override;
    void update(float dt) override;
};

class Quick_battle_window : public Hosted_presentation_window {
  public:
    Quick_battle_window();
    // The designer's scripts name the server of a battle they set up: an unnamed one gets a name first.
    void build() override;
    void update(float dt) override;
};
