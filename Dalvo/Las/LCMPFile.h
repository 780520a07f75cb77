#pragma once

#include "CLasFile.h"
#include "CLcmpCodec.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Reader of LCMP archives: the directory at the end of the file and the
// unpacking of one member into an ordinary LAS file.
class LCMPFile {
public:
    static constexpr std::uint32_t Magic = 0x4A3B2C1D;
    static constexpr std::size_t EntrySize = 268;
    static constexpr std::size_t MaxOutputPath = 1023;

    // One directory entry as stored.
    struct Entry {
        std::uint32_t offset = 0;
        std::array<std::uint8_t, 8> reserved{};
        std::array<char, 256> name{};
        // The name up to its terminating zero.
        std::string Name() const;
    };

    LCMPFile();
    virtual ~LCMPFile();
    LCMPFile(const LCMPFile&) = delete;
    LCMPFile& operator=(const LCMPFile&) = delete;

    // False for an empty archive; "Wrong file format!" when the magic number differs.
    bool CheckMagic(CLcmpArchive& archive);
    // The count in the archive's last four bytes (kept as it was for an empty archive).
    std::int32_t ReadEntryCount(CLcmpArchive& archive);
    // Reads the directory the count announces; "Cannot read LCMPFile file headers"
    // when the count or the directory does not fit the archive.
    void ReadDirectory(CLcmpArchive& archive);
    // Unpacks the member named exactly member into outputFolder (a plain file name
    // beneath it, written under a temporary name and renamed when complete).
    void Extract(const std::string& member, const std::string& archivePath, const std::string& outputFolder);
    // The same from an archive already open.
    void Extract(const std::string& member, CLcmpArchive& archive, const std::string& outputFolder);
    void Close() noexcept;

    int GetProgressPercent() const noexcept { return m_codec.GetProgressPercent(); }
    double GetCompressionRatioPercent() const noexcept { return m_codec.GetCompressionRatio() * 100.0; }

    const std::vector<Entry>& GetDirectory() const noexcept { return m_directory; }
    std::int32_t GetEntryCount() const noexcept { return m_count; }
    std::vector<std::string> GetMemberNames() const;
    CLcmpCodec& GetCodec() noexcept { return m_codec; }
    const CLasFile& GetOutputFile() const noexcept { return m_output; }

    // True for a name that is a plain file name: not empty, no '/', '\\', NUL or "..".
    static bool IsPlainName(const std::string& name) noexcept;

private:
    std::vector<Entry> m_directory;
    std::int32_t m_count = 0;
    std::string m_outputPath;
    CLcmpCodec m_codec;
    CLasFile m_output;
    std::int32_t m_found = -1;
    std::uint32_t m_progress = 0;
};
