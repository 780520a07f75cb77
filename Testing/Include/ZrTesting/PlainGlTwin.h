/*
 * Draws one scene with plain OpenGL into an offscreen colour and depth texture, so that its pixels
 * and speed can be compared with the layer's. The constructor makes the context; if Ready says
 * true, Load uploads a scene and builds the programs, Draw renders a frame from them, and Read,
 * Finish and Error look at the outcome. Load must come before Draw and may be repeated, as it
 * first releases what an earlier one made. One pipeline object and one vertex array serve the
 * whole frame, and the private helpers set them anew for each pass.
 */
#pragma once

// A plain OpenGL 4.5 twin of the viewer's frame: the same GLSL stages, the same buffer and
// texture contents and the passes in the renderer's order, drawn in an EGL context of its own
// (surfaceless) without the Direct3D layer. Shared by the viewer's tests and its benchmark;
// the viewer's headers come with Arborist::Viewer3D.

#include <Arb/Components/Viewer3D/FrameConstants.h>
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneMesh.h>
#include <Arb/Components/Viewer3D/ViewerPrograms.h>

// Must stand before the GL headers: it makes glext.h declare the newer functions, which are called
// directly here without a loader.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace Arb::Components::impl::Testing {

// What the twin draws: the renderer's deliveries, shown as the frame's layers show them
// (terrain, both vegetation ranges, one point batch, sky, allowed heights, conductors when
// given, section plane).
struct TwinScene {
    // Load dereferences this pointer and the three below without a check, so all four must be set.
    // The spans may be empty. Load copies the contents into GL objects, so the scene need only
    // live until it returns.
    const FloatImage* terrain = nullptr;
    const FloatImage* normals = nullptr;
    const FloatImage* allowed = nullptr;
    const VegetationPoints* vegetation = nullptr;
    std::span<const PositionVertex> wire;
    std::span<const PositionVertex> points;
    std::array<float, 4> colour{1, 1, 1, 1};
};

class PlainGlTwin {
public:
    // The Direct3D layer's bindings: constant buffer slot s of stage k at k * 14 + s, texture
    // and sampler slot s at k * 16 + s (vertex 0, hull 1, domain 2, geometry 3, pixel 4).
    static constexpr GLuint Constants(GLuint stage, GLuint slot) { return stage * 14 + slot; }
    // The pixel stage's slot 1 is unit 4 * 16 + 1 = 65, while its constant buffer slot 1 is
    // binding 4 * 14 + 1 = 57. The numbers must agree with the bindings written in the GLSL texts.
    static constexpr GLuint Unit(GLuint stage, GLuint slot) { return stage * 16 + slot; }

    // Does not throw when EGL gives no display or no context: m_context then stays EGL_NO_CONTEXT
    // and Ready returns false. Check it before any other call.
    PlainGlTwin(int width, int height, float halfWidth, float halfDepth)
        : m_width(width), m_height(height), m_halfWidth(halfWidth), m_halfDepth(halfDepth) {
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || eglInitialize(m_display, &major, &minor) != EGL_TRUE)
            return;
        // EGL creates OpenGL ES contexts unless told otherwise, so desktop OpenGL must be bound
        // before eglCreateContext.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    }
    ~PlainGlTwin() {
        if (m_context == EGL_NO_CONTEXT)
            return;
        // The GL objects can only be deleted while their own context is current. It is then
        // unbound, because EGL puts off destroying a context that is still current.
        MakeCurrent();
        Release();
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    PlainGlTwin(const PlainGlTwin&) = delete;
    PlainGlTwin& operator=(const PlainGlTwin&) = delete;

    bool Ready() const { return m_context != EGL_NO_CONTEXT; }
    // The twin's context is made current before each of its calls (the layer keeps its own current).
    void MakeCurrent() { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

    // The targets, buffers, textures and programs, with the contents the renderer uploads.
    void Load(const TwinScene& scene, const FrameConstants& constants) {
        MakeCurrent();
        // On the first call the names are all 0, which the GL delete functions ignore.
        Release();
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // Remembered for Patches, which splits its draws on Mesa's software renderers.
        m_software = renderer != nullptr && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
        // Takes over Direct3D's conventions: depth runs from 0 to 1 and the top of the picture
        // lands in row 0 of the texture. Read therefore needs no flip, and the projection in the
        // constants fits as it is.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_colour);
        glTextureStorage2D(m_colour, 1, GL_RGBA8, m_width, m_height);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_depth);
        glTextureStorage2D(m_depth, 1, GL_DEPTH24_STENCIL8, m_width, m_height);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_colour, 0);
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, m_depth, 0);

        const auto mesh = BuildSceneMesh(m_halfWidth, m_halfDepth);
        const auto indices = BuildGridIndices();
        const auto section = SectionPlaneVertices();
        m_indexCount = static_cast<GLsizei>(indices.size());
        m_mesh = Buffer(mesh.data(), mesh.size() * sizeof(MeshVertex));
        // Four bytes an index, in step with GL_UNSIGNED_INT and the byte offsets in Patches.
        m_indices = Buffer(indices.data(), indices.size() * 4);
        // sizeof gives the byte count only as long as the vertices lie inside the returned object
        // itself; with a std::vector it would measure the wrong thing.
        m_section = Buffer(section.data(), sizeof section);
        m_vegetation =
            Buffer(scene.vegetation->vertices.data(), scene.vegetation->vertices.size() * sizeof(VegetationVertex));
        // The buffer holds the first range and directly after it the second, so this count is also
        // where the second one starts.
        m_highCount = scene.vegetation->firstCount;
        m_mediumCount = scene.vegetation->secondCount;
        m_wire = Buffer(scene.wire.data(), scene.wire.size_bytes());
        m_wireCount = static_cast<GLsizei>(scene.wire.size());
        m_points = Buffer(scene.points.data(), scene.points.size_bytes());
        m_pointCount = static_cast<GLsizei>(scene.points.size());
        // The constants are written here and nowhere else: a different camera needs another Load.
        m_uniforms = Buffer(&constants, sizeof constants);
        m_colourBuffer = Buffer(scene.colour.data(), sizeof scene.colour);
        m_heights = Texture(*scene.terrain);
        m_normals = Texture(*scene.normals);
        m_allowed = Texture(*scene.allowed);
        glCreateSamplers(1, &m_sampler);
        // The textures have a single level, so the mipmap filter ends up reading level 0
        // bilinearly.
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(m_sampler, wrap, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(m_sampler, GL_TEXTURE_MIN_LOD, 0);
        glSamplerParameterf(m_sampler, GL_TEXTURE_MAX_LOD, 1000);

        namespace P = Programs;
        m_terrainStages = Stages({{GL_VERTEX_SHADER, P::MeshVS},
                                  {GL_TESS_CONTROL_SHADER, P::TerrainHS},
                                  {GL_TESS_EVALUATION_SHADER, P::TerrainDS},
                                  {GL_FRAGMENT_SHADER, P::TerrainPS}});
        m_vegetationStages = Stages({{GL_VERTEX_SHADER, P::VegetationVS},
                                     {GL_GEOMETRY_SHADER, P::VegetationGS},
                                     {GL_FRAGMENT_SHADER, P::VegetationPS}});
        m_pointStages = Stages({{GL_VERTEX_SHADER, P::PointCloudVS},
                                {GL_GEOMETRY_SHADER, P::PointCloudGS},
                                {GL_FRAGMENT_SHADER, P::PointCloudPS}});
        m_skyStages = Stages({{GL_VERTEX_SHADER, P::SkyVS}, {GL_FRAGMENT_SHADER, P::SkyPS}});
        m_filterStages = Stages({{GL_VERTEX_SHADER, P::MeshVS},
                                 {GL_TESS_CONTROL_SHADER, P::FilterHS},
                                 {GL_TESS_EVALUATION_SHADER, P::FilterDS},
                                 {GL_FRAGMENT_SHADER, P::FilterPS}});
        m_conductorStages = Stages({{GL_VERTEX_SHADER, P::ConductorVS},
                                    {GL_GEOMETRY_SHADER, P::ConductorGS},
                                    {GL_FRAGMENT_SHADER, P::ConductorPS}});
        m_sectionStages = Stages({{GL_VERTEX_SHADER, P::SectionVS}, {GL_FRAGMENT_SHADER, P::SectionPS}});
        // Holds no stages yet; Use fills it for each pass.
        glCreateProgramPipelines(1, &m_pipeline);
        glCreateVertexArrays(1, &m_vao);
    }

    // One frame: the renderer's states (alpha blending, depth LESS_EQUAL with writes, no
    // culling), the clear and the passes.
    void Draw() {
        MakeCurrent();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        glBindProgramPipeline(m_pipeline);
        glBindVertexArray(m_vao);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // Clears obey the depth mask and the scissor test, so both must be set before the clears
        // below. The blend and depth states then hold for the whole frame: what a draw leaves
        // depends on the colour and depth of those before it, so the order of the passes matters.
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glViewportIndexedf(0, 0, 0, static_cast<float>(m_width), static_cast<float>(m_height));
        glDepthRangeIndexed(0, 0, 1);
        const float clear[4] = {0.95f, 0.95f, 0.95f, 1};
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, clear);
        glClearNamedFramebufferfi(m_framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        for (GLuint stage = 0; stage < 5; ++stage)
            glBindBufferBase(GL_UNIFORM_BUFFER, Constants(stage, 0), m_uniforms);
        // A mesh vertex is read as three floats at byte 0, three at byte 12 and two at byte 24, at
        // locations 0, 1 and 2. Patches repeats the same layout, so change both together.
        const std::initializer_list<std::pair<GLint, GLuint>> meshAttributes = {{3, 0}, {3, 12}, {2, 24}};

        Use(m_terrainStages);
        Vertices(m_mesh, sizeof(MeshVertex), meshAttributes);
        Textures(m_heights, m_normals);
        Patches();
        NoTextures();
        Use(m_vegetationStages);
        Vertices(m_vegetation, sizeof(VegetationVertex), {{3, 0}, {1, 12}});
        if (m_highCount > 0)
            glDrawArrays(GL_POINTS, 0, m_highCount);
        // With 100 points in the first range and 40 in the second, this draws vertices 100 to 139.
        if (m_mediumCount > 0)
            glDrawArrays(GL_POINTS, m_highCount, m_mediumCount);
        // The points' colour is their second constant buffer.
        Use(m_pointStages);
        // Vertex, geometry and pixel are the stages the point programs have; the bindings are 1,
        // 43 and 57. They are emptied again after the draw, so that later passes find slot 1
        // unbound.
        for (GLuint stage : {0u, 3u, 4u})
            glBindBufferBase(GL_UNIFORM_BUFFER, Constants(stage, 1), m_colourBuffer);
        Vertices(m_points, sizeof(PositionVertex), {{3, 0}});
        if (m_pointCount > 0)
            glDrawArrays(GL_POINTS, 0, m_pointCount);
        for (GLuint stage : {0u, 3u, 4u})
            glBindBufferBase(GL_UNIFORM_BUFFER, Constants(stage, 1), 0);
        Use(m_skyStages);
        // The sky's triangles are the first SkyVertexCount vertices of the mesh buffer, drawn
        // without indices. The grid lies behind an offset in the same buffer, see Patches.
        Vertices(m_mesh, sizeof(MeshVertex), meshAttributes);
        glDrawArrays(GL_TRIANGLES, 0, SkyVertexCount);
        Use(m_filterStages);
        Textures(m_heights, m_allowed);
        Patches();
        NoTextures();
        if (m_wireCount > 0) {
            Use(m_conductorStages);
            Vertices(m_wire, sizeof(PositionVertex), {{3, 0}});
            // The second name 0 leaves slot 1 empty: the conductors are given the terrain heights
            // only.
            Textures(m_heights, 0);
            glDrawArrays(GL_LINES, 0, m_wireCount);
            NoTextures();
        }
        Use(m_sectionStages);
        Vertices(m_section, sizeof(PositionVertex), {{3, 0}});
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The frame's pixels, R, G, B, A bytes, rows from the top as the layer's read-back gives them.
    std::vector<std::uint32_t> Read() {
        MakeCurrent();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(m_width) * m_height);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL finishes the drawing into the texture before it copies, so no Finish is needed first.
        // The clear colour 0.95 is stored as 242, so on a little-endian machine an untouched pixel
        // reads as 0xFFF2F2F2, with R in the lowest byte.
        glGetTextureImage(m_colour, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size() * 4),
                          pixels.data());
        return pixels;
    }
    void Finish() {
        MakeCurrent();
        // Waits until the GPU has done all the work sent so far; without it a time measured around
        // Draw covers little more than the sending of commands.
        glFinish();
    }
    GLenum Error() {
        MakeCurrent();
        // Returns one pending error and clears it. Errors stay pending until asked for, so one
        // found here may stem from any earlier call in this context.
        return glGetError();
    }

private:
    struct StageSet {
        std::vector<std::pair<GLbitfield, GLuint>> programs;
    };

    static GLuint Buffer(const void* data, std::size_t size) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        // An empty span still gets a store of 4 bytes, with undefined contents, so that the name
        // can be bound like the others; the draws that would use it are skipped by their counts.
        glNamedBufferData(name, static_cast<GLsizeiptr>(std::max<std::size_t>(size, 4)), size > 0 ? data : nullptr,
                          GL_DYNAMIC_DRAW);
        return name;
    }
    static GLuint Texture(const FloatImage& image) {
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        glTextureStorage2D(name, 1, GL_R32F, image.width, image.height);
        // Rows of floats are packed without gaps, so image.pixels must hold width * height values.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTextureSubImage2D(name, 0, 0, 0, image.width, image.height, GL_RED, GL_FLOAT, image.pixels.data());
        return name;
    }
    StageSet Stages(std::initializer_list<std::pair<GLenum, const char*>> list) {
        StageSet set;
        for (const auto& [type, text] : list) {
            // A text that does not compile still gives a program name, but one that is not linked;
            // Use then raises GL_INVALID_OPERATION, which Error returns.
            const GLuint program = glCreateShaderProgramv(type, 1, &text);
            const GLbitfield bit = type == GL_VERTEX_SHADER            ? GL_VERTEX_SHADER_BIT
                                   : type == GL_TESS_CONTROL_SHADER    ? GL_TESS_CONTROL_SHADER_BIT
                                   : type == GL_TESS_EVALUATION_SHADER ? GL_TESS_EVALUATION_SHADER_BIT
                                   : type == GL_GEOMETRY_SHADER        ? GL_GEOMETRY_SHADER_BIT
                                                                       : GL_FRAGMENT_SHADER_BIT;
            set.programs.push_back({bit, program});
            // The set only refers to its programs; this list owns them, and Release deletes them
            // through it.
            m_programs.push_back(program);
        }
        return set;
    }
    void Use(const StageSet& set) {
        // Empties all stages first. Otherwise the tessellation stages of the terrain would stay in
        // the pipeline when the vegetation pass sets only vertex, geometry and pixel.
        glUseProgramStages(m_pipeline, GL_ALL_SHADER_BITS, 0);
        for (const auto& [bit, program] : set.programs)
            glUseProgramStages(m_pipeline, bit, program);
    }
    void Textures(GLuint first, GLuint second) {
        // The domain, geometry and pixel stages read textures: the first name goes to units 32, 48
        // and 64, the second to 33, 49 and 65.
        for (GLuint stage : {2u, 3u, 4u}) {
            glBindTextureUnit(Unit(stage, 0), first);
            glBindSampler(Unit(stage, 0), m_sampler);
            glBindTextureUnit(Unit(stage, 1), second);
            glBindSampler(Unit(stage, 1), second != 0 ? m_sampler : 0);
        }
    }
    void NoTextures() {
        for (GLuint stage = 0; stage < 5; ++stage)
            for (GLuint slot = 0; slot < 2; ++slot) {
                glBindTextureUnit(Unit(stage, slot), 0);
                glBindSampler(Unit(stage, slot), 0);
            }
    }
    void Vertices(GLuint buffer, GLsizei stride, std::initializer_list<std::pair<GLint, GLuint>> attributes) {
        // The vertex array is shared by the passes, so attributes of the one before must go: a
        // position-only pass would otherwise still fetch locations 1 and 2 with the mesh's
        // offsets.
        for (GLuint i = 0; i < 16; ++i)
            glDisableVertexArrayAttrib(m_vao, i);
        GLuint location = 0;
        for (const auto& [size, offset] : attributes) {
            glEnableVertexArrayAttrib(m_vao, location);
            glVertexArrayAttribFormat(m_vao, location, size, GL_FLOAT, GL_FALSE, offset);
            glVertexArrayAttribBinding(m_vao, location, 0);
            ++location;
        }
        glVertexArrayVertexBuffer(m_vao, 0, buffer, 0, stride);
    }
    void Patches() {
        Vertices(m_mesh, sizeof(MeshVertex), {{3, 0}, {3, 12}, {2, 24}});
        glVertexArrayElementBuffer(m_vao, m_indices);
        glPatchParameteri(GL_PATCH_VERTICES, 3);
        // llvmpipe drops a whole tessellated grid at high levels: runs of 8 patches, as the layer sends them.
        const GLsizei run = m_software ? 24 : m_indexCount;
        // For 60 indices a software renderer gets draws of 24, 24 and 12, others a single draw of
        // 60. A run must stay a multiple of 3, the size of a patch. The start is passed as a byte
        // offset, and GridFirstVertex is added to each index, so the indices count from the grid's
        // first vertex.
        for (GLsizei first = 0; first < m_indexCount; first += run)
            glDrawElementsBaseVertex(GL_PATCHES, std::min(run, m_indexCount - first), GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * 4),
                                     GridFirstVertex);
        glVertexArrayElementBuffer(m_vao, 0);
    }
    // Needs the twin's context current. The names are set to 0 so that a second call deletes
    // nothing twice; the stage sets keep their old program names until Load replaces them.
    void Release() {
        for (GLuint program : m_programs)
            glDeleteProgram(program);
        m_programs.clear();
        const GLuint buffers[] = {m_mesh, m_indices, m_section,  m_vegetation,
                                  m_wire, m_points,  m_uniforms, m_colourBuffer};
        glDeleteBuffers(static_cast<GLsizei>(std::size(buffers)), buffers);
        const GLuint textures[] = {m_heights, m_normals, m_allowed, m_colour, m_depth};
        glDeleteTextures(static_cast<GLsizei>(std::size(textures)), textures);
        glDeleteSamplers(1, &m_sampler);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteProgramPipelines(1, &m_pipeline);
        glDeleteVertexArrays(1, &m_vao);
        m_mesh = m_indices = m_section = m_vegetation = m_wire = m_points = m_uniforms = m_colourBuffer = 0;
        m_heights = m_normals = m_allowed = m_colour = m_depth = m_sampler = m_framebuffer = m_pipeline = m_vao = 0;
    }

    int m_width, m_height;
    float m_halfWidth, m_halfDepth;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_software = false;
    GLuint m_colour = 0, m_depth = 0, m_framebuffer = 0, m_pipeline = 0, m_vao = 0, m_sampler = 0;
    GLuint m_mesh = 0, m_indices = 0, m_section = 0, m_vegetation = 0, m_wire = 0, m_points = 0;
    GLuint m_uniforms = 0, m_colourBuffer = 0, m_heights = 0, m_normals = 0, m_allowed = 0;
    GLsizei m_indexCount = 0, m_wireCount = 0, m_pointCount = 0;
    GLint m_highCount = 0, m_mediumCount = 0;
    std::vector<GLuint> m_programs;
    StageSet m_terrainStages, m_vegetationStages, m_pointStages, m_skyStages, m_filterStages, m_conductorStages,
        m_sectionStages;
};

} // namespace Arb::Components::impl::Testing
