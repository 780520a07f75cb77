/*
 * Moves layers between text files and memory and lets a Python script compare results with GEOS.
 * ReadLayer builds a polygon layer from a file, parsing each ring with ParseRing. Judge takes the
 * result of an operation, has WriteResult store it as WKT, passes that file and the two input
 * files to the script through RunFamilyScript, and checks the figures in the script's report.
 * Failures on this path are mostly gtest expectations, so a test runs on after them.
 */
#pragma once

// Layers in the text files of the overlay scripts (Testing/Data/Overlay) and results
// written for them.

#include "OverlayTestSupport.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace OverlayTest {

// Points are separated by commas and their x, y and z by blanks: "0 0 1,10 0 1" gives two points
// at height 1. Nothing closes the ring here, so the text has to repeat the first point.
inline Ring ParseRing(const std::string& text) {
    Ring ring;
    std::istringstream points(text);
    std::string point;
    while (std::getline(points, point, ',')) {
        std::istringstream values(point);
        Point p;
        values >> p.x >> p.y >> p.z;
        ring.push_back(p);
    }
    return ring;
}

// A layer file of the script: consecutive lines with one id are one shape's polygons.
inline Core::Ptr<ShapeLayerImpl> ReadLayer(const std::string& path, const char* name, bool degrees) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName(name);
    layer->SetLayerKind(name);
    // EPSG 4326 is longitude and latitude in degrees; without the flag the layer gets no
    // coordinate system here.
    if (degrees) {
        Core::Ptr<ZR::Interfaces::IEpsg> epsg;
        Core::Ptr<ZR::Interfaces::ICrs> crs;
        EXPECT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf()));
        EXPECT_TRUE(epsg->CreateCrs(4326, crs.GetAddressOf()));
        layer->SetSourceCrs(crs.GetRaw());
    }
    auto* id = layer->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    layer->BeginShapeInsertion();
    std::ifstream in(path);
    std::string line;
    // Stands for no shape yet. The first id in the file must differ from it, so that the first
    // line starts a shape.
    std::int64_t last = -1;
    ShapeObjectImpl* shape = nullptr;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, ';');
        // A line is an id, an outer ring and then its holes, separated by semicolons. An id that
        // is not a number, or a blank line, makes stoll throw.
        const std::int64_t ident = std::stoll(field);
        std::vector<Ring> rings;
        while (std::getline(fields, field, ';'))
            rings.push_back(ParseRing(field));
        // Only the line before is compared: ids 4, 4, 5 make two shapes, while 4, 5, 4 make three.
        if (ident != last) {
            ZR::Spatial::Shape::impl::PolygonDescription description{rings[0], {}};
            for (std::size_t h = 1; h < rings.size(); ++h)
                description.Holes.emplace_back(rings[h]);
            shape = layer->InsertShapeObject(description);
            shape->SetAttributeValue(id, ::Data::Variant(ident), false);
            last = ident;
            continue;
        }
        // A further polygon of the same shape goes straight into its parts, outer ring first and
        // then its holes with their mark. This bypasses InsertShapeObject, hence the call to
        // MarkModified.
        shape->Parts.emplace_back(rings[0]);
        for (std::size_t h = 1; h < rings.size(); ++h)
            shape->Parts.emplace_back(rings[h]).MarkHole(1);
        layer->MarkModified();
    }
    layer->EndShapeInsertion();
    return layer;
}

// Every polygon of the layer as "key;WKT", the key of shape i as key(i) gives it (its index
// without one).
inline std::string WriteResult(ShapeLayerImpl& layer, const std::filesystem::path& path,
                               const std::function<std::string(std::int32_t)>& key = {}) {
    std::ofstream out(path);
    // 17 significant digits bring a double back from text unchanged.
    out.precision(17);
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(layer.GetShapeObject(i))) {
            auto ring = [&](std::span<const Point> r) {
                out << '(';
                for (std::size_t k = 0; k < r.size(); ++k)
                    out << (k ? "," : "") << r[k].x << ' ' << r[k].y;
                out << ')';
            };
            // A shape of several polygons writes one line for each, all with the same key. Heights
            // are not written.
            out << (key ? key(i) : std::to_string(i)) << ";POLYGON(";
            ring(polygon.outer);
            for (const auto& hole : polygon.holes) {
                out << ',';
                ring(hole);
            }
            out << ")\n";
        }
    // The stream is closed on return, so the file is complete before the caller hands it on.
    return path.string();
}

// family_layers.py (Testing/Data/Overlay) with the arguments; its output.
inline std::string RunFamilyScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", std::string(ZR_OVERLAY_TEST_DATA) + "/family_layers.py"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = ZrTesting::RunCommand(command);
    // A failed run is recorded with the script's output, which is returned all the same.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The result judged by the script against GEOS's answer for the operation.
inline void Judge(
    const std::string& operation, ShapeLayerImpl& result, const std::filesystem::path& folder, const std::string& a,
    const std::string& b, const std::string& distance = "0",
    const std::function<std::string(std::int32_t)>& key = [](std::int32_t) { return std::string("0"); }) {
    SCOPED_TRACE(operation);
    // The file is named after the operation, so judging one twice in a folder replaces the earlier
    // file. The default key puts all polygons under "0".
    const std::string written = WriteResult(result, folder / (operation + ".txt"), key);
    std::istringstream report(RunFamilyScript({"judge", operation, written, a, b, distance}));
    std::string word;
    // A report that ends early leaves the counts it did not reach at -1, which fails the checks
    // for 0.
    int invalid = -1, joined = -1, split = -1;
    double overlap = -1.0, ours = 0.0, theirs = 0.0, tolerance = 0.0;
    // The report alternates labels, read into word and ignored, with figures, so the order here
    // must match the script's.
    report >> word >> invalid >> word >> overlap >> word >> ours >> theirs >> tolerance >> word >> joined >> word >>
        split;
    const std::string reasons((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_EQ(invalid, 0) << reasons;
    // The script supplies the tolerance, which bounds both the overlap and the difference between
    // the two results.
    EXPECT_LE(overlap, tolerance) << reasons;
    EXPECT_NEAR(ours, theirs, tolerance) << reasons;
    EXPECT_EQ(joined, 0) << reasons;
    EXPECT_EQ(split, 0) << reasons;
}

} // namespace OverlayTest
