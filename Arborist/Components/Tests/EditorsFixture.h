#pragma once

// The map editors' fixture over the operator database on the fixture's PostgreSQL: the tables
// "Chm", "Dtm" and "Clearances" of schema dbo, and the Tarsel stand-in whose terrain is a GeoTIFF
// that GDAL reads the same way.

#include "OperatorDatabaseTest.h"

#include <Arb/Components/Editors/ChmEditorComponent.h>
#include <Data/Variant.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace EditorTests {

using Arb::Components::impl::ChmEditorComponentImpl;
using ComponentTests::MessageBoxes;
using ComponentTests::Square;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace fs = std::filesystem;

inline constexpr const char* ServicePassword = "Vq7mPz2kLs9xNd4r";

// The view every test looks at; the rows outside it are not loaded.
inline const Geometry::BoundingBox<Geometry::Point2<double>> View{{395000.0, 107000.0}, {400000.0, 109000.0}};

class EditorsPostgres : public ComponentTests::OperatorDatabaseTest {
protected:
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        StartServers();
    }
    static void StartServers() {
        OperatorDatabaseTest::StartServers("editors");
        if (Server == nullptr)
            return;
        // The terrain: z = 300 + 0.01 (x - 396000) - 0.02 (y - 108000) at 1 m pixels.
        fs::create_directories(Server->Root() / "rasters");
        const auto made =
            ZrTesting::RunPython(R"(
import sys, numpy
from osgeo import gdal, osr
x0, y0, n = 395900.0, 108100.0, 200
cx = x0 + 0.5 + numpy.arange(n)
cy = y0 - 0.5 - numpy.arange(n)
grid = 300 + 0.01 * (cx[None, :] - 396000) - 0.02 * (cy[:, None] - 108000)
data = gdal.GetDriverByName("GTiff").Create(sys.argv[1], n, n, 1, gdal.GDT_Float32)
data.SetGeoTransform((x0, 1.0, 0.0, y0, 0.0, -1.0))
srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)
data.SetProjection(srs.ExportToWkt())
data.GetRasterBand(1).WriteArray(grid.astype(numpy.float32))
data = None
)",
                                 {(Server->Root() / "rasters" / "Dtm.tif").string()}, {std::nullopt, true});
        if (made.status != 0)
            ADD_FAILURE() << made.output;
    }

    void SetUp() override {
        OperatorDatabaseTest::SetUp();
        if (!Ready())
            return;
        NewSchema(R"(CREATE TABLE dbo."Chm" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Note" text,
                        "Shape" geometry(PolygonZ, 3794));
CREATE TABLE dbo."Dtm" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Note" text,
                        "Shape" geometry(PolygonZ, 3794));
CREATE TABLE dbo."Clearances" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Name" text,
                               "Offset" double precision, "Shape" geometry(PolygonZ, 3794));
)");
        std::string answers;
        for (const char* name : {"Chm", "Dtm", "Clearances"})
            answers += std::string(answers.empty() ? "" : ",") + R"("GET /api/datasources/)" + name +
                       R"(": {"status": 200, "body": {"id":1,"name":")" + name +
                       R"(","description":"","sourceType":"Clearances","sourceConnectionType":"Wfs",)"
                       R"("sourceConnection":{},"targetConnectionType":"None","attributeMap":[],)"
                       R"("attributeSchema":null,"isValid":true,"enabled":true,)"
                       R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"}})";
        Configure(answers);
        MakeHost(ServicePassword);
        ConnectDatabase();
    }
    void TearDown() override { host.reset(); }

    void Configure(const std::string& answers) {
        m_answers = answers;
        Server->Configure(ComponentTests::StandInConfiguration(ServicePassword, answers));
    }
    // Adds answers to the data-source ones.
    void ConfigureMore(const std::string& more) {
        Server->Configure(ComponentTests::StandInConfiguration(ServicePassword, m_answers + "," + more));
    }

    void ConnectDatabase() { host->Instance->Inner->Database = OperatorDatabase(); }

    // The canopy-height editor's unsaved edits that a failed save must keep: the stored polygon
    // "a" with a vertex moved, and a polygon drawn beside it.
    struct UnsavedEdits {
        ShapeObject* Changed = nullptr;
        ShapeObject* Drawn = nullptr;
    };
    static UnsavedEdits ChangeOneAndDrawOne(ShapeLayer& layer) {
        UnsavedEdits edits;
        edits.Changed = ByUuid(layer, "a");
        if (edits.Changed == nullptr)
            return edits;
        edits.Changed->Parts[0].Points[2] = {396030.0, 107530.0, 18.0};
        edits.Changed->AfterPointsMoved(0, 2);
        edits.Drawn = layer.AddShapeObjectFromWkt(Square(397000, 107800, 30, 25));
        if (edits.Drawn != nullptr)
            edits.Drawn->SetModified(true);
        return edits;
    }

    // An editor on the host, shown, zoomed to the view and loaded, its remote commands recorded.
    template <class T>
    Core::Ptr<T> MakeEditor() {
        auto editor = host->MakeAs<T>();
        // As the main window does once the components are made.
        editor->SetTargetCrs(host->Instance->Crs);
        editor->GetCamera()->SetViewport(1000, 800);
        editor->ZoomToExtent(View);
        RecordCommands(*editor);
        editor->DownloadFromDatabase();
        return editor;
    }
    // The canopy-height editor, loaded, with the unsaved edits of ChangeOneAndDrawOne, and the
    // message boxes it shows (recorded from before the editor is made).
    struct EditedChm {
        explicit EditedChm(EditorsPostgres& test)
            : Editor(test.MakeEditor<ChmEditorComponentImpl>()), Layer(Editor->GetEditedLayer()) {
            const UnsavedEdits edits = ChangeOneAndDrawOne(*Layer);
            Changed = edits.Changed;
            Drawn = edits.Drawn;
        }
        MessageBoxes Boxes;
        Core::Ptr<ChmEditorComponentImpl> Editor;
        const Core::Ptr<ShapeLayer>& Layer;
        ShapeObject* Changed = nullptr;
        ShapeObject* Drawn = nullptr;
    };
    // None where an edit could not be made.
    std::unique_ptr<EditedChm> EditChm() {
        auto chm = std::make_unique<EditedChm>(*this);
        EXPECT_NE(chm->Changed, nullptr);
        EXPECT_NE(chm->Drawn, nullptr);
        if (chm->Changed == nullptr || chm->Drawn == nullptr)
            return nullptr;
        return chm;
    }

    static ShapeObject* ByUuid(ShapeLayer& layer, const std::string& uuid) {
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            ShapeObject* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            const auto value = ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape))
                                   .GetAttribute("Uuid")
                                   .ToVariant();
            if (!Data::Structures::IsNullOrEmpty(value) && value.ToString() == uuid)
                return shape;
        }
        return nullptr;
    }
    static std::vector<std::string> Commands(const std::vector<Tarsel::CommandItem>& items) {
        std::vector<std::string> texts;
        for (const auto& item : items)
            texts.push_back(item.command);
        return texts;
    }
    // The 1000 m cells of the national grid that the boxes touch, as Python computes them.
    static Tarsel::Modules::CellSet PythonCells(const std::string& boxes) {
        const auto result = ZrTesting::RunPython(R"(
import math, sys
cells = set()
for box in sys.argv[1].split(";"):
    x0, y0, x1, y1 = map(float, box.split(","))
    # Closed cells meeting the closed box: a box on an edge touches the cell on either side.
    for cx in range(int(math.ceil((x0 - 1000 - 370000) / 1000)), int(math.floor((x1 - 370000) / 1000)) + 1):
        for cy in range(int(math.ceil((y0 - 1000 - 30000) / 1000)), int(math.floor((y1 - 30000) / 1000)) + 1):
            cells.add((370000 + 1000 * cx, 30000 + 1000 * cy))
print(" ".join("%d,%d" % c for c in sorted(cells)))
)",
                                                 {boxes});
        Tarsel::Modules::CellSet cells;
        std::istringstream in(result.output);
        std::string pair;
        while (in >> pair) {
            const auto comma = pair.find(',');
            cells.insert({std::stoi(pair.substr(0, comma)), std::stoi(pair.substr(comma + 1))});
        }
        return cells;
    }

    std::string m_answers;
};

} // namespace EditorTests
