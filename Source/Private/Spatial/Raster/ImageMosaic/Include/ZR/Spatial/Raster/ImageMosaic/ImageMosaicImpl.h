#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IImageMosaic.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Spatial::Raster::impl {

// What a mosaic takes of an image file.
struct ImageInfo {
    Core::Ptr<::Data::Interfaces::IDateTime> time;
    Core::Ptr<Pixmill::ITransform> transform;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool valid = false;
};

// The georeference, size and own time stamp of an image file; not valid when the file
// does not exist or cannot be opened.
ImageInfo ProbeImage(const std::string& path);

// Image footprints in an in-memory polygon layer with the attributes "location",
// "ingestion", "updated" and "inserted"; saved and opened as a mosaic folder.
class ImageMosaicImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IImageMosaic> {
public:
    // A new, empty mosaic whose locations are absolute paths.
    ImageMosaicImpl(std::string name, double resolution, Core::Ptr<ZR::Interfaces::ICrs> crs);
    // The mosaic whose index file this is; its locations are relative to the index's folder.
    explicit ImageMosaicImpl(const std::filesystem::path& indexPath);

    bool AddImage(const char* path, ::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) override;
    bool GetIndexLayer(ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) override;
    bool Save(const char* folder, Core::IErrorCode** error) override;
    const char* GetName() override { return name.c_str(); }
    void SetName(const char* value) override;

    // Internal operations; they throw on failure.
    void AddImage(const std::string& path, Core::Ptr<::Data::Interfaces::IDateTime> time);
    void Save(const std::string& folder);
    Core::Ptr<Spatial::Shape::impl::ShapeLayerImpl> CopyIndexLayer() const;
    double GetResolution() const { return resolution; }
    ZR::Interfaces::ICrs* GetCrs() const { return crs.GetRaw(); }
    bool HasAbsolutePaths() const { return absolutePaths; }

private:
    ~ImageMosaicImpl() override;

    Core::Ptr<ZR::Interfaces::IShapeLayer> indexLayer;
    Core::Ptr<ZR::Interfaces::IAttributeHeader> locationHeader;
    Core::Ptr<ZR::Interfaces::IAttributeHeader> timeHeader;
    Core::Ptr<ZR::Interfaces::IAttributeHeader> updatedHeader;
    Core::Ptr<ZR::Interfaces::IAttributeHeader> insertedHeader;
    std::string name;
    double resolution = 0.0;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    bool absolutePaths = false;
    // The folder an opened mosaic's relative locations start from.
    std::filesystem::path baseFolder;
};

} // namespace ZR::Spatial::Raster::impl
