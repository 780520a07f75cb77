#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape {

using PageBox = Geometry::BoundingBox<Geometry::Point2<double>>;
using PageBoxes = std::vector<PageBox>;

// A file load export of the library with an attribute filter:
// (path, offset, count, boxes, filter, out layer, error).
using FileLoadExport = bool (*)(const char*, std::uint64_t, std::uint64_t, ::Data::Interfaces::IObjectList*,
                                ZR::Interfaces::IFilter*, ZR::Interfaces::IShapeLayer**, Core::IErrorCode**);

// One window of shapes of a file, read through the loader of its extension (".gpkg",
// ".shp", ".json", ".geojson", any letter case); other extensions throw "File is not
// supported! " with the path. The table name is used for GeoPackages only.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadLayerPage(const std::string& path, const std::string& table,
                                                     std::uint64_t offset, std::uint64_t count, const PageBoxes& boxes,
                                                     ZR::Interfaces::IFilter* filter);

// The two page loaders behind LoadLayerPage; a load error is thrown with its message.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackagePage(const std::string& path, const std::string& table,
                                                          std::uint64_t offset, std::uint64_t count,
                                                          const PageBoxes& boxes, ZR::Interfaces::IFilter* filter);
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadFilePage(FileLoadExport load, const std::string& path, std::uint64_t offset,
                                                    std::uint64_t count, const PageBoxes& boxes,
                                                    ZR::Interfaces::IFilter* filter);

// Up to count shapes of a GeoPackage table in the order of its integer key column, from
// the row with the key fromKey on, skipping the first skip of them. The key is found
// through the table's index, so a page costs the same wherever it starts.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackageKeyPage(const std::string& path, const std::string& table,
                                                             const std::string& keyColumn, std::int64_t fromKey,
                                                             std::uint64_t skip, std::uint64_t count);

// At most the first five shapes in the boxes, without a filter.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackageSample(const std::string& path, const std::string& table,
                                                            const PageBoxes& boxes);
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapefileSample(const std::string& path, const PageBoxes& boxes);

// The box objects (ZR::Interfaces::IBoundingBox2d) of a box sequence, in order.
Core::Ptr<::Data::Interfaces::IObjectList> CreateBoxList(const PageBoxes& boxes);

} // namespace ZR::Spatial::Shape
