// The start of the LiDAR viewer Dalvo with one LAS file, after its two point shaders have been
// written into its working folder under the application data root.
#include <Arb/VegetationModuleInstanceImpl.h>

#include "ShellOpen.h"

#include <Platform/Application.h>
#include <Platform/FileUtils.h>
#include <Platform/Logger.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Arb::impl {

// The fourth coordinate of a vertex carries its class number, not a scale. The shader hands it on
// in clas and puts 1.0 in its place for the projection; with the class left in w, the perspective
// divide would move the point.
const char* const DalvoVertexShader = "\n"
                                      "#version 110\n"
                                      "\n"
                                      "varying float clas;\n"
                                      "\n"
                                      "void main()\n"
                                      "{\n"
                                      "\tclas = gl_Vertex.w;\n"
                                      "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
                                      "\tgl_FrontColor = gl_Color;\n"
                                      "}\n";

// layer is a bit mask with one bit for each class. A point of class 2 gives 1 << 2 = 4, so a layer
// of 6 (binary 110) draws classes 1 and 2 and discards a point of class 3, whose bit is 8. The
// extension supplies the integer shift and "&", which GLSL 1.10 lacks.
const char* const DalvoFragmentShader = "\n"
                                        "#version 110\n"
                                        "#extension GL_EXT_gpu_shader4 : enable\n"
                                        "\n"
                                        "uniform int layer;\n"
                                        "varying float clas;\n"
                                        "\n"
                                        "void main()\n"
                                        "{\n"
                                        "\tint bit = 1 << int(clas);\n"
                                        "\tif ((layer & bit) != 0)\n"
                                        "\t\tgl_FragColor = vec4(gl_Color.rgb, 1.0);\n"
                                        "\telse\n"
                                        "\t\tdiscard;\n"
                                        "}\n";

namespace {

constexpr const char* Function = "Arb::impl::VegetationModuleInstanceImpl::OpenLasInDalvo";

// Runs of "/" become one; "\" is a character of file names here and stays.
std::string CollapseSlashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    // A slash is dropped only when the last kept character is one too: "/a//b///c.las" gives
    // "/a/b/c.las". A double slash at the start also becomes one.
    for (const char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

// The folder the probe file really landed in, read back from the open file.
std::string ProbeFolder(const std::string& probePath) {
    // An earlier probe is emptied and used again. O_CLOEXEC keeps the descriptor from passing to a
    // program started meanwhile.
    const int fd = ::open(probePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Failed to create " + probePath);
    std::string real;
    try {
        // A short write counts as a failure too, so a full disk ends the launch here.
        if (::write(fd, "test", 4) != 4)
            throw std::runtime_error("Failed to write " + probePath);
        // The name can be asked for only while the descriptor is open, so the close comes after it
        // on both paths.
        real = Platform::Windows::IO::FileUtils::GetFileNameFromHandle(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return std::filesystem::path(real).parent_path().string();
}

} // namespace

void LaunchDalvo(const std::string& programFolder, const std::string& dataRoot, const std::string& lasPath) {
    using Platform::Logger::LogRecord;
    try {
        // programFolder must end with a slash, since nothing is put between the two parts;
        // dataRoot gets its slash on the next line.
        const std::string viewer = programFolder + "Apps/Dalvo/dalvo";
        const std::string shaderFolder = dataRoot + "/Apps/Dalvo/";
        const std::string probe = shaderFolder + "temp.txt";

        // Must come before the shader files and the probe, none of which can be created in a
        // folder that is not there. An existing folder is no error.
        std::filesystem::create_directories(shaderFolder);
        // A shader that cannot be written leaves the earlier file; the viewer reads what is there.
        Platform::Windows::IO::FileUtils::WriteTextFile(shaderFolder + "Shader.vert", DalvoVertexShader);
        Platform::Windows::IO::FileUtils::WriteTextFile(shaderFolder + "Shader.frag", DalvoFragmentShader);
        const std::string workingFolder = ProbeFolder(probe);

        // One argument of the program, never a command line a shell would read.
        const std::string argument = CollapseSlashes(lasPath);
        LogRecord(Platform::Logger::LevelInfo, Function, __FILE__, __LINE__, "Path is redirected to: %s",
                  workingFolder);
        LogRecord(Platform::Logger::LevelInfo, Function, __FILE__, __LINE__, "Launching Dalvo: %s %s [%s]", viewer,
                  argument, workingFolder);
        // Results up to 32 are failures, the convention of ShellExecute: 2 is logged as an error,
        // 33 counts as started.
        const std::intptr_t result = ShellOpen(viewer, argument, workingFolder);
        if (result <= 32)
            LogRecord(Platform::Logger::LevelError, Function, __FILE__, __LINE__,
                      "Failed to launch Dalvo! Last Error: %d", static_cast<int>(result));
    } catch (const std::exception& error) {
        LogRecord(Platform::Logger::LevelError, Function, __FILE__, __LINE__, "Failed to launch Dalvo: %s",
                  error.what());
    }
}

void VegetationModuleInstanceImpl::OpenLasInDalvo(const std::string& lasPath) {
    std::string dataRoot;
    try {
        // Resolved in a try of its own, because the handler inside LaunchDalvo does not cover an
        // exception thrown while its arguments are prepared.
        dataRoot = DataRoot();
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, __FILE__, __LINE__,
                                    "Failed to launch Dalvo: %s", error.what());
        return;
    }
    LaunchDalvo(Platform::Application::GetExecutableFolder(), dataRoot, lasPath);
}

} // namespace Arb::impl
