// The campaign clock's day and night.
#pragma once

// Outside the hours 4 to 20 of the campaign day: parties walk slower and see half as far.
bool is_campaign_night();
