// The map editors over the operator database on the fixture's PostgreSQL: the tables "Chm",
// "Dtm" and "Clearances" of schema dbo, read back with psql; terrain heights from the Tarsel
// stand-in, which samples a GeoTIFF that GDAL reads the same way.

#include "EditorsFixture.h"

#include <Arb/Components/Editors/ChmEditorComponent.h>
#include <Arb/Components/Editors/ClearanceEditorComponent.h>
#include <Arb/Components/Editors/DtmEditorComponent.h>
#include <Core/Utf.h>
#include <Pixmill/ImageBase.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/VegetationModuleInstanceImpl.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include "HostOnXServer.h"

#include <X11/keysym.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Arb::Components::impl::ChmEditorComponentImpl;
using Arb::Components::impl::ClearanceEditorComponentImpl;
using Arb::Components::impl::DatabaseEditorComponentImpl;
using Arb::Components::impl::DtmEditorComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::MessageBoxes;
using ComponentTests::Road;
using ComponentTests::Square;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using EditorTests::EditorsPostgres;
namespace fs = std::filesystem;

// ---- without a database

TEST_P(EditorsPostgres, WithoutADatabaseThereIsNoLayerAndNoQuestion) {
    // The pointer is cleared before MakeEditor runs, so the editor is already built without a
    // database. Cleared later, the editor could have created its layer first.
    host->Instance->Inner->Database = nullptr;
    MessageBoxes boxes;
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    EXPECT_TRUE(editor->GetEditedLayer().IsEmpty());
    // These four commands work on the layer or the database and have neither here. They must
    // return quietly: an error box would show up in Asked, a processing run in Submitted.
    editor->ConfirmAndDeleteSelected();
    editor->SaveToDatabase();
    editor->DiscardChanges();
    editor->CreatePreviews();
    EXPECT_TRUE(boxes.Asked.empty());
    EXPECT_TRUE(Submitted.empty());
    auto clearances = MakeEditor<ClearanceEditorComponentImpl>();
    EXPECT_TRUE(clearances->GetEditedLayer().IsEmpty());
}

// ---- the database cycle

TEST_P(EditorsPostgres, DownloadLoadsTheRowsInsideTheView) {
    // Square takes x, y, side and height and starts at the lower left corner, so the first one
    // spans 396000 to 396020 by 107500 to 107520 at height 10. Rows 1 and 2 lie inside the view of
    // the fixture, row 3 far to the north-east of it, which is why two of the three rows are
    // expected.
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794)), (2, 'b', 'n', ST_GeomFromText(')" + Square(398000, 108000, 20, 12) +
         R"(', 3794)), (3, 'c', 'n', ST_GeomFromText(')" + Square(420000, 120000, 20, 12) + R"(', 3794));)");
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_FALSE(layer.IsEmpty());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_NE(ByUuid(*layer, "a"), nullptr);
    EXPECT_EQ(ByUuid(*layer, "c"), nullptr);
    EXPECT_EQ(layer->GetGeometryType(), 4099);
    EXPECT_TRUE(
        editor->GetShapeDrawing()->IsEditedLayer(ZR::Spatial::Drawing::impl::ShapeDrawingImpl::LayerPtr(layer)));
    // The first four symbols are grey with their own alpha.
    const auto* style = layer->GetStyleRecord();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(style->Symbols[i].Color.r, 0.5f);
    // A second download adds nothing that is there.
    editor->DownloadFromDatabase();
    // A row that is already in the layer is recognised and skipped, otherwise the count would be 4
    // here.
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
}

// The save has to tell four cases apart: a loaded polygon that was changed (a), one left alone
// (b), one left alone whose row somebody else has changed meanwhile (c), and a drawn one without a
// row.
TEST_P(EditorsPostgres, SaveInsertsTheDrawnAndUpdatesOnlyTheChangedPolygons) {
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794)), (2, 'b', 'n', ST_GeomFromText(')" + Square(398000, 108000, 20, 12) +
         R"(', 3794)), (3, 'c', 'n', ST_GeomFromText(')" + Square(398500, 108100, 20, 14) + R"(', 3794));)");
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    // Loading must not mark anything as modified. If it did, the save would write every loaded row
    // back and the check on row 3 further down could not hold.
    for (const char* uuid : {"a", "b", "c"})
        ASSERT_FALSE(ByUuid(*layer, uuid)->IsModified()) << uuid;
    // Another user edits row 3 after the load.
    Psql(R"(UPDATE dbo."Chm" SET "Note" = 'theirs' WHERE "Id" = 3;)");
    // Polygon a changes; a new one is drawn.
    ShapeObject* a = ByUuid(*layer, "a");
    // Index 2 is the corner opposite the start of the square, so (396020, 107520, 10) becomes
    // (396030, 107530, 18) and the box of the polygon grows to 30 m by 30 m.
    a->Parts[0].Points[2] = {396030.0, 107530.0, 18.0};
    // Writing to Points directly bypasses the shape, so it has to be told which part and which
    // vertex moved. Polygon a gets no SetModified of its own: the test relies on this call to make
    // it count as changed.
    a->AfterPointsMoved(0, 2);
    ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(397000, 107800, 30, 25));
    ASSERT_NE(drawn, nullptr);
    drawn->SetModified(true);
    // The drawn polygon is left out of the selection on purpose: the save must bring back these
    // three as selected, and a count of 4 would mean that it selects whatever it finds.
    for (const char* uuid : {"a", "b", "c"})
        layer->SelectShapeObject(ByUuid(*layer, uuid), false);

    editor->SaveToDatabase();
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Chm";)"), "4\n");
    // ST_PointN counts from 1, so point 3 of the ring is Points[2], the corner moved above.
    EXPECT_EQ(Psql(R"(SELECT ST_AsText(ST_PointN(ST_ExteriorRing("Shape"), 3)) FROM dbo."Chm" WHERE "Id" = 1;)"),
              "POINT Z (396030 107530 18)\n");
    // The drawn polygon becomes row 4, the next number after the three stored ones, and its height
    // of 25 arrives with it.
    EXPECT_EQ(Psql(R"(SELECT ST_Z(ST_PointN(ST_ExteriorRing("Shape"), 1)) FROM dbo."Chm" WHERE "Id" = 4;)"), "25\n");
    // Polygon c was loaded with the note 'n'. Had the save written the unchanged polygons too,
    // that older value would have replaced 'theirs'.
    EXPECT_EQ(Psql(R"(SELECT "Note" FROM dbo."Chm" WHERE "Id" = 3;)"), "theirs\n");
    // The three stored polygons are selected again, none is modified.
    ASSERT_EQ(layer->GetShapeObjectCount(), 4);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 3u);
    // The polygons are looked up by key again instead of through the pointer a, so the check holds
    // whether the save keeps the objects or reads them anew.
    for (const char* uuid : {"a", "b", "c"}) {
        EXPECT_TRUE(layer->IsSelected(ByUuid(*layer, uuid))) << uuid;
        EXPECT_FALSE(ByUuid(*layer, uuid)->IsModified()) << uuid;
    }
    // One run for the cells of the two written polygons.
    ASSERT_EQ(Submitted.size(), 1u);
    // One box per written polygon, as min x, min y, max x, max y. The first is that of a after its
    // corner moved, hence 396030 and not 396020. Polygons b and c add no cells because nothing was
    // written for them.
    const auto cells = PythonCells("396000,107500,396030,107530;397000,107800,397030,107830");
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(Commands(Submitted[0]), Commands(Tarsel::Modules::BuildProcessingCommands(cells, std::nullopt, false)));

    // Nothing modified: the write runs, but no run over no cells is submitted.
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        EXPECT_FALSE(layer->GetShapeObjectAt(static_cast<std::uint64_t>(i))->IsModified()) << i;
    // Submitted still holds the run of the first save, so a size of 1 means that this second save
    // added none.
    editor->SaveToDatabase();
    EXPECT_EQ(Submitted.size(), 1u);
    EXPECT_EQ(Psql(R"(SELECT "Note" FROM dbo."Chm" WHERE "Id" = 3;)"), "theirs\n");
}

// A drawn shape is stored under a new key of its own, and the save selects its stored row
// again: the shape view then shows the row's identifier and key.
TEST_P(EditorsPostgres, ADrawnShapeGetsAUuidAndIsSelectedAgainAsItsStoredRow) {
    // The stored row has the plain key 'a', which does not match the pattern checked below. It
    // serves as the counter-example: its line must read "1|f" while the new rows read "t".
    Psql(R"(INSERT INTO dbo."Clearances" VALUES (1, 'a', 'Prirezovanje', 0, ST_GeomFromText(')" +
         Square(396000, 107500, 20, 0) + R"(', 3794));)");
    MessageBoxes boxes;
    auto editor = MakeEditor<ClearanceEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    // Two shapes are drawn in one save so that a key made once and used for both would be noticed
    // by the DISTINCT count.
    for (const double x : {397000.0, 397100.0}) {
        ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(x, 107800, 30, 0));
        ASSERT_NE(drawn, nullptr);
        drawn->SetModified(true);
        // The two drawn shapes are selected and the stored one is not, so the selection after the
        // save must consist of exactly the two new rows.
        layer->SelectShapeObject(drawn, false);
    }
    editor->SaveToDatabase();
    EXPECT_TRUE(boxes.Asked.empty()) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
    // Lower-case hexadecimal in groups of 8-4-4-4-12, one of its own for each row.
    EXPECT_EQ(Psql(R"(SELECT "Id", "Uuid" ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                      FROM dbo."Clearances" ORDER BY "Id";)"),
              "1|f\n2|t\n3|t\n");
    EXPECT_EQ(Psql(R"(SELECT count(DISTINCT "Uuid") FROM dbo."Clearances";)"), "3\n");
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    // The selection is read from the layer after the save. The pointers of the loop above are not
    // used again, since the shapes are expected to come back as their stored rows.
    const std::vector<ShapeObject*> selected = layer->GetSelectedShapeObjects();
    ASSERT_EQ(selected.size(), 2u) << "the two drawn, read back from their rows";
    std::string shown;
    for (ShapeObject* shape : selected) {
        // The wrapper gives access to the attributes by column name, which the loop needs for
        // "Uuid" and "Id".
        const ZR::Spatial::Shape::ShapeObject wrapped(static_cast<ZR::Interfaces::IShapeObject*>(shape));
        const std::string uuid = wrapped.GetAttribute("Uuid").ToVariant().ToString();
        // The left number is the Id the shape carries, the right one the Id of the row stored
        // under the shape's Uuid, with the newline that psql prints. "2|2" therefore shows that
        // both attributes come from the same row. A shape with a stale key would leave the right
        // side empty.
        shown += wrapped.GetAttribute("Id").ToVariant().ToString() + "|" +
                 Psql(R"(SELECT "Id" FROM dbo."Clearances" WHERE "Uuid" = ')" + uuid + "';");
        EXPECT_FALSE(shape->IsModified());
        EXPECT_TRUE(editor->GetShapeView()->ContainsShape(shape));
    }
    EXPECT_EQ(shown, "2|2\n3|3\n");
    EXPECT_FALSE(editor->GetShapeView()->ContainsShape(ByUuid(*layer, "a"))) << "the view shows the selection alone";
}

TEST_P(EditorsPostgres, AFailedWriteKeepsTheLayerAndSubmitsNothing) {
    // The row is inserted before the trigger exists and is therefore let in. From then on both
    // inserts and updates raise the exception, so neither edit of the save can reach the table.
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794));
CREATE FUNCTION dbo.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no writes today'; END $$;
CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON dbo."Chm" FOR EACH ROW EXECUTE FUNCTION dbo.refuse();)");
    // EditChm supplies the editor with its pending edits: polygon a is changed and one more
    // polygon is drawn, two in the layer. It yields nothing usable when the preparation failed, so
    // it is checked before it is unpacked.
    const auto chm = EditChm();
    ASSERT_TRUE(chm);
    auto& [boxes, editor, layer, a, drawn] = *chm;

    editor->SaveToDatabase();
    ASSERT_EQ(boxes.Asked.size(), 1u);
    // The fixed heading has to open the text, while the server's own words may stand anywhere
    // after it. The same expectation thus serves both parameters, Libpq and Odbc.
    EXPECT_THAT(boxes.Asked[0].first, ::testing::StartsWith("Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: "));
    EXPECT_THAT(boxes.Asked[0].first, ::testing::HasSubstr("no writes today"));
    EXPECT_TRUE(Submitted.empty());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_TRUE(a->IsModified());
    // PositionOf takes the pointer, so this proves that the drawn object itself is still in the
    // layer at its place, not a reloaded copy of it.
    EXPECT_EQ(layer->PositionOf(drawn), 1);
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Chm";)"), "1\n");

    // A database that takes no connection: the connection's failure, the same box.
    Psql(R"(DROP TRIGGER refuse ON dbo."Chm";)");
    // The command runs from the database "postgres", because PostgreSQL does not let a session
    // close the database it is connected to, and once closed the database takes no new session
    // that could open it again. Sessions already open are not ended by it, so the box below also
    // shows that a save opens a connection of its own.
    const auto allow = [](bool allowed) {
        return ZrTesting::RunCommand(
            {"psql", "-X", "-q", "-d", "postgres", "-c",
             "ALTER DATABASE " + Database->Name() + " ALLOW_CONNECTIONS " + (allowed ? "true" : "false") + ";"},
            true);
    };
    // The trigger is gone by now, so the refused connection is the one thing left that can make
    // this save fail.
    ASSERT_EQ(allow(false).status, 0);
    editor->SaveToDatabase();
    // The database is opened again before the other expectations: an ASSERT that fails leaves the
    // test at once, and the database would stay closed.
    ASSERT_EQ(allow(true).status, 0);
    ASSERT_EQ(boxes.Asked.size(), 2u);
    EXPECT_THAT(boxes.Asked[1].first, ::testing::StartsWith("Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: "));
    EXPECT_TRUE(Submitted.empty());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
}

// The insert of the drawn polygon succeeds, the update of the changed one is refused: the
// drawn polygon stays shown as its stored row, the changed one stays in the layer with its
// edit and marked as not saved, and the user is told.
TEST_P(EditorsPostgres, AnInsertBeforeARefusedUpdateStaysShownAsStored) {
    // The trigger fires on updates alone. The insert of the drawn polygon passes and the update of
    // a is refused, which leaves the save half done.
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794));
CREATE FUNCTION dbo.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no updates today'; END $$;
CREATE TRIGGER refuse BEFORE UPDATE ON dbo."Chm" FOR EACH ROW EXECUTE FUNCTION dbo.refuse();)");
    const auto chm = EditChm();
    ASSERT_TRUE(chm);
    auto& [boxes, editor, layer, a, drawn] = *chm;
    // The drawn object is not used after the save, since its polygon is looked up by its stored
    // key instead. The cast marks the binding as used.
    static_cast<void>(drawn);

    editor->SaveToDatabase();
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_THAT(boxes.Asked[0].first, ::testing::StartsWith("Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: "));
    EXPECT_THAT(boxes.Asked[0].first, ::testing::HasSubstr("no updates today"));
    // One row did get stored, yet no processing run follows a save that ended with an error.
    EXPECT_TRUE(Submitted.empty());
    ASSERT_EQ(Psql(R"(SELECT "Id", "Uuid" IS NOT NULL FROM dbo."Chm" ORDER BY "Id";)"), "1|t\n2|t\n");
    // The key was made during the save, so the test has to ask the table for it. The answer ends
    // with a newline, which is cut off before the lookup in the layer.
    const std::string storedUuid = Psql(R"(SELECT "Uuid" FROM dbo."Chm" WHERE "Id" = 2;)");
    EXPECT_EQ(Psql(R"(SELECT ST_AsText(ST_PointN(ST_ExteriorRing("Shape"), 3)) FROM dbo."Chm" WHERE "Id" = 1;)"),
              "POINT Z (396020 107520 10)\n")
        << "the refused update left the row";

    // Still two: the stored row takes the place of the drawn polygon. Three would mean that the
    // polygon is shown both as drawn and as stored.
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    ShapeObject* stored = ByUuid(*layer, storedUuid.substr(0, storedUuid.size() - 1));
    ASSERT_NE(stored, nullptr) << "the inserted polygon is shown";
    EXPECT_FALSE(stored->IsModified());
    EXPECT_EQ(ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(stored))
                  .GetAttribute("Id")
                  .ToVariant()
                  .ToInt64(),
              2);
    ShapeObject* changed = ByUuid(*layer, "a");
    // The same object, not one with the same key: polygon a was not reloaded, because reloading
    // would have put the old corner back over the user's edit.
    ASSERT_EQ(changed, a);
    EXPECT_TRUE(changed->IsModified());
    EXPECT_EQ(changed->Parts[0].Points[2].x, 396030.0);

    // Once updates are allowed again, the next save stores the edit and nothing twice.
    Psql(R"(DROP TRIGGER refuse ON dbo."Chm";)");
    // The polygon that was inserted is no longer marked as modified, so this save has just the
    // update of a to write. If it were still pending, it would be inserted again and the count
    // below would be 3.
    editor->SaveToDatabase();
    // The box of the first save is still in the list. If a second one appears, its text is printed
    // with the failure.
    EXPECT_EQ(boxes.Asked.size(), 1u) << boxes.Asked.back().first;
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Chm";)"), "2\n");
    EXPECT_EQ(Psql(R"(SELECT ST_AsText(ST_PointN(ST_ExteriorRing("Shape"), 3)) FROM dbo."Chm" WHERE "Id" = 1;)"),
              "POINT Z (396030 107530 18)\n");
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
}

// The server ends the saving session mid-save (while the save waits for a lock the test
// holds): the user is told in Slovenian that the database cannot be reached, the log says
// that the connection to the server was lost, and which; the table is as it was and the layer
// keeps its edits for another try, which stores them once.
TEST_P(EditorsPostgres, AConnectionDroppedMidSaveIsToldAndLeavesTheTableAsItWas) {
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794));)");
    // The whole table is kept as text, in a fixed order, so that one comparison after the broken
    // save covers the number of rows, the keys, the notes and the shapes.
    const std::string before = Psql(R"(SELECT "Id", "Uuid", "Note", ST_AsText("Shape") FROM dbo."Chm" ORDER BY 1;)");
    const auto chm = EditChm();
    ASSERT_TRUE(chm);
    auto& [boxes, editor, layer, a, drawn] = *chm;

    // The lock is taken after EditChm, whose loading of the layer would otherwise wait for it as
    // well. ACCESS EXCLUSIVE conflicts with every other lock mode, plain reading included, so the
    // save blocks at its first access to the table. It lasts as long as the transaction stays
    // open.
    pqxx::connection holder(Database->ConnectionString());
    pqxx::work held(holder);
    held.exec(R"(LOCK TABLE dbo."Chm" IN ACCESS EXCLUSIVE MODE;)");
    std::atomic<bool> ended = false;
    // The save blocks the thread that calls it, so another thread has to find the waiting session
    // and end it. It uses a connection of its own, because the one that holds the lock belongs to
    // the main thread.
    std::thread watcher([&] {
        pqxx::connection watching(Database->ConnectionString());
        // At most 400 rounds with 50 ms between them, about 20 seconds. After that the thread
        // gives up and ended stays false.
        for (int i = 0; i < 400 && !ended; ++i) {
            // A new object in each round, for two reasons: pqxx allows one open transaction object
            // per connection, and within a single transaction PostgreSQL keeps showing the
            // activity as first read, so a session that starts waiting later would not appear.
            pqxx::nontransaction look(watching);
            // The filter picks sessions of this database that wait for a lock, apart from the
            // asking one. The holder of the lock is not waiting and so is not ended.
            const pqxx::result waiting =
                look.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                          "current_database() AND wait_event_type = 'Lock' AND pid <> pg_backend_pid();");
            // No row means that the save has not reached the lock yet. Otherwise the first column
            // tells whether the signal to end the session was sent.
            ended = !waiting.empty() && waiting.at(0).at(0).as<bool>();
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The capture starts before the save so that the message about the lost connection falls into
    // it.
    ZrTesting::LogCapture log;
    editor->SaveToDatabase();
    // The thread is joined before the first ASSERT, because returning from the test with a running
    // std::thread would terminate the program. The abort then releases the lock, without which the
    // query that compares the table would wait for good.
    watcher.join();
    held.abort();
    ASSERT_TRUE(ended) << "the save never waited for the lock";
    const ZrTesting::PostgresServer& server = Database->Server();
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_THAT(boxes.Asked[0].first, ::testing::StartsWith("Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: "
                                                            "Podatkovna baza ni dosegljiva: "));
    // Host, port and database together tell which connection was lost. The next expectation makes
    // sure that the password does not get into the log along with them.
    EXPECT_THAT(log.All(), ::testing::HasSubstr("The connection to the database server " + server.Host + ":" +
                                                server.Port + " (database \"" + Database->Name() + "\") was lost"));
    EXPECT_THAT(log.All(), ::testing::Not(::testing::HasSubstr(server.Password)));
    EXPECT_TRUE(Submitted.empty());
    EXPECT_EQ(Psql(R"(SELECT "Id", "Uuid", "Note", ST_AsText("Shape") FROM dbo."Chm" ORDER BY 1;)"), before);
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_TRUE(a->IsModified());

    // The next save, on a new session, stores both edits once.
    editor->SaveToDatabase();
    EXPECT_EQ(boxes.Asked.size(), 1u) << boxes.Asked.back().first;
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Chm";)"), "2\n");
    EXPECT_EQ(Psql(R"(SELECT ST_AsText(ST_PointN(ST_ExteriorRing("Shape"), 3)) FROM dbo."Chm" WHERE "Id" = 1;)"),
              "POINT Z (396030 107530 18)\n");
}

TEST_P(EditorsPostgres, DeleteAsksFirstAndCancelChangesNothing) {
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794)), (2, 'b', 'n', ST_GeomFromText(')" + Square(398000, 108000, 20, 12) + R"(', 3794));)");
    MessageBoxes boxes;
    // The answers are used in order: the first question is cancelled, the second confirmed.
    boxes.Answers = {IDCANCEL, IDOK};
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    // The previews are made before anything is deleted, so that the test can see them stay after
    // Cancel and see one go together with its polygon after OK.
    editor->CreatePreviews();
    EXPECT_EQ(editor->GetPreviews().Count(), 2u);
    layer->SelectShapeObject(ByUuid(*layer, "a"), false);

    editor->ConfirmAndDeleteSelected();
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0], std::make_pair(std::string("Želite izbrisati izbrane elemente?"), std::string("Pozor!")));
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Chm";)"), "2\n");
    EXPECT_EQ(editor->GetPreviews().Count(), 2u);

    editor->ConfirmAndDeleteSelected();
    EXPECT_EQ(Psql(R"(SELECT string_agg("Uuid", ',') FROM dbo."Chm";)"), "b\n");
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(editor->GetPreviews().Count(), 1u);
    ASSERT_EQ(Submitted.size(), 1u);
    // The cells are those of the deleted polygon, taken from its box of 396000 to 396020 by 107500
    // to 107520. The ground it covered has to be processed again although the polygon itself no
    // longer exists; b adds nothing.
    EXPECT_EQ(Commands(Submitted[0]), Commands(Tarsel::Modules::BuildProcessingCommands(
                                          PythonCells("396000,107500,396020,107520"), std::nullopt, false)));
}

TEST_P(EditorsPostgres, DiscardDropsTheUnsavedAndRestoresTheChanged) {
    // The keys are chosen for the reload: as a LIKE pattern 'a%' would also match 'ab'. A lookup
    // that does not treat the percent sign as plain text would fetch the second polygon once more.
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a%', 'n', ST_GeomFromText(')" + Square(396000, 107500, 20, 10) +
         R"(', 3794)), (2, 'ab', 'n', ST_GeomFromText(')" + Square(398000, 108000, 20, 12) + R"(', 3794));)");
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ShapeObject* a = ByUuid(*layer, "a%");
    a->Parts[0].Points[2] = {396030.0, 107530.0, 18.0};
    a->AfterPointsMoved(0, 2);
    ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(397000, 107800, 30, 25));
    drawn->SetModified(true);
    editor->CreatePreviews();
    EXPECT_EQ(editor->GetPreviews().Count(), 3u);

    editor->DiscardChanges();
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    ShapeObject* restored = ByUuid(*layer, "a%");
    ASSERT_NE(restored, nullptr);
    // Back at 396000 + 20, the corner as stored, and no longer the 396030 of the edit.
    EXPECT_DOUBLE_EQ(restored->Parts[0].Points[2].x, 396020.0);
    EXPECT_FALSE(restored->IsModified());
    // "%" matched itself only: "ab" is there once.
    EXPECT_NE(ByUuid(*layer, "ab"), nullptr);
    // Of the three previews just that of 'ab' is left. The drawn polygon is gone, and the preview
    // of 'a%' showed the heights of the discarded edit.
    EXPECT_EQ(editor->GetPreviews().Count(), 1u);
}

// ---- previews

TEST_P(EditorsPostgres, PreviewsBurnThePlaneOfTheVertexHeights) {
    // z = 5 + 0.001 (x - 396000) + 0.002 (y - 107500) at every vertex.
    const auto plane = [](double x, double y) { return 5.0 + 0.001 * (x - 396000) + 0.002 * (y - 107500); };
    // Builds the polygon text with the plane's height at every vertex. Seventeen significant
    // digits carry a double through text unchanged, and the first point is repeated at the end
    // because a polygon ring in this format has to be closed.
    const auto ring = [&](std::vector<std::pair<double, double>> points) {
        std::ostringstream text;
        text.precision(17);
        text << "POLYGON Z ((";
        points.push_back(points.front());
        for (std::size_t i = 0; i < points.size(); ++i)
            text << (i ? ", " : "") << points[i].first << " " << points[i].second << " "
                 << plane(points[i].first, points[i].second);
        text << "))";
        return text.str();
    };
    // The boxes of the two polygons overlap, as the first reaches to x = 396013.3 and the second
    // begins at 396010.2. The image of the first can therefore include ground of the second, which
    // is why the script below receives both.
    const std::string first =
        ring({{396000, 107500}, {396013.3, 107502.1}, {396009.7, 107511.4}, {396001.2, 107508.8}});
    const std::string second = ring({{396010.2, 107503.5}, {396020.6, 107504.1}, {396016.1, 107515.3}});
    // Half of a 1 m by 1 m square, 0.5 square metres, which is too small to get a preview.
    const std::string tiny = ring({{396030, 107530}, {396031, 107530}, {396031, 107531}});
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + first + R"(', 3794)), (2, 'b', 'n',
ST_GeomFromText(')" +
         second + R"(', 3794)), (3, 'c', 'n', ST_GeomFromText(')" + tiny + R"(', 3794));)");
    auto editor = MakeEditor<ChmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    editor->CreatePreviews();
    // The second call must replace or keep the previews of the first, not add to them: there are
    // still two, in the list and in the raster drawing alike.
    editor->CreatePreviews();
    EXPECT_EQ(editor->GetPreviews().Count(), 2u);
    EXPECT_EQ(editor->GetRasterDrawing()->GetRasterLayers().size(), 2u);
    EXPECT_TRUE(editor->GetPreviews().Find(*ByUuid(*layer, "c")).IsEmpty()) << "under 2 square metres";

    // The first preview's pixels against numpy and shapely.
    const auto preview = editor->GetPreviews().Find(*ByUuid(*layer, "a"));
    ASSERT_FALSE(preview.IsEmpty());
    ZR::Interfaces::IRasterObject* object = preview->GetRasterObject(0);
    Pixmill::TiffImage<float> image;
    image.SetImage(Core::Ptr<Pixmill::ITiffImage>(object->GetImage()));
    ZrTesting::TempFolder folder;
    const fs::path values = folder.Path() / "values.txt";
    {
        // The block ends the life of the stream, so the file is completely written before Python
        // opens it. It holds width and height first, then the pixels row by row from the top, one
        // on each line.
        std::ofstream out(values);
        out.precision(17);
        out << image.Width() << " " << image.Height() << "\n";
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                out << image.GetPixel(x, y) << "\n";
    }
    const auto shape = ByUuid(*layer, "a");
    std::ostringstream args;
    args.precision(17);
    // The upper left corner of the image, min x and max y, from which the script counts half-metre
    // pixels to the right and down. The centre of pixel (0, 0) lies 0.25 m inside: with a box from
    // x = 396000 and up to y = 107511.4 it is (396000.25, 107511.15).
    args << shape->Box.min.x << "," << shape->Box.max.y;
    // The script recomputes the plane at each pixel centre. It skips centres on a boundary, where
    // inside and outside are a matter of rounding, and requires 0 where no polygon lies. More than
    // 100 covered and more than 10 uncovered pixels are demanded, so that an empty or completely
    // filled image cannot pass.
    const auto checked = ZrTesting::RunPython(R"(
import sys, numpy
from shapely import wkt
from shapely.geometry import Point
rows = open(sys.argv[1]).read().split()
w, h = int(rows[0]), int(rows[1])
v = numpy.array([float(r) for r in rows[2:]]).reshape(h, w)
x0, y1 = map(float, sys.argv[2].split(","))
polygons = [wkt.loads(t) for t in sys.argv[3:]]
worst, covered, outside = 0.0, 0, 0
for j in range(h):
    for i in range(w):
        x, y = x0 + 0.5 * (i + 0.5), y1 - 0.5 * (j + 0.5)
        p = Point(x, y)
        if any(q.boundary.distance(p) < 1e-6 for q in polygons):
            continue
        if any(q.contains(p) for q in polygons):
            covered += 1
            worst = max(worst, abs(v[j, i] - (5 + 0.001 * (x - 396000) + 0.002 * (y - 107500))))
        else:
            outside += 1
            if v[j, i] != 0:
                print("uncovered pixel", i, j, v[j, i]); sys.exit(1)
print(covered, outside, worst)
sys.exit(0 if worst < 1e-4 and covered > 100 and outside > 10 else 1)
)",
                                              {values.string(), args.str(), first, second});
    EXPECT_EQ(checked.status, 0) << checked.output;

    // Clearing has to empty both places, the list of previews and the layers of the raster drawing
    // that display them.
    editor->ClearPreviews();
    EXPECT_EQ(editor->GetPreviews().Count(), 0u);
    EXPECT_TRUE(editor->GetRasterDrawing()->GetRasterLayers().empty());
}

// ---- the terrain editor

TEST_P(EditorsPostgres, TerrainHeightsComeFromTheServer) {
    // The polygon is stored with height 0 at all corners, so any other height seen later must have
    // come from the server.
    Psql(R"(INSERT INTO dbo."Dtm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 108000, 40, 0) +
         R"(', 3794));)");
    auto editor = MakeEditor<DtmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ShapeObject* shape = ByUuid(*layer, "a");
    ASSERT_NE(shape, nullptr);
    // Reads the same raster with GDAL's own tool as the reference. When it prints no number, NaN
    // is returned, and no comparison with NaN succeeds, so a missing value cannot pass as a match.
    const auto gdal = [](double x, double y) {
        const auto result = ZrTesting::RunCommand({"/usr/bin/gdallocationinfo", "-valonly", "-geoloc",
                                                   (Server->Root() / "rasters" / "Dtm.tif").string(), std::to_string(x),
                                                   std::to_string(y)},
                                                  true);
        try {
            return std::stod(result.output);
        } catch (const std::exception&) {
            ADD_FAILURE() << "gdallocationinfo: " << result.output;
            return std::nan("");
        }
    };

    // A moved vertex: one GET, GDAL's value.
    Server->ClearRequests();
    shape->Parts[0].Points[1].x = 396047.3;
    shape->Parts[0].Points[1].y = 108003.6;
    shape->AfterPointsMoved(0, 1);
    auto requests = Server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_NEAR(shape->Parts[0].Points[1].z, gdal(396047.3, 108003.6), 1e-4);
    // The corner that did not move still has its stored 0: moving a single vertex fetches the
    // height of that vertex alone.
    EXPECT_DOUBLE_EQ(shape->Parts[0].Points[0].z, 0.0);

    // An inserted vertex: one POST of the part's vertices, each taking GDAL's value.
    Server->ClearRequests();
    shape->InsertPoint(0, 2, {396045.0, 108020.5, 0.0});
    // The index -1 stands for the part as a whole, in contrast to the single vertex above, and
    // leads to one request for all its vertices instead of one for each.
    shape->AfterPointsMoved(0, -1);
    requests = Server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    const std::size_t count = shape->Parts[0].Points.size();
    // Each vertex travels as an object of its own, so the opening braces in the body count the
    // vertices sent.
    EXPECT_EQ(std::count(requests[0].Body.begin(), requests[0].Body.end(), '{'), static_cast<long>(count));
    for (const auto& point : shape->Parts[0].Points)
        EXPECT_NEAR(point.z, gdal(point.x, point.y), 1e-4);

    // A slow server: the wait ends within its second, the height stays, the late answer is harmless.
    ConfigureMore(R"("GET /api/vegetation/Dtm/value/396010.5/108001.5": {"status": 200, "body": "\"123.0\"",
                     "delayMs": 2000})");
    // Taken before the move, since the height must stay at exactly this value both when the wait
    // runs out and after the answer has arrived.
    const double before = shape->Parts[0].Points[0].z;
    shape->Parts[0].Points[0].x = 396010.5;
    shape->Parts[0].Points[0].y = 108001.5;
    const auto start = std::chrono::steady_clock::now();
    shape->AfterPointsMoved(0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // The answer needs 2000 ms, so returning within 1100 ms shows that the editor stopped waiting
    // and did not hold the user up for it.
    EXPECT_LT(took, std::chrono::milliseconds(1100));
    EXPECT_DOUBLE_EQ(shape->Parts[0].Points[0].z, before);
    // The condition is never met, so this keeps the program running for 1500 ms. Together with the
    // wait of about a second that is past the 2000 ms of the delayed answer, which thus arrives
    // while the test looks on and must not put 123 into the vertex.
    ComponentTests::RunUntil([] { return false; }, 1500);
    EXPECT_DOUBLE_EQ(shape->Parts[0].Points[0].z, before);

    // An answer of the wrong length changes nothing.
    ConfigureMore(R"("POST /api/vegetation/Dtm/values": {"status": 200, "body": [1.0, 2.0]})");
    // A copy, not a reference, because the points themselves are what the next call might change.
    // Two values come back for six vertices, and taking over even the first two would give
    // vertices heights of 1 and 2.
    const auto kept = shape->Parts[0].Points;
    const auto asked = std::chrono::steady_clock::now();
    shape->AfterPointsMoved(0, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "the refused answer ends the wait";
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_DOUBLE_EQ(shape->Parts[0].Points[i].z, kept[i].z) << i;

    // The cursor's point carries the terrain height too.
    Configure(m_answers);
    const auto adjusted = editor->AdjustInputPoint({396080.2, 108050.7, 0.0});
    EXPECT_NEAR(adjusted.z, gdal(396080.2, 108050.7), 1e-4);
}

// A corner the terrain gives no height is not stored with 0 m: the save is refused with a box
// that names the corners, and goes through once every corner has its height.
TEST_P(EditorsPostgres, ACornerWithoutTerrainHeightIsNamedAndNotStored) {
    MessageBoxes boxes;
    auto editor = MakeEditor<DtmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    const auto gdal = [](double x, double y) {
        const auto result = ZrTesting::RunCommand({"/usr/bin/gdallocationinfo", "-valonly", "-geoloc",
                                                   (Server->Root() / "rasters" / "Dtm.tif").string(), std::to_string(x),
                                                   std::to_string(y)},
                                                  true);
        return std::strtod(result.output.c_str(), nullptr);
    };
    const auto rows = [] { return Psql(R"(SELECT count(*) FROM dbo."Dtm";)"); };

    // Drawn over the raster's eastern edge (x = 396100): the server has no height for two corners.
    ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(396080, 108000, 40, 0));
    ASSERT_NE(drawn, nullptr);
    drawn->SetModified(true);
    drawn->AfterPointsMoved(0, -1);
    editor->SaveToDatabase();
    EXPECT_EQ(rows(), "0\n");
    EXPECT_TRUE(Submitted.empty());
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0].second, "Napaka");
    // Each corner stands on a line of its own with two decimals. Searching with both newlines
    // makes sure that the line holds nothing else.
    for (const char* corner : {"\n(396120.00, 108000.00)\n", "\n(396120.00, 108040.00)\n"})
        EXPECT_NE(boxes.Asked[0].first.find(corner), std::string::npos) << boxes.Asked[0].first;

    // Moved onto the terrain, one by one and then the whole part: stored with the raster's heights.
    auto& points = drawn->Parts[0].Points;
    // Corner 1 is reported as a single vertex and corner 2 through the whole part. Either way of
    // asking has to clear the mark of a missing height, or the save would be refused again.
    points[1].x = 396095.0;
    drawn->AfterPointsMoved(0, 1);
    points[2].x = 396095.0;
    drawn->AfterPointsMoved(0, -1);
    editor->SaveToDatabase();
    ASSERT_EQ(rows(), "1\n") << (boxes.Asked.size() > 1 ? boxes.Asked.back().first : "");
    EXPECT_EQ(boxes.Asked.size(), 1u);
    // Every point of the stored ring is compared with the raster. The four corners and the
    // repeated first one make the five points that are counted at the end.
    const std::string stored =
        Psql(R"(SELECT ST_X(geom), ST_Y(geom), ST_Z(geom) FROM ST_DumpPoints((SELECT "Shape" FROM dbo."Dtm"));)");
    std::istringstream lines(stored);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf|%lf|%lf", &x, &y, &z), 3) << line;
        EXPECT_NEAR(z, gdal(x, y), 1e-4) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 5) << stored;

    // One stored corner moved off the terrain: only that one is named, the row stays as it was.
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    // The layer is asked for the polygon again, since after the save it shows the stored row and
    // the pointer drawn may no longer be valid.
    auto* loaded = dynamic_cast<ShapeObject*>(layer->GetShapeObjectAt(0));
    ASSERT_NE(loaded, nullptr);
    // Read back, every corner keeps its own height.
    ASSERT_EQ(loaded->Parts.size(), 1u);
    ASSERT_EQ(loaded->Parts[0].Points.size(), 5u);
    for (const auto& point : loaded->Parts[0].Points)
        EXPECT_NEAR(point.z, gdal(point.x, point.y), 1e-4) << point.x << " " << point.y;
    // The corners differ by more than half a metre. Without this, heights that had all been
    // replaced by a single value could be overlooked on flat ground.
    EXPECT_LT(loaded->GetMinZ() + 0.5, loaded->GetMaxZ());
    loaded->Parts[0].Points[1].x = 396150.0;
    loaded->AfterPointsMoved(0, 1);
    loaded->SetModified(true);
    editor->SaveToDatabase();
    ASSERT_EQ(boxes.Asked.size(), 2u);
    // The complete text is compared here, so a second corner in the list would be noticed. The
    // three corners still on the terrain are not mentioned.
    EXPECT_EQ(boxes.Asked[1].first, "Spremembe niso shranjene: teren nima višine v oglišču\n(396150.00, 108000.00)\n"
                                    "Premaknite ga na teren in shranite znova.");
    // The stored polygon still ends at 396095. Neither the corner at 396150 nor any other part of
    // the refused edit reached the row.
    EXPECT_EQ(Psql(R"(SELECT ST_XMax("Shape") FROM dbo."Dtm";)"), "396095\n");
}

TEST_P(EditorsPostgres, TheHeightReadOutShowsOnlyWhileTheTerrainEditorIsActive) {
    auto terrain = MakeEditor<DtmEditorComponentImpl>();
    auto canopy = MakeEditor<ChmEditorComponentImpl>();
    // What was recorded while the two editors were being made is dropped, so that the first check
    // sees the effect of selecting the terrain editor.
    host->Ribbon->Forget();
    host->Select(terrain);
    EXPECT_TRUE(host->Bar.IsItemVisible("height"));
    EXPECT_THAT(host->Ribbon->Invalidated, ::testing::Contains(-DtmEditorComponentImpl::TabGroup));
    host->Select(canopy);
    EXPECT_FALSE(host->Bar.IsItemVisible("height"));
    EXPECT_THAT(host->Ribbon->Invalidated, ::testing::Contains(-ChmEditorComponentImpl::TabGroup));
    // Saving a terrain edit submits the terrain run.
    host->Select(terrain);
    const auto& layer = terrain->GetEditedLayer();
    ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(397000, 107800, 30, 25));
    drawn->SetModified(true);
    Configure(m_answers);
    terrain->SaveToDatabase();
    ASSERT_EQ(Submitted.size(), 1u);
    // The expected commands come from a different builder than for the canopy polygons in the
    // tests above: a terrain edit starts its own kind of run.
    EXPECT_EQ(Commands(Submitted[0]), Commands(Arb::impl::VegetationModuleInstanceCommands::BuildProcessingCommands(
                                          PythonCells("397000,107800,397030,107830"), std::nullopt, false)));
}

// ---- the clearance editor

TEST_P(EditorsPostgres, ClearancesAreColouredByKindAndTheirOffsetChecked) {
    // The two rows differ in both respects that are checked: a known kind with offset 0 and an
    // unknown one with offset -5.
    Psql(R"(INSERT INTO dbo."Clearances" VALUES (1, 'a', 'Prirezovanje', 0, ST_GeomFromText(')" +
         Square(396000, 107500, 20, 0) + R"(', 3794)), (2, 'b', 'drugo', -5, ST_GeomFromText(')" +
         Square(398000, 108000, 20, 0) + R"(', 3794));)");
    auto editor = MakeEditor<ClearanceEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ShapeObject* a = ByUuid(*layer, "a");
    ShapeObject* b = ByUuid(*layer, "b");
    ASSERT_NE(a, nullptr);
    // Reads the fill from the style of the shape itself, since polygons of one layer differ in
    // colour here.
    const auto fill = [](ShapeObject* shape) {
        return shape->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color;
    };
    EXPECT_FLOAT_EQ(fill(a).r, 0.9f);
    EXPECT_FLOAT_EQ(fill(a).g, 0.8f);
    EXPECT_FLOAT_EQ(fill(a).b, 0.0f);
    EXPECT_FLOAT_EQ(fill(b).r, 0.5f) << "another text is grey";
    EXPECT_FLOAT_EQ(fill(b).a, 0.5f);
    EXPECT_TRUE(a->GetRuleViolations().empty()) << "0 passes";
    EXPECT_TRUE(b->GetRuleViolations().empty()) << "-5 passes";

    // An ASSERT inside a lambda leaves the lambda alone. The failure is recorded, but the test
    // goes on with the lines after the call.
    const auto set = [&](ShapeObject* shape, const char* name, const Data::Variant& value) {
        ASSERT_TRUE(shape->SetAttributeValueByNameOrAlias(name, &value, nullptr));
    };
    set(a, "Name", Data::Variant::FromString("Odstranjevanje"));
    EXPECT_FLOAT_EQ(fill(a).r, 0.77f);
    EXPECT_FLOAT_EQ(fill(a).g, 0.12f);
    EXPECT_FLOAT_EQ(fill(a).b, 0.01f);
    set(a, "Offset", Data::Variant(0.5));
    EXPECT_FLOAT_EQ(fill(a).r, 0.77f) << "another attribute leaves the colour";
    // Together with the offsets 0 and -5, which pass, this puts the limit between 0 and 0.5.
    EXPECT_FALSE(a->GetRuleViolations().empty()) << "0.5 breaks the rule";
    set(a, "Name", Data::Variant::FromString("nekaj"));
    EXPECT_FLOAT_EQ(fill(a).r, 0.5f);

    // An inserted shape takes the colour of its kind.
    ShapeObject* drawn = layer->AddShapeObjectFromWkt(Square(397000, 107800, 30, 0));
    set(drawn, "Name", Data::Variant::FromString("Prirezovanje"));
    EXPECT_FLOAT_EQ(fill(drawn).r, 0.9f);
    // No attribute is set on the copy afterwards, so its colour must have been chosen when the
    // shape was added, from the kind it brought along.
    ShapeObject* copy = layer->AddShapeObject(drawn);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(fill(copy).r, 0.9f);

    const auto rules = editor->GetRuleManager()->GetRules();
    ASSERT_EQ(rules.size(), 1u);
}

// ---- on a real X server: the user's mouse and keys through XTest

// The editors in the shown host window on Xvfb, over the same database and stand-in.
INSTANTIATE_TEST_SUITE_P(, EditorsPostgres, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

// Positions go through several systems: world coordinates, pixels of the canvas, then either the
// screen, where XTest places the pointer, or the host window, from which pictures and pixels are
// read. Input arrives asynchronously, so the helpers send an event, flush it and then run the
// program until it has noticed, before the next one is sent.
class EditorsXvfb : public ComponentTests::HostOnXServer<EditorsPostgres> {
protected:
    // The editor as the main window shows it: selected, zoomed to the extent, loaded.
    template <class T>
    Core::Ptr<T> ShowEditor(const Geometry::BoundingBox<Geometry::Point2<double>>& extent) {
        // The order matters. The extent is set before the download, which loads the rows inside
        // the view, and the commands are recorded from before the first action that could submit
        // any. The rows must be in the table before this is called.
        auto editor = ShowComponent<T>();
        editor->ZoomToExtent(extent);
        RecordCommands(*editor);
        editor->DownloadFromDatabase();
        return editor;
    }
    template <class C>
    Geometry::Point2<int> PixelOf(const C& editor, Geometry::Point2<double> world) {
        // The world position is first turned into the local system of the drawing and then
        // projected by the camera, both at height 0. The result holds for the current view and has
        // to be computed again after zooming.
        const auto pixel =
            editor->GetCamera()->GroundToScreen(editor->GetGeoreferencer()->FromWorld({world.x, world.y, 0}));
        return {pixel.x, pixel.y};
    }
    // The pointer to a pixel of the canvas, once the program saw it there.
    template <class C>
    ::testing::AssertionResult MoveTo(const C& editor, Geometry::Point2<int> pixel) {
        // XTest expects screen coordinates, so the canvas pixel is converted in place. The
        // comparison below uses the original pixel, because the mouse of the control reports
        // positions within the canvas.
        POINT at{pixel.x, pixel.y};
        ClientToScreen(editor->GetCanvasControl()->GetHandle(), &at);
        // Xlib buffers requests, so without the flush the motion might never leave the program
        // while it waits for it.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
        XFlush(m_display);
        const auto& mouse = editor->GetCanvasControl()->GetMouse();
        if (ComponentTests::RunUntil(
                [&] { return static_cast<int>(mouse.X) == pixel.x && static_cast<int>(mouse.Y) == pixel.y; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pointer did not reach " << pixel.x << "," << pixel.y;
    }
    // A drag with Ctrl held from one pixel to another, in steps, as the user makes it.
    template <class C>
    void CtrlDrag(const C& editor, Geometry::Point2<int> from, Geometry::Point2<int> to) {
        const auto control = XKeysymToKeycode(m_display, XK_Control_L);
        XTestFakeKeyEvent(m_display, control, True, CurrentTime);
        XFlush(m_display);
        // Without this wait the button could go down before the program knows about the Ctrl key,
        // and the gesture would be an ordinary drag.
        ASSERT_TRUE(ComponentTests::RunUntil([] { return GetKeyState(VK_CONTROL) < 0; }));
        ASSERT_TRUE(MoveTo(editor, from));
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        ComponentTests::RunQueued(3);
        // The intermediate points are rounded to whole pixels, but the fourth step lands exactly
        // on the target. A distance of 10 gives offsets of 2, 5, 7 and 10.
        for (int step = 1; step <= 4; ++step)
            ASSERT_TRUE(MoveTo(editor, {from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4}));
        // The button is released before the Ctrl key, so that the gesture ends as it began, with
        // Ctrl held.
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        ZrTesting::ClickPassedOn(m_display);
        XTestFakeKeyEvent(m_display, control, False, CurrentTime);
        XFlush(m_display);
        ASSERT_TRUE(ComponentTests::RunUntil([] { return GetKeyState(VK_CONTROL) >= 0; }));
        ComponentTests::RunQueued(3);
    }
    static std::string Picture(const std::string& name) { return std::string(ZR_TEST_PICTURES) + "/" + name; }
};

// What the box showed while it was open: the timer inside its loop answers it with Enter.
struct BoxVisit {
    static inline ::Display* XDisplay = nullptr;
    static inline HWND Box = nullptr;
    static inline std::string Picture;
};

void AnswerWithEnter(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer may fire before the box is up. In that case there is no foreground window or it
    // has no title yet, and the function returns and tries again at the next tick.
    HWND box = GetForegroundWindow();
    if (box == nullptr || GetWindowTextLengthW(box) == 0)
        return;
    // The timer is stopped before the picture is compared, so that a further tick cannot send a
    // second Enter to whatever window comes next.
    KillTimer(nullptr, id);
    BoxVisit::Box = box;
    // The comparison comes before the Enter, which closes the box.
    ZrTesting::ExpectLooksLike(BoxVisit::XDisplay, ZRUser_GetNativeWindow(box), BoxVisit::Picture);
    XTestFakeKeyEvent(BoxVisit::XDisplay, XKeysymToKeycode(BoxVisit::XDisplay, XK_Return), True, CurrentTime);
    XTestFakeKeyEvent(BoxVisit::XDisplay, XKeysymToKeycode(BoxVisit::XDisplay, XK_Return), False, CurrentTime);
    XFlush(BoxVisit::XDisplay);
}

TEST_P(EditorsXvfb, ACtrlDragSelectsTwoPolygonsThatDeleteAndEnterRemove) {
    Psql(R"(INSERT INTO dbo."Chm" VALUES (1, 'a', 'n', ST_GeomFromText(')" + Square(396000, 107500, 40, 10) +
         R"(', 3794)), (2, 'b', 'n', ST_GeomFromText(')" + Square(396100, 107520, 40, 12) +
         R"(', 3794)), (3, 'c', 'n', ST_GeomFromText(')" + Square(396220, 107500, 40, 14) + R"(', 3794));)");
    auto editor = ShowEditor<ChmEditorComponentImpl>({{395950.0, 107400.0}, {396300.0, 107640.0}});
    const auto& layer = editor->GetEditedLayer();
    ASSERT_FALSE(layer.IsEmpty());
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    ShowFrames(editor);
    // The polygons draw in the editor's grey, not in a colour of the layer they were read through.
    for (const Geometry::Point2<double> centre :
         {Geometry::Point2<double>{396020.0, 107520.0}, Geometry::Point2<double>{396120.0, 107540.0},
          Geometry::Point2<double>{396240.0, 107520.0}}) {
        const auto pixel = PixelOf(editor, centre);
        POINT at{pixel.x, pixel.y};
        // PixelOf gives a position in the canvas, but the pixel is read from the host window,
        // where the canvas is just a part. The point is therefore moved over to that window's
        // coordinates.
        MapWindowPoints(editor->GetCanvasControl()->GetHandle(), host->Window(), &at, 1);
        const unsigned long rgb = ZrTesting::PixelAt(m_display, m_native, at.x, at.y);
        const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        // Grey means that the three channels are nearly equal. Comparing their spread works for
        // any brightness, so the ground under a translucent fill does not matter.
        EXPECT_LE(std::max({r, g, b}) - std::min({r, g, b}), 6) << "grey at " << centre.x << "," << centre.y;
    }
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("chm_editor.png"));

    Key(XK_s);
    // The drag may start only after the program has changed its drawing mode in response to the
    // key, otherwise it would be handled by the previous mode.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return editor->GetShapeDrawing()->GetDrawingMode() == 2; }));
    // The rectangle runs from x = 395980 to 396160 and from y = 107600 down to 107480. It encloses
    // a, which ends at 396040, and b, which ends at 396140, while c begins at 396220 and stays
    // outside.
    CtrlDrag(editor, PixelOf(editor, {395980.0, 107600.0}), PixelOf(editor, {396160.0, 107480.0}));
    ASSERT_EQ(layer->GetSelectedShapeObjectCount(), 2u);
    EXPECT_TRUE(layer->IsSelected(ByUuid(*layer, "a")));
    EXPECT_TRUE(layer->IsSelected(ByUuid(*layer, "b")));
    // The shape view lists the two, under its own "(Naloženi objekti)" item.
    EXPECT_TRUE(editor->GetShapeView()->ContainsShape(ByUuid(*layer, "a")));
    EXPECT_TRUE(editor->GetShapeView()->ContainsShape(ByUuid(*layer, "b")));
    EXPECT_FALSE(editor->GetShapeView()->ContainsShape(ByUuid(*layer, "c")));
    ShowFrames(editor);
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("chm_editor_selected.png"));

    BoxVisit::XDisplay = m_display;
    BoxVisit::Box = nullptr;
    BoxVisit::Picture = Picture("chm_editor_question.png");
    // The question runs its own message loop inside the key handling, so the test cannot act while
    // it is open. A timer set beforehand is still served by that loop and can answer from within.
    ASSERT_NE(SetTimer(nullptr, 0, 20, AnswerWithEnter), 0u);
    Key(XK_Delete);
    // The count drops to 1 after the box has been answered and the deletion carried out, so
    // everything below looks at the finished state.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return layer->GetShapeObjectCount() == 1; }));
    EXPECT_NE(BoxVisit::Box, nullptr) << "the question showed";
    EXPECT_EQ(Psql(R"(SELECT string_agg("Uuid", ',' ORDER BY "Uuid") FROM dbo."Chm")"), "c\n");
    // The deleted polygons must leave the selection too, otherwise it would refer to shapes that
    // are no longer in the layer.
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    ShowFrames(editor);
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("chm_editor_deleted.png"));
}

TEST_P(EditorsXvfb, TheClearanceEditorShowsBothKindsInTheirColours) {
    Psql(R"(INSERT INTO dbo."Clearances" VALUES (1, 'a', 'Prirezovanje', 0, ST_GeomFromText(')" +
         Square(396000, 107500, 40, 0) + R"(', 3794)), (2, 'b', 'Odstranjevanje', -5, ST_GeomFromText(')" +
         Square(396100, 107520, 40, 0) + R"(', 3794)), (3, 'c', 'drugo', 0, ST_GeomFromText(')" +
         Square(396220, 107500, 40, 0) + R"(', 3794));)");
    auto editor = ShowEditor<ClearanceEditorComponentImpl>({{395950.0, 107400.0}, {396300.0, 107640.0}});
    const auto& layer = editor->GetEditedLayer();
    ASSERT_FALSE(layer.IsEmpty());
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    ShowFrames(editor);
    // The middle of each square: trimming yellow, removal red, another kind grey.
    const auto colour = [&](Geometry::Point2<double> centre) {
        const auto pixel = PixelOf(editor, centre);
        POINT at{pixel.x, pixel.y};
        MapWindowPoints(editor->GetCanvasControl()->GetHandle(), host->Window(), &at, 1);
        const unsigned long rgb = ZrTesting::PixelAt(m_display, m_native, at.x, at.y);
        return std::array<int, 3>{static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                  static_cast<int>(rgb & 0xFF)};
    };
    const auto trimming = colour({396020.0, 107520.0});
    const auto removal = colour({396120.0, 107540.0});
    const auto other = colour({396240.0, 107520.0});
    // Margins are compared instead of exact colours, since a fill may let the background through.
    // At full strength the yellow of 0.9, 0.8, 0.0 has green at 204 above blue at 0, and the red
    // of 0.77, 0.12, 0.01 has red at 196 above green at 31, so 60 leaves room for blending.
    EXPECT_GT(trimming[1], trimming[2] + 60) << "yellow: green well above blue";
    EXPECT_GT(removal[0], removal[1] + 60) << "red: red well above green";
    EXPECT_LT(std::abs(other[0] - other[2]), 30) << "grey";
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("clearance_editor.png"));
}

// Runs each test of this suite twice, once for each way to the database, so the same pictures and
// rows are expected from both.
INSTANTIATE_TEST_SUITE_P(, EditorsXvfb, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

} // namespace
