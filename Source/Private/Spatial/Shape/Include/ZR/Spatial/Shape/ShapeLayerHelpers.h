#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <Data/Variant.h>
#include <ZR/Data/FilterImpl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Shape {

namespace impl {
class AttributeHeader;
struct ShapeHit;
} // namespace impl

// A new in-memory layer copied through the source's interface: columns with their
// properties and aliases, CRS pair, texts and identifier, optionally the schema, the
// default and the shapes' own styles, and the shapes. Failures throw.
Core::Ptr<ZR::Interfaces::IShapeLayer> CopyShapeLayer(const Core::Ptr<ZR::Interfaces::IShapeLayer>& source,
                                                      bool copyShapes, bool copyStyles, bool copySchema);

// The layer's shapes whose boxes meet a box (minimum corner first), in layer order, as the
// layer's IShapeLayer3::GetShapeObjectsMeetingBox gives them. A layer without that interface
// is answered from its shapes' points: those whose point boxes meet the box (a box of one
// point too). A failure the layer reports is thrown with its text; none for an inverted box.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
GetShapesMeetingBox(ZR::Interfaces::IShapeLayer& layer, double minX, double minY, double maxX, double maxY);

// The shapes of hits in first-seen order, each once, with a reference.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> DistinctShapes(const std::vector<impl::ShapeHit>& hits);

std::vector<std::string> HeaderNames(const std::vector<impl::AttributeHeader*>& headers);
std::unordered_map<std::string, std::int32_t>
GetHeaderProperties(const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header);
void SetHeaderProperties(const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header,
                         const std::unordered_map<std::string, std::int32_t>& properties);
// Whether the filter accepts the named values (a null filter throws).
bool FilterMatches(ZR::Data::impl::FilterImpl* filter, const std::unordered_map<std::string, ::Data::Variant>& values);
bool HasAttribute(ZR::Interfaces::IShapeHeader* information, const char* name);
std::int32_t GetGeometryType(ZR::Interfaces::IShapeHeader* information);

} // namespace ZR::Spatial::Shape
