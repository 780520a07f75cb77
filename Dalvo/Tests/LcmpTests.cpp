#include "LasTestSupport.h"
#include "LcmpEncoder.h"

#include <Las/CLcmpCodec.h>
#include <Las/LASException.h>
#include <Las/LCMPFile.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace DalvoTesting;
using DalvoTesting::Lcmp::Bytes;

namespace {

// A decoder over an archive held in memory.
struct MemoryDecoder {
    explicit MemoryDecoder(Bytes bytes) : archive(std::move(bytes)) { codec.SetArchive(&archive); }
    CLcmpArchive archive;
    CLcmpCodec codec;
};

// Random records of one format; fields the streams do not carry stay zero for formats 4 and 5.
std::vector<Bytes> RandomRecords(int format, std::size_t n, std::uint32_t seed, bool everyField) {
    std::mt19937 random(seed);
    const int length = LASPointLayout::StandardLength(format);
    std::vector<Bytes> records(n);
    std::int32_t x = 100000, y = -50000, z = 2000;
    std::int64_t gps = 400000000000LL;
    for (std::size_t i = 0; i < n; ++i) {
        Bytes r(static_cast<std::size_t>(length), 0);
        const int limit = everyField || format < 4 ? length : 20;
        for (int k = 0; k < limit; ++k)
            r[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(random());
        // Half of the points follow a scan line so the predictors have work to do.
        if (i % 2 == 0) {
            x += 10 + static_cast<std::int32_t>(random() % 3);
            y += 4;
            z += static_cast<std::int32_t>(random() % 7) - 3;
            gps += 1000 + static_cast<std::int64_t>(random() % 5);
            std::memcpy(r.data(), &x, 4);
            std::memcpy(r.data() + 4, &y, 4);
            std::memcpy(r.data() + 8, &z, 4);
            if (LASPointLayout::GpsOffset(format) >= 0 && limit > 20)
                std::memcpy(r.data() + 20, &gps, 8);
        }
        records[i] = r;
    }
    return records;
}

Bytes Extracted(const Bytes& archive, const std::string& member, const ZrTesting::TempFolder& folder) {
    const std::string path = folder.Path() / "archive.lcmp";
    WriteBytes(path, archive);
    LCMPFile file;
    file.Extract(member, path, folder.Path().string() + "/");
    return FileBytes(folder.Path() / member);
}

} // namespace

TEST(LcmpStreams, IntegerStreamSizeCodesAndPlanes) {
    const std::vector<std::int32_t> values = {
        7, 0, std::numeric_limits<std::int32_t>::min(), 4660, -4660, 255, -256, 0x7FFFFFFF, 65536, -1};
    Bytes out;
    Lcmp::EncodeIntStream(out, values);
    const std::size_t end = out.size();
    out.resize(out.size() + 600, 0x55);
    MemoryDecoder decoder(out);
    std::vector<std::int32_t> decoded(values.size());
    decoder.codec.DecodeIntStream(decoded.data(), decoded.size());
    EXPECT_EQ(decoded, values);
    EXPECT_EQ(decoder.archive.Tell(), end);
}

TEST(LcmpStreams, HandMadeCodesGiveTheirValues) {
    // Size codes 1, 0, 4 and 5 with plane bytes 34 34 / 12 12.
    Bytes out = {9, 0, 0, 0};
    Lcmp::EncodeByteStream(out, {1, 0, 4, 5});
    out.insert(out.end(), {2, 0, 0, 0});
    Lcmp::EncodeByteStream(out, {0x34, 0x34});
    out.insert(out.end(), {2, 0, 0, 0});
    Lcmp::EncodeByteStream(out, {0x12, 0x12});
    out.resize(out.size() + 600, 0);
    MemoryDecoder decoder(out);
    std::vector<std::int32_t> decoded(5);
    decoder.codec.DecodeIntStream(decoded.data(), decoded.size());
    EXPECT_EQ(decoded, (std::vector<std::int32_t>{9, -2147483647 - 1, 0, 4660, -4660}));
}

TEST(LcmpStreams, ModelOfOneSymbolDecodesZeros) {
    Bytes out(512, 0);
    for (std::size_t s = 0; s < 256; ++s) {
        out[2 * s] = 10000 & 0xFF;
        out[2 * s + 1] = 10000 >> 8;
    }
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00});
    out.resize(out.size() + 600, 0);
    MemoryDecoder decoder(out);
    Bytes decoded(40, 0xAA);
    decoder.codec.DecodeByteStream(decoded.data(), decoded.size());
    EXPECT_EQ(decoded, Bytes(40, 0));
}

// Short and long streams (searched and looked up), over a model whose bounds never
// decrease and one whose bounds fall back to 0 for symbol 1: every count is symbol 0.
TEST(LcmpStreams, ModelsOfOneSymbolShortAndLong) {
    for (const bool falling : {false, true}) {
        for (const std::size_t n : {40u, 5000u}) {
            Bytes out(512, 0);
            for (std::size_t s = 0; s < 256; ++s) {
                const unsigned bound = falling && s == 1 ? 0 : 10000;
                out[2 * s] = bound & 0xFF;
                out[2 * s + 1] = static_cast<std::uint8_t>(bound >> 8);
            }
            out.insert(out.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00});
            out.resize(out.size() + 600, 0);
            MemoryDecoder decoder(out);
            Bytes decoded(n, 0xAA);
            decoder.codec.DecodeByteStream(decoded.data(), decoded.size());
            EXPECT_EQ(decoded, Bytes(n, 0)) << n << (falling ? " falling" : "");
        }
    }
}

namespace {

// A model whose second symbol spans 1000 to 11000, past the scale: its first symbol
// takes counts from 1000 on and leaves an interval one short of empty, which the next
// symbol would divide by.
Bytes EmptyIntervalStream() {
    Bytes out(512, 0);
    for (std::size_t s = 0; s < 256; ++s) {
        const unsigned bound = s == 0 ? 1000 : 11000;
        out[2 * s] = bound & 0xFF;
        out[2 * s + 1] = static_cast<std::uint8_t>(bound >> 8);
    }
    out.insert(out.end(), {0x80, 0x00, 0x00, 0xFF, 0xFF, 0x00});
    return out;
}

} // namespace

TEST(LcmpStreams, EmptyIntervalIsADamagedStream) {
    for (const std::size_t n : {2u, 5000u}) {
        Bytes out = EmptyIntervalStream();
        out.resize(out.size() + 600, 0);
        MemoryDecoder decoder(out);
        Bytes decoded(n);
        DALVO_EXPECT_THROW_MESSAGE(decoder.codec.DecodeByteStream(decoded.data(), decoded.size()),
                                   "CLcmpCodec::DecodeByteStream - damaged stream");
    }
}

namespace {

// A model whose every count is the one symbol s: its stream takes two code bytes.
Bytes OneSymbolModel(unsigned s) {
    Bytes model(512, 0);
    for (std::size_t k = s; k < 256; ++k) {
        model[2 * k] = 10000 & 0xFF;
        model[2 * k + 1] = 10000 >> 8;
    }
    return model;
}

} // namespace

// An integer stream whose size codes end without a terminator (the end search takes the
// last byte read as the next stream's first), followed by a terminator, a count and a model
// that look like a plane's start but are not its planes: the values are those of the real plane.
TEST(LcmpStreams, PlanesFoundWhereTheStreamBeforeThemEnds) {
    Bytes out = {9, 0, 0, 0};
    const Bytes codes = OneSymbolModel(2); // every value one byte, positive
    out.insert(out.end(), codes.begin(), codes.end());
    out.insert(out.end(), {0x12, 0x02, 0, 0, 0}); // the count 2 starts at the code's last byte
    const Bytes plane = OneSymbolModel(0x41);
    out.insert(out.end(), plane.begin(), plane.end());
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00});
    const std::size_t end = out.size();
    // The look-alike: a count of 1 and a model of one other value.
    out.insert(out.end(), {1, 0, 0, 0});
    const Bytes decoy = OneSymbolModel(0x07);
    out.insert(out.end(), decoy.begin(), decoy.end());
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00});
    out.resize(out.size() + 600, 0x11);
    MemoryDecoder decoder(out);
    std::vector<std::int32_t> decoded(3);
    decoder.codec.DecodeIntStream(decoded.data(), decoded.size());
    EXPECT_EQ(decoded, (std::vector<std::int32_t>{9, 0x41, 0x41}));
    EXPECT_EQ(decoder.archive.Tell(), end);
}

namespace {

// A stream of n random bytes, encoded, for decodes that take a while.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

} // namespace

// Planes decoded ahead from a wrong guess: one not needed (every value takes one byte, and the
// next planes' guesses fall on the large integer stream that follows) and one whose guess is a
// look-alike after the real plane, itself a large stream. The hook holds each such decode at
// its first block until it is told to stop: it is stopped there, and the values are the same.
TEST(LcmpStreams, PlanesDecodedAheadFromWrongGuessesAreStopped) {
    constexpr std::size_t N = 60000;
    struct Case {
        const char* name;
        Bytes archive;
        std::size_t end;                  // where the integer stream ends
        std::vector<std::int32_t> values; // its values
        unsigned firstWrong;              // planes from this one on are wrong guesses
    };
    std::vector<Case> cases;
    {
        std::mt19937 random(5);
        std::vector<std::int32_t> values(N + 1);
        for (std::int32_t& v : values)
            v = 1 + static_cast<std::int32_t>(random() % 255);
        Bytes out;
        Lcmp::EncodeIntStream(out, values);
        const std::size_t end = out.size();
        // The next stream: its first value reads as a count no larger than the first plane's.
        std::vector<std::int32_t> next(N + 1);
        next[0] = static_cast<std::int32_t>(N);
        for (std::size_t i = 1; i < next.size(); ++i)
            next[i] = static_cast<std::int32_t>(random());
        Lcmp::EncodeIntStream(out, next);
        out.resize(out.size() + 600, 0x11);
        cases.push_back({"plane not needed", out, end, values, 1});
    }
    {
        Bytes out = {9, 0, 0, 0};
        const Bytes codes = OneSymbolModel(2); // every value one byte, positive
        out.insert(out.end(), codes.begin(), codes.end());
        // The codes end at their second byte, where the count N begins.
        out.push_back(0x12);
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(N >> (8 * k)));
        const Bytes plane = OneSymbolModel(0x41);
        out.insert(out.end(), plane.begin(), plane.end());
        out.insert(out.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00});
        const std::size_t end = out.size();
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(N >> (8 * k)));
        Lcmp::EncodeByteStream(out, RandomBytes(N, 6));
        out.resize(out.size() + 600, 0x11);
        std::vector<std::int32_t> values(N + 1, 0x41);
        values[0] = 9;
        cases.push_back({"look-alike after the plane", out, end, values, 0});
    }
    for (const Case& c : cases) {
        MemoryDecoder decoder(c.archive);
        std::mutex mutex;
        std::array<int, 4> calls{};
        std::array<bool, 4> stopSeen{};
        decoder.codec.SetAheadHook([&](unsigned p, const std::atomic<bool>& stop) {
            bool first;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                first = calls[p]++ == 0;
            }
            if (p < c.firstWrong || !first)
                return;
            // Held at its first block until stopped (or, when nothing stops it, for a while).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::lock_guard<std::mutex> lock(mutex);
            stopSeen[p] = stop.load();
        });
        std::vector<std::int32_t> decoded(c.values.size());
        decoder.codec.DecodeIntStream(decoded.data(), decoded.size());
        EXPECT_EQ(decoded, c.values) << c.name;
        EXPECT_EQ(decoder.archive.Tell(), c.end) << c.name;
        ASSERT_GT(calls[c.firstWrong], 0) << c.name << ": no plane was decoded from the wrong guess";
        int wrong = 0;
        for (unsigned p = 0; p < 4; ++p) {
            if (p < c.firstWrong) {
                EXPECT_FALSE(stopSeen[p]) << c.name << " plane " << p;
            } else if (calls[p] > 0) {
                ++wrong;
                EXPECT_TRUE(stopSeen[p]) << c.name << " plane " << p;
                EXPECT_EQ(calls[p], 1) << c.name << " plane " << p << " went on past its stop";
            }
        }
        EXPECT_EQ(decoder.codec.GetAheadStopped(), wrong) << c.name;
    }
}

// A plane whose guess is right but whose stream is damaged fails with its own message, as it
// does when decoded in order.
TEST(LcmpStreams, DamagedPlaneFailsInOrder) {
    Bytes out = {9, 0, 0, 0};
    Lcmp::EncodeByteStream(out, Bytes(2, 2));
    out.insert(out.end(), {2, 0, 0, 0});
    const Bytes damaged = EmptyIntervalStream();
    out.insert(out.end(), damaged.begin(), damaged.end());
    out.resize(out.size() + 600, 0x11);
    MemoryDecoder decoder(out);
    std::vector<std::int32_t> decoded(3);
    DALVO_EXPECT_THROW_MESSAGE(decoder.codec.DecodeIntStream(decoded.data(), decoded.size()),
                               "CLcmpCodec::DecodeByteStream - damaged stream");
}

TEST(LcmpStreams, RandomByteStreamsRoundTripBackToBack) {
    std::mt19937 random(11);
    Bytes out;
    std::vector<Bytes> streams;
    for (int k = 0; k < 60; ++k) {
        Bytes bytes(random() % 3000);
        const unsigned spread = 1 + random() % 256;
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random() % spread);
        streams.push_back(bytes);
        Lcmp::EncodeByteStream(out, bytes);
    }
    const std::size_t end = out.size();
    out.resize(out.size() + 600, 0xFF);
    MemoryDecoder decoder(out);
    for (const Bytes& expected : streams) {
        Bytes decoded(expected.size());
        decoder.codec.DecodeByteStream(decoded.data(), decoded.size());
        ASSERT_EQ(decoded, expected);
    }
    EXPECT_EQ(decoder.archive.Tell(), end);
}

TEST(LcmpStreams, EndRulesInOrder) {
    struct Case {
        int rule;
        std::vector<std::pair<int, std::uint8_t>> bytes; // offsets from q
        std::size_t fillSize;
        std::int64_t q;        // position of q inside the fill
        std::int64_t expected; // relative to q, or to F when fromEnd
        bool fromEnd;
    };
    const std::vector<Case> cases = {
        {1, {{-3, 0xFF}, {-2, 0xFF}, {-1, 0x00}, {0, 0x12}}, 256, 100, 0, false},
        {2, {{-2, 0xFF}, {-1, 0xFF}, {0, 0x00}, {1, 0x12}}, 256, 100, 1, false},
        {3, {{-1, 0xFF}, {0, 0xFF}, {1, 0x00}}, 256, 100, 2, false},
        {4, {{0, 0xFF}, {1, 0xFF}, {2, 0x00}}, 256, 100, 3, false},
        {5, {{1, 0xFF}, {2, 0xFF}, {3, 0x00}}, 256, 100, 4, false},
        {6, {{-1, 0xFF}, {0, 0xFF}}, 256, 254, 1, true},
        {7, {{-1, 0xFF}, {0, 0x11}}, 256, 254, 3, true},
        {8, {{-1, 0x11}, {0, 0xFF}}, 256, 254, 2, true},
        {9, {{0, 0x11}}, 256, 253, 3, true},
        {10, {{0, 0xFF}, {1, 0x00}}, 256, 2, 2, false},
        {11, {{0, 0x00}}, 256, 2, 1, false},
        {12, {{0, 0x11}}, 256, 2, 0, false},
        {13, {{0, 0x11}}, 256, 100, -1, false},
        // Rule 1 gives way to nothing before it, rule 2 needs b(1) not FF.
        {3, {{-2, 0xFF}, {-1, 0xFF}, {0, 0xFF}, {1, 0x00}}, 256, 100, 2, false},
    };
    for (const Case& c : cases) {
        Bytes fill(c.fillSize, 0x11);
        for (auto [k, b] : c.bytes)
            fill[static_cast<std::size_t>(c.q + k)] = b;
        const std::uint64_t fillStart = 5000;
        const std::int64_t q = static_cast<std::int64_t>(fillStart) + c.q;
        std::int64_t expected = c.expected;
        if (c.fromEnd)
            expected += static_cast<std::int64_t>(fillStart + c.fillSize);
        else if (c.expected >= 0)
            expected += q;
        EXPECT_EQ(CLcmpCodec::FindStreamEnd(fill.data(), fill.size(), fillStart, static_cast<std::uint64_t>(q)),
                  expected)
            << "rule " << c.rule;
    }
}

TEST(LcmpPredictors, ScanLinesAndIntensity) {
    std::vector<std::int32_t> x;
    for (int i = 0; i < 12; ++i)
        x.push_back(1000 + 10 * i);
    for (std::size_t i = 4; i < x.size(); ++i)
        EXPECT_EQ(CLcmpCodec::PredictX(x.data(), i), x[i]) << i;
    // Alternating steps over an even number of differences: trimmed mean 0, then minus D_1.
    std::vector<std::int32_t> zigzag = {0, 10, 0, 10, 0, 10, 0, 10, 0};
    for (std::size_t i : {5u, 7u})
        EXPECT_EQ(CLcmpCodec::PredictX(zigzag.data(), i), zigzag[i - 2]) << i;

    // A point 3500 above its predecessor with a first intensity of 0 compares |dz| and |dz2|.
    std::vector<std::int32_t> z = {0, 0, 100, 3600};
    std::vector<std::uint16_t> intensity = {0, 50, 70, 0};
    EXPECT_EQ(CLcmpCodec::PredictIntensity(z.data(), intensity.data(), 3), 70);
    intensity[0] = 8;
    EXPECT_EQ(CLcmpCodec::PredictIntensity(z.data(), intensity.data(), 3), 35);
    z[3] = 100 - 3001;
    EXPECT_EQ(CLcmpCodec::PredictIntensity(z.data(), intensity.data(), 3), 0);
    z = {0, 10, 20, 30};
    EXPECT_EQ(CLcmpCodec::PredictIntensity(z.data(), intensity.data(), 3), 60);

    // Steady GPS steps predict the next time exactly.
    std::vector<std::int64_t> gps = {100, 110, 120, 130, 140, 150};
    std::vector<std::uint8_t> flags(6, 0);
    EXPECT_EQ(CLcmpCodec::PredictGpsTime(gps.data(), flags.data(), 5), 140);
    EXPECT_EQ(CLcmpCodec::PredictGpsTime(gps.data(), flags.data(), 2), 100);
}

namespace {

// Coordinates the look-back predictors find hard: noisy steps; steps repeated exactly 99,
// 100 and 101 points later and 4 or 5 apart; steps and second differences of zero; values
// at both ends of the 32-bit range, whose differences wrap.
struct HardCoordinates {
    std::vector<std::int32_t> x, y, z;
};

HardCoordinates MakeHardCoordinates(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    HardCoordinates c{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
    const auto wrapped = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t phase = (i / 500) % 5;
        if (phase == 0 || i < 3) {
            c.x[i] = static_cast<std::int32_t>(random() % 10000);
            c.y[i] = static_cast<std::int32_t>(random() % 10000);
            c.z[i] = static_cast<std::int32_t>(random() % 4000) - 2000;
        } else if (phase == 1) {
            // A step repeated 99 to 101 points later, off by up to 5.
            const std::size_t back = 99 + random() % 3;
            const std::int64_t jitter = static_cast<std::int64_t>(random() % 11) - 5;
            const std::size_t a = i > back ? i - back : 1;
            c.x[i] = wrapped(std::int64_t{c.x[i - 1]} + (c.x[a] - std::int64_t{c.x[a - 1]}) + jitter);
            c.y[i] =
                wrapped(std::int64_t{c.y[i - 1]} + (c.y[a] - std::int64_t{c.y[a - 1]}) + (random() % 2 ? jitter : 0));
            c.z[i] = static_cast<std::int32_t>(random() % 100);
        } else if (phase == 2) {
            // Still x and y, or a steady slope: zero steps and zero second differences.
            c.x[i] = random() % 3 == 0 ? c.x[i - 1] : wrapped(std::int64_t{c.x[i - 1]} + 7);
            c.y[i] = random() % 3 == 0 ? c.y[i - 1] : wrapped(std::int64_t{c.y[i - 1]} - 3);
            c.z[i] = random() % 2 == 0 ? c.z[i - 1] : wrapped(2 * std::int64_t{c.z[i - 1]} - c.z[i - 2]);
        } else if (phase == 3) {
            // Both ends of the range.
            const auto extreme = [&] {
                const std::uint32_t r = random();
                return static_cast<std::int32_t>(r % 2 ? 0x7FFFFFF0u + r % 16 : 0x80000000u + r % 16);
            };
            c.x[i] = extreme();
            c.y[i] = extreme();
            c.z[i] = extreme();
        } else {
            c.x[i] = wrapped(std::int64_t{c.x[i - 1]} + static_cast<std::int32_t>(random() % 9) - 4);
            c.y[i] = wrapped(std::int64_t{c.y[i - 1]} + static_cast<std::int32_t>(random() % 9) - 4);
            c.z[i] = wrapped(std::int64_t{c.z[i - 1]} + static_cast<std::int32_t>(random() % 2001) - 1000);
        }
    }
    return c;
}

} // namespace

namespace {

// The differences an encoder stores for the first n points, from the point-by-point
// predictions, restored over the chunk at once.
void ExpectRestored(const HardCoordinates& c, std::size_t n, const std::string& label) {
    std::vector<std::int32_t> x(n), y(n), z(n);
    x[0] = c.x[0];
    y[0] = c.y[0];
    z[0] = c.z[0];
    const auto minus = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    };
    for (std::size_t i = 1; i < n; ++i) {
        x[i] = minus(c.x[i], CLcmpCodec::PredictX(c.x.data(), i));
        y[i] = minus(c.y[i], CLcmpCodec::PredictY(c.x.data(), c.y.data(), i));
        z[i] = minus(c.z[i], CLcmpCodec::PredictZ(c.x.data(), c.y.data(), c.z.data(), i));
    }
    CLcmpCodec::RestoreX(x.data(), n);
    CLcmpCodec::RestoreY(c.x.data(), y.data(), n);
    CLcmpCodec::RestoreZ(c.x.data(), c.y.data(), z.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(x[i], c.x[i]) << label << " point " << i;
        ASSERT_EQ(y[i], c.y[i]) << label << " point " << i;
        ASSERT_EQ(z[i], c.z[i]) << label << " point " << i;
    }
}

} // namespace

// The X prediction's trimmed mean plus one half, truncated, as doubles take it, for steps of
// every size: small, around every window length's halves, and near the 32-bit ends, where
// the steps wrap.
TEST(LcmpPredictors, XMeanIsTheDoublesMean) {
    auto inDoubles = [](const std::vector<std::int32_t>& x, std::size_t i) {
        if (i < 2 || std::min<std::size_t>(7, i - 1) < 3)
            return x[i - 1];
        const std::size_t n = std::min<std::size_t>(7, i - 1);
        std::int32_t d[7];
        std::int64_t sum = 0;
        std::int32_t smallest = std::numeric_limits<std::int32_t>::max();
        std::int32_t largest = std::numeric_limits<std::int32_t>::min();
        for (std::size_t j = 1; j <= n; ++j) {
            d[j - 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[i - j]) -
                                                 static_cast<std::uint32_t>(x[i - j - 1]));
            sum += d[j - 1];
            smallest = std::min(smallest, d[j - 1]);
            largest = std::max(largest, d[j - 1]);
        }
        const double mean = static_cast<double>(sum - smallest - largest) / static_cast<double>(n - 2) + 0.5;
        std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(mean)));
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) * static_cast<std::uint32_t>(d[1])) < 0)
            t = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(d[0]));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x[i - 1]) + static_cast<std::uint32_t>(t));
    };
    std::mt19937 random(11);
    const std::vector<std::int32_t> reaches = {1, 3, 7, 1000, 1 << 20, std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t reach : reaches) {
        std::uniform_int_distribution<std::int32_t> step(-reach, reach);
        for (int round = 0; round < 400; ++round) {
            std::vector<std::int32_t> x(12);
            x[0] = static_cast<std::int32_t>(random());
            for (std::size_t i = 1; i < x.size(); ++i)
                x[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[i - 1]) +
                                                 static_cast<std::uint32_t>(step(random)));
            for (std::size_t i = 1; i < x.size(); ++i)
                ASSERT_EQ(CLcmpCodec::PredictX(x.data(), i), inDoubles(x, i)) << "reach " << reach << " point " << i;
        }
    }
}

TEST(LcmpPredictors, RestoringAChunkForeseesWhatEachPointsPredictionDoes) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const HardCoordinates c = MakeHardCoordinates(6000, seed);
        ExpectRestored(c, c.x.size(), "seed " + std::to_string(seed));
    }
    // A chunk long enough that its look-backs are searched on a thread of their own, ending
    // inside a block of them.
    const HardCoordinates big = MakeHardCoordinates(70001, 4);
    ExpectRestored(big, big.x.size(), "70001 points");
    const HardCoordinates c = MakeHardCoordinates(4, 5);
    for (std::size_t n = 1; n <= 4; ++n)
        ExpectRestored(c, n, std::to_string(n) + " points");
}

TEST(LcmpArchive, NoisyPointsRoundTripBitForBit) {
    // Every field random or hard for its predictor, in formats with GPS time and colours,
    // over more than one chunk's worth of streams of each kind.
    ZrTesting::TempFolder folder;
    for (int format : {1, 3}) {
        const std::size_t n = 40000;
        const HardCoordinates c = MakeHardCoordinates(n, 20u + static_cast<std::uint32_t>(format));
        std::vector<Bytes> records = RandomRecords(format, n, 50u + static_cast<std::uint32_t>(format), true);
        std::mt19937 random(9);
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(records[i].data(), &c.x[i], 4);
            std::memcpy(records[i].data() + 4, &c.y[i], 4);
            std::memcpy(records[i].data() + 8, &c.z[i], 4);
            const double gps = 1e5 + static_cast<double>(random() % 100000) * 1e-3;
            std::memcpy(records[i].data() + 20, &gps, 8);
        }
        const Bytes las = Lcmp::MakeLas(format, records);
        const std::string name = "noisy" + std::to_string(format) + ".las";
        EXPECT_EQ(Extracted(Lcmp::EncodeArchive({{name, las}}), name, folder), las) << name;
    }
}

TEST(LcmpMember, ChunksAndHeaderConversion) {
    EXPECT_EQ(CLcmpCodec::ChunkCount(2000000), 1u);
    EXPECT_EQ(CLcmpCodec::ChunkCount(2000001), 2u);
    EXPECT_EQ(CLcmpCodec::ChunkSize(2000001, 1), 1000001u);
    EXPECT_EQ(CLcmpCodec::ChunkCount(2500000), 2u);
    EXPECT_EQ(CLcmpCodec::ChunkSize(2500000, 0), 1000000u);
    EXPECT_EQ(CLcmpCodec::ChunkSize(2500000, 1), 1500000u);
    EXPECT_EQ(CLcmpCodec::ChunkCount(0), 0u);

    Bytes aligned(232, 0);
    const std::uint32_t fifth = 70000;
    std::memcpy(aligned.data() + 112 + 16, &fifth, 4);
    const double minZ = -12.5;
    std::memcpy(aligned.data() + 224, &minZ, 8);
    auto block = CLcmpCodec::ConvertHeader(aligned.data());
    std::uint32_t converted = 0;
    std::memcpy(&converted, block.data() + 111 + 16, 4);
    EXPECT_EQ(converted, 70000u);
    double z = 0;
    std::memcpy(&z, block.data() + 219, 8);
    EXPECT_EQ(z, -12.5);
}

TEST(LcmpArchive, EveryFormatRoundTripsBitForBit) {
    ZrTesting::TempFolder folder;
    for (int format = 0; format <= 5; ++format) {
        for (bool raw : {false, true}) {
            const std::size_t n = raw ? 300 : 2000 + static_cast<std::size_t>(format);
            Bytes vlr(30 + format);
            for (std::size_t k = 0; k < vlr.size(); ++k)
                vlr[k] = static_cast<std::uint8_t>(k * 7);
            const Bytes las =
                Lcmp::MakeLas(format, RandomRecords(format, n, 100u + format, raw), format % 2 == 0 ? vlr : Bytes{});
            const std::string name = "f" + std::to_string(format) + (raw ? "raw" : "") + ".las";
            const Bytes archive =
                Lcmp::EncodeArchive({{"other.las", Lcmp::MakeLas(0, RandomRecords(0, 5, 1, false))}, {name, las, raw}});
            EXPECT_EQ(Extracted(archive, name, folder), las) << name;
        }
    }
}

TEST(LcmpArchive, TwoChunksAndProgress) {
    ZrTesting::TempFolder folder;
    std::vector<Bytes> records(2500000, Bytes(20, 0));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int32_t x = static_cast<std::int32_t>(i * 10), y = static_cast<std::int32_t>(i % 1000);
        std::memcpy(records[i].data(), &x, 4);
        std::memcpy(records[i].data() + 4, &y, 4);
        records[i][15] = static_cast<std::uint8_t>(i % 3 == 0 ? 2 : 5);
    }
    const Bytes las = Lcmp::MakeLas(0, records);
    records.clear();
    const std::string path = folder.Path() / "big.lcmp";
    WriteBytes(path, Lcmp::EncodeArchive({{"big.las", las}}));
    LCMPFile file;
    std::vector<int> percents;
    file.GetCodec().SetStreamObserver([&](int percent) { percents.push_back(percent); });
    file.Extract("big.las", path, folder.Path().string() + "/");
    EXPECT_EQ(file.GetCodec().GetTotalStreams(), 24);
    ASSERT_EQ(percents.size(), 24u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(file.GetProgressPercent(), 0);
    EXPECT_EQ(file.GetCompressionRatioPercent(), 0.0);
    EXPECT_EQ(FileBytes(folder.Path() / "big.las"), las);
}

// A member whose first stream holds a look-alike of a stream's start: user data of 0 and 1 in
// equal numbers are coded one bit a symbol, so that their bits spell a terminator and a
// plausible model inside the stream. The streams decoded ahead from there are not taken: the
// member unpacks as it was, on every round.
TEST(LcmpArchive, StreamsGuessedAtALookAlikeAreNotTaken) {
    ZrTesting::TempFolder folder;
    constexpr std::size_t N = 20000;
    std::vector<bool> bits;
    auto spell = [&](std::uint8_t byte) {
        for (int b = 7; b >= 0; --b)
            bits.push_back(((byte >> b) & 1) != 0);
    };
    for (int k = 0; k < 40; ++k)
        spell(0x5A);
    spell(0xFF);
    spell(0xFF);
    spell(0x00);
    for (int s = 0; s < 256; ++s) {
        spell(0x10); // 10000, little-endian
        spell(0x27);
    }
    const std::size_t ones = static_cast<std::size_t>(std::count(bits.begin(), bits.end(), true));
    ASSERT_LT(ones, N / 2);
    std::vector<bool> rest(N - bits.size(), false);
    std::fill(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(N / 2 - ones), true);
    std::shuffle(rest.begin(), rest.end(), std::mt19937(3));
    bits.insert(bits.end(), rest.begin(), rest.end());
    std::vector<Bytes> records = RandomRecords(0, N, 17, false);
    for (std::size_t i = 0; i < N; ++i)
        records[i][17] = bits[i] ? 1 : 0; // user data: the first stream
    const Bytes las = Lcmp::MakeLas(0, records);
    const Bytes archive = Lcmp::EncodeArchive({{"look.las", las}});
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(Extracted(archive, "look.las", folder), las) << "round " << round;
}

TEST(LcmpArchive, Messages) {
    ZrTesting::TempFolder folder;
    const std::string path = folder.Path() / "a.lcmp";
    const std::string out = folder.Path().string() + "/";
    const Bytes good = Lcmp::EncodeArchive({{"a.las", Lcmp::MakeLas(1, RandomRecords(1, 50, 3, false))},
                                            {"A.las", Lcmp::MakeLas(2, RandomRecords(2, 60, 4, false))}});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string member;
        const char* message;
    };
    Bytes bigEndian = good;
    std::swap(bigEndian[0], bigEndian[3]);
    std::swap(bigEndian[1], bigEndian[2]);
    Bytes hugeCount = good;
    const std::int32_t huge = 0x7FFFFFFF;
    std::memcpy(hugeCount.data() + hugeCount.size() - 4, &huge, 4);
    Bytes negative = good;
    const std::int32_t minusOne = -1;
    std::memcpy(negative.data() + negative.size() - 4, &minusOne, 4);
    Bytes badOffset = good;
    const std::uint32_t beyond = static_cast<std::uint32_t>(good.size());
    std::memcpy(badOffset.data() + badOffset.size() - 4 - 268, &beyond, 4);
    Bytes noTerminator = good;
    // Every terminator of the first member's streams becomes FE FE 00.
    for (std::size_t k = 4; k + 2 < 2000 && k + 2 < noTerminator.size(); ++k)
        if (noTerminator[k] == 0xFF && noTerminator[k + 1] == 0xFF && noTerminator[k + 2] == 0)
            noTerminator[k] = noTerminator[k + 1] = 0xFE;
    // The first stream of the first member (after the magic and the aligned header).
    Bytes emptyInterval = good;
    const Bytes crafted = EmptyIntervalStream();
    std::copy(crafted.begin(), crafted.end(), emptyInterval.begin() + 4 + 232);
    // The first member's header: no VLRs, its point data far past the archive.
    Bytes unreadArea = good;
    const std::uint32_t far = 0xF0000000;
    std::memcpy(unreadArea.data() + 4 + CLasFile::OffsetToPointData, &far, 4);
    // The same with one VLR: an area longer than the archive holds is not allocated.
    Bytes areaPastEnd = unreadArea;
    const std::uint32_t oneVlr = 1;
    std::memcpy(areaPastEnd.data() + 4 + CLasFile::NumberOfVLRs, &oneVlr, 4);
    const std::vector<Case> cases = {
        {"empty", {}, "a.las", "LCMP cannot be checked!"},
        {"VLR area not stored", unreadArea, "a.las", "CLasFile - damaged header"},
        {"VLR area past the end", areaPastEnd, "a.las", "CLcmpCodec::ReadMemberHeader - Read VRL"},
        {"big-endian magic", bigEndian, "a.las", "Wrong file format!"},
        {"count too large", hugeCount, "a.las", "Cannot read LCMPFile file headers"},
        {"negative count", negative, "a.las", "Cannot read LCMPFile file headers"},
        {"offset outside", badOffset, "A.las", "Cannot read LCMPFile file headers"},
        {"missing member", good, "b.las", "LAS file not found in archive!"},
        {"damaged terminators", noTerminator, "a.las", "Unable to find stream"},
        {"empty interval", emptyInterval, "a.las", "CLcmpCodec::DecodeByteStream - damaged stream"},
    };
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        LCMPFile file;
        DALVO_EXPECT_THROW_MESSAGE(file.Extract(c.member, path, out), c.message);
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / c.member)) << c.what;
    }
    LCMPFile file;
    DALVO_EXPECT_THROW_MESSAGE(file.Extract("a.las", (folder.Path() / "none.lcmp").string(), out),
                               "Error opening archive!");
}

// A member whose header names LAS 1.3 or 1.4 but is only as long as a 1.2 header has no
// fields of the later versions: it is unpacked as it stands.
TEST(LcmpArchive, ShortHeaderOfALaterVersion) {
    ZrTesting::TempFolder folder;
    for (const std::uint8_t minor : {3, 4}) {
        Bytes las = Lcmp::MakeLas(1, RandomRecords(1, 300, 12, false));
        las[25] = minor;
        EXPECT_EQ(Extracted(Lcmp::EncodeArchive({{"short.las", las}}), "short.las", folder), las) << int{minor};
    }
}

TEST(LcmpArchive, NamesAreCaseSensitiveAndPlain) {
    ZrTesting::TempFolder folder;
    const Bytes lower = Lcmp::MakeLas(0, RandomRecords(0, 40, 5, false));
    const Bytes upper = Lcmp::MakeLas(3, RandomRecords(3, 40, 6, false));
    const Bytes archive = Lcmp::EncodeArchive({{"x.las", lower}, {"X.las", upper}, {"../up.las", lower}});
    EXPECT_EQ(Extracted(archive, "x.las", folder), lower);
    EXPECT_EQ(Extracted(archive, "X.las", folder), upper);
    for (const char* name : {"../up.las", "a/b.las", "a\\b.las", "..", ""})
        EXPECT_FALSE(LCMPFile::IsPlainName(name)) << name;
    LCMPFile file;
    WriteBytes(folder.Path() / "a.lcmp", archive);
    DALVO_EXPECT_THROW_MESSAGE(file.Extract("../up.las", (folder.Path() / "a.lcmp").string(), folder.Path().string()),
                               "LCMPFile::Extract - member name is not a plain file name");
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "up.las"));
}

// Readers of a file, whose small reads in a row come from bytes read ahead, give what a
// reader of the same bytes in memory gives: reads across the bytes read ahead, after a seek
// back and forth, larger than them, at the end and past it, and readers of one file apart.
TEST(LcmpArchive, FileReadersGiveTheBytesAsMemoryDoes) {
    ZrTesting::TempFolder folder;
    Bytes bytes(200000);
    std::mt19937 random(4);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    const std::string path = folder.Path() / "bytes.bin";
    WriteBytes(path, bytes);
    CLcmpArchive file(path), memory(bytes);
    ASSERT_TRUE(file.IsOpen());
    CLcmpArchive fileAt(file, 65000), memoryAt(memory, 65000);
    struct Step {
        std::int64_t seek; // -1: read on from where the last read ended
        std::size_t n;
    };
    const std::vector<Step> steps = {{-1, 4},   {-1, 512},   {-1, 256},    {-1, 65000},  {-1, 256}, {-1, 256},
                                     {10, 3},   {-1, 256},   {65530, 256}, {-1, 100000}, {-1, 7},   {199990, 256},
                                     {-1, 256}, {199000, 1}, {-1, 2000},   {0, 256}};
    for (CLcmpArchive* pair : {&file, &fileAt}) {
        CLcmpArchive& reference = pair == &file ? memory : memoryAt;
        for (const Step& step : steps) {
            if (step.seek >= 0) {
                pair->Seek(static_cast<std::uint64_t>(step.seek), "seek");
                reference.Seek(static_cast<std::uint64_t>(step.seek), "seek");
            }
            Bytes got(step.n), expected(step.n);
            const std::size_t read = pair->ReadSome(got.data(), step.n);
            ASSERT_EQ(read, reference.ReadSome(expected.data(), step.n)) << step.seek << " " << step.n;
            got.resize(read);
            expected.resize(read);
            EXPECT_EQ(got, expected) << step.seek << " " << step.n;
            EXPECT_EQ(pair->Tell(), reference.Tell());
        }
        std::uint8_t four[4];
        pair->Seek(bytes.size() - 2, "seek");
        DALVO_EXPECT_THROW_MESSAGE(pair->ReadExact(four, 4, "short"), "short");
        EXPECT_EQ(pair->Tell(), bytes.size() - 2);
    }
}

TEST(LcmpArchive, DirectoryListing) {
    const Bytes archive = Lcmp::EncodeArchive({{"one.las", Lcmp::MakeLas(0, RandomRecords(0, 3, 7, false))},
                                               {"two.las", Lcmp::MakeLas(0, RandomRecords(0, 2, 8, false))}});
    CLcmpArchive reader(archive);
    LCMPFile file;
    file.ReadDirectory(reader);
    EXPECT_EQ(file.GetMemberNames(), (std::vector<std::string>{"one.las", "two.las"}));
}

namespace {

// Runs a program of the test data; fails the test when it fails.
void RunData(const std::vector<std::string>& arguments) {
    const auto result = ZrTesting::RunCommand(arguments, true);
    ASSERT_EQ(result.status, 0) << arguments.front() << ": " << result.output;
}

// The archive the independent writer of the test data makes of the LAS files, with its seed.
std::string WriteIndependentArchive(const ZrTesting::TempFolder& folder, const std::vector<std::string>& las, int seed,
                                    const std::string& raw = {}) {
    const std::string archive = (folder.Path() / ("independent" + std::to_string(seed) + ".lcmp")).string();
    std::vector<std::string> command{TestingData("Dalvo/lcmp_encoder.py"), archive};
    command.insert(command.end(), las.begin(), las.end());
    command.insert(command.end(), {"--seed", std::to_string(seed)});
    if (!raw.empty())
        command.insert(command.end(), {"--raw", raw});
    RunData(command);
    return archive;
}

} // namespace

TEST(LcmpIndependentWriter, CorridorScenesUnpackBitForBit) {
    // Scenes of the test data's scene writer, packed by the test data's own LCMP writer, whose
    // choices (models, stream ends, size codes, member order) vary with its seed.
    ZrTesting::TempFolder folder;
    const std::vector<std::pair<int, int>> scenes = {{3, 20000}, {8, 61000}, {21, 45000}};
    for (const auto& [seed, points] : scenes) {
        const std::string las = (folder.Path() / ("scene" + std::to_string(seed) + ".las")).string();
        RunData({TestingData("Dalvo/make_demo_las.py"), las, "--points", std::to_string(points), "--seed",
                 std::to_string(seed)});
        const std::string archive = WriteIndependentArchive(folder, {las}, seed);
        const std::string name = std::filesystem::path(las).filename().string();
        const std::filesystem::path out = folder.Path() / "out";
        std::filesystem::create_directories(out);
        LCMPFile file;
        file.Extract(name, archive, out.string() + "/");
        EXPECT_EQ(FileBytes(out / name), FileBytes(las)) << name;
        std::filesystem::remove_all(out);
    }
}

TEST(LcmpIndependentWriter, RandomPointsOfEveryCompressedFormatUnpackBitForBit) {
    // Random points of the LAS writer (no predictor foresees them) in formats 0 to 3, several
    // members per archive, one of them raw.
    ZrTesting::TempFolder folder;
    for (int seed : {1, 2, 5}) {
        std::vector<std::string> las;
        for (int format = 0; format <= 3; ++format) {
            const std::string path =
                (folder.Path() / ("f" + std::to_string(format) + "s" + std::to_string(seed) + ".las")).string();
            MakeLasCli(path, {"--version", "1.2", "--format", std::to_string(format), "--points",
                              std::to_string(1500 * seed + 7 * format), "--seed", std::to_string(seed * 10 + format)});
            las.push_back(path);
        }
        const std::string raw = std::filesystem::path(las[static_cast<std::size_t>(seed) % 4]).filename().string();
        const std::string archive = WriteIndependentArchive(folder, las, seed, raw);
        for (const std::string& path : las) {
            const std::string name = std::filesystem::path(path).filename().string();
            const std::filesystem::path out = folder.Path() / ("out" + std::to_string(seed));
            std::filesystem::create_directories(out);
            LCMPFile file;
            file.Extract(name, archive, out.string() + "/");
            EXPECT_EQ(FileBytes(out / name), FileBytes(path)) << name << " seed " << seed;
        }
    }
}
