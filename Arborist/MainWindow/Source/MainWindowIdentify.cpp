#include <Arb/Controls/RasterDialogs.h>
#include <Arb/MainInstance.h>
#include <Core/ErrorCode.h>
#include <Data/JsonDocument.h>
#include <Data/Schema.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Arb {

namespace {

// The marker a feature gets on the map.
constexpr const char* MarkerIcon = "📍";

Core::Ptr<ShapeLayerClass> LoadFeatures(const std::string& geoJson) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(geoJson.c_str(), 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                         error.GetAddressOf()) ||
        !layer)
        throw std::runtime_error(error ? error->GetMessage() : "The features could not be read");
    // The marker column and the point sizes are set on the shape model's layer class: its text column
    // is not the column of a value type that IShapeLayer::AddAttributeHeader adds, and the style record
    // is edited in place, before the layer is drawn (IShapeLayer3::SetStyleRecord tells its handlers).
    auto* impl = dynamic_cast<ShapeLayerClass*>(layer.GetRaw());
    if (impl == nullptr)
        throw std::runtime_error("The features could not be read");
    return Core::Ptr<ShapeLayerClass>(impl);
}

// The copy of the features with "Icon" as their shown attribute.
Core::Ptr<ShapeLayerClass> MakeMarkerLayer(ShapeLayerClass& features) {
    Core::Ptr<ShapeLayerClass> markers = features.Clone(true);
    auto* icon = markers->AddHeaderObject("Icon", ZR::Api::Spatial::AttributeTypes::DataType::String);
    for (std::int32_t i = 0; i < markers->GetShapeObjectCount(); ++i)
        markers->GetShapeObjectAt(static_cast<std::uint64_t>(i))
            ->SetAttributeValue(icon, Data::Variant::FromString(MarkerIcon), false);
    Core::Ptr<Data::Interfaces::ISchema> raw;
    Core::CallChecked([&](Core::IErrorCode** error) { return markers->GetAttributeSchema(raw.GetAddressOf(), error); });
    if (!raw)
        Core::CallChecked([&](Core::IErrorCode** error) { return markers->CreateSchema(raw.GetAddressOf(), error); });
    const Data::Schema schema(raw);
    schema.SetAttributeFlag("Icon", true);
    Core::CallChecked([&](Core::IErrorCode** error) { return markers->SetAttributeSchema(raw.GetRaw(), error); });
    markers->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Size = 6.0f;
    return markers;
}

} // namespace

void MainInstance::IdentifyAtPoint(Geometry::Point2<double> point, bool prediction) {
    const std::vector<std::string> layers =
        prediction
            ? std::vector<std::string>{"simulation_chm_HighVeg", "simulation_chm_MidVeg", "assessment_spatialfilter"}
            : GetVisibleRasterProductNames();
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        throw std::runtime_error("The server is not available");
    const Tarsel::ITarselServices::JsonTask answer =
        services->GetFeatureInfo(layers, point, moduleInstance->GetCrs(), std::nullopt);
    answer.WaitAlertable();
    const Core::Ptr<ShapeLayerClass> features = LoadFeatures(Data::JsonDocument(answer.GetValue()).ToString());
    // The server answers in the reference system the request names.
    features->SetSourceCrs(moduleInstance->GetCrs().GetRaw());

    const Core::Ptr<ShapeLayerClass> markers = MakeMarkerLayer(*features);
    const Core::Ptr<ShapeLayerClass> outline = markers->Clone(true);
    ZR::Structures::_SYMBOL& outlinePoint = outline->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point];
    outlinePoint.Size = 9.0f;
    outlinePoint.Color = {0.0f, 0.0f, 0.0f, 1.0f};

    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* viewer = Components::AsMapUIComponentBaseImpl(m_components[Components::ViewerMode].GetRaw());
    const Core::Ptr<ZR::Spatial::Drawing::impl::ShapeDrawingImpl> drawing =
        viewer != nullptr ? viewer->GetShapeDrawing() : nullptr;
    const Core::Ptr<ZR::Interfaces::IShapeLayer> outlineLayer(outline.GetRaw());
    const Core::Ptr<ZR::Interfaces::IShapeLayer> markerLayer(markers.GetRaw());
    if (drawing) {
        drawing->AddShapeLayer(outlineLayer);
        drawing->AddShapeLayer(markerLayer);
    }
    // The markers leave with the dialog, however it ends.
    struct Cleanup {
        const Core::Ptr<ZR::Spatial::Drawing::impl::ShapeDrawingImpl>& drawing;
        const Core::Ptr<ZR::Interfaces::IShapeLayer>& outline;
        const Core::Ptr<ZR::Interfaces::IShapeLayer>& marker;
        ~Cleanup() {
            if (drawing) {
                static_cast<void>(drawing->RemoveShapeLayer(outline));
                static_cast<void>(drawing->RemoveShapeLayer(marker));
            }
        }
    } cleanup{drawing, outlineLayer, markerLayer};

    const ZR::Spatial::Shape::ShapeLayer result(Core::Ptr<ZR::Interfaces::IShapeLayer>(features.GetRaw()));
    if (m_context.identifyDialog) {
        m_context.identifyDialog(result, point, prediction);
    } else if (prediction) {
        Controls::ShowRasterIdentificationDialog(moduleInstance.GetPtr(), UI::Control(window), *graphicsInfrastructure,
                                                 graphicsDevice, result, point,
                                                 GetMarkerColor(*markers->GetStyleRecord()));
    } else {
        Controls::ShowFeaturesDialog(moduleInstance.GetPtr(), UI::Control(window), *graphicsInfrastructure,
                                     graphicsDevice, result, point);
    }
}

} // namespace Arb
