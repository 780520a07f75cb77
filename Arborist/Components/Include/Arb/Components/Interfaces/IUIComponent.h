#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <UI/DynamicLayout.h>

namespace Arb::Components {

namespace Interfaces {

// A work mode of the main window: its panel, shown while it is the active mode.
struct ZR_INTERFACE IUIComponent : Core::IObject {
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // The component's panel, a left-to-right stack that the main window puts into its content.
    virtual UI::StackLayout GetWindow() = 0;
};

} // namespace Interfaces

// The main window's reference to one component.
class UIComponent : public Core::Ptr<Interfaces::IUIComponent> {
public:
    UIComponent() = default;
    UIComponent(Core::Ptr<Interfaces::IUIComponent> component) : Core::Ptr<Interfaces::IUIComponent>(component) {}
};

} // namespace Arb::Components
