// WFS capabilities documents from outside text: the service description and feature types.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Services/Wfs/WfsCapabilities.h>

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz::Try([&] {
        const ZR::Spatial::Shape::Services::Wfs::WfsCapabilities capabilities(text);
        std::set<std::string> keys;
        for (const auto& layer : capabilities.Layers)
            Fuzz::Check(keys.insert(layer.Key()).second, "one layer per key");
    });
    return 0;
}
