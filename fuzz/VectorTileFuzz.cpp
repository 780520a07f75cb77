// Vector tiles, plain or compressed: decoding into the reader's layers with a rule that
// accepts every feature. A broken tile fails with an exception; the layers stay usable and
// every object that came back can be removed again.
#include "FuzzSupport.h"

#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include <cstddef>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ZR::Spatial::Vector::impl::VectorTileLayerImpl;
    static Core::Ptr<VectorTileLayerImpl> reader = [] {
        auto made = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
        made->level = 10;
        for (const char* name : {"shapes", "base", "roads", "water"})
            made->Style().AddRule(name, nullptr, ZR::Structures::_STYLE({1, 0, 0, 1}, 1, 1));
        return made;
    }();
    Fuzz::Try([&] {
        const auto objects =
            reader->AddData(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size), 553, 364, 10);
        for (const auto& object : objects)
            Fuzz::Check(!object.IsEmpty(), "every returned object exists");
        reader->RemoveObjects(objects);
    });
    for (const auto& layer : reader->GetLayerList())
        Fuzz::Check(layer->GetShapeObjectCount() == 0, "removed objects leave the layers empty");
    return 0;
}
