#pragma once

// The resources of the OpenGL device: buffers, the uniform store, input layouts, shaders,
// programs and the combined texture and sampler. Each owns its OpenGL names from creation
// to its end; they are deleted on the thread where the device's context is current.

#include "Gl.h"

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Graphics::OpenGL::impl {

// The kinds of OpenGL names the device deletes for its resources.
enum class GlName { Buffer, VertexArray, Shader, Program, Texture };

// Deletes a name now when the device's context is current here, else when it next is.
void DeleteGlName(IGraphicsDevice* device, GlName kind, GLuint name);

// The OpenGL usage hint of (usage, CPU access).
GLenum GetUsageHint(Usage usage, CpuAccessFlags access) noexcept;

class VertexBufferImpl final : public Core::impl::ObjectImpl<IBuffer> {
public:
    VertexBufferImpl(IGraphicsDevice* device, Usage usage, CpuAccessFlags access);
    ~VertexBufferImpl() override;
    // Replaces bytes of the storage the last SetData without offset made; false when they do not fit.
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size) override;
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t size) override;

    GLuint GetVertexArray() const noexcept { return m_vertexArray; }
    GLuint GetBuffer() const noexcept { return m_buffer; }
    std::uint32_t GetSize() const noexcept { return m_size; }
    // Unique for the process: layouts remember by it in which buffers they were set up.
    std::uint64_t GetSerial() const noexcept { return m_serial; }

private:
    Core::Ptr<IGraphicsDevice> m_device;
    std::uint64_t m_serial;
    GLuint m_vertexArray = 0;
    GLuint m_buffer = 0;
    Usage m_usage;
    CpuAccessFlags m_access;
    std::uint32_t m_size = 0;
};

// 32-bit unsigned indices.
class IndexBufferImpl final : public Core::impl::ObjectImpl<IBuffer> {
public:
    explicit IndexBufferImpl(IGraphicsDevice* device);
    ~IndexBufferImpl() override;
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size) override;
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t size) override;
    GLuint GetBuffer() const noexcept { return m_buffer; }

private:
    Core::Ptr<IGraphicsDevice> m_device;
    GLuint m_buffer = 0;
    std::uint32_t m_usage = 0;
    std::uint32_t m_access = 1;
};

// A square matrix stored column by column.
template <class T, std::size_t N>
struct UniformMatrix {
    std::array<T, N * N> Values{};
};

// One uniform value; the alternative's position is its kind.
using UniformValue =
    std::variant<std::int16_t, std::int32_t, float, double, std::array<float, 2>, std::array<std::int32_t, 2>,
                 std::array<float, 3>, std::array<float, 4>, std::array<double, 2>, std::array<double, 3>,
                 std::array<double, 4>, UniformMatrix<float, 2>, UniformMatrix<float, 3>, UniformMatrix<float, 4>,
                 UniformMatrix<double, 2>, UniformMatrix<double, 3>, UniformMatrix<double, 4>>;

class ProgramImpl;

// Named uniform values and integer lists, sent to the bound program at each draw.
class ConstantBufferImpl final : public Core::impl::ObjectImpl<IBuffer> {
public:
    bool SetData(IDeviceContext*, const void*, std::uint32_t, std::uint32_t) override { return false; }
    bool SetData(IDeviceContext*, const void*, std::uint32_t) override { return false; }

    void SetValue(const std::string& name, const UniformValue& value) { m_values[name] = value; }
    void SetArray(const std::string& name, std::vector<std::int32_t> values) { m_arrays[name] = std::move(values); }
    // Sends the values whose names the program knows; it must be in use.
    void SendTo(const ProgramImpl& program) const;

private:
    std::unordered_map<std::string, UniformValue> m_values;
    std::unordered_map<std::string, std::vector<std::int32_t>> m_arrays;
};

struct VertexAttribute {
    std::uint32_t Index = 0;
    std::uint32_t Size = 0;
    std::uint32_t Type = GL_FLOAT;
    std::uint32_t Stride = 0;
    std::uint64_t Offset = 0;
};
static_assert(sizeof(VertexAttribute) == 24);

class InputLayoutImpl final : public Core::impl::ObjectImpl<IInputLayout> {
public:
    // Adds or replaces an attribute; it is set again in every vertex array at the next draw.
    void SetAttribute(const VertexAttribute& attribute, bool enabled = true);

    const std::unordered_map<std::uint32_t, VertexAttribute>& GetAttributes() const noexcept { return m_attributes; }
    bool IsEnabled(std::uint32_t index) const;
    bool IsDirty(std::uint32_t index) const;
    void ClearDirty(std::uint32_t index) { m_dirty[index] = false; }
    bool IsPrepared(std::uint64_t vertexBuffer) const;
    void SetPrepared(std::uint64_t vertexBuffer) { m_prepared[vertexBuffer] = true; }

private:
    std::unordered_map<std::uint32_t, VertexAttribute> m_attributes;
    std::unordered_map<std::uint32_t, bool> m_enabled;
    std::unordered_map<std::uint32_t, bool> m_dirty;
    std::unordered_map<std::uint64_t, bool> m_prepared; // by vertex-buffer serial
};

class ShaderImpl final : public Core::impl::ObjectImpl<IShader> {
public:
    // Compiles the source; a type outside 1 to 5 or a failed compilation is thrown.
    ShaderImpl(IGraphicsDevice* device, std::uint32_t type, const char* source);
    ~ShaderImpl() override;
    // The OpenGL stage of a shader type (1 vertex ... 5 fragment); "Invalid Shader Type!" otherwise.
    static GLenum GetType(std::uint32_t type);
    GLuint GetName() const noexcept { return m_name; }
    std::uint32_t GetShaderType() const noexcept { return m_type; }

private:
    void ValidateShader(const char* source);

    Core::Ptr<IGraphicsDevice> m_device;
    GLuint m_name = 0;
    std::uint32_t m_type;
};

struct UniformInfo {
    GLint Location = -1;
};

// The shader group of the OpenGL device: a linked program and its active uniforms.
class ProgramImpl final : public Core::impl::ObjectImpl<IShaderGroup> {
public:
    // Links the shaders; a failed link is thrown with the program's log.
    ProgramImpl(IGraphicsDevice* device, const std::vector<IShader*>& shaders);
    ~ProgramImpl() override;
    GLuint GetName() const noexcept { return m_name; }
    const std::unordered_map<std::string, UniformInfo>& GetUniforms() const noexcept { return m_uniforms; }

private:
    Core::Ptr<IGraphicsDevice> m_device;
    GLuint m_name = 0;
    std::unordered_map<std::string, UniformInfo> m_uniforms;
};

// The GL_TEXTURE_MIN_FILTER and GL_TEXTURE_MAG_FILTER of a filter value and mip-level count.
std::pair<GLenum, GLenum> GetFilters(TextureFilter filter, std::uint32_t mipLevels) noexcept;
GLenum GetAddressMode(TextureAddressMode mode) noexcept;

// The sampler and texture faces name their descriptions alike; each forwards to its own.
struct SamplerFace : ISamplerState {
    const SamplerDescription* GetDescription() override { return GetSamplerDescription(); }
    virtual const SamplerDescription* GetSamplerDescription() = 0;
};
struct TextureFace : ITexture2D {
    const Texture2DDescription* GetDescription() override { return GetTextureDescription(); }
    virtual const Texture2DDescription* GetTextureDescription() = 0;
};

// A texture with the sampling that goes with it: texture, sampler state and view in one object.
class Texture2DSamplerImpl final : public Core::impl::ObjectImpl<SamplerFace, TextureFace, IShaderResourceView> {
public:
    Texture2DSamplerImpl(IGraphicsDevice* device, const SamplerDescription& sampler,
                         const Texture2DDescription& texture, PixelFormat creationFormat);
    ~Texture2DSamplerImpl() override;

    const SamplerDescription* GetSamplerDescription() override { return &m_sampler; }
    const Texture2DDescription* GetTextureDescription() override { return &m_texture; }
    std::uint32_t GetWidth() override { return m_texture.Width; }
    std::uint32_t GetHeight() override { return m_texture.Height; }
    bool SetData(IDeviceContext* context, const void* data, std::size_t length, std::uint32_t subresource) override;
    bool SaveToFile(const char* path) override;
    void GenerateMips(IDeviceContext* context) override;
    ID3D11ShaderResourceView* GetNative() override;

    GLuint GetName() const noexcept { return m_name; }
    // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY, or 0 for array size 0.
    GLenum GetTarget() const noexcept;

private:
    GLuint m_name = 0;
    SamplerDescription m_sampler;
    Texture2DDescription m_texture;
    PixelFormat m_creationFormat;
    Core::Ptr<IGraphicsDevice> m_device;
};

} // namespace Graphics::OpenGL::impl
