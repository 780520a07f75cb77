#pragma once

// The shader set of the 3-D view, written in GLSL 4.50 with the registers and block layouts
// of its compiled containers: "ubo" at b0 (240 bytes) for the vertex and geometry stages,
// "color_buffer" at b1 (one float4) for the pixel stage.

#include "Resources.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Graphics::D3D11::impl {

// The viewer's shared parameter block, byte for byte as the shaders read it (std140).
struct ViewerUniforms {
    float MVP[16]; // column-major
    float Normal[16];
    float cam_pos[3];
    float tess_amount;
    float light_direction[3];
    float time;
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
    std::int32_t filter_color;
    std::uint8_t Reserved[8];
};
static_assert(offsetof(ViewerUniforms, Normal) == 64);
static_assert(offsetof(ViewerUniforms, cam_pos) == 128);
static_assert(offsetof(ViewerUniforms, tess_amount) == 140);
static_assert(offsetof(ViewerUniforms, light_direction) == 144);
static_assert(offsetof(ViewerUniforms, cross_section_pos1) == 160);
static_assert(offsetof(ViewerUniforms, texture_size) == 176);
static_assert(offsetof(ViewerUniforms, logarithmic_depth_C) == 192);
static_assert(offsetof(ViewerUniforms, conductors_animation) == 224);
static_assert(offsetof(ViewerUniforms, filter_color) == 228);
static_assert(sizeof(ViewerUniforms) == 240);

// The vertex kinds beside the shaders: slot 0, index 0, each element after the previous one.
inline const std::vector<InputElement> TexturedVertexElements = {
    {InputElementSemantic::Position, 6}, {InputElementSemantic::Normal, 6}, {InputElementSemantic::TexCoord, 16}};
inline const std::vector<InputElement> IndexedPointVertexElements = {{InputElementSemantic::Position, 6},
                                                                     {InputElementSemantic::Index, 41}};
inline const std::vector<InputElement> PositionVertexElements = {{InputElementSemantic::Position, 6}};

extern const char* const ViewerVertexShader;
extern const char* const ViewerGeometryShader;
extern const char* const ViewerPixelShader;

} // namespace Graphics::D3D11::impl
