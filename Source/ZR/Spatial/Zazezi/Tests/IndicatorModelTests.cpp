/*
 * Drives an indicator database with random but repeatable work and checks it against a separate
 * model. ModelRun performs one operation per step through the interface and appends it, with the
 * ids and outcomes it saw, to a log of JSON lines. The test then gives the log and the file to a
 * Python script, which prints OK and its row counts, and a newly opened object must report the
 * same counts. The file must be saved and released before the script runs.
 */
#include "IndicatorTestSupport.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace IndicatorTesting;

// Random adds, edits, saves, cache drops, deletions and reopenings through the
// interface, logged for the Python model over sqlite3, which replays them and compares
// the stored rows with the file.
class ModelRun {
public:
    ModelRun(std::uint32_t seed, const std::string& file, const std::string& log)
        : m_random(seed), m_file(file), m_log(log) {
        m_database = OnFile(m_file);
    }

    // One draw from 0 to 99 picks the operation, and the width of its band is its weight: 40 falls
    // in 38 to 45, so adding a property has 8 chances in 100.
    void Step() {
        const int choice = Pick(100);
        if (choice < 22)
            AddIndicatorStep();
        else if (choice < 38)
            SetIndicatorType();
        else if (choice < 46)
            AddPropertyStep();
        else if (choice < 54)
            SetPropertyMin();
        else if (choice < 64)
            AddCategoryStep();
        else if (choice < 78)
            AddScopeStep();
        else if (choice < 92)
            SaveStep();
        else if (choice < 95)
            Simple("clear_cache", [&] { return m_database->ClearCache(nullptr); });
        else if (choice < 97)
            Simple("delete_all", [&] { return m_database->DeleteAll(nullptr); });
        else
            Reopen();
    }

    // Saves, then releases the database and closes the log, so that both files are complete when
    // the script reads them.
    void Finish() {
        SaveStep();
        m_database = DatabasePtr();
        m_log.close();
    }

private:
    // Gives 0 to n - 1; n must be positive. The generator's output is fixed by the C++ standard,
    // so a seed replays the same steps with any library, which the standard distributions would
    // not promise.
    int Pick(int n) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(n)); }

    void Log(const std::string& line) { m_log << line << '\n'; }

    void AddIndicatorStep() {
        const std::string name = "i" + std::to_string(Pick(30));
        const RowPtr row = AddIndicator(*m_database, name.c_str());
        const std::int64_t id = Int(row, "IndicatorId");
        m_indicators = std::max(m_indicators, id);
        Log(R"({"op":"add_indicator","name":")" + name + R"(","id":)" + std::to_string(id) + "}");
    }

    // With 10 as the highest id so far, the draw gives 4 to 11, and 11 is the one not handed out.
    // A miss is logged as found false and does not fail the step.
    void SetIndicatorType() {
        // Mostly a recent key, now and then one that was never handed out.
        const std::int64_t id = std::max<std::int64_t>(1, m_indicators + 1 - Pick(8));
        const std::string type = "t" + std::to_string(Pick(5));
        RowPtr row;
        ASSERT_TRUE(m_database->GetIndicatorById(id, row.GetAddressOf(), nullptr));
        if (!row.IsEmpty())
            Set(row, "IndicatorType", Data::Variant::FromString(type));
        Log(R"({"op":"set_indicator_type","id":)" + std::to_string(id) + R"(,"type":")" + type + R"(","found":)" +
            (row.IsEmpty() ? "false" : "true") + "}");
    }

    void AddPropertyStep() {
        const std::string name = "p" + std::to_string(Pick(5));
        RowPtr row;
        ASSERT_TRUE(m_database->AddProperty(name.c_str(), row.GetAddressOf(), nullptr));
        const std::int64_t id = Int(row, "PropertyId");
        m_properties = std::max(m_properties, id);
        Log(R"({"op":"add_property","name":")" + name + R"(","id":)" + std::to_string(id) + "}");
    }

    // Eighths such as 999 / 8 = 124.875 are exact in binary and fit the stream's six significant
    // digits, so the log holds the very value that was set.
    void SetPropertyMin() {
        const std::int64_t id = std::max<std::int64_t>(1, m_properties + 1 - Pick(6));
        const double value = Pick(1000) / 8.0;
        RowPtr row;
        ASSERT_TRUE(m_database->GetPropertyById(id, row.GetAddressOf(), nullptr));
        if (!row.IsEmpty())
            Set(row, "MinValue", Data::Variant(value));
        std::ostringstream line;
        line << R"({"op":"set_property_min","id":)" << id << R"(,"value":)" << value << R"(,"found":)"
             << (row.IsEmpty() ? "false" : "true") << "}";
        Log(line.str());
    }

    // Parents run from -1 to 5: -1 and 0 both mean top level, and the others need not exist.
    void AddCategoryStep() {
        const std::int64_t parent = Pick(7) - 1;
        const std::string name = "c" + std::to_string(Pick(10));
        RowPtr row;
        ASSERT_TRUE(m_database->AddCategory(parent, name.c_str(), "", row.GetAddressOf(), nullptr));
        Log(R"({"op":"add_category","parent":)" + std::to_string(parent) + R"(,"name":")" + name + R"(","id":)" +
            std::to_string(Int(row, "CategoryId")) + "}");
    }

    // Eight keys soon repeat, which turns adds into updates. Scores and colour parts are quarters
    // or halves, so the log prints them exactly.
    void AddScopeStep() {
        const std::string key = "s" + std::to_string(Pick(8));
        const double score = Pick(100) / 4.0;
        const ZR::Structures::_COLORF color{Pick(5) / 4.0f, Pick(5) / 4.0f, Pick(3) / 2.0f, 1};
        const bool alert = Pick(2) == 1;
        const std::string name = "n" + std::to_string(Pick(3));
        RowPtr row;
        ASSERT_TRUE(m_database->AddScope(key.c_str(), score, name.c_str(), &color, alert, row.GetAddressOf(), nullptr));
        std::ostringstream line;
        line << R"({"op":"add_scope","key":")" << key << R"(","score":)" << score << R"(,"name":")" << name
             << R"(","color":[)" << color.r << "," << color.g << "," << color.b << "," << color.a << R"(],"alert":)"
             << (alert ? "true" : "false") << R"(,"id":)" << Int(row, "Id") << "}";
        Log(line.str());
    }

    // The result is logged and not asserted, because duplicate indicator keys can make a save
    // fail.
    void SaveStep() {
        const bool ok = m_database->SaveChanges(nullptr);
        Log(std::string(R"({"op":"save","ok":)") + (ok ? "true" : "false") + "}");
    }

    template <class F>
    void Simple(const char* op, F&& call) {
        ASSERT_TRUE(call());
        Log(std::string(R"({"op":")") + op + R"("})");
    }

    // Releases the old object before opening the file again, so unsaved work is gone and two
    // objects do not hold the file at once.
    void Reopen() {
        m_database = DatabasePtr();
        m_database = OnFile(m_file);
        Log(R"({"op":"reopen"})");
    }

    std::mt19937 m_random;
    std::string m_file;
    std::ofstream m_log;
    DatabasePtr m_database;
    std::int64_t m_indicators = 0;
    std::int64_t m_properties = 0;
};

TEST(IndicatorModel, RandomWorkThroughTheInterfaceEqualsAPythonModelOverSqlite3) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        ZrTesting::TempFolder folder;
        const std::string file = folder / "model.sqlite";
        const std::string log = folder / "operations.jsonl";
        {
            ModelRun run(seed, file, log);
            for (int step = 0; step < 120; ++step) {
                run.Step();
                // An ASSERT inside Step returns from that function alone, so the loop has to stop
                // the test itself.
                if (HasFatalFailure())
                    return;
            }
            run.Finish();
        }
        const ZrTesting::CommandResult result =
            ZrTesting::RunCommand({"/usr/bin/python3", "TestingData/Indicators/indicator_model.py", log, file}, true);
        ASSERT_EQ(result.status, 0) << "seed " << seed << ": " << result.output;
        ASSERT_EQ(result.output.rfind("OK ", 0), 0u) << result.output;
        // The counts of a fresh object on the file agree with the model.
        DatabasePtr reopened = OnFile(file);
        std::istringstream counts(result.output.substr(3));
        std::int64_t indicators = -1, properties = -1, categories = -1, scopes = -1;
        counts >> indicators >> properties >> categories >> scopes;
        EXPECT_EQ(reopened->GetIndicatorCount(nullptr), indicators) << "seed " << seed;
        EXPECT_EQ(reopened->GetPropertyCount(nullptr), properties) << "seed " << seed;
        EXPECT_EQ(reopened->GetScopeCount(nullptr), scopes) << "seed " << seed;
        // Categories are counted per parent: the top level and the children of 1 to 5 are all there is.
        std::int64_t categorised = reopened->GetCategoryCountByParent(0, nullptr);
        // Ends at 5 because AddCategoryStep picks no higher parent; the two must change together.
        for (std::int64_t parent = 1; parent <= 5; ++parent)
            categorised += reopened->GetCategoryCountByParent(parent, nullptr);
        EXPECT_EQ(categorised, categories) << "seed " << seed;
    }
}

} // namespace
