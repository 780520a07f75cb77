#include "ViewerShaders.h"

// Bindings: constant buffer slot s of stage k is k * 14 + s (vertex 0, geometry 3, pixel 4).
namespace Graphics::D3D11::impl {

// POSITION in, POSITION out.
const char* const ViewerVertexShader = "#version 450\n" ZR_VIEWER_UBO(0) "layout(location = 0) in vec3 POSITION;\n"
                                                                         "layout(location = 0) out vec3 position_out;\n"
                                                                         "void main() { position_out = POSITION; }\n";

// Each point becomes a quad of texture_size (in clip units, corrected by the aspect ratio)
// with its texture coordinate.
const char* const ViewerGeometryShader = "#version 450\n" ZR_VIEWER_UBO(
    42) "layout(points) in;\n"
        "layout(triangle_strip, max_vertices = 4) out;\n"
        "layout(location = 0) in vec3 position_in[];\n"
        "layout(location = 0) out vec2 TEXCOORD0;\n"
        "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "void main() {\n"
        "    vec4 centre = MVP * vec4(position_in[0], 1.0);\n"
        "    vec2 half_size = 0.5 * texture_size * vec2(1.0, aspect_ratio);\n"
        "    for (int i = 0; i < 4; ++i) {\n"
        "        vec2 corner = vec2(i & 1, i >> 1);\n"
        "        gl_Position = centre + vec4((corner * 2.0 - 1.0) * half_size * centre.w, 0.0, 0.0);\n"
        "        TEXCOORD0 = corner;\n"
        "        EmitVertex();\n"
        "    }\n"
        "    EndPrimitive();\n"
        "}\n";

// One colour from "color_buffer" at b1.
const char* const ViewerPixelShader = "#version 450\n"
                                      "layout(std140, binding = 57) uniform color_buffer { vec4 color; };\n"
                                      "layout(location = 0) in vec2 TEXCOORD0;\n"
                                      "layout(location = 0) out vec4 SV_TARGET;\n"
                                      "void main() { SV_TARGET = color; }\n";

} // namespace Graphics::D3D11::impl
