/*
 * Splits a command line into tokens, matches them against a tree of commands with options and
 * arguments, and runs the handler they lead to. SplitCommandLine leaves quotes in its tokens;
 * Command::Execute strips them as it stores values. Parsed values stay in the Option and Argument
 * objects, where a handler, called without parameters, can read them through the pointers from
 * AddOption and AddArgument. With refuseUnknown set, unknown options and stray words throw
 * UsageError; otherwise they are logged, printed or passed over. CompleteCommandName walks the
 * same tree to finish a half-typed name.
 */
#include <Platform/CommandLine.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Platform/Console.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <stdexcept>

namespace Platform::CommandLine {

namespace {

constexpr std::string_view WhiteSpace = "\t\n\v\f\r ";

// Removes every double quote at both ends, whether or not they pair up; quotes inside the text
// stay.
std::string StripQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

bool IsHelpToken(const std::string& token) { return token == "-?" || token == "--help" || token == "-h"; }

void Write(Interfaces::IConsole* console, const std::string& text) {
    if (console != nullptr)
        console->WriteUtf8(text.data(), text.size());
}

// What refuses a line goes to standard error in refusing mode, where the console holds
// results; otherwise to the console.
void WriteRefusal(Interfaces::IConsole* console, bool refuseUnknown, const std::string& text) {
    if (refuseUnknown) {
        const Core::Ptr<Interfaces::IConsole> errors = Windows::Console::CreateDescriptorConsole(2);
        Write(errors.GetRaw(), text);
        return;
    }
    Write(console, text);
}

} // namespace

// The default stands in for an option that was not given, not for one given an empty value.
std::string Option::GetValueOr(const std::string& defaultValue) const {
    if (kind != OptionType::SingleValue)
        throw std::runtime_error(
            Core::StringFormat("This method is only supported on options that contain single values! Change %s type "
                               "to the OptionType::SingleValue to enable this method.",
                               longName.c_str()));
    return isSet ? value : defaultValue;
}

// Splits at spaces outside quotes, then strips the quotes: a value of a "b c" d gives a, b c and
// d. An empty value is caught first, because the splitter would return one empty token for it.
std::vector<std::string> Option::GetValues() const {
    std::vector<std::string> values;
    if (value.empty())
        return values;
    for (const std::string& token : SplitCommandLine(value, " ", ""))
        values.push_back(StripQuotes(token));
    return values;
}

// Children live behind unique_ptr, so the returned reference survives later additions; adding the
// same name again destroys the earlier command. The refusing mode is copied before the builder
// runs and so reaches deeper levels.
Command& Command::AddCommand(const std::string& commandName, const Builder& builder) {
    auto command = std::make_unique<Command>();
    command->name = commandName;
    command->refuseUnknown = refuseUnknown;
    Command& stored = *(commands[commandName] = std::move(command));
    if (!builder)
        throw std::bad_function_call();
    builder(stored);
    return stored;
}

// Reads "-f|--file&PATH" as short name -f, long name --file and placeholder PATH. A long name may
// stand alone, as in "--verbose". Other forms, such as "-v" alone or three names, give null, so
// callers have to check the pointer.
Option* Command::AddOption(const std::string& specification, const std::string& optionDescription, OptionType kind) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= specification.size()) {
        std::size_t end = specification.find('|', start);
        if (end == std::string::npos)
            end = specification.size();
        // Empty pieces are dropped, so "|--file" counts as a single long name.
        if (end > start)
            pieces.push_back(specification.substr(start, end - start));
        start = end + 1;
    }
    auto option = std::make_unique<Option>();
    option->description = optionDescription;
    option->kind = kind;
    if (pieces.size() == 2) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        while (true) {
            const std::size_t amp = pieces[1].find('&', from);
            parts.push_back(pieces[1].substr(from, amp == std::string::npos ? std::string::npos : amp - from));
            if (amp == std::string::npos)
                break;
            from = amp + 1;
        }
        option->shortName = pieces[0];
        option->longName = parts[0];
        if (parts.size() == 2)
            option->placeholder = parts[1];
        // Options are keyed by long name; this entry lets Execute find them by the short one.
        aliases[option->shortName] = option->longName;
    } else if (pieces.size() == 1 && pieces[0].rfind("--", 0) == 0) {
        option->longName = pieces[0];
    } else {
        return nullptr;
    }
    const std::string key = option->longName;
    // A second option with the same long name replaces the first and destroys it, which leaves
    // pointers returned for the first one dangling.
    return (options[key] = std::move(option)).get();
}

// The order of calls is the order in which words fill the arguments. Each one is allocated
// separately, so the returned pointer stays valid while the vector grows.
Argument* Command::AddArgument(const std::string& argumentName, const std::string& argumentDescription) {
    arguments.push_back(std::make_unique<Argument>(Argument{argumentName, argumentDescription, std::nullopt}));
    return arguments.back().get();
}

std::string Command::ListOptionsAndArguments() const {
    std::string text = "Options are:";
    if (options.empty())
        text += " none";
    for (const auto& [key, option] : options)
        text += " " + (option->shortName.empty() ? option->longName : option->shortName + "|" + option->longName);
    if (!arguments.empty()) {
        text += ". Arguments are:";
        for (const auto& argument : arguments)
            text += " " + argument->name;
    }
    return text;
}

// Works in stages: options take their tokens, the remaining words fill the arguments, then a
// subcommand, help or the handler is chosen. The order matters, because arguments begin where the
// last option ended, and the check for stray words needs to know what both stages took.
std::int32_t Command::Execute(Interfaces::IConsole* console, std::vector<std::string> tokens) {
    std::size_t argumentStart = 0;
    // Tokens that an option or argument took; the rest are stray when refused.
    std::vector<bool> taken(tokens.size(), false);
    std::optional<std::string> undefined;
    if (!options.empty() && !tokens.empty()) {
        for (auto& [key, option] : options) {
            option->value.clear();
            option->isSet = false;
        }
        const auto isKnown = [&](const std::string& token) {
            return aliases.count(token) != 0 || options.count(token) != 0;
        };
        // Start of the run of free words after the last option. With a flag -v, "a -v b" first
        // sets it to 0, then the flag moves it to 2, so b becomes the first argument. The word a
        // stays untaken, which refusing mode reports as stray.
        std::optional<std::size_t> start;
        std::size_t i = 0;
        while (i < tokens.size()) {
            const std::string& token = tokens[i];
            const bool dashed = !token.empty() && token.front() == '-';
            // A short name is first turned into its long name, the key of the options map.
            const auto alias = aliases.find(token);
            const auto found = options.find(alias != aliases.end() ? alias->second : token);
            if (dashed && (!isKnown(token) || found == options.end())) {
                // The first unknown option is remembered, not thrown at once: --help is itself a
                // dashed token that may not be declared, and it has to get as far as the help
                // check below.
                if (refuseUnknown) {
                    if (!undefined)
                        undefined = token;
                    start.reset();
                    ++i;
                    continue;
                }
                Platform::Logger::LogRecord(
                    Platform::Logger::LevelWarn, __func__, __FILE__, __LINE__,
                    "Option %s is not defined on the command and will not be handled by the application. If it was "
                    "intended as argument then wrap it within \" literals. Example \"%s\"",
                    token.c_str(), token.c_str());
                start.reset();
                ++i;
                continue;
            }
            if (!dashed || found == options.end()) {
                if (!start)
                    start = i;
                ++i;
                continue;
            }
            Option& option = *found->second;
            taken[i] = true;
            if (option.kind == OptionType::Flag) {
                option.isSet = true;
                start = ++i;
            } else if (option.kind == OptionType::OptionalValue) {
                option.isSet = true;
                ++i;
                // The next token is the value only if it is a plain word. "--log out.txt" stores
                // out.txt, while "--log -v" leaves the option set with an empty value.
                if (i < tokens.size() && !tokens[i].empty() && tokens[i].front() != '-' && !isKnown(tokens[i])) {
                    option.value = StripQuotes(tokens[i]);
                    taken[i++] = true;
                }
                start = i;
            } else if (option.kind == OptionType::SingleValue) {
                // In refusing mode a value is required: the line's end or a known option is none.
                if (refuseUnknown && (i + 1 >= tokens.size() || isKnown(tokens[i + 1])))
                    throw UsageError("option " + option.longName + " requires a value");
                // The value may begin with a dash, so "--offset -5" stores -5. Outside refusing
                // mode even a known option's name is taken as the value, and an option at the end
                // of the line stays unset.
                if (i + 1 < tokens.size()) {
                    std::string value = tokens[i + 1];
                    // Strips the outer quotes first, then turns each \" into a plain quote: "a
                    // \"b\" c" becomes a "b" c. Unquoted values keep their backslashes.
                    if (!value.empty() && value.front() == '"' && value.back() == '"') {
                        value = StripQuotes(value);
                        std::string unescaped;
                        for (std::size_t k = 0; k < value.size(); ++k) {
                            if (value[k] == '\\' && k + 1 < value.size() && value[k + 1] == '"') {
                                unescaped += '"';
                                ++k;
                            } else {
                                unescaped += value[k];
                            }
                        }
                        value = std::move(unescaped);
                    }
                    option.value = std::move(value);
                    option.isSet = true;
                    taken[i + 1] = true;
                }
                // This may step past the end when the value is absent; the loop condition and the
                // bounds check on arguments both allow for that.
                i += 2;
                start = i;
            } else {
                // The remaining kind gathers words up to the next known option, so "--files a b
                // -v" stores "a b" when -v is declared. An unknown dashed word is gathered too.
                // GetValues later splits the text again.
                std::string joined;
                std::size_t j = i + 1;
                for (; j < tokens.size() && !isKnown(tokens[j]); ++j) {
                    joined += tokens[j] + " ";
                    taken[j] = true;
                }
                option.value = std::string(Core::TrimView(joined, WhiteSpace));
                option.isSet = true;
                i = j;
                start = j;
            }
        }
        argumentStart = start.value_or(0);
    }

    // Words fill arguments by position, and only in a command without subcommands. The old value
    // is reset first, so an argument beyond the last word ends up without a value and does not
    // keep one from an earlier run.
    if (commands.empty()) {
        for (auto& argument : arguments) {
            argument->value.reset();
            if (argumentStart < tokens.size()) {
                argument->value = StripQuotes(tokens[argumentStart]);
                taken[argumentStart] = true;
            }
            ++argumentStart;
        }
    }

    // Subcommands are looked up only here, so a command that declares an option or an argument
    // does not pass words on to its subcommands.
    if (options.empty() && arguments.empty() && !tokens.empty()) {
        if (IsHelpToken(tokens[0])) {
            Write(console, GetUsage());
            return refuseUnknown ? 0 : 1;
        }
        const auto sub = commands.find(tokens[0]);
        // A command with no subcommands gets its own message, since a list of commands would be
        // empty.
        if (sub == commands.end() && commands.empty() && refuseUnknown)
            throw UsageError("Unexpected word " + tokens[0] + " for the command " + name + ". " +
                             ListOptionsAndArguments());
        if (sub == commands.end()) {
            if (refuseUnknown) {
                std::string names;
                for (const auto& [key, command] : commands)
                    names += (names.empty() ? "" : ", ") + key;
                throw UsageError("Unknown command " + tokens[0] + " for the command " + name +
                                 ". Commands are: " + names);
            }
            std::string text =
                Core::StringFormat("\r\nInvalid command specified (%s)! Commands are:\n", tokens[0].c_str());
            for (const auto& [key, command] : commands)
                text += Core::StringFormat("  %s\n", key.c_str());
            WriteRefusal(console, refuseUnknown, text);
            return 1;
        }
        // The subcommand's own name is removed, so each level sees its words from index 0 and can
        // handle a help token itself.
        tokens.erase(tokens.begin());
        return sub->second->Execute(console, std::move(tokens));
    }
    // Help is recognized only as the first token; later on the line it is an ordinary token.
    const bool help = !tokens.empty() && IsHelpToken(tokens[0]);
    if (help || !handler) {
        if (help)
            Write(console, GetUsage());
        else
            WriteRefusal(console, refuseUnknown, GetUsage());
        // Help asked for is an answer; usage for lack of a handler is a refusal, in refusing
        // mode a usage mistake.
        if (help)
            return refuseUnknown ? 0 : 1;
        return refuseUnknown ? UsageExitCode : 1;
    }
    if (refuseUnknown) {
        // Comes before the check for stray words: an unknown option is also untaken and would
        // otherwise be reported as an unexpected word.
        if (undefined)
            throw UsageError("Option " + *undefined + " is not defined on the command " + name + ". " +
                             ListOptionsAndArguments());
        // With two arguments declared, a third free word is still untaken here and is refused
        // before the handler runs.
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            if (!taken[k])
                throw UsageError("Unexpected word " + tokens[k] + " for the command " + name + ". " +
                                 ListOptionsAndArguments());
        }
    }
    return handler();
}

std::string Command::GetUsage() const {
    std::string text = Core::StringFormat("Usage: %s %s %s %s\n", name.c_str(), options.empty() ? "" : "[options]",
                                          arguments.empty() ? "" : "[arguments]", commands.empty() ? "" : "[command]");
    text += Core::StringFormat("Description: %s\n", description.c_str());
    if (!options.empty()) {
        std::size_t longest = 0;
        for (const auto& [key, option] : options)
            longest = std::max(longest, option->longName.size());
        // The doubled percent signs survive the first formatting, so a longest name of 6 gives a
        // first column of %-11s. For "-f|--file", 9 characters long, that leaves two spaces before
        // the placeholder.
        const std::string row = Core::StringFormat("  %%-%ds%%-60s%%-80s\n", static_cast<int>(longest + 5));
        text += "\nOptions:\n";
        for (const auto& [key, option] : options)
            text += Core::StringFormat(row.c_str(), (option->shortName + "|" + option->longName).c_str(),
                                       option->placeholder.c_str(), option->description.c_str());
    }
    if (!arguments.empty()) {
        std::size_t longest = 0;
        for (const auto& argument : arguments)
            longest = std::max(longest, argument->name.size());
        const std::string row = Core::StringFormat("  %%-%ds%%-80s\n", static_cast<int>(longest + 2));
        text += "\nArguments:\n";
        for (const auto& argument : arguments)
            text += Core::StringFormat(row.c_str(), argument->name.c_str(), argument->description.c_str());
    }
    if (!commands.empty()) {
        std::size_t longest = 0;
        for (const auto& [key, command] : commands)
            longest = std::max(longest, key.size());
        const std::string row = Core::StringFormat("  %%-%ds%%-80s\n", static_cast<int>(longest + 2));
        text += "\nCommands:\n";
        for (const auto& [key, command] : commands)
            text += Core::StringFormat(row.c_str(), key.c_str(), command->description.c_str());
    }
    return text + "\n";
}

// Cuts at the delimiter except between paired quotes, and keeps the quotes: run "a b" c gives run,
// "a b" and c. The result holds at least one token, so callers may read index 0 without a check.
std::vector<std::string> SplitCommandLine(std::string_view text, std::string_view delimiter,
                                          std::string_view trimCharacters) {
    // Quote marks: double quotes not escaped by a backslash; a doubled quote is none.
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        if (i > 0 && text[i - 1] == '\\')
            continue;
        marks.push_back(i);
    }
    std::vector<std::string> tokens;
    // Empty pieces are dropped, so several delimiters in a row yield no empty tokens.
    const auto addPiece = [&](std::string_view piece) {
        if (!trimCharacters.empty())
            piece = Core::TrimView(piece, trimCharacters);
        if (!piece.empty())
            tokens.emplace_back(piece);
    };
    std::size_t start = 0;
    std::size_t search = 0;
    while (!delimiter.empty()) {
        const std::size_t p = text.find(delimiter, search);
        if (p == std::string_view::npos)
            break;
        // Counts the quote marks up to this delimiter; an odd count means it lies inside quotes. A
        // later mark must exist as well, so an unclosed quote protects nothing: a "b c is cut at
        // both spaces.
        const auto after = std::upper_bound(marks.begin(), marks.end(), p);
        const std::size_t before = static_cast<std::size_t>(after - marks.begin());
        if (after != marks.end() && before % 2 == 1) {
            const std::size_t quote = text.find('"', p);
            if (quote == std::string_view::npos) {
                search = text.size() - 1;
            } else {
                search = quote;
                if (quote + 1 < text.size() && text[quote + 1] == '"')
                    ++search;
            }
            // The search has to move forward. With a delimiter that begins with a quote, the quote
            // found is at p itself, and the loop would not end.
            if (search <= p)
                search = p + 1;
            continue;
        }
        addPiece(text.substr(start, p - start));
        start = search = p + delimiter.size();
    }
    if (start < text.size())
        addPiece(text.substr(start));
    // Empty text, or text made of delimiters alone, comes back as a single token.
    if (tokens.empty())
        tokens.emplace_back(trimCharacters.empty() ? text : Core::TrimView(text, trimCharacters));
    return tokens;
}

namespace {

// Allocated once and not freed, so references to it hold even while the process exits.
const std::string& EmptyText() {
    static const std::string* const empty = new std::string();
    return *empty;
}

// Cuts the name to the length of the word but compares it with the whole text. "ru" therefore
// matches run, while "run x" does not, as the three letters cut from the name differ from the five
// typed; the search then goes on among the subcommands.
bool StartsLike(const std::string& name, std::string_view word, std::string_view whole) {
    return std::string_view(name).substr(0, word.size()) == whole;
}

// Follows exact names downward, then treats the last word as a prefix: for "remote ad" it enters
// remote and can return add. Among several matches the first in key order wins. If the words run
// out on exact names, nothing is left to complete and the result is empty.
const std::string& CompleteBelow(const Command& command, const std::vector<std::string>& words, std::size_t from) {
    if (from >= words.size())
        return EmptyText();
    const auto exact = command.commands.find(words[from]);
    if (exact != command.commands.end())
        return CompleteBelow(*exact->second, words, from + 1);
    const std::string& last = words.back();
    for (const auto& [key, sub] : command.commands) {
        if (StartsLike(sub->name, last, last))
            return sub->name;
    }
    return EmptyText();
}

} // namespace

// Returns a reference into the command tree or to the lasting empty string, so the result must not
// outlive the commands.
const std::string& CompleteCommandName(const std::map<std::string, Command>& commands, std::string_view text) {
    if (text.empty())
        return EmptyText();
    const std::vector<std::string> words = SplitCommandLine(text, " ", "");
    for (const auto& [key, command] : commands) {
        if (StartsLike(command.name, words[0], text))
            return command.name;
    }
    const auto found = commands.find(words[0]);
    if (found == commands.end())
        return EmptyText();
    return CompleteBelow(found->second, words, 1);
}

std::string GetApplicationName() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path without an error, so a length that fills
    // the buffer is treated as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        throw std::runtime_error("Cannot read the path of the running program");
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Drops the last extension alone: app.bin gives app, and app.1.2 gives app.1.
    return std::filesystem::path(file).stem().string();
}

} // namespace Platform::CommandLine
