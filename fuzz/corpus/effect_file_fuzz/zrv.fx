// The main effect of the program, in our effect-file form (see platform/gfx/Effect_file.h): GLSL 330
// grouped into the techniques the shaders of the resource packs name. The build makes "zrv_2a.fxo"
// and "zrv_2b.fxo" from this one file; the line "//@variant" below becomes the #define of each.
// A module may bring its own "zrv.fx" in this form.

@parameter vec4 vMaterialColor
@parameter vec4 vMaterialColor2
@parameter float fMaterialPower
@parameter vec4 vSpecularColor
@parameter vec4 vAmbientColor
@parameter vec4 vGroundAmbientColor
@parameter vec4 output_gamma
@parameter vec4 output_gamma_inv
@parameter float time_var
@parameter float fFogDensity
@sampler 2d diffuse_texture 2
@sampler 2d diffuse_texture_2 1
@sampler 2d specular_texture 3
@sampler 2d normal_texture 9
@sampler 2d env_texture 5
@sampler 2d shadowmap_texture 7
@sampler cube cubic_texture 4
@sampler 2d depth_texture 8
@sampler 2d screen_texture 6
@parameter bool use_depth_effects
@parameter float far_clip_Inv
@parameter vec4 vDepthRT_HalfPixel_ViewportSizeInv
@parameter float flora_detail
@parameter ivec4 iLightIndices
@parameter vec4 vLightPosDir 4
@parameter vec4 vLightDiffuse 4
@parameter vec4 vSkyLightDir
@parameter vec4 vSkyLightColor
@parameter vec4 vSunDir
@parameter vec4 vSunColor
@parameter vec4 vPointLightColor
@parameter float reflection_factor
@parameter float fShadowMapNextPixel
@parameter float fShadowMapSize
@parameter int iLightPointCount
@parameter mat4 matWorldViewProj
@parameter mat4 matWorldView
@parameter mat4 matViewProj
@parameter mat4 matWorld
@parameter mat4 matView
@parameter mat4 matSunViewProj
@parameter mat4 matWaterViewProj
@parameter mat4 matWaterWorldViewProj
@parameter mat4 matWorldArray 32
@parameter vec4 vCameraPos
@parameter vec4 texture_offset
@parameter float spec_coef
@parameter bool bUseMotionBlur
@parameter mat4 matMotionBlur
@parameter vec4 debug_vector

@shared
//@variant
// Light of a vertex: ambient, the sun and the point lights the draw names.
vec3 vertex_light(vec3 world_position, vec3 n) {
    vec3 light = vAmbientColor.rgb + max(dot(n, -vSunDir.xyz), 0.0) * vSunColor.rgb;
    for (int i = 0; i < 4; ++i) {
        if (i >= iLightPointCount) break;
        int k = clamp(iLightIndices[i], 0, 3);
        vec3 to_light = vLightPosDir[k].xyz - world_position;
        float d2 = max(dot(to_light, to_light), 1e-4);
        light += vLightDiffuse[k].rgb * max(dot(n, to_light * inversesqrt(d2)), 0.0) / d2;
    }
    return light;
}
// The share of light that reaches a point, from the sun's shadow map.
float sun_visibility(vec4 shadow_position) {
    vec3 p = shadow_position.xyz / max(shadow_position.w, 1e-6);
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
#ifdef PS_2A
    float lit = 0.0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            lit += texture(shadowmap_texture, uv + vec2(x, y) * fShadowMapNextPixel).r + 0.0015 >= p.z ? 0.25 : 0.0;
    return lit;
#else
    return texture(shadowmap_texture, uv).r + 0.0015 >= p.z ? 1.0 : 0.0;
#endif
}

@vertex vs_main
out vec4 v_colour;
out vec2 v_texcoord;
out vec4 v_shadow;
void main() {
    vec4 position = vec4(in_position, 1.0);
    gfx_set_position(MUL(position, matWorldViewProj));
    vec4 world = MUL(position, matWorld);
    vec3 n = normalize(MUL(vec4(in_normal, 0.0), matWorld).xyz + vec3(0.0, 0.0, 1e-6));
    v_colour = in_colour * vMaterialColor * vec4(vertex_light(world.xyz, n), 1.0);
    v_texcoord = in_texcoord + texture_offset.xy;
    v_shadow = MUL(world, matSunViewProj);
}

@vertex vs_skin
out vec4 v_colour;
out vec2 v_texcoord;
out vec4 v_shadow;
void main() {
    mat4 skin = mat4(0.0);
    for (int i = 0; i < 4; ++i)
        skin += in_blend_weights[i] * matWorldArray[clamp(int(in_blend_indices[i]), 0, 31)];
    vec4 world = MUL(vec4(in_position, 1.0), skin);
    gfx_set_position(MUL(world, matViewProj));
    vec3 n = normalize(MUL(vec4(in_normal, 0.0), skin).xyz + vec3(0.0, 0.0, 1e-6));
    v_colour = in_colour * vMaterialColor * vec4(vertex_light(world.xyz, n), 1.0);
    v_texcoord = in_texcoord;
    v_shadow = MUL(world, matSunViewProj);
}

@vertex vs_unlit
out vec4 v_colour;
out vec2 v_texcoord;
out vec4 v_shadow;
void main() {
    gfx_set_position(MUL(vec4(in_position, 1.0), matWorldViewProj));
    v_colour = in_colour * vMaterialColor;
    v_texcoord = in_texcoord + texture_offset.xy;
    v_shadow = vec4(0.0);
}

@vertex vs_depth
out vec2 v_texcoord;
out float v_depth;
void main() {
    vec4 p = MUL(vec4(in_position, 1.0), matWorldViewProj);
    gfx_set_position(p);
    v_texcoord = in_texcoord;
    v_depth = p.z / max(p.w, 1e-6);
}

@vertex vs_depth_skin
out vec2 v_texcoord;
out float v_depth;
void main() {
    mat4 skin = mat4(0.0);
    for (int i = 0; i < 4; ++i)
        skin += in_blend_weights[i] * matWorldArray[clamp(int(in_blend_indices[i]), 0, 31)];
    vec4 p = MUL(MUL(vec4(in_position, 1.0), skin), matViewProj);
    gfx_set_position(p);
    v_texcoord = in_texcoord;
    v_depth = p.z / max(p.w, 1e-6);
}

@fragment ps_main
in vec4 v_colour;
in vec2 v_texcoord;
in vec4 v_shadow;
void main() {
    gfx_output(texture(diffuse_texture, v_texcoord) * v_colour);
}

@fragment ps_main_shadow
in vec4 v_colour;
in vec2 v_texcoord;
in vec4 v_shadow;
void main() {
    vec4 c = texture(diffuse_texture, v_texcoord) * v_colour;
    float shade = mix(0.6, 1.0, sun_visibility(v_shadow));
    gfx_output(vec4(c.rgb * shade, c.a));
}

@fragment ps_main_hdr
in vec4 v_colour;
in vec2 v_texcoord;
in vec4 v_shadow;
void main() {
    // The scene target holds light above 1; the post effects bring it back.
    vec4 c = texture(diffuse_texture, v_texcoord) * v_colour;
    gfx_output(vec4(c.rgb * mix(0.6, 1.0, sun_visibility(v_shadow)), c.a));
}

@fragment ps_depth
in vec2 v_texcoord;
in float v_depth;
void main() {
    gfx_output(vec4(v_depth, v_depth, v_depth, 1.0));
}

@fragment ps_depth_alphatested
in vec2 v_texcoord;
in float v_depth;
void main() {
    gfx_output(vec4(v_depth, v_depth, v_depth, texture(diffuse_texture, v_texcoord).a));
}

@fragment ps_character_shadow
in vec2 v_texcoord;
in float v_depth;
void main() {
    gfx_output(vec4(0.0, 0.0, 0.0, vMaterialColor.a));
}

// Each technique with its sun-shadow variants (_SHDW, and _SHDWNVIDIA for hardware depth compares) and
// its high-dynamic-range variant (_HDR).
@technique def_shader vs_main ps_main
@technique def_shader_SHDW vs_main ps_main_shadow
@technique def_shader_SHDWNVIDIA vs_main ps_main_shadow
@technique def_shader_HDR vs_main ps_main_hdr
@technique skin_shader vs_skin ps_main
@technique skin_shader_SHDW vs_skin ps_main_shadow
@technique skin_shader_SHDWNVIDIA vs_skin ps_main_shadow
@technique skin_shader_HDR vs_skin ps_main_hdr
@technique sky_shader vs_unlit ps_main
@technique sky_shader_SHDW vs_unlit ps_main
@technique sky_shader_SHDWNVIDIA vs_unlit ps_main
@technique sky_shader_HDR vs_unlit ps_main
@technique ui_shader vs_unlit ps_main
@technique ui_shader_SHDW vs_unlit ps_main
@technique ui_shader_SHDWNVIDIA vs_unlit ps_main
@technique ui_shader_HDR vs_unlit ps_main
@technique shadow_shader vs_main ps_main
@technique shadow_shader_SHDW vs_main ps_main_shadow
@technique shadow_shader_SHDWNVIDIA vs_main ps_main_shadow
@technique shadow_shader_HDR vs_main ps_main_hdr
@technique flora_shader vs_main ps_main
@technique flora_shader_SHDW vs_main ps_main_shadow
@technique flora_shader_SHDWNVIDIA vs_main ps_main_shadow
@technique flora_shader_HDR vs_main ps_main_hdr
@technique render_to_depth_shader vs_depth ps_depth
@technique render_to_depth_shader_SHDW vs_depth ps_depth
@technique render_to_depth_shader_SHDWNVIDIA vs_depth ps_depth
@technique render_to_depth_shader_HDR vs_depth ps_depth
@technique render_to_depth_biased_shader vs_depth ps_depth
@technique render_to_depth_biased_shader_SHDW vs_depth ps_depth
@technique render_to_depth_biased_shader_SHDWNVIDIA vs_depth ps_depth
@technique render_to_depth_biased_shader_HDR vs_depth ps_depth
@technique render_character_shadow vs_depth ps_character_shadow
@technique render_character_shadow_SHDW vs_depth ps_character_shadow
@technique render_character_shadow_SHDWNVIDIA vs_depth ps_character_shadow
@technique render_character_shadow_HDR vs_depth ps_character_shadow
@technique render_to_light_depth_shader vs_depth ps_depth
@technique render_to_light_depth_shader_SHDW vs_depth ps_depth
@technique render_to_light_depth_shader_SHDWNVIDIA vs_depth ps_depth
@technique render_to_light_depth_shader_HDR vs_depth ps_depth
@technique earlyz_normal_solid_shader vs_depth ps_depth
@technique earlyz_normal_solid_shader_SHDW vs_depth ps_depth
@technique earlyz_normal_solid_shader_SHDWNVIDIA vs_depth ps_depth
@technique earlyz_normal_solid_shader_HDR vs_depth ps_depth
@technique earlyz_normal_alphatested_shader vs_depth ps_depth_alphatested
@technique earlyz_normal_alphatested_shader_SHDW vs_depth ps_depth_alphatested
@technique earlyz_normal_alphatested_shader_SHDWNVIDIA vs_depth ps_depth_alphatested
@technique earlyz_normal_alphatested_shader_HDR vs_depth ps_depth_alphatested
@technique render_to_depth_skin_shader vs_depth_skin ps_depth
@technique render_to_depth_skin_shader_SHDW vs_depth_skin ps_depth
@technique render_to_depth_skin_shader_SHDWNVIDIA vs_depth_skin ps_depth
@technique render_to_depth_skin_shader_HDR vs_depth_skin ps_depth
@technique render_character_shadow_with_skin vs_depth_skin ps_character_shadow
@technique render_character_shadow_with_skin_SHDW vs_depth_skin ps_character_shadow
@technique render_character_shadow_with_skin_SHDWNVIDIA vs_depth_skin ps_character_shadow
@technique render_character_shadow_with_skin_HDR vs_depth_skin ps_character_shadow
@technique render_to_light_depth_skin_shader vs_depth_skin ps_depth
@technique render_to_light_depth_skin_shader_SHDW vs_depth_skin ps_depth
@technique render_to_light_depth_skin_shader_SHDWNVIDIA vs_depth_skin ps_depth
@technique render_to_light_depth_skin_shader_HDR vs_depth_skin ps_depth
@technique earlyz_skinned_solid_shader vs_depth_skin ps_depth
@technique earlyz_skinned_solid_shader_SHDW vs_depth_skin ps_depth
@technique earlyz_skinned_solid_shader_SHDWNVIDIA vs_depth_skin ps_depth
@technique earlyz_skinned_solid_shader_HDR vs_depth_skin ps_depth
@technique earlyz_skinned_alphatested_shader vs_depth_skin ps_depth_alphatested
@technique earlyz_skinned_alphatested_shader_SHDW vs_depth_skin ps_depth_alphatested
@technique earlyz_skinned_alphatested_shader_SHDWNVIDIA vs_depth_skin ps_depth_alphatested
@technique earlyz_skinned_alphatested_shader_HDR vs_depth_skin ps_depth_alphatested
