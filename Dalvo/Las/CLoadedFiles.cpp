/*
 * Keeps the state of a set of point files and answers questions about the set as a whole: point
 * density, a view box, class visibility, and whether every file carries colour or waveform data.
 * It is built either for a number of files or for one archive, whose single file slot is filled by
 * OpenArchiveMember. CopyToFolder and OpenArchiveMember put working files on disk and note them in
 * m_madeCopies, which the destructor deletes. The path a file had before it was copied survives as
 * its home path.
 */
#include "CLoadedFiles.h"

#include "CLASReader.h"
#include "LASException.h"
#include "LCMPFile.h"
#include <Common/PosixFile.h>

#include <filesystem>
#include <stdexcept>

namespace {

// False when the file has no header, so one slot without a header makes AllHaveColor and
// AllHaveWaveform false.
bool FormatIn(const CLasFile& file, std::initializer_list<int> formats) {
    const std::uint8_t* header = file.GetHeader();
    if (header == nullptr)
        return false;
    for (int format : formats)
        if (header[CLasFile::PointDataFormat] == format)
            return true;
    return false;
}

// Creates a new empty file in folder for name (name, then stem_1.ext, stem_2.ext, ...),
// never opening one that exists; returns its path.
std::string CreateUniqueFile(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path base(name);
    const std::string stem = base.stem().string();
    const std::string extension = base.extension().string();
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path candidate =
            folder / (attempt == 0 ? name : stem + "_" + std::to_string(attempt) + extension);
        // O_EXCL tests for the name and takes it in one step, so two processes cannot both get it.
        // For "a.las" the names tried are a.las, a_1.las, a_2.las and so on.
        Dalvo::PosixFile file(candidate.string(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (file.IsOpen())
            return candidate.string();
        // Only a name already taken is worth another try; other errors, such as a missing folder,
        // would recur with each name.
        if (errno != EEXIST || attempt == 100000)
            throw LASException("CLASReader::CopyFile - File could not be open.");
    }
}

} // namespace

CLoadedFiles::CLoadedFiles(std::uint32_t fileCount)
    : m_fileCount(fileCount), m_files(fileCount), m_visible(fileCount, 1) {}

CLoadedFiles::CLoadedFiles(const std::string& archivePath) : CLoadedFiles(1u) { m_archivePath = archivePath; }

CLoadedFiles::~CLoadedFiles() {
    // Only the copies this model made are deleted, never a file it merely names.
    for (const std::string& copy : m_madeCopies) {
        // With an error_code, remove reports failure without throwing, which a destructor must not
        // do; a copy already gone is passed over.
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
}

// Points per unit of x-y area of the one box around all files, so gaps between files count as
// area. For example, 1,000,000 points in files spanning x 0 to 100 and 100 to 200, both y 0 to
// 100, give 1,000,000 / 20,000 = 50.
float CLoadedFiles::GetDensity() const {
    // The files' extents in double: a float box at 1e9 holds only tens of metres.
    std::optional<LASExtent> all;
    for (const CLasFile& file : m_files) {
        if (file.GetHeader() == nullptr)
            continue;
        const LASExtent extent = file.GetExtent();
        if (!all) {
            all = extent;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            all->min[a] = std::min(all->min[a], extent.min[a]);
            all->max[a] = std::max(all->max[a], extent.max[a]);
        }
    }
    const double total = static_cast<double>(m_totalPoints);
    if (all)
        return static_cast<float>(total / ((all->max[1] - all->min[1]) * (all->max[0] - all->min[0])));
    // Reached only when no file has a header; the model's own box then stands in.
    return static_cast<float>(total) /
           ((m_boundingBox.maxY - m_boundingBox.minY) * (m_boundingBox.maxX - m_boundingBox.minX));
}

void CLoadedFiles::ResetViewTarget() {
    m_viewTarget[0] = m_boundingBox.centerX;
    m_viewTarget[1] = m_boundingBox.centerY;
    m_viewTarget[2] = 0;
}

// The union of the files' boxes relative to the view target. The target's z is passed as 0, so
// heights stay unshifted; the fallback below likewise shifts x and y only.
CBoundingBox CLoadedFiles::GetViewBox() const {
    const float target[3] = {m_viewTarget[0], m_viewTarget[1], 0};
    std::optional<CBoundingBox> all;
    for (const CLasFile& file : m_files) {
        if (file.GetHeader() == nullptr)
            continue;
        const CBoundingBox box = file.GetExtentBox(target);
        if (!all) {
            all = box;
            continue;
        }
        all = CBoundingBox(std::min(all->minX, box.minX), std::min(all->minY, box.minY), std::min(all->minZ, box.minZ),
                           std::max(all->maxX, box.maxX), std::max(all->maxY, box.maxY), std::max(all->maxZ, box.maxZ));
    }
    if (all)
        return *all;
    const CBoundingBox& b = m_boundingBox;
    return CBoundingBox(b.minX - target[0], b.minY - target[1], b.minZ, b.maxX - target[0], b.maxY - target[1], b.maxZ);
}

// One mask bit per class code modulo 32, so codes 2 and 34 share bit 2 and are shown or hidden
// together.
bool CLoadedFiles::IsClassVisible(std::uint32_t classCode) const { return (m_classMask >> (classCode % 32)) & 1u; }

void CLoadedFiles::ToggleClass(std::uint32_t classCode) { m_classMask ^= 1u << (classCode % 32); }

bool CLoadedFiles::AllHaveColor() const {
    if (m_archivePath && m_chosenMember == 0)
        return false;
    for (const CLasFile& file : m_files)
        if (!FormatIn(file, {2, 3, 5}))
            return false;
    return true;
}

bool CLoadedFiles::AllHaveWaveform() const {
    if (m_archivePath && m_chosenMember == 0)
        return false;
    for (const CLasFile& file : m_files)
        if (!FormatIn(file, {4, 5}))
            return false;
    return true;
}

void CLoadedFiles::CopyToFolder(const std::string& folder) {
    m_workingCopies.clear();
    for (CLasFile& file : m_files) {
        // The source is opened first, so a missing one leaves no empty copy behind.
        if (!Dalvo::PosixFile(file.GetFilePath(), O_RDONLY).IsOpen())
            throw LASException("CLASReader::CopyFile - File could not be open.");
        std::string target = CreateUniqueFile(folder, file.GetFileName());
        // Noted before the copying starts, so that the destructor also removes a file left partly
        // written when CopyFile throws.
        m_madeCopies.push_back(target);
        CLASReader::CopyFile(file.GetFilePath(), target);
        const std::uint32_t index = static_cast<std::uint32_t>(&file - m_files.data());
        // Must come before SetFileName, because GetHomePath falls back to the file's current path.
        // On a second CopyToFolder the recorded path is returned and stored again, so the first
        // origin is kept rather than the earlier copy.
        SetHomePath(index, GetHomePath(index));
        file.SetFileName(target);
        m_workingCopies.push_back(target);
    }
}

// An empty entry counts as not set, so files that were never copied report their current path.
std::string CLoadedFiles::GetHomePath(std::uint32_t index) const {
    if (index < m_homePaths.size() && !m_homePaths[index].empty())
        return m_homePaths[index];
    return GetFile(index).GetFilePath();
}

void CLoadedFiles::SetHomePath(std::uint32_t index, std::string path) {
    if (index >= m_fileCount)
        throw std::out_of_range("invalid vector subscript");
    // The list is sized on first use; until then GetHomePath's bounds check covers the missing
    // entries.
    if (m_homePaths.size() < m_fileCount)
        m_homePaths.resize(m_fileCount);
    m_homePaths[index] = std::move(path);
}

// Returns the number of members, or 0 with names empty and the reason in problem, if given. On
// success problem is left untouched. Only LASException is turned into a reason; other exceptions
// reach the caller.
std::int32_t CLoadedFiles::ListArchiveMembers(std::vector<std::string>& names, std::string* problem) const {
    names.clear();
    const auto refuse = [problem](const char* reason) {
        if (problem != nullptr)
            *problem = reason;
        return 0;
    };
    if (!m_archivePath)
        return refuse("no archive is open");
    CLcmpArchive archive(*m_archivePath);
    if (!archive.IsOpen()) {
        LogException(LASException("Error opening file!"));
        return refuse("Error opening file!");
    }
    if (archive.Size() == 0)
        return refuse("the file is empty");
    LCMPFile reader;
    try {
        if (reader.ReadEntryCount(archive) <= 0)
            return refuse("the archive holds no members");
        reader.ReadDirectory(archive);
    } catch (const LASException& exception) {
        LogException(exception);
        return refuse(exception.what());
    }
    names = reader.GetMemberNames();
    return static_cast<std::int32_t>(names.size());
}

// Extracts one member into folder and loads it into the first file slot. The first check throws
// before anything is changed; a later failure leaves no member chosen and an empty slot, even if
// another member was open before.
void CLoadedFiles::OpenArchiveMember(std::int32_t index, const std::string& folder, LCMPFile& reader,
                                     const std::atomic<bool>* cancel) {
    if (!m_archivePath || m_files.empty() || !CLcmpArchive(*m_archivePath).IsOpen())
        throw LASException("Error opening archive!");
    m_chosenMember = FirstMemberCommand + index;
    bool made = false;
    CLcmpCodec& codec = reader.GetCodec();
    try {
        std::vector<std::string> names;
        const std::int32_t count = ListArchiveMembers(names);
        // A listing that fails returns 0, so every index is then refused here as well.
        if (index < 0 || index >= count)
            throw LASException("LAS file not found in archive!");
        const std::string& name = names[static_cast<std::size_t>(index)];
        std::string target = folder;
        if (target.empty() || target.back() != '/')
            target += '/';
        target += name;
        m_workingCopies.assign(1, target);
        if (cancel != nullptr)
            codec.SetStreamObserver([cancel](int) {
                // Relaxed order is enough, as the flag guards no other data. The exception thrown
                // here ends the extraction and runs the clean-up below.
                if (cancel->load(std::memory_order_relaxed))
                    throw LASException("Decompression aborted");
            });
        reader.Extract(name, *m_archivePath, folder);
        // The codec belongs to the caller's reader and may outlive the cancel flag, so the
        // observer holding that pointer is removed on success and on failure.
        codec.SetStreamObserver(nullptr);
        // The member is written under a temporary name and renamed only when
        // complete, so the path is this model's own only from here on.
        made = true;
        m_madeCopies.push_back(target);
        CLasFile& file = m_files.front();
        file.LoadHeader(target);
        m_totalPoints = file.GetPointCount();
        m_boundingBox = file.GetBoundingBox();
    } catch (...) {
        codec.SetStreamObserver(nullptr);
        m_chosenMember = 0;
        // Before the extraction has finished, a file at the target path may be someone else's and
        // is left alone. Afterwards, as when LoadHeader throws, the file is deleted and its entry
        // dropped, so the destructor does not try it again.
        if (made) {
            std::error_code ignored;
            std::filesystem::remove(m_madeCopies.back(), ignored);
            m_madeCopies.pop_back();
        }
        m_workingCopies.clear();
        m_files.front() = CLasFile();
        throw;
    }
}
