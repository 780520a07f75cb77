/*
 * Drives the console over real descriptors and compares the bytes that come out. Fixtures put a
 * file or a pseudo-terminal in place of standard error, and the terminal one of standard input
 * too, then create the console while the swap is in force. Output tests read the file back; line
 * editing tests write key bytes to the master end, call the console's line reader, and replay the
 * echo through a small terminal model, so the returned line and the visible rows can both be
 * checked. Descriptors are shared by the whole process, so scoped objects put them back, and the
 * console is released before that happens.
 */
#include "TestSupport.h"

#include <Data/Exports.h>
#include <Platform/Console.h>
#include <ZrTesting/Exceptions.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace PlatformTests;

namespace {

using Console2 = Platform::Interfaces::IConsole2;

// A failed creation is only recorded here and the cast still follows: the ASSERT macros return
// without a value and cannot be used in a function that returns one.
Core::Ptr<Console2> NewConsole() {
    Core::Ptr<Platform::Interfaces::IConsole> console;
    Core::ErrorCode error;
    EXPECT_TRUE(Platform::Windows::Console::CreateConsole(console.GetAddressOf(), error.GetAddressOf()));
    return console.Cast<Console2>();
}

// Puts a descriptor in place of standard input or error for one test and restores it.
class Redirect {
public:
    // The original is duplicated in the initializer list, before dup2 closes the target, so there
    // is something to restore. The target becomes its own reference to the replacement, which the
    // caller still owns and may close at once, as the pipe test does.
    Redirect(int target, int replacement) : m_target(target), m_saved(::dup(target)) { ::dup2(replacement, target); }
    ~Redirect() {
        ::dup2(m_saved, m_target);
        ::close(m_saved);
    }
    // A copy would restore the target and close the saved descriptor a second time.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int m_target;
    int m_saved;
};

std::string ErrorText(const Core::ErrorCode& error) { return std::string(error.GetMessage()); }

class RedirectedConsole : public ::testing::Test {
protected:
    // The file must be in place before the console is created. A fatal failure here keeps the test
    // body from running, but TearDown still runs.
    void SetUp() override {
        path = folder.Path() / "stderr.txt";
        file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(file, 0);
        redirect.emplace(STDERR_FILENO, file);
        console = NewConsole();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the console goes while standard error is still the file, and
        // the file is closed last.
        console = nullptr;
        redirect.reset();
        ::close(file);
    }
    // Reads the file while the console is still alive, so the tests see only what has already
    // reached the descriptor without a flush.
    std::string Stored() const { return ReadAll(path.string()); }

    TempFolder folder;
    std::filesystem::path path;
    int file = -1;
    std::optional<Redirect> redirect;
    Core::Ptr<Console2> console;
};

TEST_F(RedirectedConsole, WritesBytesAndColoursUnchanged) {
    console->WriteUtf8("\xC3\xA9", 2);
    // Red sits in the lowest byte, so 255 is 0x0000FF and comes out as 38;2;255;0;0.
    console->SetTextColor(255);
    console->SetTextColor(0xFF8000); // red 0, green 128, blue 255
    console->ResetTextColor();
    // The length counts UTF-16 units, not characters: one for the first letter and a surrogate
    // pair for the second, three in all. They come out as two and four bytes of UTF-8.
    console->WriteWide(u"\u00E9\U0001F600", 3);
    EXPECT_EQ(Stored(), "\xC3\xA9\33[38;2;255;0;0m\33[38;2;0;128;255m\33[0m\xC3\xA9\xF0\x9F\x98\x80");
}

// The tool conventions for the consoles made while they are on.
class ToolConventions {
public:
    ToolConventions() { Platform::Windows::Console::SetToolConventions(true); }
    // Switches the conventions off instead of back to an earlier state, so two of these scopes
    // must not be nested.
    ~ToolConventions() { Platform::Windows::Console::SetToolConventions(false); }
    ToolConventions(const ToolConventions&) = delete;
    ToolConventions& operator=(const ToolConventions&) = delete;
};

TEST_F(RedirectedConsole, ToolConventionsWriteNoColoursAndPlainLineEndsToAFile) {
    const ToolConventions conventions;
    // The fixture's console was made in SetUp, before the conventions were on, so a second one is
    // needed here.
    const Core::Ptr<Console2> tool = NewConsole();
    tool->SetTextColor(255);
    // Only the pair of carriage return and line feed is shortened. The lone carriage return after
    // b stays, so these five bytes are stored as four.
    tool->WriteUtf8("a\r\nb\r", 5);
    tool->ResetTextColor();
    const Core::Ptr<Platform::Interfaces::IConsole> descriptor =
        Platform::Windows::Console::CreateDescriptorConsole(STDERR_FILENO);
    descriptor->SetTextColor(255);
    descriptor->WriteUtf8("c\r\n", 3);
    descriptor->ResetTextColor();
    // Bytes that are no text stay as they are.
    Platform::Windows::Console::WriteBytes(tool.GetRaw(), "\r\n", 2);
    // The first four bytes come from the tool console, the next two from the descriptor console,
    // and the last pair from WriteBytes, which converts nothing. No colour sequence appears
    // between them.
    EXPECT_EQ(Stored(), "a\nb\rc\n\r\n");
}

TEST_F(RedirectedConsole, ConsoleOnStandardOutputPromptsOnStandardError) {
    const std::filesystem::path results = folder.Path() / "stdout.txt";
    // Hides the fixture member of the same name. TearDown closes that one, so this descriptor has
    // to be closed in the test.
    const int file = ::open(results.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    {
        // The inner scope gives standard output back before the checks run; otherwise a failure
        // message from the test framework could land in the results file.
        const Redirect out(STDOUT_FILENO, file);
        const Core::Ptr<Platform::Interfaces::IConsole> tool = Platform::Windows::Console::CreateConsoleOn(1);
        tool->WriteUtf8("result\r\n", 8);
        // The prompt goes to standard error although the console it is given writes to standard
        // output, so redirected results stay free of prompts.
        Platform::Windows::Console::WritePrompt(tool.GetRaw(), "Name: ");
    }
    ::close(file);
    EXPECT_EQ(ReadAll(results.string()), "result\r\n"); // the conventions are off
    EXPECT_EQ(Stored(), "Name: ");
}

TEST_F(RedirectedConsole, CursorOperationsFailWithTheirTexts) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    struct Case {
        const char* name;
        // Takes the address for the error as its argument, so each operation can be run once with
        // an error object and once with null.
        std::function<bool(Core::IErrorCode**)> call;
        const char* message;
    };
    const Case cases[] = {
        {"SetCursorPosition", [&](Core::IErrorCode** e) { return console->SetCursorPosition(1, 1, e); },
         "Console output is redirected to a file. Cannot modify the cursor in such case."},
        {"GetCursorPosition", [&](Core::IErrorCode** e) { return console->GetCursorPosition(&a, &b, e); },
         "Console output is redirected to a file. Cannot read cursor position."},
        {"GetBufferSize", [&](Core::IErrorCode** e) { return console->GetBufferSize(&a, &b, e); },
         "Console output is redirected to a file. Cannot read cursor position."},
    };
    for (const Case& c : cases) {
        Core::ErrorCode error;
        EXPECT_FALSE(c.call(error.GetAddressOf())) << c.name;
        // Fatal, because the text and the code are read from this object next.
        ASSERT_FALSE(error.IsEmpty()) << c.name;
        EXPECT_EQ(ErrorText(error), c.message) << c.name;
        EXPECT_EQ(error.GetCode(), 2) << c.name;
        EXPECT_FALSE(c.call(nullptr)) << c.name; // no error object asked for
    }
    EXPECT_FALSE(console->SetVirtualTerminalProcessing(true));
    // The refused operations must not leave part of an escape sequence in the file.
    EXPECT_EQ(Stored(), "");
}

TEST_F(RedirectedConsole, InputThatIsNoTerminalIsReadAsLines) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string input = "one\r\n\ntwo \xC3\xA9";
    // A dozen bytes fit into the pipe's buffer, so the write completes with no reader yet. The
    // write end must then be closed, or the fourth read would wait for more input instead of
    // finding the end.
    ASSERT_EQ(::write(pipeEnds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(pipeEnds[1]);
    // The console was created before this swap, so the test relies on it reading whatever
    // descriptor 0 refers to at the time of the call.
    Redirect stdinFromPipe(STDIN_FILENO, pipeEnds[0]);
    ::close(pipeEnds[0]);
    Platform::Console wrapper(console);
    EXPECT_EQ(wrapper.ReadLine(), "one");
    // An empty line is a valid result and differs from the end of input, which throws. The last
    // line has no line end and is still returned.
    EXPECT_EQ(wrapper.ReadLine(), "");
    EXPECT_EQ(wrapper.ReadLine(), "two \xC3\xA9");
    try {
        wrapper.ReadLine();
        FAIL() << "the end of input returns";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "End of input");
    }
}

TEST(ConsoleArguments, OutParametersAreChecked) {
    Core::Ptr<Console2> console = NewConsole();
    Core::ErrorCode error;
    EXPECT_FALSE(console->ReadLine(nullptr, error.GetAddressOf()));
    // The message is checked from both sides of the type name, which is left open.
    EXPECT_EQ(ErrorText(error).rfind("Pointer to a pointer of ", 0), 0u);
    EXPECT_NE(ErrorText(error).find(" must not be null! Address of return must be specified!"), std::string::npos);

    Core::Ptr<Data::Interfaces::IString> held;
    Data_CreateString(held.GetAddressOf());
    // Borrows the pointer without taking a reference; held still owns the string. Any non-null
    // value in the out parameter must be refused, since overwriting it would lose the object it
    // refers to.
    Data::Interfaces::IString* raw = held.GetRaw();
    Core::ErrorCode second;
    EXPECT_FALSE(console->ReadLine(&raw, second.GetAddressOf()));
    EXPECT_NE(ErrorText(second).find(" must be null in order to avoid memory leaks!"), std::string::npos);

    Core::ErrorCode third;
    EXPECT_FALSE(Platform::Windows::Console::CreateConsole(nullptr, third.GetAddressOf()));
    EXPECT_NE(ErrorText(third).find("must not be null! Address of return must be specified!"), std::string::npos);
}

// The console of a program without one writes nothing, even where standard error goes.
TEST_F(RedirectedConsole, TheNullConsoleShowsAndReadsNothing) {
    Core::Ptr<Platform::Interfaces::IConsole> made;
    Core::ErrorCode error;
    ASSERT_TRUE(Platform::Windows::Console::CreateNullConsole(made.GetAddressOf(), error.GetAddressOf()));
    // The cast works, so the null console offers the line reading interface as well; its calls
    // simply fail.
    const Core::Ptr<Console2> null = made.Cast<Console2>();
    null->SetTextColor(255);
    null->WriteUtf8("x", 1);
    null->WriteWide(u"y", 1);
    null->ResetTextColor();
    EXPECT_FALSE(null->SetVirtualTerminalProcessing(true));
    // Recognisable start values show whether a failed call writes to its out parameters: the
    // column must still be 7 afterwards.
    std::int32_t column = 7, row = 8;
    EXPECT_FALSE(null->GetCursorPosition(&column, &row, nullptr));
    EXPECT_FALSE(null->SetCursorPosition(1, 1, nullptr));
    EXPECT_FALSE(null->GetBufferSize(&column, &row, nullptr));
    EXPECT_EQ(column, 7);
    Core::Ptr<Data::Interfaces::IString> line;
    EXPECT_FALSE(null->ReadLine(line.GetAddressOf(), nullptr));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_EQ(Stored(), "");

    // Only the host's own console passes as one.
    EXPECT_EQ(Platform::Windows::Console::RequireHostConsole(console).GetRaw(), console.GetRaw());
    // Implementing the same interfaces is not enough to pass. The fixture's console comes back as
    // the same pointer, while the null console is refused with this text.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Platform::Windows::Console::RequireHostConsole(made); }),
              "Cannot cast to desired interface: Interface: struct Platform::Interfaces::IConsole Implementation: "
              "struct Platform::Windows::Console::impl::ConsoleBase");

    Core::ErrorCode refused;
    EXPECT_FALSE(Platform::Windows::Console::CreateNullConsole(nullptr, refused.GetAddressOf()));
    EXPECT_NE(ErrorText(refused).find("must not be null! Address of return must be specified!"), std::string::npos);
}

TEST(ConsoleWrapper, EmptyWrapperAndPlainLines) {
    // Wrapping nothing is allowed; the error comes with the first use.
    Platform::Console empty{Core::Ptr<Platform::Interfaces::IConsole>()};
    try {
        empty.Write("x");
        FAIL() << "an empty wrapper has no console";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Null pointer exception! Interface is not accessible: ", 0), 0u);
        EXPECT_NE(std::string(e.what()).find("IConsole"), std::string::npos);
    }
    auto recording = Core::MakeObject<RecordingConsole>();
    Platform::Console console(recording);
    // Without further arguments the text is not treated as a format, so the percent signs come out
    // as they are. With arguments, each %s takes the next one.
    console.PrintLine("100%s %d done");
    console.PrintLine("[%s]", "a");
    console.PrintLine("%s-%s-%s", "a", "b", "c");
    console.SetColor(0xAF2210);
    const std::vector<std::string> expected = {"text:100%s %d done\r\n", "text:[a]\r\n", "text:a-b-c\r\n",
                                               "color:" + std::to_string(0xAF2210)};
    EXPECT_EQ(recording->Calls(), expected);
    // The recording console lacks the extended interface that reading a line needs, so the wrapper
    // has to refuse the call itself.
    try {
        console.ReadLine();
        FAIL() << "a console without line input";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Underlying ABI does not implement IConsole2 interface!");
    }
}

// The part of a terminal that the line editor uses: text, line ends and cursor moves.
class Screen {
public:
    // Each byte fills one cell, so the rows are meaningful for ASCII text only, and the tests that
    // compare rows use nothing else. Any escape sequence besides the four cursor moves is a test
    // failure, so the editor has to erase by writing blanks.
    void Feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\33' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                // Starts with one zero so that a sequence without digits still has a first number.
                // A semicolon opens the next one: 12;3 gives 12 and 3.
                std::vector<int> numbers{0};
                while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
                    if (bytes[j] == ';')
                        numbers.push_back(0);
                    else
                        numbers.back() = numbers.back() * 10 + (bytes[j] - '0');
                    ++j;
                }
                // A missing or zero count means one step: both \33[D and \33[0D move one cell
                // left, \33[5D moves five.
                const int n = std::max(numbers[0], 1);
                switch (bytes[j]) {
                case 'A': m_row -= n; break;
                case 'B': m_row += n; break;
                case 'C': m_column += n; break;
                case 'D': m_column -= n; break;
                default: ADD_FAILURE() << "unexpected sequence " << bytes.substr(i + 1, j - i);
                }
                // Stops on the final letter; the loop's own increment then steps past it.
                i = j;
            } else if (c == '\r') {
                m_column = 0;
            } else if (c == '\n') {
                // The column stays as it is. The terminal is raw and does not expand line feeds,
                // so a new line needs the carriage return as well.
                ++m_row;
            } else {
                // On ten columns, the tenth character leaves the column at 10 on the same row;
                // only the eleventh moves to column 0 of the next row.
                if (m_column == m_width) { // a full row waits for the next character
                    m_column = 0;
                    ++m_row;
                }
                if (m_rows.size() <= static_cast<std::size_t>(m_row))
                    m_rows.resize(static_cast<std::size_t>(m_row) + 1);
                std::string& row = m_rows[static_cast<std::size_t>(m_row)];
                // Writing beyond the row's end fills the gap with blanks, so cells skipped by a
                // cursor move read as empty.
                if (row.size() <= static_cast<std::size_t>(m_column))
                    row.resize(static_cast<std::size_t>(m_column) + 1, ' ');
                row[static_cast<std::size_t>(m_column)] = c;
                ++m_column;
            }
        }
    }
    // A row without its trailing blanks.
    std::string Row(std::size_t index) const {
        if (index >= m_rows.size())
            return {};
        std::string row = m_rows[index];
        // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }
    void SetWidth(int width) { m_width = width; }
    int Column() const { return m_column; }

private:
    std::vector<std::string> m_rows;
    int m_row = 0;
    int m_column = 0;
    int m_width = 80;
};

// A console whose standard input and error are the two ends of a pseudo-terminal in raw
// mode: keys written to the master are read by the line editor, its echo comes back.
class TerminalConsole : public ::testing::Test {
protected:
    void SetUp() override { Open(80); }
    void TearDown() override { Close(); }

    // Size and raw mode are set on the slave before it replaces standard input and error and
    // before the console is created. The screen starts afresh with the same width, so its wrapping
    // matches the terminal's.
    void Open(unsigned short columns) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // The slave can be opened only after its access has been granted and the master unlocked.
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);
        termios mode{};
        ASSERT_EQ(::tcgetattr(slave, &mode), 0);
        ::cfmakeraw(&mode); // keys typed ahead of the editor stay as they are
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
        input.emplace(STDIN_FILENO, slave);
        output.emplace(STDERR_FILENO, slave);
        console = NewConsole();
        screen = Screen();
        screen.SetWidth(columns);
    }
    // Can be called again, or after an Open that failed halfway: resetting an empty redirect does
    // nothing, and -1 marks a descriptor that is not open. The standard descriptors are restored
    // before the slave is closed.
    void Close() {
        console = nullptr;
        output.reset();
        input.reset();
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
        slave = master = -1;
    }

    void Type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // One line read after the keys were typed; the echo goes to the screen.
    std::string ReadLine(const std::string& keys) {
        Type(keys);
        Core::Ptr<Data::Interfaces::IString> line;
        Core::ErrorCode error;
        const bool read = console->ReadLine(line.GetAddressOf(), error.GetAddressOf());
        Drain();
        if (!read)
            return "<" + ErrorText(error) + ">";
        return line->GetUtf8();
    }
    void Drain() {
        pollfd poller{master, POLLIN, 0};
        char buffer[4096];
        // The zero timeout takes only what is already waiting, and poll guards each read, so an
        // empty terminal does not block the test.
        while (::poll(&poller, 1, 0) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            screen.Feed(std::string(buffer, static_cast<std::size_t>(got)));
        }
    }

    int master = -1;
    int slave = -1;
    std::optional<Redirect> input;
    std::optional<Redirect> output;
    Core::Ptr<Console2> console;
    Screen screen;
};

TEST_F(TerminalConsole, ToolConventionsColourATerminalUnlessNoColorIsSet) {
    const ToolConventions conventions;
    const char* saved = std::getenv("NO_COLOR");
    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // from getenv.
    const std::optional<std::string> previous = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    // Covers the variable unset, empty and set. The cast gives the null entry the same type as the
    // others, which the deduced list needs.
    for (const char* value : {static_cast<const char*>(nullptr), "", "1"}) {
        if (value == nullptr)
            ::unsetenv("NO_COLOR");
        else
            ::setenv("NO_COLOR", value, 1);
        const Core::Ptr<Console2> tool = NewConsole();
        tool->SetTextColor(255);
        tool->WriteUtf8("x", 1);
        tool->ResetTextColor();
        std::string written;
        pollfd poller{master, POLLIN, 100};
        char buffer[256];
        // Reads the master directly, because the screen model would report colour sequences as
        // failures. A tenth of a second of silence ends the output.
        while (::poll(&poller, 1, 100) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            written.append(buffer, static_cast<std::size_t>(got));
        }
        // An empty NO_COLOR counts as unset.
        const bool coloured = value == nullptr || *value == '\0';
        EXPECT_EQ(written, coloured ? "\33[38;2;255;0;0mx\33[0m" : "x") << (value == nullptr ? "unset" : value);
    }
    if (previous)
        ::setenv("NO_COLOR", previous->c_str(), 1);
    else
        ::unsetenv("NO_COLOR");
}

TEST_F(TerminalConsole, TabStopsAtTheNextMultipleOfEight) {
    // a stands in column 0, the tab moves to column 8, and seven blanks lie between the letters.
    EXPECT_EQ(ReadLine("a\tb\r"), "a\tb");
    EXPECT_EQ(screen.Row(0), "a       b");
    console->WriteUtf8("> ", 2);
    // Stops count from the terminal's left edge, prompt included: two cells of prompt and two of
    // text put the tab at column 4, so four blanks follow.
    EXPECT_EQ(ReadLine("xy\tz\r"), "xy\tz");
    EXPECT_EQ(screen.Row(1), "> xy    z");
}

TEST_F(TerminalConsole, EditingKeys) {
    struct Case {
        const char* name;
        std::string keys;
        const char* line;
    };
    // Word moves stop at the end of a word: ctrl+left from the end of "foo bar" lands behind foo,
    // and two ctrl+right from the start of "foo bar baz" land behind bar. Byte 0x08 removes the
    // last word with the blank before it, 0x7f a single character. Some literals are split because
    // a following b would be read as another hex digit of the escape.
    const Case cases[] = {
        {"ctrl+backspace", "foo bar\x08\r", "foo"},
        {"backspace", "foo bar\x7f\x7f\r", "foo b"},
        {"backspace at the start", "ab\33[H\x7f\r", "ab"},
        {"left then type", "/ac\33[Db\r", "/abc"},
        {"right at the end", "ab\33[C\33[Cc\r", "abc"},
        {"home and end", "xy\33[Hw\33[Fz\r", "wxyz"},
        {"home and end, numbered", "xy\33[1~w\33[4~z\r", "wxyz"},
        {"ctrl+left", "foo bar\33[1;5DX\r", "fooX bar"},
        {"ctrl+right", "foo bar baz\33[H\33[1;5C\33[1;5CX\r", "foo barX baz"},
        {"delete", "abc\33[D\33[D\33[3~\r", "ac"},
        {"delete at the end", "abc\33[3~\r", "abc"},
        {"escape empties the line", "abc\33d\r", "d"},
        {"ctrl held alone types nothing",
         "a\x01\x02"
         "b\r",
         "ab"},
        {"ctrl+d inside a line",
         "a\x04"
         "b\r",
         "ab"},
        {"utf-8", "\xC3\xA9t\xC3\xA9\r", "\xC3\xA9t\xC3\xA9"},
    };
    // One console reads all the lines, so cursor position or text left over from one case would
    // show up in the next.
    for (const Case& c : cases)
        EXPECT_EQ(ReadLine(c.keys), c.line) << c.name;
}

TEST_F(TerminalConsole, ScreenFollowsTheEdits) {
    EXPECT_EQ(ReadLine("foo bar\x08\r"), "foo");
    EXPECT_EQ(screen.Row(0), "foo");
    // The cursor stands behind b when it is removed. The tail cd has to move one cell left and the
    // old last cell be blanked, or the row would read acdd.
    EXPECT_EQ(ReadLine("abcd\33[D\33[D\x7f\r"), "acd");
    EXPECT_EQ(screen.Row(1), "acd");
    EXPECT_EQ(ReadLine("xyz\33[H\33[3~\r"), "yz");
    EXPECT_EQ(screen.Row(2), "yz");
}

TEST_F(TerminalConsole, KeysTypedAheadBelongToTheNextLine) {
    EXPECT_EQ(ReadLine("one\rtwo\r\x04"), "one");
    // Nothing new is typed here: the line comes from the keys of the first call, and the ctrl+d
    // behind it ends the third read.
    EXPECT_EQ(ReadLine(""), "two");
    EXPECT_EQ(ReadLine(""), "<End of input>");
}

TEST_F(TerminalConsole, CtrlDOnAnEmptyLineEndsTheInput) {
    EXPECT_EQ(ReadLine("\x04"), "<End of input>");
    // A line emptied by backspace counts as empty, and the console can be read again after it has
    // reported the end.
    EXPECT_EQ(ReadLine("ab\x7f\x7f\x04"), "<End of input>");
}

TEST_F(TerminalConsole, UpAndDownMoveBetweenRows) {
    Close();
    Open(10);
    // Thirteen cells on a ten-column terminal: the end stands at row 1, column 3.
    EXPECT_EQ(ReadLine("abcdefghijklm\33[AX\r"), "abcXdefghijklm");
    EXPECT_EQ(screen.Row(0), "abcXdefghi");
    EXPECT_EQ(screen.Row(1), "jklm");
    // One step right of the start is offset 1; down adds the width of ten, so Y goes in at offset
    // 11, behind k.
    EXPECT_EQ(ReadLine("abcdefghijklm\33[H\33[C\33[BY\r"), "abcdefghijkYlm");
    EXPECT_EQ(ReadLine("ab\33[H\33[BZ\r"), "Zab"); // nothing while at the start
    EXPECT_EQ(ReadLine("ab\33[D\33[BZ\r"), "abZ"); // no next row: to the end
}

TEST_F(TerminalConsole, CompleterReplacesTheLineOrTabIsTyped) {
    // Receives the line typed so far. A returned value replaces the whole line; no value lets the
    // tab through as a character.
    Platform::Windows::Console::SetLineCompleter(console.GetRaw(), [](const std::string& line) {
        return line == "hel" ? std::optional<std::string>("help") : std::nullopt;
    });
    EXPECT_EQ(ReadLine("hel\t\r"), "help");
    EXPECT_EQ(screen.Row(0), "help");
    EXPECT_EQ(ReadLine("x\t\r"), "x\t");
}

TEST_F(TerminalConsole, CursorAndSize) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Core::ErrorCode error;
    ASSERT_TRUE(console->GetBufferSize(&width, &height, error.GetAddressOf())) << ErrorText(error);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 24);
    // A terminal accepts this, while the console redirected to a file answers false.
    EXPECT_TRUE(console->SetVirtualTerminalProcessing(true));

    Core::ErrorCode nullRow;
    EXPECT_FALSE(console->GetCursorPosition(&width, nullptr, nullRow.GetAddressOf()));
    EXPECT_EQ(ErrorText(nullRow), "Pointer of int must not be null!");

    // Arguments are zero-based with the column first, the sequence is one-based with the row
    // first: column 4, row 2 becomes 3;5.
    EXPECT_TRUE(console->SetCursorPosition(4, 2, nullptr));
    std::string written(64, '\0');
    // A failed read returns -1; clamping it to 0 gives an empty string instead of a huge size.
    written.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(master, written.data(), written.size()))));
    EXPECT_EQ(written, "\33[3;5H");

    // The terminal answers the position query with row 7, column 12.
    Type("\33[7;12R");
    std::int32_t column = -1;
    std::int32_t row = -1;
    Core::ErrorCode query;
    ASSERT_TRUE(console->GetCursorPosition(&column, &row, query.GetAddressOf())) << ErrorText(query);
    EXPECT_EQ(column, 11);
    EXPECT_EQ(row, 6);
}

} // namespace
