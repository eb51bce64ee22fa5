#include "tests/qor/scene/pack_test_support.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Body_pack_io.h"
#include "tests/support/test_support.h"

#include <filesystem>

void Pack_test::SetUp() {
    Engine_log.reset();
    platform::set_message_box_backend(&boxes);
    set_warning_lines_enabled(true);
    reset_render_hooks();
    resource_manager.clear();
    resource_manager.module_folder = "";
    resource_manager.edit_mode = 0;
    install_body_part_io();
    previous_folder_ = std::filesystem::current_path().string();
    folder = make_temp_dir("packs");
    std::filesystem::current_path(folder);
    platform::clear_path_cache();
}

void Pack_test::TearDown() {
    resource_manager.clear();
    reset_render_hooks();
    set_warning_lines_enabled(false);
    platform::set_message_box_backend(nullptr);
    Engine_log.reset();
    std::filesystem::current_path(previous_folder_);
    platform::clear_path_cache();
}

std::vector<std::string> Pack_test::boxes_shown() const {
    std::vector<std::string> texts;
    for (const auto& request : boxes.requests)
        texts.push_back(request.text);
    return texts;
}

void Pack_test::add_defaults() {
    qorShader* shader = resource_manager.allocate_block<qorShader>(1);
    shader->name = "def_shader";
    shader->flags = 0x20000000;
    shader->technique_name = "diffuse";
    resource_manager.register_resource(shader, "core_shaders", 0);
    qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
    material->name = "default";
    material->shader_name = "def_shader";
    resource_manager.register_resource(material, "core_materials", 0);
    resource_manager.current_pack.clear();
}

std::string Pack_test::bytes_of(const qorIO_Stream& stream) {
    return std::string(stream.buffer.c_str(), static_cast<std::size_t>(stream.buffer.length()));
}

std::string fatal_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return "(no fatal error)";
}
