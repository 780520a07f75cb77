#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IReadStream.h>
#include <Pixmill/Interfaces.h>

#include <cstdint>

// Every function checks its out-parameters (not null, still empty) and never throws.
// Functions without an error out-parameter leave the reason of a false result as the
// calling thread's last error (Pixmill_GetLastError).

ZR_EXPORT bool CreateTiffImage(std::int32_t width, std::int32_t height, std::int32_t pixelDataType,
                               Pixmill::ITiffImage** out);
ZR_EXPORT bool OpenImageA(const char* path, Pixmill::IImage** out);
// TIFF files only.
ZR_EXPORT bool OpenTiffImageA(const char* path, Pixmill::ITiffImage** out);
ZR_EXPORT bool OpenTiffImage(const char* utf8Path, Pixmill::ITiffImage** out);
// Any image file as stored: a paletted band is its indices with the palette kept
// (ITiffImage2::GetPalette), where OpenImageA gives its colours as RGBA.
ZR_EXPORT bool Pixmill_OpenImageAsStored(const char* path, Pixmill::ITiffImage** out);
ZR_EXPORT bool ConvertImageToTiffImage(Pixmill::IImage* image, Pixmill::ITiffImage** out);
ZR_EXPORT bool CreateImageFromMemoryStream(const void* data, std::uint64_t size, Pixmill::IImage** out,
                                           Core::IErrorCode** error);
// Reads the stream (a platform stream, or any reader) to its end.
ZR_EXPORT bool Pixmill_CreateImageFromStream(Core::IReadStream* stream, Pixmill::ITiffImage** out,
                                             Core::IErrorCode** error);
ZR_EXPORT bool Pixmill_CreateMultiChannelTiffImage(std::int32_t width, std::int32_t height, std::int32_t sampleFormat,
                                                   std::int32_t samplesPerPixel, std::int32_t bitsPerSample,
                                                   Pixmill::ITiffImage** out, Core::IErrorCode** error);
// Windows are inclusive (x0..x1, y0..y1) and clipped to the image.
ZR_EXPORT bool Pixmill_CropImageLocal(Pixmill::IImage* image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                      std::int32_t y1, Pixmill::ITiffImage** out, Core::IErrorCode** error);
// The whole picture held in memory: an image that already is gives itself, one read from
// disk tile by tile (or a foreign one) an in-memory copy, so that its file may go.
ZR_EXPORT bool Pixmill_LoadImage(Pixmill::IImage* image, Pixmill::ITiffImage** out, Core::IErrorCode** error);
ZR_EXPORT bool Pixmill_ResampleImageLocal(Pixmill::IImage* image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                          std::int32_t y1, std::int32_t width, std::int32_t height,
                                          Pixmill::ITiffImage** out, Core::IErrorCode** error);
ZR_EXPORT bool CreateTransformFromParams(double pixelWidth, double pixelHeight, double originX, double originY,
                                         double rotationX, double rotationY, Pixmill::ITransform** out);
// A row-major 4 x 4 matrix from (column, row, z, 1) to (x, y, z, 1); count must be 16.
ZR_EXPORT bool CreateTransformFromMatrix4d(const double* matrix, std::int32_t count, Pixmill::ITransform** out);
// Saves an image held in memory (Pixmill_CreateMultiChannelTiffImage) as SaveToFile does,
// while `fill` fills its pixels: `fill` gets `rowsDone` and `writer` and calls
// rowsDone(writer, firstRow, endRow) from any thread once rows [firstRow, endRow) are final
// (each row once); rows reported finished may be written at once, the rest when `fill`
// returns. `fill` returns false to give the save up, the old file kept. Other images are
// filled first and then saved.
ZR_EXPORT bool Pixmill_SaveTiffImageWhileFilled(
    Pixmill::ITiffImage* image, const char* path,
    bool (*fill)(void* context, void (*rowsDone)(void* writer, std::int32_t firstRow, std::int32_t endRow),
                 void* writer),
    void* context);
// The calling thread's last error of this library, or false when there is none.
ZR_EXPORT bool Pixmill_GetLastError(Core::IErrorCode** out);
