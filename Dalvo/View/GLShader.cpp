/*
 * Sets up OpenGL for a window and provides shaders, bitmap text, pixel read-back, picking rays and
 * the locator inset. Initialize must come first: it makes the context current and loads the GLEW
 * entry points that the shader classes call. LoadShaders then builds a GLShaderProgram from two
 * files and leaves either a linked program or a text in shaderError. Resize stores the size and
 * aspect that BeginFrame uses to set the matrices, and PickRay and UpdateFrustum read those
 * matrices back from OpenGL, so they depend on what was set last. Release must run while the
 * context still exists. The GLEW header stands before the other OpenGL headers because it refuses
 * to follow them.
 */
#include <GL/glew.h>

#include "GLShader.h"

#include <Common/ProgramFolder.h>
#include <Common/ProgramLog.h>

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>

#include <GL/glu.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// The format must hold exactly one %s. Text beyond 4095 characters is cut off.
void Log(const char* format, const char* value) {
    char line[4096];
    std::snprintf(line, sizeof line, format, value);
    Dalvo::AppendToLog(line);
}

// What the view calls beyond OpenGL 1.1.
constexpr const char* RequiredEntryPoints[] = {
    "glCreateShader", "glShaderSource",  "glCompileShader",      "glGetObjectParameterivARB",
    "glGetShaderiv",  "glGetInfoLogARB", "glCreateProgram",      "glAttachShader",
    "glLinkProgram",  "glGetProgramiv",  "glGetUniformLocation", "glUniform1i",
    "glUseProgram",   "glDetachShader",  "glDeleteShader",       "glDeleteProgram",
    "glGenBuffers",   "glBindBuffer",    "glBufferData",         "glBufferSubData",
    "glMapBuffer",    "glUnmapBuffer",   "glDeleteBuffers"};

// The user's own files and the system's (an installed program's) are run as shaders.
bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

// Why ReadShaderFile gave nothing for a path, in words.
std::string UnreadableShaderReason(const std::string& path) {
    // Repeats the tests of ReadShaderFile to put a name to the failure. lstat looks at a link
    // itself, so a symbolic link is reported as not a plain file, in line with O_NOFOLLOW there.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "the file is missing"
                               : std::string("the file cannot be read (") + std::strerror(errno) + ")";
    if (!S_ISREG(info.st_mode))
        return "it is not a plain file";
    // Write permission for group or others is enough to refuse: mode 0664 fails here, 0644 passes.
    if (!TrustedOwner(info.st_uid) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the file belongs to another user or others may change it, so it is not run";
    if (info.st_size < 1)
        return "the file is empty";
    // Reached when the file passes all these tests and still gave nothing, for example when its
    // mode denies reading.
    return "the file cannot be read";
}

} // namespace

bool CheckGLError(const char* file, int line) {
    bool any = false;
    // OpenGL can hold more than one error flag and glGetError clears one per call, so the loop
    // runs until none is left. Otherwise an old error would be blamed on a later call.
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        any = true;
        const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
        Dalvo::detail::WriteLog(O_APPEND, std::string("Error: ") + (text != nullptr ? text : "") + " in File " +
                                              (file != nullptr ? file : "") + " at Line: " + std::to_string(line));
    }
    return any;
}

// Gives a new, null-terminated array that the caller must delete[], or null on failure. In this
// code the shader object takes it over and frees it in its destructor.
char* ReadShaderFile(const char* path) {
    if (path == nullptr)
        return nullptr;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the open descriptor, so they apply to the very file that is read, even if the path
    // is replaced meanwhile.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Only a regular file of this user (or of the system, as installed) that nobody else may
    // change is run as a shader.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !TrustedOwner(info.st_uid) ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_size < 1) {
        close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    char* text = new char[size + 1];
    std::size_t got = 0;
    // read may deliver less than asked, so it is repeated until the size is reached. An end of
    // file or an error stops it early, and the bytes already read are kept.
    while (got < size) {
        const ssize_t n = read(fd, text + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // Text mode: CR LF becomes LF.
    std::size_t out = 0;
    // Works in place, which is possible because out never runs ahead of i. The four bytes a, CR,
    // LF, b become three, and a CR without a following LF stays. The extra byte allocated above
    // leaves room for the terminator.
    for (std::size_t i = 0; i < got; ++i)
        if (!(text[i] == '\r' && i + 1 < got && text[i + 1] == '\n'))
            text[out++] = text[i];
    text[out] = '\0';
    return text;
}

// glDeleteShader needs a current context, so shader objects must go before the context does.
GLShaderObject::~GLShaderObject() {
    delete[] source;
    source = nullptr;
    if (name != 0)
        glDeleteShader(name);
    name = 0;
}

// Without source no shader is created and name stays as it was, and Link skips a stage whose name
// is 0. After a failed compile the name is kept and infoLog holds the driver's message.
bool GLShaderObject::Compile() {
    compiled = false;
    infoLog.clear();
    if (source == nullptr)
        return false;
    name = glCreateShader(type);
    // The null length array tells OpenGL that the text is null-terminated, which ReadShaderFile
    // ensures.
    const GLchar* text = source;
    glShaderSource(name, 1, &text, nullptr);
    CheckGLError("GLShader", 110);
    glCompileShader(name);
    CheckGLError("GLShader", 113);
    GLint status = 0;
    glGetObjectParameterivARB(name, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    if (status != 0) {
        Dalvo::AppendToLog("Shader compiled\n");
        compiled = true;
        return true;
    }
    GLint length = 0;
    glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator, so 1 means an empty log.
    if (length > 1) {
        char* log = new char[static_cast<std::size_t>(length)];
        GLsizei written = 0;
        glGetInfoLogARB(name, length, &written, log);
        log[length - 1] = '\0';
        Dalvo::AppendToLog(log);
        infoLog = log;
        delete[] log;
    }
    return false;
}

// The object owns the source from here on. Construction does not compile; the program's
// constructor calls Compile afterwards.
GLShaderVertex::GLShaderVertex(char* source) : GLShaderObject(GL_VERTEX_SHADER, source) {}
GLShaderVertex::~GLShaderVertex() { Dalvo::AppendToLog("Vertex shader deleted\n"); }
GLShaderFragment::GLShaderFragment(char* source) : GLShaderObject(GL_FRAGMENT_SHADER, source) {}
GLShaderFragment::~GLShaderFragment() { Dalvo::AppendToLog("Fragment shader deleted\n"); }
GLShaderGeometry::GLShaderGeometry(char* source) : GLShaderObject(GL_GEOMETRY_SHADER, source) {}
GLShaderGeometry::~GLShaderGeometry() { Dalvo::AppendToLog("Geometry shader deleted\n"); }

// A null file name leaves that stage out. Compile's results are not tested here: linking is
// attempted anyway, and LoadShaders reads source, compiled and linked afterwards to find the first
// cause. An unreadable file still yields a stage object, with a null source.
GLShaderProgram::GLShaderProgram(const char* vertexFile, const char* fragmentFile, const char* geometryFile) {
    program = glCreateProgram();
    if (vertexFile != nullptr) {
        vertex = new GLShaderVertex(ReadShaderFile(vertexFile));
        vertex->Compile();
    }
    if (fragmentFile != nullptr) {
        fragment = new GLShaderFragment(ReadShaderFile(fragmentFile));
        fragment->Compile();
    }
    if (geometryFile != nullptr) {
        geometry = new GLShaderGeometry(ReadShaderFile(geometryFile));
        geometry->Compile();
    }
    Link();
}

// The program is taken out of use and its shaders detached before anything is deleted, because
// OpenGL keeps an attached shader or a program in use alive after its delete call.
GLShaderProgram::~GLShaderProgram() {
    if (program != 0)
        glUseProgram(0);
    // The pointer is taken by reference, so the member itself is nulled. The generic parameter
    // serves the three different stage types.
    const auto drop = [&](auto*& stage) {
        if (stage == nullptr)
            return;
        if (stage->name != 0)
            glDetachShader(program, stage->name);
        delete stage;
        stage = nullptr;
    };
    drop(vertex);
    drop(fragment);
    drop(geometry);
    if (program != 0)
        glDeleteProgram(program);
    program = 0;
}

bool GLShaderProgram::Link() {
    linked = false;
    infoLog.clear();
    // The casts give the three pointers one common type, which the braced list needs.
    for (GLShaderObject* stage : {static_cast<GLShaderObject*>(vertex), static_cast<GLShaderObject*>(fragment),
                                  static_cast<GLShaderObject*>(geometry)})
        if (stage != nullptr && stage->name != 0)
            glAttachShader(program, stage->name);
    glLinkProgram(program);
    CheckGLError("GLShader", 211);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0) {
        Dalvo::AppendToLog("Shader program linked\n");
        linked = true;
        return true;
    }
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        char* log = new char[static_cast<std::size_t>(length)];
        GLsizei written = 0;
        glGetInfoLogARB(program, length, &written, log);
        log[length - 1] = '\0';
        Dalvo::AppendToLog(log);
        infoLog = log;
        delete[] log;
    }
    return false;
}

// glUniform1i writes to the program in use, not to the one the location came from, so UseShader
// must be called first. A name the program lacks gives location -1, which OpenGL ignores.
void GLShaderProgram::SetUniform(const char* uniform, std::int32_t value) {
    const GLint location = glGetUniformLocation(program, uniform);
    CheckGLError("GLShader", 402);
    glUniform1i(location, value);
    CheckGLError("GLShader", 403);
}

// A false result can leave a device or rendering context behind. Release tests each handle and
// clears up such a half-finished start.
bool CGLContext::Initialize(HWND view) {
    window = view;
    deviceContext = GetDC(window);
    PIXELFORMATDESCRIPTOR descriptor{};
    // The size of PIXELFORMATDESCRIPTOR in bytes.
    descriptor.nSize = 40;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cDepthBits = 16;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    if (deviceContext == nullptr)
        return false;
    // The pixel format must be set before wglCreateContext, since the rendering context takes its
    // format from the device context.
    const int format = ChoosePixelFormat(deviceContext, &descriptor);
    if (format == 0 || !SetPixelFormat(deviceContext, format, &descriptor))
        return false;
    renderingContext = wglCreateContext(deviceContext);
    if (renderingContext == nullptr || !wglMakeCurrent(deviceContext, renderingContext))
        return false;

    glClearColor(0.5f, 0.6f, 1.0f, 1.0f);
    glClearDepth(1.0);
    // Lets something drawn later at the same depth cover what is there. The locator relies on
    // this, as all its layers lie at z 0.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);

    driverInfo = LogDriverInfo();
    // Needs the context made current above. A failure is only logged at this point; the search for
    // the required entry points below decides whether the start succeeds.
    const GLenum result = glewInit();
    if (result != GLEW_OK)
        Log("Error: %s\n", reinterpret_cast<const char*>(glewGetErrorString(result)));
    Dalvo::AppendToLog("OpenGL and Glew is initialized\n");
    CreateBitmapFont();
    for (const char* name : RequiredEntryPoints)
        if (wglGetProcAddress(name) == nullptr)
            return false;
    return driverInfo;
}

bool CGLContext::LogDriverInfo() {
    // glGetString can give null, which must not reach a %s.
    const auto text = [](GLenum name) {
        const auto* value = reinterpret_cast<const char*>(glGetString(name));
        return value != nullptr ? value : "";
    };
    Log("OpenGL Vendor: %s\n", text(GL_VENDOR));
    Log("OpenGL Renderer: %s\n", text(GL_RENDERER));
    Log("OpenGL Version: %s\n", text(GL_VERSION));
    Log("Glew Version: %s\n", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    return true;
}

void CGLContext::CreateBitmapFont() {
    // One display list for each of the characters 32 to 127, so character c is drawn by list
    // fontBase + c - 32.
    fontBase = glGenLists(96);
    // ANSI character set, TrueType output precision, default pitch and family.
    constexpr DWORD AnsiCharset = 0, TrueTypePrecision = 4, DefaultPitchAndFamily = 0;
    HFONT font = CreateFontW(18, 0, 0, 0, 700, FALSE, FALSE, FALSE, AnsiCharset, TrueTypePrecision, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DefaultPitchAndFamily, u"Courier New");
    if (font == nullptr)
        return;
    // The glyphs come from the font selected into the device context. The previous font is
    // selected back before DeleteObject, because a font still in use there cannot be deleted.
    HGDIOBJ previous = SelectObject(deviceContext, font);
    wglUseFontBitmapsW(deviceContext, 32, 96, fontBase);
    SelectObject(deviceContext, previous);
    DeleteObject(font);
}

// Does nothing unless the driver lists the swap control extension. An interval of 1 makes buffer
// swaps wait for the vertical retrace, 0 does not.
void CGLContext::SetSwapInterval(bool on) {
    const auto extensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    if (extensions == nullptr)
        return;
    const char* names = extensions(deviceContext);
    if (names == nullptr || std::strstr(names, "WGL_EXT_swap_control") == nullptr)
        return;
    const auto swapInterval = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(wglGetProcAddress("wglSwapIntervalEXT"));
    if (swapInterval != nullptr)
        swapInterval(on ? 1 : 0);
}

std::string ShaderFolder() {
    struct stat info {};
    // One of the two files is enough to choose the current folder. If the other is absent there,
    // LoadShaders reports it as missing and does not look in the program folder.
    if (::lstat("Shader.vert", &info) == 0 || ::lstat("Shader.frag", &info) == 0)
        return ".";
    return Dalvo::ProgramFolder();
}

bool CGLContext::LoadShaders() {
    const std::string folder = ShaderFolder();
    // In the current folder by their bare names.
    const std::string prefix = folder == "." ? "" : folder + "/";
    const std::string vertexFile = prefix + "Shader.vert", fragmentFile = prefix + "Shader.frag";
    program = new GLShaderProgram(vertexFile.c_str(), fragmentFile.c_str(), nullptr);
    shaderError.clear();
    const std::pair<const GLShaderObject*, const std::string*> stages[] = {{program->vertex, &vertexFile},
                                                                           {program->fragment, &fragmentFile}};
    // With the error code a current folder that cannot be determined does not throw; the message
    // then shows a dot in its place.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::string shownFolder = folder != "." ? folder : error ? std::string(".") : here.string();
    // Stops at the first faulty stage, vertex before fragment, so the user sees the cause and not
    // the link failure that follows from it. A link error is reported only when both stages
    // compiled.
    for (const auto& [stage, file] : stages) {
        const std::string shown = shownFolder + "/" + std::filesystem::path(*file).filename().string();
        if (stage->source == nullptr)
            shaderError = shown + ": " + UnreadableShaderReason(*file);
        else if (!stage->compiled)
            shaderError =
                shown + ": the shader does not compile" + (stage->infoLog.empty() ? "" : ":\n" + stage->infoLog);
        if (!shaderError.empty())
            break;
    }
    if (shaderError.empty() && !program->linked)
        shaderError = shownFolder + "/Shader.vert and Shader.frag: the shaders do not link together" +
                      (program->infoLog.empty() ? "" : ":\n" + program->infoLog);
    if (shaderError.empty())
        return true;
    // The logs were copied into shaderError, so the program can go. With the pointer null,
    // UseShader and UnuseShader do nothing.
    Dalvo::AppendToLog("Shader program not used: " + shaderError + "\n");
    delete program;
    program = nullptr;
    return false;
}

void CGLContext::UseShader() {
    if (program != nullptr && program->program != 0)
        glUseProgram(program->program);
}

void CGLContext::UnuseShader() {
    if (program != nullptr && program->program != 0)
        glUseProgram(0);
}

// Replaces the model-view matrix and does not restore it, so scene drawing, PickRay and
// UpdateFrustum need BeginFrame again afterwards.
void CGLContext::DrawText(const char* text) {
    if (text == nullptr)
        return;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    // The colour must be set before glRasterPos2f, which fixes the colour that the bitmaps are
    // drawn in.
    glColor4f(0, 0, 0, 1);
    glRasterPos2f(-0.37f, 0.4f);
    glPushAttrib(GL_LIST_BIT);
    // glCallLists adds this base to each code: A, code 65, calls list fontBase + 33. The attribute
    // push keeps the caller's list base.
    glListBase(fontBase - 32);
    // Only characters 32 to 127 have lists.
    for (const auto* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
        if (*c >= 32 && *c <= 127) {
            const GLubyte code = *c;
            glCallLists(1, GL_UNSIGNED_BYTE, &code);
        }
    glPopAttrib();
}

// Without a buffer a new one is made, which the caller must delete[]. A given one must hold width
// * height * 4 bytes, 1,920,000 for 800 by 600. Rows come bottom first, in BGRA order.
std::uint8_t* CGLContext::ReadPixels(std::uint8_t* buffer) {
    if (buffer == nullptr)
        buffer = new std::uint8_t[static_cast<std::size_t>(width) * height * 4];
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_BYTE, buffer);
    return buffer;
}

// The program and the locator own OpenGL objects, so they go while the context exists; the device
// context goes last. Every pointer and handle tested here is nulled, so a second call does
// nothing.
void CGLContext::Release() {
    if (program != nullptr) {
        delete program;
        program = nullptr;
    }
    if (locator != nullptr) {
        locator->Release();
        delete locator;
        locator = nullptr;
    }
    if (renderingContext != nullptr) {
        // Another context may be current by now, and that one is left alone.
        if (wglGetCurrentContext() == renderingContext)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(renderingContext);
    }
    if (deviceContext != nullptr)
        ReleaseDC(window, deviceContext);
    renderingContext = nullptr;
    deviceContext = nullptr;
}

void CGLContext::Resize(std::uint32_t w, std::uint32_t h) {
    width = w;
    height = h;
    // A minimised window has no height: the projection keeps a finite aspect.
    aspect = static_cast<float>(w) / static_cast<float>(std::max<std::uint32_t>(h, 1));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView, aspect, nearDistance, farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Sets viewport and projection anew each time because DrawLocator changes both. Only depth is
// cleared here, so clearing the colour is left to the caller.
void CGLContext::BeginFrame() {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView, aspect, nearDistance, farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_DEPTH_BUFFER_BIT);
    camera.Apply();
}

// Reads whatever matrices OpenGL holds, so it belongs after BeginFrame and before DrawText or
// DrawLocator. The returned reference is to the member, which the next call overwrites.
const CFrustum& CGLContext::UpdateFrustum(bool normalise) {
    float projection[16], modelView[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    frustum.planes = FrustumPlanes(projection, modelView, normalise);
    return frustum;
}

// The viewport and matrices of the scene must still be in place. The caller owns the new ray.
CRay* CGLContext::PickRay(int x, int y) {
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Window y counts from the top, OpenGL's from the bottom: with a height of 600, y 0 becomes
    // 599.
    const double yGL = viewport[3] - y - 1;
    GLdouble nearPoint[3] = {}, farPoint[3] = {};
    // Depth 0 is the near plane and 1 the far plane. The difference of the two points gives the
    // direction, which is passed on without being normalised.
    gluUnProject(x, yGL, 0, modelView, projection, viewport, &nearPoint[0], &nearPoint[1], &nearPoint[2]);
    gluUnProject(x, yGL, 1, modelView, projection, viewport, &farPoint[0], &farPoint[1], &farPoint[2]);
    const Vec3 direction{static_cast<float>(farPoint[0] - nearPoint[0]), static_cast<float>(farPoint[1] - nearPoint[1]),
                         static_cast<float>(farPoint[2] - nearPoint[2])};
    return new CRay(camera.eye, direction, farDistance);
}

void CGLContext::TakeLocatorSnapshot(const float* normal, float, const float* point) {
    if (locator != nullptr) {
        locator->Release();
        delete locator;
        locator = nullptr;
    }
    // Copies the frame as drawn so far, so the scene for the map must already be on the buffer
    // being read.
    std::uint8_t* pixels = ReadPixels(nullptr);
    locator = new CLocatorMap;
    // The inset takes 15 percent of each side: 150 by 120 for a view of 1000 by 800.
    locator->insetHeight = static_cast<std::int32_t>(0.15 * height);
    locator->insetWidth = static_cast<std::int32_t>(0.15 * width);
    glGenTextures(1, &locator->texture);
    glBindTexture(GL_TEXTURE_2D, locator->texture);
    // The default minifying filter expects mipmaps. None are made here, and the texture would
    // count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels);
    // glTexImage2D has copied the pixels, so the buffer is no longer needed.
    delete[] pixels;
    // The planes are taken from the matrices in force for the picture. The view's four corner
    // directions, cut with the given plane, then tell which ground the picture covers.
    UpdateFrustum(true);
    const Vec3 n{normal[0], normal[1], normal[2]}, p{point[0], point[1], point[2]};
    std::array<Vec3, 4> corners;
    const auto directions = CornerDirections(frustum.planes);
    for (int i = 0; i < 4; ++i)
        corners[i] = IntersectPlane(camera.eye, directions[i], n, p);
    locator->SetCorners(corners);
}

void CGLContext::DrawLocator(const CFrustum* planes) {
    if (locator == nullptr)
        return;
    const CLocatorMap& map = *locator;
    // Bottom right corner, with a one pixel margin round the inset: for width 1000 and insetWidth
    // 150 it starts at x 847 and is 152 wide.
    glViewport(static_cast<GLint>(width) - map.insetWidth - 3, 1, map.insetWidth + 2, map.insetHeight + 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Opposite corners 0 and 2 span the projection, so ground x and y can be drawn directly. The
    // bounds are cut to whole numbers just as the vertex helper below does, which keeps the edges
    // aligned.
    gluOrtho2D(static_cast<int>(map.corners[0][0]), static_cast<int>(map.corners[2][0]),
               static_cast<int>(map.corners[2][1]), static_cast<int>(map.corners[0][1]));
    // Drops pending errors without logging them, such as the one raised when two bounds are equal
    // after the cut.
    while (glGetError() != GL_NO_ERROR) {
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_DEPTH_BUFFER_BIT);

    // Without planes from the caller, those of the last UpdateFrustum are used.
    const CFrustum& current = planes != nullptr ? *planes : frustum;
    const auto directions = CornerDirections(current.planes);
    std::array<Vec3, 4> footprint{};
    int missing = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec3& d = directions[i];
        const float s = Geometry::Dot(map.planeNormal, d);
        if (s == 0)
            continue;
        const Vec3 toPlane{map.planePoint[0] - camera.eye[0], map.planePoint[1] - camera.eye[1],
                           map.planePoint[2] - camera.eye[2]};
        float t = Geometry::Dot(map.planeNormal, toPlane) / s;
        // A negative t means the plane lies behind the eye in this direction, as when looking
        // above the horizon. The corner is then put at farDistance along the direction, and if all
        // four are so, no footprint is drawn.
        if (t < 0) {
            t = farDistance;
            ++missing;
        }
        footprint[i] = {camera.eye[0] + t * d[0], camera.eye[1] + t * d[1], camera.eye[2] + t * d[2]};
    }
    const auto vertex = [](const Vec3& v) { glVertex2i(static_cast<GLint>(v[0]), static_cast<GLint>(v[1])); };
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, map.texture);
    glColor3f(1, 1, 1);
    // Texture row 0 is the bottom of the picture, so t is 1 for corners 0 and 1 at the top and 0
    // for corners 2 and 3.
    static constexpr float TexCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(TexCoords[i][0], TexCoords[i][1]);
        vertex(map.corners[i]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (missing < 4) {
        glColor4f(1, 0, 0, 0.2f);
        glBegin(GL_TRIANGLES);
        // Splits the four-sided footprint into the triangles 0-1-2 and 2-3-0, filled in red at 20
        // percent opacity.
        for (int i : {0, 1, 2, 2, 3, 0})
            vertex(footprint[i]);
        glEnd();
        glLineWidth(2);
        glColor3f(1, 0, 0);
        glBegin(GL_LINE_LOOP);
        for (const Vec3& v : footprint)
            vertex(v);
        glEnd();
    }
    // The black frame comes last so that it stays visible over the picture and the footprint.
    glLineWidth(2);
    glColor3f(0, 0, 0);
    glBegin(GL_LINE_LOOP);
    for (const Vec3& v : map.corners)
        vertex(v);
    glEnd();
}
