#pragma once

#include "Camera.h"

#include <Outside/Wgl/Wgl.h>

#include <cstdint>
#include <string>

// Appends "Error: <text> in File <file> at Line: <line>" (no line end) to the program
// log for every pending OpenGL error; true when there was one.
bool CheckGLError(const char* file, int line);

// The text of a shader file as a NUL-terminated buffer (caller deletes[]), CR LF read
// as LF; none when the file is missing, empty, not a regular file of the user (or of
// root, as installed) or writable by others.
char* ReadShaderFile(const char* path);

class GLShaderObject {
public:
    GLShaderObject(std::uint32_t type, char* source) : type(type), source(source) {}
    GLShaderObject(const GLShaderObject&) = delete;
    GLShaderObject& operator=(const GLShaderObject&) = delete;
    virtual ~GLShaderObject();

    bool Compile();

    std::uint32_t name = 0;
    std::uint32_t type;
    char* source;
    // The last compile's result and the driver's log of a failed one.
    bool compiled = false;
    std::string infoLog;
};

class GLShaderVertex : public GLShaderObject {
public:
    explicit GLShaderVertex(char* source);
    ~GLShaderVertex() override;
};

class GLShaderFragment : public GLShaderObject {
public:
    explicit GLShaderFragment(char* source);
    ~GLShaderFragment() override;
};

class GLShaderGeometry : public GLShaderObject {
public:
    explicit GLShaderGeometry(char* source);
    ~GLShaderGeometry() override;
};

class GLShaderProgram {
public:
    GLShaderProgram(const char* vertexFile, const char* fragmentFile, const char* geometryFile);
    GLShaderProgram(const GLShaderProgram&) = delete;
    GLShaderProgram& operator=(const GLShaderProgram&) = delete;
    ~GLShaderProgram();

    bool Link();
    // On the current program.
    void SetUniform(const char* name, std::int32_t value);

    GLShaderVertex* vertex = nullptr;
    GLShaderFragment* fragment = nullptr;
    GLShaderGeometry* geometry = nullptr;
    std::uint32_t program = 0;
    // The last link's result and the driver's log of a failed one.
    bool linked = false;
    std::string infoLog;
};

// Where the point shaders are read: the current folder when it holds one of "Shader.vert"
// and "Shader.frag" (the program that starts Dalvo writes them there), else the folder of
// the program, where they are installed.
std::string ShaderFolder();

// The view's OpenGL state: the rendering context on its window, the point program, the
// overlay font, the projection, camera, frustum and locator inset.
class CGLContext {
public:
    CGLContext() = default;

    // False when the window gets no pixel format or context, or an entry point the view
    // calls is missing.
    bool Initialize(HWND window);
    bool LogDriverInfo();
    void CreateBitmapFont();
    void SetSwapInterval(bool on);
    // False, with shaderError saying which file and why, and no program held, when a
    // shader cannot be read or compiled or the program does not link: nothing is drawn
    // through a broken program.
    bool LoadShaders();
    void UseShader();
    void UnuseShader();
    void DrawText(const char* text);
    // The colour buffer as BGRA bytes, bottom row first; a new buffer (caller deletes[])
    // when none is given.
    std::uint8_t* ReadPixels(std::uint8_t* buffer);
    void Release();

    void Resize(std::uint32_t width, std::uint32_t height);
    void BeginFrame();
    const CFrustum& UpdateFrustum(bool normalise);
    // The ray under a window point (origin top left); the caller owns it.
    CRay* PickRay(int x, int y);
    void TakeLocatorSnapshot(const float* normal, float distance, const float* point);
    void DrawLocator(const CFrustum* planes);

    std::uint32_t width = 0, height = 0;
    bool driverInfo = false;
    GLShaderProgram* program = nullptr;
    std::string shaderError;
    HWND window = nullptr;
    HGLRC renderingContext = nullptr;
    HDC deviceContext = nullptr;
    float fieldOfView = 45.0f;
    float aspect = 0;
    float nearDistance = 0.1f;
    float farDistance = 100000.0f;
    CCamera camera;
    CFrustum frustum;
    CLocatorMap* locator = nullptr;
    std::uint32_t fontBase = 0;
};
