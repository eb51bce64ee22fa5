// Achievements and statistics.
#pragma once

class Achievement_service {
  public:
    virtual ~Achievement_service() = default;
    virtual void start_achievements() = 0;
    virtual void shutdown_achievements() = 0;
    virtual void unlock_achievement(int achievement) = 0;
};
