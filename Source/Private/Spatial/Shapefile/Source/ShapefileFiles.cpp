/*
 * Gives shapelib its file access through buffered C streams, and holds the helpers for record
 * counts, paths, rings and null values. The hooks report failures through a thread-local pointer
 * that a HookScope sets and restores; on a thread without a scope a failure is not recorded. A
 * caller therefore opens a scope first, then its files with MakeHooks, and closes the files before
 * the scope ends, so that failures on closing are recorded too.
 */
#include "ShapefileFiles.h"

#include <Geometry/RingArea.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

namespace ZR::Spatial::Shape::Backends::impl::shapefile {

namespace {

// ---------------------------------------------------------------- file hooks

thread_local HookState* t_hookState = nullptr;

void HookFailure(const std::string& message) {
    // The first failure is kept, as later ones may only follow from it. The state has to be
    // cleared before another one can be recorded.
    if (t_hookState != nullptr && !t_hookState->Failed) {
        t_hookState->Failed = true;
        t_hookState->Message = message;
    }
}

// An open file with its position, so that the seek before every record, which is
// most often to where the file already stands, costs no flush and no system call.
struct HookFile {
    FILE* Stream = nullptr;
    std::uint64_t Position = 0;
    // Lent to the stream by setvbuf, so it must live until fclose has returned.
    std::vector<char> Buffer;
    // 1 after a read, 2 after a write: C wants a positioning call between the two.
    int Last = 0;
};

HookFile* AsFile(SAFile file) { return reinterpret_cast<HookFile*>(file); }

constexpr std::size_t HookBufferSize = 64 * 1024;

SAFile HookOpen(const char* name, const char* access) {
    FILE* stream = std::fopen(name, access);
    if (stream == nullptr)
        return nullptr;
    auto* file = new HookFile{stream, 0, std::vector<char>(HookBufferSize)};
    std::setvbuf(stream, file->Buffer.data(), _IOFBF, file->Buffer.size());
    return reinterpret_cast<SAFile>(file);
}

SAOffset HookRead(void* buffer, SAOffset size, SAOffset count, SAFile handle) {
    if (buffer == nullptr || size == 0 || count == 0)
        return 0;
    HookFile* file = AsFile(handle);
    // The flush sends pending bytes out and is what C asks for between a write and a read.
    if (file->Last == 2)
        std::fflush(file->Stream);
    file->Last = 1;
    const SAOffset read = std::fread(buffer, size, count, file->Stream);
    // A full read moves the position by a known amount. After a short one, at the end of the file
    // or on an error, the stream itself is asked.
    if (read == count)
        file->Position += size * count;
    else
        file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    return read;
}

SAOffset HookWrite(void* buffer, SAOffset size, SAOffset count, SAFile handle) {
    if (buffer == nullptr || size == 0 || count == 0)
        return 0;
    HookFile* file = AsFile(handle);
    // A seek by 0 bytes keeps the place and satisfies C's rule for a write after a read.
    if (file->Last == 1)
        ::fseeko(file->Stream, 0, SEEK_CUR);
    file->Last = 2;
    const SAOffset written = std::fwrite(buffer, size, count, file->Stream);
    if (written != count) {
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
        file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    } else {
        file->Position += size * count;
    }
    return written;
}

SAOffset HookSeek(SAFile handle, SAOffset offset, int whence) {
    HookFile* file = AsFile(handle);
    // Last stays as it is here, so that the next read or write still notices a change of
    // direction. A real seek sets it to 0, being itself the positioning call.
    if (whence == SEEK_SET && offset == file->Position)
        return 0;
    const int result = ::fseeko(file->Stream, static_cast<off_t>(offset), whence);
    file->Last = 0;
    file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    return static_cast<SAOffset>(result);
}

SAOffset HookTell(SAFile handle) { return static_cast<SAOffset>(AsFile(handle)->Position); }

int HookFlush(SAFile handle) {
    const int result = std::fflush(AsFile(handle)->Stream);
    if (result != 0)
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    return result;
}

int HookClose(SAFile handle) {
    // The unique_ptr frees the HookFile when the method returns, after fclose, which may still
    // write out the buffer that the HookFile holds.
    std::unique_ptr<HookFile> file(AsFile(handle));
    FILE* stream = file->Stream;
    // Files of a save reach the disk before they are renamed over the target.
    if (t_hookState != nullptr && t_hookState->Sync) {
        // fflush hands the stream's buffer to the system; only then can fsync bring those bytes to
        // the disk.
        if (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0)
            HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    }
    const int result = std::fclose(stream);
    if (result != 0)
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    return result;
}

int HookRemove(const char* name) { return std::remove(name); }

void HookError(const char* message) {
    const char* function = t_hookState != nullptr ? t_hookState->Function : LoadFunction;
    Log(Platform::Logger::LevelError, function, __LINE__, "%s", message != nullptr ? message : "");
    HookFailure(message != nullptr ? message : "shapelib error");
}

// The size of a file shapelib has open through the hooks, or -1.
std::int64_t OpenFileSize(SAFile handle) {
    struct stat info {};
    if (handle == nullptr || ::fstat(::fileno(AsFile(handle)->Stream), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace

double HookAtof(const char* text) {
    // from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand. A text
    // without a number, or with one out of range, gives 0.0; what follows the number is ignored,
    // so "12.5x" gives 12.5.
    double value = 0.0;
    if (text == nullptr)
        return value;
    while (*text == ' ')
        ++text;
    if (*text == '+')
        ++text;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

SAHooks MakeHooks() {
    SAHooks hooks{};
    // The defaults go in first, so that a hook not replaced below keeps shapelib's own function.
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = HookOpen;
    hooks.FRead = HookRead;
    hooks.FWrite = HookWrite;
    hooks.FSeek = HookSeek;
    hooks.FTell = HookTell;
    hooks.FFlush = HookFlush;
    hooks.FClose = HookClose;
    hooks.Remove = HookRemove;
    hooks.Error = HookError;
    hooks.Atof = HookAtof;
    return hooks;
}

// Scopes nest: each puts back the state it found, so they must end in reverse order, on the thread
// that made them.
HookScope::HookScope(HookState& state) : m_previous(t_hookState) { t_hookState = &state; }
HookScope::~HookScope() { t_hookState = m_previous; }

std::uint64_t DbfRecordsInFile(const DBFInfo& dbf) {
    const auto claimed = static_cast<std::uint64_t>(std::max(dbf.nRecords, 0));
    const std::int64_t size = OpenFileSize(dbf.fp);
    if (size < 0 || dbf.nRecordLength <= 0)
        return claimed;
    // With a header of 65 bytes, records of 10 bytes and a file of 100 bytes, the body has 35
    // bytes and so 3 whole records, even if the header claims 5. When the size cannot be had, the
    // claim stands.
    const std::int64_t body = size - dbf.nHeaderLength;
    return std::min(claimed, static_cast<std::uint64_t>(std::max<std::int64_t>(body, 0) / dbf.nRecordLength));
}

std::uint64_t LayerRecordCount(const SHPInfo& shp, const DBFInfo* dbf) {
    const auto entries = static_cast<std::size_t>(std::max(shp.nRecords, 0));
    // Offsets that rise (as every writer lays the records out) repeat none.
    std::size_t rising = entries > 0 ? 1 : 0;
    while (rising < entries && shp.panRecOffset[rising] > shp.panRecOffset[rising - 1])
        ++rising;
    if (rising == entries)
        return dbf == nullptr
                   ? entries
                   : std::min<std::uint64_t>(entries, static_cast<std::uint64_t>(std::max(dbf->nRecords, 0)));
    // Offsets 100, 200, 100, 300 end the rising run after 2 entries and come here. The third is
    // already in the set, so the count is 2 and the fourth entry is not looked at.
    std::unordered_set<unsigned int> offsets;
    offsets.reserve(entries);
    std::uint64_t distinct = 0;
    while (distinct < entries && offsets.insert(shp.panRecOffset[distinct]).second)
        ++distinct;
    if (dbf == nullptr)
        return distinct;
    return std::min(distinct, static_cast<std::uint64_t>(std::max(dbf->nRecords, 0)));
}

// ---------------------------------------------------------------- paths

std::string WithExtension(const std::string& path, const char* extension) {
    fs::path result(path);
    result.replace_extension(extension);
    return result.string();
}

std::string FileStem(const std::string& path) { return fs::path(path).stem().string(); }

bool PathExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    // Only a missing path counts as absent. If a refused query did too, OpenFiles would take a
    // table that is there for a missing one and the shapes would load without values.
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", fs::path(path), error);
    return fs::exists(status);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // No value means that the file could not be opened or read; an empty file gives an empty text
    // instead.
    if (stream.bad())
        return std::nullopt;
    return text;
}

// ---------------------------------------------------------------- rings and values

double SignedArea(const Point* points, std::size_t count) { return Geometry::TwiceSignedRingArea(points, count) / 2.0; }

void MarkHolesByOrientation(std::vector<ShapePart>& parts) {
    bool outerSeen = false;
    for (ShapePart& part : parts) {
        // Too few points make no ring: the part keeps the mark it has and does not count as the
        // outer ring.
        if (part.Points.size() < 3)
            continue;
        // The first ring is an outer one whichever way it turns, and so is a ring of zero area.
        // Signed areas of -100, 4 and -50 give the marks 0, 1, 0.
        const bool hole = outerSeen && SignedArea(part.Points.data(), part.Points.size()) > 0.0;
        part.MarkHole(hole ? 1 : 0);
        outerSeen = outerSeen || !hole;
    }
}

bool IsNull(const ::Data::Variant& value) {
    const ValueType type = value.GetType();
    return type == ValueType::Null || type == ValueType::Unknown || type == ValueType::Invalid;
}

} // namespace ZR::Spatial::Shape::Backends::impl::shapefile
