/*
 * Loads the current module's dialog lines into the global conversation. load_conversation_file
 * opens the text file and reads its header, whose version decides which fields load_dialog_lines
 * expects. Voice-over names are turned into sound paths during the load, so they follow the
 * language and module current at that moment.
 */
#include "program/src/data/Conversation.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_io.h"
#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Localisation.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <filesystem>
#include <string>

namespace {

// The error_code overload makes a failed lookup count as "not there" instead of throwing.
bool file_exists(const std::string& path) {
    std::error_code code;
    return std::filesystem::is_regular_file(platform::resolve_path(path), code);
}

} // namespace

qorString voice_over_path(const qorString& name) {
    if (name == "NO_VOICEOVER") return qorString();
    const std::string language = current_language_code.c_str();
    const std::string module_path =
        std::string(current_module_path.c_str()) + "Sounds/Voiceovers/" + language + "/" + name.c_str();
    // The module's own sound wins over the game's. The path is returned as built here, not in the
    // resolved form used for the check.
    if (file_exists(module_path)) return qorString(module_path.c_str());
    const std::string game_path = "Sounds/Voiceovers/" + language + "/" + name.c_str();
    if (file_exists(game_path)) return qorString(game_path.c_str());
    return qorString();
}

void load_dialog_lines(qorIO_Stream& stream, std::uint32_t version) {
    conversation.lines.clear();
    conversation.line_count = 0;
    // id, speaker, input state, two empty blocks, text, output state (and the voice-over name)
    const std::uint32_t count =
        read_record_count(stream, version >= 2 ? 8 : 7, version >= 2 ? 28 : 24, "dialog lines");
    conversation.lines.resize(count);
    // The fields have no labels in the file, so the reads must keep this order. The id comes
    // first, which lets the condition and consequence loads carry it in their record names.
    for (Dialog_line& line : conversation.lines) {
        stream.read_string(line.id);
        stream.read_uint(line.speaker_word);
        stream.read_uint(line.input_state);
        line.condition.load(stream, Record_name("dialog condition: %s", line.id.c_str()));
        read_display_name(stream, line.text);
        stream.read_uint(line.output_state);
        line.consequence.load(stream, Record_name("dialog consequence: %s", line.id.c_str()));
        // Before version 2 there is no such field; reading one would take the next record's id.
        if (version >= 2) {
            qorString name;
            stream.read_string(name);
            line.voice_over = voice_over_path(name);
        }
    }
    // Set last, so the count stays 0 while the records are still being read.
    conversation.line_count = static_cast<std::int32_t>(count);
}

void load_conversation_file() {
    const std::string path = std::string(current_module_path.c_str()) + "conversation.txt";
    qorInput_text_file_stream stream;
    // The stream is used below without another check, so this relies on fatal_error not returning.
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    Engine_log.write_c_string("Loading dialogs...\n");
    const std::uint32_t version = read_module_file_header(stream);
    load_dialog_lines(stream, version);
}
