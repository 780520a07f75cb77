/*
 * Creates the stream, line reader and zip objects behind their interfaces, so that callers need
 * not know the implementation classes, and offers ZipArchive as a simple view of a zip file. The
 * factories only pass their arguments on, so checks and exceptions come from the constructors they
 * call. ZipArchive copies the entry list once and opens entries by their position in it.
 */
#include <ZR/Data/Streams.h>

#include <ZR/Data/Internal/DeflateReaderImpl.h>
#include <ZR/Data/Internal/LineReaderImpl.h>
#include <ZR/Data/Internal/ZipStreamImpl.h>
#include <ZR/Data/Internal/ZipStreamReaderImpl.h>

#include <stdexcept>
#include <utility>

namespace ZR::Data {

Core::Ptr<Platform::Interfaces::IStream> CreateInflatingStream(Core::Ptr<Platform::Interfaces::IStream> source,
                                                               DeflateFormat format) {
    using Compression::Deflate::impl::DeflateReaderImpl;
    // Any format other than Gzip is read as raw deflate.
    const DeflateReaderImpl::Format framing =
        format == DeflateFormat::Gzip ? DeflateReaderImpl::Format::Gzip : DeflateReaderImpl::Format::RawDeflate;
    return Core::Ptr<Platform::Interfaces::IStream>(Core::MakeObject<DeflateReaderImpl>(std::move(source), framing));
}

Core::Ptr<ZR::Interfaces::ILineReader> CreateLineReader(Core::Ptr<Platform::Interfaces::IStream> stream,
                                                        std::uint64_t bufferSize, std::string separator) {
    return Core::Ptr<ZR::Interfaces::ILineReader>(
        Core::MakeObject<impl::LineReaderImpl>(std::move(stream), bufferSize, std::move(separator)));
}

// The implementation accepts only versions 20 and 45 and throws for others; a buffer size of 0
// selects its default of 131072 bytes.
Core::Ptr<ZR::Interfaces::IZipStream> CreateZipStream(std::int32_t version, std::int32_t bufferSize) {
    return Core::Ptr<ZR::Interfaces::IZipStream>(
        Core::MakeObject<Compression::Zip::impl::ZipStreamImpl>(version, bufferSize));
}

Core::Ptr<ZR::Interfaces::IZipStreamReader> CreateZipStreamReader(Core::Ptr<Platform::Interfaces::IStream> source) {
    return Core::Ptr<ZR::Interfaces::IZipStreamReader>(
        Core::MakeObject<Compression::Zip::impl::ZipStreamReaderImpl>(std::move(source)));
}

} // namespace ZR::Data

namespace ZR::Data::Compression::Zip {

ZipArchive::ZipArchive(Core::Ptr<Platform::Interfaces::IStream> source)
    : m_reader(Core::MakeObject<impl::ZipStreamReaderImpl>(std::move(source))) {
    m_entries.reserve(m_reader->Entries().size());
    // The order of the reader's entries is kept, because Open uses one position for both lists.
    for (const impl::ZipEntryRecord& entry : m_reader->Entries())
        m_entries.push_back({entry.Name, entry.CompressedSize, entry.UncompressedSize});
}

ZipArchive::~ZipArchive() = default;

Core::Ptr<Platform::Interfaces::IStream> ZipArchive::Open(std::size_t position) const {
    // With three entries the positions 0 to 2 are valid; 3 throws before the reader's list is
    // indexed.
    if (position >= m_entries.size())
        throw std::out_of_range("No zip entry at that position");
    return m_reader->Open(m_reader->Entries()[position]);
}

} // namespace ZR::Data::Compression::Zip
