// The owner of every engine resource: registration from packs, look-up by name with fall-backs,
// textures and their on-demand loading, shaders and techniques, and the render-target pool.
#pragma once

#include "qor/render/qorResource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class qorBody;
class qorHLSLTechnique;
class qorIO_Stream;
class qorMaterial;
class qorMesh;
class qorMeta_mesh;
class qorShader;
class qorSkeleton_anim;
class qorSkeleton_model;
class qorTexture;
class qorThread_handle;

namespace platform {
class Gfx_effect;
}

// Entries of the cache block.
enum qorResource_cache_slot : int {
    cached_default_shader = 0,     // "def_shader"
    cached_default_shader_ffp = 1, // "def_shader_ffp"
    cached_default_material = 2,   // "default"
    cached_ui_font_material = 3,   // "ui_font"
    // 4-7: kept for other subsystems, forgotten with the device's textures like 0-3
    cached_cursor_texture = 8, // "cursor"
    cached_fallback_mesh = 9,  // "battle_track"
    // 10-16: kept for other subsystems
    cache_slot_count = 17,
};

// A texture file the on-demand loader reads for a texture.
struct Texture_file_request {
    std::int32_t state = 0;
    qorString path;
    std::unique_ptr<std::uint8_t[]> data; // the whole file, once read
    std::int64_t size = 0;
    qorTexture* texture = nullptr;
};

// Ordering of the sorted mesh list: byte-wise on unsigned bytes, a name before every longer name
// that begins with it.
bool resource_name_less(const qorResource* a, const qorResource* b);

class qorResource_manager {
  public:
    std::int32_t next_texture_id = 1;
    std::int32_t next_material_id = 1;
    std::int32_t next_shader_id = 1;
    std::vector<qorString> pack_names;
    // The cache of get_meta_mesh (owned).
    std::vector<qorMeta_mesh*> meta_meshes;
    std::vector<qorMesh*> meshes;        // in registration order
    std::vector<qorMesh*> sorted_meshes; // by name
    std::int32_t first_letter_index[256] = {};
    bool index_valid = true;
    std::vector<qorTexture*> textures; // file textures and render targets
    std::vector<qorTexture*> render_targets;
    std::vector<qorShader*> shaders;
    std::vector<qorMaterial*> render_target_materials;
    std::vector<qorMaterial*> materials;
    std::vector<qorBody*> bodies;
    std::vector<qorSkeleton_model*> skeleton_models;
    std::vector<qorSkeleton_anim*> skeleton_anims;
    std::vector<qorHLSLTechnique*> techniques;
    std::vector<std::unique_ptr<qorResource_block>> allocations; // owns every resource above
    std::vector<qorResource*> current_pack;                      // registered since the pack began
    qorResource* cache[cache_slot_count] = {};
    qorString module_folder;    // ends in "/"
    std::int32_t edit_mode = 0; // the enable_edit_mode option: re-registration warnings

    // On-demand loading: requests waiting for their file (queue_lock), requests whose file is read
    // (ready_lock), textures whose full image is loaded.
    std::vector<std::unique_ptr<Texture_file_request>> ondemand_queue;
    std::vector<std::unique_ptr<Texture_file_request>> ready_list;
    std::vector<qorTexture*> ondemand_loaded;
    std::recursive_mutex queue_lock;
    std::mutex ready_lock;
    float eviction_timer = 0.0f; // seconds since the last eviction pass

    qorResource_manager();
    ~qorResource_manager();
    qorResource_manager(const qorResource_manager&) = delete;
    qorResource_manager& operator=(const qorResource_manager&) = delete;

    // Keeps a new block of n resources (constructed empty) and answers its first.
    template <class T> T* allocate_block(int n) {
        auto block = std::make_unique<qorResource_array<T>>(n);
        T* first = block->items.get();
        allocations.push_back(std::move(block));
        return first;
    }

    // The counter's value as a new id; the counter runs from 1 to 1000 and starts again.
    static std::int32_t take_id(std::int32_t& counter);

    // Registration and life cycle.
    void register_resource(qorResource* resource, const char* pack_name, int from_module);
    void clear();
    void sort_meshes();

    // Resource packs: "<module>Resource/<name>" or "CommonRes/<name>", ".brf" (binary) or, in edit
    // mode when it is newer, ".trf" (text, after which the ".brf" is rewritten from it).
    void load_resource_file(const char* name, bool from_module);
    void read_resource_pack(qorIO_Stream& stream, const char* pack_path, bool from_module);
    // Writes the resources registered since the current pack began.
    void write_resource_pack(qorIO_Stream& stream);
    // With effects on, every registered mesh's vertex colours become linear (once).
    void linearise_vertex_colours();

    // Meta meshes: the meshes named base, base.<variant> and base.lod<n>.
    qorMeta_mesh* create_meta_mesh(const char* base_name, bool shared);
    qorMeta_mesh* get_meta_mesh(const char* base_name);
    std::vector<qorMesh*> find_mesh_variants(const char* base_name);
    std::vector<qorMesh*> find_lod_meshes(const char* base_name);
    // Deletes the cached meta meshes (and the meshes they own).
    void clear_meta_meshes();

    // Look-ups.
    qorMesh* get_mesh(const char* name);
    qorMesh* find_mesh(const char* name);
    qorMesh* get_fallback_mesh();
    qorTexture* get_texture(const char* name, bool report);
    qorTexture* get_fallback_texture();
    qorMaterial* get_material(const char* name);
    qorMaterial* get_default_material();
    qorMaterial* get_ui_font_material();
    qorShader* get_shader(const char* name, bool fatal);
    qorBody* get_body(const char* name);
    qorSkeleton_model* get_skeleton_model(const char* name);
    qorSkeleton_anim* get_skeleton_anim(const char* name);
    qorHLSLTechnique* find_technique(const char* name);
    qorHLSLTechnique* get_technique(const char* name);
    qorMaterial* get_dynamic_material(const char* name, const char* shader_name, std::int32_t flags);

    // Shaders, materials and techniques.
    qorShader* resolve_shader(const char* name);
    void set_up_shaders();
    void bind_shader_techniques();
    void rebind_techniques(const platform::Gfx_effect* main_effect);
    void queue_rebind_techniques();
    void reset_techniques();
    void relink_materials();
    void relink_materials_and_reset();
    void queue_relink_materials_and_reset();

    // Textures.
    void load_textures(int lookup_mode, const qorString& folder, int index);
    void reload_file_textures(const qorString& folder);
    void release_textures_for_render_path(bool all, bool render_path);
    void release_all_textures();
    int evict_ondemand_textures(std::int64_t age, float frame_time);
    void rebuild_ondemand_loaded_list();

    // Render-target pool.
    qorTexture* acquire_render_target(int width, int height, int format, int kind, int automatic_mipmaps,
                                      int multisample_type);
    qorTexture* acquire_depth_surface(int width, int height, int format, int multisample_type);
    void release_render_target(qorTexture* texture);
    qorMaterial* acquire_render_target_material(int width, int height, int format, int automatic_mipmaps);
    // The material and its target back to the pool, for the next acquire to hand out.
    void release_render_target_material(qorMaterial* material);
    int destroy_unused_render_targets(bool keep_none);
    void destroy_render_target(qorTexture* texture);
    void release_device_textures();
    void recreate_render_targets();
    int dump_render_target_usage(qorIO_Stream& stream);

  private:
    qorTexture* find_texture_exact(const char* name) const;
    qorShader* default_shader();
    qorShader* resolve_shader_from(qorShader* shader, qorShader* fallback, const qorShader** path, int depth);
    void setup_after_textures();
    qorTexture* missing_cursor_ = nullptr; // stands in when "cursor" itself is missing
};

extern qorResource_manager resource_manager; // process-wide: resources outlive a module

// Texture loading outside the manager's objects, on the loader and render threads.
// Reads the files of the last count requests of the queue (8 for 0, all for a negative count), the
// last first, into the ready list. The caller holds the queue lock.
void load_pending_texture_files(int count);
// Makes the full textures of the last count ready requests (as above) on the render thread.
void create_ready_textures(int count);
// At the start of a render frame: wakes the loader thread, or reads the queued files itself when no
// loader thread runs.
void start_texture_file_loading();
// Wakes the loader until its queue is empty, at most rounds times 1 ms.
void wait_for_texture_loader(int rounds);
// The loader thread's body (argument unused); it runs until stop_texture_loader_thread.
void texture_loader_thread(void* argument);
// Starts the "Texture Loader Thread" (stack 0x40000 bytes); from then on files are read on it.
bool start_texture_loader_thread();
// Ends the loader thread and waits for it (shutdown and tests); reading happens inline again.
void stop_texture_loader_thread();
bool texture_loader_running();
