/*
 * Runs a command line against a table of named commands: the first token picks the command and the
 * rest go to its Execute. Standard exceptions thrown on the way become a result with an exit code
 * and a message. CliApp is a thin handle that throws when it holds no application.
 */
#include <Platform/CliApp.h>

#include <Core/TypeName.h>

#include <exception>
#include <stdexcept>

namespace Platform::Windows::Console {

namespace impl {

// A command already stored under the name is replaced by a blank one. The refusing mode is copied
// before the builder runs, so subcommands added by the builder inherit it.
CommandLine::Command& CliAppImpl::AddCommand(const std::string& name, const CommandLine::Command::Builder& builder) {
    CommandLine::Command& stored = m_commands[name] = CommandLine::Command();
    stored.name = name;
    stored.refuseUnknown = m_refuseUnknown;
    if (!builder)
        throw std::bad_function_call();
    builder(stored);
    return stored;
}

ExecuteResult CliAppImpl::Execute(const std::string& commandLine) {
    try {
        std::vector<std::string> tokens = CommandLine::SplitCommandLine(commandLine, " ", "");
        // The splitter returns at least one token, even for empty text, so tokens[0] exists.
        const auto found = m_commands.find(tokens[0]);
        if (found == m_commands.end()) {
            if (!m_refuseUnknown)
                return {0, false, std::string()};
            std::string names;
            for (const auto& [key, command] : m_commands)
                names += (names.empty() ? "" : ", ") + key;
            return {1, false, "Unknown command " + tokens[0] + ". Commands are: " + names};
        }
        tokens.erase(tokens.begin());
        return {found->second.Execute(m_console.GetRaw(), std::move(tokens)), true, std::string()};
    } catch (const CommandLine::UsageError& e) {
        return {1, false, e.what()};
    } catch (const std::exception& e) {
        return {-1, false, e.what()};
    }
}

bool CliAppImpl::_abi_Execute(const char* commandLine, Interfaces::IInputResult** result) {
    if (result == nullptr || *result != nullptr)
        return false;
    Core::CheckNotNull(commandLine);
    *result = new InputResultImpl(Execute(commandLine));
    return true;
}

// The pointer leads into a stored command's name or a lasting empty string, so it stays valid
// while that command does. The caller must not free it.
const char* CliAppImpl::_abi_Complete(const char* text) {
    return CommandLine::CompleteCommandName(m_commands, text == nullptr ? "" : text).c_str();
}

} // namespace impl

Core::Ptr<impl::CliAppImpl> CreateCliApp(Core::Ptr<Interfaces::IConsole> console) {
    return Core::MakeObject<impl::CliAppImpl>(std::move(console));
}

impl::CliAppImpl* CliApp::Get() const {
    if (m_application.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<impl::CliAppImpl>());
    return m_application.GetRaw();
}

CommandLine::Command& CliApp::AddCommand(const std::string& name, const CommandLine::Command::Builder& builder) {
    return Get()->AddCommand(name, builder);
}

} // namespace Platform::Windows::Console
