/*
 * Helpers that SQL dialects build on: they read columns, attributes, shapes and CRS ids from the
 * data interfaces and turn values into text that can be placed in a statement. Null names and
 * strings become empty text, whereas a missing layer, an unusable operand or an impossible
 * conversion throws. The date-time pair works in both directions and carries fractions finer than
 * a millisecond, which the plain conversions leave to it.
 */
#include <ZR/Database/Internal/DialectSupport.h>

#include <Core/StringFunctions.h>
#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/ValueType.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ZR::Database::DialectSupport {

namespace {

using ::Data::Variant;
using ::Data::Interfaces::IObjectList;
using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

// The largest offset or count that fits a signed 64-bit integer, 9223372036854775807; IsNoLimit
// and OffsetText both measure against it.
constexpr std::uint64_t LargestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::string TextOf(::Data::Interfaces::IString* text) {
    if (text == nullptr)
        return std::string();
    const char* utf8 = text->GetUtf8();
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

} // namespace

// The getter fills the list through its address, and ListOf then turns it into typed pointers.
std::vector<ColumnPtr> TableColumns(const Core::Ptr<::Data::Interfaces::ITable>& table) {
    Core::Ptr<IObjectList> list;
    table->GetColumns(list.GetAddressOf());
    return ListOf<::Data::Interfaces::IColumn>(std::move(list));
}

std::vector<ColumnPtr> HeaderColumns(const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    Core::Ptr<IObjectList> list;
    header->GetColumns(list.GetAddressOf());
    return ListOf<::Data::Interfaces::IColumn>(std::move(list));
}

std::vector<HeaderPtr> LayerHeaders(ZR::Interfaces::IShapeLayer& layer) {
    Core::Ptr<IObjectList> list;
    layer.GetAttributeHeaders(list.GetAddressOf());
    return ListOf<ZR::Interfaces::IAttributeHeader>(std::move(list));
}

// A shape can outlive its layer, so the pointer is tested on each call. The returned reference
// does not keep the layer alive.
ZR::Interfaces::IShapeLayer& LayerOf(ZR::Interfaces::IShapeObject& shape) {
    ZR::Interfaces::IShapeLayer* layer = shape.GetShapeLayer();
    if (layer == nullptr)
        throw std::runtime_error(
            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject");
    return *layer;
}

std::string NameOf(::Data::Interfaces::IColumn& column) {
    const char* name = column.GetName();
    return name != nullptr ? name : "";
}

std::string NameOf(const ZR::Interfaces::IAttributeHeader& header) {
    const char* name = header.GetName();
    return name != nullptr ? name : "";
}

// Tells a date-only column from a full date-time one. Any other data type, or a header without
// properties, gives false.
bool HoldsDates(ZR::Interfaces::IAttributeHeader& header) {
    if (header.GetDataType() != static_cast<std::int32_t>(ValueType::DateTime))
        return false;
    Core::Ptr<::Data::Interfaces::IVariantList> pairs;
    if (!header.GetProperties(pairs.GetAddressOf(), nullptr) || pairs.IsEmpty())
        return false;
    // The list is flat, with keys at even places and values after them: for "A", 5, "DATE_ONLY", 1
    // the key is found at i = 2 and the value 1 gives true. The bound i + 1 leaves out a last key
    // that has no value.
    for (std::size_t i = 0; i + 1 < pairs->GetCount(); i += 2) {
        Variant key;
        Variant value;
        if (pairs->GetAt(i, &key) && key.ToString() == "DATE_ONLY" && pairs->GetAt(i + 1, &value))
            return value.ToInt32() == 1;
    }
    return false;
}

Variant AttributeValue(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::IAttributeHeader& header) {
    Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.GetAttributeVariantByHeader(&header, &value, error); });
    return value;
}

Variant AttributeValue(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.GetAttributeVariantByNameOrAlias(name.c_str(), &value, error); });
    return value;
}

Variant RowValue(::Data::Interfaces::IRow& row, ::Data::Interfaces::IColumn& column) {
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row.GetValue(&column, &value, error); });
    return value;
}

Variant RowValue(::Data::Interfaces::IRow& row, const std::string& name) {
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row.GetValueByName(name.c_str(), &value, error); });
    return value;
}

// Null means that no transformation is wanted. An object of another type is an error and not
// ignored, since the geometry would otherwise be written in the wrong coordinates.
ZR::Interfaces::ICrsTransformation* TransformationOf(const ZR::Data::Sql::GeometryExportOptions& options) {
    if (options.Object.IsEmpty())
        return nullptr;
    auto* transformation = dynamic_cast<ZR::Interfaces::ICrsTransformation*>(options.Object.GetRaw());
    if (transformation == nullptr)
        Core::detail::ThrowCast("Interface: " + Core::TypeName<Core::IObject>(),
                                " Implementation: ", Core::TypeName<ZR::Interfaces::ICrsTransformation>());
    return transformation;
}

std::string ShapeEwkt(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::ICrsTransformation* transformation,
                      std::uint32_t geometryType) {
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return shape.GetEwktString(transformation, geometryType, text.GetAddressOf(), error);
    });
    return TextOf(text.GetRaw());
}

// The getter reports failure only by its result, with no error object, so the message is made
// here.
std::string ShapeWkt(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::ICrsTransformation* transformation,
                     std::uint32_t geometryType) {
    Core::Ptr<::Data::Interfaces::IString> text;
    if (!shape.GetWktString(transformation, geometryType, text.GetAddressOf()))
        throw std::runtime_error("The shape has no well-known text");
    return TextOf(text.GetRaw());
}

// A missing CRS is expressed as 0.
std::int32_t SridOf(ZR::Interfaces::ICrs* crs) { return crs != nullptr ? crs->GetSrsId() : 0; }

// The operand of a spatial filter arrives as a layer, of which only the first shape is used. A
// value that is no object, or a null one, fails the cast and ends in the same error as an object
// of another type. The shape is borrowed from the layer in the value.
ZR::Interfaces::IShapeObject& SpatialOperand(const Variant& value) {
    Core::IObject* object = value.GetType() == ValueType::IObject ? value.GetObject() : nullptr;
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(object);
    if (layer == nullptr)
        throw std::runtime_error("A spatial filter needs a shape layer as its value");
    ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectCount() > 0 ? layer->GetShapeObject(0) : nullptr;
    if (shape == nullptr)
        throw std::runtime_error("The shape layer of a spatial filter has no shape");
    return *shape;
}

// The id that exported geometry carries: the transformation's target first, then the layer's
// target, then its source. A transformation without a target CRS gives 0 and does not fall back to
// the layer.
std::int32_t LayerSrid(ZR::Interfaces::IShapeLayer& layer, ZR::Interfaces::ICrsTransformation* transformation) {
    if (transformation != nullptr)
        return SridOf(transformation->GetTargetCrs());
    if (layer.GetTargetCrs() != nullptr)
        return SridOf(layer.GetTargetCrs());
    return SridOf(layer.GetSourceCrs());
}

// Quotes an identifier by doubling each closing delimiter inside it, so the name cannot end early:
// a]b between [ and ] becomes [a]]b]. An opening delimiter that differs from the closing one needs
// no doubling.
std::string Delimited(std::string_view name, char open, char close) {
    // A zero byte would cut the statement short wherever it is handled as a C string.
    if (name.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL identifier must not contain a zero byte");
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += open;
    for (char c : name) {
        if (c == close)
            quoted += close;
        quoted += c;
    }
    quoted += close;
    return quoted;
}

std::string NodeConditionSql(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Api::Data::Filter& filter) {
    const Core::Ptr<ZR::Interfaces::IFilter>& node = filter.GetInterface();
    if (node.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IFilter>());
    const auto* impl = ZR::Data::AsFilterImpl(node.GetRaw());
    if (impl == nullptr)
        Core::detail::ThrowCast(Core::TypeName<ZR::Interfaces::IFilter>(),
                                " Implementation: ", Core::TypeName<ZR::Data::impl::FilterImpl>());
    // The condition only points at the value and the value list inside the filter, so it must not
    // be kept beyond this call.
    ZR::Data::Sql::FilterCondition condition;
    condition.Field = impl->GetFieldName();
    condition.Operator = impl->GetOperator();
    condition.Value = &impl->Value();
    condition.Values = &impl->ValueList();
    return dialect.FilterConditionSql(condition, nullptr);
}

// Gives the shortest text that reads back as the same number. Infinity and NaN are refused, as
// they have no plain numeric form.
std::string RealText(const Variant& value) {
    char buffer[64];
    std::to_chars_result result{};
    // Floats are formatted as floats: 0.1f gives "0.1", whereas widened to double first it would
    // give 0.10000000149011612.
    if (value.GetType() == ValueType::Float) {
        const float number = value.ToFloat();
        if (!std::isfinite(number))
            throw std::runtime_error("Value conversion is not possible!");
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
    } else {
        const double number = value.ToDouble();
        if (!std::isfinite(number))
            throw std::runtime_error("Value conversion is not possible!");
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
    }
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}

namespace {

constexpr std::int64_t TicksPerMillisecond = 10000;

} // namespace

// Adds the digits below a millisecond that ToString leaves as zeros. With 1234 ticks left over, a
// fraction of .500000000 becomes .500123400.
std::string DateTimeText(const Variant& value) {
    std::string text = value.ToString();
    const ::Data::Interfaces::IDateTime* time = value.IsDateTime() ? value.GetDateTime() : nullptr;
    // For negative ticks the remainder would be negative too and would not yield digits.
    if (time == nullptr || time->GetTicks() < 0)
        return text;
    std::int64_t rest = time->GetTicks() % TicksPerMillisecond;
    // "ss.fffffffff": the fourth to seventh digits of the fraction.
    const std::size_t point = text.find('.', 10);
    // The text is changed only if it has the expected nine-digit fraction and the four places are
    // still zero, so digits already there are not overwritten.
    if (rest == 0 || point == std::string::npos || point + 10 > text.size() || text.compare(point + 4, 4, "0000") != 0)
        return text;
    // Filled from the right: the last digit of the remainder goes to the seventh place of the
    // fraction, and leading zeros come out by themselves.
    for (std::size_t i = 0; i < 4; ++i) {
        text[point + 7 - i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return text;
}

// Recognises server texts that a date-time cannot hold: both infinities, years before Christ and
// years of more than four digits. 10000-01-01 has five digits before the dash and is outside,
// 2024-01-01 is not.
bool OutsideTheDateTimes(std::string_view text) noexcept {
    if (text == "infinity" || text == "-infinity")
        return true;
    if (text.size() > 3 && text.substr(text.size() - 3) == " BC")
        return true;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return digits > 4 && digits < text.size() && text[digits] == '-';
}

// Returns a date-time where possible and otherwise the unchanged text, so a value that cannot be
// read is not lost and does not stop the load.
Variant DateTimeFromServerText(const std::string& text) {
    // Read as a date-time, a year before Christ would pass for one after.
    if (OutsideTheDateTimes(text))
        return Variant::FromString(text);
    ::Data::DateTime time;
    try {
        time = ::Data::DateTime::FromIso8601(text);
    } catch (const std::exception&) {
        return Variant::FromString(text);
    }
    const std::size_t point = text.size() > 10 ? text.find_first_of(".,", 10) : std::string::npos;
    if (point != std::string::npos && time->GetTicks() >= 0) {
        std::int64_t rest = 0;
        std::size_t at = point + 1;
        // Reads seven places of the fraction but sums only the fourth to seventh, as the first
        // three are milliseconds. The position stops at the first non-digit, so missing places
        // count as zero: .12345+02 gives 4500 ticks, and .1234567 gives 4567. Further digits are
        // dropped.
        for (std::size_t i = 0; i < 7; ++i) {
            const bool digit = at < text.size() && text[at] >= '0' && text[at] <= '9';
            if (i >= 3)
                rest = rest * 10 + (digit ? text[at] - '0' : 0);
            if (digit)
                ++at;
        }
        if (rest != 0)
            time->AddTicks(rest);
    }
    return Variant(time.GetInterface());
}

// Accepts 128-bit integers as well as Uuid, since all three hold sixteen bytes.
std::string UuidText(const Variant& value) {
    const ValueType type = value.GetType();
    if (type != ValueType::Int128 && type != ValueType::UInt128 && type != ValueType::Uuid)
        throw std::runtime_error("Cannot cast to Uuid! Conversion not implemented");
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    const auto bytes = value.GetBytes16();
    ::Data::Structures::_UUID uuid{};
    // memcpy carries the bytes over unchanged between two unrelated types; the assertion keeps it
    // from reading or writing past either of them.
    static_assert(sizeof uuid == sizeof bytes);
    std::memcpy(&uuid, &bytes, sizeof uuid);
    Core::Ptr<::Data::Interfaces::IString> text;
    if (!Data_UuidToString(&uuid, text.GetAddressOf()))
        throw std::runtime_error("Cannot cast to Uuid! Conversion not implemented");
    return TextOf(text.GetRaw());
}

// For callers about to read the value directly from the variant; any other kind throws.
void RequireInline(const Variant& value) {
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
}

// Leaves out the two one-byte types, which callers must treat separately.
bool IsWordIntegerType(ValueType type) noexcept {
    return ::Data::Structures::IsIntegerType(type) && type != ValueType::Byte && type != ValueType::SByte;
}

// A count above the signed range cannot be written as a signed 64-bit limit, so it counts as
// unlimited.
bool IsNoLimit(std::uint64_t count) { return count > LargestSigned; }

// Too large an offset is capped, not refused: 18446744073709551615 is written as
// 9223372036854775807. At most 19 digits result, so the buffer suffices.
std::string OffsetText(std::uint64_t offset) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, offset > LargestSigned ? LargestSigned : offset);
    return std::string(buffer, result.ptr);
}

} // namespace ZR::Database::DialectSupport
