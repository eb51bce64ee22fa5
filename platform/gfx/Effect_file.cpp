/*
 * Turns the text of an effect file into an Effect_source, and later turns that into the GLSL of
 * one stage at a time. The parser walks the text once, line by line: directives add declarations
 * or open a section, and other lines go to the open section. Techniques are linked to stage
 * indices only after that walk. The generator then writes a fixed prelude, the declared uniforms,
 * the shared text and the chosen stage's text, in that order. The two halves share only the
 * Effect_source, so the generator relies on the name, count and unit checks made by the parser.
 */
#include "platform/gfx/Effect_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace platform {
namespace {

// One row of the table that @parameter types are looked up in. The count is per array element, and
// integer also covers bool.
struct Type_info {
    const char* name;
    int floats;
    bool integer;
};
constexpr Type_info parameter_types[] = {{"float", 1, false}, {"vec2", 2, false},  {"vec3", 3, false},
                                         {"vec4", 4, false},  {"mat4", 16, false}, {"int", 1, true},
                                         {"ivec4", 4, true},  {"bool", 1, true}};
constexpr int max_array = 256;

// Names are pasted unquoted into generated GLSL, so only 1 to 63 ASCII letters, digits and
// underscores pass, with no leading digit. The gfx_ prefix is refused because the generated
// prelude declares its own names with it, and a file's uniform could otherwise collide with one of
// them.
bool valid_name(std::string_view s) {
    if (s.empty() || s.size() > 63) return false;
    if (s[0] >= '0' && s[0] <= '9') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    // GLSL keeps these for itself.
    return s.substr(0, 3) != "gl_" && s.substr(0, 4) != "gfx_" && s.find("__") == std::string_view::npos;
}

// Splits at blanks. The results are views into the caller's text, so they must not outlive it.
// Carriage return counts as a blank, so directives read the same in files with CRLF line ends.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        // Trailing blanks bring i to the end with nothing after them; the test keeps that from
        // adding an empty word, which would upset the word counts the directives check.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole word must be a number: from_chars stops at the first odd character, so "12x" leaves
// r.ptr short of the end and fails. Overflow fails through r.ec. Use v only when this returns
// true.
bool to_int(std::string_view s, int& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Gives the index of the first entry with that name, or -1. Indices are used as links because they
// stay valid when the vector grows.
int find(const std::vector<Effect_text>& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace

// Stops at the first fault, leaving in out whatever was read up to then, so use out only when the
// result is true. On success error is not touched. An empty text succeeds and gives an empty
// source.
bool parse_effect_file(std::string_view text, Effect_source& out, std::string& error) {
    out = Effect_source{};
    if (text.size() > max_effect_file_size) {
        error = "the file is larger than " + std::to_string(max_effect_file_size) + " bytes";
        return false;
    }
    if (text.find('\0') != std::string_view::npos) {
        error = "the file holds a zero byte";
        return false;
    }
    // The section that plain lines are appended to, or null when none is open. It points into out,
    // possibly at a vector element, so it has to be set again after each push_back to a stage
    // list, which may move the elements.
    Effect_text* section = nullptr;
    int line_number = 0;
    // Reads line_number when called, not when defined, so whoever calls it must have the right
    // line set. It returns false so that callers can fail in one statement.
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(line_number) + ": " + reason;
        return false;
    };
    // These two lists run parallel to out.techniques: entry i of each belongs to technique i. The
    // three must be pushed together.
    std::vector<std::pair<std::string, int>> technique_refs; // vertex and fragment names by technique
    std::vector<std::string> fragment_refs;
    // Texture units already taken, counted across 2d and cube samplers together.
    bool units[16] = {};
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // Steps over the newline. For "a\nb" pos goes 0, 2, 4 and the loop ends past the size of
        // 3; a newline at the very end of the file does not produce an extra empty line.
        pos = end + 1;
        ++line_number;
        // Only an '@' in the first column makes a directive; an indented one is ordinary text.
        if (line.empty() || line[0] != '@') {
            if (section) {
                section->text.append(line);
                // The newline was cut off with the line and is put back, so even a last line
                // without one ends properly and cannot run into what the generator appends next.
                section->text.push_back('\n');
                continue;
            }
            const auto w = words(line);
            if (!w.empty() && w[0].substr(0, 2) != "//") return fail("text before the first section");
            continue;
        }
        const auto w = words(line.substr(1));
        if (w.empty()) return fail("a directive without a name");
        const std::string_view directive = w[0];
        // Samplers and plain parameters sit in one list and become uniforms of the same program,
        // so a name must be unique across both.
        auto name_taken = [&](std::string_view name) {
            for (const auto& p : out.parameters)
                if (p.name == name) return true;
            return false;
        };
        if (directive == "parameter") {
            if (w.size() != 3 && w.size() != 4) return fail("@parameter takes a type, a name and a count");
            const Type_info* type = nullptr;
            for (const Type_info& t : parameter_types)
                if (w[1] == t.name) type = &t;
            if (!type) return fail("unknown parameter type \"" + std::string(w[1]) + "\"");
            if (!valid_name(w[2])) return fail("bad parameter name \"" + std::string(w[2]) + "\"");
            if (name_taken(w[2])) return fail("parameter \"" + std::string(w[2]) + "\" declared twice");
            int count = 1;
            // Without a fourth word the count stays 1, and writing 1 means the same: the generator
            // adds brackets only above 1.
            if (w.size() == 4 && (!to_int(w[3], count) || count < 1 || count > max_array))
                return fail("array count must be 1 to " + std::to_string(max_array));
            if (out.parameters.size() >= max_effect_names) return fail("too many parameters");
            out.parameters.push_back(
                Effect_parameter_decl{type->name, std::string(w[2]), count, -1, type->floats, type->integer});
        } else if (directive == "sampler") {
            int unit = -1;
            if (w.size() != 4) return fail("@sampler takes a kind, a name and a unit");
            if (w[1] != "2d" && w[1] != "cube") return fail("sampler kind must be 2d or cube");
            if (!valid_name(w[2])) return fail("bad sampler name \"" + std::string(w[2]) + "\"");
            if (name_taken(w[2])) return fail("parameter \"" + std::string(w[2]) + "\" declared twice");
            // The range test has to come before units is indexed with the number.
            if (!to_int(w[3], unit) || unit < 0 || unit > 15) return fail("texture unit must be 0 to 15");
            // As each unit can be taken once, a file can declare at most 16 samplers.
            if (units[unit]) return fail("texture unit " + std::to_string(unit) + " taken twice");
            units[unit] = true;
            out.parameters.push_back(Effect_parameter_decl{w[1] == "2d" ? "sampler2D" : "samplerCube",
                                                           std::string(w[2]), 1, unit, 0, false});
        } else if (directive == "shared") {
            if (w.size() != 1) return fail("@shared takes nothing");
            // first_line is 0 until @shared is met and at least 2 afterwards, so it doubles as the
            // mark that the section exists. The generator tests it the same way.
            if (out.shared.first_line) return fail("a second @shared section");
            section = &out.shared;
            section->first_line = line_number + 1;
        } else if (directive == "vertex" || directive == "fragment") {
            if (w.size() != 2 || !valid_name(w[1]))
                return fail("@" + std::string(directive) + " takes a name");
            // The two kinds have separate lists, so a vertex and a fragment stage may bear the
            // same name.
            auto& list = directive == "vertex" ? out.vertex_stages : out.fragment_stages;
            if (find(list, w[1]) >= 0) return fail("stage \"" + std::string(w[1]) + "\" defined twice");
            if (list.size() >= max_effect_names) return fail("too many stages");
            list.push_back(Effect_text{std::string(w[1]), {}, line_number + 1});
            // Taken after the push_back, which may have moved the list's elements.
            section = &list.back();
        } else if (directive == "technique") {
            if (w.size() != 4 || !valid_name(w[1]))
                return fail("@technique takes a name, a vertex stage and a fragment stage");
            for (const auto& t : out.techniques)
                if (t.name == w[1]) return fail("technique \"" + std::string(w[1]) + "\" defined twice");
            if (out.techniques.size() >= max_effect_names) return fail("too many techniques");
            // The stage indices stay -1 until the loop after the walk looks the names up.
            out.techniques.push_back(Effect_technique_decl{std::string(w[1]), -1, -1, line_number});
            technique_refs.emplace_back(std::string(w[2]), line_number);
            fragment_refs.emplace_back(w[3]);
            // A technique closes the open section. Until another section starts, only blank lines
            // and "//" comments are accepted.
            section = nullptr;
        } else {
            return fail("unknown directive @" + std::string(directive));
        }
    }
    // Stages may be defined after the techniques that name them.
    for (std::size_t i = 0; i < out.techniques.size(); ++i) {
        Effect_technique_decl& t = out.techniques[i];
        // The walk has left line_number at the end of the file; setting it back makes fail name
        // the technique's own line.
        line_number = t.line;
        t.vertex = find(out.vertex_stages, technique_refs[i].first);
        t.fragment = find(out.fragment_stages, fragment_refs[i]);
        if (t.vertex < 0) return fail("no vertex stage \"" + technique_refs[i].first + "\"");
        if (t.fragment < 0) return fail("no fragment stage \"" + fragment_refs[i] + "\"");
    }
    return true;
}

namespace {

// The cast matters: isalnum is undefined for negative values, which a plain char holds for
// non-ASCII bytes on many platforms.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Every texture(NAME, ...) of a 2D sampler parameter becomes gfx_texture_2d(NAME, gfx_anisotropy[UNIT], ...).
std::string with_anisotropic_calls(const std::string& text, const Effect_source& source) {
    // A scan of the raw text, not a GLSL parser: macros are not expanded, and a call that does not
    // fit the pattern is left as it stands.
    static constexpr std::string_view call = "texture";
    std::string out;
    out.reserve(text.size());
    // Start of the input not yet written to out. Text between rewritten calls is copied through
    // unchanged.
    std::size_t copied = 0;
    // Goes on from just behind the match, not behind the call, so a call nested in the arguments
    // of another is rewritten too. A match inside the sampler's name has no '(' after it and is
    // passed over, so a rewrite never begins before copied.
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        // Skips names that merely end in the word, such as my_texture(.
        if (at > 0 && is_name_char(text[at - 1])) continue;
        std::size_t i = at + call.size();
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // Skips longer names such as textureLod and textureSize, where a letter follows instead of
        // a parenthesis.
        if (i >= text.size() || text[i] != '(') continue;
        std::size_t name_begin = ++i;
        while (name_begin < text.size() && std::isspace(static_cast<unsigned char>(text[name_begin])))
            ++name_begin;
        std::size_t name_end = name_begin;
        while (name_end < text.size() && is_name_char(text[name_end]))
            ++name_end;
        std::size_t comma = name_end;
        while (comma < text.size() && std::isspace(static_cast<unsigned char>(text[comma])))
            ++comma;
        // The first argument must be a bare name followed by a comma; an expression or an indexed
        // array is left alone.
        if (name_end == name_begin || comma >= text.size() || text[comma] != ',') continue;
        const std::string_view name(text.data() + name_begin, name_end - name_begin);
        // Cube samplers and names the file did not declare find no match and keep the built-in
        // call.
        const auto sampler = std::find_if(source.parameters.begin(), source.parameters.end(),
                                          [&](const Effect_parameter_decl& p) {
                                              return p.type == "sampler2D" && p.count == 1 && p.name == name;
                                          });
        if (sampler == source.parameters.end()) continue;
        out.append(text, copied, at - copied);
        out += "gfx_texture_2d(";
        out.append(name);
        // With diffuse on unit 3, "texture(diffuse, uv)" becomes "gfx_texture_2d(diffuse,
        // gfx_anisotropy[3], uv)". Whatever follows the comma is kept, so a bias argument reaches
        // the overload that takes one.
        out += ", gfx_anisotropy[" + std::to_string(sampler->unit) + "],";
        copied = comma + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// The probes along the footprint's longer axis, as many as its length over its width, at most the
// sampler's largest anisotropy; each a trilinear sample at the level of the longer axis over their
// count. The level is worked out once for all the probes (and, as the derivatives are, once a quad of
// pixels) and given to each. A footprint no longer than a texel is magnified: one probe, as a filter
// that is anisotropic in minification only takes. A sampler without anisotropy takes one probe too, at
// the level of the longer axis, the level its own filter picks: no branch to a plain sample, since a
// rasteriser that runs the pixels of a quad in lock step would pay for both sides of it at every call.
constexpr const char* anisotropic_sampling_source =
    "uniform float gfx_anisotropy[16];\n"
    "vec4 gfx_texture_2d_probes(sampler2D s, float most, vec2 uv, float bias) {\n"
    "    vec2 size = vec2(textureSize(s, 0));\n"
    "    vec2 dx = dFdx(uv), dy = dFdy(uv);\n"
    "    float lx = dot(dx * size, dx * size), ly = dot(dy * size, dy * size);\n"
    "    float longer2 = max(lx, ly);\n"
    "    float n = longer2 <= 1.0 ? 1.0 : clamp(ceil(sqrt(longer2 / max(min(lx, ly), 1e-16)) - 0.001), 1.0, "
    "max(most, 1.0));\n"
    "    float level = max(0.5 * log2(max(longer2, 1e-30)) - log2(n), -64.0) + bias;\n"
    "    vec2 step = (lx >= ly ? dx : dy) / n;\n"
    "    vec2 at = uv - step * (0.5 * n - 0.5);\n"
    "    vec4 sum = textureLod(s, at, level);\n"
    "    for (float i = 1.0; i < n; i += 1.0)\n"
    "        sum += textureLod(s, at + step * i, level);\n"
    "    return sum / n;\n"
    "}\n"
    "vec4 gfx_texture_2d(sampler2D s, float most, vec2 uv) {\n"
    "    return gfx_texture_2d_probes(s, most, uv, 0.0);\n"
    "}\n"
    // The bias counts for a plain sample only, as before.
    "vec4 gfx_texture_2d(sampler2D s, float most, vec2 uv, float bias) {\n"
    "    return gfx_texture_2d_probes(s, most, uv, most <= 1.0 ? bias : 0.0);\n"
    "}\n";

} // namespace

// The order of the pieces matters, as GLSL needs names declared before use: the file's text comes
// last and can use everything above it.
std::string effect_stage_source(const Effect_source& source, bool vertex, int stage,
                                const std::vector<std::pair<std::string, std::string>>& macros,
                                bool shader_anisotropy) {
    // GLSL allows nothing but blanks and comments ahead of #version, so this must stay first.
    std::string s = "#version 330 core\n";
    for (const auto& [name, value] : macros)
        s += "#define " + name + " " + value + "\n";
    // Lets the shared text, which goes into both stages, tell with #ifdef which one it is in.
    s += vertex ? "#define VERTEX_STAGE 1\n" : "#define FRAGMENT_STAGE 1\n";
    // Swapping the operands gives the row-vector product when the matrix's rows are stored as GLSL
    // columns. The parentheses keep arguments such as a + b whole.
    s += "#define MUL(v, m) ((m) * (v))\n";
    for (const Effect_parameter_decl& p : source.parameters) {
        s += "uniform " + p.type + " " + p.name;
        if (p.count > 1) s += "[" + std::to_string(p.count) + "]";
        s += ";\n";
    }
    if (vertex) {
        // gfx_set_position maps z = 0 to -w, z = w/2 to 0 and z = w to w. The clip plane is tested
        // against p before that change, so it must be given in the 0..w space. With clipping off
        // the distance is a constant 1, which cuts nothing away.
        s += "layout(location = 0) in vec3 in_position;\n"
             "layout(location = 1) in vec3 in_normal;\n"
             "layout(location = 2) in vec4 in_colour;\n"
             "layout(location = 3) in vec4 in_colour2;\n"
             "layout(location = 4) in vec2 in_texcoord;\n"
             "layout(location = 5) in vec3 in_tangent;\n"
             "layout(location = 6) in vec3 in_binormal;\n"
             "layout(location = 7) in vec4 in_blend_weights;\n"
             "layout(location = 8) in vec4 in_blend_indices;\n"
             "layout(location = 9) in vec3 in_instance1;\n"
             "layout(location = 10) in vec3 in_instance2;\n"
             "layout(location = 11) in vec3 in_instance3;\n"
             "layout(location = 12) in vec3 in_instance4;\n"
             "uniform vec4 gfx_clip_plane;\n"
             "uniform int gfx_clip_enabled;\n"
             "out float gfx_fog_depth;\n"
             // Direct3D clips depth to 0..w, GL to -w..w.
             "void gfx_set_position(vec4 p) {\n"
             "    gl_Position = vec4(p.x, p.y, 2.0 * p.z - p.w, p.w);\n"
             "    gfx_fog_depth = p.w;\n"
             "    gl_ClipDistance[0] = gfx_clip_enabled != 0 ? dot(p, gfx_clip_plane) : 1.0;\n"
             "}\n";
    } else {
        // gfx_output rounds alpha to a whole number from 0 to 255 (0.5 gives 128), so
        // gfx_alpha_ref must be on that scale for the equality tests to work. Functions 0 and 8
        // let every pixel pass, and 1 matches no case and discards all. Fog comes after the test
        // and leaves alpha alone; a factor of 1 keeps the colour. Linear fog from 10 to 50 at
        // depth 20 gives (50 - 20) / 40 = 0.75.
        s += "out vec4 gfx_colour;\n"
             "uniform int gfx_alpha_func;\n"
             "uniform float gfx_alpha_ref;\n"
             // The device's fog applies after the program, by the depth of the point, as the
             // fixed pipeline's does: 0 none, 1 exponential, 2 squared exponential, 3 linear.
             "in float gfx_fog_depth;\n"
             "uniform int gfx_fog_mode;\n"
             "uniform vec4 gfx_fog_colour;\n"
             "uniform vec3 gfx_fog_range;\n" // start, end, density
             "float gfx_fog_factor() {\n"
             "    float d = gfx_fog_depth;\n"
             "    if (gfx_fog_mode == 3) return clamp((gfx_fog_range.y - d) / max(gfx_fog_range.y - "
             "gfx_fog_range.x, 1e-6), 0.0, 1.0);\n"
             "    if (gfx_fog_mode == 1) return exp(-gfx_fog_range.z * d);\n"
             "    if (gfx_fog_mode == 2) return exp(-(gfx_fog_range.z * d) * (gfx_fog_range.z * d));\n"
             "    return 1.0;\n"
             "}\n"
             "void gfx_output(vec4 c) {\n"
             "    float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
             "    bool pass = gfx_alpha_func == 0 || gfx_alpha_func == 8 ||\n"
             "        (gfx_alpha_func == 2 && a < gfx_alpha_ref) || (gfx_alpha_func == 3 && a == "
             "gfx_alpha_ref) ||\n"
             "        (gfx_alpha_func == 4 && a <= gfx_alpha_ref) || (gfx_alpha_func == 5 && a > "
             "gfx_alpha_ref) ||\n"
             "        (gfx_alpha_func == 6 && a != gfx_alpha_ref) || (gfx_alpha_func == 7 && a >= "
             "gfx_alpha_ref);\n"
             "    if (!pass) discard;\n"
             "    if (gfx_fog_mode != 0) c.rgb = mix(gfx_fog_colour.rgb, c.rgb, gfx_fog_factor());\n"
             "    gfx_colour = c;\n"
             "}\n";
    }
    // The probes depend on dFdx and dFdy, which exist only in fragment shaders, so vertex stages
    // keep their plain calls.
    const bool anisotropic = shader_anisotropy && !vertex;
    // Must precede the rewritten text that calls it. For a footprint 8 texels by 2 and a limit of
    // 16, lx is 64 and ly is 4: n is 4 probes and the level is 3 - 2 = 1, while a limit of 2 gives
    // 2 probes at level 2.
    if (anisotropic) s += anisotropic_sampling_source;
    auto text = [&](const std::string& t) { return anisotropic ? with_anisotropic_calls(t, source) : t; };
    if (source.shared.first_line) {
        // In GLSL 3.30 the number given is that of the line following the directive, which is what
        // first_line holds.
        s += "#line " + std::to_string(source.shared.first_line) + " 0\n";
        s += text(source.shared.text);
    }
    const auto& list = vertex ? source.vertex_stages : source.fragment_stages;
    // An index out of range, such as the -1 of an unlinked technique, reports no error: the result
    // just lacks the stage's text.
    if (stage >= 0 && stage < static_cast<int>(list.size())) {
        s += "#line " + std::to_string(list[static_cast<std::size_t>(stage)].first_line) + " 0\n";
        s += text(list[static_cast<std::size_t>(stage)].text);
    }
    return s;
}

} // namespace platform
