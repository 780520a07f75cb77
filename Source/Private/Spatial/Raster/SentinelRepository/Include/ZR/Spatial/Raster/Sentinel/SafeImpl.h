/*
 * Opens a Sentinel-2 product folder in the constructor and afterwards answers from the members
 * filled there, reading band images on demand. Two layers work on that state: the overrides of the
 * interface, which report through return values and error objects, and const internal operations
 * on std::string and Core::Ptr, which throw. Getters for texts, points and the georeference hand
 * out views into the members, so those must stay unchanged once the product is in use. Only the
 * harmonized flag and the cached size are atomic.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Interfaces/ISafe.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::impl {

// One Sentinel-2 product folder, opened once: metadata, band files, quality masks and the
// georeference of the 10 m blue band. Band files are read only when an image is asked for.
class SafeImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ISafe> {
public:
    using IndexParams = ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams;
    // min x, min y, max x, max y; the empty box is (+max, +max, -max, -max).
    using Box = std::array<double, 4>;

    // Opens the product; every failure is thrown.
    explicit SafeImpl(const std::string& folder);

    // An exception from the internal operations must not leave an override; it has to be turned
    // into the error object and a false result.
    bool GetBandImage(const char* key, Pixmill::ITiffImage** out, Core::IErrorCode** error) override;
    bool GetIndexImage(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) override;
    bool GetBandImageByName(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) override;
    bool GetResampledBandImage(const char* name, std::int32_t resamplingMethod, double resolution,
                               ZR::Interfaces::IBoundingBox2d* box, Pixmill::ITiffImage** out,
                               Core::IErrorCode** error) override;
    bool GetBandOrIndexImage(const char* name, ZR::Interfaces::IBoundingBox2d* box, const IndexParams* params,
                             Pixmill::ITiffImage** out, Core::IErrorCode** error) override;
    bool GetImage(const char* name, ZR::Interfaces::IBoundingBox2d* box, std::int32_t resamplingMethod,
                  double resolution, const IndexParams* params, Pixmill::ITiffImage** out,
                  Core::IErrorCode** error) override;
    bool GetBandTransform(const char* key, Pixmill::ITransform** out, Core::IErrorCode** error) override;
    // Without an error out-parameter, false is all the caller gets, so a failure cannot be told
    // from a missing file.
    bool HasBandFile(const char* key) override;
    bool ContainsBand(const char* name) override;
    bool HasIndexFile(const char* name) override;
    bool ResolveBandName(const char* name, Data::Interfaces::IString** out) override;
    bool GetBandKeys(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    float GetIndexResolution(const char* name, Core::IErrorCode** error) override;
    bool GetIndexNames(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool GetGranuleFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    // The pointer leads into the member string. Assigning to that string after construction would
    // leave earlier callers with a dangling pointer, and the same holds for the other text
    // getters.
    const char* GetMetadataFilePath() override { return metadataFile.c_str(); }
    const char* GetMetadataText() override { return ""; }
    const char* GetIdentifier() override { return identifier.c_str(); }
    const char* GetProcessingLevel() override { return processingLevel.c_str(); }
    const char* GetProductType() override { return productType.c_str(); }
    const char* GetGenerationTime() override { return generationTime.c_str(); }
    bool GetSensingDate(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    const char* GetSpacecraftName() override { return spacecraft.c_str(); }
    const char* GetTileId() override { return tile.c_str(); }
    std::size_t GetFootprintPointCount() override { return footprint.size(); }
    // The explicit null is needed because data() of an empty vector may return a non-null pointer.
    // Read exactly GetFootprintPointCount() points from the result; growing the vector could move
    // them.
    const Geometry::Point3<double>* GetFootprintPoints() override {
        return footprint.empty() ? nullptr : footprint.data();
    }
    // Borrowed from the member; a caller that keeps it beyond the product's life needs its own
    // reference.
    ZR::Interfaces::ICrs* GetCrs() override { return crs.GetRaw(); }
    bool IsMetadataLoaded() override { return metadataLoaded; }
    // Holds its place among the virtual functions; without it GetProcessingBaseline and the
    // operations after it would move up a slot.
    std::int64_t ReservedOperation() override { return 0; }
    void GetProcessingBaseline(std::int32_t* major, std::int32_t* minor) override;
    bool IsHarmonized() override { return harmonized.load(); }
    void SetHarmonized(bool value) override { harmonized.store(value); }
    bool HarmonizeImage(const char* name, Pixmill::ITiffImage* image, Pixmill::ITiffImage** out,
                        Core::IErrorCode** error) override;
    bool GetImages(Data::Interfaces::IObjectList* names, ZR::Interfaces::IBoundingBox2d* box,
                   std::int32_t resamplingMethod, double resolution, bool harmonize, const IndexParams* params,
                   Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetImageWithOptions(const char* name, ZR::Interfaces::IBoundingBox2d* box, std::int32_t resamplingMethod,
                             double resolution, bool harmonize, const IndexParams* params, Pixmill::ITiffImage** out,
                             Core::IErrorCode** error) override;

    // Internal operations; all throw on failure.
    bool HasBandFile(const std::string& key) const;
    // A string literal on a non-const product picks the const char* overload instead, as that
    // needs no conversion to std::string. On a const product only this one can be called.
    // HasBandFile behaves the same way.
    bool ContainsBand(const std::string& name) const;
    std::string ResolveBandName(const std::string& name, std::int32_t resolution) const;
    Core::Ptr<Pixmill::ITiffImage> OpenBandImage(const std::string& key) const;
    Core::Ptr<Pixmill::ITiffImage> OpenIndexImage(const std::string& name) const;
    // The box is always passed, so "no area" has to be expressed by the empty box, recognisable by
    // min above max. Growing that box by the point (5, 7) gives (5, 7, 5, 7), with no special
    // first step.
    Core::Ptr<Pixmill::ITiffImage> GetBandImageResampled(const std::string& key, double resolution,
                                                         const Box& box) const;
    Core::Ptr<Pixmill::ITiffImage> HarmonizeValues(const std::string& name, Pixmill::ITiffImage* image) const;
    // The overrides take the parameters as a pointer, this takes a reference, so a null must be
    // replaced by an object before the call; a default IndexParams has EviG 2.5 and SaviL 0.428.
    // The harmonize argument is a copy, so SetHarmonized on another thread does not alter it
    // midway.
    std::vector<Core::Ptr<Pixmill::ITiffImage>> GetBandsOrIndices(const std::vector<std::string>& names, const Box& box,
                                                                  std::int32_t resamplingMethod, double resolution,
                                                                  bool harmonize, const IndexParams& params) const;
    std::string FindGranuleFolder() const;
    // Bytes of the product by its manifest, read once; 0 when there is no manifest.
    std::uint64_t GetProductSize();

    // The 51 band keys with a suffix, then the 6 mask keys, each group sorted.
    static const std::vector<std::string>& KnownBandKeys();

    // Read by the product container and the tests.
    const std::unordered_map<std::string, std::string>& BandFiles() const { return bandFiles; }
    const std::vector<std::string>& ImageFiles() const { return imageFiles; }
    const std::vector<std::string>& MaskFiles() const { return maskFiles; }
    // The map is const here, so operator[] is not available: use find, since at() throws for a
    // name without an entry.
    const std::unordered_map<std::string, double>& AddOffsets() const { return addOffsets; }
    const std::string& GetBaselineText() const { return baselineText; }
    const std::string& GetStartTime() const { return startTime; }
    double GetBoaScale() const { return boaScale; }
    double GetAotScale() const { return aotScale; }
    double GetWvpScale() const { return wvpScale; }
    Pixmill::ITransform* GetTransform() const { return transform.GetRaw(); }

private:
    // Private, so the object cannot live on the stack or be deleted through a SafeImpl pointer by
    // outside code; its life is governed by references.
    ~SafeImpl() override;
    // The three loading steps return nothing and so can fail only by throwing. If that happens
    // during construction, the destructor does not run, but the members already built are still
    // destroyed and release what they hold.
    void LoadMetadata();
    void BuildBandFileMap();
    void LoadGeoreference();
    // Refuses names that leave the folder, then the absolute long form of the path.
    std::string ProductFilePath(const std::string& path) const;

    // Iteration order is unspecified; code that needs a stable order of keys should go by
    // KnownBandKeys.
    std::unordered_map<std::string, std::string> bandFiles;
    std::unordered_map<std::string, std::string> indexFiles;
    std::unordered_map<std::string, double> addOffsets;
    std::vector<std::string> imageFiles;
    std::vector<std::string> maskFiles;
    std::string folder;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    std::string metadataFile;
    std::string identifier;
    std::string processingLevel;
    std::string productType;
    std::string generationTime;
    std::string startTime;
    std::string spacecraft;
    std::string tile;
    std::string baselineText;
    std::int32_t baselineMinor = 0;
    std::int32_t baselineMajor = 0;
    std::vector<Geometry::Point3<double>> footprint;
    Core::Ptr<Pixmill::ITransform> transform;
    std::atomic<bool> harmonized{true};
    // The scales start at 1.0, which leaves a value unchanged in a multiplication or a division.
    double boaScale = 1.0;
    double aotScale = 1.0;
    double wvpScale = 1.0;
    // Zero is both the starting value and the result without a manifest, so the number alone does
    // not tell whether reading has taken place. 64 bits are needed for sizes from 4294967296 bytes
    // up.
    std::atomic<std::uint64_t> size{0};
    bool metadataLoaded = false;
};

} // namespace ZR::Spatial::Raster::Sentinel::impl
