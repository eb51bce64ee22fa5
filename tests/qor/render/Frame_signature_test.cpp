/*
 * Checks that frame_signature gives equal values for frames that would look the same and different
 * values for those that would not. Still_view builds a minimal scene, and the tests take a
 * signature, make one edit and compare. The signature is not a pure function of the lists: content
 * driven by the clock gives a new value on each call, and a view drawing into a texture is
 * compared with what it drew before. The number and order of the calls within a test therefore
 * matter.
 */
#include "qor/render/Frame_signature.h"

#include "platform/gfx/Gfx_textures.h"
#include "qor/render/Draw_item.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A full image loaded on demand; only its presence counts.
class Full_image : public platform::Gfx_texture {
  public:
    std::unique_ptr<platform::Gfx_surface> surface(int, int) const override { return nullptr; }
};

// One view with one lit, textured mesh: the lists of a small still screen.
struct Still_view {
    // The members are linked by pointers to one another, so a Still_view must stay where it was
    // built: a copy would still point into the original.
    Still_view() {
        shader.technique_name = "def_shader";
        material.shader = &shader;
        material.textures[0] = &texture;
        // Marked as loaded from the start, so the scene is at rest and the change that clears this
        // is seen as a difference.
        texture.loaded = 1;
        mesh.material = &material;
        mesh.vertices.resize(3);
        mesh.positions.resize(3);
        mesh.faces.resize(1);
        mesh.faces[0].v[1] = 1;
        mesh.faces[0].v[2] = 2;
        // Placed in a static buffer and uploaded: what the buffer holds is what was drawn.
        mesh.draw_state.vertex_dirty = 0;
        mesh.draw_state.index_dirty = 0;
        mesh.draw_state.vertex_generation = 1;
        mesh.draw_state.index_generation = 1;
        item.mesh = &mesh;
        context.visible_items.push_back(&item);
        context.lights.push_back(&light);
        context.view_settings = &settings;
        contexts.push_back(&context);
    }
    // Runs before the members are destroyed, so the mesh no longer refers to the material when its
    // own turn comes.
    ~Still_view() {
        mesh.material = nullptr; // not linked through the resource manager
    }
    // The clock counts as running unless a test says otherwise, which is the stricter case for
    // stillness.
    std::uint64_t signature(bool clock_stopped = false) const {
        return frame_signature(contexts, clock_stopped);
    }

    qorShader shader;
    qorTexture texture;
    qorMaterial material;
    qorMesh mesh;
    Draw_item item;
    Scene_light light;
    Scene_view_settings settings;
    Render_context context;
    std::vector<Render_context*> contexts;
};

// An edit to a scene with the name that a failure prints. The edit is a function on the view, so
// one table can serve many fresh scenes.
struct Change {
    const char* what;
    std::function<void(Still_view&)> apply;
};

} // namespace

TEST(Frame_signature, EqualListsGiveEqualSignatures) {
    Still_view a;
    const std::uint64_t first = a.signature();
    EXPECT_EQ(a.signature(), first) << "nothing changed between the two frames";
    a.context.reset_after_frame();
    // Only the item is listed again, not the light or the view settings. The equal signature below
    // therefore also depends on reset_after_frame leaving those two in place.
    a.context.visible_items.push_back(&a.item);
    EXPECT_EQ(a.signature(), first) << "the same mesh listed again in a fresh frame";
    // A static mesh's vertices are read by drawing only once marked for upload.
    a.mesh.vertices[1].u = 0.5f;
    // The vertex edit is ignored because vertex_dirty is still 0: the buffer holds the old
    // vertices, and those are what would be drawn.
    EXPECT_EQ(a.signature(), first);
}

// Whatever the drawing thread would draw differently gives a different signature.
TEST(Frame_signature, EveryVisibleChangeGivesANewSignature) {
    // Each entry touches one input of the signature, some by very little, such as a move of 0.001.
    // A new field that affects drawing needs an entry here as well as a place in the signature.
    const std::vector<Change> changes = {
        {"the mesh moved", [](Still_view& v) { v.mesh.world_frame.o.x += 0.001f; }},
        {"the mesh turned", [](Still_view& v) { v.mesh.world_frame.x_axis.y = 0.01f; }},
        {"its colour", [](Still_view& v) { v.mesh.colour = 0xFF00FF00; }},
        {"its second colour", [](Still_view& v) { v.mesh.colour_2 = 0x80FFFFFF; }},
        {"its animation time", [](Still_view& v) { v.mesh.anim_time = 0.25f; }},
        {"a bone of its pose",
         [](Still_view& v) {
             // The count and the palette are set together, so the count never promises more bones
             // than the palette holds.
             v.mesh.bone_count = 1;
             v.mesh.bone_palette.resize(1);
         }},
        {"its drifting texture", [](Still_view& v) { v.mesh.texture_offset[0] = 0.1f; }},
        {"its visibility mask", [](Still_view& v) { v.mesh.visibility_mask = 1; }},
        {"another material", [](Still_view& v) { v.mesh.material = nullptr; }},
        {"the texture came in", [](Still_view& v) { v.texture.loaded = 0; }},
        {"the full image came in",
         [](Still_view& v) { v.texture.full_texture = std::make_unique<Full_image>(); }},
        {"the vertices were edited for upload", [](Still_view& v) { v.mesh.draw_state.vertex_dirty = 1; }},
        {"the camera moved", [](Still_view& v) { v.context.camera.frame.o.z = 2.0f; }},
        {"the viewport", [](Still_view& v) { v.context.viewport.width = 640; }},
        {"the clear colour", [](Still_view& v) { v.context.clear_colour = 0xFF102030; }},
        {"the ambient light", [](Still_view& v) { v.context.ambient_colour.x = 0.5f; }},
        {"the sun", [](Still_view& v) { v.light.direction[0] = 1.0f; }},
        {"the fog", [](Still_view& v) { v.settings.fog_end = 300.0f; }},
        {"one item more", [](Still_view& v) { v.context.visible_items.push_back(&v.item); }},
        {"one item fewer", [](Still_view& v) { v.context.visible_items.clear(); }},
        {"one view fewer", [](Still_view& v) { v.contexts.clear(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A new scene for each entry keeps an earlier edit from hiding or causing the difference.
        Still_view v;
        const std::uint64_t before = v.signature();
        change.apply(v);
        EXPECT_NE(v.signature(), before);
    }
    // The geometry of a mesh drawn from a buffer rewritten each frame is read whole.
    Still_view v;
    // Set before the first signature is taken, so the flag itself is not what makes the two
    // differ, only the vertex data.
    v.mesh.draw_state.vertex_dynamic = 1;
    const std::uint64_t before = v.signature();
    v.mesh.vertices[2].colour = 0xFF0000FF;
    EXPECT_NE(v.signature(), before) << "a dynamic mesh's vertex colour";
    // A new baseline with the colour already changed, so the next check sees the position alone.
    const std::uint64_t coloured = v.signature();
    v.mesh.positions[1].current.y = 1.0f;
    EXPECT_NE(v.signature(), coloured) << "a dynamic mesh's vertex position";
}

// What changes with the clock alone never makes two frames equal.
TEST(Frame_signature, WhatMovesWithTimeAloneIsNeverStill) {
    // These entries are states, not edits between frames: each makes the scene one that can look
    // different without any of its lists changing.
    const std::vector<Change> moving = {
        {"water", [](Still_view& v) { v.shader.technique_name = "water_shader"; }},
        {"a time-animated shader", [](Still_view& v) { v.shader.flags = shader_time_animated; }},
        {"a flickering light", [](Still_view& v) { v.light.flicker_amount = 0.3f; }},
        {"an animated texture", [](Still_view& v) { v.texture.flags = texture_animation_mask; }},
        {"an image on its way", [](Still_view& v) { v.texture.ondemand_state = ondemand_queued; }},
        {"post effects", [](Still_view& v) { v.context.post_effects = 1; }},
    };
    for (const Change& change : moving) {
        SCOPED_TRACE(change.what);
        Still_view v;
        change.apply(v);
        // The change is already in place for both calls, so the two see identical data. They must
        // differ all the same, or a moving picture would be taken for a still one.
        const std::uint64_t first = v.signature();
        EXPECT_NE(v.signature(), first);
    }
}

// With the clock stopped (a paused screen) what moves with the clock alone stands still; an image on its
// way still changes the screen when it comes.
TEST(Frame_signature, AStoppedClockLeavesWhatMovesWithItStill) {
    // The flag beside each change says whether two signatures must agree while the clock is
    // stopped. Only the queued image is false, since its arrival does not wait for the clock.
    const std::vector<std::pair<Change, bool>> cases = {
        {{"water", [](Still_view& v) { v.shader.technique_name = "water_shader"; }}, true},
        {{"a time-animated shader", [](Still_view& v) { v.shader.flags = shader_time_animated; }}, true},
        {{"a flickering light", [](Still_view& v) { v.light.flicker_amount = 0.3f; }}, true},
        {{"an animated texture", [](Still_view& v) { v.texture.flags = texture_animation_mask; }}, true},
        {{"post effects", [](Still_view& v) { v.context.post_effects = 1; }}, true},
        {{"an image on its way", [](Still_view& v) { v.texture.ondemand_state = ondemand_queued; }}, false},
    };
    for (const auto& [change, still] : cases) {
        SCOPED_TRACE(change.what);
        Still_view v;
        change.apply(v);
        const std::uint64_t first = v.signature(true);
        // Comparing the result with the flag lets one line check both outcomes.
        EXPECT_EQ(v.signature(true) == first, still);
        // The same scene with the clock running, to show that it is the stopped clock that made it
        // still.
        EXPECT_NE(v.signature(), v.signature()) << "the clock running";
    }
}

// A view that draws into a texture, listed again with what it drew before, leaves the screen as it is.
TEST(Frame_signature, ATextureViewRedrawnAlikeLeavesTheScreenStill) {
    Still_view screen;
    Still_view shadow;
    qorTexture image;
    // A colour target is what makes this a view into a texture and not one on the screen.
    shadow.context.target_colour = &image;
    const std::uint64_t alone = screen.signature();
    // Still_view::signature passes only its own view, so the pair is given to frame_signature
    // directly.
    std::vector<Render_context*> both = {&screen.context, &shadow.context};
    const std::uint64_t first = frame_signature(both);
    EXPECT_NE(first, alone) << "the texture view draws for the first time";
    // An unchanged texture view drops out of the signature altogether, so the value returns to
    // that of the screen alone and not to first. This needs the call above, which is the one that
    // recorded what the view drew.
    EXPECT_EQ(frame_signature(both), alone) << "listed again with the same lists";
    EXPECT_EQ(screen.signature(), alone) << "not listed this frame";
    shadow.mesh.world_frame.o.y = 1.0f;
    // The remembered lists no longer match, so the view counts again although the screen's own
    // lists are untouched.
    EXPECT_NE(frame_signature(both), alone) << "it draws something else";
}
