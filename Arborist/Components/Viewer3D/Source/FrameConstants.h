#pragma once

// The 240-byte constant block "ubo" that every stage of the viewer's programs reads, in the
// std140 layout of the programs.

#include <cstddef>
#include <cstdint>

namespace Arb::Components::impl {

struct FrameConstants {
    float MVP[16]; // column-major: clip = MVP x column vector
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
    std::uint8_t padding[8];
};
static_assert(sizeof(FrameConstants) == 240);
static_assert(offsetof(FrameConstants, tess_amount) == 140);
static_assert(offsetof(FrameConstants, texture_size) == 176);
static_assert(offsetof(FrameConstants, filter_color) == 228);

} // namespace Arb::Components::impl
