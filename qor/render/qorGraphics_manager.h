// The graphics manager's shared geometry: the vertex formats and their layouts, the static and dynamic
// vertex buffers of each format and the two index buffers, placing the meshes of a frame into them and
// uploading only what changed; and the manager's device objects around a device reset.
#pragma once

#include "platform/gfx/Gfx_render.h"
#include "qor/core/qorString.h"
#include "qor/render/Post_effects.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorMaterial;
class qorMesh;
class qorShader;
class qorTexture;
class Render_context;
struct Draw_item;

constexpr int vertex_format_count = 6;
constexpr std::size_t staging_block_size = 0x1060000;
constexpr std::uint32_t max_shared_buffer_bytes = 1u << 30; // what a module may ask for one buffer

struct Vertex_format_info {
    const char* name;
    int vertex_size;
    std::uint32_t format_word;
};
extern const Vertex_format_info vertex_formats[vertex_format_count]; // constant table

// Elements of a buffer's format word, in the order they are written.
constexpr std::uint32_t fw_position = 0x2000000;
constexpr std::uint32_t fw_base_position = 0x1000000;
constexpr std::uint32_t fw_normal = 0x1;
constexpr std::uint32_t fw_colour = 0x2;
constexpr std::uint32_t fw_colour_2 = 0x40;
constexpr std::uint32_t fw_texcoord = 0x10;
constexpr std::uint32_t fw_tangents = 0x100;
constexpr std::uint32_t fw_blend = 0x1000;
// Bytes of one vertex of a format word.
int vertex_size_of(std::uint32_t format_word);
// The stream-0 layout of a format word.
std::vector<platform::Gfx_vertex_element> vertex_elements_of(std::uint32_t format_word);

// Upload results.
constexpr int upload_done = 0;
constexpr int upload_capacity_exceeded = -791613;
constexpr int upload_lock_failed = -791614;
constexpr int upload_lock_failed_no_memory = -791615;

// One shared vertex or index buffer.
struct shared_buffer {
    int vertex_size = 0; // 2 for index buffers
    std::uint32_t format_word = 0;
    std::uint32_t filled = 0;
    std::uint32_t generation = 1;
    qorString name{"unknown buffer"};
    std::uint32_t capacity = 0;
    int dynamic = 2; // 0 static, 1 dynamic
    std::vector<qorMesh*> meshes;
    std::unique_ptr<platform::Gfx_buffer> buffer;
    platform::Gfx_vertex_layout* declaration = nullptr;
    platform::Gfx_vertex_layout* instanced_declaration = nullptr;
    std::uint32_t allocated = 0;
    std::uint32_t used_this_frame = 0;
    std::uint8_t discarded = 0;
    int format_id = -1; // -1 for index buffers
    int index = 0;      // in its list

    bool create_vertex_buffer(bool make_dynamic);
    bool create_index_buffer();
    void release();
    void discard();
    // Releases and creates the buffer again with room for n and a quarter more.
    bool grow(std::uint32_t n);
    int upload_vertices(std::uint8_t* staging, int frame);
    int upload_indices(std::uint8_t* staging, int frame);

  private:
    void reset_contents();
    int upload_static_vertices(std::uint8_t* staging, int frame);
    int upload_static_indices(std::uint8_t* staging, int frame);
    bool mesh_needs_upload(const qorMesh& mesh) const;
    bool face_mesh_needs_upload(const qorMesh& mesh) const;
    int lock_with_retries(std::size_t offset, std::size_t size, platform::Gfx_lock mode, void*& data);
};

// The twelve sizes of game_variables.txt (vertices; a missing key is 0), as 64-bit values because they
// come from outside.
struct Buffer_sizes {
    std::int64_t dx7_regular_ffp_dynamic = 0, dx7_regular_ffp_static = 0;
    std::int64_t normal_map_skinning_dynamic = 0, normal_map_skinning_static = 0;
    std::int64_t normal_map_dynamic = 0, normal_map_static = 0;
    std::int64_t skinning_dynamic = 0, skinning_static = 0;
    std::int64_t regular_dynamic = 0, regular_static = 0;
    std::int64_t regular_ffp_dynamic = 0, regular_ffp_static = 0;
};
// The twelve keys, in the order of Buffer_sizes.
extern const char* const buffer_size_keys[12]; // constant table

enum Postfx_pass : int {
    postfx_conversion,
    postfx_bright_pass,
    postfx_blur_x1,
    postfx_blur_y1,
    postfx_blur_x2,
    postfx_blur_y2,
    postfx_depth_of_field,
    postfx_average,
    postfx_average_max1,
    postfx_average_max2,
    postfx_smoothing0,
    postfx_smoothing1,
    postfx_final
};

class qorGraphics_manager {
  public:
    qorGraphics_manager();
    ~qorGraphics_manager();

    std::vector<std::unique_ptr<shared_buffer>> vertex_buffers[vertex_format_count];
    shared_buffer index_buffers[2]; // static, dynamic
    std::uint32_t static_capacity[vertex_format_count] = {};
    std::uint32_t dynamic_capacity[vertex_format_count] = {};
    std::vector<std::uint8_t> staging;
    std::unique_ptr<platform::Gfx_vertex_layout> declarations[vertex_format_count];
    std::unique_ptr<platform::Gfx_vertex_layout> instanced_declarations[vertex_format_count];
    std::unique_ptr<platform::Gfx_vertex_layout> default_declaration;
    std::unique_ptr<platform::Gfx_buffer> instance_buffer;
    std::vector<Postfx_pass> postfx_passes;

    int bindings[4] = {-1, -1, -1, -1}; // stream buffer, stream format, index buffer, instancing
    const platform::Gfx_vertex_layout* current_declaration = nullptr;
    int postfx_countdown = 2;
    std::uint32_t device_generation = 0;
    int lock_failures = 0;
    int lock_successes = 0;
    int frame_number = 0;
    bool back_buffer_kept = false;
    qorTexture* screen_copy = nullptr;
    qorTexture* current_colour_target = nullptr;
    qorTexture* current_depth_target = nullptr;
    int current_cube_face = -1;
    qorShader* special_shaders[7] = {};

    void initialise_buffers();
    // Declarations and capacities (device set-up).
    void create_buffers(const Buffer_sizes& sizes);
    static int vertex_format_of(const qorShader* shader);
    // The buffer of the mesh's format and kind that holds it this frame; out_fits false when the frame's
    // placement must start again.
    int add_mesh_to_buffer(qorMesh& mesh, bool& out_fits);
    // Places and uploads the meshes drawn this frame (each the mesh of a visible item). False when the
    // frame cannot be drawn (frame_ok cleared).
    bool prepare_frame_geometry(const std::vector<qorMesh*>& meshes, bool& frame_ok);

    // ---- mesh drawing (Mesh_drawing.cpp)
    qorMaterial* current_material = nullptr;
    qorShader* current_shader = nullptr;
    platform::Gfx_effect* technique_effect = nullptr; // whose technique is begun
    platform::Gfx_technique current_technique = platform::no_technique;
    bool pass_open = false;
    std::vector<float> instance_area; // 12 floats an instance
    int instance_float_count = 0;
    bool instance_stream_bound = false;
    int instance_frequency = -1; // the instance count last set, -1 none
    int motion_blur_cache = -1;
    int point_count_cache = -1;
    int screen_copy_frame = -1;
    qorMatrix4 default_palette[32];
    // The early-Z effect of the depth pre-pass and its techniques by skinned x 4 + alpha-tested x 2 +
    // instanced.
    std::unique_ptr<platform::Gfx_effect> earlyz_effect;
    platform::Gfx_technique earlyz_techniques[8] = {};
    // ---- context set-up (Context_setup.cpp)
    float time_var_cache = -1.0f;
    float frame_time_var = 0.0f; // the application clock's seconds, taken with the frame's lists
    void take_frame_time();
    bool shader_model_3 = false;
    // The post-effect parameter vectors the effects read (the active record's, until post effects
    // load their own).
    float postfx_vectors[3][4] = {
        {64.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.2f, 1.1f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}};

    // Viewport, clears, cull value, fog and, without effects, transforms and lights of a context.
    void begin_context(Render_context& snapshot);
    // The effect parameters of a whole context, its optional depth pre-pass, then its items.
    void draw_context_with_effects(Render_context& snapshot, bool depth_prepass, bool depth_texture_pass);
    // Sun visibility, temporary meshes and post-effect targets of the frame's contexts (under the
    // render-list lock, before the geometry goes up).
    void prepare_contexts(Render_context* snapshot, int count);
    // One context of the frame: post-effect switches, target, set-up, items, screen tint.
    void draw_frame_context(Render_context& snapshot);
    // The static initialiser's part: index buffers, snapshot records, passes, palette, counters.
    void construct();

    // ---- post effects (Post_effects.cpp)
    Post_effect_state postfx;
    int chain_builds = 0; // post-effect chains built so far
    std::unique_ptr<platform::Gfx_buffer> quad_vertices, quad_indices;
    std::unique_ptr<platform::Gfx_vertex_layout> quad_layout;

    // Depth effects or HDR are in use.
    static bool post_effects_active();
    void set_editor_vectors(bool from_params);
    // A different set becomes active and the effects reload; answers whether it differed.
    bool set_postfx_params(const qorPostfx_params& params);
    // The set of that name (the first when none has it; nothing for an empty table).
    void select_postfx_params(const char* name, const qorPostfx_params* table, int count);
    void queue_load_effects();
    // Loads the early-Z and post effects (the device thread), asking Retry or Cancel on failure.
    void load_effect_files();
    bool setup_pass(int pass, const char* name, int width, int height, int format);
    bool create_postfx_targets(int width, int height, bool clear, bool force);
    void rebuild_context_targets(Render_context& context, int multisample_type);
    void build_postfx_chain(Render_context& context, bool dof);
    // The passes keep their chain and targets in the context they draw for; the view (its viewport and
    // depth of field) is read from the frame's copy of it when one is given, since the main thread
    // rewrites the context itself while the frame is drawn.
    void run_postfx(Render_context& context, float frame_time, const Render_context* view = nullptr);
    void run_postfx_pass(Render_context& context, int pass, const Render_context* view = nullptr);
    void release_postfx_targets();
    // The smoothing ping-pong of automatic exposure, once a post-effect frame.
    void advance_smoothing();
    // The multisampled colour of a post-effect context into its colour texture, which the passes read.
    void resolve_multisampled(Render_context& source);
    // Once a frame, for water: the current colour target into the screen texture at half the depth
    // texture's size.
    void copy_screen(const Render_context& source);
    void draw_fullscreen_quad();
    bool alpha_to_coverage = false; // switched on for the post-effect context being drawn
    void set_alpha_to_coverage(bool on);
    // Fog, blending and alpha test off, post-effect samplers, no depth: before full-screen passes.
    void reset_draw_state();
    // The scene's screen tint over a full-scene context's viewport.
    void draw_screen_tint(Render_context& snapshot);

    // What the last frame did (counted for the benchmarks and the tests).
    int draw_calls = 0;
    int technique_changes = 0;
    std::size_t bytes_uploaded = 0;

    // Sorts each sorted snapshot context's items by their meshes' keys (stable) and fills them.
    void sort_and_fill_items(Render_context* snapshot, int count);
    void fill_draw_item(Draw_item& item, qorMesh& mesh);
    qorMatrix4 item_world_matrix(const Render_context& context, const Draw_item& item) const;
    // Groups runs of equal instanced items and uploads their frames; false when instancing had to be
    // switched off (the frame then draws nothing).
    bool gather_instances(Render_context* snapshot, int count);
    bool upload_instances();
    // clear_area false keeps what the frame has gathered.
    bool create_instance_buffer(bool clear_area = true);
    void bind_vertex_buffer(int format, int buffer, bool instanced);
    void bind_index_buffer(int index);
    void draw_item_with_effects(Render_context& context, int index, const qorMatrix4& view,
                                const qorMatrix4& projection, bool shadows);
    void draw_item_depth(Render_context& context, const qorMatrix4& view_projection, int index);
    void draw_context_fixed_function(Render_context& context);
    // Ends an open pass and technique of the effect drawn with.
    void end_effect_pass();
    void unbind_instance_stream();
    // Makes the technique current on the effect (ending the old one) and opens its pass 0.
    bool switch_technique(platform::Gfx_effect* effect, platform::Gfx_technique technique);

    void restore_device_objects();
    void release_device_objects();
    // Before the resources of a module are freed: the post-effect targets and the screen copy go back,
    // and no target, material or shader of that module is kept as current.
    void release_module_resources();
    // The shaders drawn with in place of a material's for depth and shadow passes, by name.
    void resolve_special_shaders();
    // Frees every buffer record and the declarations (the device goes away).
    void delete_device_objects();
    // Back to the state at start-up (tests).
    void reset();

  private:
    void place_meshes(const std::vector<qorMesh*>& meshes);
};

extern qorGraphics_manager graphics_manager; // process-wide: the renderer's

// Bits per pixel of a texture format; an unknown one logs "\nUnexpected format!:" and counts 32.
int format_bits_per_pixel(std::int32_t format);

// How the buffers wait between tries: each wait is counted with the time it asks for, and sleeps
// unless sleeping is off (tests count the waits instead of sleeping).
struct Buffer_waits {
    bool sleep = true;
    int count = 0;
    int milliseconds = 0;
};
extern Buffer_waits buffer_waits; // process-wide: the renderer's
void buffer_wait(int milliseconds);
