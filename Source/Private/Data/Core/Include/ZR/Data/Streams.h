#pragma once

#include <ZR/Interfaces/ILineReader.h>
#include <ZR/Interfaces/IZipStream.h>
#include <ZR/Interfaces/IZipStreamReader.h>

#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Data {

// How a compressed stream is framed: bare deflate data, or a gzip member around it.
enum class DeflateFormat { RawDeflate, Gzip };

// The inflated bytes of a compressed stream, read as they are asked for; a null source is
// accepted and reading then reports it. Throws when inflation cannot be set up.
Core::Ptr<Platform::Interfaces::IStream> CreateInflatingStream(Core::Ptr<Platform::Interfaces::IStream> source,
                                                               DeflateFormat format);

// The lines of a stream, split at the separator (an empty one: at line ends).
Core::Ptr<ZR::Interfaces::ILineReader> CreateLineReader(Core::Ptr<Platform::Interfaces::IStream> stream,
                                                        std::uint64_t bufferSize, std::string separator);

// A zip archive written in memory (version: the zip version needed, as 45 for 4.5).
Core::Ptr<ZR::Interfaces::IZipStream> CreateZipStream(std::int32_t version, std::int32_t bufferSize);

// A zip archive's reader over a stream; reads the central directory at once and throws when it
// cannot.
Core::Ptr<ZR::Interfaces::IZipStreamReader> CreateZipStreamReader(Core::Ptr<Platform::Interfaces::IStream> source);

} // namespace ZR::Data

namespace ZR::Data::Compression::Zip {

namespace impl {
class ZipStreamReaderImpl;
}

// One entry of an archive's central directory, as stored.
struct ZipEntryInfo {
    std::string Name;
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;
};

// A zip archive read through its central directory: every entry in directory order (folders,
// whose names end in "/", too), each opened by its position, so entries of one name stay apart.
class ZipArchive {
public:
    // Reads the central directory at once; throws when it cannot.
    explicit ZipArchive(Core::Ptr<Platform::Interfaces::IStream> source);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<ZipEntryInfo>& Entries() const noexcept { return m_entries; }
    // A stream of the entry's data, inflated and checked against its CRC-32; throws for a
    // position past the entries.
    Core::Ptr<Platform::Interfaces::IStream> Open(std::size_t position) const;

private:
    Core::Ptr<impl::ZipStreamReaderImpl> m_reader;
    std::vector<ZipEntryInfo> m_entries;
};

} // namespace ZR::Data::Compression::Zip
