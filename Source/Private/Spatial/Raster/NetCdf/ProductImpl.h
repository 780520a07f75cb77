/*
 * Declares a product that holds a granule's metadata, extent and coordinate system in memory and
 * reaches the data through a stored path. The constructor fills every member from an open file,
 * and the simple getters then return pointers into those members. Methods with an out parameter
 * and an error parameter hand over objects, while the private helpers open the file and walk its
 * nodes for them.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <ZR/Interfaces/INetCdf.h>

#include <limits>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl {

// The ten attributes of "METADATA/GRANULE_DESCRIPTION"; absent ones stay empty.
struct GranuleDescription {
    ::Data::DateTime GranuleStart;
    ::Data::DateTime GranuleEnd;
    std::string InstrumentName;
    std::string MissionName;
    std::string MissionShortName;
    std::string ProcessLevel;
    std::string ProcessingMode;
    std::string ProcessorVersion;
    std::string ProductFormatVersion;
    std::string ProductShortName;
};

// Reads the granule description below a root node.
GranuleDescription ReadGranuleDescription(ZR::Interfaces::H5::INode& root);

// A Sentinel-5P Level-2 granule. It keeps no open file: each data operation opens
// the file again by its path.
class ProductImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::INetCdf> {
public:
    // Throws when the granule description, the coordinate system or the footprint cannot be read,
    // so an existing product always has these steps behind it.
    explicit ProductImpl(ZR::Interfaces::H5::IFile& file);

    // Name and short name are the same text. The pointer goes into m_granule and is valid only
    // while the product lives.
    const char* GetName() override { return m_granule.ProductShortName.c_str(); }
    const char* GetProductShortName() override { return m_granule.ProductShortName.c_str(); }
    const char* GetSummary() override { return m_summary.c_str(); }
    bool ReservedQuery() override { return false; }
    const char* ReservedText1() override;
    const char* ReservedText2() override;
    void ReservedHook1() override {}
    void ReservedHook2() override {}
    void ReservedHook3() override {}
    void ReservedHook4() override {}
    bool GetFile(ZR::Interfaces::H5::IFile** out, Core::IErrorCode** error) override;
    // Has no error parameter, so failures reach the caller as exceptions.
    bool HasDataset(const char* path) override;
    bool OpenDataset(const char* path, ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error) override;
    bool GetVariableNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetDatasetNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    Core::IObject* ReservedObject1() override { return nullptr; }
    Core::IObject* ReservedObject2() override { return nullptr; }
    ZR::Interfaces::ICrs* GetCrs() override;
    bool CreatePixelLayer(::Data::Interfaces::IObjectList* variables, ZR::Interfaces::IBoundingBox2d* box,
                          ::Data::Interfaces::IDateTime* from, ::Data::Interfaces::IDateTime* to,
                          ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) override;
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox2d** out, Core::IErrorCode** error) override;
    bool ReservedCall1() override;
    bool GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                      Core::IErrorCode** error) override;
    bool ReservedCall2() override;
    bool ContainsTime(::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) override;

    const GranuleDescription& Granule() const noexcept { return m_granule; }

private:
    Core::Ptr<ZR::Interfaces::H5::IFile> OpenFile() const;
    Core::Ptr<ZR::Interfaces::H5::INode> OpenRoot() const;
    // Paths of the datasets, only those with a "coordinates" attribute when asked.
    std::vector<std::string> WalkDatasets(bool variablesOnly) const;
    // Null arguments set no limit. The result may be empty when nothing matches, which differs
    // from a layer without shapes.
    Core::Ptr<ZR::Interfaces::IShapeLayer> BuildPixelLayer(::Data::Interfaces::IObjectList* variables,
                                                           ZR::Interfaces::IBoundingBox2d* box,
                                                           ::Data::Interfaces::IDateTime* from,
                                                           ::Data::Interfaces::IDateTime* to) const;

    GranuleDescription m_granule;
    // Copied from the file at construction, because the IFile itself is not kept.
    std::string m_path;
    std::string m_summary;
    // The extent starts inverted, so the first valid point sets both ends: x = 13.0 is below max()
    // and above -max().
    double m_minX = std::numeric_limits<double>::max();
    double m_minY = std::numeric_limits<double>::max();
    // This must be -max(), since min() is the smallest positive normal double and would stay the
    // maximum for a granule with only negative x.
    double m_maxX = -std::numeric_limits<double>::max();
    double m_maxY = -std::numeric_limits<double>::max();
    // Not empty once the constructor has finished, because it throws otherwise.
    Core::Ptr<ZR::Interfaces::ICrs> m_crs;
};

} // namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl
