// The Game's party table as the runner and the validators walk it; no game means no parties
// (internal header).
#pragma once

// Parties of the Game's party table, by id.
int party_id_count(); // ids below this have been given out
bool is_party_in_use(int party);
int next_party_in_use(int after);    // party_id_count() when there is none
int attached_party_count(int party); // 0 for a party not in use
int attached_party_id(int party, int index);
