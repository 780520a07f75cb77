#pragma once

// Pipeline states: they only hold a description; each back end converts it when bound.

#include <Graphics/Interfaces.h>

#include <Core/Ptr.h>

#include <string>

namespace Graphics {

Core::Ptr<IRasterizerState> CreateRasterizerState(const RasterizerDescription& description);
Core::Ptr<IDepthStencilState> CreateDepthStencilState(const DepthStencilDescription& description);
Core::Ptr<IBlendState> CreateBlendState(const BlendDescription& description);

// "POSITION", "COLOR"... for the semantics; "UNKNOWN" for any other value.
const char* GetSemanticName(InputElementSemantic semantic) noexcept;

} // namespace Graphics
