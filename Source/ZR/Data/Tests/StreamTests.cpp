/*
 * Checks the inflating streams and the line reader against tools that already know the answer:
 * gzip, Python's zlib and Python's split. The stream tests build compressed bytes, wrap them with
 * MakeStream, hand them to the exports through Inflating and compare what ReadAll returns. The
 * line tests go through Reader, collect lines into an array container and unpack it into plain
 * strings to compare. Random input comes from fixed seeds, so a failure repeats. Files for the
 * outside tools live in a TempFolder and have to be complete before a command reads them.
 */
#include "TestStream.h"

#include <ZR/Data/Exports.h>
#include <ZR/Data/Internal/LineReaderImpl.h>

#include <Data/ExportsContainers.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

using DataTests::MakeStream;
using DataTests::ReadAll;
using DataTests::RunShell;

namespace {

const char* const Python = "/usr/bin/python3";

// The same seed and size give the same bytes on each run. Text mode picks one of the nine
// characters of the literal, so the index runs from 0 to 8 and does not reach its terminating
// zero.
std::string RandomBytes(std::size_t size, unsigned seed, bool text) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(text ? "abc de\nfg"[random() % 9] : static_cast<char>(random()));
    return bytes;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. A shell
// command on the next line therefore sees the whole file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators take bytes as they are, without skipping white space. A file that cannot
// be opened gives an empty string, so callers compare contents instead of relying on an error
// here.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The source pointer is released when this returns, so every later read depends on the returned
// stream holding its own reference. Creation is expected to succeed even for bad data, because
// format errors belong to the first Read.
Core::Ptr<Platform::Interfaces::IStream> Inflating(const std::string& data, bool gzip, std::uint64_t chunk = ~0ull) {
    Core::Ptr<Platform::Interfaces::IStream> out;
    Core::Ptr<Core::IErrorCode> error;
    auto source = MakeStream(data, chunk);
    EXPECT_TRUE(gzip ? ZRData_ReadGZip(source.GetRaw(), out.GetAddressOf(), error.GetAddressOf())
                     : ZRData_ReadDeflate(source.GetRaw(), out.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(error);
    return out;
}

// A missing error turns into a visible text, so a comparison fails with something readable instead
// of dereferencing null.
std::string Message(const Core::Ptr<Core::IErrorCode>& error) { return error ? error->GetMessage() : "<no error>"; }

} // namespace

// gzip data from the gzip command line, concatenated members included, reads as
// gzip -dc gives it, in large reads and in 1-byte reads.
TEST(InflatingStream, GzipReadsAsGzipDoes) {
    ZrTesting::TempFolder folder;
    // The first megabyte is random and hardly compresses, while the 300000 text bytes compress
    // well, so one member carries both kinds of data. The total is 1348576 bytes.
    const std::string first = RandomBytes(1 << 20, 1, false) + RandomBytes(300000, 2, true);
    const std::string second = "second member\n";
    WriteFile(folder / "a", first);
    WriteFile(folder / "b", second);
    // The first command creates the file with > and the second appends with >>, which makes two
    // gzip members back to back, written at different levels.
    ASSERT_EQ(
        std::system(("gzip -c -6 '" + std::string(folder / "a") + "' > '" + std::string(folder / "ab.gz") +
                     "' && gzip -c -1 '" + std::string(folder / "b") + "' >> '" + std::string(folder / "ab.gz") + "'")
                        .c_str()),
        0);
    const std::string compressed = ReadFile(folder / "ab.gz");
    const std::string expected = RunShell("gzip -dc '" + std::string(folder / "ab.gz") + "'");
    // The reference is checked against the original bytes first, so a mismatch further down can
    // only come from the stream under test.
    ASSERT_EQ(expected, first + second);

    auto stream = Inflating(compressed, true, 4096);
    EXPECT_EQ(ReadAll(*stream), expected);
    EXPECT_TRUE(stream->IsEof());
    // The position counts inflated bytes over both members: 1348576 plus the 14 of the second,
    // 1348590 in all. It is not an offset in the compressed source.
    EXPECT_EQ(stream->GetPosition(nullptr), expected.size());

    // A chunk of 7 is shorter than the 10-byte gzip header and the 8-byte trailer, so neither fits
    // in one chunk.
    auto small = Inflating(compressed.substr(0, 0) + compressed, true, 7);
    EXPECT_EQ(ReadAll(*small, 1), expected);

    // Truncated data fails where gzip -t fails, never as a quiet end.
    const std::string cut = compressed.substr(0, compressed.size() - 9);
    // The gzip trailer takes 8 bytes, so cutting 9 removes it and the last byte of the deflate
    // data as well.
    WriteFile(folder / "cut.gz", cut);
    EXPECT_NE(std::system(("gzip -t '" + std::string(folder / "cut.gz") + "' 2>/dev/null").c_str()), 0);
    auto truncated = Inflating(cut, true);
    EXPECT_THROW(ReadAll(*truncated), std::runtime_error);
    // After the failure the stream must not claim its end, or a caller that looks only at IsEof
    // would take the cut data for complete.
    EXPECT_FALSE(truncated->IsEof());
}

TEST(InflatingStream, RawDeflateFromPythonsZlib) {
    ZrTesting::TempFolder folder;
    const std::string data = RandomBytes(500000, 3, true);
    WriteFile(folder / "plain", data);
    // The window value -15 makes zlib write bare deflate data with no header or checksum, which is
    // the form ZRData_ReadDeflate takes. The script uses single quotes only, because the command
    // below wraps it in double quotes for the shell.
    const std::string script =
        "import zlib,sys; d=open(sys.argv[1],'rb').read(); c=zlib.compressobj(9, zlib.DEFLATED, -15); "
        "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())";
    ASSERT_EQ(std::system((std::string(Python) + " -c \"" + script + "\" '" + std::string(folder / "plain") + "' '" +
                           std::string(folder / "raw") + "'")
                              .c_str()),
              0);
    auto stream = Inflating(ReadFile(folder / "raw"), false, 1000);
    // Reads of 333 bytes do not divide 500000: 1501 full reads give 499833 bytes and the last one
    // is left with 167.
    EXPECT_EQ(ReadAll(*stream, 333), data);
    EXPECT_TRUE(stream->IsEof());
}

// The literal holds zero bytes, so its length of 23 is passed explicitly; without it the string
// would stop at the first zero.
TEST(InflatingStream, SmallCasesAndUnsupportedOperations) {
    // gzip of "abc" (no name, mtime 0)
    const std::string abc(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00\x00\x00", 23);
    auto stream = Inflating(abc, true);
    char buffer[16];
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // The first read came back short with 3 of 16 bytes. A read after the end gives 0 and no
    // error.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), 0u);
    EXPECT_TRUE(stream->IsEof());
    // The length is reported as 0 although three bytes were read, so it cannot be used to size a
    // buffer.
    EXPECT_EQ(stream->GetLength(nullptr), 0u);
    EXPECT_FALSE(stream->CanSeek());
    EXPECT_FALSE(stream->CanWrite());

    const struct {
        std::function<void(Core::IErrorCode**)> Call;
        const char* Text;
    } unsupported[] = {
        {[&](Core::IErrorCode** e) { stream->Write("x", 1, e); }, "DeflateStream Write not supported!"},
        {[&](Core::IErrorCode** e) { stream->SetPosition(0, e); }, "DeflateStream SetPosition not supported!"},
        {[&](Core::IErrorCode** e) { stream->SetLength(0, e); }, "DeflateStream SetLength not supported!"},
    };
    for (const auto& item : unsupported) {
        // A fresh pointer for each call keeps the message of one case from satisfying the next.
        Core::Ptr<Core::IErrorCode> error;
        item.Call(error.GetAddressOf());
        EXPECT_EQ(Message(error), item.Text);
        EXPECT_EQ(error->GetCode(), 1);
    }
    Core::Ptr<Core::IErrorCode> error;
    // The return value 0 looks the same as the end of the data, so only the error object tells the
    // two apart.
    EXPECT_EQ(Inflating(abc, true)->Read(nullptr, 3, error.GetAddressOf()), 0u);
    EXPECT_EQ(Message(error), "Pointer of unsigned char must not be null!");

    // The source is read from its start, wherever it stood.
    auto source = MakeStream(abc);
    // Position 10 lies just behind the gzip header. Reading on from there would find no header, so
    // getting "abc" shows that creation rewinds the source.
    source->SetPosition(10, nullptr);
    Core::Ptr<Platform::Interfaces::IStream> fromStart;
    ASSERT_TRUE(ZRData_ReadGZip(source.GetRaw(), fromStart.GetAddressOf(), nullptr));
    EXPECT_EQ(ReadAll(*fromStart), "abc");

    // Not deflate data at all, a null source, and the out-parameter checks.
    error.Reset();
    EXPECT_EQ(Inflating("plain text", true)->Read(buffer, sizeof buffer, error.GetAddressOf()), 0u);
    EXPECT_EQ(Message(error), "Deflate decompression error: -3");
    Core::Ptr<Platform::Interfaces::IStream> nothing;
    // A null source is accepted at creation and reported only when something is read.
    ASSERT_TRUE(ZRData_ReadDeflate(nullptr, nothing.GetAddressOf(), nullptr));
    error.Reset();
    EXPECT_EQ(nothing->Read(buffer, 1, error.GetAddressOf()), 0u);
    EXPECT_EQ(Message(error),
              "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IStream");
    error.Reset();
    EXPECT_FALSE(ZRData_ReadGZip(source.GetRaw(), nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error),
              "Pointer to a pointer of struct Platform::Interfaces::IStream must not be null! Address of "
              "return must be specified!");
    // An out pointer that already holds an object is refused and left as it was, so nothing the
    // caller owns is overwritten. The raw pointer adds no reference and needs no release.
    Platform::Interfaces::IStream* occupied = source.GetRaw();
    EXPECT_FALSE(ZRData_ReadDeflate(source.GetRaw(), &occupied, nullptr));
    EXPECT_EQ(occupied, source.GetRaw());
}

namespace {

// A buffer of 0 selects the default size and a null separator asks for detection. The stream is a
// temporary that ends with the call, so the reader has to keep its own reference.
Core::Ptr<ZR::Interfaces::ILineReader> Reader(const std::string& data, std::uint64_t buffer = 0,
                                              const char* separator = nullptr, std::uint64_t chunk = ~0ull) {
    Core::Ptr<ZR::Interfaces::ILineReader> reader;
    EXPECT_TRUE(
        ZRData_CreateLineReader(MakeStream(data, chunk).GetRaw(), buffer, separator, reader.GetAddressOf(), nullptr));
    return reader;
}

Core::Ptr<Data::Interfaces::IArrayContainer> Container() {
    Core::Ptr<Data::Interfaces::IArrayContainer> lines;
    EXPECT_TRUE(Data_CreateArrayContainer(lines.GetAddressOf(), nullptr));
    return lines;
}

// Each block is copied by its stored size, so empty lines stay as empty strings. The container is
// left filled, which lets a test see lines add up over several reads.
std::vector<std::string> Lines(Data::Interfaces::IArrayContainer& lines) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < lines.GetBlockCount(); ++i)
        texts.emplace_back(static_cast<const char*>(lines.GetBlockData(i, nullptr)), lines.GetBlockSize(i, nullptr));
    return texts;
}

// The count is far above the number of lines in any test, so this reads whatever is left from the
// reader's current position.
std::vector<std::string> ReadAllLines(ZR::Interfaces::ILineReader& reader) {
    auto lines = Container();
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(reader.ReadLines(1 << 30, lines.GetRaw(), error.GetAddressOf())) << Message(error);
    return Lines(*lines);
}

using Texts = std::vector<std::string>;

} // namespace

// One separator is chosen for the whole data: "\r\n" before "\n" before "\r". That is why
// "x\r\ny\nz\r\n" gives "x" and "y\nz", the lone "\n" staying inside a line. A separator at the
// very end does not add an empty last line.
TEST(LineReader, SeparatorsAndCounting) {
    const struct {
        std::string Data;
        Texts Lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b\rc"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"", {}},
        {"no separator", {"no separator"}},
        {"x\r\ny\nz\r\n", {"x", "y\nz"}},
    };
    for (const auto& item : cases) {
        // Tiny buffers over a source made with chunk 1 split "\r\n" between reads, where a
        // detector that looks at one piece alone would see a lone "\r".
        for (std::uint64_t buffer : {0ull, 1ull, 2ull, 3ull}) {
            auto reader = Reader(item.Data, buffer, nullptr, 1);
            EXPECT_EQ(ReadAllLines(*reader), item.Lines) << item.Data << " buffer " << buffer;
            EXPECT_TRUE(reader->IsEndOfStream());
        }
    }
    // A separator given at creation is kept.
    EXPECT_EQ(ReadAllLines(*Reader("a;b\nc;", 0, ";")), (Texts{"a", "b\nc"}));

    // Counting, skipping, a caller's predicate.
    auto reader = Reader("1\n2\n3\n4\n5\n6\n");
    reader->Skip(2);
    auto lines = Container();
    ASSERT_TRUE(reader->ReadLines(2, lines.GetRaw(), nullptr));
    EXPECT_EQ(Lines(*lines), (Texts{"3", "4"}));
    // A count of 0 succeeds and adds nothing. The next call appends to the same container, so "3"
    // and "4" are still in front of "6".
    ASSERT_TRUE(reader->ReadLines(0, lines.GetRaw(), nullptr));
    // Five lines are asked for, but "5" is rejected and only "6" is kept before the data ends.
    // Running out early is still success.
    ASSERT_TRUE(reader->ReadLinesIf(
        5, nullptr,
        [](void*, const char* line, std::uint64_t, void* reserved) { return reserved == nullptr && line[0] == '6'; },
        lines.GetRaw(), nullptr));
    EXPECT_EQ(Lines(*lines), (Texts{"3", "4", "6"}));
    EXPECT_TRUE(reader->IsEndOfStream());

    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(reader->ReadLines(1, nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Data::Interfaces::IArrayContainer must not be null!");

    // Without a stream every read fails with the null-interface text.
    Core::Ptr<ZR::Interfaces::ILineReader> empty;
    ASSERT_TRUE(ZRData_CreateLineReader(nullptr, 0, nullptr, empty.GetAddressOf(), nullptr));
    error.Reset();
    EXPECT_FALSE(empty->ReadLines(1, lines.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(Message(error),
              "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IStream");
    // Skip has no error parameter, so its failure arrives as an exception.
    EXPECT_THROW(empty->Skip(1), std::runtime_error);
}

// Kinds 1, 2 and 3 keep lines that start with, end with or contain the pattern; 4 to 6 do the same
// ignoring case. Kinds 7 to 12 are the opposites of 1 to 6 in the same order. Kinds 0 and 13 lie
// outside the range and keep every line, as does an empty pattern for kind 1.
TEST(LineReader, BuiltInFilters) {
    const std::string data = "Alpha\nbeta\nALPHABET\ngamma\nalp\nxalpha\n";
    const struct {
        std::int32_t Kind;
        const char* Pattern;
        Texts Lines;
    } cases[] = {
        {1, "Alp", {"Alpha"}},
        {2, "ta", {"beta"}},
        {3, "lph", {"Alpha", "xalpha"}},
        {4, "alp", {"Alpha", "ALPHABET", "alp"}},
        {5, "HA", {"Alpha", "xalpha"}},
        {6, "PHA", {"Alpha", "ALPHABET", "xalpha"}},
        {7, "Alp", {"beta", "ALPHABET", "gamma", "alp", "xalpha"}},
        {8, "a", {"ALPHABET", "alp"}},
        {9, "a", {"ALPHABET"}},
        {10, "alp", {"beta", "gamma", "xalpha"}},
        {11, "alpha", {"beta", "ALPHABET", "gamma", "alp"}},
        {12, "A", {}},
        {0, "A", {"Alpha", "beta", "ALPHABET", "gamma", "alp", "xalpha"}},
        {13, "A", {"Alpha", "beta", "ALPHABET", "gamma", "alp", "xalpha"}},
        {1, "", {"Alpha", "beta", "ALPHABET", "gamma", "alp", "xalpha"}},
    };
    for (const auto& item : cases) {
        auto reader = Reader(data);
        auto lines = Container();
        ASSERT_TRUE(reader->ReadLinesMatching(100, item.Pattern, std::strlen(item.Pattern), item.Kind, lines.GetRaw(),
                                              nullptr));
        EXPECT_EQ(Lines(*lines), item.Lines) << "kind " << item.Kind;
    }
    // The count counts kept lines; the reader stops after the last one kept.
    auto reader = Reader("a1\nb2\nb3\na4\nb5\na6\na7\n");
    auto lines = Container();
    // Four lines are consumed to keep two: "a1", "b2", "b3", "a4". Reading on starts at "b5", so
    // rejected lines in between are gone for good.
    ASSERT_TRUE(reader->ReadLinesMatching(2, "a", 1, 1, lines.GetRaw(), nullptr));
    EXPECT_EQ(Lines(*lines), (Texts{"a1", "a4"}));
    EXPECT_EQ(ReadAllLines(*reader), (Texts{"b5", "a6", "a7"}));
}

// A line longer than the buffer doubles it until the line fits.
TEST(LineReader, BufferGrowsForLongLines) {
    const std::string longLine(5000, 'x');
    Core::Ptr<ZR::Interfaces::ILineReader> reader;
    ASSERT_TRUE(ZRData_CreateLineReader(MakeStream("a\n" + longLine + "\nb").GetRaw(), 16, nullptr,
                                        reader.GetAddressOf(), nullptr));
    EXPECT_EQ(ReadAllLines(*reader), (Texts{"a", longLine, "b"}));
    // Doubling from 16 gives 4096, still too short for 5000 characters, and then 8192. The check
    // asks only for at least 5000. The cast is needed because the size is read from the
    // implementation class.
    EXPECT_GE(static_cast<ZR::Data::impl::LineReaderImpl*>(reader.GetRaw())->GetBufferSize(), 5000u);
    Core::Ptr<ZR::Interfaces::ILineReader> byDefault;
    ASSERT_TRUE(ZRData_CreateLineReader(MakeStream("").GetRaw(), 0, nullptr, byDefault.GetAddressOf(), nullptr));
    EXPECT_EQ(static_cast<ZR::Data::impl::LineReaderImpl*>(byDefault.GetRaw())->GetBufferSize(), 1048576u);
}

// Lines equal Python's split of the same bytes at the detected separator.
TEST(LineReader, LinesMatchPythonSplitting) {
    ZrTesting::TempFolder folder;
    std::mt19937 random(7);
    // The order matters: the first six pieces are drawn in all rounds, the two-byte character and
    // the empty piece only when the round is a multiple of three.
    const char* pieces[] = {"\r\n", "\n", "\r", "a", "bc", " ", "\xC4\x8D", ""};
    for (int round = 0; round < 12; ++round) {
        std::string data;
        for (int i = 0; i < 400; ++i)
            data += pieces[random() % (round % 3 == 0 ? 8 : 6)];
        WriteFile(folder / "lines", data);
        // Detection follows the reader's order of preference, and a last empty part is dropped.
        // Lines are printed as hex because they may themselves contain "\r" or "\n", which would
        // break the line-by-line reading of the output.
        const std::string script = "import sys; d=open(sys.argv[1],'rb').read()\n"
                                   "s=b'\\r\\n' if len(d)>1 and b'\\r\\n' in d else b'\\n' if b'\\n' in d else b'\\r' "
                                   "if b'\\r' in d else None\n"
                                   "parts=[d] if s is None else d.split(s)\n"
                                   "parts=parts[:-1] if parts and parts[-1]==b'' else parts\n"
                                   "print('\\n'.join(p.hex() for p in parts))";
        WriteFile(folder / "split.py", script);
        std::istringstream expected(RunShell(std::string(Python) + " '" + std::string(folder / "split.py") + "' '" +
                                             std::string(folder / "lines") + "'"));
        Texts python;
        for (std::string hex; std::getline(expected, hex);) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            python.push_back(bytes);
        }
        // For empty data the script prints one blank line, which reads back as one empty text. The
        // reader gives no line at all in that case, so the list is cleared.
        if (data.empty())
            python.clear();
        EXPECT_EQ(ReadAllLines(*Reader(data, 64)), python) << "round " << round;
    }
}
