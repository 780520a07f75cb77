/*
 * Holds an image's properties in one ImageProperties value and answers the property getters and
 * setters from it. Pixels stay with the derived class: GetSubImage only clips its window and hands
 * the rest to the derived CopyRegion. Transforms and dates are copied on the way in, so the
 * caller's object stays independent of the image. The metadata exists both as items and as XML
 * text, and SetMetadata is the step that keeps the two in agreement. A derived class that changes
 * m_properties.metadata directly would leave the text stale.
 */
#pragma once

#include "Gdal.h"
#include "ImageProperties.h"
#include "Transform.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Pixmill::impl {

// The properties of a TIFF image, shared by the in-memory and the tiled image.
template <class... Interfaces>
class TiffImageBaseImpl : public Core::impl::ObjectImpl<Interfaces...> {
public:
    std::int32_t GetWidth() const override { return m_properties.width; }
    std::int32_t GetHeight() const override { return m_properties.height; }
    std::int32_t GetBitsPerSample() const override { return m_properties.bitsPerSample; }
    std::int32_t GetSamplesPerPixel() const override { return m_properties.samplesPerPixel; }

    std::uint16_t GetSampleFormat() const override { return m_properties.sampleFormat; }
    void SetSampleFormat(std::uint16_t sampleFormat) override { m_properties.sampleFormat = sampleFormat; }
    void SetCompression(std::int32_t compression) override { m_properties.compression = compression; }
    std::int32_t GetCompression() const override { return m_properties.compression; }
    std::int32_t GetPixelDataType() const override {
        return PixelDataTypeOf(m_properties.samplesPerPixel, m_properties.bitsPerSample);
    }

    void SetExtraSample(std::int32_t index, std::uint16_t kind) override {
        auto& extras = m_properties.extraSamples;
        // At least one sample stays a colour or grey sample.
        if (index < 0 || index >= m_properties.samplesPerPixel - 1)
            return;
        // The list grows on demand: setting index 2 on an empty list makes three entries, and the
        // skipped 0 and 1 get kind 0.
        if (static_cast<std::size_t>(index) >= extras.size())
            extras.resize(static_cast<std::size_t>(index) + 1, 0);
        extras[static_cast<std::size_t>(index)] = kind;
    }
    // An index outside the list gives 0, the same answer as an entry stored with kind 0;
    // GetExtraSampleCount tells the two apart.
    std::uint16_t GetExtraSample(std::int32_t index) const override {
        const auto& extras = m_properties.extraSamples;
        return index >= 0 && static_cast<std::size_t>(index) < extras.size() ? extras[static_cast<std::size_t>(index)]
                                                                             : 0;
    }
    std::int32_t GetExtraSampleCount() const override {
        return static_cast<std::int32_t>(m_properties.extraSamples.size());
    }

    // The caller must pass a pointer that holds null, and receives a counted reference it has to
    // release. It is the image's own transform and not a copy, so a SetOrigin on it moves the
    // image as well.
    bool GetTransform(ITransform** out) override {
        if (out == nullptr || *out != nullptr || !m_properties.transform)
            return false;
        m_properties.transform->AddReference();
        *out = m_properties.transform.GetRaw();
        return true;
    }
    void SetTransform(ITransform* transform) override {
        // CopyOf gives null for null, so passing null removes the transform and HasTransform turns
        // false.
        m_properties.transform = TransformImpl::CopyOf(transform);
        m_properties.externalWorldFile = false;
    }
    std::int32_t GetEpsg() const override { return m_properties.epsg; }
    // A code above zero displaces the WKT text, so the two never name different systems; zero or a
    // negative code leaves the text alone.
    void SetEpsg(std::int32_t epsg) override {
        m_properties.epsg = epsg;
        if (epsg > 0)
            m_properties.crsWkt.clear();
    }
    // The pointer goes into the member string, so it holds only until the text is next changed.
    const char* GetCrsWkt() const override { return m_properties.crsWkt.c_str(); }
    // Null counts as empty text. Only non-empty text resets the code, so clearing the WKT keeps an
    // EPSG code that was set.
    void SetCrsWkt(const char* wkt) override {
        m_properties.crsWkt = wkt != nullptr ? wkt : "";
        if (!m_properties.crsWkt.empty())
            m_properties.epsg = 0;
    }
    bool IsGeoTiff() const override { return !m_properties.transform.IsEmpty(); }
    bool IsExternalWorldFile() const override { return m_properties.externalWorldFile; }
    std::int16_t GetOrientation() const override { return 1; }
    bool HasTransform() const override { return !m_properties.transform.IsEmpty(); }

    // The part of the window inside the image, as CopyRegion gives it.
    bool GetSubImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     ITiffImage** out) override {
        // Sums are formed in 64 bits because x + width can exceed 32 bits. In an image 100 wide, x
        // = -10 with width 50 gives x0 = 0 and x1 = 40, a copy 40 wide.
        std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
        std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, m_properties.width);
        std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, m_properties.height);
        if (x1 <= x0 || y1 <= y0) {
            SetLastError("The window does not overlap the image");
            return false;
        }
        // The base class depends on the template arguments, so without this-> the name CopyRegion
        // would not be looked up there.
        return this->CopyRegion(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0), out);
    }

    bool HasNoData() const override { return m_properties.noData.has_value(); }
    // Without a no-data value this returns 0.0, which can also be a real one; ask HasNoData first.
    double GetNoData() const override { return m_properties.noData.value_or(0.0); }
    void SetNoData(double value) override { m_properties.noData = value; }

    const char* GetGdalMetadata() const override { return m_metadataText.c_str(); }
    // The text is parsed into a local list, so a document that is refused leaves the old metadata
    // in place.
    bool SetGdalMetadata(const char* text) override {
        std::vector<MetadataItem> items;
        if (!MetadataFromXml(text, items)) {
            SetLastError("Invalid GDAL metadata document");
            return false;
        }
        SetMetadata(std::move(items));
        return true;
    }

    bool HasCreationDate() const override { return !m_properties.creationDate.IsEmpty(); }
    bool GetCreationDate(Data::Interfaces::IDateTime** out) const override {
        if (out == nullptr || *out != nullptr || !m_properties.creationDate)
            return false;
        m_properties.creationDate->Clone(out);
        // Clone's success is judged by whether it filled the pointer.
        return *out != nullptr;
    }
    void SetCreationDate(Data::Interfaces::IDateTime* date) override {
        // The old date is dropped first, so Clone receives an empty pointer, and a null argument
        // simply clears the date.
        m_properties.creationDate = nullptr;
        if (date != nullptr)
            date->Clone(m_properties.creationDate.GetAddressOf());
    }

    std::int32_t GetPaletteSize() const override { return static_cast<std::int32_t>(m_properties.palette.size() / 4); }
    const std::uint8_t* GetPalette() const override {
        return m_properties.palette.empty() ? nullptr : m_properties.palette.data();
    }
    // count is in entries of four bytes, not in bytes: 256 entries read 1024 bytes from rgba.
    void SetPalette(const std::uint8_t* rgba, std::int32_t count) override {
        if (rgba == nullptr || count <= 0)
            m_properties.palette.clear();
        else
            m_properties.palette.assign(rgba, rgba + static_cast<std::size_t>(count) * 4);
    }

    const ImageProperties& Properties() const { return m_properties; }

protected:
    explicit TiffImageBaseImpl(ImageProperties properties) : m_properties(std::move(properties)) {
        // Reads the member, because the parameter of the same content has already been moved from.
        m_metadataText = MetadataToXml(m_properties.metadata);
    }

    void SetMetadata(std::vector<MetadataItem> items) {
        m_properties.metadata = std::move(items);
        m_metadataText = MetadataToXml(m_properties.metadata);
    }

    ImageProperties m_properties;
    std::string m_metadataText;
};

} // namespace Pixmill::impl
