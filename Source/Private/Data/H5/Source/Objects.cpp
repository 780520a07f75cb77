/*
 * Reads groups, datasets and attributes of an HDF5 file through the HDF5 C library and hands them
 * out as file, node and dataset objects. Opening a file first has VetFile walk its objects in a
 * child process, which sends back damaged paths with their reasons. A NodeImpl checks its path and
 * its ancestors against that map before it opens anything, so known damage becomes an exception
 * with a reason. Dataset contents are read in a further child into shared memory, after shape,
 * type and total size have been checked. Nodes hold their file and datasets hold their node, and
 * the methods that call the library take a LibraryLock around those calls.
 */
#include "Objects.h"

#include "CheckedRead.h"
#include "ChildProcess.h"
#include "Limits.h"

#include <Core/ErrorCode.h>
#include <Core/MemoryBound.h>
#include <Data/Variant.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include <unistd.h>

namespace ZR::Data::H5::impl {

using ::Data::Structures::ValueType;

namespace {

// Builds an absolute path from the first count components, so callers can form a prefix as well as
// the full path: {"a", "b"} with count 1 gives "/a", and count 0 gives "/" for the root. The count
// must not be larger than the number of components.
std::string JoinPath(const std::vector<std::string>& components, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + components[i];
    return path.empty() ? "/" : path;
}

// Splits at "/" and drops empty and "." components; ".." has no meaning in HDF5 paths.
void AppendComponents(std::string_view path, std::vector<std::string>& components) {
    // Text is appended to what components already holds, which is how Resolve makes relative
    // paths. For example, "/a//./b/" splits into "", "a", "", ".", "b" and "", of which "a" and
    // "b" are kept.
    std::size_t start = 0;
    // The test is <= so that an empty path, or one ending in "/", still yields a last empty piece.
    // That piece is dropped below, and start then becomes size + 1, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece == "..")
            throw std::runtime_error("HDF5 paths do not go up with \"..\": " + std::string(path));
        // The library takes C strings, so a name with a NUL inside would be cut there and could
        // name a different object.
        if (piece.find('\0') != std::string_view::npos)
            throw std::runtime_error("HDF5 path holds a NUL character");
        if (!piece.empty() && piece != ".")
            components.emplace_back(piece);
        // The limit counts the components already there, so a relative path opened from a deep
        // node can exceed it even when the path itself is short.
        if (components.size() > MaxPathComponents)
            throw std::runtime_error("HDF5 path has more than " + std::to_string(MaxPathComponents) + " components");
        start = end + 1;
    }
}

// Whether a group or dataset is reachable at the path, link by link, without
// following external links.
bool Exists(hid_t file, const std::vector<std::string>& components) {
    // H5Lexists expects the groups before the last link to exist, so each prefix is tested in
    // turn, shortest first. For the root there are no components, the loop does not run and the
    // answer is true.
    for (std::size_t i = 1; i <= components.size(); ++i) {
        const std::string prefix = JoinPath(components, i);
        // The first call asks whether the link is there, the second whether it leads to an object;
        // a dangling soft link passes the first and fails the second. A library error counts as
        // absent.
        if (H5Lexists(file, prefix.c_str(), LinkAccess()) <= 0 ||
            H5Oexists_by_name(file, prefix.c_str(), LinkAccess()) <= 0) {
            H5Eclear2(H5E_DEFAULT);
            return false;
        }
    }
    return true;
}

// Without a format argument, to_chars gives the shortest text that reads back as the same double,
// with no locale involved. The longest such text has 24 characters, so the buffer holds it.
std::string NumberText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The 8-bit types print as numbers, not as characters: std::int8_t{-5} gives "-5". The longest
// 64-bit values take 20 characters, so 24 are enough.
template <class T>
std::string IntegerText(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// {"1", "2"} becomes "1, 2", a single text stays as it is, and an empty list gives an empty
// string. Texts that hold ", " themselves are not quoted.
std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += texts[i];
    }
    return joined;
}

// A fixed-length text as stored: cut at the first NUL, or trailing blanks removed
// for space-padded texts.
std::string FixedText(const char* data, std::size_t size, H5T_str_t padding) {
    // The scan stops at size, since a stored text that fills its field has no NUL. A space-padded
    // "ab  " of size 4 is first measured as 4 and then trimmed to "ab".
    std::size_t length = 0;
    while (length < size && data[length] != '\0')
        ++length;
    if (padding == H5T_STR_SPACEPAD)
        while (length > 0 && data[length - 1] == ' ')
            --length;
    return std::string(data, length);
}

// Returns elementSize times the product of the sizes, or throws once that passes cap. The division
// is done before the multiplication so that total cannot wrap around. With cap 100 and element
// size 8, sizes {3, 4} pass as 24 <= 25 and give 96, while {3, 5} fail because 24 > 20.
std::uint64_t CheckedProduct(const std::vector<std::uint64_t>& sizes, std::uint64_t elementSize, std::uint64_t cap,
                             const std::string& what) {
    std::uint64_t total = elementSize;
    for (const std::uint64_t size : sizes) {
        // A size of 0 skips the division and makes the total 0, so later sizes no longer matter.
        // Sizes before the zero are still held to the cap.
        if (size != 0 && total > cap / size)
            throw std::runtime_error(what + " is larger than the limit of " + std::to_string(cap) + " bytes");
        total *= size;
    }
    // Needed for an empty list of sizes, where the loop does not run and elementSize alone is the
    // total.
    if (total > cap)
        throw std::runtime_error(what + " is larger than the limit of " + std::to_string(cap) + " bytes");
    return total;
}

// Three shapes come out differently: a scalar gives an empty list, which CheckedProduct counts as
// one element; a null dataspace gives {0}, which counts as none; a simple one gives its sizes. The
// rank is checked against MaxRank before the list is allocated.
std::vector<std::uint64_t> Dimensions(hid_t space, const std::string& what) {
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0)
        ThrowError("Cannot read the dimensions of " + what);
    if (rank > MaxRank)
        throw std::runtime_error(what + " has more than " + std::to_string(MaxRank) + " dimensions");
    std::vector<hsize_t> sizes(static_cast<std::size_t>(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space, sizes.data(), nullptr) < 0)
        ThrowError("Cannot read the dimensions of " + what);
    // The rank alone does not tell a null dataspace from a scalar, as both have rank 0. Without
    // this test, one element would be expected where none is stored.
    if (H5Sget_simple_extent_type(space) == H5S_NULL)
        return {0};
    return std::vector<std::uint64_t>(sizes.begin(), sizes.end());
}

// The memory type and value type that numeric and fixed-text elements are read as.
struct ElementType {
    // Set for texts alone, where it owns the copied type. nativeType then borrows its id, so the
    // ElementType must outlive the use of nativeType.
    Handle memoryType;
    hid_t nativeType = H5I_INVALID_HID;
    ValueType valueType = ValueType::Unknown;
    // Bytes per element in memory, which may differ from the file: a 2-byte float is read as 4
    // bytes, and a variable-length text as a pointer.
    std::uint64_t size = 0;
    bool variableText = false;
    H5T_str_t padding = H5T_STR_NULLTERM;
};

// The name of an element class this layer does not read.
const char* ClassName(H5T_class_t kind) {
    // The text goes into the refusal that ChooseElementType throws. Classes not listed here fall
    // to "unknown".
    switch (kind) {
    case H5T_TIME: return "time";
    case H5T_BITFIELD: return "bitfield";
    case H5T_OPAQUE: return "opaque";
    case H5T_COMPOUND: return "compound";
    case H5T_REFERENCE: return "reference";
    case H5T_ENUM: return "enum";
    case H5T_VLEN: return "variable-length sequence";
    case H5T_ARRAY: return "array";
    default: return "unknown";
    }
}

// what: the dataset or attribute; file: the path of its file, which every refusal names.
ElementType ChooseElementType(hid_t fileType, const std::string& what, const std::string& file) {
    // Picks the type in which the library delivers elements to memory, so that byte order and
    // float layout are converted during the read. Integers keep their size and sign, floats become
    // 4 or 8 bytes, and texts keep their stored type. Other classes throw.
    ElementType element;
    const H5T_class_t kind = H5Tget_class(fileType);
    const std::size_t size = H5Tget_size(fileType);
    if (kind == H5T_INTEGER) {
        const bool isSigned = H5Tget_sign(fileType) == H5T_SGN_2;
        switch (size) {
        case 1:
            element.nativeType = isSigned ? H5T_NATIVE_INT8 : H5T_NATIVE_UINT8;
            element.valueType = isSigned ? ValueType::SByte : ValueType::Byte;
            break;
        case 2:
            element.nativeType = isSigned ? H5T_NATIVE_INT16 : H5T_NATIVE_UINT16;
            element.valueType = isSigned ? ValueType::Int16 : ValueType::UInt16;
            break;
        case 4:
            element.nativeType = isSigned ? H5T_NATIVE_INT32 : H5T_NATIVE_UINT32;
            element.valueType = isSigned ? ValueType::Int32 : ValueType::UInt32;
            break;
        case 8:
            element.nativeType = isSigned ? H5T_NATIVE_INT64 : H5T_NATIVE_UINT64;
            element.valueType = isSigned ? ValueType::Int64 : ValueType::UInt64;
            break;
        default:
            throw std::runtime_error("Unsupported integer size " + std::to_string(size) + " of " + what +
                                     " in HDF5 file " + file);
        }
        element.size = size;
    } else if (kind == H5T_FLOAT) {
        // Floats up to 4 bytes are widened to float, larger ones are read as double. A 2-byte
        // float therefore takes 4 bytes in the buffer, and a 16-byte one is narrowed to 8.
        element.nativeType = size <= 4 ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
        element.valueType = size <= 4 ? ValueType::Float : ValueType::Double;
        element.size = size <= 4 ? 4 : 8;
    } else if (kind == H5T_STRING) {
        element.valueType = ValueType::String;
        // A copy of the file's own text type is used in memory, so length and padding arrive as
        // stored and FixedText can interpret them.
        element.memoryType = Handle(H5Tcopy(fileType));
        if (!element.memoryType.IsValid())
            ThrowError("Cannot read the text type of " + what);
        element.nativeType = element.memoryType.Get();
        element.variableText = H5Tis_variable_str(fileType) > 0;
        // For variable-length texts the library fills the buffer with one char* per element, so
        // the stride is the pointer size and says nothing about how long the texts are.
        element.size = element.variableText ? sizeof(char*) : size;
        element.padding = H5Tget_strpad(fileType);
    } else {
        throw std::runtime_error("Unsupported element type of " + what + " in HDF5 file " + file + ": " +
                                 ClassName(kind) + " elements are not read");
    }
    return element;
}

} // namespace

// ---- vetting

namespace {

// Everything a reader of the file may touch but the datasets' data, object by object;
// the objects that cannot be read are written to the pipe, each path and its reason ended by a NUL.
void WalkEverything(const std::string& path, int pipe) {
    const auto report = [pipe](const std::string& absolute, const std::string& reason = {}) {
        WriteAll(pipe, absolute + '\0' + reason + '\0');
    };
    // Passing false keeps this FileImpl from vetting in turn, which would start walk within walk
    // without end.
    const auto file = Core::Ptr<FileImpl>::Adopt(new FileImpl(path, false));
    std::vector<Core::Ptr<NodeImpl>> pending;
    try {
        // The walk starts at the root. If the root cannot be opened, "/" is reported, and since
        // DamageOf looks up "/" for each path, the whole file then counts as damaged.
        pending.push_back(Core::Ptr<NodeImpl>::Adopt(new NodeImpl(file, {})));
    } catch (const std::exception&) {
        report("/");
        return;
    }
    // Object addresses already visited. Hard links can give one object several paths or form a
    // cycle, and the set makes the walk visit each object once and come to an end.
    std::unordered_set<std::uint64_t> seen;
    // Nodes are taken from the back, so the walk goes depth first. Once MaxVettedObjects addresses
    // have been seen it stops, and what is left in pending stays unvisited.
    while (!pending.empty() && seen.size() < MaxVettedObjects) {
        const Core::Ptr<NodeImpl> node = std::move(pending.back());
        pending.pop_back();
        try {
            if (!seen.insert(node->Address()).second)
                continue;
        } catch (const std::exception&) {
            report(node->AbsolutePath());
            continue;
        }
        try {
            // The attributes are read for the effect on the library; the values and the error
            // objects are dropped. A failing attribute does not mark its node as damaged, so the
            // rest of the node remains available.
            for (const std::string& name : node->AttributeNames()) {
                ::Data::Variant value;
                Core::Ptr<Core::IErrorCode> error;
                node->ReadAttribute(name.c_str(), &value, error.GetAddressOf());
            }
        } catch (const std::exception&) {
        }
        try {
            if (node->GetKind() == 1) {
                // Exercises the dataset's shape and type without its data. A failure here is not
                // reported, as the handler below reports groups alone; ReadDataset makes the same
                // checks and throws with the reason.
                node->ReadDatasetLayout();
                continue;
            }
            // The list belongs to node, which stays alive for this whole pass, so the reference
            // remains valid while children are opened.
            const std::vector<std::string>& children = node->Children();
            // These paths go first, without a reason. Opening the same child below may fail and
            // report it again, and VetFile keeps the first entry it meets for a path.
            for (const std::string& unreadable : node->Unreadable())
                report(unreadable);
            for (const std::string& child : children) {
                try {
                    pending.push_back(node->Open(child));
                } catch (const std::exception& e) {
                    // Under the root the parent path is already "/", so it is not joined with
                    // another slash: child "a" is reported as "/a" and not "//a".
                    report(node->AbsolutePath() == "/" ? "/" + child : node->AbsolutePath() + "/" + child, e.what());
                }
            }
        } catch (const std::exception& e) {
            // A group whose links cannot be listed is refused with the reason when it is opened.
            if (node->GetKind() == 0)
                report(node->AbsolutePath(), e.what());
        }
    }
}

} // namespace

// Runs WalkEverything in a child and turns its report into a map from absolute path to reason. An
// empty reason stands for a damaged object header.
std::unordered_map<std::string, std::string> VetFile(const std::string& path) {
    std::error_code sizeError;
    const std::uint64_t size = std::filesystem::file_size(path, sizeError);
    // Larger files get more time: one of 10 * VetBytesPerSecond bytes gets VetSeconds + 10. The
    // extra part is capped at 2^20 seconds, which keeps the cast to int in range. If the size
    // cannot be read, VetSeconds alone applies.
    const int seconds = VetSeconds + static_cast<int>(std::min<std::uint64_t>(sizeError ? 0 : size / VetBytesPerSecond,
                                                                              std::uint64_t{1} << 20));
    const std::string found = RunInChild(path, "reading its groups and attributes",
                                         {seconds, Core::MemoryBound(MaxReadMemoryBytes), "VetSeconds"},
                                         MaxVetReportBytes, [&](int report) { WalkEverything(path, report); });
    std::unordered_map<std::string, std::string> damaged;
    // Each record is a path, a NUL, a reason and a NUL. In "/a", NUL, NUL, "/b", NUL, "bad", NUL
    // the first record ends at offset 3 and the second starts at 4, giving "/a" with no reason and
    // "/b" with "bad".
    for (std::size_t start = 0; start < found.size();) {
        const std::size_t end = found.find('\0', start);
        const std::size_t reasonEnd = end == std::string::npos ? end : found.find('\0', end + 1);
        // A record without its second NUL is incomplete and is dropped, along with the rest of the
        // text.
        if (reasonEnd == std::string::npos)
            break;
        // emplace leaves an existing entry alone, so the first report of a path wins.
        damaged.emplace(found.substr(start, end - start), found.substr(end + 1, reasonEnd - end - 1));
        start = reasonEnd + 1;
    }
    return damaged;
}

// ---- file

FileImpl::FileImpl(std::string path, bool vet) : m_path(std::move(path)) {
    // c_str() would end at the NUL, and a file other than the one named could be opened.
    if (m_path.find('\0') != std::string::npos)
        throw std::runtime_error("HDF5 file path holds a NUL character");
    LibraryLock lock;
    // Tests the signature before any child is started, so a file of another format gets a plain
    // message.
    const htri_t isHdf5 = H5Fis_hdf5(m_path.c_str());
    if (isHdf5 <= 0) {
        H5Eclear2(H5E_DEFAULT);
        throw std::runtime_error("File is not an HDF5 or netCDF-4 file: " + m_path);
    }
    if (vet)
        m_damaged = VetFile(m_path);
    // Opened after the vetting, so m_damaged is complete before a node can be made from this file.
    m_file = Handle(H5Fopen(m_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!m_file.IsValid())
        ThrowError("Cannot open HDF5 file " + m_path);
}

// The handle is closed by hand because members are destroyed after the body, when the lock has
// already been released.
FileImpl::~FileImpl() {
    LibraryLock lock;
    m_file.Close();
}

// The root is the node with no components. It holds a Ptr to this file, which keeps the file open
// while the node is in use.
bool FileImpl::GetRoot(ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new NodeImpl(Core::Ptr<FileImpl>(this), {});
        return true;
    });
}

// Returns the reason for the nearest damage to the root on the way to the node, or nullptr if
// there is none. An empty string is still damage, so callers must test the pointer and not the
// text. The pointer refers into m_damaged.
const std::string* FileImpl::DamageOf(const std::vector<std::string>& components) const {
    if (m_damaged.empty())
        return nullptr;
    // Counts from 0, the root, up to the full path, because nothing below a damaged group can be
    // reached. With "/a" damaged, {"a", "b"} misses at "/" and matches at "/a".
    for (std::size_t i = 0; i <= components.size(); ++i)
        if (const auto found = m_damaged.find(JoinPath(components, i)); found != m_damaged.end())
            return &found->second;
    return nullptr;
}

// ---- node

NodeImpl::NodeImpl(Core::Ptr<FileImpl> file, std::vector<std::string> components)
    : m_file(std::move(file)), m_components(std::move(components)) {
    m_absolute = JoinPath(m_components, m_components.size());
    // For {"a", "b", "c"} the name is "c" and the group path "a/b", without a leading slash. A
    // node directly under the root has an empty group path, and the root has an empty name as
    // well.
    if (!m_components.empty()) {
        m_name = m_components.back();
        for (std::size_t i = 0; i + 1 < m_components.size(); ++i)
            m_groupPath += (i > 0 ? "/" : "") + m_components[i];
    }
    // The library does not free all it took for a damaged object header it meets.
    if (const std::string* damage = m_file->DamageOf(m_components))
        throw std::runtime_error("HDF5 node " + m_absolute + " of " + m_file->GetPath() +
                                 (damage->empty() ? " has a damaged object header" : " cannot be read: " + *damage));
    LibraryLock lock;
    // Checks the path link by link first, so a missing node gives "not found" and not a library
    // error from H5Oopen.
    if (!Exists(m_file->Id(), m_components))
        throw std::runtime_error("HDF5 node not found: " + m_absolute);
    m_object = Handle(H5Oopen(m_file->Id(), m_absolute.c_str(), LinkAccess()));
    if (!m_object.IsValid())
        ThrowError("Cannot open HDF5 node " + m_absolute);
    // The rest of the class relies on these values: 0 is a group, 1 a dataset. Other objects, such
    // as named datatypes, are refused, which matches what HasNode and Children leave out.
    switch (H5Iget_type(m_object.Get())) {
    case H5I_GROUP: m_kind = 0; break;
    case H5I_DATASET: m_kind = 1; break;
    default: throw std::runtime_error("HDF5 node is neither a group nor a dataset: " + m_absolute);
    }
}

NodeImpl::~NodeImpl() {
    LibraryLock lock;
    // Closed here, while the lock is held and before the m_file member lets go of the file the
    // object belongs to.
    m_object.Close();
}

// A leading "/" starts from the root, anything else from this node. At /a, "b/c" gives /a/b/c,
// "/b" gives /b, and an empty path gives /a itself.
std::vector<std::string> NodeImpl::Resolve(const std::string& path) const {
    std::vector<std::string> components;
    if (path.empty() || path.front() != '/')
        components = m_components;
    AppendComponents(path, components);
    return components;
}

Core::Ptr<NodeImpl> NodeImpl::Open(const std::string& path) {
    return Core::Ptr<NodeImpl>::Adopt(new NodeImpl(m_file, Resolve(path)));
}

// Exceptions from Open, such as a missing or damaged node, are handled by CallBoundary. On success
// the reference passes to the caller through Detach.
bool NodeImpl::OpenNode(const char* path, ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        *out = Open(path).Detach();
        return true;
    });
}

// Has no way to report an error, so a null path, a path with ".." and a library failure all give
// false.
bool NodeImpl::HasNode(const char* path) {
    if (path == nullptr)
        return false;
    try {
        const std::vector<std::string> components = Resolve(path);
        // A damaged node is there: opening it fails with the reason, it is not taken for a missing one.
        if (m_file->IsDamaged(components))
            return true;
        // Taken after the damage check, which needs no library call.
        LibraryLock lock;
        if (!Exists(m_file->Id(), components))
            return false;
        H5O_info_t info{};
        const std::string absolute = JoinPath(components, components.size());
        if (H5Oget_info_by_name2(m_file->Id(), absolute.c_str(), &info, H5O_INFO_BASIC, LinkAccess()) < 0) {
            H5Eclear2(H5E_DEFAULT);
            return false;
        }
        // Existence is not enough: a named datatype exists too, but the NodeImpl constructor would
        // refuse it.
        return info.type == H5O_TYPE_GROUP || info.type == H5O_TYPE_DATASET;
    } catch (...) {
        return false;
    }
}

namespace {

// The name of the link at an index of a group, or empty when it cannot be read.
std::string LinkName(hid_t group, H5_index_t order, hsize_t index) {
    // With a null buffer the call returns the name's length without its NUL. That length is
    // checked against MaxNameBytes before memory is set aside for it.
    const ssize_t length = H5Lget_name_by_idx(group, ".", order, H5_ITER_INC, index, nullptr, 0, LinkAccess());
    if (length <= 0 || static_cast<std::size_t>(length) > MaxNameBytes)
        return {};
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    // The buffer has one byte more for the NUL the library writes. A length that differs from the
    // first call makes the name unreadable.
    if (H5Lget_name_by_idx(group, ".", order, H5_ITER_INC, index, name.data(), name.size(), LinkAccess()) != length)
        return {};
    name.resize(static_cast<std::size_t>(length));
    // A name with a NUL inside could not be passed on as a C string, so it counts as unreadable.
    // Errors are left on the library's stack here; Children clears them when it sees an empty
    // name.
    return name.find('\0') == std::string::npos ? name : std::string();
}

// Name and type as one pass delivers them, so Children needs no further H5Lget_info call for the
// link.
struct LinkEntry {
    std::string Name;
    H5L_type_t Type;
};

// Called by H5Literate for each link. A negative return stops the pass and makes it fail, so one
// unusable name sends the whole group to the link-by-link way.
herr_t CollectLink(hid_t, const char* name, const H5L_info_t* info, void* data) {
    auto& links = *static_cast<std::vector<LinkEntry>*>(data);
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > MaxNameBytes || links.size() >= MaxChildren)
        return -1;
    links.push_back({std::string(name, length), info->type});
    return 0;
}

// The group's links in one pass through its index. Reading them one index at a time costs
// the library a pass over the index each, so a group of many links would take their square.
std::optional<std::vector<LinkEntry>> IterateLinks(hid_t group, H5_index_t order, hsize_t count) {
    std::vector<LinkEntry> links;
    links.reserve(static_cast<std::size_t>(std::min<hsize_t>(count, MaxChildren)));
    hsize_t next = 0;
    // A pass that ends early without an error is caught by the count. A returned list therefore
    // has exactly count entries, and Children can index it with the same i as the group's links.
    if (H5Literate(group, order, H5_ITER_INC, &next, CollectLink, &links) < 0 || links.size() != count) {
        H5Eclear2(H5E_DEFAULT);
        return std::nullopt;
    }
    return links;
}

} // namespace

// In one pass through the group's index; where that fails, link by link, as h5ls walks: a
// damaged link table fails one call with an error rather than the listing as a whole.
const std::vector<std::string>& NodeImpl::Children() {
    // The list is made once and kept for the life of the node. It is stored at the very end, so a
    // listing that throws leaves nothing cached and the next call tries again. A dataset gets an
    // empty list.
    if (m_children)
        return *m_children;
    std::vector<std::string> names;
    if (m_kind == 0) {
        LibraryLock lock;
        // Children come in creation order if the group tracks it, otherwise by name. Failing to
        // read that property is not an error: name order stays in force and the library's error
        // stack is cleared below.
        H5_index_t order = H5_INDEX_NAME;
        {
            const Handle properties(H5Gget_create_plist(m_object.Get()));
            unsigned flags = 0;
            if (properties.IsValid() && H5Pget_link_creation_order(properties.Get(), &flags) >= 0 &&
                (flags & H5P_CRT_ORDER_TRACKED) != 0)
                order = H5_INDEX_CRT_ORDER;
        }
        H5Eclear2(H5E_DEFAULT);
        H5G_info_t group{};
        if (H5Gget_info(m_object.Get(), &group) < 0)
            ThrowError("Cannot list the children of " + m_absolute + " in HDF5 file " + m_file->GetPath());
        if (group.nlinks > MaxChildren)
            throw std::runtime_error("HDF5 group " + m_absolute + " has more than " + std::to_string(MaxChildren) +
                                     " links");
        // A dense table in creation order finds a link by its index in a few steps; any other
        // layout costs a pass over the table for each, so it is read in one pass.
        const bool byIndex = group.storage_type == H5G_STORAGE_TYPE_DENSE && order == H5_INDEX_CRT_ORDER;
        const std::optional<std::vector<LinkEntry>> links =
            byIndex ? std::nullopt : IterateLinks(m_object.Get(), order, group.nlinks);
        // Unreadable names are counted to the end of the loop, so the exception can say how many
        // of the group's links are affected.
        hsize_t unnamed = 0;
        for (hsize_t i = 0; i < group.nlinks; ++i) {
            const std::string name = links ? (*links)[i].Name : LinkName(m_object.Get(), order, i);
            unnamed += name.empty() ? 1 : 0;
            H5L_info_t link{};
            if (links)
                link.type = (*links)[i].Type;
            const std::string absolute = m_components.empty() ? "/" + name : m_absolute + "/" + name;
            // External and user-defined links are left out without an error, as is a link whose
            // type cannot be read. Nameless links are skipped here too, but they have been counted
            // and make the group fail after the loop.
            if (name.empty() || (!links && H5Lget_info(m_object.Get(), name.c_str(), &link, LinkAccess()) < 0) ||
                (link.type != H5L_TYPE_HARD && link.type != H5L_TYPE_SOFT)) {
                H5Eclear2(H5E_DEFAULT);
                continue;
            }
            // A damaged object is a child that fails with the reason when it is taken, never one left out.
            if (m_file->IsDamaged(absolute)) {
                // Continues before the probes below, so the library does not touch the damaged
                // header in this process.
                names.push_back(name);
                continue;
            }
            const htri_t exists = H5Oexists_by_name(m_object.Get(), name.c_str(), LinkAccess());
            H5O_info_t info{};
            // Zero means the link leads nowhere, a negative value that the library failed. A soft
            // link with 0 is dropped; a hard link with 0, a negative result, or an existing object
            // without readable info is recorded as unreadable.
            if (exists <= 0 ||
                H5Oget_info_by_name2(m_object.Get(), name.c_str(), &info, H5O_INFO_BASIC, LinkAccess()) < 0) {
                H5Eclear2(H5E_DEFAULT);
                // A dangling soft link is no fault of the file; a header that cannot be read is.
                if (exists != 0 || link.type == H5L_TYPE_HARD) {
                    // The path is kept in both lists: WalkEverything reports it from m_unreadable,
                    // while the name stays among the children so that the count and indexes
                    // include it.
                    m_unreadable.push_back(absolute);
                    names.push_back(name);
                }
                continue;
            }
            if (info.type == H5O_TYPE_GROUP || info.type == H5O_TYPE_DATASET)
                names.push_back(name);
        }
        // A link that cannot be read is no child left out: the group fails, as it is not known whole.
        if (unnamed > 0)
            throw std::runtime_error("HDF5 group " + m_absolute + " of " + m_file->GetPath() +
                                     " cannot be read: " + std::to_string(unnamed) + " of its " +
                                     std::to_string(group.nlinks) + " links cannot be read");
    }
    m_children = std::move(names);
    return *m_children;
}

// Two hard links to one object give the same address under different paths, which is what
// WalkEverything uses to recognise an object it has met.
std::uint64_t NodeImpl::Address() {
    LibraryLock lock;
    H5O_info_t info{};
    if (H5Oget_info2(m_object.Get(), &info, H5O_INFO_BASIC) < 0)
        ThrowError("Cannot read the object header of " + m_absolute);
    return static_cast<std::uint64_t>(info.addr);
}

namespace {

// Like CollectLink: an empty or overlong name, or too many of them, ends the pass with a failure,
// and AttributeNames then asks for the names one at a time.
herr_t CollectAttribute(hid_t, const char* name, const H5A_info_t*, void* data) {
    auto& names = *static_cast<std::vector<std::string>*>(data);
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > MaxNameBytes || names.size() >= MaxChildren)
        return -1;
    names.emplace_back(name, length);
    return 0;
}

} // namespace

std::vector<std::string> NodeImpl::AttributeNames() {
    LibraryLock lock;
    H5O_info_t info{};
    // The count from the object header is what the single pass is measured against. If it cannot
    // be read, there is nothing to compare with and the call throws.
    if (H5Oget_info2(m_object.Get(), &info, H5O_INFO_NUM_ATTRS) < 0)
        ThrowError("Cannot read the attributes of " + m_absolute);
    std::vector<std::string> names;
    // In one pass; where that fails, one by one, so that a damaged attribute costs only itself.
    hsize_t next = 0;
    if (H5Aiterate2(m_object.Get(), H5_INDEX_NAME, H5_ITER_INC, &next, CollectAttribute, &names) >= 0 &&
        names.size() == info.num_attrs)
        return names;
    H5Eclear2(H5E_DEFAULT);
    // The failed pass may have left some names, which the loop would otherwise add a second time.
    names.clear();
    // Attributes whose names cannot be read are skipped, so the result can be shorter than
    // num_attrs.
    for (hsize_t i = 0; i < info.num_attrs && i < MaxChildren; ++i) {
        const ssize_t length =
            H5Aget_name_by_idx(m_object.Get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
        if (length <= 0 || static_cast<std::size_t>(length) > MaxNameBytes) {
            H5Eclear2(H5E_DEFAULT);
            continue;
        }
        std::string name(static_cast<std::size_t>(length) + 1, '\0');
        if (H5Aget_name_by_idx(m_object.Get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(),
                               H5P_DEFAULT) != length) {
            H5Eclear2(H5E_DEFAULT);
            continue;
        }
        name.resize(static_cast<std::size_t>(length));
        names.push_back(std::move(name));
    }
    return names;
}

// Called for its exceptions; the dimensions and the element type are thrown away. On a group it
// does nothing.
void NodeImpl::ReadDatasetLayout() {
    if (m_kind != 1)
        return;
    LibraryLock lock;
    const std::string what = "dataset " + m_absolute;
    const Handle space(H5Dget_space(m_object.Get()));
    const Handle fileType(H5Dget_type(m_object.Get()));
    if (!space.IsValid() || !fileType.IsValid())
        ThrowError("Cannot read the layout of " + what);
    Dimensions(space.Get(), what);
    ChooseElementType(fileType.Get(), what, m_file->GetPath());
}

// A group whose links cannot be listed fails with the reason; it is not taken for an empty one.
std::uint64_t NodeImpl::GetChildCount() { return Children().size(); }

// The index follows the order of Children, so it is tied to creation or name order. A new node is
// opened at each call, and a child known to be damaged throws here and not while listing.
bool NodeImpl::GetChild(std::uint64_t index, ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const auto& names = Children();
        if (index >= names.size())
            throw std::runtime_error("Child index " + std::to_string(index) + " is out of range for " + m_absolute);
        std::vector<std::string> components = m_components;
        components.push_back(names[index]);
        *out = new NodeImpl(m_file, std::move(components));
        return true;
    });
}

// Checks kind, shape, element type and total size in that order before memory is set aside, so an
// oversized or unsupported dataset is refused without reading its data.
Core::Ptr<ZR::Interfaces::H5::IDataset> NodeImpl::ReadDataset() {
    if (m_kind != 1)
        throw std::runtime_error("HDF5 node is not a dataset: " + m_absolute);
    LibraryLock lock;
    const std::string what = "dataset " + m_absolute;
    const Handle space(H5Dget_space(m_object.Get()));
    if (!space.IsValid())
        ThrowError("Cannot read the dataspace of " + what);
    std::vector<std::uint64_t> dimensions = Dimensions(space.Get(), what);
    const Handle fileType(H5Dget_type(m_object.Get()));
    if (!fileType.IsValid())
        ThrowError("Cannot read the element type of " + what);
    ElementType element = ChooseElementType(fileType.Get(), what, m_file->GetPath());
    // The elements would be pointers into the memory of the child that reads them, which mean
    // nothing in this process.
    if (element.variableText)
        throw std::runtime_error("Datasets of variable-length texts are not read: " + what + " in HDF5 file " +
                                 m_file->GetPath());
    const std::uint64_t total = CheckedProduct(dimensions, element.size, MaxDatasetBytes, what);
    // The data is read in a child, into memory it shares with this process: a damaged chunk
    // that crashes the library, or makes it take memory without end, ends the child only.
    auto data = std::make_unique<SharedBytes>(static_cast<std::size_t>(total));
    // A dataset with a zero dimension or a null dataspace has no bytes to read, so no child is
    // started. A scalar has a total of one element and is read as usual.
    if (total > 0) {
        std::error_code sizeError;
        const std::uint64_t fileSize = std::filesystem::file_size(m_file->GetPath(), sizeError);
        // The time grows with the amount of data: 5 * ReadBytesPerSecond bytes add 5 seconds to
        // ReadSeconds.
        const int seconds = ReadSeconds + static_cast<int>(total / ReadBytesPerSecond);
        // The data itself travels through the shared memory; the pipe carries just the text of a
        // failure. An empty text means the read went through.
        const std::string problem = RunInChild(
            m_file->GetPath(), "reading " + what, {seconds, Core::MemoryBound(MaxReadMemoryBytes)}, MaxNameBytes,
            [&](int report) {
                try {
                    // If the file size could not be read, the largest 64-bit value is passed in
                    // its place.
                    ReadCheckedElements(m_object.Get(), element.nativeType, dimensions,
                                        sizeError ? std::numeric_limits<std::uint64_t>::max() : fileSize, data->Data());
                } catch (const std::exception& e) {
                    // An exception cannot cross from the child to this process, so its text is
                    // sent and thrown again below as part of a new message.
                    WriteAll(report, e.what());
                } catch (...) {
                    // The text must not be empty, because an empty report is taken as success.
                    WriteAll(report, "its data cannot be read");
                }
            });
        if (!problem.empty())
            throw std::runtime_error("HDF5 file " + std::string(m_file->GetPath()) + " is damaged: reading " + what +
                                     ": " + problem);
    }
    // The dataset takes over the shared memory and the dimensions, and holds a Ptr to this node.
    return Core::Ptr<ZR::Interfaces::H5::IDataset>::Adopt(new DatasetImpl(
        Core::Ptr<NodeImpl>(this), std::move(dimensions), element.size, element.valueType, std::move(data)));
}

bool NodeImpl::AsDataset(ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = ReadDataset().Detach();
        return true;
    });
}

// A null name or a library error gives false, the same answer as for a missing attribute.
bool NodeImpl::HasAttribute(const char* name) {
    if (name == nullptr)
        return false;
    LibraryLock lock;
    const htri_t exists = H5Aexists(m_object.Get(), name);
    if (exists < 0)
        H5Eclear2(H5E_DEFAULT);
    return exists > 0;
}

// One number keeps its type in the variant; several numbers become one text such as "1, 2, 3";
// texts are joined in the same way; no elements give an empty text. The caller's value is written
// as the last step, so a failure before that leaves it as it was.
bool NodeImpl::ReadAttribute(const char* name, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        ::Data::Variant result;
        {
            LibraryLock lock;
            const std::string what = "attribute " + std::string(name) + " of " + m_absolute;
            // Asked first so that a missing attribute has its own message, apart from one that
            // exists but cannot be opened.
            if (H5Aexists(m_object.Get(), name) <= 0) {
                H5Eclear2(H5E_DEFAULT);
                throw std::runtime_error("HDF5 attribute not found: " + std::string(name) + " of " + m_absolute);
            }
            const Handle attribute(H5Aopen(m_object.Get(), name, H5P_DEFAULT));
            if (!attribute.IsValid())
                ThrowError("Cannot open " + what);
            const Handle space(H5Aget_space(attribute.Get()));
            const Handle fileType(H5Aget_type(attribute.Get()));
            if (!space.IsValid() || !fileType.IsValid())
                ThrowError("Cannot read the type of " + what);
            const std::vector<std::uint64_t> dimensions = Dimensions(space.Get(), what);
            ElementType element = ChooseElementType(fileType.Get(), what, m_file->GetPath());
            const std::uint64_t total = CheckedProduct(dimensions, element.size, MaxAttributeBytes, what);
            // total is a multiple of the element size, so this gives back the number of elements:
            // 1 for a scalar, 0 for a null dataspace.
            const std::uint64_t count = element.size == 0 ? 0 : total / element.size;
            // At least one byte, so that data() points to real storage even for an attribute
            // without elements.
            std::vector<unsigned char> buffer(std::max<std::uint64_t>(total, 1));
            if (count > 0 && H5Aread(attribute.Get(), element.nativeType, buffer.data()) < 0)
                ThrowError("Cannot read " + what);
            std::vector<std::string> texts;
            if (element.valueType == ValueType::String) {
                if (element.variableText) {
                    // The size check above covered just the pointers: 10 texts count as 80 bytes
                    // where a pointer has 8. The lengths of the texts themselves are added up
                    // here.
                    std::uint64_t length = 0;
                    for (std::uint64_t i = 0; i < count; ++i) {
                        char* text = nullptr;
                        std::memcpy(&text, buffer.data() + i * sizeof(char*), sizeof text);
                        // A null pointer, which the library may give for a text that was not
                        // written, is read as an empty text.
                        const std::string piece = text == nullptr ? std::string() : std::string(text);
                        length += piece.size();
                        // Past the limit nothing more is copied into texts, but the loop goes on.
                        // The throw waits until the library's memory has been given back below.
                        texts.push_back(length <= MaxAttributeBytes ? piece : std::string());
                    }
                    // The library allocated each text during H5Aread. They are freed with the same
                    // type and dataspace, after the copies were made; with no elements there was
                    // no read and nothing to free.
                    if (count > 0)
                        H5Dvlen_reclaim(element.nativeType, space.Get(), H5P_DEFAULT, buffer.data());
                    if (length > MaxAttributeBytes)
                        throw std::runtime_error(what + " is larger than the limit of " +
                                                 std::to_string(MaxAttributeBytes) + " bytes");
                } else {
                    for (std::uint64_t i = 0; i < count; ++i)
                        texts.push_back(FixedText(reinterpret_cast<const char*>(buffer.data() + i * element.size),
                                                  element.size, element.padding));
                }
                result = ::Data::Variant::FromString(JoinTexts(texts));
            } else if (count == 1) {
                const unsigned char* bytes = buffer.data();
                // The argument serves to pick the type and is overwritten. memcpy is used because
                // the byte buffer promises no alignment for wider types.
                auto read = [bytes](auto sample) {
                    std::memcpy(&sample, bytes, sizeof sample);
                    return sample;
                };
                // ChooseElementType yields no other numeric type than those listed and Double, so
                // default means Double.
                switch (element.valueType) {
                case ValueType::SByte: result = ::Data::Variant(read(std::int8_t{})); break;
                case ValueType::Byte: result = ::Data::Variant(read(std::uint8_t{})); break;
                case ValueType::Int16: result = ::Data::Variant(read(std::int16_t{})); break;
                case ValueType::UInt16: result = ::Data::Variant(read(std::uint16_t{})); break;
                case ValueType::Int32: result = ::Data::Variant(read(std::int32_t{})); break;
                case ValueType::UInt32: result = ::Data::Variant(read(std::uint32_t{})); break;
                case ValueType::Int64: result = ::Data::Variant(read(std::int64_t{})); break;
                case ValueType::UInt64: result = ::Data::Variant(read(std::uint64_t{})); break;
                case ValueType::Float: result = ::Data::Variant(read(float{})); break;
                default: result = ::Data::Variant(read(double{})); break;
                }
            } else {
                // Elements lie element.size bytes apart. For the 16-bit values 1 and -2, i = 1
                // reads at offset 2 and the result is "1, -2".
                for (std::uint64_t i = 0; i < count; ++i) {
                    const unsigned char* bytes = buffer.data() + i * element.size;
                    auto read = [bytes](auto sample) {
                        std::memcpy(&sample, bytes, sizeof sample);
                        return sample;
                    };
                    switch (element.valueType) {
                    case ValueType::SByte: texts.push_back(IntegerText(read(std::int8_t{}))); break;
                    case ValueType::Byte: texts.push_back(IntegerText(read(std::uint8_t{}))); break;
                    case ValueType::Int16: texts.push_back(IntegerText(read(std::int16_t{}))); break;
                    case ValueType::UInt16: texts.push_back(IntegerText(read(std::uint16_t{}))); break;
                    case ValueType::Int32: texts.push_back(IntegerText(read(std::int32_t{}))); break;
                    case ValueType::UInt32: texts.push_back(IntegerText(read(std::uint32_t{}))); break;
                    case ValueType::Int64: texts.push_back(IntegerText(read(std::int64_t{}))); break;
                    case ValueType::UInt64: texts.push_back(IntegerText(read(std::uint64_t{}))); break;
                    // The float is widened to double before printing, so 0.1f appears as
                    // 0.10000000149011612 and not as 0.1.
                    case ValueType::Float: texts.push_back(NumberText(read(float{}))); break;
                    default: texts.push_back(NumberText(read(double{}))); break;
                    }
                }
                result = ::Data::Variant::FromString(JoinTexts(texts));
            }
        }
        // Done after the inner block, so the library lock is free again when the caller's variant
        // is filled.
        result.CopyTo(value);
        return true;
    });
}

// ---- dataset

DatasetImpl::DatasetImpl(Core::Ptr<NodeImpl> node, std::vector<std::uint64_t> dimensions, std::uint64_t elementSize,
                         ValueType type, std::unique_ptr<SharedBytes> data)
    : m_node(std::move(node)), m_dimensions(std::move(dimensions)), m_elementSize(elementSize), m_type(type),
      m_data(std::move(data)) {}

// An index outside the rank gives 0 and no error. A scalar has no dimensions, so even index 0
// gives 0, although its element count is 1.
std::uint64_t DatasetImpl::GetDimension(std::int32_t index, std::int32_t /*reserved*/) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_dimensions.size())
        return 0;
    return m_dimensions[static_cast<std::size_t>(index)];
}

std::uint64_t DatasetImpl::GetElementCount() const {
    // Starts at 1 so that a scalar counts as one element, while {0}, used for a null dataspace,
    // gives 0. ReadDataset has already held the same product, times the element size, to
    // MaxDatasetBytes.
    std::uint64_t count = 1;
    for (const std::uint64_t size : m_dimensions)
        count *= size;
    return count;
}

} // namespace ZR::Data::H5::impl
