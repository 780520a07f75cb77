#pragma once

#include <ZR/Api/Spatial/Shape.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Controls::impl {

// What the dialogs read of one shape of a power-line layer.
struct LayerRow {
    std::string Name;
    std::string IdText;
    std::optional<std::int64_t> Id;
    std::optional<std::int64_t> Voltage;
};

// The shapes of the layer in layer order; a value that cannot be read is left empty.
std::vector<LayerRow> ReadLayerRows(const ZR::Spatial::Shape::ShapeLayer& layer);

} // namespace Arb::Controls::impl
