#pragma once

#include <Core/LogRecord.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ZrTesting {

// One line handed to the log hook.
struct LogLine {
    std::int32_t Level = 0;
    std::string Function;
    std::string Message;
};

// Collects the lines the test program logs while it lives, from any thread, and puts
// back the hook it replaced. The hook belongs to the module, so this sees the code the
// program links, not that of libraries it loads. Lines start empty with each capture
// and stay readable after it ends.
class LogCapture {
public:
    LogCapture() {
        Clear();
        m_previous = Platform::Logger::SetLogHook(&Receive);
    }
    ~LogCapture() { Platform::Logger::SetLogHook(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<LogLine> Lines() {
        std::lock_guard lock(Mutex());
        return Stored();
    }

    static std::vector<std::string> Messages() {
        std::vector<std::string> messages;
        for (const LogLine& line : Lines())
            messages.push_back(line.Message);
        return messages;
    }

    // Messages of the level that begin with one of the prefixes, in order.
    static std::vector<std::string> Messages(std::int32_t level, const std::vector<std::string>& prefixes) {
        std::vector<std::string> messages;
        for (const LogLine& line : Lines())
            for (const std::string& prefix : prefixes)
                if (line.Level == level && line.Message.rfind(prefix, 0) == 0) {
                    messages.push_back(line.Message);
                    break;
                }
        return messages;
    }
    static std::vector<std::string> Messages(std::int32_t level, const std::string& prefix) {
        return Messages(level, std::vector<std::string>{prefix});
    }

    // Each line as level, function and message with the separator between them.
    static std::vector<std::string> Joined(std::string_view separator) {
        std::vector<std::string> joined;
        for (const LogLine& line : Lines())
            joined.push_back(std::to_string(line.Level) + std::string(separator) + line.Function +
                             std::string(separator) + line.Message);
        return joined;
    }

    // The messages, each followed by a line end.
    static std::string All() {
        std::string all;
        for (const LogLine& line : Lines())
            all += line.Message + "\n";
        return all;
    }

    static void Clear() {
        std::lock_guard lock(Mutex());
        Stored().clear();
    }

    // Whether a message holds the text (of the level, when given).
    static bool Contains(std::string_view text) {
        for (const LogLine& line : Lines())
            if (line.Message.find(text) != std::string::npos)
                return true;
        return false;
    }
    static bool Contains(std::int32_t level, std::string_view text) {
        for (const LogLine& line : Lines())
            if (line.Level == level && line.Message.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Whether a line has the level and the message, logged by the function unless it is empty.
    static bool Has(std::int32_t level, std::string_view function, std::string_view message) {
        for (const LogLine& line : Lines())
            if (line.Level == level && (function.empty() || line.Function == function) && line.Message == message)
                return true;
        return false;
    }
    static bool Has(std::int32_t level, std::string_view message) { return Has(level, {}, message); }
    // Whether a line of the level begins with the text.
    static bool HasStart(std::int32_t level, std::string_view start) { return CountStarting(level, start) != 0; }

    // Lines of the level whose message is the text, or begins with it.
    static std::size_t Count(std::int32_t level, std::string_view message) {
        std::size_t count = 0;
        for (const LogLine& line : Lines())
            count += line.Level == level && line.Message == message ? 1 : 0;
        return count;
    }
    static std::size_t CountStarting(std::int32_t level, std::string_view start) {
        std::size_t count = 0;
        for (const LogLine& line : Lines())
            count += line.Level == level && std::string_view(line.Message).substr(0, start.size()) == start ? 1 : 0;
        return count;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<LogLine>& Stored() {
        static std::vector<LogLine> lines;
        return lines;
    }
    static void Receive(std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
        std::lock_guard lock(Mutex());
        Stored().push_back({level, function != nullptr ? function : "", message != nullptr ? message : ""});
    }

    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace ZrTesting
