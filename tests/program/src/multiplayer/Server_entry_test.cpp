/*
 * Builds server-list entries and player profiles in memory and checks their starting values, then
 * checks that assign carries values across, vectors included. Nothing is sent over a network and
 * no session is started.
 */
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Server_entry.h"

#include <gtest/gtest.h>

TEST(Server_entry, NewEntryHasTheUnknownMarkersAndAssignCopiesEveryField) {
    Server_entry fresh;
    EXPECT_EQ(fresh.port, -1);
    EXPECT_EQ(fresh.map_id, -1);
    EXPECT_EQ(fresh.map_type_id, -1);
    EXPECT_EQ(fresh.ping, 0);
    EXPECT_EQ(fresh.reserved, 0);
    EXPECT_TRUE(fresh.module_settings.empty());

    // The values set here differ from those of a new entry, so a field that assign left out would
    // still show its starting value below.
    Server_entry source;
    source.address = "10.0.0.7";
    source.port = 7240;
    source.server_name = "Marsh";
    source.module_version = 1012;
    source.module_settings = {3, 4, 5};
    source.last_answer_time = 2.5f;
    source.query_count = 9;
    fresh.assign(source);
    EXPECT_STREQ(fresh.address.c_str(), "10.0.0.7");
    EXPECT_EQ(fresh.port, 7240);
    EXPECT_STREQ(fresh.server_name.c_str(), "Marsh");
    EXPECT_EQ(fresh.module_version, 1012);
    EXPECT_EQ(fresh.module_settings, (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_EQ(fresh.last_answer_time, 2.5f);
    EXPECT_EQ(fresh.query_count, 9);
    // Assigning an entry to itself must keep its three settings; a copy that emptied the target
    // before reading the source would leave none.
    fresh.assign(fresh);
    EXPECT_EQ(fresh.module_settings.size(), 3u);
}

TEST(Multiplayer_profile, NewProfileKeepsNameAndGenderWithNoBanner) {
    const Player_profile profile(qorString("Ayla"), 1);
    EXPECT_STREQ(profile.profile_name.c_str(), "Ayla");
    EXPECT_EQ(profile.gender, 1);
    EXPECT_EQ(profile.banner, -1);
    EXPECT_EQ(profile.face_code[3], 0u);
    EXPECT_EQ(profile.server_source, 0u);
    EXPECT_EQ(profile.filter_words[7], 0u);
    EXPECT_TRUE(profile.favourites.empty() && profile.last_shown.empty());

    Multiplayer_profile copy;
    Player_profile source = profile;
    source.favourites.resize(2);
    copy.assign(source);
    EXPECT_EQ(copy.favourites.size(), 2u);
    EXPECT_EQ(copy.gender, 1);

    Multiplayer_session session;
    EXPECT_TRUE(session.profiles.empty());
    // Profiles are indexed from 0, so -1 marks that none is chosen while the list is empty.
    EXPECT_EQ(session.current_profile, -1);
}
