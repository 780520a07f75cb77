#pragma once

// What the PostgreSQL and SQL Server dialects read from their arguments, alike in both.

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/ObjectList.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Database::DialectSupport {

using ColumnPtr = Core::Ptr<::Data::Interfaces::IColumn>;
using HeaderPtr = Core::Ptr<ZR::Interfaces::IAttributeHeader>;

// The object a reference holds; an empty one throws the null-pointer error.
template <class T>
T& Use(const Core::Ptr<T>& pointer) {
    return *pointer.operator->();
}

// The items of an object list as T, in list order; no list is an empty one.
template <class T>
std::vector<Core::Ptr<T>> ListOf(Core::Ptr<::Data::Interfaces::IObjectList> list) {
    if (!list)
        return {};
    return ::Data::ObjectList(std::move(list)).ToVector<T>();
}

std::vector<ColumnPtr> TableColumns(const Core::Ptr<::Data::Interfaces::ITable>& table);
std::vector<ColumnPtr> HeaderColumns(const Core::Ptr<::Data::Interfaces::ITableHeader>& header);
std::vector<HeaderPtr> LayerHeaders(ZR::Interfaces::IShapeLayer& layer);
// The shape's layer; one that has ended throws the shape model's message.
ZR::Interfaces::IShapeLayer& LayerOf(ZR::Interfaces::IShapeObject& shape);

std::string NameOf(::Data::Interfaces::IColumn& column);
std::string NameOf(const ZR::Interfaces::IAttributeHeader& header);
// Whether a DateTime attribute holds calendar dates: the shape model marks such a column
// (a GeoPackage DATE, a dBASE date) with the property "DATE_ONLY" set to 1.
bool HoldsDates(ZR::Interfaces::IAttributeHeader& header);

::Data::Variant AttributeValue(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::IAttributeHeader& header);
::Data::Variant AttributeValue(ZR::Interfaces::IShapeObject& shape, const std::string& name);
::Data::Variant RowValue(::Data::Interfaces::IRow& row, ::Data::Interfaces::IColumn& column);
// The row's value of the named column; Invalid when the row has no such column.
::Data::Variant RowValue(::Data::Interfaces::IRow& row, const std::string& name);

// The transformation the options carry; null for none.
ZR::Interfaces::ICrsTransformation* TransformationOf(const ZR::Data::Sql::GeometryExportOptions& options);
// The shape's (extended) well-known text for a transformation and a geometry type
// (0: the shape's own).
std::string ShapeEwkt(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::ICrsTransformation* transformation,
                      std::uint32_t geometryType);
std::string ShapeWkt(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::ICrsTransformation* transformation,
                     std::uint32_t geometryType);
// The spatial reference id of a reference system; 0 for none.
std::int32_t SridOf(ZR::Interfaces::ICrs* crs);
// The srid written with a layer's shapes: the transformation's target, else the layer's
// target, else its source; 0 for none.
std::int32_t LayerSrid(ZR::Interfaces::IShapeLayer& layer, ZR::Interfaces::ICrsTransformation* transformation);

// A name between the two delimiters, a closing one inside doubled; a zero byte is refused.
std::string Delimited(std::string_view name, char open, char close);

// The column definitions of a new table: every item but the key column (compared without
// case), "\t<quoted name> <type> NULL," a line, the first one's tab left to the statement's
// template and the last one's comma dropped.
template <class Items, class QuoteFn, class NameFn, class TypeFn>
std::string ColumnDefinitions(const Items& items, const std::string& idColumn, QuoteFn quote, NameFn name,
                              TypeFn type) {
    const std::string lowerId = Core::ToLower(idColumn);
    std::string text;
    for (const auto& item : items) {
        const std::string itemName = name(item);
        if (Core::ToLower(itemName) == lowerId)
            continue;
        text += "\t" + quote(itemName) + " " + type(item) + " NULL,\n";
    }
    text = Core::Trim(std::move(text), Core::Whitespace);
    return Core::Trim(std::move(text), ",\n");
}

// The first shape of the query layer a spatial filter node holds; throws when the
// value holds no layer or the layer no shape.
ZR::Interfaces::IShapeObject& SpatialOperand(const ::Data::Variant& value);

// The own condition of the filter's node, without its children.
std::string NodeConditionSql(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Api::Data::Filter& filter);

// A finite number in its shortest round-trip form ("12.5", "1e+300"); a Float in the
// shortest form of the float.
std::string RealText(const ::Data::Variant& value);
// The 16 bytes of an Int128, UInt128 or Uuid value as UUID text (lower case, no braces).
std::string UuidText(const ::Data::Variant& value);
// A date-time's text as the foundation writes it, with the ticks past the millisecond (to
// 100 ns) in the fraction, where the foundation's text has zeros: a server keeps microseconds.
std::string DateTimeText(const ::Data::Variant& value);
// The infinities, years before Christ and years past 9999: instants the foundation's
// date-times do not hold.
bool OutsideTheDateTimes(std::string_view text) noexcept;
// A server's date-time text as a date-time; the fraction's digits past the millisecond, which
// the foundation's reader leaves off, go onto its ticks (to 100 ns). A text outside the
// date-times, or one the reader does not take, stays the server's text, which is also what
// writes it back: one odd cell never hides its row.
::Data::Variant DateTimeFromServerText(const std::string& text);
// The value of an inline Byte, SByte or Bool; one held by reference throws
// "Must be value type!".
void RequireInline(const ::Data::Variant& value);

// The integers of 16 to 64 bits, whose literal is their decimal text in every server dialect
// (bytes are the dialect's own).
bool IsWordIntegerType(::Data::Structures::ValueType type) noexcept;

// The text and its paging part without LIMIT for all rows: count all bits set (or past
// the largest signed 64-bit number, which no server takes) is no limit.
bool IsNoLimit(std::uint64_t count);
// An offset the servers accept (at most the largest signed 64-bit number).
std::string OffsetText(std::uint64_t offset);

} // namespace ZR::Database::DialectSupport
