// The intro videos, shown by an external player program before the window opens.
#pragma once

// What the intro has done: nothing yet, the first video started (or it is missing), the second started.
constexpr int intro_not_started = 0;
constexpr int intro_first_video = 1;
constexpr int intro_second_video = 2;
extern int intro_video_state; // process-wide: the start-up's

constexpr const char* intro_player_program = "binkplay.exe";
constexpr const char* intro_first_file = "grevlin.bik";
constexpr const char* intro_second_file = "brimvester_intro.bik";
constexpr const char* intro_first_arguments = " grevlin.bik /P /I2 /Z /J /U1 /W-1 /H-1 /C /B2";
constexpr const char* intro_second_arguments = " brimvester_intro.bik /P /I2 /Z /J /U1 /W-1 /H-1 /C /B2";
constexpr int intro_first_wait_ms = 22500;
constexpr int intro_second_wait_ms = 7300;
// The second video plays only when the first ran longer than this (or was missing).
constexpr double intro_second_after_seconds = 15.0;

// The player and what the intro asks of the machine.
class Intro_player {
  public:
    virtual ~Intro_player() = default;
    virtual bool file_exists(const char* name) = 0;
    // Starts the player with the argument string; false when it cannot be started.
    virtual bool start(const char* arguments) = 0;
    // Waits at most timeout_ms for the player started last; it may run on after that.
    virtual void wait(int timeout_ms) = 0;
    // Application time in seconds.
    virtual double now() = 0;
};

// The player program in the working folder, started with the arguments split at blanks. Only that fixed
// name is ever run; when it is missing or not executable nothing starts.
class Process_intro_player : public Intro_player {
  public:
    ~Process_intro_player() override;
    bool file_exists(const char* name) override;
    bool start(const char* arguments) override;
    void wait(int timeout_ms) override;
    double now() override;

  private:
    int child_ = -1;
};

// Plays the first video and, when it ran long enough or is missing, the second one.
void play_intro_videos(Intro_player& player);
