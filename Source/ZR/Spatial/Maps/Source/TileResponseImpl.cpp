/*
 * Gives access to one tile's bytes, its decoded image, its extent and its pixel-to-world
 * transform. The bytes come from the cache file's array if there is one, otherwise from the HTTP
 * body, and every reader tests the two in that order. DecodeImage does the decoding for both the
 * image and the transform, and keeps no result.
 */
#include "TileResponseImpl.h"

#include <Core/ErrorCode.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Exports.h>

#include <stdexcept>
#include <string>

namespace ZR::Spatial::Maps::impl {

Core::Ptr<ZR::Interfaces::IBoundingBox2d> MakeBox(const Extent& extent) {
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!ZRSpatial_CreateBoundingBox2d(box.GetAddressOf()) || !box)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    box->SetBox(&extent);
    return box;
}

// Having neither source is accepted here; it shows as an exception only when the bytes or the
// image are asked for.
TileResponseImpl::TileResponseImpl(Core::Ptr<Platform::Interfaces::IHttpResponse> httpResponse,
                                   Core::Ptr<Data::Interfaces::IArray> fileBytes, const Extent& extent,
                                   std::int32_t epsg, std::int32_t zoom, std::int64_t x, std::int64_t y)
    : m_httpResponse(std::move(httpResponse)), m_fileBytes(std::move(fileBytes)), m_extent(extent), m_epsg(epsg),
      m_zoom(zoom), m_x(x), m_y(y) {}

Core::Ptr<Pixmill::IImage> TileResponseImpl::DecodeImage() const {
    const void* data = nullptr;
    std::uint64_t size = 0;
    if (m_fileBytes) {
        data = m_fileBytes->GetData();
        size = m_fileBytes->GetSize();
    } else if (m_httpResponse) {
        data = m_httpResponse->GetBody();
        size = m_httpResponse->GetBodySize();
    } else {
        throw std::runtime_error("Logic bug. Response can only be either network or file.");
    }
    Core::Ptr<Pixmill::IImage> image;
    Core::Ptr<Core::IErrorCode> failure;
    // A null image counts as failure even if the call reports success. The decoder's own message
    // is preferred, and the fixed text serves when it gave none.
    if (!CreateImageFromMemoryStream(data, size, image.GetAddressOf(), failure.GetAddressOf()) || !image) {
        if (failure)
            throw std::runtime_error(std::string(failure->GetMessage(), failure->GetLength()));
        throw std::runtime_error("Cannot decode the tile image");
    }
    return image;
}

bool TileResponseImpl::_abi_GetTileImage(Pixmill::IImage** image, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(image);
        DecodeImage().MoveTo(image);
        return true;
    });
}

bool TileResponseImpl::_abi_GetTransform(Pixmill::ITransform** transform, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(transform);
        // The whole tile is decoded just to learn its pixel counts, and again on each call.
        const Core::Ptr<Pixmill::IImage> image = DecodeImage();
        const double width = image->GetWidth();
        const double height = image->GetHeight();
        // Each axis by its own pixel count, so a tile that is not square keeps its georeference.
        const double pixelWidth = (m_extent.max.x - m_extent.min.x) / width;
        // Negative because rows run down while y runs up from the origin at (min.x, max.y). For
        // 256 x 256 pixels over 256 x 512 units the sizes are 1 and -2, so pixel (1, 1) lies at
        // (1, 510).
        const double pixelHeight = -(m_extent.max.y - m_extent.min.y) / height;
        CreateTransformFromParams(pixelWidth, pixelHeight, m_extent.min.x, m_extent.max.y, 0, 0, transform);
        return true;
    });
}

bool TileResponseImpl::_abi_GetExtent(ZR::Interfaces::IBoundingBox2d** extent, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(extent);
        MakeBox(m_extent).MoveTo(extent);
        return true;
    });
}

// The pointer leads into bytes that this object holds, so the caller must keep the response alive
// while using it and must not free it.
const std::uint8_t* TileResponseImpl::_abi_GetTileData(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> const std::uint8_t* {
        if (m_fileBytes)
            return static_cast<const std::uint8_t*>(m_fileBytes->GetData());
        if (m_httpResponse)
            return m_httpResponse->GetBody();
        throw std::runtime_error("No image data is associated with tile response!");
    });
}

// Same order of sources as _abi_GetTileData, so that pointer and size describe the same bytes.
// Zero can also be a valid answer, for an empty cache file.
std::uint64_t TileResponseImpl::_abi_GetTileDataSize(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        if (m_fileBytes)
            return m_fileBytes->GetSize();
        if (m_httpResponse)
            return m_httpResponse->GetBodySize();
        throw std::runtime_error("No image data is associated with tile response!");
    });
}

} // namespace ZR::Spatial::Maps::impl
