// Streams of the data library against their plain counterparts: raw deflate and gzip reads
// against a bare zlib loop (and gzip -dc), the zip writer at zlib levels 1 and 6 against
// zip -1/-6 and Python's zipfile, and the line reader on 1 GiB against wc -l.
#include "BenchSmoke.h"

#include <ZR/Data/Exports.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Platform/Streams/Stream.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 16 MiB in the smoke run.
const std::size_t TextSize = ZrBench::Sized(std::size_t(256) << 20, std::size_t(16) << 20);
// Shared by the library readers and the bare zlib loop, so that both sides move data in pieces of
// the same size.
constexpr std::size_t ChunkSize = 262144;

// Built on the first call and kept for the whole process. The fixed seed and the plain modulo give
// the same text on every run. The size is tested only between lines, so the text ends in a newline
// and may run a little past TextSize; callers therefore compare against Text().size().
const std::string& Text() {
    static const std::string text = [] {
        std::mt19937 random(3);
        const char* words[] = {"pole", "span", "tower", "line", "clearance", "vegetation", "12.5", "4711", "corridor"};
        std::string data;
        data.reserve(TextSize + 64);
        while (data.size() < TextSize) {
            for (int i = 0; i < 8; ++i) {
                data += words[random() % 9];
                // Eight words make a line: seven are followed by a semicolon, the last by the
                // newline.
                data += i == 7 ? '\n' : ';';
            }
        }
        return data;
    }();
    return text;
}

// The text deflated at zlib level 6: windowBits 31 gives gzip, -15 raw deflate.
std::string Deflated(int windowBits) {
    // The braces zero the allocator fields, which makes zlib use its own allocation functions.
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // that much room a single Z_FINISH call can take the whole text, so no output loop is needed.
    std::string out(deflateBound(&stream, Text().size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text().data()));
    // zlib counts available bytes in a 32-bit uInt, so the text has to stay below 4 GiB; 256 MiB
    // is 268435456 and fits.
    stream.avail_in = static_cast<uInt>(Text().size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case; this cuts it to the bytes deflate really produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Compressed once, then returned by reference. The address must stay the same because MemoryStream
// uses it as the key of its cache.
const std::string& Gzipped() {
    static const std::string gz = Deflated(31);
    return gz;
}

const std::string& RawDeflated() {
    static const std::string raw = Deflated(-15);
    return raw;
}

// The run's own folder under the temporary directory, removed when the process ends, so that
// two runs at once never share a file and none leaves its gigabyte behind.
const std::string& Folder() {
    struct Owned {
        std::filesystem::path path;
        Owned() {
            // mkdtemp overwrites the six X characters in place, so the template has to be a
            // writable string.
            std::string folder = (std::filesystem::temp_directory_path() / "zr-bench-streams-XXXXXX").string();
            if (mkdtemp(folder.data()) == nullptr)
                throw std::runtime_error("cannot make a folder for the benchmark's files");
            path = folder;
        }
        ~Owned() {
            // With an error code, remove_all reports file system errors instead of throwing them
            // out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static const Owned owned;
    static const std::string folder = owned.path.string();
    return folder;
}

std::string InFolder(const char* name) { return Folder() + "/" + name; }

// Replaces an existing file of that name. The temporary stream is closed before the path is
// returned, so a command started afterwards sees all the bytes.
std::string File(const char* name, const std::string& data) {
    const std::string path = InFolder(name);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// A stream over the bytes, which are copied into an array once per data set.
Core::Ptr<Platform::Interfaces::IStream> MemoryStream(const std::string& data) {
    // Keyed by the string's address, not its contents. Callers must pass strings that outlive the
    // cache's use and do not change, as Text(), Gzipped() and RawDeflated() do; a temporary could
    // match the entry of an earlier string at the same address.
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

// Reading the text back through the library's inflating stream: 0 raw deflate, 1 gzip.
void BM_InflateStream(benchmark::State& state) {
    const bool gzip = state.range(0) == 1;
    const std::string& compressed = gzip ? Gzipped() : RawDeflated();
    std::vector<char> buffer(ChunkSize);
    // Fills the array cache before timing starts; the calls inside the loop then find the copy and
    // only create a stream over it.
    MemoryStream(compressed);
    for (auto _ : state) {
        Core::Ptr<Platform::Interfaces::IStream> inflated;
        if (gzip)
            ZRData_ReadGZip(MemoryStream(compressed).GetRaw(), inflated.GetAddressOf(), nullptr);
        else
            ZRData_ReadDeflate(MemoryStream(compressed).GetRaw(), inflated.GetAddressOf(), nullptr);
        std::uint64_t total = 0;
        // A read of zero bytes is taken as the end of the stream.
        while (std::uint64_t n = inflated->Read(buffer.data(), buffer.size(), nullptr))
            total += n;
        // Compares the length alone, which catches a stream that stops early but not altered
        // contents.
        if (total != Text().size())
            state.SkipWithError("wrong size");
    }
    // Counts inflated bytes, as BM_ZlibLoop and BM_GzipCommandLine do, so the figures share one
    // basis.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The same with a bare zlib loop over chunks copied as a stream read would.
void BM_ZlibLoop(benchmark::State& state) {
    const bool gzip = state.range(0) == 1;
    const std::string& compressed = gzip ? Gzipped() : RawDeflated();
    std::vector<unsigned char> in(ChunkSize), out(ChunkSize);
    for (auto _ : state) {
        z_stream stream{};
        // The window bits must match those given to Deflated: 31 expects a gzip header, -15
        // expects none.
        inflateInit2(&stream, gzip ? 31 : -15);
        std::size_t offset = 0, total = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            // Refills only once zlib has used up the previous chunk, because overwriting it
            // earlier would lose input. The last chunk is shorter: with 300000 compressed bytes
            // the first copy takes 262144 and the second 37856.
            if (stream.avail_in == 0) {
                const std::size_t n = std::min(ChunkSize, compressed.size() - offset);
                std::memcpy(in.data(), compressed.data() + offset, n);
                offset += n;
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(n);
            }
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            // The output buffer is reused on every pass, so what inflate filled is its size minus
            // the space left over.
            total += out.size() - stream.avail_out;
            // Any other code, such as damaged data or no possible progress, ends the loop; the
            // size check below then reports a short result.
            if (result != Z_OK && result != Z_STREAM_END)
                break;
        }
        inflateEnd(&stream);
        if (total != Text().size())
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The compressed file is written before the loop, while the time of an iteration covers starting
// the shell and gzip. Output goes to /dev/null, so no disk write is involved.
void BM_GzipCommandLine(benchmark::State& state) {
    const std::string path = File("text.gz", Gzipped());
    for (auto _ : state)
        if (std::system(("gzip -dc " + path + " > /dev/null").c_str()) != 0)
            state.SkipWithError("gzip failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The archive of the text at zlib level 1 or 6 (the writer's levels 1 and 3), read to its end.
void BM_ZipWriter(benchmark::State& state) {
    MemoryStream(Text());
    // The argument stays the zlib level, so that rows line up with BM_ZipCommandLine and
    // BM_PythonZipfile; here it is translated to the writer's own scale.
    const unsigned level = state.range(0) == 1 ? 1 : 3;
    std::vector<char> buffer(ChunkSize);
    Core::Ptr<Data::Interfaces::IDateTime> now;
    Data_CreateCurrentDateTime(now.GetAddressOf());
    for (auto _ : state) {
        // Each iteration needs a new archive, since the loop below reads it to its end.
        Core::Ptr<ZR::Interfaces::IZipStream> zip;
        ZRData_CreateZipStream(zip.GetAddressOf(), nullptr);
        zip->AddEntry("text.txt", MemoryStream(Text()).GetRaw(), now.GetRaw(), level, nullptr);
        std::uint64_t total = 0;
        while (std::uint64_t n = zip->Read(buffer.data(), buffer.size(), nullptr))
            total += n;
        // The archive's size is not known beforehand, so the total is merely kept from being
        // optimised away.
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_ZipCommandLine(benchmark::State& state) {
    const std::string path = File("text.txt", Text());
    const std::string archive = InFolder("out.zip");
    // -j drops the folder from the stored name, leaving the entry as text.txt, the name the other
    // two zip benchmarks use.
    const std::string command = "zip -q -j -" + std::to_string(state.range(0)) + " " + archive + " " + path;
    for (auto _ : state) {
        // zip updates an archive that already exists, so it is deleted to make each iteration
        // build one from nothing. On the first pass there may be nothing to delete, and the result
        // is ignored.
        std::remove(archive.c_str());
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// Python's zipfile writing the same file at the same zlib level (interpreter start included, ~20 ms).
void BM_PythonZipfile(benchmark::State& state) {
    const std::string path = File("text.txt", Text());
    const std::string archive = InFolder("py.zip");
    // The double quotes belong to the shell and the single quotes to Python. Mode 'w' truncates an
    // existing archive, so the loop need not delete it between iterations.
    const std::string command = "/usr/bin/python3 -c \"import zipfile; "
                                "z = zipfile.ZipFile('" +
                                archive +
                                "', 'w', zipfile.ZIP_DEFLATED, compresslevel=" + std::to_string(state.range(0)) +
                                "); z.write('" + path + "', 'text.txt'); z.close()\"";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("python failed");
    std::remove(archive.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The text LineCopies times over, as one stream: 1 GiB of lines without holding it twice.
constexpr int LineCopies = 4;

// Serves the one string from Text() again and again, tracking the copy number and the offset
// within it. Between calls the offset is below the text size, and the end is reached when m_copy
// equals LineCopies with the offset back at zero.
class RepeatedStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        const std::string& text = Text();
        if (m_copy == LineCopies)
            return 0;
        // A read never crosses from one copy into the next, so it can return less than asked
        // before the end. With a text of 100 bytes, offset 90 and a count of 30, it returns 10 and
        // the next read starts the second copy at 0.
        const std::uint64_t n = std::min<std::uint64_t>(count, text.size() - m_offset);
        std::memcpy(buffer, text.data() + m_offset, n);
        m_offset += n;
        if (m_offset == text.size()) {
            m_offset = 0;
            ++m_copy;
        }
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    // After the last copy this is LineCopies times the text size, equal to GetLength.
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_copy * Text().size() + m_offset; }
    // Refused, in agreement with CanSeek; a second pass needs a new stream.
    bool SetPosition(std::uint64_t, Core::IErrorCode**) override { return false; }
    std::uint64_t GetLength(Core::IErrorCode**) override { return LineCopies * Text().size(); }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    // Turns true as soon as the last byte is handed out, before a read has returned zero.
    bool IsEof() override { return m_copy == LineCopies; }

private:
    int m_copy = 0;
    std::uint64_t m_offset = 0;
};

void BM_LineReader(benchmark::State& state) {
    // Builds the text before timing starts; otherwise the first read would pay for it.
    Text();
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::ILineReader> reader;
        auto stream = Core::MakeObject<RepeatedStream>();
        ZRData_CreateLineReader(stream.GetRaw(), 0, nullptr, reader.GetAddressOf(), nullptr);
        // Counting lines through a predicate that keeps none.
        std::uint64_t lines = 0;
        Core::Ptr<Data::Interfaces::IArrayContainer> none;
        Data_CreateArrayContainer(none.GetAddressOf(), nullptr);
        reader->ReadLinesIf(
            std::int64_t(1) << 40, &lines,
            [](void* context, const char*, std::uint64_t, void*) {
                // The context is the address of lines. The lambda captures nothing, so the counter
                // has to reach it through this pointer.
                ++*static_cast<std::uint64_t*>(context);
                return false;
            },
            none.GetRaw(), nullptr);
        // Each copy ends in a newline, so no line spans two copies and the expected count is the
        // newlines of one copy times LineCopies.
        if (lines != LineCopies * static_cast<std::uint64_t>(std::count(Text().begin(), Text().end(), '\n')))
            state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LineCopies * Text().size()));
}

void BM_WcLines(benchmark::State& state) {
    // The benchmark library may call this function several times while settling the iteration
    // count; the static keeps the large file from being written again. The stream closes when the
    // lambda returns, before wc runs.
    static const std::string path = [] {
        const std::string file = InFolder("lines.txt");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < LineCopies; ++i)
            out.write(Text().data(), static_cast<std::streamsize>(Text().size()));
        return file;
    }();
    for (auto _ : state)
        if (std::system(("wc -l " + path + " > /dev/null").c_str()) != 0)
            state.SkipWithError("wc failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LineCopies * Text().size()));
}

} // namespace

// Argument 0 is raw deflate and 1 is gzip, for both this benchmark and BM_ZlibLoop.
BENCHMARK(BM_InflateStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipCommandLine)->Unit(benchmark::kMillisecond);
// The arguments 1 and 6 are zlib levels in all three zip benchmarks.
BENCHMARK(BM_ZipWriter)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCommandLine)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonZipfile)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond);
