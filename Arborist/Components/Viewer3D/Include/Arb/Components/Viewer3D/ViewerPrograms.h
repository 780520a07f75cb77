#pragma once

// The GLSL 4.50 stages of the 3-D viewer's seven programs, with the Direct3D layer's
// bindings: constant buffer slot s of stage k at k * 14 + s, texture and sampler slot s at
// k * 16 + s (vertex 0, hull 1, domain 2, geometry 3, pixel 4). Every stage that reads the
// frame constants declares the whole 240-byte block "ubo".

namespace Arb::Components::impl::Programs {

// Pass-through of POSITION, NORMAL, TEXCOORD: the terrain's and the allowed heights' vertex stage.
extern const char* const MeshVS;
extern const char* const TerrainHS;
extern const char* const TerrainDS;
extern const char* const TerrainPS;
extern const char* const FilterHS;
extern const char* const FilterDS;
extern const char* const FilterPS;
extern const char* const VegetationVS;
extern const char* const VegetationGS;
extern const char* const VegetationPS;
extern const char* const PointCloudVS;
extern const char* const PointCloudGS;
extern const char* const PointCloudPS;
extern const char* const ConductorVS;
extern const char* const ConductorGS;
extern const char* const ConductorPS;
extern const char* const SkyVS;
extern const char* const SkyPS;
extern const char* const SectionVS;
extern const char* const SectionPS;

} // namespace Arb::Components::impl::Programs
