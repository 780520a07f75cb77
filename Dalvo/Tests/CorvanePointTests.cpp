// The Corvane point model: every field of formats 0 to 10 against numpy, the
// legacy overlap rule, bit-field setters, the copy visitor and the holders.
#include "LasTestSupport.h"

#include <Corvane/LasFile.h>
#include <Corvane/PointsHolder.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace DalvoTesting;
using namespace Corvane::LASPoint;

namespace {

// The test parameter is the point format number itself, so one body covers each record layout in
// turn.
class EveryPointFormat : public ::testing::TestWithParam<int> {};

// Views the vector's bytes in place as a record struct, without a copy: a write through the
// binding shows in the vector, and a byte poked into the vector shows in the getters. The vector
// must not be resized while a binding on it is in use, since a reallocation would leave the
// pointer dangling.
template <class T>
T* Record(std::vector<std::uint8_t>& bytes) {
    return reinterpret_cast<T*>(bytes.data());
}

} // namespace

// Each getter reads the field numpy reads; setters write what numpy then reads
// from the output file.
TEST_P(EveryPointFormat, FieldsMatchNumpy) {
    const int format = GetParam();
    ZrTesting::TempFolder folder;
    std::string path = folder / "points.las";
    // The seed follows the format, so format 0 uses 3 and format 10 uses 13: contents differ
    // between formats but repeat from run to run.
    MakeLasCli(path, {"--version", "1.4", "--format", std::to_string(format), "--points", "40", "--seed",
                      std::to_string(format + 3)});
    NumpyPoints expected = DecodeWithNumpy(path);
    std::string output;
    {
        Corvane::LasFile file(path, Corvane::LasFile::TemporaryOutput);
        output = file.GetOutputPath();
        ASSERT_EQ(file.GetPointCount(), 40u);
        // This pass runs before any setter, so it compares the input as numpy decoded it.
        for (std::uint64_t i = 0; i < 40; ++i) {
            auto point = file.GetPoint(i);
            ASSERT_EQ(point->GetPointFormat(), format);
            ASSERT_EQ(point->GetRecordLength(), RecordLength(format));
            ASSERT_EQ(LineOf(*point), expected.lines[i]) << "record " << i;
        }
        for (std::uint64_t i = 0; i < 40; ++i) {
            auto p = file.GetPoint(i);
            // i is unsigned, so -1000 - i wraps in 64 bits and the cast brings it back: i = 5
            // gives -1005.
            p->SetX(static_cast<std::int32_t>(-1000 - i));
            p->SetIntensity(static_cast<std::uint16_t>(i * 3));
            // A legacy return number has three bits, so the values stay within 0 to 7; the classes
            // below stay under 32 for the same reason.
            p->SetReturnNumber(static_cast<std::uint8_t>(i % 8));
            p->SetNumberOfReturns(7);
            p->SetScanDirectionFlag(i % 2);
            p->SetClassification(static_cast<std::uint8_t>(i % 30));
            p->SetWithheldFlag(true);
            p->SetScannerChannel(2);
            p->SetScanAngle(-1234);
            p->SetScanAngleRank(-12);
            p->SetPointSourceId(777);
            p->SetGpsTime(1.5 * static_cast<double>(i));
            p->SetRed(1);
            p->SetGreen(2);
            p->SetBlue(3);
            p->SetNir(4);
            p->SetWaveformDataOffset(0x123456789ull);
            p->SetZt(2.5f);
        }
        // Every point is read again with its changes, then written out.
        std::vector<std::string> changed;
        for (std::uint64_t i = 0; i < 40; ++i)
            changed.push_back(LineOf(*file.GetPoint(i)));
        // Has to come before the decode: numpy reads the output while the file object is still
        // alive, and changes held only in its buffers would be absent.
        file.ChunkManager().FreeQueuedBuffers();
        NumpyPoints written = DecodeWithNumpy(output);
        EXPECT_EQ(written.lines, changed);
        auto p = file.GetPoint(5);
        EXPECT_EQ(p->GetX(), -1005);
        EXPECT_EQ(p->GetReturnNumber(), 5);
        EXPECT_EQ(p->GetNumberOfReturns(), 7);
        EXPECT_EQ(p->GetPointSourceId(), 777);
        // Formats up to 5 store the angle rank and later ones the finer scan angle; the getter of
        // the field a format lacks gives 0.
        EXPECT_EQ(p->GetScanAngle(), format <= 5 ? 0 : -1234);
        EXPECT_EQ(p->GetScanAngleRank(), format <= 5 ? -12 : 0);
        EXPECT_EQ(p->GetScannerChannel(), format <= 5 ? 0 : 2);
        EXPECT_EQ(p->GetWithheldFlag(), true);
    }
    // Outside the block, so the file object has been destroyed before its output is deleted.
    std::filesystem::remove(output);
}

// Range leaves out its end, so this runs formats 0 to 10.
INSTANTIATE_TEST_SUITE_P(Corvane, EveryPointFormat, ::testing::Range(0, 11));

TEST(CorvanePoint, FieldsWhereTheFormatHasNone) {
    // 67 bytes hold the longest record, format 10. The non-zero fill would expose a getter that
    // reads past its own format instead of returning 0.
    std::vector<std::uint8_t> bytes(67, 0xAB);
    PointBind<Point0Data> p0(Record<Point0Data>(bytes));
    std::vector<std::uint8_t> before = bytes;
    EXPECT_EQ(p0.GetGpsTime(), 0.0);
    EXPECT_EQ(p0.GetRed(), 0);
    EXPECT_EQ(p0.GetNir(), 0);
    EXPECT_EQ(p0.GetXt(), 0.0f);
    p0.SetGpsTime(5.0);
    p0.SetRed(9);
    p0.SetScanAngle(5);
    p0.SetScannerChannel(3);
    EXPECT_EQ(bytes, before);
    PointBind<Point2Data> p2(Record<Point2Data>(bytes));
    EXPECT_EQ(p2.GetGpsTime(), 0.0);
    p2.SetGpsTime(5.0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20),
              std::vector<std::uint8_t>(before.begin(), before.begin() + 20));

    std::vector<std::uint8_t> colour(67, 0);
    // Red starts at byte 20 in format 2, at 28 in format 3 after the GPS time, and at 30 in format
    // 7. Low bytes come first, so the values read are 1, 2 and 3.
    colour[20] = 1, colour[28] = 2, colour[30] = 3;
    EXPECT_EQ(PointBind<Point2Data>(Record<Point2Data>(colour)).GetRed(), 1);
    EXPECT_EQ(PointBind<Point3Data>(Record<Point3Data>(colour)).GetRed(), 2);
    EXPECT_EQ(PointBind<Point7Data>(Record<Point7Data>(colour)).GetRed(), 3);
}

TEST(CorvanePoint, LegacyOverlapIsClassTwelve) {
    std::vector<std::uint8_t> bytes(20, 0);
    PointBind<Point0Data> p(Record<Point0Data>(bytes));
    // 0xEC is 111 01100 in bits: three flags, withheld being the top one, over class 12.
    bytes[15] = 0xEC;
    EXPECT_EQ(p.GetClassification(), 12);
    EXPECT_TRUE(p.GetWithheldFlag());
    EXPECT_TRUE(p.GetOverlapFlag());
    // Clearing the overlap turns class 12 into 0 and leaves the flags, hence 0xE0. With another
    // class, as in 0x82, there is nothing to clear.
    p.SetOverlapFlag(false);
    EXPECT_EQ(bytes[15], 0xE0);
    bytes[15] = 0x82;
    p.SetOverlapFlag(false);
    EXPECT_EQ(bytes[15], 0x82);
    // Setting the overlap replaces class 2 by 12, so the earlier class is lost while the withheld
    // bit stays.
    p.SetOverlapFlag(true);
    EXPECT_EQ(bytes[15], 0x8C);

    bytes[14] = 0x38;
    // Only three bits are kept: 9 is 1001, which leaves 1. The 7 returns in the next three bits
    // must survive.
    p.SetReturnNumber(9);
    EXPECT_EQ(p.GetReturnNumber(), 1);
    EXPECT_EQ(p.GetNumberOfReturns(), 7);
    // 0x3F is cut to five bits, 0x1F, and joined with the withheld bit 0x80 already in the byte.
    p.SetClassification(0x3F);
    EXPECT_EQ(bytes[15], 0x9F);
}

TEST(CorvanePoint, CopyOnlyBetweenOneFormat) {
    std::vector<std::uint8_t> a(28), b(28, 0x55), c(34, 0x11);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i + 1);
    PointBind<Point1Data> source(Record<Point1Data>(a));
    PointBind<Point1Data> same(Record<Point1Data>(b));
    PointBind<Point3Data> other(Record<Point3Data>(c));
    DALVO_EXPECT_THROW_MESSAGE(other.CopyFrom(source),
                               "Point copy not possible, source point type is not the same as target!");
    // The format check precedes the copying, so a refused copy leaves the target's bytes as they
    // were.
    EXPECT_EQ(c, std::vector<std::uint8_t>(34, 0x11));
    same.CopyFrom(source);
    EXPECT_EQ(b, a);
}

TEST(CorvanePoint, HolderResizeReadWrite) {
    PointsHolder<PointBind<Point1Data>> holder;
    holder.Resize(3);
    holder.At(1)->SetX(77);
    // Resizing to the present count keeps the records; a different count starts again from zeroed
    // ones.
    holder.Resize(3);
    EXPECT_EQ(holder.At(1)->GetX(), 77);
    holder.Resize(4);
    EXPECT_EQ(holder.At(1)->GetX(), 0);

    std::string data(4 * 28, '\x01');
    std::istringstream tooMany(data);
    // A count above the holder's size is refused before the stream is touched, so its position
    // stays at 0.
    EXPECT_FALSE(holder.Read(tooMany, 5));
    EXPECT_EQ(tooMany.tellg(), 0);
    std::istringstream enough(data);
    EXPECT_TRUE(holder.Read(enough, 4));
    EXPECT_EQ(holder.At(3)->GetX(), 0x01010101);
    std::istringstream shortStream(std::string(28, '\x02'));
    // The stream ends after one of two records: the call fails, yet record 0 is already
    // overwritten while record 1 keeps its old bytes.
    EXPECT_FALSE(holder.Read(shortStream, 2));
    EXPECT_EQ(holder.At(0)->GetX(), 0x02020202);
    EXPECT_EQ(holder.At(1)->GetX(), 0x01010101);

    std::ostringstream out;
    EXPECT_FALSE(holder.Write(out, 5));
    EXPECT_TRUE(holder.Write(out, 2));
    // Two records of 28 bytes; the refused write of five added nothing.
    EXPECT_EQ(out.str().size(), 56u);
    holder.Clear();
    EXPECT_EQ(holder.At(3)->GetX(), 0);
    // This would need about 120 billion bytes. The failure must leave the count at 4.
    EXPECT_THROW(holder.Resize(0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ(holder.Count(), 4u);
}
