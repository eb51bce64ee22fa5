#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_test_support.h"
#include "tests/support/test_support.h"

#include <functional>
#include <string>

namespace {

using Resource_manager = Render_test;

// The block belongs to the manager, which drops it in clear, so tests must not delete it. The
// resource gets a name but is not registered yet.
template <class T> T* make(const char* name) {
    T* resource = resource_manager.allocate_block<T>(1);
    resource->name = name;
    return resource;
}

} // namespace

TEST_F(Resource_manager, RegistrationKeepsPackNamesTypeListsAndSeparateIdCounters) {
    qorTexture* a = add_texture("grass.dds", 0, "core_textures");
    // The pack is given with a path but recorded by its file name alone, and the last argument
    // becomes from_module.
    qorTexture* b = add_texture("rock.dds", 0, "Modules/Mine/Resource/rocks.brf", 1);
    qorShader* shader = add_shader("def_shader");
    qorMaterial* material = add_material("default");
    qorBody* body = make<qorBody>("bo_wall");
    // This pack name is already known from the first texture, so the body shares index 0 and no
    // fifth name is added.
    resource_manager.register_resource(body, "core_textures", 0);

    EXPECT_EQ(resource_manager.pack_names.size(),
              4u); // core_textures, rocks.brf, core_shaders, core_materials
    EXPECT_EQ(a->pack_index, 0);
    EXPECT_EQ(b->pack_index, 1);
    EXPECT_EQ(body->pack_index, 0);
    EXPECT_EQ(b->from_module, 1);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    // Ids count separately for each type, so an id means nothing without the type it belongs to.
    EXPECT_EQ(shader->id, 1);
    EXPECT_EQ(material->id, 1);
    // One list across all types, in the order of registration.
    EXPECT_EQ(resource_manager.current_pack, (std::vector<qorResource*>{a, b, shader, material, body}));
    EXPECT_EQ(resource_manager.get_body("bo_wall"), body);

    // A technique is a resource too, but it has no registered list, so passing one to
    // register_resource is an error that stops the program.
    qorHLSLTechnique* technique = make<qorHLSLTechnique>("t");
    EXPECT_EQ(fatal_text([&] { resource_manager.register_resource(technique, "p", 0); }),
              "Unrecognized resource type.");
}

TEST_F(Resource_manager, IdCountersRunFromOneToAThousandAndStartAgain) {
    // Two more than the counter's range, to see it wrap: index 999 gets id 1000, index 1000 gets
    // id 1 again. Beyond a thousand resources of a type an id is therefore no longer unique.
    qorTexture* block = resource_manager.allocate_block<qorTexture>(1002);
    for (int i = 0; i < 1002; ++i)
        resource_manager.register_resource(&block[i], "core_textures", 0);
    EXPECT_EQ(block[0].id, 1);
    EXPECT_EQ(block[999].id, 1000);
    EXPECT_EQ(block[1000].id, 1);
    EXPECT_EQ(block[1001].id, 2);
    resource_manager.clear();
    // The next id would have been 3; clear sets the counter back.
    EXPECT_EQ(add_texture("t")->id, 1);
}

TEST_F(Resource_manager, EditModeWarnsOfEveryEarlierResourceOfTheSameNameAndStillAddsIt) {
    // One way to add a resource called "stone" for each type, with the warning that type must
    // give.
    struct Case {
        std::function<qorResource*()> add;
        const char* warning;
    };
    const Case cases[] = {
        {[&] { return add_texture("stone"); },
         "attempt to reregister texture stone->new texture will be ignored"},
        {[&] { return add_shader("stone"); },
         "attempt to reregister shader stone->new shader will be ignored"},
        {[&] { return add_material("stone"); },
         "attempt to reregister material stone->new material will be ignored"},
        {[&] { return add_mesh("stone"); }, "attempt to reregister mesh stone->new mesh will be ignored"},
        {[&] {
             // There is no helper for this type, so the resource is made and registered by hand;
             // the same goes for the two skeleton types below.
             auto* r = make<qorBody>("stone");
             resource_manager.register_resource(r, "p", 0);
             return r;
         },
         "attempt to reregister body stone->new body will be ignored"},
        {[&] {
             auto* r = make<qorSkeleton_model>("stone");
             resource_manager.register_resource(r, "p", 0);
             return r;
         },
         "attempt to reregister skeleton model stone->new skeleton model will be ignored"},
        {[&] {
             auto* r = make<qorSkeleton_anim>("stone");
             resource_manager.register_resource(r, "p", 0);
             return r;
         },
         "attempt to reregister skeleton anim stone->new skeleton anim will be ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // Leaves no resources from the previous type. The log needs no such care, since each
        // warning names its own type.
        resource_manager.clear();
        resource_manager.edit_mode = 0;
        c.add();
        c.add();
        EXPECT_EQ(log_count(c.warning), 0) << "outside edit mode";
        resource_manager.edit_mode = 1;
        c.add();
        // Two resources were added outside edit mode, so the third meets two of the same name and
        // warns twice.
        EXPECT_EQ(log_count(c.warning), 2) << "one line for each earlier resource of that name";
    }
    resource_manager.clear();
    resource_manager.edit_mode = 1;
    qorTexture* first = add_texture("stone");
    add_texture("stone");
    // The warning speaks of ignoring the new texture, yet both are kept. The lookup answers the
    // first, so the second cannot be reached by this name.
    EXPECT_EQ(resource_manager.textures.size(), 2u);
    EXPECT_EQ(resource_manager.get_texture("stone", true), first);
}

TEST_F(Resource_manager, EmptyTextureNamesAreNotReportedAsReregistered) {
    resource_manager.edit_mode = 1;
    // Two textures without a name would count as equal by name, so edit mode has to leave empty
    // names out of the comparison.
    add_texture("");
    add_texture("");
    EXPECT_EQ(log_count("attempt to reregister"), 0);
}

TEST_F(Resource_manager, MeshNameOfOneCharacterStopsNamingThePack) {
    // The message quotes the pack with its path as it was passed in, not the shortened form kept
    // in pack_names.
    EXPECT_EQ(fatal_text([&] { add_mesh("x", "CommonRes/props.brf"); }),
              "Mesh names should have at least 2 characters: rename \"x\", in file \"CommonRes/props.brf\"");
}

TEST_F(Resource_manager, SortedMeshIndexOrdersBytesAndFindsEveryMeshInItsFirstLetterRange) {
    // The last name begins with the bytes C3 A9. Its hex escape ends before the p, which is not a
    // hex digit. Compared as signed characters these bytes would sort before all the others, so
    // the order also checks for unsigned comparison.
    const char* names[] = {"tree_b", "Tree", "tree", "9_post", "tree_a", "~wave", "ab", "\xC3\xA9pee"};
    for (const char* name : names)
        add_mesh(name);
    resource_manager.sort_meshes();
    std::vector<std::string> sorted;
    for (const qorMesh* mesh : resource_manager.sorted_meshes)
        sorted.push_back(mesh->name.c_str());
    EXPECT_EQ(sorted, (std::vector<std::string>{"9_post", "Tree", "ab", "tree", "tree_a", "tree_b", "~wave",
                                                "\xC3\xA9pee"}));
    // Each entry is the number of meshes whose first byte is smaller, which is where the range of
    // that letter starts; the next letter's entry is where it ends. For 't' that is 3 up to 6,
    // holding tree, tree_a and tree_b.
    const auto& index = resource_manager.first_letter_index;
    const auto at = [&](unsigned char letter) { return index[letter]; };
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(at('9'), 0);
    EXPECT_EQ(at(':'), 1);
    EXPECT_EQ(at('T'), 1);
    EXPECT_EQ(at('a'), 2);
    // No name starts with b, so the range is empty: it starts at 3, just after "ab" at position 2,
    // and so does the next one.
    EXPECT_EQ(at('b'), 3);
    EXPECT_EQ(at('t'), 3);
    EXPECT_EQ(at('u'), 6);
    EXPECT_EQ(index[0xC3], 7);
    EXPECT_EQ(index[0xC4], 8);
    EXPECT_EQ(index[255], 8);
    for (const char* name : names) {
        ASSERT_NE(resource_manager.find_mesh(name), nullptr) << name;
        EXPECT_EQ(resource_manager.find_mesh(name)->name, name);
    }
    EXPECT_EQ(resource_manager.find_mesh("tree_c"), nullptr);
    // An empty range must give null, not the mesh that happens to stand where the range would
    // start.
    EXPECT_EQ(resource_manager.find_mesh("b"), nullptr);
    // An empty name has no first letter to look up and must still answer null.
    EXPECT_EQ(resource_manager.find_mesh(""), nullptr);
    // The highest possible first byte, at the very end of the index, with no mesh under it.
    EXPECT_EQ(resource_manager.find_mesh("\xFF\xFF"), nullptr);

    qorMesh* late = add_mesh("aa_late");
    // Registering a mesh makes the sorted index stale. A lookup must still find the new mesh
    // without the caller sorting again.
    EXPECT_FALSE(resource_manager.index_valid);
    EXPECT_EQ(resource_manager.find_mesh("aa_late"), late);
}

TEST_F(Resource_manager, MissingMeshWarnsAndAnswersTheFallBackMeshWhichMustExist) {
    // This name is the fixed fall-back for meshes.
    qorMesh* track = add_mesh("battle_track");
    resource_manager.sort_meshes();
    EXPECT_EQ(resource_manager.get_mesh("no_such_mesh"), track);
    EXPECT_EQ(log_count("\nqor_post_warning_line: get_object failed for mesh: no_such_mesh"), 1);
    resource_manager.clear();
    // A mesh is loaded, but not the fall-back one. Unlike bodies or materials, meshes do not fall
    // back to the first in the list, so this stops the program.
    add_mesh("other");
    EXPECT_EQ(fatal_text([] { resource_manager.get_mesh("nope"); }),
              "Unable to find mesh nope: the fall-back mesh battle_track is missing too");
}

TEST_F(Resource_manager, GetTextureTriesDdsThenTheNameThenJpgThenTga) {
    // Added from the last choice to the first, so every new texture must take over the answer. A
    // search by order of registration would keep returning the tga.
    qorTexture* tga = add_texture("wall.tga");
    EXPECT_EQ(resource_manager.get_texture("wall", false), tga);
    qorTexture* jpg = add_texture("wall.jpg");
    EXPECT_EQ(resource_manager.get_texture("wall", false), jpg);
    qorTexture* bare = add_texture("wall");
    EXPECT_EQ(resource_manager.get_texture("wall", false), bare);
    qorTexture* dds = add_texture("wall.dds");
    EXPECT_EQ(resource_manager.get_texture("wall", false), dds);
    // With false as the second argument a miss answers null and shows no message box.
    EXPECT_EQ(resource_manager.get_texture("Wall", false), nullptr); // names are case-sensitive
    EXPECT_TRUE(boxes_shown().empty());
}

TEST_F(Resource_manager, MissingTextureWarnsAndFallsBackToTheCursor) {
    // Registered with its extension, so the fall-back to the cursor has to try the extensions as
    // well.
    qorTexture* cursor = add_texture("cursor.dds");
    EXPECT_EQ(resource_manager.get_texture("lost", true), cursor);
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"get_object failed for texture: lost"});
}

TEST_F(Resource_manager, MissingCursorEndsTheFallBackWithOneWarningAndAnEmptyTexture) {
    add_texture("grass");
    qorTexture* fallback = resource_manager.get_texture("lost", true);
    // The answer is a texture object even now, but one that is not loaded and has no frame, so
    // callers get no null pointer and nothing to draw.
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->loaded, 0);
    EXPECT_EQ(fallback->first_frame(), nullptr);
    // The cursor was missed as well, yet only the name first asked for is reported.
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"get_object failed for texture: lost"});
    // Asking for the cursor itself gives the same empty texture again and adds one warning of its
    // own.
    EXPECT_EQ(resource_manager.get_texture("cursor", true), fallback);
    EXPECT_EQ(boxes_shown().size(), 2u);
    // The stand-in never shadows a "cursor" registered later.
    EXPECT_EQ(resource_manager.textures.size(), 1u);
}

TEST_F(Resource_manager, MissingMaterialFallsBackToDefaultWithOneWarningLinePerCall) {
    add_shader("def_shader", shader_hlsl);
    // Registered before the default one, so answering the first in the list would show up as a
    // failure.
    qorMaterial* first = add_material("first");
    qorMaterial* fallback = add_material("default");
    EXPECT_EQ(resource_manager.get_material("lost"), fallback);
    EXPECT_EQ(resource_manager.get_material("lost"), fallback);
    EXPECT_EQ(log_count("\nqor_post_warning_line: WARNING: Unable to find material lost"), 2);
    EXPECT_EQ(resource_manager.get_default_material(), fallback);
    EXPECT_TRUE(boxes_shown().empty());

    resource_manager.clear();
    first = add_material("first");
    // Without a default material the first in the list is taken, and the missing default is
    // reported both in the log and in a message box.
    EXPECT_EQ(resource_manager.get_material("lost"), first);
    EXPECT_EQ(log_count("WARNING: Unable to find material default"), 1);
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"default material could not be found!"});
}

// With an empty list there is nothing to stand in, so each lookup stops the program and names both
// the type and the resource.
TEST_F(Resource_manager, MissesInEmptyListsStopNamingWhatWasAskedFor) {
    EXPECT_EQ(fatal_text([] { resource_manager.get_material("plank"); }),
              "Unable to find material plank: no material is loaded");
    EXPECT_EQ(fatal_text([] { resource_manager.get_default_material(); }),
              "Unable to find material default: no material is loaded");
    EXPECT_EQ(fatal_text([] { resource_manager.get_body("bo_gate"); }),
              "Unable to find body bo_gate: no body is loaded");
    EXPECT_EQ(fatal_text([] { resource_manager.get_skeleton_model("skel_human"); }),
              "Unable to find skeleton model skel_human: no skeleton model is loaded");
    EXPECT_EQ(fatal_text([] { resource_manager.get_skeleton_anim("anim_walk"); }),
              "Unable to find skeleton anim anim_walk: no skeleton anim is loaded");
    EXPECT_EQ(fatal_text([] { resource_manager.get_shader("bump", true); }), "get_shader failed for: bump");
    EXPECT_EQ(resource_manager.get_shader("bump", false), nullptr);
}

TEST_F(Resource_manager, BodySkeletonAndAnimationMissesWarnAndAnswerTheFirstOfTheirList) {
    auto* body = make<qorBody>("bo_first");
    auto* model = make<qorSkeleton_model>("skel_first");
    auto* anim = make<qorSkeleton_anim>("anim_first");
    // The element type is spelled out because the three pointers differ in type and could not be
    // deduced to a common one.
    for (qorResource* r : std::initializer_list<qorResource*>{body, model, anim})
        resource_manager.register_resource(r, "p", 0);
    EXPECT_EQ(resource_manager.get_body("x"), body);
    EXPECT_EQ(resource_manager.get_skeleton_model("x"), model);
    EXPECT_EQ(resource_manager.get_skeleton_anim("x"), anim);
    EXPECT_EQ(log_count("\nqor_post_warning_line: get_object failed for body: x"), 1);
    EXPECT_EQ(log_count("\nqor_post_warning_line: get_skeleton_anim failed for: x"), 1);
    // A missing skeleton model shows a message box, while the body and the animation only write to
    // the log.
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"get_object failed for skeleton model: x"});
}

TEST_F(Resource_manager, TechniquesAreMadeOnceByName) {
    // get_technique makes the technique when it is missing, whereas find_technique only looks and
    // answers null.
    qorHLSLTechnique* technique = resource_manager.get_technique("diffuse");
    EXPECT_EQ(resource_manager.find_technique("diffuse"), technique);
    EXPECT_EQ(resource_manager.get_technique("diffuse"), technique);
    EXPECT_EQ(resource_manager.techniques.size(), 1u);
    EXPECT_EQ(resource_manager.find_technique("other"), nullptr);
}

TEST_F(Resource_manager, DynamicMaterialIsMadeOnceWithItsShaderResolved) {
    add_shader("def_shader", shader_hlsl);
    qorShader* terrain = add_shader("terrain_shader", shader_hlsl);
    qorMaterial* material = resource_manager.get_dynamic_material("ground_mix", "terrain_shader", 0x40000);
    EXPECT_EQ(material->shader, terrain);
    EXPECT_EQ(material->flags, 0x40000);
    EXPECT_EQ(material->specular_power, 1.0f);
    EXPECT_EQ(material->specular_red, 1.0f);
    // The material is filed under a pack name of its own, and being registered it can be found by
    // get_material like any other.
    EXPECT_EQ(resource_manager.pack_names.at(material->pack_index), "dynamic_material");
    EXPECT_EQ(material->from_module, 0);
    EXPECT_EQ(resource_manager.get_material("ground_mix"), material);
    // The name alone decides: the other shader and flags of this second call are ignored and the
    // first material comes back unchanged.
    EXPECT_EQ(resource_manager.get_dynamic_material("ground_mix", "def_shader", 0), material);
}

TEST_F(Resource_manager, ClearEmptiesEverythingAndStartsTheCountersAgain) {
    add_shader("def_shader", shader_hlsl);
    qorMaterial* material = add_material("default");
    // Puts an entry in the on-demand queue, so that clear has something to remove from it.
    add_texture("t1", texture_on_demand)->queue_ondemand_load();
    qorMesh* mesh = add_mesh("mesh_a");
    mesh->material = material;
    resource_manager.sort_meshes();
    resource_manager.get_technique("tech");
    resource_manager.acquire_render_target(64, 64, platform::tf_a8r8g8b8, 1, 0, 0);
    // Called for its side effect of filling the cache entry that must be null after clear.
    resource_manager.get_default_material();

    resource_manager.clear();
    const auto& m = resource_manager;
    EXPECT_TRUE(m.meshes.empty() && m.sorted_meshes.empty() && m.textures.empty() &&
                m.render_targets.empty() && m.shaders.empty() && m.materials.empty() &&
                m.techniques.empty() && m.allocations.empty() && m.current_pack.empty() &&
                m.pack_names.empty() && m.ondemand_queue.empty());
    // With no meshes left, an index of zeros describes the empty list correctly, so it counts as
    // valid.
    EXPECT_TRUE(m.index_valid);
    EXPECT_EQ(m.first_letter_index[200], 0);
    EXPECT_EQ(m.cache[cached_default_material], nullptr);
    EXPECT_EQ(m.next_material_id, 1);
    // The render target made above held device objects, and clear has to free them too.
    EXPECT_EQ(device.live_object_count(), 0);
}
