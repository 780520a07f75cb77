// Operations of the library: transforms, windows, conversion, streams and the report.
#include "PeerSupport.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Interfaces/IStream.h>

#include <gtest/gtest.h>

#include <cstring>

#include <cpl_string.h>
#include <gdal.h>

namespace {

using PixmillTesting::LastError;
using PixmillTesting::PixelsOf;

// Takes pixel size, origin and rotation in that order, which is not the order of GDAL's six
// coefficients. A failed creation is reported but still returns an empty pointer, so arguments
// must be valid.
Core::Ptr<Pixmill::ITransform> Params(double pw, double ph, double ox, double oy, double rx, double ry) {
    Core::Ptr<Pixmill::ITransform> transform;
    EXPECT_TRUE(CreateTransformFromParams(pw, ph, ox, oy, rx, ry, transform.GetAddressOf()));
    return transform;
}

// Builds the same mapping twice, from parameters and from a matrix, and holds both against GDAL in
// both directions.
TEST(Transforms, AgreeWithGdalsGeoTransform) {
    // All six coefficients are nonzero and different, so swapping any two of them would change the
    // results.
    const double gt[6] = {431234.5, 0.7, 0.05, 5712345.25, -0.03, -0.6};
    double inverse[6];
    ASSERT_TRUE(GDALInvGeoTransform(const_cast<double*>(gt), inverse));
    auto params = Params(gt[1], gt[5], gt[0], gt[3], gt[2], gt[4]);
    // Row-major 4 x 4 form of the same mapping: the first row gives x = gt[1] * column + gt[2] *
    // row + gt[0], the second gives y. The third column belongs to z, so it is zero in both.
    const double matrix[16] = {gt[1], gt[2], 0, gt[0], gt[4], gt[5], 0, gt[3], 0, 0, 1, 0, 0, 0, 0, 1};
    Core::Ptr<Pixmill::ITransform> fromMatrix;
    ASSERT_TRUE(CreateTransformFromMatrix4d(matrix, 16, fromMatrix.GetAddressOf()));
    // The type tells how the transform was made, 1 from parameters and 2 from a matrix, even
    // though both map points alike.
    EXPECT_EQ(params->GetTransformType(), 1);
    EXPECT_EQ(fromMatrix->GetTransformType(), 2);
    for (auto* transform : {params.GetRaw(), fromMatrix.GetRaw()}) {
        for (double column : {0.0, 0.5, 17.25, 1999.0})
            for (double row : {0.0, 3.5, 1234.75}) {
                double x, y, z, gx, gy;
                // For example, column 0.5 and row 3.5 give x = 431234.5 + 0.35 + 0.175 =
                // 431235.025 and y = 5712345.25 - 0.015 - 2.1 = 5712343.135.
                transform->PixelToWorld(column, row, &x, &y, &z);
                GDALApplyGeoTransform(const_cast<double*>(gt), column, row, &gx, &gy);
                EXPECT_NEAR(x, gx, 1e-9);
                EXPECT_NEAR(y, gy, 1e-9);
                EXPECT_EQ(z, 0.0);
                double c, r, gc, gr;
                transform->WorldToPixel(x, y, 0, &c, &r);
                // GDAL's inverse coefficients themselves carry ~2e-9 of rounding at these offsets.
                GDALApplyGeoTransform(inverse, x, y, &gc, &gr);
                EXPECT_NEAR(c, gc, 1e-8);
                EXPECT_NEAR(r, gr, 1e-8);
                // The round trip is held to a tighter limit than the comparison above, because
                // GDAL's inverse plays no part in it.
                EXPECT_NEAR(c, column, 1e-9);
                EXPECT_NEAR(r, row, 1e-9);
            }
    }
    Core::Ptr<Pixmill::ITransform> wrongCount;
    // The stated count decides: 12 is refused although the array holds 16 elements.
    EXPECT_FALSE(CreateTransformFromMatrix4d(matrix, 12, wrongCount.GetAddressOf()));
}

TEST(Transforms, ParametersCloneAndOrigin) {
    auto transform = Params(10, -10, 500000, 6000000, 0, 0);
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    EXPECT_EQ(scale[0], 10);
    EXPECT_EQ(scale[1], -10);
    EXPECT_EQ(model[0], 500000);
    EXPECT_EQ(model[1], 6000000);
    Core::Ptr<Pixmill::ITransform> copy;
    ASSERT_TRUE(transform->Clone(copy.GetAddressOf()));
    // The clone has its own state. With the new origin, pixel (1, 1) maps to 1 + 10 = 11 and 2 -
    // 10 = -8, and z comes from the origin, while the source still gives 500000 + 10.
    copy->SetOrigin(1, 2, 3);
    double x, y, z;
    copy->PixelToWorld(1, 1, &x, &y, &z);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, -8);
    EXPECT_EQ(z, 3);
    transform->PixelToWorld(1, 1, &x, &y, &z);
    EXPECT_EQ(x, 500010);
    // A singular transform maps nothing back.
    auto flat = Params(0, 0, 0, 0, 0, 0);
    double c, r;
    flat->WorldToPixel(1, 1, 0, &c, &r);
    EXPECT_TRUE(std::isnan(c) && std::isnan(r));
}

// SetTransform stores a copy, while GetTransform hands out the stored object itself. A caller that
// wants to change what it got without moving the image has to clone it first.
TEST(Transforms, AnImageHandsOutItsOwnTransformAndKeepsACopyOfOneSet) {
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(CreateTiffImage(4, 4, 3, image.GetAddressOf()));
    Core::Ptr<Pixmill::ITransform> none;
    // A new image has no transform, and asking for one fails instead of giving an identity.
    EXPECT_FALSE(image->GetTransform(none.GetAddressOf()));
    EXPECT_FALSE(image->HasTransform());
    EXPECT_FALSE(image->IsGeoTiff());
    auto set = Params(10, -10, 0, 0, 0, 0);
    image->SetTransform(set.GetRaw());
    set->SetOrigin(5, 5, 0); // the caller's object is not the image's
    Core::Ptr<Pixmill::ITransform> own;
    ASSERT_TRUE(image->GetTransform(own.GetAddressOf()));
    double x, y, z;
    own->PixelToWorld(0, 0, &x, &y, &z);
    EXPECT_EQ(x, 0);
    own->SetOrigin(300000, 5000000, 0); // moves the image's georeference
    Core::Ptr<Pixmill::ITransform> again;
    ASSERT_TRUE(image->GetTransform(again.GetAddressOf()));
    again->PixelToWorld(1, 1, &x, &y, &z);
    // The pixel size of the copied transform is kept and the origin is the new one: 300000 + 10
    // and 5000000 - 10.
    EXPECT_EQ(x, 300010);
    EXPECT_EQ(y, 4999990);
    // Null is a valid argument and removes the georeference.
    image->SetTransform(nullptr);
    EXPECT_FALSE(image->HasTransform());
}

// A 6 x 4 float image whose pixel (x, y) holds 10 y + x, georeferenced.
Core::Ptr<Pixmill::ITiffImage> Numbered() {
    // The wrapper goes out of scope at the end of the function; the pointer returned from GetImage
    // keeps the image itself alive.
    Pixmill::TiffImage<float> image(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.SetPixel(x, y, static_cast<float>(10 * y + x));
    // Pixel (x, y) lies at world (100 + 2 x, 200 - 2 y). The origins expected by the window tests
    // follow from this.
    image.GetImage()->SetTransform(Params(2, -2, 100, 200, 0, 0).GetRaw());
    image.GetImage()->SetEpsg(32633);
    return image.GetImage();
}

// Reads the first sample of a pixel as a float. The image must hold 32-bit floating point samples
// in memory: a tiled image gives null from GetData. Copying the bytes avoids reading them through
// a cast pointer.
float At(Pixmill::ITiffImage* image, int x, int y) {
    float value;
    std::memcpy(&value, image->GetData(x, y), 4);
    return value;
}

// The ASSERT needs a function returning void, and on failure it leaves just this helper; the
// calling test goes on. The comparison is exact, so expected origins must be representable without
// rounding.
void ExpectOrigin(Pixmill::ITiffImage* image, double x, double y) {
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(image->GetTransform(transform.GetAddressOf()));
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    EXPECT_EQ(model[0], x);
    EXPECT_EQ(model[1], y);
}

TEST(Windows, CropTakesAnInclusiveWindowClippedToTheImage) {
    auto image = Numbered();
    Core::Ptr<Pixmill::ITiffImage> crop;
    Core::Ptr<Core::IErrorCode> error;
    // The arguments are two corners, both part of the window. Columns 1 to 3 and rows 2 to 3 give
    // 3 x 2 pixels, the first holding 10 * 2 + 1 = 21 and the last 33. The origin moves by the
    // same offset, to 100 + 2 * 1 = 102 and 200 - 2 * 2 = 196.
    ASSERT_TRUE(Pixmill_CropImageLocal(image.GetRaw(), 1, 2, 3, 3, crop.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(crop->GetWidth(), 3);
    EXPECT_EQ(crop->GetHeight(), 2);
    EXPECT_EQ(At(crop.GetRaw(), 0, 0), 21.0f);
    EXPECT_EQ(At(crop.GetRaw(), 2, 1), 33.0f);
    ExpectOrigin(crop.GetRaw(), 102, 196);
    EXPECT_EQ(crop->GetEpsg(), 32633);
    // Origin and full size as the far corner: the whole image.
    Core::Ptr<Pixmill::ITiffImage> whole;
    // Column 6 and row 4 lie one past the last pixel (5, 3). Clipping brings the corner back, so
    // passing the size here does no harm.
    ASSERT_TRUE(Pixmill_CropImageLocal(image.GetRaw(), 0, 0, 6, 4, whole.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(PixelsOf(whole.GetRaw()) == PixelsOf(image.GetRaw()));
    Core::Ptr<Pixmill::ITiffImage> outside;
    // The window starts at column 7, to the right of the last column 5, so clipping leaves
    // nothing. That is an error with a message, not an empty image.
    EXPECT_FALSE(Pixmill_CropImageLocal(image.GetRaw(), 7, 0, 9, 2, outside.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetMessage(), "The window does not overlap the image");
}

TEST(Windows, ResampleShrinksByAveragingAndScalesTheTransform) {
    auto image = Numbered();
    Core::Ptr<Pixmill::ITiffImage> half;
    Core::Ptr<Core::IErrorCode> error;
    // The first four numbers are inclusive corners, the next two the output size. A window of 4 x
    // 4 pixels becomes 2 x 2, so each output pixel is the mean of a 2 x 2 block: 5.5 at the top
    // left and 27.5 at the bottom right.
    ASSERT_TRUE(Pixmill_ResampleImageLocal(image.GetRaw(), 0, 0, 3, 3, 2, 2, half.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    EXPECT_EQ(half->GetWidth(), 2);
    EXPECT_FLOAT_EQ(At(half.GetRaw(), 0, 0), (0 + 1 + 10 + 11) / 4.0f);
    EXPECT_FLOAT_EQ(At(half.GetRaw(), 1, 1), (22 + 23 + 32 + 33) / 4.0f);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(half->GetTransform(transform.GetAddressOf()));
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    // The image covers the same ground with half the pixels per side, so the pixel size grows from
    // 2 to 2 * 4 / 2 = 4 while the origin stays.
    EXPECT_EQ(scale[0], 4);
    EXPECT_EQ(scale[1], -4);
    EXPECT_EQ(model[0], 100);
    Core::Ptr<Pixmill::ITiffImage> doubled;
    // Enlarging goes through the same call: the 2 x 2 pixels from (4, 2) to (5, 3) become 4 x 4.
    // The test fixes just the outer corners, which keep the source values 24 and 35, and leaves
    // the values between them open.
    ASSERT_TRUE(
        Pixmill_ResampleImageLocal(image.GetRaw(), 4, 2, 5, 3, 4, 4, doubled.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(At(doubled.GetRaw(), 0, 0), 24.0f);
    EXPECT_EQ(At(doubled.GetRaw(), 3, 3), 35.0f);
}

TEST(Windows, CopyRegionIsStrictAndSubImageClips) {
    auto image = Numbered();
    Core::Ptr<Pixmill::ITiffImage> region;
    // Here the arguments are position and size, not two corners as in the crop. Columns 4 to 6
    // reach past the last column 5, and CopyRegion refuses the request instead of shortening it.
    EXPECT_FALSE(image->CopyRegion(4, 0, 3, 2, region.GetAddressOf()));
    EXPECT_EQ(LastError(), "The region lies outside the image");
    Core::Ptr<Pixmill::ITiffImage> sub;
    // The same width is clipped here: columns 4 to 6 become 4 to 5, and rows -1 to 0 become row 0.
    // The result is 2 x 1 pixels, and its origin follows the clipped corner: 100 + 2 * 4 = 108 and
    // 200.
    ASSERT_TRUE(image->GetSubImage(4, -1, 3, 2, sub.GetAddressOf()));
    EXPECT_EQ(sub->GetWidth(), 2);
    EXPECT_EQ(sub->GetHeight(), 1);
    EXPECT_EQ(At(sub.GetRaw(), 1, 0), 5.0f);
    ExpectOrigin(sub.GetRaw(), 108, 200);
    Core::Ptr<Pixmill::ITiffImage> empty;
    // A width of 0 leaves no pixel after clipping, which counts as a failure, and the out pointer
    // stays empty.
    EXPECT_FALSE(image->GetSubImage(2, 2, 0, 5, empty.GetAddressOf()));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(Conversion, ForeignImagesAreCopiedAndOursAreShared) {
    // Implements just the basic image interface, so the library cannot treat it as one of its own
    // images and has to read it through these methods.
    class Plain final : public Core::impl::ObjectImpl<Pixmill::IImage> {
    public:
        std::int32_t GetWidth() const override { return 3; }
        std::int32_t GetHeight() const override { return 2; }
        std::int32_t GetBitsPerSample() const override { return 8; }
        std::int32_t GetSamplesPerPixel() const override { return 4; }
        // Rows are packed without padding. Pixel (2, 1) starts at byte (1 * 3 + 2) * 4 = 20, so
        // its fourth sample is byte 23, which holds 24.
        std::uint8_t* GetData(std::int32_t x, std::int32_t y) override { return bytes + (y * 3 + x) * 4; }
        std::uint8_t bytes[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    };
    auto plain = Core::MakeObject<Plain>();
    Core::Ptr<Pixmill::ITiffImage> converted;
    ASSERT_TRUE(ConvertImageToTiffImage(plain.GetRaw(), converted.GetAddressOf()));
    // Four samples of 8 bits give pixel type 4; the library derives it from the two values the
    // foreign image reports.
    EXPECT_EQ(converted->GetPixelDataType(), 4);
    EXPECT_TRUE(PixelsOf(converted.GetRaw()) == std::vector<std::uint8_t>(plain->bytes, plain->bytes + 24));
    EXPECT_NE(dynamic_cast<Pixmill::ITiffImage2*>(converted.GetRaw()), nullptr);
    Core::Ptr<Pixmill::ITiffImage> same;
    // An image that already has the TIFF interface comes back as the same object, so a change made
    // through one pointer shows through the other.
    ASSERT_TRUE(ConvertImageToTiffImage(converted.GetRaw(), same.GetAddressOf()));
    EXPECT_EQ(same.GetRaw(), converted.GetRaw());
    // The typed wrapper accepts a foreign image too, and the last sample of the last pixel comes
    // through as its alpha.
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> view{Core::Ptr<Pixmill::IImage>(plain)};
    EXPECT_EQ(view.GetPixel(2, 1).a, 24);
    Core::Ptr<Pixmill::ITiffImage> none;
    EXPECT_FALSE(ConvertImageToTiffImage(nullptr, none.GetAddressOf()));
}

// Creation functions refuse a null out pointer and one that already holds an object.
TEST(Conversion, OutParametersAreChecked) {
    Core::Ptr<Pixmill::ITiffImage> image;
    EXPECT_FALSE(CreateTiffImage(2, 2, 1, nullptr));
    ASSERT_TRUE(CreateTiffImage(2, 2, 1, image.GetAddressOf()));
    Pixmill::ITiffImage* held = image.GetRaw();
    // Overwriting an occupied pointer would lose the reference it holds. The call therefore fails
    // and leaves the pointer as it was.
    Pixmill::ITiffImage** occupied = &held;
    EXPECT_FALSE(CreateTiffImage(2, 2, 1, occupied));
    EXPECT_EQ(held, image.GetRaw());
    Core::Ptr<Pixmill::ITiffImage> tooBig;
    // 100000 * 100000 is 10^10 pixels, more than a 32-bit integer can count. The request is
    // refused with a message that names the limit, and the pointer stays empty for the next call.
    EXPECT_FALSE(CreateTiffImage(100000, 100000, 3, tooBig.GetAddressOf()));
    EXPECT_NE(LastError().find("MaxImagePixels"), std::string::npos) << LastError();
    EXPECT_FALSE(CreateTiffImage(0, 5, 1, tooBig.GetAddressOf()));
}

TEST(Preparation, MemoryImagesArePreparedInPlace) {
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(CreateTiffImage(4, 4, 1, image.GetAddressOf()));
    auto image2 = image.Cast<Pixmill::ITiffImage2>();
    EXPECT_TRUE(image->PrepareImage());
    image->SetSampleFormat(3); // 8-bit samples cannot be floating point
    // Prepare repairs a format that does not fit the sample size instead of failing: 3 becomes 1.
    EXPECT_TRUE(image2->Prepare());
    EXPECT_EQ(image->GetSampleFormat(), 1);
    // Format 2 is possible with 8-bit samples, so Prepare has to leave it alone.
    image->SetSampleFormat(2);
    EXPECT_TRUE(image2->Prepare());
    EXPECT_EQ(image->GetSampleFormat(), 2);
}

// Bytes read through the platform stream interface.
class ByteStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    explicit ByteStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        // The count is cut to what is left: at position 90 of 100 bytes, a request for 20 copies
        // 10. At the end the result is 0 with no error set, so a caller must use the returned
        // count.
        std::uint64_t n = std::min<std::uint64_t>(count, m_bytes.size() - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    // The stream is read-only: writing reports 0 bytes, SetLength fails and CanWrite says so
    // beforehand.
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode**) override {
        m_position = position;
        return true;
    }
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_bytes.size(); }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

TEST(Streams, JpegTwoThousandBandFromAStream) {
    ZrTesting::TempFolder folder;
    auto image = Numbered();
    Core::Ptr<Pixmill::ITiffImage> band;
    // Pixel type 2 holds one 16-bit sample, which is why two bytes are copied for each pixel
    // below.
    ASSERT_TRUE(CreateTiffImage(40, 30, 2, band.GetAddressOf()));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The row stays below 100, so every pixel has its own value, and the largest, 39 * 100
            // + 29 = 3929, fits into 16 bits. A shifted or swapped pixel would be noticed.
            std::uint16_t value = static_cast<std::uint16_t>(x * 100 + y);
            std::memcpy(band->GetData(x, y), &value, 2);
        }
    band->SetTransform(Params(10, -10, 300000, 5000000, 0, 0).GetRaw());
    band->SetEpsg(32632);
    std::string tif = folder / "band.tif", jp2 = folder / "band.jp2";
    // The image goes to disk as TIFF first, because the JPEG 2000 file is made from it by the
    // gdal_translate program, which must be installed with the JP2OpenJPEG driver.
    ASSERT_TRUE(band->SaveToFile(tif.c_str()));
    // The reversible transform at quality 100 keeps the samples unchanged. Without these options
    // the exact pixel comparison below could fail on a correct reader.
    auto translated = PixmillTesting::RunCommand(
        {"gdal_translate", "-q", "-of", "JP2OpenJPEG", "-co", "REVERSIBLE=YES", "-co", "QUALITY=100", tif, jp2});
    ASSERT_EQ(translated.status, 0);
    // The decoder gets nothing but the stream, so pixels, EPSG and origin must all come out of the
    // bytes themselves.
    auto stream = Core::MakeObject<ByteStream>(PixmillTesting::ReadBytes(jp2));
    Core::Ptr<Pixmill::ITiffImage> decoded;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(Pixmill_CreateImageFromStream(stream.GetRaw(), decoded.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    EXPECT_TRUE(PixelsOf(decoded.GetRaw()) == PixelsOf(band.GetRaw()));
    EXPECT_EQ(decoded->GetEpsg(), 32632);
    ExpectOrigin(decoded.GetRaw(), 300000, 5000000);
    // A hundred equal bytes form no image. The failure has to arrive as an error object while the
    // image pointer stays empty.
    auto garbage = Core::MakeObject<ByteStream>(std::vector<std::uint8_t>(100, 0x42));
    Core::Ptr<Pixmill::ITiffImage> none;
    Core::Ptr<Core::IErrorCode> failure;
    EXPECT_FALSE(Pixmill_CreateImageFromStream(garbage.GetRaw(), none.GetAddressOf(), failure.GetAddressOf()));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(Report, DescribesAGeoreferencedImage) {
    auto image = Numbered();
    auto image2 = image.Cast<Pixmill::ITiffImage2>();
    image2->SetNoData(-1);
    Pixmill::ImageBase value{Core::Ptr<Pixmill::IImage>(image)};
    std::string text = value.Describe();
    // Each line is searched for on its own, so their order is not checked. The newline closes the
    // value, so that 1 does not match 10. The sizes follow from 6 x 4 pixels of 4 bytes: a row of
    // 24 bytes and 96 bytes in all.
    for (const char* line : {"IsTIFFOK: 1\n",
                             "Image dimensions: 6, 4\n",
                             "BitsPerSample: 32\n",
                             "SamplesPerPixel: 1\n",
                             "Size in bytes: 96.000000\n",
                             "RowStride: 24\n",
                             "ColumnStride: 4\n",
                             "Compression (No compression = 1): 1\n",
                             "Orientation: 1\n",
                             "IsTiled: 0\n",
                             "SampleFormat: 3\n",
                             "IsIEEEP: 1\n",
                             "IsGeoTIFF: 1\n",
                             "IsExternalWorldFile: 0\n",
                             "ModelViewCoordinates: 100.000000, 200.000000, 0.000000\n",
                             "PixelScale: 2.000000, -2.000000, 1.000000\n",
                             "Rotation: 0.000000, 0.000000, 0.000000\n",
                             "TransformType: ModelTiePoint\n",
                             "Epsg: 32633\n",
                             "GDAL_NoData: -1.000000\n",
                             "GDAL_Metadata: \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(TiledFiles, TiledImagesAreReadOnlyAndAnswerTheTiffInterfaces) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "big.tif";
    {
        GDALAllRegister();
        char** options = CSLSetNameValue(nullptr, "TILED", "YES");
        // The full image would take 40000 * 30000 * 4 = 4.8 billion bytes. A sparse file leaves
        // out blocks that were not written, so the test stays small and quick.
        options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
        GDALDatasetH dataset =
            GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 40000, 30000, 1, GDT_Float32, options);
        CSLDestroy(options);
        ASSERT_NE(dataset, nullptr);
        float value = 42.5f;
        // One pixel is written; the rest of the image reads as 0.
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 300, 10, 1, 1, &value, 1, 1, GDT_Float32, 0, 0),
                  CE_None);
        // The dataset must be closed before the library opens the file, since GDAL may still hold
        // the written block in its cache.
        GDALClose(dataset);
    }
    Core::Ptr<Pixmill::IImage> opened;
    ASSERT_TRUE(OpenImageA(path.c_str(), opened.GetAddressOf())) << LastError();
    auto* tiled = dynamic_cast<Pixmill::ITiledTiffImage*>(opened.GetRaw());
    ASSERT_NE(tiled, nullptr);
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(opened.GetRaw());
    ASSERT_NE(image2, nullptr);
    // A tiled image has no single buffer to point into, so callers must be ready for null here.
    EXPECT_EQ(opened->GetData(0, 0), nullptr);
    EXPECT_EQ(tiled->GetTileRowSize(), 1024);
    // Partial tiles count as whole ones: 40000 / 256 = 156.25 gives 157 columns, and 30000 rows
    // give 118, together 18526 tiles.
    EXPECT_EQ(tiled->GetColumns(), (40000 + 255) / 256);
    EXPECT_EQ(tiled->GetNumberOfTiles(), tiled->GetColumns() * tiled->GetRows());
    EXPECT_FALSE(image2->PrepareImage());

    Pixmill::TiffImage<float> view{opened};
    // Column 300 lies in the second tile column, at 300 - 256 = 44 within the tile, so this read
    // depends on both the tile index and the offset.
    EXPECT_EQ(view.GetPixel(300, 10), 42.5f);
    EXPECT_EQ(view.GetPixel(299, 10), 0.0f);
    // The wrapper reports a forbidden write by exception, not by a result. FAIL is reached if
    // nothing is thrown, and the read afterwards shows that the pixel kept its value.
    try {
        view.SetPixel(300, 10, 1.0f);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Pixels of a tiled image cannot be written!");
    }
    EXPECT_EQ(view.GetPixel(300, 10), 42.5f);
    std::string report = view.Describe();
    EXPECT_NE(report.find("IsTiled: 1\n"), std::string::npos);
    // A tile row takes 256 * 4 = 1024 bytes and a whole tile 256 * 1024 = 262144.
    EXPECT_NE(report.find("NumberOfTiles: 18526\nRows: 118\nColumns: 157\nTileSize: 262144\nTileRowSize: 1024\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("TileWidth: 256\nTileHeight: 256\n"), std::string::npos) << report;

    Core::Ptr<Pixmill::ITiffImage> tile;
    ASSERT_TRUE(tiled->ReadTile(1, 0, tile.GetAddressOf()));
    EXPECT_NE(dynamic_cast<Pixmill::ITiffImage2*>(tile.GetRaw()), nullptr);
    Core::Ptr<Pixmill::ITiffImage> missing;
    // 10000 is beyond both the 157 columns and the 118 rows, so no such tile exists.
    EXPECT_FALSE(tiled->ReadTile(10000, 0, missing.GetAddressOf()));
    // The whole image does not fit in memory.
    Core::Ptr<Pixmill::ITiffImage> whole;
    EXPECT_FALSE(image2->CopyRegion(0, 0, 40000, 30000, whole.GetAddressOf()));
    EXPECT_NE(LastError().find("is above MaxImagePixels"), std::string::npos) << LastError();
    Core::Ptr<Pixmill::ITiffImage> region;
    // A small region can be copied out of the same image. The written pixel moves to (300 - 290,
    // 10 - 5) = (10, 5), and the copy lives in memory, so it can be prepared where the tiled image
    // could not.
    ASSERT_TRUE(image2->CopyRegion(290, 5, 20, 10, region.GetAddressOf()));
    EXPECT_EQ(At(region.GetRaw(), 10, 5), 42.5f);
    EXPECT_TRUE(region->PrepareImage());
}

} // namespace
