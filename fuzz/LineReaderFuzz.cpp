// The line reader over text in short reads: a detected or given separator, a small
// buffer that must grow, skipping, and the built-in line tests.
#include "FuzzStreams.h"
#include "FuzzSupport.h"

#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArrayContainer.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    // Three bytes of settings: separator, buffer size and read size, and the line test.
    static const char* const separators[] = {nullptr, "\n", "\r\n", ";", "\t", "ab"};
    const char* separator = separators[data[0] % 6];
    const std::uint64_t buffer = data[1] % 4 == 0 ? 0 : 1 + data[1] % 97;
    const std::uint64_t chunk = 1 + data[1] % 31;
    const std::int32_t kind = data[2] % 13;
    data += 3;
    size -= 3;
    Fuzz::Try([&] {
        Core::Ptr<ZR::Interfaces::ILineReader> reader;
        Core::ErrorCode error;
        if (!ZRData_CreateLineReader(Fuzz::MakeInputStream(data, size, chunk).GetRaw(), buffer, separator,
                                     reader.GetAddressOf(), error.GetAddressOf()))
            return;
        Core::Ptr<::Data::Interfaces::IArrayContainer> lines;
        Data_CreateArrayContainer(lines.GetAddressOf(), nullptr);
        reader->Skip(1);
        reader->ReadLines(3, lines.GetRaw(), nullptr);
        // The pattern is the input's first bytes, as a line test would be given.
        const std::size_t patternLength = size < 2 ? size : 2;
        reader->ReadLinesMatching(5, reinterpret_cast<const char*>(data), patternLength, kind, lines.GetRaw(), nullptr);
        std::uint64_t counted = 0;
        reader->ReadLinesIf(
            std::int64_t(1) << 40, &counted,
            [](void* context, const char*, std::uint64_t, void*) {
                ++*static_cast<std::uint64_t*>(context);
                return true;
            },
            lines.GetRaw(), nullptr);
        Fuzz::Check(reader->IsEndOfStream(), "lines remain after reading them all");
    });
    return 0;
}
