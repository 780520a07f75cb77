/*
 * Converts text between UTF-8, UTF-16 and code pages. Code pages 0 and 65001 go straight to the
 * Core::Utf routines with a buffer sized beforehand; the others run through iconv, using
 * descriptors cached per thread and one shared loop that grows the output and lets a callback
 * replace bad input. Results replace the previous content of the caller's TextBuffer, whose size
 * counts bytes without the zero unit that follows the text.
 */
#include <Data/Internal/TextConversion.h>

#include <Core/StringFormat.h>
#include <Core/Utf.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Data::impl::TextConversion {

namespace {

using Core::Utf::IsHighSurrogate;
using Core::Utf::IsLowSurrogate;
using Core::Utf::Replacement;

// The byte order is part of the name because plain "UTF-16" lets iconv write or expect a byte
// order mark, while char16_t text is in native order without one.
constexpr const char* Utf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";


// Open iconv descriptors of one thread, one per code page and direction. A
// descriptor carries shift state, so it is never shared between threads.
class IconvCache {
public:
    IconvCache() = default;
    // A copy would close the same descriptors a second time.
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;

    ~IconvCache() {
        for (const Entry& entry : m_entries)
            iconv_close(entry.descriptor);
    }

    // A descriptor in its initial state.
    iconv_t Get(std::uint32_t codePage, bool toUtf16) {
        for (const Entry& entry : m_entries) {
            if (entry.codePage == codePage && entry.toUtf16 == toUtf16) {
                // The call with null arguments clears shift state left by an earlier conversion,
                // including one that ended in an exception.
                iconv(entry.descriptor, nullptr, nullptr, nullptr, nullptr);
                return entry.descriptor;
            }
        }
        const std::string name = CodePageName(codePage);
        // Reserving first means push_back cannot throw after the descriptor is open, which would
        // leak it.
        m_entries.reserve(m_entries.size() + 1);
        iconv_t descriptor = toUtf16 ? iconv_open(Utf16Name, name.c_str()) : iconv_open(name.c_str(), Utf16Name);
        // iconv_open signals failure with -1, not null. Nothing is cached then, so the same page
        // is tried again on the next call.
        if (descriptor == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(Core::StringFormat("Code page %u is not supported by the text conversion!", codePage));
        m_entries.push_back(Entry{codePage, toUtf16, descriptor});
        return descriptor;
    }

private:
    struct Entry {
        std::uint32_t codePage;
        bool toUtf16;
        iconv_t descriptor;
    };
    std::vector<Entry> m_entries;
};

IconvCache& ThreadCache() {
    thread_local IconvCache cache;
    return cache;
}

// Room for `units` code units of `unitSize` bytes and a terminating unit.
std::size_t CheckedBytes(std::size_t units, std::size_t unitSize) {
    // For 2-byte units on a 64-bit system the largest accepted count is 2^63 - 2; with one more,
    // (units + 1) * 2 would wrap to 0 and reserve nothing.
    if (units > std::numeric_limits<std::size_t>::max() / unitSize - 1)
        throw std::length_error("Text is too long!");
    return (units + 1) * unitSize;
}

// An iconv run's output in a text buffer, grown on demand, always with room for the
// terminator after what was written.
template <class Unit>
class IconvOutput {
public:
    IconvOutput(TextBuffer& buffer, std::size_t initialUnits) : m_buffer(buffer) {
        m_buffer.SetSize(0);
        m_buffer.Reserve(CheckedBytes(initialUnits < Slack ? Slack : initialUnits, sizeof(Unit)));
    }

    // Sets the pointer and the remaining room together. Left() only returns an address, so the two
    // may be evaluated in either order within one iconv call. Must be called again after Grow(),
    // which moves the data. The subtraction cannot wrap because the constructor and Put() leave at
    // least one unit free.
    char** Cursor() {
        m_cursor = m_buffer.GetData() + m_buffer.GetSize();
        m_left = m_buffer.GetCapacity() - m_buffer.GetSize() - sizeof(Unit);
        return &m_cursor;
    }
    std::size_t* Left() { return &m_left; }

    // Takes over what iconv wrote since the last Cursor().
    void Commit() { m_buffer.SetSize(static_cast<std::size_t>(m_cursor - m_buffer.GetData())); }

    // Commit() has to come first: Reserve copies only the bytes counted in the buffer's size, so
    // uncommitted output would be lost.
    void Grow() {
        const std::size_t capacity = m_buffer.GetCapacity();
        if (capacity > std::numeric_limits<std::size_t>::max() / 2)
            throw std::length_error("Text is too long!");
        m_buffer.Reserve(capacity * 2);
    }

    // Needs two free units, one for the value and one for the terminator.
    void Put(Unit unit) {
        if (m_buffer.GetCapacity() - m_buffer.GetSize() < 2 * sizeof(Unit))
            Grow();
        std::memcpy(m_buffer.GetData() + m_buffer.GetSize(), &unit, sizeof(Unit));
        m_buffer.SetSize(m_buffer.GetSize() + sizeof(Unit));
    }

    void Terminate() { std::memset(m_buffer.GetData() + m_buffer.GetSize(), 0, sizeof(Unit)); }

private:
    // Gives even an empty text some capacity, so that doubling in Grow() makes progress.
    static constexpr std::size_t Slack = 16;

    TextBuffer& m_buffer;
    char* m_cursor = nullptr;
    std::size_t m_left = 0;
};

// Runs iconv over the whole input into `buffer`. `onInvalid` is told the errno (EILSEQ
// or EINVAL) with the input position, writes the substitute and skips what it must.
template <class Unit, class OnInvalid>
void RunIconv(iconv_t descriptor, const char* input, std::size_t inputBytes, std::size_t initialUnits,
              TextBuffer& buffer, OnInvalid&& onInvalid) {
    IconvOutput<Unit> output(buffer, initialUnits);
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputBytes;
    // Each pass finishes, enlarges the output or lets onInvalid skip input. A callback that leaves
    // inLeft unchanged would make this loop endless.
    while (inLeft > 0) {
        std::size_t result = iconv(descriptor, &in, &inLeft, output.Cursor(), output.Left());
        // errno is saved at once, before another call can change it.
        int error = errno;
        output.Commit();
        if (result != static_cast<std::size_t>(-1))
            break;
        // iconv has already moved in and inLeft past what it converted, so the next pass continues
        // from there.
        if (error == E2BIG)
            output.Grow();
        else if (error == EILSEQ || error == EINVAL)
            onInvalid(error, in, inLeft, output);
        else
            throw std::runtime_error(Core::StringFormat("Text conversion failed: %s", std::strerror(error)));
    }
    // Return a stateful encoding to its initial shift state.
    for (;;) {
        // With null input iconv writes only what is needed to end the current shift state, for
        // example to close a base64 run in UTF-7.
        std::size_t result = iconv(descriptor, nullptr, nullptr, output.Cursor(), output.Left());
        int error = errno;
        output.Commit();
        if (result != static_cast<std::size_t>(-1))
            break;
        if (error != E2BIG)
            throw std::runtime_error(Core::StringFormat("Text conversion failed: %s", std::strerror(error)));
        output.Grow();
    }
    output.Terminate();
}

} // namespace

std::size_t Utf8ToUtf16(const char* text, std::size_t length, char16_t* out) noexcept {
    return Core::Utf::Utf8ToUtf16(text, length, out);
}

std::size_t Utf8Size(const char16_t* text, std::size_t length) noexcept { return Core::Utf::Utf8Size(text, length); }

std::size_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out) noexcept {
    return Core::Utf::Utf16ToUtf8(text, length, out);
}

// The new block is allocated before the old one is given up, so a failed allocation leaves the
// buffer as it was. Pointers from GetData() are invalid after growth.
void TextBuffer::Reserve(std::size_t capacity) {
    if (capacity <= m_capacity)
        return;
    std::unique_ptr<char[]> data(new char[capacity]);
    // Free() zeroes m_size, so the value is kept here and restored below.
    const std::size_t size = m_size;
    if (size != 0)
        std::memcpy(data.get(), m_data.get(), size);
    Free();
    m_data = std::move(data);
    m_capacity = capacity;
    m_size = size;
}

// Ownership passes to the caller without running m_wipe. With the capacity at 0, the next Reserve
// allocates a new block.
std::unique_ptr<char[]> TextBuffer::Release() noexcept {
    m_size = 0;
    m_capacity = 0;
    return std::move(m_data);
}

void TextBuffer::Free() noexcept {
    // The whole capacity is wiped, not just m_size, since longer earlier text may remain beyond
    // the current end.
    if (m_data && m_wipe != nullptr)
        m_wipe(m_data.get(), m_capacity);
    m_data.reset();
    m_size = 0;
    m_capacity = 0;
}

void MultiByteToUtf16(const char* text, std::size_t length, std::uint32_t codePage, TextBuffer& out) {
    if (IsUtf8CodePage(codePage)) {
        out.SetSize(0);
        // The two UTF-8 bytes C3 A9 reserve (2 + 1) * 2 = 6 bytes; one unit is written, so the
        // size becomes 2.
        out.Reserve(CheckedBytes(MaxUtf16Units(length), sizeof(char16_t)));
        auto* units = reinterpret_cast<char16_t*>(out.GetData());
        const std::size_t count = Utf8ToUtf16(text, length, units);
        units[count] = 0;
        out.SetSize(count * sizeof(char16_t));
        return;
    }
    iconv_t descriptor = ThreadCache().Get(codePage, true);
    RunIconv<char16_t>(descriptor, text, length, length, out,
                       [](int error, char*& in, std::size_t& inLeft, auto& output) {
                           // Each invalid byte yields its own U+FFFD and decoding resumes at the
                           // next byte, while a truncated sequence at the end yields a single one.
                           output.Put(Replacement);
                           if (error == EINVAL) {
                               // A sequence cut off by the end of the text.
                               in += inLeft;
                               inLeft = 0;
                           } else {
                               ++in;
                               --inLeft;
                           }
                       });
}

void Utf16ToMultiByte(const char16_t* text, std::size_t length, std::uint32_t codePage, TextBuffer& out) {
    if (IsUtf8CodePage(codePage)) {
        // Measuring first gives the exact size, so the converter cannot write past the reserved
        // block.
        const std::size_t size = Utf8Size(text, length);
        out.SetSize(0);
        out.Reserve(CheckedBytes(size, 1));
        Utf16ToUtf8(text, length, out.GetData());
        out.GetData()[size] = '\0';
        out.SetSize(size);
        return;
    }
    iconv_t descriptor = ThreadCache().Get(codePage, false);
    const char* base = reinterpret_cast<const char*>(text);
    RunIconv<char>(
        descriptor, base, length * sizeof(char16_t), length, out,
        [text, length, base](int error, char*& in, std::size_t& inLeft, auto& output) {
            // One '?' per character the code page lacks (a surrogate pair is one character).
            output.Put('?');
            // iconv stops at the start of the character it rejects, so a distance of 6 bytes means
            // unit 3.
            const std::size_t index = static_cast<std::size_t>(in - base) / sizeof(char16_t);
            std::size_t skip = sizeof(char16_t);
            // The text ends in the middle of a character, such as after a high surrogate; the rest
            // is covered by the one '?'.
            if (error == EINVAL)
                skip = inLeft;
            else if (index + 1 < length && IsHighSurrogate(text[index]) && IsLowSurrogate(text[index + 1]))
                skip = 2 * sizeof(char16_t);
            if (skip > inLeft)
                skip = inLeft;
            in += skip;
            inLeft -= skip;
        });
}

std::string CodePageName(std::uint32_t codePage) {
    if (IsUtf8CodePage(codePage))
        return "UTF-8";
    // 28591 gives ISO-8859-1 and 28605 gives ISO-8859-15. Whether iconv knows the name shows only
    // when Get opens it.
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 54936:
        return "GB18030";
    case 65000:
        return "UTF-7";
    default:
        return "CP" + std::to_string(codePage);
    }
}

} // namespace Data::impl::TextConversion
