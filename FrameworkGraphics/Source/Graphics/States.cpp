/*
 * Implements the rasterizer, depth-stencil and blend state objects as plain holders of a
 * description, and maps vertex semantics to their names. No device takes part in creating them.
 */
#include <Graphics/States.h>

#include <Core/ObjectImpl.h>

namespace Graphics {

namespace impl {

// Keeps its own copy of the description, so the caller's may go away after construction. The
// pointer GetDescription returns is valid as long as the state object lives.
template <class Interface, class Description>
class StateImpl : public Core::impl::ObjectImpl<Interface> {
public:
    explicit StateImpl(const Description& description) : m_description(description) {}
    const Description* GetDescription() override { return &m_description; }

private:
    // Const, so a state cannot change after creation; a different state needs a new object.
    const Description m_description;
};

class RasterizerStateImpl final : public StateImpl<IRasterizerState, RasterizerDescription> {
    using StateImpl::StateImpl;
};
class DepthStencilStateImpl final : public StateImpl<IDepthStencilState, DepthStencilDescription> {
    using StateImpl::StateImpl;
};
class BlendStateImpl final : public StateImpl<IBlendState, BlendDescription> {
    using StateImpl::StateImpl;
};

} // namespace impl

Core::Ptr<IRasterizerState> CreateRasterizerState(const RasterizerDescription& description) {
    return Core::Ptr<IRasterizerState>::Adopt(new impl::RasterizerStateImpl(description));
}
Core::Ptr<IDepthStencilState> CreateDepthStencilState(const DepthStencilDescription& description) {
    return Core::Ptr<IDepthStencilState>::Adopt(new impl::DepthStencilStateImpl(description));
}
Core::Ptr<IBlendState> CreateBlendState(const BlendDescription& description) {
    return Core::Ptr<IBlendState>::Adopt(new impl::BlendStateImpl(description));
}

// The names are indexed by the enumerator's value: 3 gives TEXCOORD, 9 gives INDEX and 10 gives
// UNKNOWN. The order of the table must therefore follow the enumeration.
const char* GetSemanticName(InputElementSemantic semantic) noexcept {
    static constexpr const char* Names[] = {"POSITION",     "COLOR",       "NORMAL",    "TEXCOORD", "BINORMAL",
                                            "BLENDINDICES", "BLENDWEIGHT", "POINTSIZE", "TANGENT",  "INDEX"};
    // As an unsigned number a negative value becomes huge, so one comparison covers both ends.
    const auto value = static_cast<std::uint32_t>(semantic);
    return value < std::size(Names) ? Names[value] : "UNKNOWN";
}

} // namespace Graphics
