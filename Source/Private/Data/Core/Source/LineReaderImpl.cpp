/*
 * Splits a byte stream into lines and collects them in a container, optionally only those that a
 * callback or a built-in text test accepts. The unread bytes lie between m_begin and m_end in one
 * buffer: NextLine cuts lines off the front, and Refill moves the rest down, grows the buffer if
 * needed and reads more. With no separator given, Refill works one out from the data. All reading
 * methods run through ReadLoop, so they share one position and each continues where the last one
 * stopped.
 */
#include <ZR/Data/Internal/LineReaderImpl.h>

#include <Core/StringFunctions.h>
#include <ZR/Data/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace ZR::Data::impl {

namespace {

constexpr std::uint64_t DefaultBufferSize = 1048576;

// The built-in tests; kinds 7-12 negate kinds 1-6.
bool Matches(std::string_view line, std::string_view pattern, std::int32_t kind) {
    const bool negate = kind > 6;
    // Kind 11 gives negate and base 5: base is above 3, so case is ignored, and (5 - 1) % 3 = 1
    // selects the suffix test. The line is accepted when it does not end with the pattern in any
    // casing.
    const std::int32_t base = negate ? kind - 6 : kind;
    const bool noCase = base > 3;
    // Declared outside the if, because line and pattern are turned into views of these strings and
    // are used after it.
    std::string loweredLine, loweredPattern;
    if (noCase) {
        loweredLine = Core::ToLower(line);
        loweredPattern = Core::ToLower(pattern);
        line = loweredLine;
        pattern = loweredPattern;
    }
    bool result = false;
    // A line shorter than the pattern cannot match, and the check keeps the size subtraction of
    // the suffix test from wrapping. The negated kinds therefore accept such a line.
    if (line.size() >= pattern.size()) {
        switch ((base - 1) % 3) {
        case 0: result = line.compare(0, pattern.size(), pattern) == 0; break;
        case 1: result = line.compare(line.size() - pattern.size(), pattern.size(), pattern) == 0; break;
        default: result = line.find(pattern) != std::string_view::npos; break;
        }
    }
    return result != negate;
}

void Append(::Data::Interfaces::IArrayContainer& lines, std::string_view line) {
    Core::CallChecked([&](Core::IErrorCode** error) { lines.AddBlock(line.data(), line.size(), error); });
}

} // namespace

// The size is only a starting point, since Refill can grow the buffer for a long line; 0 picks the
// default. An empty separator asks for detection on the first refill.
LineReaderImpl::LineReaderImpl(Core::Ptr<Platform::Interfaces::IStream> stream, std::uint64_t bufferSize,
                               std::string separator)
    : m_stream(std::move(stream)), m_separator(std::move(separator)) {
    if (bufferSize == 0)
        bufferSize = DefaultBufferSize;
    if (bufferSize > Limits::MaximumLineLength)
        throw std::runtime_error("Line reader buffer is larger than the maximum line length");
    m_buffer.resize(static_cast<std::size_t>(bufferSize));
}

// CR LF is looked for first, because a search for LF alone would also hit it and leave a CR on
// each line. If nothing is found the separator stays empty, and the next Refill tries again with
// more data.
void LineReaderImpl::DetectSeparator() {
    const std::string_view data(m_buffer.data(), m_end);
    const char* found = nullptr;
    if (data.size() > 1 && data.find("\r\n") != std::string_view::npos)
        found = "\r\n";
    else if (data.find('\n') != std::string_view::npos)
        found = "\n";
    else if (data.find('\r') != std::string_view::npos && !(data.find('\r') == data.size() - 1 && !m_stream->IsEof()))
        found = "\r"; // a lone CR at the end may begin a CR LF still to come
    if (found != nullptr)
        std::string(found).swap(m_separator);
}

// Any line view handed out earlier becomes stale here, as the bytes are moved and the buffer may
// be reallocated.
void LineReaderImpl::Refill() {
    if (m_begin > 0) {
        // memmove rather than memcpy, because the remaining bytes can overlap their new place at
        // the front.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // The buffer must have room before the read: asking for zero bytes would look like a stream
    // with nothing left. A full buffer of 1048576 bytes becomes 2097152, and growth stops at the
    // limit.
    if (m_end == m_buffer.size()) {
        // One line fills the buffer: double it, up to the limit.
        if (m_buffer.size() >= Limits::MaximumLineLength)
            throw std::runtime_error(Core::StringFormat("Line is longer than the maximum line length of %llu bytes",
                                                        static_cast<unsigned long long>(Limits::MaximumLineLength)));
        m_buffer.resize(std::min<std::size_t>(m_buffer.size() * 2, Limits::MaximumLineLength));
    }
    Platform::Interfaces::IStream& stream = *m_stream;
    m_end += Core::CallChecked(
        [&](Core::IErrorCode** error) { return stream.Read(m_buffer.data() + m_end, m_buffer.size() - m_end, error); });
    if (m_separator.empty())
        DetectSeparator();
}

// The next line, or false when the stream has ended and nothing is left.
bool LineReaderImpl::NextLine(std::string_view& line) {
    for (;;) {
        // Buffered data is searched before the stream is asked for its state, so lines already
        // read are still delivered after the stream has ended. A separator split between two reads
        // is found later, since its first part stays in the buffer.
        if (!m_separator.empty() && m_end - m_begin >= m_separator.size()) {
            const std::string_view data(m_buffer.data() + m_begin, m_end - m_begin);
            std::size_t found = std::string_view::npos;
            if (m_separator.size() == 1) {
                const void* hit = std::memchr(data.data(), m_separator[0], data.size());
                if (hit != nullptr)
                    found = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
            } else {
                found = data.find(m_separator);
            }
            if (found != std::string_view::npos) {
                line = data.substr(0, found);
                // Steps over the separator as well, so it is not part of the line. Two separators
                // in a row give an empty line.
                m_begin += found + m_separator.size();
                return true;
            }
        }
        if (m_stream.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IStream>());
        if (m_stream->IsEof()) {
            // The last line may lack a separator and is returned as it stands. Text that ends with
            // a separator yields no extra empty line: "a\nb\n" gives a and b.
            if (m_begin < m_end) {
                line = std::string_view(m_buffer.data() + m_begin, m_end - m_begin);
                m_begin = m_end;
                return true;
            }
            return false;
        }
        // The unread length is compared, not m_end, because Refill shifts both positions when it
        // moves the data.
        const std::size_t before = m_end - m_begin;
        Refill();
        // A stream that gives nothing but does not report its end: take it as the end.
        if (m_end - m_begin == before && !m_stream->IsEof()) {
            if (m_begin < m_end) {
                line = std::string_view(m_buffer.data() + m_begin, m_end - m_begin);
                m_begin = m_end;
                return true;
            }
            return false;
        }
    }
}

// Counts the lines that action accepts; rejected ones are consumed without counting. The count is
// tested before NextLine, so no line is lost once enough are kept, and a count of zero or less
// reads nothing. The view is valid only during the call to action.
template <class Action>
void LineReaderImpl::ReadLoop(std::int64_t count, Action&& action) {
    std::int64_t kept = 0;
    std::string_view line;
    while (kept < count && NextLine(line))
        if (action(line))
            ++kept;
}

// Has no error parameter, so exceptions from reading go straight to the caller.
void LineReaderImpl::Skip(std::int64_t count) {
    ReadLoop(count, [](std::string_view) { return true; });
}

bool LineReaderImpl::ReadLines(std::int64_t count, ::Data::Interfaces::IArrayContainer* lines,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(lines);
        ReadLoop(count, [&](std::string_view line) {
            Append(*lines, line);
            return true;
        });
        // True also when the stream ended before count lines were found; the number of lines added
        // shows how many there were.
        return true;
    });
}

bool LineReaderImpl::ReadLinesIf(std::int64_t count, void* context, ZR::Interfaces::LineFilterFunction predicate,
                                 ::Data::Interfaces::IArrayContainer* lines, Core::IErrorCode** error) {
    if (predicate == nullptr)
        return ReadLines(count, lines, error);
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(lines);
        ReadLoop(count, [&](std::string_view line) {
            // A rejected line is gone from the reader, so a later call does not see it again.
            if (!predicate(context, line.data(), line.size(), nullptr))
                return false;
            Append(*lines, line);
            return true;
        });
        return true;
    });
}

bool LineReaderImpl::ReadLinesMatching(std::int64_t count, const char* pattern, std::uint64_t patternLength,
                                       std::int32_t kind, ::Data::Interfaces::IArrayContainer* lines,
                                       Core::IErrorCode** error) {
    // Without a usable pattern or with a kind outside 1 to 12 there is no test to apply, and each
    // line is taken.
    if (pattern == nullptr || patternLength == 0 || kind < 1 || kind > 12)
        return ReadLines(count, lines, error);
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(lines);
        const std::string_view wanted(pattern, static_cast<std::size_t>(patternLength));
        ReadLoop(count, [&](std::string_view line) {
            if (!Matches(line, wanted, kind))
                return false;
            Append(*lines, line);
            return true;
        });
        return true;
    });
}

// Unread bytes in the buffer count as not ended even when the stream itself is at its end. A
// reader without a stream is at its end once the buffer is used up.
bool LineReaderImpl::IsEndOfStream() { return m_begin >= m_end && (m_stream.IsEmpty() || m_stream->IsEof()); }

} // namespace ZR::Data::impl
