// Serialized multi-file batches: read in memory, and written into a folder with
// paths checked, where nothing may land outside that folder.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Platform/Streams/MultiFileStream.h>
#include <Platform/Streams/Stream.h>

#include <filesystem>
#include <stdlib.h>

namespace {

// The batch's folder inside a private parent, so that anything written beside it
// shows; the parent goes at exit (it is never destroyed before that).
const std::filesystem::path& Parent() { return Fuzz::RunFolder("zr-fuzz-batch"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()))
        return 0;
    array->Assign(data, 1, size);
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IObjectList> files;
        Core::ErrorCode error;
        Platform::IO::DeserializeFiles(array.GetRaw(), files.GetAddressOf(), error.GetAddressOf());
    });

    const std::filesystem::path folder = Parent() / "batch";
    std::filesystem::create_directories(folder);
    Fuzz::Try([&] {
        Core::Ptr<Platform::Interfaces::IStream> stream;
        Core::ErrorCode error;
        if (!Platform::IO::CreateArrayStream(array.GetRaw(), true, false, stream.GetAddressOf(), error.GetAddressOf()))
            return;
        Core::Ptr<Data::Interfaces::IVariantPairList> written;
        Core::ErrorCode writeError;
        Platform::IO::DeserializeFilesToFolder(stream.GetRaw(), folder.c_str(), 4096, true, written.GetAddressOf(),
                                               writeError.GetAddressOf());
    });
    for (const auto& entry : std::filesystem::directory_iterator(Parent()))
        Fuzz::Check(entry.path() == folder, "nothing is written beside the batch folder");
    std::filesystem::remove_all(folder);
    return 0;
}
