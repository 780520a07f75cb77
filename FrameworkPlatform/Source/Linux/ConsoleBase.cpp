// The console of the command-line host: output on a descriptor (standard error unless told
// otherwise), prompts on standard error, standard input for the line editor; ANSI sequences
// for colours and the cursor, termios for raw input. Under the tool conventions colours go
// only to a terminal, never under NO_COLOR, and "\r\n" is written as "\n".
#include <Platform/Console.h>
#include <Platform/TerminalMode.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Exports.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform::Windows::Console {

namespace impl {

namespace {

// Writes the bytes; the error number of a write that failed, 0 when all were written.
int WriteAll(int descriptor, const char* text, std::size_t length) {
    // Goes on after a short write until no bytes are left; a length of 0 writes nothing and
    // returns 0.
    while (length > 0) {
        const ssize_t written = ::write(descriptor, text, length);
        // A signal that interrupts the write before a byte went out is no failure; the same bytes
        // are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO; trying it again might loop
        // forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Raw keyboard input for the time of one read; restored on leaving, and when a signal ends
// the process during the read.
class RawMode {
public:
    explicit RawMode(int descriptor)
        : m_mode(descriptor, [](termios& raw) {
              // Enter must arrive as the byte the key sends, so CR and NL are not translated, and
              // Ctrl+S and Ctrl+Q must reach the reader instead of stopping the output.
              raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON | INLCR | IGNCR));
              // Bytes come at once instead of after a whole line, and the terminal echoes nothing
              // because the editor draws the line itself. ISIG is left alone, so this does not
              // turn Ctrl+C into a plain byte.
              raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
              // A read waits, without a time limit, until at least one byte is there.
              raw.c_cc[VMIN] = 1;
              raw.c_cc[VTIME] = 0;
          }) {}

private:
    Platform::TerminalMode m_mode;
};

// Read once in the constructor of ConsoleBase: a change reaches consoles created afterwards, not
// those that already exist.
std::atomic<bool> g_toolConventions{false};

// Writes text with each "\r\n" as "\n".
int WriteText(int descriptor, const char* text, std::size_t length) {
    std::size_t from = 0;
    // Stops one short of the end so that text[i + 1] stays in range; a '\r' that no '\n' follows
    // is written as it is.
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            if (const int error = WriteAll(descriptor, text + from, i - from); error != 0)
                return error;
            // Drops the '\r' and lets the next piece begin at the '\n': for "a\r\nb" the loop
            // writes "a" and the last call writes "\nb".
            from = i + 1;
        }
    }
    return WriteAll(descriptor, text + from, length - from);
}

// Marks the word boundaries for the Ctrl keys; a cell counts when its whole text is one space or
// one tab.
bool IsBlank(const std::u16string& text) { return text == u" " || text == u"\t"; }

// None stands for bytes that gave no key: typed text, or a sequence the decoder does not know.
enum class Key { None, Enter, Escape, Backspace, Delete, Left, Right, Home, End, Up, Down, Tab, EndOfInput };

struct KeyEvent {
    Key key = Key::None;
    bool ctrl = false;
};

} // namespace

// Text passes through Track before it is written, so m_column tells the line editor where the
// prompt ended. ReadLine then edits on a terminal and reads plain bytes elsewhere. The editor
// keeps the line as cells with screen offsets and redraws from the first changed cell.
class ConsoleBase final : public Core::impl::ObjectImpl<Interfaces::IConsole2> {
public:
    // The descriptor is never closed here, so it stays the caller's. m_conventions is declared
    // before m_colour and so is already set when m_colour reads it; keep that order of the fields.
    explicit ConsoleBase(int output = STDERR_FILENO)
        : m_output(output), m_redirected(::isatty(output) == 0), m_conventions(ToolConventions()),
          m_colour(!m_conventions || UsesColour(output)) {}

    void SetTextColor(std::uint32_t color) override {
        if (!m_colour)
            return;
        // Red is in the lowest byte: 0x00FF8000 gives "0;128;255".
        const std::string sequence =
            Core::StringFormat("\33[38;2;%d;%d;%dm", static_cast<int>(color & 0xFF),
                               static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
        WriteUtf8(sequence.data(), sequence.size());
    }
    void ResetTextColor() override {
        if (m_colour)
            WriteUtf8("\33[0m", 4);
    }

    void WriteUtf8(const char* text, std::size_t length) override {
        if (text == nullptr)
            return;
        // Counts the text as it was passed in; dropping the '\r' of a pair later makes no
        // difference, since the '\n' resets the column too.
        Track(text, length);
        Record(m_conventions ? WriteText(m_output, text, length) : WriteAll(m_output, text, length));
    }

    // Bytes as they are: results that are no text.
    void WriteBytes(const char* data, std::size_t length) {
        if (data != nullptr)
            Record(WriteAll(m_output, data, length));
    }

    // The first write error on the output since the last call, 0 when none.
    int TakeWriteError() { return m_writeError.exchange(0); }

    // A prompt goes where the line editor echoes: standard error.
    void WritePrompt(const std::string& text) {
        // EditLine starts its layout at m_column, so a prompt has to be counted although it
        // bypasses WriteUtf8. Errors on the prompt are not recorded; TakeWriteError is about the
        // output.
        Track(text.data(), text.size());
        if (m_conventions)
            WriteText(m_prompt, text.data(), text.size());
        else
            WriteAll(m_prompt, text.data(), text.size());
    }

    void WriteWide(const char16_t* text, std::size_t count) override {
        if (text == nullptr)
            return;
        // Goes through WriteUtf8 so that column tracking, line ends and error recording are the
        // same for both encodings.
        const std::string utf8 = Core::Utf::ToUtf8(std::u16string_view(text, count));
        WriteUtf8(utf8.data(), utf8.size());
    }

    // The argument has no effect: a terminal takes the sequences without being switched, and the
    // answer tells whether the output is one.
    bool SetVirtualTerminalProcessing(bool) override { return !m_redirected; }

    bool SetCursorPosition(std::int32_t column, std::int32_t row, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            if (m_redirected)
                throw std::runtime_error(
                    "Console output is redirected to a file. Cannot modify the cursor in such case.");
            // Callers count from 0, the sequence from 1 and with the row first: column 0, row 0
            // gives "\33[1;1H".
            const std::string sequence = Core::StringFormat("\33[%d;%dH", row + 1, column + 1);
            WriteUtf8(sequence.data(), sequence.size());
            // Track skips escape sequences, so the new column has to be set by hand.
            m_column = column;
            return true;
        });
    }

    bool GetCursorPosition(std::int32_t* column, std::int32_t* row, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            CheckCursorArguments(column, row);
            // Needs standard input to be a terminal as well, because the reply arrives there.
            if (!QueryCursor(column, row))
                throw std::runtime_error("Cannot read cursor position.");
            return true;
        });
    }

    bool GetBufferSize(std::int32_t* width, std::int32_t* height, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            CheckCursorArguments(width, height);
            // This is the size of the visible window, not of any scrollback. A width of 0 means
            // the terminal does not know its size and is treated as a failure.
            winsize size{};
            if (::ioctl(m_output, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
                throw std::runtime_error("Cannot read the size of the console window.");
            *width = size.ws_col;
            *height = size.ws_row;
            return true;
        });
    }

    bool ReadLine(Data::Interfaces::IString** line, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer<Data::Interfaces::IString>(line);
            // The editor needs a terminal to read keys from; a pipe or a file is read as plain
            // bytes, with no echo and no completion.
            const std::string text = ::isatty(m_input) != 0 ? EditLine() : ReadPlainLine();
            Core::Ptr<Data::Interfaces::IString> result;
            Data_CreateString(result.GetAddressOf());
            result->SetUtf8(text.data(), text.size());
            *line = result.Detach();
            return true;
        });
    }

    // Replaces the earlier completer; an empty one makes Tab insert a tab again.
    void SetCompleter(LineCompleter completer) { m_completer = std::move(completer); }

private:
    // One editing step of the line: usually a single UTF-16 unit, or several that belong together.
    // The offset and width are placeholders until Redraw lays the cell out.
    struct Cell {
        std::u16string text;
        std::int32_t offset = 0; // columns from the start of the row the line begins on
        std::int32_t width = 1;
    };

    // The redirection is tested first, so a redirected console reports that even when a pointer is
    // null.
    template <class T>
    void CheckCursorArguments(T* column, T* row) const {
        if (m_redirected)
            throw std::runtime_error("Console output is redirected to a file. Cannot read cursor position.");
        Core::CheckNotNull(column);
        Core::CheckNotNull(row);
    }

    // Column of the cursor after the text, for the line editor's start; escape
    // sequences take no column.
    void Track(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (m_inEscape) {
                // The '[' that opens a sequence lies in the range of final bytes and must not end
                // it: in "\33[0m" the 'm' does. m_inEscape is a field so that a sequence may be
                // split between two writes.
                if (c >= 0x40 && c <= 0x7E && c != '[')
                    m_inEscape = false;
            } else if (c == 0x1B) {
                m_inEscape = true;
            } else if (c == '\n' || c == '\r') {
                m_column = 0;
            } else if ((c & 0xC0) != 0x80 && c >= 0x20) {
                ++m_column;
            }
        }
    }

    bool QueryCursor(std::int32_t* column, std::int32_t* row) {
        if (::isatty(m_input) == 0)
            return false;
        // Without raw input the terminal would echo its reply and hold it back until Enter.
        RawMode raw(m_input);
        WriteAll(m_output, "\33[6n", 4);
        std::string reply;
        pollfd poller{m_input, POLLIN, 0};
        // Reads byte by byte up to the 'R', so that keys typed after the reply stay in the input.
        while (reply.empty() || reply.back() != 'R') {
            // The 200 milliseconds hold for one byte, not for the whole reply; a terminal that
            // does not answer ends the query here.
            if (::poll(&poller, 1, 200) <= 0)
                return false;
            char c = 0;
            if (::read(m_input, &c, 1) != 1)
                return false;
            reply += c;
        }
        int r = 0;
        int c = 0;
        // The reply counts from 1 and names the row first: "\33[12;5R" gives row 11 and column 4.
        if (std::sscanf(reply.c_str(), "\33[%d;%dR", &r, &c) != 2)
            return false;
        *row = r - 1;
        *column = c - 1;
        return true;
    }

    // Standard input that is no terminal: one line of bytes; the end of input fails.
    std::string ReadPlainLine() {
        std::string text;
        // Tells an empty line from the end of input: "\n" returns an empty string, no byte at all
        // throws.
        bool any = false;
        char c = 0;
        while (true) {
            // One byte per read, so that nothing after the line end is taken from whoever reads
            // standard input next.
            const ssize_t got = ::read(m_input, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            // A last line without '\n' still counts. A read error is treated like the end of
            // input.
            if (got <= 0)
                break;
            any = true;
            if (c == '\n')
                break;
            text += c;
        }
        if (!any)
            throw std::runtime_error("End of input");
        // Lines that end in "\r\n" lose the '\r' as well: "abc\r\n" gives "abc".
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }

    // Never returns 0, which matters because the layout divides by it; 80 is used when the
    // terminal gives no size.
    std::int32_t Width() const {
        winsize size{};
        if (::ioctl(m_echo, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }

    // Bypasses Track, so code that uses it has to keep m_screen and m_column right itself.
    void Echo(const std::string& text) { WriteAll(m_echo, text.data(), text.size()); }

    // Moves the screen cursor to a column offset of the line's layout.
    void MoveTo(std::int32_t target) {
        if (target == m_screen)
            return;
        // Offsets run on over the rows: at width 80, going from 85 to 3 is one row up, then "\r",
        // then 3 columns right.
        const std::int32_t fromRow = m_screen / m_width;
        const std::int32_t toRow = target / m_width;
        std::string sequence;
        if (toRow < fromRow)
            sequence += Core::StringFormat("\33[%dA", fromRow - toRow);
        else if (toRow > fromRow)
            sequence += Core::StringFormat("\33[%dB", toRow - fromRow);
        // Returning to column 0 first makes the move to the right independent of the old column.
        sequence += "\r";
        // Terminals take a count of 0 as 1, so the move is left out for column 0.
        if (target % m_width > 0)
            sequence += Core::StringFormat("\33[%dC", target % m_width);
        Echo(sequence);
        m_screen = target;
    }

    // The offset just behind the last cell; an empty line ends where it starts.
    std::int32_t EndOffset() const { return m_cells.empty() ? m_start : m_cells.back().offset + m_cells.back().width; }
    // m_cursor is an index from 0 to m_cells.size(); the last value means behind the line and has
    // no cell to ask.
    std::int32_t CursorOffset() const { return m_cursor < m_cells.size() ? m_cells[m_cursor].offset : EndOffset(); }

    // Lays the cells out again from one index and draws them; blanks what the line
    // covered before and no longer does.
    void Redraw(std::size_t from, std::int32_t oldEnd) {
        // Relies on the cells before the index being laid out already; the ones from it on get
        // their offsets and widths here.
        std::int32_t offset = from == 0 ? m_start : m_cells[from - 1].offset + m_cells[from - 1].width;
        MoveTo(offset);
        std::string text;
        for (std::size_t i = from; i < m_cells.size(); ++i) {
            Cell& cell = m_cells[i];
            cell.offset = offset;
            if (cell.text == u"\t") {
                const std::int32_t column = offset % m_width;
                // Fills up to the next multiple of 8, counted from the left edge of the screen: at
                // column 10 the width is 6. Drawing spaces instead of the tab makes the screen
                // agree with the computed offsets.
                cell.width = ((column / 8) + 1) * 8 - column;
                text.append(static_cast<std::size_t>(cell.width), ' ');
            } else {
                // An estimate without a width table: a cell of several units takes as many columns
                // as it has units, so a surrogate pair takes 2; a single unit takes 2 from 0x1000
                // up, else 1.
                cell.width = cell.text.size() > 1 ? static_cast<std::int32_t>(cell.text.size())
                                                  : (cell.text[0] >= 0x1000 ? 2 : 1);
                text += Core::Utf::ToUtf8(cell.text);
            }
            offset += cell.width;
        }
        // A line that shrank from offset 20 to 17 gets 3 spaces, which wipe what was left on the
        // screen.
        if (oldEnd > offset)
            text.append(static_cast<std::size_t>(oldEnd - offset), ' ');
        Echo(text);
        m_screen = std::max(offset, oldEnd);
        // After 80 characters at width 80 the cursor still hangs on the full row while m_screen
        // says the next one; without the line break the relative moves of MoveTo would be a row
        // off.
        if (m_screen % m_width == 0 && m_screen > 0) {
            // The terminal waits at the end of a full row; place it on the next one.
            Echo("\r\n");
        }
        MoveTo(CursorOffset());
    }

    void Remove(std::size_t from, std::size_t to) {
        // Has to be taken before the cells go, since Redraw needs the old end to know how much to
        // blank.
        const std::int32_t oldEnd = EndOffset();
        m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(from),
                      m_cells.begin() + static_cast<std::ptrdiff_t>(to));
        m_cursor = from;
        // Starts one cell early where there is one; the cell before the gap keeps its place.
        Redraw(from == 0 ? 0 : from - 1, oldEnd);
    }

    std::size_t NextBoundary(std::size_t index, bool ctrl) const {
        if (!ctrl)
            return std::min(index + 1, m_cells.size());
        // With Ctrl the search begins behind the index, so a blank at the index itself is passed:
        // in "ab cd", 0 gives 2 and 2 gives 5.
        for (std::size_t i = index + 1; i < m_cells.size(); ++i)
            if (IsBlank(m_cells[i].text))
                return i;
        return m_cells.size();
    }

    // The index must be above 0 without Ctrl, or the unsigned subtraction wraps; Apply checks this
    // before it calls.
    std::size_t PreviousBoundary(std::size_t index, bool ctrl) const {
        if (!ctrl)
            return index - 1;
        // The test runs before the decrement, so i goes from index - 1 down to 0 without wrapping.
        // In "ab cd", 5 gives 2 and 2 gives 0.
        for (std::size_t i = index; i-- > 0;)
            if (IsBlank(m_cells[i].text))
                return i;
        return 0;
    }

    void Insert(const std::u16string& units) {
        // Common case: EditLine calls this before each key, often with nothing typed.
        if (units.empty())
            return;
        const std::int32_t oldEnd = EndOffset();
        const std::size_t from = m_cursor;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            // Variation selectors and low surrogates belong to the unit before them. Joined, they
            // are moved over and deleted as one: 0xD83D 0xDE00 becomes one cell and moves the
            // cursor by one.
            const bool joins = (unit == 0xFE0E || unit == 0xFE0F || (unit >= 0xDC00 && unit < 0xE000));
            // Joins only to a cell added by this same call, never to text that stood before the
            // cursor.
            if (joins && m_cursor > from)
                m_cells[m_cursor - 1].text += unit;
            else
                m_cells.insert(m_cells.begin() + static_cast<std::ptrdiff_t>(m_cursor++), Cell{{unit}, 0, 1});
        }
        Redraw(from, oldEnd);
    }

    std::string LineText() const {
        std::u16string all;
        for (const Cell& cell : m_cells)
            all += cell.text;
        return Core::Utf::ToUtf8(all);
    }

    void Replace(const std::string& line) {
        const std::int32_t oldEnd = EndOffset();
        m_cells.clear();
        m_cursor = 0;
        // Blanks the old line first; Insert then draws the new one and leaves the cursor at its
        // end.
        Redraw(0, oldEnd);
        Insert(Core::Utf::ToUtf16(line));
    }

    void MoveVertical(int direction) {
        if (m_cursor == 0)
            return;
        const std::int32_t current = CursorOffset();
        const std::int32_t row = current / m_width + direction;
        const std::int32_t column = current % m_width;
        // The size of the list serves as "none found", since it is no valid cell index.
        std::size_t best = m_cells.size();
        std::int32_t distance = 0;
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i].offset / m_width != row)
                continue;
            const std::int32_t d = std::abs(m_cells[i].offset % m_width - column);
            // The nearest column on the target row wins, and of two equally near cells the first.
            // At width 80, offset 165 is row 2, column 5, so Up looks for the cell nearest to
            // offset 85.
            if (best == m_cells.size() || d < distance) {
                best = i;
                distance = d;
            }
        }
        // With no cell on that row, Up goes to the start of the line and Down to its end.
        m_cursor = best == m_cells.size() ? (direction < 0 ? 0 : m_cells.size()) : best;
        MoveTo(CursorOffset());
    }

    // Cuts the bytes of one read into keys and typed text.
    static std::size_t Decode(const std::string& bytes, std::size_t i, KeyEvent& event, std::string& typed) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            // An ESC at the end of the read, or before anything but '[' or 'O', is the Escape key;
            // the byte after it is decoded on its own.
            if (i + 1 >= bytes.size() || (bytes[i + 1] != '[' && bytes[i + 1] != 'O')) {
                event.key = Key::Escape;
                return i + 1;
            }
            std::size_t j = i + 2;
            std::string parameters;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
                parameters += bytes[j++];
            // A sequence cut off by the end of the read gives no key and is dropped.
            if (j >= bytes.size())
                return j;
            const char final = bytes[j];
            const std::size_t semicolon = parameters.find(';');
            const std::string first = parameters.substr(0, semicolon);
            // A second parameter of 5 means Ctrl: "\33[1;5C" is Ctrl+Right, while "\33[C" is
            // Right.
            event.ctrl = semicolon != std::string::npos && parameters.substr(semicolon + 1) == "5";
            switch (final) {
            case 'A': event.key = Key::Up; break;
            case 'B': event.key = Key::Down; break;
            case 'C': event.key = Key::Right; break;
            case 'D': event.key = Key::Left; break;
            case 'H': event.key = Key::Home; break;
            case 'F': event.key = Key::End; break;
            case '~':
                // The keys with '~' are told apart by the first parameter, so "\33[3~" is Delete.
                if (first == "1" || first == "7")
                    event.key = Key::Home;
                else if (first == "4" || first == "8")
                    event.key = Key::End;
                else if (first == "3")
                    event.key = Key::Delete;
                break;
            default: break;
            }
            return j + 1;
        }
        // Both bytes count as Enter, since raw input delivers them untranslated. 0x7F is
        // Backspace, 0x08 is taken as Ctrl+Backspace and 0x04 is Ctrl+D.
        if (c == '\r' || c == '\n')
            event.key = Key::Enter;
        else if (c == 0x7F)
            event.key = Key::Backspace;
        else if (c == 0x08)
            event = {Key::Backspace, true};
        else if (c == '\t')
            event.key = Key::Tab;
        else if (c == 0x04)
            event.key = Key::EndOfInput;
        else if (c >= 0x20)
            typed += static_cast<char>(c);
        // Other control characters are keys pressed with Ctrl: not typed.
        return i + 1;
    }

    std::string EditLine() {
        const bool promptOnTerminal = ::isatty(m_prompt) != 0;
        // With standard error redirected the line is drawn on standard output instead. This must
        // be set before Width, which asks the m_echo terminal.
        m_echo = promptOnTerminal ? m_prompt : STDOUT_FILENO;
        m_width = Width();
        // The line begins behind the prompt; a prompt that wrapped counts from its last row, so
        // column 85 at width 80 gives 5.
        m_start = promptOnTerminal ? m_column % m_width : 0;
        m_screen = m_start;
        m_cells.clear();
        m_cursor = 0;
        // Ends with the function, so the terminal mode is restored also when the end of input
        // throws.
        RawMode raw(m_input);
        while (true) {
            std::string bytes = std::move(m_pending);
            // A moved-from string has no specified content, so it is emptied explicitly.
            m_pending.clear();
            if (bytes.empty()) {
                char buffer[256];
                const ssize_t got = ::read(m_input, buffer, sizeof(buffer));
                if (got < 0 && errno == EINTR)
                    continue;
                // The end of input still returns a line that was begun; it throws only when
                // nothing was entered.
                if (got <= 0) {
                    if (m_cells.empty())
                        throw std::runtime_error("End of input");
                    break;
                }
                bytes.assign(buffer, static_cast<std::size_t>(got));
            }
            std::string typed;
            for (std::size_t i = 0; i < bytes.size();) {
                KeyEvent event;
                i = Decode(bytes, i, event, typed);
                if (event.key == Key::None)
                    continue;
                // Text typed before a key goes in first, because the key acts on it: "ab", Left,
                // "c" in one read must give "acb".
                Insert(Core::Utf::ToUtf16(typed));
                typed.clear();
                if (event.key == Key::Enter) {
                    // Keys typed ahead belong to the next line.
                    m_pending = bytes.substr(i);
                    // Enter may come with the cursor inside the line; the line break has to follow
                    // the last row of the text.
                    MoveTo(EndOffset());
                    Echo("\r\n");
                    m_column = 0;
                    return LineText();
                }
                Apply(event);
            }
            Insert(Core::Utf::ToUtf16(typed));
        }
        Echo("\r\n");
        m_column = 0;
        return LineText();
    }

    // Carries out the keys other than Enter, which EditLine handles itself because it ends the
    // line.
    void Apply(const KeyEvent& event) {
        switch (event.key) {
        case Key::EndOfInput:
            // Ctrl+D ends the input on an empty line and does nothing on a line with text.
            if (m_cells.empty())
                throw std::runtime_error("End of input");
            break;
        case Key::Tab:
            // The completer gets the whole line, not just the part before the cursor, and its
            // answer replaces the whole line. With no completer or no answer, a tab is typed.
            if (const std::optional<std::string> completed = m_completer ? m_completer(LineText()) : std::nullopt)
                Replace(*completed);
            else
                Insert(u"\t");
            break;
        case Key::Escape: {
            const std::int32_t oldEnd = EndOffset();
            m_cells.clear();
            m_cursor = 0;
            Redraw(0, oldEnd);
            break;
        }
        case Key::Backspace:
            // At the start of the line there is nothing before the cursor to remove.
            if (m_cursor > 0) {
                // With Ctrl the blank before the word goes too: in "ab cd" with the cursor at the
                // end, cells 2 to 5 are removed and "ab" stays.
                const std::size_t from = PreviousBoundary(m_cursor, event.ctrl);
                Remove(from, NextBoundary(from, event.ctrl));
            }
            break;
        case Key::Delete:
            if (m_cursor < m_cells.size())
                Remove(m_cursor, NextBoundary(m_cursor, event.ctrl));
            break;
        case Key::Left:
            if (m_cursor > 0) {
                m_cursor = PreviousBoundary(m_cursor, event.ctrl);
                MoveTo(CursorOffset());
            }
            break;
        case Key::Right:
            if (m_cursor < m_cells.size()) {
                std::size_t next = m_cursor + 1;
                if (event.ctrl) {
                    next = m_cells.size();
                    for (std::size_t i = m_cursor + 1; i < m_cells.size(); ++i)
                        if (IsBlank(m_cells[i].text)) {
                            next = i;
                            break;
                        }
                }
                m_cursor = next;
                MoveTo(CursorOffset());
            }
            break;
        case Key::Home:
            m_cursor = 0;
            MoveTo(m_start);
            break;
        case Key::End:
            m_cursor = m_cells.size();
            MoveTo(EndOffset());
            break;
        case Key::Up: MoveVertical(-1); break;
        case Key::Down: MoveVertical(1); break;
        default: break;
        }
    }

    static bool UsesColour(int descriptor) {
        // A NO_COLOR that is set but empty counts as not set.
        const char* noColour = std::getenv("NO_COLOR");
        return ::isatty(descriptor) != 0 && (noColour == nullptr || *noColour == '\0');
    }

    void Record(int error) {
        // The exchange succeeds only while the field is still 0, so later errors do not hide the
        // first one until TakeWriteError clears it.
        int none = 0;
        if (error != 0)
            m_writeError.compare_exchange_strong(none, error);
    }

    const int m_output;
    const int m_prompt = STDERR_FILENO;
    std::atomic<int> m_writeError{0};
    const int m_input = STDIN_FILENO;
    const bool m_redirected;
    const bool m_conventions;
    const bool m_colour;
    // Where the output or prompt written so far leaves the cursor, not reduced to the screen
    // width; EditLine does that.
    std::int32_t m_column = 0;
    bool m_inEscape = false;
    LineCompleter m_completer;

    // Line editor state, only while ReadLine runs.
    int m_echo = STDERR_FILENO;
    std::int32_t m_width = 80;
    // Offset of the first cell, equal to the prompt's end column; offsets count from the left edge
    // of that row.
    std::int32_t m_start = 0;
    // Where the screen cursor really is, as an offset. MoveTo works out its relative moves from
    // it, so it must follow whatever is echoed during editing.
    std::int32_t m_screen = 0;
    std::vector<Cell> m_cells;
    std::size_t m_cursor = 0;
    // Keeps its content between calls: bytes that were read behind an Enter wait here for the next
    // ReadLine.
    std::string m_pending;
};

} // namespace impl

bool CreateConsole(Interfaces::IConsole** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer<Interfaces::IConsole>(out);
        *out = new impl::ConsoleBase();
        return true;
    });
}

// Asks for ConsoleBase itself and not just for IConsole2, which ConsoleNullImpl implements as
// well.
Core::Ptr<Interfaces::IConsole2> RequireHostConsole(const Core::Ptr<Interfaces::IConsole>& console) {
    return Core::Ptr<Interfaces::IConsole2>(console.Cast<impl::ConsoleBase>());
}

bool ToolConventions() { return impl::g_toolConventions.load(); }

// Call this before the consoles it is meant for are created; they copy the flag.
void SetToolConventions(bool on) { impl::g_toolConventions.store(on); }

// Only the output moves to the descriptor: prompts stay on standard error and input on standard
// input.
Core::Ptr<Interfaces::IConsole> CreateConsoleOn(int descriptor) {
    return Core::MakeObject<impl::ConsoleBase>(descriptor);
}

// A console of another class has no separate prompt channel and gets the text as normal output; a
// null console is ignored.
void WritePrompt(Interfaces::IConsole* console, const std::string& text) {
    if (auto* base = dynamic_cast<impl::ConsoleBase*>(console))
        base->WritePrompt(text);
    else if (console != nullptr)
        console->WriteUtf8(text.data(), text.size());
}

// Through ConsoleBase the bytes avoid the line end conversion and the column count; another
// console has only its text method to offer.
void WriteBytes(Interfaces::IConsole* console, const char* data, std::size_t length) {
    if (auto* base = dynamic_cast<impl::ConsoleBase*>(console))
        base->WriteBytes(data, length);
    else if (console != nullptr)
        console->WriteUtf8(data, length);
}

// Returns 0 also for null and for other consoles, so 0 does not prove that their writes succeeded.
// Asking clears the stored error.
int TakeWriteError(Interfaces::IConsole* console) {
    auto* base = dynamic_cast<impl::ConsoleBase*>(console);
    return base != nullptr ? base->TakeWriteError() : 0;
}

void SetLineCompleter(Interfaces::IConsole* console, LineCompleter completer) {
    if (auto* base = dynamic_cast<impl::ConsoleBase*>(console))
        base->SetCompleter(std::move(completer));
}

} // namespace Platform::Windows::Console

namespace Platform {

namespace {
[[noreturn]] void ThrowNoConsole() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                             Core::TypeName<Interfaces::IConsole>());
}
} // namespace

// Throws when no console can be created, so a constructed object starts with one.
Console::Console() {
    Core::ErrorCode error;
    if (!Windows::Console::CreateConsole(m_console.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
}

// The one way to the interface for the methods below, so an empty pointer ends in an exception
// instead of a crash.
Interfaces::IConsole* Console::Get() const {
    if (m_console.IsEmpty())
        ThrowNoConsole();
    return m_console.GetRaw();
}

void Console::Write(const std::string& text) const { Get()->WriteUtf8(text.data(), text.size()); }

void Console::SetColor(std::uint32_t color) const { Get()->SetTextColor(color); }

// Hands over "\r\n" in either mode; a console under the tool conventions turns it into "\n".
void Console::PrintLine(const std::string& text) const { Write(text + "\r\n"); }

// The format must take exactly one string argument. The text is passed as a C string, so it ends
// at the first zero character.
void Console::PrintLine(const char* format, const std::string& text) const {
    Write(Core::StringFormat(format, text.c_str()) + "\r\n");
}

// The format must take three string arguments, in this order.
void Console::PrintLine(const char* format, const std::string& first, const std::string& second,
                        const std::string& third) const {
    Write(Core::StringFormat(format, first.c_str(), second.c_str(), third.c_str()) + "\r\n");
}

std::string Console::ReadLine() const {
    // Reading lines belongs to IConsole2, while m_console is held as IConsole, so the wider
    // interface has to be asked for at run time.
    auto* console = dynamic_cast<Interfaces::IConsole2*>(Get());
    if (console == nullptr)
        throw std::runtime_error("Underlying ABI does not implement IConsole2 interface!");
    Core::Ptr<Data::Interfaces::IString> line;
    Core::ErrorCode error;
    if (!console->ReadLine(line.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    const char* text = line->GetUtf8();
    // A null text becomes an empty string; building a std::string from null is not allowed.
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace Platform
