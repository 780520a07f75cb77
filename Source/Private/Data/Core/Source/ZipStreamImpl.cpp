/*
 * Builds a zip archive on demand while it is being read, without seeking back. AddEntry only
 * queues an entry; Read calls Produce until enough bytes are buffered, and each Produce does one
 * step: a local header, a chunk of data, or the closing directory once the queue is empty. Sizes
 * and checksum are unknown when a header goes out, so they follow the data in a descriptor and are
 * kept in m_records for the directory. All entries must therefore be added before reading has
 * emptied the queue.
 */
#include <ZR/Data/Internal/ZipStreamImpl.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ZR::Data::Compression::Zip::impl {

namespace {

// Serves both as the largest 32-bit value and as the marker that sends a reader to the ZIP64
// fields. A real size or offset equal to it must therefore count as too large.
constexpr std::uint32_t Max32 = 0xFFFFFFFF;
constexpr std::uint16_t Utf8Names = 0x0800;
constexpr std::uint16_t DataDescriptor = 0x0008;

// Writes the low byte first whatever the byte order of the machine, as zip requires. Higher bits
// are dropped silently, so callers check ranges beforehand.
void Put16(unsigned char* p, std::uint64_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(unsigned char* p, std::uint64_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void Put64(unsigned char* p, std::uint64_t v) {
    Put32(p, v);
    Put32(p + 4, v >> 32);
}

// Reports without throwing, so the calling method still has to return a value of its own.
void Unsupported(Core::IErrorCode** error, const char* text) { Core::StoreError(error, Core::ErrorCodeUncaught, text); }

} // namespace

// State of one queued entry, from AddEntry until Complete removes it. zlib's internal state points
// back to its z_stream, so an Entry must not move in memory after deflateInit2; the queue holds it
// by unique_ptr, which keeps the address fixed.
struct ZipStreamImpl::Entry {
    std::string Name;
    Core::Ptr<::Data::Interfaces::IDateTime> Time;
    Core::Ptr<Platform::Interfaces::IStream> Source;
    unsigned Level = 0;
    bool Begun = false;
    bool DeflateReady = false;
    bool SourceEnded = false;
    z_stream Deflate{};
    // An index into m_records instead of a pointer, because the vector may reallocate as records
    // are added.
    std::size_t Record = 0;
    std::uint32_t Crc32 = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;

    ~Entry() {
        // Covers an entry destroyed midway, for example when the archive is abandoned. The flag is
        // cleared after a normal finish, so deflateEnd does not run twice.
        if (DeflateReady)
            deflateEnd(&Deflate);
    }
};

ZipStreamImpl::ZipStreamImpl(std::int32_t version, std::int32_t bufferSize) {
    // Version 45 switches on the ZIP64 layout for each entry; version 20 keeps the 32-bit fields
    // and refuses entries that do not fit them.
    if (version != 20 && version != 45)
        throw std::runtime_error("ZipStream - Invalid Zip Version " + std::to_string(version) + ".");
    if (bufferSize < 0)
        throw std::runtime_error("ZipStream - Invalid buffer size " + std::to_string(bufferSize) + ".");
    m_version = static_cast<std::uint16_t>(version);
    m_zip64 = version == 45;
    m_bufferSize = bufferSize == 0 ? 131072 : static_cast<std::size_t>(bufferSize);
    m_input.assign(m_bufferSize, 0);
    m_deflated.assign(m_bufferSize, 0);
}

// Defined here because destroying the queued entries needs the complete Entry type, which exists
// only in this source.
ZipStreamImpl::~ZipStreamImpl() = default;

std::uint64_t ZipStreamImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "ZipStream Write not supported!");
    return 0;
}

bool ZipStreamImpl::SetPosition(std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "ZipStream SetPosition not supported!");
    return false;
}

bool ZipStreamImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    Unsupported(error, "ZipStream SetLength not supported!");
    return false;
}

bool ZipStreamImpl::AddEntry(const char* name, Platform::Interfaces::IStream* source,
                             ::Data::Interfaces::IDateTime* time, unsigned level, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(source);
        Core::CheckNotNull(time);
        // The level indexes two tables of four elements in Begin, so 3 is the highest possible
        // value.
        if (level > 3)
            throw std::runtime_error("Invalid compression level");
        const std::size_t length = std::strlen(name);
        // The headers store the name length in 16 bits.
        if (length > 0xFFFF)
            throw std::runtime_error("ZipStream - Entry name is longer than 65535 bytes");
        // An entry added after the directory was written would be lost.
        if (m_trailerWritten)
            throw std::runtime_error("ZipStream - The archive is complete; no entry can be added");
        auto entry = std::make_unique<Entry>();
        entry->Name.assign(name, length);
        // A copy is taken because the time is read only when the entry begins, and the caller may
        // have changed the object by then.
        time->Clone(entry->Time.GetAddressOf());
        if (entry->Time.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
        // Nothing is read from the source yet. That happens during Read on the archive, so the
        // source has to stay at its starting position until then.
        entry->Source = source;
        entry->Level = level;
        m_pending.push_back(std::move(entry));
        return true;
    });
}

void ZipStreamImpl::Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_output.insert(m_output.end(), bytes, bytes + size);
    // Counts all bytes ever produced. m_output is emptied from time to time, so its size could not
    // serve as an offset into the archive.
    m_produced += size;
}

void ZipStreamImpl::Begin(Entry& entry) {
    if (!m_zip64 && m_produced >= Max32)
        throw std::runtime_error("ZipStream - Entry " + entry.Name +
                                 " starts beyond 4 GiB; a version 20 archive cannot hold it");
    Record record;
    record.Name = entry.Name;
    record.LocalHeaderOffset = m_produced;
    record.Method = entry.Level == 0 ? 0 : 8;
    static constexpr std::uint16_t levelFlags[] = {0x0008, 0x000C, 0x000A, 0x0008};
    // Level 1 gives 0x000C | 0x0008 | 0x0800 = 0x080C, and level 2 gives 0x080A. The two bits that
    // differ tell a reader how hard the data was compressed and do not affect decoding.
    record.Flags = static_cast<std::uint16_t>(levelFlags[entry.Level] | DataDescriptor | Utf8Names);
    // DOS time in UTC; dates outside 1980-2107 are clamped into it.
    ::Data::Interfaces::IDateTime& time = *entry.Time;
    std::int32_t year = time.GetYear();
    std::int32_t month = time.GetMonth(), day = time.GetDay(), hour = time.GetHour(), minute = time.GetMinute(),
                 second = time.GetSecond();
    if (year < 1980) {
        year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
    // The year takes the top 7 bits, which is why 1980 to 2107 is the range. 2024-03-15 gives 44
    // << 9 | 3 << 5 | 15 = 0x586F.
    record.DosDate = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | (day & 31));
    // Seconds are stored in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF, and an
    // odd second is rounded down.
    record.DosTime = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second >> 1));

    // The header is built inside the record, because WriteTrailer later copies flags, method, time
    // and date from it. The record must be complete before it is copied into m_records.
    unsigned char* header = record.LocalHeader.data();
    Put32(header, 0x04034B50);
    Put16(header + 4, m_version);
    Put16(header + 6, record.Flags);
    Put16(header + 8, record.Method);
    Put16(header + 10, record.DosTime);
    Put16(header + 12, record.DosDate);
    Put32(header + 14, 0);
    Put32(header + 18, m_zip64 ? Max32 : 0);
    Put32(header + 22, m_zip64 ? Max32 : 0);
    Put16(header + 26, entry.Name.size());
    // In the ZIP64 form the 0xFFFFFFFF sizes point to an extra field; the real sizes
    // follow in the data descriptor.
    Put16(header + 28, m_zip64 ? 20 : 0);
    Append(header, 30);
    Append(entry.Name.data(), entry.Name.size());
    if (m_zip64) {
        // Four bytes of tag and length, then two 8-byte sizes left at zero, which makes the 20
        // announced in the header.
        unsigned char extra[20] = {};
        Put16(extra, 0x0001);
        Put16(extra + 2, 16);
        Append(extra, sizeof extra);
    }
    if (entry.Level != 0) {
        static constexpr int zlibLevels[] = {0, 1, 9, Z_DEFAULT_COMPRESSION};
        // The negative window size makes zlib write raw deflate data without its own header and
        // checksum, which is what a zip entry holds.
        if (deflateInit2(&entry.Deflate, zlibLevels[entry.Level], Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("ZipStream - Failed to initialize deflate");
        entry.DeflateReady = true;
    }
    entry.Record = m_records.size();
    m_records.push_back(record);
    entry.Begun = true;
}

void ZipStreamImpl::Complete(Entry& entry) {
    // Only known after the data has been read, so for version 20 this throws when part of the
    // entry may already have been delivered.
    if (!m_zip64 && (entry.CompressedSize >= Max32 || entry.UncompressedSize >= Max32))
        throw std::runtime_error("ZipStream - Entry " + entry.Name +
                                 " is 4 GiB or larger; a version 20 archive cannot hold it");
    Record& record = m_records[entry.Record];
    record.Crc32 = entry.Crc32;
    record.CompressedSize = entry.CompressedSize;
    record.UncompressedSize = entry.UncompressedSize;
    unsigned char descriptor[24];
    Put32(descriptor, 0x08074B50);
    Put32(descriptor + 4, entry.Crc32);
    // The descriptor has 8-byte sizes in the ZIP64 form, 4 + 4 + 8 + 8 = 24 bytes, and 4-byte
    // sizes otherwise, 4 * 4 = 16 bytes.
    if (m_zip64) {
        Put64(descriptor + 8, entry.CompressedSize);
        Put64(descriptor + 16, entry.UncompressedSize);
        Append(descriptor, 24);
    } else {
        Put32(descriptor + 8, entry.CompressedSize);
        Put32(descriptor + 12, entry.UncompressedSize);
        Append(descriptor, 16);
    }
    // Destroys the entry, so the reference passed in is dead from here on; Produce must not touch
    // it after this call.
    m_pending.pop_front();
}

void ZipStreamImpl::WriteTrailer() {
    // Taken before the first directory header is appended, as the closing records need the start
    // of the directory.
    const std::uint64_t directoryOffset = m_produced;
    for (const Record& record : m_records) {
        unsigned char header[46];
        Put32(header, 0x02014B50);
        Put16(header + 4, m_version);
        Put16(header + 6, m_version);
        std::memcpy(header + 8, record.LocalHeader.data() + 6, 8); // flags, method, time, date
        Put32(header + 16, record.Crc32);
        Put32(header + 20, m_zip64 ? Max32 : record.CompressedSize);
        Put32(header + 24, m_zip64 ? Max32 : record.UncompressedSize);
        Put16(header + 28, record.Name.size());
        Put16(header + 30, m_zip64 ? 28 : 0);
        Put16(header + 32, 0);
        Put16(header + 34, 0);
        Put16(header + 36, 0);
        Put32(header + 38, 0);
        Put32(header + 42, m_zip64 ? Max32 : record.LocalHeaderOffset);
        Append(header, 46);
        Append(record.Name.data(), record.Name.size());
        if (m_zip64) {
            unsigned char extra[28];
            Put16(extra, 0x0001);
            Put16(extra + 2, 24);
            // The uncompressed size comes first here, whereas the data descriptor starts with the
            // compressed one. With the offset the payload is 3 * 8 = 24 bytes, 28 with tag and
            // length.
            Put64(extra + 4, record.UncompressedSize);
            Put64(extra + 12, record.CompressedSize);
            Put64(extra + 20, record.LocalHeaderOffset);
            Append(extra, 28);
        }
    }
    // Measured before the ZIP64 records are appended, since they are not part of the directory.
    const std::uint64_t directorySize = m_produced - directoryOffset;
    const std::uint64_t count = m_records.size();
    // Even a version 20 archive needs these records when a total does not fit. The count already
    // switches at 65535, because 0xFFFF in the end record is the marker for a value stored
    // elsewhere.
    const bool zip64Records = m_zip64 || directorySize >= Max32 || directoryOffset >= Max32 || count >= 0xFFFF;
    if (zip64Records) {
        const std::uint64_t recordOffset = m_produced;
        unsigned char record[56];
        Put32(record, 0x06064B50);
        // The stored length leaves out the signature and the length field itself: 56 - 4 - 8 = 44.
        Put64(record + 4, 44);
        Put16(record + 12, 45);
        Put16(record + 14, 45);
        Put32(record + 16, 0);
        Put32(record + 20, 0);
        Put64(record + 24, count);
        Put64(record + 32, count);
        Put64(record + 40, directorySize);
        Put64(record + 48, directoryOffset);
        Append(record, 56);
        unsigned char locator[20];
        Put32(locator, 0x07064B50);
        Put32(locator + 4, 0);
        Put64(locator + 8, recordOffset);
        Put32(locator + 16, 1);
        Append(locator, 20);
    }
    unsigned char end[22];
    Put32(end, 0x06054B50);
    Put16(end + 4, 0);
    Put16(end + 6, 0);
    Put16(end + 8, zip64Records ? 0xFFFF : count);
    Put16(end + 10, zip64Records ? 0xFFFF : count);
    Put32(end + 12, zip64Records ? Max32 : directorySize);
    Put32(end + 16, zip64Records ? Max32 : directoryOffset);
    Put16(end + 20, 0);
    Append(end, 22);
    // Stops the loop in Read and makes AddEntry refuse further entries.
    m_trailerWritten = true;
}

// Does one step and may append nothing, as deflate can hold input back, so Read has to call it in
// a loop. Only the front entry is worked on, which lets all entries share m_input and m_deflated.
void ZipStreamImpl::Produce() {
    if (m_pending.empty()) {
        WriteTrailer();
        return;
    }
    Entry& entry = *m_pending.front();
    if (!entry.Begun) {
        Begin(entry);
        return;
    }
    Platform::Interfaces::IStream& source = *entry.Source;
    const auto readSource = [&]() -> std::uint64_t {
        const std::uint64_t read = Core::CallChecked(
            [&](Core::IErrorCode** error) { return source.Read(m_input.data(), m_input.size(), error); });
        // The checksum runs over the uncompressed bytes and continues from the previous chunk,
        // starting at 0.
        entry.Crc32 = static_cast<std::uint32_t>(crc32_z(entry.Crc32, m_input.data(), static_cast<z_size_t>(read)));
        entry.UncompressedSize += read;
        return read;
    };
    if (entry.Level == 0) {
        const std::uint64_t read = readSource();
        if (read == 0) {
            Complete(entry);
            return;
        }
        entry.CompressedSize += read;
        Append(m_input.data(), static_cast<std::size_t>(read));
        return;
    }
    z_stream& stream = entry.Deflate;
    // New input is read only when zlib has used up the old, since next_in points into m_input and
    // a read would overwrite what is left.
    if (stream.avail_in == 0 && !entry.SourceEnded) {
        const std::uint64_t read = readSource();
        stream.next_in = m_input.data();
        stream.avail_in = static_cast<uInt>(read);
        // Once set this stays set, as zlib must be given Z_FINISH again on each call until it
        // returns Z_STREAM_END.
        entry.SourceEnded = read == 0 || source.IsEof();
    }
    stream.next_out = m_deflated.data();
    stream.avail_out = static_cast<uInt>(m_deflated.size());
    const int result = deflate(&stream, entry.SourceEnded ? Z_FINISH : Z_NO_FLUSH);
    // Other results are not fatal: Z_BUF_ERROR only says that this call could make no progress.
    if (result == Z_STREAM_ERROR)
        throw std::runtime_error("ZipStream - Compression error");
    const std::size_t produced = m_deflated.size() - stream.avail_out;
    entry.CompressedSize += produced;
    Append(m_deflated.data(), produced);
    if (result == Z_STREAM_END) {
        // The deflate state is released before Complete, which destroys the entry that stream
        // refers to.
        deflateEnd(&stream);
        entry.DeflateReady = false;
        Complete(entry);
    }
}

std::uint64_t ZipStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::CheckNotNull(static_cast<const unsigned char*>(buffer));
        if (m_end || count == 0)
            return 0;
        // The buffer is recycled only when fully read; otherwise the unread bytes stay and new
        // ones are added behind them.
        if (m_readPosition == m_output.size()) {
            m_output.clear();
            m_readPosition = 0;
        }
        while (m_output.size() - m_readPosition < count && !m_trailerWritten)
            Produce();
        // May be less than count only after the trailer is written. An empty version 20 archive is
        // just the 22-byte end record: a read of 100 returns 22, the next returns 0 and sets
        // m_end.
        const std::uint64_t delivered = std::min<std::uint64_t>(count, m_output.size() - m_readPosition);
        std::memcpy(buffer, m_output.data() + m_readPosition, static_cast<std::size_t>(delivered));
        m_readPosition += static_cast<std::size_t>(delivered);
        if (delivered == 0)
            m_end = true;
        return delivered;
    });
}

} // namespace ZR::Data::Compression::Zip::impl
