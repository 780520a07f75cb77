/*
 * Holds the viewer's GLSL shaders as string constants, one per stage, with the stage given by the
 * suffix: VS, HS, DS, GS or PS. Terrain and filter surfaces are subdivided and then raised by
 * heights read from textures in the domain stage. Vegetation, point clouds and conductors start as
 * points or lines and are widened to triangles in the geometry stage, while sky and section go
 * straight from vertex to pixel stage. Stages meet by location number, so a changed output needs
 * the same change in the next stage's input.
 */
#include <Arb/Components/Viewer3D/ViewerPrograms.h>

#include <Graphics/D3D11/ViewerBlock.h>

namespace Arb::Components::impl::Programs {

namespace {

// Names the shaders use without declaring them, such as MVP, tess_amount or cam_pos, come from the
// uniform block this puts in. The binding rises by 14 per stage: 0 in vertex, 14 in hull, 28 in
// domain, 42 in geometry and 56 in pixel shaders.
#define ZR_UBO(binding) ZR_VIEWER_UBO(binding)

// Redeclares the built-in output block with gl_Position alone, as GLSL asks of stages that are
// linked as separate programs. The stages here that write gl_Position include it.
#define ZR_PER_VERTEX "out gl_PerVertex { vec4 gl_Position; };\n"

// TerrainPS fades to this colour at height 0 and SkyPS at the horizon, so ground and sky meet
// without a seam. It has to stay common to both.
#define ZR_HAZE "const vec3 H = vec3(0.12, 0.195, 0.3);\n"

} // namespace

// Leaves gl_Position unwritten: the height is known only after subdivision, so projection waits
// for the domain stage. The three outputs match the inputs of ZR_HULL by location.
const char* const MeshVS = "#version 450\n"
                           "layout(location = 0) in vec3 POSITION;\n"
                           "layout(location = 1) in vec3 NORMAL;\n"
                           "layout(location = 2) in vec2 TEXCOORD;\n"
                           "layout(location = 0) out vec3 position_out;\n"
                           "layout(location = 1) out vec3 normal_out;\n"
                           "layout(location = 2) out vec2 texcoord_out;\n"
                           "void main() { position_out = POSITION; normal_out = NORMAL; texcoord_out = TEXCOORD; }\n";

// `factor` is the name of a uniform, pasted into the source as text. Levels belong to the whole
// patch, so one invocation writes them. Using the same level on all edges makes neighbouring
// triangles split a shared edge alike, which prevents cracks; an outer level of 0 or less drops
// the patch.
#define ZR_HULL(binding, factor)                                                                                       \
    "#version 450\n" ZR_UBO(binding) "layout(vertices = 3) out;\n"                                                     \
                                     "layout(location = 0) in vec3 position_in[];\n"                                   \
                                     "layout(location = 1) in vec3 normal_in[];\n"                                     \
                                     "layout(location = 2) in vec2 texcoord_in[];\n"                                   \
                                     "layout(location = 0) out vec3 position_out[];\n"                                 \
                                     "layout(location = 1) out vec3 normal_out[];\n"                                   \
                                     "layout(location = 2) out vec2 texcoord_out[];\n"                                 \
                                     "void main() {\n"                                                                 \
                                     "    position_out[gl_InvocationID] = position_in[gl_InvocationID];\n"             \
                                     "    normal_out[gl_InvocationID] = normal_in[gl_InvocationID];\n"                 \
                                     "    texcoord_out[gl_InvocationID] = texcoord_in[gl_InvocationID];\n"             \
                                     "    if (gl_InvocationID == 0) {\n"                                               \
                                     "        gl_TessLevelOuter[0] = " factor ";\n"                                    \
                                     "        gl_TessLevelOuter[1] = " factor ";\n"                                    \
                                     "        gl_TessLevelOuter[2] = " factor ";\n"                                    \
                                     "        gl_TessLevelInner[0] = " factor ";\n"                                    \
                                     "    }\n"                                                                         \
                                     "}\n"

// Terrain and filter surface take their levels from separate uniforms, so each can be refined
// without the other.
const char* const TerrainHS = ZR_HULL(14, "tess_amount");
const char* const FilterHS = ZR_HULL(14, "tess_amount_spatial");

// gl_TessCoord holds three weights that sum to 1: (0.5, 0.5, 0) is the middle of the edge between
// corners 0 and 1. The corners' y is not mixed because the height comes from a texture.
// equal_spacing rounds a fractional level up, so 3.2 cuts an edge into 4.
#define ZR_DOMAIN_INPUTS                                                                                               \
    "layout(triangles, equal_spacing, cw) in;\n"                                                                       \
    "layout(location = 0) in vec3 position_in[];\n"                                                                    \
    "layout(location = 1) in vec3 normal_in[];\n"                                                                      \
    "layout(location = 2) in vec2 texcoord_in[];\n" ZR_PER_VERTEX "vec2 MixXZ() {\n"                                   \
    "    return gl_TessCoord.x * position_in[0].xz + gl_TessCoord.y * position_in[1].xz +\n"                           \
    "           gl_TessCoord.z * position_in[2].xz;\n"                                                                 \
    "}\n"                                                                                                              \
    "vec2 MixUV() {\n"                                                                                                 \
    "    return gl_TessCoord.x * texcoord_in[0] + gl_TessCoord.y * texcoord_in[1] + gl_TessCoord.z * "                 \
    "texcoord_in[2];\n"                                                                                                \
    "}\n"

// textureGather's x is a single texel of the sampling footprint, so heights are not interpolated
// between texels. They are clamped before the animation factor applies: a texel of 1200 at factor
// 0.5 gives 1000 * 0.5 = 500. POSITION carries the animated height on, so the haze in TerrainPS
// follows the growing terrain.
const char* const TerrainDS =
    "#version 450\n" ZR_UBO(28) ZR_DOMAIN_INPUTS "layout(binding = 32) uniform sampler2D Texture;\n"
                                                 "layout(location = 0) out vec3 POSITION;\n"
                                                 "layout(location = 1) out vec2 TEXCOORD;\n"
                                                 "void main() {\n"
                                                 "    vec2 xz = MixXZ();\n"
                                                 "    vec2 uv = MixUV();\n"
                                                 "    float h = clamp(textureGather(Texture, uv).x, 0.0, 1000.0);\n"
                                                 "    POSITION = vec3(xz.x, h * terrain_animation, xz.y);\n"
                                                 "    TEXCOORD = uv;\n"
                                                 "    gl_Position = MVP * vec4(POSITION, 1.0);\n"
                                                 "}\n";

// The blur weights add up to 1 (0.5 + 4 * 0.125), which keeps the brightness. g gathers one
// channel from neighbouring texels, so its x, y and z are three texels, not three channels. The
// haze thins with height: y = 25 gives t = 0.25^1.5 = 0.125, and from 100 upwards the haze colour
// is gone.
const char* const TerrainPS = "#version 450\n" ZR_HAZE "layout(binding = 65) uniform sampler2D TextureNormal;\n"
                              "layout(location = 0) in vec3 POSITION;\n"
                              "layout(location = 1) in vec2 TEXCOORD;\n"
                              "layout(location = 0) out vec4 SV_TARGET;\n"
                              "vec3 g(vec2 uv) { return textureGather(TextureNormal, uv).xyz; }\n"
                              "void main() {\n"
                              "    const float d = 0.001;\n"
                              "    vec2 uv = TEXCOORD;\n"
                              "    vec3 G = 0.5 * g(uv) + 0.125 * (g(uv + vec2(d, 0)) + g(uv - vec2(d, 0)) +\n"
                              "                                   g(uv + vec2(0, d)) + g(uv - vec2(0, d)));\n"
                              "    vec3 C = 0.25 * (G.x + G.z) + G.y * vec3(0.85, 0.95, 0.95);\n"
                              "    float t = min(pow(abs(POSITION.y / 100.0), 1.5), 1.0);\n"
                              "    SV_TARGET = vec4(H + t * (C - H), 1.0);\n"
                              "}\n";

// The surface lies at terrain height plus filter height. Where either is 0, alpha becomes 0, and
// FilterPS then drops the triangles touching that vertex; gl_Position is written before that early
// return. Ramp blends between stops: f = 30 gives v = 0.3, 0.4 of the way from the third colour to
// the fourth, or about (44, 209, 203) / 255. The normal, taken from three samples around uv, tints
// the colour; on level ground it is (0, -1, 0) and lowers green by 0.2.
const char* const FilterDS = "#version 450\n" ZR_UBO(28) ZR_DOMAIN_INPUTS
    "layout(binding = 32) uniform sampler2D HeightTexture;\n"
    "layout(binding = 33) uniform sampler2D SpatialFilterTexture;\n"
    "layout(location = 0) out vec4 COLOR;\n"
    // Direct3D's Load: 0 outside the texture.
    "float Load(sampler2D t, ivec2 p) {\n"
    "    ivec2 size = textureSize(t, 0);\n"
    "    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size))) return 0.0;\n"
    "    return texelFetch(t, p, 0).x;\n"
    "}\n"
    "ivec2 Texel(vec2 uv) { return ivec2(uv * texture_size); }\n"
    "float Sum(vec2 uv) { ivec2 p = Texel(uv); return Load(HeightTexture, p) + Load(SpatialFilterTexture, p); }\n"
    "vec3 Ramp(float v) {\n"
    "    const float stops[9] = float[](0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0);\n"
    "    const vec3 colours[9] = vec3[](vec3(48, 18, 59), vec3(70, 107, 227), vec3(41, 187, 236),\n"
    "        vec3(48, 241, 153), vec3(163, 253, 61), vec3(237, 208, 58), vec3(251, 128, 35), vec3(210, 49, 4),\n"
    "        vec3(122, 5, 3));\n"
    "    for (int k = 1; k < 9; ++k)\n"
    "        if (v < stops[k])\n"
    "            return (colours[k - 1] + (v - stops[k - 1]) / (stops[k] - stops[k - 1]) *\n"
    "                    (colours[k] - colours[k - 1])) / 255.0;\n"
    "    return colours[8] / 255.0;\n"
    "}\n"
    "void main() {\n"
    "    vec2 xz = MixXZ();\n"
    "    vec2 uv = MixUV();\n"
    "    ivec2 p = Texel(uv);\n"
    "    float h = Load(HeightTexture, p);\n"
    "    float f = Load(SpatialFilterTexture, p);\n"
    "    float y = clamp(h + f, 0.0, 1000.0) * spatialfilter_animation;\n"
    "    gl_Position = MVP * vec4(xz.x, y, xz.y, 1.0);\n"
    "    if (h == 0.0 || f == 0.0) { COLOR = vec4(0.0); return; }\n"
    "    const float d = 0.0005;\n"
    "    vec2 A = uv + vec2(d, -d), B = uv + vec2(0, d), C = uv + vec2(-d, -d);\n"
    "    vec3 PA = vec3(A.x * texture_size.x, Sum(A), A.y * texture_size.y);\n"
    "    vec3 PB = vec3(B.x * texture_size.x, Sum(B), B.y * texture_size.y);\n"
    "    vec3 PC = vec3(C.x * texture_size.x, Sum(C), C.y * texture_size.y);\n"
    "    vec3 N = normalize(cross(PB - PA, PC - PA));\n"
    "    COLOR = vec4(Ramp(f * 0.01) + 0.2 * N, 1.0);\n"
    "}\n";

// Alpha is interpolated, so it falls below 1 across a triangle with even one vertex that FilterDS
// marked 0. The limit sits just under 1 to tolerate rounding. spatial_filter_transparency goes out
// as alpha unchanged, so a larger value means a larger alpha.
const char* const FilterPS =
    "#version 450\n" ZR_UBO(56) "layout(location = 0) in vec4 COLOR;\n"
                                "layout(location = 0) out vec4 SV_TARGET;\n"
                                "void main() {\n"
                                "    if (COLOR.a < 0.9999999) discard;\n"
                                "    vec3 rgb = filter_color != 0 ? COLOR.rgb : vec3(0.95, 0.1, 0.2);\n"
                                "    SV_TARGET = vec4(rgb, spatial_filter_transparency);\n"
                                "}\n";

// Projection is left to VegetationGS, which needs the unprojected point. Ramp blends between
// stops: INDEX 0.3 lies halfway between 0.1 and 0.5 and gives (0.2, 0.33, 0.475). Values from 1
// up, and NaN, which fails each comparison, take the last colour.
const char* const VegetationVS =
    "#version 450\n" ZR_UBO(0) "layout(location = 0) in vec3 POSITION;\n"
                               "layout(location = 1) in float INDEX;\n"
                               "layout(location = 0) out vec3 position_out;\n"
                               "layout(location = 1) out vec3 color_out;\n"
                               "vec3 Ramp(float v) {\n"
                               "    const float stops[5] = float[](0.0, 0.1, 0.5, 0.95, 1.0);\n"
                               "    const vec3 colours[5] = vec3[](vec3(0.27, 0, 0.22), vec3(0.28, 0.09, 0.41),\n"
                               "        vec3(0.12, 0.57, 0.54), vec3(0.89, 0.89, 0.09), vec3(1, 0.9, 0.14));\n"
                               "    for (int k = 1; k < 5; ++k)\n"
                               "        if (v < stops[k])\n"
                               "            return colours[k - 1] + (v - stops[k - 1]) / (stops[k] - stops[k - 1]) *\n"
                               "                   (colours[k] - colours[k - 1]);\n"
                               "    return colours[4];\n"
                               "}\n"
                               "void main() {\n"
                               "    position_out = vec3(POSITION.x, POSITION.y * vegetation_animation, POSITION.z);\n"
                               "    color_out = Ramp(INDEX);\n"
                               "}\n";

// A disc sprite of half size `size` in clip units (times the aspect ratio vertically).
#define ZR_SPRITE_GS(size, colour_in, colour_out, colour_copy, max)                                                    \
    "#version 450\n" ZR_UBO(                                                                                           \
        42) "layout(points) in;\n"                                                                                     \
            "layout(triangle_strip, max_vertices = " #max ") out;\n"                                                   \
            "layout(location = 0) in vec3 position_in[];\n" colour_in ZR_PER_VERTEX colour_out                         \
            "layout(location = 2) out vec2 TEXCOORD;\n"                                                                \
            "void main() {\n"                                                                                          \
            "    vec4 c = MVP * vec4(position_in[0], 1.0);\n"                                                          \
            "    float a = aspect_ratio;\n"                                                                            \
            "    const vec2 corners[4] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));\n"                \
            "    for (int i = 0; i < 4; ++i) {\n"                                                                      \
            "        vec2 k = corners[i];\n"                                                                           \
            "        gl_Position = vec4(c.x + " size " * k.x, c.y + " size " * a * k.y, c.z, c.w);\n"                  \
            "        TEXCOORD = k;\n" colour_copy "        EmitVertex();\n"                                            \
            "    }\n"                                                                                                  \
            "    EndPrimitive();\n"                                                                                    \
            "}\n"

const char* const VegetationGS =
    ZR_SPRITE_GS("0.9", "layout(location = 1) in vec3 color_in[];\n", "layout(location = 1) out vec3 COLOR;\n",
                 "        COLOR = color_in[0];\n", 4);

// TEXCOORD runs from -1 to 1 across the square, so length 1 is the inscribed circle. discard keeps
// the corners from writing depth as well as colour.
const char* const VegetationPS = "#version 450\n"
                                 "layout(location = 1) in vec3 COLOR;\n"
                                 "layout(location = 2) in vec2 TEXCOORD;\n"
                                 "layout(location = 0) out vec4 SV_TARGET;\n"
                                 "void main() {\n"
                                 "    if (length(TEXCOORD) > 1.0) discard;\n"
                                 "    SV_TARGET = vec4(COLOR, 1.0);\n"
                                 "}\n";

// Only the height is scaled, so points rise from y = 0 to their place as the factor grows.
const char* const PointCloudVS = "#version 450\n" ZR_UBO(
    0) "layout(location = 0) in vec3 POSITION;\n"
       "layout(location = 0) out vec3 position_out;\n"
       "void main() { position_out = vec3(POSITION.x, POSITION.y * pointcloud_animation, POSITION.z); }\n";

// The empty arguments leave out the colour at location 1, while TEXCOORD stays at location 2 as
// PointCloudPS expects. Four vertices are emitted; 8 is just the declared ceiling.
const char* const PointCloudGS = ZR_SPRITE_GS("0.75", "", "", "", 8);

// The colour comes from a block of its own at binding 57, next to the pixel stage's 56, so it is
// the same for all points of a draw.
const char* const PointCloudPS = "#version 450\n"
                                 "layout(std140, binding = 57) uniform color_buffer { vec4 color; };\n"
                                 "layout(location = 2) in vec2 TEXCOORD;\n"
                                 "layout(location = 0) out vec4 SV_TARGET;\n"
                                 "void main() {\n"
                                 "    if (length(TEXCOORD) > 1.0) discard;\n"
                                 "    SV_TARGET = color;\n"
                                 "}\n";

// Passes the height on unscaled; ConductorGS applies the animation factor, and scaling here too
// would apply it twice.
const char* const ConductorVS = "#version 450\n"
                                "layout(location = 0) in vec3 POSITION;\n"
                                "layout(location = 0) out vec3 position_out;\n"
                                "void main() { position_out = POSITION; }\n";

// Widens a line segment into a flat ribbon reaching 0.3 to each side, at right angles to it in the
// xz plane. The ends must differ in x or z, or there is no direction to normalise. Repeating p0 -
// O makes the strip's two middle triangles empty, which leaves two real ones from six vertices.
// Setting z to 1 makes the depth 1 / c.w, so 0.01 at c.w = 100, and parts with c.w below 1 are
// clipped.
const char* const ConductorGS =
    "#version 450\n" ZR_UBO(42) "layout(lines) in;\n"
                                "layout(triangle_strip, max_vertices = 6) out;\n"
                                "layout(location = 0) in vec3 position_in[];\n" ZR_PER_VERTEX
                                "layout(location = 2) out vec2 TEXCOORD;\n"
                                "void Emit(vec3 p, float side) {\n"
                                "    vec4 c = MVP * vec4(p, 1.0);\n"
                                "    gl_Position = vec4(c.x, c.y, 1.0, c.w);\n"
                                "    TEXCOORD = vec2(side, c.w);\n"
                                "    EmitVertex();\n"
                                "}\n"
                                "void main() {\n"
                                "    vec3 p0 = position_in[0], p1 = position_in[1];\n"
                                "    p0.y *= conductors_animation;\n"
                                "    p1.y *= conductors_animation;\n"
                                "    vec2 o = 0.3 * normalize(vec2(p1.z - p0.z, -(p1.x - p0.x)));\n"
                                "    vec3 O = vec3(o.x, 0.0, o.y);\n"
                                "    Emit(p0 + O, 1.1); Emit(p1 + O, 1.1); Emit(p0 - O, -1.1);\n"
                                "    Emit(p0 - O, -1.1); Emit(p1 + O, 1.1); Emit(p1 - O, -1.1);\n"
                                "    EndPrimitive();\n"
                                "}\n";

// Softens the ribbon's edges through alpha. In the middle t is 0 and alpha 1; at the edge t is
// 1.1, s about 0.54 and alpha about 0.43. The min would take effect only for t beyond about 1.49.
const char* const ConductorPS = "#version 450\n"
                                "layout(location = 2) in vec2 TEXCOORD;\n"
                                "layout(location = 0) out vec4 SV_TARGET;\n"
                                "void main() {\n"
                                "    float t = TEXCOORD.x;\n"
                                "    float s = min(0.45 * t * t, 1.0);\n"
                                "    SV_TARGET = vec4(0.05, 0.05, 0.05, 1.0 - s * s * (3.0 - 2.0 * s));\n"
                                "}\n";

const char* const SkyVS =
    "#version 450\n" ZR_UBO(0) "layout(location = 0) in vec3 POSITION;\n"
                               "layout(location = 0) out vec3 position_out;\n"
                               "layout(location = 1) out vec3 normal_out;\n" ZR_PER_VERTEX "void main() {\n"
                               "    position_out = POSITION + cam_pos;\n"
                               "    normal_out = POSITION;\n"
                               "    vec4 c = MVP * vec4(position_out, 1.0);\n"
                               "    gl_Position = vec4(c.x, c.y, c.w, c.w);\n"
                               "}\n";

const char* const SkyPS =
    "#version 450\n" ZR_HAZE ZR_UBO(56) "layout(location = 1) in vec3 NORMAL;\n"
                                        "layout(location = 0) out vec4 SV_TARGET;\n"
                                        "void main() {\n"
                                        "    vec3 d = normalize(NORMAL);\n"
                                        "    float a = 1.0 - max(d.y, 0.0);\n"
                                        "    vec3 base = vec3(0.35, 0.55, 0.85) - 0.5 * d.y * d.y;\n"
                                        "    vec3 sky = base + pow(a, 4.0) * (vec3(0.5525, 0.6375, 0.7225) - base);\n"
                                        "    float s = clamp(dot(d, light_direction), 0.0, 1.0);\n"
                                        "    sky += pow(s, 4.0) * vec3(0.25, 0.15, 0.0875) +\n"
                                        "           pow(s, 64.0) * vec3(0.25, 0.2, 0.1625) +\n"
                                        "           pow(s, 512.0) * vec3(0.25, 0.2, 0.1625);\n"
                                        "    SV_TARGET = vec4(sky + pow(a, 40.0) * (H - sky), 1.0);\n"
                                        "}\n";

// Just the height is read from the vertex; x and z come from the uniforms, so the section can move
// without a new vertex buffer. Vertices 0 and 1 must be the first end and later ones the second.
// In an indexed draw gl_VertexID is the index value.
const char* const SectionVS =
    "#version 450\n" ZR_UBO(0) "layout(location = 0) in vec3 POSITION;\n" ZR_PER_VERTEX "void main() {\n"
                               "    vec2 xz = gl_VertexID < 2 ? cross_section_pos1 : cross_section_pos2;\n"
                               "    gl_Position = MVP * vec4(xz.x, POSITION.y, xz.y, 1.0);\n"
                               "}\n";

// Alpha 0.4 lets the scene show through the plane when blending is on.
const char* const SectionPS = "#version 450\n"
                              "layout(location = 0) out vec4 SV_TARGET;\n"
                              "void main() { SV_TARGET = vec4(0.95, 0.05, 0.15, 0.4); }\n";

#undef ZR_UBO
#undef ZR_PER_VERTEX
#undef ZR_HAZE
#undef ZR_HULL
#undef ZR_DOMAIN_INPUTS
#undef ZR_SPRITE_GS

} // namespace Arb::Components::impl::Programs
