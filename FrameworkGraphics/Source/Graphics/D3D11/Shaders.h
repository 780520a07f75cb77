#pragma once

// Shaders of the six stages, made from compiled code or from HLSL text compiled at run time,
// kept with the code they were made from.

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Prismo::Direct3D {

// The native shader of one stage (one reference, or none when its creation was refused).
template <class Native>
class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader() {
        if (m_native != nullptr)
            m_native->Release();
    }
    Native* Get() const noexcept { return m_native; }
    Native** GetAddressOf() noexcept { return &m_native; }

private:
    Native* m_native = nullptr;
};

struct VertexShader : Shader<ID3D11VertexShader> {
    static constexpr const char* Prefix = "vs";
    static constexpr bool Checked = true;
};
struct PixelShader : Shader<ID3D11PixelShader> {
    static constexpr const char* Prefix = "ps";
    static constexpr bool Checked = true;
};
struct GeometryShader : Shader<ID3D11GeometryShader> {
    static constexpr const char* Prefix = "gs";
    static constexpr bool Checked = false;
};
struct HullShader : Shader<ID3D11HullShader> {
    static constexpr const char* Prefix = "hs";
    static constexpr bool Checked = false;
};
struct DomainShader : Shader<ID3D11DomainShader> {
    static constexpr const char* Prefix = "ds";
    static constexpr bool Checked = false;
};
struct ComputeShader : Shader<ID3D11ComputeShader> {
    static constexpr const char* Prefix = "cs";
    static constexpr bool Checked = false;
};

} // namespace Prismo::Direct3D

namespace Graphics::D3D11::impl {

// The shader-model suffix of a feature level: "_5_0", "_4_1", "_4_0", "_4_0_level_9_3",
// "_4_0_level_9_1", and "_5_1" for any other level.
const char* GetShaderModelSuffix(std::uint32_t featureLevel) noexcept;
// The compile target: the stage prefix and the suffix of the level ("ps_4_1").
std::string GetShaderTarget(const char* prefix, std::uint32_t featureLevel);
// Compiles HLSL text with entry point "main"; a failure throws Prismo::Exception with the
// compiler's result code and log.
std::vector<std::uint8_t> CompileShader(const char* source, const std::string& target);

// Creates the native shader of a stage from code; defined for each wrapper in Shaders.cpp.
template <class S>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code, S& shader);

template <class S, class I>
class ShaderImpl : public Core::impl::ObjectImpl<IShader> {
public:
    using Native = std::remove_pointer_t<decltype(std::declval<S>().Get())>;

    ShaderImpl(IGraphicsDevice* device, const std::vector<std::uint8_t>& code) { Initialize(device, code); }
    // From HLSL text, compiled for the device's current feature level.
    ShaderImpl(IGraphicsDevice* device, const char* source) {
        ID3D11Device* native = NativeDevice(device);
        Initialize(device, CompileShader(source, GetShaderTarget(S::Prefix, native->GetFeatureLevel())));
    }
    ~ShaderImpl() override {
        if (m_device != nullptr)
            m_device->Release();
    }

    Native* GetNative() const noexcept { return m_shader.Get(); }
    const std::vector<std::uint8_t>& GetCode() const noexcept { return m_code; }

private:
    static ID3D11Device* NativeDevice(IGraphicsDevice* device) {
        ID3D11Device* native = Core::PtrCast<ID3DGraphicsDevice>(device)->GetNativeDevice();
        Core::CheckNotNull(native);
        return native;
    }
    void Initialize(IGraphicsDevice* device, const std::vector<std::uint8_t>& code) {
        ID3D11Device* native = NativeDevice(device);
        CreateNative(native, code, m_shader);
        m_code = code;
        m_device = native;
        m_device->AddRef();
    }

    ID3D11Device* m_device = nullptr;
    S m_shader;
    std::vector<std::uint8_t> m_code;
};

class VertexShaderImpl final : public ShaderImpl<Prismo::Direct3D::VertexShader, VertexShaderImpl> {
    using ShaderImpl::ShaderImpl;
};
class PixelShaderImpl final : public ShaderImpl<Prismo::Direct3D::PixelShader, PixelShaderImpl> {
    using ShaderImpl::ShaderImpl;
};
class GeometryShaderImpl final : public ShaderImpl<Prismo::Direct3D::GeometryShader, GeometryShaderImpl> {
    using ShaderImpl::ShaderImpl;
};
class HullShaderImpl final : public ShaderImpl<Prismo::Direct3D::HullShader, HullShaderImpl> {
    using ShaderImpl::ShaderImpl;
};
class DomainShaderImpl final : public ShaderImpl<Prismo::Direct3D::DomainShader, DomainShaderImpl> {
    using ShaderImpl::ShaderImpl;
};
class ComputeShaderImpl final : public ShaderImpl<Prismo::Direct3D::ComputeShader, ComputeShaderImpl> {
    using ShaderImpl::ShaderImpl;
};

// The shaders a device context binds together: vertex, geometry, hull, domain and pixel
// (an empty member unbinds its stage).
class ShaderGroupImpl final : public Core::impl::ObjectImpl<IShaderGroup> {
public:
    ShaderGroupImpl(IShader* vertex, IShader* geometry, IShader* hull, IShader* domain, IShader* pixel)
        : m_vertex(vertex), m_geometry(geometry), m_hull(hull), m_domain(domain), m_pixel(pixel) {}
    IShader* GetVertexShader() const noexcept { return m_vertex.GetRaw(); }
    IShader* GetGeometryShader() const noexcept { return m_geometry.GetRaw(); }
    IShader* GetHullShader() const noexcept { return m_hull.GetRaw(); }
    IShader* GetDomainShader() const noexcept { return m_domain.GetRaw(); }
    IShader* GetPixelShader() const noexcept { return m_pixel.GetRaw(); }

private:
    Core::Ptr<IShader> m_vertex;
    Core::Ptr<IShader> m_geometry;
    Core::Ptr<IShader> m_hull;
    Core::Ptr<IShader> m_domain;
    Core::Ptr<IShader> m_pixel;
};

} // namespace Graphics::D3D11::impl
