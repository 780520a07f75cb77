#pragma once

#include <Outside/Com/Unknwn.h>

#include <string>

namespace ZR::Renderers::Shared {

// "HRESULT ERROR : [%x]::[%s]" with the system's description of the code, at ERROR.
void DebugOutputHRESULTCode(HRESULT hr) noexcept;
// The same, with the rich error text of the code ("[HResult(-2147467259)] Unspecified error").
void DebugOutputHRESULTCodeDirectX(HRESULT hr) noexcept;
// The system's description of a code: Direct3D's own texts first, then the platform's.
std::string DescribeHResult(HRESULT hr);

// Raise the HRESULT as std::runtime_error, with a context text or none.
[[noreturn]] void ThrowHResultError(HRESULT hr, const std::string& context);
[[noreturn]] void ThrowHResultError(HRESULT hr);

} // namespace ZR::Renderers::Shared
