// Damaged headers refused by both LAS families as the framework's reader (Outside/Las, the
// peer) refuses them, in its words; world coordinates in double printed to the scale's decimals,
// and the view's coordinates less its target, against Python's arithmetic.
#include "LasTestSupport.h"

#include <Corvane/LasFile.h>
#include <Las/CLasFile.h>
#include <Las/LasFileProblem.h>
#include <Las/LasHeaderCheck.h>
#include <Outside/Las/LasFile.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace DalvoTesting;

namespace {

// The text a reader refuses the file with, or "" when it reads it.
template <class Open>
std::string Refusal(Open open) {
    // An empty string stands for success, so an exception with an empty message would count as a
    // file that was read. Only std::exception and its descendants are turned into text; anything
    // else thrown leaves the function and fails the test.
    try {
        open();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

// The peer's message is the expected value for both other readers, so no wording is fixed here,
// and a reworded peer message fails the test until both follow it. Each of the ten cases is run
// for three header versions.
TEST(LasHeaderCheck, DamagedHeadersAreRefusedAsTheFrameworkReaderRefusesThem) {
    ZrTesting::TempFolder folder;
    struct Case {
        // Shown in the trace and also compared with "a sound header" below to tell whether a
        // refusal is expected, so renaming that case changes the test.
        const char* what;
        // Text of a Python dict, pasted unchanged into the writer call that makes the file.
        const char* overrides;
    };
    // The header size case sets both fields to 100, so the points begin exactly where the claimed
    // header ends and the small size is what remains to refuse. The sound header is the control:
    // it shows that the same file without overrides is accepted.
    const std::vector<Case> cases = {
        {"points inside the header", "{'offset_to_point_data': 100}"},
        {"points at byte 0", "{'offset_to_point_data': 0}"},
        {"points past the end", "{'offset_to_point_data': 1 << 30}"},
        {"a header size below the version's", "{'header_size': 100, 'offset_to_point_data': 100}"},
        {"x scale 0", "{'x_scale': 0.0}"},
        {"y scale NaN", "{'y_scale': float('nan')}"},
        {"z scale infinite", "{'z_scale': float('inf')}"},
        {"x offset NaN", "{'x_offset': float('nan')}"},
        {"minimum y NaN", "{'min_y': float('nan')}"},
        {"a sound header", "{}"},
    };
    for (const char* version : {"(1, 2)", "(1, 3)", "(1, 4)"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(version) + " " + c.what);
            // Every case writes to this one path. Each reader below is a temporary or a local of
            // its lambda, gone before the next file is written.
            const std::string path = folder / "damaged.las";
            MakeLas(path, std::string("lw.write_las(out, lw.random_points(20, 1, seed=3), version=") + version +
                              ", point_format=1, header_overrides=" + c.overrides + ")");
            const std::string peer = Refusal([&] { LAS::File(path, LAS::OpenHeaderOnly); });
            // Without this check a damaged header accepted by all three readers would pass, since
            // their empty strings would be equal. The name is made a std::string so that text is
            // compared, not pointers.
            EXPECT_EQ(peer.empty(), std::string(c.what) == "a sound header") << peer;
            EXPECT_EQ(Refusal([&] { CLasFile().LoadHeader(path); }), peer);
            EXPECT_EQ(Refusal([&] { Corvane::LasFile file(path, 0); }), peer);
            // The user's words name the damage the peer names.
            if (!peer.empty()) {
                const auto reason = LasFileProblem::WhyNotShown(path);
                ASSERT_TRUE(reason.has_value());
                // rfind with position 0 can match only at the start, so this is a test for the
                // prefix; the rest of the sentence is free to vary.
                EXPECT_EQ(reason->rfind("The header is damaged", 0), 0u) << *reason;
            }
        }
    }
}

TEST(LasHeaderCheck, ScalesGiveTheirDecimals) {
    // Size alone does not decide the count: 0.025 lies between 0.01 and 0.1 but needs three
    // decimals to be written out. Scales of 1 and above expect none, the sign is ignored, and 1/3,
    // which has no finite decimal form, expects 1.
    const struct {
        double scale;
        int decimals;
    } cases[] = {{1, 0},     {10, 0},     {0.5, 1},    {0.1, 1},  {0.01, 2},    {0.025, 3},
                 {0.001, 3}, {0.0025, 4}, {0.0001, 4}, {1e-7, 7}, {1.0 / 3, 1}, {-0.01, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(LasHeaderCheck::ScaleDecimals(c.scale), c.decimals) << c.scale;
}

// UTM and demo coordinates: the world coordinates are the file's integers scaled and offset in
// double, printed to the scale's decimals; the view's are those less its target, then floats.
TEST(LasHeaderCheck, CoordinatesAreTakenInDoubleAtUtmAndDemoPlaces) {
    ZrTesting::TempFolder folder;
    struct Case {
        const char* what;
        const char* scale;
        const char* offset;
        const char* origin;
        float target[3];
    };
    // At these places a float is too coarse for the file's units: neighbouring floats are 0.5
    // apart near 5000000, 2 apart near 21000000 and 64 apart near 1e9. Subtracting the target
    // after rounding to float would lose the fraction. The targets themselves are whole numbers
    // that a float holds exactly.
    const std::vector<Case> cases = {
        {"UTM, millimetres",
         "0.001",
         "(500000.0, 5000000.0, 0.0)",
         "(500660.0, 5000640.0, 300.0)",
         {500670.0f, 5000650.0f, 0}},
        {"demo, centimetres",
         "0.01",
         "(460000.0, 100000.0, 0.0)",
         "(460120.0, 100130.0, 300.0)",
         {460130.0f, 100140.0f, 0}},
        {"x near 2.1e7",
         "0.001",
         "(21000000.0, 5000000.0, 0.0)",
         "(21000000.0, 5000000.0, 10.0)",
         {21000010.0f, 5000010.0f, 0}},
        {"offset 1e9", "0.01", "(1e9, 1e9, 0.0)", "(1e9 + 3.0, 1e9 + 5.0, 10.0)", {1e9f, 1e9f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "utm.las";
        MakeLas(path, std::string("pts = lw.random_points(300, 1, seed=9, origin=") + c.origin +
                          ", span=(20.0, 20.0, 5.0))\n"
                          "lw.write_las(out, pts, version=(1, 2), point_format=1, scale=(" +
                          c.scale + ",) * 3, offset=" + c.offset + ")");
        // Python's doubles: x = X * scale + offset, and the float of x less the target.
        char target[128];
        // Nine significant digits bring any float back unchanged, so Python subtracts the same
        // target as the C++ code.
        std::snprintf(target, sizeof target, "%.9g %.9g %.9g", static_cast<double>(c.target[0]),
                      static_cast<double>(c.target[1]), static_cast<double>(c.target[2]));
        // Decimals are counted in the scale's repr, 0.001 giving "001" and so 3; a scale such as
        // 0.00001 has the repr 1e-05, with no point to split at, and would need another way. The
        // lambda f packs a value into four bytes and back, which rounds it to float once, after
        // the subtraction in double.
        const std::string script = "import struct, sys\n"
                                   "data = open(sys.argv[1], 'rb').read()\n"
                                   "scale = struct.unpack_from('<3d', data, 131)\n"
                                   "offset = struct.unpack_from('<3d', data, 155)\n"
                                   "at, length = struct.unpack_from('<I', data, 96)[0], data[105] | data[106] << 8\n"
                                   "count = struct.unpack_from('<I', data, 107)[0]\n"
                                   "t = [float(v) for v in sys.argv[2].split()]\n"
                                   "f = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
                                   "d = [len(repr(s).split('.')[1].rstrip('0')) if s < 1 else 0 for s in scale]\n"
                                   "for k in range(count):\n"
                                   "    raw = struct.unpack_from('<3i', data, at + k * length)\n"
                                   "    w = [raw[a] * scale[a] + offset[a] for a in range(3)]\n"
                                   "    print(' '.join('%.*f' % (d[a], w[a]) for a in range(3)),\n"
                                   "          ' '.join(repr(f(w[a] - t[a])) for a in range(3)))\n";
        const ZrTesting::CommandResult python = ZrTesting::RunPython(script, {path, target});
        ASSERT_EQ(python.status, 0) << python.output;
        std::istringstream expected(python.output);

        CLasFile file;
        file.LoadHeader(path);
        const std::array<int, 3> decimals = file.GetCoordinateDecimals();
        // The size check below must hold before the loop, which takes entry k of this result to be
        // point k.
        const auto view = file.GetCoordinate(1, nullptr, c.target);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->size(), 300u);
        for (std::uint32_t k = 0; k < 300; ++k) {
            auto point = file.GetPoint(k);
            const std::array<double, 3> world = file.GetPointCoordinates(*point);
            const std::array<float, 3> shifted = file.GetPointCoordinates(*point, c.target);
            char line[256];
            std::snprintf(line, sizeof line, "%.*f %.*f %.*f", decimals[0], world[0], decimals[1], world[1],
                          decimals[2], world[2]);
            std::string want;
            ASSERT_TRUE(std::getline(expected, want));
            // Finds the third space, which parts the three world coordinates from the three
            // floats. In "500660.123 5000641.500 300.250 -9.877 ..." the spaces are at 10, 22 and
            // 30, so the first 30 characters are compared as text and the floats are read from 31
            // on.
            const std::size_t split = want.find(' ', want.find(' ', want.find(' ') + 1) + 1);
            EXPECT_EQ(line, want.substr(0, split)) << k;
            // The sampled reader and the point give the view the same floats.
            EXPECT_EQ((*view)[k].x, shifted[0]);
            EXPECT_EQ((*view)[k].y, shifted[1]);
            EXPECT_EQ((*view)[k].z, shifted[2]);
            std::istringstream floatsWanted(want.substr(split + 1));
            double fx = 0, fy = 0, fz = 0;
            floatsWanted >> fx >> fy >> fz;
            // Exact equality is meant: widening a float to double loses nothing, and Python's repr
            // reads back as the same double, so a difference of one float step fails.
            EXPECT_EQ(static_cast<double>(shifted[0]), fx) << k;
            EXPECT_EQ(static_cast<double>(shifted[1]), fy) << k;
            EXPECT_EQ(static_cast<double>(shifted[2]), fz) << k;
        }
    }
}
