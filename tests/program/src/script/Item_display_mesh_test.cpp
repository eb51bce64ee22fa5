// An item's display mesh as the inventory, the battle screen's ammo status and presentations show it:
// every mesh of the worn variation's first level joined, only the first of a variation made for
// display, gloves at their first frame, colours shaded by the normals and on-demand textures asked for.
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum : int { k_joined, k_display, k_gloves, k_missing, k_count };

// Marks a variation as made for display. k_display sets it on its second variation, which must
// then win over the first.
constexpr std::uint64_t tag_display = std::uint64_t{1} << 60;

// The meshes come from resource_manager, but the texture and material they point at are members of
// the fixture, so TearDown has to part the two before the members go.
class Item_display_mesh : public ::testing::Test {
  protected:
    void SetUp() override {
        resource_manager.clear();
        Engine_log.reset();
        texture.name = "blade.dds";
        texture.flags = texture_on_demand;
        material.name = "blade";
        material.textures[0] = &texture;
        // The blade faces the viewer (+z); the hilt beside it faces sideways and ends up darker.
        add_quad("tst_blade", 0.0f, 0.0f, 1.0f, 0.2f, qorVector{0, 0, 1, 0});
        // Looking up "tst_blade" has to find this mesh too, by the part of its name before the
        // dot. Starting at x -0.3 it widens the pair to 1.3, and its normal with z 0 gives the
        // dark shade.
        add_quad("tst_blade.hilt", -0.3f, -0.1f, 0.0f, 0.3f, qorVector{1, 0, 0, 0});
        add_quad("tst_plain", 0.0f, 0.0f, 0.5f, 0.5f, qorVector{0, 0, 1, 0});
        qorMesh& gloves = add_quad("tst_gloves", 0.0f, 0.0f, 0.3f, 0.3f, qorVector{0, 0, 1, 0});
        gloves.anim_keys.times = {0, 10};
        gloves.anim_keys.keys.resize(2);

        item_kinds = std::make_unique<Item_kind[]>(k_count);
        item_kind_count = k_count;
        const int no_turn_type = 16; // shown as modelled
        set_kind(k_joined, no_turn_type, {{"tst_blade", 0}});
        set_kind(k_display, no_turn_type, {{"tst_plain", 0}, {"tst_blade", tag_display}});
        set_kind(k_gloves, 15, {{"tst_gloves", 0}});
        set_kind(k_missing, no_turn_type, {{"tst_nowhere", 0}});
    }
    void TearDown() override {
        item_kinds.reset();
        item_kind_count = 0;
        // Done before clear(), while the pointers in made are still good, so that the manager
        // never clears meshes that point to a material it does not own.
        for (qorMesh* mesh : made)
            mesh->material = nullptr;
        resource_manager.clear();
        {
            // The queue outlives the test but the queued texture does not, so an entry left here
            // would reach into the next test.
            std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
            resource_manager.ondemand_queue.clear();
        }
        render_options = Render_options{};
    }

    // Builds a flat rectangle at z 0 with one normal for all four corners and registers it. The
    // manager keeps the mesh; made only notes the pointer for TearDown.
    qorMesh& add_quad(const char* name, float x0, float y0, float x1, float y1, const qorVector& normal) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        mesh->material = &material;
        int first = -1;
        for (const auto& [x, y] :
             {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
            const int v =
                mesh->add_vertex(mesh->add_position(qorVector{x, y, 0, 1}), 0, 0, 0xFFFFFFFF, normal);
            if (first < 0) first = v;
        }
        mesh->add_face(first, first + 1, first + 2);
        mesh->add_face(first, first + 2, first + 3);
        resource_manager.register_resource(mesh, "tst_meshes", 0);
        made.push_back(mesh);
        return *mesh;
    }
    // The type becomes the whole flags word, so no other flag is set. The list must fit the
    // variations array, as its length is not checked here.
    static void set_kind(int k, int type, std::vector<std::pair<const char*, std::uint64_t>> variations) {
        Item_kind& kind = item_kinds[k];
        kind.flags = static_cast<std::uint64_t>(type);
        kind.variation_count = static_cast<std::int32_t>(variations.size());
        for (std::size_t i = 0; i < variations.size(); ++i) {
            kind.variations[i].mesh_name = variations[i].first;
            kind.variations[i].mask = variations[i].second;
        }
    }
    static std::unique_ptr<qorMesh> display_mesh(int k, float size) {
        Item item;
        item.set_kind(k);
        return std::unique_ptr<qorMesh>(item.create_display_mesh(size, -1));
    }
    static void extent(const qorMesh& mesh, qorVector& lo, qorVector& hi) {
        // The bounds start inside out, so the first position replaces both; a mesh without
        // positions leaves lo above hi. Only x and y are measured.
        lo = qorVector{1e9f, 1e9f, 1e9f, 1};
        hi = qorVector{-1e9f, -1e9f, -1e9f, 1};
        for (const qorMesh_position& p : mesh.get_positions()) {
            lo = qorVector{std::min(lo.x, p.current.x), std::min(lo.y, p.current.y), 0, 1};
            hi = qorVector{std::max(hi.x, p.current.x), std::max(hi.y, p.current.y), 0, 1};
        }
    }

    qorTexture texture;
    qorMaterial material;
    std::vector<qorMesh*> made;
};

} // namespace

TEST_F(Item_display_mesh, EveryMeshOfTheFirstLevelIsJoinedCentredAndSized) {
    const std::unique_ptr<qorMesh> mesh = display_mesh(k_joined, 0.1f);
    ASSERT_EQ(mesh->get_vertices().size(), 8u) << "the blade and its hilt";
    EXPECT_EQ(mesh->get_faces().size(), 4u);
    // Together 1.3 wide and 0.4 high: the width becomes 0.95 of the size, centred on the origin.
    qorVector lo, hi;
    extent(*mesh, lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 0.095f, 1e-5f);
    // One scale serves both axes: 0.095 / 1.3 is about 0.073, so the height 0.4 becomes about
    // 0.029.
    EXPECT_NEAR(hi.y - lo.y, 0.4f / 1.3f * 0.095f, 1e-5f);
    EXPECT_NEAR(hi.x + lo.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hi.y + lo.y, 0.0f, 1e-5f);
    EXPECT_EQ(mesh->material, &material);
}

TEST_F(Item_display_mesh, AVariationMadeForDisplayShowsItsFirstMeshAlone) {
    const std::unique_ptr<qorMesh> mesh = display_mesh(k_display, 0.1f);
    ASSERT_EQ(mesh->get_vertices().size(), 4u);
    qorVector lo, hi;
    extent(*mesh, lo, hi);
    // The blade is 1.0 by 0.2, which gives a height of 0.019; the square plain mesh would give
    // 0.095, and the blade with its hilt about 0.029.
    EXPECT_NEAR(hi.y - lo.y, 0.2f * 0.095f, 1e-5f) << "the blade, not the plain worn mesh";
}

// Vertex colours take (normal z + 0.25) / 1.25: the blade facing the viewer keeps white, the sideways
// hilt keeps a fifth.
TEST_F(Item_display_mesh, ColoursAreShadedByTheNormals) {
    const std::unique_ptr<qorMesh> mesh = display_mesh(k_joined, 0.1f);
    ASSERT_EQ(mesh->get_vertices().size(), 8u);
    // The blade's four vertices come first in the joined mesh. For the hilt 0.25 / 1.25 is 0.2,
    // and 0.2 of 255 is 51, or 0x33; alpha stays at 0xFF.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(mesh->get_vertices()[i].colour, i < 4 ? 0xFFFFFFFFu : 0xFF333333u) << i;
}

TEST_F(Item_display_mesh, GlovesShowTheirFirstFrameAndOtherItemsLeaveTheFrameUnchosen) {
    EXPECT_EQ(display_mesh(k_gloves, 0.1f)->anim_time, 0.0f);
    // The same mesh and keys under another type, so the frame is shown to come from the item's
    // type and not from the mesh having keys.
    item_kinds[k_gloves].flags = 16;
    EXPECT_EQ(display_mesh(k_gloves, 0.1f)->anim_time, -1.0f) << "a new copy's: no frame chosen";
}

TEST_F(Item_display_mesh, ItsOnDemandTexturesAreAskedFor) {
    render_options.use_ondemand_textures = 1;
    // The returned mesh is dropped at once; the checks read the fixture's texture, which both
    // source meshes share through one material.
    display_mesh(k_joined, 0.1f);
    EXPECT_EQ(texture.ondemand_state, ondemand_queued);
    std::lock_guard<std::recursive_mutex> guard(resource_manager.queue_lock);
    ASSERT_EQ(resource_manager.ondemand_queue.size(), 1u) << "once for both meshes";
}

TEST_F(Item_display_mesh, AKindWithoutMeshesGivesAnEmptyMeshAndAWarning) {
    const bool warnings = warning_lines_enabled();
    set_warning_lines_enabled(true);
    const std::unique_ptr<qorMesh> mesh = display_mesh(k_missing, 0.1f);
    // Put back before the first assertion, since a failing ASSERT leaves the test at once and
    // would carry the setting into later tests.
    set_warning_lines_enabled(warnings);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->get_vertices().empty());
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("Unable to find mesh tst_nowhere"),
              std::string::npos)
        << Engine_log.buffer.c_str();
}
