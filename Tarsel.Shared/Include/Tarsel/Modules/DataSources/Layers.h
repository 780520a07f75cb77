#pragma once

// Data sources and the system's own layers opened as in-memory vector layers, stamped with
// their source's description; the catalogue is told which sources work (data access mode
// other than 0).

#include <Core/Ptr.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarsel::Modules::DataSources {

// The count that reads every feature.
inline constexpr std::uint64_t AllFeatures = std::numeric_limits<std::uint64_t>::max();

Core::Ptr<ZR::Interfaces::IShapeLayer> GetLayer(IModuleInstance* instance, const DataSource& source,
                                                std::uint64_t offset, std::uint64_t count);
Core::Ptr<ZR::Interfaces::IShapeLayer> GetLayer(IModuleInstance* instance, const DataSource& source,
                                                const std::vector<Box2>& boxes);
Core::Ptr<ZR::Interfaces::IShapeLayer> GetLayer(IModuleInstance* instance, InternalLayerType type, std::uint64_t count);

namespace Internal {

// The loading window: an offset and a count, or boxes from the first feature without limit.
struct Window {
    std::uint64_t Offset = 0;
    std::uint64_t Count = AllFeatures;
    const std::vector<Box2>* Boxes = nullptr;
};

Core::Ptr<ZR::Interfaces::IShapeLayer> GetUrlLayer(IModuleInstance* instance, const DataSource& source,
                                                   const Window& window);
Core::Ptr<ZR::Interfaces::IShapeLayer> GetArcGisLayer(const DataSource& source, const Window& window);
Core::Ptr<ZR::Interfaces::IShapeLayer> GetDatabaseLayer(IModuleInstance* instance, const DataSource& source,
                                                        const Window& window);
Core::Ptr<ZR::Interfaces::IShapeLayer> GetFileLayer(IModuleInstance* instance, const DataSource& source,
                                                    const Window& window);
// The file of a File source: a relative, normalised name beneath the file-storage folder.
std::string GetLocalFilePath(IModuleInstance* instance, const DataSource& source);
void MarkDataSourceValid(IModuleInstance* instance, const std::string& name);
void MarkDataSourceInvalid(IModuleInstance* instance, const std::string& name, const std::string& error);

} // namespace Internal

} // namespace Tarsel::Modules::DataSources
