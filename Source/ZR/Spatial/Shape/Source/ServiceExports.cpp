/*
 * Exported entry points that list the layers of a WFS capabilities document and that open, list
 * and download the layers of an ArcGIS map server. Each body runs inside Exports::Run, returns
 * true at its end and hands its result out by moving a held pointer into the out-parameter. A
 * server object is opened first and then passed to the other calls, which reach the client behind
 * it through ServerOf. Layer information travels through the layer's property set: one call loads
 * it from the server and writes it there, and the two download calls read it back from the same
 * set into a record.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <Data/ObjectList.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ArcGisLayerImpl.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ArcGisMapServerImpl.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerContainer.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerPropertySet.h>
#include <ZR/Spatial/Shape/Services/Wfs/WfsLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>

#include <string>
#include <vector>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace ArcGis = ZR::Spatial::Shape::Services::ArcGis;
namespace Wfs = ZR::Spatial::Shape::Services::Wfs;
using ZR::Spatial::Shape::impl::ArcGisLayerImpl;
using ZR::Spatial::Shape::impl::ArcGisMapServerImpl;

namespace {

// Our implementations behind the two interfaces; another one fails with the cast message.
ArcGisMapServerImpl& ServerOf(ZR::Interfaces::IArcGisMapServer* server) {
    // The callers check for null before they come here. The reference takes no ownership, so it is
    // good only while the caller of the export holds the object.
    return *Core::PtrCast<ArcGisMapServerImpl>(server);
}

ArcGisLayerImpl& LayerOf(ZR::Interfaces::IArcGisFeatureLayer* layer) { return *Core::PtrCast<ArcGisLayerImpl>(layer); }

// The layer record with its information read back from the layer's property set.
ArcGis::ArcGisLayer LoadedRecord(ArcGisLayerImpl& layer) {
    // The record is a local value; filling in its information here does not write to the layer's
    // property set.
    ArcGis::ArcGisLayer record = layer.ToRecord();
    record.Properties->Information = ArcGis::ReadLayerInformation(layer.GetProperties(), record.Name);
    return record;
}

// The order is server, layer, epsg, not that of the parameters: when several are null, the server
// is the one reported. Both downloads call this before they cast anything, since ServerOf and
// LayerOf expect pointers that are not null.
void CheckDownloadArguments(ZR::Interfaces::IEpsg* epsg, ZR::Interfaces::IArcGisMapServer* server,
                            ZR::Interfaces::IArcGisFeatureLayer* layer) {
    Core::CheckNotNull(server);
    Core::CheckNotNull(layer);
    Core::CheckNotNull(epsg);
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_GetLayersFromWfsCapabilities(const char* document, std::uint64_t xmlSize,
                                                           Data::Interfaces::IObjectList** out,
                                                           Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(document);
        std::vector<Wfs::WfsLayer> layers = Wfs::GetLayersFromWfsCapabilities(document, xmlSize);
        ::Data::ObjectList list;
        // The loop variable is a non-const reference because each layer is moved into its object;
        // the vector's elements are not to be read afterwards. With no layers the loop adds
        // nothing, and the caller gets an empty list and true, not a null list.
        for (Wfs::WfsLayer& layer : layers) {
            const auto object = Core::MakeObject<Wfs::impl::WfsLayerImpl>(std::move(layer));
            list.GetInterface()->Add(static_cast<Core::IObject*>(object.GetRaw()));
        }
        // The out-parameter is checked only once the document is read.
        Core::Ptr<Data::Interfaces::IObjectList> result = list.GetInterface();
        // Moving hands the reference held here to the caller, who then owns it.
        result.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_OpenArcGisMapServer(const char* url, Data::Interfaces::ISecureString* token,
                                                  ZR::Interfaces::IArcGisMapServer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The check has to come before std::string(url), which must not be given a null pointer.
        // The token has no such check, so a null one does not stop the call here.
        Core::CheckNotNull(url);
        // Held as the interface and not as the implementation, so that the pointer matches the
        // type of the out-parameter it is moved to.
        Core::Ptr<ZR::Interfaces::IArcGisMapServer> server =
            Core::MakeObject<ArcGisMapServerImpl>(std::string(url), Core::Ptr<Data::Interfaces::ISecureString>(token));
        server.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateArcGisFeatureLayer(std::int64_t id, std::int64_t parentId, const char* url,
                                                       const char* name, const char* type, const char* geometryType,
                                                       Data::Interfaces::IProperties* properties,
                                                       ZR::Interfaces::IArcGisFeatureLayer** out,
                                                       Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The checks run in this order and not in that of the parameters: with a null url and a
        // null name, the name is reported.
        Core::CheckNotNull(name);
        Core::CheckNotNull(type);
        Core::CheckNotNull(geometryType);
        Core::CheckNotNull(url);
        Core::CheckNotNull(properties);
        // The layer gets the caller's own property set, so what is later written with
        // LoadArcGisFeatureLayerInformation goes to the set that the layer hands out.
        Core::Ptr<ZR::Interfaces::IArcGisFeatureLayer> layer = Core::MakeObject<ArcGisLayerImpl>(
            id, parentId, url, name, type, geometryType, Core::Ptr<Data::Interfaces::IProperties>(properties));
        layer.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_GetArcGisMapServerInfo(ZR::Interfaces::IArcGisMapServer* server,
                                                     Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(server);
        Core::Ptr<Data::Interfaces::IProperties> information =
            ArcGis::MakeInformationProperties(ServerOf(server).Server().ReadInformation());
        information.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_GetArcGisFeatureLayers(ZR::Interfaces::IArcGisMapServer* server,
                                                     Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(server);
        ::Data::ObjectList list;
        for (const ArcGis::ArcGisLayer& layer : ServerOf(server).Server().GetFeatureLayers()) {
            // The objects start with the catalogue's properties only; the information of a single
            // layer is fetched later, on request, by LoadArcGisFeatureLayerInformation.
            const auto object = Core::MakeObject<ArcGisLayerImpl>(layer.Id, layer.ParentId, layer.Url, layer.Name,
                                                                  layer.Type, layer.GeometryType,
                                                                  ArcGis::MakeCatalogueProperties(*layer.Properties));
            list.GetInterface()->Add(static_cast<Core::IObject*>(object.GetRaw()));
        }
        Core::Ptr<Data::Interfaces::IObjectList> result = list.GetInterface();
        result.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadArcGisFeatureLayerInformation(ZR::Interfaces::IArcGisMapServer* server,
                                                                ZR::Interfaces::IArcGisFeatureLayer* layer,
                                                                Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(server);
        Core::CheckNotNull(layer);
        ArcGisLayerImpl& held = LayerOf(layer);
        // The server fills a record, not the layer object. Only the last step carries the result
        // into the layer's property set, so when the request throws, that write is not reached.
        ArcGis::ArcGisLayer record = held.ToRecord();
        ServerOf(server).Server().LoadLayerInformation(record);
        ArcGis::WriteLayerInformation(held.GetProperties(), *record.Properties->Information);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromArcGisLayer(ZR::Interfaces::IEpsg* epsg,
                                                                    ZR::Interfaces::IArcGisMapServer* server,
                                                                    ZR::Interfaces::IArcGisFeatureLayer* layer,
                                                                    ZR::Interfaces::IShapeLayerMetadata** out,
                                                                    Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckDownloadArguments(epsg, server, layer);
        const ArcGis::ArcGisLayer record = LoadedRecord(LayerOf(layer));
        const ArcGis::ArcGisLayerMetadata read =
            ArcGis::LoadShapeLayerMetadataFromArcGisLayer(epsg, ServerOf(server).Server(), record);
        // Kept as the implementation type, because the fields below are set directly on it before
        // it leaves as an interface.
        auto metadata = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerMetadataImpl>();
        metadata->Name = read.Name;
        metadata->GeometryType = read.GeometryType;
        metadata->BaseKind = read.BaseGeometryType;
        metadata->ExtentMin = read.Extent.min;
        metadata->ExtentMax = read.Extent.max;
        metadata->Crs = read.Crs;
        metadata->FeatureCount = read.FeatureCount;
        metadata.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromArcGisLayer(
    ZR::Interfaces::IEpsg* epsg, ZR::Interfaces::IArcGisMapServer* server, ZR::Interfaces::IArcGisFeatureLayer* layer,
    std::int64_t offset, std::int64_t count, Data::Interfaces::IObjectList* boxes, ZR::Interfaces::IFilter* filter,
    ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckDownloadArguments(epsg, server, layer);
        const ArcGis::ArcGisLayer record = LoadedRecord(LayerOf(layer));
        std::vector<ArcGis::Envelope> envelopes;
        // The corners are flattened to minimum x, minimum y, maximum x, maximum y: a box from (1,
        // 2) to (3, 4) becomes {1, 2, 3, 4}.
        for (const auto& box : Exports::GetBoundingBoxes(boxes))
            envelopes.push_back({box.min.x, box.min.y, box.max.x, box.max.y});
        // With no boxes the loader gets a null pointer instead of an empty vector, so "no
        // restriction by box" has a single form. The vector is local to this body and is lent to
        // the loader for the call only.
        Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> downloaded = ArcGis::LoadShapeLayerFromArcGisLayer(
            epsg, ServerOf(server).Server(), record, offset, count, envelopes.empty() ? nullptr : &envelopes, filter);
        downloaded.MoveTo(out);
        return true;
    });
}
