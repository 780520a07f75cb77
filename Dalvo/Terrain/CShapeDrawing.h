#pragma once

#include <Common/CommandIds.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One shape drawn over the point cloud, in scene coordinates.
struct DrawnShape {
    std::vector<std::array<float, 3>> points;
    // ID_DRAW_POINT, ID_DRAW_POLYLINE, ID_DRAW_POLYGON, or 0 for an imported record of
    // any other shape type.
    std::int32_t kind = 0;
    std::string name = "NoName";
    // Red, green, blue.
    std::array<std::uint8_t, 3> colour{0, 0, 0};
    std::int32_t width = 1;
};

// The shapes the user draws, and their exchange with shapefiles. Scene coordinates
// are world coordinates minus the offset passed to Import and Export.
class CShapeDrawing {
public:
    CShapeDrawing() = default;

    void BeginShape(std::int32_t kind);
    // Appends a vertex to the last shape (there must be one).
    void AddPoint(float x, float y, float z);
    void RemoveLastPoint();
    void RemoveLastShape();
    void RemoveAll();
    DrawnShape& LastShape();
    std::size_t ShapeCount() const { return m_shapes.size(); }
    const std::vector<DrawnShape>& Shapes() const { return m_shapes; }

    void SetDrawing(bool drawing) { m_drawing = drawing; }
    bool IsDrawing() const { return m_drawing; }
    void ToggleVisible() { m_visible = !m_visible; }
    bool IsVisible() const { return m_visible; }

    // Set by the main frame's Color and Width commands.
    std::array<std::uint8_t, 3> m_currentColour{255, 255, 0};
    std::int32_t m_currentWidth = 1;

    // Appends the records of a shapefile (with name, color and width from its
    // attribute table when present); a file that does not open imports nothing.
    void Import(const std::string& path, float offsetX, float offsetY, float offsetZ);
    // Writes one shapefile per kind (points, polygons, polylines); with several kinds
    // the ".shp" of the path becomes "Point.shp", "Polygon.shp", "Polyline.shp".
    // Throws std::runtime_error naming the files that could not be written, after
    // writing the others.
    void Export(const std::string& path, float offsetX, float offsetY, float offsetZ) const;

private:
    std::vector<DrawnShape> m_shapes;
    bool m_visible = true;
    bool m_drawing = false;
};
