// The shape view's edits of the layer page (definition, attribute names and types) and of
// the shape page (attribute values of the selected shapes, "=" expressions per shape).

#include "MirelShapeView.h"

#include <Core/StringFunctions.h>
#include <Core/Utf.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

using ZR::Spatial::Shape::impl::AttributeHeader;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

// Log records from the layer and shape edits below also carry this name, since both run on behalf
// of OnPropertyChanged.
constexpr const char* kFunction = "CMirelShapeView::OnPropertyChanged";
constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/MirelShapeView";

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
    return Core::ToLower(Core::Utf::ToUtf8(a)) == Core::ToLower(Core::Utf::ToUtf8(b));
}

// Whole texts only, without the locale: "12abc" and "" are no numbers.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    text = Core::TrimView(text, " \t");
    // from_chars accepts a leading minus but no plus, so the plus is taken off first: " +12 "
    // gives 12. A number too large for 64 bits comes back as an error and gives no value, and
    // "1.5" gives none because parsing stops at the point.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(std::string_view text) {
    text = Core::TrimView(text, " \t");
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finite test turns away. The decimal
    // separator is a point whatever the user's locale, so "1,5" is refused because the comma is
    // left over.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A null row gives an empty name, so a missing row can be named without a test first.
std::u16string RowName(const CMFCPropertyGridProperty* row) {
    return row != nullptr ? std::u16string(CString(row->GetName()).GetString()) : std::u16string();
}

std::string RowText(const CMFCPropertyGridProperty* row) {
    const COleVariant& value = row->GetValue();
    // Rows whose value is not a string, such as the colour row with its integer, give an empty
    // text. That is why the colour branch of EditLayerRow reads the value itself. The row must not
    // be null.
    return value.vt == VT_BSTR && value.bstrVal != nullptr ? CString(value.bstrVal).ToUtf8() : std::string();
}

COleVariant Text(const std::string& text) { return COleVariant(CString(Core::Utf::ToUtf16(text))); }

// The position in this table is the attribute type number: "Double" stands at 3, which is the case
// for real numbers in EditShapeRows. Reordering the names would change what a chosen type means,
// and the bounds 10 and 9 used below depend on the table's length.
const char* const kAttributeTypeNames[] = {"Null",     "Boolean",      "Integer",   "Double",       "String",
                                           "DateTime", "JsonDocument", "ByteArray", "IntegerArray", "DoubleArray"};

// The attribute type of a name; -1 (no type) for an unknown name.
std::int32_t ParseAttributeType(const std::string& name) {
    // The match is exact, including case, unlike the row names, which are compared without it.
    for (std::int32_t type = 0; type < 10; ++type)
        if (name == kAttributeTypeNames[type])
            return type;
    return -1;
}

// The stored value of an attribute of the shape's layer, if the layer has it.
std::optional<Data::Variant> StoredValue(ShapeObjectImpl& shape, const std::string& name) {
    // A shape's values stand in the order of its layer's columns, so the column is found by name
    // and its position indexes Values. A shape without a layer, an unknown name or a shape with
    // fewer values than columns gives nothing.
    ShapeLayerImpl* owner = shape.GetLayer();
    AttributeHeader* entry = owner != nullptr ? owner->Information().Attributes.FindAttribute(name) : nullptr;
    const std::int32_t index = entry != nullptr ? owner->Information().Attributes.IndexOf(entry) : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= shape.Values.size())
        return std::nullopt;
    return shape.Values[static_cast<std::size_t>(index)].Value;
}

} // namespace

LRESULT CMirelShapeView::OnPropertyChanged(WPARAM, LPARAM lParam) {
    auto* row = reinterpret_cast<CMFCPropertyGridProperty*>(lParam);
    // The grid reports only the changed row. What it belongs to follows from the depth of the
    // selected tree item: 0 is a layer, 1 a shape and 3 a point. Edits at depth 2 are ignored.
    HTREEITEM item = m_tree.m_hWnd != nullptr ? m_tree.GetSelectedItem() : nullptr;
    if (row == nullptr || item == nullptr)
        return 0;
    switch (DepthOf(item)) {
    case 0: EditLayerRow(item, row); break;
    case 1: EditShapeRows(item, row); break;
    case 3: EditPointCoordinate(item, row); break;
    default: break;
    }
    return 0;
}

void CMirelShapeView::ShowValueRefused() const {
    ::MessageBoxW(m_hWnd, m_texts.TranslateW(TextId::SpecifiedValueIsNotAllowed).c_str(), nullptr, MB_OK);
}

// Finds out what was edited from the displayed, translated names, so these must be the same texts
// the page was built with. A row directly under the properties group changes the layer itself. A
// row two levels below the attribute headers group changes one column, which the row carries as
// its data.
void CMirelShapeView::EditLayerRow(HTREEITEM item, CMFCPropertyGridProperty* row) {
    auto* layer = reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(item));
    if (layer == nullptr)
        return;
    const std::u16string name = RowName(row);
    CMFCPropertyGridProperty* group = row->GetParent();
    const std::string text = RowText(row);
    if (group != nullptr && RowName(group) == m_textProperties) {
        auto is = [&](TextId key) { return SameNoCase(name, m_texts.TranslateW(key)); };
        if (is(TextId::Name)) {
            layer->SetName(text.c_str());
        } else if (is(TextId::Label)) {
            layer->SetTextProperty("Label", text);
        } else if (is(TextId::Group)) {
            layer->SetTextProperty("Group", text);
        } else if (is(TextId::IdAttName)) {
            try {
                layer->SetIdentifierName(text.c_str());
            } catch (const std::exception& failure) {
                // An unknown attribute: the row shows the name the layer kept.
                Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__, "%s",
                                            failure.what());
                row->SetValue(Text(layer->GetIdentifierName() != nullptr ? layer->GetIdentifierName() : ""));
            }
        } else if (is(TextId::Color)) {
            const COleVariant& value = row->GetValue();
            // The colour holds red in its lowest byte, then green, then blue, and the style takes
            // fractions of 1. So 0x0080FF has red 255, green 128 and blue 0 and becomes 1.0, about
            // 0.5 and 0. A value that is not an integer counts as 0, which is black.
            const auto colour = static_cast<std::uint32_t>(value.vt == VT_I4 || value.vt == VT_INT ? value.lVal : 0);
            if (ZR::Structures::_STYLE* style = layer->GetStyleRecord())
                style->SetColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                                ((colour >> 16) & 0xFF) / 255.0f);
        }
        return;
    }
    CMFCPropertyGridProperty* headers = group != nullptr ? group->GetParent() : nullptr;
    if (headers == nullptr || RowName(headers) != m_textAttributeHeaders)
        return;
    auto* header = reinterpret_cast<AttributeHeader*>(row->GetData());
    if (header == nullptr)
        return;
    // The group's title contains the column's position counted from 1, so the column at index 0 is
    // titled as number 1. It is rebuilt after a change of name or type, while a refused change
    // returns before that.
    auto retitle = [&] {
        const std::int32_t index = layer->Information().Attributes.IndexOf(header);
        group->SetName(CString(AttributeHeaderTitle(index + 1, *header)).GetString());
    };
    if (SameNoCase(name, m_texts.TranslateW(TextId::Name))) {
        // Copied before the rename, because the row has to show this name again if the layer
        // refuses the new one. A refusal may come as a result or as an exception, and both end in
        // the same text.
        const std::string old = header->GetName();
        std::string refusal;
        try {
            const auto renamed = layer->RenameHeaderObject(old, text);
            if (!renamed.Success)
                refusal = renamed.Message;
        } catch (const std::exception& failure) {
            refusal = failure.what();
        }
        if (!refusal.empty()) {
            row->SetValue(Text(old));
            ::MessageBoxW(m_hWnd, Core::Utf::ToUtf16(refusal).c_str(),
                          m_texts.TranslateW(TextId::FailedToRenameTheAttribute).c_str(), MB_ICONERROR);
            return;
        }
        retitle();
    } else if (SameNoCase(name, m_texts.TranslateW(TextId::Type))) {
        // Read before the change so that a refusal can put it back. The clamp keeps the index
        // inside the table of ten names.
        const std::string before =
            kAttributeTypeNames[std::clamp(ZR::Spatial::Shape::ValueTypeToAttributeType(header->GetDataType()), 0, 9)];
        std::string refusal;
        try {
            const auto changed = layer->ModifyHeaderObjectDataType(header->GetName(), ParseAttributeType(text));
            if (!changed.Success)
                refusal = changed.Message;
        } catch (const std::exception& failure) {
            refusal = failure.what();
        }
        if (!refusal.empty()) {
            // The row goes back to the type the attribute kept, with the reason.
            row->SetValue(Text(before));
            ::MessageBoxW(m_hWnd, Core::Utf::ToUtf16(refusal).c_str(), nullptr, MB_ICONERROR);
            return;
        }
        retitle();
    }
}

void CMirelShapeView::EditShapeRows(HTREEITEM item, CMFCPropertyGridProperty* row) {
    HTREEITEM parent = m_tree.GetParentItem(item);
    auto* layer = reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(parent));
    // Nothing is read through this pointer until the layer has confirmed below that it still has
    // the column.
    auto* header = reinterpret_cast<AttributeHeader*>(row->GetData());
    const std::string typed = RowText(row);
    // The placeholder for differing values is no input. Without this test, leaving it in the row
    // would write its text into the selected shapes.
    if (layer == nullptr || header == nullptr || SameNoCase(Core::Utf::ToUtf16(typed), m_textMultipleValues))
        return;
    // The row may belong to a column that left the layer since the page was made.
    if (layer->Information().Attributes.IndexOf(header) < 0)
        return;
    // Holds the column until the method returns. The header is used again after values have been
    // written and message boxes shown, and a message box lets other messages run in the meantime.
    const Core::Ptr<AttributeHeader> column(header);
    const std::string attributeName = header->GetName();
    const std::string layerName = layer->GetName() != nullptr ? layer->GetName() : "";
    const std::int32_t type = ZR::Spatial::Shape::ValueTypeToAttributeType(header->GetDataType());
    // Only a text that begins with "=" is an expression. The sign, spaces and tabs are removed, so
    // "= A + 1" is evaluated as "A+1", separately for each shape.
    const bool expression = !typed.empty() && typed.front() == '=';
    std::string formula;
    if (expression)
        for (char c : typed.substr(1))
            if (c != ' ' && c != '\t')
                formula.push_back(c);

    // The edit goes to all the selected shapes of the layer, not just to the shape whose tree item
    // is selected.
    const std::vector<ShapeObjectImpl*> shapes = layer->GetSelectedShapeObjects();
    bool first = true;
    for (ShapeObjectImpl* shape : shapes) {
        if (shape == nullptr)
            continue;
        std::string text = typed;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
        bool evaluated = true;
        if (expression) {
            const Data::Variant result = shape->EvaluateExpression(formula);
            // A null result means that this shape gets no value. It is logged but does not count
            // as a refusal, so no box appears and the loop goes on with the next shape.
            if (result.GetType() == Data::Structures::ValueType::Null) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__,
                                            "Expression [%s] not compatible with current layer [%s]", typed.c_str(),
                                            layerName.c_str());
                evaluated = false;
            } else {
                text = result.ToString();
                // A result that is neither a number nor a Boolean leaves both numbers empty, so a
                // numeric column refuses it, while a text column can still take its text.
                if (result.IsNumeric() || result.GetType() == Data::Structures::ValueType::Bool) {
                    integer = result.ToInt64();
                    real = result.ToDouble();
                }
            }
        } else {
            integer = ParseInteger(text);
            real = ParseDouble(text);
        }

        // The value to write; none writes nothing, a refusal shows the box and stops.
        std::optional<Data::Variant> value;
        bool refused = false;
        // Set with refused where the general box is not to appear, either because a more exact
        // message has been shown or because the refusal is silent.
        bool quiet = false;
        if (evaluated) {
            // The cases are positions in kAttributeTypeNames. Boolean and Integer both take a
            // whole number, so a typed "2.5" is refused for them. Null and the array types fall to
            // the default and write nothing.
            switch (type) {
            case 1:
            case 2:
                if (integer)
                    value = Data::Variant(*integer);
                else
                    refused = true;
                break;
            case 3:
                if (real)
                    value = Data::Variant(*real);
                else
                    refused = true;
                break;
            case 4: {
                // Options are looked up by attribute name and displayed text. A match writes the
                // option's own string instead of the text shown, a text that is no option is
                // written as typed, and an option whose value is not a string is refused.
                const auto option = m_optionValues.find({attributeName, text});
                if (option == m_optionValues.end()) {
                    value = Data::Variant::FromString(text);
                } else if (option->second.GetType() == Data::Structures::ValueType::String) {
                    value = Data::Variant::FromString(option->second.GetString());
                } else {
                    refused = true;
                }
                break;
            }
            case 5:
                try {
                    // Text that cannot be read as an ISO 8601 date throws, and that becomes an
                    // ordinary refusal with the general box.
                    const Data::DateTime date = Data::DateTime::FromIso8601(text);
                    value = Data::Variant(date.GetInterface());
                } catch (const std::exception&) {
                    refused = true;
                }
                break;
            case 6: {
                rapidjson::Document tree;
                if (!Data::Json::Parse(text, tree)) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__, "%s",
                                                "Json content is not valid!");
                    ::MessageBoxW(m_hWnd, u"Json content is not valid!", nullptr, MB_OK);
                    refused = quiet = true;
                } else if (tree.IsNull()) {
                    // The JSON literal null is valid but is not accepted as a value. No box
                    // explains this; the row simply goes back to what is stored.
                    refused = quiet = true;
                } else {
                    // Stores the compact form, so spacing typed by the user is not kept: { "a": 1
                    // } becomes {"a":1}.
                    const std::string compact = Data::JsonDocument::Parse(text).GetCompactText();
                    Core::Ptr<Data::Interfaces::IJsonDocument> document;
                    Core::Ptr<Core::IErrorCode> error;
                    if (!Data_CreateJsonDocument1(compact.data(), compact.size(), false, document.GetAddressOf(),
                                                  error.GetAddressOf()) ||
                        !document) {
                        const std::string message = error ? error->GetMessage() : "Json content is not valid!";
                        Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__, "%s",
                                                    message.c_str());
                        ::MessageBoxW(m_hWnd, Core::Utf::ToUtf16(message).c_str(), nullptr, MB_OK);
                        refused = quiet = true;
                    } else {
                        value = Data::Variant(document);
                    }
                }
                break;
            }
            default: break;
            }
        }
        if (value && !refused) {
            ShapeLayerImpl* owner = shape->GetLayer();
            // The column is looked up again by name in the shape's own layer for each shape, so a
            // column that has gone missing by now counts as a refusal. The write is tried only
            // once the column has accepted the value.
            AttributeHeader* entry =
                owner != nullptr ? owner->Information().Attributes.FindAttribute(attributeName) : nullptr;
            const bool valid = entry != nullptr && entry->ValidateValue(*value).Success;
            refused = !valid || !shape->SetAttributeValueAt(entry, *value);
        }
        if (refused && !quiet)
            ShowValueRefused();
        // The row is refilled from what the first shape now holds, not from what was typed. This
        // comes before the return on refusal, so a refused edit shows the kept value again, and an
        // expression is replaced by its result.
        if (first) {
            first = false;
            const auto stored = StoredValue(*shape, attributeName);
            if (stored) {
                std::string shown = stored->ToString();
                // If the stored value is one of the column's allowed values, its display name is
                // added, so a stored 3 named Road is shown as "3 - Road".
                for (const auto& coded : header->GetAllowedValues()) {
                    Data::Variant codedValue;
                    coded->GetValue(&codedValue);
                    if (codedValue == *stored) {
                        shown += " - ";
                        shown += coded->GetDisplayName() != nullptr ? coded->GetDisplayName() : "";
                        break;
                    }
                }
                row->SetValue(Text(shown));
            }
        }
        // A refusal ends the whole edit. If the second of three shapes refuses, the first keeps
        // its new value and has already been announced to the handler, and the third is not
        // touched.
        if (refused)
            return;
        // Announced for each shape after its value is written. A shape whose expression gave
        // nothing is not reported.
        if (value && m_handler != nullptr)
            m_handler->OnShapeModified(this, shape);
    }
    // The tree item is brought up to date only when exactly one shape was selected; an edit of
    // several shapes leaves their items as they are.
    if (shapes.size() == 1)
        UpdateShapeItem(shapes.front());
}
