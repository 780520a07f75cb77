/*
 * Builds the variants, layers, tables, filters and WKB bytes that tests hand to the SQL dialects
 * or to a scripted driver. Layer and Table make named containers called "trees", Set fills one
 * attribute of a shape taken from such a layer, and Compare, None and OneOf wrap a new filter
 * object in the API's filter type. The checks inside are non-fatal, so a failed step is recorded
 * in the test that called the helper and the building goes on.
 */
#pragma once

// Arguments of the server dialects' statements, shared by the case runner and the
// tests against the PostgreSQL server.

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ServerDialects {

using ::Data::Variant;
using ::Data::Structures::ValueType;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

inline Variant Text(const std::string& text) { return Variant::FromString(text); }
inline Variant Date(const char* iso) { return Variant(::Data::DateTime::FromIso8601(iso).GetInterface()); }
inline Variant Bytes(const std::vector<unsigned char>& bytes) {
    ::Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return Variant(array.GetInterface());
}

// A layer of the geometry type in EPSG:3794 with the attributes, "id" its identifier;
// String attributes carry TEXT_LENGTH 50.
inline Core::Ptr<ShapeLayerImpl> Layer(std::int32_t geometryType,
                                       const std::vector<std::pair<std::string, ValueType>>& attributes) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType);
    layer->SetName("trees");
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // The attributes are added in the order given, which is the order that column lists of the
    // layer follow.
    for (const auto& [name, type] : attributes) {
        ZR::Interfaces::IAttributeHeader* header =
            layer->AddAttributeHeader(name.c_str(), static_cast<std::int32_t>(type), nullptr);
        // A missing header is reported here, and the condition below then skips it rather than
        // dereferencing null.
        EXPECT_NE(header, nullptr) << name;
        if (header != nullptr && type == ValueType::String) {
            ::Data::VariantList properties;
            // Key first, then value, as two neighbouring items of the flat list. The length is a
            // 32-bit integer variant.
            const Variant key = Text("TEXT_LENGTH"), length(std::int32_t(50));
            properties.GetInterface()->Add(&key);
            properties.GetInterface()->Add(&length);
            EXPECT_TRUE(header->SetProperties(properties.GetInterface().GetRaw(), nullptr));
        }
    }
    // The name is fixed, so callers include an attribute called "id" for it to refer to.
    layer->SetIdentifierName("id");
    return layer;
}

// A failed call is reported with the library's message, or with an empty text if it gave no error
// object.
inline void Set(ShapeObjectImpl* shape, const std::string& name, const Variant& value) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias(name.c_str(), &value, error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
}

inline ::Data::Table Table(const std::vector<std::pair<std::string, ValueType>>& columns,
                           const std::vector<std::vector<Variant>>& rows) {
    ::Data::Table table;
    table.SetName("trees");
    for (const auto& [name, type] : columns)
        table.AddColumn(name.c_str(), type);
    for (const auto& values : rows) {
        Core::Ptr<::Data::Interfaces::IRow> row(table.GetInterface()->AddRow());
        // Values are matched to columns by position. A row with fewer values than columns leaves
        // its last cells as AddRow made them.
        for (std::size_t c = 0; c < values.size(); ++c) {
            Core::Ptr<Core::IErrorCode> error;
            EXPECT_TRUE(row->SetValueAt(static_cast<std::int32_t>(c), &values[c], error.GetAddressOf()))
                << (error ? error->GetMessage() : "");
        }
    }
    return table;
}

using FilterPtr = Core::Ptr<ZR::Interfaces::IFilter>;

// The operator number goes to the filter as it is; nothing here checks it.
inline ZR::Api::Data::Filter Compare(const char* field, std::int32_t op, const Variant& value) {
    return ZR::Api::Data::Filter(FilterPtr(Core::MakeObject<ZR::Data::impl::FilterImpl>(field, op, value)));
}

// The empty filter: passes every row.
inline ZR::Api::Data::Filter None() { return Compare("", 0, Variant()); }

// Uses the filter constructor that takes a list of values and no operator.
inline ZR::Api::Data::Filter OneOf(const char* field, const std::vector<Variant>& values) {
    return ZR::Api::Data::Filter(FilterPtr(Core::MakeObject<ZR::Data::impl::FilterImpl>(field, values)));
}

inline // A POINT Z (x y z) as little-endian ISO WKB.
    std::vector<std::uint8_t>
    PointZ(double x, double y, double z) {
    // The first byte, 1, marks little-endian order. The next four are the type: 0xE9 + 0x03 * 256
    // = 233 + 768 = 1001, which is POINT Z in ISO WKB.
    std::vector<std::uint8_t> wkb{1, 0xE9, 0x03, 0, 0};
    for (double value : {x, y, z}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        // Copies the double as it lies in memory, which agrees with the byte-order mark on a
        // little-endian machine. Three values make 5 + 24 = 29 bytes in all.
        wkb.insert(wkb.end(), bytes, bytes + 8);
    }
    return wkb;
}

} // namespace ServerDialects
