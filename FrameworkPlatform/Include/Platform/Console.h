#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Platform/Interfaces/IConsole2.h>

#include <functional>
#include <optional>
#include <string>

namespace Platform {

// Value wrapper of a console; copies share one console. The default constructor makes
// a new console over the process's standard error and input.
class Console {
public:
    Console();
    explicit Console(Core::Ptr<Interfaces::IConsole> console) : m_console(std::move(console)) {}

    template <class... Args>
    void Print(const char* format, const Args&... args) const {
        Write(Core::StringFormat(format, args...));
    }
    // The text as it is, then a line end.
    void PrintLine(const std::string& text) const;
    void PrintLine(const char* format, const std::string& text) const;
    void PrintLine(const char* format, const std::string& first, const std::string& second,
                   const std::string& third) const;
    void Write(const std::string& text) const;
    void SetColor(std::uint32_t color) const;
    std::string ReadLine() const;

    Interfaces::IConsole* Get() const;
    const Core::Ptr<Interfaces::IConsole>& GetPtr() const { return m_console; }
    bool IsEmpty() const { return m_console.IsEmpty(); }

private:
    Core::Ptr<Interfaces::IConsole> m_console;
};

} // namespace Platform

namespace Platform::Windows::Console {

// A console over a file descriptor (standard error unless told otherwise) that
// colours text with ANSI true-colour sequences (under the tool conventions only on a
// terminal).
Core::Ptr<Interfaces::IConsole> CreateDescriptorConsole(int descriptor = 2);

// The conventions of command-line tools for the consoles created afterwards: colours only
// on a terminal and never while NO_COLOR is set to a text, and "\r\n" written as "\n".
// Off unless a program turns it on (before it creates its consoles).
void SetToolConventions(bool on);
bool ToolConventions();

// The console over standard error and standard input.
bool CreateConsole(Interfaces::IConsole** out, Core::IErrorCode** error);

// A console that shows nothing and reads nothing, for programs without one.
bool CreateNullConsole(Interfaces::IConsole** out, Core::IErrorCode** error);

// The console as the command-line host's own console class; any other console fails with
// the pointer's cast error.
Core::Ptr<Interfaces::IConsole2> RequireHostConsole(const Core::Ptr<Interfaces::IConsole>& console);

// The same console with its output on another descriptor (standard output for results);
// prompts and the line editor stay on standard error.
Core::Ptr<Interfaces::IConsole> CreateConsoleOn(int descriptor);

// A prompt: on standard error for the consoles of CreateConsole and CreateConsoleOn.
void WritePrompt(Interfaces::IConsole* console, const std::string& text);

// Bytes that are no text, written as they are.
void WriteBytes(Interfaces::IConsole* console, const char* data, std::size_t length);

// The error number (errno) of the first write to the console's output that failed since the
// last call, 0 when none failed or the console keeps no such record.
int TakeWriteError(Interfaces::IConsole* console);

// Completes the line typed so far when Tab is pressed in ReadLine: returns the whole new
// line, or nothing when nothing completes; then, as without a completer, Tab is typed.
using LineCompleter = std::function<std::optional<std::string>(const std::string& line)>;
void SetLineCompleter(Interfaces::IConsole* console, LineCompleter completer);

} // namespace Platform::Windows::Console
