// The module a session's messages reach in the multiplayer tests and benchmarks, set up for real: its
// multiplayer game scripts and its scene table with the scenes' files.
#pragma once

#include "platform/system/User_folders.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The module's game scripts 37-40, each one probe statement. The network message script (39) notes
// each message: its sender slot, event, four values and string register 0, which it then sets to a
// marker no message text is, so that a message without a text shows as one. The scene and mission
// template name scripts (37, 38) leave "map <id>" and "type <id>" in string register 0. The server
// option script (40) answers index i with settings[i] in register 0 while i is inside them (every
// index with its own number, when endless), and gives no result past them. The web answer script (48)
// notes how many integer and text fields the answer filled, with register 0 and string register 0
// as it finds them. One set at a time; the module has no scripts again at the end.
class Session_module_scripts {
  public:
    struct Script_call {
        std::int32_t event;
        std::int32_t values[4];
        std::string text; // string register 0 when set
        bool has_text;
        int slot = 0;
    };
    struct Web_answer {
        std::int64_t integers;
        std::int64_t texts;
        std::int64_t register_0;
        std::string text_0;
    };
    static inline std::vector<Script_call> calls;
    static inline std::vector<Web_answer> web_answers;
    static inline std::vector<std::int64_t> settings;
    static inline bool endless = false;

    Session_module_scripts() {
        calls.clear();
        web_answers.clear();
        settings.clear();
        endless = false;
        saved_body_ = replace_opcode_body(op_session_probe, [](Opcode_call& call) {
            const std::int64_t* p = call.context.parameters;
            Game_session& session = game_session();
            switch (call.value[0]) {
            case 0:
            case 1:
                session.string_registers[0] =
                    ((call.value[0] == 0 ? "map " : "type ") + std::to_string(p[0])).c_str();
                break;
            case 2: {
                Script_call c{static_cast<std::int32_t>(p[1]),
                              {static_cast<std::int32_t>(p[2]), static_cast<std::int32_t>(p[3]),
                               static_cast<std::int32_t>(p[4]), static_cast<std::int32_t>(p[5])},
                              session.string_registers[0].c_str(),
                              session.string_registers[0] != no_text,
                              static_cast<int>(p[0])};
                if (!c.has_text) c.text.clear();
                calls.push_back(c);
                session.string_registers[0] = no_text;
                break;
            }
            case 4:
                web_answers.push_back(
                    {p[0], p[1], session.registers[0], session.string_registers[0].c_str()});
                break;
            default:
                if (!endless && (p[1] < 0 || p[1] >= static_cast<std::int64_t>(settings.size()))) break;
                session.registers[0] = endless ? p[1] : settings[static_cast<std::size_t>(p[1])];
                script_result() = 1;
            }
        });
        const char* names[] = {
            "game_get_scene_name", "game_get_mission_template_name", "game_receive_network_message",
            "game_get_multiplayer_server_option_for_mission_template", "game_receive_url_response"};
        script_table.resize(5);
        for (int s = 0; s < 5; ++s) {
            script_table.scripts[s].name = names[s];
            // One statement: the probe with the script's number as its one operand.
            qorIO_text_stream text;
            text.buffer = ("1 " + std::to_string(op_session_probe) + " 1 " + std::to_string(s)).c_str();
            script_table.scripts[s].block.load(text, names[s]);
        }
        script_table.bind_game_script_codes();
        game_session().string_registers[0] = no_text;
    }
    ~Session_module_scripts() {
        script_table.resize(0);
        replace_opcode_body(op_session_probe, saved_body_);
    }
    Session_module_scripts(const Session_module_scripts&) = delete;
    Session_module_scripts& operator=(const Session_module_scripts&) = delete;

  private:
    static constexpr int op_session_probe = 2747; // no family uses it
    static constexpr const char* no_text = "(no text)";
    Opcode_body saved_body_ = nullptr;
};

// A scene objects file the loader takes, of exactly size bytes (16 or more): the header of a file
// with no objects, then an AI-mesh block holding the rest, bytes of a pattern that repeats only after
// 450 x 256 bytes.
inline std::string loadable_scene_file(std::size_t size) {
    qorIO_binary_stream s;
    s.write_int(sco_magic);
    s.write_uint(4);
    s.write_uint(0);
    s.write_uint(static_cast<std::uint32_t>(size - 16));
    std::string bytes(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
    for (std::size_t i = 0; i < size - 16; ++i)
        bytes.push_back(static_cast<char>((i * 7 + i / 450) & 0xFF));
    return bytes;
}

// The module's scene table for the test: one scene per id, each record read from its text (with the
// id as its name too) and each with a loadable objects file in the module's SceneObj folder, which
// lies in the test home. The current game and the module's folder that were there come back at the
// end. A host and its clients in one process share it, as they share the module.
class Module_scenes {
  public:
    explicit Module_scenes(const std::vector<std::string>& ids, std::size_t objects_bytes = 16) {
        module_folder_ = platform::documents_folder() + "/Modules/Session/";
        platform::make_folders(module_folder_ + "SceneObj");
        current_module_path = module_folder_.c_str();
        game_->scenes = std::make_unique<Site[]>(ids.size() + 1);
        game_->scene_count = static_cast<std::int32_t>(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string text = ids[i] + " " + ids[i] +
                                     " 0 0 0 -10 -20 30.5 40.25 -0.5 0x0000000130000500 0\n0\n outer_plain";
            qorIO_text_stream stream;
            stream.buffer = text.c_str();
            stream.buffer.rewind();
            stream.file_name = "scenes.txt";
            game_->scenes[i].read(stream);
            set_objects(static_cast<int>(i), loadable_scene_file(objects_bytes));
        }
    }
    ~Module_scenes() { current_module_path = path_before_; }
    Module_scenes(const Module_scenes&) = delete;
    Module_scenes& operator=(const Module_scenes&) = delete;

    Game& game() { return *game_; }
    // The module's objects file of a scene.
    std::string objects_path(int scene) const {
        return module_folder_ + "SceneObj/" + game_->scenes[scene].id.c_str() + ".sco";
    }
    // The scene's objects file becomes bytes; its objects are read anew when next asked for.
    void set_objects(int scene, const std::string& bytes) {
        std::ofstream(objects_path(scene), std::ios::binary | std::ios::trunc) << bytes;
        Site& site = game_->scenes[scene];
        site.objects_loaded = 0;
        site.file_crc_value = 0;
    }
    std::string record_text(int scene) const { return game_->scenes[scene].write_text().c_str(); }

  private:
    qorString path_before_ = current_module_path;
    std::string module_folder_;
    std::unique_ptr<Game> game_ = std::make_unique<Game>();
    Scoped_current_game current_{game_.get()};
};
