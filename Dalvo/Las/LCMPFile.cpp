#include "LCMPFile.h"

#include "LASException.h"

#include <Core/ReplaceFile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const HeadersError = "Cannot read LCMPFile file headers";

} // namespace

std::string LCMPFile::Entry::Name() const {
    std::size_t length = 0;
    while (length < name.size() && name[length] != '\0')
        ++length;
    return std::string(name.data(), length);
}

LCMPFile::LCMPFile() = default;
LCMPFile::~LCMPFile() = default;

bool LCMPFile::IsPlainName(const std::string& name) noexcept {
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool LCMPFile::CheckMagic(CLcmpArchive& archive) {
    if (archive.Size() == 0)
        return false;
    std::uint8_t bytes[4];
    archive.Seek(0, "Wrong file format!");
    archive.ReadExact(bytes, 4, "Wrong file format!");
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes, 4);
    if (magic != Magic)
        throw LASException("Wrong file format!");
    return true;
}

std::int32_t LCMPFile::ReadEntryCount(CLcmpArchive& archive) {
    if (!CheckMagic(archive)) {
        archive.Close();
        return m_count;
    }
    std::uint8_t bytes[4];
    if (archive.Size() < 8)
        throw LASException(HeadersError);
    archive.Seek(archive.Size() - 4, HeadersError);
    archive.ReadExact(bytes, 4, HeadersError);
    std::memcpy(&m_count, bytes, 4);
    return m_count;
}

void LCMPFile::ReadDirectory(CLcmpArchive& archive) {
    m_directory.clear();
    ReadEntryCount(archive);
    // Magic, directory and count must fit the archive before anything is allocated.
    if (m_count < 0 || 8 + EntrySize * static_cast<std::uint64_t>(m_count) > archive.Size())
        throw LASException(HeadersError);
    const std::uint64_t directoryStart = archive.Size() - 4 - EntrySize * static_cast<std::uint64_t>(m_count);
    archive.Seek(directoryStart, HeadersError);
    std::vector<std::uint8_t> bytes(EntrySize * static_cast<std::size_t>(m_count));
    archive.ReadExact(bytes.data(), bytes.size(), HeadersError);
    std::vector<Entry> entries(static_cast<std::size_t>(m_count));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::uint8_t* at = bytes.data() + k * EntrySize;
        std::memcpy(&entries[k].offset, at, 4);
        std::memcpy(entries[k].reserved.data(), at + 4, 8);
        std::memcpy(entries[k].name.data(), at + 12, 256);
    }
    m_directory = std::move(entries);
}

std::vector<std::string> LCMPFile::GetMemberNames() const {
    std::vector<std::string> names;
    names.reserve(m_directory.size());
    for (const Entry& entry : m_directory)
        names.push_back(entry.Name());
    return names;
}

void LCMPFile::Extract(const std::string& member, const std::string& archivePath, const std::string& outputFolder) {
    CLcmpArchive archive(archivePath);
    if (!archive.IsOpen())
        throw LASException("Error opening archive!");
    Extract(member, archive, outputFolder);
}

void LCMPFile::Extract(const std::string& member, CLcmpArchive& archive, const std::string& outputFolder) {
    struct Cleanup {
        LCMPFile& file;
        CLcmpArchive& archive;
        ~Cleanup() {
            file.m_outputPath.clear();
            file.m_count = 0;
            file.m_codec.ReleaseBuffers();
            archive.Close();
        }
    } cleanup{*this, archive};

    if (!CheckMagic(archive))
        throw LASException("LCMP cannot be checked!");
    if (!IsPlainName(member))
        throw LASException("LCMPFile::Extract - member name is not a plain file name");
    std::string folder = outputFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    m_outputPath = folder + member;
    if (m_outputPath.size() > MaxOutputPath)
        throw LASException("LCMPFile::Extract - output path too long");

    ReadDirectory(archive);
    m_found = -1;
    for (std::size_t k = 0; k < m_directory.size(); ++k) {
        if (m_directory[k].Name() == member) {
            m_found = static_cast<std::int32_t>(k);
            break;
        }
    }
    if (m_found < 0) {
        m_directory.clear();
        throw LASException("LAS file not found in archive!");
    }
    const std::uint64_t directoryStart = archive.Size() - 4 - EntrySize * static_cast<std::uint64_t>(m_count);
    const std::uint32_t offset = m_directory[static_cast<std::size_t>(m_found)].offset;
    if (offset < 4 || offset >= directoryStart)
        throw LASException(HeadersError);
    archive.Seek(offset, HeadersError);

    // The member is written under a fresh name beside its final one and renamed
    // when complete; a failed decoding leaves nothing behind.
    std::optional<Core::FileBeside> file;
    try {
        file.emplace(m_outputPath, mode_t{0644});
    } catch (const std::system_error&) {
        throw LASException("CLASWriter::WriteHeader - File could not be open.");
    }
    m_output = CLasFile();
    m_output.SetFileName(file->Path().string());
    m_codec.DecodeMember(&archive, &m_output, &m_progress);
    try {
        file->Commit();
    } catch (const std::system_error&) {
        throw LASException("LCMPFile::Extract - cannot rename the unpacked member");
    }
    m_output.SetFileName(m_outputPath);
}

void LCMPFile::Close() noexcept {
    m_outputPath.clear();
    m_directory.clear();
    m_count = 0;
}
