/*
 * Declares the response that holds one tile's bytes together with its position and extent, and the
 * Extent type shared by the tile code. The plain getters answer from fields set once in the
 * constructor, while the _abi_ methods can fail and report through an error object.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Interfaces/ITileRequest.h>

#include <cstdint>

namespace ZR::Spatial::Maps::impl {

using Extent = ZR::Interfaces::IBoundingBox2d::Box;

// The bytes of one tile: the body of its download, or the whole cache file.
class TileResponseImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ITileResponse1> {
public:
    // Callers pass one of the first two arguments and null for the other.
    TileResponseImpl(Core::Ptr<Platform::Interfaces::IHttpResponse> httpResponse,
                     Core::Ptr<Data::Interfaces::IArray> fileBytes, const Extent& extent, std::int32_t epsg,
                     std::int32_t zoom, std::int64_t x, std::int64_t y);

    std::int32_t GetZoom() override { return m_zoom; }
    std::int64_t GetX() override { return m_x; }
    std::int64_t GetY() override { return m_y; }
    bool _abi_GetTileImage(Pixmill::IImage** image, Core::IErrorCode** error) override;
    bool _abi_GetTransform(Pixmill::ITransform** transform, Core::IErrorCode** error) override;
    bool _abi_GetExtent(ZR::Interfaces::IBoundingBox2d** extent, Core::IErrorCode** error) override;
    // Null for a tile from the cache, which tells the two origins apart.
    Platform::Interfaces::IHttpResponse* GetHttpResponse() override { return m_httpResponse.GetRaw(); }
    std::int32_t GetEpsg() override { return m_epsg; }
    const std::uint8_t* _abi_GetTileData(Core::IErrorCode** error) override;
    std::uint64_t _abi_GetTileDataSize(Core::IErrorCode** error) override;

    // The decoded tile; throws the decoder's text.
    Core::Ptr<Pixmill::IImage> DecodeImage() const;

private:
    // Private, so the object cannot live on the stack or be deleted directly by its users.
    ~TileResponseImpl() override = default;

    // If both sources were set, m_fileBytes would win.
    Core::Ptr<Platform::Interfaces::IHttpResponse> m_httpResponse;
    Core::Ptr<Data::Interfaces::IArray> m_fileBytes;
    // In the units of the CRS named by m_epsg: degrees for 4326, metres for 3857.
    Extent m_extent;
    std::int32_t m_epsg;
    std::int32_t m_zoom;
    std::int64_t m_x;
    std::int64_t m_y;
};

// A new box object holding the extent.
Core::Ptr<ZR::Interfaces::IBoundingBox2d> MakeBox(const Extent& extent);

} // namespace ZR::Spatial::Maps::impl
