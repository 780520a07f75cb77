// The shape view's layer and shape pages, the JSON rows of a document and its editor.

#include "MirelShapeView.h"

#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>
#include <Platform/Logger.h>
#include <ZR/Api/Spatial/Projection/Crs.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

using ZR::Spatial::Shape::impl::AttributeHeader;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

// Fills the property grid for the tree item the user is on: attribute and geometry rows for a
// shape, or properties, extent, projection, statistics and columns for a layer. Both page builders
// clear the old page, build groups of rows, hand them to the grid and notify the handler last.
// Value rows are also kept in m_valueItems, and m_optionValues leads from a picked option's text
// back to its typed value. Button rows that change data do not rebuild the page from within their
// own callback; they post the refresh through PostToView, which drops it when the view or the item
// is gone. JSON documents are shown as nested rows and edited in a popup, whose result is written
// back through the shape that holds the document.
constexpr const char* kRefresh = "CMirelShapeView::RefreshSelectedShape";
constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/MirelShapeView";
// The group a schema gives a column that names none (and a database or file reader's columns).
constexpr std::string_view kDefaultSchemaGroup = "Attribute Properties";

// Values go straight to a C variadic call, so strings must be passed as const char*, not as
// std::string. The result is bounded by the buffer: text beyond 1023 bytes is cut off.
std::string Format8(const char* layout, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, layout, values...);
    return buffer;
}

// Layout and arguments are UTF-8; the conversion to UTF-16 happens once, after formatting.
std::u16string Format16(const char* layout, auto... values) { return Core::Utf::ToUtf16(Format8(layout, values...)); }

COleVariant Text(const std::u16string& text) { return COleVariant(CString(text)); }
COleVariant Text(const std::string& text) { return Text(Core::Utf::ToUtf16(text)); }
// VT_I4 holds 32 bits, so a count passed here must fit a signed 32-bit value to be shown as it is.
COleVariant Integer(std::int64_t value) { return COleVariant(static_cast<LONG>(value), VT_I4); }

// Folds case for ASCII letters alone; other characters must match exactly. "Abc" equals "aBC", but
// an accented capital does not equal its small form. The bound of 128 also keeps the argument of
// std::tolower within the range it accepts.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] < 128 ? static_cast<char16_t>(std::tolower(a[i])) : a[i];
        const char16_t y = b[i] < 128 ? static_cast<char16_t>(std::tolower(b[i])) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The schema's settings of one attribute; an attribute the schema does not know, or a
// layer without a schema, has none, and a setting the schema lacks keeps its default.
struct SchemaEntry {
    // While this is false the other fields are just defaults, and AddAttributeRows then goes by
    // the column header instead of by them.
    bool Known = false;
    bool Visible = true;
    // When false, the row offers the allowed values as options and takes no typed text.
    bool AllowAnyValue = true;
    bool ReadOnly = false;
    std::string DisplayName;
    std::string Description;
    std::string Group;
    std::vector<Core::Ptr<Data::Interfaces::IAllowedValue>> AllowedValues;
};

// Asks the schema setting by setting, with a fresh error object for each call, so one failed query
// leaves its own field at the default and does not spoil the next. A null schema or name gives an
// unknown entry.
SchemaEntry ReadSchema(Data::Interfaces::ISchema* schema, const char* name) {
    SchemaEntry entry;
    if (schema == nullptr || name == nullptr)
        return entry;
    auto ok = [](Core::Ptr<Core::IErrorCode>& error) { return error.IsEmpty(); };
    {
        Core::Ptr<Core::IErrorCode> error;
        // The type itself is not used; the query only tells whether the schema knows the column.
        // An error here ends the reading with Known still false.
        schema->GetType(name, error.GetAddressOf());
        if (!ok(error))
            return entry;
    }
    entry.Known = true;
    // Takes a pointer to a getter, so one body serves the three text settings. A null result
    // counts as absent and leaves the string empty.
    auto text = [&](auto get, std::string& out) {
        Core::Ptr<Core::IErrorCode> error;
        const char* value = (schema->*get)(name, error.GetAddressOf());
        if (ok(error) && value != nullptr)
            out = value;
    };
    auto flag = [&](auto get, bool& out) {
        Core::Ptr<Core::IErrorCode> error;
        const bool value = (schema->*get)(name, error.GetAddressOf());
        if (ok(error))
            out = value;
    };
    flag(&Data::Interfaces::ISchema::GetVisible, entry.Visible);
    flag(&Data::Interfaces::ISchema::GetAllowAnyValue, entry.AllowAnyValue);
    flag(&Data::Interfaces::ISchema::GetReadOnly, entry.ReadOnly);
    text(&Data::Interfaces::ISchema::GetDisplayName, entry.DisplayName);
    text(&Data::Interfaces::ISchema::GetColumnDescription, entry.Description);
    text(&Data::Interfaces::ISchema::GetGroup, entry.Group);
    if (schema->HasAllowedValues(name)) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::Ptr<Core::IErrorCode> error;
        if (schema->GetAllowedValues(name, list.GetAddressOf(), error.GetAddressOf()) && list) {
            for (std::size_t i = 0; i < list->GetCount(); ++i) {
                // List items that are not allowed values are passed over, so the result can be
                // shorter than the list.
                if (auto* value = dynamic_cast<Data::Interfaces::IAllowedValue*>(list->GetAt(i)))
                    entry.AllowedValues.emplace_back(value);
            }
        }
    }
    return entry;
}

Data::Variant ValueOf(Data::Interfaces::IAllowedValue& allowed) {
    Data::Variant value;
    allowed.GetValue(&value);
    return value;
}

// Takes a value type code, not an attribute type: the conversion comes first and its result
// indexes the table. Results outside 0 to 9 give "Invalid" rather than reading past the table.
const char* AttributeTypeNameOf(std::int32_t valueType) {
    static const char* const names[] = {"Null",     "Boolean",      "Integer",   "Double",       "String",
                                        "DateTime", "JsonDocument", "ByteArray", "IntegerArray", "DoubleArray"};
    const std::int32_t type = ZR::Spatial::Shape::ValueTypeToAttributeType(valueType);
    return type >= 0 && type <= 9 ? names[type] : "Invalid";
}

// The catalogue text of a coded value equal to the value, if the column has one.
std::optional<std::string> CodedText(const AttributeHeader* header, const Data::Variant& value) {
    if (header == nullptr)
        return std::nullopt;
    for (const auto& coded : header->GetAllowedValues()) {
        if (coded && ValueOf(*coded) == value) {
            const char* text = coded->GetDisplayName();
            // A match without a display name gives an empty text, not nullopt, so the caller still
            // replaces the raw value. Nullopt is kept for "no coded value matches".
            return text != nullptr ? text : "";
        }
    }
    return std::nullopt;
}

// "%s: %s\n%s: %s" with name and type, then a line per named integer value.
std::u16string AttributeDescription(const TextCatalog& texts, const AttributeHeader* header) {
    std::string text = texts.Translate(TextId::Name) + ": " + header->GetName() + "\n" + texts.Translate(TextId::Type) +
                       ": " + AttributeTypeNameOf(header->GetDataType());
    for (const auto& [name, number] : header->GetNamedValues())
        text += "\n" + name + " = " + std::to_string(number);
    return Core::Utf::ToUtf16(text);
}

// The smallest z of the layer's points; a shape without points counts as 0, as it does for
// the largest, and with no shapes the start value stays.
double SmallestZ(ShapeLayerImpl& layer) {
    // Starts at the largest double so that the first shape's z replaces it. Shapes with z 4 and 2
    // give 2; a layer without shapes returns the start value, which the layer page shows as a
    // blank.
    double smallest = std::numeric_limits<double>::max();
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, layer.GetShapeObjectCount()));
    for (std::uint64_t i = 0; i < count; ++i)
        if (const ShapeObjectImpl* shape = layer.GetShapeObjectAt(i))
            smallest = std::min(smallest, shape->GetMinZ());
    return smallest;
}

} // namespace

// Walks the roots and their direct children, the two levels the pages work with. The handle asked
// about is only compared, not passed to the tree control, so the question can be put for a handle
// whose item has since been deleted.
bool CMirelShapeView::ItemExists(HTREEITEM item) const {
    if (item == nullptr || m_tree.m_hWnd == nullptr)
        return false;
    for (HTREEITEM root = m_tree.GetRootItem(); root != nullptr; root = m_tree.GetNextSiblingItem(root)) {
        if (root == item)
            return true;
        for (HTREEITEM child = m_tree.GetChildItem(root); child != nullptr; child = m_tree.GetNextSiblingItem(child))
            if (child == item)
                return true;
    }
    return false;
}

// Runs the work later, through the dispatcher, for callbacks that end in a page refresh: the
// button whose callback is running belongs to the page being replaced. Throws at once when the
// view has no dispatcher, instead of losing the work silently.
void CMirelShapeView::PostToView(HTREEITEM item, std::function<void(CMirelShapeView&)> work) {
    if (!m_dispatcher)
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Threading::impl::ThreadDispatcher>());
    // The posted task holds the view weakly, so a waiting task does not prolong its life. Both an
    // expired pointer and a null inside it mean the view is gone.
    std::weak_ptr<CMirelShapeView*> view = m_self;
    m_dispatcher->Post([view, item, work = std::move(work)] {
        // Checked when the task runs, not when it is posted: the view may have closed or the item
        // may have been deleted in between, and then the work is dropped.
        const std::shared_ptr<CMirelShapeView*> alive = view.lock();
        if (!alive || *alive == nullptr || !(*alive)->ItemExists(item))
            return;
        work(**alive);
    });
}

// ---- the shape page

bool CMirelShapeView::BuildShapePage(HTREEITEM item, bool notifyHandler, Zoom zoom, bool exclusive,
                                     bool changeSelection) {
    // An item listed in m_loadMoreItems stands for shapes not yet in the tree. Choosing it swaps
    // the item for the next batch of shapes and leaves the property page as it was.
    const auto more = m_loadMoreItems.find(item);
    if (more != m_loadMoreItems.end()) {
        // The record is moved out and its entry erased before the tree item is deleted, because
        // the handle serves as the key and means nothing afterwards. The parent is read beforehand
        // for the same reason.
        const std::unique_ptr<LoadMore> record = std::move(more->second);
        m_loadMoreItems.erase(more);
        HTREEITEM parent = m_tree.GetParentItem(item);
        // The deleted item's successor and the new items are no selection of the user's.
        const bool enabled = m_selectionEnabled;
        m_selectionEnabled = false;
        // Redrawing is off while the item goes and the batch is added, so the tree is painted once
        // at the end.
        m_tree.SendMessage(WM_SETREDRAW, FALSE);
        m_tree.DeleteItem(item);
        FillLayerShapes(record->Owner.GetRaw(), parent, record->Next);
        m_tree.SendMessage(WM_SETREDRAW, TRUE);
        m_selectionEnabled = enabled;
        return true;
    }
    HTREEITEM parent = m_tree.GetParentItem(item);
    // The parent item carries the layer pointer as its item data. Without one there is no page to
    // build, and false is returned before anything has been cleared or notified.
    auto* layer = reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(parent));
    if (layer == nullptr)
        return false;
    // Holds the layer in a Core::Ptr for the whole build, across the handler calls, which run code
    // outside this class.
    const Core::Ptr<ShapeLayerImpl> keepLayer(layer);
    ShapeObjectImpl* shape = ShapeOfItem(item);
    // Read once, so the clearing and the selection of one call are reported to the same handler
    // even if m_handler is changed in between.
    IShapeViewHandler* handler = m_handler;
    if (shape != nullptr) {
        // Reported before the selection changes below. A handler that answers by deselecting
        // shapes would otherwise undo the new selection.
        if (exclusive && handler != nullptr)
            handler->OnSelectionCleared(this);
        if (changeSelection) {
            if (ShapeLayerImpl* owner = shape->GetLayer()) {
                // A non-exclusive call toggles: a shape that is already selected is deselected,
                // another joins the selection. An exclusive call selects in either case.
                if (exclusive || !owner->IsSelected(shape))
                    owner->SelectShapeObject(shape, false);
                else
                    owner->DeselectShapeObject(shape);
            }
        }
    }
    ClearPage();
    // The option texts belong to the rows of the old page; AddAttributeRows fills the map again
    // for the new ones.
    m_optionValues.clear();

    std::vector<Entry> entries;
    // Three sources for the rows: the shape's own values when one shape is selected, the merged
    // values of the selection when the count differs from one, and, for the item that stands for
    // the loaded shapes, the merge after selecting them. An item that fits none of these gets no
    // attribute rows.
    if (shape != nullptr && layer->GetSelectedShapeObjectCount() == 1) {
        entries.reserve(shape->Values.size());
        for (const auto& slot : shape->Values)
            entries.push_back({slot.Header.GetRaw(), slot.Value});
    } else if (shape != nullptr) {
        entries = CommonValues(*layer);
    } else if (EqualsNoCase(CString(m_tree.GetItemText(item)).GetString(), m_textLoadedShapes)) {
        // Selects the shapes listed under the layer whatever changeSelection says, since the merge
        // below reads the layer's selection. Siblings that carry no shape are skipped, and shapes
        // not yet loaded into the tree are not reached.
        for (HTREEITEM child = m_tree.GetChildItem(parent); child != nullptr; child = m_tree.GetNextSiblingItem(child))
            if (ShapeObjectImpl* listed = ShapeOfItem(child))
                if (ShapeLayerImpl* owner = listed->GetLayer())
                    owner->SelectShapeObject(listed, false);
        entries = CommonValues(*layer);
    }
    AddAttributeRows(item, *layer, entries);

    CMFCPropertyGridProperty* geometry = NewGroup(TextId::GeometryProperties);
    CMFCPropertyGridProperty* errors = NewGroup(TextId::GeometryErrors);
    if (shape != nullptr)
        AddGeometryRows(*shape, *geometry, *errors);
    m_grid.AddProperty(geometry, TRUE, TRUE);
    // The grid takes over a group once it is added. An empty error group is not added, so it has
    // to be deleted here or it would leak.
    if (errors->GetSubItemsCount() > 0)
        m_grid.AddProperty(errors, TRUE, TRUE);
    else
        delete errors;
    // Comes last, so the handler finds the new page in place when it looks at the view.
    if (notifyHandler && handler != nullptr && shape != nullptr && shape->GetLayer() != nullptr)
        handler->OnShapeSelected(this, shape, zoom);
    return true;
}

// Merges the selected shapes column by column. Values equal in the compared shapes stay; the
// others become the "multiple values" text. Shapes holding (5, "a") and (5, "b") give 5 and that
// text. An empty selection gives an empty list.
std::vector<CMirelShapeView::Entry> CMirelShapeView::CommonValues(ShapeLayerImpl& layer) const {
    std::vector<Entry> common;
    std::vector<char> differs;
    for (ShapeObjectImpl* selected : layer.GetSelectedShapeObjects()) {
        if (selected == nullptr)
            continue;
        const auto& values = selected->Values;
        // Columns are compared by position, which needs lists of equal length. The first shape
        // starts the merge, and a shape with another number of values starts it afresh, differs
        // included, so that both vectors keep the same size as the list.
        if (common.empty() || common.size() != values.size()) {
            common.clear();
            common.reserve(values.size());
            for (const auto& slot : values)
                common.push_back({slot.Header.GetRaw(), slot.Value});
            differs.assign(common.size(), 0);
            continue;
        }
        // A column once marked as different stays so and is not compared again.
        for (std::size_t i = 0; i < common.size(); ++i)
            if (differs[i] == 0 && !(common[i].Value == values[i].Value))
                differs[i] = 1;
    }
    const std::string multiple = Core::Utf::ToUtf8(m_textMultipleValues);
    // Replaced only after the loop, so shapes are compared with real values and not with the
    // placeholder. The replacement is a string whatever the column's type, and AddAttributeRows
    // chooses the kind of row by that.
    for (std::size_t i = 0; i < common.size(); ++i)
        if (differs[i] != 0)
            common[i].Value = Data::Variant::FromString(multiple);
    return common;
}

// Adds a row per visible column, sorted into groups by name. Schema settings win over the column
// header where the schema knows the column; without a schema, rows go to the view's own attribute
// group and can be edited.
void CMirelShapeView::AddAttributeRows(HTREEITEM item, ShapeLayerImpl& layer, const std::vector<Entry>& entries) {
    Data::Interfaces::ISchema* schema = layer.Information().Attributes.GetSchema().GetRaw();
    std::unordered_map<std::string, CMFCPropertyGridProperty*> groups;
    // The second part of the result tells whether the group was made by this call. The caller must
    // then hand it to the grid, once; a group found in the map is already there.
    auto groupOf = [&](const std::string& name) {
        auto found = groups.find(name);
        if (found != groups.end())
            return std::pair{found->second, false};
        auto* group = new CMFCPropertyGridProperty(CString(Core::Utf::ToUtf16(name)), 0, FALSE);
        groups.emplace(name, group);
        return std::pair{group, true};
    };
    for (const Entry& entry : entries) {
        AttributeHeader* header = entry.Header;
        if (header == nullptr)
            continue;
        const SchemaEntry known = ReadSchema(schema, header->GetName());
        if (known.Known && !known.Visible)
            continue;
        std::u16string value;
        std::u16string description;
        // A value that cannot be turned into text must not cost the page its other rows: the
        // failure is logged and this row shows the translated error word.
        try {
            value = Core::Utf::ToUtf16(entry.Value.ToString());
            // The coded text replaces the raw value in the display. With a coded value 2 named
            // "Gravel", the row reads "Gravel".
            if (const auto coded = CodedText(header, entry.Value))
                value = Core::Utf::ToUtf16(*coded);
            description = AttributeDescription(m_texts, header);
        } catch (const std::exception& failure) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, kRefresh, kSource, __LINE__,
                                        "Invalid variant type: %s", failure.what());
            value = m_texts.TranslateW(TextId::Error);
        }
        const std::string displayName =
            known.Known && !known.DisplayName.empty() ? known.DisplayName : header->GetName();
        if (known.Known)
            description +=
                Core::Utf::ToUtf16("\r\n" + m_texts.Translate(TextId::Description) + ": " + known.Description);
        // The schema's default group is this page's own heading: it reads in the view's language.
        const std::string groupName = known.Known && !known.Group.empty() && known.Group != kDefaultSchemaGroup
                                          ? known.Group
                                          : m_texts.Translate(TextId::AttributeProperties);
        // Goes by the type of the value, not of the column. A JSON column whose selected shapes
        // differ holds the "multiple values" string here and so gets an ordinary text row without
        // an edit button.
        const auto type =
            ZR::Spatial::Shape::ValueTypeToAttributeType(static_cast<std::int32_t>(entry.Value.GetType()));
        // Attribute type 6 is the JSON document, as in the table of AttributeTypeNameOf. Its rows
        // are built separately and are not entered in m_valueItems.
        if (type == 6) {
            auto [group, made] = groupOf(groupName);
            if (made)
                m_grid.AddProperty(group, TRUE, TRUE);
            AddJsonAttributeRows(item, layer, entry, displayName, *group);
            continue;
        }
        // The header pointer travels as the row's data and ties the row to its column, since the
        // caption may be the schema's display name instead of the column's own.
        auto* row = new CMFCPropertyGridProperty(CString(Core::Utf::ToUtf16(displayName)), Text(value),
                                                 CString(description).GetString(), reinterpret_cast<DWORD_PTR>(header));
        if (known.Known) {
            for (const auto& allowed : known.AllowedValues) {
                // Allowed values with another comparison code are not offered as options.
                const std::int32_t comparison = allowed->GetComparison();
                if (comparison != 1 && comparison != 6)
                    continue;
                const std::string option = allowed->GetDisplayName() != nullptr ? allowed->GetDisplayName() : "";
                row->AddOption(CString(Core::Utf::ToUtf16(option)).GetString(), TRUE);
                // The grid hands back an option as text, so the typed value is kept under column
                // name and option text. Two options with the same text in one column share an
                // entry, and the later value stands.
                m_optionValues[{header->GetName(), option}] = ValueOf(*allowed);
            }
            // Typing needs both permissions: with AllowAnyValue true and ReadOnly true the row
            // takes no typed text.
            row->AllowEdit(known.AllowAnyValue && !known.ReadOnly ? TRUE : FALSE);
        } else {
            row->AllowEdit(TRUE);
        }
        auto [group, made] = groupOf(groupName);
        group->AddSubItem(row);
        if (made)
            m_grid.AddProperty(group, TRUE, TRUE);
        m_valueItems.push_back(row);
    }
}

void CMirelShapeView::AddJsonAttributeRows(HTREEITEM item, ShapeLayerImpl& layer, const Entry& entry,
                                           const std::string& displayName, CMFCPropertyGridProperty& group) {
    try {
        // Checked before any row is made, so an invalid document is logged and adds nothing to the
        // group.
        Core::Ptr<Data::Interfaces::IJsonDocument> document(entry.Value.GetJsonDocument());
        if (!document || !document->IsValid())
            throw std::runtime_error("Json document is not valid!");
        auto* json = new CMFCPropertyGridProperty(
            CString(Core::Utf::ToUtf16(Format8("JSON DOCUMENT: [%s]", displayName.c_str()))), 0, FALSE);
        const std::u16string label = m_texts.TranslateW(TextId::EditJson);
        const Core::Ptr<ShapeLayerImpl> keep(&layer);
        // The callback captures the document and the layer in Core::Ptr copies, so it does not
        // depend on the values this page was built from. The item tells EditJsonDocument where to
        // look for the owning shape.
        auto* button = new CMFCPropertyGridButtonProperty(
            std::wstring(label.begin(), label.end()), std::wstring(),
            reinterpret_cast<std::uint64_t>(document.GetRaw()),
            [this, item, document, keep](std::uint64_t) { EditJsonDocument(item, document); });
        // Heading and button are attached before the text is parsed. If the value rows below fail,
        // what is already attached belongs to the group and stays, and the catch logs the failure.
        group.AddSubItem(json);
        json->AddSubItem(button);
        const Data::JsonDocument wrapper(document);
        AddJsonValueRows(displayName, wrapper.ToString(), *json);
    } catch (const std::exception& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, kRefresh, kSource, __LINE__, "%s", failure.what());
    }
}

// Adds the computed facts about one shape, with its geometry messages in a group of their own. The
// caller owns both groups and decides whether the error group is shown.
void CMirelShapeView::AddGeometryRows(ShapeObjectImpl& shape, CMFCPropertyGridProperty& geometry,
                                      CMFCPropertyGridProperty& errors) {
    // Base type 1 is a point and 3 a polygon, the same numbering as kindNames on the layer page. A
    // shape without a layer counts as 0, which gives it a length row but no area or circularity.
    const std::int32_t kind = shape.GetLayer() != nullptr ? shape.GetLayer()->Information().GetBaseGeometryType() : 0;
    auto yes = [this](bool on) { return Text(m_texts.TranslateW(on ? TextId::Yes : TextId::No)); };
    const std::uint32_t dimension = shape.GetZFlag();
    std::int64_t points = 0;
    for (const auto& part : shape.Parts)
        points += static_cast<std::int64_t>(part.Points.size());
    geometry.AddSubItem(NewRow(TextId::BaseGeometryType, Text(m_texts.TranslateW(shape.GetBaseGeometryTypeName())),
                               TextId::BaseGeometryType, false));
    geometry.AddSubItem(NewRow(TextId::DeterminedGeometryType, Text(shape.GetDeterminedGeometryTypeName()),
                               TextId::DeterminedGeometryType, false));
    geometry.AddSubItem(NewRow(TextId::IsMultiPart, yes(shape.IsMultiPart()), TextId::IsShapeMultiPart, false));
    // The flag is compared as a whole value here: 0x1000 reads as Z without M, 0x2000 as both Z
    // and M, and other values as neither.
    geometry.AddSubItem(
        NewRow(TextId::HasZ, yes(dimension == 0x1000 || dimension == 0x2000), TextId::HeightDimension, false));
    geometry.AddSubItem(NewRow(TextId::HasM, yes(dimension == 0x2000), TextId::MeasureDimension, false));
    geometry.AddSubItem(NewRow(TextId::IsModified, yes(shape.IsModified()), TextId::IsObjectModifiedText, false));
    geometry.AddSubItem(NewRow(TextId::NumPoints, Integer(points), TextId::TotalGeometryPoints, false));
    geometry.AddSubItem(NewRow(TextId::NumParts, Integer(static_cast<std::int64_t>(shape.Parts.size())),
                               TextId::TotalGeometryParts, false));
    double area = 0.0;
    double length = 0.0;
    // The calculation runs inside the condition, so a failed one leaves out its row. Area is asked
    // for polygons alone, length for whatever is not a point.
    if (kind == 3 && shape.CalculateArea(0, area).Success)
        geometry.AddSubItem(NewRow(TextId::Area, COleVariant(area), TextId::ShapeArea, false));
    if (kind != 1 && shape.CalculateTotalDistance(0, length).Success)
        geometry.AddSubItem(
            NewRow(TextId::LengthPerimeter, COleVariant(length), TextId::LengthPerimeterOfTheObject, false));
    // Four pi times area over length squared. A circle of radius 1 has area 3.14159 and length
    // 6.28319 and gives 1; a square of side 1 gives 12.566 / 16, about 0.785.
    if (kind == 3)
        geometry.AddSubItem(NewRow(TextId::Circularity, COleVariant(area * 12.56637061435916 / (length * length)),
                                   TextId::Circularity, false));
    const std::vector<std::string> messages = shape.GetGeometryErrors();
    geometry.AddSubItem(NewRow(TextId::ErrorCount, Integer(static_cast<std::int64_t>(messages.size())),
                               TextId::GeometryErrorCount, false));
    // Has to follow the last AddSubItem on this group, since it disables the rows that are there
    // at this moment.
    for (int n = 0; n < geometry.GetSubItemsCount(); ++n)
        geometry.GetSubItem(n)->Enable(FALSE);
    const std::string error = m_texts.Translate(TextId::Error);
    // Captions count from 1, and the full message also serves as the description, where a long
    // text is easier to read than in the value cell.
    for (std::size_t n = 0; n < messages.size(); ++n) {
        const std::u16string message = Core::Utf::ToUtf16(messages[n]);
        auto* row = new CMFCPropertyGridProperty(CString(Format16("%s %d", error.c_str(), static_cast<int>(n + 1))),
                                                 Text(message), CString(message).GetString(), 0);
        row->Enable(FALSE);
        errors.AddSubItem(row);
    }
}

// ---- the layer page

void CMirelShapeView::BuildLayerPage(HTREEITEM item, ShapeLayerImpl* layer, bool notifyHandler, Zoom zoom,
                                     bool exclusive, bool changeSelection) {
    // Same order as on the shape page: the clearing is reported first, then the selection changes
    // and the page is built, and the new selection is reported at the end.
    IShapeViewHandler* handler = m_handler;
    if (exclusive && handler != nullptr)
        handler->OnSelectionCleared(this);
    ClearPage();
    if (changeSelection) {
        // Selecting a layer selects the shapes listed under its item. Each is selected through its
        // own layer, and items that carry no shape are skipped.
        for (HTREEITEM child = m_tree.GetChildItem(item); child != nullptr; child = m_tree.GetNextSiblingItem(child))
            if (ShapeObjectImpl* shape = ShapeOfItem(child))
                if (ShapeLayerImpl* owner = shape->GetLayer())
                    owner->SelectShapeObject(shape, false);
    }
    auto* properties = new CMFCPropertyGridProperty(CString(m_textProperties), 0, FALSE);
    auto* headers = new CMFCPropertyGridProperty(CString(m_textAttributeHeaders), 0, FALSE);
    CMFCPropertyGridProperty* extent = NewGroup(TextId::Extent);
    CMFCPropertyGridProperty* projection = NewGroup(TextId::Projection);
    CMFCPropertyGridProperty* statistics = NewGroup(TextId::Statistics);
    CMFCPropertyGridProperty* geometry = NewGroup(TextId::Geometry);

    const auto box = layer->GetExtent();
    const std::pair<TextId, double> figures[] = {
        {TextId::MinX, box.min.x}, {TextId::MaxX, box.max.x},         {TextId::MinY, box.min.y},
        {TextId::MaxY, box.max.y}, {TextId::MinZ, SmallestZ(*layer)}, {TextId::MaxZ, layer->GetLargestZ()},
    };
    const TextId descriptions[] = {TextId::MinimumXCoordinate, TextId::MaximumXCoordinate, TextId::MinimumYCoordinate,
                                   TextId::MaximumYCoordinate, TextId::MinimumZCoordinate, TextId::MaximumZCoordinate};
    // An empty layer has no extent: its box's figures stay blank (not the empty box's ±DBL_MAX).
    const bool noExtent = !(box.min.x <= box.max.x && box.min.y <= box.max.y);
    for (std::size_t n = 0; n < 6; ++n) {
        // SmallestZ returns the largest double when it saw no shape, and that figure, like an
        // infinite one, is shown as blank instead of as a coordinate.
        const bool shown = !noExtent && std::isfinite(figures[n].second) &&
                           std::abs(figures[n].second) != std::numeric_limits<double>::max();
        CMFCPropertyGridProperty* row =
            NewRow(figures[n].first, shown ? COleVariant(figures[n].second) : COleVariant(u""), descriptions[n], false);
        row->AllowEdit(FALSE);
        extent->AddSubItem(row);
    }

    // Adds a subgroup for one coordinate system. A layer without a source or target system gets no
    // subgroup for it, and the projection group itself may stay empty.
    auto crsGroup = [&](TextId key, ZR::Interfaces::ICrs* system, TextId nameDescription) {
        if (system == nullptr)
            return;
        const ZR::Api::Spatial::Projection::Crs crs{Core::Ptr<ZR::Interfaces::ICrs>(system)};
        CMFCPropertyGridProperty* group = NewGroup(key);
        CMFCPropertyGridProperty* rows[] = {
            NewRow(TextId::Name, Text(crs.GetName()), nameDescription, false),
            new CMFCPropertyGridProperty(u"SrsId", Integer(crs.GetSrsId()),
                                         CString(m_texts.TranslateW(TextId::ProjectionCodeId)).GetString(), 0),
            new CMFCPropertyGridProperty(u"OGC WKT", Text(crs.GetWkt()),
                                         CString(m_texts.TranslateW(TextId::OgcWktDefinition)).GetString(), 0),
            new CMFCPropertyGridProperty(u"Proj4", Text(crs.GetProj4()),
                                         CString(m_texts.TranslateW(TextId::Proj4Definition)).GetString(), 0)};
        for (CMFCPropertyGridProperty* row : rows) {
            row->AllowEdit(FALSE);
            group->AddSubItem(row);
        }
        projection->AddSubItem(group);
    };
    crsGroup(TextId::Source, layer->Information().GetSourceCrs(), TextId::ProjectionName);
    crsGroup(TextId::Target, layer->Information().GetTargetCrs(), TextId::Name);

    auto text = [](const char* value) { return Text(std::string(value != nullptr ? value : "")); };
    const ZR::Structures::_STYLE* style = layer->GetStyleRecord();
    COLORREF colour = 0;
    if (style != nullptr) {
        // The first of the three symbols that is both enabled and shown gives the colour; when
        // none is, the first symbol does. A layer without a style stays at 0, black.
        const ZR::Structures::_SYMBOL* symbol = &style->Symbols[0];
        for (int n = 0; n < 3; ++n)
            if (style->Symbols[n].Enable && style->Symbols[n].Show) {
                symbol = &style->Symbols[n];
                break;
            }
        // Clamps a channel to 0 through 1 and rounds it to 0 through 255. Red 1, green 0.5 and
        // blue 0 become 255, 128 and 0, packed with red in the lowest byte as 0x0080FF, the order
        // COLORREF uses.
        auto byte = [](float value) { return static_cast<COLORREF>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
        colour = (byte(symbol->Color.r) | byte(symbol->Color.g) << 8 | byte(symbol->Color.b) << 16) & 0xFFFFFF;
    }
    m_valueItems.push_back(NewRow(TextId::Name, text(layer->GetName()), TextId::LayerName, false));
    m_valueItems.push_back(
        NewRow(TextId::Label, Text(layer->FindTextProperty("Label").value_or("")), TextId::LayerLabel, false));
    m_valueItems.push_back(
        NewRow(TextId::Group, Text(layer->FindTextProperty("Group").value_or("")), TextId::LayerGroup, false));
    m_valueItems.push_back(NewRow(TextId::FilePath, text(layer->GetFileName()), TextId::PathOnTheFileSystem, false));
    // Locks the row just pushed, so these calls must stay directly behind their own push_back.
    m_valueItems.back()->AllowEdit(FALSE);
    m_valueItems.push_back(
        NewRow(TextId::IdAttName, text(layer->GetIdentifierName()), TextId::LayerIdAttribute, false));
    m_valueItems.push_back(new CMFCPropertyGridColorProperty(CString(m_texts.TranslateW(TextId::Color)), colour));
    m_valueItems.back()->AllowEdit(FALSE);
    m_valueItems.push_back(
        NewRow(TextId::ReadOnly, Integer(layer->IsReadOnly() ? 1 : 0), TextId::LayerMarkedAsReadOnlyText, false));
    m_valueItems.back()->AllowEdit(FALSE);
    // Moves whatever m_valueItems holds into the group, which relies on the list being empty
    // before the first push above. Rows left from an earlier page would be added a second time.
    for (CMFCPropertyGridProperty* row : m_valueItems)
        properties->AddSubItem(row);

    const Core::Ptr<ShapeLayerImpl> keep(layer);
    if (m_allowEditing) {
        const std::u16string label = m_texts.TranslateW(TextId::AddNewAttribute);
        const std::u16string click = m_texts.TranslateW(TextId::Click);
        headers->AddSubItem(new CMFCPropertyGridButtonProperty(
            std::wstring(label.begin(), label.end()), std::wstring(click.begin(), click.end()), 0,
            [this, item, keep](std::uint64_t) {
                // The column is added inside the posted work, together with the refresh. If the
                // item is deleted before then, neither happens.
                PostToView(item, [item, keep](CMirelShapeView& view) {
                    // Counted when the work runs, so clicks in quick succession see each other's
                    // columns. With three columns present the new one is named "Att-4".
                    const auto count = keep->Information().Attributes.GetCount();
                    keep->AddHeaderObject(Format8("Att-%d", static_cast<int>(count + 1)),
                                          ZR::Api::Spatial::AttributeTypes::Integer);
                    view.RefreshSelectedShape(item, false, Zoom::None, false, false);
                });
            }));
    }
    const auto& columns = layer->Information().Attributes.GetHeaders();
    // Positions shown to the user start at 1.
    for (std::size_t n = 0; n < columns.size(); ++n)
        AddAttributeHeaderGroup(item, *layer, columns[n].GetRaw(), static_cast<std::int32_t>(n + 1), *headers);

    const std::pair<TextId, std::int64_t> counts[] = {
        {TextId::NumPoints, static_cast<std::int64_t>(layer->CountPoints(2))},
        {TextId::NumShapes, static_cast<std::int64_t>(layer->GetShapeObjectCount())},
        {TextId::NumConnections, static_cast<std::int64_t>(layer->GetLayerLinks().size())},
        {TextId::NumAttributes, static_cast<std::int64_t>(columns.size())}};
    const TextId countDescriptions[] = {TextId::TotalGeometryPoints, TextId::TotalGeometryShapes,
                                        TextId::TotalNumberOfConnectedLayers, TextId::TotalNumberOfAttributes};
    for (std::size_t n = 0; n < 4; ++n) {
        CMFCPropertyGridProperty* row = NewRow(counts[n].first, Integer(counts[n].second), countDescriptions[n], false);
        row->AllowEdit(FALSE);
        statistics->AddSubItem(row);
    }

    // Indexed by the geometry type without its dimension bits. Types 4 to 6 are the multi-part
    // forms, which the "is multi part" row relies on.
    static const char* const typeNames[] = {"Null",       "Point",           "LineString",  "Polygon",
                                            "MultiPoint", "MultiLineString", "MultiPolygon"};
    auto fixed = [this](TextId key, const COleVariant& value) {
        auto* row = new CMFCPropertyGridProperty(CString(m_texts.TranslateW(key)), value, u"", 0);
        row->AllowEdit(FALSE);
        return row;
    };
    // The base type has a numbering of its own, not that of typeNames. A code outside 0 to 3 shows
    // as blank.
    const std::int32_t kind = layer->Information().GetBaseGeometryType();
    static const char* const kindNames[] = {"Unknown", "Point", "Line", "Polygon"};
    geometry->AddSubItem(fixed(TextId::BaseGeometryType,
                               Text(kind >= 0 && kind <= 3 ? m_texts.TranslateW(kindNames[kind]) : std::u16string())));
    // Splits a geometry code into a base type and two dimension bits. 0x1006 has base 6 and the Z
    // bit, so it reads "MultiPolygonZ", multi-part yes, Z yes, M no; 0x3001 reads "PointZM". With
    // named set, the translated base name stands without a suffix.
    auto definition = [&](TextId key, std::int32_t code, bool named) {
        CMFCPropertyGridProperty* group = NewGroup(key);
        const std::int32_t base = code & ~0x3000;
        std::u16string name;
        if (named) {
            name = base >= 0 && base <= 6 ? m_texts.TranslateW(typeNames[base]) : std::u16string();
        } else {
            // An unknown base reads "None" here, while the named form leaves the cell blank.
            std::string plain = base >= 0 && base <= 6 ? typeNames[base] : "None";
            const bool z = (code & 0x1000) != 0, m = (code & 0x2000) != 0;
            plain += z && m ? "ZM" : z ? "Z" : m ? "M" : "";
            name = Core::Utf::ToUtf16(plain);
        }
        auto yes = [this](bool on) { return Text(m_texts.TranslateW(on ? TextId::Yes : TextId::No)); };
        group->AddSubItem(fixed(named ? TextId::LayerGeometryType : TextId::DeterminedGeometryType, Text(name)));
        group->AddSubItem(fixed(TextId::IsMultiPart, yes(base >= 4 && base <= 6)));
        group->AddSubItem(fixed(TextId::HasZ, yes((code & 0x1000) != 0)));
        group->AddSubItem(fixed(TextId::HasM, yes((code & 0x2000) != 0)));
        geometry->AddSubItem(group);
    };
    definition(TextId::LayerDefinition, layer->GetGeometryType(), true);
    // The layer keeps the dimension bits apart from the type, so they are joined into one code of
    // the form that definition takes apart.
    definition(TextId::ShapeDefinition,
               static_cast<std::int32_t>(layer->GetZFlag()) |
                   static_cast<std::int32_t>(layer->GetEffectiveGeometryType()),
               false);

    // The order of this list is the order on the page. The six groups are added even when empty.
    for (CMFCPropertyGridProperty* group : {properties, headers, extent, projection, statistics, geometry})
        m_grid.AddProperty(group, TRUE, TRUE);
    // With editing off this also locks name, label, group and identifier, which were left open
    // above. The remaining value rows were locked as they were made.
    if (!m_allowEditing)
        for (CMFCPropertyGridProperty* row : m_valueItems)
            row->AllowEdit(FALSE);
    if (notifyHandler && handler != nullptr)
        handler->OnLayerSelected(this, layer, zoom);
}

std::u16string CMirelShapeView::AttributeHeaderTitle(std::int32_t position, const AttributeHeader& header) {
    // Pads the position to 4 and the type name to 15 characters so that column names start at the
    // same place: position 2, type Integer and name WIDTH give "2   : Integer         WIDTH".
    return Format16("%-4d: %-15s %s", position, AttributeTypeNameOf(header.GetDataType()), header.GetName());
}

void CMirelShapeView::AddAttributeHeaderGroup(HTREEITEM item, ShapeLayerImpl& layer, AttributeHeader* header,
                                              std::int32_t position, CMFCPropertyGridProperty& parent) {
    // The types offered for a column, spelled as AttributeTypeNameOf spells them, so the current
    // type matches one of the options. "Null" is left out as a choice.
    static const char* const typeNames[] = {"Boolean",      "Integer",   "Double",       "String",     "DateTime",
                                            "JsonDocument", "ByteArray", "IntegerArray", "DoubleArray"};
    const std::u16string description = AttributeDescription(m_texts, header);
    auto* group = new CMFCPropertyGridProperty(CString(AttributeHeaderTitle(position, *header)), 0, FALSE);
    group->SetDescription(CString(description).GetString());
    // Name, type and button rows carry the header pointer, which tells which column an edited row
    // belongs to.
    const auto data = reinterpret_cast<DWORD_PTR>(header);
    auto* name =
        new CMFCPropertyGridProperty(CString(m_texts.TranslateW(TextId::Name)), Text(std::string(header->GetName())),
                                     CString(m_texts.TranslateW(TextId::NameOfTheAttribute)).GetString(), data);
    auto* type = new CMFCPropertyGridProperty(
        CString(m_texts.TranslateW(TextId::Type)), Text(std::string(AttributeTypeNameOf(header->GetDataType()))),
        CString(m_texts.TranslateW(TextId::TypeOfTheAttribute)).GetString(), data);
    for (const char* typeName : typeNames)
        type->AddOption(CString(Core::Utf::ToUtf16(typeName)).GetString(), TRUE);
    group->AddSubItem(name);
    group->AddSubItem(type);
    if (m_allowEditing) {
        const std::u16string label = m_texts.TranslateW(TextId::RemoveAttribute);
        const std::u16string click = m_texts.TranslateW(TextId::Click);
        // Layer and column are held by the callback and by the work it posts, because the page
        // with these rows may be replaced before the work runs.
        const Core::Ptr<ShapeLayerImpl> keep(&layer);
        const Core::Ptr<AttributeHeader> column(header);
        group->AddSubItem(new CMFCPropertyGridButtonProperty(
            std::wstring(label.begin(), label.end()), std::wstring(click.begin(), click.end()), data,
            [this, item, keep, column](std::uint64_t) {
                PostToView(item, [item, keep, column](CMirelShapeView& view) {
                    // The column may have been removed by the time the work runs, for instance
                    // after two clicks. Then the layer is neither changed nor marked as modified,
                    // and just the refresh is done.
                    if (keep->Information().Attributes.IndexOf(column.GetRaw()) >= 0) {
                        keep->RemoveHeaderObject(column.GetRaw());
                        keep->MarkModified();
                    }
                    view.RefreshSelectedShape(item, false, Zoom::None, false, false);
                });
            }));
    }
    group->Expand(FALSE);
    parent.AddSubItem(group);
}

// ---- JSON values

void CMirelShapeView::AddJsonValueRows(const std::string& name, std::string_view text,
                                       CMFCPropertyGridProperty& parent) const {
    // The pending entries point into this tree, so it has to live until the loop has ended.
    rapidjson::Document document;
    // Throws before a row is added, so the parent is unchanged by text that does not parse.
    if (!Data::Json::Parse(text, document))
        throw std::runtime_error("Json content is not valid!");
    // An explicit stack in place of recursion: the documents come from outside.
    struct Pending {
        std::string Name;
        const rapidjson::Value* Value;
        CMFCPropertyGridProperty* Parent;
        // The root has depth 0 and its members 1; the limit kJsonRowDepth is tested against this
        // number.
        std::size_t Depth;
    };
    std::vector<Pending> pending{{name, &document, &parent, 0}};
    while (!pending.empty()) {
        // Moved out and popped before children are pushed: a push may move the vector's storage,
        // and a reference into it would then dangle.
        Pending next = std::move(pending.back());
        pending.pop_back();
        const rapidjson::Value& value = *next.Value;
        const CString rowName(Core::Utf::ToUtf16(next.Name));
        auto add = [&](const COleVariant& shown) {
            next.Parent->AddSubItem(new CMFCPropertyGridProperty(rowName, shown, nullptr, 0));
        };
        // A container at the depth limit becomes one "unsupported" row and its content is not
        // visited. Plain values at that depth are still shown.
        if ((value.IsObject() || value.IsArray()) && next.Depth >= kJsonRowDepth) {
            add(Text(m_texts.TranslateW(TextId::Unsupported)));
        } else if (value.IsObject()) {
            auto* group = new CMFCPropertyGridProperty(rowName, 0, FALSE);
            next.Parent->AddSubItem(group);
            const std::size_t first = pending.size();
            // Names are copied with their stored length, since a JSON name may contain a null
            // character.
            for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
                pending.push_back({std::string(member->name.GetString(), member->name.GetStringLength()),
                                   &member->value, group, next.Depth + 1});
            // The stack yields its last entry first. Members a and b are pushed as a, b and turned
            // to b, a, so a is taken first and the rows keep the document's order. Entries below
            // first belong to outer levels and stay in place.
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        } else if (value.IsInt()) {
            add(COleVariant(static_cast<LONG>(value.GetInt()), VT_I4));
        } else if (value.IsInt64()) {
            // Must follow the IsInt test, because a small integer passes both. 3000000000 does not
            // fit 32 bits and arrives here.
            add(COleVariant(static_cast<int64_t>(value.GetInt64())));
        } else if (value.IsTrue()) {
            add(Text(std::u16string(u"true")));
        } else if (value.IsFalse()) {
            add(Text(std::u16string(u"false")));
        } else if (value.IsNull()) {
            add(Text(std::u16string(u"null")));
        } else if (value.IsDouble()) {
            add(COleVariant(value.GetDouble()));
        } else if (value.IsString()) {
            // The quotes set strings apart from other values: the string "5" keeps its quotes,
            // while the number 5 has none. The length is passed so that a null character inside
            // the text does not end it.
            add(Text("\"" + std::string(value.GetString(), value.GetStringLength()) + "\""));
        } else if (value.IsArray()) {
            auto* group = new CMFCPropertyGridProperty(rowName, 0, FALSE);
            next.Parent->AddSubItem(group);
            const std::size_t first = pending.size();
            // Elements are named by index from 0, "[0]", "[1]", and reversed below for the same
            // reason as object members.
            for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
                pending.push_back({Format8("[%d]", static_cast<int>(i)), &value[i], group, next.Depth + 1});
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        } else {
            // Reached by an unsigned integer above the signed 64-bit range, such as
            // 18446744073709551615, which passes none of the tests above.
            add(Text(m_texts.TranslateW(TextId::Unsupported)));
        }
    }
}

// Parses the text for its exception alone and drops the result. On failure the parser's message is
// shown in a box over the view, and the exception goes no further, so the editor gets a plain
// false.
bool CMirelShapeView::ValidateJsonText(const std::string& text) const {
    try {
        Data::JsonDocument::Parse(text);
        return true;
    } catch (const std::exception& failure) {
        ::MessageBoxW(m_hWnd, Core::Utf::ToUtf16(failure.what()).c_str(),
                      m_texts.TranslateW(TextId::JsonNotValid).c_str(), MB_ICONERROR);
        return false;
    }
}

void CMirelShapeView::EditJsonDocument(HTREEITEM item, const Core::Ptr<Data::Interfaces::IJsonDocument>& shown) {
    if (!shown)
        Core::detail::ThrowNotAccessible(Core::TypeName<Data::Interfaces::IJsonDocument>());
    // Checked before the editor opens. PostToView would otherwise throw at the end, when the new
    // text has already been stored.
    if (!m_dispatcher)
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Threading::impl::ThreadDispatcher>());
    // The parameter refers to the copy inside the button's callback. This own Core::Ptr keeps the
    // document even if the page, and the button with it, is replaced while the popup is open.
    const Core::Ptr<Data::Interfaces::IJsonDocument> document = shown;
    if (!document->IsValid())
        throw std::runtime_error("Json document is not valid!");
    std::string indented;
    {
        // The tree, buffer and writer are needed only to indent the text, and the block frees them
        // before the editor opens.
        rapidjson::Document tree;
        if (!Data::Json::Parse(Data::JsonDocument(document).ToString(), tree))
            throw std::runtime_error("Json document is not valid!");
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        tree.Accept(writer);
        indented.assign(buffer.GetString(), buffer.GetSize());
    }
    auto editor = Core::MakeObject<ZR::UI::Components::impl::TextEditorWindowImpl>();
    editor->Create(u"Edit...", 800, 600);
    // The editor checks its text with this function, which calls back into the view, so the view
    // must outlive the validator.
    editor->Validator = [this](const std::string& text) { return ValidateJsonText(text); };
    // No value means the edit was given up: the document stays untouched and nothing is refreshed.
    const std::optional<std::string> edited = EditTextInPopup(editor, indented);
    if (!edited)
        return;
    // Drops the indentation added for the editor. Parsing once more throws on text that is not
    // JSON, before the shape has been changed.
    const std::string compact = Data::JsonDocument::Parse(*edited).GetCompactText();
    // Written back through the shape that holds the document, so its layer hears of it.
    ShapeObjectImpl* owner = nullptr;
    AttributeHeader* column = nullptr;
    HTREEITEM parent = m_tree.GetParentItem(item);
    if (auto* layer = parent != nullptr ? reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(parent)) : nullptr) {
        // Looks through the layer's selected shapes, since a row may stand for a merged selection.
        // The item's own shape goes first, so it is preferred when several hold the same document.
        std::vector<ShapeObjectImpl*> candidates = layer->GetSelectedShapeObjects();
        if (ShapeObjectImpl* own = ShapeOfItem(item))
            candidates.insert(candidates.begin(), own);
        for (ShapeObjectImpl* shape : candidates) {
            for (const auto& slot : shape->Values)
                if (slot.Value.GetJsonDocument() == document.GetRaw()) {
                    owner = shape;
                    column = slot.Header.GetRaw();
                    break;
                }
            if (owner != nullptr)
                break;
        }
    }
    if (owner != nullptr && column != nullptr) {
        Core::Ptr<Data::Interfaces::IJsonDocument> replacement;
        Core::Ptr<Core::IErrorCode> error;
        // Counts as a success only with a true result and a document in hand. The error's own
        // message is used when there is one, and the old value is still in place when this throws.
        if (!Data_CreateJsonDocument1(compact.data(), compact.size(), false, replacement.GetAddressOf(),
                                      error.GetAddressOf()) ||
            !replacement)
            throw std::runtime_error(error ? error->GetMessage() : "Json content is not valid!");
        // The shape gets a new document instead of a changed text in the old one, so the value is
        // set through the shape, and the handler is told afterwards, when the new value can be
        // read.
        owner->SetAttributeValueAt(column, Data::Variant(replacement));
        if (m_handler != nullptr)
            m_handler->OnShapeModified(this, owner);
    } else {
        // None of the searched shapes holds the document any more, perhaps because the value was
        // replaced while the popup was open. The text goes into the document itself, and no shape
        // is reported as modified.
        document->SetText(compact.data(), compact.size());
    }
    // The rows still show the old text and their button still holds the old document, so the page
    // is refreshed once this callback has returned.
    PostToView(item,
               [item](CMirelShapeView& view) { view.RefreshSelectedShape(item, false, Zoom::None, false, false); });
}
