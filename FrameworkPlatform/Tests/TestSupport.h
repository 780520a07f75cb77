/*
 * Shared helpers for the platform tests: a recording console, a fixture that connects the local
 * logger to it, small text file functions and a slow stream. Set-up gives the logger a fresh
 * console for each test, and tear-down detaches it and switches logging off. What the logger
 * writes is stored as prefixed strings in call order, and the fixture reads it back as plain
 * lines. The stream stands apart from this and serves tests that need short reads or a part that
 * cannot seek.
 */
#pragma once

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/AppLogger.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace PlatformTests {

// Console that records each call, so tests see what the logger wrote and in which order.
class RecordingConsole final : public Core::impl::ObjectImpl<Platform::Interfaces::IConsole> {
public:
    void SetTextColor(std::uint32_t color) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("color:" + std::to_string(color));
    }
    void WriteUtf8(const char* text, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("text:" + std::string(text, length));
    }
    void ResetTextColor() override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("reset");
    }

    // Returns a copy made under the lock, so callers can walk through it while other threads go on
    // logging.
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The written lines only, without their line ends.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        // Calls takes the lock itself. Holding it here as well would deadlock, because std::mutex
        // is not recursive.
        for (const std::string& call : Calls())
            if (call.rfind("text:", 0) == 0) {
                // Skips the 5 characters of "text:". One trailing CR LF is then cut, so a text of
                // only a line end becomes an empty line.
                std::string line = call.substr(5);
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                    line.resize(line.size() - 2);
                lines.push_back(line);
            }
        return lines;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    // Guards m_calls, since work on other threads may log while the test reads.
    std::mutex m_mutex;
    // One list for all kinds of call keeps their order; SetTextColor(12) is stored as "color:12".
    std::vector<std::string> m_calls;
};

// Routes the deliverable's local logger to a recording console for one test.
class LocalLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Logger::InstallLogFrontEnd();
        m_console = Core::MakeObject<RecordingConsole>();
        Logger()->SetConsole(m_console.GetRaw());
        Logger()->SetEnabled(true);
        Logger()->SetLevel(0);
        Logger()->SetIncludeFunction(true);
        // Without line numbers and file names, the expected texts do not depend on where a log
        // call stands in the sources.
        Logger()->SetIncludeLine(false);
        Logger()->SetIncludeFile(false);
    }
    void TearDown() override {
        // Detaches the console before the fixture lets go of it, so later logging does not reach a
        // finished test's console.
        Logger()->SetConsole(nullptr);
        Logger()->SetEnabled(false);
        Logger()->SetLevel(4);
    }
    static Platform::Logger::impl::AppLogger* Logger() { return Platform::Logger::impl::AppLogger::GetLocalInstance(); }
    std::vector<std::string> Lines() { return m_console->Lines(); }
    // Looks for the prefix at the start of a line only; an empty prefix counts every line.
    std::size_t CountLinesStartingWith(const std::string& prefix) {
        std::size_t count = 0;
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                ++count;
        return count;
    }

    Core::Ptr<RecordingConsole> m_console;
};

using ZrTesting::TempFolder;

// Binary mode keeps CR LF as written, which SplitLines relies on. A file that cannot be opened
// gives an empty string, just like an empty file.
inline std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream closes on return, so the text can be read back right
// away.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Lines of a log file, split at "\r\n".
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line end at the very end adds no empty line: "a", CR LF, "b", CR LF gives "a" and "b". Two
    // line ends in a row do give an empty line between them.
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // Text without a closing line end still counts as a line.
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A sequential stream that hands out at most a few bytes per call, as network bodies do.
class TrickleStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    // perCall must be above zero, or Read would return 0 with data left and look like the end.
    TrickleStream(std::string data, std::uint64_t perCall, bool canRead = true)
        : m_data(std::move(data)), m_perCall(perCall), m_canRead(canRead) {}

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        // With 10 bytes, perCall 3 and count 5, the reads give 3, 3, 3, 1 and then 0. The position
        // never passes the size, so the subtraction cannot wrap around.
        const std::uint64_t n = std::min({count, m_perCall, m_data.size() - m_position});
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    // Refuses without filling in the error, so a message seen in a test comes from the code that
    // uses this stream.
    bool SetPosition(std::uint64_t, Core::IErrorCode**) override { return false; }
    std::uint64_t GetLength(Core::IErrorCode**) override { return 0; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return m_canRead; }
    bool CanWrite() override { return !m_canRead; }
    bool IsEof() override { return m_position == m_data.size(); }

private:
    std::string m_data;
    std::uint64_t m_position = 0;
    std::uint64_t m_perCall;
    bool m_canRead;
};

} // namespace PlatformTests
