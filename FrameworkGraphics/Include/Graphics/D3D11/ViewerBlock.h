/*
 * Keeps two descriptions of one uniform block side by side, a C++ struct to fill and copy into a
 * buffer and a macro that yields the matching GLSL text. They are linked only by equal order and
 * types, so a field must be added to both at the same place. ZR_VIEWER_UBO turns its argument into
 * text unexpanded: 16, for slot 2 of stage 1, gives "binding = 16", while a C++ constant's name
 * would reach the shader as that name.
 */
#pragma once

// The 3-D view's shared parameter block "ubo": its C++ layout (240 bytes, std140 as the
// shaders read it) and its GLSL declaration, for every program that reads it.

#include <cstddef>
#include <cstdint>

namespace Graphics::D3D11 {

// No field needs hidden padding, because the order already meets std140's alignment: vec3 and mat4
// start at multiples of 16, vec2 at multiples of 8.
struct ViewerUniforms {
    float MVP[16]; // column-major: clip = MVP x column vector
    float Normal[16];
    // A vec3 is aligned to 16 bytes but takes only 12, so it covers 128 to 139 and the following
    // float slips in at 140. Moving tess_amount away would leave a gap that C++ doesn't reproduce.
    float cam_pos[3];
    float tess_amount;
    // Paired with time in the same way: 144 to 155, then 156.
    float light_direction[3];
    float time;
    // Three vec2 in a row lie at 160, 168 and 176. A single float put before them would make GLSL
    // skip four bytes where C++ would not.
    float cross_section_pos1[2];
    float cross_section_pos2[2];
    float texture_size[2];
    float aspect_ratio;
    float tess_amount_spatial;
    float logarithmic_depth_C;
    float z_far;
    float z_near;
    float spatial_filter_transparency;
    float vegetation_animation;
    float spatialfilter_animation;
    float terrain_animation;
    float pointcloud_animation;
    float conductors_animation;
    // A four-byte signed integer, matching the GLSL int at 228.
    std::int32_t filter_color;
    // Has no counterpart in the GLSL text. It takes the struct from 232 to 240 bytes, a multiple
    // of 16 as Direct3D 11 requires of constant buffers.
    std::uint8_t Reserved[8];
};
// These checks pin the C++ offsets at compile time. They can't see the GLSL text, so an edit made
// only there still compiles.
static_assert(offsetof(ViewerUniforms, Normal) == 64);
static_assert(offsetof(ViewerUniforms, cam_pos) == 128);
static_assert(offsetof(ViewerUniforms, tess_amount) == 140);
static_assert(offsetof(ViewerUniforms, light_direction) == 144);
static_assert(offsetof(ViewerUniforms, cross_section_pos1) == 160);
static_assert(offsetof(ViewerUniforms, texture_size) == 176);
static_assert(offsetof(ViewerUniforms, logarithmic_depth_C) == 192);
static_assert(offsetof(ViewerUniforms, conductors_animation) == 224);
static_assert(offsetof(ViewerUniforms, filter_color) == 228);
// Together with the offset of filter_color this fixes the tail: 228 plus 4 plus 8 reserved bytes.
static_assert(sizeof(ViewerUniforms) == 240);

} // namespace Graphics::D3D11

// The block's GLSL 4.50 declaration at a binding (a number: constant buffer slot s of stage k
// is k * 14 + s), as text to join with the rest of a shader's source.
#define ZR_VIEWER_UBO(binding)                                                                                         \
    "layout(std140, binding = " #binding ") uniform ubo {\n"                                                           \
    "    mat4 MVP;\n"                                                                                                  \
    "    mat4 Normal;\n"                                                                                               \
    "    vec3 cam_pos;\n"                                                                                              \
    "    float tess_amount;\n"                                                                                         \
    "    vec3 light_direction;\n"                                                                                      \
    "    float time;\n"                                                                                                \
    "    vec2 cross_section_pos1;\n"                                                                                   \
    "    vec2 cross_section_pos2;\n"                                                                                   \
    "    vec2 texture_size;\n"                                                                                         \
    "    float aspect_ratio;\n"                                                                                        \
    "    float tess_amount_spatial;\n"                                                                                 \
    "    float logarithmic_depth_C;\n"                                                                                 \
    "    float z_far;\n"                                                                                               \
    "    float z_near;\n"                                                                                              \
    "    float spatial_filter_transparency;\n"                                                                         \
    "    float vegetation_animation;\n"                                                                                \
    "    float spatialfilter_animation;\n"                                                                             \
    "    float terrain_animation;\n"                                                                                   \
    "    float pointcloud_animation;\n"                                                                                \
    "    float conductors_animation;\n"                                                                                \
    "    int filter_color;\n"                                                                                          \
    "};\n"
