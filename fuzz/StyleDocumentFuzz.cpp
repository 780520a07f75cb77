// Layer style documents from outside: a document is applied to a grouped point layer
// and written again. Applying never fails other than by an error; a document written
// after applying one applies again to the same text.
#include "FuzzSupport.h"

#include <Data/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/StyleDocument.h>

#include <cstring>
#include <string>

namespace {

using namespace ZR::Spatial::Shape::impl;

Core::Ptr<::Data::Interfaces::IJsonDocument> Document(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return document;
}

std::string Text(ShapeLayerImpl& layer) { return SaveStyleDocument(layer)->GetText()->GetUtf8(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(Fuzz::Text(data, size));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(1);
    layer->AddAttributeHeader("Type", 5, nullptr);
    for (std::int64_t value : {1, 2}) {
        const char* wkt = "POINT(1 1)";
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt));
        const ::Data::Variant v(value);
        shape->SetAttributeValueByNameOrAlias("Type", &v, nullptr);
    }
    Fuzz::Try([&] { LoadStyleDocument(*layer, Document(text).GetRaw()); });
    const std::string written = Text(*layer);
    LoadStyleDocument(*layer, Document(written).GetRaw());
    Fuzz::Check(Text(*layer) == written, "a written document applies to the same text");
    return 0;
}
