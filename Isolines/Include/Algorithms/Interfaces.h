#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Pixmill {
struct ITiffImage;
}

namespace Algorithms {

// Contour paths: a flat list of world points (x, y, z) and one record per path.
struct ZR_INTERFACE IIsopathsResult : Core::IObject {
    virtual std::uint64_t GetPathCount() const = 0;
    virtual bool CopyPoints(std::uint64_t firstPath, std::uint64_t pathCount, double* destination) const = 0;
    virtual std::uint64_t GetPointCount(std::uint64_t first, std::uint64_t last) const = 0;
    virtual std::int64_t GetPathId(std::uint64_t index) const = 0;
    virtual std::uint64_t GetPathFirstPoint(std::uint64_t index) const = 0;
    virtual std::uint64_t GetPathPointCount(std::uint64_t index) const = 0;
    virtual double GetPathLow(std::uint64_t index) const = 0;
    virtual double GetPathHigh(std::uint64_t index) const = 0;
};

// Contours of the regions whose values lie in [low, high], appended to the result.
// - Contours run through the midpoints of pixel edges, with the band on their left
//   (y downwards): outer boundaries counter-clockwise on the screen, holes clockwise.
// - Band pixels that touch only at a corner belong to separate regions (the band is
//   4-connected, the rest 8-connected; skimage's find_contours with
//   fully_connected="low" draws the same rings). A band pixel whose four diagonal
//   neighbours are in the band and whose side neighbours are not is a ring of its own.
// - There is no nodata value: every pixel counts by its value, and a NaN pixel is never
//   in the band. Callers mask nodata first (set it to NaN, or to a value outside the
//   band), or rings are drawn around nodata holes.
struct ZR_INTERFACE IIsolines : Core::IObject {
    virtual bool ComputeWindow(Pixmill::ITiffImage* image, double low, double high, std::int32_t minX,
                               std::int32_t minY, std::int32_t maxX, std::int32_t maxY, Core::IErrorCode** error) = 0;
    virtual bool Compute(Pixmill::ITiffImage* image, double low, double high, Core::IErrorCode** error) = 0;
    virtual bool ComputeAtLeast(Pixmill::ITiffImage* image, double low, Core::IErrorCode** error) = 0;
    // Lent, without a reference.
    virtual IIsopathsResult* GetResult() = 0;
    virtual void ClearResult() = 0;
};

// Row-major matrix of doubles.
struct ZR_INTERFACE IMatrix : Core::IObject {
    virtual std::uint32_t GetRowCount() const = 0;
    virtual std::uint32_t GetColumnCount() const = 0;
    virtual bool CopyTo(double* destination, std::uint64_t count) const = 0;
    virtual bool CopyFrom(const double* source, std::uint64_t count) = 0;
    virtual void AcquireData(double** out) = 0;
    virtual void ReleaseData(double** pointer) = 0;
    virtual double* GetData() = 0;
    virtual void Resize(std::uint32_t rows, std::uint32_t columns) = 0;
    virtual void Clone(IMatrix** out) const = 0;
    // Every value x becomes (x - a) / (b - a).
    virtual void Rescale(double a, double b) = 0;
    virtual double GetMinimum() const = 0;
    virtual double GetMaximum() const = 0;
};

// Grey levels 0 .. n - 1 from ascending limits.
struct ZR_INTERFACE IQuantizer : Core::IObject {
    virtual std::uint32_t Quantize(double value) const = 0;
    virtual std::uint32_t GetLimitCount() const = 0;
    virtual double GetLimit(std::int32_t index) const = 0;
    virtual bool AddLimit(double value) = 0;
    virtual void ClearLimits() = 0;
    virtual void SetUniformLimits(double min, double max, std::int32_t count) = 0;
    virtual void LearnLimits(IMatrix* matrix, std::int32_t minimumOccurrences, std::int32_t maximumLevels) = 0;
};

// Grey-level co-occurrence analysis of an image matrix.
//
// The features keep these conventions, which differ from the textbook ones (and from
// skimage's graycoprops) where stated:
// - The matrix is read as held, never renormalised. ComputeForWindow divides the counts
//   by a pair-count estimate of the whole image, not by the window's pair count: R (C - d)
//   at 0 degrees, C (R - d) at 90, R (C - d / sqrt 2) - d / sqrt 2 at 45 and 135. At 45 and
//   135 degrees this is not the exact count (R - d)(C - d), so even over the whole image
//   those matrices sum to slightly less than 1 (0.96 for a 32 x 32 image).
// - The sum and difference distributions count the main diagonal twice: p+(2i) and p-(0)
//   take p(i, i) two times. Sum average, sum entropy and difference entropy inherit this
//   (difference entropy may be negative).
// - Entropy (feature 4) is in bits (log2); sum and difference entropy (8, 9) are in nats.
// The other features (angular second moment, contrast, homogeneity, correlation,
// difference average, dissimilarity) are the textbook ones applied to the matrix as held.
struct ZR_INTERFACE ICooccurrenceAnalysis : Core::IObject {
    virtual IMatrix* GetCooccurrenceMatrix() = 0;
    virtual IMatrix* GetImage() = 0;
    virtual IQuantizer* GetQuantizer() = 0;
    virtual double GetDistance() const = 0;
    virtual double GetAngularSecondMoment() = 0;
    virtual double GetContrast() = 0;
    virtual double GetHomogeneity() = 0;
    virtual double GetEntropy() = 0;
    virtual double GetCorrelation() = 0;
    virtual double GetSumAverage() = 0;
    virtual double GetDifferenceAverage() = 0;
    virtual double GetSumEntropy() = 0;
    virtual double GetDifferenceEntropy() = 0;
    virtual double GetDissimilarity() = 0;
    virtual void SetImage(IMatrix* image) = 0;
    virtual void SetQuantizer(IQuantizer* quantizer) = 0;
    virtual bool SetCooccurrenceMatrix(IMatrix* matrix) = 0;
    virtual void Reserved() = 0;
    virtual bool ComputeForWindow(std::int32_t angle, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                                  std::int32_t col1) = 0;
    virtual bool ComputeForWindowInvariant(std::int32_t type, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                                           std::int32_t col1) = 0;
    virtual void SetLevelCount(std::int32_t levelCount) = 0;
};

// Co-occurrence feature images of a raster: features 1 to 10 of every position of a
// square window of 2 * |radius| + 1 pixels. Mode 0 analyses the direction given by
// angle, mode 1 the four directions combined by type 0 to 3.
struct ZR_INTERFACE IFeatureExtraction : Core::IObject {
    // The image stored under the feature number by ComputeFeatures, with a reference for the caller.
    virtual bool GetFeatureImage(std::uint32_t feature, Pixmill::ITiffImage** out) = 0;
    // Grey levels of the next computation (64 at first).
    virtual void SetGreyLevelCount(std::int32_t count) = 0;
    virtual bool ComputeFeatures(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                                 std::int32_t radius) = 0;
    virtual bool ComputeFeature(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                                std::int32_t feature, std::int32_t radius, Pixmill::ITiffImage** out) = 0;
};

} // namespace Algorithms
