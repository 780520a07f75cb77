#pragma once

#include <Platform/Interfaces/IConsole.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::CommandLine {

// OptionalValue takes the next token as its value unless it begins with "-"; alone it is
// set with an empty value.
// A command line that names an option, word or command the tree does not know.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The result of a line refused in refusing mode for its usage (a command without a handler).
inline constexpr std::int32_t UsageExitCode = 2;

enum class OptionType : std::int32_t { Flag = 0, SingleValue = 1, MultipleValues = 2, OptionalValue = 3 };

struct Option {
    std::string shortName;
    std::string longName;
    std::string placeholder;
    std::string description;
    std::string value;
    bool isSet = false;
    OptionType kind = OptionType::Flag;

    // The value of a set single-value option, else the default.
    std::string GetValueOr(const std::string& defaultValue) const;
    // The value of a list option split at blanks, quoted parts kept whole, quotes removed.
    std::vector<std::string> GetValues() const;
};

struct Argument {
    std::string name;
    std::string description;
    std::optional<std::string> value;
};

// One command of the tree: options, positional arguments, sub-commands and a handler.
// The tables are ordered by name, so usage and error texts list in a stable order.
class Command {
public:
    using Builder = std::function<void(Command&)>;

    std::string name;
    std::string description;
    std::map<std::string, std::unique_ptr<Command>> commands;
    std::vector<std::unique_ptr<Argument>> arguments;
    std::map<std::string, std::unique_ptr<Option>> options;
    std::map<std::string, std::string> aliases;
    std::function<std::int32_t()> handler;
    // Refuses undefined options and words that no option or argument takes, instead of
    // skipping them; sub-commands added later inherit it.
    bool refuseUnknown = false;

    Command& AddCommand(const std::string& commandName, const Builder& builder);
    // "-g|--graph&<placeholder>" or "--long"; null when the text declares nothing.
    Option* AddOption(const std::string& specification, const std::string& optionDescription, OptionType kind);
    Argument* AddArgument(const std::string& argumentName, const std::string& argumentDescription);

    std::int32_t Execute(Interfaces::IConsole* console, std::vector<std::string> tokens);
    std::string GetUsage() const;
    // "Options are: -g|--graph --verbose", with the arguments when there are any.
    std::string ListOptionsAndArguments() const;
};

// Cuts a line at the delimiter, keeping double-quoted parts together; quotes stay in
// the tokens. Always gives at least one token.
std::vector<std::string> SplitCommandLine(std::string_view text, std::string_view delimiter,
                                          std::string_view trimCharacters);

// The name of the command that the last word of a partly typed line starts, or an
// empty text; the reference lives as long as the table.
const std::string& CompleteCommandName(const std::map<std::string, Command>& commands, std::string_view text);

// The running program's file name without folder and extension.
std::string GetApplicationName();

} // namespace Platform::CommandLine
