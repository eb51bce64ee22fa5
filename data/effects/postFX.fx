// The post effects of the main 3D view, in our effect-file form (see platform/gfx/Effect_file.h): the
// HDR chain (conversion, luminance with automatic exposure, bright pass, blur), depth of field, the
// final passes that write the back buffer with gamma, and a plain colour for screen tints. The engine
// defines postfxTonemapOp, postfxParams1, postfxParams2 and postfxParams3 from the module's postfx.txt
// set, and PS_2_X for the device's pixel shaders.

@sampler 2d postFX_texture0 0
@sampler 2d postFX_texture1 1
@sampler 2d postFX_texture2 2
@sampler 2d postFX_texture3 3
@sampler 2d postFX_texture4 4
@parameter vec4 g_HalfPixel_ViewportSizeInv
@parameter float g_HDR_frameTime
@parameter float g_DOF_Focus
@parameter float g_DOF_Range
@parameter vec4 output_gamma
@parameter vec4 output_gamma_inv
@parameter vec4 postfx_editor_vector 4
@parameter vec4 color_value

@shared
#define float4 vec4
#ifndef postfxTonemapOp
#define postfxTonemapOp 0
#endif
#ifndef postfxParams1
#define postfxParams1 vec4(128.0, 1.0, 1.0, 1.0)
#endif
#ifndef postfxParams2
#define postfxParams2 vec4(1.0, 1.2, 1.1, 0.5)
#endif
#ifndef postfxParams3
#define postfxParams3 vec4(1.0, 1.0, 1.0, 1.0)
#endif
float luminance(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}
// Four taps around a texel, a texel apart (the size of the source is the target's doubled).
vec4 four_taps(sampler2D s, vec2 uv, out vec4 largest) {
    vec2 d = g_HalfPixel_ViewportSizeInv.xy;
    vec4 a = texture(s, uv + vec2(-d.x, -d.y)), b = texture(s, uv + vec2(d.x, -d.y));
    vec4 c = texture(s, uv + vec2(-d.x, d.y)), e = texture(s, uv + vec2(d.x, d.y));
    largest = max(max(a, b), max(c, e));
    return (a + b + c + e) * 0.25;
}
vec3 blur_along(sampler2D s, vec2 uv, vec2 step) {
    const float w[5] = float[5](0.227, 0.194, 0.121, 0.054, 0.016);
    vec3 sum = texture(s, uv).rgb * w[0];
    for (int i = 1; i < 5; ++i)
        sum += (texture(s, uv + step * float(i)).rgb + texture(s, uv - step * float(i)).rgb) * w[i];
    return sum;
}
// How far out of focus a point is (0 sharp, 1 fully blurred), from its depth over the far distance.
float blur_amount(float depth) {
    return clamp(abs(depth - g_DOF_Focus) / max(g_DOF_Range, 1e-5), 0.0, 1.0);
}
vec3 tone_map(vec3 c, float exposure) {
    c *= exposure;
    if (postfxTonemapOp == 1) return c / (vec3(1.0) + c);
    if (postfxTonemapOp == 2) return vec3(1.0) - exp(-c);
    return min(c, vec3(1.0));
}
// The final pass: scene, bloom of the HDR modes, exposure of the smoothed luminance, depth of field
// and output gamma.
vec4 final_colour(vec2 uv, bool dof, int mode, bool autoexp) {
    vec3 c = texture(postFX_texture0, uv).rgb;
    if (dof) {
        float amount = blur_amount(texture(postFX_texture4, uv).r);
        c = mix(c, texture(postFX_texture3, uv).rgb, amount);
    }
    if (mode > 0) {
        float exposure = postfxParams2.x;
        if (autoexp) {
            float average = max(texture(postFX_texture2, vec2(0.5)).r, 0.02);
            exposure *= postfxParams2.w / average;
        }
        c = tone_map(c + texture(postFX_texture1, uv).rgb * postfxParams2.y * (mode == 2 ? 1.2 : 1.0), exposure);
    }
    c = pow(max(c, vec3(0.0)), vec3(2.2) * output_gamma_inv.rgb);
    return vec4(c, 1.0);
}

@vertex vs_quad
out vec2 v_uv;
void main() {
    gfx_set_position(vec4(in_position.xy, 0.0, 1.0));
    v_uv = vec2(in_texcoord.x, 1.0 - in_texcoord.y);
}

@fragment ps_convert
in vec2 v_uv;
void main() {
    gfx_output(vec4(texture(postFX_texture4, v_uv).rgb, 1.0));
}

@fragment ps_average
in vec2 v_uv;
void main() {
    vec4 largest;
    vec4 c = four_taps(postFX_texture0, v_uv, largest);
    gfx_output(vec4(luminance(c.rgb), luminance(largest.rgb), 0.0, 1.0));
}

@fragment ps_average_max
in vec2 v_uv;
void main() {
    vec4 largest;
    vec4 c = four_taps(postFX_texture0, v_uv, largest);
    gfx_output(vec4(c.r, largest.g, 0.0, 1.0));
}

@fragment ps_smooth
in vec2 v_uv;
void main() {
    // This frame's measurement eased into the one before, at a pace of the frame time.
    vec4 now = texture(postFX_texture0, vec2(0.5));
    vec4 before = texture(postFX_texture4, vec2(0.5));
    gfx_output(mix(before, now, clamp(g_HDR_frameTime * postfxParams3.x, 0.0, 1.0)));
}

@fragment ps_bright
in vec2 v_uv;
void main() {
    vec3 c = texture(postFX_texture0, v_uv).rgb;
    gfx_output(vec4(max(c - vec3(postfxParams2.z * 0.7), vec3(0.0)), 1.0));
}

@fragment ps_bright_luminance
in vec2 v_uv;
void main() {
    vec3 c = texture(postFX_texture0, v_uv).rgb;
    float average = max(texture(postFX_texture4, vec2(0.5)).r, 0.02);
    gfx_output(vec4(max(c / average * 0.5 - vec3(postfxParams2.z * 0.7), vec3(0.0)), 1.0));
}

@fragment ps_blur_x
in vec2 v_uv;
void main() {
    gfx_output(vec4(blur_along(postFX_texture0, v_uv, vec2(g_HalfPixel_ViewportSizeInv.z, 0.0)), 1.0));
}

@fragment ps_blur_y
in vec2 v_uv;
void main() {
    gfx_output(vec4(blur_along(postFX_texture0, v_uv, vec2(0.0, g_HalfPixel_ViewportSizeInv.w)), 1.0));
}

@fragment ps_dof
in vec2 v_uv;
void main() {
    vec3 c = 0.5 * (blur_along(postFX_texture0, v_uv, vec2(g_HalfPixel_ViewportSizeInv.z * 2.0, 0.0)) +
                    blur_along(postFX_texture0, v_uv, vec2(0.0, g_HalfPixel_ViewportSizeInv.w * 2.0)));
    gfx_output(vec4(c, 1.0));
}

@fragment ps_true_colour
in vec2 v_uv;
void main() {
    gfx_output(color_value);
}

@fragment ps_final_0_0_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, false, 0, false));
}

@fragment ps_final_0_1_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, false, 1, false));
}

@fragment ps_final_0_1_1
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, false, 1, true));
}

@fragment ps_final_0_2_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, false, 2, false));
}

@fragment ps_final_0_2_1
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, false, 2, true));
}

@fragment ps_final_1_0_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, true, 0, false));
}

@fragment ps_final_1_1_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, true, 1, false));
}

@fragment ps_final_1_1_1
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, true, 1, true));
}

@fragment ps_final_1_2_0
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, true, 2, false));
}

@fragment ps_final_1_2_1
in vec2 v_uv;
void main() {
    gfx_output(final_colour(v_uv, true, 2, true));
}

@technique postFX_Convert_FP2I vs_quad ps_convert
@technique postFX_Average vs_quad ps_average
@technique postFX_AverageAvgMax vs_quad ps_average_max
@technique postFX_AverageAvgMax_Smooth vs_quad ps_smooth
@technique postFX_brightPass vs_quad ps_bright
@technique postFX_brightPass_WithLuminance vs_quad ps_bright_luminance
@technique postFX_blurX vs_quad ps_blur_x
@technique postFX_blurY vs_quad ps_blur_y
@technique postFX_DofBlurLDR_Depth vs_quad ps_dof
@technique postFX_DofBlurHDR_Depth vs_quad ps_dof
@technique postFX_TrueColor vs_quad ps_true_colour
@technique postFX_final_0_0_0 vs_quad ps_final_0_0_0
@technique postFX_final_0_1_0 vs_quad ps_final_0_1_0
@technique postFX_final_0_1_1 vs_quad ps_final_0_1_1
@technique postFX_final_0_2_0 vs_quad ps_final_0_2_0
@technique postFX_final_0_2_1 vs_quad ps_final_0_2_1
@technique postFX_final_1_0_0 vs_quad ps_final_1_0_0
@technique postFX_final_1_1_0 vs_quad ps_final_1_1_0
@technique postFX_final_1_1_1 vs_quad ps_final_1_1_1
@technique postFX_final_1_2_0 vs_quad ps_final_1_2_0
@technique postFX_final_1_2_1 vs_quad ps_final_1_2_1
