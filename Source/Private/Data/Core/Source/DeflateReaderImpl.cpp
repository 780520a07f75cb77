/*
 * Serves decompressed bytes from a source stream of raw deflate or gzip data, forward only. Read
 * checks its arguments and calls Inflate, which runs zlib over the input buffer and has Refill
 * load the next chunk when that buffer is used up. The zlib state, the input buffer and the end
 * flags persist between reads, so one call continues where the last one stopped. Writing, seeking
 * and resizing report an error.
 */
#include <ZR/Data/Internal/DeflateReaderImpl.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ZR::Data::Compression::Deflate::impl {

namespace {

constexpr std::size_t ChunkSize = 262144;

void Unsupported(Core::IErrorCode** error, const char* text) { Core::StoreError(error, Core::ErrorCodeUncaught, text); }

} // namespace

struct DeflateReaderImpl::ZStream {
    // The braces zero the struct: null allocator fields make zlib use its default ones, and
    // inflateInit2 needs next_in and avail_in to be set.
    z_stream Stream{};
};

DeflateReaderImpl::DeflateReaderImpl(Core::Ptr<Platform::Interfaces::IStream> source, Format format)
    : m_source(std::move(source)), m_format(format), m_zstream(std::make_unique<ZStream>()), m_input(ChunkSize) {
    // Window bits -15: raw deflate; 31: gzip, whose header and trailer zlib checks.
    if (inflateInit2(&m_zstream->Stream, format == Format::Gzip ? 31 : -15) != Z_OK) {
        m_zstream.reset();
        throw std::runtime_error("Failed to initialize zstream");
    }
}

DeflateReaderImpl::~DeflateReaderImpl() {
    if (m_zstream)
        inflateEnd(&m_zstream->Stream);
}

std::uint64_t DeflateReaderImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "DeflateStream Write not supported!");
    return 0;
}

bool DeflateReaderImpl::SetPosition(std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "DeflateStream SetPosition not supported!");
    return false;
}

bool DeflateReaderImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "DeflateStream SetLength not supported!");
    return false;
}

bool DeflateReaderImpl::Refill() {
    // Call this only with avail_in at 0, since the read overwrites m_input from its start. A read
    // of zero bytes marks the end for good, and the source is not read again; a short read is
    // fine.
    if (m_sourceEnded)
        return false;
    Platform::Interfaces::IStream& source = *m_source;
    if (!m_started) {
        // The data is read from the source's start, wherever it stood.
        m_started = true;
        if (source.CanSeek())
            Core::CallChecked([&](Core::IErrorCode** error) { return source.SetPosition(0, error); });
    }
    const std::uint64_t read =
        Core::CallChecked([&](Core::IErrorCode** error) { return source.Read(m_input.data(), m_input.size(), error); });
    if (read == 0) {
        m_sourceEnded = true;
        return false;
    }
    m_consumed += read;
    m_zstream->Stream.next_in = m_input.data();
    m_zstream->Stream.avail_in = static_cast<uInt>(read);
    return true;
}

std::uint64_t DeflateReaderImpl::Inflate(unsigned char* buffer, std::uint64_t count) {
    z_stream& stream = m_zstream->Stream;
    std::uint64_t delivered = 0;
    while (delivered < count && !m_end) {
        // zlib may hold output of input it has taken: ask for input only when it
        // stopped short of filling the output.
        if (m_needInput && stream.avail_in == 0 && !Refill())
            // The compressed data ends before its deflate stream does.
            throw std::runtime_error(Core::StringFormat("Deflate decompression error: %d", Z_BUF_ERROR));
        stream.next_out = buffer + delivered;
        // avail_out is narrower than count, so a larger request is offered in pieces and the loop
        // comes round for the rest.
        stream.avail_out =
            static_cast<uInt>(std::min<std::uint64_t>(count - delivered, std::numeric_limits<uInt>::max()));
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::uint64_t produced = static_cast<std::uint64_t>(stream.next_out - (buffer + delivered));
        delivered += produced;
        m_produced += produced;
        m_needInput = stream.avail_out > 0;
        if (result == Z_STREAM_END) {
            // Another gzip member may follow; raw deflate ends here.
            if (m_format == Format::Gzip && (stream.avail_in > 0 || Refill())) {
                // The reset keeps the unread input and the gzip mode, so the next pass expects a
                // new member header. Trailing bytes that are no gzip member therefore end in an
                // error.
                if (inflateReset(&stream) != Z_OK)
                    throw std::runtime_error(Core::StringFormat("Deflate decompression error: %d", Z_STREAM_ERROR));
                continue;
            }
            m_end = true;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible, for instance when the previous
        // pass filled the output exactly and zlib held nothing more. Output space is then left
        // over, so m_needInput is set and the next pass refills.
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw std::runtime_error(Core::StringFormat("Deflate decompression error: %d", result));
    }
    return delivered;
}

std::uint64_t DeflateReaderImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        // The buffer is checked before count, so a null buffer is refused even for a read of zero
        // bytes.
        Core::CheckNotNull(static_cast<const unsigned char*>(buffer));
        if (count == 0 || m_end)
            return 0;
        if (m_source.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IStream>());
        return Inflate(static_cast<unsigned char*>(buffer), count);
    });
}

} // namespace ZR::Data::Compression::Deflate::impl
