// The LAS access classes against numpy's decoding of the files the test-side
// writer makes, and the files they write read back by numpy.
#include "LasTestSupport.h"

#include <Las/CLASReader.h>
#include <Las/CLASWriter.h>
#include <Las/CLasFile.h>
#include <Las/LASException.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

using namespace DalvoTesting;

namespace {

// The header is a plain byte block in which a field may start at any offset, so the bytes are
// copied out instead of casting the pointer, which could break alignment and aliasing rules. T has
// to be as wide as the field, since its size decides how many bytes are read.
template <class T>
T HeaderField(const CLasFile& file, std::size_t offset) {
    T value;
    std::memcpy(&value, file.GetHeader() + offset, sizeof value);
    return value;
}

template <class T>
void SetHeaderField(CLasFile& file, std::size_t offset, T value) {
    std::memcpy(file.GetHeader() + offset, &value, sizeof value);
}

// Rewrites a loaded file under another name in the writing order.
void WriteAs(CLasFile& file, const std::string& path) {
    // The header comes first because it creates the file, while the steps for VLRs and points need
    // a file that can already be opened. The points then follow the VLR area. The null pointer
    // means that no progress is counted.
    file.SetFileName(path);
    file.WriteHeader();
    file.WriteVLRs();
    file.WritePoints(nullptr);
}

// Stands in for a real bar and keeps the whole series of positions, so a test can check both how
// often a reader reports and which values it sends.
class RecordingBar : public IProgressBar {
public:
    // Answers with the start value even after SetPos calls. A reader that asked again at every
    // step would therefore not advance, and the expected 40, 41, 42 shows that it counts up from
    // one starting position.
    int GetPos() const override { return start; }
    void SetPos(int position) override { positions.push_back(position); }
    int start = 40;
    std::vector<int> positions;
};

// One parameter set: the version and point format of the generated file, and any further command
// line arguments for the writer, which here add extra bytes to each record.
struct VersionCase {
    const char* version;
    int format;
    std::vector<std::string> extra;
};

class EveryVersionAndFormat : public ::testing::TestWithParam<VersionCase> {};

} // namespace

// Every version and point format 0 to 5, with and without extra bytes per record:
// all points, single points and every sampled reader give numpy's values.
TEST_P(EveryVersionAndFormat, ReadsWhatNumpyDecodes) {
    const VersionCase& c = GetParam();
    ZrTesting::TempFolder folder;
    std::string path = folder / "points.las";
    // 257 is not a multiple of 100 or of 7, so the rounding in the progress count and in the
    // sampled readers shows up in the expected numbers.
    std::vector<std::string> arguments{"--version", c.version, "--format", std::to_string(c.format), "--points", "257"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    MakeLasCli(path, arguments);
    NumpyPoints expected = DecodeWithNumpy(path);

    CLasFile file;
    std::uint32_t progress = 0;
    file.Load(path, &progress);
    // The counts are asserted, not merely expected, because the loop below indexes both lists by
    // the same number.
    ASSERT_EQ(file.GetPointCount(), expected.count);
    ASSERT_EQ(file.GetPoints().size(), expected.lines.size());
    for (std::size_t i = 0; i < expected.lines.size(); ++i)
        ASSERT_EQ(LineOf(*file.GetPoints()[i]), expected.lines[i]) << "record " << i;
    // The step is 257 / 100 = 2 in integer arithmetic, and 257 / 2 + 1 = 129 is the number of
    // records 0, 2, 4 up to 256.
    EXPECT_EQ(progress, 257u / (257u / 100u) + 1u);
    EXPECT_EQ(LineOf(*file.GetPoint(256)), expected.lines[256]);
    // An index equal to the point count gives a null pointer instead of an exception, so callers
    // have to test the result.
    EXPECT_EQ(file.GetPoint(257), nullptr);

    // Sampled readers step by the header's record length.
    NumpyPoints sampled = DecodeWithNumpy(path, 7);
    auto coordinates = file.GetCoordinate(7, nullptr);
    auto classes = file.GetClassification(7, nullptr);
    auto intensities = file.GetIntensity(7, nullptr);
    ASSERT_TRUE(coordinates && classes && intensities);
    // 257 / 7 = 36 entries, from records 0 to 245. Record 252 exists too but is left out, because
    // the count is rounded down.
    ASSERT_EQ(coordinates->size(), 257u / 7u);
    for (std::size_t j = 0; j < coordinates->size(); ++j) {
        auto point = file.GetPoint(static_cast<std::uint32_t>(j * 7));
        EXPECT_EQ(LineOf(*point), sampled.lines[j]);
        // The world coordinates are computed first and then narrowed to float, as in the sampled
        // reader. Comparing the narrowed values allows an exact test.
        auto world = file.GetPointCoordinates(*point);
        EXPECT_EQ((*coordinates)[j].x, static_cast<float>(world[0]));
        EXPECT_EQ((*coordinates)[j].y, static_cast<float>(world[1]));
        EXPECT_EQ((*coordinates)[j].z, static_cast<float>(world[2]));
        EXPECT_EQ((*coordinates)[j].classification, static_cast<float>(point->GetClassification()));
        EXPECT_EQ((*classes)[j], point->GetClassification());
        EXPECT_EQ((*intensities)[j], point->GetIntensity());
    }

    // A rewrite keeps every byte and numpy reads the same points from it.
    std::string copy = folder / "copy.las";
    WriteAs(file, copy);
    NumpyPoints reread = DecodeWithNumpy(copy);
    EXPECT_EQ(reread.lines, expected.lines);
    // The byte comparison is made for records without extra bytes; for the others the decoded
    // points above are what is compared.
    if (c.extra.empty()) {
        EXPECT_EQ(FileBytes(copy), FileBytes(path));
    }
}

namespace {

// GoogleTest finds this function by argument-dependent lookup, so it has to live in the same
// namespace as VersionCase. Without it a failing case would be shown as raw bytes instead of its
// version and format.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.version << " format " << c.format << (c.extra.empty() ? "" : " with extra bytes");
}

} // namespace

// Formats 4 and 5, which carry waveform fields, appear with versions 1.3 and 1.4. In the first
// case with extra bytes a u16 and an f64 lengthen the 34-byte record of format 3 to 44 bytes, so a
// reader that stepped by the standard length would drift from the second record on.
INSTANTIATE_TEST_SUITE_P(Las, EveryVersionAndFormat,
                         ::testing::Values(VersionCase{"1.0", 0, {}}, VersionCase{"1.0", 1, {}},
                                           VersionCase{"1.1", 1, {}}, VersionCase{"1.2", 2, {}},
                                           VersionCase{"1.2", 3, {}}, VersionCase{"1.3", 4, {}},
                                           VersionCase{"1.3", 5, {}}, VersionCase{"1.4", 0, {}},
                                           VersionCase{"1.4", 3, {}}, VersionCase{"1.4", 5, {}},
                                           VersionCase{"1.2", 3, {"--extra-bytes", "u16:a", "f64:b"}},
                                           VersionCase{"1.4", 1, {"--extra-bytes", "raw3:r"}}));

TEST(LasFile, Version12IgnoresWaveformFieldsAndCompanion) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "scan.las";
    // A 1.2 header ends at byte 227, where a 1.3 header has its 8-byte waveform start. In this
    // file the points begin there, so the overwritten bytes belong to the first record and must
    // not turn up as a header field. The writer's check is switched off because format 4 does not
    // belong to version 1.2.
    MakeLas(path, "lw.write_las(out, lw.random_points(3, 4), version=(1, 2), point_format=4, check=False)\n"
                  "d = bytearray(open(out, 'rb').read()); d[227:235] = b'\\x07' * 8\n"
                  "open(out, 'wb').write(bytes(d))");
    // A companion with the matching name exists, so an empty waveform file name below comes from
    // the version and not from a file that was not found.
    WriteBytes(folder / "scan.wdp", std::vector<std::uint8_t>(64, 1));
    CLasFile file;
    file.LoadHeader(path);
    EXPECT_EQ(HeaderField<std::uint64_t>(file, CLasFile::StartOfWaveformData), 0u);
    EXPECT_EQ(file.GetWaveformFileName(), "");
    EXPECT_TRUE(file.GetWavePacket(*file.GetPoint(0)).empty());
}

TEST(LasFile, WaveformPacketsFromCompanionOrFromTheFile) {
    ZrTesting::TempFolder folder;
    // The first offset has a bit above the low 32 set, and the second packet claims 1000 bytes
    // where the data has 200. Both the external and the internal file are made from these same two
    // points.
    const char* points = "pts = lw.random_points(2, 4)\n"
                         "pts[0].update(wave_byte_offset=(1 << 32) + 65, wave_packet_size=4)\n"
                         "pts[1].update(wave_byte_offset=100, wave_packet_size=1000)\n";
    // External: start of waveform data 0, packets at the points' own offsets in x.wdp.
    std::string external = folder / "x.las";
    MakeLas(external, std::string(points) + "lw.write_las(out, pts, version=(1, 3), point_format=4)");
    CLasFile file;
    file.LoadHeader(external);
    // Before the companion is written, the name is empty and the packet comes back empty; neither
    // is an error.
    EXPECT_EQ(file.GetWaveformFileName(), "");
    EXPECT_TRUE(file.GetWavePacket(*file.GetPoint(0)).empty());

    std::vector<std::uint8_t> wdp(200);
    for (std::size_t i = 0; i < wdp.size(); ++i)
        wdp[i] = static_cast<std::uint8_t>(i);
    WriteBytes(folder / "x.wdp", wdp);
    // The companion is looked up while the header is loaded, so a file that appears later is found
    // after loading again.
    file.LoadHeader(external);
    EXPECT_EQ(file.GetWaveformFileName(), std::string(folder / "x.wdp"));
    // Each byte of the companion equals its own position, so the values tell where the read began:
    // at 65, the low 32 bits of the offset.
    EXPECT_EQ(file.GetWavePacket(*file.GetPoint(0)), (std::vector<std::uint8_t>{65, 66, 67, 68}));
    // A packet size beyond the bytes present is an error, not a large allocation.
    DALVO_EXPECT_THROW_MESSAGE(file.GetWavePacket(*file.GetPoint(1)), "CLASReader::ReadWavePacket - Read Wave Packet");

    // Internal: packets after the start of the waveform data record in the LAS file.
    std::string internal = folder / "y.las";
    MakeLas(internal, std::string(points) + "lw.write_las(out, pts, version=(1, 3), point_format=4,\n"
                                            "             waveform_data=bytes(range(200)))");
    CLasFile inside;
    inside.LoadHeader(internal);
    // With internal data the LAS file itself is named as the waveform file. The same offset now
    // counts from the start of the waveform record: 65 - 60 = 5, so the packet holds the bytes 5
    // to 8.
    EXPECT_EQ(inside.GetWaveformFileName(), internal);
    // The record's data starts 60 bytes (its extended header) past the start.
    EXPECT_EQ(inside.GetWavePacket(*inside.GetPoint(0)), (std::vector<std::uint8_t>{5, 6, 7, 8}));
}

// VLR count 0 with a 10-byte gap: one VLR spans the gap; the rewrite has count 0,
// "LASF" and the same 10 bytes, however often it is written.
TEST(LasFile, ForcedVlrRoundTrip) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "gap.las";
    MakeLas(path, "lw.write_las(out, lw.random_points(5, 1), version=(1, 2), point_format=1, padding=b'0123456789')");
    CLasFile file;
    std::uint32_t progress = 0;
    file.Load(path, &progress);
    ASSERT_EQ(file.GetVLRTable().size(), 1u);
    // The size here is the bare 10 bytes of the gap, with no 54-byte record header in it, and the
    // data has no terminating zero, so the string is built from pointer and length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetVLRTable()[0].data), file.GetVLRTable()[0].size),
              "0123456789");
    // In memory the first signature byte is changed to V and the count raised to 1 to mark the gap
    // record. Neither change may reach a written file.
    EXPECT_EQ(file.GetHeader()[0], 'V');
    EXPECT_EQ(HeaderField<std::uint32_t>(file, CLasFile::NumberOfVLRs), 1u);
    EXPECT_TRUE(file.GetWavePacketDescriptors().empty());

    std::string first = folder / "first.las";
    WriteAs(file, first);
    EXPECT_EQ(FileBytes(first), FileBytes(path));
    // Writing puts the L back in memory but leaves the count at 1. The second rewrite therefore
    // starts from a header in another state than the first and still has to give the same bytes.
    EXPECT_EQ(file.GetHeader()[0], 'L');
    EXPECT_EQ(HeaderField<std::uint32_t>(file, CLasFile::NumberOfVLRs), 1u);
    std::string second = folder / "second.las";
    WriteAs(file, second);
    EXPECT_EQ(FileBytes(second), FileBytes(path));
}

TEST(LasFile, Las10StartSignatureIsWrittenBetweenHeaderAndPoints) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "old.las";
    MakeLas(path, "lw.write_las(out, lw.random_points(4, 0), version=(1, 0), point_format=0)");
    CLasFile file;
    file.Load(path, nullptr);
    // The two bytes between header and points are not turned into a gap record as the 10 bytes of
    // a 1.1 or 1.2 file would be.
    EXPECT_TRUE(file.GetVLRTable().empty());
    // Whatever the two bytes held, the rewrite has the signature.
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // Confirms that the source really holds the signature at offset 227, right after the header,
    // so that the byte comparison at the end also covers it.
    ASSERT_EQ(bytes[227], 0xDD);
    ASSERT_EQ(bytes[228], 0xCC);
    std::string copy = folder / "copy.las";
    WriteAs(file, copy);
    EXPECT_EQ(FileBytes(copy), bytes);
}

// Descriptors are LASF_Spec records 100 to 355, in VLR order; a record that would
// leave the VLR area ends the walk.
TEST(LasFile, WavePacketDescriptorsAndVlrWalk) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "vlrs.las";
    // Every payload is filled with its own number, which shows later which records were chosen.
    // Ids 99 and 356 lie just outside the range, LASF_Specx shares just the beginning of the user
    // id, and the last record has a fitting id under another user.
    MakeLas(path, "d = lambda i, rid: lw.Vlr('LASF_Spec', rid, bytes([i]) * 26)\n"
                  "v = [d(1, 99), d(2, 100), d(3, 356), d(4, 355), lw.Vlr('LASF_Specx', 101, bytes(26)),\n"
                  "     lw.Vlr('other', 200, b'abc')]\n"
                  "lw.write_las(out, lw.random_points(2, 4), version=(1, 3), point_format=4, vlrs=v)");
    CLasFile file;
    file.LoadHeader(path);
    // Loading the header alone does not fill the table that the next lines look at; this call
    // does. GetVLRs further down returns a table of its own.
    file.ReadVLRs();
    ASSERT_EQ(file.GetVLRTable().size(), 6u);
    auto descriptors = file.GetWavePacketDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0][0], 2);
    // Index 25 is the last of the 26 payload bytes, so a descriptor is the data without the
    // 54-byte record header.
    EXPECT_EQ(descriptors[1][25], 4);
    LASVLRTable fresh = file.GetVLRs();
    ASSERT_EQ(fresh.records.size(), 6u);
    // For a regular record the size covers header and data together: 54 + 3 = 57.
    EXPECT_EQ(fresh.records[5].size, 54u + 3u);

    // A count beyond what the area holds and a record length past its end stop the walk.
    std::string broken = folder / "broken.las";
    // Each record takes 54 + 10 = 64 bytes, so the second starts at 227 + 64. Its length field
    // lies 20 bytes into the record header and is set to 500, far more than the rest of the area.
    // The first record is intact and stays in the table.
    MakeLas(broken, "v = [lw.Vlr('a', 1, b'x' * 10), lw.Vlr('b', 2, b'y' * 10)]\n"
                    "d = bytearray(lw.build_las(lw.random_points(2, 1), version=(1, 2), point_format=1, vlrs=v,\n"
                    "                           header_overrides={'number_of_vlrs': 1000}))\n"
                    "d[227 + 64 + 20:227 + 64 + 22] = (500).to_bytes(2, 'little')\n"
                    "open(out, 'wb').write(bytes(d))");
    CLasFile walk;
    walk.LoadHeader(broken);
    walk.ReadVLRs();
    EXPECT_EQ(walk.GetVLRTable().size(), 1u);
}

TEST(LasFile, NoVlrsGivesNoTableAndNoDescriptors) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "plain.las";
    MakeLasCli(path, {"--version", "1.2", "--format", "1", "--points", "3"});
    CLasFile file;
    file.Load(path, nullptr);
    // With no bytes between header and points, table, fresh read and descriptors are all empty,
    // and none of the three calls throws.
    EXPECT_TRUE(file.GetVLRTable().empty());
    EXPECT_TRUE(file.GetVLRs().records.empty());
    EXPECT_TRUE(file.GetWavePacketDescriptors().empty());
}

// An offset to the point data below the header size is an underflow: ReadVLRs
// logs it and leaves no table, GetVLRs throws it.
TEST(LasFile, VlrAreaUnderflowIsAnError) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "under.las";
    MakeLas(path, "lw.write_las(out, lw.random_points(3, 1), version=(1, 2), point_format=1,\n"
                  "             header_overrides={'offset_to_point_data': 200})");
    // The header is refused as the framework's reader refuses it; installed without its
    // file, its VLR area is still an error.
    CLasFile file;
    // The range in the message runs from the end of the header to the end of the file: 227 + 3 *
    // 28 = 311.
    DALVO_EXPECT_THROW_MESSAGE(file.LoadHeader(path),
                               path + ": the point data offset 200 lies outside the file (227 to 311)");
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // SetHeader receives a pointer without a length, so the buffer is brought to the full header
    // block size before it is handed over.
    bytes.resize(CLasFile::HeaderBlockSize);
    file.SetHeader(bytes.data());
    file.SetFileName(path);
    // The log is a file in the working folder that collects messages. Removing it first makes the
    // text read below consist of the message from ReadVLRs alone.
    std::filesystem::remove("LOGFile.log");
    file.ReadVLRs();
    // ReadVLRs returns normally after the error, so the empty table and the log are what a caller
    // can see of it.
    EXPECT_TRUE(file.GetVLRTable().empty());
    EXPECT_EQ(LogText(), "CLASReader::ReadVRL - Read VRL \n");
    DALVO_EXPECT_THROW_MESSAGE(file.GetVLRs(), "CLASReader::ReadVRL - Read VRL");
}

// A header whose VLR area the writer cannot back with bytes it read (an offset to the
// point data below the header size, or far past the end of the file with no area read)
// is refused before the target is created, and nothing large is allocated; a small
// gap it was never given is filled with zeros.
TEST(LasFile, UnbackedVlrAreaIsRefusedBeforeWriting) {
    ZrTesting::TempFolder folder;
    // The code is Python source pasted into the writer call, and the text names the case in
    // failure output. When installed is true, the check that LoadHeader refuses the file is
    // skipped.
    struct Case {
        const char* what;
        const char* code;
        bool installed;
    };
    // The limit comes from the largest possible VLR, a 54-byte header plus 65535 bytes, the
    // maximum of a 16-bit length. After a 227-byte header the points can start at 65816 at most,
    // and the third case asks for 65817.
    const std::vector<Case> cases = {
        {"far past the file, read", "header_overrides={'number_of_vlrs': 0, 'offset_to_point_data': 0xF0000000}",
         false},
        {"far past the file, installed", "header_overrides={'number_of_vlrs': 0, 'offset_to_point_data': 0xF0000000}",
         true},
        {"one byte past the largest gap", "header_overrides={'offset_to_point_data': 227 + 54 + 65535 + 1}", true},
        {"below the header size", "header_overrides={'offset_to_point_data': 200}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "damaged.las";
        MakeLas(path, std::string("lw.write_las(out, lw.random_points(3, 1), version=(1, 2), point_format=1,\n") +
                          "             " + c.code + ")");
        CLasFile file;
        // The first and the last are refused as headers of a file; installed (as the archive
        // decoder installs a header, without its VLR area) the writer refuses them too.
        if (!c.installed) {
            EXPECT_THROW(file.LoadHeader(path), std::runtime_error);
        }
        std::vector<std::uint8_t> bytes = FileBytes(path);
        bytes.resize(CLasFile::HeaderBlockSize);
        // The same object is used after a refused load. Setting the header directly replaces
        // whatever that left, without reading any VLR area.
        file.SetHeader(bytes.data());
        std::filesystem::remove("LOGFile.log");
        const std::string target = folder / "target.las";
        file.SetFileName(target);
        // Both steps check the header for themselves, so the message is expected twice in the log.
        // The target must not exist even after the second call.
        DALVO_EXPECT_THROW_MESSAGE(file.WriteHeader(), "CLasFile - damaged header");
        DALVO_EXPECT_THROW_MESSAGE(file.WriteVLRs(), "CLasFile - damaged header");
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(LogText(), "CLasFile - damaged header \nCLasFile - damaged header \n");
    }

    // The largest gap not given is still written as zeros, the points after it.
    const std::string path = folder / "gap.las";
    // The padding is 54 + 65535 = 65589 zero bytes, the largest area that is accepted. Since the
    // source's gap is all zeros, a gap filled by the writer can equal it byte for byte.
    MakeLas(path, "lw.write_las(out, lw.random_points(3, 1), version=(1, 2), point_format=1,\n"
                  "             padding=bytes(54 + 65535))");
    CLasFile source;
    source.Load(path, nullptr);
    // Three objects keep the parts separate: one supplies the points, one the header, and the
    // third gets both but is never given the VLR area.
    CLasFile header;
    header.LoadHeader(path);
    CLasFile file;
    file.SetHeader(header.GetHeader());
    // Creates the point objects from the count and format in the installed header, which is why
    // the header has to be set first. The loop then fills the 28-byte records of format 1.
    file.initializePoints();
    for (std::size_t i = 0; i < 3; ++i)
        std::memcpy(file.GetPoints()[i]->Record(), source.GetPoints()[i]->Record(), 28);
    const std::string target = folder / "target.las";
    WriteAs(file, target);
    EXPECT_EQ(FileBytes(target), FileBytes(path));
}

// Files with VLRs, without, with a gap read as one VLR and with the 2-byte start
// signature are rewritten byte for byte, and numpy decodes the same points.
TEST(LasFile, VlrAreasRoundTrip) {
    ZrTesting::TempFolder folder;
    // The second VLR of the first case has no data and takes just its 54 header bytes, so a record
    // of length zero must neither end the walk nor be dropped.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"VLRs", "vlrs=[lw.Vlr('LASF_Projection', 2112, b'wkt' * 40), lw.Vlr('other', 7, b'')], version=(1, 2)"},
        {"no VLRs", "version=(1, 2)"},
        {"gap", "version=(1, 1), padding=b'abcdef'"},
        {"start signature", "version=(1, 0)"},
        {"VLRs and signature", "vlrs=[lw.Vlr('a', 1, b'xyz')], version=(1, 0)"},
    };
    for (const auto& [what, code] : cases) {
        SCOPED_TRACE(what);
        const std::string path = folder / "source.las";
        MakeLas(path, std::string("lw.write_las(out, lw.random_points(40, 1), point_format=1, ") + code + ")");
        CLasFile file;
        file.Load(path, nullptr);
        // All cases write to the same name. The first target has 1575 bytes and the second needs
        // 1347, so the comparison would fail if writing the header did not discard the old
        // contents.
        const std::string target = folder / "target.las";
        WriteAs(file, target);
        EXPECT_EQ(FileBytes(target), FileBytes(path));
        EXPECT_EQ(DecodeWithNumpy(target).lines, DecodeWithNumpy(path).lines);
        EXPECT_EQ(LogText(), "");
    }
}

// Sampled readers: floor(N / n) entries from records 0, n, 2n; progress per entry
// below 100 entries, else every floor(M / 100) entries, from the bar's position.
TEST(LasFile, SampledReadersTakeEveryNthRecordAndAdvanceTheBar) {
    ZrTesting::TempFolder folder;
    std::string ten = folder / "ten.las";
    MakeLasCli(ten, {"--version", "1.2", "--format", "1", "--points", "10"});
    CLasFile file;
    file.LoadHeader(ten);
    RecordingBar bar;
    auto returns = file.GetReturns(3, &bar);
    ASSERT_TRUE(returns);
    // 10 / 3 = 3 entries, from records 0, 3 and 6. Record 9 would still lie in the file but is not
    // part of the result.
    ASSERT_EQ(returns->size(), 3u);
    NumpyPoints expected = DecodeWithNumpy(ten, 3);
    for (std::size_t j = 0; j < 3; ++j) {
        auto point = file.GetPoint(static_cast<std::uint32_t>(j * 3));
        EXPECT_EQ(LineOf(*point), expected.lines[j]);
        EXPECT_EQ((*returns)[j], point->GetReturnNumber());
    }
    EXPECT_EQ(bar.positions, (std::vector<int>{40, 41, 42}));
    // A step of 0 cannot be divided by and is rejected as a bad argument, not answered with an
    // empty result.
    EXPECT_THROW(file.GetReturns(0, &bar), std::invalid_argument);

    std::string many = folder / "many.las";
    MakeLasCli(many, {"--version", "1.2", "--format", "0", "--points", "2000"});
    CLasFile big;
    big.LoadHeader(many);
    RecordingBar manyBar;
    auto angles = big.GetAngle(2, &manyBar);
    ASSERT_TRUE(angles);
    ASSERT_EQ(angles->size(), 1000u);
    // Entry 10 comes from record 10 * 2 = 20, which a reader that took the first 1000 records in a
    // row would get wrong.
    EXPECT_EQ((*angles)[10], big.GetPoint(20)->GetScanAngleRank());
    // 2000 / 2 = 1000 entries with a report every 1000 / 100 = 10 of them make 100 calls, from
    // position 40 to 139.
    ASSERT_EQ(manyBar.positions.size(), 100u);
    EXPECT_EQ(manyBar.positions.front(), 40);
    EXPECT_EQ(manyBar.positions.back(), 139);
}

TEST(LasFile, ColourAndCoordinateOfSampledPoints) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "values.las";
    // Raw integers are given together with scale and offset, so the expected world values can be
    // worked out by hand: -100 * 0.01 + 1000 = 999 for x and 5 * 0.01 = 0.05 for z.
    MakeLas(path, "p = dict(X=-100, Y=0, Z=5, red=65535, green=32768, blue=0, classification=2, withheld=1)\n"
                  "lw.write_las(out, [p], version=(1, 2), point_format=2, scale=0.01, offset=(1000, 0, 0))");
    CLasFile file;
    file.LoadHeader(path);
    auto colours = file.GetColor(1, nullptr);
    ASSERT_TRUE(colours);
    EXPECT_EQ((*colours)[0].red, 255);
    // The 16-bit colour is scaled by 255 / 65535 and rounded down: 32768 gives 127.5 and so 127.
    // Taking the high byte alone would give 128.
    EXPECT_EQ((*colours)[0].green, 127);
    EXPECT_EQ((*colours)[0].blue, 0);
    auto coordinates = file.GetCoordinate(1, nullptr);
    ASSERT_TRUE(coordinates);
    EXPECT_EQ((*coordinates)[0].x, 999.0f);
    EXPECT_FLOAT_EQ((*coordinates)[0].z, 0.05f);
    // The coordinate reader passes on the whole classification byte with its flags: class 2 plus
    // 128 for the withheld bit is 130.
    EXPECT_EQ((*coordinates)[0].classification, 130.0f);

    // Formats without colour give black.
    std::string plain = folder / "plain.las";
    // The red value given here has no field in format 4, so it never reaches the file.
    MakeLas(plain, "lw.write_las(out, [dict(red=65535)] * 2, version=(1, 3), point_format=4)");
    CLasFile noColour;
    noColour.LoadHeader(plain);
    auto black = noColour.GetColor(1, nullptr);
    ASSERT_TRUE(black);
    // One sum covers all three channels, and the second point is used so that more than the first
    // entry is seen to be filled.
    EXPECT_EQ((*black)[1].red + (*black)[1].green + (*black)[1].blue, 0);
}

// The sampled readers open the file read-only: a read-only file still gives its points.
TEST(LasFile, SampledReadersReadReadOnlyFiles) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "readonly.las";
    MakeLasCli(path, {"--version", "1.2", "--format", "3", "--points", "20"});
    // Mode 0444 takes away write permission, so for an ordinary user opening the file for reading
    // and writing would fail here.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CLasFile file;
    file.LoadHeader(path);
    EXPECT_TRUE(file.GetIntensity(1, nullptr));
    CLasFile missing;
    missing.SetFileName(folder / "missing.las");
    EXPECT_EQ(ErrorOf([&] { missing.ReadHeader(); }), "CLASReader::ReadHeader - File could not be open.");
}

// Every message of the readers and writers, each for the failure it names.
TEST(LasFile, ReaderAndWriterMessages) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "ok.las";
    MakeLasCli(path, {"--version", "1.2", "--format", "3", "--points", "20"});
    std::string missing = folder / "missing.las";
    // One hundred bytes are fewer than any LAS header. The cases below ask for ranges that open
    // without trouble and then run past this end, which separates the read messages from the open
    // messages.
    std::string shortFile = folder / "short.las";
    WriteBytes(shortFile, std::vector<std::uint8_t>(100, 'L'));
    std::uint8_t buffer[64] = {};

    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadHeader(missing, 235),
                               "CLASReader::ReadHeader - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadHeader(shortFile, 235), "CLASReader::ReadHeader - Read Header");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadPoint(missing, buffer, 0, 34),
                               "CLASReader::ReadPoint - File could not be open.");
    // 34 bytes from offset 90 would end at 124, beyond the 100 bytes present. The 64-byte buffer
    // is large enough for a whole record.
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadPoint(shortFile, buffer, 90, 34),
                               "CLASReader::ReadPoint - Read LAS Point");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadPoints(missing, buffer, 0, 20, 1, 20, 20, nullptr),
                               "CLASReader::ReadPoints - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadPoints(shortFile, buffer, 0, 20, 6, 20, 20, nullptr),
                               "CLASReader::ReadPoints - Read LAS Points");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadVRL(missing, 0, 1), "CLASReader::ReadVRL - File could not be open.");
    // Two bytes from offset 99 exceed the file by a single byte, and the wave packet of 101 bytes
    // below does the same. A partial read has to count as a failure.
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadVRL(shortFile, 99, 2), "CLASReader::ReadVRL - Read VRL");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadWavePacket(missing, 0, 1),
                               "CLASReader::ReadWavePacket - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::ReadWavePacket(shortFile, 0, 101),
                               "CLASReader::ReadWavePacket - Read Wave Packet");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::CopyFile(missing, folder / "c.las"),
                               "CLASReader::CopyFile - File could not be open.");
    // A target that cannot be opened gives the same message as a missing source.
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::CopyFile(path, folder / "no/such/c.las"),
                               "CLASReader::CopyFile - File could not be open.");

    // Writing the header creates a missing file, so its open error needs a folder that does not
    // exist. The other writing functions expect an existing file, and for them a missing file is
    // enough.
    std::string noFolder = folder / "no/such/out.las";
    LASPoint3 point;
    LASPoint* table[] = {&point};
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteHeader(noFolder, buffer, 10), "CLASWriter::WriteHeader - File Open");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteVRL(missing, buffer, 10),
                               "CLASWriter::WriteVRL - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteSignature(missing),
                               "CLASWriter::WriteSignature - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WritePoints(missing, table, 34, 1, nullptr),
                               "CLASWriter::WritePoints - File could not be open.");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WritePoint(missing, buffer, 34, 0),
                               "CLASWriter::WritePoint - File could not be open.");
    // /dev/full opens and refuses every byte.
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteHeader("/dev/full", buffer, 10),
                               "CLASWriter::WriteHeader - LAS Header");
    // Ten bytes fit into a stream's buffer, so the device's refusal may not appear until the data
    // is flushed. The writers have to look at the stream's state after that point to raise these
    // errors.
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteVRL("/dev/full", buffer, 10), "CLASWriter::WriteVRL - Write VRL");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WriteSignature("/dev/full"),
                               "CLASWriter::WriteSignature - Write LAS Signature");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WritePoints("/dev/full", table, 34, 1, nullptr),
                               "CLASWriter::WritePoints - Write LAS Point");
    DALVO_EXPECT_THROW_MESSAGE(CLASWriter::WritePoint("/dev/full", buffer, 34, 0),
                               "CLASWriter::WritePoint - Write LAS Point");

    // The sampled readers name themselves when the records are not all there.
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // Cutting 5 bytes damages just the last of the 20 records. The header still loads, and a
    // sampling step of 1 is used below so that the incomplete record is actually needed.
    bytes.resize(bytes.size() - 5);
    std::string cut = folder / "cut.las";
    WriteBytes(cut, bytes);
    CLasFile file;
    file.LoadHeader(cut);
    DALVO_EXPECT_THROW_MESSAGE(file.GetAngle(1, nullptr), "CLasFile::GetAngle - Can't read point");
    DALVO_EXPECT_THROW_MESSAGE(file.GetClassification(1, nullptr), "CLasFile::GetClassification - Can't read point");
    DALVO_EXPECT_THROW_MESSAGE(file.GetColor(1, nullptr), "CLasFile::GetColor - Can't read point");
    DALVO_EXPECT_THROW_MESSAGE(file.GetCoordinate(1, nullptr), "CLasFile::GetCoordinate - Can't read point");
    DALVO_EXPECT_THROW_MESSAGE(file.GetIntensity(1, nullptr), "CLasFile::GetIntensity - Can't read LasPoint3");
    DALVO_EXPECT_THROW_MESSAGE(file.GetReturns(1, nullptr), "CLasFile::GetReturns - Can't read point");
    DALVO_EXPECT_THROW_MESSAGE(file.ReadPoints(nullptr), "CLASReader::ReadPoints - Read LAS Points");
    // After the failed read the point table is empty, so no partly filled records are left for a
    // caller to take as valid.
    EXPECT_TRUE(file.GetPoints().empty());
}

// Point formats above 5: the header reads, every point operation refuses.
TEST(LasFile, FormatsAboveFiveAreRefusedByPointOperations) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "six.las";
    // Files with format 6 normally carry 0 in the legacy point count. The override sets it to 5,
    // the number of entries the angle reader is expected to give further down.
    MakeLas(path, "lw.write_las(out, lw.random_points(5, 6), version=(1, 4), point_format=6,\n"
                  "             header_overrides={'legacy_point_count': 5})");
    CLasFile file;
    file.LoadHeader(path);
    EXPECT_EQ(file.GetPointFormat(), 6);
    DALVO_EXPECT_THROW_MESSAGE(file.ReadPoints(nullptr), "CLasFile::ReadPoints - unknown points format!");
    DALVO_EXPECT_THROW_MESSAGE(file.GetPoint(0), "CLasFile::GetPoint - unknown points format!");
    DALVO_EXPECT_THROW_MESSAGE(file.GetCoordinate(1, nullptr), "CLasFile::GetCoordinate - unknown points format!");
    LASPoint0 point;
    // The format named in the file's header decides here, not the type of the point: a valid
    // format 0 point is refused as well.
    DALVO_EXPECT_THROW_MESSAGE(file.WritePoint(point, 0), "CLasFile::WritePoint - unknown points format!");
    // The angle reader answers for format 6 too. Its number of entries is checked, the values are
    // not.
    auto angles = file.GetAngle(1, nullptr);
    ASSERT_TRUE(angles);
    EXPECT_EQ(angles->size(), 5u);
    // This call reports the unknown format in the log and leaves the table empty instead of
    // throwing. The log holds its message alone, so the exceptions above were raised without being
    // logged.
    file.initializePoints();
    EXPECT_TRUE(file.GetPoints().empty());
    EXPECT_EQ(LogText(), "CLasFile::initializePoints - unknown points format! \n");
}

// Write errors of the file's three writing steps are logged and raised.
TEST(LasFile, WriteErrorsAreLoggedAndRaised) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "ok.las";
    MakeLasCli(path, {"--version", "1.2", "--format", "0", "--points", "3"});
    CLasFile file;
    file.Load(path, nullptr);
    // The points are loaded from the real file before the name is changed, so the writing steps
    // have data and fail at the device itself.
    file.SetFileName("/dev/full");
    DALVO_EXPECT_THROW_MESSAGE(file.WriteHeader(), "CLASWriter::WriteHeader - LAS Header");
    DALVO_EXPECT_THROW_MESSAGE(file.WritePoints(nullptr), "CLASWriter::WritePoints - Write LAS Point");
    EXPECT_EQ(LogText(), "CLASWriter::WriteHeader - LAS Header \nCLASWriter::WritePoints - Write LAS Point \n");
}

// One record rewritten in place: the standard fields change, the extra bytes stay.
TEST(LasFile, WritePointRewritesOneRecord) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "extra.las";
    // The extra u32 makes each format 1 record 28 + 4 = 32 bytes long. The point object covers the
    // first 28.
    MakeLasCli(path, {"--version", "1.2", "--format", "1", "--points", "8", "--extra-bytes", "u32:e"});
    std::vector<std::uint8_t> before = FileBytes(path);
    CLasFile file;
    file.LoadHeader(path);
    // The point is read straight from the file by its index; after LoadHeader the whole table need
    // not be loaded.
    auto point = file.GetPoint(5);
    point->SetIntensity(4242);
    point->SetWithheld(0x100); // only the low byte counts
    point->SetKeyPoint(1);
    EXPECT_TRUE(file.WritePoint(*point, 5));
    // The 8 points have indices 0 to 7. An index past them gives false without an exception.
    EXPECT_FALSE(file.WritePoint(*point, 8));
    NumpyPoints after = DecodeWithNumpy(path);
    EXPECT_EQ(after.lines[5], LineOf(*point));
    EXPECT_EQ(point->GetWithheld(), 0);
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // Header, then one VLR of 54 + 192 bytes describing the extra bytes, then five records: 227 +
    // 246 + 160 = 633. The extra bytes of record 5 are the 4 bytes from 661 on.
    const std::size_t record = 227 + 54 + 192 + 5 * 32;
    EXPECT_TRUE(std::equal(bytes.begin() + record + 28, bytes.begin() + record + 32, before.begin() + record + 28));
}

// Records reach the file after records 0, 50000, 100000 and at the end; progress
// counts every 1200th record.
TEST(LasFile, WritePointsFlushesEveryFiftyThousandRecords) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "big.las";
    // The header announces 120000 points although none are written, which is enough for
    // initializePoints to create them all without a large source file.
    MakeLas(path, "lw.write_las(out, [], version=(1, 3), point_format=0,\n"
                  "             header_overrides={'legacy_point_count': 120000})");
    CLasFile file;
    file.LoadHeader(path);
    // The VLR area is read before WriteHeader, because the same path is written again and the old
    // contents are gone afterwards.
    file.ReadVLRs();
    file.initializePoints();
    ASSERT_EQ(file.GetPoints().size(), 120000u);
    for (std::uint32_t i = 0; i < 120000; ++i)
        file.GetPoints()[i]->SetX(static_cast<std::int32_t>(i));
    file.WriteHeader();
    file.WriteVLRs();
    std::vector<std::uint64_t> flushed;
    // Starting from 7 shows that the counter is set anew by the writer: adding to it would end at
    // 107 instead of 100.
    std::uint32_t progress = 7;
    CLASWriter::WritePoints(path, file.GetPoints().data(), 20, 120000, &progress,
                            [&](std::uint64_t records) { flushed.push_back(records); });
    // The numbers passed to the callback are records written so far, so the flush after record
    // index 50000 reports 50001. The final one covers the 19999 records left over.
    EXPECT_EQ(flushed, (std::vector<std::uint64_t>{1, 50001, 100001, 120000}));
    // 120000 / 1200 = 100, counted for records 0, 1200 and so on up to 118800.
    EXPECT_EQ(progress, 100u);
    NumpyPoints written = DecodeWithNumpy(path, 40000);
    ASSERT_EQ(written.count, 120000u);
    // With a step of 40000 the third decoded line is record 80000, whose X was set to its own
    // index. The blank after the digits rules out a longer number with the same beginning.
    EXPECT_EQ(written.lines[2].substr(0, 6), "80000 ");
}

TEST(LasFile, CopyFileIsByteExactAndRefusesItself) {
    ZrTesting::TempFolder folder;
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string source = folder / "a.bin";
    WriteBytes(source, bytes);
    // The target exists already and is longer than the source. The copy must end after 1000 bytes
    // and keep nothing of the old 5000.
    WriteBytes(folder / "b.bin", std::vector<std::uint8_t>(5000, 1));
    CLASReader::CopyFile(source, folder / "b.bin");
    EXPECT_EQ(FileBytes(folder / "b.bin"), bytes);
    // The link has another path but leads to the source, so comparing names would not be enough.
    // Opening it for writing would empty the source before a byte was copied, which the last check
    // of the source rules out.
    std::filesystem::create_symlink(source, folder / "link.bin");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::CopyFile(source, folder / "link.bin"),
                               "CLASReader::CopyFile - Source and target are the same file.");
    DALVO_EXPECT_THROW_MESSAGE(CLASReader::CopyFile(source, source),
                               "CLASReader::CopyFile - Source and target are the same file.");
    EXPECT_EQ(FileBytes(source), bytes);
}

// A LAS 1.2 file without VLRs and points ends after its 227-byte header: it opens, with
// 0 points and the waveform field zero. A LAS 1.3 file shorter than its 235-byte header,
// or a file cut inside the 227 bytes, cannot be opened.
TEST(LasFile, AnEmptyLegacyFileOpensAShortHeaderDoesNot) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "empty.las";
    MakeLas(path, "lw.write_las(out, [], version=(1, 2), point_format=1)");
    ASSERT_EQ(FileBytes(path).size(), 227u);
    CLasFile file;
    file.LoadHeader(path);
    ASSERT_NE(file.GetHeader(), nullptr);
    EXPECT_EQ(file.GetPointCount(), 0u);
    EXPECT_EQ(file.GetPointFormat(), 1);
    const auto points = file.GetCoordinate(1, nullptr);
    // A file without points gives an empty list inside the optional, which differs from an
    // optional that holds no result.
    ASSERT_TRUE(points.has_value());
    EXPECT_TRUE(points->empty());
    EXPECT_EQ(LogText(), "");

    std::string waveform = folder / "short13.las";
    MakeLas(waveform, "lw.write_las(out, [], version=(1, 3), point_format=1)");
    std::vector<std::uint8_t> bytes = FileBytes(waveform);
    // 230 bytes would be enough for the 227-byte header of version 1.2 but not for the 235 bytes
    // of 1.3, so the version in the file has to decide how much must be present.
    bytes.resize(230);
    WriteBytes(waveform, bytes);
    std::string cut = folder / "cut.las";
    bytes = FileBytes(path);
    bytes.resize(200);
    WriteBytes(cut, bytes);
    for (const std::string& broken : {waveform, cut}) {
        SCOPED_TRACE(broken);
        CLasFile other;
        DALVO_EXPECT_THROW_MESSAGE(other.LoadHeader(broken), "CLASReader::ReadHeader - Read Header");
        // A failed load leaves no header behind, and a null pointer here is how a caller can tell.
        EXPECT_EQ(other.GetHeader(), nullptr);
    }
    EXPECT_EQ(LogText(), "CLASReader::ReadHeader - Read Header \nCLASReader::ReadHeader - Read Header \n");
}

TEST(LasFile, BoundingBoxAndFileName) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "box.las";
    // The two points differ on all axes, so a mix-up of minimum and maximum or of two axes would
    // change the expected values. The centre in z is (1 + 9) / 2 = 5.
    MakeLas(path, "lw.write_las(out, [dict(x=10, y=20, z=1), dict(x=30, y=25, z=9)], version=(1, 2), point_format=0)");
    CLasFile file;
    file.LoadHeader(path);
    CBoundingBox box = file.GetBoundingBox();
    EXPECT_EQ(box.minX, 10.0f);
    EXPECT_EQ(box.maxY, 25.0f);
    EXPECT_EQ(box.centerZ, 5.0f);
    // The name is returned without its folder; one that never had a folder comes back whole.
    EXPECT_STREQ(file.GetFileName(), "box.las");
    CLasFile bare;
    bare.SetFileName("plain.las");
    EXPECT_STREQ(bare.GetFileName(), "plain.las");
}

// The points' box that the coordinate reader gives, against numpy's decoding of files whose
// headers miss their points, and what the header's bounds are said to miss, axis by axis.
TEST(LasFile, ThePointsBoxAndTheHeadersBoundsAgainstNumpy) {
    ZrTesting::TempFolder folder;
    struct Case {
        const char* format;
        const char* scale;
        const char* offset;
        const char* mode;
        const char* missed; // the axes said, "" when the header's bounds hold the points
    };
    // The offsets range from 0 to 1e9 and the scales from 0.0001 to 0.01, so the box is tested
    // with small and with very large coordinates. The two exact cases check that no message
    // appears when the bounds hold the points.
    const Case cases[] = {
        {"0", "0.01", "2000000", "short50", "X"}, {"1", "0.001", "500000", "stale", "XYZ"},
        {"3", "0.01", "1e9", "rounded", "XYZ"},   {"5", "0.0001", "0", "exact", ""},
        {"2", "0.001", "21000000", "exact", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.scale + " " + c.offset + " " + c.mode);
        const std::string path = (folder.Path() / "m.las").string();
        const std::string script = TestingData("Dalvo/misbounded_las.py");
        ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", script, "write", path, c.format, c.scale, c.offset,
                                         c.offset, "0", "3000", "8", c.mode})
                      .status,
                  0);
        const ZrTesting::CommandResult counted = ZrTesting::RunCommand({"/usr/bin/python3", script, "count", path});
        ASSERT_EQ(counted.status, 0);
        // The script prints the point count, then three minima and three maxima, which fill the
        // six numbers of the box in that order.
        std::istringstream numpy(counted.output);
        std::uint64_t count = 0;
        double box[6] = {};
        numpy >> count;
        for (double& v : box)
            numpy >> v;
        CLasFile file;
        file.LoadHeader(path);
        EXPECT_FALSE(file.DescribeHeaderBounds()) << "nothing is said before the points are read";
        // The extent is an output argument of the coordinate reader. The file object learns of it
        // when the caller passes it to SetPointExtent below, and its description of the bounds
        // needs that step.
        LASExtent extent;
        const auto points = file.GetCoordinate(1, nullptr, nullptr, &extent);
        ASSERT_TRUE(points);
        ASSERT_EQ(points->size(), count);
        // The tolerance is far below the finest scale, 0.0001, so being off by one raw unit fails.
        // The list of float coordinates could not meet it: near 2000000 a float moves in steps of
        // 0.125.
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(extent.min[a], box[a], 5e-7) << a;
            EXPECT_NEAR(extent.max[a], box[3 + a], 5e-7) << a;
        }
        file.SetPointExtent(extent);
        const std::optional<std::string> said = file.DescribeHeaderBounds();
        // For an empty list no text may be returned at all. The streamed text is evaluated when
        // the check fails, that is, when there is a value to print.
        if (std::string(c.missed).empty()) {
            EXPECT_FALSE(said) << *said;
            continue;
        }
        ASSERT_TRUE(said);
        // Searching backwards from position 0 finds the sentence at the very start or not at all,
        // which makes this a test for the prefix.
        EXPECT_EQ(said->rfind("Points lie outside the header's bounds. ", 0), 0u) << *said;
        // Both sides are yes or no for each axis, so an axis that is named without being listed
        // fails just as one that is listed and not named. For the list X, the text must leave out
        // Y and Z.
        for (char axis : std::string("XYZ"))
            EXPECT_EQ(said->find(std::string(1, axis) + ": the points lie from ") != std::string::npos,
                      std::string(c.missed).find(axis) != std::string::npos)
                << axis << " in " << *said;
        // A header read again forgets the points.
        file.LoadHeader(path);
        EXPECT_FALSE(file.GetPointExtent());
    }
}
