#pragma once

// What the host of a property control learns of edits and of the context menu's actions;
// every call comes on the user-interface thread.

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IPropertyItem.h>

namespace ZR::UI::Components::impl {
class PropertyControlImpl;
}

namespace ZR::Interfaces {

struct ZR_INTERFACE IPropertyControlHandler : Core::IObject {
    // Before an edited value is stored; false refuses it.
    virtual bool OnValueChanging(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item,
                                 const ::Data::Structures::_VARIANT* value) = 0;
    virtual void OnValueChanged(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item) = 0;
    // Never called by the control.
    virtual void OnReserved(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item) = 0;
    virtual void OnItemAdded(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item) = 0;
    virtual void OnItemRemoving(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item) = 0;
    virtual void OnItemRenamed(UI::Components::impl::PropertyControlImpl* control, IPropertyItem* item,
                               const char* oldName) = 0;
};

} // namespace ZR::Interfaces
