// The party rows whose work lives with the campaign's battles; they register at start-up.
#pragma once

void register_campaign_opcodes();
