// The entries of ZR::Interfaces::IShapeLayer and IShapeLayer2 on the in-memory layer:
// argument checks, error conventions and the entries with bodies of their own.

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/StyleDocument.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerInterface";
// The trailing colons matter: the log calls append a bare method name directly, giving for example
// "...ShapeLayerImpl::SetIdentifierName".
constexpr const char* ClassName = "ZR::Spatial::Shape::impl::ShapeLayerImpl::";

// Adapts a body without a result to Core::CallBoundary, which is given the caller's error slot.
// The body signals failure by throwing; when it reaches its end the lambda yields true, so a
// search that matched nothing still counts as success.
template <class F>
bool Boundary(Core::IErrorCode** error, F&& body) {
    return Core::CallBoundary(error, [&]() -> bool {
        body();
        return true;
    });
}

// Creates an empty list and throws when the factory reports failure or leaves the pointer null, so
// callers can use the result without checking it. They fill the list first and detach it into
// their out parameter last, so an exception on the way releases the list and leaves the out
// parameter unwritten.
Core::Ptr<::Data::Interfaces::IObjectList> NewObjectList() {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    return list;
}

// Lets a null C string be compared with or assigned to a std::string, which must not be built from
// null. Null and empty text mean the same to the entries that use it.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The key of an identifier value when copying shapes by missing identifiers: numbers
// with a fraction truncated toward zero, other values the 8 bytes of their value area.
std::int64_t IdentifierKey(const ::Data::Structures::_VARIANT& value) {
    using ::Data::Structures::ValueType;
    // The value area is read as raw bytes below, which has meaning only for a plain value, so
    // other kinds are refused first.
    if (::Data::Structures::KindOf(value) != static_cast<std::uint16_t>(::Data::Structures::ValueKind::Value))
        throw std::runtime_error("Must be value type!");
    const auto type = static_cast<ValueType>(::Data::Structures::TypeOf(value));
    if (type == ValueType::Double) {
        double number = 0.0;
        std::memcpy(&number, value.Value, sizeof number);
        // Converting a floating value outside the 64-bit integer range is undefined in C++, so the
        // limit sits just under 2^63, about 9.22e18. NaN, infinities and anything at or past the
        // limit share key 0. For example 42.9 gives 42 and -2.7 gives -2, so a Double column can
        // match an integer column.
        return std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<std::int64_t>(number) : 0;
    }
    if (type == ValueType::Float) {
        float number = 0.0f;
        std::memcpy(&number, value.Value, sizeof number);
        return std::isfinite(number) && std::fabs(number) < 9.2e18f ? static_cast<std::int64_t>(number) : 0;
    }
    // Starts from zero and takes the 8 bytes as they stand, without looking at the type. For a
    // type that keeps a pointer in this area the key is therefore the pointer, not the content
    // behind it.
    std::int64_t key = 0;
    std::memcpy(&key, value.Value, sizeof key);
    return key;
}

// Point 1, line 2 or polygon 3 of a WKB type word (ISO or extended, curves with the
// lines and surfaces they read as); 0 for a type the reader gives no kind.
std::int32_t WkbBaseKind(const std::uint8_t* wkb, std::size_t size) {
    // One byte-order byte and a four-byte type word are needed; anything shorter gets kind 0,
    // which CheckShapeKind lets through.
    if (size < 5)
        return 0;
    std::uint32_t word = 0;
    // Builds the word from its most significant byte down. Byte order 0 is big-endian, so the
    // bytes are taken from 1 to 4; any other mark is read as little-endian, from 4 to 1. The bytes
    // 01 03 00 00 00 give 0x00000003 on any host.
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(wkb[wkb[0] == 0 ? 1 + i : 4 - i]) << (8 * (3 - i));
    // Extended WKB keeps its Z, M and SRID marks in the top three bits, while ISO WKB adds
    // thousands to the type. So 0xA0000003 is masked to 3, and 3003 becomes 3 through the
    // remainder.
    const std::uint32_t base = (word & 0xE0000000u) != 0 ? word & 0x0FFFFFFFu : word % 1000;
    // Multi types fall together with their single types, and the curve and surface types join
    // lines and polygons. A geometry collection, type 7, ends in the default and gets 0.
    switch (base) {
    case 1:
    case 4: return 1;
    case 2:
    case 5:
    case 8:
    case 9:
    case 11:
    case 13: return 2;
    case 3:
    case 6:
    case 10:
    case 12:
    case 14: return 3;
    default: return 0;
    }
}

// A layer holds one kind of geometry: a shape of another kind is refused rather than
// read as the layer's kind. A layer without a kind takes every shape.
void CheckShapeKind(std::int32_t layerKind, std::int32_t shapeKind, const std::string& shapeName) {
    // Kinds outside 1 to 3 count as unknown on either side and pass. The check refuses a shape
    // only when both kinds are known and differ, for example a polygon (3) offered to a line layer
    // (2).
    if (layerKind < 1 || layerKind > 3 || shapeKind < 1 || shapeKind > 3 || layerKind == shapeKind)
        return;
    throw std::runtime_error(Core::StringFormat("The layer holds %s geometries; a %s cannot be added to it",
                                                WktGeometryTypeName(layerKind).c_str(), shapeName.c_str()));
}

// The geometry type of a layer that had none, before shapes are copied into it.
void TakeGeometryType(ShapeLayerImpl& layer, std::int32_t code) {
    // Splits one code into its two stored halves: the bits under 0x3000 go to the dimension flags
    // and the rest to the type. A code of 0x1003 is stored as type 3 with flags 0x1000.
    layer.SetGeometryType(code & ~0x3000);
    layer.SetDimensionFlags(code & 0x3000);
    layer.MarkModified();
}

} // namespace

// ---------------------------------------------------------------- IShapeLayer entries

ZR::Interfaces::IShapeObject* ShapeLayerImpl::GetShapeObject(std::int32_t index) {
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // value. An index outside the layer gives null, not an exception.
    return index < 0 || static_cast<std::size_t>(index) >= m_shapes.size() ? nullptr
                                                                           : m_shapes[static_cast<std::size_t>(index)];
}

// The creating entries follow m_inserting: while it is set, new shapes take the InsertShapeObject
// route, otherwise the ordinary adding route. A new creating entry has to make the same choice.
ZR::Interfaces::IShapeObject* ShapeLayerImpl::CreateShapeObject() {
    return m_inserting ? InsertShapeObject() : AddNewShapeObject();
}

ZR::Interfaces::IShapeObject* ShapeLayerImpl::CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) {
    Core::CheckNotNull(wkb);
    // The kind is read from the header bytes alone and checked before a shape is created, so a
    // refused geometry leaves the layer as it was. This entry has no error slot, so the exception
    // reaches the caller directly.
    const std::int32_t kind = WkbBaseKind(wkb, static_cast<std::size_t>(size));
    CheckShapeKind(Information().BaseKind, kind, WktGeometryTypeName(kind) + " (WKB)");
    return m_inserting ? InsertShapeObject(wkb, static_cast<std::size_t>(size))
                       : AddShapeObjectFromWkb(wkb, static_cast<std::size_t>(size));
}

ZR::Interfaces::IShapeObject* ShapeLayerImpl::CreateShapeObjectFromWkt(const char* text, std::uint64_t length) {
    Core::CheckNotNull(text);
    // The view is bounded by the given length, so the text needs no terminating zero.
    const std::string_view wkt(text, static_cast<std::size_t>(length));
    // This parse serves the kind check. Text that fails to parse skips the check and goes on to
    // the insert or add call, which receives the original text and deals with it.
    const WktParseResult parsed = ParseWktGeometry(wkt);
    if (parsed.Success) {
        // Drops the thousands and folds multi types onto single ones: 1005 becomes 5 and then 2, a
        // line. Type 7 becomes 4, which CheckShapeKind treats as unknown and accepts.
        const std::int32_t code = parsed.Type % 1000;
        CheckShapeKind(Information().BaseKind, code > 3 ? code - 3 : code, WktGeometryTypeName(parsed.Type));
    }
    if (m_inserting)
        return InsertShapeObject(wkt);
    return AddShapeObjectFromWkt(wkt);
}

ZR::Interfaces::IShapeObject* ShapeLayerImpl::CreateShapeObjectFromText(const char* text, std::uint64_t length) {
    return CreateShapeObjectFromWkt(text, length);
}

ZR::Interfaces::IShapeObject* ShapeLayerImpl::AddShapeObjectCopy(ZR::Interfaces::IShapeObject* source) {
    Core::CheckNotNull(source);
    // The header is needed for the attributes further down, but it is fetched before the new shape
    // is made, so a source without one fails before this layer gains a shape.
    ZR::Interfaces::IShapeHeader* sourceHeader = source->GetShapeHeader();
    if (sourceHeader == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    ShapeObjectImpl* shape = m_inserting ? InsertShapeObject() : AddNewShapeObject();
    const auto count = static_cast<std::int32_t>(source->CountParts());
    for (std::int32_t i = 0; i < count; ++i) {
        const Point* points = source->GetPartPointsConst(i);
        // A part without a point array is kept as an empty part, so the part indices of the copy
        // stay equal to those of the source.
        ShapePart part(points, points != nullptr ? static_cast<std::size_t>(source->CountPartPoints(i)) : 0);
        if (!source->IsOuterPart(i))
            part.MarkHole(1);
        // During insertion the part is moved straight into the shape's vector; otherwise it goes
        // through AddPart. Either way the layer is marked as modified for each part.
        MarkModified();
        if (m_inserting)
            shape->Parts.push_back(std::move(part));
        else
            shape->AddPart(part);
    }
    // Clears the modified state after the parts have been added, so that adding them does not
    // leave the fresh copy marked. The attribute values follow with a false last argument.
    shape->SetModified(false);
    // Walks the columns of this layer, not those of the source. Source columns unknown here are
    // dropped, and columns the source lacks keep whatever the new shape started with.
    for (const auto& header : Information().Attributes.GetHeaders()) {
        if (!sourceHeader->ContainsAttribute(header->GetName()))
            continue;
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) {
            source->GetAttributeVariantByNameOrAlias(header->GetName(), &value, error);
        });
        shape->SetAttributeValue(header.GetRaw(), value, false);
    }
    if (ZR::Interfaces::IShapeStyle* style = source->GetStyle())
        shape->SetStyle(Core::Ptr<ZR::Interfaces::IShapeStyle>(style));
    return shape;
}

// Compares through the public interface, so the other layer may be of any implementation. Column
// count, base kind, identifier name and column names must agree; value types, column order and
// dimension flags are not compared.
bool ShapeLayerImpl::HasSameStructure(ZR::Interfaces::IShapeLayer* other) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> held(other);
    ZR::Interfaces::IShapeLayer* live = held.Get();
    if (live == nullptr)
        return false;
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    live->GetAttributeHeaders(headers.GetAddressOf());
    // The boolean result of the call above is ignored on purpose of the count: a layer without
    // columns may answer false and still deliver an empty list, and a missing list counts as zero
    // columns.
    const std::size_t otherCount = headers ? headers->GetCount() : 0;
    const MutableShapeLayerInformationImpl& information = Information();
    if (otherCount != information.Attributes.GetCount())
        return false;
    if (live->GetBaseGeometryType() != information.BaseKind)
        return false;
    if (std::string_view(TextOrEmpty(live->GetIdentifierName())) != information.IdentifierName)
        return false;
    for (const auto& header : information.Attributes.GetHeaders()) {
        if (!live->ContainsAttribute(header->GetName()))
            return false;
    }
    return true;
}

// The counterpart of HasSameStructure for two in-memory layers, reading both tables directly.
// Column names are looked up in both directions, so neither table may hold a name that the other
// cannot find.
bool ShapeLayerImpl::HasSameLayout(ShapeLayerImpl* other) {
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    const MutableShapeLayerInformationImpl& own = Information();
    const MutableShapeLayerInformationImpl& theirs = other->Information();
    if (own.Attributes.GetCount() != theirs.Attributes.GetCount() || own.BaseKind != theirs.BaseKind ||
        own.IdentifierName != theirs.IdentifierName)
        return false;
    for (const auto& header : own.Attributes.GetHeaders()) {
        if (theirs.Attributes.FindAttribute(header->GetName()) == nullptr)
            return false;
    }
    for (const auto& header : theirs.Attributes.GetHeaders()) {
        if (own.Attributes.FindAttribute(header->GetName()) == nullptr)
            return false;
    }
    return true;
}

bool ShapeLayerImpl::AddShapeObjectsFromShapeLayer(ZR::Interfaces::IShapeLayer* source,
                                                   ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(source);
        Core::Ptr<::Data::Interfaces::IObjectList> result = NewObjectList();
        // The count is taken once, so the loops below stay bounded by the shapes present at the
        // start even when the layer is copied into itself. With no shapes, the structure check is
        // skipped and the result is an empty list.
        const std::int32_t count = source->GetShapeObjectCount();
        if (count > 0) {
            // Must come before HasSameStructure, which compares base kinds: an untyped layer with
            // kind 0 would otherwise differ from a source of kind 3 and the copy would be refused.
            if (Information().BaseKind == 0)
                TakeGeometryType(*this, source->GetGeometryType());
            if (!HasSameStructure(source)) {
                static constexpr const char* message =
                    "Layers are not same. Geometry and attributes must match. Also Id attribute must be the same";
                AppResult(Platform::Logger::LevelFatal,
                          (std::string(ClassName) + "AddShapeObjectsFromShapeLayer").c_str(), SourceFile, __LINE__,
                          "%s", std::string(message));
                throw std::runtime_error(message);
            }
            // Resolved once in the source's own table, because the values are read from source
            // shapes with the source's header, not with the one of this layer.
            ZR::Interfaces::IAttributeHeader* sourceId = source->GetAttributeHeader(source->GetIdentifierName());
            const std::string& identifierName = Information().IdentifierName;
            // With an identifier, shapes whose key is already present here are skipped; without
            // one, there is nothing to compare and the whole source is copied. If this layer holds
            // ids 1 and 2 and the source 2 and 3, only the shape with id 3 is added.
            if (!identifierName.empty()) {
                std::unordered_set<std::int64_t> keys;
                AttributeObject& table = Information().Attributes;
                if (AttributeHeader* own = table.FindAttribute(identifierName)) {
                    const auto index = static_cast<std::size_t>(table.IndexOf(own));
                    // Uses the checked at(), so a shape whose value row is shorter than the table
                    // throws here and does not go unnoticed as a missing key.
                    for (ShapeObjectImpl* shape : m_shapes)
                        keys.insert(IdentifierKey(shape->Values.at(index).Value));
                }
                for (std::int32_t i = 0; i < count; ++i) {
                    ZR::Interfaces::IShapeObject* shape = source->GetShapeObject(i);
                    ::Data::Variant value;
                    if (shape != nullptr && sourceId != nullptr)
                        Core::CallChecked([&](Core::IErrorCode** failure) {
                            shape->GetAttributeVariantByHeader(sourceId, &value, failure);
                        });
                    // The keys were collected before this loop and are not extended in it, so the
                    // test is against the shapes this layer held at the start, not against those
                    // copied a moment ago.
                    if (keys.count(IdentifierKey(value)) != 0)
                        continue;
                    result->Add(AddShapeObjectCopy(shape));
                }
            } else {
                for (std::int32_t i = 0; i < count; ++i)
                    result->Add(AddShapeObjectCopy(source->GetShapeObject(i)));
            }
        }
        Core::CheckOutPointer(out);
        *out = result.Detach();
    });
}

bool ShapeLayerImpl::GetExtent(ZR::Interfaces::IBoundingBox3d** out) { return Information().GetExtent(out); }

std::int32_t ShapeLayerImpl::GetBaseGeometryType() { return Information().BaseKind; }
std::int32_t ShapeLayerImpl::GetGeometryType() { return Information().GeometryType; }
std::int32_t ShapeLayerImpl::GetShapeObjectCount() { return static_cast<std::int32_t>(m_shapes.size()); }
std::int32_t ShapeLayerImpl::GetAttributeCount() { return Information().GetAttributeCount(); }

// The call in the lambda passes no argument and so picks the overload without an error slot, which
// does the work; it is not a recursion. Other entries in this file share their name with an inner
// overload in the same way.
bool ShapeLayerImpl::BeginShapeInsertion(Core::IErrorCode** error) {
    return Boundary(error, [&] { BeginShapeInsertion(); });
}

bool ShapeLayerImpl::EndShapeInsertion(Core::IErrorCode** error) {
    return Boundary(error, [&] { EndShapeInsertion(); });
}

ZR::Interfaces::IShapeObject* ShapeLayerImpl::GetShapeObjectAt(std::int32_t index) { return GetShapeObject(index); }

std::uint32_t ShapeLayerImpl::GetShapeObjectsByAttributeValue(ZR::Interfaces::IAttributeHeader* header,
                                                              const ::Data::Structures::_VARIANT* value,
                                                              ::Data::Interfaces::IObjectList** out) {
    // This entry has no error slot, so every exception ends as a count of 0. A caller cannot tell
    // a bad argument from a search without matches by the count alone.
    try {
        Core::CheckNotNull(header);
        Core::CheckOutPointer(out);
        Core::CheckNotNull(value);
        // Tested before the variant is wrapped on the next step, so a structure with a type number
        // above 27 never reaches the copy.
        if (::Data::Structures::TypeOf(*value) > 27)
            throw std::runtime_error("Variant type is undefined! Did you forget to zero out the VARIANT structure? It "
                                     "appears uninitialized!");
        const ::Data::Variant wanted(value);
        AttributeObject& table = Information().Attributes;
        // An unknown column returns 0 and leaves the out parameter untouched, while a known column
        // without matches delivers an empty list. Callers must therefore test the pointer before
        // using it.
        if (table.FindAttribute(TextOrEmpty(header->GetName())) == nullptr)
            return 0;
        // The given header may be another implementation's object, so it is translated to this
        // table's own header, whose position is then the index into the value row of each shape.
        AttributeHeader* column = table.ResolveHeaderObject(header);
        if (column == nullptr)
            return 0;
        const auto index = static_cast<std::size_t>(table.IndexOf(column));
        Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
        std::uint32_t count = 0;
        for (ShapeObjectImpl* shape : m_shapes) {
            // The size test comes first: a shape with a row shorter than the table is passed over
            // and not read beyond its end.
            if (index < shape->Values.size() && wanted == shape->Values[index].Value) {
                list->Add(shape);
                ++count;
            }
        }
        *out = list.Detach();
        return count;
    } catch (...) {
        return 0;
    }
}

std::uint32_t ShapeLayerImpl::GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                                           ::Data::Interfaces::IObjectList** out) {
    // The out parameter must point to a null pointer. An occupied one is refused, so the object it
    // holds is not overwritten and leaked.
    if (out == nullptr || *out != nullptr)
        return 0;
    // The corners may be given in any order. From (10, 5) and (2, 8) the box becomes minimum (2,
    // 5) and maximum (10, 8).
    const Box2 box{{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
    std::vector<ShapeObjectImpl*> shapes;
    GetShapesInBoundingBox(box, shapes, false);
    Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
    for (ShapeObjectImpl* shape : shapes)
        list->Add(shape);
    *out = list.Detach();
    return static_cast<std::uint32_t>(shapes.size());
}

ZR::Interfaces::ICrs* ShapeLayerImpl::GetSpareCrs() { return Information().SpareCrs.GetRaw(); }
ZR::Interfaces::ICrs* ShapeLayerImpl::GetSourceCrs() { return Information().SourceCrs.GetRaw(); }
ZR::Interfaces::ICrs* ShapeLayerImpl::GetTargetCrs() { return Information().TargetCrs.GetRaw(); }

bool ShapeLayerImpl::ContainsShapeObject(ZR::Interfaces::IShapeObject* shape) {
    auto* own = dynamic_cast<ShapeObjectImpl*>(shape);
    return PositionOf(own) >= 0;
}

std::int32_t ShapeLayerImpl::IndexOf(ZR::Interfaces::IShapeObject* shape) {
    auto* own = dynamic_cast<ShapeObjectImpl*>(shape);
    // The cast yields null for a shape of another implementation, and for null itself; both are
    // answered with -1, like a shape that has no position in this layer.
    return own == nullptr ? -1 : static_cast<std::int32_t>(PositionOf(own));
}

// Empties the table column by column under the layer's lock, keeping the value rows of the shapes,
// the grouping and the table in step with each other.
void ShapeLayerImpl::RemoveAllAttributes() {
    std::lock_guard guard(m_lock);
    MarkStructureChanged();
    AttributeObject& table = Information().Attributes;
    // A copy, because the loop removes headers from the table it would otherwise be walking. The
    // smart pointers in it also keep each header alive until its turn is over.
    const std::vector<Core::Ptr<AttributeHeader>> headers = table.GetHeaders();
    for (const Core::Ptr<AttributeHeader>& header : headers) {
        AttributeHeader* column = header.GetRaw();
        // Looked up anew each time, since earlier removals shift the rest: with columns A, B and
        // C, B is at index 0 once A is gone. The values must be erased before the header leaves
        // the table, as the index comes from there.
        const std::int32_t index = table.IndexOf(column);
        if (index >= 0) {
            for (ShapeObjectImpl* shape : m_shapes) {
                if (static_cast<std::size_t>(index) < shape->Values.size())
                    shape->Values.erase(shape->Values.begin() + index);
            }
        }
        // The grouping drops the column while its header is still in the table, so it is not left
        // referring to a removed one.
        m_groups.ForgetColumn(column);
        table.RemoveHeaderObject(column);
        m_modified = 1;
    }
    table.Clear();
}

ZR::Interfaces::IAttributeHeader* ShapeLayerImpl::AddAttributeHeader(const char* name, std::int32_t valueType,
                                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> ZR::Interfaces::IAttributeHeader* {
        Core::CheckNotNull(name);
        return AddHeaderObject(name, valueType);
    });
}

bool ShapeLayerImpl::RemoveAttributeHeader(const char* name) {
    // Checked outside any error boundary, so a failed check reaches the caller as an exception. A
    // failed removal is reported by false alone; its message is dropped.
    Core::CheckNotNull(name);
    return RemoveHeaderObject(name).Success;
}

ZR::Interfaces::IAttributeHeader* ShapeLayerImpl::GetAttributeHeader(const char* name) {
    try {
        return name == nullptr ? nullptr : Information().Attributes.FindAttribute(name);
    } catch (...) {
        return nullptr;
    }
}

// False has two meanings: a refused out parameter, which stays untouched, or a layer without
// columns, where an empty list is delivered all the same and the caller owns it.
bool ShapeLayerImpl::GetAttributeHeaders(::Data::Interfaces::IObjectList** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
    for (const auto& header : Information().Attributes.GetHeaders()) {
        Core::Ptr<AttributeHeader> entry(header.GetRaw());
        list->Add(entry.Get());
    }
    const bool any = list->GetCount() != 0;
    *out = list.Detach();
    return any;
}

bool ShapeLayerImpl::ContainsAttribute(const char* name) {
    return name != nullptr && Information().Attributes.FindAttribute(name) != nullptr;
}

bool ShapeLayerImpl::CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) {
    return Information().CreateSchema(out, error);
}

bool ShapeLayerImpl::SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(schema);
        Information().Attributes.SetSchema(schema);
        // Sent after the schema is in place, so whatever reacts to the notification sees the new
        // one.
        NotifyStyleChanged(Api::Spatial::Shape::SymbolAll);
    });
}

bool ShapeLayerImpl::GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::ISchema> schema = Information().Attributes.GetSchema();
        *out = schema.Detach();
    });
}

// The text getters return pointers into the layer's own strings. A pointer stays valid until the
// string is changed or the layer goes away, so callers that keep the text must copy it.
const char* ShapeLayerImpl::GetName() { return Information().Name.c_str(); }
const char* ShapeLayerImpl::GetLayerKind() { return Information().LayerKind.c_str(); }
const char* ShapeLayerImpl::GetUuidText() { return Information().UuidText.c_str(); }
const char* ShapeLayerImpl::GetIdentifierName() { return Information().IdentifierName.c_str(); }
void ShapeLayerImpl::SetName(const char* name) { Information().Name = TextOrEmpty(name); }
void ShapeLayerImpl::SetLayerKind(const char* kind) { Information().LayerKind = TextOrEmpty(kind); }
void ShapeLayerImpl::SetUuidText(const char* text) { Information().UuidText = TextOrEmpty(text); }

void ShapeLayerImpl::SetIdentifierName(const char* name) {
    MutableShapeLayerInformationImpl& information = Information();
    const std::string text = TextOrEmpty(name);
    // Null or empty text removes the identifier and needs no column. Any other name must already
    // be a column, because AddShapeObjectsFromShapeLayer later looks up its values by this name.
    if (!text.empty() && information.Attributes.FindAttribute(text) == nullptr)
        Fatal("SetIdentifierName",
              Core::StringFormat("Layer [%s] does not contain any attribute named %s", information.Name, text).c_str());
    information.IdentifierName = text;
    if (text.empty())
        Platform::Logger::Log(Platform::Logger::LevelInfo, (std::string(ClassName) + "SetIdentifierName").c_str(),
                              SourceFile, __LINE__,
                              Core::StringFormat("Layer [%s] id attribute removed", information.Name).c_str());
}

bool ShapeLayerImpl::ContainsAlias(const char* alias) {
    return alias != nullptr && Information().Attributes.HasAlias(alias);
}

bool ShapeLayerImpl::AddAlias(ZR::Interfaces::IAttributeHeader* header, const char* alias) {
    return Information().Attributes.AddAlias(header, alias);
}

bool ShapeLayerImpl::RemoveAlias(const char* alias) {
    return alias != nullptr && Information().Attributes.RemoveAlias(alias);
}

void ShapeLayerImpl::RemoveAliasesOf(ZR::Interfaces::IAttributeHeader* header) {
    AttributeObject& table = Information().Attributes;
    // Aliases are stored against the table's own header objects, so a foreign header is translated
    // first; one that cannot be resolved is ignored silently.
    if (AttributeHeader* resolved = table.ResolveHeaderObject(header))
        table.RemoveAliases(resolved);
}

void ShapeLayerImpl::RemoveAllAliases() { Information().Attributes.ClearAliases(); }

bool ShapeLayerImpl::GetAliases(::Data::Interfaces::IObjectList** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
        for (const std::string& alias : Information().Attributes.GetAliases()) {
            Core::Ptr<::Data::Interfaces::IString> text;
            Data_CreateString(text.GetAddressOf());
            // Leaving here releases the half-filled list and does not write the out parameter, so
            // a caller sees either the full set of aliases or none.
            if (!text)
                return false;
            text->SetUtf8(alias.c_str(), alias.size());
            list->Add(text.GetRaw());
        }
        *out = list.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

bool ShapeLayerImpl::GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                                 Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(expression);
        Core::CheckOutPointer(out);
        std::vector<ShapeObjectImpl*> shapes;
        // FindShapes reports a bad expression through its result, not by throwing. The message is
        // rethrown so that it takes the same path as the other failures of this entry.
        const AppResult result = FindShapes(expression, shapes);
        if (!result.Success)
            throw std::runtime_error(result.Message);
        Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
        for (ShapeObjectImpl* shape : shapes)
            list->Add(shape);
        *out = list.Detach();
    });
}

bool ShapeLayerImpl::RenameAttributeHeader(const char* oldName, const char* newName, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(oldName);
        Core::CheckNotNull(newName);
        RenameHeaderObject(oldName, newName);
    });
}

bool ShapeLayerImpl::SetAttributeHeaderType(const char* name, std::int32_t valueType, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(name);
        const std::int32_t dataType = ValueTypeToAttributeType(valueType);
        // A negative code means that the value type has no matching attribute type. Throwing here
        // keeps the column unchanged.
        if (dataType < 0)
            throw std::runtime_error("Unsupported value type! Header type was not modified");
        AppResult result = ModifyHeaderObjectDataType(name, dataType);
        if (!result.Success)
            throw std::runtime_error(result.Message);
    });
}

ZR::Interfaces::IShapeStyle* ShapeLayerImpl::GetStyle() { return Information().Style.GetRaw(); }

bool ShapeLayerImpl::ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(document);
        LoadStyleDocument(*this, document);
    });
}

bool ShapeLayerImpl::GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = SaveStyleDocument(*this).Detach();
    });
}

bool ShapeLayerImpl::ColorizeShapesWithColorMap(const char* columnName, ZR::Interfaces::IColorMap* colorMap,
                                                Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(columnName);
        ColorizeShapes(std::string(columnName), colorMap);
    });
}

bool ShapeLayerImpl::RecolorizeShapes(ZR::Interfaces::IColorMap* colorMap, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // Applies the new map to the column the layer is currently grouped by. With no grouping,
        // or one over several columns, there is no single column to colour by, so nothing happens
        // and the call still succeeds.
        if (m_groups.GroupBy().size() == 1)
            ColorizeShapes(GetGroupByAttributeNames().front(), colorMap);
    });
}

bool ShapeLayerImpl::ResetShapeDisplay(Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // Held over the whole loop, so visibility and style are reset for all shapes as one step
        // with respect to other users of the lock.
        std::lock_guard guard(m_lock);
        for (ShapeObjectImpl* shape : m_shapes) {
            shape->SetVisible(true);
            shape->RefreshStyle();
        }
    });
}

ZR::Interfaces::IShapeHeader* ShapeLayerImpl::GetShapeHeader() { return &Information(); }

bool ShapeLayerImpl::ColorizeShapes(const char* columnName, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(columnName);
        // The explicit std::string selects the inner overload that does the colouring.
        ColorizeShapes(std::string(columnName));
    });
}

bool ShapeLayerImpl::ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                            Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(columnName);
        Core::CheckNotNull(values);
        // All pairs are read before the first shape is coloured, so a failure while reading leaves
        // the current colours alone.
        std::vector<std::pair<::Data::Variant, Structures::_COLOR>> entries;
        for (std::size_t i = 0; i < values->GetCount(); ++i) {
            ::Data::Variant value;
            ::Data::Variant colour;
            Core::CallChecked([&](Core::IErrorCode** failure) { values->GetAt(i, &value, &colour, failure); });
            // Keeps the low 32 bits, so a colour stored as a negative signed number still works:
            // -1 becomes 0xFFFFFFFF, which is 1.0 in all four components.
            const auto packed = static_cast<std::uint32_t>(colour.ToInt64());
            // The lowest byte goes to the first component and the highest to the fourth, each
            // scaled from 0..255 to 0..1. For example 0xFF0080FF gives 1.0, about 0.502, 0.0 and
            // 1.0.
            entries.emplace_back(value, Structures::_COLOR{static_cast<float>(packed & 0xFF) / 255.0f,
                                                           static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                                                           static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
                                                           static_cast<float>((packed >> 24) & 0xFF) / 255.0f});
        }
        ColorizeShapes(std::string(columnName), entries);
    });
}

bool ShapeLayerImpl::RefreshColorization(Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // Repeats the colouring without a map, under the same condition as RecolorizeShapes:
        // anything but exactly one grouping column is a successful no-op.
        if (m_groups.GroupBy().size() == 1)
            ColorizeShapes(GetGroupByAttributeNames().front());
    });
}

// ---------------------------------------------------------------- IShapeLayer2 entries

bool ShapeLayerImpl::SortShapes(const char* columnName, bool descending, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(columnName);
        SortShapes(std::string(columnName), descending);
    });
}

bool ShapeLayerImpl::RebuildSpatialIndex(Core::IErrorCode** error) {
    return Boundary(error, [&] { RebuildSpatialIndex(); });
}

void ShapeLayerImpl::SetLayerUuid(const ::Data::Structures::_UUID* uuid) {
    if (uuid == nullptr)
        ClearLayerUuid();
    else
        SetLayerUuid(*uuid);
}

bool ShapeLayerImpl::GetLayerUuid(::Data::Structures::_UUID* out) {
    // A layer without an identifier answers false and leaves the output as it was. The output may
    // be null when the caller merely wants to know whether one is set.
    if (!m_layerUuid)
        return false;
    if (out != nullptr)
        *out = *m_layerUuid;
    return true;
}

void ShapeLayerImpl::SetModified(bool value) {
    // Either flag freezes the state in both directions: a layer marked as modified before it was
    // locked goes on reporting so, and this call cannot clear it until the flag is lifted.
    if (m_flags.ReadOnly || m_flags.ModificationLock)
        return;
    m_modified = value ? 1 : 0;
}

bool ShapeLayerImpl::IsModified() { return m_modified == 1; }
void ShapeLayerImpl::SetReadOnly(bool value) { m_flags.ReadOnly = value; }
bool ShapeLayerImpl::IsReadOnly() { return m_flags.ReadOnly; }
void ShapeLayerImpl::SetModificationLock(bool value) { m_flags.ModificationLock = value; }
bool ShapeLayerImpl::IsModificationLocked() { return m_flags.ModificationLock; }
std::uint64_t ShapeLayerImpl::GetShapeCounter() { return Information().ShapeCounter; }

// ---------------------------------------------------------------- entries over editing and query operations

namespace {

// count x, y, z triples as points.
std::span<const ShapeLayerImpl::Point> PointsOf(const double* coordinates, std::int32_t count) {
    // The result is a view of the caller's array, not a copy, so the array must outlive its use.
    // The count is in points: 4 means 12 doubles are read. Zero or a negative count gives an empty
    // view, but the pointer is checked even then.
    Core::CheckNotNull(coordinates);
    // The cast below is correct only while a point is exactly three packed doubles; a field added
    // to Point must stop the build here.
    static_assert(sizeof(ShapeLayerImpl::Point) == 3 * sizeof(double));
    return {reinterpret_cast<const ShapeLayerImpl::Point*>(coordinates),
            count > 0 ? static_cast<std::size_t>(count) : std::size_t{0}};
}

// Works for containers of raw and of smart pointers alike, since &*shape yields the plain pointer
// for both. The out parameter is written last, so a null entry throws without delivering a partial
// list.
template <class Shapes>
void ShapesToList(const Shapes& shapes, ::Data::Interfaces::IObjectList** out) {
    Core::CheckOutPointer(out);
    Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
    for (const auto& shape : shapes) {
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ShapeObjectImpl>());
        list->Add(&*shape);
    }
    *out = list.Detach();
}

} // namespace

bool ShapeLayerImpl::RemoveShapeObject(ZR::Interfaces::IShapeObject* shape) {
    auto* own = dynamic_cast<ShapeObjectImpl*>(shape);
    // A shape of another implementation fails the cast and one from another layer has no position
    // here; both give false and change nothing. Otherwise the overload that takes an index does
    // the removal.
    const std::int64_t position = own != nullptr ? PositionOf(own) : -1;
    if (position < 0)
        return false;
    RemoveShapeObject(static_cast<std::int32_t>(position), true);
    return true;
}

void ShapeLayerImpl::ChangeShapeType(std::int32_t geometryType) { ChangeShapeTypeTo(geometryType); }

void ShapeLayerImpl::Clone(bool withShapes, ZR::Interfaces::IShapeLayer** out) {
    // Detach hands the reference held by the smart pointer to the caller, who then has to release
    // the new layer.
    Core::CheckOutPointer(out);
    *out = Clone(withShapes).Detach();
}

void ShapeLayerImpl::HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) {
    // The hit test entries without an error slot do nothing when there is nowhere to put the
    // result, and exceptions from the test itself reach the caller. The query point is placed at z
    // 0.
    if (out != nullptr)
        HitsToArray(HitTestPoint(Point{x, y, 0.0}), out);
}

void ShapeLayerImpl::HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) {
    if (out != nullptr)
        HitsToArray(HitTestBox(x1, y1, x2, y2), out);
}

void ShapeLayerImpl::HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) {
    // The last argument is the kind of the query geometry, numbered as in WkbBaseKind: 3 for a
    // polygon here, 2 for the polyline below and 1 for loose points.
    if (out != nullptr)
        HitsToArray(HitTestGeometry(PointsOf(points, count), 3), out);
}

void ShapeLayerImpl::HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) {
    if (out != nullptr)
        HitsToArray(HitTestGeometry(PointsOf(points, count), 2), out);
}

bool ShapeLayerImpl::GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,
                                           Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(shapes);
        Core::CheckOutPointer(out);
        std::vector<ZR::Interfaces::IShapeObject*> given;
        given.reserve(shapes->GetCount());
        // Keeps the order of the given list while turning its entries into shape interfaces for
        // the inner overload.
        for (std::size_t i = 0; i < shapes->GetCount(); ++i)
            given.push_back(Core::PtrCast<ZR::Interfaces::IShapeObject>(shapes->GetAt(i)));
        HitsToArray(GetIntersectedObjects(given), out);
    });
}

bool ShapeLayerImpl::GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                                         ::Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        std::vector<ClosestShapeInfo> closest;
        GetClosestShapes(Point{x, y, z}, closest, dx, dy, dz);
        std::vector<ShapeHit> hits;
        hits.reserve(closest.size());
        for (const ClosestShapeInfo& info : closest) {
            ShapeHit hit;
            hit.Shape = info.Shape;
            hit.Part = static_cast<std::int32_t>(info.PartIndex);
            hit.Point = static_cast<std::int32_t>(info.PointIndex);
            // PointIndex serves two purposes. It is always stored as the point, and when the
            // nearest place lies on a segment it names the segment as well: index 2 then gives
            // Point 2 and Segment 2. Segment and the coordinates keep their defaults for hits on a
            // vertex.
            if (info.OnSegment) {
                hit.Segment = static_cast<std::int32_t>(info.PointIndex);
                hit.X = info.Nearest.x;
                hit.Y = info.Nearest.y;
            }
            hits.push_back(hit);
        }
        HitsToArray(hits, out);
    });
}

bool ShapeLayerImpl::GetShapeObjectsByFilter(ZR::Interfaces::IFilter* filter, ::Data::Interfaces::IObjectList** out,
                                             Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(filter);
        Core::CheckOutPointer(out);
        // The filter itself when it is one of the filter classes (so derived shape
        // filters keep their tests), else a copy read through its interface.
        Core::Ptr<ZR::Data::impl::FilterImpl> own(ZR::Data::AsFilterImpl(filter));
        if (!own)
            own = Core::MakeObject<ZR::Data::impl::FilterImpl>(
                ZR::Api::Data::Filter(Core::Ptr<ZR::Interfaces::IFilter>(filter)));
        ShapesToList(GetShapeObjects(own.GetRaw()), out);
    });
}

bool ShapeLayerImpl::HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,
                                   Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // The coordinates are checked before the out parameter, so with both invalid it is the
        // coordinates that get reported.
        const auto query = PointsOf(points, count);
        Core::CheckOutPointer(out);
        HitsToArray(HitTestGeometry(query, 1), out);
    });
}

bool ShapeLayerImpl::GetShapeObjectsTouchingPoints(const double* points, std::int32_t count,
                                                   ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    // The search runs first and ShapesToList checks the out parameter afterwards; the polygon and
    // polyline forms below work the same way.
    return Boundary(error, [&] { ShapesToList(FindShapesTouchingGeometry(PointsOf(points, count), 1), out); });
}

bool ShapeLayerImpl::GetShapeObjectsInBox(double x1, double y1, double x2, double y2,
                                          ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        // A box can hit one shape at several places, so the hits are reduced to their shapes
        // before listing. This goes through HitTestBox, unlike GetShapeObjectsInBoundingBox, which
        // asks GetShapesInBoundingBox, so the two need not agree.
        ShapesToList(UniqueShapesOfHits(HitTestBox(x1, y1, x2, y2)), out);
    });
}

bool ShapeLayerImpl::GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count,
                                                    ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] { ShapesToList(FindShapesTouchingGeometry(PointsOf(points, count), 3), out); });
}

bool ShapeLayerImpl::GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,
                                                     ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] { ShapesToList(FindShapesTouchingGeometry(PointsOf(points, count), 2), out); });
}

bool ShapeLayerImpl::GetClosestShapes(double x, double y, double z, double dx, double dy, double dz,
                                      ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        ShapesToList(GetClosestShapeObjects(Point{x, y, z}, dx, dy, dz), out);
    });
}

bool ShapeLayerImpl::Copy(bool copyShapes, bool copyStyles, bool copyColumns, ZR::Interfaces::IShapeLayer** out,
                          Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // CopyShapeLayer takes an interface pointer, so this layer is wrapped in a counted one for
        // the length of the call.
        Core::CheckOutPointer(out);
        *out =
            CopyShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(this), copyShapes, copyStyles, copyColumns).Detach();
    });
}

} // namespace ZR::Spatial::Shape::impl
