/*
 * Checks the windows that hand their content to a presentation: how they behave when none is
 * assigned, how one presentation follows another, and what state is ready by the time one loads.
 * The fixture marks each engine code as unassigned, and a test that needs a presentation assigns
 * its own. Time passes in two steps: advance() moves the clock, and frame() then lets the window
 * react to it. Tests that watch scripts install a host whose load event records what it sees.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Presentation_table.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Starting_window.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorContainer_widget.h"

namespace {

class Hosted_presentations : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("load_window", 1.0f, 0.75f);
        presentation_table.count = 0;
        // A code of -1 means that no presentation is assigned, so each test starts with the plain
        // fallback.
        for (std::int32_t& code : presentation_table.engine_codes)
            code = -1;
        probe(window_initial);
        probe(window_loading);
    }
    void TearDown() override {
        reset_presentation_host();
        Screens_test::TearDown();
    }
    template <class Window> Window& window(int id) {
        return *static_cast<Window*>(window_manager.window(id));
    }
    void frame() { window_manager.update_current_window(0.016f); }
};

TEST_F(Hosted_presentations, WithoutAPresentationTheyShowTheLoadWindowForASecond) {
    // Set before the switch, since this is where the window goes when its second is over.
    window<Credits_window>(window_credits).return_window = window_initial;
    window_manager.switch_to_window(window_credits);
    EXPECT_NE(window<Credits_window>(window_credits).root->meshes[widget_slot_background], nullptr);
    // At 0.9 seconds the window must still be there; another 0.2 makes 1.1 and takes it past the
    // limit.
    advance(0.9f);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_credits);
    advance(0.2f);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_initial);

    // The custom battle designer ends its game and goes back to the main menu through the loading window.
    window_manager.switch_to_window(window_quick_battle);
    advance(1.1f);
    frame();
    EXPECT_EQ(current_game, nullptr);
    EXPECT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(window_manager.window(window_loading)->open_mode, loading_main_menu);
}

TEST_F(Hosted_presentations, AnEndedDesignerChainsIntoTheNextPresentation) {
    // Slot 6 is the one the custom battle designer looks up, so it now opens with presentation 3.
    presentation_table.engine_codes[6] = 3;
    std::vector<int> shown;
    struct Load_events : Null_presentation_host {
        std::vector<int>* fired = nullptr;
        void fire_event(int presentation, int event) override {
            if (event == presentation_event_load) fired->push_back(presentation);
        }
    } loads;
    // The host is declared before the scoped guard and therefore outlives it, so it is never left
    // installed after its destruction.
    loads.fired = &shown;
    const Scoped_presentation_host scoped(loads);
    window_manager.switch_to_window(window_quick_battle);
    Quick_battle_window& designer = window<Quick_battle_window>(window_quick_battle);
    qorPopup* root = designer.root;
    // Queued before the frame in which the designer ends, because that is when the window looks
    // for a follow-up. It then loads presentation 5 into the same root and uses up the action
    // instead of leaving.
    current_game->push_pending_action(screen_action_presentation, 5);
    advance(1.1f);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_quick_battle);
    EXPECT_EQ(designer.root, root) << "not rebuilt";
    EXPECT_EQ(designer.runtime.presentation, 5);
    EXPECT_EQ(shown, (std::vector<int>{3, 5}));
    EXPECT_TRUE(current_game->pending_actions.empty());
}

// The designer's scripts read the server's name as it loads: an unnamed server has been named
// "Server" and a number from 1 to 9999 by then; a name the player gave stays.
TEST_F(Hosted_presentations, TheCustomBattleDesignerLoadsWithTheServerNamed) {
    presentation_table.engine_codes[6] = 3;
    struct Name_at_load : Null_presentation_host {
        std::string name;
        void fire_event(int, int event) override {
            // Copies the name at the moment of the load event; reading it after the switch would
            // not show whether it was set in time.
            if (event == presentation_event_load) name = network_context().session.server_name().c_str();
        }
    } loads;
    const Scoped_presentation_host scoped(loads);
    Multiplayer_session& session = network_context().session;
    session.server_name() = "";
    window_manager.switch_to_window(window_quick_battle);
    // More than the six letters of "Server" are needed, or std::stoi below would be given an empty
    // string and throw.
    ASSERT_GT(loads.name.size(), 6u);
    EXPECT_EQ(loads.name.compare(0, 6, "Server"), 0);
    const int number = std::stoi(loads.name.substr(6));
    EXPECT_GE(number, 1);
    EXPECT_LE(number, 9999);
    session.server_name() = "Reed Ford";
    // Switching to the window that is already open loads it again, so the event fires a second
    // time and records the new name.
    window_manager.switch_to_window(window_quick_battle);
    EXPECT_EQ(loads.name, "Reed Ford");
    session.reset();
}

// The banner window starts the local player's slot without a banner choice; without a slot of its own
// (no session) it changes no slot.
TEST_F(Hosted_presentations, TheBannerWindowClearsTheLocalSlotsBannerChoice) {
    Multiplayer_session& session = network_context().session;
    // With slot 3 as its own, banner 7 becomes -1; with -1 it stays 7. Slot 0 keeps 9 in both
    // passes, which would catch a missing slot being treated as the first one.
    for (const int own : {3, -1}) {
        session.own_slot = own;
        session.slot(3).banner = 7;
        session.slot(0).banner = 9;
        window_manager.switch_to_window(window_banner_selection);
        EXPECT_EQ(session.slot(3).banner, own == 3 ? -1 : 7) << own;
        EXPECT_EQ(session.slot(0).banner, 9);
    }
    // The session belongs to the shared network context, so it is reset to keep these slots out of
    // later tests.
    session.reset();
}

} // namespace
