#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/CommandLine.h>
#include <Platform/Interfaces/ICliApp.h>

#include <map>
#include <string>

namespace Platform::Windows::Console {

struct ExecuteResult {
    std::int32_t code = 0;
    bool succeeded = false;
    std::string message;
};

namespace impl {

class InputResultImpl final : public Core::impl::ObjectImpl<Interfaces::IInputResult> {
public:
    explicit InputResultImpl(ExecuteResult result) : m_result(std::move(result)) {}
    std::int32_t _abi_GetExitCode() override { return m_result.code; }
    bool _abi_Succeeded() override { return m_result.succeeded; }
    const char* _abi_GetErrorMessage() override { return m_result.message.c_str(); }

private:
    ExecuteResult m_result;
};

// The root-command table over the console that usage and error texts go to.
class CliAppImpl final : public Core::impl::ObjectImpl<Interfaces::ICliApp> {
public:
    explicit CliAppImpl(Core::Ptr<Interfaces::IConsole> console) : m_console(std::move(console)) {}

    bool _abi_Execute(const char* commandLine, Interfaces::IInputResult** result) override;
    const char* _abi_Complete(const char* text) override;

    CommandLine::Command& AddCommand(const std::string& name, const CommandLine::Command::Builder& builder);
    ExecuteResult Execute(const std::string& commandLine);
    const std::map<std::string, CommandLine::Command>& GetCommands() const { return m_commands; }
    Interfaces::IConsole* GetConsole() const { return m_console.GetRaw(); }
    // Root commands added after this call refuse unknown options and stray words.
    void RefuseUnknownWords() { m_refuseUnknown = true; }

private:
    bool m_refuseUnknown = false;
    std::map<std::string, CommandLine::Command> m_commands;
    Core::Ptr<Interfaces::IConsole> m_console;
};

} // namespace impl

// A new application with an empty root table over the console.
Core::Ptr<impl::CliAppImpl> CreateCliApp(Core::Ptr<Interfaces::IConsole> console);

// Value wrapper of a console application made by this module.
class CliApp {
public:
    CliApp() = default;
    explicit CliApp(Core::Ptr<impl::CliAppImpl> application) : m_application(std::move(application)) {}

    CommandLine::Command& AddCommand(const std::string& name, const CommandLine::Command::Builder& builder);
    impl::CliAppImpl* Get() const;
    bool IsEmpty() const { return m_application.IsEmpty(); }

private:
    Core::Ptr<impl::CliAppImpl> m_application;
};

} // namespace Platform::Windows::Console
