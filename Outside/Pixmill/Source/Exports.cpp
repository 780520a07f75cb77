/*
 * Turns the image library's C++ objects and exceptions into exported functions that return a bool
 * and hand new objects back through out-parameters. Apart from Pixmill_GetLastError and the plain
 * forward in OpenTiffImage, each export puts its work in a lambda given to Run, which clears the
 * thread's last error, opens a GDAL scope if needed and turns exceptions into false. Inputs of
 * type IImage go through AsOurImage where the work needs one of the two concrete image classes,
 * and results leave through Hand. A caller whose export has no error parameter reads the reason
 * with Pixmill_GetLastError on the same thread, before its next call there.
 */
#include <Pixmill/Exports.h>

#include "Gdal.h"
#include "Limits.h"
#include "MemoryImage.h"
#include "TiledImage.h"
#include "Transform.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Pixmill;
using namespace Pixmill::impl;

namespace {

// Runs an operation for an export: a false result with the reason kept as the thread's
// last error, and stored into the error out-parameter when there is one.
// A body that makes images or transforms in memory, or saves through the writer (which
// opens a scope of its own where it calls GDAL), runs with UsesGdal false: GDAL is then
// not loaded for it.
template <bool UsesGdal = true, class F>
bool Run(Core::IErrorCode** error, F&& body) noexcept {
    // Cleared first, so that a message left by an earlier call on this thread is not reported as
    // the reason for this one.
    ClearLastError();
    try {
        // The scope lives inside the try block, so a failure while it is being set up is reported
        // like one in the body, and unwinding closes it before a handler runs.
        std::optional<GdalScope> scope;
        if constexpr (UsesGdal)
            scope.emplace();
        if (std::forward<F>(body)())
            return true;
        // A body may return false after a callee has already recorded a reason; the general text
        // is used only when there is none.
        if (GetLastErrorText().empty())
            SetLastError("The operation failed");
    } catch (const std::exception& e) {
        // An empty message would look like no error at all to Pixmill_GetLastError, which tests
        // for empty text, so a fixed text replaces it.
        SetLastError(e.what() != nullptr && *e.what() != '\0' ? e.what() : "Unknown exception");
    } catch (...) {
        SetLastError("Uncaught exception");
    }
    Core::StoreError(error, Core::ErrorCodeStandard, GetLastErrorText());
    return false;
}

// Tells whether a result may be stored: the caller must pass the address of a pointer already set
// to null. A pointer that still holds an object is refused, because overwriting it would lose the
// caller's reference.
template <class T>
bool OutIsFree(T** out) {
    return out != nullptr && *out == nullptr;
}

// Moves the reference from the smart pointer to the caller, who must release it from then on. An
// empty pointer leaves the out-parameter untouched and gives false, which Run reports as a
// failure.
template <class Interface, class T>
bool Hand(Core::Ptr<T> object, Interface** out) {
    if (!object)
        return false;
    *out = object.Detach();
    return true;
}

// A new image of the layout, zero-filled; pixel type codes of the library and the
// samples they stand for.
Core::Ptr<MemoryImageImpl> NewImage(std::int32_t width, std::int32_t height, std::int32_t samplesPerPixel,
                                    std::int32_t bitsPerSample, std::uint16_t sampleFormat) {
    ImageProperties p;
    p.width = width;
    p.height = height;
    p.samplesPerPixel = samplesPerPixel;
    p.bitsPerSample = bitsPerSample;
    p.sampleFormat = sampleFormat;
    // Derived from the sample count alone, as callers give no meaning for the samples beyond the
    // colour ones.
    p.extraSamples = DefaultExtraSamples(samplesPerPixel);
    return MemoryImageImpl::Create(std::move(p));
}

// Finds samples per pixel and bits per sample by using the code as the row number: code 5 gives 4
// samples of 16 bits. The outputs are left as they were when the code is unknown. PixelDataTypeOf
// in Gdal.cpp is the reverse mapping and must change together with this table.
bool LayoutOfType(std::int32_t type, std::int32_t& samples, std::int32_t& bits) {
    // Row 0 only fills the place of a code that does not exist. The table says nothing of integer
    // or float; CreateTiffImage decides that.
    static constexpr std::int32_t table[][2] = {{0, 0}, {1, 8},  {1, 16}, {1, 32}, {4, 8},  {4, 16}, {4, 32},
                                                {3, 8}, {3, 16}, {3, 32}, {1, 64}, {3, 64}, {4, 64}};
    // The bound must follow the last row of the table, since the code is used as an index straight
    // after.
    if (type < 1 || type > 12)
        return false;
    samples = table[type][0];
    bits = table[type][1];
    return true;
}

// Any image as one of ours: a foreign image is copied through its pixel rows.
Core::Ptr<ITiffImage> AsOurImage(IImage* image) {
    Core::CheckNotNull(image);
    // Being an ITiffImage is not enough: another class may implement that interface, and callers
    // such as Pixmill_ResampleImageLocal rely on getting exactly one of these two classes.
    if (auto* tiff = dynamic_cast<ITiffImage*>(image))
        if (dynamic_cast<MemoryImageImpl*>(tiff) != nullptr || dynamic_cast<TiledImageImpl*>(tiff) != nullptr)
            return Core::Ptr<ITiffImage>(tiff);
    std::int32_t width = image->GetWidth(), height = image->GetHeight();
    std::int32_t samples = image->GetSamplesPerPixel(), bits = image->GetBitsPerSample();
    // The sizes come from a foreign object, so they are checked before memory is reserved for the
    // copy.
    CheckWholeImage(width, height, samples, bits);
    // A plain IImage cannot tell its sample format, so its samples are taken as unsigned integers
    // (1).
    std::uint16_t format = 1;
    if (auto* tiff = dynamic_cast<ITiffImage*>(image))
        format = tiff->GetSampleFormat();
    auto copy = NewImage(width, height, samples, bits, format);
    std::uint64_t rowBytes = copy->Properties().RowBytes();
    for (std::int32_t y = 0; y < height; ++y) {
        // Each row is asked for separately, so the foreign image need not keep its rows next to
        // each other. A row must hold at least rowBytes bytes.
        const std::uint8_t* row = image->GetData(0, y);
        if (row == nullptr)
            throw std::runtime_error("The image's pixels are not accessible");
        std::memcpy(copy->Pixels() + static_cast<std::uint64_t>(y) * rowBytes, row, rowBytes);
    }
    // Only the TIFF interface carries a transform, an EPSG code and a compression; for a plain
    // IImage the copy keeps its defaults.
    if (auto* tiff = dynamic_cast<ITiffImage*>(image)) {
        Core::Ptr<ITransform> transform;
        if (tiff->GetTransform(transform.GetAddressOf()))
            copy->SetTransform(transform.GetRaw());
        copy->SetEpsg(tiff->GetEpsg());
        copy->SetCompression(tiff->GetCompression());
    }
    return copy;
}

// Decodes bytes held in memory through a private in-memory file of GDAL.
Core::Ptr<ITiffImage2> DecodeBytes(const void* data, std::uint64_t size) {
    if (data == nullptr || size == 0)
        throw std::runtime_error("No image data");
    // The in-memory file system is shared by the whole process, so each call takes a new number;
    // two threads decoding at once get different names.
    static std::atomic<std::uint64_t> counter{0};
    std::string name = Core::StringFormat("/vsimem/pixmill/%llu.img", static_cast<unsigned long long>(++counter));
    // FALSE leaves the buffer with the caller: GDAL reads it in place and does not free it, so the
    // bytes must stay alive and unchanged until the name is unlinked. The const_cast is there only
    // because the GDAL function takes a non-const pointer.
    VSILFILE* file = gdal::VSIFileFromMemBuffer(name.c_str(), static_cast<GByte*>(const_cast<void*>(data)),
                                                static_cast<vsi_l_offset>(size), FALSE);
    if (file == nullptr)
        throw std::runtime_error("Cannot read the image data");
    // Closing the handle does not remove the file; ReadImage opens it again by name.
    gdal::VSIFCloseL(file);
    try {
        auto image = ReadImage(name, false, false, true);
        gdal::VSIUnlink(name.c_str());
        return image;
    } catch (...) {
        // The name is removed on failure too, otherwise it would go on pointing at a buffer the
        // caller is about to release.
        gdal::VSIUnlink(name.c_str());
        throw;
    }
}

// Clips an inclusive window to the image; false when nothing remains.
bool ClipWindow(IImage* image, std::int32_t& x0, std::int32_t& y0, std::int32_t& x1, std::int32_t& y1) {
    // For an image 100 pixels wide, columns -5 to 120 become 0 to 99, while 100 to 120 become 100
    // to 99, which is empty and gives false. The arguments are changed even then.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image->GetWidth() - 1);
    y1 = std::min(y1, image->GetHeight() - 1);
    return x0 <= x1 && y0 <= y1;
}

} // namespace

ZR_EXPORT bool CreateTiffImage(std::int32_t width, std::int32_t height, std::int32_t pixelDataType, ITiffImage** out) {
    return Run<false>(nullptr, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        std::int32_t samples = 0, bits = 0;
        if (!LayoutOfType(pixelDataType, samples, bits))
            throw std::runtime_error(Core::StringFormat("Unsupported pixel data type %d", pixelDataType));
        // Codes 3 and 10, a single sample of 32 or 64 bits, mean floating point (3); all other
        // codes mean unsigned integers (1), including those with 3 or 4 samples of 32 or 64 bits.
        std::uint16_t format = (pixelDataType == 3 || pixelDataType == 10) ? 3 : 1;
        return Hand(NewImage(width, height, samples, bits, format), out);
    });
}

ZR_EXPORT bool OpenImageA(const char* path, IImage** out) {
    return Run(nullptr, [&] {
        // The path is tested here because ReadImage is handed it directly; the lambda runs inside
        // Run, so a bad argument becomes an ordinary failure with a message.
        if (!OutIsFree(out) || path == nullptr)
            throw std::runtime_error("Invalid argument");
        return Hand(ReadImage(path, false, true, false), out);
    });
}

ZR_EXPORT bool OpenTiffImageA(const char* path, ITiffImage** out) {
    return Run(nullptr, [&] {
        if (!OutIsFree(out) || path == nullptr)
            throw std::runtime_error("Invalid argument");
        return Hand(ReadImage(path, true, true, false), out);
    });
}

// Same behaviour as OpenTiffImageA, including its checks and its last error.
ZR_EXPORT bool OpenTiffImage(const char* utf8Path, ITiffImage** out) { return OpenTiffImageA(utf8Path, out); }

ZR_EXPORT bool Pixmill_OpenImageAsStored(const char* path, ITiffImage** out) {
    return Run(nullptr, [&] {
        if (!OutIsFree(out) || path == nullptr)
            throw std::runtime_error("Invalid argument");
        return Hand(ReadImage(path, false, true, false, true), out);
    });
}

ZR_EXPORT bool ConvertImageToTiffImage(IImage* image, ITiffImage** out) {
    return Run(nullptr, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        // An image that already has the TIFF interface is handed back as the same object, whatever
        // class implements it, so changes made through one pointer show through the other. A null
        // image fails this cast and reaches the null check in AsOurImage.
        if (auto* tiff = dynamic_cast<ITiffImage*>(image))
            return Hand(Core::Ptr<ITiffImage>(tiff), out);
        return Hand(AsOurImage(image), out);
    });
}

ZR_EXPORT bool CreateImageFromMemoryStream(const void* data, std::uint64_t size, IImage** out,
                                           Core::IErrorCode** error) {
    return Run(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        // The caller's bytes are read in place and need to stay valid only until this call
        // returns.
        return Hand(DecodeBytes(data, size), out);
    });
}

ZR_EXPORT bool Pixmill_CreateImageFromStream(Core::IReadStream* stream, ITiffImage** out, Core::IErrorCode** error) {
    return Run(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        Core::CheckNotNull(stream);
        std::vector<std::uint8_t> bytes;
        // The buffer grows by 1 MiB (1048576 bytes) for each read, as the stream's length is not
        // known beforehand.
        constexpr std::uint64_t piece = 1 << 20;
        for (;;) {
            // Equivalent to testing whether the bytes so far exceed the limit. It runs before the
            // next piece is added, so an endless stream is stopped at most one piece above the
            // limit.
            if (bytes.size() + piece > Limits::MaxEncodedBytes + piece)
                throw std::runtime_error(Core::StringFormat("Stream is above MaxEncodedBytes (%llu)",
                                                            static_cast<unsigned long long>(Limits::MaxEncodedBytes)));
            std::size_t used = bytes.size();
            bytes.resize(used + piece);
            Core::Ptr<Core::IErrorCode> readError;
            std::uint64_t read = stream->Read(bytes.data() + used, piece, readError.GetAddressOf());
            // A failed read is recognised by the error object and not by the count, so it is
            // tested before the count is used.
            if (readError)
                throw std::runtime_error(std::string(readError->GetMessage(), readError->GetLength()));
            // A read may return less than was asked for; the buffer is cut back so that the next
            // piece follows without a gap. The count is capped at the piece, the room that was
            // really there.
            bytes.resize(used + static_cast<std::size_t>(std::min(read, piece)));
            // Only a read of zero bytes ends the loop; a short read does not.
            if (read == 0)
                break;
        }
        if (bytes.size() > Limits::MaxEncodedBytes)
            throw std::runtime_error(Core::StringFormat("Stream is above MaxEncodedBytes (%llu)",
                                                        static_cast<unsigned long long>(Limits::MaxEncodedBytes)));
        return Hand(DecodeBytes(bytes.data(), bytes.size()), out);
    });
}

ZR_EXPORT bool Pixmill_CreateMultiChannelTiffImage(std::int32_t width, std::int32_t height, std::int32_t sampleFormat,
                                                   std::int32_t samplesPerPixel, std::int32_t bitsPerSample,
                                                   ITiffImage** out, Core::IErrorCode** error) {
    return Run<false>(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        // The numbers are those of the TIFF SampleFormat tag: 1 unsigned, 2 signed, 3 floating
        // point.
        if (sampleFormat < 1 || sampleFormat > 3)
            throw std::runtime_error(Core::StringFormat("Unsupported sample format %d", sampleFormat));
        if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32 && bitsPerSample != 64)
            throw std::runtime_error(Core::StringFormat("Unsupported bits per sample %d", bitsPerSample));
        return Hand(NewImage(width, height, samplesPerPixel, bitsPerSample, static_cast<std::uint16_t>(sampleFormat)),
                    out);
    });
}

ZR_EXPORT bool Pixmill_CropImageLocal(IImage* image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                      ITiffImage** out, Core::IErrorCode** error) {
    return Run(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        // A foreign image is copied whole before the window is cut, so a small crop of one costs
        // as much as the full image.
        Core::Ptr<ITiffImage> source = AsOurImage(image);
        if (!ClipWindow(source.GetRaw(), x0, y0, x1, y1))
            throw std::runtime_error("The window does not overlap the image");
        Core::Ptr<ITiffImage> copy;
        // The window includes its last column and row, hence the + 1: columns 10 to 19 are 10
        // pixels. On false, Run reports the reason CopyRegion recorded, or its general text.
        if (!source->CopyRegion(x0, y0, x1 - x0 + 1, y1 - y0 + 1, copy.GetAddressOf()))
            return false;
        return Hand(std::move(copy), out);
    });
}

ZR_EXPORT bool Pixmill_LoadImage(IImage* image, ITiffImage** out, Core::IErrorCode** error) {
    return Run(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        Core::Ptr<ITiffImage> source = AsOurImage(image);
        // Pixels already in memory are not copied again: the caller gets the same object for an
        // image of this library, and the fresh copy made by AsOurImage for a foreign one.
        if (dynamic_cast<MemoryImageImpl*>(source.GetRaw()) != nullptr)
            return Hand(std::move(source), out);
        Core::Ptr<ITiffImage> copy;
        // What remains is a tiled image, whose full area is read into a new image.
        if (!source->CopyRegion(0, 0, source->GetWidth(), source->GetHeight(), copy.GetAddressOf()))
            return false;
        return Hand(std::move(copy), out);
    });
}

ZR_EXPORT bool Pixmill_ResampleImageLocal(IImage* image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                          std::int32_t y1, std::int32_t width, std::int32_t height, ITiffImage** out,
                                          Core::IErrorCode** error) {
    return Run(error, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        Core::Ptr<ITiffImage> source = AsOurImage(image);
        if (!ClipWindow(source.GetRaw(), x0, y0, x1, y1))
            throw std::runtime_error("The window does not overlap the image");
        std::int32_t windowWidth = x1 - x0 + 1, windowHeight = y1 - y0 + 1;
        const ImageProperties* props = nullptr;
        auto* memory = dynamic_cast<MemoryImageImpl*>(source.GetRaw());
        auto* tiled = dynamic_cast<TiledImageImpl*>(source.GetRaw());
        // AsOurImage returns one of two classes, so when the image is not a memory image the tiled
        // pointer is set. A third class accepted there would need a branch here.
        props = memory != nullptr ? &memory->Properties() : &tiled->Properties();
        // This checks the requested output size, not the source. It must come before the divisions
        // below, since it refuses a width or height of zero.
        CheckWholeImage(width, height, props->samplesPerPixel, props->bitsPerSample);
        // The last two arguments are source pixels per output pixel: a window 200 wide resampled
        // to 50 gives 4.0. The pixels start uninitialised, which is acceptable because the read
        // below fills the whole result.
        auto result = MemoryImageImpl::CreateUninitialised(
            props->ForWindow(x0, y0, width, height, double(windowWidth) / width, double(windowHeight) / height));
        // Shrinking averages the covered pixels; enlarging repeats the nearest one.
        GDALRIOResampleAlg algorithm =
            (width < windowWidth || height < windowHeight) ? GRIORA_Average : GRIORA_NearestNeighbour;
        if (memory != nullptr) {
            // GDAL resamples from datasets, so the pixels in memory are presented as one. The
            // source must outlive the wrapper.
            DatasetPtr wrapped = WrapPixels(*props, memory->Pixels());
            // The no-data value is set on each band so that averaging leaves such pixels out
            // instead of mixing them into their neighbours.
            if (props->noData)
                for (int i = 1; i <= props->samplesPerPixel; ++i)
                    gdal::GDALSetRasterNoDataValue(gdal::GDALGetRasterBand(wrapped.get(), i), *props->noData);
            // The data type is taken from the first band, so samples are delivered in the type
            // they are stored in.
            ReadDatasetWindow(wrapped.get(), gdal::GDALGetRasterDataType(gdal::GDALGetRasterBand(wrapped.get(), 1)),
                              props->samplesPerPixel, x0, y0, windowWidth, windowHeight, result->Pixels(), width,
                              height, static_cast<std::int64_t>(result->Properties().RowBytes()), algorithm);
        } else {
            tiled->ReadWindow(x0, y0, windowWidth, windowHeight, *result, algorithm);
        }
        return Hand(std::move(result), out);
    });
}

ZR_EXPORT bool CreateTransformFromParams(double pixelWidth, double pixelHeight, double originX, double originY,
                                         double rotationX, double rotationY, ITransform** out) {
    return Run<false>(nullptr, [&] {
        if (!OutIsFree(out))
            throw std::runtime_error("Invalid out-parameter");
        return Hand(TransformImpl::FromParams(pixelWidth, pixelHeight, originX, originY, rotationX, rotationY), out);
    });
}

ZR_EXPORT bool CreateTransformFromMatrix4d(const double* matrix, std::int32_t count, ITransform** out) {
    return Run<false>(nullptr, [&] {
        // The count guards the read of a 4 x 4 matrix from a bare pointer, which carries no length
        // of its own.
        if (!OutIsFree(out) || matrix == nullptr || count != 16)
            throw std::runtime_error("A transform matrix needs 16 values");
        return Hand(TransformImpl::FromMatrix(matrix), out);
    });
}

// Saves an image while the caller's function is still producing its pixels. The function receives
// a callback and an opaque writer, and reports finished rows by calling the callback with that
// writer. The writer points at an object owned by the save in progress, so it must not be used
// after the function returns.
ZR_EXPORT bool Pixmill_SaveTiffImageWhileFilled(
    ITiffImage* image, const char* path,
    bool (*fill)(void* context, void (*rowsDone)(void* writer, std::int32_t firstRow, std::int32_t endRow),
                 void* writer),
    void* context) {
    return Run<false>(nullptr, [&] {
        if (image == nullptr || fill == nullptr)
            throw std::runtime_error("Invalid argument");
        auto* memory = dynamic_cast<MemoryImageImpl*>(image);
        // Only a memory image can be saved during filling. For another class the function runs to
        // its end with a callback that does nothing and a null writer, and the ordinary save
        // follows; if it returns false, no save is started.
        if (memory == nullptr) {
            if (!fill(
                    context, [](void*, std::int32_t, std::int32_t) {}, nullptr))
                throw std::runtime_error("The image was not filled: nothing was saved");
            return image->SaveToFile(path);
        }
        return memory->SaveWhileFilled(path, [&](const RowsDone& rowsDone) {
            return fill(
                context,
                [](void* writer, std::int32_t firstRow, std::int32_t endRow) {
                    (*static_cast<const RowsDone*>(writer))(firstRow, endRow);
                },
                const_cast<RowsDone*>(&rowsDone));
        });
    });
}

// Does not go through Run, which would clear the very text it is meant to return. The text is
// kept, so it can be read again until the next export on this thread clears it. False means there
// was nothing to report or no free place to store it.
ZR_EXPORT bool Pixmill_GetLastError(Core::IErrorCode** out) {
    if (out == nullptr || *out != nullptr || GetLastErrorText().empty())
        return false;
    Core::StoreError(out, Core::ErrorCodeStandard, GetLastErrorText());
    return *out != nullptr;
}
