// The ground-pixel layer of a Sentinel-5P product: one polygon per pixel of the
// scanline x ground-pixel grid, with its scanline, observation time and variable values.
#include "NetCdfAccess.h"
#include "ProductImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl {

using namespace ZR::Spatial::Raster::NetCdf;
using ::Data::Structures::ValueType;
using ::Data::Structures::IsIntegerType;
using ZR::Interfaces::H5::IDataset;
using ZR::Interfaces::H5::INode;

namespace {

// Both bounds datasets are laid out as time step, scanline, ground pixel, corner, with four
// corners to a pixel.
constexpr const char* LongitudeBoundsPath = "PRODUCT/SUPPORT_DATA/GEOLOCATIONS/longitude_bounds";
constexpr const char* LatitudeBoundsPath = "PRODUCT/SUPPORT_DATA/GEOLOCATIONS/latitude_bounds";
constexpr std::int32_t MultiPolygon = 6;

// Element k of an integer dataset, sign-extended for signed types.
std::int64_t IntegerAt(const IDataset& dataset, std::uint64_t k) {
    // The offset is in bytes, and the copy through memcpy avoids reading a misaligned integer in
    // place.
    const auto* bytes = static_cast<const unsigned char*>(dataset.GetData()) + k * dataset.GetElementSize();
    auto read = [bytes](auto sample) {
        std::memcpy(&sample, bytes, sizeof sample);
        return static_cast<std::int64_t>(sample);
    };
    // The stored type decides the widening: a byte with all bits set reads as 255 when unsigned
    // and as -1 when signed.
    switch (dataset.GetValueType()) {
    case ValueType::SByte: return read(std::int8_t{});
    case ValueType::Byte: return read(std::uint8_t{});
    case ValueType::Int16: return read(std::int16_t{});
    case ValueType::UInt16: return read(std::uint16_t{});
    case ValueType::Int32: return read(std::int32_t{});
    case ValueType::UInt32: return read(std::uint32_t{});
    case ValueType::UInt64: {
        std::uint64_t sample = 0;
        std::memcpy(&sample, bytes, sizeof sample);
        return static_cast<std::int64_t>(sample);
    }
    // Handles Int64. Types that are not integers would also land here, so callers check with
    // IsIntegerType or RequireIntegers first.
    default: return read(std::int64_t{});
    }
}

// The stride is fixed at 4 bytes, so callers must have established 32-bit floats, through
// RequireFloatBounds or the isFloat test.
float FloatAt(const IDataset& dataset, std::uint64_t k) {
    float sample = 0;
    std::memcpy(&sample, static_cast<const unsigned char*>(dataset.GetData()) + k * 4, sizeof sample);
    return sample;
}

// The same with a stride of 8 bytes; the isDouble test guards the one call.
double DoubleAt(const IDataset& dataset, std::uint64_t k) {
    double sample = 0;
    std::memcpy(&sample, static_cast<const unsigned char*>(dataset.GetData()) + k * 8, sizeof sample);
    return sample;
}

std::string DatasetName(const IDataset& dataset) { return dataset.GetName() != nullptr ? dataset.GetName() : ""; }

// Makes IntegerAt valid for the indices 0 to count - 1. More elements than count are accepted.
void RequireIntegers(const IDataset& dataset, std::uint64_t count) {
    if (!IsIntegerType(dataset.GetValueType()))
        throw std::runtime_error("Expected integers in dataset " + DatasetName(dataset));
    if (dataset.GetElementCount() < count)
        throw std::runtime_error("Dataset " + DatasetName(dataset) + " has " +
                                 std::to_string(dataset.GetElementCount()) + " elements, expected at least " +
                                 std::to_string(count));
}

void RequireFloatBounds(const IDataset& dataset) {
    if (dataset.GetValueType() != ValueType::Float || dataset.GetElementSize() != 4)
        throw std::runtime_error("Expected 32-bit floats in dataset " + DatasetName(dataset));
}

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// A selected variable of three dimensions with its column.
struct Variable {
    Core::Ptr<INode> node;
    Core::Ptr<IDataset> dataset;
    // Not owned; stays null until the layer's headers have been added and can be looked up by
    // name.
    ZR::Interfaces::IAttributeHeader* header = nullptr;
};

// Describes one dataset as a schema column under the node's name, which is the key for the later
// calls too. The same name must find the layer's attribute header afterwards.
void AddColumn(::Data::Interfaces::ISchema& schema, INode& node, std::int32_t type) {
    const std::string name = node.GetName();
    Core::CallChecked([&](Core::IErrorCode** error) {
        schema.AddColumn(name.c_str(), "Attribute Properties", name.c_str(), type, "", "", error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) { schema.SetGroup(name.c_str(), node.GetGroupPath(), error); });
    if (node.HasAttribute("comment"))
        schema.SetDescription(AttributeTextOrEmpty(node, "comment").c_str());
    // Each optional text is set only when its attribute exists, so an absent one does not
    // overwrite the schema's own value with an empty text.
    if (node.HasAttribute("long_name")) {
        const std::string text = AttributeTextOrEmpty(node, "long_name");
        Core::CallChecked([&](Core::IErrorCode** error) { schema.SetDisplayName(name.c_str(), text.c_str(), error); });
    }
    if (node.HasAttribute("units")) {
        const std::string text = AttributeTextOrEmpty(node, "units");
        Core::CallChecked([&](Core::IErrorCode** error) { schema.SetUnit(name.c_str(), text.c_str(), error); });
    }
    if (node.HasAttribute("source")) {
        const std::string text = AttributeTextOrEmpty(node, "source");
        Core::CallChecked([&](Core::IErrorCode** error) { schema.SetHelpUri(name.c_str(), text.c_str(), error); });
    }
}

// The "_FillValue" attribute as a number; none when absent or not one number.
std::optional<double> FillValue(INode& node) {
    if (!node.HasAttribute("_FillValue"))
        return std::nullopt;
    try {
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) { node.ReadAttribute("_FillValue", &value, error); });
        // A fill value given as text, for instance, counts as none, and the samples then pass
        // through unchanged.
        if (!value.IsNumeric())
            return std::nullopt;
        return value.ToDouble();
    } catch (const std::exception&) {
        // An unreadable fill value does not stop the layer from being built.
        return std::nullopt;
    }
}

// A null item or one that is not a string gives an empty text, which the caller skips as a path.
std::string TextOf(Core::IObject* item) {
    auto* text = dynamic_cast<::Data::Interfaces::IString*>(item);
    if (text == nullptr)
        return {};
    return ::Data::Variant(Core::Ptr<::Data::Interfaces::IString>(text)).ToString();
}

} // namespace

// Builds the layer in stages: reject by extent and time, select variables, declare columns, check
// every dataset's shape, create polygons, then fill in values. Returns null when the product
// misses the box or time range or when no variable is selected. A box that meets the product but
// no single pixel still gives a layer, without shapes.
Core::Ptr<ZR::Interfaces::IShapeLayer> ProductImpl::BuildPixelLayer(::Data::Interfaces::IObjectList* variables,
                                                                    ZR::Interfaces::IBoundingBox2d* box,
                                                                    ::Data::Interfaces::IDateTime* from,
                                                                    ::Data::Interfaces::IDateTime* to) const {
    std::optional<ZR::Interfaces::IBoundingBox2d::Box> filter;
    if (box != nullptr) {
        filter = *box->GetBox();
        const auto& b = *filter;
        // A quick test against the product's whole extent, left out for a box whose minimum
        // exceeds its maximum. Touching edges count as meeting: for a product spanning x from 0 to
        // 10, a box from 10 to 20 continues, while one from 11 to 20 returns null.
        if (b.min.x <= b.max.x && b.min.y <= b.max.y &&
            (m_minX > b.max.x || b.min.x > m_maxX || b.min.y > m_maxY || m_minY > b.max.y))
            return nullptr;
    }
    // Either time limit may be null for an open range. A granule that ends exactly at from, or
    // starts exactly at to, is kept.
    if (from != nullptr && m_granule.GranuleEnd->CompareTo(from) < 0)
        return nullptr;
    if (to != nullptr && m_granule.GranuleStart->CompareTo(to) > 0)
        return nullptr;

    const auto root = OpenRoot();
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    {
        ::Data::Structures::_UUID uuid{};
        Data_NewUuid(&uuid);
        Core::CallChecked([&](Core::IErrorCode** error) {
            Data_CreateSchema(&uuid, "Undefined", "Undefined schema", schema.GetAddressOf(), error);
        });
    }

    std::vector<Core::Ptr<INode>> selected;
    if (variables != nullptr) {
        for (std::size_t i = 0; i < variables->GetCount(); ++i) {
            const std::string path = TextOf(variables->GetAt(i));
            // Empty paths and paths that the file lacks are dropped silently, so a request can mix
            // variables that exist in only some products.
            if (!path.empty() && root->HasNode(path.c_str()))
                selected.push_back(OpenNodeAt(*root, path));
        }
    } else {
        // A null list, unlike an empty one, asks for the datasets found by the product's own walk.
        for (const std::string& path : WalkDatasets(true))
            selected.push_back(OpenNodeAt(*root, path));
    }
    if (selected.empty())
        return nullptr;

    std::vector<Variable> used;
    for (auto& node : selected) {
        auto dataset = DatasetOf(*node);
        // Only the layout time step, scanline, ground pixel gives one value per polygon. When
        // every selected variable is skipped here, the layer still gets its scanline and time
        // columns.
        if (dataset->GetRank() != 3)
            continue;
        // Float columns are declared as double because their samples are widened before they are
        // stored.
        const ValueType type =
            dataset->GetValueType() == ValueType::Float ? ValueType::Double : dataset->GetValueType();
        AddColumn(*schema, *node, static_cast<std::int32_t>(type));
        used.push_back(Variable{node, std::move(dataset), nullptr});
    }
    const auto scanlines = OpenDatasetAt(*root, "PRODUCT/scanline");
    const auto times = OpenDatasetAt(*root, "PRODUCT/time");
    const auto scanlineNode = NodeOf(*scanlines);
    const auto timeNode = NodeOf(*times);
    AddColumn(*schema, *scanlineNode, static_cast<std::int32_t>(ValueType::Int64));
    AddColumn(*schema, *timeNode, static_cast<std::int32_t>(ValueType::DateTime));

    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(MultiPolygon);
    layer->SetName(m_granule.ProductShortName.c_str());
    layer->SetSourceCrs(m_crs.GetRaw());
    layer->SetTargetCrs(m_crs.GetRaw());
    {
        Core::Ptr<::Data::Interfaces::IObjectList> names;
        // The layer's attribute headers are generated from the finished schema, so names and types
        // agree between the two.
        Core::CallChecked([&](Core::IErrorCode** error) { schema->GetColumnNames(names.GetAddressOf(), error); });
        for (std::size_t i = 0; i < names->GetCount(); ++i) {
            const std::string name = TextOf(names->GetAt(i));
            const std::int32_t type =
                Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetType(name.c_str(), error); });
            Core::CallChecked([&](Core::IErrorCode** error) { layer->AddAttributeHeader(name.c_str(), type, error); });
        }
    }
    // Possible only now that the headers exist. Looking each one up once spares a search by name
    // for every pixel.
    for (Variable& variable : used)
        variable.header = layer->GetAttributeHeader(variable.node->GetName());
    ZR::Interfaces::IAttributeHeader* scanlineHeader = layer->GetAttributeHeader("scanline");
    ZR::Interfaces::IAttributeHeader* timeHeader = layer->GetAttributeHeader("time");

    // Every dataset is checked against the grid before an element is read.
    const auto longitudes = OpenDatasetAt(*root, LongitudeBoundsPath);
    const auto latitudes = OpenDatasetAt(*root, LatitudeBoundsPath);
    const auto deltaTimes = OpenDatasetAt(*root, "PRODUCT/delta_time");
    // The rank is established before dimensions 1 to 3 are read.
    Check(longitudes->GetRank() == 4, "Expected 4 dimensions for longitude bounds (polygons)");
    RequireFloatBounds(*longitudes);
    const std::uint64_t scanlineCount = longitudes->GetDimension(1, 0);
    const std::uint64_t pixelCount = longitudes->GetDimension(2, 0);
    Check(longitudes->GetDimension(0, 0) >= 1 && longitudes->GetDimension(3, 0) == 4,
          "Expected 4 corners of at least one time step in longitude bounds");
    // With both counts at most 2^31 - 1, the number of corners, scanlines x pixels x 4, stays just
    // below 2^64, so the corner index computed in the pixel loop cannot wrap around.
    Check(scanlineCount <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
              pixelCount <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
          "Longitude bounds have too many scanlines or ground pixels");
    RequireFloatBounds(*latitudes);
    // The same element index is used for both bounds datasets, so their grids must match exactly.
    Check(latitudes->GetRank() == 4 && latitudes->GetDimension(1, 0) == scanlineCount &&
              latitudes->GetDimension(2, 0) == pixelCount && latitudes->GetDimension(0, 0) >= 1 &&
              latitudes->GetDimension(3, 0) == 4,
          "Latitude bounds do not have the dimensions of the longitude bounds");
    // One base time serves the whole product, whereas the scanline numbers and delta times are
    // read once per scanline.
    RequireIntegers(*times, 1);
    RequireIntegers(*scanlines, scanlineCount);
    RequireIntegers(*deltaTimes, scanlineCount);
    Check(deltaTimes->GetRank() == 2 && deltaTimes->GetDimension(1, 0) == scanlineCount,
          "Delta times do not have one value per scanline");
    // Equal grids let one index, scanline x pixelCount + pixel, address the same pixel in every
    // variable. A 10 x 20 variable on a 20 x 10 grid has the right number of elements but is
    // refused, since its values would land on the wrong polygons.
    for (const Variable& variable : used)
        if (variable.dataset->GetDimension(1, 0) != scanlineCount ||
            variable.dataset->GetDimension(2, 0) != pixelCount || variable.dataset->GetDimension(0, 0) < 1)
            throw std::runtime_error("Dataset " + DatasetName(*variable.dataset) + " has " +
                                     std::to_string(variable.dataset->GetDimension(1, 0)) + " x " +
                                     std::to_string(variable.dataset->GetDimension(2, 0)) + " pixels, expected " +
                                     std::to_string(scanlineCount) + " x " + std::to_string(pixelCount));

    // One slot per grid cell in dataset order. A pixel outside the box keeps a null slot, so the
    // positions of the others still match the variables' element indices.
    std::vector<ZR::Interfaces::IShapeObject*> shapes(scanlineCount * pixelCount, nullptr);
    // Lets the time loop pass over a scanline without shapes before it builds a date-time for it.
    std::vector<bool> scanlineHasShapes(scanlineCount, false);
    Core::CallChecked([&](Core::IErrorCode** error) { layer->BeginShapeInsertion(error); });
    for (std::uint64_t i = 0; i < scanlineCount; ++i) {
        for (std::uint64_t j = 0; j < pixelCount; ++j) {
            // Index of the pixel's first corner. With 450 pixels to a scanline, scanline 2 and
            // pixel 3 give (2 x 450 + 3) x 4 = 3612, and the corners are elements 3612 to 3615.
            const std::uint64_t first = (i * pixelCount + j) * 4;
            Geometry::Point3<double> points[5];
            // The limits start inverted so that the first corner replaces them.
            double minX = std::numeric_limits<double>::max(), minY = minX;
            double maxX = -std::numeric_limits<double>::max(), maxY = maxX;
            for (int c = 0; c < 4; ++c) {
                points[c] = {FloatAt(*longitudes, first + c), FloatAt(*latitudes, first + c), 0.0};
                minX = std::min(minX, points[c].x);
                maxX = std::max(maxX, points[c].x);
                minY = std::min(minY, points[c].y);
                maxY = std::max(maxY, points[c].y);
            }
            // The fifth point repeats the first to close the ring.
            points[4] = points[0];
            // Compares the pixel's bounding rectangle, not its outline, so a slanted pixel near a
            // corner of the box can be kept without truly overlapping it. Touching edges are kept,
            // as in the test of the whole product.
            if (filter &&
                (minX > filter->max.x || filter->min.x > maxX || filter->min.y > maxY || minY > filter->max.y))
                continue;
            ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
            if (shape == nullptr || !shape->AddPartPoints(points, 5, false))
                throw std::runtime_error("Cannot add the polygon of pixel " + std::to_string(i) + ", " +
                                         std::to_string(j));
            shapes[i * pixelCount + j] = shape;
            scanlineHasShapes[i] = true;
        }
    }
    // Whole seconds from the start of 2010 in UTC to the product's reference time.
    const std::int64_t baseSeconds = IntegerAt(*times, 0);
    for (std::uint64_t i = 0; i < scanlineCount; ++i) {
        if (!scanlineHasShapes[i])
            continue;
        ::Data::DateTime time = ::Data::DateTime::Minimum();
        // Each field is set explicitly because the value starts out as the minimum date-time. A
        // base of 86400 seconds and a delta of 1500 milliseconds give 2010-01-02 00:00:01.5 UTC.
        time->SetTimeZone("Etc/UTC");
        time->SetYear(2010);
        time->SetMonth(1);
        time->SetDay(1);
        time->SetHour(0);
        time->SetMinute(0);
        time->SetSecond(0);
        time->SetNanosecond(0);
        time->AddSeconds(static_cast<double>(baseSeconds));
        time->AddMilliseconds(static_cast<double>(IntegerAt(*deltaTimes, i)));
        // The number stored in the file, which need not equal the row index i.
        const ::Data::Variant number(static_cast<std::int32_t>(IntegerAt(*scanlines, i)));
        for (std::uint64_t j = 0; j < pixelCount; ++j) {
            ZR::Interfaces::IShapeObject* shape = shapes[i * pixelCount + j];
            if (shape == nullptr)
                continue;
            // Every shape gets its own clone, so the date-time built for the scanline is not
            // shared among its pixels.
            const ::Data::Variant stamp(time.Clone().GetInterface());
            Core::CallChecked(
                [&](Core::IErrorCode** error) { shape->SetAttributeValueByHeader(scanlineHeader, &number, error); });
            Core::CallChecked(
                [&](Core::IErrorCode** error) { shape->SetAttributeValueByHeader(timeHeader, &stamp, error); });
        }
    }
    // Closes the insertion once all polygons have their scanline and time; the variables' values
    // are set on the finished shapes below.
    Core::CallChecked([&](Core::IErrorCode** error) { layer->EndShapeInsertion(error); });

    for (const Variable& variable : used) {
        const IDataset& data = *variable.dataset;
        const ValueType type = data.GetValueType();
        // The element size is tested along with the type because FloatAt and DoubleAt read fixed
        // widths.
        const bool isFloat = type == ValueType::Float && data.GetElementSize() == 4;
        const bool isDouble = type == ValueType::Double && data.GetElementSize() == 8;
        // A variable of any other type keeps its column but gets no values.
        if (!IsIntegerType(type) && !isFloat && !isDouble)
            continue;
        // Only floating-point samples can become not-a-number, so integer variables store their
        // fill value as an ordinary number.
        const std::optional<double> fill = isFloat || isDouble ? FillValue(*variable.node) : std::nullopt;
        // The index runs over one grid of scanlines x pixels, so only the first time step of a
        // variable is read.
        for (std::uint64_t k = 0; k < shapes.size(); ++k) {
            ZR::Interfaces::IShapeObject* shape = shapes[k];
            if (shape == nullptr)
                continue;
            ::Data::Variant value;
            if (IsIntegerType(type)) {
                value = ::Data::Variant(IntegerAt(data, k));
            } else if (isDouble) {
                const double sample = DoubleAt(data, k);
                value = ::Data::Variant(fill && sample == *fill ? std::numeric_limits<double>::quiet_NaN() : sample);
            } else {
                const float sample = FloatAt(data, k);
                // The fill value is narrowed to float before comparing. A fill of 0.1 read as a
                // double differs from the sample 0.1f, which widens to about 0.1000000015, and
                // would otherwise never match.
                value = ::Data::Variant(fill && sample == static_cast<float>(*fill)
                                            ? std::numeric_limits<double>::quiet_NaN()
                                            : static_cast<double>(sample));
            }
            Core::CallChecked(
                [&](Core::IErrorCode** error) { shape->SetAttributeValueByHeader(variable.header, &value, error); });
        }
    }
    // Attaches the schema that the headers were generated from, so the layer also carries the
    // units, display names and groups.
    Core::CallChecked([&](Core::IErrorCode** error) { layer->SetAttributeSchema(schema.GetRaw(), error); });
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

} // namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl
