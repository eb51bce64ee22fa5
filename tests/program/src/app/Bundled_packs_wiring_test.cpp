// The packs the build bundles, loaded in process through the program's wiring from the program folder:
// the core packs at start-up, the module's packs through its module.ini.
#include "program/src/services/Null_providers.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "tests/support/test_support.h"

#include "tests/support/Fresh_context.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the core-pack loader and the module.ini processing against real pack files and inspects
// what lands in the global resource manager. The fixture empties that manager, moves into the
// program folder and installs the resource hooks before a test body runs, then undoes the folder
// and manager changes afterwards. A test sets the module folder first and calls load_core_packs
// second, because the folder decides whether a pack comes from the module or from the common set.
const std::filesystem::path program_folder = std::filesystem::path(SORV_PROGRAM_PATH).parent_path();

// Walks the list itself instead of asking the manager, so it gives an answer even before the
// manager's name index has been built.
template <class T> bool holds(const std::vector<T*>& list, const char* name) {
    for (const T* r : list)
        if (r->name == name) return true;
    return false;
}

// The flag is turned into 0 or 1 before adding, so the result counts resources whatever nonzero
// value from_module holds.
template <class T> int module_count(const std::vector<T*>& list) {
    int n = 0;
    for (const T* r : list)
        n += r->from_module != 0 ? 1 : 0;
    return n;
}

// Runs in the program folder, as the program does.
class Bundled_packs : public Fresh_context_test {
  protected:
    void SetUp() override {
        Fresh_context_test::SetUp();
        // Saved before the change of folder below; TearDown returns to this path.
        previous_ = std::filesystem::current_path();
        // The tests open relative paths such as Modules/Duzeza/module.ini, which resolve only from
        // here.
        std::filesystem::current_path(program_folder);
        resource_manager.clear();
        install_resource_hooks();
    }
    void TearDown() override {
        resource_manager.clear();
        module_ini_table.clear();
        resource_manager.module_folder.clear();
        std::filesystem::current_path(previous_);
        Fresh_context_test::TearDown();
    }

  private:
    std::filesystem::path previous_;
};

TEST_F(Bundled_packs, CorePacksAndTheModulesPacksLoadFromTheProgramFolder) {
    current_module_path = "Modules/Duzeza/";
    resource_manager.module_folder = current_module_path;
    load_core_packs();
    EXPECT_TRUE(holds(resource_manager.shaders, "def_shader"));
    EXPECT_TRUE(holds(resource_manager.materials, "ui_default"));
    EXPECT_TRUE(holds(resource_manager.meshes, "ui_panel"));
    EXPECT_TRUE(holds(resource_manager.meshes, "pic_splash"));
    EXPECT_FALSE(resource_manager.textures.empty());
    // Absent at this point, so finding the same mesh further down proves that process_module_ini
    // brought it in.
    EXPECT_FALSE(holds(resource_manager.meshes, "ground_tile"))
        << "the module's packs wait for its module.ini";

    std::FILE* ini = std::fopen("Modules/Duzeza/module.ini", "r");
    ASSERT_NE(ini, nullptr);
    module_ini_table.read_file(ini, "module.ini");
    std::fclose(ini);
    process_module_ini(-1);
    EXPECT_TRUE(holds(resource_manager.meshes, "ground_tile"));
    EXPECT_TRUE(holds(resource_manager.bodies, "bo_ground_tile")) << "bodies need the body-part hooks";
    EXPECT_TRUE(holds(resource_manager.skeleton_models, "skel_human"));
    EXPECT_FALSE(resource_manager.skeleton_anims.empty());
    // The three counts cannot be negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(module_count(resource_manager.meshes) + module_count(resource_manager.textures) +
                  module_count(resource_manager.shaders),
              0)
        << "the module has no packs of its own";
    // The mesh set-up ran: look-ups by name work on the sorted index.
    EXPECT_EQ(resource_manager.find_mesh("ground_tile"), resource_manager.get_mesh("ground_tile"));
    // The equality above would also hold for two null results; this rules that out.
    ASSERT_NE(resource_manager.find_mesh("ground_tile"), nullptr);
}

// The temporary module holds one pack, the textures, so a single load shows both the replacement
// and the fallback to the common packs.
TEST_F(Bundled_packs, AModulesOwnCopyOfACorePackReplacesTheCommonOne) {
    const std::string module = make_temp_dir("own_pack") + "/Mod/";
    std::filesystem::create_directories(module + "Resource");
    std::filesystem::copy_file(program_folder / "CommonRes/core_textures.brf",
                               module + "Resource/core_textures.brf");
    resource_manager.module_folder = module.c_str();
    load_core_packs();
    // With no textures the next check would compare 0 with 0 and pass.
    ASSERT_FALSE(resource_manager.textures.empty());
    EXPECT_EQ(module_count(resource_manager.textures), static_cast<int>(resource_manager.textures.size()));
    EXPECT_EQ(module_count(resource_manager.shaders), 0);
    EXPECT_EQ(module_count(resource_manager.meshes), 0);
    EXPECT_TRUE(holds(resource_manager.materials, "ui_default"));
}

TEST_F(Bundled_packs, ShaderFlagsFromTheModuleReachOnlyShadersThatExist) {
    resource_manager.module_folder = "Modules/Duzeza/";
    load_core_packs();
    const qorShader* shader = resource_manager.get_shader("def_shader", true);
    // Kept so that the later comparison shows bit 30 added and the other flags unchanged.
    const std::int32_t before = shader->flags;
    EXPECT_TRUE(set_shader_flag("def_shader", 0x40000000u));
    EXPECT_EQ(shader->flags, before | 0x40000000);
    EXPECT_FALSE(set_shader_flag("no_such_shader", 0x40000000u));
}

} // namespace
