/*
 * Plays up to two videos in sequence through an abstract player, and implements that player with a
 * spawned child process. The sequence is steered by elapsed application time: a first video that
 * ended early suppresses the second. The process player remembers one child at a time, and its
 * waits are polls with a deadline, so a child may outlive them.
 */
#include "program/src/driver/Intro_videos.h"

#include "platform/system/User_folders.h"
#include "program/src/driver/Framework_timer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

int intro_video_state = intro_not_started;

void play_intro_videos(Intro_player& player) {
    double t0 = player.now();
    if (player.file_exists(intro_first_file)) {
        // A player that will not start ends the intro here, with the state still at not started.
        if (!player.start(intro_first_arguments)) return;
        intro_video_state = intro_first_video;
        player.wait(intro_first_wait_ms);
    } else {
        intro_video_state = intro_first_video;
        // Backdating the start by 16 s makes the test below see more than its 15 s at once, so a
        // missing first file still leads to the second video.
        t0 -= 16.0;
    }
    // The wait returns as soon as the player exits: closed after 5 s, the second video is skipped;
    // after 20 s, it plays.
    if (player.now() - t0 > intro_second_after_seconds && player.file_exists(intro_second_file) &&
        player.start(intro_second_arguments)) {
        intro_video_state = intro_second_video;
        player.wait(intro_second_wait_ms);
    }
}

Process_intro_player::~Process_intro_player() {
    // A player still running is left to finish; only a finished one is collected here.
    if (child_ > 0) ::waitpid(child_, nullptr, WNOHANG);
}

bool Process_intro_player::file_exists(const char* name) {
    return platform::file_exists(name);
}

bool Process_intro_player::start(const char* arguments) {
    const std::string program = std::string("./") + intro_player_program;
    if (::access(program.c_str(), X_OK) != 0) return false;
    // The first word becomes argv[0], the program's own name by convention.
    std::vector<std::string> words{intro_player_program};
    std::string word;
    for (const char* p = arguments; *p; ++p) {
        if (*p == ' ') {
            // Leading or doubled blanks leave an empty word, which is dropped.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(*p);
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so that vector must not change from here until
    // the spawn.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The program keeps its quit signals blocked for its watcher thread; the player gets them back.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    // The previous child's id is about to be overwritten, so this is the last chance to collect it
    // if it has finished.
    if (child_ > 0) ::waitpid(child_, nullptr, WNOHANG);
    child_ = pid;
    return true;
}

void Process_intro_player::wait(int timeout_ms) {
    if (child_ <= 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const pid_t r = ::waitpid(child_, nullptr, WNOHANG);
        // An error other than an interruption means there is no child left to wait for, so it
        // counts as finished.
        if (r == child_ || (r < 0 && errno != EINTR)) {
            child_ = -1;
            return;
        }
        // On a timeout child_ is kept, so a later start or the destructor can still collect the
        // process.
        if (std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double Process_intro_player::now() {
    return framework_timer.application_time();
}
