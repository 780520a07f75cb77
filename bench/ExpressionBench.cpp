// One million shapes (50,000 in the smoke run): the expression "HEIGHT*2+CODE/4" and a
// shape-measure expression, each compiled once and evaluated per shape, against SQLite
// evaluating the same arithmetic in a SELECT over the same values.
#include "BenchSmoke.h"

#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using ZR::Data::ExpressionSolver::impl::ExpressionSolver;
using ZR::Data::ExpressionSolver::impl::ExpressionValue;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Point = ShapeLayerImpl::Point;

const std::int64_t ShapeCount = ZrBench::Sized<std::int64_t>(1000000, 50000);

// These three functions are the one source of values for the shapes and the table. HEIGHT runs
// from 0 to 1249.75 and starts over at i = 5000; quarters are exact in a double, so both sides
// compute with equal numbers.
double HeightOf(std::int64_t i) { return static_cast<double>(i % 5000) * 0.25; }
std::int32_t CodeOf(std::int64_t i) { return static_cast<std::int32_t>(i % 97); }
double SizeOf(std::int64_t i) { return 1.0 + static_cast<double>(i % 13); }

// Rectangles of size s by 2, with HEIGHT and CODE.
struct Shapes {
    Core::Ptr<ShapeLayerImpl> Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // Plain pointers to shapes that Layer keeps; they must not be used once Layer is gone.
    std::vector<ShapeObjectImpl*> Objects;

    Shapes() {
        Core::ErrorCode error;
        Layer->AddAttributeHeader("HEIGHT", static_cast<std::int32_t>(::Data::Structures::ValueType::Double),
                                  error.GetAddressOf());
        Layer->AddAttributeHeader("CODE", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32),
                                  error.GetAddressOf());
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*Layer);
        Objects.reserve(ShapeCount);
        for (std::int64_t i = 0; i < ShapeCount; ++i) {
            // Shapes stand in rows of 1000 on a grid of 20 units: shape 1234 is at x = 234 * 20 =
            // 4680, y = 1 * 20 = 20 and has s = 1 + 12 = 13. That is the greatest size, so
            // neighbours do not overlap.
            const double x = static_cast<double>(i % 1000) * 20.0;
            const double y = static_cast<double>(i / 1000) * 20.0;
            const double s = SizeOf(i);
            // The fifth point repeats the first to close the ring. The area is 2 * s and the
            // perimeter 2 * (s + 2), which the SQL of BM_SqliteMeasure relies on.
            const Point ring[5] = {{x, y, 0}, {x + s, y, 0}, {x + s, y + 2, 0}, {x, y + 2, 0}, {x, y, 0}};
            ShapeObjectImpl* shape = Layer->InsertShapeObject(std::span<const Point>(ring, 5));
            const ::Data::Variant height(HeightOf(i));
            const ::Data::Variant code(CodeOf(i));
            shape->SetAttributeValueByNameOrAlias("HEIGHT", &height, nullptr);
            shape->SetAttributeValueByNameOrAlias("CODE", &code, nullptr);
            Objects.push_back(shape);
        }
    }
};

Shapes& TheShapes() {
    static Shapes shapes;
    return shapes;
}

sqlite3* TheDatabase() {
    // The lambda fills the table once, on the first call; later calls get the same connection. The
    // database is in memory, so no disk access enters the comparison.
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        // The BEGIN here is closed by the COMMIT after the loop, so the inserts share one
        // transaction.
        sqlite3_exec(opened, "CREATE TABLE t(height REAL, code INTEGER, s REAL); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(opened, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (std::int64_t i = 0; i < ShapeCount; ++i) {
            sqlite3_bind_double(insert, 1, HeightOf(i));
            sqlite3_bind_int(insert, 2, CodeOf(i));
            sqlite3_bind_double(insert, 3, SizeOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(opened, "COMMIT", nullptr, nullptr, nullptr);
        return opened;
    }();
    return db;
}

void EvaluateOverShapes(benchmark::State& state, const char* expression) {
    Shapes& shapes = TheShapes();
    // One solver serves the shapes of every pass, so the expression text is handed over once,
    // outside the timed loop.
    ExpressionSolver solver(expression);
    std::vector<ExpressionValue> values;
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (ShapeObjectImpl* shape : shapes.Objects) {
            // Emptied for each shape so that front() is this shape's result; clear keeps the
            // capacity, which spares the vector a new allocation.
            values.clear();
            if (!solver.Evaluate(shape, values).Success)
                throw std::runtime_error("evaluation failed");
            sum += values.front().Number;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Written as a negation so that a NaN sum is reported too, since NaN > 0 is false.
    if (!(sum > 0))
        state.SkipWithError("nothing was evaluated");
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}

void SelectOverRows(benchmark::State& state, const char* sql) {
    sqlite3* db = TheDatabase();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
    std::int64_t rows = 0;
    for (auto _ : state) {
        double sum = 0.0;
        // rows restarts at 0 on each pass and keeps the last count for the check after the loop.
        // Adding up the column uses each computed value, as the solver's side does.
        for (rows = 0; sqlite3_step(select) == SQLITE_ROW; ++rows)
            sum += sqlite3_column_double(select, 0);
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    if (rows != ShapeCount)
        state.SkipWithError("rows are missing");
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}

void BM_ExpressionArithmetic(benchmark::State& state) { EvaluateOverShapes(state, "HEIGHT*2+CODE/4"); }
void BM_SqliteArithmetic(benchmark::State& state) {
    // The language divides as doubles.
    SelectOverRows(state, "SELECT height*2+CAST(code AS REAL)/4 FROM t");
}
void BM_ExpressionMeasure(benchmark::State& state) { EvaluateOverShapes(state, "Area()*2+Perimeter()"); }
// For s = 3 the area is 6 and the perimeter 10, so both sides should arrive at 6 * 2 + 10 = 22.
void BM_SqliteMeasure(benchmark::State& state) {
    // The same measures from the stored rectangle size (s by 2).
    SelectOverRows(state, "SELECT s*2*2+2*(s+2) FROM t");
}

} // namespace

BENCHMARK(BM_ExpressionArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionMeasure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteMeasure)->Unit(benchmark::kMillisecond);
