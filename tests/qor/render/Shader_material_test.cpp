/*
 * Follows shaders and materials from their records in a stream to the point where they can draw.
 * Records are read and written in text and binary form and checked against limits; then a shader's
 * flags, the device and the options decide whether it is usable, and resolve_shader looks for a
 * replacement when it is not. Later tests bind techniques to an effect, create pixel shaders, and
 * let texture loading or the render host start that work. Options, device capabilities and
 * effects_enabled are globals, which the tests change to reach each branch.
 */
#include "platform/gfx/Gfx_effect.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/qor/render/render_test_support.h"
#include "tests/support/test_support.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using Shaders = Render_test;

// A shader record as a pack holds it, in text form.
std::string shader_record(const char* name, std::uint32_t flags, int alternatives, int stages, int slot = 0) {
    // The flags are written as a signed number, the type they have in qorShader. As an example,
    // the arguments "bad_slot", 0, 0, 1, 5 give the text "bad_slot 0 0 tech 0 1 5 4 2 0 ".
    std::string text = std::string(name) + " " + std::to_string(static_cast<std::int32_t>(flags)) +
                       " 0 tech " + std::to_string(alternatives) + " ";
    // These alternatives are never registered; reading a record only stores their names.
    for (int i = 0; i < alternatives; ++i)
        text += "alt" + std::to_string(i) + " ";
    text += std::to_string(stages) + " ";
    // Each stage takes four numbers, the texture slot first.
    for (int i = 0; i < stages; ++i)
        text += std::to_string(static_cast<std::uint32_t>(slot)) + " 4 2 0 ";
    return text;
}

void read_shader(qorShader& shader, const std::string& text) {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    shader.read(stream);
}

} // namespace

TEST_F(Shaders, RecordsRoundTripInTextAndBinaryForm) {
    // Registered with its extension but asked for without it below, so the records have to bridge
    // the difference.
    add_texture("bark.dds");
    add_texture("bark_n");
    qorShader shader;
    shader.name = "tree_shader";
    shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_skinned);
    shader.requirement_flags = requires_pixel_shaders;
    shader.technique_name = "tree";
    shader.alternative_count = 2;
    shader.alternatives[0] = "tree_simple";
    shader.alternatives[1] = "def_shader";
    shader.stage_count = 2;
    shader.stages[0] = {0, 4, 2, 16, 0};
    // A slot of -1 has to come back as -1 from both forms.
    shader.stages[1] = {-1, 1, 1, 0x100, 0};
    qorMaterial material;
    material.name = "bark";
    material.flags = 0x700;
    material.shader_name = "tree_shader";
    // Slot 1 is skipped on purpose, so that the records also carry an empty slot between two used
    // ones.
    material.textures[0] = resource_manager.get_texture("bark", false);
    material.textures[2] = resource_manager.get_texture("bark_n", false);
    material.specular_power = 12.5f;
    material.specular_red = 0.25f;

    std::unique_ptr<qorIO_Stream> streams[] = {std::make_unique<qorIO_text_stream>(),
                                               std::make_unique<qorIO_binary_stream>()};
    // The material follows the shader in the same stream, so each read must use up exactly what
    // its write produced; one field too many or too few would spoil the material.
    for (auto& stream : streams) {
        SCOPED_TRACE(stream->binary_form ? "binary" : "text");
        shader.write(*stream);
        material.write(*stream);
        // Reading goes on from the current position, so the stream has to go back to the start
        // after writing.
        stream->buffer.rewind();
        qorShader shader_back;
        qorMaterial material_back;
        shader_back.read(*stream);
        material_back.read(*stream);
        EXPECT_EQ(shader_back.name, "tree_shader");
        EXPECT_EQ(shader_back.flags, shader.flags);
        EXPECT_EQ(shader_back.requirement_flags, requires_pixel_shaders);
        EXPECT_EQ(shader_back.alternative_count, 2);
        EXPECT_EQ(shader_back.alternatives[1], "def_shader");
        EXPECT_EQ(shader_back.stage_count, 2);
        EXPECT_EQ(shader_back.stages[0].texcoord_mode, 16);
        EXPECT_EQ(shader_back.stages[1].texture_slot, -1);
        EXPECT_EQ(material_back.textures[0], material.textures[0]);
        // An empty slot is written as "none" and read back as null, without a lookup or a warning.
        EXPECT_EQ(material_back.textures[1], nullptr);
        EXPECT_EQ(material_back.textures[2], material.textures[2]);
        EXPECT_EQ(material_back.specular_power, 12.5f);
        EXPECT_EQ(material_back.specular_red, 0.25f);
    }
    // A texture registered with its extension is written without it.
    qorIO_text_stream text;
    material.write(text);
    // The flags 0x700 appear as decimal 1792, followed by the shader name, five texture names and
    // four numbers, the first of them the specular power.
    EXPECT_EQ(std::string(text.buffer.c_str()),
              "bark 1792 tree_shader bark none bark_n none none 12.500000 0.250000 0.000000 0.000000 ");
    EXPECT_TRUE(boxes_shown().empty());
}

TEST_F(Shaders, MaterialRecordWithAMissingTextureWarnsAndLinksTheFallBack) {
    qorTexture* cursor = add_texture("cursor");
    qorIO_text_stream stream;
    // No shader of this name is registered here, so reading a material must keep the name and
    // leave the shader to be resolved later.
    stream.buffer = "wood 0 def_shader lost none none none none 1 1 1 1";
    qorMaterial material;
    material.read(stream);
    EXPECT_EQ(material.textures[0], cursor);
    EXPECT_EQ(boxes_shown(), std::vector<std::string>{"get_object failed for texture: lost"});
}

TEST_F(Shaders, RecordCountsBeyondTheLimitsStopTheProgram) {
    qorShader ok;
    // Three alternatives, four stages and slot 4 are the highest values accepted; each read below
    // goes one beyond a single limit.
    read_shader(ok, shader_record("edge", 0, 3, 4, 4));
    EXPECT_EQ(ok.alternative_count, 3);
    EXPECT_EQ(ok.stage_count, 4);

    qorShader shader;
    EXPECT_EQ(fatal_text([&] { read_shader(shader, shader_record("many_alts", 0, 4, 0)); }),
              "Number of elternatives exceeds 3 for material many_alts.");
    EXPECT_EQ(fatal_text([&] { read_shader(shader, shader_record("many_stages", 0, 0, 5)); }),
              "Number of stages exceeds 4 for material many_stages.");
    EXPECT_EQ(fatal_text([&] { read_shader(shader, shader_record("bad_slot", 0, 0, 1, 5)); }),
              "Invalid texture slot 5 in stage 0 of shader bad_slot in file ");
}

TEST_F(Shaders, SkinnedShaderLosesTheInstancingFlagWithAWarning) {
    qorShader skinned, plain;
    read_shader(skinned, shader_record("skin", shader_skinned | shader_hlsl | shader_uses_instancing, 0, 0));
    // Only the instancing flag is removed, and the shader stays skinned.
    EXPECT_FALSE(skinned.has_flag(shader_uses_instancing));
    EXPECT_TRUE(skinned.has_flag(shader_skinned));
    read_shader(plain, shader_record("flora", shader_hlsl | shader_uses_instancing, 0, 0));
    EXPECT_TRUE(plain.has_flag(shader_uses_instancing));
    // A single box: the second shader is not skinned, so it keeps the flag without a warning.
    EXPECT_EQ(
        boxes_shown(),
        std::vector<std::string>{
            "Only non-skinned HLSL shaders could have qor_shf_uses_instancing flag, it will be ignored!"});
}

TEST_F(Shaders, UsabilityFollowsTheEffectPathTheDeviceAndTheOptions) {
    // Each case names one condition; set_up changes the global options or capabilities on top of
    // the common start in the loop below.
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t requirements;
        std::function<void()> set_up;
        bool usable;
    };
    const Case cases[] = {
        {"effect shader with effects", shader_hlsl, 0, [] {}, true},
        {"effect shader without effects", shader_hlsl, 0, [] { effects_enabled = false; }, false},
        {"fixed-function shader with effects", 0, 0, [] {}, false},
        {"fixed-function shader without effects", 0, 0, [] { effects_enabled = false; }, true},
        {"never usable 0x4000", shader_hlsl | 0x4000, 0, [] {}, false},
        {"never usable 0x10000", shader_hlsl | 0x10000, 0, [] {}, false},
        {"quality 1 needed, quality 0", shader_hlsl, requires_shader_quality_1,
         [] { render_options.shader_quality = 0; }, false},
        {"quality 1 needed, quality 1", shader_hlsl, requires_shader_quality_1,
         [] { render_options.shader_quality = 1; }, true},
        {"extended ps2 needed, caps lacking", shader_hlsl, requires_extended_ps2, [] {}, false},
        {"extended ps2 needed, 32 temporaries", shader_hlsl, requires_extended_ps2,
         [] {
             // With no limit on texture instructions, 32 temporaries are enough without the other
             // features.
             render_device_caps.no_texture_instruction_limit = true;
             render_device_caps.pixel_shader_temporaries = 32;
         },
         true},
        {"extended ps2 needed, quality 1", shader_hlsl, requires_extended_ps2,
         [] {
             // The capabilities are the same as in the case before, so the shader quality of 1
             // alone makes the shader unusable.
             render_device_caps.no_texture_instruction_limit = true;
             render_device_caps.pixel_shader_temporaries = 32;
             render_options.shader_quality = 1;
         },
         false},
        {"extended ps2 by the full feature set", shader_hlsl, requires_extended_ps2,
         [] {
             // The second way to qualify: 22 temporaries are enough when all five features are
             // present.
             auto& c = render_device_caps;
             c.arbitrary_swizzle = c.gradient_instructions = c.predication = c.no_dependent_read_limit =
                 c.no_texture_instruction_limit = true;
             c.pixel_shader_temporaries = 22;
         },
         true},
        {"instancing, option off", shader_hlsl | shader_uses_instancing, 0, [] {}, false},
        {"instancing, option on", shader_hlsl | shader_uses_instancing, 0,
         [] { render_options.use_instancing = 1; }, true},
        {"instancing, vertex shaders 2.0", shader_hlsl | shader_uses_instancing, 0,
         [] {
             // The option is on, so the refusal comes from vertex shader version 2.0; the case
             // before passes with 3.0.
             render_options.use_instancing = 1;
             render_device_caps.vertex_shader_version = 2 * 256;
         },
         false},
        {"pixel shaders needed, option off", 0, requires_pixel_shaders,
         [] {
             // A shader without the effect flag is usable only with effects off, so they are
             // switched off here to leave the option as the reason for the refusal.
             effects_enabled = false;
             render_options.use_pixel_shaders = 0;
         },
         false},
        {"pixel shaders needed, version 1.0", 0, requires_pixel_shaders,
         [] {
             // Effects are off for the same reason as above, and 256 stands for version 1.0.
             effects_enabled = false;
             render_device_caps.pixel_shader_version = 256;
         },
         false},
        {"effect shader, vertex shaders off", shader_hlsl, 0, [] { render_options.use_vertex_shaders = 0; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case set, so that each case depends on its own set_up only.
        reset_render_hooks();
        // Versions hold the major number in the high byte, so 3 * 256 is 3.0. This goes before
        // set_up, which may lower it again.
        render_device_caps.vertex_shader_version = 3 * 256;
        render_device_caps.pixel_shader_version = 3 * 256;
        c.set_up();
        qorShader shader;
        shader.flags = static_cast<std::int32_t>(c.flags);
        shader.requirement_flags = static_cast<std::int32_t>(c.requirements);
        EXPECT_EQ(shader.is_usable(), c.usable);
    }
}

TEST_F(Shaders, VertexFormatFollowsTheFlags) {
    // The special format wins over everything else. Skinning counts only for effect shaders, which
    // start at 1 and add 1 for normal mapping and 2 for skinning, so both together give 4.
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0},
        {shader_skinned, 0},
        {shader_special_vertex_format, 5},
        {shader_hlsl | shader_special_vertex_format | shader_skinned, 5},
        {shader_hlsl, 1},
        {shader_hlsl | shader_normal_mapped, 2},
        {shader_hlsl | shader_skinned, 3},
        {shader_hlsl | shader_skinned | shader_normal_mapped, 4},
    };
    for (const auto& [flags, format] : cases) {
        qorShader shader;
        shader.flags = static_cast<std::int32_t>(flags);
        EXPECT_EQ(shader.vertex_format(), format) << std::hex << flags;
    }
}

TEST_F(Shaders, ResolutionTriesTheShaderItsAlternativesThenTheirAlternativesThenTheDefault) {
    qorShader* def = add_shader("def_shader", shader_hlsl);
    qorShader* def_ffp = add_shader("def_shader_ffp", 0);
    // Usable as it stands while effects are on. Without them its first alternative is never
    // usable, so the second one must be taken.
    qorShader* bump = add_shader("bump", shader_hlsl, {"bump_ffp", "plain_ffp"});
    add_shader("bump_ffp", 0x4000);
    qorShader* plain_ffp = add_shader("plain_ffp", 0);
    // Neither this shader nor "middle" is ever usable, so the answer lies two steps down, at
    // "leaf".
    qorShader* deep = add_shader("deep", 0x10000, {"middle"});
    add_shader("middle", 0x10000, {"leaf"});
    qorShader* leaf = add_shader("leaf", shader_hlsl);
    add_shader("lost", 0x10000, {"lost_too"});
    add_shader("lost_too", 0x10000);
    // The two name each other as alternatives, so the search must come to an end by itself and
    // settle on the default.
    add_shader("circle_a", 0x10000, {"circle_b"});
    add_shader("circle_b", 0x10000, {"circle_a"});
    // An alternative that is not registered is an error in the data and stops the program, instead
    // of leading to the default.
    add_shader("wrong_alt", 0x10000, {"not_there"});

    EXPECT_EQ(resource_manager.resolve_shader("bump"), bump);
    EXPECT_EQ(resource_manager.resolve_shader("deep"), leaf);
    EXPECT_EQ(resource_manager.resolve_shader("lost"), def);
    EXPECT_EQ(resource_manager.resolve_shader("circle_a"), def);
    effects_enabled = false;
    EXPECT_EQ(resource_manager.resolve_shader("bump"), plain_ffp)
        << "first usable fixed-function alternative";
    // The default depends on the mode: "leaf" needs effects and has no alternatives, so with
    // effects off def_shader_ffp is taken in place of def_shader.
    EXPECT_EQ(resource_manager.resolve_shader("leaf"), def_ffp);
    (void)deep;
    EXPECT_EQ(fatal_text([] { resource_manager.resolve_shader("wrong_alt"); }),
              "get_shader failed for: not_there");
    EXPECT_EQ(fatal_text([] { resource_manager.resolve_shader("nothing"); }),
              "get_shader failed for: nothing");
}

TEST_F(Shaders, MissingDefaultShaderIsFatal) {
    // Present but of no help: with effects on only def_shader counts as the default.
    add_shader("def_shader_ffp", 0);
    add_shader("odd", 0x10000);
    EXPECT_EQ(fatal_text([] { resource_manager.resolve_shader("odd"); }),
              "get_shader failed for: def_shader");
}

TEST_F(Shaders, TechniqueVariantsFallBackInTheirOrder) {
    // "water" lacks the NVIDIA and preshaded variants and "sky" lacks the plain shadow and HDR
    // ones, so between them each fall-back is used. "ghost" has no entry at all.
    platform::Recording_effect effect(
        {"water", "water_SHDW", "water_HDR", "sky", "sky_SHDWNVIDIA", "sky_PRESHADED"});
    auto value = [&](const char* name) { return effect.find_technique(name); };
    // Made first on purpose, since the first technique is the one that lends its handle to a
    // missing one.
    qorHLSLTechnique* water = resource_manager.get_technique("water");
    qorHLSLTechnique* sky = resource_manager.get_technique("sky");
    qorHLSLTechnique* ghost = resource_manager.get_technique("ghost");
    resource_manager.rebind_techniques(&effect);

    EXPECT_EQ(water->main, value("water"));
    EXPECT_EQ(water->shadow, value("water_SHDW"));
    EXPECT_EQ(water->shadow_nvidia, value("water_SHDW")) << "no _SHDWNVIDIA: the _SHDW one";
    EXPECT_EQ(water->preshaded, water->main);
    EXPECT_EQ(water->hdr, value("water_HDR"));
    // The flag is set only when a separate HDR variant was found; for "sky", hdr merely repeats
    // the main handle and the flags stay 0.
    EXPECT_EQ(water->flags, technique_has_hdr);
    EXPECT_EQ(sky->shadow, sky->main) << "no _SHDW: the main one";
    EXPECT_EQ(sky->shadow_nvidia, value("sky_SHDWNVIDIA"));
    EXPECT_EQ(sky->preshaded, value("sky_PRESHADED"));
    EXPECT_EQ(sky->hdr, sky->main);
    EXPECT_EQ(sky->flags, 0);
    EXPECT_EQ(ghost->main, water->main) << "a missing technique takes the first technique's";
    EXPECT_EQ(log_count("Unable to get technique with name ghost"), 1);

    // Resolved once until the handles are reset for a new effect.
    effect.lookups.clear();
    resource_manager.rebind_techniques(&effect);
    // Not even "ghost" is looked up again, so a name that failed is settled as well until the next
    // reset.
    EXPECT_TRUE(effect.lookups.empty());
    resource_manager.reset_techniques();
    // Handles belong to one effect, so they must be dropped before another effect is bound, or the
    // techniques would keep the old ones.
    EXPECT_EQ(water->main, platform::no_technique);
    EXPECT_EQ(water->resolved, 0);
}

TEST_F(Shaders, LoadingTexturesSetsUpShadersBindsTechniquesAndRelinksMaterials) {
    platform::Recording_effect effect({"simple", "simple_HDR"});
    // Hands the recorded effect to the manager, which asks the render host for the effect to bind
    // techniques to.
    struct Effect_host : Null_render_host {
        platform::Gfx_effect* effect = nullptr;
        platform::Gfx_effect* main_effect() override { return effect; }
    } host;
    host.effect = &effect;
    const Scoped_render_host scoped(host);
    add_shader("def_shader", shader_hlsl);
    qorShader* simple = add_shader("simple", shader_hlsl);
    qorShader* ffp = add_shader("ffp_only", 0);
    add_texture("grass");
    qorMaterial* material = add_material("grass", "simple");

    // An index of -1 stands for no single texture and runs the set-up of shaders, techniques and
    // materials along with the load.
    resource_manager.load_textures(1, resource_manager.module_folder, -1);
    ASSERT_NE(simple->technique, nullptr);
    EXPECT_EQ(simple->technique->main, effect.find_technique("simple"));
    EXPECT_EQ(simple->technique->flags, technique_has_hdr);
    // Only effect shaders get a technique; a fixed-function one keeps null.
    EXPECT_EQ(ffp->technique, nullptr);
    // The material knew its shader only by name until the load linked the two.
    EXPECT_EQ(material->shader, simple);
}

TEST_F(Shaders, PixelShadersAreMadeOnceAndTheirFailuresAreFatal) {
    platform::Recording_pixel_shader_factory factory;
    pixel_shader_factory = &factory;
    // These shaders lack the effect flag, so they would not be usable with effects on and set-up
    // would make nothing for them.
    effects_enabled = false;
    qorShader* water = add_shader("water_ps", shader_pixel_shader);
    // For a pixel shader the technique name serves as the name of the file to build it from.
    water->technique_name = "water.psh";
    // Never usable because of 0x10000, so set-up must not ask the factory for it.
    qorShader* unused = add_shader("other_ps", shader_pixel_shader | 0x10000);
    resource_manager.set_up_shaders();
    resource_manager.set_up_shaders();
    // Set-up ran twice, but a shader that already has its pixel shader is not built again.
    EXPECT_EQ(factory.requests, std::vector<std::string>{"water.psh"});
    EXPECT_NE(water->pixel_shader, nullptr);
    EXPECT_EQ(unused->pixel_shader, nullptr);

    // Assembling and creating can fail separately, and each failure has a message of its own.
    factory.refuse = {{"bad.psh", platform::Pixel_shader_result::assembly_failed},
                      {"worse.psh", platform::Pixel_shader_result::creation_failed}};
    qorShader* bad = add_shader("bad_ps", shader_pixel_shader);
    bad->technique_name = "bad.psh";
    // Called on the shader itself, so the failure is that of this shader and no other.
    EXPECT_EQ(fatal_text([&] { bad->set_up(); }), "Failed to assemble shader bad_ps from file");
    qorShader* worse = add_shader("worse_ps", shader_pixel_shader);
    worse->technique_name = "worse.psh";
    EXPECT_EQ(fatal_text([&] { worse->set_up(); }), "Failed to create pixel shader worse_ps");
    resource_manager.clear();
    // The manager releases the pixel shader it made, so clear has to run while the factory still
    // exists.
    EXPECT_EQ(factory.live_shaders, 0);
}

TEST_F(Shaders, DeviceWorkGoesToTheRenderHostsQueueWhenItHasOne) {
    struct Queueing_host : Null_render_host {
        std::vector<int> posted;
        int resets = 0;
        // Answering true tells the caller that the host has taken the work over, so the caller
        // must not do it again itself.
        bool post_device_work(int code, std::uintptr_t, int) override {
            posted.push_back(code);
            return true;
        }
        void request_device_reset() override { ++resets; }
    } host;
    const Scoped_render_host scoped(host);
    resource_manager.queue_rebind_techniques();
    resource_manager.queue_relink_materials_and_reset();
    // Code 10 stands for binding the techniques again, and 11 for linking the materials again with
    // a reset.
    EXPECT_EQ(host.posted, (std::vector<int>{10, 11}));
    // Posting alone does not reset anything; the request comes only when the posted work is
    // carried out.
    EXPECT_EQ(host.resets, 0);
    add_shader("def_shader", shader_hlsl);
    // Does directly what the host would do on reaching the queued work, and asks for exactly one
    // reset.
    execute_relink_materials_and_reset();
    EXPECT_EQ(host.resets, 1);
}
