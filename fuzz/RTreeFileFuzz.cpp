// R-tree index files: loaded from a file of the input's bytes; a loaded tree
// saves and loads again.
#include "FuzzSupport.h"

#include <Geometry/RTree.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Tree = Geometry::RTree<int, double, 2, double, 8, 4>;

// A file in memory, reached through its /proc path.
struct MemoryFile {
    int fd = ::memfd_create("rtree", 0);
    ~MemoryFile() { ::close(fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile file;
    if (file.fd < 0 || ::write(file.fd, data, size) != static_cast<ssize_t>(size))
        return 0;
    Tree tree;
    if (!tree.Load(file.Path()))
        return 0;
    MemoryFile saved;
    Fuzz::Check(tree.Save(saved.Path()), "a loaded tree saves");
    Tree again;
    Fuzz::Check(again.Load(saved.Path()), "a saved tree loads");
    Fuzz::Check(again.Count() == tree.Count(), "a saved tree keeps its entries");
    return 0;
}
