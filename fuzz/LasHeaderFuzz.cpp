// Dalvo's LAS header and VLR reader: the input is a LAS file. Bad files end in a
// LASException or a runtime error; located VLRs lie inside the VLR area, a file
// whose points load writes back with the same header fields, and the Corvane
// reader gives the header's points.
#include "FuzzSupport.h"

#include <Corvane/LasFile.h>
#include <Las/CLasFile.h>

#include <cstring>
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

void Legacy(const std::string& path, std::size_t size) {
    CLasFile file;
    file.LoadHeader(path);
    file.ReadVLRs();
    const std::uint16_t headerSize = [&] {
        std::uint16_t value;
        std::memcpy(&value, file.GetHeader() + CLasFile::HeaderSize, 2);
        return value;
    }();
    std::uint32_t offset;
    std::memcpy(&offset, file.GetHeader() + CLasFile::OffsetToPointData, 4);
    for (const LASVLR& vlr : file.GetVLRTable())
        Fuzz::Check(vlr.size <= offset - headerSize, "a VLR lies inside the VLR area");
    file.GetWavePacketDescriptors();
    Fuzz::Try([&] { file.GetVLRs(); });
    Fuzz::Try([&] {
        std::uint32_t count = file.GetPointCount();
        if (auto point = file.GetPoint(count == 0 ? 0 : count - 1))
            Fuzz::Try([&] { file.GetWavePacket(*point); });
    });
    Fuzz::Try([&] {
        std::uint32_t step = file.GetPointCount() / 16 + 1;
        auto coordinates = file.GetCoordinate(step, nullptr);
        Fuzz::Check(!coordinates || coordinates->size() == file.GetPointCount() / step, "floor(N / n) entries");
        file.GetColor(step, nullptr);
    });
    Fuzz::Try([&] {
        file.ReadPoints(nullptr);
        if (file.GetPoints().empty())
            return;
        Fuzz::Check(file.GetPoints().size() * file.GetRecordLength() <= size, "points come from bytes present");
        MemoryFile copy;
        file.SetFileName(copy.Path());
        file.WriteHeader();
        file.WriteVLRs();
        file.WritePoints(nullptr);
        CLasFile again;
        again.LoadHeader(copy.Path());
        Fuzz::Check(again.GetPointCount() == file.GetPointCount(), "a written file keeps its point count");
        again.ReadPoints(nullptr);
        Fuzz::Check(again.GetPoints().size() == file.GetPoints().size(), "a written file reads back its points");
    });
}

void WithCorvane(const std::string& path) {
    Corvane::LasFile file(path, 0);
    const std::uint64_t count = file.GetPointCount();
    if (count == 0)
        return;
    file.GetPoint(0)->GetX();
    file.GetPoint(count - 1)->GetClassification();
    Fuzz::Try([&] { file.LoadEntireFile(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile file;
    if (file.fd < 0 || ::write(file.fd, data, size) != static_cast<ssize_t>(size))
        return 0;
    Fuzz::Try([&] { Legacy(file.Path(), size); });
    Fuzz::Try([&] { WithCorvane(file.Path()); });
    return 0;
}
