/*
 * Copies server entries and profiles through their member-wise assignment, and leaves an object
 * alone when it is assigned to itself.
 */
#include "program/src/multiplayer/Server_entry.h"

void Server_entry::assign(const Server_entry& other) {
    if (this != &other) *this = other;
}

Multiplayer_profile::Multiplayer_profile(const qorString& name, std::int32_t profile_gender)
    : profile_name(name), gender(profile_gender) {}

void Multiplayer_profile::assign(const Multiplayer_profile& other) {
    if (this != &other) *this = other;
}
