// A renderer on the recording render device: the device state, the shared buffers and the main effect
// as device set-up leaves them, with waits counted instead of slept.
#pragma once

#include "platform/gfx/Recording_render.h"
#include "qor/render/Device_objects.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"
#include "tests/qor/render/render_test_support.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// GL picture tests run on the generated program content: enter_content_folder makes it the current
// folder with a clean log, hooks and resource manager and waits that do not sleep, answering the
// folder to come back to; leave_content_folder clears the resources and hooks, lets waits sleep again and
// goes back.
std::string enter_content_folder(const char* folder);
void leave_content_folder(const std::string& previous);
// On a GL device in the content folder: the renderer's device objects, shared buffers and main
// effect, and the frame renderer installed; a main effect that does not load fails the test.
void start_frame_renderer(platform::Gfx_render_device& render, platform::Gfx_device& device);

class Render_device_test : public Render_test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The device as set-up finds it: shader model 3, 16 streams, effects asked for.
    void init_device();
    // A recording effect that declares the handle names, all but those listed.
    void use_effect(std::vector<std::string> missing = {});
    // Warning boxes whose text contains the piece.
    int warnings_with(const std::string& piece) const;

    platform::Recording_render_device recorder;
    platform::Gfx_caps caps;
    std::unique_ptr<platform::Recording_effect> effect;
};

// A mesh of n vertices and n / 3 faces on a material of the given vertex format (the shader flags
// that give it); owned by the test.
struct Test_mesh {
    Test_mesh(int vertex_count, int format, bool dynamic, const char* name = "test_mesh");
    ~Test_mesh();
    qorMesh mesh;
    qorShader shader;
    qorMaterial material;
};
