// A triangle over the whole screen at depth 0.5, wound counter-clockwise as front faces are: the
// smallest picture of a draw. Its mesh is placed through the shared buffers by the test
// (`prepare_frame_geometry`), then drawn on its own or with the main effect's def_shader.
#pragma once

#include "platform/gfx/Gfx_render.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"

#include <gtest/gtest.h>

#include <cstdint>

struct Screen_triangle {
    qorShader shader;
    qorMaterial material;
    qorMesh mesh;

    Screen_triangle() = default;
    Screen_triangle(const Screen_triangle&) = delete;
    Screen_triangle& operator=(const Screen_triangle&) = delete;
    ~Screen_triangle() { mesh.material = nullptr; } // the material is ours, not the resource manager's

    // Every vertex of that colour (0xAARRGGBB) and normal +z, in a vertex format of the shader flags.
    void make(std::uint32_t colour, int format, std::uint32_t shader_flags) {
        shader.flags = static_cast<std::int32_t>(shader_flags);
        shader.technique_name = "def_shader";
        material.shader = &shader;
        mesh.material = &material;
        const qorVector corners[3] = {{-1, -1, 0.5f, 1}, {3, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}};
        for (const qorVector& c : corners) {
            mesh.positions.push_back(qorMesh_position{c, c});
            qorMesh_vertex v;
            v.position = static_cast<std::uint16_t>(mesh.positions.size() - 1);
            v.colour = v.base_colour = colour;
            v.current_normal = qorVector{0, 0, 1, 0};
            mesh.vertices.push_back(v);
        }
        mesh.faces.push_back(qorMesh_face{{0, 1, 2}});
        mesh.draw_state.vertex_format = format;
    }

    void draw(platform::Gfx_render_device& render) const {
        const qorMesh_draw_state& d = mesh.draw_state;
        shared_buffer& vertices = *graphics_manager.vertex_buffers[d.vertex_format][d.vertex_buffer];
        render.set_vertex_layout(vertices.declaration);
        render.set_stream(0, vertices.buffer.get(), 0, vertices.vertex_size);
        render.set_indices(graphics_manager.index_buffers[d.index_dynamic].buffer.get());
        ASSERT_EQ(render.draw_indexed(d.base_vertex, 0, 3, d.start_index, 1), platform::Gfx_status::ok);
    }

    // With identity transforms, the texture, and the ambient and material colours white; the effect's
    // other parameters stay as they are.
    void draw_with_effect(platform::Gfx_render_device& render, const platform::Gfx_texture* texture) const {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        platform::Gfx_effect& e = *main_effect;
        const platform::Gfx_parameter* h = render_device.effect_handles;
        e.set_floats(h[eh_world_view_proj], identity, 16);
        e.set_floats(h[eh_world], identity, 16);
        const float one[4] = {1, 1, 1, 1};
        e.set_floats(h[eh_ambient_color], one, 4);
        e.set_floats(h[eh_material_color], one, 4);
        e.set_texture(h[eh_diffuse_texture], texture);
        ASSERT_TRUE(e.set_technique(e.find_technique("def_shader")));
        e.begin();
        e.begin_pass(0);
        draw(render);
        e.end_pass();
        e.end();
    }
};
