/*
 * Checks how an effect text is parsed into parameters, stages and techniques, and how GLSL source
 * is put together from the result. parse_effect_file() fills an Effect_source or returns false
 * with an error, and effect_stage_source() then builds one stage from that source. The last test
 * takes the whole route from a file on disk through a recording device, and looks at which calls
 * the effect kept.
 */
#include "platform/gfx/Effect_file.h"
#include "platform/gfx/Gfx_effect.h"
#include "platform/gfx/Recording_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using namespace platform;

namespace {

const char* const small_effect = "// a test effect\n"
                                 "@parameter vec4 vColour\n"
                                 "@parameter mat4 matBones 32\n"
                                 "@sampler 2d diffuse 2\n"
                                 "@shared\n"
                                 "float half_of(float x) { return x * 0.5; }\n"
                                 "@technique plain vs ps\n"
                                 "@vertex vs\n"
                                 "void main() { gfx_set_position(vec4(in_position, 1.0)); }\n"
                                 "@fragment ps\n"
                                 "void main() { gfx_output(vColour); }\n";

} // namespace

TEST(Effect_file, ReadsParametersSamplersStagesAndTechniques) {
    Effect_source source;
    std::string error;
    ASSERT_TRUE(parse_effect_file(small_effect, source, error)) << error;
    // Samplers share the list with the parameters, so the two @parameter lines and the @sampler
    // line make three entries in file order.
    ASSERT_EQ(source.parameters.size(), 3u);
    EXPECT_EQ(source.parameters[1].name, "matBones");
    EXPECT_EQ(source.parameters[1].count, 32);
    // The size is counted per element: a mat4 has 16 floats, and the 32 matrices are held apart in
    // count.
    EXPECT_EQ(source.parameters[1].floats, 16);
    EXPECT_EQ(source.parameters[2].type, "sampler2D");
    EXPECT_EQ(source.parameters[2].unit, 2);
    ASSERT_EQ(source.techniques.size(), 1u);
    // Stages may follow the techniques that name them.
    EXPECT_EQ(source.techniques[0].vertex, 0);
    // Vertex and fragment stages are numbered in separate lists, so both indices are 0 here.
    EXPECT_EQ(source.techniques[0].fragment, 0);
    EXPECT_EQ(source.shared.first_line, 6);
    EXPECT_EQ(source.vertex_stages[0].first_line, 9);
}

TEST(Effect_file, StageSourceKeepsFileLinesAndMacros) {
    Effect_source source;
    std::string error;
    ASSERT_TRUE(parse_effect_file(small_effect, source, error));
    // The flag picks the vertex stage, the 0 its index in that list, and the pairs become #define
    // lines.
    const std::string vs = effect_stage_source(source, true, 0, {{"QUALITY", "2"}});
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // test. GLSL wants #version before everything else, which is why the macros follow it.
    EXPECT_EQ(vs.rfind("#version 330 core\n#define QUALITY 2\n", 0), 0u);
    EXPECT_NE(vs.find("uniform mat4 matBones[32];"), std::string::npos);
    EXPECT_NE(vs.find("uniform sampler2D diffuse;"), std::string::npos);
    // The #line directives make the GLSL compiler report errors with line numbers of the effect
    // file and not of the assembled source.
    EXPECT_NE(vs.find("#line 6 0\nfloat half_of"), std::string::npos);
    EXPECT_NE(vs.find("#line 9 0\nvoid main() { gfx_set_position"), std::string::npos);
    const std::string fs = effect_stage_source(source, false, 0, {});
    EXPECT_NE(fs.find("void gfx_output(vec4 c)"), std::string::npos);
    EXPECT_EQ(fs.find("in_position"), std::string::npos);
}

TEST(Effect_file, ShaderAnisotropyRoutesTheFragmentStagesTwoDimensionalSamples) {
    // The sampler names overlap on purpose: "diffuse" is the beginning of "diffuse_2", so a
    // rewrite that compared only prefixes would pick the wrong unit.
    const char* const effect =
        "@sampler 2d diffuse 2\n"
        "@sampler 2d diffuse_2 1\n"
        "@sampler cube sky 4\n"
        "@shared\n"
        "vec4 shared_sample(vec2 uv) { return texture( diffuse ,uv); }\n"
        "@vertex vs\n"
        "void main() { gfx_set_position(texture(diffuse, vec2(0.0))); }\n"
        "@fragment ps\n"
        "void main() { gfx_output(texture(diffuse_2, uv) + texture(sky, n) +\n"
        "    mytexture(diffuse, uv) + texture(vec2(0.0)) + texture(diffuse, uv, 1.0)); }\n"
        "@technique t vs ps\n";
    Effect_source source;
    std::string error;
    ASSERT_TRUE(parse_effect_file(effect, source, error)) << error;
    const std::string fs = effect_stage_source(source, false, 0, {}, true);
    // The index into gfx_anisotropy is the sampler's texture unit: diffuse on unit 2 gives [2] and
    // diffuse_2 on unit 1 gives [1]. Blanks around the sampler's name are dropped, and the text
    // from the next comma on is kept as written, so "texture( diffuse ,uv)" ends in ",uv)".
    const struct {
        const char* text;
        bool present;
    } cases[] = {
        {"uniform float gfx_anisotropy[16];", true},
        {"return gfx_texture_2d(diffuse, gfx_anisotropy[2],uv);", true},
        {"gfx_output(gfx_texture_2d(diffuse_2, gfx_anisotropy[1], uv)", true},
        {"texture(sky, n)", true},                                     // cube samplers keep theirs
        {"mytexture(diffuse, uv)", true},                              // another function's name
        {"texture(vec2(0.0))", true},                                  // no sampler named
        {"gfx_texture_2d(diffuse, gfx_anisotropy[2], uv, 1.0)", true}, // with a bias
        {"texture( diffuse ,uv)", false},
        {"+ texture(diffuse, uv, 1.0)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.find(c.text) != std::string::npos, c.present) << c.text;
    // The vertex stage has no derivatives: its calls stay; so do both stages without the option.
    EXPECT_NE(effect_stage_source(source, true, 0, {}, true).find("gfx_set_position(texture(diffuse, vec2"),
              std::string::npos);
    const std::string plain = effect_stage_source(source, false, 0, {});
    EXPECT_EQ(plain.find("gfx_texture_2d"), std::string::npos);
    EXPECT_NE(plain.find("texture(diffuse_2, uv)"), std::string::npos);
}

TEST(Effect_file, FaultsNameTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"void main() {}\n", "line 1: text before the first section"},
        {"\n@parameter vec5 x\n", "line 2: unknown parameter type \"vec5\""},
        {"@parameter vec4 gl_Position\n", "line 1: bad parameter name \"gl_Position\""},
        {"@parameter vec4 a\n@parameter float a\n", "line 2: parameter \"a\" declared twice"},
        {"@parameter mat4 bones 257\n", "line 1: array count must be 1 to 256"},
        {"@parameter mat4 bones -1\n", "line 1: array count must be 1 to 256"},
        {"@sampler 2d t 16\n", "line 1: texture unit must be 0 to 15"},
        {"@sampler 2d t 3\n@sampler cube u 3\n", "line 2: texture unit 3 taken twice"},
        {"@sampler 3d t 1\n", "line 1: sampler kind must be 2d or cube"},
        {"@vertex a\n@vertex a\n", "line 2: stage \"a\" defined twice"},
        {"@shared\n@shared\n", "line 2: a second @shared section"},
        {"@technique t vs\n", "line 1: @technique takes a name, a vertex stage and a fragment stage"},
        {"@vertex vs\n\n@technique t vs ps\n", "line 3: no fragment stage \"ps\""},
        {"@fragment ps\n@technique t vs ps\n", "line 2: no vertex stage \"vs\""},
        {"@pass\n", "line 1: unknown directive @pass"},
        {"@\n", "line 1: a directive without a name"},
    };
    for (const auto& c : cases) {
        Effect_source source;
        std::string error;
        EXPECT_FALSE(parse_effect_file(c.text, source, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A zero byte cut the C string above; say it with a view.
    Effect_source source;
    std::string error;
    // The length is given by hand because a plain C string would end at the zero: eight characters
    // for "@shared" and its newline, then the zero and the x make 10.
    EXPECT_FALSE(parse_effect_file(std::string_view("@shared\n\0x\n", 10), source, error));
    EXPECT_EQ(error, "the file holds a zero byte");
}

TEST(Effect_file, TooLargeAFileIsRefused) {
    Effect_source source;
    std::string error;
    // Blank lines alone are no fault, so one byte over the limit is what gets this text refused.
    const std::string huge(max_effect_file_size + 1, '\n');
    EXPECT_FALSE(parse_effect_file(huge, source, error));
    EXPECT_NE(error.find("larger than"), std::string::npos);
}

// A device that keeps no journal (the program's run without a GPU) makes effects that keep no record
// either: a long run would otherwise grow it by every parameter set in every frame.
TEST(Effect_file, EffectsOfADeviceWithoutJournalKeepNoCalls) {
    const std::string path = ::testing::TempDir() + "/recorded_effect.fx";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // create_effect() opens the file.
    std::ofstream(path) << small_effect;
    for (const bool journal : {true, false}) {
        Recording_render_device device;
        // The switch is set before the effect is created, so the effect can take it over from the
        // device.
        device.journal_enabled = journal;
        std::string error;
        std::unique_ptr<Gfx_effect> effect = device.create_effect(path.c_str(), {}, error);
        ASSERT_NE(effect, nullptr) << error;
        const Gfx_parameter colour = effect->find_parameter("vColour");
        ASSERT_TRUE(effect->set_technique(effect->find_technique("plain")));
        const float value[4] = {1, 2, 3, 4};
        effect->set_floats(colour, value, 4);
        effect->begin_pass(0);
        // The cast is unchecked and relies on this device creating Recording_effect objects.
        const auto& calls = static_cast<Recording_effect&>(*effect).calls;
        // The three calls are the technique, the floats and the pass; looking up names is not
        // recorded.
        EXPECT_EQ(calls.size(), journal ? 3u : 0u);
    }
}
