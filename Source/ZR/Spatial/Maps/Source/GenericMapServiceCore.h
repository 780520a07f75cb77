#pragma once

#include "TileRequestImpl.h"

#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <MapServices/ITileFetcher.h>
#include <MapServices/TileCoordinates.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IMapService.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ZR::Spatial::Maps::impl {

using MapServices::TileRange;

// What every map service shares: the fetcher, the service and target CRSs and the
// transformation from the target to the service CRS. Members are released in reverse order:
// transformation, target CRS, service CRS, fetcher.
class GenericMapServiceCore {
public:
    // Throws when the fetcher is null; switches the fetcher's disk cache off.
    GenericMapServiceCore(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher,
                          Core::Ptr<ZR::Interfaces::ICrs> crs);

    Core::Ptr<ZR::Interfaces::ITileRequest> GetTile(std::int32_t zoom, std::int64_t x, std::int64_t y);
    Data::ObjectList GetTilesInRange(std::int32_t zoom, const TileRange& range);
    Data::ObjectList GetTilesInExtent(std::int32_t zoom, const Extent& extent);
    Core::Ptr<Pixmill::ITiffImage> GetImage(std::int32_t zoom, const Extent& extent, bool twoPass);

    // The tiles an extent (in the target CRS when both are set) touches, clamped to the zoom's tiles.
    TileRange ExtentToTileRange(std::int32_t zoom, const Extent& extent);
    // The part of a range that the zoom level's tiles cover.
    TileRange ClampToTiles(std::int32_t zoom, const TileRange& range);
    // The extent of one tile in the service CRS.
    Extent TileExtent(std::int32_t zoom, std::int64_t x, std::int64_t y);

    const char* GetUrl() { return m_fetcher->GetBaseUrl().c_str(); }
    const char* GetName() { return m_fetcher->GetDisplayName().c_str(); }
    ZR::Interfaces::ICrs* GetCrs();
    ZR::Interfaces::ICrs* GetTargetCrs() noexcept { return m_targetCrs.GetRaw(); }
    void SetTargetCrs(ZR::Interfaces::ICrs* crs);
    void SetCrs(ZR::Interfaces::ICrs* crs);
    Platform::Interfaces::IHttpClient* GetHttpClient();

    // Whole maps and data of an OGC fetcher; the tasks complete when the fetcher answers.
    Platform::Threading::AsyncTaskWithResultBase<Pixmill::IImage>
    GetMap(const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request);
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
    GetData(const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request);

    const Core::Ptr<MapServices::Interfaces::ITileFetcher>& GetFetcher() const noexcept { return m_fetcher; }
    // The EPSG code of the service CRS; throws when there is none.
    std::int32_t GetServiceEpsg() const;

private:
    void RebuildTransformation();

    Core::Ptr<MapServices::Interfaces::ITileFetcher> m_fetcher;
    Core::Ptr<ZR::Interfaces::ICrs> m_crs;
    Core::Ptr<ZR::Interfaces::ICrs> m_targetCrs;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_transformation;
};

// The CRS text of an OGC request: "CRS:84" for EPSG 4326, else "EPSG:<code>".
std::string RequestCrsText(std::int32_t epsg);

} // namespace ZR::Spatial::Maps::impl
