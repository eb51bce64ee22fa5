// The few string values the program keeps for the user between runs ("Language",
// "module_system_folder", "last_module_holdrin"), in the settings key of the system layer.
#pragma once

#include <string>

class qorString;
namespace platform {
class Settings_store;
}

// A settings key (as "Software\\Multiplayer") whose warnings (a file that cannot be read whole and
// is therefore left as it is) go to the log.
platform::Settings_store logged_settings_key(const char* key);

class Registry_settings {
  public:
    // The key every value lives in.
    static constexpr const char* key_name = "Software\\DrevanokHoldrinKeys";
    // Values must fit this buffer with their terminator; longer ones are not read.
    static constexpr int value_buffer_size = 256;

    // out is emptied, then receives the value when it exists and fits. Creates the key when it is
    // missing, logging "Creating new Registry Key".
    void read_string(const char* name, qorString& out);
    // Creates the key the same way and stores the value; nothing happens when the key cannot be made
    // or the value cannot be stored.
    void write_string(const char* name, const char* value);
};

extern Registry_settings registry_settings; // process-wide: the values kept between runs
