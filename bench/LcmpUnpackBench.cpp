// Unpacking one member of an LCMP archive as a whole process, against gzip -dc of a gzip of the
// same LAS file; the archives come from the independent writer of the test data
// (Testing/Data/Dalvo/lcmp_encoder.py), the LAS files from its scene writer (make_demo_las.py):
//   LcmpUnpack.Bench make <folder> <points> [seed]   writes <folder>/scene.las, scene.las.gz and
//                                                    scene.lcmp (the scene as its only member)
//   LcmpUnpack.Bench unpack <archive> <member> <out-folder>
//                                                    unpacks the member into the folder
// Timed from outside as whole processes, in turn with the peer (medians of several runs), on
// scenes of about 8, 28 and 84 MB (300,000, 1,000,000 and 3,000,000 points):
//   LcmpUnpack.Bench unpack F/scene.lcmp scene.las O/     against
//   sh -c 'gzip -dc F/scene.las.gz > O/g.las'
// Run with no mode (or only benchmark flags), as the smoke run does, it makes a small scene in a
// folder of its own, unpacks it and exits 0 only when the unpacked file equals the scene.
#include <Las/LASException.h>
#include <Las/LCMPFile.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.at(1) + " failed");
}

std::vector<char> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Make(const fs::path& folder, const std::string& points, const std::string& seed) {
    fs::create_directories(folder);
    const std::string data = ZR_BENCH_TESTING_DATA "/Dalvo/";
    const std::string las = (folder / "scene.las").string();
    Run({"/usr/bin/python3", data + "make_demo_las.py", las, "--points", points, "--seed", seed});
    Run({"/usr/bin/python3", data + "lcmp_encoder.py", (folder / "scene.lcmp").string(), las, "--seed", seed});
    Run({"/bin/sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", las});
}

void Unpack(const std::string& archive, const std::string& member, std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    LCMPFile file;
    file.Extract(member, archive, folder);
}

int Smoke() {
    const fs::path folder = fs::temp_directory_path() / ("lcmp-unpack-smoke-" + std::to_string(::getpid()));
    Make(folder, "20000", "5");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    Unpack((folder / "scene.lcmp").string(), "scene.las", out.string());
    const bool same = Bytes(out / "scene.las") == Bytes(folder / "scene.las");
    fs::remove_all(folder);
    if (!same)
        std::fprintf(stderr, "ERROR OCCURRED: the unpacked scene differs from its LAS file\n");
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "make" && (argc == 4 || argc == 5))
            Make(argv[2], argv[3], argc == 5 ? argv[4] : "7");
        else if (mode == "unpack" && argc == 5)
            Unpack(argv[2], argv[3], argv[4]);
        else if (mode.empty() || mode.rfind("--benchmark", 0) == 0)
            return Smoke();
        else {
            std::fprintf(stderr, "usage: %s make FOLDER POINTS [SEED] | unpack ARCHIVE MEMBER OUT-FOLDER\n", argv[0]);
            return 2;
        }
    } catch (const LASException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
