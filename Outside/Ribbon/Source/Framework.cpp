/*
 * Creates the framework object, giving null when memory runs out, and offers the test entry points
 * that look behind its interface.
 */
#include "FrameworkImpl.h"

#include <new>

namespace Outside::Ribbon {

IUIFramework* CreateFramework() { return new (std::nothrow) FrameworkImpl(); }

} // namespace Outside::Ribbon

extern "C" {

HWND ZRRibbon_GetWindow(IUIFramework* framework) {
    // Yields null for a null pointer or a foreign IUIFramework implementation.
    auto* self = dynamic_cast<Outside::Ribbon::FrameworkImpl*>(framework);
    return self != nullptr ? self->Window() : nullptr;
}

BOOL ZRRibbon_GetControlRect(IUIFramework* framework, UINT commandId, RECT* rect) {
    auto* self = dynamic_cast<Outside::Ribbon::FrameworkImpl*>(framework);
    if (self == nullptr || rect == nullptr)
        return FALSE;
    return self->ControlRect(commandId, *rect) ? TRUE : FALSE;
}
}
