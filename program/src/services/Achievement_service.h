// Achievements and statistics.
#pragma once

// Lets callers unlock an achievement by number through whichever implementation is supplied.
class Achievement_service {
  public:
    virtual ~Achievement_service() = default;
    virtual void unlock_achievement(int achievement) = 0;
};
