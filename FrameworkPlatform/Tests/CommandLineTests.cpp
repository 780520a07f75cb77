/*
 * Checks the command line handling from raw text to exit code. A line is split into tokens, the
 * tokens select a command or subcommand, its options and arguments are bound, and its handler
 * supplies the result. The early tests take splitting and option declaration alone, the Matching
 * fixture feeds ready-made tokens to one command, and the later ones cover dispatch, usage text,
 * the application object and name completion. Output is observed through a recording console.
 * Unknown words are tolerated or refused depending on a mode that subcommands inherit.
 */
#include "TestSupport.h"

#include <Platform/CliApp.h>
#include <Platform/CommandLine.h>

#include <functional>
#include <stdexcept>

using namespace PlatformTests;
using Platform::CommandLine::Command;
using Platform::CommandLine::Option;
using Platform::CommandLine::OptionType;
using Platform::CommandLine::SplitCommandLine;

namespace {

using Tokens = std::vector<std::string>;

// Joins the payloads of the recorded calls that begin with "text:" and skips other kinds of calls.
// The 5 is the length of that prefix.
std::string Written(RecordingConsole& console) {
    std::string text;
    for (const std::string& call : console.Calls())
        if (call.rfind("text:", 0) == 0)
            text += call.substr(5);
    return text;
}

TEST(CommandLineSplit, CutsAtBlanksAndKeepsQuotedParts) {
    struct Case {
        const char* text;
        Tokens expected;
    };
    // Quote marks stay in the tokens here and are removed later, when a value is bound. Runs of
    // blanks produce no empty tokens, but a text with nothing except blanks comes back whole as
    // one token, so the result is never an empty list in these cases.
    const Case cases[] = {
        {"invoke -g graph", {"invoke", "-g", "graph"}},
        {"a   b ", {"a", "b"}},
        {"-p \"C:/a b/c\" x", {"-p", "\"C:/a b/c\"", "x"}},
        {"-p \"a\\\" b\" x", {"-p", "\"a\\\" b\"", "x"}}, // an escaped quote is no mark
        {"a \"\" b", {"a", "\"\"", "b"}},                 // a doubled quote is no mark
        {"a \"b c", {"a", "\"b", "c"}},                   // an unterminated quote protects nothing
        {"", {""}},
        {"   ", {"   "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text, " ", ""), c.expected) << c.text;
}

TEST(CommandLineSplit, TrimsPiecesWhenAsked) {
    // The piece between the second and third comma is a blank; trimming empties it and it is
    // dropped. A text that trims to nothing still yields one empty token.
    EXPECT_EQ(SplitCommandLine(" a ,b, ,c", ",", " "), (Tokens{"a", "b", "c"}));
    EXPECT_EQ(SplitCommandLine("  ", ",", " "), (Tokens{""}));
}

TEST(CommandLineOptions, SpecificationGrammar) {
    struct Case {
        const char* specification;
        bool declared;
        const char* shortName;
        const char* longName;
        const char* placeholder;
    };
    // One part is a long name and must start with two dashes, two parts are short and long name,
    // and three are rejected. Empty parts do not count, so "g||--graph" has two parts and "|--day"
    // has one.
    const Case cases[] = {
        {"-g|--graph&<stringvalue>", true, "-g", "--graph", "<stringvalue>"},
        {"-p|--path", true, "-p", "--path", ""},
        {"-a|--all&x&y", true, "-a", "--all", ""}, // more than one "&": no placeholder
        {"--json", true, "", "--json", ""},
        {"|--day", true, "", "--day", ""},
        {"--x&<v>", true, "", "--x&<v>", ""}, // no "&" in the long-only form
        {"g||--graph", true, "g", "--graph", ""},
        {"-json", false, "", "", ""},
        {"-a|--b|--c", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        Command command;
        Option* option = command.AddOption(c.specification, "about", OptionType::SingleValue);
        ASSERT_EQ(option != nullptr, c.declared) << c.specification;
        // A rejected specification returns null and must leave no trace in either table.
        if (!c.declared) {
            EXPECT_TRUE(command.options.empty());
            EXPECT_TRUE(command.aliases.empty());
            continue;
        }
        EXPECT_EQ(option->shortName, c.shortName);
        EXPECT_EQ(option->longName, c.longName);
        EXPECT_EQ(option->placeholder, c.placeholder);
        EXPECT_EQ(option->description, "about");
        // Options are stored under the long name, and the returned pointer is the stored object
        // itself. The short name is just an alias leading to the long one, so a lookup by short
        // name takes two steps.
        EXPECT_EQ(command.options.at(c.longName).get(), option);
        if (*c.shortName != '\0')
            EXPECT_EQ(command.aliases.at(c.shortName), c.longName);
        else
            EXPECT_TRUE(command.aliases.empty());
    }
}

TEST(CommandLineOptions, GetValueOrOnlyForSingleValues) {
    Command command;
    Option* single = command.AddOption("-s|--single", "", OptionType::SingleValue);
    Option* flag = command.AddOption("-f|--flag", "", OptionType::Flag);
    // An option that is not set gives the fallback; once isSet is true, its own value is returned.
    EXPECT_EQ(single->GetValueOr("fallback"), "fallback");
    single->value = "v";
    single->isSet = true;
    EXPECT_EQ(single->GetValueOr("fallback"), "v");
    // Asking a flag for a value is a programming error and throws, even though a fallback was
    // passed. The message names the option by its long name.
    try {
        flag->GetValueOr("x");
        FAIL() << "a flag has no single value";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "This method is only supported on options that contain single values! Change --flag "
                               "type to the OptionType::SingleValue to enable this method.");
    }
}

// A command with a single-value -s, a list -p, a flag -v and two arguments.
class Matching : public LocalLogFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, since Run and the log checks use what it
        // provides.
        LocalLogFixture::SetUp();
        single = command.AddOption("-s|--single&<v>", "", OptionType::SingleValue);
        list = command.AddOption("-p|--paths", "", OptionType::MultipleValues);
        flag = command.AddOption("-v|--verbose", "", OptionType::Flag);
        first = command.AddArgument("first", "");
        second = command.AddArgument("second", "");
        // A distinctive exit code: a result of 7 shows that the handler was reached, as help and
        // usage errors give other results.
        command.handler = [] { return 7; };
    }
    // Passes tokens directly, without the splitter, so the tables control exactly where quotes and
    // blanks sit.
    std::int32_t Run(const Tokens& tokens) { return command.Execute(m_console.GetRaw(), tokens); }

    Command command;
    Option* single = nullptr;
    Option* list = nullptr;
    Option* flag = nullptr;
    Platform::CommandLine::Argument* first = nullptr;
    Platform::CommandLine::Argument* second = nullptr;
};

TEST_F(Matching, OptionsAndArgumentsTable) {
    struct Case {
        Tokens tokens;
        std::optional<std::string> single;
        std::optional<std::string> list;
        bool verbose;
        std::optional<std::string> first;
        std::optional<std::string> second;
    };
    using std::nullopt;
    // Arguments are taken from the words after the last option: in "x -v y" the first argument is
    // y and x is lost. A list swallows words up to the next option and joins them with blanks,
    // keeping their quotes. A single value loses its outer quotes and has escaped quotes inside
    // them resolved. Surplus words, like d after c, are ignored in this mode.
    const Case cases[] = {
        {{"-s", "\"C:/a b/c.txt\""}, "C:/a b/c.txt", nullopt, false, nullopt, nullopt},
        {{"-s", "\"a\\\"b\""}, "a\"b", nullopt, false, nullopt, nullopt},
        {{"-s", "-v"}, "-v", nullopt, false, nullopt, nullopt},         // the next token, whatever it looks like
        {{"-s", "a\\\"b"}, "a\\\"b", nullopt, false, nullopt, nullopt}, // unquoted: kept as it stands
        {{"x", "-s"}, nullopt, nullopt, false, nullopt, nullopt},       // last token: stays unset, binds nothing
        {{"-p", "a", "b", "-v"}, nullopt, "a b", true, nullopt, nullopt},
        {{"-p", "\"a b\"", "c"}, nullopt, "\"a b\" c", false, nullopt, nullopt},
        {{"-p"}, nullopt, "", false, nullopt, nullopt}, // a list is set even when empty
        {{"x", "-v", "y"}, nullopt, nullopt, true, "y", nullopt},
        {{"\"a b\"", "c", "d"}, nullopt, nullopt, false, "a b", "c"},
        {{"--verbose", "x"}, nullopt, nullopt, true, "x", nullopt},
    };
    // The same command serves all rows, so each row also checks that nothing is left over from the
    // one before. An option that is not set must have an empty value.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tokens));
        EXPECT_EQ(Run(c.tokens), 7);
        EXPECT_EQ(single->isSet, c.single.has_value());
        EXPECT_EQ(single->value, c.single.value_or(""));
        EXPECT_EQ(list->isSet, c.list.has_value());
        EXPECT_EQ(list->value, c.list.value_or(""));
        EXPECT_EQ(flag->isSet, c.verbose);
        EXPECT_EQ(first->value, c.first);
        EXPECT_EQ(second->value, c.second);
    }
    // Dropped words and a missing value at the end of the line pass without a warning.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Matching, UndefinedOptionIsLoggedOnceAndSkipped) {
    // Skipping the option does not consume the word behind it, so "a" still becomes the first
    // argument.
    EXPECT_EQ(Run({"-x", "a"}), 7);
    EXPECT_EQ(first->value, "a");
    const std::vector<std::string> expected = {
        "WARN: Option -x is not defined on the command and will not be handled by the application. If it was "
        "intended as argument then wrap it within \" literals. Example \"-x\" [Execute]"};
    EXPECT_EQ(Lines(), expected);
}

// Refusing mode: unknown options and stray words fail the line, a bare help answers 0,
// and an optional-value option takes the next word unless it is an option.
TEST_F(Matching, RefusingModeTable) {
    command.refuseUnknown = true;
    // The name appears in the error texts, so it has to be set before the rows run.
    command.name = "run";
    Option* optional = command.AddOption("--on", "", OptionType::OptionalValue);
    struct Case {
        Tokens tokens;
        std::string error; // empty: the handler runs
        std::optional<std::string> on;
        std::optional<std::string> first;
    };
    using std::nullopt;
    // The options are listed by long name and not in the order of declaration: --on was added last
    // but comes first.
    const std::string options = "Options are: --on -p|--paths -s|--single -v|--verbose. Arguments are: first second";
    // The words that tolerant mode drops are errors here: c has no third argument to go to, and a
    // stands before the last option. With "--on -v a", --on is set but empty because -v is an
    // option and cannot be its value.
    const Case cases[] = {
        {{"a", "b"}, "", nullopt, "a"},
        {{"--on", "false", "a"}, "", "false", "a"},
        {{"--on", "-v", "a"}, "", "", "a"},
        {{"--on", "yes", "a", "b"}, "", "yes", "a"},
        {{"--on", "\"no\""}, "", "no", nullopt},
        {{"-x", "a"}, "Option -x is not defined on the command run. " + options, nullopt, nullopt},
        {{"a", "b", "c"}, "Unexpected word c for the command run. " + options, nullopt, nullopt},
        {{"a", "-s", "1"}, "Unexpected word a for the command run. " + options, nullopt, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tokens));
        if (c.error.empty()) {
            EXPECT_EQ(Run(c.tokens), 7);
            EXPECT_EQ(optional->isSet, c.on.has_value());
            EXPECT_EQ(optional->value, c.on.value_or(""));
            EXPECT_EQ(first->value, c.first);
        } else {
            // The usage error leaves Execute as an exception at this level; the application object
            // turns it into a result with a code and a message.
            try {
                Run(c.tokens);
                ADD_FAILURE() << "ran";
            } catch (const Platform::CommandLine::UsageError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
        }
    }
    EXPECT_TRUE(Lines().empty());
    m_console->Clear();
    // In refusing mode a help request counts as success; HelpOnlyAsFirstToken expects 1 for the
    // same token in tolerant mode.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(Written(*m_console).find(command.GetUsage()), std::string::npos);
}

TEST(CommandLineDispatch, RefusingModeIsInheritedAndNamesUnknownCommands) {
    auto console = Core::MakeObject<RecordingConsole>();
    auto application = Platform::Windows::Console::CreateCliApp(console);
    // Switched on before the commands are added; the check on leaf shows that the setting reaches
    // a command two levels down.
    application->RefuseUnknownWords();
    Command* leaf = nullptr;
    application->AddCommand("top", [&](Command& top) {
        top.AddCommand("leaf", [&](Command& command) {
            // Keeps the address given to the builder and reads it after AddCommand has returned,
            // so the test relies on the command being built in place and not copied afterwards.
            leaf = &command;
            command.handler = [] { return 0; };
        });
    });
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->refuseUnknown);
    const auto unknown = application->Execute("nothing here");
    EXPECT_EQ(unknown.code, 1);
    EXPECT_FALSE(unknown.succeeded);
    // Only the first word is named, as the search stops there and "here" is not looked at.
    EXPECT_EQ(unknown.message, "Unknown command nothing. Commands are: top");
    const auto stray = application->Execute("top leaf extra");
    EXPECT_EQ(stray.code, 1);
    EXPECT_FALSE(stray.succeeded);
    EXPECT_EQ(stray.message, "Unexpected word extra for the command leaf. Options are: none");
    EXPECT_EQ(application->Execute("top --help").code, 0);
}

TEST_F(Matching, ValuesOfTheLastRunAreReplaced) {
    Run({"-s", "one", "-v", "a"});
    // The second line mentions neither -s nor -v, so both must fall back to unset while the
    // argument takes its new value.
    Run({"b"});
    EXPECT_FALSE(single->isSet);
    EXPECT_EQ(single->value, "");
    EXPECT_FALSE(flag->isSet);
    EXPECT_EQ(first->value, "b");
}

TEST_F(Matching, HelpOnlyAsFirstToken) {
    for (const char* help : {"--help", "-h", "-?"}) {
        // Written joins everything recorded so far, so without clearing, the usage from an earlier
        // token would satisfy the check.
        m_console->Clear();
        EXPECT_EQ(Run({help}), 1) << help;
        // The scan runs first: "-h" and "-?" are undefined options there.
        EXPECT_NE(Written(*m_console).find(command.GetUsage()), std::string::npos) << help;
    }
    m_console->Clear();
    EXPECT_EQ(Run({"a", "-h"}), 7); // an undefined option here
    EXPECT_EQ(Lines().size(), 1u);
}

TEST(CommandLineDispatch, SubCommandsHelpAndInvalidNames) {
    auto console = Core::MakeObject<RecordingConsole>();
    Command root;
    root.name = "schedule";
    int ran = 0;
    root.AddCommand("basic", [&](Command& basic) {
        EXPECT_EQ(basic.name, "basic");
        EXPECT_EQ(root.commands.count("basic"), 1u); // stored before the builder runs
        // The comma operator counts the call and then returns 5, so the test can tell that the
        // handler ran exactly once and that its code was passed on.
        basic.handler = [&] { return ++ran, 5; };
    });
    root.AddCommand("leaf", [](Command&) {});

    EXPECT_EQ(root.Execute(console.GetRaw(), {"basic"}), 5);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(Written(*console).empty());

    EXPECT_EQ(root.Execute(console.GetRaw(), {"nope"}), 1);
    EXPECT_EQ(Written(*console), "\r\nInvalid command specified (nope)! Commands are:\n  basic\n  leaf\n");

    console->Clear();
    // A command with neither handler nor subcommands treats the next word as an unknown command
    // and prints an empty list.
    EXPECT_EQ(root.Execute(console.GetRaw(), {"leaf", "x"}), 1);
    EXPECT_EQ(Written(*console), "\r\nInvalid command specified (x)! Commands are:\n");

    console->Clear();
    EXPECT_EQ(root.Execute(console.GetRaw(), {}), 1); // no handler: the usage
    EXPECT_EQ(Written(*console), root.GetUsage());
}

TEST(CommandLineDispatch, EmptyBuilderRaisesAfterStoring) {
    Command root;
    // An empty std::function throws when called. The entry was stored before that call and is not
    // rolled back, so the command exists afterwards without having been configured.
    EXPECT_THROW(root.AddCommand("x", Command::Builder()), std::bad_function_call);
    EXPECT_EQ(root.commands.count("x"), 1u);
}

TEST(CommandLineUsage, ColumnsFollowTheLongestNames) {
    Command command;
    command.name = "invoke";
    command.description = "Runs it";
    command.AddOption("-g|--graph&<stringvalue>", "The graph", OptionType::SingleValue);
    command.AddOption("--json", "As JSON", OptionType::Flag);
    command.AddArgument("id", "The id");
    command.AddArgument("target", "Where");
    // Fills up to the width but never shortens, since the larger of width and text length is used.
    const auto pad = [](std::string text, std::size_t width) {
        text.resize(std::max(width, text.size()), ' ');
        return text;
    };
    // The name column is the longest long name plus 5, here 7 + 5 = 12 for --graph, and the
    // argument column is the longest name plus 2, here 6 + 2 = 8. Placeholder and description have
    // fixed widths of 60 and 80. An option without a short name keeps the bar in front.
    const std::string expected = "Usage: invoke [options] [arguments] \n"
                                 "Description: Runs it\n"
                                 "\nOptions:\n"
                                 "  " +
                                 pad("-g|--graph", 12) + pad("<stringvalue>", 60) + pad("The graph", 80) +
                                 "\n"
                                 "  " +
                                 pad("|--json", 12) + pad("", 60) + pad("As JSON", 80) +
                                 "\n"
                                 "\nArguments:\n"
                                 "  " +
                                 pad("id", 8) + pad("The id", 80) +
                                 "\n"
                                 "  " +
                                 pad("target", 8) + pad("Where", 80) +
                                 "\n"
                                 "\n";
    EXPECT_EQ(command.GetUsage(), expected);

    Command parent;
    parent.name = "schedule";
    parent.AddCommand("basic", [](Command& c) { c.description = "Basic"; });
    parent.AddCommand("a-much-longer-name", [](Command&) {});
    // Commands are listed by name, so the one added second comes first. The column is 18 + 2 = 20
    // wide.
    EXPECT_EQ(parent.GetUsage(), "Usage: schedule   [command]\nDescription: \n\nCommands:\n  " +
                                     pad("a-much-longer-name", 20) + pad("", 80) + "\n  " + pad("basic", 20) +
                                     pad("Basic", 80) + "\n\n");
}

TEST(CommandLineUsage, ColumnsNeverCut) {
    Command command;
    // The first column is 8 wide ("--x" plus 5); a longer short name overflows it.
    command.AddOption("-a-long-short-name|--x", std::string(100, 'd'), OptionType::Flag);
    // The name takes 22 characters and gets no padding, the empty placeholder still fills its 60
    // columns, and the 100-character description is printed whole although its column is 80 wide.
    EXPECT_NE(command.GetUsage().find("  -a-long-short-name|--x" + std::string(60, ' ') + std::string(100, 'd') + "\n"),
              std::string::npos);
}

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        console = Core::MakeObject<RecordingConsole>();
        app = Platform::Windows::Console::CliApp(Platform::Windows::Console::CreateCliApp(console));
        for (const char* name : {"list", "info", "invoke"})
            app.AddCommand(name, [](Command& c) { c.handler = [] { return 3; }; });
        app.AddCommand("schedule", [](Command& c) {
            c.AddCommand("basic", [](Command& b) { b.handler = [] { return 0; }; });
            c.AddCommand("realtime", [](Command&) {});
        });
        // The return type must be spelled out: a lambda that only throws would be deduced as
        // returning void, which does not fit a handler that returns a code.
        app.AddCommand("fails",
                       [](Command& c) { c.handler = []() -> std::int32_t { throw std::runtime_error("boom"); }; });
    }
    std::string Complete(const std::string& text) const {
        return Platform::CommandLine::CompleteCommandName(app.Get()->GetCommands(), text);
    }

    Core::Ptr<RecordingConsole> console;
    Platform::Windows::Console::CliApp app;
};

TEST_F(Application, ExecuteResults) {
    struct Case {
        const char* line;
        std::int32_t code;
        bool succeeded;
        const char* message;
    };
    // Success means that a handler ran to its end, so code 3 still succeeds. An exception becomes
    // code -1 with its text. An empty or unknown line fails with code 0 and no message, so the
    // code alone does not tell it from success.
    const Case cases[] = {
        {"list", 3, true, ""}, {"schedule basic", 0, true, ""}, {"", 0, false, ""},     {"   ", 0, false, ""},
        {"xyz", 0, false, ""}, {"fails", -1, false, "boom"},    {"LIST", 0, false, ""}, // names compare exactly
    };
    for (const Case& c : cases) {
        const auto result = app.Get()->Execute(c.line);
        EXPECT_EQ(result.code, c.code) << c.line;
        EXPECT_EQ(result.succeeded, c.succeeded) << c.line;
        EXPECT_EQ(result.message, c.message) << c.line;
    }
    EXPECT_TRUE(console->Calls().empty());
}

TEST_F(Application, ResultObjectThroughTheInterface) {
    Core::Ptr<Platform::Interfaces::IInputResult> result;
    ASSERT_TRUE(app.Get()->_abi_Execute("fails", result.GetAddressOf()));
    EXPECT_EQ(result->_abi_GetExitCode(), -1);
    EXPECT_FALSE(result->_abi_Succeeded());
    EXPECT_STREQ(result->_abi_GetErrorMessage(), "boom");
    // The line itself is valid; the call fails because there is nowhere to put the result.
    EXPECT_FALSE(app.Get()->_abi_Execute("list", nullptr));
    // A plain copy of the pointer that owns nothing. After the refused call it must still point to
    // the old result, which shows that the slot was not overwritten.
    Platform::Interfaces::IInputResult* held = result.GetRaw();
    EXPECT_FALSE(app.Get()->_abi_Execute("list", &held)); // must hold null
    EXPECT_EQ(held, result.GetRaw());
}

TEST_F(Application, CompletesCommandNames) {
    // The last word is completed within the commands reached by the words before it, and an
    // unknown word in between, as in "schedule x ba", is passed over. Case matters, and a leading
    // or trailing blank or a name already typed in full gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"in", "info"}, // the first in table order
        {"inv", "invoke"},
        {"xyz", ""},
        {"invoke ", ""},
        {"INV", ""},
        {"schedule ba", "basic"},
        {"schedule x ba", "basic"},
        {"schedule basic", ""},
        {"schedule r", "realtime"},
        {" inv", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Complete(text), expected) << '"' << text << '"';
    EXPECT_STREQ(app.Get()->_abi_Complete("inv"), "invoke");
    // A null text is accepted and gives an empty string, not a null pointer.
    EXPECT_STREQ(app.Get()->_abi_Complete(nullptr), "");
}

TEST(CommandLineApplicationName, IsTheExecutableWithoutFolderAndExtension) {
    // The expected text is fixed while the call takes no input, so renaming the test executable
    // can break this check.
    EXPECT_EQ(Platform::CommandLine::GetApplicationName(), "ZR.Platform");
}

} // namespace
