/*
 * Reads and writes single string values in one settings key. Both methods make a fresh store
 * object, open or create the key, and only then touch the value, so Registry_settings itself holds
 * no state between calls.
 */
#include "qor/core/Registry_settings.h"

#include "platform/system/Settings_store.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorString.h"

Registry_settings registry_settings;

platform::Settings_store logged_settings_key(const char* key) {
    return platform::Settings_store(
        key, [](const std::string& text) { Engine_log.write_c_string(("WARNING: " + text + "\n").c_str()); });
}

namespace {

// The key is opened for each call; its folder follows the user folders as they are at that time.
bool open_key(platform::Settings_store& key) {
    bool created = false;
    if (!key.open_or_create(created)) return false;
    if (created) Engine_log.write_c_string("Creating new Registry Key\n");
    return true;
}

} // namespace

void Registry_settings::read_string(const char* name, qorString& out) {
    out.clear();
    platform::Settings_store key = logged_settings_key(key_name);
    if (!open_key(key) || !name) return;
    const auto value = key.read(name);
    // The strict comparison keeps one byte for the terminator: 255 bytes are accepted, while 256
    // leave out empty, the same result as a missing value.
    if (value && value->size() < static_cast<std::size_t>(value_buffer_size))
        out.append_bytes(value->data(), static_cast<int>(value->size()));
}

void Registry_settings::write_string(const char* name, const char* value) {
    platform::Settings_store key = logged_settings_key(key_name);
    if (!open_key(key) || !name || !value) return;
    key.write(name, value);
}
