// The program's own objects, made whole by main before the start and ended whole after the main loop, in
// a fixed order: the module list (which makes the battle state), the application, then the game-started
// mutex; they end in the reverse order, while every library's object is still there.
#pragma once

#include <memory>

class Module_list;
class Named_mutex;

class Program_objects {
  public:
    Program_objects();
    ~Program_objects();
    Program_objects(const Program_objects&) = delete;
    Program_objects& operator=(const Program_objects&) = delete;

    Module_list& modules();
    Named_mutex& game_started_mutex();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
