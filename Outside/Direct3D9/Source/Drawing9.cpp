/*
 * Draws Direct3D 9 fixed-function primitives through OpenGL. Both draw methods translate the
 * primitive type and count, take the context guard, let PrepareDraw carry the device's state over
 * to GL and then issue one draw call. States that shape the shader text form a ProgramKey, for
 * which ProgramFor writes, compiles and keeps a GLSL program; the remaining shader inputs travel
 * as uniforms through SendUniforms. The attachments, the program in use and the uniforms last sent
 * are remembered to spare GL calls, so these records must stay in step with the context. Blending,
 * depth, culling and vertex layout are sent again for each draw.
 */
#include "Device9.h"

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ZrD3D9 {

namespace {

// Direct3D passes float states as their bit pattern in a DWORD: 0x3F800000 means 1.0, where a
// numeric cast would give 1065353216. memcpy reads the bits without breaking the aliasing rules.
float FloatOf(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The low four bits select the source. The result names a variable in the fragment shader that
// ProgramFor writes, so both have to change together; the caller appends .rgb or .a.
std::string StageArgument(DWORD argument) {
    switch (argument & 0x0F) {
    case D3DTA_TEXTURE: return "tex";
    case D3DTA_TFACTOR: return "uFactor";
    case D3DTA_CONSTANT: return "uConstant";
    default: return "vColor"; // diffuse, and the current colour of stage 0
    }
}

// The same text serves colour and alpha, since GLSL's operators and clamp take vec3 and float
// alike. Sums and doubled products can pass 1 and are clamped: 0.75 * 0.8 * 2 = 1.2 becomes 1.0. A
// plain product of values in [0, 1] stays in range and needs no clamp.
std::string StageOperation(DWORD op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case D3DTOP_DISABLE: return "vColor";
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE2X: return "clamp(" + a1 + " * " + a2 + " * 2.0, 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    default: return "(" + a1 + " * " + a2 + ")";
    }
}

// Gives the condition under which a pixel passes; ProgramFor negates it for the discard. Here a is
// the alpha rounded to 0..255, the same scale as uAlphaRef.
const char* Comparison(DWORD func) {
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < uAlphaRef";
    case D3DCMP_EQUAL: return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL: return "a <= uAlphaRef";
    case D3DCMP_GREATER: return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL: return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL: return "a >= uAlphaRef";
    default: return "true";
    }
}

// Returns 0 when either stage fails to compile or the link fails, leaving no GL object behind.
GLuint CompileProgram(const std::string& vertex, const std::string& fragment) {
    auto compile = [](GLenum stage, const std::string& text) {
        const GLuint shader = glCreateShader(stage);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return 0u;
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // GL keeps an attached shader until its program goes, so the shaders can be deleted at once.
    // Deleting the 0 of a failed stage does nothing.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// D3DBLEND_ONE, like each factor not listed, ends in the default.
GLenum BlendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum DepthFunction(DWORD func) {
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLint AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// A location is -1 when the linked program does not use the matrix, as with pre-transformed
// vertices, whose shader reads none of the three.
void LoadMatrix(GLint location, const D3DMATRIX& m) {
    // Row vectors times row-major matrices equal GL's column vectors times the same memory.
    if (location >= 0)
        glUniformMatrix4fv(location, 1, GL_FALSE, &m.m[0][0]);
}

// Turns a primitive count into GL's vertex count: 10 triangles take 30 vertices as a list but 12
// as a strip or fan, and 10 lines in a strip take 11. An unknown type returns false and leaves
// both outputs unset.
bool Primitive(D3DPRIMITIVETYPE type, UINT count, GLenum& mode, GLsizei& vertices) {
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS, vertices = static_cast<GLsizei>(count); return true;
    case D3DPT_LINELIST: mode = GL_LINES, vertices = static_cast<GLsizei>(count * 2); return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP, vertices = static_cast<GLsizei>(count + 1); return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES, vertices = static_cast<GLsizei>(count * 3); return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP, vertices = static_cast<GLsizei>(count + 2); return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN, vertices = static_cast<GLsizei>(count + 2); return true;
    default: return false;
    }
}

} // namespace

// The fixed-function pipeline of one vertex format and state, as GLSL.
Program* Device::ProgramFor(const ProgramKey& key) {
    // Failed programs are stored too, with name 0, so a key that does not compile costs one
    // attempt and then gives null at once.
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second.name != 0 ? &found->second : nullptr;
    const bool rhw = (key.fvf & D3DFVF_XYZRHW) != 0;
    const bool diffuse = (key.fvf & D3DFVF_DIFFUSE) != 0;
    const bool texcoord = (key.fvf & D3DFVF_TEX1) != 0;
    // The attribute locations 0, 1 and 2 are those PrepareDraw feeds. Pre-transformed vertices
    // carry 1/w, so the shader inverts it and multiplies the position by w: GL's later division
    // restores the position, while texture coordinates are still interpolated in perspective. The
    // pixel shift is the same in both branches: normalised coordinates span 2 units, so 0.984375 /
    // 800 in a viewport 800 wide moves by 0.4921875 pixels.
    std::string vs = "#version 450 core\n"
                     "layout(location = 0) in vec4 inPosition;\n"
                     "layout(location = 1) in vec4 inColor;\n"
                     "layout(location = 2) in vec2 inTex;\n"
                     "uniform mat4 uWorld;\nuniform mat4 uView;\nuniform mat4 uProjection;\n"
                     "uniform vec4 uViewport;\nuniform float uPointSize;\n"
                     "uniform vec4 uPointScale;\nuniform vec2 uPointRange;\n"
                     "out vec4 vColor;\nout vec2 vTex;\n"
                     "void main() {\n";
    // Direct3D 9 puts pixel centres on whole coordinates, GL half a pixel further; a little
    // less than half, so that a centre on a top or left edge is inside as Direct3D's rule has it.
    if (rhw)
        vs += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
              "    vec2 ndc = vec2((inPosition.x + 0.4921875 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
              "                    1.0 - (inPosition.y + 0.4921875 - uViewport.y) / uViewport.w * 2.0);\n"
              "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n";
    else
        vs += "    gl_Position = uProjection * (uView * (uWorld * vec4(inPosition.xyz, 1.0)));\n"
              "    gl_Position.xy += vec2(0.984375 / uViewport.z, -0.984375 / uViewport.w) * gl_Position.w;\n";
    // Colours lie in memory as B, G, R, A.
    vs += diffuse ? "    vColor = inColor.zyxw;\n" : "    vColor = vec4(1.0);\n";
    // The fragment shader reads both outputs whatever the format, so a missing attribute gets a
    // constant; white leaves a texture unchanged when modulated.
    vs += texcoord ? "    vTex = inTex;\n" : "    vTex = vec2(0.0);\n";
    // Scaled sprites by Direct3D's rule: viewport height x size x sqrt(1 / (A + B d + C d^2))
    // with d the distance from the eye; clamped to the minimum and maximum size. Lines and
    // triangles filled solid or as wires have no use for a size.
    if (!key.points)
        vs += "}\n";
    else if (!rhw)
        vs += "    float size = uPointSize;\n"
              "    if (uPointScale.x != 0.0) {\n"
              "        float d = length((uView * (uWorld * vec4(inPosition.xyz, 1.0))).xyz);\n"
              "        float q = uPointScale.y + uPointScale.z * d + uPointScale.w * d * d;\n"
              "        size = q > 0.0 ? uViewport.w * uPointSize * sqrt(1.0 / q) : uPointRange.y;\n"
              "    }\n"
              "    gl_PointSize = clamp(size, uPointRange.x, uPointRange.y);\n}\n";
    else
        vs += "    gl_PointSize = clamp(uPointSize, uPointRange.x, uPointRange.y);\n}\n";

    // Binding 0 is the texture unit that PrepareDraw fills, so no sampler uniform has to be set.
    std::string fs = "#version 450 core\n"
                     "in vec4 vColor;\nin vec2 vTex;\n"
                     "layout(binding = 0) uniform sampler2D uTexture;\n"
                     "uniform float uAlphaRef;\nuniform vec4 uFactor;\nuniform vec4 uConstant;\n"
                     "out vec4 outColor;\n"
                     "void main() {\n";
    // Without a texture the stage reads the diffuse colour where it names the texture.
    fs += key.textured ? (key.pointSprite ? "    vec4 tex = texture(uTexture, gl_PointCoord);\n"
                                          : "    vec4 tex = texture(uTexture, vTex);\n")
                       : "    vec4 tex = vColor;\n";
    // Colour and alpha are combined separately, each with its own operation and arguments.
    // Modulating texture by diffuse gives "(tex.rgb * vColor.rgb)" for the colour and "(tex.a *
    // vColor.a)" for the alpha.
    const std::string c1 = StageArgument(key.colorArg1), c2 = StageArgument(key.colorArg2);
    const std::string a1 = StageArgument(key.alphaArg1), a2 = StageArgument(key.alphaArg2);
    fs += "    vec3 rgb = " + StageOperation(key.colorOp, c1 + ".rgb", c2 + ".rgb") + ";\n";
    fs += "    float alpha = " + StageOperation(key.alphaOp, a1 + ".a", a2 + ".a") + ";\n";
    if (key.colorOp == D3DTOP_DISABLE)
        fs += "    rgb = vColor.rgb;\n    alpha = vColor.a;\n";
    // Rounding to a whole 8-bit value makes comparisons with the whole reference exact: alpha 0.5
    // becomes floor(128.0) = 128, so an EQUAL test against 128 passes.
    if (key.alphaTest)
        fs += std::string("    float a = floor(alpha * 255.0 + 0.5);\n    if (!(") + Comparison(key.alphaFunc) +
              ")) discard;\n";
    fs += "    outColor = vec4(rgb, alpha);\n}\n";

    Program program;
    program.name = CompileProgram(vs, fs);
    if (program.name != 0) {
        // Uniforms that the linker dropped get location -1, which GL's uniform calls ignore.
        program.world = glGetUniformLocation(program.name, "uWorld");
        program.view = glGetUniformLocation(program.name, "uView");
        program.projection = glGetUniformLocation(program.name, "uProjection");
        program.viewport = glGetUniformLocation(program.name, "uViewport");
        program.pointSize = glGetUniformLocation(program.name, "uPointSize");
        program.alphaRef = glGetUniformLocation(program.name, "uAlphaRef");
        program.factor = glGetUniformLocation(program.name, "uFactor");
        program.constant = glGetUniformLocation(program.name, "uConstant");
        program.pointScale = glGetUniformLocation(program.name, "uPointScale");
        program.pointRange = glGetUniformLocation(program.name, "uPointRange");
    }
    auto& stored = m_programs[key] = program;
    return stored.name != 0 ? &stored : nullptr;
}

namespace {

// An alpha test that no 8-bit alpha fails (always; at least 0; at most 255) discards nothing:
// its program goes without the discard, which keeps the rasteriser's fast paths.
bool TestsAlpha(const DWORD* rs) {
    // GREATEREQUAL with reference 0 needs no test, but GREATER with 0 does, since alpha 0 fails
    // it. The reference is cut to 8 bits, just as PrepareDraw cuts the value it sends.
    if (rs[D3DRS_ALPHATESTENABLE] == 0)
        return false;
    const DWORD ref = rs[D3DRS_ALPHAREF] & 0xFF;
    switch (rs[D3DRS_ALPHAFUNC]) {
    case D3DCMP_ALWAYS: return false;
    case D3DCMP_GREATEREQUAL: return ref != 0;
    case D3DCMP_LESSEQUAL: return ref != 0xFF;
    default: return true;
    }
}

// The stage constant and the texture factor are states: an operation with a neutral one
// (adding black or zero alpha, modulating by white or full alpha) selects its other argument,
// and the program reads no uniform for it. The arguments lie in [0, 1], so the sum's clamp
// changes nothing.
void SelectPastNeutral(DWORD& op, DWORD arg1, DWORD arg2, bool alpha, DWORD constant, DWORD factor) {
    // The operation is rewritten in place, before the key is built, so the choice shows up in the
    // program. Other operations stay as they are: doubling, for one, has an effect even with a
    // white argument.
    if (op != D3DTOP_ADD && op != D3DTOP_MODULATE)
        return;
    // Colour looks at the low 24 bits and alpha at the top 8. A constant of 0x00FFFFFF is
    // therefore neutral when modulating colour, but for alpha it is 0 and neutral only when
    // adding.
    auto neutral = [&](DWORD arg) {
        if (arg != D3DTA_CONSTANT && arg != D3DTA_TFACTOR)
            return false;
        const DWORD value = arg == D3DTA_CONSTANT ? constant : factor;
        const DWORD bits = alpha ? value >> 24 : value & 0xFFFFFFu;
        return op == D3DTOP_ADD ? bits == 0 : bits == (alpha ? 0xFFu : 0xFFFFFFu);
    };
    // With both arguments neutral the first is selected, which gives the same result: white times
    // white is white, black plus black is black.
    if (neutral(arg2))
        op = D3DTOP_SELECTARG1;
    else if (neutral(arg1))
        op = D3DTOP_SELECTARG2;
}

} // namespace

// The framebuffer keeps its attachments between draws: they go to GL again only when the
// target or the depth surface changed.
bool Device::BindDrawTargets() {
    // Surfaces are compared by pointer, so a new one at a freed one's address looks unchanged
    // unless m_boundComplete is cleared. An incomplete binding is not remembered as good and is
    // tried again at the next draw.
    if (m_boundComplete && m_boundTarget == m_target && m_boundDepth == m_depth)
        return true;
    m_boundTarget = m_target;
    m_boundDepth = m_depth;
    m_boundComplete = BindTargets(m_framebuffer, m_target, m_depth);
    return m_boundComplete;
}

// A program keeps its uniforms: only values that differ from those last sent go to GL.
void Device::SendUniforms(Program& program, const ProgramUniforms& values) {
    // The program must already be current, because the glUniform calls act on the program in use.
    // The first time, everything is sent, as there are no earlier values to compare with.
    ProgramUniforms& sent = program.sent;
    const bool all = !program.sentOnce;
    program.sentOnce = true;
    // The parameters are references, so sizeof covers a whole array and not a pointer. Comparing
    // bytes means a NaN equals itself and is not sent again, while 0.0 and -0.0 count as different
    // and cost one extra call.
    auto changed = [all](const auto& now, auto& before) {
        if (!all && std::memcmp(&now, &before, sizeof now) == 0)
            return false;
        std::memcpy(&before, &now, sizeof now);
        return true;
    };
    if (changed(values.world, sent.world))
        LoadMatrix(program.world, values.world);
    if (changed(values.view, sent.view))
        LoadMatrix(program.view, values.view);
    if (changed(values.projection, sent.projection))
        LoadMatrix(program.projection, values.projection);
    if (changed(values.viewport, sent.viewport))
        glUniform4fv(program.viewport, 1, values.viewport);
    if (changed(values.pointSize, sent.pointSize))
        glUniform1f(program.pointSize, values.pointSize);
    if (changed(values.alphaRef, sent.alphaRef))
        glUniform1f(program.alphaRef, values.alphaRef);
    if (changed(values.factor, sent.factor))
        glUniform4fv(program.factor, 1, values.factor);
    if (changed(values.constant, sent.constant))
        glUniform4fv(program.constant, 1, values.constant);
    if (changed(values.pointScale, sent.pointScale))
        glUniform4fv(program.pointScale, 1, values.pointScale);
    if (changed(values.pointRange, sent.pointRange))
        glUniform2fv(program.pointRange, 1, values.pointRange);
}

// Needs the context guard held by the caller. On success the vertex array stays bound for the draw
// call, and the caller unbinds it afterwards; the failing returns all come before it is bound.
bool Device::PrepareDraw(D3DPRIMITIVETYPE type) {
    if (m_stream == nullptr || m_streamStride == 0 || m_target == nullptr ||
        (m_fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW)) == 0)
        return false;
    if (!BindDrawTargets())
        return false;
    const DWORD* rs = m_renderStates;
    m_target->SettleClear(m_framebuffer);
    // Without the depth test nothing reads or writes depth, nor stencil (which draws do not use).
    if (m_depth != nullptr && rs[D3DRS_ZENABLE])
        m_depth->SettleClear(m_framebuffer);
    Texture* texture = m_textures[0];
    const DWORD* stage = m_stageStates[0];
    // Copies, because SelectPastNeutral may rewrite them while the application's stage states must
    // keep their values.
    DWORD colorOp = stage[D3DTSS_COLOROP], alphaOp = stage[D3DTSS_ALPHAOP];
    SelectPastNeutral(colorOp, stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2], false, stage[D3DTSS_CONSTANT],
                      rs[D3DRS_TEXTUREFACTOR]);
    SelectPastNeutral(alphaOp, stage[D3DTSS_ALPHAARG1], stage[D3DTSS_ALPHAARG2], true, stage[D3DTSS_CONSTANT],
                      rs[D3DRS_TEXTUREFACTOR]);
    // Only what alters the shader text belongs in the key. Normal, point size and specular bits
    // are masked out, so formats that differ only there share a program. An alpha function without
    // effect is stored as 0 for the same reason, and the alpha reference is a uniform, so changing
    // it compiles nothing.
    ProgramKey key{m_fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), colorOp,
                   stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2], alphaOp, stage[D3DTSS_ALPHAARG1],
                   stage[D3DTSS_ALPHAARG2], texture != nullptr, TestsAlpha(rs),
                   TestsAlpha(rs) ? rs[D3DRS_ALPHAFUNC] : 0,
                   // Sprites replace the texture coordinates of points only.
                   rs[D3DRS_POINTSPRITEENABLE] != 0 && type == D3DPT_POINTLIST,
                   type == D3DPT_POINTLIST || rs[D3DRS_FILLMODE] == D3DFILL_POINT};
    Program* program = ProgramFor(key);
    if (program == nullptr)
        return false;
    // This comes before SendUniforms, which writes to the current program.
    if (m_usedProgram != program->name) {
        glUseProgram(program->name);
        m_usedProgram = program->name;
    }
    auto colour = [](DWORD argb, float* out) {
        const std::array<GLfloat, 4> rgba = ColourOf(argb);
        std::copy(rgba.begin(), rgba.end(), out);
    };
    ProgramUniforms values{};
    values.world = m_world;
    values.view = m_view;
    values.projection = m_projection;
    values.viewport[0] = static_cast<float>(m_viewport.X);
    values.viewport[1] = static_cast<float>(m_viewport.Y);
    values.viewport[2] = static_cast<float>(m_viewport.Width);
    values.viewport[3] = static_cast<float>(m_viewport.Height);
    values.pointSize = FloatOf(rs[D3DRS_POINTSIZE]);
    // Sent as a whole number from 0 to 255, not scaled to [0, 1], to match the rounded alpha in
    // the shader.
    values.alphaRef = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF);
    colour(rs[D3DRS_TEXTUREFACTOR], values.factor);
    colour(m_stageStates[0][D3DTSS_CONSTANT], values.constant);
    // The first component is the switch the shader tests, followed by A, B and C. With a viewport
    // 600 high, size 0.1, A = B = 0 and C = 1, a point at distance 10 has q = 100 and comes out at
    // 600 * 0.1 * 0.1 = 6 pixels.
    values.pointScale[0] = rs[D3DRS_POINTSCALEENABLE] != 0 ? 1.0f : 0.0f;
    values.pointScale[1] = FloatOf(rs[D3DRS_POINTSCALE_A]);
    values.pointScale[2] = FloatOf(rs[D3DRS_POINTSCALE_B]);
    values.pointScale[3] = FloatOf(rs[D3DRS_POINTSCALE_C]);
    // The device's largest sprite is 64 pixels (its caps' MaxPointSize).
    values.pointRange[0] = std::max(0.0f, FloatOf(rs[D3DRS_POINTSIZE_MIN]));
    values.pointRange[1] = std::min(FloatOf(rs[D3DRS_POINTSIZE_MAX]), 64.0f);
    SendUniforms(*program, values);

    glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[D3DRS_ZENABLE] && m_depth != nullptr) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(DepthFunction(rs[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // GL writes no depth while the depth test is off, so the mask matters only when the test was
    // enabled above.
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Direct3D culls by screen winding, with y down: clockwise faces are its front.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    // This affects triangles alone. Point fill draws their corners as points, which is why the key
    // asks for a point size in that mode too.
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        // GL takes an origin and a size where Direct3D keeps edges. A negative size would be a GL
        // error that leaves the old rectangle in force; clamped to 0, a rectangle from left 50 to
        // right 40 lets nothing through.
        glScissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                  std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }

    // Without a texture the shader samples nothing, so unit 0 can keep what it had. The sampler
    // object overrides the texture's own filter and wrap settings.
    if (texture != nullptr) {
        glBindTextureUnit(0, texture->Name());
        const DWORD* ss = m_samplerStates[0];
        const GLuint sampler = m_samplers[0];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
        // The filter values rise from none through point and linear to anisotropic, so this
        // comparison takes anisotropic as linear too.
        const bool linearMag = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        const DWORD mip = ss[D3DSAMP_MIPFILTER];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        // Without a mip filter only the base level is read. Otherwise the two filters combine:
        // linear minification with point mips gives GL_LINEAR_MIPMAP_NEAREST.
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mip == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        // GL rejects an anisotropy below 1, hence the clamp: a state of 0 is sent as 1. The
        // sampler keeps its value between draws, so the other filters have to set it back to 1.
        const bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                            anisotropic ? static_cast<float>(std::clamp<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1, 16))
                                        : 1.0f);
        glBindSampler(0, sampler);
    }

    // The vertex layout of the format.
    glBindVertexArray(m_vertexArray);
    // glVertexAttribPointer records the buffer bound at the time of the call, so the stream has to
    // be bound before the attributes are described.
    glBindBuffer(GL_ARRAY_BUFFER, m_stream->Name);
    const auto stride = static_cast<GLsizei>(m_streamStride);
    // Walks through a vertex in the fixed order of the format's fields. For position, normal,
    // diffuse and one texture coordinate set, the position is at 0, the normal at 12, the colour
    // at 24 and the coordinates at 28, all beyond m_streamOffset.
    size_t offset = m_streamOffset;
    // With a buffer bound, GL reads this pointer argument as a byte offset.
    auto pointer = [](size_t at) { return reinterpret_cast<const void*>(at); };
    const bool rhw = (m_fvf & D3DFVF_XYZRHW) != 0;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride, pointer(offset));
    offset += rhw ? 16 : 12;
    // The shader does not read normals, point sizes or specular colours, but their bytes still
    // push the later fields along.
    if (m_fvf & D3DFVF_NORMAL)
        offset += 12;
    if (m_fvf & D3DFVF_PSIZE)
        offset += 4;
    if (m_fvf & D3DFVF_DIFFUSE) {
        glEnableVertexAttribArray(1);
        // Normalised bytes reach the shader as 0 to 1, with 255 as 1.0, still in memory order; the
        // shader swaps red and blue.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer(offset));
        offset += 4;
    } else {
        // The vertex array is reused, so an attribute left enabled by an earlier format would go
        // on reading through its old pointer.
        glDisableVertexAttribArray(1);
    }
    if (m_fvf & D3DFVF_SPECULAR)
        offset += 4;
    if (m_fvf & D3DFVF_TEX1) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, pointer(offset));
    } else {
        glDisableVertexAttribArray(2);
    }
    return true;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    GLenum mode;
    GLsizei vertices;
    // The limit keeps the vertex count within GLsizei: 0x7FFFFF triangles need 25165821 vertices.
    if (!Primitive(type, primitiveCount, mode, vertices) || primitiveCount > 0x7FFFFFu)
        return D3DERR_INVALIDCALL;
    // Returns before any GL work or state check, so an empty draw succeeds even without a stream.
    // It must not go further, since a strip of 0 triangles would still ask for 2 vertices.
    if (primitiveCount == 0)
        return S_OK;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !PrepareDraw(type))
        return D3DERR_INVALIDCALL;
    // startVertex counts whole vertices and is added by GL, on top of the byte offset already in
    // the attribute pointers.
    glDrawArrays(mode, static_cast<GLint>(startVertex), vertices);
    // Unbinding keeps later index buffer bindings from being recorded in m_vertexArray.
    glBindVertexArray(0);
    return S_OK;
}

// The two unnamed parameters, the lowest index and the vertex count, are not used. A missing index
// buffer is an error even when nothing is to be drawn.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    GLenum mode;
    GLsizei count;
    if (!Primitive(type, primitiveCount, mode, count) || primitiveCount > 0x7FFFFFu || m_indices == nullptr)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0)
        return S_OK;
    GlContext::Guard guard(Gl);
    if (!guard.Ok() || !PrepareDraw(type))
        return D3DERR_INVALIDCALL;
    const bool wide = m_indices->IndexFormat() == D3DFMT_INDEX32;
    // The index buffer binding belongs to the vertex array, so it is made after PrepareDraw has
    // bound that array and before it is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->Name);
    // The start is a byte offset: index 6 lies at 12 with 16-bit indices and at 24 with 32-bit
    // ones. baseVertexIndex is added to each index as it is read, so index 3 with base 100 fetches
    // vertex 103.
    glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<size_t>(startIndex) * (wide ? 4 : 2)),
                             baseVertexIndex);
    glBindVertexArray(0);
    return S_OK;
}

} // namespace ZrD3D9
