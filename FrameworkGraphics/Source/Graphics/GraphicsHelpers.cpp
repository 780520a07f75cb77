/*
 * Turns failed HRESULTs into log records or fatal errors, and translates the library's own enums
 * into their Direct3D 11 values. ThrowIfFailed and MessageIfFailed share FormatResult for the text
 * and differ in what follows: the first goes through Fail, the second logs and lets the caller
 * carry on. The translators range-check the number and then cast, shift or look it up, so they
 * depend on the numeric order of both enums.
 */
#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Outside/Direct3D/Dxgi.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <cstdio>
#include <stdexcept>

namespace Graphics::GraphicsHelpers {

// The code is printed as unsigned hex without a prefix: E_INVALIDARG gives "80070057". Eight
// digits and the terminator fit the buffer.
std::string FormatResult(std::int32_t result) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", static_cast<std::uint32_t>(result));
    return std::string("D3D Error (HR: ") + code + "): " + ZRDirect3D_GetResultText(result);
}

// Callers count on this not returning: ThrowIfFailed has no return after it, and the translators
// below would go on with a value they have just refused.
void Fail(const char* function, const std::string& message, std::source_location location) {
    Platform::Logger::Fatal(function, location.file_name(), static_cast<std::int32_t>(location.line()), message);
}

// Only negative results are failures, so success codes such as S_FALSE (1) pass. The location
// names the place to be logged.
bool ThrowIfFailed(std::int32_t result, std::source_location location) {
    if (result >= 0)
        return false;
    Fail("Graphics::GraphicsHelpers::ThrowIfFailed", FormatResult(result), location);
}

// True means failure here, so a caller can write an early exit around the call.
bool MessageIfFailed(std::int32_t result, std::source_location location) {
    if (result >= 0)
        return false;
    Platform::Logger::Log(Platform::Logger::LevelError, "Graphics::GraphicsHelpers::MessageIfFailed",
                          location.file_name(), static_cast<std::int32_t>(location.line()),
                          FormatResult(result).c_str());
    return true;
}

} // namespace Graphics::GraphicsHelpers

namespace Graphics::D3D11::impl {

// The values 0 to 3 are the same in both enums, so a cast is enough.
D3D11_USAGE GetUsage(Usage usage) {
    const auto value = static_cast<std::uint32_t>(usage);
    if (value > 3)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetUsage", "Unsupported Usage value.");
    return static_cast<D3D11_USAGE>(value);
}

std::uint32_t GetCpuAccessFlags(CpuAccessFlags access) noexcept {
    std::uint32_t flags = 0;
    if ((access & CpuAccessWrite) != 0)
        flags |= D3D11_CPU_ACCESS_WRITE;
    if ((access & CpuAccessRead) != 0)
        flags |= D3D11_CPU_ACCESS_READ;
    return flags;
}

// The quotient picks the group and the remainder the combination: filter 13 is group 1 (0x80) and
// entry 4 (0x10), which gives 0x90. The limit of 35 keeps the quotient within the four groups.
D3D11_FILTER GetTextureFilter(TextureFilter filter) {
    if (filter > 35)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetTextureFilter", "Unsupported texture filter.");
    // Groups of nine: plain, comparison (0x80), minimum (0x100), maximum (0x180).
    static constexpr std::uint32_t Combinations[9] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55};
    static constexpr std::uint32_t Groups[4] = {0x00, 0x80, 0x100, 0x180};
    return static_cast<D3D11_FILTER>(Groups[filter / 9] | Combinations[filter % 9]);
}

// Direct3D counts these functions from 1 and the library from 0, hence the added one: 0 becomes 1
// and 7 becomes 8. The blend and stencil translators below do the same.
D3D11_COMPARISON_FUNC GetComparisonFunc(ComparisonFunc function) {
    const auto value = static_cast<std::uint32_t>(function);
    if (value > 7)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetComparisonFunc", "Unsupported comparison function.");
    return static_cast<D3D11_COMPARISON_FUNC>(value + 1);
}

D3D11_BLEND GetBlend(Blend blend) {
    const auto value = static_cast<std::uint32_t>(blend);
    if (value > 9)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetBlend", "Unsupported blend.");
    return static_cast<D3D11_BLEND>(value + 1);
}

D3D11_BLEND_OP GetBlendOp(BlendOperation operation) {
    const auto value = static_cast<std::uint32_t>(operation);
    if (value > 4)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetBlendOp", "Unsupported blend operator.");
    return static_cast<D3D11_BLEND_OP>(value + 1);
}

D3D11_STENCIL_OP GetStencilOp(StencilOperation operation) {
    const auto value = static_cast<std::uint32_t>(operation);
    if (value > 7)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetStencilOp", "Unsupported stencil operator.");
    return static_cast<D3D11_STENCIL_OP>(value + 1);
}

std::uint32_t GetSampleQuality(SampleQuality quality) noexcept {
    switch (quality) {
    case SampleQuality::Standard: return 0xFFFFFFFFu;
    case SampleQuality::Center: return 0xFFFFFFFEu;
    default: return 0;
    }
}

} // namespace Graphics::D3D11::impl
