// Zip archives: the central directory read, every entry opened and read to its end
// (inflated and checked against its CRC-32), and the archive extracted into a folder.
#include "FuzzStreams.h"
#include "FuzzSupport.h"

#include <ZR/Data/Exports.h>
#include <ZR/Data/Internal/ZipStreamReaderImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IDateTime.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t Limit = std::size_t(8) << 20;
constexpr std::size_t MaximumEntriesRead = 64;

// One folder per process, emptied after each input.
const std::filesystem::path& Folder() { return Fuzz::RunFolder("zr-fuzz-zip"); }

void Empty(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ZR::Data::Compression::Zip::impl::ZipStreamReaderImpl;
    Fuzz::Try([&] {
        auto reader = Core::MakeObject<ZipStreamReaderImpl>(Fuzz::MakeInputStream(data, size, 4093));
        std::size_t count = 0;
        for (const auto& entry : reader->Entries()) {
            if (++count > MaximumEntriesRead)
                break;
            Fuzz::Try([&] {
                Core::Ptr<::Data::Interfaces::IDateTime> modified;
                std::uint64_t uncompressed = 0, compressed = 0;
                Core::ErrorCode error;
                reader->GetEntryInfo(entry.Name.c_str(), modified.GetAddressOf(), &uncompressed, &compressed,
                                     error.GetAddressOf());
                std::string bytes;
                if (Fuzz::ReadToEnd(*reader->Open(entry), bytes, Limit) && bytes.size() < Limit)
                    Fuzz::Check(bytes.size() == entry.UncompressedSize, "an entry read without error has another size");
            });
        }
    });
    // Extraction only writes below the folder; whatever it refuses is an error, not a crash.
    Fuzz::Try([&] {
        Core::ErrorCode error;
        ZRData_ExtractZipToDirectory(Fuzz::MakeInputStream(data, size).GetRaw(), Folder().c_str(), nullptr,
                                     error.GetAddressOf());
    });
    Empty(Folder());
    return 0;
}
