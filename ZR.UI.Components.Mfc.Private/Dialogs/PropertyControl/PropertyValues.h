#pragma once

// Data variants to and from the OLE values of property-grid rows.

#include <Data/Variant.h>
#include <Outside/Mfc/AfxDisp.h>

namespace ZR::UI::Components::impl {

// The OLE value a row shows; raises "Not supported" for types without one.
COleVariant VariantToOleVariant(const Data::Variant& value);
// The Data value of an edited row; raises "Not supported" for types without one.
Data::Variant OleVariantToVariant(const COleVariant& value);

} // namespace ZR::UI::Components::impl
