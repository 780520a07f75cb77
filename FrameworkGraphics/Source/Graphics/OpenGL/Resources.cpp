/*
 * Wraps OpenGL objects in classes that take a name in the constructor and pass it to DeleteGlName
 * in the destructor, so constructing or filling one needs a current context. Uploads bind the
 * object, transfer the bytes and bind 0 again, leaving no binding of their own behind. Shaders
 * compile while they are constructed, and a program links them and then builds a table from
 * uniform name to location. Constant buffers hold values by name and look them up in that table
 * when they are sent. Input layouts only keep attribute descriptions and flags for whoever sets up
 * the vertex arrays.
 */
#include "Resources.h"

#include <Graphics/GraphicsHelpers.h>
#include <Graphics/OpenGL/Helpers.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>

#include <atomic>
#include <stdexcept>

namespace Graphics::OpenGL::impl {

namespace {

// The file and line recorded are those of this helper, so the function argument is what identifies
// the place a message came from.
void Debug(const char* function, const std::string& message) {
    Platform::Logger::Log(Platform::Logger::LevelDebug, function, __FILE__, __LINE__, message.c_str());
}

// Depends on T so that the static_assert in SendTo fires only when its branch is instantiated for
// a type. A plain false there could be rejected even if no type reached it.
template <class T>
struct AlwaysFalse : std::false_type {};

} // namespace

// Combines how often the data changes (usage) with who touches it (access). Dynamic with access 3
// gives GL_DYNAMIC_COPY, Staging with access 2 gives GL_STREAM_READ. The result is a hint: it can
// affect speed but does not restrict what may be done with the buffer.
GLenum GetUsageHint(Usage usage, CpuAccessFlags access) noexcept {
    const auto pick = [access](GLenum write, GLenum read, GLenum copy) -> GLenum {
        switch (static_cast<std::uint32_t>(access)) {
        case 1: return write;
        case 2: return read;
        case 3: return copy;
        // Access 0 ends here too, and the usage then no longer counts: Dynamic without access
        // flags gives GL_STATIC_DRAW.
        default: return GL_STATIC_DRAW;
        }
    };
    switch (usage) {
    case Usage::Default:
    case Usage::Immutable: return pick(GL_STATIC_DRAW, GL_STATIC_READ, GL_STATIC_COPY);
    case Usage::Dynamic: return pick(GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY);
    case Usage::Staging: return pick(GL_STREAM_DRAW, GL_STREAM_READ, GL_STREAM_COPY);
    default: return GL_STATIC_DRAW;
    }
}

// --- vertex and index buffers ----------------------------------------------------------

VertexBufferImpl::VertexBufferImpl(IGraphicsDevice* device, Usage usage, CpuAccessFlags access)
    : m_device(device), m_usage(usage), m_access(access) {
    // OpenGL may hand out a deleted name again, but a serial is not reused, so it can identify a
    // buffer for good. The counter is shared by all vertex buffers and atomic, so two threads
    // cannot draw the same number. The first buffer gets 1, which leaves 0 free.
    static std::atomic<std::uint64_t> serials{0};
    m_serial = ++serials;
    // Each vertex buffer has a vertex array of its own, because a core profile needs one bound to
    // record attributes and to draw. The buffer gets only a name here; its storage comes with the
    // SetData overload that takes no offset.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenBuffers(1, &m_buffer);
    glBindVertexArray(0);
    Debug("Graphics::OpenGL::impl::VertexBufferImpl::VertexBufferImpl",
          Core::StringFormat("Created Vao(%d), Vbo(%d)", m_vertexArray, m_buffer));
}

VertexBufferImpl::~VertexBufferImpl() {
    Debug("Graphics::OpenGL::impl::VertexBufferImpl::~VertexBufferImpl",
          Core::StringFormat("Destroying Vao(%d), Vbo(%d)", m_vertexArray, m_buffer));
    // The last reference may go away on a thread where the context is not current, so names are
    // handed to the device rather than deleted with a direct OpenGL call.
    DeleteGlName(m_device.GetRaw(), GlName::Buffer, m_buffer);
    DeleteGlName(m_device.GetRaw(), GlName::VertexArray, m_vertexArray);
}

// Overwrites part of the existing storage and never grows it. The sum is taken in 64 bits: offset
// 4294967290 plus size 10 would wrap to 4 in 32 bits and pass for a 16-byte buffer, but here it is
// 4294967300 and is refused. A range that ends exactly at m_size is accepted. Null data is refused
// with the same log message.
bool VertexBufferImpl::SetData(IDeviceContext*, const void* data, std::uint32_t offset, std::uint32_t size) {
    // The bytes go into the buffer's own storage, which must hold them.
    if (data == nullptr || static_cast<std::uint64_t>(offset) + size > m_size) {
        Platform::Logger::Log(Platform::Logger::LevelError, "Graphics::OpenGL::impl::VertexBufferImpl::SetData",
                              __FILE__, __LINE__,
                              Core::StringFormat("Offset %u + Size %u > BufferSize %u!", offset, size, m_size).c_str());
        return false;
    }
    // The GL_ARRAY_BUFFER binding is not part of a vertex array's state, so no vertex array has to
    // be bound for this upload.
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glBufferSubData(GL_ARRAY_BUFFER, offset, size, data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// Allocates new storage of the given size and drops the old contents, so this overload must run
// before the one with an offset can succeed. With null data OpenGL reserves the storage and leaves
// its contents undefined.
bool VertexBufferImpl::SetData(IDeviceContext*, const void* data, std::uint32_t size) {
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glBufferData(GL_ARRAY_BUFFER, size, data, GetUsageHint(m_usage, m_access));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    // The offset overload checks its range against this value, so it has to follow every
    // reallocation.
    m_size = size;
    return true;
}

IndexBufferImpl::IndexBufferImpl(IGraphicsDevice* device) : m_device(device) {
    glGenBuffers(1, &m_buffer);
    Debug("Graphics::OpenGL::impl::IndexBufferImpl::IndexBufferImpl", Core::StringFormat("Created Ibo(%d)", m_buffer));
}

IndexBufferImpl::~IndexBufferImpl() {
    Debug("Graphics::OpenGL::impl::IndexBufferImpl::~IndexBufferImpl",
          Core::StringFormat("Destroying Ibo(%d)", m_buffer));
    DeleteGlName(m_device.GetRaw(), GlName::Buffer, m_buffer);
}

// Partial updates are refused for index buffers; the whole content has to be supplied through the
// other overload.
bool IndexBufferImpl::SetData(IDeviceContext*, const void*, std::uint32_t, std::uint32_t) { return false; }

bool IndexBufferImpl::SetData(IDeviceContext*, const void* data, std::uint32_t size) {
    // The element-array binding is stored in the vertex array bound at the time. Calling this
    // while one is bound would replace its index buffer and then detach it with the bind to 0, so
    // callers should have no vertex array bound that they still need.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, data,
                 GetUsageHint(static_cast<Usage>(m_usage), static_cast<CpuAccessFlags>(m_access)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

// --- uniforms ------------------------------------------------------------------------------

void ConstantBufferImpl::SendTo(const ProgramImpl& program) const {
    // The glUniform calls act on the program in use, while the argument only supplies locations.
    // The same program must therefore be current through glUseProgram before this runs, or values
    // land in another program's uniforms.
    const auto& uniforms = program.GetUniforms();
    for (const auto& [name, value] : m_values) {
        // A name the program does not have is skipped without an error. The linker drops uniforms
        // that a shader does not use, and one constant buffer may serve several programs.
        const auto found = uniforms.find(name);
        if (found == uniforms.end())
            continue;
        const GLint location = found->second.Location;
        // The branch is picked at compile time for each type the variant can hold, so a new type
        // without a branch stops the build. The stored type must match the shader's declaration:
        // sending a float to an int uniform is an OpenGL error and leaves the uniform unchanged.
        // Matrices are sent untransposed, so Values must be in column-major order.
        std::visit(
            [location](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // OpenGL has no 16-bit uniform call, so the short is widened to GLint and shares
                // the branch of the 32-bit type.
                if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>)
                    glUniform1i(location, static_cast<GLint>(v));
                else if constexpr (std::is_same_v<T, float>)
                    glUniform1f(location, v);
                else if constexpr (std::is_same_v<T, double>)
                    glUniform1d(location, v);
                else if constexpr (std::is_same_v<T, std::array<float, 2>>)
                    glUniform2f(location, v[0], v[1]);
                else if constexpr (std::is_same_v<T, std::array<std::int32_t, 2>>)
                    glUniform2iv(location, 1, v.data());
                else if constexpr (std::is_same_v<T, std::array<float, 3>>)
                    glUniform3f(location, v[0], v[1], v[2]);
                else if constexpr (std::is_same_v<T, std::array<float, 4>>)
                    glUniform4f(location, v[0], v[1], v[2], v[3]);
                else if constexpr (std::is_same_v<T, std::array<double, 2>>)
                    glUniform2d(location, v[0], v[1]);
                else if constexpr (std::is_same_v<T, std::array<double, 3>>)
                    glUniform3d(location, v[0], v[1], v[2]);
                else if constexpr (std::is_same_v<T, std::array<double, 4>>)
                    glUniform4d(location, v[0], v[1], v[2], v[3]);
                else if constexpr (std::is_same_v<T, UniformMatrix<float, 2>>)
                    glUniformMatrix2fv(location, 1, GL_FALSE, v.Values.data());
                else if constexpr (std::is_same_v<T, UniformMatrix<float, 3>>)
                    glUniformMatrix3fv(location, 1, GL_FALSE, v.Values.data());
                else if constexpr (std::is_same_v<T, UniformMatrix<float, 4>>)
                    glUniformMatrix4fv(location, 1, GL_FALSE, v.Values.data());
                else if constexpr (std::is_same_v<T, UniformMatrix<double, 2>>)
                    glUniformMatrix2dv(location, 1, GL_FALSE, v.Values.data());
                else if constexpr (std::is_same_v<T, UniformMatrix<double, 3>>)
                    glUniformMatrix3dv(location, 1, GL_FALSE, v.Values.data());
                else if constexpr (std::is_same_v<T, UniformMatrix<double, 4>>)
                    glUniformMatrix4dv(location, 1, GL_FALSE, v.Values.data());
                else
                    static_assert(AlwaysFalse<T>::value, "every kind of uniform is sent");
            },
            value);
    }
    // Integer arrays go out in one call from the location of their first element: {0, 1, 2} under
    // "maps" sets maps[0] to maps[2]. Names must be stored without "[0]", the way ProgramImpl
    // records them. An empty array sends nothing.
    for (const auto& [name, values] : m_arrays) {
        const auto found = uniforms.find(name);
        if (found != uniforms.end())
            glUniform1iv(found->second.Location, static_cast<GLsizei>(values.size()), values.data());
    }
}

// --- input layouts ---------------------------------------------------------------------

void InputLayoutImpl::SetAttribute(const VertexAttribute& attribute, bool enabled) {
    // A second call for the same index replaces the first one. The attribute is marked dirty even
    // if nothing about it changed.
    m_attributes[attribute.Index] = attribute;
    m_enabled[attribute.Index] = enabled;
    m_dirty[attribute.Index] = true;
}

// Uses find rather than operator[], which would insert an entry and cannot be called in a const
// method. An index that was never set counts as disabled; the two queries below treat missing keys
// the same way.
bool InputLayoutImpl::IsEnabled(std::uint32_t index) const {
    const auto found = m_enabled.find(index);
    return found != m_enabled.end() && found->second;
}

bool InputLayoutImpl::IsDirty(std::uint32_t index) const {
    const auto found = m_dirty.find(index);
    return found != m_dirty.end() && found->second;
}

// The key has the 64-bit width of a vertex buffer's serial, not that of an OpenGL name. A reused
// name would make a new buffer look as if its attributes were already set up.
bool InputLayoutImpl::IsPrepared(std::uint64_t vertexBuffer) const {
    const auto found = m_prepared.find(vertexBuffer);
    return found != m_prepared.end() && found->second;
}

// --- shaders and programs --------------------------------------------------------------

GLenum ShaderImpl::GetType(std::uint32_t type) {
    // Accepts 1 to 5 and fails for anything else, 0 included. There is no entry for compute
    // shaders, so they cannot be built through this class.
    switch (type) {
    case 1: return GL_VERTEX_SHADER;
    case 2: return GL_TESS_CONTROL_SHADER;
    case 3: return GL_TESS_EVALUATION_SHADER;
    case 4: return GL_GEOMETRY_SHADER;
    case 5: return GL_FRAGMENT_SHADER;
    default: GraphicsHelpers::Fail("Graphics::OpenGL::impl::ShaderImpl::GetType", "Invalid Shader Type!");
    }
}

ShaderImpl::ShaderImpl(IGraphicsDevice* device, std::uint32_t type, const char* source)
    : m_device(device), m_type(type) {
    // Looked up before glCreateShader, so an invalid type fails while there is no name to give
    // back.
    const GLenum stage = GetType(type);
    // glShaderSource reads through the pointer, and with null lengths it reads up to the
    // terminator, so the source must be a terminated string and not null.
    if (source == nullptr)
        source = "";
    m_name = glCreateShader(stage);
    glShaderSource(m_name, 1, &source, nullptr);
    glCompileShader(m_name);
    // C++ does not run the destructor of an object whose constructor throws, so ~ShaderImpl cannot
    // clean up after a failed compile.
    try {
        ValidateShader(source);
    } catch (...) {
        // The half-made shader gives its name back before the error leaves.
        glDeleteShader(m_name);
        throw;
    }
}

ShaderImpl::~ShaderImpl() {
    if (m_name == 0)
        return;
    Debug("Graphics::OpenGL::impl::ShaderImpl::~ShaderImpl", Core::StringFormat("Destroying Shader (%d)", m_name));
    DeleteGlName(m_device.GetRaw(), GlName::Shader, m_name);
}

void ShaderImpl::ValidateShader(const char* source) {
    // The status decides; a log with warnings alone does not fail the shader.
    GLint status = GL_FALSE;
    // The status starts as GL_FALSE, so a query that writes nothing counts as a failed compile.
    glGetShaderiv(m_name, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return;
    GLint length = 0;
    glGetShaderiv(m_name, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator and is 0 when there is no log, hence the minimum
    // of one byte. The count written excludes the terminator: for the log "bad" the length is 4,
    // written is 3, and the resize cuts the text to those 3 characters.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(m_name, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::ShaderImpl::ValidateShader",
                          Core::StringFormat("Shader %i (%s) compile error %s", static_cast<int>(m_name), source, log));
}

ProgramImpl::ProgramImpl(IGraphicsDevice* device, const std::vector<IShader*>& shaders) : m_device(device) {
    m_name = glCreateProgram();
    // Each shader is cast to ShaderImpl, so the list may hold only shaders made by this back end.
    for (IShader* shader : shaders)
        glAttachShader(m_name, Core::PtrCast<ShaderImpl>(shader)->GetName());
    glLinkProgram(m_name);
    // The linked program keeps its own executable. A shader that stayed attached would live on
    // after its name was deleted, until the program went too, so it is detached here whether or
    // not the link succeeded.
    for (IShader* shader : shaders)
        glDetachShader(m_name, Core::PtrCast<ShaderImpl>(shader)->GetName());
    GLint status = GL_FALSE;
    glGetProgramiv(m_name, GL_LINK_STATUS, &status);
    // The name is deleted directly because the context was just used on this thread and the
    // destructor will not run once Fail throws. m_name still holds the number for the message.
    if (status != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(m_name, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        GLsizei written = 0;
        glGetProgramInfoLog(m_name, static_cast<GLsizei>(log.size()), &written, log.data());
        log.resize(static_cast<std::size_t>(written));
        glDeleteProgram(m_name);
        GraphicsHelpers::Fail("Graphics::OpenGL::impl::ProgramImpl::ProgramImpl",
                              Core::StringFormat("Program %i link error %s", static_cast<int>(m_name), log));
    }
    GLint count = 0;
    // Counts only the uniforms the linker kept, so one that is declared but unused does not appear
    // in the table.
    glGetProgramiv(m_name, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        // Room for 255 characters and the terminator, which length does not count.
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_name, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        std::string text(name, static_cast<std::size_t>(length));
        // An array answers as "name[0]"; the store names it without the index.
        if (text.size() > 3 && text.compare(text.size() - 3, 3, "[0]") == 0)
            text.resize(text.size() - 3);
        // The location is asked for with the full name while the table gets the short one:
        // "lights[0]" is stored as "lights". Only an index at the very end is cut, so
        // "lights[0].color" stays whole. Members of uniform blocks get location -1, which the
        // glUniform calls ignore.
        m_uniforms[text].Location = glGetUniformLocation(m_name, name);
    }
}

ProgramImpl::~ProgramImpl() { DeleteGlName(m_device.GetRaw(), GlName::Program, m_name); }

// --- textures ------------------------------------------------------------------------------

std::pair<GLenum, GLenum> GetFilters(TextureFilter filter, std::uint32_t mipLevels) noexcept {
    // Bits: 0 the mip filter, 1 magnification, 2 minification (0 point, 1 linear).
    const std::uint32_t bits = filter <= 7 ? filter : 4;
    // Filter 5 is binary 101: linear minification, point magnification, linear between mip levels.
    // With mip levels that gives GL_LINEAR_MIPMAP_LINEAR and GL_NEAREST. A value above 7, such as
    // 9, is treated as 4.
    const bool mip = (bits & 1) != 0;
    const bool magnify = (bits & 2) != 0;
    const bool minify = (bits & 4) != 0;
    GLenum min = 0;
    // A mipmap filter samples properly only when the texture's levels are complete. A 2D texture
    // created with a non-zero level count therefore needs GenerateMips after its data, since
    // SetData fills level 0 alone. A count of 0 picks a filter that reads only level 0.
    if (mipLevels != 0)
        min = minify ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                     : (mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    else
        min = minify ? GL_LINEAR : GL_NEAREST;
    // Magnification has no mipmap variants in OpenGL, so the mip bit does not affect it.
    return {min, magnify ? GL_LINEAR : GL_NEAREST};
}

GLenum GetAddressMode(TextureAddressMode mode) noexcept {
    switch (mode) {
    case TextureAddressMode::Wrap: return GL_REPEAT;
    case TextureAddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case TextureAddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case TextureAddressMode::Border: return GL_CLAMP_TO_BORDER;
    case TextureAddressMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    // An unknown mode falls back to clamping instead of failing, which keeps the noexcept promise.
    default: return GL_CLAMP_TO_EDGE;
    }
}

Texture2DSamplerImpl::Texture2DSamplerImpl(IGraphicsDevice* device, const SamplerDescription& sampler,
                                           const Texture2DDescription& texture, PixelFormat creationFormat)
    : m_sampler(sampler), m_texture(texture), m_creationFormat(creationFormat), m_device(device) {
    // The format is looked up before any OpenGL call.
    const GLenum sized = m_texture.ArraySize > 1 ? Helpers::GetSizedInternalFormat(m_creationFormat) : 0;
    // Follows the lookup because a constructor that throws skips the destructor, and a name
    // generated earlier would then never be deleted.
    glGenTextures(1, &m_name);
    const GLenum target = GetTarget();
    // With ArraySize 0 the object keeps its name but has no target, so it gets neither parameters
    // nor storage.
    if (target == 0)
        return;
    // The first bind fixes the kind of texture for this name, so GetTarget must give the same
    // answer for the object's whole life.
    glBindTexture(target, m_name);
    const auto [min, mag] = GetFilters(m_sampler.Filter, m_texture.MipLevels);
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(min));
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(mag));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(GetAddressMode(m_sampler.AddressU)));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(GetAddressMode(m_sampler.AddressV)));
    glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(GetAddressMode(m_sampler.AddressW)));
    // Arrays get their full storage here and its size can no longer change, which is why SetData
    // only writes into it. It needs MipLevels of at least 1. A single 2D texture gets its storage
    // in SetData instead.
    if (m_texture.ArraySize > 1)
        glTexStorage3D(GL_TEXTURE_2D_ARRAY, static_cast<GLsizei>(m_texture.MipLevels), sized,
                       static_cast<GLsizei>(m_texture.Width), static_cast<GLsizei>(m_texture.Height),
                       static_cast<GLsizei>(m_texture.ArraySize));
    glBindTexture(target, 0);
}

Texture2DSamplerImpl::~Texture2DSamplerImpl() { DeleteGlName(m_device.GetRaw(), GlName::Texture, m_name); }

GLenum Texture2DSamplerImpl::GetTarget() const noexcept {
    // Zero is not a valid target; the constructor and SetData test for it before they bind.
    if (m_texture.ArraySize == 0)
        return 0;
    return m_texture.ArraySize == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
}

namespace {

// Used for the size check in SetData. Any other base counts as four channels, so a format with
// fewer is asked for too many bytes rather than too few.
std::size_t ChannelsOf(GLenum base) noexcept {
    switch (base) {
    case GL_RED: return 1;
    case GL_RG: return 2;
    case GL_RGB: return 3;
    default: return 4;
    }
}

// The default covers the 32-bit integer and float types.
std::size_t BytesOf(GLenum type) noexcept {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return 2;
    default: return 4;
    }
}

} // namespace

// Two formats are in play: the creation format decides how OpenGL stores the pixels, and the
// description's format says how the caller's bytes are laid out. The last argument is ignored, so
// rows with padding between them cannot be passed.
bool Texture2DSamplerImpl::SetData(IDeviceContext*, const void* data, std::size_t length, std::uint32_t) {
    const GLenum a = Helpers::GetSizedInternalFormat(m_creationFormat);
    const GLenum b = Helpers::GetSizedInternalFormat(m_texture.Format);
    const GLenum baseA = Helpers::GetBaseInternalFormat(a);
    const GLenum baseB = Helpers::GetBaseInternalFormat(b);
    const GLenum type = Helpers::GetBaseInternalFormatType(b);
    const GLenum target = GetTarget();
    // A texture without layers has nothing to fill, so this reports success before the data is
    // even checked.
    if (target == 0)
        return true;
    // OpenGL reads width x height (x layers) pixels: the bytes must be there.
    const std::size_t needed = static_cast<std::size_t>(m_texture.Width) * m_texture.Height * m_texture.ArraySize *
                               ChannelsOf(baseB) * BytesOf(type);
    // A 256x256 single-layer texture with four one-byte channels needs 256 * 256 * 1 * 4 * 1 =
    // 262144 bytes. Longer data is accepted and the rest is not read. The check has to come before
    // the upload, because OpenGL gets only a pointer and cannot tell where the data ends.
    if (data == nullptr || length < needed)
        GraphicsHelpers::Fail("Graphics::OpenGL::impl::Texture2DSamplerImpl::SetData",
                              Core::StringFormat("Texture data of %zu bytes is shorter than the %zu bytes of %ux%u "
                                                 "pixels in %u layers!",
                                                 data == nullptr ? std::size_t{0} : length, needed, m_texture.Width,
                                                 m_texture.Height, m_texture.ArraySize));
    // Float data asks for the sized format, because an unsized base format leaves the precision to
    // the driver and does not promise float storage. Other types pass the base format and let the
    // driver choose.
    const GLint internal = static_cast<GLint>(type == GL_FLOAT ? a : baseA);
    glBindTexture(target, m_name);
    // Rows are packed tightly.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The 2D call allocates level 0 anew each time, while the array call writes into the storage
    // the constructor made. Neither touches the smaller levels.
    if (target == GL_TEXTURE_2D)
        glTexImage2D(GL_TEXTURE_2D, 0, internal, static_cast<GLsizei>(m_texture.Width),
                     static_cast<GLsizei>(m_texture.Height), 0, baseB, type, data);
    else
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, static_cast<GLsizei>(m_texture.Width),
                        static_cast<GLsizei>(m_texture.Height), static_cast<GLsizei>(m_texture.ArraySize), baseB, type,
                        data);
    // Pixel-store settings belong to the whole context, so OpenGL's default of 4 is put back for
    // other uploads. With 4, a row of three RGB byte pixels would be read as 12 bytes instead of
    // 9.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(target, 0);
    return true;
}

// There is no result to test: every call throws, whatever the path.
bool Texture2DSamplerImpl::SaveToFile(const char*) { throw std::runtime_error("SaveToFile not implemented"); }

void Texture2DSamplerImpl::GenerateMips(IDeviceContext*) {
    // Only single-layer textures get generated levels; for arrays the call returns without a sign.
    // Level 0 must already be filled through SetData, since the other levels are computed from it.
    if (m_texture.ArraySize != 1)
        return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

ID3D11ShaderResourceView* Texture2DSamplerImpl::GetNative() {
    // The pointer is the OpenGL name in disguise: texture 7 comes back as the pointer value 7.
    // Callers may convert it back to an integer but must not dereference it or call methods on it.
    return reinterpret_cast<ID3D11ShaderResourceView*>(static_cast<std::uintptr_t>(m_name));
}

} // namespace Graphics::OpenGL::impl
