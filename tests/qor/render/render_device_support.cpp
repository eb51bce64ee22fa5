/*
 * Prepares the renderer's global state for tests and puts it back afterwards. A fixture test runs
 * SetUp, which fills in the capabilities, then init_device hands these and the recorder to the
 * renderer, and use_effect publishes a recording effect through main_effect. Picture tests instead
 * call enter_content_folder, start_frame_renderer and leave_content_folder in that order, passing
 * the string from the first to the last. Much of this state is global, so a set-up without its
 * matching tear-down carries over into the next test.
 */
#include "tests/qor/render/render_device_support.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"

#include <filesystem>

#include <gtest/gtest.h>

void Render_device_test::SetUp() {
    Render_test::SetUp();
    buffer_waits = Buffer_waits{};
    buffer_waits.sleep = false;
    caps.vertex_shader_version = caps.pixel_shader_version = 0x300;
    caps.max_streams = 16;
    caps.stream_offset = true;
    caps.pixel_shader_temporaries = 32;
    caps.arbitrary_swizzle = caps.gradient_instructions = caps.predication = true;
    caps.no_dependent_read_limit = caps.no_texture_instruction_limit = true;
}

void Render_device_test::TearDown() {
    // The device objects are reset while the effect still exists, because use_effect left
    // main_effect pointing at it.
    reset_device_objects();
    effect.reset();
    buffer_waits = Buffer_waits{};
    Render_test::TearDown();
}

void Render_device_test::init_device() {
    renderer_init_device_objects(&recorder, nullptr, caps, {});
}

void Render_device_test::use_effect(std::vector<std::string> missing) {
    std::vector<std::string> names;
    for (const char* name : effect_handle_names)
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) names.emplace_back(name);
    // The fixture owns the effect and main_effect borrows it. The pointer is set before the handle
    // lookup so that the lookup meets this effect and its gaps.
    effect = std::make_unique<platform::Recording_effect>(std::vector<std::string>{"def_shader"}, names);
    main_effect = effect.get();
    render_device.lookup_effect_handles();
}

int Render_device_test::warnings_with(const std::string& piece) const {
    int count = 0;
    for (const std::string& text : boxes_shown())
        if (text.find(piece) != std::string::npos) ++count;
    return count;
}

Test_mesh::Test_mesh(int vertex_count, int format, bool dynamic, const char* name) {
    // Indexed by vertex format, so format must lie in 0 to vertex_format_count - 1; format 2, for
    // example, gives shader_hlsl with shader_normal_mapped.
    static constexpr std::uint32_t flags[vertex_format_count] = {0,
                                                                 shader_hlsl,
                                                                 shader_hlsl | shader_normal_mapped,
                                                                 shader_hlsl | shader_skinned,
                                                                 shader_hlsl | shader_skinned |
                                                                     shader_normal_mapped,
                                                                 shader_special_vertex_format};
    shader.flags = static_cast<std::int32_t>(flags[format]);
    material.name = "test_material";
    material.shader = &shader;
    mesh.name = name;
    mesh.material = &material;
    mesh.positions.resize(1);
    mesh.positions[0].current = qorVector{1.0f, 2.0f, 3.0f, 1.0f};
    mesh.vertices.resize(static_cast<std::size_t>(vertex_count));
    // Vertices left over after the last full triple get no face: 7 vertices give faces starting at
    // 0 and 3, and vertex 6 stays unused.
    for (int i = 0; i + 2 < vertex_count; i += 3)
        mesh.faces.push_back(qorMesh_face{{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                           static_cast<std::uint16_t>(i + 2)}});
    mesh.draw_state.vertex_format = format;
    mesh.draw_state.vertex_dynamic = dynamic;
    mesh.draw_state.index_dynamic = dynamic;
}

Test_mesh::~Test_mesh() {
    // Members are destroyed in reverse order, so the mesh goes last, when the material it pointed
    // to is already gone.
    mesh.material = nullptr;
}

std::string enter_content_folder(const char* folder) {
    // Read before the folder changes, since the caller needs it to come back.
    std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    platform::clear_path_cache();
    Engine_log.reset();
    reset_render_hooks();
    resource_manager.clear();
    buffer_waits.sleep = false;
    return previous;
}

void start_frame_renderer(platform::Gfx_render_device& render, platform::Gfx_device& device) {
    resource_manager.module_folder = "";
    renderer_init_device_objects(&render, &device, device.caps(), {});
    create_shared_buffers(Buffer_sizes{});
    // A failed assertion returns from this function alone: the frame renderer is then not
    // installed, and the calling test runs on unless it checks for the failure.
    ASSERT_EQ(init_main_effect(), 0) << Engine_log.buffer.c_str();
    graphics_frame.reset();
    graphics_frame.install_renderer();
}

void leave_content_folder(const std::string& previous) {
    resource_manager.clear();
    reset_render_hooks();
    buffer_waits = Buffer_waits{};
    std::filesystem::current_path(previous);
    platform::clear_path_cache();
}
