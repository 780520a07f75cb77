// A questionnaire of N questions, each with a variable of its own, and one list: building
// its catalogue and items, and writing it as JSON. Both grow linearly in N.
#include <ZR/Interfaces/IQuestionnairesDatabase.h>
#include <ZR/Spatial/Zazezi/Exports.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ITable.h>
#include <Data/JsonDocument.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include "BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using DatabasePtr = Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase>;
using RowPtr = Core::Ptr<Data::Interfaces::IRow>;

// Runs a call that returns false on failure and fills the error pointer it is given. A failure
// becomes an exception with the error's message, or "failed" if no error was set, so a half-built
// database is never measured.
template <class F>
void Checked(F&& call) {
    Core::ErrorCode error;
    if (!call(error.GetAddressOf()))
        throw std::runtime_error(error.IsEmpty() ? "failed" : std::string(error.GetMessage()));
}

// Names the column on each call, so the lookup by name is part of the time to build the items.
void Set(const RowPtr& row, const char* column, const Data::Variant& value) {
    Checked([&](Core::IErrorCode** e) { return row->SetValueByName(column, &value, e); });
}

// The catalogue alone: N questions, each with a text variable, every name checked.
DatabasePtr BuildCatalogue(std::int64_t count) {
    DatabasePtr database;
    Checked([&](Core::IErrorCode** e) {
        return ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(database.GetAddressOf(), e);
    });
    // Counting starts at 1 and the number goes into both texts, so no two names are equal: the
    // seventh pass adds "variable 7" and "Question number 7?". Build depends on this order for its
    // ids.
    for (std::int64_t i = 1; i <= count; ++i) {
        const std::string name = "variable " + std::to_string(i);
        RowPtr variable;
        Checked(
            [&](Core::IErrorCode** e) { return database->AddVariable(name.c_str(), 1, variable.GetAddressOf(), e); });
        const std::string text = "Question number " + std::to_string(i) + "?";
        RowPtr question;
        Checked([&](Core::IErrorCode** e) { return database->AddQuestion(text.c_str(), question.GetAddressOf(), e); });
    }
    return database;
}

// The catalogue and the questionnaire's items.
DatabasePtr Build(std::int64_t count) {
    DatabasePtr database = BuildCatalogue(count);
    RowPtr questionnaire;
    // A fixed id keeps the questionnaire the same from run to run.
    const Data::Structures::_UUID id = Data::Uuid::FromString("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9").GetValue();
    Checked([&](Core::IErrorCode** e) {
        return database->AddQuestionnaire(&id, "Survey", questionnaire.GetAddressOf(), e);
    });
    Core::Ptr<Data::Interfaces::ITable> items;
    Checked([&](Core::IErrorCode** e) { return database->CreateQuestionnaireItemsTable(items.GetAddressOf(), e); });
    // Takes for granted that the database numbers its entries from 1 in the order they were added:
    // item i points to question i and variable i, and the one questionnaire has the id 1.
    for (std::int64_t i = 1; i <= count; ++i) {
        const RowPtr row(items->AddRow());
        Set(row, "QuestionnaireId", Data::Variant(std::int64_t{1}));
        Set(row, "OrderIndex", Data::Variant(static_cast<std::int32_t>(i)));
        Set(row, "QuestionId", Data::Variant(i));
        Set(row, "VariableId", Data::Variant(i));
        Set(row, "AnswerType", Data::Variant(std::int32_t{1}));
        // Every second question is optional: of four, the second and the fourth.
        Set(row, "IsQuestionOptional", Data::Variant(i % 2 == 0));
    }
    // The rows reach the database only here, as one table, so this step belongs after the loop.
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(items.GetRaw(), e); });
    return database;
}

// The database is a temporary, so releasing it is timed together with building it.
void BM_AddVariablesAndQuestions(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildCatalogue(state.range(0)));
    state.SetComplexityN(state.range(0));
}
// Complexity() fits a growth curve to the times of the three sizes, using the N given to
// SetComplexityN; a single size would show no growth.
BENCHMARK(BM_AddVariablesAndQuestions)
    ->Arg(ZrBench::Sized(1000, 100))
    ->Arg(ZrBench::Sized(4000, 400))
    ->Arg(ZrBench::Sized(10000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Times Build, the catalogue with the items, so the difference from BM_AddVariablesAndQuestions at
// the same N is the cost of the questionnaire and its items.
void BM_BuildCatalogue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Build(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildCatalogue)
    ->Arg(ZrBench::Sized(1000, 100))
    ->Arg(ZrBench::Sized(4000, 400))
    ->Arg(ZrBench::Sized(10000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_SerializeQuestionnaire(benchmark::State& state) {
    // Built once before the loop and only serialized inside it, so the building stays out of the
    // time.
    const DatabasePtr database = Build(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IJsonDocument> json;
        Checked([&](Core::IErrorCode** e) {
            return ZRSpatialQuestionnaires_SerializeQuestionnaireToJson(database.GetRaw(), 1, json.GetAddressOf(), e);
        });
        // Turning the document into text is timed too. The size is that of the last pass, not a
        // sum.
        bytes = Data::JsonDocument(json).ToString().size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SerializeQuestionnaire)
    ->Arg(ZrBench::Sized(1000, 100))
    ->Arg(ZrBench::Sized(4000, 400))
    ->Arg(ZrBench::Sized(10000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
