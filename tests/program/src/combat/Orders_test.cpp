/*
 * Checks how player orders become division state: a key from the control word maps to an order
 * code, the code changes fields of one division or of each division its giver leads, and the
 * result is announced as a line of text. The tests build agents through the fixture, call the
 * order functions directly, then read back the team's divisions, the message history, the trigger
 * record and the shared random seed. Selections work on the same state by changing which divisions
 * an agent leads, so several tests are one running sequence in which each step starts from what
 * the last one left.
 */
#include "../agents/Event_triggers.h"
#include "Command_fixture.h"
#include "program/src/data/Script_variables.h"
#include "tests/support/test_support.h"

#include <string>

namespace {

class Orders : public Command_fixture {
  protected:
    // Reads the newest history entry. An empty history gives an empty string, so a test that
    // expected a line fails on the comparison instead of calling back() on an empty container.
    std::string last_line() const {
        return UI_manager.history.empty() ? "" : UI_manager.history.back().c_str();
    }
};

// Runs the body and hands back the text of the fatal error it throws. A body that returns normally
// gives an empty string, so comparing with the expected text also proves that something was
// thrown.
template <class Body> std::string fatal_message(Body body) {
    try {
        body();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return {};
}

// Steps the seed as the game's generator does, once per draw, with unsigned arithmetic wrapping at
// 32 bits. Comparing the result with Random_seed counts how many draws an order made without
// looking at the values drawn.
std::uint32_t draw_seed(std::uint32_t seed, int draws) {
    for (int i = 0; i < draws; ++i)
        seed = seed * 214013u + 2531011u;
    return seed;
}

} // namespace

TEST_F(Orders, KeyTableInBothModes) {
    // Each row holds a key and the code expected without and with advanced orders, -1 meaning that
    // the key gives no order. Key 0x08 works only in plain mode, while 0x10 to 0x13 need advanced
    // mode. The rows at 0x14 and 0x1c lie just outside the advanced range 0x17 to 0x1b, which
    // gives the key minus 4: 0x17 is 23, so code 19.
    const struct {
        int key, plain, advanced;
    } keys[] = {{0x00, -1, -1}, {0x01, 0, 0},   {0x02, 1, 1},   {0x03, 2, 2},   {0x04, 11, 11},
                {0x05, 14, 14}, {0x06, 3, 3},   {0x07, 4, 4},   {0x08, 12, -1}, {0x09, 13, 13},
                {0x0a, 5, 5},   {0x0b, 6, 6},   {0x0c, 7, 7},   {0x0d, 8, 8},   {0x0e, 9, 9},
                {0x0f, 10, 10}, {0x10, -1, 15}, {0x11, -1, 16}, {0x12, -1, 17}, {0x13, -1, 18},
                {0x14, -1, -1}, {0x17, -1, 19}, {0x1b, -1, 23}, {0x1c, -1, -1}, {0xff, -1, -1}};
    for (const auto& k : keys) {
        EXPECT_EQ(order_code_from_key(k.key, false), k.plain) << k.key;
        EXPECT_EQ(order_code_from_key(k.key, true), k.advanced) << k.key;
    }
    EXPECT_STREQ(order_text_key(0), "ui_hold_this_position_e_");
    EXPECT_STREQ(order_text_key(28), "ui_row_5_fire_now_e_");
    // Code 28 is the last with a text, matching the range that apply_order accepts below.
    EXPECT_EQ(order_text_key(29), nullptr);
}

TEST_F(Orders, EveryCodeChangesItsDivision) {
    Agent& leader = soldier(0, 0, controller_player);
    leader.position = {50.0f, 50.0f, 3.0f, 0.0f};
    // The pointer to member lets one loop check a different field for each code. Only the field
    // named in the row is compared; the others are not looked at.
    const struct {
        int code;
        int Division::*field;
        int value;
    } cases[] = {
        {0, &Division::movement_order, 1},  {1, &Division::movement_order, 2},
        {2, &Division::movement_order, 0},  {3, &Division::riding_order, 1},
        {4, &Division::riding_order, 2},    {7, &Division::spacing_code, 3},
        {8, &Division::spacing_code, 5},    {9, &Division::weapon_order, 2},
        {10, &Division::weapon_order, 3},   {11, &Division::movement_order, 3},
        {12, &Division::hold_fire, 1},      {13, &Division::hold_fire, 0},
        {14, &Division::movement_order, 4}, {15, &Division::weapon_order, 0},
        {16, &Division::weapon_order, 1},   {17, &Division::hold_fire, 2},
        {18, &Division::hold_fire, 1},      {19, &Division::rows, 1},
        {23, &Division::rows, 5},           {24, &Division::hold_fire, 1},
        {28, &Division::hold_fire, 1},
    };
    for (const auto& c : cases) {
        // A fresh division for each row keeps an earlier order's value from passing for this
        // one's. The reset comes before the leader is set, so the division has its leader when the
        // order arrives.
        teams[0].divisions[0].reset();
        teams[0].divisions[0].leader = leader.id;
        // The counter runs on through the whole loop, so it is the difference over one order that
        // counts.
        const int updates = mission.formation_updates;
        apply_order(0, 0, c.code);
        EXPECT_EQ(teams[0].divisions[0].*c.field, c.value) << "order " << c.code;
        // Spacing and row orders place the members again.
        const bool places = c.field == &Division::spacing_code || c.field == &Division::rows;
        EXPECT_EQ(mission.formation_updates - updates, places ? 1 : 0) << "order " << c.code;
    }
    // Hold: the order position is the leader's, on the ground.
    teams[0].divisions[0].reset();
    teams[0].divisions[0].leader = leader.id;
    apply_order(0, 0, 0);
    // The leader stands at a height of 3, but the stored position has 0 there, so a hold order
    // keeps x and drops the height.
    EXPECT_EQ(teams[0].divisions[0].order_position.x, 50.0f);
    EXPECT_EQ(teams[0].divisions[0].order_position.z, 0.0f);

    // Codes run from 0 to 28, and one step past either end is fatal. A division index out of range
    // is treated differently and simply returns.
    EXPECT_EQ(fatal_message([] { apply_order(0, 0, 29); }), "Invalid order.");
    EXPECT_EQ(fatal_message([] { apply_order(0, 0, -1); }), "Invalid order.");
    apply_order(0, 12, 2); // a missing division: nothing happens
    apply_order(0, -1, 2);
}

TEST_F(Orders, AdvanceAndFallBackMoveSevenMetresOnlyOntoTheMesh) {
    Division& d = teams[0].divisions[1];
    d.order_position = {50.0f, 50.0f, 0.0f, 0.0f};
    d.order_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    apply_order(0, 1, order_code_advance);
    EXPECT_EQ(d.order_position.y, 50.0f) << "no movement order: advance does nothing";
    // Standing ground counts as a movement order, so the same advance now goes from y 50 to 57 and
    // turns the order into a hold.
    d.movement_order = order_stand_ground;
    apply_order(0, 1, order_code_advance);
    EXPECT_EQ(d.order_position.y, 57.0f);
    EXPECT_EQ(d.movement_order, order_hold);
    apply_order(0, 1, order_code_fall_back);
    EXPECT_EQ(d.order_position.y, 50.0f);
    // A point within 10 m of the mesh takes its nearest face; one farther off stays where it was.
    d.order_position.y = 3.0f;
    // Steps back 7 m from 3 to -4. The point is off the mesh but close enough to be accepted, and
    // it is stored as computed, not moved onto the face.
    apply_order(0, 1, order_code_fall_back);
    EXPECT_EQ(d.order_position.y, -4.0f) << "4 m off the mesh";
    d.order_position.y = -5.0f;
    apply_order(0, 1, order_code_fall_back);
    EXPECT_EQ(d.order_position.y, -5.0f) << "-12 lies off the mesh";

    // A merged division advances from the head of its formation.
    Division& head = teams[0].divisions[2];
    head.order_position = {10.0f, 10.0f, 0.0f, 0.0f};
    head.order_direction = {1.0f, 0.0f, 0.0f, 0.0f};
    // Links division 1 to division 2. Its own point and direction no longer count: the step starts
    // from the head's (10, 10) along +x and ends at (17, 10), stored in the linked division.
    d.merge_link = 2;
    apply_order(0, 1, order_code_advance);
    EXPECT_EQ(d.order_position.x, 17.0f);
    EXPECT_EQ(d.order_position.y, 10.0f);
    // Falling back without a movement order starts from the saved position.
    d.merge_link = -1;
    d.movement_order = order_charge;
    // Set again so that the fall back below runs along y whatever direction the merged advance
    // left behind.
    d.order_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    // Differs from the order position of (17, 10), so the result shows which was used: 30 - 7
    // gives 23, with x at 30.
    d.saved_position = {30.0f, 30.0f, 0.0f, 0.0f};
    apply_order(0, 1, order_code_fall_back);
    EXPECT_EQ(d.order_position.y, 23.0f);
    EXPECT_EQ(d.order_position.x, 30.0f);
}

TEST_F(Orders, FireControlDrawsOncePerHumanThenOncePerAgent) {
    module_settings.use_advanced_formation = 1;
    for (int i = 0; i < 3; ++i)
        soldier(0, 4);
    Agent& horse = spawn(true, 0);
    horse.group_no = 0;
    horse.set_division(4);
    soldier(0, 5); // another division
    // Seeded after the spawns, so draws made while creating agents do not enter the count.
    Random_seed = 77;
    apply_order(0, 4, order_code_hold_fire);
    // Division 4 has three soldiers and a horse: three draws for the humans and four for all its
    // agents. The soldier in division 5 must add none.
    EXPECT_EQ(Random_seed, draw_seed(77, 3 + 4));
    EXPECT_EQ(teams[0].divisions[4].fire_at_will, 0);
    Random_seed = 77;
    apply_order(0, 4, order_code_fire_at_will);
    // Fire at will skips the draws per human, leaving one for each of the four agents.
    EXPECT_EQ(Random_seed, draw_seed(77, 4));
    EXPECT_EQ(teams[0].divisions[4].fire_at_will, 1);
    // The horse gets an interval as well, from 1 up to but not including 2, so the second round of
    // draws is not limited to humans.
    EXPECT_GE(horse.ai.order_interval, 1.0f);
    EXPECT_LT(horse.ai.order_interval, 2.0f);
    fixture_role = 1;
    Random_seed = 77;
    apply_order(0, 4, order_code_hold_fire);
    EXPECT_EQ(Random_seed, 77u) << "a client draws nothing";
}

TEST_F(Orders, IssuedOrdersReachLedDivisionsRaiseTheTriggerAndShowALine) {
    Agent& player = soldier(0, 0, controller_player);
    battle.player_agent = player.id;
    // Leading nothing: no change, no line, but the trigger still runs.
    Event_triggers triggers(battle, {-71});
    issue_order(player, order_code_charge);
    EXPECT_TRUE(UI_manager.history.empty());
    // The trigger reports that an order was given, not that a division obeyed, so it runs even
    // with nobody led. Its first parameter is the code and its second the giver.
    EXPECT_EQ(triggers.runs(-71), 1);
    EXPECT_EQ(triggers.parameter(-71, 1), order_code_charge);
    EXPECT_EQ(triggers.parameter(-71, 2), player.id);

    teams[0].divisions[1].leader = player.id;
    teams[0].divisions[3].leader = player.id;
    teams[0].divisions[4].leader = player.id;
    // Divisions 2 and 3 start on hold, so a charge shows as a change. Division 2 has no leader
    // here and has to stay on hold.
    teams[0].divisions[2].movement_order = order_hold;
    teams[0].divisions[3].movement_order = order_hold;
    issue_order(player, order_code_charge);
    EXPECT_EQ(teams[0].divisions[3].movement_order, order_charge);
    EXPECT_EQ(teams[0].divisions[2].movement_order, order_hold);
    // The names count from one: divisions 1, 3 and 4 read as G2, G4 and G5.
    EXPECT_EQ(last_line(), "G2, G4 and G5, go!");
    EXPECT_EQ(UI_manager.log_colours[UI_manager.newest_line], order_line_colour);

    // Leading all nine regular divisions replaces the list of names with one word.
    for (int d = 0; d < 9; ++d)
        teams[0].divisions[d].leader = player.id;
    issue_order(player, order_code_charge);
    EXPECT_EQ(last_line(), "Everyone, go!");

    // An announcement about everyone around the speaker; other kinds are white.
    Order_message around;
    around.set(-1, player.id, 1);
    // In an order announcement the first entry is the order code and those after it are divisions,
    // which is why this call passes a code.
    around.add_division(order_code_advance);
    around.add_division(11);
    EXPECT_EQ(std::string(around.compose_text().c_str()), "Everyone around me, go!");
    around.kind = 2;
    EXPECT_EQ(around.compose_text().length(), 0);
}

TEST_F(Orders, MessagesKeepThirtyTwoEntriesAndDropBadAnnouncements) {
    Order_message m;
    m.set(-1, 0, 0);
    // Adding past the limit drops the extra entries without an error, so the message stays
    // acceptable after 40 calls.
    for (int i = 0; i < 40; ++i)
        m.add_division(i % 9);
    EXPECT_EQ(m.entry_count, order_message_entry_limit);
    EXPECT_TRUE(m.is_acceptable());

    Order_message received;
    received.set(3, 0, 1);
    received.add_division(29);
    received.add_division(1);
    EXPECT_FALSE(received.is_acceptable());
    // The same code 29 is fatal in apply_order. Here it comes from a message, so it must be turned
    // down before it gets that far.
    EXPECT_FALSE(receive_order_announcement(received)) << "dropped, never fatal";
    received.entries[0] = 28;
    EXPECT_TRUE(received.is_acceptable());
    // The order code is good again, so the refusal now rests on the division entry alone.
    received.entries[1] = -2;
    EXPECT_FALSE(received.is_acceptable());
    received.entries[1] = 1;
    // The count itself is checked too, since a reader trusting 33 would run past the 32 entries.
    received.entry_count = 33;
    EXPECT_FALSE(received.is_acceptable());

    // A multiplayer line names its sender.
    battle.is_multiplayer = 1;
    Order_message selection;
    selection.set(3, 0, 0);
    selection.add_division(1);
    EXPECT_EQ(std::string(selection.compose_text().c_str()), "[Rodrik]: G2, hear me!");
}

TEST_F(Orders, OrderBitsComeFromTheActionWordAndSelectionsAnnounce) {
    Agent& player = soldier(0, 0, controller_player);
    battle.player_agent = player.id;
    teams[0].divisions[2].leader = player.id;
    teams[0].divisions[2].movement_order = order_hold;
    // A thrust and a held defence are not orders.
    player.control.movement_flags = 0x1000 | 0x10000;
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions[2].movement_order, order_hold);
    player.control.movement_flags = 0;
    // Key 3 gives code 2 in both modes of the key table, so this step does not depend on the
    // advanced setting.
    player.control.action_flags = 0x03 << order_key_shift; // charge
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions[2].movement_order, order_charge);

    // Selection 2 (division 1) releases division 2 first; the keep bit adds instead.
    player.control.action_flags = 2 << order_selection_shift;
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions[1].leader, player.id);
    // Without the keep bit a selection replaces the old one: the number minus one is led and other
    // divisions are let go.
    EXPECT_EQ(teams[0].divisions[2].leader, -1);
    EXPECT_EQ(last_line(), "G2, hear me!");
    player.control.action_flags =
        static_cast<std::int32_t>((4u << order_selection_shift) | order_keep_selection_bit);
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions[1].leader, player.id);
    EXPECT_EQ(teams[0].divisions[3].leader, player.id);
    EXPECT_EQ(last_line(), "G2 and G4, hear me!");

    // Selection 11 names an extra division that does not exist: nothing is led.
    player.control.action_flags = 11 << order_selection_shift;
    // The release happens even though the selection finds no division, so the player ends up
    // leading none.
    update_agent_orders(player);
    for (const Division& d : teams[0].divisions)
        EXPECT_EQ(d.leader, -1);

    // Selection 15 by the leader of all nine keeps all nine.
    for (int d = 0; d < 9; ++d)
        teams[0].divisions[d].leader = player.id;
    player.control.action_flags = 15 << order_selection_shift;
    update_agent_orders(player);
    for (int d = 0; d < 9; ++d)
        EXPECT_EQ(teams[0].divisions[d].leader, player.id) << d;
    EXPECT_EQ(last_line(), "Everyone, hear me!");

    // Clients ignore selections.
    fixture_role = 1;
    player.control.action_flags = 1 << order_selection_shift;
    update_agent_orders(player);
    // Selection 1 would have released division 5 on the server, so its unchanged leader shows that
    // the client did nothing.
    EXPECT_EQ(teams[0].divisions[5].leader, player.id);
}

TEST_F(Orders, AgentsAroundTheSpeakerGatherInAnExtraDivision) {
    Agent& player = soldier(0, 0, controller_player);
    battle.player_agent = player.id;
    player.position = {10.0f, 10.0f, 0.0f, 0.0f};
    std::vector<Agent*> near;
    for (int i = 0; i < 22; ++i) {
        Agent& a = soldier(0, i % 3);
        // The 22 soldiers stand 0 to 2.1 m from the speaker, all inside the 5 m radius, so only
        // the limit of 20 members can keep one out.
        a.position = {10.0f + 0.1f * static_cast<float>(i), 10.0f, 0.0f, 0.0f};
        near.push_back(&a);
    }
    Agent& far = soldier(0, 1);
    far.position = {10.0f, 15.0f, 0.0f, 0.0f}; // exactly 5 m: outside
    Agent& human = soldier(0, 1, controller_player);
    human.position = player.position;

    player.control.action_flags = 13 << order_selection_shift;
    update_agent_orders(player);
    ASSERT_EQ(teams[0].divisions.size(), 10u);
    EXPECT_EQ(teams[0].divisions[9].leader, player.id);
    EXPECT_EQ(teams[0].divisions[9].member_count, 20) << "joins stop at 20 members";
    EXPECT_EQ(far.division, 1);
    // Standing on the speaker's own spot is not enough, because agents under a player's control
    // are not gathered.
    EXPECT_EQ(human.division, 1);
    int joined = 0;
    for (const Agent* a : near)
        joined += a->division == 9;
    EXPECT_EQ(joined, 20);
    EXPECT_EQ(last_line(), "Everyone around me, hear me!");

    // Again: the division it leads is reused, not a new one appended.
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions.size(), 10u);
    // Released from it, an empty extra division is reused before a new one is made.
    teams[0].divisions[9].leader = -1;
    // Sends the members back so that the division is both leaderless and empty, the state in which
    // it may be taken over.
    for (Agent* a : near)
        if (a->division == 9) a->set_division(0);
    update_agent_orders(player);
    EXPECT_EQ(teams[0].divisions.size(), 10u);
    EXPECT_EQ(teams[0].divisions[9].leader, player.id);
    // Someone else leads the full one: a new division is appended.
    Agent& other = soldier(0, 0, controller_player);
    // Far from the crowd, so this player gathers nobody, yet still receives a division of its own
    // because index 9 is led by someone else.
    other.position = {80.0f, 80.0f, 0.0f, 0.0f};
    other.control.action_flags = 13 << order_selection_shift;
    update_agent_orders(other);
    EXPECT_EQ(teams[0].divisions.size(), 11u);
    EXPECT_EQ(teams[0].divisions[10].leader, other.id);
}
