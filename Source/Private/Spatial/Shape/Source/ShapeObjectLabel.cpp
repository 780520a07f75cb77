// The label text of a shape.
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/ISchema.h>

namespace ZR::Spatial::Shape::impl {

// The label joins the values of the display columns with ", " in header order. Without layer
// information, a schema or a usable display column it falls back to the name.
std::string ShapeObjectImpl::GetLabelText() {
    if (!LayerInformation)
        return GetName();
    AttributeObject& table = Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return GetName();
    std::string text;
    bool any = false;
    for (const auto& header : table.GetHeaders()) {
        // A column without the setting is no display attribute.
        Core::Ptr<Core::IErrorCode> error;
        if (!schema->GetDisplayAttribute(header->GetName(), error.GetAddressOf()))
            continue;
        const std::int32_t index = table.IndexOf(header.GetRaw());
        // A shape can hold fewer values than the table has headers; such a column is skipped
        // instead of read past the end.
        if (index < 0 || static_cast<std::size_t>(index) >= Values.size())
            continue;
        if (any)
            text += ", ";
        text += Values[static_cast<std::size_t>(index)].Value.ToString();
        // Set even when the value's text is empty, so one empty display value gives an empty label
        // and not the name.
        any = true;
    }
    return any ? text : GetName();
}

} // namespace ZR::Spatial::Shape::impl
