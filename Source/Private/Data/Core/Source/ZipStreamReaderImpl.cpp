/*
 * Reads a ZIP archive from a seekable stream: the constructor finds the end record, loads the
 * central directory in one piece and turns it into the records that every later lookup uses.
 * Opening an entry goes from Find to Open, which reads the local header and stacks two streams:
 * EntryDataStream cuts the entry's bytes out of the archive, ZipFileReaderImpl inflates and checks
 * them. The streams share one source and move its position, so each read seeks first and nothing
 * may rely on where the source was left. The methods with an error parameter run inside
 * Core::CallBoundary; the constructor, Find and Open throw.
 */
#include <ZR/Data/Internal/ZipStreamReaderImpl.h>

#include <ZR/Data/Internal/DeflateReaderImpl.h>
#include <ZR/Data/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ZR::Data::Compression::Zip::impl {

namespace {

using Platform::Interfaces::IStream;

// ZIP numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 50 4B gives 0x4B50.
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
    // The cast comes before the shift: a 16-bit value would be promoted to signed int, and a high
    // half of 0x8000 or more would run into the sign bit.
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}
std::uint64_t U64(const unsigned char* p) {
    // Here the cast widens first because shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// Reads exactly size bytes at the offset; false when fewer came.
bool ReadAt(IStream& source, std::uint64_t offset, unsigned char* buffer, std::uint64_t size) {
    Core::CallChecked([&](Core::IErrorCode** error) { return source.SetPosition(offset, error); });
    std::uint64_t done = 0;
    // A stream may hand out fewer bytes than asked for, so the loop goes on behind the bytes
    // already read; only a read of 0 counts as the end. A size of 0 succeeds without a read.
    while (done < size) {
        const std::uint64_t read =
            Core::CallChecked([&](Core::IErrorCode** error) { return source.Read(buffer + done, size - done, error); });
        if (read == 0)
            return false;
        done += read;
    }
    return true;
}

// Reports a refused operation through the caller's error pointer instead of an exception, so the
// stream methods using it need no CallBoundary.
void Unsupported(Core::IErrorCode** error, const char* text) { Core::StoreError(error, Core::ErrorCodeUncaught, text); }

// The bytes [offset, offset + length) of the archive; positions the shared source before every read.
class EntryDataStream final : public Core::impl::ObjectImpl<IStream> {
public:
    EntryDataStream(Core::Ptr<IStream> source, std::uint64_t offset, std::uint64_t length)
        : m_source(std::move(source)), m_offset(offset), m_length(length) {}

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&]() -> std::uint64_t {
            // m_position never exceeds m_length, so the subtraction cannot wrap. With length 100
            // and position 90, a request for 64 bytes is cut to 10, which keeps the reader out of
            // the next entry.
            const std::uint64_t wanted = std::min(count, m_length - m_position);
            if (wanted == 0)
                return 0;
            IStream& source = *m_source;
            Core::CallChecked([&](Core::IErrorCode** e) { return source.SetPosition(m_offset + m_position, e); });
            const std::uint64_t read =
                Core::CallChecked([&](Core::IErrorCode** e) { return source.Read(buffer, wanted, e); });
            m_position += read;
            if (read == 0)
                m_position = m_length; // the archive ends early: the readers above report it
            return read;
        });
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode**) override {
        // Clamping keeps the invariant that Read's subtraction depends on; a seek past the end
        // lands on the end and still returns true.
        m_position = std::min(position, m_length);
        return true;
    }
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_length; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_length; }

private:
    Core::Ptr<IStream> m_source;
    std::uint64_t m_offset;
    std::uint64_t m_length;
    // Relative to the entry's first byte, not to the archive.
    std::uint64_t m_position = 0;
};

// One entry's data: stored bytes or inflated ones, never more than the declared
// size, and checked against the directory's CRC-32 when the declared size is reached.
class ZipFileReaderImpl final : public Core::impl::ObjectImpl<IStream> {
public:
    // The method comes from the local header, size and CRC from the directory record. A method
    // other than 0 (stored) or 8 (deflate) is accepted here and refused by the first Read, so
    // opening such an entry succeeds.
    ZipFileReaderImpl(Core::Ptr<IStream> data, std::uint16_t method, const ZipEntryRecord& entry)
        : m_method(method), m_size(entry.UncompressedSize), m_expectedCrc(entry.Crc32), m_name(entry.Name) {
        if (method == 8)
            m_data = Core::Ptr<IStream>(Core::MakeObject<Deflate::impl::DeflateReaderImpl>(
                std::move(data), Deflate::impl::DeflateReaderImpl::Format::RawDeflate));
        else
            m_data = std::move(data);
    }

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&]() -> std::uint64_t {
            // Checked even for a count of 0; crc32_z also treats a null buffer as a request for
            // its start value, which would drop the running checksum.
            Core::CheckNotNull(static_cast<const unsigned char*>(buffer));
            if (m_method != 0 && m_method != 8)
                throw std::runtime_error(Core::StringFormat("Unsupported compression method: %u", unsigned(m_method)));
            if (count == 0 || m_end)
                return 0;
            IStream& data = *m_data;
            const std::uint64_t read =
                Core::CallChecked([&](Core::IErrorCode** e) { return data.Read(buffer, count, e); });
            // m_produced stays at or below m_size, so the difference cannot wrap. With 10 bytes
            // declared and 8 delivered, a read of 5 fails because only 2 are left; this also stops
            // an entry that inflates far beyond its declared size.
            if (read > m_size - m_produced)
                throw std::runtime_error("Zip entry " + m_name + " holds more data than its declared size");
            // The checksum runs along with the reads, so the order of the bytes matters; that is
            // why this stream refuses SetPosition. A read of 0 bytes leaves it unchanged.
            m_crc = crc32_z(m_crc, static_cast<const Bytef*>(buffer), static_cast<z_size_t>(read));
            m_produced += read;
            if (read == 0) {
                if (m_produced < m_size)
                    throw std::runtime_error("Zip entry " + m_name + " ends before its declared size");
                m_end = true;
            }
            // Runs in the Read that completes the declared size, so earlier parts are with the
            // caller before the CRC is known, and a caller that stops early gets no check. An
            // empty entry is checked on its first Read, where the CRC is still 0.
            if (m_produced == m_size && !m_checked) {
                m_checked = true;
                if (m_crc != m_expectedCrc)
                    throw std::runtime_error(m_method == 8 ? "Deflate Reader - CRC mismatch"
                                                           : "Zip File Reader - CRC mismatch");
            }
            return read;
        });
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode** error) override {
        Unsupported(error, "ZipFileReader Write not supported!");
        return 0;
    }
    // Counts the bytes handed out after inflating, not the position in the archive.
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_produced; }
    bool SetPosition(std::uint64_t, Core::IErrorCode** error) override {
        Unsupported(error, "ZipFileReader SetPosition not supported!");
        return false;
    }
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_size; }
    bool SetLength(std::uint64_t, Core::IErrorCode** error) override {
        Unsupported(error, "ZipFileReader SetLength not supported!");
        return false;
    }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    // A stored entry is at its end once the size is reached and checked. A deflated one ends only
    // with a Read that returns 0, so a loop on IsEof makes the one further call in which surplus
    // inflated bytes are noticed.
    bool IsEof() override { return m_end || (m_checked && m_method == 0); }

private:
    Core::Ptr<IStream> m_data;
    std::uint16_t m_method;
    std::uint64_t m_size;
    std::uint32_t m_expectedCrc;
    std::string m_name;
    std::uint64_t m_produced = 0;
    // 0 is the start value of zlib's CRC-32.
    std::uint32_t m_crc = 0;
    bool m_checked = false;
    bool m_end = false;
};

} // namespace

ZipStreamReaderImpl::ZipStreamReaderImpl(Core::Ptr<IStream> source) : m_source(std::move(source)) {
    if (m_source.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IStream>());
    IStream& stream = *m_source;
    m_length = Core::CallChecked([&](Core::IErrorCode** error) { return stream.GetLength(error); });
    // 22 bytes is an end record without a comment. The test also guarantees that the tail below
    // holds at least 22 bytes, so its start index cannot wrap.
    if (m_length < 22)
        throw std::runtime_error("ZipStreamReader - Invalid stream size");

    // The end record lies in the last 22 + 65535 bytes (its comment is at most 65535 bytes).
    const std::uint64_t tailStart = m_length < 65558 ? 0 : m_length - 65557;
    std::vector<unsigned char> tail(static_cast<std::size_t>(m_length - tailStart));
    if (!ReadAt(stream, tailStart, tail.data(), tail.size()))
        throw std::runtime_error("EOCD Not Found");
    // The search runs from the last possible place towards the front, so the signature nearest to
    // the end of the stream wins.
    std::size_t end = tail.size() - 22;
    for (;;) {
        if (U32(&tail[end]) == 0x06054B50)
            break;
        if (end == 0)
            throw std::runtime_error("EOCD Not Found");
        --end;
    }
    const std::uint64_t endOffset = tailStart + end;
    std::uint64_t count = U16(&tail[end + 10]);
    std::uint64_t size = U32(&tail[end + 12]);
    std::uint64_t offset = U32(&tail[end + 16]);
    std::uint64_t directoryEnd = endOffset;
    // A field filled with ones says that the real value stands in the ZIP64 record, which is found
    // through a 20-byte locator directly before the end record. If locator or record does not
    // check out, the values of the end record stay and must pass the checks below.
    if ((count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) && endOffset >= 20) {
        unsigned char locator[20];
        if (ReadAt(stream, endOffset - 20, locator, 20) && U32(locator) == 0x07064B50) {
            const std::uint64_t recordOffset = U64(locator + 8);
            unsigned char record[56];
            // For a stream shorter than 56 bytes the subtraction wraps to a huge number; the
            // second condition rejects that case.
            if (recordOffset <= m_length - 56 && m_length >= 56 && ReadAt(stream, recordOffset, record, 56) &&
                U32(record) == 0x06064B50) {
                count = U64(record + 32);
                size = U64(record + 40);
                offset = U64(record + 48);
                // The directory must now end before the ZIP64 record, which itself lies in front
                // of the end record.
                directoryEnd = recordOffset;
            }
        }
    }
    // An archive without entries is valid, and its directory offset and size are not looked at.
    if (count == 0)
        return;
    // Checked against the stream before anything is allocated for them.
    if (offset >= m_length || size == 0 || size > directoryEnd || offset > directoryEnd - size)
        throw std::runtime_error("Invalid Central Directory Offset");
    if (size > Limits::MaximumZipDirectorySize)
        throw std::runtime_error("Zip central directory is larger than MaximumZipDirectorySize");
    // A directory record takes at least 46 bytes, so the size bounds the count before memory is
    // reserved for it: 100 bytes hold at most 2 records, and a count of 3 is reported as truncated
    // at entry 2.
    if (count > Limits::MaximumZipEntries || count > size / 46)
        throw std::runtime_error(count > Limits::MaximumZipEntries
                                     ? "Zip archive has more entries than MaximumZipEntries"
                                     : Core::StringFormat("Central Directory truncated at entry %llu",
                                                          static_cast<unsigned long long>(size / 46)));
    std::vector<unsigned char> directory(static_cast<std::size_t>(size));
    if (!ReadAt(stream, offset, directory.data(), directory.size()))
        throw std::runtime_error("Central Directory Read Failed");

    m_entries.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto truncated = [i] {
            return std::runtime_error(
                Core::StringFormat("Central Directory truncated at entry %llu", static_cast<unsigned long long>(i)));
        };
        // at never passes the directory's size, because the lengths of each record are checked
        // before it is added.
        if (directory.size() - at < 46)
            throw truncated();
        const unsigned char* header = &directory[at];
        if (U32(header) != 0x02014B50)
            throw std::runtime_error(Core::StringFormat("Invalid Central Directory signature at entry %llu",
                                                        static_cast<unsigned long long>(i)));
        const std::size_t nameLength = U16(header + 28);
        const std::size_t extraLength = U16(header + 30);
        const std::size_t commentLength = U16(header + 32);
        if (directory.size() - at - 46 < nameLength + extraLength + commentLength)
            throw truncated();
        ZipEntryRecord entry;
        // The name has no terminator in the record, so its length is passed along.
        entry.Name.assign(reinterpret_cast<const char*>(header + 46), nameLength);
        entry.CompressedSize = U32(header + 20);
        entry.UncompressedSize = U32(header + 24);
        entry.Method = U16(header + 10);
        entry.Flags = U16(header + 8);
        entry.Crc32 = U32(header + 16);
        entry.LocalHeaderOffset = U32(header + 42);
        entry.DosTime = U16(header + 12);
        entry.DosDate = U16(header + 14);
        // A 32-bit field full of ones stands for a 64-bit value kept in the extra field with id 1.
        if (extraLength != 0 && (entry.UncompressedSize == 0xFFFFFFFF || entry.CompressedSize == 0xFFFFFFFF ||
                                 entry.LocalHeaderOffset == 0xFFFFFFFF)) {
            const unsigned char* extra = header + 46 + nameLength;
            std::size_t position = 0;
            while (extraLength - position >= 4) {
                const std::uint16_t id = U16(extra + position);
                // Cutting the field to the bytes left keeps position within extraLength: in 12
                // extra bytes, a field claiming 100 is read as 8, and the loop ends at 12.
                const std::size_t fieldSize =
                    std::min<std::size_t>(U16(extra + position + 2), extraLength - position - 4);
                if (id == 0x0001) {
                    const unsigned char* field = extra + position + 4;
                    // The extra field holds only the values that overflowed, in this fixed order.
                    // If just LocalHeaderOffset is full of ones, its 8 bytes stand at the very
                    // start of the field.
                    std::size_t used = 0;
                    for (std::uint64_t* value :
                         {&entry.UncompressedSize, &entry.CompressedSize, &entry.LocalHeaderOffset}) {
                        if (*value == 0xFFFFFFFF && fieldSize - used >= 8) {
                            *value = U64(field + used);
                            used += 8;
                        }
                    }
                    break;
                }
                position += 4 + fieldSize;
            }
        }
        m_entries.push_back(std::move(entry));
        at += 46 + nameLength + extraLength + commentLength;
    }
}

// Linear search by exact, case-sensitive name; of two entries with the same name the first in the
// directory is returned. The reference points into m_entries, so the vector must not change while
// it is in use.
const ZipEntryRecord& ZipStreamReaderImpl::Find(const char* name) const {
    Core::CheckNotNull(name);
    for (const ZipEntryRecord& entry : m_entries)
        if (entry.Name == name)
            return entry;
    throw std::runtime_error(Core::StringFormat("Zip Stream does not contain %s", name));
}

Core::Ptr<IStream> ZipStreamReaderImpl::Open(const ZipEntryRecord& entry) const {
    IStream& stream = *m_source;
    unsigned char header[30];
    // The first comparison keeps the subtraction from wrapping; 30 bytes is the fixed part of a
    // local header.
    if (entry.LocalHeaderOffset > m_length || m_length - entry.LocalHeaderOffset < 30 ||
        !ReadAt(stream, entry.LocalHeaderOffset, header, 30))
        throw std::runtime_error("Invalid Zip File Stream - Cannot read local header");
    if (U32(header) != 0x04034B50)
        throw std::runtime_error("Invalid local file header signature");
    const std::uint16_t method = U16(header + 8);
    // Name and extra lengths are taken from the local header, as its extra field may differ from
    // the directory's. With the header at 100, a name of 5 and 20 extra bytes, the data starts at
    // 155.
    const std::uint64_t dataOffset = entry.LocalHeaderOffset + 30 + U16(header + 26) + U16(header + 28);
    if (dataOffset > m_length || entry.CompressedSize > m_length - dataOffset)
        throw std::runtime_error("Zip entry " + entry.Name + " lies beyond the end of the archive");
    // The compressed size comes from the directory, since a local header may hold 0 there when the
    // sizes were written behind the data.
    auto data = Core::Ptr<IStream>(Core::MakeObject<EntryDataStream>(m_source, dataOffset, entry.CompressedSize));
    return Core::Ptr<IStream>(Core::MakeObject<ZipFileReaderImpl>(std::move(data), method, entry));
}

bool ZipStreamReaderImpl::GetEntryNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
        for (const ZipEntryRecord& entry : m_entries) {
            // Names ending in a slash stand for folders and are left out of the list; Find still
            // knows them.
            if (!entry.Name.empty() && entry.Name.back() == '/')
                continue;
            Core::Ptr<::Data::Interfaces::IString> text;
            Data_CreateString(text.GetAddressOf());
            if (text.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
            text->SetUtf8(entry.Name.data(), entry.Name.size());
            list->Add(text.GetRaw());
        }
        // The list is handed over only when complete, so a failure on the way passes no partial
        // list to the caller.
        list.MoveTo(out);
        return true;
    });
}

bool ZipStreamReaderImpl::OpenEntry(const char* name, IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // An unknown name is reported before the out pointer is looked at.
        const ZipEntryRecord& entry = Find(name);
        Core::CheckOutPointer(out);
        Open(entry).MoveTo(out);
        return true;
    });
}

bool ZipStreamReaderImpl::GetEntryInfo(const char* name, ::Data::Interfaces::IDateTime** modified,
                                       std::uint64_t* uncompressedSize, std::uint64_t* compressedSize,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(uncompressedSize);
        Core::CheckNotNull(compressedSize);
        const ZipEntryRecord& entry = Find(name);
        Core::CheckOutPointer(modified);
        Core::Ptr<::Data::Interfaces::IDateTime> time;
        if (!Data_CreateMinimumDateTime(time.GetAddressOf()) || time.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
        // DOS times carry no time zone; the fields are taken as UTC. Date 0x5A21 reads as year 45
        // + 1980 = 2025, month 1, day 1.
        time->SetTimeZone("Etc/UTC");
        // Fields out of range in the archive are clamped into their range.
        time->SetYear(entry.DosDate / 512 + 1980);
        time->SetMonth(std::clamp((entry.DosDate >> 5) & 15, 1, 12));
        // Day 28 exists in every month, so setting it cannot fail; the days above it are added
        // afterwards and roll over where the month is shorter. April 31 becomes April 28 plus 3
        // days, which is May 1.
        time->SetDay(std::clamp(entry.DosDate & 31, 1, 28 + 0));
        if ((entry.DosDate & 31) > 28)
            time->AddDays((entry.DosDate & 31) - 28);
        // Hours take 5 bits, minutes 6 and seconds 5 in steps of two: 0x6C2F is 13:33:30. A stored
        // 31 would mean second 62 and is held at 59.
        time->SetHour(std::min(entry.DosTime / 2048, 23));
        time->SetMinute(std::min((entry.DosTime >> 5) & 63, 59));
        time->SetSecond(std::min((entry.DosTime & 31) * 2, 59));
        time.MoveTo(modified);
        *uncompressedSize = entry.UncompressedSize;
        *compressedSize = entry.CompressedSize;
        return true;
    });
}

} // namespace ZR::Data::Compression::Zip::impl
