// Rewrites of LAS files by CLasFile, read back by the framework's LAS reader
// (Outside/Las) as the independent peer: records after the points (waveform data,
// extended VLRs) and the extra bytes of every record survive.
#include "LasTestSupport.h"

#include <Las/CLasFile.h>
#include <Outside/Las/LasFile.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace DalvoTesting;

namespace {

void WriteAs(CLasFile& file, const std::string& path) {
    file.SetFileName(path);
    file.WriteHeader();
    file.WriteVLRs();
    file.WritePoints(nullptr);
}

template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

struct Record {
    std::string userId;
    std::uint16_t recordId;
    std::vector<std::uint8_t> data;
    bool operator==(const Record&) const = default;
};

// What the peer reads: every EVLR's identity and data, every point record whole.
struct PeerView {
    std::vector<Record> evlrs;
    std::vector<std::vector<std::uint8_t>> records;
};

PeerView ReadWithPeer(const std::string& path) {
    LAS::File file(path);
    PeerView view;
    for (const LAS::Vlr& evlr : file.Header().Evlrs)
        view.evlrs.push_back({evlr.UserId, evlr.RecordId, evlr.Data});
    for (const LAS::const_Point& point : file)
        view.records.emplace_back(point.GetRecord().begin(), point.GetRecord().end());
    return view;
}

struct RewriteCase {
    const char* name;
    const char* code; // las_writer code writing out
    std::size_t evlrs;
};

class RewriteKeepsRecords : public ::testing::TestWithParam<RewriteCase> {};

} // namespace

// A copy and a rewrite in place: the peer reads the same records after the points
// and the same point records, extra bytes included; the bytes are the source's.
TEST_P(RewriteKeepsRecords, CopyAndRewriteInPlace) {
    const RewriteCase& c = GetParam();
    ZrTesting::TempFolder folder;
    const std::string source = folder / "source.las";
    MakeLas(source, c.code);
    const PeerView expected = ReadWithPeer(source);
    ASSERT_EQ(expected.evlrs.size(), c.evlrs);

    CLasFile file;
    file.Load(source, nullptr);
    const std::string copy = folder / "copy.las";
    WriteAs(file, copy);
    const PeerView copied = ReadWithPeer(copy);
    EXPECT_EQ(copied.evlrs, expected.evlrs);
    EXPECT_EQ(copied.records, expected.records);
    EXPECT_EQ(FileBytes(copy), FileBytes(source));

    // Written over the file it was read from.
    const std::vector<std::uint8_t> before = FileBytes(source);
    CLasFile again;
    again.Load(source, nullptr);
    WriteAs(again, source);
    EXPECT_EQ(FileBytes(source), before);
    EXPECT_EQ(ReadWithPeer(source).evlrs, expected.evlrs);
}

INSTANTIATE_TEST_SUITE_P(
    Las, RewriteKeepsRecords,
    ::testing::Values(RewriteCase{"Las14TwoEvlrsAndExtraBytes",
                                  "eb = [lw._parse_extra('u16:a'), lw._parse_extra('raw3:r')]\n"
                                  "pts = lw.random_points(40, 1, seed=3, extra_bytes=eb)\n"
                                  "ev = [lw.Evlr('first', 1, bytes(range(256)) * 200), lw.Evlr('second', 2, b'tail')]\n"
                                  "lw.write_las(out, pts, version=(1, 4), point_format=1, extra_bytes=eb, evlrs=ev)",
                                  2},
                      RewriteCase{
                          "Las13InternalWaveform",
                          "pts = [dict(X=i, wave_packet_index=1, wave_byte_offset=60 + 4 * i, wave_packet_size=4)\n"
                          "       for i in range(5)]\n"
                          "lw.write_las(out, pts, version=(1, 3), point_format=4, waveform_data=bytes(range(200)))",
                          1},
                      RewriteCase{"Las14WaveformAndEvlr",
                                  "pts = lw.random_points(9, 5, seed=4)\n"
                                  "lw.write_las(out, pts, version=(1, 4), point_format=5, waveform_data=bytes(100),\n"
                                  "             evlrs=[lw.Evlr('user', 7, b'kept')])",
                                  2}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

// The waveform packets of a 1.3 copy are read from the copy at their old places.
TEST(LasRewrite, WavePacketsOfACopy) {
    ZrTesting::TempFolder folder;
    const std::string source = folder / "w.las";
    MakeLas(source, "pts = [dict(wave_packet_index=1, wave_byte_offset=60 + 4 * i, wave_packet_size=4)\n"
                    "       for i in range(3)]\n"
                    "lw.write_las(out, pts, version=(1, 3), point_format=4, waveform_data=bytes(range(200)))");
    CLasFile file;
    file.Load(source, nullptr);
    const std::string copy = folder / "c.las";
    WriteAs(file, copy);
    CLasFile reread;
    reread.Load(copy, nullptr);
    ASSERT_EQ(reread.GetWaveformFileName(), copy);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(
            reread.GetWavePacket(*reread.GetPoint(i)),
            (std::vector<std::uint8_t>{static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(4 * i + 1),
                                       static_cast<std::uint8_t>(4 * i + 2), static_cast<std::uint8_t>(4 * i + 3)}));
}

// Records that cannot be copied (the source is gone, or they lie over the points) are
// not announced: the written header holds no waveform start and no extended VLRs, and
// the peer reads the points.
TEST(LasRewrite, RecordsThatCannotBeCopiedAreNotAnnounced) {
    struct Case {
        const char* code;
        bool removeSource;
        std::size_t points;
    };
    const Case cases[] = {
        {"lw.write_las(out, lw.random_points(6, 5, seed=2), version=(1, 4), point_format=5,\n"
         "             waveform_data=bytes(64), evlrs=[lw.Evlr('a', 1, b'x' * 70000)])",
         true, 6},
        {"lw.write_las(out, lw.random_points(4, 1, seed=2), version=(1, 4), point_format=1,\n"
         "             evlrs=[lw.Evlr('a', 1, b'abc')], header_overrides={'start_of_first_evlr': 400})",
         false, 4},
    };
    for (const Case& c : cases) {
        ZrTesting::TempFolder folder;
        const std::string source = folder / "source.las";
        MakeLas(source, c.code);
        CLasFile file;
        file.Load(source, nullptr);
        if (c.removeSource)
            std::filesystem::remove(source);
        const std::string copy = folder / "copy.las";
        WriteAs(file, copy);
        const std::vector<std::uint8_t> bytes = FileBytes(copy);
        EXPECT_EQ(At<std::uint64_t>(bytes, 227), 0u) << c.code;
        EXPECT_EQ(At<std::uint64_t>(bytes, 235), 0u) << c.code;
        EXPECT_EQ(At<std::uint32_t>(bytes, 243), 0u) << c.code;
        const PeerView view = ReadWithPeer(copy);
        EXPECT_TRUE(view.evlrs.empty()) << c.code;
        EXPECT_EQ(view.records.size(), c.points) << c.code;
    }
}
