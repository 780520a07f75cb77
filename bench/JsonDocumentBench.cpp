// A JSON document of 50 MiB: reading it into a document (SetText), writing its compact
// text, and both together, against RapidJSON alone at full precision (an iterative
// full-precision parse into a document, and its Writer). The document also checks that
// the text is UTF-8, which RapidJSON does only when asked: its parse and write with
// that check is measured as well.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IString.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>

namespace {

constexpr unsigned RapidJsonFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;
constexpr unsigned RapidJsonValidatingFlags = RapidJsonFlags | rapidjson::kParseValidateEncodingFlag;

// A double of any magnitude and all its digits, as coordinates and measurements come.
std::string RandomDouble(std::mt19937_64& random) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Records of numbers, texts, flags and a small nested array, indented as people keep them.
const std::string& Text() {
    static const std::string text = [] {
        constexpr std::size_t target = std::size_t{50} << 20;
        std::mt19937_64 random(42);
        std::string json = "[\n";
        for (int i = 0; json.size() < target; ++i) {
            if (i != 0)
                json += ",\n";
            const std::string n = std::to_string(i);
            json += "  {\n    \"id\": " + n + ",\n    \"name\": \"Parcel " + n +
                    "\",\n    \"area\": " + std::to_string(i * 0.37 + 12.5) +
                    ",\n    \"active\": " + (i % 3 == 0 ? "true" : "false") +
                    ",\n    \"owner\": null,\n    \"tags\": [\"land\", \"survey \\\"A\\\"\", " + n +
                    "],\n    \"point\": {\"x\": " + std::to_string(i * 1.25) + ", \"y\": -" + std::to_string(i % 1000) +
                    ".5, \"z\": " + RandomDouble(random) + ", \"m\": " + RandomDouble(random) + "}\n  }";
        }
        json += "\n]\n";
        return json;
    }();
    return text;
}

Core::Ptr<Data::Interfaces::IJsonDocument> NewDocument() {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    return document;
}

void BM_JsonDocumentSetText(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        auto document = NewDocument();
        document->SetText(text.data(), text.size());
        if (!document->IsValid())
            state.SkipWithError("document not valid");
        benchmark::DoNotOptimize(document.GetRaw());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<RapidJsonFlags>(text.data(), text.size());
        if (document.HasParseError())
            state.SkipWithError("parse error");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonDocumentGetCompactText(benchmark::State& state) {
    const std::string& text = Text();
    auto document = NewDocument();
    document->SetText(text.data(), text.size());
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IString> compact;
        Core::ErrorCode error;
        if (!document->GetCompactText(compact.GetAddressOf(), error.GetAddressOf()))
            state.SkipWithError("no compact text");
        benchmark::DoNotOptimize(compact.GetRaw());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What a caller does to have a valid document's compact text: set it, then ask for it.
void BM_JsonDocumentValidityAndCompactText(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        auto document = NewDocument();
        document->SetText(text.data(), text.size());
        Core::Ptr<Data::Interfaces::IString> compact;
        Core::ErrorCode error;
        if (!document->IsValid() || !document->GetCompactText(compact.GetAddressOf(), error.GetAddressOf()))
            state.SkipWithError("no compact text");
        benchmark::DoNotOptimize(compact.GetRaw());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same work in RapidJSON: parse, then write compactly.
template <unsigned Flags>
void BM_RapidJsonParseAndWrite(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<Flags>(text.data(), text.size());
        if (document.HasParseError())
            state.SkipWithError("parse error");
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Writing alone, from a parsed document.
void BM_RapidJsonWrite(benchmark::State& state) {
    const std::string& text = Text();
    rapidjson::Document document;
    document.Parse<RapidJsonFlags>(text.data(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_JsonDocumentSetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDocumentGetCompactText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDocumentValidityAndCompactText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParseAndWrite<RapidJsonFlags>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParseAndWrite<RapidJsonValidatingFlags>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWrite)->Unit(benchmark::kMillisecond);

} // namespace
