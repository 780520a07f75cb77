#pragma once

#include "CBoundingBox.h"
#include "CLasFile.h"

class LCMPFile;

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the view shows: the open LAS files, which are visible, their common box,
// the point total and density, the sampling step, the visible classes, and the
// working copies the files were copied to.
class CLoadedFiles {
public:
    explicit CLoadedFiles(std::uint32_t fileCount);
    // A model for one LCMP archive: one empty file, no member chosen yet.
    explicit CLoadedFiles(const std::string& archivePath);
    ~CLoadedFiles();
    CLoadedFiles(const CLoadedFiles&) = delete;
    CLoadedFiles& operator=(const CLoadedFiles&) = delete;

    // Points per unit of area of the files' extents (GetExtent, in double); of the box without files.
    float GetDensity() const;
    void ResetViewTarget();
    bool IsClassVisible(std::uint32_t classCode) const;
    void ToggleClass(std::uint32_t classCode);
    bool AllHaveColor() const;
    bool AllHaveWaveform() const;
    // Copies every file into folder and points it at its copy. A copy never
    // replaces an existing file: a name already taken gets a number before its
    // extension (a.las, a_1.las, ...).
    void CopyToFolder(const std::string& folder);

    // The archive's member names in directory order, with their count; 0 and no
    // names without an archive or when it cannot be read (the reason is logged).
    // When none can be listed, problem (when given) says why.
    std::int32_t ListArchiveMembers(std::vector<std::string>& names, std::string* problem = nullptr) const;
    // Unpacks member index of the archive into folder with reader (whose progress
    // another thread may poll) and loads its header as file 0: the chosen member
    // becomes 34000 + index, the unpacked file the one working copy. Setting
    // cancel stops the decoding after its current stream. On failure or
    // cancellation the chosen member returns to 0, the working copy is deleted
    // and the LASException propagates.
    void OpenArchiveMember(std::int32_t index, const std::string& folder, LCMPFile& reader,
                           const std::atomic<bool>* cancel = nullptr);

    std::uint32_t GetFileCount() const { return m_fileCount; }
    CLasFile& GetFile(std::uint32_t index) { return m_files.at(index); }
    const CLasFile& GetFile(std::uint32_t index) const { return m_files.at(index); }
    bool IsFileVisible(std::uint32_t index) const { return m_visible.at(index) != 0; }
    void SetFileVisible(std::uint32_t index, bool visible) { m_visible.at(index) = visible ? 1 : 0; }
    CBoundingBox& BoundingBox() { return m_boundingBox; }
    const CBoundingBox& BoundingBox() const { return m_boundingBox; }
    std::uint32_t GetTotalPoints() const { return m_totalPoints; }
    void SetTotalPoints(std::uint32_t total) { m_totalPoints = total; }
    std::uint32_t GetSamplingStep() const { return m_samplingStep; }
    void SetSamplingStep(std::uint32_t step) { m_samplingStep = step; }
    const float* GetViewTarget() const { return m_viewTarget; }
    // The box less the view target in x and y, taken in double from the files' points where
    // read, else their headers (the box's floats where no header is held): the box of what the
    // view holds.
    CBoundingBox GetViewBox() const;
    std::uint32_t GetClassMask() const { return m_classMask; }
    // Paths of the working copies the files point at (empty before CopyToFolder).
    const std::vector<std::string>& GetWorkingCopies() const { return m_workingCopies; }
    // Where a file came from before it was copied to its working copy (Save writes there);
    // without a working copy, its current path.
    std::string GetHomePath(std::uint32_t index) const;
    void SetHomePath(std::uint32_t index, std::string path);
    // Names files the model did not make (and so never deletes) as its working copies.
    void SetWorkingCopies(std::vector<std::string> paths) { m_workingCopies = std::move(paths); }
    const std::optional<std::string>& GetArchivePath() const { return m_archivePath; }
    std::int32_t GetChosenMember() const { return m_chosenMember; }
    void SetChosenMember(std::int32_t member) { m_chosenMember = member; }

    // The command number under which archive member index is chosen.
    static constexpr std::int32_t FirstMemberCommand = 34000;

private:
    std::uint32_t m_fileCount;
    std::vector<CLasFile> m_files;
    std::vector<std::uint8_t> m_visible;
    CBoundingBox m_boundingBox;
    std::uint32_t m_totalPoints = 0;
    std::uint32_t m_samplingStep = 1;
    float m_viewTarget[3] = {0, 0, 0};
    std::uint32_t m_classMask = 0xFFFFFFFFu;
    std::vector<std::string> m_workingCopies;
    std::vector<std::string> m_homePaths;
    std::optional<std::string> m_archivePath;
    std::int32_t m_chosenMember = 0;
    // Every file this model created, deleted when it is destroyed.
    std::vector<std::string> m_madeCopies;
};
