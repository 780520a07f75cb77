// LAS files: the header and its records are read from a file of the input's bytes; a file that reads has
// every point decoded, in order and by index.
#include "FuzzSupport.h"

#include <Outside/Las/LasFile.h>

#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file in memory, reached through its /proc path.
struct MemoryFile {
    int fd = ::memfd_create("las", 0);
    ~MemoryFile() { ::close(fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

std::uint64_t Digest(const LAS::const_Point& point, const LAS::Header& header) {
    std::uint64_t sum = static_cast<std::uint64_t>(point.GetX()) + point.GetIntensity() + point.GetClassification() +
                        point.GetRed() + point.GetNir() + point.GetWaveByteOffset() + point.GetExtraBytes().size();
    for (const LAS::ExtraBytesDescriptor& descriptor : header.ExtraBytes)
        if (descriptor.Elements > 0)
            sum += static_cast<std::uint64_t>(point.GetExtraValue(descriptor) != 0);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        LAS::ReadHeader(data, size);
    } catch (const std::runtime_error&) {
    }
    MemoryFile memory;
    if (memory.fd < 0 || ::write(memory.fd, data, size) != static_cast<ssize_t>(size))
        return 0;
    try {
        LAS::File file(memory.Path());
        std::uint64_t inOrder = 0;
        std::uint64_t count = 0;
        for (const LAS::const_Point& point : file) {
            inOrder += Digest(point, file.Header());
            ++count;
        }
        Fuzz::Check(count == file.PointCount(), "iteration visits every point");
        LAS::File random(memory.Path());
        std::uint64_t byIndex = 0;
        for (std::uint64_t index = count; index-- > 0;)
            byIndex += Digest(random[index], random.Header());
        Fuzz::Check(byIndex == inOrder, "random access reads the points iteration reads");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
