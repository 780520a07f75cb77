/*
 * Draws a scene with plain OpenGL on a short-lived context and hands back its pixels. Render
 * starts a thread, brings up a surfaceless EGL display and a 4.5 core context there, then calls
 * RenderCurrent, which builds the target, texture and programs, draws the passes and reads the
 * result. The error string steers the whole path: it must come in empty, a failed stage or link
 * stops the drawing, and any text in it empties the result.
 */
#include "PlainGl.h"

// Must precede the GL headers: without it glext.h declares only the function pointer types, not
// the functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <thread>

namespace PlainGl {
namespace {

// Makes one oversized triangle from the vertex number, with no vertex buffer. IDs 0, 1 and 2 give
// uv (0,0), (2,0) and (0,2), so positions (-1,1), (3,1) and (-1,-3), which cover the whole clip
// square.
const char VertexShader[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec2 uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(uv * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
})";

GLuint Stage(GLenum kind, const std::string& text, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        // The shader is still returned, so the caller can delete it. Should the log be empty, the
        // link check in RenderCurrent still reports the failure.
        error = log;
    }
    return shader;
}

std::vector<std::uint32_t> RenderCurrent(const Scene& scene, std::string& error) {
    GLuint target = 0, framebuffer = 0, texture = 0, sampler = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, scene.Width, scene.Height);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    if (!scene.Levels.empty()) {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        // Storage is allocated once from level 0, so level i has to fit that size halved i times.
        glTextureStorage2D(texture, static_cast<GLsizei>(scene.Levels.size()), GL_RGBA8, scene.Levels[0].Width,
                           scene.Levels[0].Height);
        for (std::size_t i = 0; i < scene.Levels.size(); ++i)
            glTextureSubImage2D(texture, static_cast<GLint>(i), 0, 0, scene.Levels[i].Width, scene.Levels[i].Height,
                                GL_RGBA, GL_UNSIGNED_BYTE, scene.Levels[i].Pixels.data());
        glCreateSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, scene.State.MinFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, scene.State.MagFilter);
        for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(sampler, axis, scene.State.Wrap);
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, scene.State.MinLod);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, scene.State.MaxLod);
        glBindTextureUnit(static_cast<GLuint>(scene.Unit), texture);
        glBindSampler(static_cast<GLuint>(scene.Unit), sampler);
    }
    std::vector<GLuint> programs, shaders;
    for (const Scene::Pass& pass : scene.Passes) {
        const GLuint program = glCreateProgram();
        programs.push_back(program);
        shaders.push_back(Stage(GL_VERTEX_SHADER, VertexShader, error));
        if (!pass.Geometry.empty())
            shaders.push_back(Stage(GL_GEOMETRY_SHADER, pass.Geometry, error));
        shaders.push_back(Stage(GL_FRAGMENT_SHADER, pass.Fragment, error));
        // Attaches just the stages pushed for this pass. After a pass of three stages, one without
        // geometry brings the size to 5, so i runs over 3 and 4.
        for (std::size_t i = shaders.size() - (pass.Geometry.empty() ? 2 : 3); i < shaders.size(); ++i)
            glAttachShader(program, shaders[i]);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked && error.empty())
            error = "a reference program did not link";
    }
    std::vector<std::uint32_t> pixels;
    if (error.empty()) {
        glCreateVertexArrays(1, &vertexArray);
        // A core profile refuses to draw without a bound vertex array, even when no attribute is
        // read.
        glBindVertexArray(vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, scene.Width, scene.Height);
        const GLfloat clear[4] = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, clear);
        for (GLuint program : programs) {
            glUseProgram(program);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        std::vector<std::uint32_t> bottomUp(static_cast<std::size_t>(scene.Width) * scene.Height);
        glReadPixels(0, 0, scene.Width, scene.Height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        pixels.resize(bottomUp.size());
        // GL reads the bottom row first. With Height 4, output row 0 comes from row 3 of bottomUp.
        for (int row = 0; row < scene.Height; ++row)
            std::copy_n(&bottomUp[static_cast<std::size_t>(scene.Height - 1 - row) * scene.Width], scene.Width,
                        &pixels[static_cast<std::size_t>(row) * scene.Width]);
        // GL keeps an error until it is read, so this one query covers the calls above.
        if (glGetError() != GL_NO_ERROR)
            error = "a GL call failed";
    }
    for (GLuint program : programs)
        glDeleteProgram(program);
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    // Names never created are still 0, which the delete calls ignore.
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    if (!error.empty())
        pixels.clear();
    return pixels;
}

} // namespace

std::vector<std::uint32_t> Render(const Scene& scene, std::string& error) {
    std::vector<std::uint32_t> pixels;
    std::thread([&] {
        const auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay display = platformDisplay != nullptr
                                 ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                 : EGL_NO_DISPLAY;
        // The bound API is per thread and starts as OpenGL ES, so it is set before the context is
        // created.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
            error = "no surfaceless EGL display";
            return;
        }
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            error = "no OpenGL 4.5 core context";
            return;
        }
        pixels = RenderCurrent(scene, error);
        // A context that is still current would outlive its destruction, so it is released first.
        // The display stays initialised: EGL gives the same handle to others in the process.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglReleaseThread();
    }).join();
    return pixels;
}

} // namespace PlainGl
