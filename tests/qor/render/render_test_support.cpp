/*
 * Gives each resource test a fresh global environment and small builders for its content. SetUp
 * redirects message boxes, the texture device and the working folder to objects of the fixture,
 * and TearDown undoes this so that later tests do not meet them. The add_ functions allocate a
 * block from the resource manager, fill it in and register it, while put_file and make_dds supply
 * files for code that reads from disk. The log and the recorded boxes are then read back through
 * logged, log_count and boxes_shown.
 */
#include "tests/qor/render/render_test_support.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <filesystem>

void Render_test::SetUp() {
    Engine_log.reset();
    platform::set_message_box_backend(&boxes);
    set_warning_lines_enabled(true);
    reset_render_hooks();
    resource_manager.clear();
    resource_manager.module_folder = "";
    resource_manager.edit_mode = 0;
    texture_device = &device;
    // The major version sits in the high byte: 3 * 256 is 0x300, shader model 3.0.
    render_device_caps.vertex_shader_version = 3 * 256;
    render_device_caps.pixel_shader_version = 3 * 256;
    // Must be read before the switch to the scratch folder, as TearDown returns to it.
    previous_folder_ = std::filesystem::current_path().string();
    folder = make_temp_dir("render");
    std::filesystem::current_path(folder);
    platform::clear_path_cache(); // listings of relative folders belong to the old working folder
}

void Render_test::TearDown() {
    // The loader thread stops first, so that it cannot be working on a texture while the resources
    // are cleared.
    stop_texture_loader_thread();
    resource_manager.clear();
    reset_render_hooks();
    set_warning_lines_enabled(false);
    set_render_thread_id(0);
    // The backend is a member of the fixture and must be detached before the fixture is destroyed.
    platform::set_message_box_backend(nullptr);
    Engine_log.reset();
    std::filesystem::current_path(previous_folder_);
    platform::clear_path_cache();
}

std::string Render_test::logged() const {
    return Engine_log.buffer.c_str();
}

std::vector<std::string> Render_test::boxes_shown() const {
    std::vector<std::string> texts;
    for (const auto& request : boxes.requests)
        texts.push_back(request.text);
    return texts;
}

int Render_test::log_count(const std::string& text) const {
    const std::string log = logged();
    int count = 0;
    // Stepping on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

qorTexture* Render_test::add_texture(const char* name, std::uint32_t flags, const char* pack,
                                     int from_module) {
    // The manager supplies the block, so tests do not delete what the add_ functions return. The
    // name and flags are filled in before registration, so the manager receives a resource that
    // already has them.
    qorTexture* texture = resource_manager.allocate_block<qorTexture>(1);
    texture->name = name;
    texture->flags = flags;
    resource_manager.register_resource(texture, pack, from_module);
    return texture;
}

qorShader* Render_test::add_shader(const char* name, std::uint32_t flags,
                                   std::vector<const char*> alternatives) {
    qorShader* shader = resource_manager.allocate_block<qorShader>(1);
    shader->name = name;
    shader->flags = static_cast<std::int32_t>(flags);
    shader->technique_name = name;
    // The count and the entries come from the same list, so the first alternative_count entries
    // are filled.
    shader->alternative_count = static_cast<std::int32_t>(alternatives.size());
    for (std::size_t i = 0; i < alternatives.size(); ++i)
        shader->alternatives[i] = alternatives[i];
    resource_manager.register_resource(shader, "core_shaders", 0);
    return shader;
}

qorMaterial* Render_test::add_material(const char* name, const char* shader_name) {
    qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
    material->name = name;
    // Just the shader's name is stored here; no pointer to a shader is set.
    material->shader_name = shader_name;
    resource_manager.register_resource(material, "core_materials", 0);
    return material;
}

qorMesh* Render_test::add_mesh(const char* name, const char* pack) {
    qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
    mesh->name = name;
    resource_manager.register_resource(mesh, pack, 0);
    return mesh;
}

void Render_test::put_file(const std::string& relative_path, const std::string& bytes) {
    write_file(folder + "/" + relative_path, bytes);
}

std::string fatal_text(const std::function<void()>& body) {
    // Other exception types are not caught and pass through to the calling test.
    try {
        body();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return "(no fatal error)";
}

std::string make_dds(int width, int height, int levels, int faces, bool dxt1, std::uint32_t colour) {
    Texture_image image;
    image.format = dxt1 ? platform::tf_dxt1 : platform::tf_a8r8g8b8;
    image.width = width;
    image.height = height;
    image.levels = levels;
    image.faces = faces;
    // DXT1 blocks of pure red (both end points 0xF800, every index 0), or pixels of the colour.
    const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    // Lowest byte first, which is blue, green, red, alpha in the file: 0xFF102030 becomes 30 20 10
    // FF.
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                   static_cast<std::uint8_t>(colour >> 16),
                                   static_cast<std::uint8_t>(colour >> 24)};
    // The offset of the face one past the last is the size of all faces with all their levels.
    const std::size_t size = image.level_offset(faces, 0);
    for (std::size_t i = 0; i < size; ++i)
        image.bytes.push_back(dxt1 ? block[i % 8] : pixel[i % 4]);
    const std::vector<std::uint8_t> file = write_dds(image);
    return std::string(file.begin(), file.end());
}
