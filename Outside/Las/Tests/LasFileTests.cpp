#include <Outside/Las/LasFile.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LasFiles.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>

#include <sys/stat.h>

namespace {

using ZrTesting::TempFolder;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Compares a point with one line of las_numpy.py; "" when equal, else what differs.
std::string CompareWithNumpy(const LAS::const_Point& point, const std::string& line) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;)
        f.push_back(field);
    if (f.size() != 23)
        return "numpy line has " + std::to_string(f.size()) + " fields";
    const std::int64_t values[] = {point.GetX(),
                                   point.GetY(),
                                   point.GetZ(),
                                   point.GetIntensity(),
                                   point.GetReturnNumber(),
                                   point.GetNumberOfReturns(),
                                   point.GetScanDirectionFlag(),
                                   point.GetEdgeOfFlightLine(),
                                   point.GetClassification(),
                                   point.GetClassificationFlags(),
                                   point.GetScannerChannel(),
                                   point.GetScanAngle(),
                                   point.GetUserData(),
                                   point.GetPointSourceId()};
    for (std::size_t index = 0; index < std::size(values); ++index)
        if (std::to_string(values[index]) != f[index])
            return "field " + std::to_string(index) + ": " + std::to_string(values[index]) + " vs " + f[index];
    const double gps = std::strtod(f[14].c_str(), nullptr);
    if (std::bit_cast<std::uint64_t>(point.GetGpsTime()) != std::bit_cast<std::uint64_t>(gps))
        return "gps time differs";
    const std::uint64_t more[] = {point.GetRed(),           point.GetGreen(),           point.GetBlue(),
                                  point.GetNir(),           point.GetWavePacketIndex(), point.GetWaveByteOffset(),
                                  point.GetWavePacketSize()};
    for (std::size_t index = 0; index < std::size(more); ++index)
        if (std::to_string(more[index]) != f[15 + index])
            return "field " + std::to_string(15 + index) + ": " + std::to_string(more[index]) + " vs " + f[15 + index];
    const std::string extra = point.GetExtraBytes().empty() ? "-" : Hex(point.GetExtraBytes());
    if (extra != f[22])
        return "extra bytes " + extra + " vs " + f[22];
    return "";
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    return list;
}

// Every case of reader.cases: the writer's file is read equal to numpy's decoding, or refused with the text.
TEST(LasFile, ReadsWhatNumpyDecodesOrRefusesWithText) {
    TempFolder folder;
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Las") / "reader.cases");
    ASSERT_GT(cases.size(), 40u);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Where() + " " + testCase.Fields.at(0));
        const std::string path = folder / ("case" + std::to_string(testCase.Line) + ".las");
        auto arguments = Words(testCase.Fields.at(0));
        if (testCase.Fields.at(0).find("--points") == std::string::npos)
            arguments.insert(arguments.end(), {"--points", "257"});
        arguments.insert(arguments.end(), {"--seed", "7"});
        ZrTesting::WriteLasFile(path, arguments);
        const std::string expected = testCase.Fields.at(1);
        if (expected != "points") {
            try {
                LAS::File file(path);
                ADD_FAILURE() << "read without error";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
                EXPECT_EQ(std::string(error.what()).rfind(path, 0), 0u) << "the text names the file";
            }
            const auto bytes = FileBytes(path);
            EXPECT_THROW(LAS::ReadHeader(bytes.data(), bytes.size()), std::runtime_error);
            continue;
        }
        const auto lines = ZrTesting::NumpyPointLines(path);
        LAS::File file(path);
        ASSERT_EQ(file.PointCount(), lines.size());
        std::size_t index = 0;
        for (const LAS::const_Point& point : file) {
            const std::string difference = CompareWithNumpy(point, lines[index]);
            ASSERT_EQ(difference, "") << "point " << index;
            ++index;
        }
        EXPECT_EQ(index, lines.size());

        // Random access without reading all points, in a shuffled order, and past the end.
        LAS::File random(path);
        std::vector<std::uint64_t> order(lines.size());
        for (std::uint64_t at = 0; at < order.size(); ++at)
            order[at] = at;
        std::shuffle(order.begin(), order.end(), std::mt19937(testCase.Line));
        for (std::uint64_t at : order)
            ASSERT_EQ(CompareWithNumpy(random[at], lines[at]), "") << "point " << at;
        EXPECT_FALSE(random.PointsRead());
        EXPECT_THROW(random[lines.size()], std::out_of_range);

        const auto bytes = FileBytes(path);
        const LAS::Header header = LAS::ReadHeader(bytes.data(), bytes.size());
        EXPECT_EQ(header.PointCount, lines.size());
        EXPECT_EQ(header.ExtraBytes.size(), file.Header().ExtraBytes.size());
    }
}

TEST(LasFile, HeaderOnlyKeepsRecordsAndRefusesPoints) {
    TempFolder folder;
    const std::string path = folder / "a.las";
    ZrTesting::WriteLasFile(path, "--version 1.4 --format 8 --points 10 --wkt PROJCS[\"a\"] --epsg 3794 "
                                  "--extra-bytes u16:height --scale 0.001 --offset 1 2 3");
    LAS::File file(path, LAS::OpenHeaderOnly);
    const LAS::Header& header = file.Header();
    EXPECT_EQ(header.VersionMajor, 1);
    EXPECT_EQ(header.VersionMinor, 4);
    EXPECT_EQ(header.PointDataFormat, 8);
    EXPECT_EQ(header.PointDataRecordLength, 40);
    EXPECT_EQ(header.PointCount, 10u);
    EXPECT_TRUE(file.HasColorAttribute());
    EXPECT_EQ(header.Wkt(), "PROJCS[\"a\"]");
    EXPECT_EQ((std::array<double, 3>{0.001, 0.001, 0.001}), header.Scale);
    EXPECT_EQ((std::array<double, 3>{1, 2, 3}), header.Offset);
    EXPECT_EQ(header.Vlrs.size(), 3u);
    EXPECT_NE(header.FindVlr("LASF_Projection", 34735), nullptr);
    ASSERT_EQ(header.ExtraBytes.size(), 1u);
    EXPECT_EQ(header.ExtraBytes[0].Name, "height");
    EXPECT_EQ(header.ExtraBytes[0].RecordOffset, 38u);
    EXPECT_THROW(file.ReadAllPoints(), std::runtime_error);
    EXPECT_THROW(file[0], std::runtime_error);
    EXPECT_THROW(file.begin(), std::runtime_error);
    EXPECT_THROW(LAS::File(path, 2), std::invalid_argument);

    for (const char* colourless :
         {"--version 1.4 --format 6", "--version 1.2 --format 1", "--version 1.4 --format 9"}) {
        ZrTesting::WriteLasFile(path, colourless);
        EXPECT_FALSE(LAS::File(path, LAS::OpenHeaderOnly).HasColorAttribute()) << colourless;
    }
}

TEST(LasFile, WorldAndFileCoordinates) {
    TempFolder folder;
    const std::string path = folder / "a.las";
    ZrTesting::WriteLasFile(path, "--version 1.2 --format 0 --points 3 --scale 0.5 0.01 2 --offset 100 0 -10");
    LAS::File file(path);
    // Nearest integer, halves away from zero.
    EXPECT_EQ(file.ReverseTransform(100.25, 0.014, -9), (Geometry::Point3<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(file.ReverseTransform(99.75, -0.016, -11), (Geometry::Point3<std::int64_t>{-1, -2, -1}));
    EXPECT_EQ(file.ReverseTransform(100.2, 0.0049, -10.9), (Geometry::Point3<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(file.TransformCoord(3, -250, 4), (Geometry::Point3<double>{101.5, -2.5, -2}));
    // Held within the 64-bit range; not a number is refused.
    EXPECT_EQ(file.ReverseTransform(1e300, -1e300, 0).x, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(file.ReverseTransform(1e300, -1e300, 0).y, std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(file.ReverseTransform(std::nan(""), 0, 0), std::runtime_error);
    // The bounding box is the header's.
    const auto box = file.BoundingBox();
    EXPECT_EQ(box.min.x, file.Header().Min[0]);
    EXPECT_EQ(box.max.z, file.Header().Max[2]);
    for (const LAS::const_Point& point : file) {
        const auto world = file.TransformCoord(point.GetX(), point.GetY(), point.GetZ());
        EXPECT_GE(world.x, box.min.x);
        EXPECT_LE(world.x, box.max.x);
        EXPECT_EQ(file.ReverseTransform(world.x, world.y, world.z),
                  (Geometry::Point3<std::int64_t>{point.GetX(), point.GetY(), point.GetZ()}));
    }
}

TEST(LasFile, ExtraBytesValuesWithScaleAndOffset) {
    TempFolder folder;
    const std::string path = folder / "a.las";
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "eb = [w.ExtraBytes(4, 'h', options=24, scale=[0.1], offset=[5]),\n"
                               "      w.ExtraBytes(26, 'v'), w.ExtraBytes(0, 'raw', options=3), w.ExtraBytes(9, 'f')]\n"
                               "pts = [{'X': 1, 'extra': [123, (-1, 2, 70000), b'abc', 0.5]},\n"
                               "       {'X': 2, 'extra': [-7, (0, 0, -5), b'xyz', -2.25]}]\n"
                               "w.write_las(sys.argv[2], pts, version=(1, 4), point_format=6, extra_bytes=eb)\n";
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}).status,
        0);
    LAS::File file(path);
    const auto& extra = file.Header().ExtraBytes;
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_EQ(extra[1].Elements, 3u);
    EXPECT_EQ(extra[1].Size, 12u);
    EXPECT_EQ(extra[2].Size, 3u);
    EXPECT_EQ(extra[3].RecordOffset, 30u + 2 + 12 + 3);
    EXPECT_DOUBLE_EQ(file[0].GetExtraValue(extra[0]), 17.3);
    EXPECT_DOUBLE_EQ(file[1].GetExtraValue(extra[0]), 4.3);
    EXPECT_EQ(file[0].GetExtraValue(extra[1], 2), 70000);
    EXPECT_EQ(file[1].GetExtraValue(extra[1], 2), -5);
    EXPECT_EQ(file[1].GetExtraValue(extra[3]), -2.25);
    EXPECT_THROW(file[0].GetExtraValue(extra[1], 3), std::out_of_range);
    EXPECT_THROW(file[0].GetExtraValue(extra[2]), std::out_of_range);
    EXPECT_EQ(Hex(file[1].GetExtraBytes().subspan(extra[2].RecordOffset - 30, 3)), "78797a");
}

TEST(LasFile, RefusesWhatIsNotAReadableLasFile) {
    TempFolder folder;
    try {
        LAS::File file(folder / "missing.las");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot open the file: No such file or directory"), std::string::npos);
    }
    EXPECT_THROW(LAS::File(folder.Path()), std::runtime_error);
    const std::string fifo = folder / "fifo.las";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        LAS::File file(fifo);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos);
    }
    const std::string text = folder / "text.las";
    std::ofstream(text) << "LASX and more";
    try {
        LAS::File file(text);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), text + ": not a LAS file (it does not start with \"LASF\")");
    }
}

// Every cut of a file with records before and after its points is refused, never read past its end.
TEST(LasFile, EveryTruncationIsRefused) {
    TempFolder folder;
    const std::string path = folder / "a.las";
    ZrTesting::WriteLasFile(path, "--version 1.4 --format 10 --points 3 --wkt GEOGCS[\"x\"] --evlr-wkt --waveform "
                                  "--extra-bytes u8:a");
    const auto bytes = FileBytes(path);
    ASSERT_NO_THROW(LAS::ReadHeader(bytes.data(), bytes.size()));
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // A copy of exactly that many bytes, so that the sanitizer sees any read past it.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(LAS::ReadHeader(cut.data(), cut.size()), std::runtime_error) << size;
    }
}

} // namespace

// Coordinates read into the caller's buffer, in ranges that cross the reader's blocks, before and after
// all points are in memory: the same values as the records converted one by one.
TEST(LasFile, ReadCoordinatesIntoTheCallersBuffer) {
    TempFolder folder;
    const std::string path = folder / "many.las";
    ZrTesting::WriteLasFile(path, "--version 1.4 --format 6 --points 20000 --scale 0.5 0.01 2 --offset 100 0 -10 "
                                  "--extra-bytes u16:a");
    LAS::File records(path);
    std::vector<Geometry::Point3<double>> expected;
    for (const LAS::const_Point& point : records)
        expected.push_back(records.TransformCoord(point.GetX(), point.GetY(), point.GetZ()));

    struct Range {
        std::uint64_t first, count;
    };
    for (bool inMemory : {false, true}) {
        LAS::File file(path);
        if (inMemory)
            file.ReadAllPoints();
        for (const Range range : {Range{0, 20000}, Range{8000, 9000}, Range{19999, 1}, Range{20000, 0}}) {
            std::vector<Geometry::Point3<double>> out(range.count);
            file.ReadCoordinates(range.first, out);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<std::ptrdiff_t>(range.first)))
                << range.first << " +" << range.count << (inMemory ? " in memory" : "");
        }
        std::vector<Geometry::Point3<double>> two(2);
        EXPECT_THROW(file.ReadCoordinates(19999, two), std::out_of_range);
        EXPECT_THROW(file.ReadCoordinates(20001, {}), std::out_of_range);
    }
    LAS::File headerOnly(path, LAS::OpenHeaderOnly);
    std::vector<Geometry::Point3<double>> one(1);
    EXPECT_THROW(headerOnly.ReadCoordinates(0, one), std::runtime_error);
}

// A range of a million points and more is converted by several threads: the same values as the records
// converted one by one, at every part's edge; a file cut short while open fails whichever part meets the
// end, and the error reaches the caller.
TEST(LasFile, ReadCoordinatesInParallelParts) {
    TempFolder folder;
    const std::string small = folder / "small.las";
    ZrTesting::WriteLasFile(small, "--version 1.4 --format 6 --points 10 --scale 0.5 0.01 2 --offset 100 0 -10");
    std::vector<std::uint8_t> bytes = FileBytes(small);
    const LAS::Header header = LAS::ReadHeader(bytes.data(), bytes.size());
    ASSERT_EQ(header.OffsetToPointData + 10 * 30, bytes.size());
    // Records of random bytes, so that every point differs from its neighbours.
    constexpr std::uint64_t count = 1'100'003;
    bytes.resize(header.OffsetToPointData + count * 30);
    std::mt19937 random(11);
    for (std::size_t at = header.OffsetToPointData; at < bytes.size(); ++at)
        bytes[at] = static_cast<std::uint8_t>(random());
    std::memcpy(bytes.data() + 247, &count, sizeof count);
    const std::string path = folder / "large.las";
    {
        std::ofstream output(path, std::ios::binary);
        output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    LAS::File records(path);
    ASSERT_EQ(records.PointCount(), count);
    std::vector<Geometry::Point3<double>> expected;
    expected.reserve(count);
    for (const LAS::const_Point& point : records)
        expected.push_back(records.TransformCoord(point.GetX(), point.GetY(), point.GetZ()));
    for (bool inMemory : {false, true}) {
        LAS::File file(path);
        if (inMemory)
            file.ReadAllPoints();
        for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{3}}) {
            std::vector<Geometry::Point3<double>> out(count - first);
            file.ReadCoordinates(first, out);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<std::ptrdiff_t>(first)))
                << first << (inMemory ? " in memory" : "");
        }
    }

    LAS::File cut(path);
    std::filesystem::resize_file(path, bytes.size() - 1000 * 30);
    std::vector<Geometry::Point3<double>> out(count);
    try {
        cut.ReadCoordinates(0, out);
        ADD_FAILURE() << "a file cut short was read";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("the file ended before its points"), std::string::npos)
            << error.what();
    }
}

namespace {

// Points with classes and flag bits, written by the test writer.
void WriteClassedLas(const std::string& path, const std::string& version, int format) {
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "pts = [{'x': i, 'y': 2 * i, 'z': 1, 'classification': 2 if i % 2 else 5,\n"
                               "        'withheld': i % 10 == 0, 'synthetic': i % 7 == 0} for i in range(50)]\n"
                               "w.write_las(sys.argv[2], pts, version=(1, " +
                               version + "), point_format=" + std::to_string(format) + ")\n";
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}).status,
        0);
}

} // namespace

// A class change rewrites the class bits of the changed records and nothing else, through a
// temporary file and a rename.
TEST(LasFile, UpdateChangesOnlyTheClassBitsAndSavesWhole) {
    TempFolder folder;
    for (const auto& [version, format, classOffset] : {std::tuple{"2", 1, 15}, std::tuple{"4", 6, 16}}) {
        const std::string path = folder / "a.las";
        WriteClassedLas(path, version, format);
        const std::vector<std::uint8_t> before = FileBytes(path);
        const std::uint8_t flags = LAS::File(path)[10].GetClassificationFlags();
        EXPECT_NE(flags, 0) << "point 10 is withheld";
        LAS::File file(path, LAS::OpenUpdate);
        const std::uint64_t start = file.Header().OffsetToPointData;
        const std::uint16_t length = file.Header().PointDataRecordLength;
        for (std::uint64_t i : {0u, 3u, 10u, 49u})
            file.SetClassification(i, 6);
        file.SetClassification(1, 2); // already 2: no change
        EXPECT_TRUE(file.IsModified());
        file.Save(LAS::SaveKeepHeader);
        EXPECT_FALSE(file.IsModified());
        const std::vector<std::uint8_t> after = FileBytes(path);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t b = 0; b < after.size(); ++b) {
            const bool classByte = b >= start && (b - start) % length == static_cast<std::size_t>(classOffset) &&
                                   ((b - start) / length == 0 || (b - start) / length == 3 ||
                                    (b - start) / length == 10 || (b - start) / length == 49);
            if (!classByte) {
                ASSERT_EQ(after[b], before[b]) << "byte " << b << " of format " << format;
                continue;
            }
            if (format < 6) // the flag bits stay
                EXPECT_EQ(after[b], static_cast<std::uint8_t>((before[b] & 0xE0) | 6)) << b;
            else
                EXPECT_EQ(after[b], 6) << b;
        }
        // The reader reads it back; no temporary file is left.
        LAS::File again(path);
        EXPECT_EQ(again[10].GetClassification(), 6);
        EXPECT_EQ(again[10].GetClassificationFlags(), flags) << "format " << format;
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

TEST(LasFile, UpdateRefusesWhatDoesNotFitOrChangedMeanwhile) {
    TempFolder folder;
    const std::string path = folder / "a.las";
    WriteClassedLas(path, "2", 1);
    LAS::File reading(path);
    EXPECT_THROW(reading.SetClassification(0, 3), std::runtime_error);
    EXPECT_THROW(reading.Save(), std::runtime_error);
    LAS::File file(path, LAS::OpenUpdate);
    EXPECT_THROW(file.SetClassification(0, 32), std::invalid_argument) << "5 bits in formats 0 to 5";
    EXPECT_THROW(file.SetClassification(50, 3), std::out_of_range);
    EXPECT_THROW(file.Save(2), std::invalid_argument);
    file.SetClassification(0, 9);
    // Someone else changed the file: it is not saved over.
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    { std::ofstream(path, std::ios::binary | std::ios::app) << "x"; }
    EXPECT_THROW(file.Save(), std::runtime_error);
    EXPECT_EQ(FileBytes(path).size(), bytes.size() + 1);
}
