#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <ZR/Interfaces/INetCdfContainer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Interfaces/ISafeContainer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <string>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

using SentinelIndexParams = ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams;

// One footprint per acquisition time and tile among those of the day: the latest
// generation time, the first listed on a tie.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
SelectFootprints(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& footprints,
                 ::Data::Interfaces::IDateTime* day);

// The band of the day's products cut out at the target's extent and width, combined by the
// rasterisation type; no product leaves every pixel not-a-number.
void FillRasterObjectWithSentinel(const Core::Ptr<ZR::Interfaces::ISafeContainer>& container,
                                  const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const std::string& date,
                                  const std::string& band, int type, bool flag, const SentinelIndexParams* parameters);
// The bands named by the targets' labels; targets of one extent and system share each product fetch.
void FillRasterObjectsWithSentinel(const Core::Ptr<ZR::Interfaces::ISafeContainer>& container,
                                   const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& targets,
                                   const std::string& date, int type, bool flag, const SentinelIndexParams* parameters);
// The variable of the products whose time range meets [from, to] (either may be empty),
// rasterised from their pixel polygons by minimum or maximum.
void FillRasterObjectWithNetCdf(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                const Core::Ptr<ZR::Interfaces::INetCdfContainer>& container,
                                const std::string& variablePath, const Core::Ptr<::Data::Interfaces::IDateTime>& from,
                                const Core::Ptr<::Data::Interfaces::IDateTime>& to, int type);

} // namespace ZR::Spatial::Raster::RasterUtils
