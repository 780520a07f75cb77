#pragma once

// Value types that hold one counted graphics object each; copies share the object.

#include <Graphics/Interfaces.h>

#include <Core/Ptr.h>

namespace Graphics {

template <class Interface>
class GraphicsValue {
public:
    GraphicsValue() = default;
    GraphicsValue(Core::Ptr<Interface> object) noexcept : m_object(std::move(object)) {}
    // The wrapped interface; an empty wrapper throws the null-interface message.
    Interface* Get() const { return m_object.operator->(); }
    Interface* operator->() const { return m_object.operator->(); }
    bool IsEmpty() const noexcept { return m_object.IsEmpty(); }
    const Core::Ptr<Interface>& GetPtr() const noexcept { return m_object; }

protected:
    Core::Ptr<Interface> m_object;
};

class DeviceContext : public GraphicsValue<IDeviceContext> {
    using GraphicsValue::GraphicsValue;
};

class RenderTarget : public GraphicsValue<IRenderTarget> {
    using GraphicsValue::GraphicsValue;
};

class SwapChain : public GraphicsValue<ISwapChain> {
public:
    using GraphicsValue::GraphicsValue;
    // The swap chain's render target; empty when it has none.
    RenderTarget GetRenderTarget() const;
};

class GraphicsDevice : public GraphicsValue<IGraphicsDevice> {
public:
    using GraphicsValue::GraphicsValue;
    DeviceContext GetImmediateDeviceContext() const;
};

class GraphicsInfrastructure : public GraphicsValue<IGraphicsInfrastructure> {
public:
    // A new infrastructure; "Graphics Infrastructure initialization failed!" when none can be made.
    GraphicsInfrastructure();
    GraphicsInfrastructure(Core::Ptr<IGraphicsInfrastructure> object) noexcept : GraphicsValue(std::move(object)) {}
    SwapChain CreateDxgiSwapChain(const GraphicsDevice& device, void* window, const SwapChainDescription& description,
                                  bool gdiCompatible) const;
};

// Creates an infrastructure with its factory and adapter list; false on any failure.
bool CreateGraphicsInfrastructure(IGraphicsInfrastructure** infrastructure) noexcept;

} // namespace Graphics
