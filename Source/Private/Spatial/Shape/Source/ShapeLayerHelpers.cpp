// Helpers shared by the layer's upper operations: the layer copy through the
// interface and conversions of attribute headers.
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Shape {

namespace {

// Offers operations on layers, shapes and attribute headers that go through their interfaces, so a
// source need not be a ShapeLayerImpl; only the copy of a layer is built as one. The copy sets up
// columns and aliases first, then inserts the shapes, and carries column properties over through
// the pair of functions that read and write them as a map. Errors of interface calls are passed on
// through Core::CallChecked. The functions keep no state between calls.
template <class T>
T& Checked(T* pointer) {
    // Turns a null pointer into an exception that names the interface, so callers can use the
    // reference without a test of their own.
    if (pointer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<T>());
    return *pointer;
}

} // namespace

// Geometry type, columns, aliases, coordinate systems, name, kind and identifier name are copied
// whatever the flags say; the flags govern only shapes, styles and the schema. An exception midway
// releases the unfinished copy and leaves the caller with no layer.
Core::Ptr<ZR::Interfaces::IShapeLayer> CopyShapeLayer(const Core::Ptr<ZR::Interfaces::IShapeLayer>& sourcePointer,
                                                      bool copyShapes, bool copyStyles, bool copySchema) {
    ZR::Interfaces::IShapeLayer& source = Checked(sourcePointer.GetRaw());
    Core::Ptr<impl::ShapeLayerImpl> copy = impl::CreateShapeLayer(source.GetGeometryType());
    if (copySchema) {
        Core::Ptr<::Data::Interfaces::ISchema> schema;
        Core::CallChecked([&](Core::IErrorCode** error) { source.CreateSchema(schema.GetAddressOf(), error); });
        if (schema)
            Core::CallChecked([&](Core::IErrorCode** error) { copy->SetAttributeSchema(schema.GetRaw(), error); });
    }
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    // A source that reports no headers is copied without this step; an entry that is not an
    // attribute header ends the copy.
    if (source.GetAttributeHeaders(headers.GetAddressOf()) && headers) {
        for (std::size_t i = 0; i < headers->GetCount(); ++i) {
            auto* header = dynamic_cast<ZR::Interfaces::IAttributeHeader*>(headers->GetAt(i));
            if (header == nullptr)
                throw std::runtime_error("Cannot cast to desired interface: struct ZR::Interfaces::IAttributeHeader");
            ZR::Interfaces::IAttributeHeader* added = Core::CallChecked([&](Core::IErrorCode** error) {
                return copy->AddAttributeHeader(header->GetName(), header->GetDataType(), error);
            });
            // Name and data type alone do not carry the column's properties, so these are read
            // from the source header and written to the new one.
            SetHeaderProperties(Core::Ptr<ZR::Interfaces::IAttributeHeader>(added),
                                GetHeaderProperties(Core::Ptr<ZR::Interfaces::IAttributeHeader>(header)));
        }
    }
    Core::Ptr<::Data::Interfaces::IObjectList> aliases;
    if (source.GetAliases(aliases.GetAddressOf()) && aliases) {
        for (std::size_t i = 0; i < aliases->GetCount(); ++i) {
            auto* text = dynamic_cast<::Data::Interfaces::IString*>(aliases->GetAt(i));
            // Entries that are not strings are passed over, unlike an alias that cannot be
            // resolved, which throws below.
            if (text == nullptr)
                continue;
            const std::string alias = text->GetUtf8();
            ZR::Interfaces::IAttributeHeader* header = source.GetAttributeHeader(alias.c_str());
            // The alias leads to the source's header, and that header's real name leads to its
            // counterpart in the copy, which is why the columns have to exist by now.
            ZR::Interfaces::IAttributeHeader* target =
                header != nullptr ? copy->GetAttributeHeader(header->GetName()) : nullptr;
            if (target == nullptr || !copy->AddAlias(target, alias.c_str()))
                throw std::runtime_error("Failed to add alias. Check log for more information.");
        }
    }
    ZR::Interfaces::IShapeStyle* sourceStyle = source.GetStyle();
    if (copyStyles && sourceStyle != nullptr)
        copy->SetStyleRecord(*sourceStyle->GetStyleRecord());
    copy->SetSourceCrs(source.GetSourceCrs());
    copy->SetTargetCrs(source.GetTargetCrs());
    if (copyShapes) {
        // Stands before the guard: if the insertion cannot begin, the exception leaves without a
        // matching end.
        Core::CallChecked([&](Core::IErrorCode** error) { copy->BeginShapeInsertion(error); });
        // Closes the insertion when the block is left, also by an exception from a shape. It
        // passes no error object, since an exception thrown from a destructor would end the
        // program.
        struct End {
            impl::ShapeLayerImpl& layer;
            ~End() { layer.EndShapeInsertion(nullptr); }
        } end{*copy};
        const std::int32_t count = source.GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            ZR::Interfaces::IShapeObject* shape = source.GetShapeObjectAt(i);
            // Empty slots are skipped, so later shapes can have a lower index in the copy than in
            // the source.
            if (shape == nullptr)
                continue;
            impl::ShapeObjectImpl* added = copy->InsertShapeObject(shape);
            ZR::Interfaces::IShapeStyle* own = shape->GetStyle();
            // A shape that shares the layer's style object is recognised by the pointer and gets
            // no style of its own here. Only a differing style is made anew for the copied shape.
            if (copyStyles && own != nullptr && own != sourceStyle)
                added->SetStyle(CreateStyleObject(*own->GetStyleRecord()));
        }
    }
    copy->SetName(source.GetName());
    copy->SetLayerKind(source.GetLayerKind());
    copy->SetIdentifierName(source.GetIdentifierName());
    if (copyStyles && sourceStyle != nullptr) {
        // Sets the record again once the shapes are in; RefreshOwners then works on the copy's
        // record, so it has to come after this last assignment.
        copy->SetStyleRecord(*sourceStyle->GetStyleRecord());
        copy->GetStyleRecord()->RefreshOwners();
    }
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(copy.GetRaw());
}

// A layer with the extended interface answers the query itself; for any other, all shapes are
// scanned. The scan compares boxes and not outlines, so a shape can be returned although its
// outline misses the query box.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
GetShapesMeetingBox(ZR::Interfaces::IShapeLayer& layer, double minX, double minY, double maxX, double maxY) {
    if (auto* extended = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(&layer)) {
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return extended->GetShapeObjectsMeetingBox(minX, minY, maxX, maxY, list.GetAddressOf(), error);
        });
        if (!list)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
        return ::Data::ObjectList(list).ToVector<ZR::Interfaces::IShapeObject>();
    }
    // Any other layer: every shape, its box from its points.
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> result;
    // Written as a negation so that a NaN limit, for which each comparison is false, gives an
    // empty result just as a reversed box does.
    if (!(minX <= maxX && minY <= maxY))
        return result;
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObject(i);
        if (shape == nullptr)
            continue;
        Box2d box = Box2d::Empty();
        const auto parts = static_cast<std::int32_t>(shape->CountParts());
        for (std::int32_t p = 0; p < parts; ++p) {
            const Geometry::Point3<double>* points = shape->GetPartPointsConst(p);
            // The box grows over all parts of the shape; a part without points adds nothing.
            if (points != nullptr)
                ExtendBox(box, RingSpan(points, shape->CountPartPoints(p)));
        }
        // Touching counts as meeting: a shape spanning x from 10 to 12 meets a query that ends at
        // x = 10, provided y overlaps too.
        if (box.min.x <= maxX && box.max.x >= minX && box.min.y <= maxY && box.max.y >= minY)
            result.emplace_back(shape);
    }
    return result;
}

// One shape can be hit several times, so hits on A, B and A again give A, B. Shapes are told apart
// by address and keep the order of their first hit.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> DistinctShapes(const std::vector<impl::ShapeHit>& hits) {
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    std::unordered_set<const impl::ShapeObjectImpl*> seen;
    for (const impl::ShapeHit& hit : hits) {
        if (seen.insert(hit.Shape).second)
            shapes.emplace_back(static_cast<ZR::Interfaces::IShapeObject*>(hit.Shape));
    }
    return shapes;
}

// Keeps the order and any repeats of the input; the pointers must not be null.
std::vector<std::string> HeaderNames(const std::vector<impl::AttributeHeader*>& headers) {
    std::vector<std::string> names;
    for (const impl::AttributeHeader* header : headers)
        names.emplace_back(header->GetName());
    return names;
}

// The header delivers a flat list in which names and values alternate. Values are narrowed to 32
// bits, and of a repeated name the last value stays.
std::unordered_map<std::string, std::int32_t>
GetHeaderProperties(const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header) {
    ZR::Interfaces::IAttributeHeader& checked = Checked(header.GetRaw());
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { checked.GetProperties(list.GetAddressOf(), error); });
    std::unordered_map<std::string, std::int32_t> properties;
    // Stops before a name without a value: the list "a", 1, "b", 2, "c" gives a = 1 and b = 2. A
    // missing list gives an empty map.
    for (std::size_t i = 0; list && i + 1 < list->GetCount(); i += 2) {
        ::Data::Variant key, value;
        list->GetAt(i, &key);
        list->GetAt(i + 1, &value);
        properties[key.ToString()] = static_cast<std::int32_t>(value.ToInt64());
    }
    return properties;
}

// The counterpart of GetHeaderProperties: it writes the map back as the same flat list. The order
// of the pairs is that of the hash map and therefore not fixed.
void SetHeaderProperties(const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header,
                         const std::unordered_map<std::string, std::int32_t>& properties) {
    ZR::Interfaces::IAttributeHeader& checked = Checked(header.GetRaw());
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    if (!Data_CreateVariantList(list.GetAddressOf()) || !list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantList>());
    for (const auto& [key, value] : properties) {
        const ::Data::Variant name = ::Data::Variant::FromString(key);
        const ::Data::Variant number(value);
        // Name and number have to be added directly after each other, because the reader pairs
        // neighbouring entries.
        list->Add(&name);
        list->Add(&number);
    }
    Core::CallChecked([&](Core::IErrorCode** error) { checked.SetProperties(list.GetRaw(), error); });
}

// Hands the values to the filter as a dictionary keyed by name. A null filter throws instead of
// counting as a match or a miss; an empty map is still evaluated, against an empty dictionary.
bool FilterMatches(ZR::Data::impl::FilterImpl* filter, const std::unordered_map<std::string, ::Data::Variant>& values) {
    if (filter == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Data::impl::FilterImpl>());
    Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { Data_CreateVariantDictionary(dictionary.GetAddressOf(), error); });
    if (!dictionary)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
    for (const auto& entry : values) {
        const ::Data::Variant key = ::Data::Variant::FromString(entry.first);
        Core::CallChecked([&](Core::IErrorCode** error) { dictionary->Add(&key, &entry.second, error); });
    }
    // Errors of the evaluation go through CallChecked and so stay apart from a plain false.
    return Core::CallChecked([&](Core::IErrorCode** error) { return filter->Evaluate(dictionary.GetRaw(), error); });
}

// A null header throws, so false means that the header answered and lacks the attribute.
bool HasAttribute(ZR::Interfaces::IShapeHeader* information, const char* name) {
    return Checked(information).ContainsAttribute(name);
}

// Throws on a null header instead of returning a substitute type.
std::int32_t GetGeometryType(ZR::Interfaces::IShapeHeader* information) {
    return Checked(information).GetGeometryType();
}

} // namespace ZR::Spatial::Shape
