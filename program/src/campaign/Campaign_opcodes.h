// The party rows whose work lives with the campaign's battles; they register at start-up.
#pragma once

void register_campaign_opcodes();
// The party rows that reach the campaign map (registered by register_campaign_opcodes).
void register_party_map_opcodes();
