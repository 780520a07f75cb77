/*
 * Turns HRESULT codes into readable text and logs or throws them. DescribeHResult supplies the
 * text for both noexcept loggers; the throwing pair hands the code straight to RichError.
 */
#include <ZR/Renderers/Shared/HResult.h>

#include <Outside/Direct3D9/D3D9.h>
#include <Platform/AppResult.h>
#include <Platform/RichError.h>

#include <cstdint>

namespace ZR::Renderers::Shared {

std::string DescribeHResult(HRESULT hr) {
    const char* text = ZRDirect3D9_GetResultText(hr);
    if (text != nullptr && *text != '\0')
        return text;
    const std::string rich = Platform::Windows::RichError::GetHResultText(hr);
    // Drops everything up to the first "] ", so "[tag] Access denied" becomes "Access denied";
    // text without that mark is returned whole.
    const std::size_t end = rich.find("] ");
    return end == std::string::npos ? rich : rich.substr(end + 2);
}

void DebugOutputHRESULTCode(HRESULT hr) noexcept {
    // Building the text may throw, for instance on a failed allocation, and an exception leaving a
    // noexcept function would end the process.
    try {
        Platform::Logger::AppResult(Platform::Logger::LevelError, "DebugOutputHRESULTCode", __FILE__, __LINE__,
                                    "HRESULT ERROR : [%x]::[%s]", static_cast<std::uint32_t>(hr), DescribeHResult(hr));
    } catch (...) {
    }
}

void DebugOutputHRESULTCodeDirectX(HRESULT hr) noexcept {
    try {
        // The code appears here as signed decimal: 0x80004005 reads -2147467259, while %x below
        // prints 80004005.
        const std::string text = "[HResult(" + std::to_string(hr) + ")] " + DescribeHResult(hr);
        Platform::Logger::AppResult(Platform::Logger::LevelError, "DebugOutputHRESULTCodeDirectX", __FILE__, __LINE__,
                                    "HRESULT ERROR : [%x]::[%s]", static_cast<std::uint32_t>(hr), text);
    } catch (...) {
    }
}

void ThrowHResultError(HRESULT hr, const std::string& context) {
    Platform::Windows::RichError::ThrowHResult(hr, context);
}

void ThrowHResultError(HRESULT hr) { Platform::Windows::RichError::ThrowHResult(hr, std::string()); }

} // namespace ZR::Renderers::Shared
