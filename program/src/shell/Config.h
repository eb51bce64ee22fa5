// The user's options, kept in qor_config.txt in the user folder as lines "name = value".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class qorString;

struct Config {
    Config() { reset_to_defaults(); }

    // The options, in the order the file lists them; int options marked 0/1 are written as 0 or 1.
    int first_time;
    int texture_detail; // 0-100
    int render_buffer_size;
    int max_framerate;
    int start_windowed;              // 0/1
    int use_pixel_shaders;           // 0/1
    int use_vertex_shaders;          // 0/1
    int fake_reflections;            // 0/1
    int show_framerate;              // 0/1
    int use_ondemand_textures;       // 0/1
    int use_ondemand_textures_mt;    // 0/1
    int disable_music;               // 0/1
    int disable_sound;               // 0/1
    int disable_frequency_variation; // 0/1
    int cheat_mode;                  // 0/1
    int enable_blood;                // listed twice: 0/1, and later its value
    int enable_edit_mode;            // 0/1
    int force_single_threading;      // 0/1
    int debug_mode;                  // 0/1
    int display_width;               // 0: the desktop's
    int display_height;
    int display_bits;
    int antialiasing;
    int sample_quality;
    int alpha2coverage;
    int force_vsync;
    int shadowmap_quality;
    int shader_quality;
    int postfx_dof; // written, never read back
    int postfx_hdr;
    int postfx_autoexp;
    float flora_degrade_distance; // 75-150
    int flora_lod_detail;         // -1 (none) to 4
    int use_instancing;
    int use_secure_connection;
    int max_number_of_connections;
    int look_for_server_on_this_machine;
    float music_volume;
    float sound_volume;
    float mouse_sensitivity;
    int invert_mouse;
    int enable_lighting;
    int enable_particles;
    int enable_character_shadows;
    int enable_accurate_shadows;
    int number_of_corpses; // setting 0-5 of corpse_limit
    int grass_density;
    int combat_speed;
    int friend_combat_difficulty;
    int adapter_format;
    int reduce_combat_ai;
    int reduce_campaign_ai;
    int combat_difficulty;
    int display_labels;
    int display_targeting_reticule;
    int display_attack_direction;
    int turn_camera_with_horse_in_first_person;
    int verbose_damage;
    int verbose_shot_difficulty;
    float battle_size;
    int attack_direction_control;
    int defend_direction_control;
    int lance_control;
    int anisotropic_filtering;
    int enable_environment_shadows;
    int verbose_casualties;
    int verbose_experience;
    int realistic_shadows_on_plants;
    int number_of_ragdolls; // setting 0-5 of ragdoll_limit
    float gamma;
    float character_detail;
    float character_shadow_detail;
    float control_mouse_movement_y_scale;
    int blood_stains;
    int use_winmm_audio;
    int enable_version_check;        // 0/1
    int enable_aspect_ratio_control; // 0/1
    int realistic_headshots;         // 0/1
    int auto_gfx_quality;
    int enable_gamepad_vibration;
    int skip_tutorial; // read from the file, never written: lasts one run

    // Derived from the options, not kept in the file.
    int corpse_limit;
    int ragdoll_limit;
    int requested_shadowmap_quality; // the shadow renderer adopts it as shadowmap_quality

    // Options whose value in the file was out of range: the value used in its place and the user's
    // own text, which writing puts back for as long as the option still holds that value.
    struct Kept_option {
        int Config::*int_field;
        float Config::*float_field;
        double used;
        std::string text;
    };
    std::vector<Kept_option> kept_options;

    void reset_to_defaults();
    // Applies one name/value pair (both lower-cased); an unknown or empty name is ignored and an
    // empty value counts as 1.
    void set_option(const qorString& name, const qorString& value);
    // Applies every line of the file's text, then clamps and derives (see the .cpp). A value outside
    // its option's range, and a line that names no option, are named in the log with their line; the
    // value is replaced (see kept_options). Gives how many lines set an option.
    int read_text(std::string_view text);
    // The file's text, read_text; a file that is empty, holds no option or ends without a line end (cut
    // short) is also named in the log, before anything writes the file again.
    void read(std::FILE* file);
    // Every option as "name = value" followed by an empty line.
    std::string write_text() const;
    bool write(std::FILE* file) const; // the file is left open
    void update_corpse_limit();
    void update_ragdoll_limit();
    // The ragdoll setting (0-5, clamped) and the limit it gives.
    void set_ragdoll_count(int setting);
    // "Current Config {" and every option but three, to Engine_log.
    void dump_to_log() const;

  private:
    // False when the name is no option.
    bool read_option(const std::string& name, const std::string& value, int line);

  public:
    // Applies automatic graphics defaults to this record once, on the first start; with reread, the
    // file is read first and the result saved.
    using Graphics_defaults = std::function<void(Config& options, bool full)>;
    void apply_first_time_defaults(bool reread, const Graphics_defaults& apply_graphics_defaults);
};

// The live options: the user's of one run, made and ended with the program's context.
extern Config& config;

// The machine's measured speed (1.0 until measured); sets the corpse limit of setting 5.
extern float performance_ratio; // process-wide: measured on this machine

constexpr const char* config_file_name = "qor_config.txt";

// Reads qor_config.txt from the user folder, else from the application data user folder; when neither
// exists the record gets the desktop size and a file with its values is made in the user folder.
void load_config(Config& options);

// Every writer of qor_config.txt goes through here: one thread at a time, through a temporary file and
// a rename, so a crash never leaves half a file. False when the file could not be written.
bool save_config(const Config& options);
