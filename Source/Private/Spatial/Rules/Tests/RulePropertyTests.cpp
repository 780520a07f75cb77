#include <ZR/Spatial/Rules/RuleSolver.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using ZR::Spatial::Shape::RuleSolver;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// The same rows as shapes of a layer and as rows of an SQLite table: a Double H, an
// Int64 N and a String S, each also NULL.
const std::vector<std::optional<double>> Heights{std::nullopt, -1.5, 0.0, 2.5, 10.0, 10.5, 20.0};
const std::vector<std::optional<std::int64_t>> Counts{std::nullopt, -1, 0, 5, 10, 11};
const std::vector<std::optional<std::string>> Names{std::nullopt, "oak",    "Oak", "OAKS", "birch",
                                                    "Birch",      "willow", "5",   "10"};

struct Row {
    std::optional<double> H;
    std::optional<std::int64_t> N;
    std::optional<std::string> S;
};

struct Table {
    Core::Ptr<ShapeLayerImpl> Shapes = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    std::vector<ZR::Interfaces::IShapeObject*> Objects;
    Database Db{nullptr, &sqlite3_close};

    Table() {
        Shapes->SetName("Trees");
        for (const auto& [name, type] :
             {std::pair{"H", ValueType::Double}, {"N", ValueType::Int64}, {"S", ValueType::String}})
            Core::CallChecked([&](Core::IErrorCode** error) {
                return Shapes->AddAttributeHeader(name, static_cast<std::int32_t>(type), error);
            });
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        Db.reset(raw);
        std::string sql = "CREATE TABLE trees (H REAL, N INTEGER, S TEXT);";
        for (const auto& h : Heights)
            for (const auto& n : Counts)
                for (const auto& s : Names) {
                    Add({h, n, s});
                    sql += "INSERT INTO trees VALUES (" + (h ? std::to_string(*h) : "NULL") + "," +
                           (n ? std::to_string(*n) : "NULL") + "," + (s ? "'" + *s + "'" : "NULL") + ");";
                }
        EXPECT_EQ(sqlite3_exec(Db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

    void Add(const Row& row) {
        auto* shape = Shapes->AddNewShapeObject();
        ShapeLayerImpl::Point point{1, 2, 0};
        shape->AddPartPoints(&point, 1, false);
        const auto set = [&](const char* name, const ::Data::Variant& value) {
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
        };
        set("H", row.H ? ::Data::Variant(*row.H) : ::Data::Variant());
        set("N", row.N ? ::Data::Variant(*row.N) : ::Data::Variant());
        set("S", row.S ? ::Data::Variant::FromString(*row.S) : ::Data::Variant());
        Objects.push_back(shape);
    }

    // The rows (0-based) the rule holds for, evaluated on the shapes.
    std::set<int> InMemory(RuleSolver& rule) const {
        std::set<int> rows;
        for (std::size_t i = 0; i < Objects.size(); ++i)
            if (rule.Evaluate(Objects[i]).Success)
                rows.insert(static_cast<int>(i));
        return rows;
    }

    // The rows the rule's filter selects, written as SQLite's WHERE clause.
    std::set<int> InSqlite(const RuleSolver& rule, std::string& where) const {
        const ZR::Data::SQLite::SqliteStatements dialect;
        where = ZR::Data::Sql::FilterToSql(dialect, ZR::Api::Data::Filter(rule.ToFilter()), "WHERE");
        const std::string sql = "SELECT rowid FROM trees " + where;
        sqlite3_stmt* statement = nullptr;
        std::set<int> rows;
        EXPECT_EQ(sqlite3_prepare_v2(Db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
            rows.insert(sqlite3_column_int(statement, 0) - 1);
        sqlite3_finalize(statement);
        return rows;
    }
};

// A random rule: comparisons of H, N and S with literals, joined by "&" and "|" and
// grouped by brackets. Order operators meet literals of the field's own kind.
class RuleMaker {
public:
    explicit RuleMaker(std::uint32_t seed) : random_(seed) {}

    std::string Rule(int depth = 0) {
        std::string rule = Term(depth);
        for (int more = Pick(3); more > 0; --more)
            rule += Pick(2) == 0 ? " & " : " | ", rule += Term(depth);
        return rule;
    }

private:
    std::string Term(int depth) {
        if (depth < 2 && Pick(4) == 0)
            return "(" + Rule(depth + 1) + ")";
        static const char* const order[] = {"<", "<=", ">", ">="};
        static const char* const equality[] = {"=", "<>"};
        static const char* const numbers[] = {"0", "5", "10", "10.5", "2.5", "11"};
        static const char* const texts[] = {"\"oak\"",   "\"OAK\"", "\"o%\"", "\"%k\"", "\"%a%\"",
                                            "\"birch\"", "\"m\"",   "\"5\"",  "\"10\""};
        static const char* const fields[] = {"H", "N", "S"};
        const std::string field = fields[Pick(3)];
        const bool ordered = Pick(2) == 0;
        const std::string op = ordered ? order[Pick(4)] : equality[Pick(2)];
        const bool text = ordered ? field == "S" : Pick(2) == 0;
        const std::string value = text ? texts[Pick(9)] : numbers[Pick(6)];
        return field + " " + op + " " + value;
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::mt19937 random_;
};

} // namespace

// A rule and the filter made from it select the same rows, the rule on the shapes and
// the filter as SQL through SQLite, with NULLs, texts and numbers in the table.
TEST(RuleProperty, RandomRulesSelectTheSameRowsInMemoryAndInSqlite) {
    const Table table;
    RuleMaker maker(20261218);
    for (int i = 0; i < 300; ++i) {
        RuleSolver rule(maker.Rule());
        std::string where;
        const std::set<int> sql = table.InSqlite(rule, where);
        EXPECT_EQ(table.InMemory(rule), sql) << rule.Text << "\n" << where;
    }
}

// One meaning for the cases the two used to differ on: a NULL passes the order
// operators, equals only a NULL; texts compare as texts, letter case ignored.
TEST(RuleProperty, NullsAndTextsHaveOneMeaning) {
    const Table table;
    const auto rows = [&](const char* text) {
        RuleSolver rule(text);
        std::string where;
        const std::set<int> sql = table.InSqlite(rule, where);
        EXPECT_EQ(table.InMemory(rule), sql) << text << "\n" << where;
        return sql.size();
    };
    const std::size_t perHeight = Counts.size() * Names.size();
    const std::size_t perName = Heights.size() * Counts.size();
    // NULL, 10.5 and 20.
    EXPECT_EQ(rows("H > 10"), 3 * perHeight);
    // NULL, -1.5, 0 and 2.5.
    EXPECT_EQ(rows("H < 10"), 4 * perHeight);
    EXPECT_EQ(rows("H = 10"), perHeight);
    EXPECT_EQ(rows("H <> 10"), 6 * perHeight);
    // "oak" and "Oak"; "OAKS" is another text, and a NULL is no text.
    EXPECT_EQ(rows("S = \"oak\""), 2 * perName);
    EXPECT_EQ(rows("S <> \"oak\""), 7 * perName);
    EXPECT_EQ(rows("S = \"oak%\""), 3 * perName);
}
