// WMS capabilities documents from outside text (the XML node reading under them).
#include "FuzzSupport.h"

#include <Wms/WmsCapabilities.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz::Try([&] {
        MapServices::Wms::WmsCapabilities capabilities(text);
        for (const auto& layer : capabilities.Layers)
            (void)layer->FindTimeDimension();
    });
    return 0;
}
