/*
 * Feeds the LAS tests with files and turns decoded points into text that can be compared. Python
 * scripts write the files and decode them independently; both LineOf overloads print a point in
 * one column order, so a mismatch shows as two differing strings. A gtest environment moves the
 * process into a temporary folder, while the case data keeps an absolute path fixed beforehand.
 */
#include "LasTestSupport.h"

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace DalvoTesting {

namespace {

// The case data, found before the tests change folder.
const std::filesystem::path& DataRoot() {
    static const std::filesystem::path root = std::filesystem::absolute("TestingData");
    return root;
}

// The writer and decoder beside the case data.
const std::string& ScriptFolder() {
    static const std::string folder = (DataRoot() / "Las").string();
    return folder;
}

// Every test runs in a temporary folder of its own, where "LOGFile.log" lands.
class WorkInTemporaryFolder : public ::testing::Environment {
public:
    void SetUp() override {
        // Fixes the absolute data path while the start folder is still current; after the change
        // it would resolve inside the temporary folder.
        DataRoot();
        m_previous = std::filesystem::current_path();
        m_folder = std::make_unique<ZrTesting::TempFolder>();
        std::filesystem::current_path(m_folder->Path());
    }
    void TearDown() override {
        // Leave the folder before deleting it, since some systems refuse to remove a current
        // folder.
        std::filesystem::current_path(m_previous);
        m_folder.reset();
    }

private:
    std::filesystem::path m_previous;
    std::unique_ptr<ZrTesting::TempFolder> m_folder;
};

// gtest owns and deletes the object. It sets it up once around all tests of a run, so they share
// one folder.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WorkInTemporaryFolder);

// ASSERT_EQ returns only from this function, so the caller goes on, with the test already marked
// as failed.
void Run(const std::vector<std::string>& arguments) {
    ZrTesting::CommandResult result = ZrTesting::RunCommand(arguments);
    ASSERT_EQ(result.status, 0) << "python failed: " << arguments.at(1);
}

} // namespace

std::string TestingData(const std::string& relative) { return (DataRoot() / relative).string(); }

void MakeLas(const std::string& path, const std::string& code) {
    // With -c, sys.argv[0] is "-c" itself, so the folder is argv[1] and the output path argv[2].
    // The caller's code follows the last newline and must start unindented.
    std::string prelude = "import sys\nsys.path.insert(0, sys.argv[1])\nimport las_writer as lw\nout = sys.argv[2]\n";
    Run({"/usr/bin/python3", "-c", prelude + code, ScriptFolder(), path});
}

void MakeLasCli(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", ScriptFolder() + "/las_writer.py", path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Run(command);
}

NumpyPoints DecodeWithNumpy(const std::string& path, std::uint64_t step) {
    ZrTesting::CommandResult result =
        ZrTesting::RunCommand({"/usr/bin/python3", ScriptFolder() + "/dalvo_las_numpy.py", path, std::to_string(step)});
    NumpyPoints points;
    // EXPECT, because ASSERT needs a void function. Without output the count stays 0 and the lines
    // stay empty.
    EXPECT_EQ(result.status, 0) << "numpy could not decode " << path;
    std::istringstream in(result.output);
    std::string line;
    if (std::getline(in, line))
        points.count = std::stoull(line);
    while (std::getline(in, line))
        points.lines.push_back(line);
    return points;
}

namespace {

template <class... Values>
std::string Join(Values... values) {
    // An 8-bit integer would print as a character here, which the int casts in the callers avoid.
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " ") << values, first = false), ...);
    return out.str();
}

} // namespace

std::string LineOf(const LASPoint& p) {
    // Return 2 of 3 with the direction flag set gives 2 + 24 + 64 = 90.
    std::uint8_t b14 = static_cast<std::uint8_t>(p.GetReturnNumber() | p.GetNumberOfReturns() << 3 |
                                                 p.GetScanDirectionFlag() << 6 | p.GetEdgeOfFlightLine() << 7);
    // Times and floats are printed as bit patterns, so equal lines mean equal bits, even for NaN
    // or -0. Classification fills two columns and the near-infrared column is 0, to match the
    // other overload's layout.
    return Join(p.GetX(), p.GetY(), p.GetZ(), p.GetIntensity(), int(b14), int(p.GetClassification()),
                int(p.GetClassification()), int(p.GetScanAngleRank()), int(p.GetUserData()), p.GetPointSourceId(),
                static_cast<std::uint64_t>(p.GetGpsTimeBits()), p.GetRed(), p.GetGreen(), p.GetBlue(), 0,
                int(p.GetWavePacketDescriptorIndex()), p.GetWaveformDataOffset(), p.GetWaveformPacketSize(),
                std::bit_cast<std::uint32_t>(p.GetReturnPointWaveformLocation()),
                std::bit_cast<std::uint32_t>(p.GetXt()), std::bit_cast<std::uint32_t>(p.GetYt()),
                std::bit_cast<std::uint32_t>(p.GetZt()));
}

std::string LineOf(const Corvane::LASPoint::iPoint& p) {
    // Formats up to 5 keep flags in the classification byte, and the whole byte is printed in both
    // columns: class 2 with the withheld flag gives 130 twice. Later formats have four-bit return
    // fields and separate flags: return 2 of 3 gives 2 + 48 = 50.
    const bool legacy = p.GetPointFormat() <= 5;
    int b14, b15;
    if (legacy) {
        b14 = p.GetReturnNumber() | p.GetNumberOfReturns() << 3 | p.GetScanDirectionFlag() << 6 |
              p.GetEdgeOfFlightLine() << 7;
        b15 = p.GetClassification() | p.GetSyntheticFlag() << 5 | p.GetKeyPointFlag() << 6 | p.GetWithheldFlag() << 7;
    } else {
        b14 = p.GetReturnNumber() | p.GetNumberOfReturns() << 4;
        b15 = p.GetSyntheticFlag() | p.GetKeyPointFlag() << 1 | p.GetWithheldFlag() << 2 | p.GetOverlapFlag() << 3 |
              p.GetScannerChannel() << 4 | p.GetScanDirectionFlag() << 6 | p.GetEdgeOfFlightLine() << 7;
    }
    const int classification = legacy ? b15 : p.GetClassification();
    const int angle = legacy ? p.GetScanAngleRank() : p.GetScanAngle();
    return Join(p.GetX(), p.GetY(), p.GetZ(), p.GetIntensity(), b14, b15, classification, angle, int(p.GetUserData()),
                p.GetPointSourceId(), std::bit_cast<std::uint64_t>(p.GetGpsTime()), p.GetRed(), p.GetGreen(),
                p.GetBlue(), p.GetNir(), int(p.GetWavePacketDescriptorIndex()), p.GetWaveformDataOffset(),
                p.GetWaveformPacketSize(), std::bit_cast<std::uint32_t>(p.GetReturnPointWaveformLocation()),
                std::bit_cast<std::uint32_t>(p.GetXt()), std::bit_cast<std::uint32_t>(p.GetYt()),
                std::bit_cast<std::uint32_t>(p.GetZt()));
}

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string LogText() {
    std::ifstream in("LOGFile.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// The w component carries the class, so the position gets a w of 1.0.
constexpr const char* VertexShader = "\n#version 110\n"
                                     "varying float clas;\n"
                                     "void main()\n{\n"
                                     "\tclas = gl_Vertex.w;\n"
                                     "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
                                     "\tgl_FrontColor = gl_Color;\n}\n";
constexpr const char* FragmentShader = "\n#version 110\n"
                                       "#extension GL_EXT_gpu_shader4 : enable\n"
                                       "uniform int layer;\n"
                                       "varying float clas;\n"
                                       "void main()\n{\n"
                                       "\tint bit = 1 << int(clas + 0.5);\n"
                                       "\tif ((layer & bit) != 0)\n"
                                       "\t\tgl_FragColor = vec4(gl_Color.rgb, 1.0);\n"
                                       "\telse\n\t\tdiscard;\n}\n";

} // namespace

void WriteViewShaders(const std::string& folder) {
    std::ofstream(folder + "/Shader.vert") << VertexShader;
    std::ofstream(folder + "/Shader.frag") << FragmentShader;
}

} // namespace DalvoTesting
