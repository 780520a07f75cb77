#pragma once

// Conversions of the graphics descriptions to Direct3D 11's values.

#include <Graphics/Interfaces.h>

#include <cstdint>

namespace Graphics::D3D11::impl {

// 0 to 3 one to one; anything else fails with "Unsupported Usage value.".
D3D11_USAGE GetUsage(Usage usage);
// Write 0x10000, Read 0x20000; other bits are ignored.
std::uint32_t GetCpuAccessFlags(CpuAccessFlags access) noexcept;
// The filter table; anything above 35 fails with "Unsupported texture filter.".
D3D11_FILTER GetTextureFilter(TextureFilter filter);
// Value plus one; anything above 7 fails with "Unsupported comparison function.".
D3D11_COMPARISON_FUNC GetComparisonFunc(ComparisonFunc function);
// Value plus one; anything outside the enumeration fails with "Unsupported blend.",
// "Unsupported blend operator." or "Unsupported stencil operator.".
D3D11_BLEND GetBlend(Blend blend);
D3D11_BLEND_OP GetBlendOp(BlendOperation operation);
D3D11_STENCIL_OP GetStencilOp(StencilOperation operation);
// 0 none, 0xFFFFFFFF the standard pattern, 0xFFFFFFFE the centre pattern; other values 0.
std::uint32_t GetSampleQuality(SampleQuality quality) noexcept;

} // namespace Graphics::D3D11::impl
