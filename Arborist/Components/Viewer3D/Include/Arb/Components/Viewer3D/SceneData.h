#pragma once

// The scene data of the 3-D viewer that needs no device: float images of the delivered
// rasters, the scattering of vegetation points over the height models, the point batches'
// conversion to scene coordinates and the loading-progress text.

#include <Arb/Components/Viewer3D/SceneMesh.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Arb::Components::impl {

// One 32-bit float per pixel, addressed by (column, row); row 0 is the northern edge.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    FloatImage() = default;
    FloatImage(int w, int h, float value = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, value) {}
    bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    float& At(int column, int row) { return pixels[static_cast<size_t>(row) * width + column]; }
    float At(int column, int row) const { return pixels[static_cast<size_t>(row) * width + column]; }
    // The pixel nearest to (column, row) inside the image; 0 for an empty image.
    float Clamped(int column, int row) const;
};

// False when every pixel is NaN or 0 (or there is none).
bool HasHeightData(const FloatImage& image);
void ReplaceNoDataWithZero(FloatImage& image);
// The mean of the pixels that hold a height (neither NaN nor 0); 0 when none does.
float MeanHeight(const FloatImage& image);

struct VegetationPoints {
    std::vector<VegetationVertex> vertices; // the first run, then the second
    int firstCount = 0;
    int secondCount = 0;
};

// Scatters vegetation points over blocks of density x density cells of the terrain.
class VegetationPlacer {
public:
    VegetationPlacer(const FloatImage& terrain, float halfWidth, float halfDepth, int density, std::mt19937& random);

    // Up to four vertices from tries at random cells of the block at (c, r) where the vegetation
    // image reaches the threshold.
    void PlaceInBlock(int c, int r, const FloatImage& vegetation, float threshold, std::vector<VegetationVertex>& out);
    // The block starts 0, d, 2d, ... while below the terrain's size minus d.
    std::vector<int> BlockStarts(int size) const;

private:
    const FloatImage& m_terrain;
    float m_halfWidth;
    float m_halfDepth;
    int m_density;
    std::mt19937& m_random;
    std::uniform_int_distribution<int> m_cell;
    std::uniform_real_distribution<float> m_fraction{0.0f, 1.0f};
};

// High vegetation (three tries at 1.3 m), then medium (three at 0.4 m) and low (two at
// 0.15 m) block by block. images: low, medium, high.
VegetationPoints PlaceVegetation(const FloatImage& terrain, const FloatImage& low, const FloatImage& medium,
                                 const FloatImage& high, float halfWidth, float halfDepth, int density,
                                 std::mt19937& random);
// Predicted high (one try at 2 m), then predicted medium (one at 0.5 m).
VegetationPoints PlacePrediction(const FloatImage& terrain, const FloatImage& medium, const FloatImage& high,
                                 float halfWidth, float halfDepth, int density, std::mt19937& random);

struct MapPoint {
    double x, y, height;
};

// Map points as scene vertices (x - originX, height, y - originY); points outside the half
// extents are dropped, those on the border kept.
std::vector<PositionVertex> ScenePoints(std::span<const MapPoint> points, double originX, double originY,
                                        float halfWidth, float halfDepth);

// Throws std::runtime_error "Height map is not available for bounding box [minX minY, maxX maxY]"
// (printf %f) when the terrain holds no heights.
void RequireHeightData(const FloatImage& terrain, float minX, float minY, float maxX, float maxY);

struct MapPoint3 {
    double x, y, z;
};

// A line object of a layer: its parts' vertices (map X, Y, height).
struct LineObject {
    std::vector<std::vector<MapPoint3>> parts;
};

// The conductor line list, two scene points per segment: each part's consecutive vertices on
// the terrain grid (columns 0..width-1, rows 0..height-1 by truncation) joined, and a segment
// that leaves the grid cut at the area's edge with its height interpolated.
std::vector<PositionVertex> ConductorSegments(std::span<const LineObject> objects, double minX, double minY,
                                              double maxX, double maxY, int terrainWidth, int terrainHeight,
                                              float halfWidth, float halfDepth);

// The power-line axis as scene points (x, height, z) in double, those outside the half
// extents dropped (the border kept).
std::vector<MapPoint3> AxisPoints(std::span<const LineObject> objects, double minX, double minY, float halfWidth,
                                  float halfDepth);

// "Naloženih {p}%" for p = 100 * count / 10, "Naloženo" from 100 %.
std::wstring ProgressText(int loadedCount);

} // namespace Arb::Components::impl
