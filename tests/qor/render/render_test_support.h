// Shared set-up of the resource tests: an empty resource manager on a null texture device, boxes
// recorded instead of shown, warning lines on, and a scratch folder as the working folder (texture
// paths are relative to it).
#pragma once

#include "platform/gfx/Null_textures.h"
#include "platform/window/Message_box.h"
#include "qor/render/qorResource_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class qorMaterial;
class qorMesh;
class qorShader;
class qorTexture;

class Render_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string logged() const;
    // Texts of the warning boxes shown so far.
    std::vector<std::string> boxes_shown() const;
    // How often text occurs in the log.
    int log_count(const std::string& text) const;

    // Resources registered as a pack would register them.
    qorTexture* add_texture(const char* name, std::uint32_t flags = 0, const char* pack = "core_textures",
                            int from_module = 0);
    qorShader* add_shader(const char* name, std::uint32_t flags = 0,
                          std::vector<const char*> alternatives = {});
    qorMaterial* add_material(const char* name, const char* shader_name = "def_shader");
    qorMesh* add_mesh(const char* name, const char* pack = "core_ui_meshes");

    // Writes a file below the working folder.
    void put_file(const std::string& relative_path, const std::string& bytes);

    platform::Recording_message_box_backend boxes;
    platform::Null_texture_device device;
    std::string folder;

  private:
    std::string previous_folder_;
};

// The message of the fatal error the body ends in, or "(no fatal error)".
std::string fatal_text(const std::function<void()>& body);

// A DDS file of our own making for the tests: A8R8G8B8 (filled with colour, 0xAARRGGBB) or DXT1, with
// the given levels and faces (6 for a cube map).
std::string make_dds(int width, int height, int levels, int faces = 1, bool dxt1 = false,
                     std::uint32_t colour = 0xFF102030);
