// Dalvo's LCMP archive reader and stream decoder: the input is an archive. Bad
// archives end in a LASException; every member with a plain name is unpacked into
// a private folder, and nothing is written outside it.
#include "FuzzSupport.h"

#include <Las/LASException.h>
#include <Las/LCMPFile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& Folder() {
    static const std::string folder = Fuzz::RunFolder("lcmp-fuzz").string() + "/";
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::vector<std::string> names;
    try {
        CLcmpArchive archive(bytes);
        LCMPFile file;
        file.ReadDirectory(archive);
        names = file.GetMemberNames();
    } catch (const LASException&) {
        return 0;
    }
    for (std::size_t k = 0; k < names.size() && k < 4; ++k) {
        if (!LCMPFile::IsPlainName(names[k]))
            continue;
        try {
            CLcmpArchive archive(bytes);
            LCMPFile file;
            file.Extract(names[k], archive, Folder());
        } catch (const LASException&) {
        }
        std::error_code ignored;
        std::filesystem::remove(Folder() + names[k], ignored);
    }
    return 0;
}
