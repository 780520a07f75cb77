#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Spatial::Shape::Backends::impl {

// Reads ".wkt" files: one WKT or EWKT geometry per line (LF or CR LF), no attributes,
// no projection file. Holds no state; cannot write.
class ShapeTextImpl {
public:
    // Empties the layer, then adds one shape per non-empty line; the layer takes the
    // geometry type of the lines. A line that does not parse throws the parser's
    // message; shapes of earlier lines stay.
    bool Load(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // Not supported: logs "Method Not Implemented!" and returns false.
    bool Save(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    [[noreturn]] bool Append(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // The extension is ".wkt" without regard to ASCII case.
    bool IsFileValid(const std::string& path) const;
};

// The lines of a text (ended by LF or CR LF), each trimmed of blanks; blank lines
// are left out.
std::vector<std::string_view> SplitWktLines(std::string_view text);

} // namespace ZR::Spatial::Shape::Backends::impl
