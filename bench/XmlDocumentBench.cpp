// An XML document of 50 MiB (5 MiB in the smoke run) read into a document (SetText: the
// text kept, checked to be well-formed and parsed), with the memory the read takes per byte
// of the text.
#include "BenchSmoke.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IXmlDocument.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Records with attributes, texts, a nested point and an escaped character, indented
// as metadata and service answers come.
const std::string& Text() {
    static const std::string text = [] {
        const std::size_t target = ZrBench::Sized<std::size_t>(50, 5) << 20;
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<parcels xmlns:g=\"urn:example:geometry\">\n";
        for (int i = 0; xml.size() < target; ++i) {
            const std::string n = std::to_string(i);
            xml += "  <parcel id=\"" + n + "\" active=\"" + (i % 3 == 0 ? "true" : "false") + "\">\n    <name>Parcel " +
                   n + " &amp; yard</name>\n    <area unit=\"m2\">" + std::to_string(i * 0.37 + 12.5) +
                   "</area>\n    <g:point x=\"" + std::to_string(i * 1.25) + "\" y=\"-" + std::to_string(i % 1000) +
                   ".5\"/>\n  </parcel>\n";
        }
        xml += "</parcels>\n";
        return xml;
    }();
    return text;
}

void BM_SetText(benchmark::State& state) {
    const std::string& text = Text();
    double peak = 0;
    double kept = 0;
    for (auto _ : state) {
        // Memory the read takes beyond its input: at its peak, and for the document it leaves.
        const ZrTesting::MemoryUse memory;
        Data::Interfaces::IXmlDocument* raw = nullptr;
        if (!Data_CreateXmlDocument(&raw))
            throw std::runtime_error("no XML document");
        auto document = Core::Ptr<Data::Interfaces::IXmlDocument>::Adopt(raw);
        document->SetText(text.data(), text.size());
        if (!document->IsValid())
            throw std::runtime_error("the text is not valid");
        peak = memory.PeakMiB();
        kept = memory.KeptMiB();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["document_MiB"] = kept;
    // Bytes at the peak per byte of the text read.
    state.counters["peak_per_input_byte"] = peak * 1024.0 * 1024.0 / static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);

} // namespace
