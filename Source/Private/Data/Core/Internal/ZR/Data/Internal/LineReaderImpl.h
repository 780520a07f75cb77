#pragma once

#include <ZR/Interfaces/ILineReader.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Data::impl {

class LineReaderImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ILineReader> {
public:
    // Buffer size 0 selects 1 MiB; an empty separator is detected from the data.
    LineReaderImpl(Core::Ptr<Platform::Interfaces::IStream> stream, std::uint64_t bufferSize, std::string separator);

    void Skip(std::int64_t count) override;
    bool ReadLines(std::int64_t count, ::Data::Interfaces::IArrayContainer* lines, Core::IErrorCode** error) override;
    bool ReadLinesIf(std::int64_t count, void* context, ZR::Interfaces::LineFilterFunction predicate,
                     ::Data::Interfaces::IArrayContainer* lines, Core::IErrorCode** error) override;
    bool ReadLinesMatching(std::int64_t count, const char* pattern, std::uint64_t patternLength, std::int32_t kind,
                           ::Data::Interfaces::IArrayContainer* lines, Core::IErrorCode** error) override;
    bool IsEndOfStream() override;

    std::size_t GetBufferSize() const noexcept { return m_buffer.size(); }
    const std::string& GetSeparator() const noexcept { return m_separator; }

private:
    // Delivers lines to the action until it has kept count of them or the stream ends;
    // the action tells whether it kept the line.
    template <class Action>
    void ReadLoop(std::int64_t count, Action&& action);
    bool NextLine(std::string_view& line);
    void Refill();
    void DetectSeparator();

    Core::Ptr<Platform::Interfaces::IStream> m_stream;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::string m_separator;
};

} // namespace ZR::Data::impl
