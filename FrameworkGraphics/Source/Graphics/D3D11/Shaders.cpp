/*
 * Turns HLSL text into bytecode and bytecode into native Direct3D 11 shaders. The source
 * constructor of ShaderImpl runs the whole path: GetShaderTarget picks the profile, CompileShader
 * returns the bytecode in a vector, and CreateNative puts the native shader into the wrapper of
 * its stage. The constructor that takes bytecode enters at CreateNative.
 */
#include "Shaders.h"

#include <Outside/Direct3D/D3DCompiler.h>
#include <dx/Prismo.h>

#include <cstring>

namespace Graphics::D3D11::impl {

const char* GetShaderModelSuffix(std::uint32_t featureLevel) noexcept {
    switch (featureLevel) {
    case 0xB000: return "_5_0";
    case 0xA100: return "_4_1";
    case 0xA000: return "_4_0";
    case 0x9300: return "_4_0_level_9_3";
    // Both levels share one profile: 0x9200 with the prefix "vs" gives "vs_4_0_level_9_1".
    case 0x9100:
    case 0x9200: return "_4_0_level_9_1";
    default: return "_5_1";
    }
}

std::string GetShaderTarget(const char* prefix, std::uint32_t featureLevel) {
    return std::string(prefix) + GetShaderModelSuffix(featureLevel);
}

std::vector<std::uint8_t> CompileShader(const char* source, const std::string& target) {
    Core::CheckNotNull(source);
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // No macros and no include handler are passed, so the text must be self-contained: an #include
    // in it fails to compile.
    const HRESULT result = D3DCompile(source, std::strlen(source), nullptr, nullptr, nullptr, "main", target.c_str(), 0,
                                      0, &code, &errors);
    // The log goes with the failure, so that a bad shader says why.
    std::string log;
    // Messages can also come with a successful compile, so this blob is released whatever the
    // result; its text is used only by the throw below.
    if (errors != nullptr) {
        log.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        errors->Release();
    }
    // Any result but S_OK counts as a failure, even another success code. S_OK without code is
    // thrown as E_FAIL.
    if (result != S_OK || code == nullptr) {
        if (code != nullptr)
            code->Release();
        throw Prismo::Exception(result != S_OK ? result : E_FAIL, log.empty() ? "Direct3D call failed" : log);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    std::vector<std::uint8_t> compiled(bytes, bytes + code->GetBufferSize());
    code->Release();
    return compiled;
}

namespace {

template <class Native, class Create>
void Make(const std::vector<std::uint8_t>& code, Native** out, bool checked, Create&& create) {
    // The null argument is the class linkage. The shader is written straight into the wrapper's
    // pointer, which must still be empty, because a former value is not released.
    const HRESULT result = create(code.data(), code.size(), nullptr, out);
    // Vertex and pixel shaders go through the wrapper's check; the other stages keep a
    // refused creation as no shader.
    if (checked)
        Prismo::Check(result);
}

} // namespace

// The header only declares the template, so a further stage needs its own specialization here or
// it does not link.
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code, Prismo::Direct3D::VertexShader& shader) {
    Make(code, shader.GetAddressOf(), true, [device](auto... a) { return device->CreateVertexShader(a...); });
}
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code, Prismo::Direct3D::PixelShader& shader) {
    Make(code, shader.GetAddressOf(), true, [device](auto... a) { return device->CreatePixelShader(a...); });
}
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code,
                  Prismo::Direct3D::GeometryShader& shader) {
    Make(code, shader.GetAddressOf(), false, [device](auto... a) { return device->CreateGeometryShader(a...); });
}
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code, Prismo::Direct3D::HullShader& shader) {
    Make(code, shader.GetAddressOf(), false, [device](auto... a) { return device->CreateHullShader(a...); });
}
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code, Prismo::Direct3D::DomainShader& shader) {
    Make(code, shader.GetAddressOf(), false, [device](auto... a) { return device->CreateDomainShader(a...); });
}
template <>
void CreateNative(ID3D11Device* device, const std::vector<std::uint8_t>& code,
                  Prismo::Direct3D::ComputeShader& shader) {
    Make(code, shader.GetAddressOf(), false, [device](auto... a) { return device->CreateComputeShader(a...); });
}

} // namespace Graphics::D3D11::impl
