// Streams of the data library against their plain counterparts: gzip reads against a
// bare zlib loop and gzip -dc, the zip writer at levels 1 and 6 against zip -1/-6,
// and the line reader against wc -l.
#include <ZR/Data/Exports.h>

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Platform/Streams/Stream.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TextSize = std::size_t(256) << 20;
constexpr std::size_t ChunkSize = 262144;

const std::string& Text() {
    static const std::string text = [] {
        std::mt19937 random(3);
        const char* words[] = {"pole", "span", "tower", "line", "clearance", "vegetation", "12.5", "4711", "corridor"};
        std::string data;
        data.reserve(TextSize + 64);
        while (data.size() < TextSize) {
            for (int i = 0; i < 8; ++i) {
                data += words[random() % 9];
                data += i == 7 ? '\n' : ';';
            }
        }
        return data;
    }();
    return text;
}

const std::string& Gzipped() {
    static const std::string gz = [] {
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, Text().size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text().data()));
        stream.avail_in = static_cast<uInt>(Text().size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }();
    return gz;
}

std::string File(const char* name, const std::string& data) {
    const std::string path = std::string("/tmp/zr-bench-") + name;
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// A stream over the bytes, which are copied into an array once per data set.
Core::Ptr<Platform::Interfaces::IStream> MemoryStream(const std::string& data) {
    static std::vector<std::pair<const std::string*, Core::Ptr<Data::Interfaces::IArray>>> arrays;
    Core::Ptr<Data::Interfaces::IArray> array;
    for (const auto& [key, held] : arrays)
        if (key == &data)
            array = held;
    if (array.IsEmpty()) {
        Data_CreateArray(array.GetAddressOf());
        array->Assign(data.data(), data.size(), 1);
        arrays.emplace_back(&data, array);
    }
    return Platform::IO::CreateArrayStream(array.GetRaw(), true, false).GetInterface();
}

void BM_GzipStream(benchmark::State& state) {
    std::vector<char> buffer(ChunkSize);
    MemoryStream(Gzipped());
    for (auto _ : state) {
        Core::Ptr<Platform::Interfaces::IStream> gz;
        ZRData_ReadGZip(MemoryStream(Gzipped()).GetRaw(), gz.GetAddressOf(), nullptr);
        std::uint64_t total = 0;
        while (std::uint64_t n = gz->Read(buffer.data(), buffer.size(), nullptr))
            total += n;
        if (total != Text().size())
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_ZlibLoop(benchmark::State& state) {
    std::vector<unsigned char> in(ChunkSize), out(ChunkSize);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, 31);
        std::size_t offset = 0, total = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                const std::size_t n = std::min(ChunkSize, Gzipped().size() - offset);
                std::memcpy(in.data(), Gzipped().data() + offset, n); // as a stream read would copy
                offset += n;
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(n);
            }
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            total += out.size() - stream.avail_out;
            if (result != Z_OK && result != Z_STREAM_END)
                break;
        }
        inflateEnd(&stream);
        if (total != Text().size())
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_GzipCommandLine(benchmark::State& state) {
    const std::string path = File("text.gz", Gzipped());
    for (auto _ : state)
        if (std::system(("gzip -dc " + path + " > /dev/null").c_str()) != 0)
            state.SkipWithError("gzip failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_ZipWriter(benchmark::State& state) {
    MemoryStream(Text());
    // Level 1 is zlib's level 1, level 3 zlib's default (6).
    const unsigned level = static_cast<unsigned>(state.range(0));
    std::vector<char> buffer(ChunkSize);
    Core::Ptr<Data::Interfaces::IDateTime> now;
    Data_CreateCurrentDateTime(now.GetAddressOf());
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::IZipStream> zip;
        ZRData_CreateZipStream(zip.GetAddressOf(), nullptr);
        zip->AddEntry("text.txt", MemoryStream(Text()).GetRaw(), now.GetRaw(), level, nullptr);
        std::uint64_t total = 0;
        while (std::uint64_t n = zip->Read(buffer.data(), buffer.size(), nullptr))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_ZipCommandLine(benchmark::State& state) {
    const std::string path = File("text.txt", Text());
    const std::string command = "zip -q -j -" + std::to_string(state.range(0)) + " /tmp/zr-bench-out.zip " + path;
    for (auto _ : state) {
        std::remove("/tmp/zr-bench-out.zip");
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_LineReader(benchmark::State& state) {
    MemoryStream(Text());
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::ILineReader> reader;
        ZRData_CreateLineReader(MemoryStream(Text()).GetRaw(), 0, nullptr, reader.GetAddressOf(), nullptr);
        // Counting lines through a predicate that keeps none.
        std::uint64_t lines = 0;
        Core::Ptr<Data::Interfaces::IArrayContainer> none;
        Data_CreateArrayContainer(none.GetAddressOf(), nullptr);
        reader->ReadLinesIf(
            std::int64_t(1) << 40, &lines,
            [](void* context, const char*, std::uint64_t, void*) {
                ++*static_cast<std::uint64_t*>(context);
                return false;
            },
            none.GetRaw(), nullptr);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_WcLines(benchmark::State& state) {
    const std::string path = File("lines.txt", Text());
    for (auto _ : state)
        if (std::system(("wc -l " + path + " > /dev/null").c_str()) != 0)
            state.SkipWithError("wc failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

} // namespace

BENCHMARK(BM_GzipStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipCommandLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWriter)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCommandLine)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond);
