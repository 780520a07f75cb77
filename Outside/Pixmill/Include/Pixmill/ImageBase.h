/*
 * Gives C++ code a view of an image whose pixels are reached by address or as values of a chosen
 * type. Attach is the single place where a view gets its image: it picks an accessor for whole or
 * tiled pixels and stores the two together. Pixel calls then go through that accessor, while
 * properties such as the sample format are read from and set on the image itself. The typed view
 * adds byte copies between pixels and values, and refuses writes to tiled images. A view without
 * an image throws on pixel access.
 */
#pragma once

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IDateTime.h>
#include <Pixmill/Exports.h>
#include <Pixmill/Interfaces.h>
#include <Pixmill/PixelAccessor.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Pixmill {

struct PixelDataRGBA8 {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;
};
// Values are copied to and from pixels as raw bytes, so padding would shift the channels.
static_assert(sizeof(PixelDataRGBA8) == 4);

// A counted TIFF image and the accessor that addresses its pixels. Copies share both.
class ImageBase {
public:
    ImageBase() = default;

    // Any image: a TIFF image is used as it is, another one is converted by the library.
    explicit ImageBase(const Core::Ptr<IImage>& image) { SetImage(AsTiffImage(image)); }
    explicit ImageBase(IImage* image) : ImageBase(Core::Ptr<IImage>(image)) {}

    // A new image of the library; it gets compression 2 (lossless when saved).
    ImageBase(std::int32_t width, std::int32_t height, std::int32_t pixelDataType) {
        Core::Ptr<ITiffImage> image;
        if (!CreateTiffImage(width, height, pixelDataType, image.GetAddressOf()) || !image)
            throw std::runtime_error("Unsupported PixelDataType specified!");
        image->SetCompression(2);
        SetImage(image);
    }

    // Because the accessor is shared, copies of a tiled view also share its one loaded tile. An
    // address taken through one copy may end when another copy asks for a pixel of a different
    // tile.
    ImageBase(const ImageBase&) = default;
    ImageBase(ImageBase&&) noexcept = default;
    ImageBase& operator=(const ImageBase&) = default;
    ImageBase& operator=(ImageBase&&) noexcept = default;
    // The accessor goes first, then the image.
    ~ImageBase() { accessor.reset(); }

    // An untyped view works with values of up to 8 bytes; the accessor cuts this to the pixel
    // size, so an RGBA pixel of 8-bit samples gives 4. It is not virtual: a typed view has its own
    // SetImage, which passes the size of its type.
    void SetImage(Core::Ptr<ITiffImage> pImage) { Attach(std::move(pImage), sizeof(std::uint64_t)); }

    bool IsEmpty() const noexcept { return image.IsEmpty(); }
    const Core::Ptr<ITiffImage>& GetImage() const noexcept { return image; }
    // The view keeps ownership. SetImage and LoadToMemory may replace the accessor, so fetch the
    // pointer again after them.
    PixelAccessor* GetAccessor() const {
        if (!accessor)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<PixelAccessor>());
        return accessor.get();
    }

    std::int32_t Width() const { return GetAccessor()->width; }
    std::int32_t Height() const { return GetAccessor()->height; }

    // For a tiled image the address holds only until a pixel of another tile is asked for.
    std::uint8_t* GetPixelAddress(std::int32_t x, std::int32_t y) const { return GetAccessor()->GetPixelAddress(x, y); }
    std::uint8_t* GetPixelAddress(std::uint64_t index) const { return GetAccessor()->GetPixelAddress(index); }

    // The image's properties, one "label: value" line each.
    std::string Describe() const;

    // Reads the whole picture into memory (an image kept on disk becomes an in-memory copy),
    // so that its file may be removed; throws the library's reason when it cannot.
    void LoadToMemory() {
        if (!image)
            throw std::runtime_error("pImage = null");
        Core::Ptr<ITiffImage> loaded;
        Core::Ptr<Core::IErrorCode> error;
        if (!Pixmill_LoadImage(image.GetRaw(), loaded.GetAddressOf(), error.GetAddressOf()) || !loaded)
            throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                           : std::string("The image cannot be loaded"));
        // An image already in memory comes back as itself, and then accessor and addresses stay as
        // they are. Otherwise the copy is attached with the value size of this view, so a float
        // view keeps reading 4 bytes. Earlier copies of this view still hold the old image.
        if (loaded.GetRaw() != image.GetRaw())
            Attach(std::move(loaded), valueBytes);
    }

protected:
    // Builds the new accessor completely before touching any member: if the image is null or the
    // accessor's constructor throws, the view keeps its old image and accessor. Accessors hold no
    // reference to the image, so the two must always be replaced together.
    void Attach(Core::Ptr<ITiffImage> pImage, std::size_t elementSize) {
        if (!pImage)
            throw std::runtime_error("pImage = null");
        std::shared_ptr<PixelAccessor> created;
        // Tiled access is a separate interface that an image may also implement. Its presence
        // decides here, not IsTiled.
        if (auto* tiled = dynamic_cast<ITiledTiffImage*>(pImage.GetRaw())) {
            created = std::make_shared<TilePixelAccessor>(tiled, elementSize);
        } else {
            auto memory = std::make_shared<MemoryPixelAccessor>(pImage.GetRaw(), elementSize);
            memory->data = pImage->GetData(0, 0);
            // The shared pointer is made for the concrete class and remembers how to destroy it,
            // which the base class with its protected destructor would not allow.
            created = std::move(memory);
        }
        accessor = std::move(created);
        image = std::move(pImage);
        valueBytes = elementSize;
    }

    static Core::Ptr<ITiffImage> AsTiffImage(const Core::Ptr<IImage>& source) {
        if (!source)
            return nullptr;
        if (auto* tiff = dynamic_cast<ITiffImage*>(source.GetRaw()))
            return Core::Ptr<ITiffImage>(tiff);
        Core::Ptr<ITiffImage> converted;
        // The result is not checked here: after a failure the pointer stays null and Attach throws
        // "pImage = null". The library's own reason remains in Pixmill_GetLastError.
        ConvertImageToTiffImage(source.GetRaw(), converted.GetAddressOf());
        return converted;
    }

    Core::Ptr<ITiffImage> image;
    std::shared_ptr<PixelAccessor> accessor;
    // The value size of the view the accessor was made for.
    std::size_t valueBytes = sizeof(std::uint64_t);
};

namespace detail {

// The pixel data type a typed view creates by default.
template <class T>
constexpr std::int32_t DefaultPixelDataType() {
    // Tested before the sizes, since this struct also has 4 bytes and would otherwise get type 3.
    // By size, uint16_t gives 2, float 3 and double 10.
    if constexpr (std::is_same_v<T, PixelDataRGBA8>)
        return 4;
    else if constexpr (sizeof(T) == 1)
        return 1;
    else if constexpr (sizeof(T) == 2)
        return 2;
    else if constexpr (sizeof(T) == 4)
        return 3;
    else
        return 10;
}

} // namespace detail

// Typed view: pixels read and written as T, byte for byte (no numeric conversion).
template <class T>
class TiffImage : public ImageBase {
    // Read and Write move values with memcpy, which is defined only for such types.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TiffImage() = default;

    explicit TiffImage(const Core::Ptr<IImage>& source) { AttachTyped(AsTiffImage(source)); }
    explicit TiffImage(IImage* source) : TiffImage(Core::Ptr<IImage>(source)) {}

    // A new image; float views create type 3 and RGBA views type 4 unless told otherwise.
    TiffImage(std::int32_t width, std::int32_t height, std::int32_t pixelDataType = detail::DefaultPixelDataType<T>()) {
        Core::Ptr<ITiffImage> created;
        if (!CreateTiffImage(width, height, pixelDataType, created.GetAddressOf()) || !created)
            throw std::runtime_error("Unsupported PixelDataType specified!");
        // Uses Attach and not AttachTyped because a new image gets its format below: a float view
        // marks it as floating point whatever pixel type was asked for, while AdjustSampleFormat
        // would look at the type first.
        Attach(created, sizeof(T));
        if constexpr (std::is_floating_point_v<T>)
            image->SetSampleFormat(3);
        else if constexpr (std::is_same_v<T, PixelDataRGBA8>)
            image->SetSampleFormat(1);
        else
            AdjustSampleFormat();
    }

    explicit TiffImage(const char* path) {
        Core::Ptr<IImage> opened;
        // A null path is refused before the library is called. Paletted files arrive as RGBA
        // colours, as OpenImageA gives them.
        if (path == nullptr || !OpenImageA(path, opened.GetAddressOf()) || !opened)
            throw std::runtime_error("Invalid file!");
        AttachTyped(AsTiffImage(opened));
    }
    explicit TiffImage(const std::string& path) : TiffImage(path.c_str()) {}

    // Unlike the constructors that take an image, this leaves the image's sample format unchanged.
    void SetImage(Core::Ptr<ITiffImage> pImage) { Attach(std::move(pImage), sizeof(T)); }

    // A deep copy, where the copy constructor shares the pixels. CopyRegion gives an in-memory
    // image, so the clone of a tiled image can be written. If the copy fails, AttachTyped gets
    // null and throws.
    TiffImage Clone() const {
        Core::Ptr<ITiffImage> copy;
        if (!image)
            throw std::runtime_error("pImage = null");
        image->CopyRegion(0, 0, Width(), Height(), copy.GetAddressOf());
        TiffImage result;
        result.AttachTyped(std::move(copy));
        return result;
    }

    // The index counts pixels row by row: with a width of 100, index 205 is x 5, y 2.
    T GetPixel(std::uint64_t index) const { return Read(GetAccessor()->GetPixelAddress(index)); }
    T GetPixel(std::int32_t x, std::int32_t y) const { return Read(GetAccessor()->GetPixelAddress(x, y)); }
    void SetPixel(std::uint64_t index, const T& value) { Write(GetWritableAccessor()->GetPixelAddress(index), value); }
    void SetPixel(std::int32_t x, std::int32_t y, const T& value) {
        Write(GetWritableAccessor()->GetPixelAddress(x, y), value);
    }

private:
    // Attach goes first because it throws on null, and the adjustment dereferences the image. The
    // format is set on the image itself, so everyone else holding that image sees the change.
    void AttachTyped(Core::Ptr<ITiffImage> pImage) {
        Attach(std::move(pImage), sizeof(T));
        AdjustSampleFormat();
    }

    void AdjustSampleFormat() {
        if constexpr (std::is_same_v<T, PixelDataRGBA8>) {
            image->SetSampleFormat(1);
        } else if constexpr (std::is_floating_point_v<T>) {
            // Only a single 32-bit or 64-bit sample is marked as floating point. A float view laid
            // over, say, four 8-bit samples (type 4) leaves their format alone.
            std::int32_t type = image->GetPixelDataType();
            if (type == 3 || type == 10)
                image->SetSampleFormat(3);
        } else if constexpr (std::is_signed_v<T> && sizeof(T) > 1) {
            // Signed views of 2 bytes or more mark the image as signed. Unsigned and one-byte
            // views change nothing.
            image->SetSampleFormat(2);
        }
    }

    // Checked before an address is formed, so a refused write does not load a tile first.
    PixelAccessor* GetWritableAccessor() const {
        PixelAccessor* writable = GetAccessor();
        if (writable->readOnly)
            throw std::runtime_error("Pixels of a tiled image cannot be written!");
        return writable;
    }

    // Copies no more than the pixel holds and leaves the rest of the value zero. An RGBA view of a
    // pixel with three 8-bit samples copies 3 bytes and reads alpha as 0. memcpy also allows
    // pixels that are not aligned for T.
    T Read(const std::uint8_t* address) const {
        T value{};
        std::memcpy(&value, address, GetAccessor()->valueSize);
        return value;
    }

    // Replaces the whole pixel: bytes beyond T become zero, so a uint8_t view of an RGBA pixel
    // sets the first channel and clears the other three. A value wider than the pixel is cut,
    // which keeps the next pixel intact.
    void Write(std::uint8_t* address, const T& value) const {
        std::uint64_t pixelBytes = GetAccessor()->pixelBytes;
        std::memset(address, 0, pixelBytes);
        std::memcpy(address, &value, pixelBytes < sizeof(T) ? pixelBytes : sizeof(T));
    }
};

inline std::string ImageBase::Describe() const {
    // Throws for an empty view, so the image can be used below without a check.
    PixelAccessor* a = GetAccessor();
    std::string text;
    auto line = [&text](const char* label, const std::string& value) {
        text += label;
        text += value;
        text += '\n';
    };
    auto number = [](std::int64_t value) { return std::to_string(value); };
    line("IsTIFFOK: ", number(image ? 1 : 0));
    line("Image dimensions: ", number(a->width) + ", " + number(a->height));
    line("BitsPerSample: ", number(a->bitsPerSample));
    line("SamplesPerPixel: ", number(a->samplesPerPixel));
    // Starts with a double, so large sizes do not overflow 32 bits. For 100 x 50 pixels of three
    // 8-bit samples it prints 15000.000000.
    line("Size in bytes: ",
         Core::StringFormat("%f", double(a->height) * a->width * a->samplesPerPixel * (a->bitsPerSample * 0.125)));
    line("RowStride: ", number(a->rowStride));
    line("ColumnStride: ", number(a->columnStride));
    line("Compression (No compression = 1): ", number(image->GetCompression()));
    line("Orientation: ", number(image->GetOrientation()));
    line("IsTiled: ", number(image->IsTiled() ? 1 : 0));
    line("SampleFormat: ", number(image->GetSampleFormat()));
    line("IsIEEEP: ", number(image->GetSampleFormat() == 3 ? 1 : 0));
    line("IsGeoTIFF: ", number(image->IsGeoTiff() ? 1 : 0));
    Core::Ptr<ITransform> transform;
    if (image->IsGeoTiff() && image->GetTransform(transform.GetAddressOf()) && transform) {
        double scale[3] = {}, model[3] = {}, rotation[3] = {};
        transform->GetParameters(scale, model, rotation);
        auto three = [](const double* v) {
            return Core::StringFormat("%f", v[0]) + ", " + Core::StringFormat("%f", v[1]) + ", " +
                   Core::StringFormat("%f", v[2]);
        };
        line("IsExternalWorldFile: ", number(image->IsExternalWorldFile() ? 1 : 0));
        line("ModelViewCoordinates: ", three(model));
        line("PixelScale: ", three(scale));
        line("Rotation: ", three(rotation));
        line("TransformType: ", transform->GetTransformType() == 1 ? "ModelTiePoint" : "Matrix Transform");
        if (image->GetEpsg() > 0)
            line("Epsg: ", number(image->GetEpsg()));
    }
    if (image->IsTiled()) {
        auto* tiled = Core::PtrCast<ITiledTiffImage>(image);
        line("NumberOfTiles: ", number(tiled->GetNumberOfTiles()));
        line("Rows: ", number(tiled->GetRows()));
        line("Columns: ", number(tiled->GetColumns()));
        line("TileSize: ", number(tiled->GetTileByteSize()));
        line("TileRowSize: ", number(tiled->GetTileRowSize()));
        // Pixels per tile row and rows per tile.
        double pixelSize = a->bitsPerSample * 0.125 * a->samplesPerPixel;
        // A tile row of 768 bytes with 3-byte pixels is 256 pixels wide, and a tile of 196,608
        // bytes then has 256 rows. A zero divisor gives 0 instead.
        std::int64_t tileWidth = pixelSize > 0 ? static_cast<std::int64_t>(tiled->GetTileRowSize() / pixelSize) : 0;
        std::int64_t tileHeight = tiled->GetTileRowSize() > 0 ? tiled->GetTileByteSize() / tiled->GetTileRowSize() : 0;
        line("TileWidth: ", number(tileWidth));
        line("TileHeight: ", number(tileHeight));
    }
    // These lines appear only for images that also offer the newer interface.
    if (auto* image2 = dynamic_cast<ITiffImage2*>(image.GetRaw())) {
        if (image2->HasNoData())
            line("GDAL_NoData: ", Core::StringFormat("%f", image2->GetNoData()));
        // May be null, and a std::string must not be built from null.
        const char* metadata = image2->GetGdalMetadata();
        line("GDAL_Metadata: ", metadata != nullptr ? metadata : "");
        Core::Ptr<Data::Interfaces::IDateTime> date;
        // The time is printed with milliseconds, cut and not rounded: 123,456,789 nanoseconds
        // become 123.
        if (image2->HasCreationDate() && image2->GetCreationDate(date.GetAddressOf()) && date)
            line("CreationDate: ",
                 Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date->GetYear(), date->GetMonth(),
                                    date->GetDay(), date->GetHour(), date->GetMinute(), date->GetSecond(),
                                    date->GetNanosecond() / 1000000));
    }
    return text;
}

} // namespace Pixmill
